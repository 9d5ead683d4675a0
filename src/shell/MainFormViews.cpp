#include "shell/MainForm.h"

#include "bids/view/DemandsFrame.h"
#include "shell/TopFrame.h"
#include "shell/deals/DealsFrame.h"
#include "shell/deposit/DepositFrame.h"
#include "shell/messages/MessageFrame.h"

// The program's top frame and page views. A page whose view has no creator here stays empty:
// the third-period bids view is added here when it is built.
TMainFormViews DefaultMainFormViews()
{
    TMainFormViews views;
    views.CreateTopFrame = [](QWidget *parent) { return new TTopFrame(parent); };
    views.CreateDemandsFrame = [](QWidget *parent) -> IDemandsFrame * { return new TDemandsFrame(parent); };
    views.CreateDealsFrame = [](QWidget *parent) -> IDealsFrame * { return new TDealsFrame(parent); };
    views.CreateDepositFrame = [](QWidget *parent) -> IDepositFrame * { return new TDepositFrame(parent); };
    views.CreateMessageFrame = [](QWidget *parent) -> IMessageFrame * { return new TMessageFrame(parent); };
    return views;
}
