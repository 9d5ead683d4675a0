#pragma once

// What the main form needs from the five views on its pages, and the callbacks it hands them.
//
// A view is a QWidget that implements one of the interfaces below. Besides the calls listed here
// the main form talks to it only by window messages (ui/WindowMessages.h), sent directly:
//   - WM_REFRESHDATA: reload (the deposit view gets the period's deposit-control flag in WParam);
//   - WM_CLEARDATA: clear all data (the two bid views and the deals view).
// A view reports to the main form by posting to its window():
//   - WM_STOPWORK after a server-side error (every view, the deposit view included);
//   - WM_DEMANDSTATUS each time a bid view unlocks its interface (WParam 0, 1, 2 or 3);
//   - WM_NEWMESSAGES after every refresh of the messages view (WParam: messages just received).
// Transport failures go to the error callback handed to InitialisationFrame.
//
// The main form creates the views through TMainFormViews (MainForm.h); a view that does not
// exist yet leaves its page empty.

#include <QString>

#include <exception>
#include <functional>

class QWidget;
class THTTPRIO;
class TAppSettings;
class TPeriodData;
class TTraderHeader;

// Hands the shared header to the main SOAP client before a call on it.
using TCallBackSendSOAPHeader = std::function<void()>;
// A view's failure that the main form handles (a transport failure opens the connection-error
// dialog).
using TCallBackErrorProcedure = std::function<void(const std::exception &ErrorExc)>;
// The text of the top frame's exchange clock.
using TCallBackGetExchangeTime = std::function<void(QString &AExchangeTime)>;

// Every view: the widget placed on its page.
class IFrameView
{
public:
    virtual ~IFrameView() = default;
    virtual QWidget *Widget() = 0;
};

// The current-period bids view (TDemandsFrame), page 0.
class IDemandsFrame : public IFrameView
{
public:
    virtual void InitialisationFrame(TAppSettings *AAppSettings, TTraderHeader *ASOAPHeader, TPeriodData *APeriodData,
                                     TCallBackSendSOAPHeader ASendSOAPHeader, THTTPRIO *AHTTPRIO,
                                     TCallBackErrorProcedure AErrorProcedure,
                                     TCallBackGetExchangeTime AGetExchangeTime) = 0;
    // The display filter's item index (cbDemandFilter).
    virtual void SetDemandFilterIndex(int AItemIndex) = 0;
    // The currency filter (LCBValutaFiltr), by currency code.
    virtual void SetCurrencyFilter(const QString &ACodeVal) = 0;
    // The bids grid (GridDemands): its height gives the rows per page.
    virtual QWidget *GridDemands() = 0;
};

// The third-period bids view (TDemandsThirdPeriodFrame), page 1. Its buttons "Допустить"
// (btnDopuskUnlock) and "Отклонить" (btnUnRejected) are bound by the main form to Dopusk and
// Rejected.
class IDemandsThirdPeriodFrame : public IFrameView
{
public:
    virtual void InitialisationFrame(TAppSettings *AAppSettings, TTraderHeader *ASOAPHeader, TPeriodData *APeriodData,
                                     TCallBackSendSOAPHeader ASendSOAPHeader, THTTPRIO *AHTTPRIO,
                                     TCallBackErrorProcedure AErrorProcedure) = 0;
    // cbDemandFilterThird.
    virtual void SetDemandFilterIndex(int AItemIndex) = 0;
    // LCBValutaFiltrThird.
    virtual void SetCurrencyFilter(const QString &ACodeVal) = 0;
    virtual void Dopusk() = 0;
    virtual void Rejected() = 0;
};

// The deals view (TDealsFrame), page 2.
class IDealsFrame : public IFrameView
{
public:
    virtual void InitialisationFrame(TAppSettings *AAppSettings, TTraderHeader *ASOAPHeader,
                                     TCallBackSendSOAPHeader ASendSOAPHeader, THTTPRIO *AHTTPRIO,
                                     TCallBackErrorProcedure AErrorProcedure) = 0;
};

// The deposit view (TDepositFrame), created at run time on page 3.
class IDepositFrame : public IFrameView
{
public:
    virtual void InitialisationFrame(TTraderHeader *ASOAPHeader, TAppSettings *AAppSettings) = 0;
};

// The messages view (TMessageFrame), page 4.
class IMessageFrame : public IFrameView
{
public:
    virtual void InitialisationFrame(TTraderHeader *ASOAPHeader, TAppSettings *AAppSettings,
                                     const QString &ASoftwareID) = 0;
};
