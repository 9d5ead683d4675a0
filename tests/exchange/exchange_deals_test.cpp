// The test exchange's deals: each side as the lots make it (the owner buys, the bidder sells), the
// deals made from the session's bids as its periods end, and every deals answer telling the same
// of one deal; the reference data the bid dialogs read agreeing with the lots.
#include "ExchangeTestSupport.h"
#include "TestExchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace testexchange;
using namespace exchangetest;

namespace {

const QDateTime kMorning(QDate(2024, 4, 15), QTime(8, 0), Qt::UTC);
const std::string kErr = strParam("ErrMsg", "") + intParam("ErrCode", 0);

QStringList rowsOf(const QString &list)
{
    return list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

double real(const QString &text)
{
    return QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

TraderHeader trader(int id)
{
    TraderHeader h;
    h.idTrader = id;
    return h;
}

class ExchangeDeals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        ex.withMarket([](Market &m) { m.setNow(kMorning); });
    }

    // A list answer ("Response") of an operation.
    QString listOf(const std::string &op, const std::string &params, int idTrader = 1001)
    {
        const Reply r(call(ex.port(), op, params + strParam("Response", "") + kErr, {}, trader(idTrader)).body);
        return qtext(child(r.response(), "Response"));
    }
    QStringList deals(int kind, int idTrader)
    {
        return rowsOf(listOf("GetDealsListNew", intParam("p_Own_Sign", kind) + strParam("v_Code_Val_Out", "000"), idTrader));
    }
    // The rows of a deal's participants or traders, by kind.
    std::map<int, QStringList> partiesOf(const std::string &op, int idDeal)
    {
        std::map<int, QStringList> out;
        for (const QString &row : rowsOf(listOf(op, intParam("p_ID_Deal", idDeal)))) {
            const QStringList f = row.split(QLatin1Char('\t'));
            out[f[0].toInt()] = f;
        }
        return out;
    }
    // The fields of GetDealParamsByID's deal, by name.
    std::map<std::string, QString> paramsOf(int idDeal)
    {
        const Reply r(call(ex.port(), "GetDealParamsByID",
                           intParam("p_ID_Deal", idDeal) + "<p_Deal xsi:nil=\"true\"/>" + kErr, {}, trader(1001))
                          .body);
        std::map<std::string, QString> out;
        for (pugi::xml_node f : elements(r.deref(child(r.response(), "p_Deal"))))
            out[local(f)] = qtext(f);
        return out;
    }
    // A schedule of short periods, in its second (the special first trading) period.
    void TradeInTheSecondPeriod()
    {
        ex.withMarket([](Market &m) {
            ASSERT_TRUE(m.runSchedule(SessionSchedule::standard(
                m.now(), {.periodSeconds = 120, .breakSeconds = 30, .pauseSeconds = 0, .summingSeconds = 30})));
            ASSERT_TRUE(m.jumpToPeriod(1));
        });
    }
    void EndThePeriod()
    {
        ASSERT_TRUE(ex.withMarket([](Market &m) { return m.setRemaining(std::chrono::milliseconds(0)); }));
    }

    TestExchange ex{kMorning};
};

// Canned deals (answered while no schedule runs): the lots' owner 2001 bought, the demo trader
// sold, and the papers of each deal say so.
TEST_F(ExchangeDeals, CannedDealsTakeTheSidesOfTheLots)
{
    const QStringList own = deals(1, 1001);
    ASSERT_EQ(own.size(), 5);
    for (const QString &row : own) {
        const QStringList f = row.split(QLatin1Char('\t'));
        EXPECT_EQ(f[5], QStringLiteral("2001")) << row.toStdString(); // the buyer
        EXPECT_EQ(f[6], QStringLiteral("1001")) << row.toStdString(); // the seller
    }
    EXPECT_EQ(deals(1, 2001), own);
    const auto firms = partiesOf("GetFirmsParamsByDeal", 1);
    EXPECT_EQ(firms.at(1)[1], dealParticipant(2001).firmNumber);
    EXPECT_EQ(firms.at(2)[1], dealParticipant(1001).firmNumber);
    const auto traders = partiesOf("GetTradersParamsByDeal", 1);
    EXPECT_EQ(traders.at(1)[2], QStringLiteral("T-2001"));
    EXPECT_EQ(traders.at(2)[2], QStringLiteral("T-1001"));
}

// The second period's end makes each lot's leading bid a deal of the lot's owner (buyer) and the
// bidder (seller), dated on the exchange's clock; every deals answer tells the same of it, and a
// write after the end changes no deal.
TEST_F(ExchangeDeals, TheSecondPeriodsEndMakesTheLeadingBidsDeals)
{
    TradeInTheSecondPeriod();
    // The demo trader bids on lot 4 (owner 2001), as a bid on a lot leaves it.
    Lot lot;
    std::vector<int> leading;
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots) {
            if (l.idSession == kActiveSession && l.numLot == 4) {
                l.buyCount = 1;
                l.idTraderBuy = 1001;
                lot = l;
            }
        }
        for (const Lot &l : m.bids.lots)
            if (l.idSession == kActiveSession && l.buyCount > 0)
                leading.push_back(l.numLot);
    });
    ASSERT_EQ(lot.idTrader, 2001);
    // Trading on: no deal yet, and the canned ones stay away while the session runs.
    EXPECT_TRUE(deals(0, 1001).isEmpty());

    EndThePeriod();
    const QStringList all = deals(0, 1001);
    std::vector<int> lots;
    QStringList ofLot4;
    for (const QString &row : all) {
        const QStringList f = row.split(QLatin1Char('\t'));
        lots.push_back(f[1].toInt());
        if (f[1].toInt() == 4)
            ofLot4 = f;
    }
    EXPECT_EQ(lots, leading);
    ASSERT_FALSE(ofLot4.isEmpty());
    EXPECT_EQ(ofLot4[5], QStringLiteral("2001"));
    EXPECT_EQ(ofLot4[6], QStringLiteral("1001"));
    const int idDeal = ofLot4[0].toInt();
    const double base = round2(lot.price * lot.lotValue);
    const double vat = round2(base * 0.2);
    EXPECT_DOUBLE_EQ(real(ofLot4[3]), lot.lotValue);
    EXPECT_DOUBLE_EQ(real(ofLot4[4]), lot.price);
    EXPECT_DOUBLE_EQ(real(ofLot4[9]), base + vat);
    EXPECT_EQ(ofLot4[18], lot.actValue);
    EXPECT_EQ(ofLot4[7], lot.name);

    // Own to both sides; not to a trader who had no part in it.
    const auto hasLot4 = [](const QStringList &rows) {
        return std::any_of(rows.begin(), rows.end(), [](const QString &r) { return r.section(u'\t', 1, 1) == u"4"; });
    };
    EXPECT_TRUE(hasLot4(deals(1, 1001)));
    EXPECT_TRUE(hasLot4(deals(1, 2001)));
    EXPECT_FALSE(hasLot4(deals(1, 1003)));

    // The count and the sums agree with the list.
    const Reply count(call(ex.port(), "GetDealsCount",
                           intParam("p_Own_Sign", 0) + strParam("p_Code_Ed_Izm", "") + strParam("p_Code_Val_Out", "000")
                               + intParam("p_Count", 0) + dblParam("p_SumDeals", "0") + dblParam("p_SumLotValue", "0") + kErr)
                          .body);
    double sum = 0;
    for (const QString &row : all)
        sum += real(row.section(u'\t', 9, 9));
    EXPECT_EQ(text(child(count.response(), "p_Count")), std::to_string(all.size()));
    EXPECT_NEAR(std::stod(text(child(count.response(), "p_SumDeals"))), sum, 0.005);

    // The report's three calls and the details.
    const auto p = paramsOf(idDeal);
    const QDate today = exchangeDateTime(kMorning).date();
    EXPECT_EQ(p.at("p_REG_NUMBER"),
              QStringLiteral("03/%1-%2").arg(today.toString(QStringLiteral("ddMMyyyy"))).arg(all.indexOf(ofLot4.join(u'\t')) + 1, 3, 10, QLatin1Char('0')));
    EXPECT_DOUBLE_EQ(p.at("p_LOT_VALUE").toDouble(), lot.lotValue);
    EXPECT_DOUBLE_EQ(p.at("p_PRICE").toDouble(), lot.price);
    EXPECT_NEAR(p.at("p_SUM_ACT").toDouble(), vat, 0.001);
    EXPECT_NEAR(p.at("p_SUM_DEAL").toDouble(), base + vat, 0.001);
    EXPECT_EQ(p.at("p_ACT_Value"), lot.actValue);
    EXPECT_EQ(p.at("p_VALUTA"), lot.valuta);
    EXPECT_EQ(p.at("p_NAME_ED_IZM"), lot.edIzm);
    EXPECT_EQ(p.at("p_USL_OPL"), lot.paymentCondition);
    EXPECT_EQ(p.at("p_DELIVERY_PERIOD"), lot.deliveryPeriod);
    EXPECT_EQ(p.at("p_DELIVERY_CONDITION"), lot.deliveryCondition);
    EXPECT_EQ(p.at("p_INCOTERM_DELIVERY"), lot.idUslPost);
    EXPECT_EQ(p.at("p_LOCATION"), lot.location);
    EXPECT_TRUE(p.at("p_FULL_NAME").startsWith(lot.name));
    const auto firms = partiesOf("GetFirmsParamsByDeal", idDeal);
    EXPECT_EQ(firms.at(1)[1], dealParticipant(2001).firmNumber);
    EXPECT_EQ(firms.at(2)[1], dealParticipant(1001).firmNumber);
    EXPECT_EQ(firms.at(3)[1], lot.regNumClient); // the owner buys for his lot's client
    const auto traders = partiesOf("GetTradersParamsByDeal", idDeal);
    EXPECT_EQ(traders.at(1)[2], dealParticipant(2001).traderNumber);
    EXPECT_EQ(traders.at(2)[2], dealParticipant(1001).traderNumber);
    // The goods of the deal: the lot's good at the deal's price and volume.
    const QStringList goods = rowsOf(listOf("GetCombDemandInfo", intParam("p_ID_Good", p.at("p_ID_GOOD").toInt())));
    ASSERT_EQ(goods.size(), 1);
    EXPECT_DOUBLE_EQ(real(goods[0].section(u'\t', 5, 5)), lot.price);
    EXPECT_DOUBLE_EQ(real(goods[0].section(u'\t', 18, 18)), lot.lotValue);

    // What happens to the lot later changes no deal, and the end makes its deals once.
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idSession == kActiveSession && l.numLot == 4)
                l.price += 100;
    });
    EXPECT_EQ(deals(0, 1001), all);
}

// The third period's end makes each counter-bid its lot's owner admitted a deal, on the
// counter-bid's own volume, price and terms; a rejected one makes none.
TEST_F(ExchangeDeals, TheThirdPeriodsEndMakesTheAdmittedCounterBidsDeals)
{
    TradeInTheSecondPeriod();
    CounterBid admitted;
    Lot lot;
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idSession == kActiveSession && l.numLot == 8) {
                ASSERT_GE(l.counterBids.size(), 2u);
                l.counterBids[0].status = kCounterBidAdmitted;
                l.counterBids[1].status = kCounterBidRejected;
                admitted = l.counterBids[0];
                lot = l;
            }
        ASSERT_TRUE(m.jumpToPeriod(2));
    });
    EndThePeriod();
    QStringList ofLot8;
    for (const QString &row : deals(0, admitted.idTrader))
        if (row.section(u'\t', 1, 1) == u"8")
            ofLot8 << row;
    ASSERT_EQ(ofLot8.size(), 1);
    const QStringList f = ofLot8[0].split(QLatin1Char('\t'));
    EXPECT_EQ(f[5].toInt(), lot.idTrader);
    EXPECT_EQ(f[6].toInt(), admitted.idTrader);
    EXPECT_DOUBLE_EQ(real(f[3]), admitted.quantity);
    EXPECT_DOUBLE_EQ(real(f[4]), admitted.price);
    const auto p = paramsOf(f[0].toInt());
    EXPECT_EQ(p.at("p_USL_OPL"), admitted.paymentCondition);
    EXPECT_EQ(p.at("p_DELIVERY_PERIOD"), admitted.deliveryPeriod);
    EXPECT_NEAR(p.at("p_SUM_DEAL").toDouble(), round2(admitted.price * admitted.quantity * 1.2), 0.011);
}

// A lot's payment text and its payment condition say the same, and the condition is one the
// payment dialog's list allows; the delivery conditions' keys are the codes the lots carry; a
// counter-bid's row carries its real costs.
TEST_F(ExchangeDeals, ReferenceDataAgreesWithTheLots)
{
    ex.withMarket([](Market &m) {
        std::set<QString> keys;
        for (const QStringList &row : m.references.rows.at(QStringLiteral("GetIncotermDelivery")))
            keys.insert(row.at(1));
        for (const Lot &l : m.bids.lots)
            EXPECT_TRUE(keys.count(l.idUslPost)) << l.numLot;
    });

    struct Case
    {
        int idDemand;
        int prepayment, deferred, deferredMoment;
    };
    const Case cases[] = {
        {5001, 100, -1, -1}, // lot 1: "100% предоплата на весь объём в течение 5 банковских дней"
        {9001, -1, 100, 3},  // a counter-bid: "отсрочка платежа 30 дней с даты получения товара"
    };
    for (const Case &c : cases) {
        const Reply r(call(ex.port(), "GetDemandInfo",
                           intParam("p_ID_Demand", c.idDemand) + "<v_DemandInfo xsi:nil=\"true\"/>"
                               + "<v_PaymentCondition xsi:nil=\"true\"/><v_DeliveryPeriod xsi:nil=\"true\"/>" + kErr)
                          .body);
        const pugi::xml_node pay = r.deref(child(r.response(), "v_PaymentCondition"));
        EXPECT_EQ(std::stoi(text(child(pay, "p_PREPAYMENT"))), c.prepayment) << c.idDemand;
        EXPECT_EQ(std::stoi(text(child(pay, "p_DEFERRED_1"))), c.deferred) << c.idDemand;
        EXPECT_EQ(std::stoi(text(child(pay, "p_DEFERRED_MOMENT"))), c.deferredMoment) << c.idDemand;
        // The condition is one the dialog's list allows.
        const int kind = c.prepayment == 100 ? 1 : c.prepayment > 0 ? 2 : 3;
        const bool allowed = ex.withMarket([&](Market &m) {
            for (const QStringList &row : m.references.rows.at(QStringLiteral("GetPaymentConditions")))
                if (row[2] == text(child(pay, "p_DELIVERIES")).c_str() && row[3].toInt() == kind
                    && (row[5].isEmpty() ? c.deferredMoment < 0 : row[5].toInt() == c.deferredMoment))
                    return true;
            return false;
        });
        EXPECT_TRUE(allowed) << c.idDemand;
    }

    // A counter-bid of the queue gives its cost with VAT (as a lot's details give the lot's) and
    // its amount without VAT: its price times its volume.
    CounterBid first;
    double vat = 0;
    const int good = ex.withMarket([&](Market &m) {
        first = m.bids.lots[3].counterBids.front();
        vat = m.bids.lots[3].actValue.toDouble();
        return m.bids.lots[3].idGood;
    });
    const QStringList queue = rowsOf(listOf("GetBuyerDemands", intParam("p_ID_Good", good)));
    ASSERT_FALSE(queue.isEmpty());
    const QStringList f = queue.front().split(QLatin1Char('\t'));
    EXPECT_DOUBLE_EQ(real(f[4]), round2(first.price * first.quantity * (1 + vat / 100)));
    EXPECT_DOUBLE_EQ(real(f[30]), round2(first.price * first.quantity));
}

} // namespace
