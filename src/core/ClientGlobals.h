#pragma once

// The client-wide variables shared by the shell and the bid views. Main thread only: workers
// take the ones they need in their synchronised input step.

#include "core/ClientTypes.h"

#include <QString>

extern int CurrentSessionID;         // the chosen session (start-up chain)
extern TSessionType SessionTypeID;   // its type
extern TTraderSide TraderDirection;  // the trader's side in it (TraderSideIn); None until set
extern int RowsPerPage;              // bid rows per page, from the bids grid's height
extern QString CodeValOut;           // display currency of the bid lists; "000" = each bid's own
extern int IsGroupAnalogues;         // 1 when the session groups analogues
extern bool IsSpecialFirstPeriod;    // the current period is the special first period
extern int PendingDemandFilterIndex; // display filter to apply to the current-period view; 0 none
extern int PendingThirdFilterIndex;  // the same for the third-period view
extern int NewMessageCount;          // messages received while the messages page was not shown

// Every client-wide variable above and the six reference lists (kvrZTMisc.h) back to their values
// at program start. Tests call it before each test (test_main), so none depends on another's order.
void ResetClientGlobals();
