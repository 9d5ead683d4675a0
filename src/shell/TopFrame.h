#pragma once

// The strip at the top of the main window: the exchange's name, the program version, the chosen
// session, the trader's direction, the current period's name and state, the exchange clock and
// the time left in the period. It owns the period-state poller: WM_GETPERIODSTATE asks it for a
// poll, and every answer goes on to the owner window as WM_REFRESHDATA.

#include "core/FrameInterface.h"
#include "core/WorkerThread.h"
#include "ui/ClientFormat.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

class QGroupBox;
class QLabel;
class QTimer;

class TAppSettings;
class TElidedLabel;
class TGetPeriodStateThread;
class TPeriodData;
class TSessionData;
class TTraderHeader;

// The main form's handler for the poller's failures.
using TErrorProcedure = std::function<void(const std::exception &ErrorExc)>;

class TTopFrame : public QWidget
{
    Q_OBJECT

public:
    // The clocks the frame reads: the exchange's wall clock (ServerClockNow) and the machine's
    // local time, both as day counts, and a steady clock in milliseconds that the countdown runs
    // on (unaffected by changes of the wall clock). Replaceable for tests.
    struct TClock
    {
        std::function<TDateTime()> ServerClockNow;
        std::function<TDateTime()> LocalNow;
        std::function<qint64()> SteadyNowMs;
    };

    // The pause after the period's time ran out before a poll is asked for.
    static constexpr int EndOfTimePollDelayMs = 2000;

    explicit TTopFrame(QWidget *parent = nullptr);
    ~TTopFrame() override;

    // Called once by the owner: keeps the shared objects (not owned; they must outlive the
    // frame), starts the poller (idle until the first WM_GETPERIODSTATE) and fills the version,
    // session and direction labels.
    // Takes the settings, header, period and session data and the error callback of the context.
    virtual void InitialisationFrame(const TViewContext &AContext);

    // The poller's running counter: 1 or more while a poll is in progress.
    int PeriodIsRunning() const { return FPeriodIsRunning; }

    // Where WM_REFRESHDATA goes; the window the frame sits in unless set.
    void SetOwnerWindow(QObject *owner) { FOwnerWindow = owner; }
    void SetClock(TClock clock);

    // The exchange clock (read by the bid view through the main form): the exchange's time when
    // the answers carry it, else the local time; NoDate before the first answer.
    TDateTime ExchangeTime() const;
    // The hidden label with the main form's polling interval.
    void SetIntervalText(const QString &text);

    // --- The poller's callbacks (main thread).
    void ReceivePeriodData();
    void SetPeriodIsRunning(int APeriodIsRunning);
    void ReportPeriodError(const std::exception &ErrorExc);

    // The tick of TimeTime, about once a second: exchange clock and countdown.
    void TimeTimeTimer();

    // The remaining time as the frame goes by it, in milliseconds: counting down to the period's
    // end while it is active, the time the last answer gave otherwise (frozen in a pause).
    qint64 TimeRemaindMs() const;

Q_SIGNALS:
    // The poller's wake-up event was set.
    void PollRequested();

protected:
    bool event(QEvent *e) override;
    // Creates the wake-up event and the poller (called by InitialisationFrame).
    virtual void CreatePeriodStatePoller();
    // Sets the poller's wake-up event.
    void RequestPoll();

    TAppSettings *FOwnAppSettings = nullptr;
    TTraderHeader *FOwnSOAPHeader = nullptr;
    TPeriodData *FOwnPeriodData = nullptr;
    TSessionData *FOwnSessionData = nullptr;
    TErrorProcedure FErrorProcedure;
    TEventPtr FEventPeriodState;
    QPointer<TGetPeriodStateThread> FGetPeriodStateThread;

private:
    void buildInterface();
    void showRemaindTime(qint64 ms);
    void endOfTimePollDue();
    void scheduleTick();

    int FPeriodIsRunning = 0;
    // The remaining time of the last answer, in whole milliseconds, and the steady clock's time at
    // which it runs out: the countdown is the distance to that moment, so ticks that come late or
    // not at all (the main thread busy) lose nothing.
    qint64 FTimeRemaind = 0;
    qint64 FPeriodEndMs = 0;
    bool FAnswered = false;

    TClock FClock;
    QPointer<QObject> FOwnerWindow;

    // A poll asked for because the period's time ran out; at most one is pending until the next
    // answer arrives.
    QTimer *FEndOfTimeTimer = nullptr;
    bool FEndOfTimePollPending = false;

    QLabel *imgLogo = nullptr;
    QLabel *kvrLogo = nullptr;
    QLabel *lblVersion = nullptr;
    TElidedLabel *lblSessionName = nullptr;
    QLabel *lblNameNaprav = nullptr;
    QGroupBox *gbNamePeriod = nullptr;
    TElidedLabel *lblNamePeriod = nullptr;
    TElidedLabel *lblAnalogPeriod = nullptr;
    QGroupBox *gbPeriodState = nullptr;
    QLabel *lblPeriodState = nullptr;
    QGroupBox *gbTime = nullptr;
    QLabel *lblNameExchangeTime = nullptr;
    QLabel *lblExchangeTime = nullptr;
    QGroupBox *gbRemainTime = nullptr;
    QLabel *lblRemainder = nullptr;
    QLabel *lblRemaindTime = nullptr;
    QLabel *lblInterval = nullptr;
    QTimer *TimeTime = nullptr;
};
