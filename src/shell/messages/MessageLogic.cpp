/*
 * Implements the window-free rules declared in the header: role permissions, the flat traders list
 * and lookups in it, participant names, message text and recipient, and batch parsing into the
 * message log. The traders list holds four slots per trader. FillTraders builds it, and FindTrader
 * searches only the id slots; GetParticipantName and GetFirmSuffix then read the name and firm
 * slots relative to the entry found. ParseMessages resolves senders and recipients through that
 * list, so it fails the whole batch whenever a trader is missing from it.
 */
#include "shell/messages/MessageLogic.h"

#include "core/ListResponse.h"
#include "ui/ClientFormat.h"

TMessageRoleLayout MessageRoleLayout(int ARole)
{
    TMessageRoleLayout l;
    if (ARole == 3 || ARole == 4 || ARole == 10) {
        l.TradersList = true;
        l.SendAll = true;
        l.CanSend = true;
        l.Templates = true;
    } else {
        // Every other role gets only CanSend, and only for 5 and 6; TradersList, SendAll and
        // Templates stay false.
        l.CanSend = ARole == 5 || ARole == 6;
    }
    return l;
}

bool IsBrokerRole(int ARole)
{
    return ARole == 3 || ARole == 4;
}

namespace {

// A row that has fewer fields than its layout needs.
void RequireFields(const QStringList &ARow, qsizetype ACount, qsizetype ARowNumber)
{
    if (ARow.size() < ACount)
        throw EListFormatError(QStringLiteral("Строка %1 списка: ожидалось полей не меньше %2, получено %3")
                                   .arg(ARowNumber)
                                   .arg(ACount)
                                   .arg(ARow.size()));
}

} // namespace

void FillTraders(QStringList &ATraders, const std::vector<QStringList> &ARows)
{
    qsizetype number = 0;
    // All rows are checked before the list is cleared, so a short row raises while the old list
    // stays intact; rows are numbered from 1 in the error.
    for (const QStringList &row : ARows)
        RequireFields(row, 3, ++number);
    ATraders.clear();
    ATraders.reserve(qsizetype(ARows.size()) * TradersStride);
    for (const QStringList &row : ARows)
        ATraders << row[1] << row[0] << row[2] << QStringLiteral("0");
}

QStringList FirmsOf(const std::vector<QStringList> &ARows)
{
    QStringList firms;
    qsizetype number = 0;
    for (const QStringList &row : ARows) {
        RequireFields(row, 3, ++number);
        // Keeps the first appearance only: firms F1, F2, F1 give F1, F2.
        if (!firms.contains(row[2]))
            firms << row[2];
    }
    return firms;
}

int FindTrader(const QStringList &ATraders, QStringView AIdText)
{
    // Starts at the id slot and steps by a whole entry; a match returns the name slot before it.
    // The second trader's id sits at 5 and returns 4.
    for (qsizetype i = 1; i < ATraders.size(); i += TradersStride)
        if (ATraders[i] == AIdText)
            return int(i - 1);
    return -1;
}

QString GetParticipantName(const QStringList &ATraders, QStringView AIdText)
{
    // The three fixed negative ids are answered before any lookup, and a text that is not an
    // integer raises here.
    switch (StrToInt(AIdText)) {
    case ParticipantAll:
        return QStringLiteral("Всем");
    case ParticipantBroker:
        return QStringLiteral("Маклер");
    case ParticipantSystem:
        return QStringLiteral("Система");
    default:
        break;
    }
    const int entry = FindTrader(ATraders, AIdText);
    // An unknown trader gives an empty name, which ParseMessages treats as a failed batch.
    return entry < 0 ? QString() : ATraders[entry];
}

QString GetFirmSuffix(const QStringList &ATraders, int ARole, QStringView AIdText)
{
    // Negative ids (all, broker, system) get no suffix; text that is no integer counts as 0 here
    // and passes on to the lookup.
    if (!IsBrokerRole(ARole) || StrToIntDef(AIdText, 0) < 0)
        return QString();
    const int entry = FindTrader(ATraders, AIdText);
    // The firm slot is two past the name, so this bound keeps the read inside the list.
    if (entry < 0 || entry + 2 >= ATraders.size())
        return QString();
    return QStringLiteral(" (") + ATraders[entry + 2] + QLatin1Char(')');
}

QString ReplyIdOf(QStringView ASenderId, QStringView ARecipientId)
{
    // Sender "5" gives "5"; sender "-2" with recipient "17" gives "17"; both negative gives "0".
    if (StrToIntDef(ASenderId, 0) >= 0)
        return ASenderId.toString();
    if (StrToIntDef(ARecipientId, 0) >= 0)
        return ARecipientId.toString();
    return QStringLiteral("0");
}

QString PreparedMessageText(const QString &AText)
{
    QString text = AText;
    // CR LF is replaced first so it becomes one blank, not two: "a\r\nb" gives "a b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // The text field's own line breaks are single characters.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The cut comes after the replacements, so each break counts as one character.
    return text.left(MaxMessageLength);
}

int MessageRecipient(bool ASendAllVisible, bool ASendAllChecked, int ACurTrader)
{
    if (!ASendAllVisible)
        return ParticipantBroker;
    if (ASendAllChecked)
        return ParticipantAll;
    return ACurTrader;
}

bool TMessageLog::ParseMessages(const std::vector<QStringList> &ARows, const QStringList &ATraders, int ARole)
{
    // The batch is built aside and taken only whole.
    QStringList added;
    // Starting from the current id keeps it unchanged for an empty batch.
    std::uint32_t lastID = FLastMessageID;
    qsizetype number = 0;
    for (const QStringList &row : ARows) {
        RequireFields(row, 5, ++number);
        const QString sender = GetParticipantName(ATraders, row[1]);
        const QString recipient = GetParticipantName(ATraders, row[2]);
        if (sender.isEmpty() || recipient.isEmpty())
            return false;
        added << row[0] << sender + GetFirmSuffix(ATraders, ARole, row[1])
              << recipient + GetFirmSuffix(ATraders, ARole, row[2]) << row[3] << row[4] << ReplyIdOf(row[1], row[2]);
        // The batch's last row sets the id, whatever the order of the ids within it.
        lastID = std::uint32_t(StrToInt(row[0]));
    }
    // Both members change only here, after every row has resolved.
    FMessages << added;
    FLastMessageID = lastID;
    return true;
}
