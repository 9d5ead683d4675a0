// The session's short messages as the test exchange keeps them: the traders of several firms who
// can write (GetAllTraders), the log of messages between traders, the broker and the system
// (ReceiveMessage, SendMessage) and the broker's message templates (GetMessageTempl).
//
// Messages planned for a later moment join the log when the market clock reaches it, each with
// the next id then, so the log grows while the session runs and ids always rise with time.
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
#include <vector>

namespace testexchange {

class Market;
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

struct MessageLog
{
    std::vector<TraderRow> traders;
    // The messages given out so far, in id order.
    std::vector<MessageRow> messages;
    // Messages still to come (id 0): they join `messages` once the clock reaches their moment.
    std::vector<MessageRow> planned;
    // The broker's templates, one text per row.
    QStringList templates;

    // Appends a message now; returns its id.
    int post(int from, int to, const QString &text, const QDateTime &at);
    // A message that joins the log at `at`.
    void plan(int from, int to, const QString &text, const QDateTime &at);
    // Moves the planned messages that are due at `now` into the log, in time order.
    void deliverDue(const QDateTime &now);

    // Whether a trader of this role sees the message: a broker sees every one, any other trader
    // those he wrote, those to him and those to all.
    static bool visibleTo(const MessageRow &message, int traderId, int role);
    // The traders listed at `now`, one row each.
    QString tradersList(const QDateTime &now) const;
    // The messages after `afterId` that the trader sees, in id order.
    QString messagesAfter(int afterId, int traderId, int role) const;
    const TraderRow *trader(int id) const;

    // The run command's log from the session's begin: traders of six firms (one of them joins
    // after a few minutes), a few messages already there and more every half minute or so.
    static MessageLog standard(const QDateTime &begin);
};

using MessageHandler = std::function<SoapReply(const SoapRequest &, Market &)>;

// The default handlers of GetAllTraders, ReceiveMessage, SendMessage, GetMessageTempl and
// GetCountNewMsg.
void addMessageHandlers(std::map<QString, MessageHandler> &handlers);

} // namespace testexchange
