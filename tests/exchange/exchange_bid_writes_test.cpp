// The test exchange's bid writes as the client sends them: each only in its period while a
// schedule runs, every new bid id a new one and the answer naming it, a correction that takes
// over a counter-bid's terms admitting it (so that a counter-bid on a lot without analogs can end
// as a deal), the lots' owner's combined lot, and the keys of a deal's goods.
#include "TestExchange.h"

#include "core/ZemoServerIntf.h"
#include "soap/HTTPRIO.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <cmath>
#include <set>

using namespace testexchange;

namespace {

const QDateTime kMorning(QDate(2024, 4, 15), QTime(8, 0), Qt::UTC);
constexpr int kSession = 1051;
constexpr int kOwner = 2001;
constexpr int kBidder = 1001;

class ExchangeBidWrites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        rio = std::make_unique<THTTPRIO>(ex.serviceUrl(), QString::fromLatin1(IZemoServerNameSpace));
    }
    void TearDown() override
    {
        rio.reset();
        ex.stop();
    }

    // A schedule of short periods, in period `index` (0: the first).
    void InPeriod(int index)
    {
        ex.withMarket([index](Market &m) {
            ASSERT_TRUE(m.runSchedule(SessionSchedule::standard(
                m.now(), {.periodSeconds = 120, .breakSeconds = 30, .pauseSeconds = 0, .summingSeconds = 30})));
            ASSERT_TRUE(m.jumpToPeriod(index));
        });
    }
    // The standard market again, no schedule, no deals made yet.
    void Reset()
    {
        ex.withMarket([](Market &m) {
            m.stopSchedule();
            m.setNow(kMorning);
            m.bids = BidMarket::standard();
            m.deals = DealsArea::standard();
        });
    }
    void EndThePeriod()
    {
        ASSERT_TRUE(ex.withMarket([](Market &m) { return m.setRemaining(std::chrono::milliseconds(0)); }));
    }
    IZemoServer As(int trader)
    {
        header.ID_Trader = trader;
        header.Session_ID = kSession;
        rio->addOutgoingHeader(&header);
        return IZemoServer(*rio);
    }
    Lot LotNumbered(int numLot)
    {
        return ex.withMarket([numLot](Market &m) {
            for (const Lot &l : m.bids.lots)
                if (l.idSession == kSession && l.numLot == numLot)
                    return l;
            return Lot{};
        });
    }
    // The bid on `lot` as the client sends it: its goods at `price` each (or the prices given),
    // the volume spread as the lot's.
    static TDemandInfo BidOn(const Lot &lot, std::vector<double> prices, double volume = 0)
    {
        TDemandInfo info;
        info.p_ID_Demand = lot.idDemand;
        info.p_ID_GOOD = lot.idGood;
        info.p_BASE_GOOD = lot.baseGood;
        info.p_NUM_LOT = lot.numLot;
        info.p_LOT_VALUE = volume > 0 ? volume : lot.lotValue;
        info.p_ACT_Trader_Value = QStringLiteral("20");
        for (std::size_t k = 0; k < lot.goods.size(); ++k) {
            TGoodInfo g;
            g.p_ID_GOOD = lot.goods[k].idGood;
            g.p_PRICE = prices[std::min(k, prices.size() - 1)];
            g.p_LOT_VALUE = lot.goods.size() == 1 && volume > 0 ? volume : lot.goods[k].quantity;
            info.p_Arr_TGoodInfo.push_back(g);
        }
        return info;
    }

    struct Answer
    {
        int good = 0, demand = 0, code = 0;
        QString text;
    };
    Answer Correct(const Lot &lot, const TDemandInfo &info)
    {
        Answer a;
        IZemoServer z = As(lot.idTrader);
        if (lot.baseGood > 0)
            z.EditEngCombinedDemand(info, pay, delivery, a.good, a.demand, a.text, a.code);
        else
            z.EditEngDemand(info, pay, delivery, a.good, a.demand, a.text, a.code);
        return a;
    }
    Answer CounterBid(int trader, const Lot &lot, const TDemandInfo &info)
    {
        Answer a;
        IZemoServer z = As(trader);
        if (lot.baseGood > 0)
            z.AddAlterCombDemand(info, pay, delivery, a.good, a.demand, a.text, a.code);
        else
            z.AddAlterDemand(info, pay, delivery, a.good, a.demand, a.text, a.code);
        return a;
    }

    TestExchange ex{kMorning};
    std::unique_ptr<THTTPRIO> rio;
    TTraderHeader header;
    TPaymentCondition pay;
    TDeliveryPeriod delivery;
};

// A write outside its period is refused as a closed period; in it, it goes through.
TEST_F(ExchangeBidWrites, EachWriteOnlyInItsPeriod)
{
    struct Case
    {
        const char *write;
        int period;      // the schedule's period (0..3; 3 the fourth)
        bool periodEnded; // its trading time over
        bool refused;
    };
    const Case cases[] = {
        {"AddAlterDemand", 1, false, false}, {"AddAlterDemand", 0, false, true},
        {"AddAlterDemand", 2, false, true},  {"AddAlterDemand", 1, true, true},
        {"AddOppositeDemand", 2, false, true}, {"AddOppositeDemand", 1, false, false},
        {"AcceptAlterDemand", 2, false, false}, {"AcceptAlterDemand", 2, true, true},
        {"AcceptAlterDemand", 1, false, true},  {"RejectAlterDemand", 2, true, true},
        {"WithdrawDemand", 2, true, true},      {"EditEngDemand", 0, false, false},
        {"EditEngDemand", 2, false, false},     {"EditEngDemand", 2, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.write) + " in period " + std::to_string(c.period) + (c.periodEnded ? ", ended" : ""));
        Reset();
        InPeriod(c.period);
        if (c.periodEnded)
            EndThePeriod();
        const Lot lot4 = LotNumbered(4); // the owner's, with counter-bids 9001..9003 of 1002, 1001, 1003
        const Lot lot2 = LotNumbered(2);
        const QString write = QString::fromLatin1(c.write);
        Answer a;
        if (write == u"AddAlterDemand") {
            a = CounterBid(kBidder, lot2, BidOn(lot2, {lot2.price - 5}));
        } else if (write == u"AddOppositeDemand") {
            TDemandInfo info = BidOn(lot2, {lot2.price - 5});
            info.p_Leading = 1;
            As(kBidder).AddOppositeDemand(info, a.good, a.demand, a.text, a.code);
        } else if (write == u"AcceptAlterDemand") {
            As(kOwner).AcceptAlterDemand(9001, a.text, a.code);
        } else if (write == u"RejectAlterDemand") {
            As(kOwner).RejectAlterDemand(9001, a.text, a.code);
        } else if (write == u"WithdrawDemand") {
            As(kBidder).WithdrawDemand(9002, a.text, a.code);
        } else {
            a = Correct(lot4, BidOn(lot4, {lot4.price + 1}));
        }
        if (c.refused) {
            EXPECT_EQ(a.code, kClosedPeriodCode);
            EXPECT_EQ(a.text, QStringLiteral("Период не активен"));
        } else {
            EXPECT_EQ(a.code, 0) << a.text.toStdString();
        }
    }
    // Without a schedule the test's own period holds and nothing is refused.
    Reset();
    Answer a;
    As(kOwner).AcceptAlterDemand(9001, a.text, a.code);
    EXPECT_EQ(a.code, 0) << a.text.toStdString();
}

// A counter-bid's answer names the new counter-bid, and no id is ever given twice, also after a
// withdrawal freed the last one.
TEST_F(ExchangeBidWrites, EveryNewBidIdIsNewAndAnswered)
{
    const Lot combined = LotNumbered(16);
    ASSERT_GT(combined.baseGood, 0);
    const Answer first = CounterBid(kBidder, combined, BidOn(combined, {400, 410}));
    ASSERT_EQ(first.code, 0) << first.text.toStdString();
    const Lot after = LotNumbered(16);
    ASSERT_FALSE(after.counterBids.empty());
    EXPECT_EQ(first.demand, after.counterBids.back().idDemand);
    EXPECT_EQ(first.good, after.counterBids.back().idGood);
    EXPECT_NE(first.demand, combined.idDemand);

    Answer gone;
    As(kBidder).DelAlterDemand(first.demand, gone.text, gone.code);
    ASSERT_EQ(gone.code, 0);
    const Answer second = CounterBid(kBidder, combined, BidOn(combined, {400, 410}));
    ASSERT_EQ(second.code, 0);
    EXPECT_GT(second.demand, first.demand);

    // A correction's new bid takes a new id as well.
    const Lot own = LotNumbered(16);
    const Answer corrected = Correct(own, BidOn(own, {own.goods[0].curPrice + 1, own.goods[1].curPrice}));
    ASSERT_EQ(corrected.code, 0);
    EXPECT_GT(corrected.demand, second.demand);
    EXPECT_EQ(LotNumbered(16).idDemand, corrected.demand);
}

// The owner's own combined lot: the counter-bid he takes over by a correction (its volume and
// each good's price) is admitted and ends as a deal at the third period's end; one he did not
// take over stays waiting and makes none. The same on a single lot without analogs.
TEST_F(ExchangeBidWrites, ACorrectionThatTakesOverACounterBidsTermsMakesItADeal)
{
    struct Case
    {
        int numLot;
        std::vector<double> offer; // each good's price
        double volumeShare;        // of the lot's volume
    };
    for (const Case &c : {Case{16, {401.5, 412}, 0.8}, Case{4, {499}, 0.6}}) {
        SCOPED_TRACE(c.numLot);
        Reset();
        InPeriod(1);
        const Lot lot = LotNumbered(c.numLot);
        ASSERT_EQ(lot.idTrader, kOwner);
        EXPECT_NE(lot.prAnalog, QStringLiteral("1"));
        // The counter-bid: every good's volume a share of the lot's.
        TDemandInfo offer = BidOn(lot, c.offer);
        double volume = 0;
        for (TGoodInfo &g : offer.p_Arr_TGoodInfo) {
            g.p_LOT_VALUE = std::round(g.p_LOT_VALUE * c.volumeShare);
            volume += g.p_LOT_VALUE;
        }
        offer.p_LOT_VALUE = volume;
        const Answer placed = CounterBid(kBidder, lot, offer);
        ASSERT_EQ(placed.code, 0) << placed.text.toStdString();

        ASSERT_TRUE(ex.withMarket([](Market &m) { return m.jumpToPeriod(2); }));
        // A correction at other prices admits nothing.
        const Lot waiting = LotNumbered(c.numLot);
        TDemandInfo other = offer;
        other.p_ID_Demand = waiting.idDemand;
        for (TGoodInfo &g : other.p_Arr_TGoodInfo)
            g.p_PRICE += 1;
        ASSERT_EQ(Correct(waiting, other).code, 0);
        for (const testexchange::CounterBid &q : LotNumbered(c.numLot).counterBids)
            EXPECT_EQ(q.status, kCounterBidPending) << q.idDemand;
        // The counter-bid's terms taken over: admitted.
        TDemandInfo taken = offer;
        taken.p_ID_Demand = LotNumbered(c.numLot).idDemand;
        ASSERT_EQ(Correct(LotNumbered(c.numLot), taken).code, 0);
        int admitted = 0;
        for (const testexchange::CounterBid &q : LotNumbered(c.numLot).counterBids) {
            EXPECT_EQ(q.status, q.idDemand == placed.demand ? kCounterBidAdmitted : kCounterBidPending) << q.idDemand;
            admitted += q.status == kCounterBidAdmitted;
        }
        EXPECT_EQ(admitted, 1);

        EndThePeriod();
        const std::vector<DealRow> deals = ex.withMarket([](Market &m) {
            m.deals.settle(m);
            return m.deals.deals;
        });
        std::vector<DealRow> ofLot;
        for (const DealRow &d : deals)
            if (d.fromSession && d.numLot == c.numLot)
                ofLot.push_back(d);
        ASSERT_EQ(ofLot.size(), 1u);
        EXPECT_EQ(ofLot[0].idTraderSale, kBidder);
        EXPECT_EQ(ofLot[0].idTraderBuy, kOwner);
        EXPECT_DOUBLE_EQ(ofLot[0].lotValue, volume);
        ASSERT_EQ(ofLot[0].goods.size(), c.offer.size());
        for (std::size_t k = 0; k < c.offer.size(); ++k)
            EXPECT_DOUBLE_EQ(ofLot[0].goods[k].price, c.offer[k]) << k;
    }
}

// Only the third period decides on counter-bids, and only its end makes deals of them: a correction
// that takes a waiting counter-bid's terms over admits it there and nowhere else (elsewhere it
// changes the bid alone, and the counter-bid keeps waiting). Without a schedule the test's own
// period is the one looked at.
TEST_F(ExchangeBidWrites, ACorrectionTakesACounterBidOverOnlyInTheThirdPeriod)
{
    struct Case
    {
        int period;       // the schedule's period the correction is sent in (0..3); -1: no schedule
        int ownPeriodType; // without a schedule: the test's period's type
        bool admits;
    };
    const Case cases[] = {{0, 0, false}, {1, 0, false}, {2, 0, true}, {3, 0, false}, {-1, 1, false}, {-1, 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period >= 0 ? "period " + std::to_string(c.period)
                                   : "no schedule, period type " + std::to_string(c.ownPeriodType));
        Reset();
        if (c.period >= 0)
            InPeriod(1);
        const Lot lot = LotNumbered(4);
        ASSERT_EQ(lot.idTrader, kOwner);
        const Answer placed = CounterBid(kBidder, lot, BidOn(lot, {499}, 75));
        ASSERT_EQ(placed.code, 0) << placed.text.toStdString();
        ex.withMarket([&c](Market &m) {
            if (c.period >= 0)
                ASSERT_TRUE(m.jumpToPeriod(c.period));
            else
                m.period.idTypePeriod = c.ownPeriodType;
        });

        const Lot waiting = LotNumbered(4);
        TDemandInfo taken = BidOn(waiting, {499}, 75);
        const Answer corrected = Correct(waiting, taken);
        ASSERT_EQ(corrected.code, 0) << corrected.text.toStdString();
        const Lot after = LotNumbered(4);
        EXPECT_EQ(after.idDemand, corrected.demand); // the bid itself is changed either way
        EXPECT_DOUBLE_EQ(after.lotValue, 75);
        for (const testexchange::CounterBid &q : after.counterBids)
            EXPECT_EQ(q.status.toStdString(),
                      (q.idDemand == placed.demand && c.admits ? kCounterBidAdmitted : kCounterBidPending).toStdString())
                << q.idDemand;
    }
}

// A combined lot's VAT and cost are its goods' rounded VAT and costs added up, in the queue, the
// counter-bid's details, the list and the deal alike: lot 16 at 400,01 x 33 and 411,12 x 67 at
// 10 % has VAT 1 320,03 + 2 754,50 = 4 074,53 (not 10 % of the whole 40 745,37, 4 074,54) and
// costs 44 819,90.
TEST_F(ExchangeBidWrites, ACombinedLotsVatIsTheSumOfItsGoodsVat)
{
    InPeriod(1);
    const Lot lot = LotNumbered(16);
    ASSERT_EQ(lot.idTrader, kOwner);
    ASSERT_EQ(lot.goods.size(), 2u);
    TDemandInfo offer = BidOn(lot, {400.01, 411.12});
    offer.p_Arr_TGoodInfo[0].p_LOT_VALUE = 33;
    offer.p_Arr_TGoodInfo[1].p_LOT_VALUE = 67;
    offer.p_LOT_VALUE = 100;
    offer.p_ACT_Trader_Value = QStringLiteral("10");
    const Answer placed = CounterBid(kBidder, lot, offer);
    ASSERT_EQ(placed.code, 0) << placed.text.toStdString();
    const double vat = 4074.53, cost = 44819.90, amount = 40745.37;

    QString text, err;
    int code = 0;
    // The queue: the counter-bid's cost with VAT and its amount without.
    ASSERT_TRUE(As(kOwner).GetBuyerDemands(lot.idGood, text, err, code)) << err.toStdString();
    QStringList row;
    for (const QString &r : text.split(u'\n', Qt::SkipEmptyParts))
        if (r.section(u'\t', 21, 21).toInt() == placed.demand)
            row = r.split(u'\t');
    ASSERT_GT(row.size(), 30) << text.toStdString();
    EXPECT_EQ(row[4], QStringLiteral("44819,90"));
    EXPECT_EQ(row[30], QStringLiteral("40745,37"));
    // The counter-bid's details.
    TDemandInfo details;
    TPaymentCondition payment;
    TDeliveryPeriod period;
    ASSERT_TRUE(As(kOwner).GetDemandInfo(placed.demand, details, payment, period, err, code)) << err.toStdString();
    EXPECT_NEAR(details.p_PRICE, cost, 0.001);

    // The owner takes its terms over in the third period, at the same VAT rate: the list row.
    ASSERT_TRUE(ex.withMarket([](Market &m) { return m.jumpToPeriod(2); }));
    const Lot waiting = LotNumbered(16);
    TDemandInfo taken = offer;
    taken.p_ID_Demand = waiting.idDemand;
    taken.p_ACT_Value = QStringLiteral("10");
    ASSERT_EQ(Correct(waiting, taken).code, 0);
    const QString any = QStringLiteral("%");
    ASSERT_TRUE(As(kOwner).GetFilterDemandsNew(20, 1, 16, 0, 0, 0, 0, any, any, any, any, any, QStringLiteral("000"),
                                               text, err, code))
        << err.toStdString();
    const QStringList listRow = text.split(u'\n', Qt::SkipEmptyParts).value(0).split(u'\t');
    ASSERT_GT(listRow.size(), 26) << text.toStdString();
    EXPECT_EQ(listRow[5], QStringLiteral("16"));
    EXPECT_EQ(listRow[24], QStringLiteral("44819,90"));
    EXPECT_EQ(listRow[25], QStringLiteral("4074,53"));

    // The deal: its row, its details (the report's figures) and its goods agree.
    EndThePeriod();
    ASSERT_TRUE(As(kOwner).GetDealsListNew(1, QStringLiteral("000"), text, err, code)) << err.toStdString();
    QStringList dealRow;
    for (const QString &r : text.split(u'\n', Qt::SkipEmptyParts))
        if (r.section(u'\t', 1, 1) == u"16")
            dealRow = r.split(u'\t');
    ASSERT_GT(dealRow.size(), 9) << text.toStdString();
    EXPECT_DOUBLE_EQ(dealRow[9].replace(u',', u'.').toDouble(), cost);
    TDealInfo deal;
    ASSERT_TRUE(As(kOwner).GetDealParamsByID(dealRow[0].toInt(), deal, err, code)) << err.toStdString();
    EXPECT_NEAR(deal.p_SUM_ACT, vat, 0.001);
    EXPECT_NEAR(deal.p_SUM_DEAL, cost, 0.001);
    EXPECT_NEAR(deal.p_PRICE * deal.p_LOT_VALUE, amount, 0.001);
    TDealInfo shown;
    shown.p_ID_Deal = deal.p_ID_Deal;
    ASSERT_TRUE(As(kOwner).GetDealInfo(shown, err, code)) << err.toStdString();
    EXPECT_NEAR(shown.p_SUM_ACT, vat, 0.001);
    EXPECT_NEAR(shown.p_SUM_DEAL, cost, 0.001);
    ASSERT_TRUE(As(kOwner).GetCombDemandInfo(deal.p_ID_GOOD, text, err, code)) << err.toStdString();
    double goodsVat = 0;
    int goods = 0;
    for (const QString &r : text.split(u'\n', Qt::SkipEmptyParts)) {
        const double price = r.section(u'\t', 5, 5).replace(u',', u'.').toDouble();
        const double volume = r.section(u'\t', 18, 18).replace(u',', u'.').toDouble();
        goodsVat += std::round(std::round(price * volume * 100) / 100 * 10) / 100;
        ++goods;
    }
    EXPECT_EQ(goods, 2);
    EXPECT_NEAR(goodsVat, vat, 0.001);
}

// However many goods the deals have, no two goods of the deals share a key.
TEST_F(ExchangeBidWrites, NoTwoDealGoodsShareAKey)
{
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots) {
            // Only the combined lots make deals, one after another.
            l.buyCount = 0;
            l.idTraderBuy = 0;
            if (l.idSession == kSession && l.baseGood > 0) {
                // Combined lots of fourteen goods, each led by the demo trader.
                const LotGood model = l.goods.front();
                l.goods.clear();
                for (int k = 0; k < 14; ++k) {
                    LotGood g = model;
                    g.idGood = 90000 + l.numLot * 100 + k;
                    g.quantity = 10;
                    l.goods.push_back(g);
                }
                l.lotValue = 140;
                l.buyCount = 1;
                l.idTraderBuy = kBidder;
            }
        }
        ASSERT_GE(m.deals.conclude(m, kSession, kBidsPeriodType), 4);
        std::set<int> keys;
        int goods = 0;
        for (const DealRow &d : m.deals.deals)
            for (const DealGoodRow &g : d.goods) {
                keys.insert(g.idGood);
                ++goods;
            }
        EXPECT_EQ(int(keys.size()), goods);
    });
}

} // namespace
