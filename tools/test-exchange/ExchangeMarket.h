// The small, coherent market the test exchange answers from: trading sessions, the current period,
// the currency list and the trader's direction. Tests change it through TestExchange::withMarket.
#pragma once

#include "ExchangeSoap.h"
#include "lib/ReferenceLists.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace testexchange {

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
    int lengthSeconds = 3600;
    QDateTime timePause;      // invalid: no pause
    int bidLifetimeSeconds = 300;
    QString nameTypePeriod;
    int ncdSign = 1;
    int admissionViolation = 0;
    int admissionDeposit = 0;
    int isSpecialTradingPeriod = 0;
    double priceStep = 0.5;
    int numberTradingPeriod = 1;
};

class Market
{
public:
    // A market whose sessions are dated around `now`; the clock runs from the system time.
    explicit Market(const QDateTime &now = QDateTime::currentDateTime());

    // The market clock: the system time, or a fixed moment a test has set.
    QDateTime now() const;
    void setNow(const QDateTime &moment);
    void useSystemClock();

    std::vector<SessionRow> sessions;
    std::vector<CurrencyRow> currencies;
    PeriodState period;
    int idNaprav = 1;                 // the trader's direction: 1 buyer, 2 seller
    ReferenceLists references = ReferenceLists::standard(); // lists of the reference-data loader
    bool listsEndWithLineFeed = true; // whether the last row of a list ends with LF

    // What the trader's calls left behind.
    QString lastLocation;
    int logOffCount = 0;
    int resetCount = 0;

    const SessionRow *session(int idSession) const;
    SessionRow *session(int idSession);

    QString sessionList(int sessionType) const;
    QString currencyList() const;
    SoapValue sessionData(const SessionRow &row) const; // TSessionData
    SoapValue periodData() const;                       // TPeriodData at now()

private:
    QString joinRows(const QStringList &rows) const;

    std::optional<QDateTime> m_fixedNow;
};

} // namespace testexchange
