#pragma once

// The client's main window: the top frame, the page control with the five views, the status line.
// It drives the period-state polling with an adaptive timer, decides after every poll by session
// stage and period type which tabs are shown and which views refresh, routes the client's window
// messages, reacts to errors and confirms closing with a log-off.

#include "core/FrameInterface.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

class QLabel;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QTimer;

class TSessionData;
class TTerminationSignals;
class TTopFrame;

// The shared objects the window and its views work with (the global data module's, in the
// program). They must outlive the window.
struct TMainFormContext : TViewContext
{
    // User_LogOff; shows its own errors.
    std::function<void()> LogOff;
    // User_LogOff as the program ends with the desktop session or by a signal: nothing is shown,
    // since nobody may be there to answer a box.
    std::function<void()> LogOffAtExit;
};

// How the window creates its top frame and views; an empty creator leaves the page empty. The
// creators get the page (or, for the top frame, the window's central widget) as parent.
struct TMainFormViews
{
    std::function<TTopFrame *(QWidget *parent)> CreateTopFrame;
    std::function<IDemandsFrame *(QWidget *parent)> CreateDemandsFrame;
    std::function<IDemandsThirdPeriodFrame *(QWidget *parent)> CreateDemandsThirdPeriodFrame;
    std::function<IDealsFrame *(QWidget *parent)> CreateDealsFrame;
    std::function<IDepositFrame *(QWidget *parent)> CreateDepositFrame;
    std::function<IMessageFrame *(QWidget *parent)> CreateMessageFrame;
};

// The program's views (MainFormViews.cpp): the top frame and every view that exists.
TMainFormViews DefaultMainFormViews();

// A uniform random integer in [0, ARange); 0 when ARange is not positive.
using TRandomFunction = std::function<int(int ARange)>;
TRandomFunction DefaultRandomFunction();

// The polling timer's arithmetic.
inline constexpr int MinPollInterval = 9000;     // never sooner
inline constexpr int MaxBasePollInterval = 25000; // a base above this gives up waiting
inline constexpr int FirstTickInterval = 7000;    // GlobalTimer's stored interval
inline constexpr int StatusLineMs = 3000;         // TimerMessage
// The base after a tick found the previous poll still running: one tenth more.
int GrownPollInterval(int AInterval);
// The next tick: random [0, base) + 1 + random [0, base div 10), at least MinPollInterval.
int NextPollInterval(int AInterval, const TRandomFunction &ARandom);
// Bid rows that fit a grid of this height: height div 19 - 1, at least 1.
int RowsPerPageForHeight(int AHeight);
// Rows per page of a list whose rows are ARowHeight high, shown in a viewport AViewportHeight
// high: the rows it shows whole, at least 1.
int RowsPerPageForRows(int AViewportHeight, int ARowHeight);

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // Page indexes of pcMain.
    enum TPage { pgDemands = 0, pgDemandsThird = 1, pgDeals = 2, pgDeposit = 3, pgMessages = 4 };

    // Builds the window and runs its creation (views initialised, first poll asked for, tabs
    // hidden).
    explicit TMainForm(TMainFormContext AContext, TMainFormViews AViews = DefaultMainFormViews(),
                       TRandomFunction ARandom = DefaultRandomFunction(), QWidget *parent = nullptr);
    ~TMainForm() override;

    // --- Handlers (public for the tests; the program reaches them through timers and messages).
    void GlobalTimerTimer();
    void WMRefreshData();
    void WMStopWork();
    void WMDemandStatus(int AStatus);
    void WMNewMessages(int ACount);
    // The user chose a page; it also ends a stop by a server-side error.
    void pcMainChange();
    // A view's own request in a window a server-side error stopped (TViewContext::ResumeWork):
    // the stop ends and the window refreshes as after a page change. Nothing otherwise.
    void ResumeWork();
    // Failures reported by the views and the poller.
    void ErrorTopFrame(const std::exception &ErrorExc);
    void ShowConnectionError(const std::exception &ErrorExc);
    void GetExchangeTime(TDateTime &AExchangeTime) const;
    // The desktop session ends or the process got SIGTERM or SIGINT: the client ends as its
    // window's close does, without the question (log-off unless a server-side error or the
    // session's end already stopped the work), and its message loop, nested ones included, ends.
    void EndSession();

    // --- State.
    int Interval() const { return FInterval; }
    int IDTypePeriod() const { return FIDTypePeriod; }
    bool IsErrorStop() const { return ErrorStop; }
    bool CanRefreshFrames() const { return FCanRefreshFrames; }
    // Polling stopped by a server-side error (a view's WM_STOPWORK or the poller's fault), until
    // the trader acts: a page change, a view's own request or the connection dialog's retry.
    bool IsServerStop() const { return FServerStop; }
    // The session reached its end: logged off and closed.
    bool IsSessionEnded() const { return FSessionEnded; }

    TTopFrame *TopFrame() const { return FTopFrame; }
    QTabWidget *Pages() const { return pcMain; }
    QTimer *PollingTimer() const { return GlobalTimer; }
    QTimer *StatusTimer() const { return TimerMessage; }
    IDemandsFrame *DemandsFrame() const { return FDemandsFrame; }
    IDemandsThirdPeriodFrame *DemandsThirdPeriodFrame() const { return FDemandsThirdPeriodFrame; }
    IDealsFrame *DealsFrame() const { return FDealsFrame; }
    IDepositFrame *DepositFrame() const { return FDepositFrame; }
    IMessageFrame *MessageFrame() const { return FMessageFrame; }

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void buildInterface();
    void FormCreate();
    void CreateViews();
    void CreateDepositFrame();
    void InitialiseViews();
    void HideAllTabs();
    void SetTabVisible(int APage, bool AVisible);
    void SetActivePage(int APage);
    void UpdateClientPanel();
    void Refresh(IFrameView *AView, std::intptr_t AWParam = 0);
    void ClearData(IFrameView *AView);
    void ApplyPendingDemandFilter();
    void ApplyPendingThirdFilter();
    void TimerMessageTimer();
    void UpdateRowsPerPage();
    void StartPolling();
    void StopPolling();
    void ShowPollerError(const QString &AText);
    // Ends a stop by a server-side error (not the end of the session); true when there was one.
    bool LeaveServerStop();

    TMainFormContext FContext;
    TMainFormViews FViews;
    TRandomFunction FRandom;

    TTopFrame *FTopFrame = nullptr;
    QStackedWidget *ClientArea = nullptr;
    QWidget *PanelClient = nullptr;
    QLabel *lblPanelClient = nullptr;
    QTabWidget *pcMain = nullptr;
    QWidget *tsMain1 = nullptr;
    QWidget *tsMain2 = nullptr;
    QWidget *tsMain3 = nullptr;
    QWidget *tsDeposit = nullptr;
    QWidget *tsMain4 = nullptr;
    QWidget *PanelBottom = nullptr;
    QLabel *lblCurrentInfo = nullptr;
    QLabel *lblCurrentState = nullptr;
    QStatusBar *StatusBarMain = nullptr;
    QTimer *GlobalTimer = nullptr;
    QTimer *TimerMessage = nullptr;

    IDemandsFrame *FDemandsFrame = nullptr;
    IDemandsThirdPeriodFrame *FDemandsThirdPeriodFrame = nullptr;
    IDealsFrame *FDealsFrame = nullptr;
    IDepositFrame *FDepositFrame = nullptr;
    IMessageFrame *FMessageFrame = nullptr;
    // The widget whose height gives the rows per page (the bids grid, else its page).
    QPointer<QWidget> FRowsSource;

    int FInterval = 15000;
    int FIDTypePeriod = 0;
    bool ErrorStop = false;
    bool FCanRefreshFrames = false;
    bool FServerStop = false;
    bool FSessionEnded = false;
    // Tab changes made by the program are not the user's page change.
    int FProgramPageChange = 0;
    // The poller's error box is open; a second one waits for the next failure.
    bool FPollerBoxOpen = false;
    // SIGTERM and SIGINT end the client through EndSession.
    TTerminationSignals *FTerminationSignals = nullptr;
};
