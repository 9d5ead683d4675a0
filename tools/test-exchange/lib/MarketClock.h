// The market clock and the session schedule: the system time or a moment a test has set, and a
// running SessionSchedule whose periods begin, pause and end, and whose stage moves on, as that
// clock runs. Answers "which period at a given time" for any moment.
#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace testexchange {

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

// The session the trader works in by default (stage 24 in the default market). Its name is the
// one the run command tells a newcomer to choose (the exchange prints it at start).
inline constexpr int kActiveSession = 1051;
extern const QString kActiveSessionName;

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

class MarketClock
{
public:
    // ---- the clock: the system time, or a fixed moment a test has set ----
    QDateTime now() const;
    void setNow(const QDateTime &moment);
    // A fixed clock moves on by `by`; the system clock runs that much ahead from now on.
    void advance(std::chrono::milliseconds by);
    void useSystemClock(); // also drops what advance() added

    // ---- the schedule ----
    // False (and nothing changes) for a schedule without periods or with a negative time.
    bool runSchedule(SessionSchedule schedule);
    void stopSchedule();
    bool scheduleRunning() const { return m_run.has_value(); }
    const SessionSchedule *schedule() const { return m_run ? &m_run->plan : nullptr; }
    // Index of the schedule's period at now() (the one answered), -1 without a schedule.
    int periodIndex() const;

    // Where the schedule stands at a moment. Only with a running schedule.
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
    Position positionAt(const QDateTime &moment) const;
    // The schedule's period at `moment` (before the first begin: the first, in state 0; after the
    // last end: the last, in state 4). Only with a running schedule.
    PeriodState periodAt(const QDateTime &moment) const;
    PeriodState periodAt(const Position &pos) const;
    // The first period's begin as things stand (moved by holds and jumps).
    QDateTime firstBegin() const;
    // Moments of period `index` as things stand (moved by the holds so far): its begin, the moment
    // it has traded `traded` (its trading time, holds not counted; its length: its end), and the
    // begin of its planned pause. Nothing without a schedule, for an index past the end, while a
    // hold without end lies before the moment, or (the pause) when none is planned.
    std::optional<QDateTime> periodBegin(std::size_t index) const;
    std::optional<QDateTime> periodTraded(std::size_t index, std::chrono::milliseconds traded) const;
    std::optional<QDateTime> periodEnd(std::size_t index) const;
    std::optional<QDateTime> plannedPauseBegin(std::size_t index) const;
    // A stage set by a control, over the scheduled one.
    std::optional<int> stageOverride() const { return m_run ? m_run->stage : std::nullopt; }
    void setStageOverride(std::optional<int> stage);

    // ---- controls of a running schedule (false without one, or with nothing to act on) ----
    bool holdPeriod(int state); // 2 pause, 1 stop
    bool resumePeriod();
    bool jumpToPeriod(std::size_t index, std::chrono::seconds elapsed);
    bool setRemaining(std::chrono::milliseconds remaining);

private:
    // A pause or stop of a scheduled period, placed by the trading time elapsed when it begins.
    struct Hold
    {
        qint64 activeOffsetMs = 0;
        qint64 lengthMs = 0;
        bool open = false; // still going on
        int state = 2;
        bool planned = false; // the period's planned pause (also once a stop has taken it over)
    };
    struct ScheduleRun
    {
        SessionSchedule plan;
        qint64 firstBeginMs = 0; // ms since the epoch
        std::vector<std::vector<Hold>> holds; // per period, ordered by activeOffsetMs
        std::optional<int> stage;
    };

    qint64 nowMs() const;
    Position position(qint64 atMs) const;
    qint64 periodSpanMs(std::size_t index) const; // trading time plus every closed hold
    qint64 scheduleEndMs() const;                 // the last period's end, as things stand
    std::optional<qint64> beginMs(std::size_t index) const;
    std::optional<qint64> tradedMs(std::size_t index, qint64 traded) const;
    static std::vector<std::vector<Hold>> plannedHolds(const SessionSchedule &plan);

    std::optional<QDateTime> m_fixedNow;
    qint64 m_clockOffsetMs = 0;
    std::optional<ScheduleRun> m_run;
};

} // namespace testexchange
