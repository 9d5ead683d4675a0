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
// Transport failures go to the error callback of the view context handed to InitialisationFrame.
//
// The main form creates the views through TMainFormViews (MainForm.h); a view that does not
// exist yet leaves its page empty.

#include "ui/ClientFormat.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QWidget;
class THTTPRIO;
class TAppSettings;
class TMemTable;
class TMemTableModel;
class TPeriodData;
class TSessionData;
class TTraderHeader;

// Hands the shared header to the main SOAP client before a call on it.
using TCallBackSendSOAPHeader = std::function<void()>;
// A view's failure that the main form handles (a transport failure opens the connection-error
// dialog).
using TCallBackErrorProcedure = std::function<void(const std::exception &ErrorExc)>;
// The top frame's exchange clock as a date-time value (NoDate before its first answer).
using TCallBackGetExchangeTime = std::function<void(TDateTime &AExchangeTime)>;
// The trader asks a view for a list of its own accord (a filter, an order, a page, a write's
// reload): in a window whose work a server-side error stopped, the main form resumes it, as a page
// change does (polling on, the views refreshed), so that no list fills and then stands still.
// Nothing happens while the work goes on.
using TCallBackResumeWork = std::function<void()>;

// The reference data views and dialogs choose from: the tables the reference-data loader fills
// (with their grid sources) and the lists of the start-up chain (flat, see kvrZTMisc.h for the
// strides). Owned by the global data module; filled in the main thread, then only read.
struct TReferenceData
{
    const TMemTable *TraderClients = nullptr;
    const TMemTable *ClientBranches = nullptr;
    const TMemTable *UslPost = nullptr;
    const TMemTable *Funds = nullptr;
    const TMemTable *Act = nullptr;
    const TMemTable *PriceStep = nullptr;
    const TMemTable *Location = nullptr;
    const TMemTable *Valuta = nullptr;
    TMemTableModel *dsTraderClients = nullptr;
    TMemTableModel *dsClientBranches = nullptr;
    TMemTableModel *dsUslPost = nullptr;
    TMemTableModel *dsFunds = nullptr;
    TMemTableModel *dsAct = nullptr;
    TMemTableModel *dsPriceStep = nullptr;
    TMemTableModel *dsLocation = nullptr;
    TMemTableModel *dsValuta = nullptr;
    const QStringList *CurrencyList = nullptr;
    const QStringList *VolumeList = nullptr;
    const QStringList *PaymentMomentList = nullptr;
    const QStringList *PaymentConditionList = nullptr;
    const QStringList *DeliveryMethodList = nullptr;
    const QStringList *DeliveryTermList = nullptr;
};

// What every view gets in InitialisationFrame: the shared objects (not owned; they outlive the
// views) and the callbacks into the main form. A view keeps a copy and takes what it needs.
struct TViewContext
{
    TAppSettings *AppSettings = nullptr;
    TTraderHeader *SOAPHeader = nullptr;
    TSessionData *SessionData = nullptr;
    TPeriodData *PeriodData = nullptr;
    // The shell's shared SOAP client (main thread only); SendSOAPHeader before each call on it.
    THTTPRIO *HTTPRIOMAIN = nullptr;
    const TReferenceData *ReferenceData = nullptr;
    // The product's identifier (the messages view asks for its templates with it).
    QString SoftwareID;
    TCallBackSendSOAPHeader SendSOAPHeader;
    TCallBackErrorProcedure ErrorProcedure;
    TCallBackGetExchangeTime GetExchangeTime;
    TCallBackResumeWork ResumeWork;
};

// Every view: the widget placed on its page.
class IFrameView
{
public:
    virtual ~IFrameView() = default;
    virtual QWidget *Widget() = 0;
    // Called once by the main form after every view was created.
    virtual void InitialisationFrame(const TViewContext &AContext) = 0;
};

// The current-period bids view (TDemandsFrame), page 0.
class IDemandsFrame : public IFrameView
{
public:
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
};

// The deposit view (TDepositFrame), created at run time on page 3.
class IDepositFrame : public IFrameView
{
};

// The messages view (TMessageFrame), page 4.
class IMessageFrame : public IFrameView
{
};
