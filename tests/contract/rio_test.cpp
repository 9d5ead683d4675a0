// IZemoServer through a real SOAP client against a local capturing server: the endpoint, the
// HTTP headers, and that every typed method sends its own operation with its parameters in order.

#include "CanonicalXml.h"
#include "ContractSamples.h"

#include "core/ZemoServerIntf.h"
#include "soap/SoapErrors.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every POST with a fixed reply and keeps what the last request carried.
class CaptureServer
{
public:
    // What the handler keeps from a request: the path, the two headers the tests check and the raw
    // body.
    struct Request
    {
        std::string path;
        std::string soapAction;
        std::string contentType;
        QByteArray body;
    };

    // Registers one handler for every path, binds to a free loopback port and starts the listen
    // loop on its own thread. m_port keeps -1 when binding fails, which bound() reports.
    CaptureServer()
    {
        // The handler runs on the server thread; the mutex guards m_last, m_count, m_status and
        // m_reply, which the test thread reads and sets.
        m_server.Post(".*", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(m_mutex);
            m_last = {req.path, req.get_header_value("SOAPAction"), req.get_header_value("Content-Type"),
                      QByteArray::fromStdString(req.body)};
            ++m_count;
            res.status = m_status;
            res.set_content(m_reply.toStdString(), "text/xml");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    // Waits until the listen loop is running before stopping it, so the stop meets a running loop
    // and the join returns.
    ~CaptureServer()
    {
        while (!m_server.is_running())
            std::this_thread::yield();
        m_server.stop();
        m_thread.join();
    }

    bool bound() const { return m_port > 0; }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1/zt.dll").arg(m_port); }

    void setReply(int status, QByteArray body)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_reply = std::move(body);
    }

    // Returns a copy taken under the lock, so the caller never reads a request the handler is
    // overwriting.
    Request last() const
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

    // Counts every POST, so a test can check that one call produced exactly one request.
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    mutable std::mutex m_mutex;
    Request m_last;
    int m_count = 0;
    int m_status = 200;
    QByteArray m_reply;
};

// The XML declaration and the opening Envelope with its four namespace prefixes; each reply
// appends a Body and the closing tag.
const QByteArray kEnvelopeStart = "<?xml version=\"1.0\"?>\n"
                                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                  "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                  "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// A Server fault with no detail. The typed-method test gives it to every call, so each call ends
// in ERemotableException and no operation needs its own response.
const QByteArray kFaultReply = kEnvelopeStart
    + "<SOAP-ENV:Body><SOAP-ENV:Fault><faultactor/><faultcode>SOAP-ENV:Server</faultcode>"
      "<faultstring>captured</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Short timeouts make a stalled exchange fail the test quickly instead of hanging it.
TTransportOptions localOptions()
{
    TTransportOptions o;
    o.connectTimeoutSec = 5;
    o.idleTimeoutSec = 10;
    return o;
}

// The method element's local name and the local names of its children, in order.
struct MethodElement
{
    std::string name;
    std::string nameSpace;
    std::vector<std::string> params;
};

// Drops a prefix: "NS1:Get_Sessions" gives "Get_Sessions", and a name without a colon is returned
// whole.
std::string localName(const char *qname)
{
    const std::string q = qname;
    const auto colon = q.find(':');
    return colon == std::string::npos ? q : q.substr(colon + 1);
}

// Reads the sent envelope: it finds Body among the Envelope's element children by local name,
// takes Body's first element child as the method, resolves the method's prefix to its namespace
// URI and lists the local names of its element children in order. A body that does not parse gives
// an empty result.
MethodElement methodElement(const QByteArray &body)
{
    MethodElement m;
    pugi::xml_document doc;
    if (!doc.load_buffer(body.constData(), static_cast<std::size_t>(body.size())))
        return m;
    pugi::xml_node envelope = doc.document_element();
    pugi::xml_node bodyNode;
    for (pugi::xml_node c : envelope.children()) {
        if (c.type() == pugi::node_element && localName(c.name()) == "Body")
            bodyNode = c;
    }
    // If no Body was found, bodyNode is a null pugixml node, find_child returns a null node and
    // the result stays empty.
    pugi::xml_node method = bodyNode.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    if (!method)
        return m;
    m.name = localName(method.name());
    const std::string q = method.name();
    const auto colon = q.find(':');
    // Prefix "NS1" makes it look for xmlns:NS1, and no prefix makes it look for the default xmlns;
    // the loop walks from the method up through its ancestors to the nearest declaration.
    const std::string prefixAttr = colon == std::string::npos ? "xmlns" : "xmlns:" + q.substr(0, colon);
    for (pugi::xml_node n = method; n; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(prefixAttr.c_str())) {
            m.nameSpace = a.value();
            break;
        }
    }
    for (pugi::xml_node c : method.children()) {
        if (c.type() == pugi::node_element)
            m.params.push_back(localName(c.name()));
    }
    return m;
}

// Storage for every argument the typed calls need. text is "x", so string inputs are never empty,
// while s and i take the outputs and are often passed for several parameters of one call.
struct Vars
{
    int i = 0;
    double d = 0;
    QString s;
    QString text = QStringLiteral("x");
    TPeriodData period;
    TSessionData session;
    TDemandInfo demand;
    TPaymentCondition payment;
    TDeliveryPeriod delivery;
    TDealInfo deal;
};

using Call = std::function<void(IZemoServer &, Vars &)>;

// One call per operation, by the typed method of that name.
const std::vector<std::pair<const char *, Call>> &typedCalls()
{
    // Built once, in slot order: the typed-method test checks each entry's name against the
    // operation table before calling it. Integer inputs are passed as 1 and double inputs as 1.5.
    static const std::vector<std::pair<const char *, Call>> calls = {
        {"ResetConnsection", [](IZemoServer &z, Vars &v) { z.ResetConnsection(v.i, v.s); }},
        {"Get_Sessions", [](IZemoServer &z, Vars &v) { z.Get_Sessions(1, v.i, v.s, v.s); }},
        {"Check_Current_Log", [](IZemoServer &z, Vars &v) { z.Check_Current_Log(v.text, v.s, v.i); }},
        {"User_LogOff", [](IZemoServer &z, Vars &v) { z.User_LogOff(v.i, v.s); }},
        {"GetSalerBuyerState", [](IZemoServer &z, Vars &v) { z.GetSalerBuyerState(v.s, v.i); }},
        {"DelAlterDemand", [](IZemoServer &z, Vars &v) { z.DelAlterDemand(1, v.s, v.i); }},
        {"GetPeriods", [](IZemoServer &z, Vars &v) { z.GetPeriods(1, v.s, v.s, v.i); }},
        {"GetPeriodState", [](IZemoServer &z, Vars &v) { z.GetPeriodState(v.period, v.s, v.i); }},
        {"GetSessionState", [](IZemoServer &z, Vars &v) { z.GetSessionState(v.session, v.s, v.i); }},
        {"SetPeriod", [](IZemoServer &z, Vars &v) { z.SetPeriod(v.session, v.period, v.s, v.i); }},
        {"SetPeriodState", [](IZemoServer &z, Vars &v) { z.SetPeriodState(v.period, v.session, v.s, v.i); }},
        {"GetIncotermDelivery", [](IZemoServer &z, Vars &v) { z.GetIncotermDelivery(v.s, v.s, v.i); }},
        {"GetZemoGroup", [](IZemoServer &z, Vars &v) { z.GetZemoGroup(v.s, v.s, v.i); }},
        {"GetZemoDeliv", [](IZemoServer &z, Vars &v) { z.GetZemoDeliv(v.s, v.s, v.i); }},
        {"GetZemoDelivPeriod", [](IZemoServer &z, Vars &v) { z.GetZemoDelivPeriod(v.s, v.s, v.i); }},
        {"GetBuyerClients", [](IZemoServer &z, Vars &v) { z.GetBuyerClients(v.s, v.s, v.i); }},
        {"GetFilterDemands",
         [](IZemoServer &z, Vars &v) {
             z.GetFilterDemands(1, 1, 1, 1, 1, 1.5, 1.5, v.text, v.text, v.text, v.text, v.text, v.s, v.s, v.i);
         }},
        {"GetOwnFilterDemands",
         [](IZemoServer &z, Vars &v) {
             z.GetOwnFilterDemands(1, 1, 1, 1, 1, 1.5, 1.5, v.text, v.text, v.text, v.text, v.text, v.s, v.s, v.i);
         }},
        {"GetOwnBuyFilterDemands",
         [](IZemoServer &z, Vars &v) {
             z.GetOwnBuyFilterDemands(1, 1, 1, 1, 1, 1, 1.5, 1.5, v.text, v.text, v.text, v.text, v.text, v.s, v.s,
                                      v.i);
         }},
        {"GetDemandInfo",
         [](IZemoServer &z, Vars &v) {
             z.GetDemandInfo(1, v.demand, v.payment, v.delivery, v.s, v.i);
         }},
        {"GetCombDemandInfo", [](IZemoServer &z, Vars &v) { z.GetCombDemandInfo(1, v.s, v.s, v.i); }},
        {"GetBuyerFund", [](IZemoServer &z, Vars &v) { z.GetBuyerFund(1, 1, v.i, v.s, v.i); }},
        {"EditEngDemand",
         [](IZemoServer &z, Vars &v) {
             z.EditEngDemand(v.demand, v.payment, v.delivery, v.i, v.i, v.s, v.i);
         }},
        {"EditEngCombinedDemand",
         [](IZemoServer &z, Vars &v) {
             z.EditEngCombinedDemand(v.demand, v.payment, v.delivery, v.i, v.i, v.s, v.i);
         }},
        {"AddOppositeDemand", [](IZemoServer &z, Vars &v) { z.AddOppositeDemand(v.demand, v.i, v.i, v.s, v.i); }},
        {"AddOppositeCombDemand",
         [](IZemoServer &z, Vars &v) {
             z.AddOppositeCombDemand(v.demand, v.i, v.i, v.s, v.i);
         }},
        {"AddAlterDemand",
         [](IZemoServer &z, Vars &v) {
             z.AddAlterDemand(v.demand, v.payment, v.delivery, v.i, v.i, v.s, v.i);
         }},
        {"AddAlterCombDemand",
         [](IZemoServer &z, Vars &v) {
             z.AddAlterCombDemand(v.demand, v.payment, v.delivery, v.i, v.i, v.s, v.i);
         }},
        {"GetBuyerDemands", [](IZemoServer &z, Vars &v) { z.GetBuyerDemands(1, v.s, v.s, v.i); }},
        {"WithdrawDemand", [](IZemoServer &z, Vars &v) { z.WithdrawDemand(1, v.s, v.i); }},
        {"NoDemandForDeal", [](IZemoServer &z, Vars &v) { z.NoDemandForDeal(v.s, v.i); }},
        {"GetDealInfo", [](IZemoServer &z, Vars &v) { z.GetDealInfo(v.deal, v.s, v.i); }},
        {"GetDealsList", [](IZemoServer &z, Vars &v) { z.GetDealsList(1, v.s, v.s, v.i); }},
        {"GetDealsCount",
         [](IZemoServer &z, Vars &v) {
             z.GetDealsCount(1, v.text, v.text, v.i, v.d, v.d, v.s, v.i);
         }},
        {"FixedDeals", [](IZemoServer &z, Vars &v) { z.FixedDeals(v.s, v.i); }},
        {"NoFixedDeals", [](IZemoServer &z, Vars &v) { z.NoFixedDeals(v.s, v.i); }},
        {"GetFirmsParamsByDeal", [](IZemoServer &z, Vars &v) { z.GetFirmsParamsByDeal(1, v.s, v.s, v.i); }},
        {"GetTradersParamsByDeal", [](IZemoServer &z, Vars &v) { z.GetTradersParamsByDeal(1, v.s, v.s, v.i); }},
        {"GetDealParamsByID", [](IZemoServer &z, Vars &v) { z.GetDealParamsByID(1, v.deal, v.s, v.i); }},
        {"GetActiveTradersList", [](IZemoServer &z, Vars &v) { z.GetActiveTradersList(1, 1, v.s, v.s, v.i); }},
        {"GetActiveTradersCount", [](IZemoServer &z, Vars &v) { z.GetActiveTradersCount(v.i, v.s, v.i); }},
        {"SetTraderTime", [](IZemoServer &z, Vars &v) { z.SetTraderTime(v.period, v.s, v.i); }},
        {"SetSessionStage", [](IZemoServer &z, Vars &v) { z.SetSessionStage(v.period, v.session, v.s, v.i); }},
        {"Del_Deal", [](IZemoServer &z, Vars &v) { z.Del_Deal(1, 1, v.s, v.i); }},
        {"GetDopDemandInfoForMacler",
         [](IZemoServer &z, Vars &v) {
             z.GetDopDemandInfoForMacler(1, v.s, v.s, v.s, v.i);
         }},
        {"GetDopDealInfoForMacler",
         [](IZemoServer &z, Vars &v) {
             z.GetDopDealInfoForMacler(1, v.s, v.s, v.s, v.i);
         }},
        {"GetTraderInfoForMacler",
         [](IZemoServer &z, Vars &v) {
             z.GetTraderInfoForMacler(1, v.s, v.s, v.i, v.s, v.i);
         }},
        {"DelLastBuyDemandById", [](IZemoServer &z, Vars &v) { z.DelLastBuyDemandById(1, v.s, v.i); }},
        {"CheckDeals", [](IZemoServer &z, Vars &) { z.CheckDeals(); }},
        {"GetCountNewMsg", [](IZemoServer &z, Vars &v) { z.GetCountNewMsg(1, v.i, v.s, v.i); }},
        {"GetAllTraders", [](IZemoServer &z, Vars &v) { z.GetAllTraders(v.s, v.s, v.i); }},
        {"GetActiveTraders", [](IZemoServer &z, Vars &v) { z.GetActiveTraders(v.s, v.s, v.i); }},
        {"SendMessage", [](IZemoServer &z, Vars &v) { z.SendMessage(1, v.text, v.i, v.s, v.i); }},
        {"ReceiveMessage", [](IZemoServer &z, Vars &v) { z.ReceiveMessage(v.s, 1, v.s, v.i); }},
        {"GetMessageTempl", [](IZemoServer &z, Vars &v) { z.GetMessageTempl(v.s, v.text, v.s, v.i); }},
        {"GetFunds", [](IZemoServer &z, Vars &v) { z.GetFunds(1, v.s, v.s, v.i); }},
        {"GetVal", [](IZemoServer &z, Vars &v) { z.GetVal(1, v.s, v.s, v.i); }},
        {"GetStepPrice", [](IZemoServer &z, Vars &v) { z.GetStepPrice(v.s, v.s, v.i); }},
        {"GetNDS", [](IZemoServer &z, Vars &v) { z.GetNDS(v.s, v.s, v.i); }},
        {"GetCurrencyList", [](IZemoServer &z, Vars &v) { z.GetCurrencyList(v.s, v.s, v.i); }},
        {"GetBranchesList", [](IZemoServer &z, Vars &v) { z.GetBranchesList(v.s, v.s, v.i); }},
        {"GetLocationList", [](IZemoServer &z, Vars &v) { z.GetLocationList(v.s, v.s, v.i); }},
        {"GetDealsEdIzmList", [](IZemoServer &z, Vars &v) { z.GetDealsEdIzmList(1, v.s, v.s, v.i); }},
        {"GetPaymentMoments", [](IZemoServer &z, Vars &v) { z.GetPaymentMoments(v.s, v.s, v.i); }},
        {"GetVolumes", [](IZemoServer &z, Vars &v) { z.GetVolumes(v.s, v.s, v.i); }},
        {"GetPaymentConditions", [](IZemoServer &z, Vars &v) { z.GetPaymentConditions(v.s, v.s, v.i); }},
        {"GetPaymentConditionText", [](IZemoServer &z, Vars &v) { z.GetPaymentConditionText(v.payment, v.s, v.i); }},
        {"GetFirmDepositInfo",
         [](IZemoServer &z, Vars &v) {
             z.GetFirmDepositInfo(1, v.text, v.text, 1, 1, v.s, v.s, v.i);
         }},
        {"SetControlDeposit", [](IZemoServer &z, Vars &v) { z.SetControlDeposit(1, 1, v.s, v.i); }},
        {"SetExcludedDepositFirm", [](IZemoServer &z, Vars &v) { z.SetExcludedDepositFirm(1, 1, 1, 1, v.s, v.i); }},
        {"SetControlActiveSession", [](IZemoServer &z, Vars &v) { z.SetControlActiveSession(1, 1, v.s, v.i); }},
        {"GetTerm", [](IZemoServer &z, Vars &v) { z.GetTerm(v.s, v.s, v.i); }},
        {"GetDelivMethod", [](IZemoServer &z, Vars &v) { z.GetDelivMethod(v.s, v.s, v.i); }},
        {"GetDeliveryPeriodText", [](IZemoServer &z, Vars &v) { z.GetDeliveryPeriodText(v.delivery, v.s, v.i); }},
        {"GetAnalogFieldsList", [](IZemoServer &z, Vars &v) { z.GetAnalogFieldsList(1, 1, 1, 1, v.s, v.s, v.i); }},
        {"GetAnalogFieldsListOriginal",
         [](IZemoServer &z, Vars &v) {
             z.GetAnalogFieldsListOriginal(1, 1, 1, 1, v.s, v.s, v.i);
         }},
        {"GetIncotermDeliveryLink", [](IZemoServer &z, Vars &v) { z.GetIncotermDeliveryLink(1, v.s, v.s, v.i); }},
        {"GetOwnFilterDemandsNew",
         [](IZemoServer &z, Vars &v) {
             z.GetOwnFilterDemandsNew(1, 1, 1, 1, 1, 1, 1.5, 1.5, v.text, v.text, v.text, v.text, v.text, v.text,
                                      v.s, v.s, v.i);
         }},
        {"GetOwnBuyFilterDemandsNew",
         [](IZemoServer &z, Vars &v) {
             z.GetOwnBuyFilterDemandsNew(1, 1, 1, 1, 1, 1, 1, 1.5, 1.5, v.text, v.text, v.text, v.text, v.text,
                                         v.text, v.s, v.s, v.i);
         }},
        {"GetCurrencyListFiltr", [](IZemoServer &z, Vars &v) { z.GetCurrencyListFiltr(v.s, v.s, v.i); }},
        {"SetObservedDemand", [](IZemoServer &z, Vars &v) { z.SetObservedDemand(1, 1, v.s, v.i); }},
        {"GetFilterDemandsNew",
         [](IZemoServer &z, Vars &v) {
             z.GetFilterDemandsNew(1, 1, 1, 1, 1, 1.5, 1.5, v.text, v.text, v.text, v.text, v.text, v.text, v.s,
                                   v.s, v.i);
         }},
        {"GetDealsListNew", [](IZemoServer &z, Vars &v) { z.GetDealsListNew(1, v.text, v.s, v.s, v.i); }},
        {"RejectAlterDemand", [](IZemoServer &z, Vars &v) { z.RejectAlterDemand(1, v.s, v.i); }},
        {"GetGoodsAnalogList", [](IZemoServer &z, Vars &v) { z.GetGoodsAnalogList(1, 1, 1, 1, v.s, v.s, v.i); }},
        {"GetDemandInfoAnalog",
         [](IZemoServer &z, Vars &v) {
             z.GetDemandInfoAnalog(1, v.demand, v.payment, v.delivery, v.s, v.i);
         }},
        {"GetCombDemandInfoAnalog", [](IZemoServer &z, Vars &v) { z.GetCombDemandInfoAnalog(1, v.s, v.s, v.i); }},
        {"AcceptAlterDemand", [](IZemoServer &z, Vars &v) { z.AcceptAlterDemand(1, v.s, v.i); }},
    };
    return calls;
}

} // namespace

TEST(ContractRio, EndpointSoapActionAndContentType)
{
    // The reply answers Get_Sessions with a true result, a zero ErrCode, an empty ErrMsg and a
    // session list that holds a tab and a newline.
    CaptureServer server;
    ASSERT_TRUE(server.bound());
    server.setReply(200, kEnvelopeStart
                             + "<SOAP-ENV:Body SOAP-ENC:encodingStyle=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                               "<NS1:Get_SessionsResponse xmlns:NS1=\"urn:ZemoServerIntf-IZemoServer\">"
                               "<return xsi:type=\"xsd:boolean\">true</return>"
                               "<ErrCode xsi:type=\"xsd:int\">0</ErrCode>"
                               "<ErrMsg xsi:type=\"xsd:string\"/>"
                               "<Ses_Response xsi:type=\"xsd:string\">41\tСессия\n</Ses_Response>"
                               "</NS1:Get_SessionsResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>");

    std::unique_ptr<THTTPRIO> rio = NewZemoServerRIO(server.baseURL(), localOptions());
    // The endpoint is the base URL plus /soap/IZemoServer, and the method namespace is the
    // interface URN.
    EXPECT_EQ(rio->URL(), server.baseURL() + QStringLiteral("/soap/IZemoServer"));
    EXPECT_EQ(rio->nameSpace(), QStringLiteral("urn:ZemoServerIntf-IZemoServer"));
    TTraderHeader header;
    header.ID_Trader = 17;
    // The header is passed by address; the body must then carry a TTraderHeader element, which the
    // check below looks for by name.
    rio->addOutgoingHeader(&header);
    IZemoServer zemo(*rio);
    int errCode = -1;
    QString errMsg;
    QString sessions;
    EXPECT_TRUE(zemo.Get_Sessions(7, errCode, errMsg, sessions));

    const CaptureServer::Request req = server.last();
    EXPECT_EQ(req.path, "/zt.dll/soap/IZemoServer");
    // SOAPAction is the namespace and the operation name joined by #, with the double quotes
    // included in the value.
    EXPECT_EQ(req.soapAction, "\"urn:ZemoServerIntf-IZemoServer#Get_Sessions\"");
    const QByteArray contentType = QByteArray::fromStdString(req.contentType).toLower();
    EXPECT_TRUE(contentType.startsWith("text/xml")) << req.contentType;
    // Either the quoted or the bare form of the UTF-8 charset is accepted, in any case.
    EXPECT_TRUE(contentType.contains("charset=\"utf-8\"") || contentType.contains("charset=utf-8")) << req.contentType;
    const MethodElement m = methodElement(req.body);
    EXPECT_EQ(m.name, "Get_Sessions");
    EXPECT_EQ(m.nameSpace, "urn:ZemoServerIntf-IZemoServer");
    // All four parameters are written, the three outputs included, in declaration order.
    EXPECT_EQ(m.params, (std::vector<std::string>{"id_session_type", "ErrCode", "ErrMsg", "Ses_Response"}));
    EXPECT_TRUE(req.body.contains("TTraderHeader"));

    EXPECT_EQ(errCode, 0);
    // The tab and the newline in the reply survive into the returned string.
    EXPECT_EQ(sessions, QStringLiteral("41\tСессия\n"));
}

TEST(ContractRio, EveryTypedMethodSendsItsOwnOperation)
{
    CaptureServer server;
    ASSERT_TRUE(server.bound());
    server.setReply(200, kFaultReply);
    std::unique_ptr<THTTPRIO> rio = NewZemoServerRIO(server.baseURL(), localOptions());
    IZemoServer zemo(*rio);

    const auto &ops = IZemoServerOperations();
    // The typed table and the operation table must have the same length; each slot's name is
    // matched before its call runs.
    ASSERT_EQ(typedCalls().size(), ops.size());
    for (std::size_t slot = 0; slot < ops.size(); ++slot) {
        const TOperationDesc &op = ops[slot];
        SCOPED_TRACE(op.name);
        ASSERT_STREQ(typedCalls()[slot].first, op.name);
        // Fresh arguments for each call, so no call sees values left by the one before.
        Vars vars;
        const int before = server.count();
        // The fault reply must surface as ERemotableException, after exactly one request reached
        // the server.
        EXPECT_THROW(typedCalls()[slot].second(zemo, vars), ERemotableException);
        ASSERT_EQ(server.count(), before + 1);

        const CaptureServer::Request req = server.last();
        EXPECT_EQ(req.soapAction, std::string("\"urn:ZemoServerIntf-IZemoServer#") + op.name + "\"");
        const MethodElement m = methodElement(req.body);
        EXPECT_EQ(m.name, op.name);
        // The expected children are the operation's parameter names in table order, so the typed
        // method must write the same list the descriptor declares.
        std::vector<std::string> expected;
        for (const TParamDesc &p : op.params)
            expected.emplace_back(p.name);
        EXPECT_EQ(m.params, expected);
    }
}

TEST(ContractRio, EditEngDemandSendsTheCallersObjectsUnchanged)
{
    CaptureServer server;
    ASSERT_TRUE(server.bound());
    server.setReply(200, kEnvelopeStart
                             + "<SOAP-ENV:Body SOAP-ENC:encodingStyle=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                               "<NS1:EditEngDemandResponse xmlns:NS1=\"urn:ZemoServerIntf-IZemoServer\">"
                               "<return xsi:type=\"xsd:boolean\">true</return>"
                               "<p_ID_GOOD_NEW xsi:type=\"xsd:int\">901</p_ID_GOOD_NEW>"
                               "<p_ID_Demand_NEW xsi:type=\"xsd:int\">6001</p_ID_Demand_NEW>"
                               "<ErrMsg xsi:type=\"xsd:string\">Подтвердите заявку</ErrMsg>"
                               "<ErrCode xsi:type=\"xsd:int\">241</ErrCode>"
                               "</NS1:EditEngDemandResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    std::unique_ptr<THTTPRIO> rio = NewZemoServerRIO(server.baseURL(), localOptions());
    TTraderHeader header;
    TDemandInfo demand;
    TPaymentCondition payment;
    TDeliveryPeriod delivery;
    // The records carry the sample values behind EditEngDemand.request.xml, and the header carries
    // the sample's header values.
    fillEditEngDemandSample(header, demand, payment, delivery);
    rio->addOutgoingHeader(&header);

    int goodNew = 0;
    int demandNew = 0;
    QString errMsg;
    int errCode = 0;
    IZemoServer(*rio).EditEngDemand(demand, payment, delivery, goodNew, demandNew, errMsg, errCode);

    // Both sides are canonicalised, so prefixes, whitespace, multi-ref ids and the order of the
    // referenced elements do not count, but every value and element name does.
    EXPECT_EQ(canonicalXml(server.last().body), canonicalXml(contractFixture("EditEngDemand.request.xml")));
    // The two new ids, the error code and the message all come back from the reply.
    EXPECT_EQ(goodNew, 901);
    EXPECT_EQ(demandNew, 6001);
    EXPECT_EQ(errCode, 241);
    EXPECT_EQ(errMsg, QStringLiteral("Подтвердите заявку"));
    // The demand passed in still has its two goods and its id, which the call does not change.
    ASSERT_EQ(demand.p_Arr_TGoodInfo.size(), 2u);
    EXPECT_EQ(demand.p_ID_Demand, 5001);
}
