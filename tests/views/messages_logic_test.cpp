// The messages view's rules without a window: roles, names, reply ids, the text and recipient
// of a message, and the log with its last id.
#include "core/ListResponse.h"
#include "shell/messages/MessageLogic.h"
#include "ui/ClientFormat.h"

#include <gtest/gtest.h>

namespace {

// Traders whose names and firms look like ids, to catch a look-up that reads the wrong slots.
const std::vector<QStringList> kTraderRows = {
    {QStringLiteral("17"), QStringLiteral("Иванов"), QStringLiteral("ОАО «Зерно»")},
    {QStringLiteral("0"), QStringLiteral("Нулевой"), QStringLiteral("Фирма 0")},
    {QStringLiteral("25"), QStringLiteral("17"), QStringLiteral("25")},
    {QStringLiteral("31"), QStringLiteral("Петров"), QStringLiteral("ОАО «Зерно»")},
};

QStringList Traders(const std::vector<QStringList> &rows = kTraderRows)
{
    QStringList t;
    FillTraders(t, rows);
    return t;
}

// Each row lists which parts of the messages view a role gets. Roles 3 and 4 get all of them and
// are broker roles. Role 10 gets the same layout but is not a broker role. Roles 5 and 6 may only
// send. Roles 0, 1 and 7 get nothing.
TEST(MessageRoles, LayoutByRole)
{
    const struct
    {
        int role;
        bool traders, sendAll, canSend, templates, broker;
    } cases[] = {
        {3, true, true, true, true, true},   {4, true, true, true, true, true},
        {10, true, true, true, true, false}, {5, false, false, true, false, false},
        {6, false, false, true, false, false}, {1, false, false, false, false, false},
        {0, false, false, false, false, false}, {7, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.role);
        const TMessageRoleLayout l = MessageRoleLayout(c.role);
        EXPECT_EQ(l.TradersList, c.traders);
        EXPECT_EQ(l.SendAll, c.sendAll);
        EXPECT_EQ(l.CanSend, c.canSend);
        EXPECT_EQ(l.Templates, c.templates);
        EXPECT_EQ(IsBrokerRole(c.role), c.broker);
    }
}

TEST(MessageNames, TradersListAndFirms)
{
    // The flattened list gives each trader four slots: name, id, firm, then a "0" marker. So the
    // first two traders fill slots 0 to 7.
    EXPECT_EQ(Traders().mid(0, 8), (QStringList{QStringLiteral("Иванов"), QStringLiteral("17"), QStringLiteral("ОАО «Зерно»"),
                                                QStringLiteral("0"), QStringLiteral("Нулевой"), QStringLiteral("0"),
                                                QStringLiteral("Фирма 0"), QStringLiteral("0")}));
    // Firms come out once each, in first-seen order. The two traders of "ОАО «Зерно»" yield one
    // entry, and the firm that looks like an id, "25", is kept as text.
    EXPECT_EQ(FirmsOf(kTraderRows),
              (QStringList{QStringLiteral("ОАО «Зерно»"), QStringLiteral("Фирма 0"), QStringLiteral("25")}));
    QStringList kept = Traders();
    // A row of two fields has no firm, so FillTraders throws EListFormatError.
    EXPECT_THROW(FillTraders(kept, {{QStringLiteral("1"), QStringLiteral("Без фирмы")}}), EListFormatError);
    EXPECT_EQ(kept, Traders()); // a short row changes nothing
}

TEST(MessageNames, LookUpTable)
{
    const QStringList traders = Traders();
    const struct
    {
        const char *id;
        int role;
        QString name;
        QString suffix;
    } cases[] = {
        {"-1", 3, QStringLiteral("Всем"), QString()},
        {"-2", 3, QStringLiteral("Маклер"), QString()},
        {"-3", 3, QStringLiteral("Система"), QString()},
        {"17", 3, QStringLiteral("Иванов"), QStringLiteral(" (ОАО «Зерно»)")}, // first entry: nothing before it
        {"17", 1, QStringLiteral("Иванов"), QString()},                        // no firm for other roles
        {"0", 4, QStringLiteral("Нулевой"), QStringLiteral(" (Фирма 0)")},     // not the "0" markers
        {"25", 4, QStringLiteral("17"), QStringLiteral(" (25)")},             // not the name "17"
        {"31", 3, QStringLiteral("Петров"), QStringLiteral(" (ОАО «Зерно»)")},
        {"99", 3, QString(), QString()},                                      // unknown
        {"-4", 3, QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        // Ids -1, -2 and -3 map to fixed names, while -4 and an unlisted id give an empty name.
        // The id is matched only against the id slot, never against a name or marker that happens
        // to read the same.
        EXPECT_EQ(GetParticipantName(traders, id), c.name);
        // Only roles 3 and 4 get the firm in brackets; role 1 gets an empty suffix for the same
        // trader.
        EXPECT_EQ(GetFirmSuffix(traders, c.role, id), c.suffix);
    }
    // An id that is not a number throws EConvertError rather than matching by name.
    EXPECT_THROW(GetParticipantName(traders, u"Иванов"), EConvertError);
    // An empty traders list yields an empty name, not an error.
    EXPECT_EQ(GetParticipantName({}, u"17"), QString());
}

TEST(MessageText, PreparedTextAndRecipient)
{
    // A CRLF pair becomes one space, and a lone LF likewise.
    EXPECT_EQ(PreparedMessageText(QStringLiteral("две\r\nстроки")), QStringLiteral("две строки"));
    EXPECT_EQ(PreparedMessageText(QStringLiteral("три\nстроки\nтут")), QStringLiteral("три строки тут"));
    // Text is cut to 400 characters.
    EXPECT_EQ(PreparedMessageText(QString(450, QChar(u'я'))), QString(400, QChar(u'я')));
    // 399 letters, a break and "b" make 401 characters once the break is a space, and the result
    // is cut to 400.
    EXPECT_EQ(PreparedMessageText(QString(399, QLatin1Char('a')) + QStringLiteral("\r\nb")).size(), 400);

    // With the first flag off the message goes to the broker whatever the second flag says. With
    // both on it goes to everyone. With only the first on it goes to the given trader id.
    EXPECT_EQ(MessageRecipient(false, false, 17), ParticipantBroker);
    EXPECT_EQ(MessageRecipient(false, true, 17), ParticipantBroker);
    EXPECT_EQ(MessageRecipient(true, true, 17), ParticipantAll);
    EXPECT_EQ(MessageRecipient(true, false, 17), 17);

    const struct
    {
        const char *sender, *recipient, *reply;
    } replies[] = {{"17", "-1", "17"}, {"-2", "17", "17"}, {"-3", "-1", "0"}, {"0", "5", "0"}, {"x", "5", "x"}};
    for (const auto &r : replies)
        EXPECT_EQ(ReplyIdOf(QString::fromLatin1(r.sender), QString::fromLatin1(r.recipient)), QString::fromLatin1(r.reply))
            << r.sender << " " << r.recipient;
}

// Splits a tab-separated, newline-ended response into rows of fields.
std::vector<QStringList> Rows(const QString &text)
{
    return SplitListResponse(text);
}

TEST(MessageLog, EntriesAndLastId)
{
    TMessageLog log;
    // Each input row is id, sender, recipient, time and text. Each entry in the log adds the reply
    // id, six slots in all, and role 3 shows the firm after a trader's name.
    ASSERT_TRUE(log.ParseMessages(Rows(QStringLiteral("5\t-3\t-1\t10:00\tСессия открыта\n"
                                                       "6\t17\t-2\t10:01\tВопрос маклеру\n"
                                                       "9\t-2\t31\t10:02\tОтвет\n")),
                                  Traders(), 3));
    EXPECT_EQ(log.Count(), 3);
    // The last id is the highest taken, 9, not the count of 3.
    EXPECT_EQ(log.LastMessageID(), 9u);
    EXPECT_EQ(log.Entries().mid(0, 6), (QStringList{QStringLiteral("5"), QStringLiteral("Система"), QStringLiteral("Всем"),
                                                    QStringLiteral("10:00"), QStringLiteral("Сессия открыта"), QStringLiteral("0")}));
    EXPECT_EQ(log.Entries().mid(6, 6), (QStringList{QStringLiteral("6"), QStringLiteral("Иванов (ОАО «Зерно»)"),
                                                    QStringLiteral("Маклер"), QStringLiteral("10:01"),
                                                    QStringLiteral("Вопрос маклеру"), QStringLiteral("17")}));
    // The third entry is the broker's answer to trader 31: the recipient is shown with the firm,
    // and the reply id is the recipient's.
    EXPECT_EQ(log.Entries().mid(12, 6).value(2), QStringLiteral("Петров (ОАО «Зерно»)"));
    EXPECT_EQ(log.Entries().mid(12, 6).value(5), QStringLiteral("31"));
}

TEST(MessageLog, StoppedBatchIsTakenBackAndReplayedOnce)
{
    TMessageLog log;
    ASSERT_TRUE(log.ParseMessages(Rows(QStringLiteral("1\t-3\t-1\t9:59\tстарое\n")), Traders(), 1));

    // Trader 40 is not listed yet: the batch stops at its third row.
    const auto batch = Rows(QStringLiteral("2\t17\t-1\t10:00\tпервое\n"
                                           "3\t-2\t-1\t10:01\tвторое\n"
                                           "4\t40\t-1\t10:02\tот нового\n"
                                           "5\t31\t-1\t10:03\tпосле\n"));
    // Rows 2 and 3 resolve, but sender 40 is unknown. The whole call returns false and the log
    // keeps only message 1, so nothing from the batch is half-applied.
    EXPECT_FALSE(log.ParseMessages(batch, Traders(), 1));
    EXPECT_EQ(log.Count(), 1);
    EXPECT_EQ(log.LastMessageID(), 1u);

    // After the traders reload the batch is resolved once, each message logged once.
    std::vector<QStringList> reloaded = kTraderRows;
    reloaded.push_back({QStringLiteral("40"), QStringLiteral("Новиков"), QStringLiteral("ООО «Нива»")});
    // Replaying the same batch after adding trader 40 logs each of its four messages once after
    // the old one, with no duplicates of 2 and 3.
    ASSERT_TRUE(log.ParseMessages(batch, Traders(reloaded), 1));
    QStringList ids;
    for (int k = 0; k < log.Count(); ++k)
        ids << log.Entries()[k * TMessageLog::Stride];
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                QStringLiteral("5")}));
    EXPECT_EQ(log.LastMessageID(), 5u);
}

TEST(MessageLog, MalformedRowsLeaveTheLogAsItWas)
{
    const QString cases[] = {
        QStringLiteral("2\t17\t-1\t10:00\tпервое\n3\t17\t-1\t10:01\n"),    // four fields
        QStringLiteral("2\t17\t-1\t10:00\tпервое\nx\t17\t-1\t10:01\tтекст\n"), // id not a number
        QStringLiteral("2\t17\t-1\t10:00\tпервое\n3\tМаклер\t-1\t10:01\tтекст\n"),
    };
    for (const QString &text : cases) {
        TMessageLog log;
        // Each case has a valid first row before the bad one. The throw still leaves the log empty
        // with last id 0: a short row, a non-numeric id, or a sender given as a name.
        EXPECT_ANY_THROW(log.ParseMessages(Rows(text), Traders(), 1));
        EXPECT_EQ(log.Count(), 0);
        EXPECT_EQ(log.LastMessageID(), 0u);
    }
}

TEST(MessageSort, OrdinalExchangeSortMovesWholeRows)
{
    struct Row
    {
        QString text;
        int reply;
    };
    std::vector<Row> rows = {{QStringLiteral("б"), 1}, {QStringLiteral("Б"), 2}, {QStringLiteral("a"), 3}, {QStringLiteral("б"), 4}};
    const auto textOf = [](const Row &r) { return r.text; };
    // Direction 1 sorts ascending by character code, and each row's reply moves with its text.
    OrdinalSortRows(rows, 1, textOf);
    // Character codes: Latin before Cyrillic, capitals before small letters.
    std::vector<int> order;
    for (const Row &r : rows)
        order.push_back(r.reply);
    // "a" (3) comes before "Б" (2), which comes before "б". The two equal "б" rows keep their
    // given order, 1 then 4.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 4}));
    // Direction -1 reverses the comparison, so a Cyrillic small letter leads and the Latin "a"
    // ends up last.
    OrdinalSortRows(rows, -1, textOf);
    order.clear();
    for (const Row &r : rows)
        order.push_back(r.reply);
    EXPECT_EQ(rows.front().text, QStringLiteral("б"));
    EXPECT_EQ(order.back(), 3);
}

} // namespace
