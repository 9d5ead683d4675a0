#include "bids/BidGlobals.h"

int AddDemandMode = 0;
int LastInfoPanelMode = 0;

void ResetBidGlobals()
{
    AddDemandMode = 0;
    LastInfoPanelMode = 0;
}
