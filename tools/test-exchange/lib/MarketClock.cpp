/*
 * Keeps the test exchange's notion of now, either a fixed moment or the system clock shifted by an
 * offset. While a schedule runs, it derives every period state and session stage from that time
 * alone. A run stores the plan, the first period's begin and, per period, a sorted list of holds
 * (pauses or stops) placed by trading time elapsed, so a hold pushes the rest of its period and
 * everything after it later on the clock. Controls never store a state: they insert, close or move
 * holds or shift firstBeginMs, and every later call to position() recomputes. A hold still open
 * has no length yet, so moments after it cannot be computed and such queries return nullopt.
 */
#include "lib/MarketClock.h"

#include <algorithm>
#include <cmath>

namespace testexchange {

namespace {

constexpr qint64 kMs = 1000;

} // namespace

QString sessionStageName(int stage)
{
    switch (stage) {
    case stage::Forming:
        return QStringLiteral("Формирование сессии");
    case stage::Paused:
        return QStringLiteral("Торги приостановлены");
    case stage::Completed:
        return QStringLiteral("Торги завершены");
    case stage::Trading:
        return QStringLiteral("Проведение торгов");
    case stage::Summing:
        return QStringLiteral("Подведение итогов торгов");
    case stage::Formed:
        return QStringLiteral("Сессия сформирована");
    default:
        // Unknown stages get a generic name with their number.
        return QStringLiteral("Стадия %1").arg(stage);
    }
}

// Seconds left by state: state 0 keeps the full length, states 1 and 2 are frozen at timeStop or
// timePause, state 3 counts down to now, any other state has none. A 3600 s period begun 10
// minutes ago has 3000 s left; the result never drops below 0.
double PeriodState::remainingSeconds(const QDateTime &now) const
{
    auto leftAt = [&](const QDateTime &moment) {
        if (!timeBegin.isValid() || !moment.isValid())
            return 0.0;
        return std::max(0.0, lengthSeconds - timeBegin.msecsTo(moment) / 1000.0);
    };
    switch (idState) {
    case 0:
        return lengthSeconds;
    case 1:
        return leftAt(timeStop);
    case 2:
        return leftAt(timePause);
    case 3:
        return leftAt(now);
    default:
        return 0.0;
    }
}

// Four periods with the same lengths; only the second gets a planned pause, after a third of its
// trading time (a 900 s period pauses at 300 s), and the last has no break after it.
SessionSchedule SessionSchedule::standard(const QDateTime &begin, const Lengths &lengths)
{
    SessionSchedule s;
    s.begin = begin;
    s.summingSeconds = lengths.summingSeconds;
    auto make = [&](int id, int type, const QString &name, int ncdSign) {
        ScheduledPeriod p;
        p.idPeriod = id;
        p.idTypePeriod = type;
        p.nameTypePeriod = name;
        p.lengthSeconds = lengths.periodSeconds;
        p.bidLifetimeSeconds = lengths.bidLifetimeSeconds;
        p.ncdSign = ncdSign;
        p.breakAfterSeconds = lengths.breakSeconds;
        return p;
    };
    ScheduledPeriod second = make(7312, 2, QStringLiteral("Второй период торгов"), 1);
    second.isSpecialTradingPeriod = 1;
    second.pauseAfterSeconds = lengths.periodSeconds / 3;
    second.pauseSeconds = lengths.pauseSeconds;
    s.periods = {make(7311, 1, QStringLiteral("Первый период торгов"), 0), second,
                 make(7313, 3, QStringLiteral("Третий период торгов"), 0),
                 make(7314, 4, QStringLiteral("Четвертый период торгов"), 1)};
    s.periods.back().breakAfterSeconds = 0;
    return s;
}

QDateTime MarketClock::now() const
{
    // A fixed moment wins over the shifted system clock; advance moves whichever is in use, and
    // useSystemClock clears both.
    return m_fixedNow ? *m_fixedNow : QDateTime::currentDateTime().addMSecs(m_clockOffsetMs);
}

void MarketClock::setNow(const QDateTime &moment)
{
    m_fixedNow = moment;
}

void MarketClock::advance(std::chrono::milliseconds by)
{
    if (m_fixedNow)
        m_fixedNow = m_fixedNow->addMSecs(by.count());
    else
        m_clockOffsetMs += by.count();
}

void MarketClock::useSystemClock()
{
    m_fixedNow.reset();
    m_clockOffsetMs = 0;
}

qint64 MarketClock::nowMs() const
{
    return now().toMSecsSinceEpoch();
}

// ---- the schedule ----

std::vector<std::vector<MarketClock::Hold>> MarketClock::plannedHolds(const SessionSchedule &plan)
{
    std::vector<std::vector<Hold>> holds(plan.periods.size());
    for (std::size_t k = 0; k < plan.periods.size(); ++k) {
        const ScheduledPeriod &p = plan.periods[k];
        if (p.pauseSeconds > 0 && p.pauseAfterSeconds >= 0 && p.pauseAfterSeconds < p.lengthSeconds)
            holds[k].push_back(Hold{p.pauseAfterSeconds * kMs, p.pauseSeconds * kMs, false, 2, true});
    }
    return holds;
}

bool MarketClock::runSchedule(SessionSchedule schedule)
{
    // Rejects an empty plan or any negative length; on success any earlier run and its holds are
    // replaced.
    if (schedule.periods.empty() || schedule.summingSeconds < 0)
        return false;
    for (const ScheduledPeriod &p : schedule.periods)
        if (p.lengthSeconds < 0 || p.breakAfterSeconds < 0 || p.pauseSeconds < 0)
            return false;
    ScheduleRun run;
    // An invalid begin starts the schedule at now.
    run.firstBeginMs = schedule.begin.isValid() ? schedule.begin.toMSecsSinceEpoch() : nowMs();
    run.holds = plannedHolds(schedule);
    run.plan = std::move(schedule);
    m_run = std::move(run);
    return true;
}

void MarketClock::stopSchedule()
{
    m_run.reset();
}

int MarketClock::periodIndex() const
{
    return m_run ? position(nowMs()).index : -1;
}

// Clock time a period occupies: its trading time plus its closed holds; an open hold adds nothing,
// since its length is not known yet. Needs a run and a valid index.
qint64 MarketClock::periodSpanMs(std::size_t index) const
{
    qint64 span = m_run->plan.periods[index].lengthSeconds * kMs;
    for (const Hold &h : m_run->holds[index])
        if (!h.open)
            span += h.lengthMs;
    return span;
}

// Every span plus the breaks between periods, with no break after the last: two 600 s periods with
// a 120 s break and a 60 s hold in the first end 1380 s after firstBeginMs.
qint64 MarketClock::scheduleEndMs() const
{
    const auto &periods = m_run->plan.periods;
    qint64 end = m_run->firstBeginMs;
    for (std::size_t k = 0; k < periods.size(); ++k) {
        end += periodSpanMs(k);
        if (k + 1 < periods.size())
            end += periods[k].breakAfterSeconds * kMs;
    }
    return end;
}

// Places moment t in the run, which must exist: before the first period state 0, inside a period
// that period's index with state 3 or the hold's state, in a break the finished period with state
// 4 and the trading stage, after all periods summing and then the after stage. run.stage, when
// set, replaces each derived stage.
MarketClock::Position MarketClock::position(qint64 t) const
{
    const ScheduleRun &run = *m_run;
    const auto &periods = run.plan.periods;
    Position pos;
    auto trading = [&] {
        pos.stage = run.stage.value_or(run.plan.stageTrading);
        pos.stageEndMs = scheduleEndMs();
        return pos;
    };

    qint64 begin = run.firstBeginMs;
    for (std::size_t k = 0; k < periods.size(); ++k) {
        const qint64 tradingMs = periods[k].lengthSeconds * kMs;
        if (t < begin) {
            if (k > 0)
                return trading(); // the break after the previous period, which `pos` holds
            pos.state = 0;
            pos.beginMs = begin;
            pos.lengthMs = tradingMs;
            pos.stage = run.stage.value_or(run.plan.stageBefore);
            pos.stageEndMs = begin;
            return pos;
        }
        // Reached only when t is at or after this period's begin.
        pos = Position();
        pos.index = static_cast<int>(k);
        pos.beginMs = begin;
        qint64 heldBefore = 0;
        const std::vector<Hold> &holds = run.holds[k];
        for (std::size_t i = 0; i < holds.size(); ++i) {
            const Hold &h = holds[i];
            // A hold's offset counts trading time only, so earlier hold lengths are added to find
            // its clock start: a hold at 300 s after an earlier 60 s hold starts 360 s after the
            // begin.
            const qint64 start = begin + h.activeOffsetMs + heldBefore;
            if (t < start)
                break;
            // An open hold covers every later moment; a closed one only until its length runs out.
            if (h.open || t < start + h.lengthMs) {
                pos.state = h.state;
                // The length includes earlier holds so that length minus time since begin still
                // gives the trading time left.
                pos.lengthMs = tradingMs + heldBefore;
                pos.heldSinceMs = start;
                pos.holdIndex = static_cast<int>(i);
                return trading();
            }
            heldBefore += h.lengthMs;
        }
        // The span counts every closed hold of the period, so this is where its trading finishes.
        const qint64 end = begin + periodSpanMs(k);
        if (t < end) {
            pos.state = 3;
            pos.lengthMs = tradingMs + heldBefore;
            return trading();
        }
        // State 4 with the full span stays in pos for a following break or for the summing phase.
        pos.state = 4;
        pos.lengthMs = end - begin;
        begin = end + periods[k].breakAfterSeconds * kMs;
    }

    // Every period is over: summing up, then the session is completed.
    const qint64 summingEnd = pos.beginMs + pos.lengthMs + run.plan.summingSeconds * kMs;
    if (t < summingEnd) {
        pos.stage = run.stage.value_or(run.plan.stageSumming);
        pos.stageEndMs = summingEnd;
    } else {
        pos.stage = run.stage.value_or(run.plan.stageAfter);
    }
    return pos;
}

PeriodState MarketClock::periodAt(const Position &pos) const
{
    // Needs a position inside a period of the run; the hold's start becomes timePause for state 2
    // or timeStop for state 1.
    const ScheduledPeriod &p = m_run->plan.periods[static_cast<std::size_t>(pos.index)];
    PeriodState s;
    s.idPeriod = p.idPeriod;
    s.idTypePeriod = p.idTypePeriod;
    s.idState = pos.state;
    s.timeBegin = QDateTime::fromMSecsSinceEpoch(pos.beginMs);
    s.lengthSeconds = pos.lengthMs / 1000.0;
    if (pos.state == 2)
        s.timePause = QDateTime::fromMSecsSinceEpoch(pos.heldSinceMs);
    else if (pos.state == 1)
        s.timeStop = QDateTime::fromMSecsSinceEpoch(pos.heldSinceMs);
    s.bidLifetimeSeconds = p.bidLifetimeSeconds;
    s.nameTypePeriod = p.nameTypePeriod;
    s.ncdSign = p.ncdSign;
    s.admissionViolation = p.admissionViolation;
    s.admissionDeposit = p.admissionDeposit;
    s.isSpecialTradingPeriod = p.isSpecialTradingPeriod;
    s.priceStep = p.priceStep;
    s.numberTradingPeriod = p.numberTradingPeriod;
    return s;
}

PeriodState MarketClock::periodAt(const QDateTime &moment) const
{
    return periodAt(position(moment.toMSecsSinceEpoch()));
}

MarketClock::Position MarketClock::positionAt(const QDateTime &moment) const
{
    return position(moment.toMSecsSinceEpoch());
}

QDateTime MarketClock::firstBegin() const
{
    return m_run ? QDateTime::fromMSecsSinceEpoch(m_run->firstBeginMs) : QDateTime();
}

// Clock time at which `traded` ms of trading have passed: begin plus traded plus each hold that
// starts before that point. With a 60 s hold at 300 s, 400 s traded falls 460 s after the begin; a
// hold at exactly `traded` is not counted, so the moment is that hold's start. An open hold before
// it leaves the moment unknown.
std::optional<qint64> MarketClock::tradedMs(std::size_t index, qint64 traded) const
{
    const std::optional<qint64> begin = beginMs(index);
    if (!begin)
        return std::nullopt;
    qint64 t = *begin + traded;
    // The holds placed before that much trading time lie between the begin and the moment.
    for (const Hold &h : m_run->holds[index]) {
        if (h.activeOffsetMs >= traded)
            break;
        if (h.open)
            return std::nullopt;
        t += h.lengthMs;
    }
    return t;
}

// Adds the spans and breaks of the earlier periods; an open hold in any of them leaves the begin
// unknown.
std::optional<qint64> MarketClock::beginMs(std::size_t index) const
{
    if (!m_run || index >= m_run->plan.periods.size())
        return std::nullopt;
    qint64 begin = m_run->firstBeginMs;
    for (std::size_t k = 0; k < index; ++k) {
        for (const Hold &h : m_run->holds[k])
            if (h.open)
                return std::nullopt;
        begin += periodSpanMs(k) + m_run->plan.periods[k].breakAfterSeconds * kMs;
    }
    return begin;
}

std::optional<QDateTime> MarketClock::periodBegin(std::size_t index) const
{
    const std::optional<qint64> ms = beginMs(index);
    return ms ? std::optional(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
}

std::optional<QDateTime> MarketClock::periodTraded(std::size_t index, std::chrono::milliseconds traded) const
{
    const std::optional<qint64> ms = tradedMs(index, std::max<qint64>(0, traded.count()));
    return ms ? std::optional(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
}

std::optional<QDateTime> MarketClock::periodEnd(std::size_t index) const
{
    if (!m_run || index >= m_run->plan.periods.size())
        return std::nullopt;
    // Every hold of the period lies before its end.
    for (const Hold &h : m_run->holds[index])
        if (h.open)
            return std::nullopt;
    const std::optional<qint64> begin = beginMs(index);
    return begin ? std::optional(QDateTime::fromMSecsSinceEpoch(*begin + periodSpanMs(index))) : std::nullopt;
}

// Clock time of the period's first planned pause, when it has one and its moment can be computed.
std::optional<QDateTime> MarketClock::plannedPauseBegin(std::size_t index) const
{
    if (!m_run || index >= m_run->plan.periods.size())
        return std::nullopt;
    for (const Hold &h : m_run->holds[index])
        if (h.planned) {
            const std::optional<qint64> ms = tradedMs(index, h.activeOffsetMs);
            return ms ? std::optional(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
        }
    return std::nullopt;
}

// Without a run the override is not kept.
void MarketClock::setStageOverride(std::optional<int> stage)
{
    if (m_run)
        m_run->stage = stage;
}


// ---- controls ----

bool MarketClock::holdPeriod(int state)
{
    if (!m_run)
        return false;
    const qint64 t = nowMs();
    const Position pos = position(t);
    auto &holds = m_run->holds[static_cast<std::size_t>(pos.index)];
    if (pos.state == 3) {
        const qint64 tradingMs = m_run->plan.periods[static_cast<std::size_t>(pos.index)].lengthSeconds * kMs;
        const qint64 heldBefore = pos.lengthMs - tradingMs;
        Hold h{t - pos.beginMs - heldBefore, 0, true, state};
        const auto at = std::upper_bound(holds.begin(), holds.end(), h.activeOffsetMs,
                                         [](qint64 offset, const Hold &o) { return offset < o.activeOffsetMs; });
        holds.insert(at, h);
        return true;
    }
    // A stop turns a pause (planned or not) into a stop that lasts until resumed.
    if (state == 1 && pos.holdIndex >= 0) {
        Hold &h = holds[static_cast<std::size_t>(pos.holdIndex)];
        h.open = true;
        h.state = 1;
        return true;
    }
    return false;
}



// Closes the current hold at now: its length becomes the time held so far, so trading continues
// where it stopped and everything after shifts by that much. A planned 120 s pause resumed after
// 30 s becomes a 30 s hold. Returns false when nothing is held.
bool MarketClock::resumePeriod()
{
    if (!m_run)
        return false;
    const qint64 t = nowMs();
    const Position pos = position(t);
    if (pos.holdIndex < 0)
        return false;
    Hold &h = m_run->holds[static_cast<std::size_t>(pos.index)][static_cast<std::size_t>(pos.holdIndex)];
    h.open = false;
    h.lengthMs = std::max<qint64>(0, t - pos.heldSinceMs);
    return true;
}

// Restores only the planned holds, dropping every stop, pause or resume made so far, then sets
// firstBeginMs so period `index` began `elapsed` ago: for index 1 after a 900 s period and a 120 s
// break, 60 s elapsed puts firstBeginMs 1080 s before now.
bool MarketClock::jumpToPeriod(std::size_t index, std::chrono::seconds elapsed)
{
    if (!m_run || index >= m_run->plan.periods.size())
        return false;
    m_run->holds = plannedHolds(m_run->plan);
    qint64 before = 0;
    for (std::size_t k = 0; k < index; ++k)
        before += periodSpanMs(k) + m_run->plan.periods[k].breakAfterSeconds * kMs;
    m_run->firstBeginMs = nowMs() - elapsed.count() * kMs - before;
    return true;
}

bool MarketClock::setRemaining(std::chrono::milliseconds remaining)
{
    if (!m_run)
        return false;
    const qint64 wanted = std::max<qint64>(0, remaining.count());
    const qint64 t = nowMs();
    const Position pos = position(t);
    const auto index = static_cast<std::size_t>(pos.index);
    const qint64 tradingMs = m_run->plan.periods[index].lengthSeconds * kMs;
    // The trading time that has to be behind the period at the reference moment: now while
    // active; while held, the hold's begin, which stays where it is on the clock.
    const qint64 target = tradingMs - std::min(wanted, tradingMs);
    auto &holds = m_run->holds[index];
    qint64 reference = t;
    std::size_t heldAt = holds.size();
    // While held, the current hold moves to the target offset and keeps its clock start, which
    // becomes the reference, so the period stays held with the wanted time left.
    if (pos.state != 3) {
        if (pos.holdIndex < 0)
            return false;
        reference = pos.heldSinceMs;
        Hold held = holds[static_cast<std::size_t>(pos.holdIndex)];
        holds.erase(holds.begin() + pos.holdIndex);
        held.activeOffsetMs = target;
        const auto at = std::lower_bound(holds.begin(), holds.end(), target,
                                         [](const Hold &o, qint64 offset) { return o.activeOffsetMs < offset; });
        heldAt = static_cast<std::size_t>(at - holds.begin());
        holds.insert(at, held);
    }
    // Holds placed before that point are over by then and lie between the begin and it.
    qint64 heldBefore = 0;
    // Only holds ordered before the moved one count, so it is not added in front of itself.
    for (std::size_t i = 0; i < holds.size() && i < heldAt; ++i)
        if (holds[i].activeOffsetMs < target)
            heldBefore += holds[i].lengthMs;
    // Shifts the whole run, earlier periods included, by the gap between the wanted begin and the
    // current one: trading with no holds and a 600 s target, the begin becomes now − 600 s and 300
    // s remain.
    m_run->firstBeginMs += (reference - target - heldBefore) - pos.beginMs;
    return true;
}

} // namespace testexchange
