#include "core/ClientGlobals.h"

#include "core/kvrZTMisc.h"

int CurrentSessionID = 0;
TSessionType SessionTypeID = TSessionType::BuyBids;
TTraderSide TraderDirection = TTraderSide::None;
// At least one row: the bid paging divides by it before the grid has been measured.
int RowsPerPage = 1;
QString CodeValOut;
int IsGroupAnalogues = 0;
bool IsSpecialFirstPeriod = false;
int PendingDemandFilterIndex = 0;
int PendingThirdFilterIndex = 0;
int NewMessageCount = 0;

void ResetClientGlobals()
{
    CurrentSessionID = 0;
    SessionTypeID = TSessionType::BuyBids;
    TraderDirection = TTraderSide::None;
    RowsPerPage = 1;
    CodeValOut.clear();
    IsGroupAnalogues = 0;
    IsSpecialFirstPeriod = false;
    PendingDemandFilterIndex = 0;
    PendingThirdFilterIndex = 0;
    NewMessageCount = 0;
    ClearReferenceLists();
}
