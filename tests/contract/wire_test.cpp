// IZemoServer on the wire: requests compared with envelopes written by hand in the server's
// dialect, the SOAPAction, and replies read back into the caller's objects.

#include "CanonicalXml.h"
#include "ContractSamples.h"

#include "core/ZemoServerIntf.h"
#include "soap/SoapCodec.h"

#include <gtest/gtest.h>

namespace {

// The same namespace both qualifies the request body and forms the SOAPAction.
const QString kNameSpace = QString::fromLatin1(IZemoServerNameSpace);

// Throws with the name instead of returning null, so a misspelled operation fails the test rather
// than dereferencing null.
const TOperationDesc &operation(const char *name)
{
    const TOperationDesc *op = FindIZemoServerOperation(QLatin1String(name));
    if (!op)
        throw std::runtime_error(name);
    return *op;
}

} // namespace

TEST(ContractWire, GetPeriodStateRequestIsWrittenInTheServerDialect)
{
    TTraderHeader header;
    TPeriodData period;
    fillPeriodStateSample(header, period);
    QString errMsg;
    int errCode = 0;
    // Arguments follow the operation's parameter order: the period object, then the out targets
    // ErrMsg and ErrCode. The second list supplies the trader header sent as a SOAP header.
    const QByteArray request = soap::writeRequest(kNameSpace, operation("GetPeriodState"),
                                                  {static_cast<TRemotable *>(&period), &errMsg, &errCode}, {&header});
    // Both sides are canonicalised, so prefix names and id numbers may differ while content, types
    // and order may not.
    EXPECT_EQ(canonicalXml(request), canonicalXml(contractFixture("GetPeriodState.request.xml")));
}

TEST(ContractWire, EditEngDemandRequestWithTwoGoodsIsWrittenInTheServerDialect)
{
    TTraderHeader header;
    TDemandInfo demand;
    TPaymentCondition payment;
    TDeliveryPeriod delivery;
    fillEditEngDemandSample(header, demand, payment, delivery);
    int goodNew = 0;
    int demandNew = 0;
    QString errMsg;
    int errCode = 0;
    // The out targets goodNew, demandNew, errMsg and errCode must be present for writeRequest even
    // though they are not sent.
    const QByteArray request = soap::writeRequest(
        kNameSpace, operation("EditEngDemand"),
        {static_cast<TRemotable *>(&demand), static_cast<TRemotable *>(&payment), static_cast<TRemotable *>(&delivery),
         &goodNew, &demandNew, &errMsg, &errCode},
        {&header});
    EXPECT_EQ(canonicalXml(request), canonicalXml(contractFixture("EditEngDemand.request.xml")));
}

TEST(ContractWire, SoapActionIsTheQuotedNamespaceHashOperation)
{
    // The operation name is used verbatim after '#', and the whole value is wrapped in double
    // quotes.
    EXPECT_EQ(soap::soapAction(kNameSpace, operation("Get_Sessions")),
              QByteArray("\"urn:ZemoServerIntf-IZemoServer#Get_Sessions\""));
    EXPECT_EQ(soap::soapAction(kNameSpace, operation("ResetConnsection")),
              QByteArray("\"urn:ZemoServerIntf-IZemoServer#ResetConnsection\""));
}

TEST(ContractWire, CanonicalFormSeesWhatTheServerReads)
{
    // The comparison itself must notice a changed element, type, text or reference.
    const QByteArray golden = contractFixture("GetPeriodState.request.xml");
    const std::string canon = canonicalXml(golden);
    // Each pair changes one thing the server reads: a value, an xsi type, a namespace URI, a
    // reference target, or the order of two elements.
    const std::vector<std::pair<QByteArray, QByteArray>> mutations = {
        {"<per_NCD_Sign xsi:type=\"xsd:int\">1</per_NCD_Sign>", "<per_NCD_Sign xsi:type=\"xsd:int\">2</per_NCD_Sign>"},
        {"<ErrCode xsi:type=\"xsd:int\">0</ErrCode>", "<ErrCode xsi:type=\"xsd:string\">0</ErrCode>"},
        {"xmlns:NS3=\"urn:ZemoServerClasses\"", "xmlns:NS3=\"urn:ZemoServerClass\""},
        {"<PeriodData href=\"#2\"/>", "<PeriodData href=\"#3\"/>"},
        {"<ErrMsg xsi:type=\"xsd:string\"/>\n      <ErrCode xsi:type=\"xsd:int\">0</ErrCode>",
         "<ErrCode xsi:type=\"xsd:int\">0</ErrCode>\n      <ErrMsg xsi:type=\"xsd:string\"/>"},
    };
    for (const auto &[from, to] : mutations) {
        QByteArray changed = golden;
        // Asserted first, so a fixture edit cannot turn a mutation into a no-op that passes
        // trivially.
        ASSERT_TRUE(changed.contains(from)) << from.constData();
        changed.replace(from, to);
        EXPECT_NE(canonicalXml(changed), canon) << to.constData();
    }
    // Prefix names and id numbers are not significant.
    QByteArray renumbered = golden;
    // Renaming the prefix and renumbering id and href together keeps every reference consistent,
    // so the canonical form must not change.
    renumbered.replace("NS3", "NS7").replace("href=\"#2\"", "href=\"#9\"").replace("id=\"2\"", "id=\"9\"");
    EXPECT_EQ(canonicalXml(renumbered), canon);
}

TEST(ContractWire, GetPeriodStateReplyFillsThePassedObjectAndKeepsMissingFields)
{
    TPeriodData period;
    period.per_NCD_Sign = 5; // absent from the reply
    period.per_ID_Period = 1;
    QString errMsg = QStringLiteral("old");
    int errCode = -3;
    const bool result = soap::readReply(contractFixture("GetPeriodState.response.xml"), 200,
                                        operation("GetPeriodState"),
                                        {static_cast<TRemotable *>(&period), &errMsg, &errCode});
    EXPECT_TRUE(result);
    EXPECT_EQ(errCode, 0);
    EXPECT_TRUE(errMsg.isEmpty());
    // Still 5, because a field whose element the reply lacks keeps whatever the caller had set.
    EXPECT_EQ(period.per_NCD_Sign, 5);
    EXPECT_EQ(period.per_ID_Period, 312);
    EXPECT_EQ(period.per_ID_Type_Period, 3);
    EXPECT_EQ(period.per_ID_State, 2);
    EXPECT_DOUBLE_EQ(period.per_Cur_Time, 46000.53125);
    EXPECT_DOUBLE_EQ(period.per_Time_Length, 0.0416666666666667);
    EXPECT_DOUBLE_EQ(period.per_Price_Step, 1.5e-7);
    EXPECT_EQ(period.per_Name_Type_Period, QStringLiteral("Пауза"));
    EXPECT_EQ(period.per_Is_Special_Trading_Period, 1);
    EXPECT_EQ(period.per_Number_Trading_Period, 4);
}

TEST(ContractWire, FalseResultWithErrCodeZeroIsReadAsIs)
{
    QString errMsg;
    int errCode = 99;
    soap::TReplyHeaders headers;
    const bool result = soap::readReply(contractFixture("GetSalerBuyerState.response.xml"), 200,
                                        operation("GetSalerBuyerState"), {&errMsg, &errCode}, &headers);
    // A false result with ErrCode 0 comes back unchanged; readReply does not turn it into an error
    // or an exception.
    EXPECT_FALSE(result);
    EXPECT_EQ(errCode, 0);
}

TEST(ContractWire, ReplyHeaderCarriesTheTradersDirection)
{
    QString errMsg;
    int errCode = 0;
    soap::TReplyHeaders headers;
    soap::readReply(contractFixture("GetSalerBuyerState.response.xml"), 200, operation("GetSalerBuyerState"),
                    {&errMsg, &errCode}, &headers);
    // ID_Trader and SessionKey are set beforehand to show that reading the reply header changes
    // only the fields the header carries.
    TTraderHeader header;
    header.ID_Trader = 17;
    header.SessionKey = QStringLiteral("K");
    // read returns true here because this reply carries the header.
    ASSERT_TRUE(headers.read(header));
    EXPECT_EQ(header.ID_Naprav, 2);
    EXPECT_EQ(header.Role, 4);
    EXPECT_EQ(header.ID_Trader, 17);
    EXPECT_EQ(header.SessionKey, QStringLiteral("K"));
}

TEST(ContractWire, CombinedLotReplyFillsTheGoods)
{
    TDemandInfo demand;
    // Preset values that are expected unchanged afterwards show that elements missing from the
    // reply leave fields alone.
    demand.p_Remaind = 7; // absent from the reply
    TPaymentCondition payment;
    payment.p_DEFERRED_DAY = -1;
    TDeliveryPeriod delivery;
    delivery.p_STAT_TERM = 3;
    QString errMsg;
    int errCode = 0;
    soap::readReply(contractFixture("GetDemandInfo.combined.response.xml"), 200, operation("GetDemandInfo"),
                    {5001, static_cast<TRemotable *>(&demand), static_cast<TRemotable *>(&payment),
                     static_cast<TRemotable *>(&delivery), &errMsg, &errCode});
    EXPECT_EQ(demand.p_ID_Demand, 5001);
    EXPECT_EQ(demand.p_BASE_GOOD, 2);
    EXPECT_DOUBLE_EQ(demand.p_Remaind, 7);
    EXPECT_EQ(demand.p_NAME_GOOD_LEADER, QStringLiteral("Доска"));
    ASSERT_EQ(demand.p_Arr_TGoodInfo.size(), 2u);
    EXPECT_EQ(demand.p_Arr_TGoodInfo[0].p_ID_GOOD, 813);
    EXPECT_DOUBLE_EQ(demand.p_Arr_TGoodInfo[0].p_PRICE, 60.1);
    EXPECT_EQ(demand.p_Arr_TGoodInfo[1].p_NAME_GOOD, QStringLiteral("Брус еловый"));
    EXPECT_EQ(payment.p_PREPAYMENT, 30);
    EXPECT_EQ(payment.p_DEFERRED_DAY, -1);
    EXPECT_EQ(payment.p_P_C_TEXT, QStringLiteral("Предоплата 30%"));
    EXPECT_EQ(delivery.p_STAT_TERM, 3);
    EXPECT_DOUBLE_EQ(delivery.p_DELIVERY_DATE_BEGIN, 46020);
    EXPECT_DOUBLE_EQ(delivery.p_DELIVERY_DATE_END, -1);
}

TEST(ContractWire, SingleGoodReplyEmptiesTheGoods)
{
    // Objects inside the response element, before their accessors (a later server's layout).
    TDemandInfo demand;
    // Preset to three entries: a reply with a single good must leave the array empty, so it is
    // replaced rather than merged.
    demand.p_Arr_TGoodInfo.resize(3);
    TPaymentCondition payment;
    TDeliveryPeriod delivery;
    QString errMsg;
    int errCode = 0;
    soap::readReply(contractFixture("GetDemandInfo.single.response.xml"), 200, operation("GetDemandInfo"),
                    {5002, static_cast<TRemotable *>(&demand), static_cast<TRemotable *>(&payment),
                     static_cast<TRemotable *>(&delivery), &errMsg, &errCode});
    EXPECT_EQ(demand.p_ID_Demand, 5002);
    EXPECT_EQ(demand.p_NAME_GOOD, QStringLiteral("Доска"));
    EXPECT_TRUE(demand.p_Arr_TGoodInfo.empty());
    EXPECT_EQ(payment.p_ID_GOOD, -1);
    EXPECT_EQ(delivery.p_STAT_TERM, -1);
    // The error code and message are read alongside the objects, in the same reply.
    EXPECT_EQ(errCode, 12);
    EXPECT_EQ(errMsg, QStringLiteral("Заявка снята"));
}
