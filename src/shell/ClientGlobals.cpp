#include "shell/ClientGlobals.h"

int CurrentSessionID = 0;
int SessionTypeID = 0;
int TraderDirection = 0;
// At least one row: the bid paging divides by it before the grid has been measured.
int RowsPerPage = 1;
QString CodeValOut;
int IsGroupAnalogues = 0;
bool IsSpecialFirstPeriod = false;
int PendingDemandFilterIndex = 0;
int PendingThirdFilterIndex = 0;
int NewMessageCount = 0;
