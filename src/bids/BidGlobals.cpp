#include "bids/BidGlobals.h"

int AddDemandMode = 0;
TInfoPanelMode LastInfoPanelMode = TInfoPanelMode::None;

void ResetBidGlobals()
{
    AddDemandMode = 0;
    LastInfoPanelMode = TInfoPanelMode::None;
}
