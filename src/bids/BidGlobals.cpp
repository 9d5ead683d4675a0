/*
 * Holds the bids subsystem's two client-wide values and resets them to their start values.
 */
#include "bids/BidGlobals.h"

bool AddDemandMode = false;
TInfoPanelMode LastInfoPanelMode = TInfoPanelMode::None;

void ResetBidGlobals()
{
    AddDemandMode = false;
    LastInfoPanelMode = TInfoPanelMode::None;
}
