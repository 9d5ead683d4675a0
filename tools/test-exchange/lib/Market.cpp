#include "ExchangeMarket.h"

#include "ExchangeDefs.h"

#include <algorithm>

namespace testexchange {

namespace {

const QString kTab = QStringLiteral("\t");

QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString dateTimeText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString();
}

} // namespace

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

Market::Market(const QDateTime &now)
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
    active.NameSession = QStringLiteral("Продажа необработанных лесоматериалов");
    active.IdSessionStage = 24;
    active.TimeBegin = at(today, 10, 0);
    active.DateEndStage = at(today, 16, 0);
    active.NameSessionStage = QStringLiteral("Проведение торгов");
    active.ISGroupAnalogues = 1;

    SessionRow formed;
    formed.IdSession = 1052;
    formed.IDSection = 4;
    formed.DateReg = today;
    formed.NameSession = QStringLiteral("Продажа пиломатериалов хвойных пород");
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
    completed.NameSession = QStringLiteral("Продажа дров и топливной щепы");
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
    purchase.NameSession = QStringLiteral("Закупка круглых лесоматериалов для деревообработки");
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
    return m_fixedNow.value_or(QDateTime::currentDateTime());
}

void Market::setNow(const QDateTime &moment)
{
    m_fixedNow = moment;
}

void Market::useSystemClock()
{
    m_fixedNow.reset();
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
            rows << s.toRow();
    return joinRows(rows);
}

QString Market::currencyList() const
{
    QStringList rows;
    for (const CurrencyRow &c : currencies)
        rows << c.toRow();
    return joinRows(rows);
}

SoapValue Market::sessionData(const SessionRow &row) const
{
    SoapValue v = SoapValue::object(QStringLiteral("TSessionData"), kZemoClassesNs);
    v.set(QStringLiteral("s_ID_Stage_Session"), row.IdSessionStage);
    v.set(QStringLiteral("s_ID_Type_Market"), row.IdTypeMarket);
    v.set(QStringLiteral("s_Stop"), row.Stop);
    v.set(QStringLiteral("s_ID_Session_Type"), row.IdSessionType);
    v.set(QStringLiteral("s_Complete"), row.Complete);
    v.set(QStringLiteral("s_NameSession"), row.NameSession);
    v.set(QStringLiteral("s_Date_Reg"), static_cast<double>(QDate(1899, 12, 30).daysTo(row.DateReg)));
    return v;
}

SoapValue Market::periodData() const
{
    const QDateTime current = now();
    const double day = 86400.0;
    const double length = period.lengthSeconds / day;
    const double begin = period.timeBegin.isValid() ? toDelphiDateTime(period.timeBegin) : 0.0;
    const double pause = period.timePause.isValid() ? toDelphiDateTime(period.timePause) : 0.0;
    const double cur = toDelphiDateTime(current);
    double remaining = 0;
    if (period.idState == 3)
        remaining = std::max(0.0, begin + length - cur);
    else if (period.idState == 2 && pause > 0)
        remaining = std::max(0.0, length - (pause - begin));
    else if (period.idState == 0)
        remaining = length;

    SoapValue v = SoapValue::object(QStringLiteral("TPeriodData"), kZemoClassesNs);
    v.set(QStringLiteral("per_ID_Period"), period.idPeriod);
    v.set(QStringLiteral("per_ID_Type_Period"), period.idTypePeriod);
    v.set(QStringLiteral("per_ID_State"), period.idState);
    v.set(QStringLiteral("per_Time_Begin"), begin);
    v.set(QStringLiteral("per_Time_Length"), length);
    v.set(QStringLiteral("per_Time_Remaind"), remaining);
    v.set(QStringLiteral("per_Time_Pause"), pause);
    v.set(QStringLiteral("per_Time_Period"), length);
    v.set(QStringLiteral("per_Cur_Time"), cur);
    v.set(QStringLiteral("per_Trade_Time"), begin);
    v.set(QStringLiteral("per_Sound_Time_Begin"), period.bidLifetimeSeconds / day);
    v.set(QStringLiteral("per_Name_Type_Period"), period.nameTypePeriod);
    v.set(QStringLiteral("per_NCD_Sign"), period.ncdSign);
    v.set(QStringLiteral("per_Admission_Violation"), period.admissionViolation);
    v.set(QStringLiteral("per_Admission_Deposit"), period.admissionDeposit);
    v.set(QStringLiteral("per_Is_Special_Trading_Period"), period.isSpecialTradingPeriod);
    v.set(QStringLiteral("per_Price_Step"), period.priceStep);
    v.set(QStringLiteral("per_Number_Trading_Period"), period.numberTradingPeriod);
    return v;
}

} // namespace testexchange
