// The shape of the exchange's replies: the production server's dialect, read back with plain pugixml.
#include "ExchangeTestSupport.h"
#include "TestExchange.h"

#include <gtest/gtest.h>

using namespace testexchange;
using namespace exchangetest;

namespace {

// Fixture starting a fresh exchange per test; wire style and handlers set in one test do not reach
// the next.
class ExchangeWire : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(ex.start()); }

    TestExchange ex;
};

std::string periodStateParams()
{
    // PeriodData is sent as a reference to id 2, which periodDataRef supplies as a separate
    // element.
    return "<PeriodData href=\"#2\"/>" + strParam("ErrMsg", "") + intParam("ErrCode", 0);
}

std::string periodDataRef()
{
    // The referenced TPeriodData with id 2, NS3 prefix and matching xsi:type, carrying only two
    // fields.
    return "<NS3:TPeriodData id=\"2\" xsi:type=\"NS3:TPeriodData\">" + intParam("per_ID_Period", 0)
        + intParam("per_ID_State", 0) + "</NS3:TPeriodData>";
}

// A TDemandInfo with `goods` goods, every other field at zero.
SoapValue demand(const ClassRegistry &classes, int goods)
{
    // defaults() gives every declared field its default value; only the fields set below differ.
    SoapValue d = SoapValue::defaults(classes, "TDemandInfo");
    d.set("p_ID_Demand", 9001).set("p_NAME_GOOD", QStringLiteral("Пиловочник сосновый"));
    SoapValue arr = SoapValue::array("TGoodInfo");
    for (int i = 0; i < goods; ++i) {
        SoapValue g = SoapValue::defaults(classes, "TGoodInfo");
        // Good i gets id 500 + i and lot value 12.5 × (i + 1): 12.5 for the first good and 25 for
        // the second.
        g.set("p_ID_GOOD", 500 + i).set("p_LOT_VALUE", 12.5 * (i + 1));
        arr.append(g);
    }
    d.set("p_Arr_TGoodInfo", arr);
    return d;
}

} // namespace

TEST_F(ExchangeWire, PlainReplyHasTheServerEnvelope)
{
    const HttpResult r = call(ex.port(), "Get_Sessions", intParam("id_session_type", 7) + intParam("ErrCode", 0)
                                                             + strParam("ErrMsg", "") + strParam("Ses_Response", ""));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/xml");
    // rfind(…, 0) checks a prefix: the declaration, with no encoding, comes first in the body.
    EXPECT_EQ(r.body.rfind("<?xml version=\"1.0\"?>", 0), 0u) << "declaration without encoding first";

    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    EXPECT_EQ(local(reply.envelope()), "Envelope");
    EXPECT_EQ(nsOf(reply.envelope()), kEnvNs);
    // With no header set, the envelope has no Header element.
    EXPECT_FALSE(reply.header());
    // The D7 runtime writes Body's encodingStyle with namespace and value swapped.
    EXPECT_STREQ(reply.body().attribute("SOAP-ENC:encodingStyle").value(), "http://schemas.xmlsoap.org/soap/envelope/");
    EXPECT_FALSE(reply.body().attribute("SOAP-ENV:encodingStyle"));

    const pugi::xml_node resp = reply.response();
    EXPECT_EQ(local(resp), "Get_SessionsResponse");
    EXPECT_EQ(nsOf(resp), kServerNs);
    // The prefix taken from the response's qualified name resolves to the server namespace.
    EXPECT_EQ(resolvePrefix(resp, std::string(resp.name()).substr(0, std::string(resp.name()).find(':'))), kServerNs);
    EXPECT_TRUE(resp.attribute(("xmlns:" + std::string(resp.name()).substr(0, std::string(resp.name()).find(':'))).c_str()))
        << "D7 declares the response prefix on the response element";
    // return comes first, then the outputs in their declared order.
    EXPECT_EQ(childNames(resp), (std::vector<std::string>{"return", "ErrCode", "ErrMsg", "Ses_Response"}));
    EXPECT_EQ(text(child(resp, "return")), "true");
    EXPECT_EQ(xsiType(child(resp, "return")), (std::pair<std::string, std::string>{"http://www.w3.org/2001/XMLSchema", "boolean"}));
    EXPECT_EQ(text(child(resp, "ErrCode")), "0");
    EXPECT_EQ(xsiType(child(resp, "ErrMsg")).second, "string");
    // An empty string goes out as an element with no children and no text.
    EXPECT_TRUE(elements(child(resp, "ErrMsg")).empty());
    EXPECT_TRUE(std::string(child(resp, "ErrMsg").text().get()).empty());
}

TEST_F(ExchangeWire, ObjectOutputIsAMultiRefValueAfterTheResponse)
{
    ex.setWireStyle(WireStyle::xe());
    const HttpResult r = call(ex.port(), "GetPeriodState", periodStateParams(), periodDataRef());
    ASSERT_TRUE(r.ok);
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    const pugi::xml_node resp = reply.response();
    // The XE order differs from the plain reply: the object output comes before ErrMsg and
    // ErrCode.
    EXPECT_EQ(childNames(resp), (std::vector<std::string>{"return", "PeriodData", "ErrMsg", "ErrCode"}));

    const pugi::xml_node accessor = child(resp, "PeriodData");
    // The accessor holds only href; the value itself is the Body's second child, with id 1.
    EXPECT_STREQ(accessor.attribute("href").value(), "#1");
    EXPECT_TRUE(elements(accessor).empty());
    EXPECT_FALSE(accessor.attribute("xsi:type"));

    const auto bodyChildren = elements(reply.body());
    ASSERT_EQ(bodyChildren.size(), 2u);
    const pugi::xml_node obj = bodyChildren[1];
    EXPECT_EQ(obj, reply.deref(accessor));
    EXPECT_EQ(local(obj), "TPeriodData");
    EXPECT_EQ(nsOf(obj), kClassesNs);
    EXPECT_STREQ(obj.attribute("id").value(), "1");
    EXPECT_EQ(xsiType(obj), (std::pair<std::string, std::string>{kClassesNs, "TPeriodData"}));
    // The first attribute is id, so it is written before xsi:type.
    EXPECT_EQ(std::string(obj.first_attribute().name()), "id") << "id comes before xsi:type";
    // The classes' prefix is declared on Body.
    const std::string prefix = std::string(obj.name()).substr(0, std::string(obj.name()).find(':'));
    EXPECT_STREQ(reply.body().attribute(("xmlns:" + prefix).c_str()).value(), kClassesNs.c_str());

    QStringList fields;
    for (const std::string &n : childNames(obj))
        fields << QString::fromStdString(n);
    QStringList declared;
    for (const FieldDef &f : ex.classes().find("TPeriodData")->fields)
        declared << f.name;
    // The object's children match the class registry's fields exactly, in the same order.
    EXPECT_EQ(fields, declared);
    EXPECT_EQ(text(child(obj, "per_ID_State")), "3");
    EXPECT_EQ(xsiType(child(obj, "per_Time_Length")).second, "double");
}

TEST_F(ExchangeWire, ReplyHeaderUsesUpTheFirstIdAndPrefix)
{
    ex.on("GetPeriodState", [](const SoapRequest &, Market &) {
        // The header object is built without a namespace, yet it comes out in the interface
        // namespace.
        SoapValue h = SoapValue::object("TTraderHeader");
        h.set("ID_Naprav", 2);
        return SoapReply::standard().setHeader(h);
    });
    const HttpResult r = call(ex.port(), "GetPeriodState", periodStateParams(), periodDataRef());
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    const pugi::xml_node header = reply.header();
    ASSERT_TRUE(header);
    EXPECT_STREQ(header.attribute("SOAP-ENV:encodingStyle").value(), kEncNs.c_str());
    const pugi::xml_node th = elements(header).at(0);
    // Numbering shifts when a header exists: the header takes NS1 and, though it has no id, uses
    // up id 1.
    EXPECT_EQ(std::string(th.name()), "NS1:TTraderHeader");
    EXPECT_EQ(nsOf(th), kIntfNs);
    EXPECT_FALSE(th.attribute("id"));
    EXPECT_EQ(text(child(th, "ID_Naprav")), "2");
    EXPECT_EQ(std::string(reply.response().name()), "NS2:GetPeriodStateResponse");
    // So the response gets NS2, and the object gets id 2 with NS3.
    EXPECT_STREQ(child(reply.response(), "PeriodData").attribute("href").value(), "#2");
    EXPECT_EQ(local(reply.byId("2")), "TPeriodData");
    EXPECT_EQ(std::string(reply.byId("2").name()).substr(0, 4), "NS3:");
}

TEST_F(ExchangeWire, ObjectPlacementFollowsTheStyle)
{
    struct Case { WireStyle::Refs refs; const char *name; };
    // Each case sets only refs and keeps the default dialect; deref must find the object in every
    // placement.
    for (const Case c : {Case{WireStyle::Refs::BodyAfterResponse, "body"}, Case{WireStyle::Refs::InsideResponse, "inside"},
                         Case{WireStyle::Refs::Inline, "inline"}}) {
        WireStyle style;
        style.refs = c.refs;
        ex.setWireStyle(style);
        const HttpResult r = call(ex.port(), "GetPeriodState", periodStateParams(), periodDataRef());
        Reply reply(r.body);
        ASSERT_TRUE(reply.parsed()) << c.name;
        const pugi::xml_node resp = reply.response();
        const pugi::xml_node accessor = child(resp, "PeriodData");
        const pugi::xml_node obj = reply.deref(accessor);
        ASSERT_TRUE(obj) << c.name;
        EXPECT_EQ(xsiType(obj), (std::pair<std::string, std::string>{kClassesNs, "TPeriodData"})) << c.name;
        EXPECT_EQ(text(child(obj, "per_ID_Type_Period")), "1") << c.name;
        switch (c.refs) {
        case WireStyle::Refs::BodyAfterResponse:
            EXPECT_EQ(obj.parent(), reply.body());
            break;
        case WireStyle::Refs::InsideResponse:
            EXPECT_EQ(obj.parent(), resp);
            // InsideResponse writes the object as a response child just before the accessor that
            // points to it.
            EXPECT_EQ(obj.next_sibling(), accessor) << "the object comes just before its accessor";
            EXPECT_EQ(childNames(resp), (std::vector<std::string>{"return", "TPeriodData", "PeriodData", "ErrMsg", "ErrCode"}));
            break;
        case WireStyle::Refs::Inline:
            // Inline makes the accessor the object itself, with no id, and Body holds only the
            // response.
            EXPECT_EQ(obj, accessor);
            EXPECT_FALSE(accessor.attribute("id"));
            EXPECT_EQ(elements(reply.body()).size(), 1u);
            break;
        }
    }
}

TEST_F(ExchangeWire, XeDialectDeclaresTheResponsePrefixOnBody)
{
    WireStyle style;
    style.dialect = WireStyle::Dialect::XE;
    // charsetInContentType adds a quoted charset to the content type.
    style.charsetInContentType = true;
    ex.setWireStyle(style);
    const HttpResult r = call(ex.port(), "ResetConnsection", intParam("ErrCode", 0) + strParam("ErrMsg", ""));
    EXPECT_EQ(r.contentType, "text/xml; charset=\"utf-8\"");
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    // Unlike the D7 form, XE writes encodingStyle under SOAP-ENV with the encoding namespace as
    // its value.
    EXPECT_STREQ(reply.body().attribute("SOAP-ENV:encodingStyle").value(), kEncNs.c_str());
    const pugi::xml_node resp = reply.response();
    EXPECT_EQ(nsOf(resp), kServerNs);
    // The response prefix is declared on Body, not on the response element.
    EXPECT_FALSE(resp.attribute("xmlns:NS1"));
    EXPECT_STREQ(reply.body().attribute("xmlns:NS1").value(), kServerNs.c_str());
}

TEST_F(ExchangeWire, NestedArrayOfObjectsIsMultiRefInPreOrder)
{
    ex.setWireStyle(WireStyle::xe());
    // Two goods, so the nested array produces two more multi-ref objects.
    const SoapValue d = demand(ex.classes(), 2);
    ex.on("GetDemandInfo", SoapReply::ok().set("v_DemandInfo", d));
    const HttpResult r = call(ex.port(), "GetDemandInfo", intParam("p_ID_Demand", 9001));
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    const pugi::xml_node resp = reply.response();
    EXPECT_EQ(childNames(resp), (std::vector<std::string>{"return", "v_DemandInfo", "v_PaymentCondition",
                                                          "v_DeliveryPeriod", "ErrMsg", "ErrCode"}));
    // Ids go in pre-order: the demand is 1, its goods 2 and 3, then the later object outputs 4 and
    // 5.
    EXPECT_STREQ(child(resp, "v_DemandInfo").attribute("href").value(), "#1");
    EXPECT_STREQ(child(resp, "v_PaymentCondition").attribute("href").value(), "#4");
    EXPECT_STREQ(child(resp, "v_DeliveryPeriod").attribute("href").value(), "#5");

    const pugi::xml_node info = reply.byId("1");
    EXPECT_EQ(childNames(info).size(), 53u);
    EXPECT_EQ(qtext(child(info, "p_NAME_GOOD")), QStringLiteral("Пиловочник сосновый"));
    const pugi::xml_node arr = child(info, "p_Arr_TGoodInfo");
    // An array is typed SOAP-ENC:Array, and arrayType gives the item class and length.
    EXPECT_EQ(xsiType(arr), (std::pair<std::string, std::string>{kEncNs, "Array"}));
    const std::string arrayType = arr.attribute("SOAP-ENC:arrayType").value();
    const auto colon = arrayType.find(':');
    // The arrayType prefix must resolve, from the array element, to the classes namespace.
    EXPECT_EQ(resolvePrefix(arr, arrayType.substr(0, colon)), kClassesNs);
    EXPECT_EQ(arrayType.substr(colon + 1), "TGoodInfo[2]");
    const auto items = elements(arr);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(local(items[0]), "item");
    EXPECT_STREQ(items[0].attribute("href").value(), "#2");
    EXPECT_STREQ(items[1].attribute("href").value(), "#3");
    EXPECT_EQ(text(child(reply.byId("3"), "p_ID_GOOD")), "501");
    // 12.5 × 2 = 25, written with no fractional part.
    EXPECT_EQ(text(child(reply.byId("3"), "p_LOT_VALUE")), "25");
    EXPECT_EQ(local(reply.byId("4")), "TPaymentCondition");
    EXPECT_EQ(local(reply.byId("5")), "TDeliveryPeriod");
    // Body order: response, then the objects as they were written.
    std::vector<std::string> ids;
    for (pugi::xml_node n : elements(reply.body()))
        ids.push_back(n.attribute("id").value());
    // The response has no id, so the first entry is empty; the objects follow in the order they
    // were written.
    EXPECT_EQ(ids, (std::vector<std::string>{"", "1", "2", "3", "4", "5"}));
}

TEST_F(ExchangeWire, EmptyArrayHasLengthZeroAndNoItems)
{
    ex.on("GetDemandInfo", SoapReply::ok().set("v_DemandInfo", demand(ex.classes(), 0)));
    const HttpResult r = call(ex.port(), "GetDemandInfo", intParam("p_ID_Demand", 9001));
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    const pugi::xml_node arr = child(reply.byId("1"), "p_Arr_TGoodInfo");
    EXPECT_TRUE(elements(arr).empty());
    const std::string arrayType = arr.attribute("SOAP-ENC:arrayType").value();
    // An empty array still has an arrayType, with length 0 and no item elements.
    EXPECT_EQ(arrayType.substr(arrayType.find(':') + 1), "TGoodInfo[0]");
}

TEST_F(ExchangeWire, OmittedExtraAndNilElements)
{
    SoapValue period = SoapValue::defaults(ex.classes(), "TPeriodData");
    // Removing a field drops its element from the object; the count below is one field fewer.
    period.remove("per_Cur_Time");
    // omit and omitReturn drop declared outputs, and extra adds an undeclared one after the
    // declared outputs.
    ex.on("GetPeriodState", SoapReply::ok().set("PeriodData", period).omit("ErrMsg").omitReturn().extra("Unexpected", 5)
                                .withStyle(WireStyle::xe()));
    const HttpResult r = call(ex.port(), "GetPeriodState", periodStateParams(), periodDataRef());
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    EXPECT_EQ(childNames(reply.response()), (std::vector<std::string>{"PeriodData", "ErrCode", "Unexpected"}));
    const pugi::xml_node obj = reply.deref(child(reply.response(), "PeriodData"));
    EXPECT_EQ(childNames(obj).size(), 17u);
    EXPECT_FALSE(child(obj, "per_Cur_Time"));

    // A nil value goes out as the accessor with xsi:nil="true" and no object.
    ex.on("GetPeriodState", SoapReply::ok().set("PeriodData", SoapValue::nil()));
    const Reply nilReply(call(ex.port(), "GetPeriodState", periodStateParams(), periodDataRef()).body);
    EXPECT_STREQ(child(nilReply.response(), "PeriodData").attribute("xsi:nil").value(), "true");
}

TEST_F(ExchangeWire, TextIsEscapedAndForbiddenCharactersDropped)
{
    // The message holds markup characters, CR LF, a tab and \x01, which XML 1.0 does not allow.
    const QString message = QStringLiteral("Цена < 5 & \"лот\" > 3\r\nстрока\tдва\x01");
    ex.on("User_LogOff", SoapReply::error(12, message));
    const HttpResult r = call(ex.port(), "User_LogOff", intParam("ErrCode", 0) + strParam("ErrMsg", ""));
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    // Markup characters, CR LF and the tab come back intact; only \x01 is dropped.
    EXPECT_EQ(qtext(child(reply.response(), "ErrMsg")), QStringLiteral("Цена < 5 & \"лот\" > 3\r\nстрока\tдва"));
    EXPECT_EQ(text(child(reply.response(), "ErrCode")), "12");
    EXPECT_EQ(text(child(reply.response(), "return")), "false");
}

TEST_F(ExchangeWire, ScalarsAreFormattedByTheDeclaredType)
{
    // Values are written according to the output's declared type, not the C++ type given to set().
    ex.on("GetDealsCount", SoapReply::ok()
                               .set("p_Count", 3)
                               .set("p_SumDeals", 1234567.891)
                               .set("p_SumLotValue", 2)        // an int into a double
                               .set("ErrCode", "не число"));   // text goes out as given
    const HttpResult r = call(ex.port(), "GetDealsCount",
                              intParam("p_Own_Sign", 1) + strParam("p_Code_Ed_Izm", "") + strParam("p_Code_Val_Out", "000")
                                  + intParam("p_Count", 0) + dblParam("p_SumDeals", "0") + dblParam("p_SumLotValue", "0")
                                  + strParam("ErrMsg", "") + intParam("ErrCode", 0));
    Reply reply(r.body);
    ASSERT_TRUE(reply.parsed());
    const pugi::xml_node resp = reply.response();
    EXPECT_EQ(childNames(resp), (std::vector<std::string>{"return", "p_Count", "p_SumDeals", "p_SumLotValue", "ErrMsg", "ErrCode"}));
    // The double goes out in full decimal form, not in exponent form.
    EXPECT_EQ(text(child(resp, "p_SumDeals")), "1234567.891");
    EXPECT_EQ(text(child(resp, "p_SumLotValue")), "2");
    // An int set into a double output is written as "2" and still typed double.
    EXPECT_EQ(xsiType(child(resp, "p_SumLotValue")).second, "double");
    EXPECT_EQ(qtext(child(resp, "ErrCode")), QStringLiteral("не число"));
    // Text set into an int output is sent as given but keeps the declared int type.
    EXPECT_EQ(xsiType(child(resp, "ErrCode")).second, "int");
}
