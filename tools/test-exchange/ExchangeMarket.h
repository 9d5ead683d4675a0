// The small, coherent market the test exchange answers from: trading sessions, the current period,
// the currency list and the trader's direction, and one member per area with its own file pair in
// lib/ (reference lists, messages, deposits, ...). Tests change it through TestExchange::withMarket.
// The clock and the session schedule are MarketClock's (lib/MarketClock.h).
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
#include "lib/DealsArea.h"
#include "lib/MarketClock.h"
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

class Market
{
public:
    // A market whose sessions are dated around `now`; the clock runs from the system time.
    explicit Market(const QDateTime &now = QDateTime::currentDateTime());

    // ---- the market clock and the running schedule (MarketClock) ----
    QDateTime now() const { return clock.now(); }
    void setNow(const QDateTime &moment) { clock.setNow(moment); }
    void advance(std::chrono::milliseconds by) { clock.advance(by); }
    void useSystemClock() { clock.useSystemClock(); }

    std::vector<SessionRow> sessions;
    std::vector<CurrencyRow> currencies;
    PeriodState period;               // answered as set while no schedule runs
    // The trader's side as GetSalerBuyerState gives it (ID_Naprav): 1 buyer, 2 seller. In the
    // sell-bid sessions (type 7) the lots are purchases: their owners 2001-2003 buy (1), and the
    // bidders, the demo trader 1001 and the traders 1002 and 1003, sell to them (2). Traders named
    // in napravByTrader get theirs, every other trader idNaprav.
    int idNaprav = 1;
    std::map<int, int> napravByTrader = {{1001, 2}, {1002, 2}, {1003, 2}};
    int napravOf(int idTrader) const
    {
        const auto it = napravByTrader.find(idTrader);
        return it != napravByTrader.end() ? it->second : idNaprav;
    }
    ReferenceLists references = ReferenceLists::standard(); // lists of the reference-data loader
    MessageLog messages;              // traders, the message log and the templates (from the start of the clock)
    Deposits deposits = Deposits::standard(); // the participants' deposits and the deposit control
    BidMarket bids = BidMarket::standard();                 // lots, bids and counter-bids
    DealsArea deals = DealsArea::standard(); // deals concluded in the active session, with their details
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
    bool scheduleRunning() const { return clock.scheduleRunning(); }
    const SessionSchedule *schedule() const { return clock.schedule(); }
    // Index of the schedule's current period (the one answered), -1 without a schedule.
    int periodIndex() const { return clock.periodIndex(); }

    // The period as it is (or was, or will be) answered at `moment`: the schedule's, or `period`
    // as set (a fixed period does not move with the clock).
    PeriodState periodAt(const QDateTime &moment) const;
    // The period as it is answered now, and the session row with its stage now.
    PeriodState currentPeriod() const { return periodAt(now()); }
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

    MarketClock clock; // the clock and the schedule; the controls above work through it

private:
    QString joinRows(const QStringList &rows) const;

    std::map<QString, int> m_busy;
};

} // namespace testexchange
