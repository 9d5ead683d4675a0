// The exchange's message log and deposits: how they grow and page, and what the trader's calls
// change, as the client sees them on the wire.
#include "ExchangeTestSupport.h"
#include "TestExchange.h"

#include <gtest/gtest.h>

using namespace testexchange;
using namespace exchangetest;

namespace {

// Fixed UTC instant that every scenario offsets from; the wire test expects a message stamped at
// it to read 12:30, two hours later on the exchange's clock.
const QDateTime kMorning(QDate(2024, 4, 15), QTime(10, 30), Qt::UTC);
// Trailing ErrMsg and ErrCode output parameters, appended last to most requests below so that the
// parameter order matches the declared one.
const std::string kErr = strParam("ErrMsg", "") + intParam("ErrCode", 0);

// Splitting "" yields one empty element, which the trailing-empty rule removes, so an empty list
// gives no rows. Only a final empty element is dropped; an empty row in the middle is kept.
QStringList rows(const QString &list)
{
    QStringList r = list.split(QLatin1Char('\n'));
    if (!r.isEmpty() && r.last().isEmpty())
        r.removeLast();
    return r;
}

// value() returns an empty string when a row has fewer tab fields, so a short row gives "" instead
// of failing. For example, "1\t-2\tx\t12:30\tHi" with field 4 gives "Hi".
QStringList column(const QString &list, int field)
{
    QStringList out;
    for (const QString &row : rows(list))
        out << row.split(QLatin1Char('\t')).value(field);
    return out;
}

// The check is that delivery order follows due time rather than planning order, and that ids rise
// along that order.
TEST(ExchangeMessageLog, PlannedMessagesJoinInTimeOrderWithRisingIds)
{
    MessageLog log;
    // Planned first but due later, at +60 s, so it must end up after the one planned next, which
    // is due at +30 s.
    log.plan(participant::System, participant::All, QStringLiteral("второе"), kMorning.addSecs(60));
    log.plan(participant::Broker, participant::All, QStringLiteral("первое"), kMorning.addSecs(30));
    // Neither planned message is due at kMorning, so deliverDue adds nothing yet.
    log.deliverDue(kMorning);
    EXPECT_TRUE(log.messages.empty());

    // A message sent meanwhile takes the next id; one planned earlier than it but due later still
    // comes after it, so a reader asking "after the last id" never misses one.
    EXPECT_EQ(log.post(17, participant::Broker, QStringLiteral("отправлено"), kMorning.addSecs(40)), 2);
    // At +90 s both planned messages are due and join around the message posted at +40 s. The
    // expected order is +30 (id 1), +40 (id 2), +60 (id 3).
    log.deliverDue(kMorning.addSecs(90));
    QStringList texts;
    QList<int> ids;
    for (const MessageRow &m : log.messages) {
        texts << m.text;
        ids << m.id;
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("первое"), QStringLiteral("отправлено"), QStringLiteral("второе")}));
    EXPECT_EQ(ids, (QList<int>{1, 2, 3}));
    // Reading after id 1 as trader 17 with role 1 skips only the first row; column 4 holds the
    // message text.
    EXPECT_EQ(column(log.messagesAfter(1, 17, 1), 4), (QStringList{QStringLiteral("отправлено"), QStringLiteral("второе")}));
}

// Role 1 sees messages to or from itself and messages to All. Roles 3 and 4 see messages between
// other participants as well.
TEST(ExchangeMessageLog, WhoSeesWhat)
{
    const struct
    {
        int from, to, role;
        bool seen;
    } cases[] = {
        {5, 17, 1, true},                           // to him
        {17, 5, 1, true},                           // from him
        {participant::System, participant::All, 1, true},
        {5, 6, 1, false},                           // between others
        {5, participant::Broker, 1, false},         // another trader to the broker
        {5, 6, 3, true},                            // the broker sees every message
        {5, participant::Broker, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " role " << c.role);
        // The row is built as {id, from, to, at, text}; only its sender and recipient vary, and
        // the viewer is trader 17.
        EXPECT_EQ(MessageLog::visibleTo({1, c.from, c.to, kMorning, QString()}, 17, c.role), c.seen);
    }
}

TEST(ExchangeMessageLog, StandardLogGrowsAndATraderJoinsLater)
{
    // The standard log is planned from the given instant; delivery is still driven by deliverDue.
    MessageLog log = MessageLog::standard(kMorning);
    log.deliverDue(kMorning);
    const int atStart = int(log.messages.size());
    // At least three messages are due at the very start, and more than five further ones come
    // within ten minutes.
    EXPECT_GE(atStart, 3);
    log.deliverDue(kMorning.addSecs(600));
    EXPECT_GT(int(log.messages.size()), atStart + 5);

    // Several firms; the late trader is listed only once he has joined, and writes after that.
    const QStringList firms = column(log.tradersList(kMorning), 2);
    EXPECT_GE(QSet<QString>(firms.begin(), firms.end()).size(), 4);
    const QStringList before = column(log.tradersList(kMorning), 0);
    const QStringList after = column(log.tradersList(kMorning.addSecs(600)), 0);
    // Exactly one trader appears between the start and ten minutes later.
    EXPECT_EQ(after.size(), before.size() + 1);
    const QString late = *std::find_if(after.begin(), after.end(), [&](const QString &id) { return !before.contains(id); });
    const TraderRow *t = log.trader(late.toInt());
    ASSERT_NE(t, nullptr);
    // The late trader must have written at least once, and no earlier than his joinsAt time.
    EXPECT_TRUE(std::any_of(log.messages.begin(), log.messages.end(), [&](const MessageRow &m) {
        return m.from == t->id && m.at >= t->joinsAt;
    }));
}

// The session's notices keep time with the running schedule whatever its lengths: each comes
// exactly when the period clock reaches its moment, never a second before, with the lengths in
// its text; a read of the log between them finds them in time order with rising ids.
TEST(ExchangeSessionNotices, ComeWhenThePeriodClockReachesThemWhateverTheLengths)
{
    // These texts are compared exactly, so the Russian wording, including number agreement, is
    // part of what is checked.
    const QString minuteLeft = QStringLiteral("До окончания первого периода торгов осталось 60 секунд.");
    const QString secondBegins =
        QStringLiteral("Начинается второй период торгов. Особый порядок: первые заявки без снижения цены.");
    const QString summing = QStringLiteral("Начинается подведение итогов торгов.");
    const struct
    {
        SessionSchedule::Lengths lengths;
        QString firstNotice; // the first period's last minute, or the whole of a shorter one
        QString pauseNotice; // empty: no pause planned
    } cases[] = {
        {{.periodSeconds = 180, .breakSeconds = 60, .pauseSeconds = 30, .summingSeconds = 60}, minuteLeft,
         QStringLiteral("Торги по второму периоду приостановлены на 30 секунд по решению маклера.")},
        {{.periodSeconds = 600, .breakSeconds = 60, .pauseSeconds = 30, .summingSeconds = 60}, minuteLeft,
         QStringLiteral("Торги по второму периоду приостановлены на 30 секунд по решению маклера.")},
        {{.periodSeconds = 900, .breakSeconds = 5, .pauseSeconds = 21, .summingSeconds = 0}, minuteLeft,
         QStringLiteral("Торги по второму периоду приостановлены на 21 секунду по решению маклера.")},
        {{.periodSeconds = 42, .breakSeconds = 0, .pauseSeconds = 0, .summingSeconds = 10},
         QStringLiteral("До окончания первого периода торгов осталось 42 секунды."), QString()},
        {{.periodSeconds = 21, .breakSeconds = 3, .pauseSeconds = 2, .summingSeconds = 10},
         QStringLiteral("До окончания первого периода торгов осталась 21 секунда."),
         QStringLiteral("Торги по второму периоду приостановлены на 2 секунды по решению маклера.")},
    };
    for (const auto &c : cases) {
        const SessionSchedule::Lengths &l = c.lengths;
        SCOPED_TRACE(testing::Message() << "period " << l.periodSeconds << " s, pause " << l.pauseSeconds << " s");
        Market m(kMorning);
        m.setNow(kMorning);
        // The log is emptied and given only the session notices, so the checks see nothing but
        // them.
        m.messages = MessageLog();
        m.messages.notices = MessageLog::sessionNotices();
        ASSERT_TRUE(m.runSchedule(SessionSchedule::standard(kMorning, l)));

        // When each should come, from the lengths alone.
        const int p = l.periodSeconds;
        // The expected times follow what the test assumes of the schedule. The pause falls a third
        // of the way into the second period. The session runs four periods with three breaks, plus
        // the pause if there is one. For example, with period 180, break 60 and pause 30: the
        // minute-left notice comes at 120, the second period begins at 240, the pause comes at
        // 300, and summing starts at 720+180+30=930.
        const int pauseAt = p / 3;
        const bool paused = l.pauseSeconds > 0 && pauseAt < p;
        const int secondBegin = p + l.breakSeconds;
        const int lastEnd = 4 * p + 3 * l.breakSeconds + (paused ? l.pauseSeconds : 0);
        // For a period shorter than a minute the first notice is due at 0. For example, with a 42
        // s period, 42-60 is below zero, so the notice comes at once.
        std::vector<std::pair<int, QString>> expected = {{std::max(0, p - 60), c.firstNotice}, {secondBegin, secondBegins}};
        if (paused)
            expected.push_back({secondBegin + pauseAt, c.pauseNotice});
        if (l.summingSeconds > 0)
            expected.push_back({lastEnd, summing});
        // The sort is stable, so notices due in the same second keep the order listed above.
        std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

        QStringList seen;
        for (const auto &[second, text] : expected) {
            SCOPED_TRACE(text.toStdString());
            // A notice due at second 0 has no earlier moment inside the session, so the
            // one-second-early check is skipped for it.
            if (second > 0) {
                m.setNow(kMorning.addSecs(second - 1));
                m.messages.deliverDue(m.clock);
                // One second before, the log must hold exactly the notices already passed, so a
                // notice that came early fails here.
                ASSERT_EQ(QStringList(column(m.messages.messagesAfter(0, 17, 1), 4)), seen) << "a second early";
            }
            m.setNow(kMorning.addSecs(second));
            m.messages.deliverDue(m.clock);
            seen << text;
            const QStringList log = column(m.messages.messagesAfter(0, 17, 1), 4);
            ASSERT_TRUE(log.contains(text)) << log.join(u'|').toStdString();
            // What the trader's screen says at that moment agrees with the notice.
            const PeriodState period = m.currentPeriod();
            if (text == minuteLeft) {
                EXPECT_EQ(period.idTypePeriod, 1);
                EXPECT_EQ(period.idState, 3);
                // The clock state and the notice agree: when the minute-left notice comes, exactly
                // 60 s remain.
                EXPECT_DOUBLE_EQ(period.remainingSeconds(m.now()), 60.0);
            } else if (text == secondBegins) {
                EXPECT_EQ(period.idTypePeriod, 2);
                EXPECT_EQ(period.idState, 3);
            } else if (text == c.pauseNotice) {
                EXPECT_EQ(period.idTypePeriod, 2);
                EXPECT_EQ(period.idState, 2);
            } else if (text == summing) {
                EXPECT_EQ(m.clock.positionAt(m.now()).stage, stage::Summing);
            }
        }
        // A session without a pause or a summing up never tells of one.
        m.setNow(kMorning.addSecs(lastEnd + 3600));
        m.messages.deliverDue(m.clock);
        EXPECT_EQ(QStringList(column(m.messages.messagesAfter(0, 17, 1), 4)), seen);
        // Ids run 1, 2, 3 and so on in time order, with no gaps.
        const QStringList ids = column(m.messages.messagesAfter(0, 17, 1), 0);
        for (int i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i].toInt(), i + 1);
    }
}

// A pause or a stop moves the notices with the periods: the first period's last minute is told
// when its clock shows a minute left, however long it was held.
TEST(ExchangeSessionNotices, AHoldMovesThemWithThePeriods)
{
    Market m(kMorning);
    m.setNow(kMorning);
    m.messages = MessageLog();
    m.messages.notices = MessageLog::sessionNotices();
    // With the default lengths, 80 s in leaves 100 s of the first period, as the trailing comment
    // states.
    ASSERT_TRUE(m.runSchedule(SessionSchedule::standard(kMorning)));
    m.advance(std::chrono::seconds(80)); // 100 s left
    // While the period is stopped its clock does not run, so 300 s of wall time bring no notice.
    ASSERT_TRUE(m.stopPeriod());
    m.advance(std::chrono::seconds(300));
    m.messages.deliverDue(m.clock);
    EXPECT_TRUE(m.messages.messages.empty());
    ASSERT_TRUE(m.resumePeriod());
    // After 39 s more, 61 s remain, which is still one second short of the notice.
    m.advance(std::chrono::seconds(39));
    m.messages.deliverDue(m.clock);
    EXPECT_TRUE(m.messages.messages.empty());
    m.advance(std::chrono::seconds(1));
    m.messages.deliverDue(m.clock);
    ASSERT_EQ(m.messages.messages.size(), 1u);
    EXPECT_EQ(m.messages.messages[0].text, QStringLiteral("До окончания первого периода торгов осталось 60 секунд."));
    // The notice is stamped with wall time: 80 s running, plus 300 s held, plus 40 s running.
    EXPECT_EQ(m.messages.messages[0].at, kMorning.addSecs(80 + 300 + 40));
    EXPECT_DOUBLE_EQ(m.currentPeriod().remainingSeconds(m.now()), 60.0);

    // The second period begins a break after the held first one ends; without a schedule no
    // notice ever comes.
    m.advance(std::chrono::seconds(60 + 59));
    m.messages.deliverDue(m.clock);
    EXPECT_EQ(m.messages.messages.size(), 1u);
    m.advance(std::chrono::seconds(1));
    m.messages.deliverDue(m.clock);
    ASSERT_EQ(m.messages.messages.size(), 2u);
    EXPECT_EQ(m.currentPeriod().idTypePeriod, 2);
    // Once the schedule is stopped, an hour's advance delivers nothing further.
    m.stopSchedule();
    m.advance(std::chrono::seconds(3600));
    m.messages.deliverDue(m.clock);
    EXPECT_EQ(m.messages.messages.size(), 2u);
}

// The standard market's log carries the notices; the run command's session gets them on the wire.
TEST(ExchangeSessionNotices, TheRunCommandsSessionTellsThemOnTheWire)
{
    TestExchange ex(kMorning);
    ASSERT_TRUE(ex.start());
    // withMarket reaches into the running exchange's market, so the clock and schedule set here
    // apply to what the wire call reads.
    ex.withMarket([](Market &m) {
        m.setNow(kMorning);
        ASSERT_TRUE(m.runSchedule(SessionSchedule::standard(m.now(), {.periodSeconds = 600})));
    });
    const auto texts = [&] {
        // The request uses MsgID 0 and a default header, so it reads the whole log as a trader
        // would see it.
        const Reply r(call(ex.port(), "ReceiveMessage", strParam("Response", "") + intParam("MsgID", 0) + kErr).body);
        return column(qtext(child(r.response(), "Response")), 4);
    };
    const QString minuteLeft = QStringLiteral("До окончания первого периода торгов осталось 60 секунд.");
    // With a 600 s period the minute-left notice is due at 540 s, so at 539 s it must not be on
    // the wire.
    ex.withMarket([](Market &m) { m.setNow(kMorning.addSecs(539)); });
    EXPECT_FALSE(texts().contains(minuteLeft));
    ex.withMarket([](Market &m) { m.setNow(kMorning.addSecs(540)); });
    EXPECT_TRUE(texts().contains(minuteLeft));
}

TEST(ExchangeDeposits, PagesOfSeventyFiveClientsAndSearch)
{
    // The check is that paging returns the right slice of rows while every row still reports the
    // full total. For example, page 3 at size 30 holds clients 61 to 75, which is 15 rows, and
    // page 2 at size 50 starts at client 51.
    const Deposits d = Deposits::numbered(75);
    const struct
    {
        int page, size;
        int rows;
        QString first;
    } cases[] = {{1, 30, 30, QStringLiteral("Клиент 1")},
                 {2, 30, 30, QStringLiteral("Клиент 31")},
                 {3, 30, 15, QStringLiteral("Клиент 61")},
                 {4, 30, 0, QString()},
                 {2, 50, 25, QStringLiteral("Клиент 51")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " size " << c.size);
        // The two empty strings mean no participant filter and no client filter.
        const QString list = d.page(QString(), QString(), c.page, c.size);
        EXPECT_EQ(rows(list).size(), c.rows);
        EXPECT_EQ(column(list, 1).value(0), c.first);
        // Column 9 repeats the total on every row; the total counts all matches, not only the rows
        // on this page.
        for (const QString &total : column(list, 9))
            EXPECT_EQ(total, QStringLiteral("75"));
    }

    // Search by participant and client name, in any letter case; the total counts the matches.
    const QString found = d.page(QStringLiteral("участник 2"), QStringLiteral("клиент 1"), 1, 30);
    EXPECT_EQ(column(found, 1), (QStringList{QStringLiteral("Клиент 11"), QStringLiteral("Клиент 12"),
                                             QStringLiteral("Клиент 13"), QStringLiteral("Клиент 14"),
                                             QStringLiteral("Клиент 15"), QStringLiteral("Клиент 16"),
                                             QStringLiteral("Клиент 17"), QStringLiteral("Клиент 18"),
                                             QStringLiteral("Клиент 19")}));
    EXPECT_EQ(column(found, 9).value(0), QStringLiteral("9"));
    // A search that matches nothing returns an empty string rather than a header or a zero-total
    // row.
    EXPECT_TRUE(d.page(QStringLiteral("нет такого"), QString(), 1, 30).isEmpty());
}

TEST(ExchangeDeposits, RowLayoutAndAmounts)
{
    DepositRow r;
    r.firmId = 501;
    r.firmName = QStringLiteral("ООО «Зерно»");
    r.clientId = 7001;
    r.clientName = QStringLiteral("КФХ «Колос»");
    r.full = 1250000;
    r.free = 1249999.5;
    r.locked = 0.5;
    r.excluded = 1;
    // Row order is firm name, client name, firm id, client id, currency, full amount, free amount,
    // locked amount, excluded flag, and the total passed in. Amounts use a space as the thousands
    // separator and a comma before two decimals.
    EXPECT_EQ(r.toRow(42), QStringLiteral("ООО «Зерно»\tКФХ «Колос»\t501\t7001\tBYN\t1 250 000,00\t1 249 999,50\t0,50\t1\t42"));
    EXPECT_EQ(depositAmountText(999), QStringLiteral("999,00"));
    EXPECT_EQ(depositAmountText(1000), QStringLiteral("1 000,00"));
}

class ExchangeMessagesOnTheWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a running exchange with an empty message log and two known traders, 17
        // and 18. Any other id counts as unknown.
        ASSERT_TRUE(ex.start());
        ex.withMarket([](Market &m) {
            m.setNow(kMorning);
            m.messages = MessageLog();
            m.messages.traders = {{17, QStringLiteral("Иванов"), QStringLiteral("ОАО «Зерно»"), {}},
                                  {18, QStringLiteral("Петров"), QStringLiteral("ООО «Нива»"), {}}};
        });
    }

    // The Reply is kept in m_reply so the returned pugixml node, a handle into that reply's
    // document, stays usable until the next call replaces it.
    pugi::xml_node responseOf(const std::string &op, const std::string &params, const TraderHeader &header)
    {
        m_reply = std::make_unique<Reply>(call(ex.port(), op, params, {}, header).body);
        return m_reply->response();
    }
    // The ErrCode of the answer.
    std::string send(int to, const std::string &message, const TraderHeader &header)
    {
        // IDMsg is sent as 0, and ErrCode is read back as text, so "0" means the message was
        // accepted.
        const pugi::xml_node r = responseOf("SendMessage", intParam("IDTo", to) + strParam("MsgText", message)
                                                               + intParam("IDMsg", 0) + kErr, header);
        return text(child(r, "ErrCode"));
    }

    TestExchange ex{kMorning};
    std::unique_ptr<Reply> m_reply;
};

TEST_F(ExchangeMessagesOnTheWire, SendingByRoleAndReceivingAfterAnId)
{
    // A default header is taken to be trader 17 with role 1, as noted; the broker here is role 3
    // and the desk is role 5.
    TraderHeader trader; // trader 17, role 1
    TraderHeader broker;
    broker.idTrader = 90;
    broker.role = 3;
    TraderHeader desk;
    desk.idTrader = 18;
    desk.role = 5;

    const struct
    {
        const TraderHeader *who;
        int to;
        std::string text;
        std::string errCode;
    } cases[] = {
        {&broker, participant::All, "Всем добрый день", "0"},
        {&broker, 17, "Иванову", "0"},
        {&desk, participant::Broker, "Маклеру", "0"},
        {&trader, participant::All, "Не положено", "24"}, // only the broker writes to all
        {&trader, 99, "Кому?", "23"},                     // an unknown trader
        {&trader, 18, "   ", "21"},                       // no text
        {&trader, 18, std::string(401, 'x'), "22"},      // longer than 400
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(send(c.to, c.text, *c.who), c.errCode);
    }

    // Trader 17 sees the message to all and the one to him, from "Маклер" (the broker writes as -2).
    const auto receive = [&](int after, const TraderHeader &h) {
        return qtext(child(responseOf("ReceiveMessage", strParam("Response", "") + intParam("MsgID", after) + kErr, h),
                           "Response"));
    };
    const QString mine = receive(0, trader);
    // Trader 17 sees only id 1, sent to All, and id 2, sent to him. The desk's message to the
    // broker is hidden from him.
    EXPECT_EQ(column(mine, 0), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(column(mine, 1), (QStringList{QStringLiteral("-2"), QStringLiteral("-2")}));
    EXPECT_EQ(column(mine, 3).value(0), QStringLiteral("12:30")); // the exchange's clock, UTC+2
    // MsgID is exclusive: asking after id 1 returns only id 2, and asking after the last id
    // returns an empty list.
    EXPECT_EQ(column(receive(1, trader), 0), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(receive(2, trader).isEmpty());
    // The broker sees the message to him too.
    EXPECT_EQ(column(receive(0, broker), 0), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

TEST_F(ExchangeMessagesOnTheWire, DepositControlSwitchesReachThePeriodStateAndTheList)
{
    TraderHeader broker;
    broker.role = 4;
    TraderHeader trader;
    // Three numbered clients are loaded and the NCD sign is cleared first, so each switch below
    // has a known starting point.
    ex.withMarket([](Market &m) {
        m.deposits = Deposits::numbered(3);
        m.period.ncdSign = 0;
    });
    const auto ncdSign = [&] {
        // PeriodData is sent as a multi-reference value pointing at #2, and the answer's
        // PeriodData is followed through its href before per_NCD_Sign is read.
        const std::string params = "<PeriodData href=\"#2\"/>" + kErr;
        Reply r(call(ex.port(), "GetPeriodState", params,
                     "<NS3:TPeriodData id=\"2\" xsi:type=\"NS3:TPeriodData\"></NS3:TPeriodData>", broker)
                    .body);
        return text(child(r.deref(child(r.response(), "PeriodData")), "per_NCD_Sign"));
    };
    const auto control = [&](int state, const TraderHeader &h) {
        return text(child(responseOf("SetControlDeposit", intParam("ASessionID", 1051) + intParam("AControlDeposit", state) + kErr, h),
                          "ErrCode"));
    };
    EXPECT_EQ(ncdSign(), "0");
    // A refused switch must leave the sign unchanged; only the broker, role 4 here, can set it.
    EXPECT_EQ(control(1, trader), "24"); // not the broker
    EXPECT_EQ(ncdSign(), "0");
    EXPECT_EQ(control(1, broker), "0");
    EXPECT_EQ(ncdSign(), "1");

    const auto exclude = [&](int firm, int client, int state) {
        return text(child(responseOf("SetExcludedDepositFirm", intParam("ASessionID", 1051) + intParam("AFrimID", firm)
                                                                    + intParam("AClientID", client)
                                                                    + intParam("AExcluded", state) + kErr,
                                     broker),
                          "ErrCode"));
    };
    EXPECT_EQ(exclude(100, 1001, 1), "0");
    // Error code 31 answers a client not found among the deposits, and nothing is excluded by that
    // call.
    EXPECT_EQ(exclude(100, 5555, 1), "31");
    const QString list = qtext(child(responseOf("GetFirmDepositInfo", intParam("ASessionID", 1051) + strParam("AFirmNameSh", "")
                                                                         + strParam("AClientNameSh", "")
                                                                         + intParam("p_Frame_Num", 1) + intParam("p_Size", 30)
                                                                         + strParam("Response", "") + kErr,
                                             trader),
                                     "Response"));
    // Column 8 is the excluded flag, and only the second numbered row carries it. The list is read
    // with the trader's header, so everyone sees the exclusion.
    EXPECT_EQ(column(list, 8), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")}));
}

} // namespace
