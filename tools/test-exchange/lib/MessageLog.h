// The session's short messages as the test exchange keeps them: the traders of several firms who
// can write (GetAllTraders), the log of messages between traders, the broker and the system
// (ReceiveMessage, SendMessage) and the broker's message templates (GetMessageTempl).
//
// Messages planned for a later moment join the log when the market clock reaches it, each with
// the next id then, so the log grows while the session runs and ids always rise with time. The
// notices of the session's course (the first period's last minute, the second period's begin
// and its planned pause, the summing up) follow the running schedule instead: each joins the log
// when the period clock reaches its moment as things stand then (a pause or a stop moves it with
// the periods), whatever the periods' lengths; without a schedule they never come.
// A trader with a `joinsAt` is listed from that moment on only (a client that met his message
// first has to reload the traders).
//
//   ex.withMarket([](Market &m) {
//       m.messages.traders.push_back({17, "Иванов И. И.", "ОАО «Зерно»"});
//       m.messages.post(17, participant::All, "Добрый день", m.now());
//       m.messages.plan(participant::System, participant::All, "Перерыв 10 минут", m.now().addSecs(30));
//   });
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace testexchange {

class Market;
class MarketClock;
class SoapReply;
struct SoapRequest;

// Participant ids of the message rows other than traders.
namespace participant {
inline constexpr int All = -1;
inline constexpr int Broker = -2;
inline constexpr int System = -3;
} // namespace participant

// Roles of the sign-in service that get the broker's functions (every message, the templates,
// the deposit control).
bool isBrokerRole(int role);

// One row of GetAllTraders: trader id, name, firm.
struct TraderRow
{
    int id = 0;
    QString name;
    QString firm;
    QDateTime joinsAt; // invalid: listed from the start

    QString toRow() const;
};

// One row of ReceiveMessage: id, sender, recipient, time of the exchange's clock ("hh:mm"), text.
struct MessageRow
{
    int id = 0;
    int from = 0;
    int to = 0;
    QDateTime at;
    QString text;

    QString toRow() const;
};

// A notice of the session's course, tied to a period of the running schedule: the first one of
// its type.
struct SessionNotice
{
    enum class At
    {
        PeriodBegin,     // the period begins
        BeforePeriodEnd, // `leadSeconds` of trading time before its end (at most its length)
        PlannedPause,    // its planned pause begins
        Summing,         // the last period has ended: the summing up begins (when it has a length)
    };
    At at = At::PeriodBegin;
    int periodType = 1;
    int leadSeconds = 60;
    int from = 0;
    int to = 0;
    // "%1": the time left ("осталось 60 секунд"), or the pause's length ("30 секунд").
    QString text;

    // Its moment and text as the clock's schedule stands; nothing while they cannot be told.
    std::optional<std::pair<QDateTime, QString>> due(const MarketClock &clock) const;
};

struct MessageLog
{
    std::vector<TraderRow> traders;
    // The messages given out so far, in id order.
    std::vector<MessageRow> messages;
    // Messages still to come (id 0): they join `messages` once the clock reaches their moment.
    std::vector<MessageRow> planned;
    // The broker's templates, one text per row.
    QStringList templates;
    // Notices of the session's course still to come.
    std::vector<SessionNotice> notices;

    // Appends a message now; returns its id.
    int post(int from, int to, const QString &text, const QDateTime &at);
    // A message that joins the log at `at`.
    void plan(int from, int to, const QString &text, const QDateTime &at);
    // Moves the planned messages that are due at `now` into the log, in time order.
    void deliverDue(const QDateTime &now);
    // The same at the clock's now, the notices of the session's course that are due included.
    void deliverDue(const MarketClock &clock);

    // Whether a trader of this role sees the message: a broker sees every one, any other trader
    // those he wrote, those to him and those to all.
    static bool visibleTo(const MessageRow &message, int traderId, int role);
    // The traders listed at `now`, one row each.
    QString tradersList(const QDateTime &now) const;
    // The messages after `afterId` that the trader sees, in id order.
    QString messagesAfter(int afterId, int traderId, int role) const;
    const TraderRow *trader(int id) const;

    // The run command's log from the session's begin: traders of six firms (one of them joins
    // after a few minutes), a few messages already there and more every half minute or so, and
    // the notices of the session's course.
    static MessageLog standard(const QDateTime &begin);
    // The notices of the run command's session: 60 seconds before the first period ends, the
    // second period's begin and its planned pause, the summing up.
    static std::vector<SessionNotice> sessionNotices();
};

using MessageHandler = std::function<SoapReply(const SoapRequest &, Market &)>;

// The default handlers of GetAllTraders, ReceiveMessage, SendMessage, GetMessageTempl and
// GetCountNewMsg.
void addMessageHandlers(std::map<QString, MessageHandler> &handlers);

} // namespace testexchange
