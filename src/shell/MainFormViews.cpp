#include "shell/MainForm.h"

#include "shell/TopFrame.h"

// The program's top frame and page views. A page whose view has no creator here stays empty:
// the current-period bids, third-period bids, deals, deposit and messages views are added here as
// each of them is built.
TMainFormViews DefaultMainFormViews()
{
    TMainFormViews views;
    views.CreateTopFrame = [](QWidget *parent) { return new TTopFrame(parent); };
    return views;
}
