// The small, coherent market the test exchange answers from: trading sessions, the current period,
// the currency list and the trader's direction. Tests change it through TestExchange::withMarket.
//
// The period comes from one of two sources:
// - `period`, answered as set (the default; the remaining time still follows the clock);
// - a running `SessionSchedule` (runSchedule): a session whose periods begin, pause and end, and
//   whose stage moves on, as the market clock runs. The run command starts one.
// The controls below (pause, stop, resume, jump, remaining time, stage, busy answers) work on
// whichever is in use.
#pragma once

#include "ExchangeSoap.h"
#include "lib/BidMarket.h"
#include "lib/Deposits.h"
#include "lib/MessageLog.h"
#include "lib/ReferenceLists.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace testexchange {

// The exchange's wall clock runs on UTC+2 (the client's exchange clock assumes the same); its
// date-time values count days from 30.12.1899 on that clock.
inline constexpr int kExchangeUtcOffsetSeconds = 2 * 3600;
double exchangeTime(const QDateTime &moment);
QDateTime exchangeDateTime(const QDateTime &moment); // the same moment on the exchange's clock

// Session stages the client tells apart, and their names in the session list.
namespace stage {
inline constexpr int Forming = 14;
inline constexpr int Paused = 15;
inline constexpr int Completed = 20;
inline constexpr int Trading = 24;
inline constexpr int Summing = 25;
inline constexpr int Formed = 30;
} // namespace stage
QString sessionStageName(int stage);

// The session the trader works in by default (stage 24 in the default market).
inline constexpr int kActiveSession = 1051;

// The server's "busy, ask again" answer, which the period-state poller retries.
inline constexpr int kBusyCode = 37;
extern const QString kBusyMessage;

// One row of the session list (Get_Sessions), fields in row order.
struct SessionRow
{
    int IdSession = 0;
    int IDSection = 0;
    QDate DateReg;
    int CountTraders = 0;
    int Stop = 0;
    int IdTypeMarket = 1;
    int IdSessionType = 7;
    int Complete = 0;
    QString NameSession;
    int IdSessionStage = 0;
    QString BagsGroupBy;
    QDateTime TimeBegin;
    QDateTime DateEndStage;
    QString NameSessionStage;
    int TypeSession = 7;
    int ISGroupAnalogues = 0;

    // The row as the server sends it: 16 fields separated by TAB.
    QString toRow() const;
};

// One row of the currency list (GetCurrencyListFiltr): code, name, decimals, default flag.
struct CurrencyRow
{
    QString code;
    QString name;
    int decimals = 2;
    int isDefault = 0;

    QString toRow() const;
};

// The current trading period. Times are moments of the market clock; TPeriodData is derived from
// them at the moment of each answer.
struct PeriodState
{
    int idPeriod = 0;
    int idTypePeriod = 1;     // 1..4, selects the client's views
    int idState = 3;          // 0 not active, 1 stopped, 2 pause, 3 active, 4 finished
    QDateTime timeBegin;
    double lengthSeconds = 3600; // grows by the time the period was held (paused or stopped)
    QDateTime timePause;      // invalid: no pause
    QDateTime timeStop;       // when stopped: the moment it stopped (the remaining time is frozen there)
    int bidLifetimeSeconds = 300;
    QString nameTypePeriod;
    int ncdSign = 1;
    int admissionViolation = 0;
    int admissionDeposit = 0;
    int isSpecialTradingPeriod = 0;
    double priceStep = 0.5;
    int numberTradingPeriod = 1;

    // Seconds left at `now`: running down while active, frozen while held, the whole length
    // before the begin, nothing when finished.
    double remainingSeconds(const QDateTime &now) const;
};

// One trading period of a schedule.
struct ScheduledPeriod
{
    int idPeriod = 0;
    int idTypePeriod = 1;
    QString nameTypePeriod;
    int lengthSeconds = 180;     // trading time, without pauses
    int bidLifetimeSeconds = 60;
    int ncdSign = 0;
    int isSpecialTradingPeriod = 0;
    int numberTradingPeriod = 1;
    double priceStep = 0.5;
    int admissionViolation = 0;
    int admissionDeposit = 0;
    int pauseAfterSeconds = 0;   // a planned pause after this much trading time ...
    int pauseSeconds = 0;        // ... lasting this long (0: none)
    int breakAfterSeconds = 60;  // from this period's end to the next one's begin
};

// A session that moves on in time: stage `stageBefore` until the first period begins, the
// periods one after the other (state 0 before the first, 3 while trading, 2 in a pause, 4 from a
// period's end until the next begins), stage `stageTrading` from the first begin to the last end,
// then `stageSumming` for `summingSeconds`, then `stageAfter`.
struct SessionSchedule
{
    int idSession = kActiveSession;
    QDateTime begin; // the first period's begin
    std::vector<ScheduledPeriod> periods;
    int stageBefore = stage::Formed;
    int stageTrading = stage::Trading;
    int stageSumming = stage::Summing;
    int summingSeconds = 60;
    int stageAfter = stage::Completed;

    struct Lengths
    {
        int periodSeconds = 180;
        int breakSeconds = 60;
        int pauseSeconds = 30;     // the planned pause in the second period (0: none)
        int summingSeconds = 60;
        int bidLifetimeSeconds = 60;
    };
    // Four periods of types 1 to 4 from `begin`; the second is the special first trading period
    // (type 2, number 1) and pauses after a third of its time.
    static SessionSchedule standard(const QDateTime &begin, const Lengths &lengths);
    static SessionSchedule standard(const QDateTime &begin) { return standard(begin, Lengths()); }
};

class Market
{
public:
    // A market whose sessions are dated around `now`; the clock runs from the system time.
    explicit Market(const QDateTime &now = QDateTime::currentDateTime());

    // ---- the market clock: the system time, or a fixed moment a test has set ----
    QDateTime now() const;
    void setNow(const QDateTime &moment);
    // A fixed clock moves on by `by`; the system clock runs that much ahead from now on.
    void advance(std::chrono::milliseconds by);
    void useSystemClock(); // also drops what advance() added

    std::vector<SessionRow> sessions;
    std::vector<CurrencyRow> currencies;
    PeriodState period;               // answered as set while no schedule runs
    int idNaprav = 1;                 // the trader's direction: 1 buyer, 2 seller
    ReferenceLists references = ReferenceLists::standard(); // lists of the reference-data loader
    MessageLog messages;              // traders, the message log and the templates (from the start of the clock)
    Deposits deposits = Deposits::standard(); // the participants' deposits and the deposit control
    BidMarket bids = BidMarket::standard();                 // lots, bids and counter-bids
    bool listsEndWithLineFeed = true; // whether the last row of a list ends with LF

    // What the trader's calls left behind.
    QString lastLocation;
    int logOffCount = 0;
    int resetCount = 0;

    const SessionRow *session(int idSession) const;
    SessionRow *session(int idSession);

    // ---- the schedule ----
    // False (and nothing changes) for a schedule without periods or with a negative time.
    bool runSchedule(SessionSchedule schedule);
    // Back to a fixed period: `period` keeps the state the schedule had reached.
    void stopSchedule();
    bool scheduleRunning() const { return m_run.has_value(); }
    const SessionSchedule *schedule() const { return m_run ? &m_run->plan : nullptr; }
    // Index of the schedule's current period (the one answered), -1 without a schedule.
    int periodIndex() const;

    // The period as it is answered now, and the session row with its stage now.
    PeriodState currentPeriod() const;
    SessionRow currentRow(const SessionRow &row) const;

    // ---- controls ----
    // Pause (state 2) or stop (state 1) an active period; a stop also turns a pause into a stop.
    // The schedule waits while the period is held. False when there is nothing to hold.
    bool pausePeriod();
    bool stopPeriod();
    // The held period goes on where it was; its length and every later time grow by the hold.
    bool resumePeriod();
    // Period `index` of the schedule began `elapsed` ago; those before it are over, the later
    // ones follow in turn. Drops pauses and stops made by the controls. False without a schedule
    // or for an index past the end.
    bool jumpToPeriod(std::size_t index, std::chrono::seconds elapsed = std::chrono::seconds(0));
    // The current period (active or held) has `remaining` left; with a schedule the later periods
    // move with it. False when the period is neither active nor held.
    bool setRemaining(std::chrono::milliseconds remaining);
    // The session's stage from now on, whatever the schedule says, until followScheduledStage().
    void setStage(int stage, int idSession = kActiveSession);
    void followScheduledStage();
    // The next `calls` calls of the operation (GetPeriodState or GetSessionState) answer code 37.
    void answerBusy(int calls, const QString &operation = QStringLiteral("GetPeriodState"));
    int busyAnswersLeft(const QString &operation = QStringLiteral("GetPeriodState")) const;
    bool takeBusyAnswer(const QString &operation); // used by the handlers: true when this call is busy

    QString sessionList(int sessionType) const;
    QString currencyList() const;
    SoapValue sessionData(const SessionRow &row) const; // TSessionData at now()
    SoapValue periodData() const;                       // TPeriodData at now()

private:
    // A pause or stop of a scheduled period, placed by the trading time elapsed when it begins.
    struct Hold
    {
        qint64 activeOffsetMs = 0;
        qint64 lengthMs = 0;
        bool open = false; // still going on
        int state = 2;
    };
    struct ScheduleRun
    {
        SessionSchedule plan;
        qint64 firstBeginMs = 0; // ms since the epoch
        std::vector<std::vector<Hold>> holds; // per period, ordered by activeOffsetMs
        std::optional<int> stage;
    };
    // Where the schedule stands at a moment.
    struct Position
    {
        int index = 0;
        int state = 0;
        qint64 beginMs = 0;
        qint64 lengthMs = 0;    // the trading time plus the holds over so far
        qint64 heldSinceMs = 0; // state 1 or 2: when the hold began
        int holdIndex = -1;     // the hold in progress, if any
        int stage = 0;
        qint64 stageEndMs = 0;  // 0: the stage has no planned end
    };

    QString joinRows(const QStringList &rows) const;
    qint64 nowMs() const;
    Position position(qint64 atMs) const;
    PeriodState periodAt(const Position &pos) const;
    qint64 periodSpanMs(std::size_t index) const; // trading time plus every closed hold
    qint64 scheduleEndMs() const;                 // the last period's end, as things stand
    static std::vector<std::vector<Hold>> plannedHolds(const SessionSchedule &plan);
    bool holdPeriod(int state);

    std::optional<QDateTime> m_fixedNow;
    qint64 m_clockOffsetMs = 0;
    std::optional<ScheduleRun> m_run;
    std::map<QString, int> m_busy;
};

} // namespace testexchange
