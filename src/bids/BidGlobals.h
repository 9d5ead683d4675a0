#pragma once

#include "bids/BidModes.h"

// The client-wide variables of the bids subsystem. Main thread only: workers take them in their
// synchronised input step.

extern bool AddDemandMode;    // while the current-period view is in its bid-on-a-lot mode
extern TInfoPanelMode LastInfoPanelMode; // the current-period view's last information-panel mode

// Back to the values at program start (tests).
void ResetBidGlobals();
