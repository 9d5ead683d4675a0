/*
 * Holds the simulated exchange's market: session rows, currencies, one free-standing trading
 * period, deposit control and per-operation busy counters, plus a MarketClock. While the clock
 * runs a schedule, the period and the scheduled session's stage are derived from it on every read.
 * Otherwise the stored `period` and rows are used and edited directly. The controls (pause, stop,
 * resume, remaining time, stage) follow the same split and hand off to the clock when a schedule
 * runs. Lists are rendered as tab-separated rows joined by line feeds, and SOAP values give times
 * as day counts from kDelphiEpoch with the time of day as a fraction.
 */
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
    // Presents the instant at the fixed kExchangeUtcOffsetSeconds offset, so row texts do not
    // depend on the host's time zone.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::OffsetFromUTC, kExchangeUtcOffsetSeconds);
}

QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString dateTimeText(const QDateTime &dt)
{
    // An invalid moment, such as a stage with no end, becomes an empty field.
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString();
}

} // namespace

const QString kBusyMessage = QStringLiteral("Сервер занят обработкой данных торгового периода. Повторите запрос позже.");

// Whole days since kDelphiEpoch on the exchange's own date plus the elapsed part of that day:
// 06:00 exchange time adds 21600000 / 86400000 = 0.25.
double exchangeTime(const QDateTime &moment)
{
    const QDateTime e = exchangeDateTime(moment);
    return static_cast<double>(kDelphiEpoch.daysTo(e.date())) + e.time().msecsSinceStartOfDay() / (kSecondsPerDay * kMs);
}

QDateTime exchangeDateTime(const QDateTime &moment)
{
    return moment.toOffsetFromUtc(kExchangeUtcOffsetSeconds);
}

QString SessionRow::toRow() const
{
    // The field order is the column order of the row; inserting or moving one shifts every column
    // after it.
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

const QString kActiveSessionName = QStringLiteral("Продажа зерна пшеницы продовольственной");

// Seeds sessions dated now's day and the day before, and a period in state 3 that began 15 minutes
// before now and lasts an hour, so 45 minutes remain at construction.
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
    active.NameSession = kActiveSessionName;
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

    // This order is the order of the sessionList rows.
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

PeriodState Market::periodAt(const QDateTime &moment) const
{
    // The clock's derived period while a schedule runs, else the stored one.
    return clock.scheduleRunning() ? clock.periodAt(moment) : period;
}

bool Market::runSchedule(SessionSchedule schedule)
{
    return clock.runSchedule(std::move(schedule));
}

// Freezes the clock's state at now into `period` and into the scheduled session's row before the
// run is dropped, so later reads keep showing where the schedule stood.
void Market::stopSchedule()
{
    if (!clock.scheduleRunning())
        return;
    const MarketClock::Position pos = clock.positionAt(now());
    period = clock.periodAt(pos);
    if (SessionRow *row = session(clock.schedule()->idSession)) {
        row->IdSessionStage = pos.stage;
        row->NameSessionStage = sessionStageName(pos.stage);
    }
    clock.stopSchedule();
}

SessionRow Market::currentRow(const SessionRow &row) const
{
    // Only the scheduled session's row is rewritten, and on a copy, so the stored rows stay as
    // set.
    if (!clock.scheduleRunning() || row.IdSession != clock.schedule()->idSession)
        return row;
    const MarketClock::Position pos = clock.positionAt(now());
    SessionRow r = row;
    r.IdSessionStage = pos.stage;
    r.NameSessionStage = sessionStageName(pos.stage);
    // Both moments as the exchange's clock shows them.
    r.TimeBegin = exchangeWallClock(clock.firstBegin().toMSecsSinceEpoch());
    // The stage end is left empty when the position gives none or a stage override is set.
    r.DateEndStage = pos.stageEndMs && !clock.stageOverride() ? exchangeWallClock(pos.stageEndMs) : QDateTime();
    return r;
}

// ---- controls ----

bool Market::pausePeriod()
{
    if (clock.scheduleRunning())
        return clock.holdPeriod(2);
    // Pausing works only from state 3; it records timePause, which remainingSeconds reads to
    // freeze the countdown.
    if (period.idState != 3)
        return false;
    period.idState = 2;
    period.timePause = now();
    return true;
}

bool Market::stopPeriod()
{
    if (clock.scheduleRunning())
        return clock.holdPeriod(1);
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
    if (clock.scheduleRunning())
        return clock.resumePeriod();
    const QDateTime current = now();
    if (period.idState != 1 && period.idState != 2)
        return false;
    // The held time is added to the length so the countdown resumes where it stopped: paused with
    // 40 minutes left and resumed 5 minutes later, lengthSeconds grows by 300 and 40 minutes still
    // remain.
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
    return clock.jumpToPeriod(index, elapsed);
}

bool Market::setRemaining(std::chrono::milliseconds remaining)
{
    if (clock.scheduleRunning())
        return clock.setRemaining(remaining);
    // A negative wish clamps to zero.
    const qint64 wanted = std::max<qint64>(0, remaining.count());
    QDateTime reference;
    if (period.idState == 3)
        reference = now();
    else if (period.idState == 2)
        reference = period.timePause;
    else if (period.idState == 1)
        reference = period.timeStop;
    if (!reference.isValid())
        return false;
    // Since remaining = length − (reference − begin), begin = reference + wanted − length; with a
    // 3600 s length and 10 minutes wanted, timeBegin moves to 50 minutes before the reference.
    period.timeBegin = reference.addMSecs(wanted - std::llround(period.lengthSeconds * 1000));
    return true;
}

const SessionRow *Market::session(int idSession) const
{
    const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const SessionRow &s) { return s.IdSession == idSession; });
    return it == sessions.end() ? nullptr : &*it;
}

SessionRow *Market::session(int idSession)
{
    // Reuses the const lookup; the pointer refers into `sessions` and is valid only until that
    // vector changes.
    return const_cast<SessionRow *>(std::as_const(*this).session(idSession));
}

QString Market::joinRows(const QStringList &rows) const
{
    QString text = rows.join(QLatin1Char('\n'));
    // The trailing line feed needs listsEndWithLineFeed and at least one row; an empty list is
    // always an empty string.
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
    // Date only: a whole day count with no time fraction.
    v.set(QStringLiteral("s_Date_Reg"), static_cast<double>(kDelphiEpoch.daysTo(row.DateReg)));
    return v;
}

SoapValue Market::periodData() const
{
    const QDateTime current = now();
    const PeriodState p = currentPeriod();
    // An unset moment is sent as 0.0.
    const double begin = p.timeBegin.isValid() ? exchangeTime(p.timeBegin) : 0.0;
    const double pause = p.timePause.isValid() ? exchangeTime(p.timePause) : 0.0;
    // Durations are sent as day fractions: a one-hour period gives 3600 / 86400 ≈ 0.041667.
    const double length = p.lengthSeconds / kSecondsPerDay;

    SoapValue v = SoapValue::object(QStringLiteral("TPeriodData"), kZemoClassesNs);
    v.set(QStringLiteral("per_ID_Period"), p.idPeriod);
    v.set(QStringLiteral("per_ID_Type_Period"), p.idTypePeriod);
    v.set(QStringLiteral("per_ID_State"), p.idState);
    v.set(QStringLiteral("per_Time_Begin"), begin);
    v.set(QStringLiteral("per_Time_Length"), length);
    v.set(QStringLiteral("per_Time_Remaind"), p.remainingSeconds(current) / kSecondsPerDay);
    v.set(QStringLiteral("per_Time_Pause"), pause);
    // per_Time_Period repeats per_Time_Length, and per_Trade_Time below repeats the begin.
    v.set(QStringLiteral("per_Time_Period"), length);
    v.set(QStringLiteral("per_Cur_Time"), exchangeTime(current));
    v.set(QStringLiteral("per_Trade_Time"), begin);
    // A 300 s bid lifetime becomes 300 / 86400 ≈ 0.003472.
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

void Market::setStage(int stage, int idSession)
{
    // For the scheduled session the stage becomes an override in the clock that replaces every
    // derived stage until followScheduledStage; any other session gets the stage written into its
    // row.
    if (clock.scheduleRunning() && idSession == clock.schedule()->idSession) {
        clock.setStageOverride(stage);
    } else if (SessionRow *row = session(idSession)) {
        row->IdSessionStage = stage;
        row->NameSessionStage = sessionStageName(stage);
    }
}

void Market::followScheduledStage()
{
    clock.setStageOverride(std::nullopt);
}

void Market::answerBusy(int calls, const QString &operation)
{
    // The next `calls` requests of that operation can each take one busy answer; a negative count
    // is stored as 0, and a new call replaces the old count.
    m_busy[operation] = std::max(0, calls);
}

int Market::busyAnswersLeft(const QString &operation) const
{
    const auto it = m_busy.find(operation);
    return it == m_busy.end() ? 0 : it->second;
}

// Uses up one busy answer; false once the count is spent or was never set.
bool Market::takeBusyAnswer(const QString &operation)
{
    const auto it = m_busy.find(operation);
    if (it == m_busy.end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

} // namespace testexchange
