// The default answers of the trading server, from the market.
#include "ExchangeTestSupport.h"
#include "TestExchange.h"

#include <gtest/gtest.h>

using namespace testexchange;
using namespace exchangetest;

namespace {

// The fixed clock makes the period arithmetic repeatable: 10:30 is 15 minutes into the period that
// began at 10:15.
const QDateTime kMorning(QDate(2024, 4, 15), QTime(10, 30));

class ExchangeMarket : public ::testing::Test
{
protected:
    // The ASSERT ends the test if the server cannot start. The market clock is then set again to
    // kMorning before any call.
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        ex.withMarket([](Market &m) { m.setNow(kMorning); });
    }

    // Each call replaces m_reply, so a node returned by an earlier call belongs to a reply that is
    // gone once the next call is made. refs carries the multi-reference objects that href
    // accessors in params point to.
    pugi::xml_node responseOf(const std::string &op, const std::string &params, const std::string &refs = {},
                              const std::optional<TraderHeader> &header = TraderHeader{})
    {
        m_reply = std::make_unique<Reply>(call(ex.port(), op, params, refs, header).body);
        return m_reply->response();
    }
    // Follows an href accessor in the stored reply to the element it refers to.
    pugi::xml_node object(pugi::xml_node accessor) { return m_reply->deref(accessor); }
    Reply &reply() { return *m_reply; }

    TestExchange ex{kMorning};

private:
    std::unique_ptr<Reply> m_reply;
};

// ErrMsg then ErrCode, the order most operations declare; Get_Sessions and the logging operations
// build their own pair instead.
const std::string kErr = strParam("ErrMsg", "") + intParam("ErrCode", 0);

// A trailing line feed leaves an empty last piece, which is dropped, so "a\nb\n" and "a\nb" both
// give two rows. An empty string gives an empty list.
QStringList rows(const QString &list)
{
    QStringList r = list.split(QLatin1Char('\n'));
    if (r.last().isEmpty())
        r.removeLast();
    return r;
}

std::string sessionParams(int type)
{
    // Get_Sessions expects ErrCode before ErrMsg, unlike kErr.
    return intParam("id_session_type", type) + intParam("ErrCode", 0) + strParam("ErrMsg", "") + strParam("Ses_Response", "");
}

} // namespace

TEST_F(ExchangeMarket, SessionListHasSixteenFieldsPerRowForTheAskedType)
{
    // Type 7 lists three sessions. Each row has 16 tab-separated fields and the list ends with a
    // line feed.
    const pugi::xml_node resp = responseOf("Get_Sessions", sessionParams(7));
    EXPECT_EQ(text(child(resp, "ErrCode")), "0");
    const QString list = qtext(child(resp, "Ses_Response"));
    EXPECT_TRUE(list.endsWith(QLatin1Char('\n')));
    const QStringList r = rows(list);
    ASSERT_EQ(r.size(), 3);
    for (const QString &row : r)
        EXPECT_EQ(row.split(QLatin1Char('\t')).size(), 16) << row.toStdString();
    const QStringList first = r.first().split(QLatin1Char('\t'));
    EXPECT_EQ(first[0], QStringLiteral("1051"));
    EXPECT_EQ(first[1], QStringLiteral("3"));
    EXPECT_EQ(first[2], QStringLiteral("15.04.2024"));
    EXPECT_EQ(first[6], QStringLiteral("7"));
    EXPECT_EQ(first[8], QStringLiteral("Продажа зерна пшеницы продовольственной"));
    EXPECT_EQ(first[9], QStringLiteral("24"));
    EXPECT_EQ(first[11], QStringLiteral("15.04.2024 10:00:00"));
    EXPECT_EQ(first[15], QStringLiteral("1"));
    QStringList stages;
    for (const QString &row : r)
        stages << row.section(QLatin1Char('\t'), 9, 9);
    EXPECT_EQ(stages, (QStringList{"24", "30", "20"}));

    // Type 0 selects a different set of sessions: just 1053.
    const QStringList purchase = rows(qtext(child(responseOf("Get_Sessions", sessionParams(0)), "Ses_Response")));
    ASSERT_EQ(purchase.size(), 1);
    EXPECT_TRUE(purchase.first().startsWith(QStringLiteral("1053\t")));

    // With no sessions, the list is empty text, with not even a line feed.
    ex.withMarket([](Market &m) { m.sessions.clear(); });
    EXPECT_EQ(text(child(responseOf("Get_Sessions", sessionParams(7)), "Ses_Response")), "");
}

TEST_F(ExchangeMarket, SalerBuyerStateCarriesTheDirectionInTheReplyHeader)
{
    // The direction set on the market comes back in the reply's TTraderHeader, whose seven
    // children must appear in this order.
    ex.withMarket([](Market &m) { m.idNaprav = 2; });
    const pugi::xml_node resp = responseOf("GetSalerBuyerState", kErr);
    EXPECT_EQ(text(child(resp, "ErrCode")), "0");
    const pugi::xml_node th = elements(reply().header()).at(0);
    EXPECT_EQ(local(th), "TTraderHeader");
    EXPECT_EQ(nsOf(th), kIntfNs);
    EXPECT_EQ(childNames(th), (std::vector<std::string>{"ID_Trader", "ID_Firm", "ID_Naprav", "Session_ID", "Section_ID",
                                                        "Role", "SessionKey"}));
    EXPECT_EQ(text(child(th, "ID_Naprav")), "2");
    EXPECT_EQ(text(child(th, "ID_Trader")), "17");
    EXPECT_EQ(text(child(th, "Session_ID")), "1051");
    EXPECT_EQ(text(child(th, "SessionKey")), "5F0C2A");
}

// In the sell sessions the lots' owners sell and the other traders buy: each gets the side of his own.
TEST_F(ExchangeMarket, SalerBuyerStateGivesEachTraderHisSide)
{
    struct Case
    {
        int idTrader;
        const char *naprav;
    };
    // Traders 1001–1003 get direction 2 and every other trader gets 1, including 17, the
    // identifier the default-header test reads back.
    const Case cases[] = {{1001, "2"}, {1002, "2"}, {1003, "2"}, {2001, "1"}, {2003, "1"}, {17, "1"}};
    for (const Case &c : cases) {
        TraderHeader h;
        h.idTrader = c.idTrader;
        responseOf("GetSalerBuyerState", kErr, {}, h);
        EXPECT_EQ(text(child(elements(reply().header()).at(0), "ID_Naprav")), c.naprav) << c.idTrader;
    }
}

TEST_F(ExchangeMarket, SessionStateOfTheHeadersSession)
{
    TraderHeader h;
    h.sessionId = 1052;
    // SessionData is sent by href to a multi-reference object holding one field; the reply still
    // fills all seven. s_Date_Reg 45397 is a whole day number on the same day scale as kMorning.
    const std::string params = "<SessionData href=\"#2\"/>" + kErr;
    const std::string ref = "<NS3:TSessionData id=\"2\" xsi:type=\"NS3:TSessionData\">" + intParam("s_ID_Stage_Session", 0)
        + "</NS3:TSessionData>";
    const pugi::xml_node resp = responseOf("GetSessionState", params, ref, h);
    const pugi::xml_node sd = object(child(resp, "SessionData"));
    EXPECT_EQ(childNames(sd), (std::vector<std::string>{"s_ID_Stage_Session", "s_ID_Type_Market", "s_Stop", "s_ID_Session_Type",
                                                        "s_Complete", "s_NameSession", "s_Date_Reg"}));
    EXPECT_EQ(text(child(sd, "s_ID_Stage_Session")), "30");
    EXPECT_EQ(text(child(sd, "s_ID_Session_Type")), "7");
    EXPECT_EQ(qtext(child(sd, "s_NameSession")), QStringLiteral("Продажа ячменя пивоваренного"));
    EXPECT_EQ(text(child(sd, "s_Date_Reg")), "45397");

    // An unknown session gives ErrCode 1 and a message instead of data.
    h.sessionId = 999;
    const pugi::xml_node missing = responseOf("GetSessionState", params, ref, h);
    EXPECT_EQ(text(child(missing, "ErrCode")), "1");
    EXPECT_EQ(qtext(child(missing, "ErrMsg")), QStringLiteral("Торговая сессия не найдена"));
}

TEST_F(ExchangeMarket, PeriodStateFollowsTheMarketClock)
{
    const std::string params = "<PeriodData href=\"#2\"/>" + kErr;
    const std::string ref = "<NS3:TPeriodData id=\"2\" xsi:type=\"NS3:TPeriodData\">" + intParam("per_ID_State", 0)
        + "</NS3:TPeriodData>";
    auto period = [&] { return object(child(responseOf("GetPeriodState", params, ref), "PeriodData")); };
    auto number = [](pugi::xml_node n, const char *f) { return std::stod(text(child(n, f))); };

    // Began at 10:15 for an hour; the clock says 10:30.
    pugi::xml_node p = period();
    EXPECT_EQ(text(child(p, "per_ID_State")), "3");
    EXPECT_EQ(text(child(p, "per_ID_Type_Period")), "1");
    EXPECT_EQ(qtext(child(p, "per_Name_Type_Period")), QStringLiteral("Первый период торгов"));
    // per_Cur_Time is the market clock on the exchange's day scale.
    EXPECT_NEAR(number(p, "per_Cur_Time"), exchangeTime(kMorning), 1e-9);
    // Durations are fractions of a day, so one hour is 1/24 and multiplying by 86400 gives
    // seconds. 45 minutes remain because the period ends at 11:15.
    EXPECT_NEAR(number(p, "per_Time_Length"), 1.0 / 24, 1e-12);
    EXPECT_NEAR(number(p, "per_Time_Remaind") * 86400, 45 * 60, 0.01);
    EXPECT_NEAR(number(p, "per_Sound_Time_Begin") * 86400, 300, 0.01);

    // The clock moves on past the end: nothing remains.
    ex.withMarket([](Market &m) { m.setNow(kMorning.addSecs(2 * 3600)); });
    // At 12:30 the end is already past, and the remaining time is clamped to zero rather than
    // going negative.
    EXPECT_DOUBLE_EQ(number(period(), "per_Time_Remaind"), 0.0);

    // Paused 20 minutes into the period: 40 minutes remain whatever the clock says.
    ex.withMarket([](Market &m) {
        m.period.idState = 2;
        m.period.timePause = m.period.timeBegin.addSecs(20 * 60);
    });
    p = period();
    EXPECT_EQ(text(child(p, "per_ID_State")), "2");
    EXPECT_NEAR(number(p, "per_Time_Remaind") * 86400, 40 * 60, 0.01);
    EXPECT_GT(number(p, "per_Time_Pause"), 0.0);

    TraderHeader unknown;
    unknown.sessionId = 0;
    // Session 0 matches no session, so the period query fails with ErrCode 1.
    EXPECT_EQ(text(child(responseOf("GetPeriodState", params, ref, unknown), "ErrCode")), "1");
}

TEST_F(ExchangeMarket, CurrencyListRows)
{
    const QString list = qtext(child(responseOf("GetCurrencyListFiltr", strParam("Response", "") + kErr), "Response"));
    const QStringList r = rows(list);
    ASSERT_EQ(r.size(), 5);
    // Each row is four tab-separated fields, in market order.
    EXPECT_EQ(r[0], QStringLiteral("000\tВалюта заявки\t2\t0"));
    EXPECT_EQ(r[1], QStringLiteral("933\tBYN\t2\t1"));

    ex.withMarket([](Market &m) {
        // A second row with code 933 is inserted at index 2 and comes back as its own row, so rows
        // are not merged by code. The flag also drops the list's final line feed.
        m.currencies.insert(m.currencies.begin() + 2, {QStringLiteral("933"), QStringLiteral("byn"), 2, 0});
        m.listsEndWithLineFeed = false;
    });
    const QString changed = qtext(child(responseOf("GetCurrencyListFiltr", strParam("Response", "") + kErr), "Response"));
    EXPECT_FALSE(changed.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(rows(changed)[2], QStringLiteral("933\tbyn\t2\t0"));
}

TEST_F(ExchangeMarket, TraderActionsAreRemembered)
{
    // The location is stored, and each logoff or reset call adds one to its counter, so two resets
    // give 2.
    responseOf("Check_Current_Log", strParam("Location", "Гомель, пр. Ленина, 3") + kErr);
    responseOf("User_LogOff", intParam("ErrCode", 0) + strParam("ErrMsg", ""));
    responseOf("ResetConnsection", intParam("ErrCode", 0) + strParam("ErrMsg", ""));
    responseOf("ResetConnsection", intParam("ErrCode", 0) + strParam("ErrMsg", ""));
    ex.withMarket([](Market &m) {
        EXPECT_EQ(m.lastLocation, QStringLiteral("Гомель, пр. Ленина, 3"));
        EXPECT_EQ(m.logOffCount, 1);
        EXPECT_EQ(m.resetCount, 2);
    });
}

TEST_F(ExchangeMarket, OtherOperationsAnswerErrCodeZeroWithEmptyOutputs)
{
    const pugi::xml_node nds = responseOf("GetZemoGroup", strParam("Response", "") + kErr);
    // An operation with no dedicated handler answers true and puts return ahead of the io
    // parameters, which keep their declared order; outputs are empty and ErrCode is 0.
    EXPECT_EQ(childNames(nds), (std::vector<std::string>{"return", "Response", "ErrMsg", "ErrCode"}));
    EXPECT_EQ(text(child(nds, "return")), "true");
    EXPECT_EQ(text(child(nds, "ErrCode")), "0");
    EXPECT_EQ(text(child(nds, "Response")), "");

    // Even when the request sends p_Deal as nil, the reply carries a full TDealInfo of 39 fields
    // with zero values.
    const pugi::xml_node deal = responseOf("GetDealInfo", "<p_Deal xsi:nil=\"true\"/>" + kErr);
    const pugi::xml_node d = object(child(deal, "p_Deal"));
    EXPECT_EQ(local(d), "TDealInfo");
    EXPECT_EQ(childNames(d).size(), 39u);
    EXPECT_EQ(text(child(d, "p_SUM_DEAL")), "0");

    // CheckDeals takes no parameters, so its response holds only return.
    const pugi::xml_node check = responseOf("CheckDeals", "");
    EXPECT_EQ(childNames(check), (std::vector<std::string>{"return"}));
}
