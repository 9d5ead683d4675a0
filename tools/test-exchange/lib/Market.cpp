#include "ExchangeMarket.h"

#include "ExchangeDefs.h"

#include <algorithm>
#include <cmath>

namespace testexchange {

namespace {

const QString kTab = QStringLiteral("\t");
const QDate kDelphiEpoch(1899, 12, 30);
constexpr double kSecondsPerDay = 86400.0;
constexpr qint64 kMs = 1000;

// A moment as the exchange's clock shows it, for the texts of the session list.
QDateTime exchangeWallClock(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::OffsetFromUTC, kExchangeUtcOffsetSeconds);
}

QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString dateTimeText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString();
}

} // namespace

const QString kBusyMessage = QStringLiteral("Сервер занят обработкой данных торгового периода. Повторите запрос позже.");

double exchangeTime(const QDateTime &moment)
{
    const QDateTime e = exchangeDateTime(moment);
    return static_cast<double>(kDelphiEpoch.daysTo(e.date())) + e.time().msecsSinceStartOfDay() / (kSecondsPerDay * kMs);
}

QDateTime exchangeDateTime(const QDateTime &moment)
{
    return moment.toOffsetFromUtc(kExchangeUtcOffsetSeconds);
}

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
        return QStringLiteral("Стадия %1").arg(stage);
    }
}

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

QString SessionRow::toRow() const
{
    return QStringList{QString::number(IdSession),
                       QString::number(IDSection),
                       dateText(DateReg),
                       QString::number(CountTraders),
                       QString::number(Stop),
                       QString::number(IdTypeMarket),
                       QString::number(IdSessionType),
                       QString::number(Complete),
                       NameSession,
                       QString::number(IdSessionStage),
                       BagsGroupBy,
                       dateTimeText(TimeBegin),
                       dateTimeText(DateEndStage),
                       NameSessionStage,
                       QString::number(TypeSession),
                       QString::number(ISGroupAnalogues)}
        .join(kTab);
}

QString CurrencyRow::toRow() const
{
    return QStringList{code, name, QString::number(decimals), QString::number(isDefault)}.join(kTab);
}

Market::Market(const QDateTime &now) : messages(MessageLog::standard(now))
{
    const QDate today = now.date();
    const QDate yesterday = today.addDays(-1);
    auto at = [](const QDate &d, int h, int m) { return QDateTime(d, QTime(h, m)); };

    SessionRow active;
    active.IdSession = 1051;
    active.IDSection = 3;
    active.DateReg = today;
    active.CountTraders = 14;
    active.Complete = 1;
    active.NameSession = QStringLiteral("Продажа зерна пшеницы продовольственной");
    active.IdSessionStage = 24;
    active.TimeBegin = at(today, 10, 0);
    active.DateEndStage = at(today, 16, 0);
    active.NameSessionStage = QStringLiteral("Проведение торгов");
    active.ISGroupAnalogues = 1;

    SessionRow formed;
    formed.IdSession = 1052;
    formed.IDSection = 4;
    formed.DateReg = today;
    formed.NameSession = QStringLiteral("Продажа ячменя пивоваренного");
    formed.IdSessionStage = 30;
    formed.TimeBegin = at(today, 14, 0);
    formed.DateEndStage = at(today, 18, 0);
    formed.NameSessionStage = QStringLiteral("Сессия сформирована");

    SessionRow completed;
    completed.IdSession = 1047;
    completed.IDSection = 3;
    completed.DateReg = yesterday;
    completed.CountTraders = 9;
    completed.Complete = 1;
    completed.NameSession = QStringLiteral("Продажа семян рапса");
    completed.IdSessionStage = 20;
    completed.TimeBegin = at(yesterday, 10, 0);
    completed.DateEndStage = at(yesterday, 15, 30);
    completed.NameSessionStage = QStringLiteral("Торги завершены");

    // A session of buy bids: not listed for the sell-bid sessions the client asks for.
    SessionRow purchase;
    purchase.IdSession = 1053;
    purchase.IDSection = 5;
    purchase.DateReg = today;
    purchase.CountTraders = 6;
    purchase.IdSessionType = 0;
    purchase.TypeSession = 0;
    purchase.Complete = 1;
    purchase.NameSession = QStringLiteral("Закупка кукурузы на зерно для производства комбикормов");
    purchase.IdSessionStage = 24;
    purchase.TimeBegin = at(today, 11, 0);
    purchase.DateEndStage = at(today, 17, 0);
    purchase.NameSessionStage = QStringLiteral("Проведение торгов");

    sessions = {active, formed, completed, purchase};

    currencies = {
        {QStringLiteral("000"), QStringLiteral("Валюта заявки"), 2, 0},
        {QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
        {QStringLiteral("643"), QStringLiteral("RUB"), 2, 0},
        {QStringLiteral("840"), QStringLiteral("USD"), 2, 0},
        {QStringLiteral("978"), QStringLiteral("EUR"), 2, 0},
    };

    period.idPeriod = 7311;
    period.idTypePeriod = 1;
    period.idState = 3;
    period.timeBegin = now.addSecs(-15 * 60);
    period.lengthSeconds = 60 * 60;
    period.bidLifetimeSeconds = 5 * 60;
    period.nameTypePeriod = QStringLiteral("Первый период торгов");
}

QDateTime Market::now() const
{
    return m_fixedNow ? *m_fixedNow : QDateTime::currentDateTime().addMSecs(m_clockOffsetMs);
}

void Market::setNow(const QDateTime &moment)
{
    m_fixedNow = moment;
}

void Market::advance(std::chrono::milliseconds by)
{
    if (m_fixedNow)
        m_fixedNow = m_fixedNow->addMSecs(by.count());
    else
        m_clockOffsetMs += by.count();
}

void Market::useSystemClock()
{
    m_fixedNow.reset();
    m_clockOffsetMs = 0;
}

qint64 Market::nowMs() const
{
    return now().toMSecsSinceEpoch();
}

const SessionRow *Market::session(int idSession) const
{
    const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const SessionRow &s) { return s.IdSession == idSession; });
    return it == sessions.end() ? nullptr : &*it;
}

SessionRow *Market::session(int idSession)
{
    return const_cast<SessionRow *>(std::as_const(*this).session(idSession));
}

QString Market::joinRows(const QStringList &rows) const
{
    QString text = rows.join(QLatin1Char('\n'));
    if (listsEndWithLineFeed && !rows.isEmpty())
        text += QLatin1Char('\n');
    return text;
}

QString Market::sessionList(int sessionType) const
{
    QStringList rows;
    for (const SessionRow &s : sessions)
        if (s.IdSessionType == sessionType)
            rows << currentRow(s).toRow();
    return joinRows(rows);
}

QString Market::currencyList() const
{
    QStringList rows;
    for (const CurrencyRow &c : currencies)
        rows << c.toRow();
    return joinRows(rows);
}

SoapValue Market::sessionData(const SessionRow &stored) const
{
    const SessionRow row = currentRow(stored);
    SoapValue v = SoapValue::object(QStringLiteral("TSessionData"), kZemoClassesNs);
    v.set(QStringLiteral("s_ID_Stage_Session"), row.IdSessionStage);
    v.set(QStringLiteral("s_ID_Type_Market"), row.IdTypeMarket);
    v.set(QStringLiteral("s_Stop"), row.Stop);
    v.set(QStringLiteral("s_ID_Session_Type"), row.IdSessionType);
    v.set(QStringLiteral("s_Complete"), row.Complete);
    v.set(QStringLiteral("s_NameSession"), row.NameSession);
    v.set(QStringLiteral("s_Date_Reg"), static_cast<double>(kDelphiEpoch.daysTo(row.DateReg)));
    return v;
}

SoapValue Market::periodData() const
{
    const QDateTime current = now();
    const PeriodState p = currentPeriod();
    const double begin = p.timeBegin.isValid() ? exchangeTime(p.timeBegin) : 0.0;
    const double pause = p.timePause.isValid() ? exchangeTime(p.timePause) : 0.0;
    const double length = p.lengthSeconds / kSecondsPerDay;

    SoapValue v = SoapValue::object(QStringLiteral("TPeriodData"), kZemoClassesNs);
    v.set(QStringLiteral("per_ID_Period"), p.idPeriod);
    v.set(QStringLiteral("per_ID_Type_Period"), p.idTypePeriod);
    v.set(QStringLiteral("per_ID_State"), p.idState);
    v.set(QStringLiteral("per_Time_Begin"), begin);
    v.set(QStringLiteral("per_Time_Length"), length);
    v.set(QStringLiteral("per_Time_Remaind"), p.remainingSeconds(current) / kSecondsPerDay);
    v.set(QStringLiteral("per_Time_Pause"), pause);
    v.set(QStringLiteral("per_Time_Period"), length);
    v.set(QStringLiteral("per_Cur_Time"), exchangeTime(current));
    v.set(QStringLiteral("per_Trade_Time"), begin);
    v.set(QStringLiteral("per_Sound_Time_Begin"), p.bidLifetimeSeconds / kSecondsPerDay);
    v.set(QStringLiteral("per_Name_Type_Period"), p.nameTypePeriod);
    // The deposit control as the broker last switched it in this period, else as planned.
    const auto control = deposits.controlByPeriod.find(p.idPeriod);
    v.set(QStringLiteral("per_NCD_Sign"), control != deposits.controlByPeriod.end() ? control->second : p.ncdSign);
    v.set(QStringLiteral("per_Admission_Violation"), p.admissionViolation);
    v.set(QStringLiteral("per_Admission_Deposit"), p.admissionDeposit);
    v.set(QStringLiteral("per_Is_Special_Trading_Period"), p.isSpecialTradingPeriod);
    v.set(QStringLiteral("per_Price_Step"), p.priceStep);
    v.set(QStringLiteral("per_Number_Trading_Period"), p.numberTradingPeriod);
    return v;
}

// ---- the schedule ----

std::vector<std::vector<Market::Hold>> Market::plannedHolds(const SessionSchedule &plan)
{
    std::vector<std::vector<Hold>> holds(plan.periods.size());
    for (std::size_t k = 0; k < plan.periods.size(); ++k) {
        const ScheduledPeriod &p = plan.periods[k];
        if (p.pauseSeconds > 0 && p.pauseAfterSeconds >= 0 && p.pauseAfterSeconds < p.lengthSeconds)
            holds[k].push_back(Hold{p.pauseAfterSeconds * kMs, p.pauseSeconds * kMs, false, 2});
    }
    return holds;
}

bool Market::runSchedule(SessionSchedule schedule)
{
    if (schedule.periods.empty() || schedule.summingSeconds < 0)
        return false;
    for (const ScheduledPeriod &p : schedule.periods)
        if (p.lengthSeconds < 0 || p.breakAfterSeconds < 0 || p.pauseSeconds < 0)
            return false;
    ScheduleRun run;
    run.firstBeginMs = schedule.begin.isValid() ? schedule.begin.toMSecsSinceEpoch() : nowMs();
    run.holds = plannedHolds(schedule);
    run.plan = std::move(schedule);
    m_run = std::move(run);
    return true;
}

void Market::stopSchedule()
{
    if (!m_run)
        return;
    const Position pos = position(nowMs());
    period = periodAt(pos);
    if (SessionRow *row = session(m_run->plan.idSession)) {
        row->IdSessionStage = pos.stage;
        row->NameSessionStage = sessionStageName(pos.stage);
    }
    m_run.reset();
}

int Market::periodIndex() const
{
    return m_run ? position(nowMs()).index : -1;
}

qint64 Market::periodSpanMs(std::size_t index) const
{
    qint64 span = m_run->plan.periods[index].lengthSeconds * kMs;
    for (const Hold &h : m_run->holds[index])
        if (!h.open)
            span += h.lengthMs;
    return span;
}

qint64 Market::scheduleEndMs() const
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

Market::Position Market::position(qint64 t) const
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
        pos = Position();
        pos.index = static_cast<int>(k);
        pos.beginMs = begin;
        qint64 heldBefore = 0;
        const std::vector<Hold> &holds = run.holds[k];
        for (std::size_t i = 0; i < holds.size(); ++i) {
            const Hold &h = holds[i];
            const qint64 start = begin + h.activeOffsetMs + heldBefore;
            if (t < start)
                break;
            if (h.open || t < start + h.lengthMs) {
                pos.state = h.state;
                pos.lengthMs = tradingMs + heldBefore;
                pos.heldSinceMs = start;
                pos.holdIndex = static_cast<int>(i);
                return trading();
            }
            heldBefore += h.lengthMs;
        }
        const qint64 end = begin + periodSpanMs(k);
        if (t < end) {
            pos.state = 3;
            pos.lengthMs = tradingMs + heldBefore;
            return trading();
        }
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

PeriodState Market::periodAt(const Position &pos) const
{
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

PeriodState Market::currentPeriod() const
{
    return m_run ? periodAt(position(nowMs())) : period;
}

SessionRow Market::currentRow(const SessionRow &row) const
{
    if (!m_run || row.IdSession != m_run->plan.idSession)
        return row;
    const Position pos = position(nowMs());
    SessionRow r = row;
    r.IdSessionStage = pos.stage;
    r.NameSessionStage = sessionStageName(pos.stage);
    // Both moments as the exchange's clock shows them.
    r.TimeBegin = exchangeWallClock(m_run->firstBeginMs);
    r.DateEndStage = pos.stageEndMs && !m_run->stage ? exchangeWallClock(pos.stageEndMs) : QDateTime();
    return r;
}

// ---- controls ----

bool Market::holdPeriod(int state)
{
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

bool Market::pausePeriod()
{
    if (m_run)
        return holdPeriod(2);
    if (period.idState != 3)
        return false;
    period.idState = 2;
    period.timePause = now();
    return true;
}

bool Market::stopPeriod()
{
    if (m_run)
        return holdPeriod(1);
    if (period.idState == 3) {
        period.timeStop = now();
    } else if (period.idState == 2 && period.timePause.isValid()) {
        period.timeStop = period.timePause;
        period.timePause = QDateTime();
    } else {
        return false;
    }
    period.idState = 1;
    return true;
}

bool Market::resumePeriod()
{
    const QDateTime current = now();
    if (m_run) {
        const qint64 t = current.toMSecsSinceEpoch();
        const Position pos = position(t);
        if (pos.holdIndex < 0)
            return false;
        Hold &h = m_run->holds[static_cast<std::size_t>(pos.index)][static_cast<std::size_t>(pos.holdIndex)];
        h.open = false;
        h.lengthMs = std::max<qint64>(0, t - pos.heldSinceMs);
        return true;
    }
    if (period.idState != 1 && period.idState != 2)
        return false;
    const QDateTime heldSince = period.idState == 2 ? period.timePause : period.timeStop;
    if (heldSince.isValid())
        period.lengthSeconds += std::max<qint64>(0, heldSince.msecsTo(current)) / 1000.0;
    period.idState = 3;
    period.timePause = QDateTime();
    period.timeStop = QDateTime();
    return true;
}

bool Market::jumpToPeriod(std::size_t index, std::chrono::seconds elapsed)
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

bool Market::setRemaining(std::chrono::milliseconds remaining)
{
    const qint64 wanted = std::max<qint64>(0, remaining.count());
    if (!m_run) {
        QDateTime reference;
        if (period.idState == 3)
            reference = now();
        else if (period.idState == 2)
            reference = period.timePause;
        else if (period.idState == 1)
            reference = period.timeStop;
        if (!reference.isValid())
            return false;
        period.timeBegin = reference.addMSecs(wanted - std::llround(period.lengthSeconds * 1000));
        return true;
    }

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
    for (std::size_t i = 0; i < holds.size() && i < heldAt; ++i)
        if (holds[i].activeOffsetMs < target)
            heldBefore += holds[i].lengthMs;
    m_run->firstBeginMs += (reference - target - heldBefore) - pos.beginMs;
    return true;
}

void Market::setStage(int stage, int idSession)
{
    if (m_run && idSession == m_run->plan.idSession) {
        m_run->stage = stage;
    } else if (SessionRow *row = session(idSession)) {
        row->IdSessionStage = stage;
        row->NameSessionStage = sessionStageName(stage);
    }
}

void Market::followScheduledStage()
{
    if (m_run)
        m_run->stage.reset();
}

void Market::answerBusy(int calls, const QString &operation)
{
    m_busy[operation] = std::max(0, calls);
}

int Market::busyAnswersLeft(const QString &operation) const
{
    const auto it = m_busy.find(operation);
    return it == m_busy.end() ? 0 : it->second;
}

bool Market::takeBusyAnswer(const QString &operation)
{
    const auto it = m_busy.find(operation);
    if (it == m_busy.end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

} // namespace testexchange
