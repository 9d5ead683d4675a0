// Scripted answers: replaced handlers, queued replies, faults, HTTP failures, delays, the call log.
#include "ExchangeTestSupport.h"
#include "TestExchange.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace testexchange;
using namespace exchangetest;

namespace {

// Fixture giving each test its own TestExchange, so replaced handlers, queued replies and the call
// log never carry over from one test to the next.
class ExchangeScript : public ::testing::Test
{
protected:
    // ASSERT_TRUE in SetUp is a fatal failure, so if the server cannot start, the test body does
    // not run against a stopped exchange.
    void SetUp() override { ASSERT_TRUE(ex.start()); }

    // Returns the raw HttpResult rather than a parsed reply, so tests can check status, content
    // type and transport errors as well as SOAP bodies.
    HttpResult logOff() { return call(ex.port(), "User_LogOff", intParam("ErrCode", 0) + strParam("ErrMsg", "")); }
    HttpResult sessions()
    {
        // id_session_type is sent as 7; the handler test reads it back under two spellings of the
        // name.
        return call(ex.port(), "Get_Sessions", intParam("id_session_type", 7) + intParam("ErrCode", 0) + strParam("ErrMsg", "")
                                                   + strParam("Ses_Response", ""));
    }

    TestExchange ex;
};

} // namespace

// A misspelt operation would never be asked for: scripting it is refused with the name.
TEST_F(ExchangeScript, ScriptingAnUnknownOperationIsRefused)
{
    // Each name is one the exchange must not know: a dropped letter, an added letter, and the
    // empty string; both on() and queue() must refuse each of them.
    for (const char *name : {"Get_Session", "GetPeriodStates", ""}) {
        SCOPED_TRACE(name);
        try {
            ex.on(QString::fromLatin1(name), SoapReply::error(1, "x"));
            // Reached only when on() returns normally, which means the bad name was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            // The message must quote the name, so for the empty name the search is for two
            // adjacent double quotes.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""), std::string::npos) << e.what();
        }
        EXPECT_THROW(ex.queue(QString::fromLatin1(name), SoapReply::error(1, "x")), std::invalid_argument);
    }
    // The interface-qualified overload is checked too: a known operation under an unknown
    // interface is still refused.
    EXPECT_THROW(ex.on(QStringLiteral("INoSuchService"), QStringLiteral("Get_Sessions"), SoapReply::ok()),
                 std::invalid_argument);
    // Valid names pass whatever the reply holds, so only the operation name is being checked here.
    EXPECT_NO_THROW(ex.on("Get_Sessions", SoapReply::error(5, "Нет доступа")));
    EXPECT_NO_THROW(ex.queue("GetPeriodState", SoapReply::httpStatus(503)));
}

TEST_F(ExchangeScript, ReplacedHandlerSeesTheRequestAndAnswers)
{
    // Filled inside the handler, which runs before the reply is sent, so it is set by the time
    // sessions() returns.
    SoapRequest seen;
    ex.on("Get_Sessions", [&](const SoapRequest &rq) {
        seen = rq;
        // error() sets ErrCode and ErrMsg; the checks below show it also makes return false.
        return SoapReply::error(5, QStringLiteral("Нет доступа к торговой сессии"));
    });
    const HttpResult r = sessions();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    Reply reply(r.body);
    EXPECT_EQ(text(child(reply.response(), "ErrCode")), "5");
    EXPECT_EQ(qtext(child(reply.response(), "ErrMsg")), QStringLiteral("Нет доступа к торговой сессии"));
    EXPECT_EQ(text(child(reply.response(), "return")), "false");
    // Outputs the reply never set still appear, empty, rather than being left out.
    EXPECT_EQ(text(child(reply.response(), "Ses_Response")), "") << "unset outputs are empty";

    EXPECT_EQ(seen.operation, QStringLiteral("Get_Sessions"));
    EXPECT_EQ(seen.interfaceName, QStringLiteral("IZemoServer"));
    EXPECT_EQ(seen.intParam("id_session_type"), 7);
    EXPECT_EQ(seen.intParam("ID_SESSION_TYPE"), 7) << "parameters match without regard to case";
    // No header is passed to call() here, so these header values and the SOAPAction and User-Agent
    // below come from the request call() builds by default.
    EXPECT_EQ(seen.headerInt("Session_ID"), 1051);
    EXPECT_EQ(seen.headerText("SessionKey"), QStringLiteral("5F0C2A"));
    EXPECT_EQ(seen.soapAction, QStringLiteral("\"urn:ZemoServerIntf-IZemoServer#Get_Sessions\""));
    EXPECT_EQ(seen.userAgent, QStringLiteral("Borland SOAP 1.2"));

    // restore() puts back the built-in handler: the next answer has ErrCode 0 and a non-empty
    // session list again.
    ex.restore("Get_Sessions");
    const Reply again(sessions().body);
    EXPECT_EQ(text(child(again.response(), "ErrCode")), "0");
    EXPECT_FALSE(text(child(again.response(), "Ses_Response")).empty());
}

TEST_F(ExchangeScript, HandlerAdjustsTheStandardAnswer)
{
    // A handler that takes Market can change the market before the standard answer is built from
    // it; here only the first session is kept.
    ex.on("Get_Sessions", [](const SoapRequest &, Market &m) {
        m.sessions.resize(1);
        // setReturn(false) changes only the return flag; ErrCode stays 0, as checked below.
        return SoapReply::standard().setReturn(false);
    });
    const Reply reply(sessions().body);
    EXPECT_EQ(text(child(reply.response(), "return")), "false");
    EXPECT_EQ(text(child(reply.response(), "ErrCode")), "0");
    const QString list = qtext(child(reply.response(), "Ses_Response"));
    // One newline means one line per session, so the list reflects the trimmed market.
    EXPECT_EQ(list.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(list.startsWith(QStringLiteral("1051\t")));
}

TEST_F(ExchangeScript, QueuedRepliesComeFirstThenTheHandler)
{
    // The count 2 makes this reply serve two calls; queued replies are used first-in first-out,
    // one per call.
    ex.queue("User_LogOff", SoapReply::httpStatus(503, "Service Unavailable"), 2);
    ex.queue("User_LogOff", SoapReply::error(37, QStringLiteral("Идёт пересчёт")));
    std::vector<int> statuses;
    std::vector<std::string> codes;
    for (int i = 0; i < 4; ++i) {
        const HttpResult r = logOff();
        statuses.push_back(r.status);
        // Only 200 replies carry SOAP, so the 503 bodies are not parsed.
        codes.push_back(r.status == 200 ? text(child(Reply(r.body).response(), "ErrCode")) : std::string());
    }
    // Trace: 503 and 503 use up the counted entry, 37 is the second queued reply, and then the
    // queue is empty, so the handler answers with 0.
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 200}));
    EXPECT_EQ(codes, (std::vector<std::string>{"", "", "37", "0"}));
}

TEST_F(ExchangeScript, InvokerFaultComesWithStatus200InD7Order)
{
    // The fault string holds < and &, so the exact text coming back proves it was escaped on the
    // way out.
    ex.on("User_LogOff", SoapReply::fault(QStringLiteral("Access violation at <0x0040> & more")));
    const HttpResult r = logOff();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    // Neither encodingStyle spelling is written on Body for a fault.
    EXPECT_FALSE(reply.body().attribute("SOAP-ENV:encodingStyle"));
    EXPECT_FALSE(reply.body().attribute("SOAP-ENC:encodingStyle"));
    const pugi::xml_node fault = reply.response();
    EXPECT_EQ(local(fault), "Fault");
    EXPECT_EQ(nsOf(fault), kEnvNs);
    // In this order faultactor comes before faultcode; the XE case below uses a different order.
    EXPECT_EQ(childNames(fault), (std::vector<std::string>{"faultactor", "faultcode", "faultstring"}));
    EXPECT_EQ(std::string(child(fault, "faultcode").name()), "faultcode") << "children are unqualified";
    EXPECT_EQ(text(child(fault, "faultcode")), "SOAP-ENV:Server");
    EXPECT_EQ(text(child(fault, "faultstring")), "Access violation at <0x0040> & more");
}

TEST_F(ExchangeScript, FaultWithDetailAndXeOrder)
{
    // The detail object is built by hand with an explicit namespace instead of from the class
    // registry.
    SoapValue detail = SoapValue::object("ETradeError", "urn:ZemoServerIntf");
    detail.set("ErrorCode", 17);
    WireStyle xe;
    xe.dialect = WireStyle::Dialect::XE;
    ex.on("User_LogOff", SoapReply::fault("Insufficient margin", "SOAP-ENV:Client").withDetail(detail).withStyle(xe));
    Reply reply(logOff().body);
    ASSERT_TRUE(reply.parsed());
    const pugi::xml_node fault = reply.response();
    // The XE dialect puts faultcode first and adds detail last.
    EXPECT_EQ(childNames(fault), (std::vector<std::string>{"faultcode", "faultstring", "faultactor", "detail"}));
    EXPECT_EQ(text(child(fault, "faultcode")), "SOAP-ENV:Client");
    const pugi::xml_node err = elements(child(fault, "detail")).at(0);
    EXPECT_EQ(local(err), "ETradeError");
    EXPECT_EQ(xsiType(err), (std::pair<std::string, std::string>{kIntfNs, "ETradeError"}));
    EXPECT_EQ(text(child(err, "ErrorCode")), "17");
}

TEST_F(ExchangeScript, DispatcherFaultIsTheUnescapedTemplateWith500)
{
    // A dispatcher fault is a fixed text template with status 500, not a built envelope.
    ex.on("User_LogOff", SoapReply::dispatcherFault("Interface not supported"));
    const HttpResult r = logOff();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 500);
    // The body starts with a space and a single-quoted declaration.
    EXPECT_EQ(r.body.rfind(" <?xml version='1.0' encoding='UTF-8'?>", 0), 0u);
    EXPECT_NE(r.body.find("<faultcode>SOAP-ENV:Server</faultcode><faultstring>Interface not supported</faultstring>"),
              std::string::npos);
    EXPECT_EQ(r.body.find("xmlns:xsd"), std::string::npos) << "only SOAP-ENV is declared";

    // The message is inserted without escaping, so < and & go out as they are.
    ex.on("User_LogOff", SoapReply::dispatcherFault("a < b & c"));
    const HttpResult broken = logOff();
    EXPECT_EQ(broken.status, 500);
    EXPECT_NE(broken.body.find("<faultstring>a < b & c</faultstring>"), std::string::npos);
    // substr(1) drops the leading space, so the failed parse comes from the unescaped message.
    EXPECT_FALSE(Reply(broken.body.substr(1)).parsed()) << "an unescaped message breaks the XML";
}

TEST_F(ExchangeScript, HttpStatusRawAndMalformedBodies)
{
    // Each case gives the reply and the status, content type and body expected back.
    struct Case { SoapReply reply; int status; std::string contentType; std::string body; };
    const std::vector<Case> cases = {
        {SoapReply::httpStatus(404, "Not Found"), 404, "text/plain", "Not Found"},
        {SoapReply::httpStatus(407), 407, "text/plain", ""},
        {SoapReply::httpStatus(502, "<html>Bad Gateway</html>", "text/html"), 502, "text/html", "<html>Bad Gateway</html>"},
        {SoapReply::raw(200, "text/xml", "<not-soap/>"), 200, "text/xml", "<not-soap/>"},
    };
    for (const Case &c : cases) {
        ex.on("User_LogOff", c.reply);
        const HttpResult r = logOff();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.contentType, c.contentType);
        EXPECT_EQ(r.body, c.body);
    }

    // malformed() looks like a reply, since it holds the response element name, but does not
    // parse.
    ex.on("User_LogOff", SoapReply::malformed());
    const HttpResult bad = logOff();
    EXPECT_EQ(bad.status, 200);
    EXPECT_EQ(bad.contentType, "text/xml");
    EXPECT_NE(bad.body.find("User_LogOffResponse"), std::string::npos);
    EXPECT_FALSE(Reply(bad.body).parsed());
}

TEST_F(ExchangeScript, DroppedConnectionGivesNoAnswerAndTheServerGoesOn)
{
    // Queued rather than set with on(), so only the first call is dropped.
    ex.queue("User_LogOff", SoapReply::drop());
    const HttpResult dropped = logOff();
    EXPECT_FALSE(dropped.ok);
    // The client gets no HTTP answer, only a transport error.
    EXPECT_NE(dropped.error, httplib::Error::Success);
    // A dropped call is still logged.
    EXPECT_EQ(ex.callCount("User_LogOff"), 1);

    // The server keeps serving after a drop, and the next call uses the normal handler.
    const HttpResult next = logOff();
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(next.status, 200);
}

TEST_F(ExchangeScript, DelayedAnswerArrives)
{
    // A short delay still ends in a normal answer.
    ex.queue("User_LogOff", SoapReply::standard().after(std::chrono::milliseconds(50)));
    const HttpResult r = logOff();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(text(child(Reply(r.body).response(), "ErrCode")), "0");
}

TEST_F(ExchangeScript, StopEndsADelayAndDropsItsConnection)
{
    // A delay far beyond the test's time limit: only stop() can end it.
    ex.on("User_LogOff", SoapReply::standard().after(std::chrono::hours(1)));
    // The request blocks for the whole delay, so it runs on its own thread while the main thread
    // stops the exchange.
    auto pending = std::async(std::launch::async, [port = ex.port()] {
        return post(port, "/soap/IZemoServer", "\"urn:ZemoServerIntf-IZemoServer#User_LogOff\"",
                    requestXml("User_LogOff", intParam("ErrCode", 0) + strParam("ErrMsg", "")), kContentType, 600);
    });
    // Waiting for the logged call makes stop() happen while the delay is running, not before the
    // request has arrived.
    ASSERT_TRUE(ex.waitForCall("User_LogOff"));
    ex.stop();
    EXPECT_FALSE(ex.isRunning());
    // The delayed connection is closed without an answer, so the request fails.
    const HttpResult r = pending.get();
    EXPECT_FALSE(r.ok);
    ex.stop(); // idempotent
}

// A reply held at a gate is built when its call arrives (later changes to the market do not show
// in it), other calls are answered while it waits, and it goes out when the gate opens; a stop
// drops a held one.
TEST_F(ExchangeScript, AHeldAnswerIsBuiltOnArrivalAndGoesOutWhenItsGateOpens)
{
    // Shared, so the queued reply and the test both hold the gate.
    auto gate = std::make_shared<ReplyGate>();
    ex.queue("Get_Sessions", SoapReply::standard().heldBy(gate));
    // Set before the call arrives: this name must appear in the held reply.
    ex.withMarket([](Market &m) { m.sessions[0].NameSession = QStringLiteral("HELD-BEFORE"); });
    auto held = std::async(std::launch::async, [this] { return sessions(); });
    ASSERT_TRUE(ex.waitForCall("Get_Sessions"));
    // waitForCall only shows the call was logged; waiting() == 1 shows its reply is built and
    // parked at the gate.
    ASSERT_TRUE(testsupport::waitUntil([&] { return gate->waiting() == 1; }));
    // Changed after the held reply was built, so only later answers show it.
    ex.withMarket([](Market &m) { m.sessions[0].NameSession = QStringLiteral("HELD-AFTER"); });
    // Answered meanwhile, with the market as it is now.
    const HttpResult other = sessions();
    ASSERT_TRUE(other.ok);
    EXPECT_NE(other.body.find("HELD-AFTER"), std::string::npos) << other.body;
    // A zero wait shows the held call is still unanswered after the other call was served.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    gate->open();
    const HttpResult r = held.get();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("HELD-BEFORE"), std::string::npos) << r.body;
    // After open, nothing is waiting and arrived() counts the one call that came to the gate.
    EXPECT_EQ(gate->waiting(), 0);
    EXPECT_EQ(gate->arrived(), 1);

    // Held when the exchange stops: the connection is dropped.
    auto never = std::make_shared<ReplyGate>();
    // Set with on() and never opened, so every User_LogOff waits here until the exchange stops.
    ex.on("User_LogOff", SoapReply::standard().heldBy(never));
    auto pending = std::async(std::launch::async, [port = ex.port()] {
        return post(port, "/soap/IZemoServer", "\"urn:ZemoServerIntf-IZemoServer#User_LogOff\"",
                    requestXml("User_LogOff", intParam("ErrCode", 0) + strParam("ErrMsg", "")), kContentType, 600);
    });
    // Stop only once the reply is parked, so the check covers dropping a held connection.
    ASSERT_TRUE(testsupport::waitUntil([&] { return never->waiting() == 1; }));
    ex.stop();
    EXPECT_FALSE(pending.get().ok);
}

TEST_F(ExchangeScript, StopWithAnIdleKeepAliveConnectionOpen)
{
    // A keep-alive client leaves its connection open and idle after the reply; stop() must return
    // while it is still open.
    httplib::Client cli("127.0.0.1", ex.port());
    cli.set_keep_alive(true);
    const auto res = cli.Post("/soap/IZemoServer", {{"SOAPAction", "\"urn:ZemoServerIntf-IZemoServer#User_LogOff\""}},
                              requestXml("User_LogOff", intParam("ErrCode", 0) + strParam("ErrMsg", "")), kContentType.c_str());
    ASSERT_TRUE(res);
    ex.stop();
    EXPECT_FALSE(ex.isRunning());
}

TEST_F(ExchangeScript, RestartsOnAGivenPort)
{
    // Stopping frees the port, and start(port) takes that same port again.
    const quint16 port = ex.port();
    ex.stop();
    ASSERT_TRUE(ex.start(port));
    EXPECT_EQ(ex.port(), port);
    EXPECT_EQ(ex.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(ex.serviceUrl(), ex.baseUrl() + QStringLiteral("/soap/IZemoServer"));
    EXPECT_EQ(logOff().status, 200);

    TestExchange other;
    // The first exchange still holds the port, so a second start on it fails.
    EXPECT_FALSE(other.start(port)) << "the port is taken";
}

TEST_F(ExchangeScript, CallLogKeepsOrderParamsAndHeader)
{
    // Only sessionId is changed; the ID_Trader value checked below is the one TraderHeader already
    // has.
    TraderHeader h;
    h.sessionId = 1052;
    call(ex.port(), "Check_Current_Log", strParam("Location", "Минск, ул. Кальварийская, 9") + strParam("ErrMsg", "")
                                             + intParam("ErrCode", 0), {}, h);
    logOff();
    sessions();
    // Wait for all three calls to be logged before reading the log.
    ASSERT_TRUE(ex.waitForCalls(3));
    // The log keeps arrival order; the calls here are made one after another.
    EXPECT_EQ(ex.operations(), (QStringList{"Check_Current_Log", "User_LogOff", "Get_Sessions"}));
    EXPECT_EQ(ex.callCount(), 3);
    EXPECT_EQ(ex.callCount("User_LogOff"), 1);

    const std::vector<SoapRequest> calls = ex.calls();
    // Parameter names keep the order they were sent in, not sorted.
    EXPECT_EQ(calls[0].paramNames(), (QStringList{"Location", "ErrMsg", "ErrCode"}));
    EXPECT_EQ(calls[0].text("Location"), QStringLiteral("Минск, ул. Кальварийская, 9"));
    EXPECT_EQ(calls[0].headerInt("Session_ID"), 1052);
    EXPECT_EQ(calls[0].headerInt("ID_Trader"), 17);
    // No wire problems were found in the request; the join shows them if the check fails.
    EXPECT_TRUE(calls[0].wireProblems.isEmpty()) << calls[0].wireProblems.join("; ").toStdString();
    EXPECT_FALSE(calls[0].body.isEmpty());

    ex.clearCalls();
    EXPECT_EQ(ex.callCount(), 0);
    // After clearCalls the log is empty, and a short wait with no new calls returns false.
    EXPECT_FALSE(ex.waitForCalls(1, std::chrono::milliseconds(20)));
}

TEST_F(ExchangeScript, ConcurrentCallsAreAllAnsweredAndLogged)
{
    // 8 threads × 10 calls gives 80 calls; the answer, the log and the market counter must all
    // reach 80.
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 10;
    // The handler changes the market on each call, so a lost update would leave logOffCount below
    // 80.
    ex.on("User_LogOff", [](const SoapRequest &, Market &m) {
        ++m.logOffCount;
        return SoapReply::ok();
    });
    std::vector<std::future<int>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [this] {
            int good = 0;
            for (int i = 0; i < kCallsEach; ++i) {
                const HttpResult r = logOff();
                // The bool is added as 0 or 1, so only calls with a parsed 200 answer count.
                good += r.ok && r.status == 200 && Reply(r.body).parsed();
            }
            return good;
        }));
    }
    int good = 0;
    for (auto &w : workers)
        good += w.get();
    EXPECT_EQ(good, kThreads * kCallsEach);
    EXPECT_EQ(ex.callCount("User_LogOff"), kThreads * kCallsEach);
    // withMarket passes back the lambda's result, which lets the test read the counter.
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.logOffCount; }), kThreads * kCallsEach);
}

TEST_F(ExchangeScript, HandlerExceptionBecomesAFault)
{
    // An exception from the handler comes back as a SOAP fault with status 200; what() becomes the
    // faultstring.
    ex.on("User_LogOff", [](const SoapRequest &) -> SoapReply { throw std::runtime_error("Division by zero"); });
    const HttpResult r = logOff();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(child(Reply(r.body).response(), "faultstring")), "Division by zero");
}

TEST_F(ExchangeScript, MisspelledOutputIsReportedAsAScriptProblem)
{
    // The output name is one letter short; the reply still goes out and the mismatch is reported
    // as "operation: message".
    ex.on("Get_Sessions", SoapReply::ok().set("Ses_Respons", "x"));
    sessions();
    EXPECT_EQ(ex.scriptProblems(), QStringList{"Get_Sessions: no output named Ses_Respons"});
}
