// The envelope codec: the request as the server's Delphi clients write it, and the replies in
// the server's dialects (objects under Body or inside the response, inline, old schema
// namespaces, nil, faults in 200 and 500, broken bodies).

#include "TestRecords.h"
#include "TestSupport.h"

#include "soap/LongText.h"
#include "soap/SoapCodec.h"
#include "soap/SoapErrors.h"

#include <QFile>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Reads a file from the directory the build passes as SOAP_FIXTURES_DIR; a missing file is a
// non-fatal failure and yields an empty array.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(SOAP_FIXTURES_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "fixture missing: " << name;
    return f.readAll();
}

// Builds a slash-separated path from the element up to the root, stopping at the document node,
// for use in failure messages.
std::string describe(pugi::xml_node n)
{
    std::string path;
    for (; n && n.type() == pugi::node_element; n = n.parent())
        path = "/" + std::string(n.name()) + path;
    return path;
}

// Joins only the node's own text and CDATA children, so text deeper down is compared at its own
// level.
std::string textOf(pugi::xml_node n)
{
    std::string t;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            t += c.value();
    return t;
}

// Element names (with prefixes), attributes in order, text and child order must agree.
void expectSameXml(pugi::xml_node want, pugi::xml_node got)
{
    // Names include their prefixes, so a changed prefix fails; on a mismatch this fatal assertion
    // returns from this level only, and sibling elements are still compared.
    ASSERT_STREQ(want.name(), got.name()) << describe(got);
    std::vector<std::pair<std::string, std::string>> wa, ga;
    for (auto a : want.attributes())
        wa.emplace_back(a.name(), a.value());
    for (auto a : got.attributes())
        ga.emplace_back(a.name(), a.value());
    EXPECT_EQ(wa, ga) << describe(got);
    EXPECT_EQ(textOf(want), textOf(got)) << describe(got);
    pugi::xml_node w = want.first_child(), g = got.first_child();
    // Skips text, comments and other non-elements so element children pair up by position; text
    // was already compared above.
    auto skipText = [](pugi::xml_node n) {
        while (n && n.type() != pugi::node_element)
            n = n.next_sibling();
        return n;
    };
    // Walks both child lists in step; whichever side still has an element afterwards has more
    // children than the other.
    for (w = skipText(w), g = skipText(g); w && g; w = skipText(w.next_sibling()), g = skipText(g.next_sibling()))
        expectSameXml(w, g);
    EXPECT_FALSE(w) << "missing element " << (w ? w.name() : "") << " in " << describe(got);
    EXPECT_FALSE(g) << "unexpected element " << (g ? g.name() : "") << " in " << describe(got);
}

// The wanted fixture must parse; if the produced body does not, the parser's reason, its offset
// and the whole body are shown.
void expectSameXml(const QByteArray &want, const QByteArray &got)
{
    pugi::xml_document wd, gd;
    ASSERT_TRUE(wd.load_buffer(want.constData(), want.size()));
    const auto r = gd.load_buffer(got.constData(), got.size());
    ASSERT_TRUE(r) << r.description() << " at " << r.offset << "\n" << got.constData();
    expectSameXml(wd.document_element(), gd.document_element());
}

// Storage for every PlaceOrder parameter, in the operation's order.
struct PlaceOrderArgs
{
    QString account;
    int qty = 0;
    double price = 0;
    bool confirmed = false;
    TTestRecord order;
    TTestOther other;
    QString note;
    QString errMsg;
    int errCode = 0;

    // In-values are copied into the list, while objects and Var parameters go in as pointers into
    // this struct; the struct must outlive the list, and the reader writes straight into these
    // members.
    TArgs args()
    {
        return {account, qty, price, confirmed, &order, &other, &note, &errMsg, &errCode};
    }
};

PlaceOrderArgs goldenArgs()
{
    PlaceOrderArgs a;
    // Mixes characters that XML escapes, a control character, CRLF, a lone surrogate and U+FFFF;
    // the writer test expects each of them escaped or dropped.
    a.account = QStringLiteral("ACC <7> & \"q\" Ж") + QChar(0x01) + QStringLiteral("end\r\nx") + QChar(0xD800)
        + QChar(0xFFFF);
    a.qty = 100;
    a.price = 101.25;
    a.confirmed = false;
    a.order.Count = 3;
    // 1e20 and 1.5e-7 are written in exponent form, as the FormatDouble table shows.
    a.order.Price = 1e20;
    a.order.Active = true;
    a.order.Items.resize(2);
    a.order.Items[0].Id = 1;
    a.order.Items[0].Name = QStringLiteral("a");
    a.order.Items[0].Qty = 0.5;
    a.order.Items[1].Id = 2;
    a.order.Items[1].Name = QStringLiteral("b");
    a.order.Items[1].Qty = 1.5e-7;
    a.order.Note = QStringLiteral("n");
    a.other.Code = -5;
    a.other.Text = QStringLiteral("t");
    return a;
}

} // namespace

// ---------------------------------------------------------------- writer

TEST(SoapWriter, MatchesTheDelphiClientRequest)
{
    PlaceOrderArgs a = goldenArgs();
    TTestHeader header;
    header.ID_Trader = 7;
    header.SessionKey = QStringLiteral("k&y");
    const QByteArray body = soap::writeRequest(QString::fromLatin1(kTestNS), placeOrderOp(), a.args(), {&header});

    // The body starts with a declaration that names no encoding.
    EXPECT_TRUE(body.startsWith("<?xml version=\"1.0\"?>")) << body.left(40).constData();
    expectSameXml(fixture("request_place_order.xml"), body);
    // Escapes as written, dropped characters really gone, non-ASCII as UTF-8.
    EXPECT_TRUE(body.contains("ACC &lt;7&gt; &amp; \"q\" \xD0\x96" "end&#13;\nx</Account>")) << body.constData();
    EXPECT_FALSE(body.contains('\x01'));
    // These three bytes would be U+FFFF in UTF-8.
    EXPECT_FALSE(body.contains("\xEF\xBF\xBF"));
}

TEST(SoapWriter, WithoutHeaderNumbersFromOne)
{
    PlaceOrderArgs a = goldenArgs();
    a.order.Items.clear();
    // Without headers, no Header element is written.
    const QByteArray body = soap::writeRequest(QString::fromLatin1(kTestNS), placeOrderOp(), a.args());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(body.constData(), body.size()));
    const auto env = doc.document_element();
    EXPECT_FALSE(env.child("SOAP-ENV:Header"));
    const auto bodyEl = env.child("SOAP-ENV:Body");
    // The records' namespace is declared on Body as NS2, and the service namespace on the method
    // as NS1.
    EXPECT_STREQ(bodyEl.attribute("xmlns:NS2").value(), "urn:TestClasses");
    const auto method = bodyEl.child("NS1:PlaceOrder");
    ASSERT_TRUE(method);
    EXPECT_STREQ(method.attribute("xmlns:NS1").value(), kTestNS);
    // Objects are numbered from 1 in parameter order and referred to by href.
    EXPECT_STREQ(method.child("Order").attribute("href").value(), "#1");
    EXPECT_STREQ(method.child("Other").attribute("href").value(), "#2");
    const auto rec = bodyEl.child("NS2:TTestRecord");
    EXPECT_STREQ(rec.attribute("id").value(), "1");
    EXPECT_STREQ(rec.attribute("xsi:type").value(), "NS2:TTestRecord");
    const auto items = rec.child("Items");
    // An empty array is still written, with a zero count and no items.
    EXPECT_STREQ(items.attribute("SOAP-ENC:arrayType").value(), "NS2:TTestItem[0]");
    EXPECT_FALSE(items.first_child());
    EXPECT_STREQ(bodyEl.child("NS2:TTestOther").attribute("id").value(), "2");
}

TEST(SoapWriter, NilObjectAndSharedObject)
{
    static const TOperationDesc op{"Twice",
                                   {{"A", TParamType::Object, TParamDir::In, &TTestOther::staticClassInfo()},
                                    {"B", TParamType::Object, TParamDir::In, &TTestOther::staticClassInfo()},
                                    {"C", TParamType::Object, TParamDir::Var, &TTestOther::staticClassInfo()}}};
    TTestOther o;
    // The cast makes the third entry a null record pointer rather than a bare nullptr; a null Var
    // object is expected to be written as xsi:nil.
    const QByteArray body = soap::writeRequest(QStringLiteral("urn:x"), op, {&o, &o, static_cast<TRemotable *>(nullptr)});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(body.constData(), body.size()));
    const auto bodyEl = doc.document_element().child("SOAP-ENV:Body");
    const auto method = bodyEl.child("NS1:Twice");
    // The same object passed twice is written once, and both parameters refer to id 1.
    EXPECT_STREQ(method.child("A").attribute("href").value(), "#1");
    EXPECT_STREQ(method.child("B").attribute("href").value(), "#1");
    EXPECT_STREQ(method.child("C").attribute("xsi:nil").value(), "true");
    // Counts the records at Body level: one for the shared object and none for the null one.
    int objects = 0;
    for (auto c : bodyEl.children())
        objects += std::string(c.name()) == "NS2:TTestOther";
    EXPECT_EQ(objects, 1);
}

TEST(SoapWriter, RejectsArgumentsThatDoNotMatch)
{
    PlaceOrderArgs a = goldenArgs();
    TArgs args = a.args();
    // Gives eight arguments for nine parameters.
    TArgs tooFew(args.begin(), args.end() - 1);
    EXPECT_THROW(soap::writeRequest(QStringLiteral("urn:x"), placeOrderOp(), tooFew), Exception);
    TArgs byValueIo = args;
    byValueIo[8] = 0; // ErrCode is io: must be a pointer
    EXPECT_THROW(soap::writeRequest(QStringLiteral("urn:x"), placeOrderOp(), byValueIo), Exception);
    TArgs wrongType = args;
    wrongType[1] = QStringLiteral("100");
    EXPECT_THROW(soap::writeRequest(QStringLiteral("urn:x"), placeOrderOp(), wrongType), Exception);
    TArgs wrongClass = args;
    // Passes an object of another record type where Order's class is expected.
    wrongClass[4] = static_cast<TRemotable *>(&a.other);
    EXPECT_THROW(soap::writeRequest(QStringLiteral("urn:x"), placeOrderOp(), wrongClass), Exception);
    // In-parameters may also come by pointer.
    TArgs byPointer = args;
    byPointer[1] = &a.qty;
    EXPECT_NO_THROW(soap::writeRequest(QStringLiteral("urn:x"), placeOrderOp(), byPointer));
}

TEST(SoapWriter, SoapActionIsQuoted)
{
    // An operation needs no parameters for its SOAPAction, which is the namespace, a '#' and the
    // name, all inside double quotes.
    static const TOperationDesc op{"Get_Sessions", {}};
    EXPECT_EQ(soap::soapAction(QStringLiteral("urn:ZemoServerIntf-IZemoServer"), op),
              QByteArray("\"urn:ZemoServerIntf-IZemoServer#Get_Sessions\""));
}

struct DoubleCase
{
    double value;
    const char *text;
};
// A test's listing names the case by its value, in the shortest exact form (0.1 + 0.2 shows as
// 0.30000000000000004), not by its bytes.
void PrintTo(const DoubleCase &c, std::ostream *os)
{
    // 32 chars hold the shortest form of any double, whose longest is 24 characters; to_chars
    // returns the end of what it wrote.
    char text[32];
    *os << std::string_view(text, std::to_chars(text, text + sizeof text, c.value).ptr - text);
}

class FormatDouble : public ::testing::TestWithParam<DoubleCase>
{
};

TEST_P(FormatDouble, AsDelphiFloatToStr)
{
    EXPECT_EQ(soap::formatDouble(GetParam().value), QByteArray(GetParam().text));
}

// Results keep at most 15 significant digits, so 0.1+0.2 rounds to 0.300000000000000 and prints as
// 0.3, and 9999999999999999 rounds up to 1E16. Plain notation covers decimal exponents from -5 to
// 14 (0.00001, 123456789012345); outside that range a capital E with no plus sign or padding is
// used (9.9E-6, 1E15). Negative zero prints as 0, and NaN and the infinities have names.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatDouble,
    ::testing::Values(DoubleCase{0, "0"}, DoubleCase{-0.0, "0"}, DoubleCase{1, "1"}, DoubleCase{-1.5, "-1.5"},
                      DoubleCase{101.25, "101.25"}, DoubleCase{0.1, "0.1"}, DoubleCase{0.1 + 0.2, "0.3"},
                      DoubleCase{1.0 / 3, "0.333333333333333"}, DoubleCase{2.0 / 3, "0.666666666666667"},
                      DoubleCase{45123.5, "45123.5"}, DoubleCase{1e20, "1E20"}, DoubleCase{1.5e-7, "1.5E-7"},
                      DoubleCase{-2.5e-9, "-2.5E-9"}, DoubleCase{0.00001, "0.00001"},
                      DoubleCase{0.000012345, "0.000012345"}, DoubleCase{9.9e-6, "9.9E-6"},
                      DoubleCase{123456789012345.0, "123456789012345"}, DoubleCase{1e15, "1E15"},
                      DoubleCase{1234567890123456.0, "1.23456789012346E15"},
                      DoubleCase{9999999999999999.0, "1E16"}, DoubleCase{100, "100"},
                      DoubleCase{std::numeric_limits<double>::max(), "1.79769313486232E308"},
                      DoubleCase{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                      DoubleCase{std::numeric_limits<double>::infinity(), "INF"},
                      DoubleCase{-std::numeric_limits<double>::infinity(), "-INF"}));

// ---------------------------------------------------------------- scalar parsers

TEST(SoapReaderScalars, Integers)
{
    struct Case
    {
        const char *text;
        bool ok;
        int value;
        bool overflow;
    };
    // Blanks around the number are trimmed, a sign is allowed, and only decimal digits count.
    // Overflow is flagged only for all-digit text that does not fit in 32 bits, so 99999999999x is
    // simply not a number. The minimum is written as -2147483647 - 1 because 2147483648 alone does
    // not fit an int.
    const Case cases[] = {{"0", true, 0, false},
                          {" 42 ", true, 42, false},
                          {"\n-7\t", true, -7, false},
                          {"+5", true, 5, false},
                          {"2147483647", true, 2147483647, false},
                          {"-2147483648", true, -2147483647 - 1, false},
                          {"2147483648", false, 0, true},
                          {"-2147483649", false, 0, true},
                          {"99999999999999999999", false, 0, true},
                          {"12a", false, 0, false},
                          {"99999999999x", false, 0, false},
                          {"1.0", false, 0, false},
                          {"", false, 0, false},
                          {"-", false, 0, false},
                          {"0x10", false, 0, false},
                          {"1 2", false, 0, false}};
    for (const Case &c : cases) {
        // The sentinel value is checked only when parsing succeeds.
        int v = 12345;
        bool overflow = false;
        EXPECT_EQ(soap::parseInteger(c.text, std::strlen(c.text), v, overflow), c.ok) << c.text;
        EXPECT_EQ(overflow, c.overflow) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(SoapReaderScalars, Doubles)
{
    struct Case
    {
        const char *text;
        bool ok;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Accepts a leading dot, signed exponents and INF in any case; rejects a decimal comma, a bare
    // e, doubled signs, two dots and hex floats.
    const Case cases[] = {{"1.5", true, 1.5},         {" 1E20 ", true, 1e20},    {"1.5E-7", true, 1.5e-7},
                          {"-2.5e+3", true, -2500},   {"+3", true, 3},           {"INF", true, inf},
                          {"-INF", true, -inf},       {"inf", true, inf},        {"0", true, 0},
                          {".5", true, 0.5},          {"1,5", false, 0},         {"abc", false, 0},
                          {"", false, 0},             {"1e", false, 0},          {"--1", false, 0},
                          {"1.5.2", false, 0},        {"0x1p3", false, 0}};
    for (const Case &c : cases) {
        double v = 0;
        EXPECT_EQ(soap::parseDouble(c.text, std::strlen(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // NaN is checked on its own because NaN never compares equal to itself.
    double v = 0;
    EXPECT_TRUE(soap::parseDouble("NaN", 3, v));
    EXPECT_TRUE(std::isnan(v));
}

TEST(SoapReaderScalars, Booleans)
{
    // -1 marks text that must fail; among the listed cases only the true and false words and the
    // digits 1 and 0 pass, with blanks trimmed.
    const std::pair<const char *, int> cases[] = {{"true", 1},  {"TRUE", 1}, {"True", 1}, {" 1 ", 1},
                                                  {"false", 0}, {"FALSE", 0}, {"0", 0},   {"yes", -1},
                                                  {"2", -1},    {"", -1},     {"t", -1}};
    for (const auto &[text, expected] : cases) {
        bool v = false;
        const bool ok = soap::parseBoolean(text, std::strlen(text), v);
        EXPECT_EQ(ok, expected >= 0) << text;
        if (ok) {
            EXPECT_EQ(v, expected == 1) << text;
        }
    }
}

// ---------------------------------------------------------------- reader

TEST(SoapReader, ObjectsUnderBodyAfterTheResponse)
{
    PlaceOrderArgs a;
    // Stale values show what the reply replaces: 99 and old become 0 and empty, and five items
    // with a stale name become exactly the reply's two.
    a.errCode = 99;
    a.errMsg = QStringLiteral("old");
    a.order.Items.resize(5);
    a.order.Items[1].Name = QStringLiteral("stale");
    soap::TReplyHeaders headers;
    // Collects the reply's header elements so they can be read by type afterwards.
    const bool result = soap::readReply(fixture("reply_body_refs.xml"), 200, placeOrderOp(), a.args(), &headers);
    EXPECT_TRUE(result);
    EXPECT_EQ(a.errCode, 0);
    EXPECT_EQ(a.errMsg, QString());
    EXPECT_EQ(a.note, QStringLiteral("Строка & <теги> \"кавычки\""));
    EXPECT_EQ(a.order.Count, -17);
    EXPECT_DOUBLE_EQ(a.order.Price, 1.5e-7);
    EXPECT_EQ(a.order.Title, QStringLiteral("Лот №1"));
    EXPECT_TRUE(a.order.Active);
    EXPECT_EQ(a.order.Note, QStringLiteral("x"));
    ASSERT_EQ(a.order.Items.size(), 2u);
    EXPECT_EQ(a.order.Items[0].Id, 11);
    EXPECT_EQ(a.order.Items[0].Name, QStringLiteral("first"));
    EXPECT_DOUBLE_EQ(a.order.Items[0].Qty, 2.5);
    EXPECT_EQ(a.order.Items[1].Id, 12);
    EXPECT_EQ(a.order.Items[1].Name, QStringLiteral("second"));
    EXPECT_DOUBLE_EQ(a.order.Items[1].Qty, 1e20);

    // The reply header fills only what it carries.
    TTestHeader h;
    h.ID_Trader = 7;
    h.SessionKey = QStringLiteral("key");
    ASSERT_TRUE(headers.read(h));
    EXPECT_EQ(h.ID_Naprav, 2);
    EXPECT_EQ(h.ID_Trader, 7);
    EXPECT_EQ(h.SessionKey, QStringLiteral("key"));
    // A record type that the reply carries no header for reads as false.
    TTestOther notAHeader;
    EXPECT_FALSE(headers.read(notAHeader));
}

TEST(SoapReader, ObjectsInsideTheResponseBeforeTheirReference)
{
    PlaceOrderArgs a;
    a.order.Note = QStringLiteral("kept");
    a.note = QStringLiteral("kept too");
    soap::TReplyHeaders headers;
    // The reply's result is false here and it has no header; objects defined inside the response
    // before their reference are still resolved.
    EXPECT_FALSE(soap::readReply(fixture("reply_inner_refs.xml"), 200, placeOrderOp(), a.args(), &headers));
    EXPECT_TRUE(headers.empty());
    EXPECT_EQ(a.errCode, 37);
    EXPECT_EQ(a.errMsg, QStringLiteral("Нет данных"));
    // Elements missing from the reply leave note and order.Note as they were.
    EXPECT_EQ(a.note, QStringLiteral("kept too"));
    EXPECT_EQ(a.order.Count, 5);
    EXPECT_DOUBLE_EQ(a.order.Price, 45123.5);
    EXPECT_EQ(a.order.Title, QStringLiteral("внутри"));
    EXPECT_FALSE(a.order.Active);
    EXPECT_EQ(a.order.Note, QStringLiteral("kept"));
    ASSERT_EQ(a.order.Items.size(), 2u);
    EXPECT_EQ(a.order.Items[0].Name, QStringLiteral("inside"));
    EXPECT_DOUBLE_EQ(a.order.Items[0].Qty, -0.25);
    EXPECT_EQ(a.order.Items[1].Id, 22);
    EXPECT_EQ(a.order.Items[1].Name, QStringLiteral("after"));
}

TEST(SoapReader, InlineObjectsUnderThe1999Schema)
{
    PlaceOrderArgs a;
    a.order.Title = QStringLiteral("to be cleared");
    a.errMsg = QStringLiteral("to be cleared");
    // Objects come inline rather than by reference, under the older schema namespace.
    EXPECT_TRUE(soap::readReply(fixture("reply_inline_1999.xml"), 200, placeOrderOp(), a.args()));
    EXPECT_EQ(a.order.Count, 9);
    EXPECT_DOUBLE_EQ(a.order.Price, -2500);
    EXPECT_EQ(a.order.Title, QString()); // xsi:null
    EXPECT_TRUE(a.order.Active);
    // Text from a CDATA section comes back verbatim, markup characters included.
    EXPECT_EQ(a.order.Note, QStringLiteral("<cdata> & text"));
    ASSERT_EQ(a.order.Items.size(), 3u);
    EXPECT_EQ(a.order.Items[0].Name, QStringLiteral("a"));
    EXPECT_EQ(a.order.Items[1].Id, 2);
    // NaN and negative infinity arrive as special numbers.
    EXPECT_TRUE(std::isnan(a.order.Items[1].Qty));
    EXPECT_EQ(a.order.Items[1].Name, QString()); // a new item, nothing left over
    EXPECT_EQ(a.order.Items[2].Id, 3);
    EXPECT_EQ(a.order.Items[2].Qty, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(a.note, QStringLiteral("0"));
    EXPECT_EQ(a.errMsg, QString());
}

// Every value is prefilled so that each rule in the comments below becomes visible.
TEST(SoapReader, NilEmptyMissingAndUnknownElements)
{
    PlaceOrderArgs a;
    a.errCode = 5;
    a.errMsg = QStringLiteral("old");
    a.note = QStringLiteral("old");
    a.order.Count = 8;
    a.order.Price = 2.5;
    a.order.Title = QStringLiteral("keep");
    a.order.Active = true;
    a.order.Items.resize(3);
    soap::TReplyHeaders headers;
    EXPECT_FALSE(soap::readReply(fixture("reply_nil_unknown.xml"), 200, placeOrderOp(), a.args(), &headers));
    EXPECT_EQ(a.errCode, 5);         // missing element
    EXPECT_EQ(a.errMsg, QString());  // empty element: empty string
    EXPECT_EQ(a.note, QString());    // xsi:nil string: empty
    EXPECT_EQ(a.order.Count, 8);     // nil number: unchanged
    EXPECT_DOUBLE_EQ(a.order.Price, 2.5); // empty number: unchanged
    EXPECT_EQ(a.order.Title, QStringLiteral("keep"));
    EXPECT_TRUE(a.order.Active);
    // An empty array clears the three prefilled items.
    EXPECT_TRUE(a.order.Items.empty());
    EXPECT_EQ(a.order.Note, QStringLiteral("only this"));
    TTestHeader h;
    EXPECT_FALSE(headers.read(h)); // an unknown header is ignored
}

TEST(SoapReader, NilObjectLeavesTheObjectAlone)
{
    const QByteArray reply =
        "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><e:Body><m:PlaceOrderResponse xmlns:m=\"urn:x\">"
        "<return>true</return><Order xsi:nil=\"true\"/><ErrCode/></m:PlaceOrderResponse></e:Body></e:Envelope>";
    PlaceOrderArgs a;
    a.order.Count = 4;
    a.errCode = 3;
    // A nil object and an empty number element leave the prefilled values untouched.
    EXPECT_TRUE(soap::readReply(reply, 200, placeOrderOp(), a.args()));
    EXPECT_EQ(a.order.Count, 4);
    EXPECT_EQ(a.errCode, 3);
}

// The byte order mark is skipped, unprefixed elements in default namespaces are recognised, and an
// uppercase TRUE counts as true.
TEST(SoapReader, DefaultNamespacesAndByteOrderMark)
{
    const QByteArray reply =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
        "<GetListResponse xmlns=\"urn:TestIntf-ITestService\"><return>TRUE</return>"
        "<Response>\xD0\xB4\xD0\xB0</Response><ErrCode>0</ErrCode></GetListResponse></Body></Envelope>";
    QString response;
    QString errMsg = QStringLiteral("untouched");
    int errCode = 1;
    // GetList takes id by value and the other three parameters by pointer.
    EXPECT_TRUE(soap::readReply(reply, 200, getListOp(), {1, &response, &errMsg, &errCode}));
    EXPECT_EQ(response, QStringLiteral("да")); // UTF-8 whatever the declaration says
    EXPECT_EQ(errMsg, QStringLiteral("untouched"));
    EXPECT_EQ(errCode, 0);
}

TEST(SoapReader, ListResponseKeepsTabsAndLineFeeds)
{
    QString response, errMsg;
    int errCode = -1;
    EXPECT_TRUE(soap::readReply(fixture("reply_list.xml"), 200, getListOp(), {1, &response, &errMsg, &errCode}));
    // Entities are decoded, while tabs, line feeds and a trailing tab survive.
    EXPECT_EQ(response, QStringLiteral("1\tЛес круглый & пиловочник\t12,5\n2\tДоска \"обрезная\"\t<нет>\t\n"));
    EXPECT_EQ(errCode, 0);
}

TEST(SoapReader, WhitespaceOnlyStringsSurvive)
{
    for (const char *value : {"\n", "\t", "\t\n", " "}) {
        const QByteArray reply = QByteArray("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
                                            "<m:GetListResponse xmlns:m=\"urn:x\"><return>true</return><Response>")
            + value + "</Response></m:GetListResponse></e:Body></e:Envelope>";
        QString response = QStringLiteral("x"), errMsg;
        int errCode = 0;
        // The result is ignored; response starts as x, so a value that was not read would show.
        soap::readReply(reply, 200, getListOp(), {1, &response, &errMsg, &errCode});
        EXPECT_EQ(response, QString::fromLatin1(value));
    }
}

TEST(SoapReader, FaultIn200InDelphi7Order)
{
    PlaceOrderArgs a;
    try {
        // A fault in a 200 reply is thrown as a remotable exception rather than returned.
        soap::readReply(fixture("fault_200_d7.xml"), 200, placeOrderOp(), a.args());
        FAIL() << "no exception";
    } catch (const ERemotableException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Недостаточно средств <депозит>"));
        EXPECT_EQ(e.FaultCode(), QStringLiteral("SOAP-ENV:Client"));
        EXPECT_EQ(e.FaultActor(), QString());
    }
}

TEST(SoapReader, FaultIn500)
{
    PlaceOrderArgs a;
    try {
        // Status 500 with a fault body also gives the fault rather than an HTTP error.
        soap::readReply(fixture("fault_500.xml"), 500, placeOrderOp(), a.args());
        FAIL() << "no exception";
    } catch (const ERemotableException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No interface registered for urn:Wrong"));
        EXPECT_EQ(e.FaultCode(), QStringLiteral("SOAP-ENV:Server"));
    }
}

// One row gives which body to use, which status, and the exception kind and message part expected.
struct StatusCase
{
    const char *name;       // fixture, or empty for an inline body
    const char *inlineBody; // used when name is empty
    int status;
    // Http, Reply and Fault name the exception expected; Ok means none.
    enum Kind { Http, Reply, Fault, Ok } kind;
    int expectedCode;        // Http only
    const char *messagePart; // part of the message
};
// The fixture, or the inline body's start; the status; the part of the message expected.
void PrintTo(const StatusCase &c, std::ostream *os)
{
    // Names a case by its fixture, or by its inline body quoted and cut to 30 characters.
    const std::string_view body(c.inlineBody);
    if (c.name[0])
        *os << c.name;
    else if (body.empty())
        *os << "empty body";
    else if (body.size() <= 30)
        *os << testsupport::Quoted(c.inlineBody);
    else
        *os << testsupport::Quoted(std::string(body.substr(0, 30)).c_str()) << "...";
    *os << ", status " << c.status;
    if (c.messagePart[0])
        *os << ", " << testsupport::Quoted(c.messagePart);
}

class ReplyFailures : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(ReplyFailures, BecomeTheRightException)
{
    const StatusCase &c = GetParam();
    const QByteArray body = c.name[0] ? fixture(c.name) : QByteArray(c.inlineBody);
    PlaceOrderArgs a;
    // Handlers are tried in order, so an exception that fits an earlier one never reaches a later
    // one.
    try {
        soap::readReply(body, c.status, placeOrderOp(), a.args());
        // Reached only when nothing was thrown, which only Ok cases allow.
        EXPECT_EQ(c.kind, StatusCase::Ok) << "no exception";
    } catch (const ESOAPHTTPException &e) {
        EXPECT_EQ(c.kind, StatusCase::Http) << e.what();
        EXPECT_EQ(e.StatusCode(), c.expectedCode);
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.what();
    } catch (const ESOAPReplyError &e) {
        EXPECT_EQ(c.kind, StatusCase::Reply) << e.what();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.what();
    } catch (const ERemotableException &e) {
        EXPECT_EQ(c.kind, StatusCase::Fault) << e.what();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.what();
    }
}

// Opens an envelope up to a PlaceOrderResponse whose result is true; as a macro it joins
// neighbouring string literals at compile time, and ENV_CLOSE completes it.
#define ENV_OPEN                                                                                                     \
    "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><m:PlaceOrderResponse "             \
    "xmlns:m=\"urn:x\"><return>true</return>"
#define ENV_CLOSE "</m:PlaceOrderResponse></e:Body></e:Envelope>"

// A fault body is read as a fault whatever the status, even 404, while a normal reply with 500 is
// an HTTP error; an unknown status gets a generic message with its number. Empty, non-SOAP or
// wrongly namespaced bodies, a missing result, out-of-range or non-numeric integers, a reference
// to a missing id, two objects referring to each other, a decimal comma and the word yes are reply
// errors; an integer with blanks around it reads fine.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyFailures,
    ::testing::Values(
        StatusCase{"fault_500_malformed.xml", "", 500, StatusCase::Http, 500, "Internal Server Error"},
        StatusCase{"reply_truncated.xml", "", 200, StatusCase::Reply, 0, "Ответ сервера не удалось прочитать"},
        StatusCase{"reply_body_refs.xml", "", 500, StatusCase::Http, 500, "Internal Server Error"},
        StatusCase{"fault_200_d7.xml", "", 404, StatusCase::Fault, 0, "Недостаточно средств"},
        StatusCase{"", "<html><body>Not here</body></html>", 404, StatusCase::Http, 404, "Not Found"},
        StatusCase{"", "", 503, StatusCase::Http, 503, "Service Unavailable"},
        StatusCase{"", "", 302, StatusCase::Http, 302, "Found"},
        StatusCase{"", "<html>oops", 502, StatusCase::Http, 502, "Bad Gateway"},
        StatusCase{"", "", 599, StatusCase::Http, 599, "HTTP error 599"},
        StatusCase{"", "", 200, StatusCase::Reply, 0, "пустой ответ"},
        StatusCase{"", "<html><body>ok</body></html>", 200, StatusCase::Reply, 0, "не является сообщением SOAP"},
        StatusCase{"", "<e:Envelope xmlns:e=\"urn:not-soap\"><e:Body/></e:Envelope>", 200, StatusCase::Reply, 0,
                   "не является сообщением SOAP"},
        StatusCase{"", "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>",
                   200, StatusCase::Reply, 0, "не содержит результата операции PlaceOrder"},
        StatusCase{"",
                   "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><m:R xmlns:m=\"urn:x\">"
                   "<ErrCode>1</ErrCode><ErrMsg/></m:R></e:Body></e:Envelope>",
                   200, StatusCase::Reply, 0, "не содержит результата"},
        StatusCase{"", ENV_OPEN "<ErrCode>2147483648</ErrCode>" ENV_CLOSE, 200, StatusCase::Reply, 0,
                   "«2147483648» элемента ErrCode выходит за пределы"},
        StatusCase{"", ENV_OPEN "<ErrCode>12abc</ErrCode>" ENV_CLOSE, 200, StatusCase::Reply, 0,
                   "«12abc» элемента ErrCode не является целым числом"},
        StatusCase{"", ENV_OPEN "<Order href=\"#9\"/>" ENV_CLOSE, 200, StatusCase::Reply, 0, "«#9»"},
        StatusCase{"", ENV_OPEN "<Order href=\"#1\" id=\"2\"/><X id=\"1\" href=\"#2\"/>" ENV_CLOSE, 200,
                   StatusCase::Reply, 0, "кольцо"},
        StatusCase{"", ENV_OPEN "<Order><Price>1,5</Price></Order>" ENV_CLOSE, 200, StatusCase::Reply, 0,
                   "«1,5» элемента Price не является числом"},
        StatusCase{"", ENV_OPEN "<Order><Active>yes</Active></Order>" ENV_CLOSE, 200, StatusCase::Reply, 0,
                   "логическим"},
        StatusCase{"", ENV_OPEN "<ErrCode> -12 </ErrCode>" ENV_CLOSE, 200, StatusCase::Ok, 0, ""}));

TEST(SoapReader, HugeStringInOneElement)
{
    // Each row ends with one line feed and holds entities that the reader must decode.
    QByteArray row = "12345\tЗерно &amp; зернобобовые &lt;урожай 2023&gt;\t100,5\t01.02.2024\n";
    QByteArray payload;
    // Reserved ahead so that growing to 20 MiB does not reallocate again and again.
    payload.reserve(21 * 1024 * 1024);
    while (payload.size() < 20 * 1024 * 1024)
        payload += row;
    const QByteArray reply = QByteArray(ENV_OPEN "<Note xsi:type=\"xsd:string\">") + payload + "</Note>" ENV_CLOSE;
    PlaceOrderArgs a;
    EXPECT_TRUE(soap::readReply(reply, 200, placeOrderOp(), a.args()));
    // The payload is whole rows, so its size divided by the row's size is the exact row count, and
    // each row gives one line feed.
    const int rows = int(payload.size() / row.size());
    EXPECT_EQ(a.note.count(QLatin1Char('\n')), rows);
    EXPECT_TRUE(a.note.startsWith(QStringLiteral("12345\tЗерно & зернобобовые <урожай 2023>\t100,5")));
}

TEST(SoapReader, LargeStringsDecodeLikeQtWhateverTheBytes)
{
    // Long texts take the reader's own decoder; short ones and broken ones Qt's.
    const QByteArray pieces[] = {"",
                                 "\xE2\x82\xAC",               // euro sign, three bytes
                                 "\xF0\x9F\x98\x80",           // emoji, a surrogate pair
                                 "\xFF",                       // never valid
                                 "\xD0",                       // lead without its continuation
                                 "\xED\xA0\x80",               // an encoded surrogate
                                 "\xC0\xAF",                   // overlong
                                 "\xF4\x90\x80\x80",           // beyond U+10FFFF
                                 "\x80"};                      // stray continuation
    for (const QByteArray &piece : pieces) {
        for (const bool atEnd : {false, true}) {
            QByteArray text;
            // 429 of the 3000 rounds (i divisible by 7) add 27 ASCII bytes and the other 2571 add
            // a two-byte pair, 16725 bytes before the piece.
            for (int i = 0; i < 3000; ++i)
                text += i % 7 ? "\xD0\xB6" : "abcdefghijklmnopqrstuvwxyz ";
            // Each odd piece is tried both before a tail and as the last bytes of the text.
            text += piece;
            if (!atEnd)
                text += "tail \xD1\x8F";
            const QByteArray reply = QByteArray(ENV_OPEN "<Note>") + text + "</Note>" ENV_CLOSE;
            PlaceOrderArgs a;
            soap::readReply(reply, 200, placeOrderOp(), a.args());
            // The reader must produce exactly what QString::fromUtf8 makes of the same bytes,
            // replacement characters included.
            EXPECT_EQ(a.note, QString::fromUtf8(text)) << piece.toHex().constData() << " at end: " << atEnd;
        }
    }
}

TEST(SoapReader, LongTextsAreReadAfterTheRestAndEachReachesItsParameters)
{
    // The longest text is decoded last, giving the body back (a body in memory of its own, as the
    // transport hands it over, gives its pages back block by block); the other long text, the
    // values after them and a text two parameters refer to all arrive whole, either way.
    QByteArray note, err;
    // Note grows to 3 MiB and ErrMsg to 1.1 MiB, so there are two long texts and the first is the
    // longest.
    while (note.size() < 3 * 1024 * 1024)
        note += "104377\t2\t12,5\t01.02.2024\tRUB\t\xD0\x96\n";
    while (err.size() < 1100 * 1024)
        err += "\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 ";
    // Ends with a lead byte that has no continuation.
    const QByteArray broken = note + "\xD0";
    struct Case
    {
        const char *what;
        QByteArray reply;
        QByteArray note, err;
    } cases[] = {
        {"in order", ENV_OPEN "<Note>" + note + "</Note><ErrMsg>" + err + "</ErrMsg><ErrCode>7</ErrCode>" ENV_CLOSE,
         note, err},
        {"broken at the end", ENV_OPEN "<Note>" + broken + "</Note><ErrMsg>e</ErrMsg><ErrCode>7</ErrCode>" ENV_CLOSE,
         broken, "e"},
        {"one text for two",
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><m:PlaceOrderResponse "
         "xmlns:m=\"urn:x\"><return>true</return><Note href=\"#t\"/><ErrMsg href=\"#t\"/><ErrCode>7</ErrCode>"
         "</m:PlaceOrderResponse><text id=\"t\">" + note + "</text></e:Body></e:Envelope>",
         note, note},
    };
    for (const Case &c : cases)
        for (const bool ownMemory : {false, true}) {
            PlaceOrderArgs a;
            // TReplyBody gets a view over c.reply, which outlives the call; the other form passes
            // the array itself.
            EXPECT_TRUE(ownMemory ? soap::readReply(soap::TReplyBody(QByteArrayView(c.reply)), 200, placeOrderOp(), a.args())
                                  : soap::readReply(c.reply, 200, placeOrderOp(), a.args()))
                << c.what;
            SCOPED_TRACE(ownMemory);
            // Values must arrive whole whichever memory the body sat in.
            EXPECT_EQ(a.note, QString::fromUtf8(c.note)) << c.what;
            EXPECT_EQ(a.errMsg, QString::fromUtf8(c.err)) << c.what;
            EXPECT_EQ(a.errCode, 7) << c.what;
        }
}

// What a reply reads to: every parameter, the header, or the error it makes.
struct ReadOutcome
{
    QString note, errMsg, orderNote, orderTitle, sessionKey, error;
    int errCode = 0, orderCount = 0;
    bool result = false;

    // The defaulted comparison checks every field, so two readings compare as a whole.
    bool operator==(const ReadOutcome &) const = default;
};

// Reads the reply one of two ways and turns an exception into its message; the header is read only
// when nothing was thrown, and the parameters are copied either way.
ReadOutcome readOutcome(const QByteArray &reply, bool ownMemory)
{
    PlaceOrderArgs a;
    soap::TReplyHeaders headers;
    ReadOutcome r;
    try {
        r.result = ownMemory ? soap::readReply(soap::TReplyBody(QByteArrayView(reply)), 200, placeOrderOp(), a.args(), &headers)
                             : soap::readReply(reply, 200, placeOrderOp(), a.args(), &headers);
        TTestHeader h;
        if (headers.read(h))
            r.sessionKey = h.SessionKey;
    } catch (const Exception &e) {
        r.error = e.message();
    }
    r.note = a.note;
    r.errMsg = a.errMsg;
    r.errCode = a.errCode;
    r.orderNote = a.order.Note;
    r.orderTitle = a.order.Title;
    r.orderCount = a.order.Count;
    return r;
}

TEST(SoapReader, ALongTextReadsAsTheParserReadsItWhereverItStands)
{
    // The reply's longest text is read without the parser when the rest is short. Each reply here
    // reads as it does with the rest made long (blanks after the envelope), which leaves it to the
    // parser: entities, line ends, character references, broken characters, a NUL (in the text or
    // cutting a tag); the text in a
    // number, a fault, a header, an object, a reference, an element nobody reads; and look-alikes
    // the stand-in must not fool: a '>' in an attribute, a comment, a CDATA section, blanks alone.
    QByteArray text;
    // About 1.2 MiB of rows with entities, CRLF, lone CR and a four-byte character.
    for (int i = 0; text.size() < 1200 * 1024; ++i)
        text += i % 3 ? QByteArray("104377\t2\t\xD0\x9F\xD0\xB8\xD0\xBB &quot;1&quot; &amp; &lt;\xD0\x93&gt;\t12,5\n")
                      : QByteArray("F01\t&apos;x&apos;\r\n\t01.02.2024\t\xF0\x9F\x98\x80\r");
    // 1.1 MiB of digits, far beyond any 32-bit integer.
    QByteArray digits(1100 * 1024, '7');
    // 1.2 MiB of nothing but blanks and line feeds.
    const QByteArray blanks = QByteArray(600 * 1024, ' ') + QByteArray(600 * 1024, '\n');
    // Adds a decimal and a hex character reference after the long text.
    const QByteArray withRef = text + "&#13;&#x41;" + text.left(100);
    // Puts a lone lead byte in the middle of the text.
    const QByteArray broken = text.left(700 * 1024) + "\xD0" + text.left(600 * 1024);
    // Puts a NUL in the middle of the text.
    const QByteArray withNul = text.left(700 * 1024) + QByteArray("\0", 1) + text.left(600 * 1024);
    const QByteArray header = "<e:Header><h:TTestHeader xmlns:h=\"urn:x\"><SessionKey>";
    const QByteArray replies[] = {
        ENV_OPEN "<Note>" + text + "</Note><ErrMsg>e</ErrMsg><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>" + withRef + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>" + broken + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>" + broken + "\xE2\x82</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>" + withNul + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<ErrCode>" + digits + "</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<ErrCode>" + text + "</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<ErrCode>\r\n" + digits + "x</ErrCode>" ENV_CLOSE,
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault><faultcode>e:Server"
        "</faultcode><faultstring>" + text + "</faultstring></e:Fault></e:Body></e:Envelope>",
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">" + header + text
            + "</SessionKey></h:TTestHeader></e:Header><e:Body><m:PlaceOrderResponse xmlns:m=\"urn:x\">"
              "<return>true</return><ErrCode>3</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Order><Count>4</Count><Title>t</Title><Note>" + text + "</Note></Order><ErrCode>7</ErrCode>" ENV_CLOSE,
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><m:PlaceOrderResponse "
        "xmlns:m=\"urn:x\"><return>true</return><Note href=\"#t\"/><ErrMsg href=\"#t\"/><ErrCode>7</ErrCode>"
        "<Order href=\"#o\"/></m:PlaceOrderResponse><text id=\"t\">" + text + "</text><o id=\"o\"><Title href=\"#t\"/>"
        "</o></e:Body></e:Envelope>",
        ENV_OPEN "<Unknown>" + text + "</Unknown><Note>n</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>a<b/>" + text + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note><![CDATA[x]]>" + text + "<![CDATA[y]]></Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note note=\"a>b\">" + text + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>x</Note><!-- a > " + text + " --><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note><![CDATA[a > " + text + " ]]></Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note><?pi a > " + text + " ?></Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>" + blanks + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
        ENV_OPEN "<Note>n</Note><ErrCode>7</ErrCode>" ENV_CLOSE + text,
        ENV_OPEN "<Note>" + text + "</Note><ErrCode>7</ErrCode></m:PlaceOrderResponse></e:Body>",
        ENV_OPEN "<Note>" + text + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE "<x>",
        // A NUL that cuts a tag short, with the reply's last byte a '>' (the parser, left to itself,
        // took such a tag as closed when it ended the buffer).
        QByteArray("<E/\0>", 5) + text + "\xDF<E/>",
        ENV_OPEN + QByteArray("<Note/\0>", 8) + text + "</Note><ErrCode>7</ErrCode>" ENV_CLOSE,
    };
    // Appended after each reply to get the reference reading.
    const QByteArray longRest(1100 * 1024, ' ');
    int i = 0;
    for (const QByteArray &reply : replies) {
        SCOPED_TRACE(i++);
        // longTextReadCount is a process-wide counter; if it is unchanged around the reference
        // reading, that reading did not take the long-text path.
        const std::uint64_t longTextReads = soap::longTextReadCount();
        ReadOutcome parsed = readOutcome(reply + longRest, false);
        EXPECT_EQ(soap::longTextReadCount(), longTextReads) << "the reference read is the parser's";
        // Markup errors carry a position in their message, so the expected message is rebuilt from
        // pugixml's own offset on the reply without the blanks, parsed with the flags given here.
        if (parsed.error.contains(QStringLiteral("разметки XML"))) {
            // Broken markup is told by its place, which the blanks after it do not move.
            pugi::xml_document doc;
            const auto r = doc.load_buffer(reply.constData(), std::size_t(reply.size()),
                                           pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
            ASSERT_FALSE(r);
            parsed.error = QStringLiteral("Ответ сервера не удалось прочитать: ошибка разметки XML в позиции %1.")
                               .arg(qlonglong(r.offset));
        }
        // Read both ways, each result must equal the reference in every field; the error is also
        // compared as std::string for a readable diff.
        for (const bool ownMemory : {false, true}) {
            const ReadOutcome got = readOutcome(reply, ownMemory);
            EXPECT_EQ(got.error.toStdString(), parsed.error.toStdString()) << ownMemory;
            EXPECT_TRUE(got == parsed) << ownMemory << ": note " << got.note.size() << "/" << parsed.note.size()
                                       << ", errMsg " << got.errMsg.size() << "/" << parsed.errMsg.size();
        }
    }
    // The parser's way itself reads the plain case as the text's value.
    EXPECT_EQ(readOutcome(replies[0], false).note,
              QString::fromUtf8(QByteArray(text).replace("&quot;", "\"").replace("&amp;", "&").replace("&lt;", "<")
                                    .replace("&gt;", ">").replace("&apos;", "'").replace("\r\n", "\n").replace('\r', '\n')));
}

TEST(SoapReader, EveryTextOfAReplyWithALongTextIsTheReplysOwn)
{
    // A reply whose long text the reader reads without the parser (the rest is short): wherever the
    // long text stands, every text read from the reply (parameters, an object's, an array item's,
    // the header's, a fault's) is the one the reply holds, never the stand-in parsed in its place.
    QByteArray longText;
    while (longText.size() < 1200 * 1024)
        longText += "104377\t2\t\xD0\x9F\xD0\xB8\xD0\xBB &amp; &lt;1&gt;\t12,5\n";
    // The long text as it decodes, with its three kinds of entities replaced.
    const QString longValue =
        QString::fromUtf8(QByteArray(longText).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">"));
    // Where in the reply the long text is put.
    enum Place { Note, ErrMsg, Title, ItemName, OrderNote, Shared };
    struct Texts
    {
        QString sessionKey, note, errMsg, title, item0, item1, orderNote;
        bool operator==(const Texts &) const = default;
    };
    // The short texts as they decode; key &amp; 1 in the reply gives key & 1.
    const Texts shortOnes{QStringLiteral("key & 1"), QStringLiteral("note <2>"), QStringLiteral("err 3"), QStringLiteral("title 4"),
                          QStringLiteral("item 5"), QStringLiteral("item 6"), QStringLiteral("order note 7")};
    struct Case
    {
        const char *what;
        Place place;
        // The Texts fields that receive the long value; unused slots are null.
        QString Texts::*longOnes[2];
    } cases[] = {
        {"a parameter", Note, {&Texts::note, nullptr}},
        {"the parameter after it", ErrMsg, {&Texts::errMsg, nullptr}},
        {"an object's first text", Title, {&Texts::title, nullptr}},
        {"an array item's", ItemName, {&Texts::item0, nullptr}},
        {"an object's last text", OrderNote, {&Texts::orderNote, nullptr}},
        {"a text two parameters refer to", Shared, {&Texts::note, &Texts::errMsg}},
    };
    for (const Case &c : cases) {
        // Gives the long text only at the case's place and the short one everywhere else.
        const auto text = [&](Place place, const char *shortText) { return place == c.place ? longText : QByteArray(shortText); };
        // In the Shared case both parameters refer by href to one text element placed after the
        // response.
        const QByteArray reply =
            "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header><h:TTestHeader xmlns:h=\"urn:x\">"
            "<SessionKey>key &amp; 1</SessionKey></h:TTestHeader></e:Header><e:Body><m:PlaceOrderResponse xmlns:m=\"urn:x\">"
            "<return>true</return>"
            + (c.place == Shared ? QByteArray("<Note href=\"#t\"/><ErrMsg href=\"#t\"/>")
                                 : "<Note>" + text(Note, "note &lt;2&gt;") + "</Note><ErrMsg>" + text(ErrMsg, "err 3") + "</ErrMsg>")
            + "<ErrCode>7</ErrCode><Order><Count>4</Count><Title>" + text(Title, "title 4") + "</Title><Items><item><Id>1</Id><Name>"
            + text(ItemName, "item 5") + "</Name></item><item><Id>2</Id><Name>item 6</Name></item></Items><Note>"
            + text(OrderNote, "order note 7") + "</Note></Order></m:PlaceOrderResponse>"
            + (c.place == Shared ? "<text id=\"t\">" + longText + "</text>" : QByteArray()) + "</e:Body></e:Envelope>";
        // The expected texts are the short ones, with the case's fields replaced by the long
        // value.
        Texts want = shortOnes;
        for (QString Texts::*field : c.longOnes)
            if (field)
                want.*field = longValue;
        for (const bool ownMemory : {false, true}) {
            PlaceOrderArgs a;
            soap::TReplyHeaders headers;
            const std::uint64_t longTextReads = soap::longTextReadCount();
            EXPECT_TRUE(ownMemory ? soap::readReply(soap::TReplyBody(QByteArrayView(reply)), 200, placeOrderOp(), a.args(), &headers)
                                  : soap::readReply(reply, 200, placeOrderOp(), a.args(), &headers));
            // Exactly one long-text read is expected per reply.
            EXPECT_EQ(soap::longTextReadCount(), longTextReads + 1) << c.what << ": not read without the parser";
            TTestHeader h;
            EXPECT_TRUE(headers.read(h));
            ASSERT_EQ(a.order.Items.size(), 2u) << c.what;
            const Texts got{h.SessionKey, a.note, a.errMsg, a.order.Title, a.order.Items[0].Name, a.order.Items[1].Name, a.order.Note};
            EXPECT_TRUE(got == want) << c.what << ", own memory " << ownMemory;
            EXPECT_EQ(a.errCode, 7) << c.what;
            EXPECT_EQ(a.order.Count, 4) << c.what;
        }
    }

    // A fault's texts, the long one its string.
    const QByteArray fault = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault><faultcode>e:Server"
                             "</faultcode><faultstring>" + longText + "</faultstring><faultactor>actor &amp; 8</faultactor>"
                             "</e:Fault></e:Body></e:Envelope>";
    // A fault whose string is long, with status 500, read both ways.
    for (const bool ownMemory : {false, true}) {
        PlaceOrderArgs a;
        const std::uint64_t longTextReads = soap::longTextReadCount();
        try {
            if (ownMemory)
                soap::readReply(soap::TReplyBody(QByteArrayView(fault)), 500, placeOrderOp(), a.args());
            else
                soap::readReply(fault, 500, placeOrderOp(), a.args());
            ADD_FAILURE() << "no fault, own memory " << ownMemory;
        } catch (const ERemotableException &e) {
            // The long fault string arrives as the message, and the entity in the short actor is
            // decoded.
            EXPECT_TRUE(e.message() == longValue) << ownMemory;
            EXPECT_EQ(e.FaultCode(), QStringLiteral("e:Server"));
            EXPECT_EQ(e.FaultActor(), QStringLiteral("actor & 8"));
        }
        EXPECT_EQ(soap::longTextReadCount(), longTextReads + 1) << "the fault not read without the parser";
    }
}

TEST(SoapReader, ALeadingByteOrderMarkInATextIsKeptWhateverItsLength)
{
    // One rule for short texts (Qt's decoder), long ones (the reader's own) and broken ones.
    for (const int length : {0, 10, 4092, 4093, 5000}) {
        for (const bool broken : {false, true}) {
            // With the three mark bytes, lengths 4092 and 4093 give 4095 and 4096 bytes before the
            // optional 0xFF.
            const QByteArray text = "\xEF\xBB\xBF" + QByteArray(length, 'a') + (broken ? "\xFF" : "");
            const QByteArray reply = QByteArray(ENV_OPEN "<Note>") + text + "</Note>" ENV_CLOSE;
            PlaceOrderArgs a;
            soap::readReply(reply, 200, placeOrderOp(), a.args());
            SCOPED_TRACE(length);
            SCOPED_TRACE(broken);
            ASSERT_FALSE(a.note.isEmpty());
            EXPECT_EQ(a.note.front(), QChar(0xFEFF));
            // One character for U+FEFF, one per a, and one replacement character for a broken
            // 0xFF; for length 4093, broken, that makes 4095.
            EXPECT_EQ(a.note.size(), length + 1 + (broken ? 1 : 0));
        }
    }
}

// ---------------------------------------------------------------- records

TEST(Remotable, CopyRecordCopiesEverythingIncludingArrays)
{
    TTestRecord from;
    from.Count = 1;
    from.Price = 2.5;
    from.Title = QStringLiteral("t");
    from.Active = true;
    from.Items.resize(2);
    from.Items[1].Name = QStringLiteral("second");
    from.Note = QStringLiteral("n");
    TTestRecord to;
    // The target's four items, one of them with a stale name, must be replaced by the source's two
    // fresh ones.
    to.Items.resize(4);
    to.Items[0].Name = QStringLiteral("stale");
    soap::copyRecord(from, to);
    EXPECT_EQ(to.Count, 1);
    EXPECT_DOUBLE_EQ(to.Price, 2.5);
    EXPECT_EQ(to.Title, QStringLiteral("t"));
    EXPECT_TRUE(to.Active);
    ASSERT_EQ(to.Items.size(), 2u);
    EXPECT_EQ(to.Items[0].Name, QString());
    EXPECT_EQ(to.Items[1].Name, QStringLiteral("second"));
    EXPECT_EQ(to.Note, QStringLiteral("n"));
    // Changing the source afterwards does not reach the copy, so the arrays are copied, not
    // shared.
    from.Items[1].Name = QStringLiteral("changed");
    EXPECT_EQ(to.Items[1].Name, QStringLiteral("second"));

    TTestOther other;
    // A record cannot be copied into a record of a different type.
    EXPECT_THROW(soap::copyRecord(from, other), Exception);
    soap::copyRecord(to, to); // harmless
    EXPECT_EQ(to.Count, 1);
}

TEST(SoapReader, ProcedureRepliesCarryOnlyTheirVarParameters)
{
    // A Boolean result followed by the flag; with this description, a reply without a return
    // element still reads as true.
    static const TOperationDesc op{"GetTempKey",
                                   {{"Key", TParamType::String, TParamDir::Var}, {"Count", TParamType::Integer, TParamDir::Var}},
                                   TParamType::Boolean,
                                   true};
    const QByteArray oneVar = R"(<?xml version="1.0"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">
<SOAP-ENV:Body SOAP-ENC:encodingStyle="http://schemas.xmlsoap.org/soap/envelope/"><NS1:GetTempKeyResponse xmlns:NS1="urn:X-Y">
<Key xsi:type="xsd:string">abc</Key></NS1:GetTempKeyResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>)";
    QString key;
    int count = 7;
    // Only Key is in the reply, so count keeps its 7.
    EXPECT_TRUE(soap::readReply(oneVar, 200, op, {&key, &count}));
    EXPECT_EQ(key, QStringLiteral("abc"));
    EXPECT_EQ(count, 7);

    QByteArray twoVars = oneVar;
    // Adding Count after Key makes it the second Var parameter read from the reply.
    twoVars.replace("</Key>", "</Key><Count xsi:type=\"xsd:int\">3</Count>");
    EXPECT_TRUE(soap::readReply(twoVars, 200, op, {&key, &count}));
    EXPECT_EQ(count, 3);
}
