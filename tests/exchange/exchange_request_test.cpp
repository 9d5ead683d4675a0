// How the exchange reads requests: routing, the server's own read errors, and the dialect checks.
#include "ExchangeTestSupport.h"
#include "TestExchange.h"

#include <gtest/gtest.h>

using namespace testexchange;
using namespace exchangetest;

namespace {

class ExchangeRequest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(ex.start()); }

    // A reply whose response element is not a Fault gives a marker string, so comparing a fault
    // prefix against it fails rather than matching.
    std::string faultString(const HttpResult &r)
    {
        const Reply reply(r.body);
        return local(reply.response()) == "Fault" ? text(child(reply.response(), "faultstring")) : std::string("<no fault>");
    }

    TestExchange ex;
};

const std::string kLogOffParams = intParam("ErrCode", 0) + strParam("ErrMsg", "");
const std::string kLogOffAction = "\"urn:ZemoServerIntf-IZemoServer#User_LogOff\"";

// refs is placed in the multi-reference section. An empty refs leaves the default href "#2"
// pointing at nothing, which the "missing reference" case relies on.
std::string periodRequest(const std::string &refs, const std::string &accessor = "<PeriodData href=\"#2\"/>")
{
    return requestXml("GetPeriodState", accessor + strParam("ErrMsg", "") + intParam("ErrCode", 0), refs);
}

// The object has 18 fields in total: 3, 8, 1, 4 and 2. That count is what the dialect test expects
// to read back.
std::string fullPeriodObject()
{
    std::string fields;
    for (const char *f : {"per_ID_Period", "per_ID_Type_Period", "per_ID_State"})
        fields += intParam(f, 0);
    for (const char *f : {"per_Time_Begin", "per_Time_Length", "per_Time_Remaind", "per_Time_Pause", "per_Time_Period",
                          "per_Cur_Time", "per_Trade_Time", "per_Sound_Time_Begin"})
        fields += dblParam(f, "0");
    fields += strParam("per_Name_Type_Period", "");
    for (const char *f : {"per_NCD_Sign", "per_Admission_Violation", "per_Admission_Deposit", "per_Is_Special_Trading_Period"})
        fields += intParam(f, 0);
    fields += dblParam("per_Price_Step", "0") + intParam("per_Number_Trading_Period", 0);
    return "<NS3:TPeriodData id=\"2\" xsi:type=\"NS3:TPeriodData\">" + fields + "</NS3:TPeriodData>";
}

// The first ">1051<" in a User_LogOff request is overwritten with the given text; the "bad header
// field" case uses this to send a non-integer there.
std::string withSessionId(const std::string &text)
{
    std::string body = requestXml("User_LogOff", kLogOffParams);
    return body.replace(body.find(">1051<"), 6, ">" + text + "<");
}

} // namespace

TEST_F(ExchangeRequest, ClientDialectRequestHasNoWireProblems)
{
    // The request carries a quoted SOAPAction, the default header and a complete multi-reference
    // object, so no departure from the dialect should be logged.
    const HttpResult r = post(ex.port(), "/soap/IZemoServer", "\"urn:ZemoServerIntf-IZemoServer#GetPeriodState\"",
                              periodRequest(fullPeriodObject()));
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(ex.calls().size(), 1u);
    const SoapRequest rq = ex.calls().front();
    EXPECT_TRUE(rq.wireProblems.isEmpty()) << rq.wireProblems.join("\n").toStdString();
    const SoapNode *pd = rq.param("PeriodData");
    ASSERT_TRUE(pd);
    EXPECT_EQ(pd->href, QStringLiteral("#2"));
    EXPECT_EQ(pd->id, QStringLiteral("2"));
    EXPECT_EQ(pd->xsiType, QStringLiteral("TPeriodData"));
    // The NS3 prefix must resolve to urn:ZemoServerClasses; only the local part of the type name
    // is kept in xsiType.
    EXPECT_EQ(pd->xsiTypeNs, QStringLiteral("urn:ZemoServerClasses"));
    EXPECT_EQ(pd->children.size(), 18u);
    EXPECT_EQ(pd->childInt("per_ID_State", -1), 0);
    EXPECT_EQ(rq.operationNs, QStringLiteral("urn:ZemoServerIntf-IZemoServer"));
}

TEST_F(ExchangeRequest, DeparturesFromTheClientDialectAreListed)
{
    // Inline object with one field, parameters out of order, no header, unquoted action, no charset.
    const std::string body = requestXml(
        "GetPeriodState",
        intParam("ErrCode", 0) + "<PeriodData xsi:type=\"NS3:TPeriodData\">" + intParam("per_ID_State", 0)
            + "</PeriodData>" + strParam("errmsg", "") + intParam("Bogus", 1),
        {}, std::nullopt);
    // The SOAPAction is unquoted and the bare "text/xml" content type gives no charset.
    const HttpResult r = post(ex.port(), "/soap/IZemoServer", "urn:ZemoServerIntf-IZemoServer#GetPeriodState", body, "text/xml");
    EXPECT_EQ(r.status, 200);
    const QStringList problems = ex.calls().front().wireProblems;
    const QStringList expected = {
        "Content-Type \"text/xml\" does not state charset utf-8",
        "SOAPAction urn:ZemoServerIntf-IZemoServer#GetPeriodState is not in double quotes",
        "PeriodData is sent inline, not as a multi-reference value",
        "PeriodData: field per_ID_Period missing",
        "parameter ErrMsg is spelled errmsg",
        "unknown parameter Bogus",
        "parameters out of declaration order: ErrCode, PeriodData, errmsg",
        "no TTraderHeader header",
    };
    // Each listed problem must appear, but other entries are allowed too.
    for (const QString &p : expected)
        EXPECT_TRUE(problems.contains(p)) << p.toStdString() << "\n in: " << problems.join("\n").toStdString();
    EXPECT_FALSE(ex.wireProblems().isEmpty());
    // The exchange-wide list prefixes each entry with the method name.
    EXPECT_TRUE(ex.wireProblems().front().startsWith("GetPeriodState: "));
}

TEST_F(ExchangeRequest, StrictDialectFaultsOnWireProblems)
{
    // In strict mode a dialect problem turns the answer into a fault, still sent with HTTP 200. A
    // request in the proper dialect is still answered normally.
    ex.setStrictDialect(true);
    const HttpResult sloppy = post(ex.port(), "/soap/IZemoServer", kLogOffAction,
                                   requestXml("User_LogOff", kLogOffParams, {}, std::nullopt));
    EXPECT_EQ(sloppy.status, 200);
    EXPECT_NE(faultString(sloppy).find("no TTraderHeader header"), std::string::npos);

    const HttpResult proper = call(ex.port(), "User_LogOff", kLogOffParams);
    EXPECT_EQ(text(child(Reply(proper.body).response(), "ErrCode")), "0");
}

TEST_F(ExchangeRequest, ReadErrorsAnswerAsTheServerDoes)
{
    // Each fault text is checked as a prefix of the faultstring, so anything the server adds after
    // it does not matter.
    struct Case { const char *what; std::string body; std::string fault; };
    const std::vector<Case> cases = {
        {"empty integer", requestXml("User_LogOff", "<ErrCode xsi:type=\"xsd:int\"/>" + strParam("ErrMsg", "")),
         "'' is not a valid integer value"},
        {"text in integer", requestXml("User_LogOff", "<ErrCode xsi:type=\"xsd:int\">x</ErrCode>" + strParam("ErrMsg", "")),
         "'x' is not a valid integer value"},
        {"integer out of range", requestXml("User_LogOff", intParam("ErrCode", 4294967296LL) + strParam("ErrMsg", "")),
         "'4294967296' is not a valid integer value"},
        {"decimal comma", requestXml("GetDealsCount", dblParam("p_SumDeals", "1,5")), "'1,5' is not a valid floating point value"},
        {"bad field in object", periodRequest("<NS3:TPeriodData id=\"2\" xsi:type=\"NS3:TPeriodData\">"
                                              + dblParam("per_Time_Begin", "") + "</NS3:TPeriodData>"),
         "'' is not a valid floating point value"},
        {"bad header field", withSessionId("abc"),
         "'abc' is not a valid integer value"},
        {"missing reference", periodRequest({}), "Reference #2 not found"},
        {"unknown method", requestXml("Buy_Everything", kLogOffParams),
         "No method named 'Buy_Everything' is supported by interface 'IZemoServer'"},
        {"wrong encodingStyle", requestXml("User_LogOff", "<ErrCode SOAP-ENV:encodingStyle=\"urn:other\" xsi:type=\"xsd:int\">0</ErrCode>"),
         "Unsupported SOAP encodingStyle urn:other"},
        {"not XML", "<SOAP-ENV:Envelope", "Malformed request"},
        {"no body", "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "No SOAP Body"},
    };
    for (const Case &c : cases) {
        // The method part of the action is "X" in every case; it is not looked at when routing, so
        // the body alone decides the outcome.
        const std::string action = "\"urn:ZemoServerIntf-IZemoServer#X\"";
        const HttpResult r = post(ex.port(), "/soap/IZemoServer", action, c.body);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(faultString(r).rfind(c.fault, 0), 0u) << c.what << ": " << faultString(r);
    }
}

TEST_F(ExchangeRequest, NilNumberIsAcceptedAndAMustUnderstandHeaderIsNot)
{
    // A nil ErrCode is read as no value and the call still succeeds.
    const HttpResult nil = call(ex.port(), "User_LogOff", "<ErrCode xsi:nil=\"true\"/>" + strParam("ErrMsg", ""));
    EXPECT_EQ(text(child(Reply(nil.body).response(), "ErrCode")), "0");

    std::string body = requestXml("User_LogOff", kLogOffParams);
    // An unknown header marked mustUnderstand="1" is placed in front of the closing header tag,
    // and it must produce a MustUnderstand fault.
    body.insert(body.find("</SOAP-ENV:Header>"), "<Other mustUnderstand=\"1\" xmlns=\"urn:else\"/>");
    const HttpResult mu = post(ex.port(), "/soap/IZemoServer", kLogOffAction, body);
    const Reply reply(mu.body);
    EXPECT_EQ(text(child(reply.response(), "faultcode")), "SOAP-ENV:MustUnderstand");
}

TEST_F(ExchangeRequest, SoapVersionOtherThan11IsAVersionMismatch)
{
    std::string body = requestXml("User_LogOff", kLogOffParams);
    // 41 is the length of the SOAP 1.1 envelope URI, which is swapped here for the SOAP 1.2 one.
    body.replace(body.find("http://schemas.xmlsoap.org/soap/envelope/"), 41, "http://www.w3.org/2003/05/soap-envelope");
    const HttpResult r = post(ex.port(), "/soap/IZemoServer", kLogOffAction, body);
    EXPECT_EQ(text(child(Reply(r.body).response(), "faultcode")), "SOAP-ENV:VersionMismatch");
}

TEST_F(ExchangeRequest, RoutingBySoapActionThenByPath)
{
    const std::string body = requestXml("User_LogOff", kLogOffParams);
    struct Case { const char *path; std::string action; int status; bool soapFault; };
    const std::vector<Case> cases = {
        // The namespace part decides; the path and the method part are not looked at.
        {"/soap/Anything", "\"urn:ZemoServerIntf-IZemoServer#Whatever\"", 200, false},
        // Without SOAPAction the last path segment names the interface, in any case.
        {"/soap/izemoserver", "", 200, false},
        {"/soap/IZemoServer", "\"\"", 200, false},
        {"/soap/IOther", "", 500, true},
        {"/soap/IZemoServer", "\"urn:Wrong-IZemoServer#User_LogOff\"", 500, true},
        {"/other/IZemoServer", kLogOffAction, 404, false},
    };
    for (const Case &c : cases) {
        const HttpResult r = post(ex.port(), c.path, c.action, body);
        ASSERT_TRUE(r.ok) << c.path;
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.action;
        if (c.soapFault) {
            EXPECT_NE(r.body.find("<faultcode>SOAP-ENV:Server</faultcode>"), std::string::npos) << c.path;
        }
    }
    // callCount equals the number of cases, so every request here, including the 500 and 404 ones,
    // is recorded as a User_LogOff call.
    EXPECT_EQ(ex.callCount("User_LogOff"), static_cast<int>(cases.size()));
    // The fourth case, /soap/IOther with no action, is recorded with an empty interface name.
    EXPECT_EQ(ex.calls()[3].interfaceName, QString());
}

TEST_F(ExchangeRequest, ArrayParameterItemsAreRead)
{
    std::string goods;
    // Two goods with ids #3 and #4 are sent as separate multi-reference objects. The demand's
    // array refers to them through item hrefs.
    for (int id : {3, 4})
        goods += "<NS3:TGoodInfo id=\"" + std::to_string(id) + "\" xsi:type=\"NS3:TGoodInfo\">" + intParam("p_ID_GOOD", 700 + id)
            + "</NS3:TGoodInfo>";
    const std::string demand = "<NS3:TDemandInfo id=\"2\" xsi:type=\"NS3:TDemandInfo\">" + intParam("p_ID_Demand", 55)
        + "<p_Arr_TGoodInfo xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS3:TGoodInfo[2]\"><item href=\"#3\"/>"
          "<item href=\"#4\"/></p_Arr_TGoodInfo></NS3:TDemandInfo>";
    call(ex.port(), "AddOppositeDemand",
         "<v_DemandInfo href=\"#2\"/>" + intParam("p_ID_GOOD_NEW", 0) + intParam("p_ID_Demand_NEW", 0)
             + strParam("ErrMsg", "") + intParam("ErrCode", 0),
         demand + goods);
    const SoapRequest rq = ex.calls().front();
    const SoapNode *d = rq.param("v_DemandInfo");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->childInt("p_ID_Demand"), 55);
    const SoapNode *arr = d->child("p_Arr_TGoodInfo");
    ASSERT_TRUE(arr);
    ASSERT_EQ(arr->children.size(), 2u);
    // The second array item resolves to good 704, which shows the hrefs are followed in order.
    EXPECT_EQ(arr->children[1].childInt("p_ID_GOOD"), 704);
    // The arrayType attribute is stored under its local name, while its value keeps the NS3
    // prefix.
    EXPECT_EQ(arr->attributes.value("arrayType"), QStringLiteral("NS3:TGoodInfo[2]"));
}
