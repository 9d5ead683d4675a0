#pragma once

// The rules of the messages view that need no window: what each role may do, the traders list
// and the names of the participants, the message text and its recipient, and the message log
// with the id of the last message taken.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

// Participant ids of the message list other than trader ids.
inline constexpr int ParticipantAll = -1;
inline constexpr int ParticipantBroker = -2;
inline constexpr int ParticipantSystem = -3;

// The longest message; longer texts are cut when sent.
inline constexpr int MaxMessageLength = 400;

// What a role sees and may do in the messages view.
struct TMessageRoleLayout
{
    bool TradersList = false; // the traders list and the firm box
    bool SendAll = false;     // "Отправить всем" (and so a recipient of one's own choice)
    bool CanSend = false;     // the text field and "Отправить"
    bool Templates = false;   // the templates menu on the text field
};
// Roles 3, 4 and 10 write to one trader or to all; 5 and 6 write to the broker; the others read.
TMessageRoleLayout MessageRoleLayout(int ARole);
// Roles 3 and 4 (the broker): the templates are loaded and names carry the trader's firm.
bool IsBrokerRole(int ARole);

// The traders list, FTraders: four strings per trader: name, trader id, firm, "0".
inline constexpr int TradersStride = 4;
// Adds the traders of a GetAllTraders answer (rows of trader id, name, firm) in their order.
void FillTraders(QStringList &ATraders, const std::vector<QStringList> &ARows);
// The firms of the rows, each once, in order of first appearance.
QStringList FirmsOf(const std::vector<QStringList> &ARows);
// The trader entry (index of its name) whose id slot holds exactly this text; -1 when none.
// Only the id slots are searched: a name, a firm or the "0" marker never match.
int FindTrader(const QStringList &ATraders, QStringView AIdText);

// The name shown for a participant id: "Всем", "Маклер", "Система" for -1, -2, -3, the trader's
// name for a listed trader, an empty text for an unknown one. A text that is not an integer
// raises EConvertError.
QString GetParticipantName(const QStringList &ATraders, QStringView AIdText);
// " (" firm ")" of a listed trader for the broker's roles; empty otherwise (ids below 0, other
// roles, unknown traders).
QString GetFirmSuffix(const QStringList &ATraders, int ARole, QStringView AIdText);

// The id a double click replies to: the sender when it is a trader (0 and up), else the
// recipient when that is one, else 0 (no reply). Lenient: a text that is no integer counts as 0.
QString ReplyIdOf(QStringView ASenderId, QStringView ARecipientId);

// The text as sent: every line break (CR LF, or the text field's LF) becomes one blank, then at
// most 400 characters.
QString PreparedMessageText(const QString &AText);
// The recipient of "Отправить": the broker when "Отправить всем" is hidden, all when it is
// checked, else the chosen trader.
int MessageRecipient(bool ASendAllVisible, bool ASendAllChecked, int ACurTrader);

// The message log (FMessages, six strings per message: id, sender text, recipient text, time,
// text, reply id) and the id of the last message taken (FLastMessageID).
class TMessageLog
{
public:
    static constexpr int Stride = 6;

    const QStringList &Entries() const { return FMessages; }
    int Count() const { return int(FMessages.size() / Stride); }
    std::uint32_t LastMessageID() const { return FLastMessageID; }

    // Resolves the rows of a ReceiveMessage answer (id, sender id, recipient id, time, text) and
    // logs them. False when a participant is unknown: the log and the last id are then as they
    // were before the batch, so resolving it again after a traders reload logs each message
    // once. A malformed row (fewer than five fields, an id that is no integer) raises, also
    // leaving both as they were.
    bool ParseMessages(const std::vector<QStringList> &ARows, const QStringList &ATraders, int ARole);

private:
    QStringList FMessages;
    std::uint32_t FLastMessageID = 0;
};

// The message grid's ordinal sort on one column: for each row from the first on, it is exchanged
// with every later row whose text is smaller (ascending, ADirection 1) or greater (descending,
// -1), comparing character codes. Rows move whole.
template <typename Row, typename TextOf>
void OrdinalSortRows(std::vector<Row> &ARows, int ADirection, TextOf ATextOf)
{
    for (std::size_t i = 0; i < ARows.size(); ++i)
        for (std::size_t j = i + 1; j < ARows.size(); ++j) {
            const int c = QString::compare(ATextOf(ARows[j]), ATextOf(ARows[i]), Qt::CaseSensitive);
            if (ADirection >= 0 ? c < 0 : c > 0)
                std::swap(ARows[i], ARows[j]);
        }
}
