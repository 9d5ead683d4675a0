/*
 * Gives the main window its real top frame and five page views: each creator is a lambda that
 * builds the matching concrete frame under the parent it is handed and returns it as the interface
 * type the window keeps. Every creator is set here, so no page is left empty when the window uses
 * these defaults.
 */
#include "app/MainForm.h"

#include "bids/view/DemandsFrame.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "shell/TopFrame.h"
#include "shell/deals/DealsFrame.h"
#include "shell/deposit/DepositFrame.h"
#include "shell/messages/MessageFrame.h"

// The program's top frame and page views.
TMainFormViews DefaultMainFormViews()
{
    TMainFormViews views;
    views.CreateTopFrame = [](QWidget *parent) { return new TTopFrame(parent); };
    views.CreateDemandsFrame = [](QWidget *parent) -> IDemandsFrame * { return new TDemandsFrame(parent); };
    views.CreateDemandsThirdPeriodFrame = [](QWidget *parent) -> IDemandsThirdPeriodFrame * {
        return new TDemandsThirdPeriodFrame(parent);
    };
    views.CreateDealsFrame = [](QWidget *parent) -> IDealsFrame * { return new TDealsFrame(parent); };
    views.CreateDepositFrame = [](QWidget *parent) -> IDepositFrame * { return new TDepositFrame(parent); };
    views.CreateMessageFrame = [](QWidget *parent) -> IMessageFrame * { return new TMessageFrame(parent); };
    return views;
}
