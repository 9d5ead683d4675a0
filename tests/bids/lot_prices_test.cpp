// The lot's price arithmetic of the current-period bids data module on goods and details filled
// by hand: VAT and cost texts and totals, price steps with rounding, the offer's lower bound, the
// maximum-cost rule (also with steps that lower nothing), the remembered prices, the volume
// events and the counter-bid comparison.

#include "BidTestSupport.h"

#include "bids/current/DemandsDataModule.h"
#include "ui/Dialogs.h"

#include <stdexcept>

using namespace bidtest;

namespace {

struct Good
{
    int idGood;
    double curPrice, offer, lotValue, step, maxCurPrice;
};

class LotPrices : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        settings->setAppCaption(QStringLiteral("ЗемоТрейдер"));
        TViewContext context;
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.PeriodData = &period;
        dm = std::make_unique<TDemandsDataModule>(nullptr, context, SessionTypeID, TDemandsDataModuleCallBacks{});
    }
    void TearDown() override
    {
        dm.reset();
        ExchangeFixture::TearDown();
    }
    // A bid on lot 7 in `valuta` (BYN: 2 decimals) at the VAT text `act`, with its goods.
    void Lot(const std::vector<Good> &goods, const QString &act = QStringLiteral("20"), double maxCost = 1e9,
             int baseGood = 0, int buyCount = 0, const QString &valuta = QStringLiteral("BYN"))
    {
        // Filled as a delivery fills them: without the change events.
        TMemTable &d = dm->cdsDemandInfo;
        TMemTable &g = dm->cdsCombinedDemands;
        std::vector<std::pair<TField *, TField::ChangeHandler>> events;
        for (TField *f : {&g.FieldByName(QStringLiteral("CurPrice")), &g.FieldByName(QStringLiteral("PriceOffer")),
                          &g.FieldByName(QStringLiteral("LotValue")), &d.FieldByName(QStringLiteral("LotValue"))}) {
            events.emplace_back(f, f->OnChange());
            f->SetOnChange(nullptr);
        }
        d.Append();
        d.FieldByName(QStringLiteral("Valuta")).SetAsString(valuta);
        d.FieldByName(QStringLiteral("ActValue")).SetAsString(act);
        d.FieldByName(QStringLiteral("MaxCost")).SetAsFloat(maxCost);
        d.Post();
        for (const Good &x : goods) {
            g.Append();
            g.FieldByName(QStringLiteral("NumLot")).SetAsInteger(7);
            g.FieldByName(QStringLiteral("IdGood")).SetAsInteger(x.idGood);
            g.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(x.curPrice);
            g.FieldByName(QStringLiteral("PriceOffer")).SetAsFloat(x.offer);
            g.FieldByName(QStringLiteral("LotValue")).SetAsFloat(x.lotValue);
            g.FieldByName(QStringLiteral("PriceStep")).SetAsFloat(x.step);
            g.FieldByName(QStringLiteral("MaxCurPrice")).SetAsFloat(x.maxCurPrice);
            g.Post();
        }
        g.First();
        for (auto &[f, h] : events)
            f->SetOnChange(h);
        TMemTable &l = dm->cdsDemands;
        l.Append();
        l.FieldByName(QStringLiteral("IdDemand")).SetAsInteger(5007);
        l.FieldByName(QStringLiteral("BaseGood")).SetAsInteger(baseGood);
        l.FieldByName(QStringLiteral("BuyCount")).SetAsInteger(buyCount);
        l.Post();
    }
    std::vector<double> Column(const char *field)
    {
        std::vector<double> out;
        TMemTable &g = dm->cdsCombinedDemands;
        for (int r = 0; r < g.RecordCount(); ++r)
            out.push_back(g.FloatAt(r, g.FieldIndex(QString::fromLatin1(field))));
        return out;
    }
    QString Text(TMemTable &t, const char *field, int row = 0) { return t.StringAt(row, t.FieldIndex(QString::fromLatin1(field))); }
    double Total(const char *field) { return dm->cdsDemandInfo.FieldByName(QString::fromLatin1(field)).AsFloat(); }

    TScriptedDialogs dialogs;
    std::unique_ptr<TDemandsDataModule> dm;
};

TEST_F(LotPrices, RecalcPricesCostsEveryGoodAndTheTotals)
{
    Lot({{11, 100, 90, 10, 1, 100}});
    dm->RecalcPrices(true, QStringLiteral("20"));
    EXPECT_EQ(Text(dm->cdsCombinedDemands, "SumAct"), QStringLiteral("200,00"));
    EXPECT_EQ(Text(dm->cdsCombinedDemands, "CostWithAct"), QStringLiteral("1 200,00"));
    EXPECT_DOUBLE_EQ(Total("CurPrice"), 1200);
    EXPECT_DOUBLE_EQ(Total("Cost"), 1200);
    EXPECT_EQ(Text(dm->cdsDemandInfo, "SumAct"), QStringLiteral("200,00"));

    // The offer side: its own total; a rate that is no number gives "-" and counts as 0.
    dm->RecalcPrices(false, QStringLiteral("Без НДС"));
    EXPECT_EQ(Text(dm->cdsCombinedDemands, "SumAct"), QStringLiteral("-"));
    EXPECT_EQ(Text(dm->cdsCombinedDemands, "CostWithAct"), QStringLiteral("900,00"));
    EXPECT_DOUBLE_EQ(Total("PriceOffer"), 900);
    EXPECT_EQ(Text(dm->cdsDemandInfo, "SumAct"), QStringLiteral("-"));
    EXPECT_EQ(Text(dm->cdsDemandInfo, "ActValue"), QStringLiteral("Без НДС"));
}

TEST_F(LotPrices, StepsMovePricesRoundedByCurrency)
{
    struct Case
    {
        const char *name;
        bool offerSide;
        int ratio;
        double price, step, maxCost, total;
        bool check;
        double expected;
        bool message;
    };
    const Case cases[] = {
        {"cost up, rounded", false, 1, 10.0, 0.005, 0, 0, false, 10.01, false},
        {"cost down", false, -1, 10.0, 0.5, 0, 0, false, 9.5, false},
        {"offer down", true, -1, 10.0, 0.5, 1e9, 0, false, 9.5, false},
        {"offer down to exactly 0: refused, reset", true, -1, 0.5, 0.5, 1e9, 0, false, 7.0, true},
        {"offer up past the maximum cost: nothing", true, 1, 10.0, 0.5, 100, 101, true, 10.0, false},
        {"offer down past the maximum cost: allowed", true, -1, 10.0, 0.5, 100, 101, true, 9.5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dm->cdsDemandInfo.EmptyDataSet();
        dm->cdsCombinedDemands.EmptyDataSet();
        dm->cdsDemands.EmptyDataSet();
        dialogs.clear();
        Lot({{11, c.price, c.price, 2, c.step, 7.0}}, QStringLiteral("20"), c.maxCost);
        if (c.offerSide)
            dm->ChangePriceOfferInCombinedLot(c.ratio, c.total, c.check);
        else
            dm->ChangeCurPriceInCombinedLot(c.ratio);
        EXPECT_DOUBLE_EQ(Column(c.offerSide ? "PriceOffer" : "CurPrice")[0], c.expected);
        EXPECT_EQ(dialogs.shown().size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_TRUE(dialogs.texts().front().contains(QStringLiteral("меньше либо равна 0")));
        }
    }
}

TEST_F(LotPrices, RememberedPricesAndTheStepOfALotWithBids)
{
    Lot({{11, 50, 0, 1, 2, 0}, {12, 1.5, 0, 1, 2, 0}}, QStringLiteral("20"), 1e9, 1, 3);
    dm->SaveMaxCurPrice();
    EXPECT_EQ(Column("MaxCurPrice"), (std::vector<double>{50, 1.5}));
    dm->SetMaxCurPrice(); // mode 0: no step
    EXPECT_EQ(Column("PriceOffer"), (std::vector<double>{50, 1.5}));
    dm->FDemandInfo.BtnID = TInfoPanelMode::BidOnLot; // a bid on a lot that has bids: one step below, unless that is 0 or less
    dm->SetMaxCurPrice();
    EXPECT_EQ(Column("PriceOffer"), (std::vector<double>{48, 1.5}));
    EXPECT_EQ(Column("Price"), (std::vector<double>{48, 1.5}));
}

const QString kBelowZero = QStringLiteral("При указанном значении ставки НДС цена одного или нескольких товаров в лоте "
                                          "становится меньше 0. Заявка не может быть подана");
const QString kSameAtRounding = QStringLiteral(
    "При указанном значении ставки НДС цену товаров в лоте нельзя изменить дальше: при округлении по валюте заявки "
    "шаг цены оставляет её прежней. Заявка не может быть подана");

TEST_F(LotPrices, MaximumCostRule)
{
    struct Case
    {
        const char *name;
        double price, step, maxCost;
        double expected;
        const QString *message; // nullptr: none
    };
    const Case cases[] = {
        {"already under: no change", 10, 1, 1000, 10, nullptr},
        {"lowered step by step until under", 10, 1, 30, 5, nullptr},          // 5 x 5 x 1.2 = 30
        {"every step 0: stops, the step leaves the price", 10, 0, 30, 9, &kSameAtRounding}, // reset to 9
        {"below 0: stops with the message", 1, 0.6, 0, 9, &kBelowZero},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dm->cdsDemandInfo.EmptyDataSet();
        dm->cdsCombinedDemands.EmptyDataSet();
        dm->cdsDemands.EmptyDataSet();
        dialogs.clear();
        Lot({{11, c.price, c.price, 5, c.step, 9}}, QStringLiteral("20"), c.maxCost);
        dm->RecalcPrices(false, QStringLiteral("20"));
        dm->SetMaxCost(QStringLiteral("20"));
        EXPECT_DOUBLE_EQ(Column("PriceOffer")[0], c.expected);
        ASSERT_EQ(dialogs.shown().size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(dialogs.texts().front(), *c.message);
        }
        // The totals follow the prices left.
        EXPECT_DOUBLE_EQ(Total("PriceOffer"), c.expected * 5 * 1.2);
    }
}

// A step that the currency's rounding gives back lowers no price: the rule stops with its message
// instead of running forever. Every pass writes each good's working price, so the test counts
// the writes and gives up (throwing out of the rule) long after a rule that ends would have.
TEST_F(LotPrices, MaximumCostRuleEndsWhenRoundingLowersNothing)
{
    CurrencyList << QStringLiteral("974") << QStringLiteral("BYR") << QStringLiteral("0") << QStringLiteral("0");
    struct Case
    {
        const char *name;
        const char *valuta;
        double step;
    };
    const Case cases[] = {
        {"step 0,004 in a currency of 2 decimals", "BYN", 0.004},
        {"step 0,5 in a currency without decimals", "BYR", 0.5},
        {"step 0,3 in a currency without decimals", "BYR", 0.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dm->cdsDemandInfo.EmptyDataSet();
        dm->cdsCombinedDemands.EmptyDataSet();
        dm->cdsDemands.EmptyDataSet();
        dialogs.clear();
        Lot({{11, 100, 100, 5, c.step, 90}}, QStringLiteral("20"), 300, 0, 0, QString::fromLatin1(c.valuta));
        dm->RecalcPrices(false, QStringLiteral("20"));
        int writes = 0;
        TField &price = dm->cdsCombinedDemands.FieldByName(QStringLiteral("Price"));
        price.SetOnChange([&writes](TField &) {
            if (++writes > 10000)
                throw std::runtime_error("the maximum-cost rule does not end");
        });
        EXPECT_NO_THROW(dm->SetMaxCost(QStringLiteral("20")));
        price.SetOnChange(nullptr);
        EXPECT_LT(writes, 10);
        // Told what stopped it (no price fell below 0), and every offer is back at its
        // remembered price.
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.texts().front(), kSameAtRounding);
        EXPECT_DOUBLE_EQ(Column("PriceOffer")[0], 90);
    }
}

TEST_F(LotPrices, VolumeEvents)
{
    // A lot of one good: the details' volume goes to the good and the offer totals follow.
    Lot({{11, 10, 10, 5, 1, 10}});
    dm->cdsDemandInfo.Edit();
    dm->cdsDemandInfo.FieldByName(QStringLiteral("LotValue")).SetAsFloat(8);
    dm->cdsDemandInfo.Post();
    EXPECT_EQ(Column("LotValue"), std::vector<double>{8});
    EXPECT_DOUBLE_EQ(Total("PriceOffer"), 96);
    EXPECT_DOUBLE_EQ(Total("Price"), 96);

    // A combined lot: no good changes.
    dm->cdsDemandInfo.EmptyDataSet();
    dm->cdsCombinedDemands.EmptyDataSet();
    dm->cdsDemands.EmptyDataSet();
    Lot({{11, 10, 10, 5, 1, 10}, {12, 10, 10, 3, 1, 10}}, QStringLiteral("20"), 1e9, 1);
    dm->cdsDemandInfo.Edit();
    dm->cdsDemandInfo.FieldByName(QStringLiteral("LotValue")).SetAsFloat(1);
    dm->cdsDemandInfo.Post();
    EXPECT_EQ(Column("LotValue"), (std::vector<double>{5, 3}));

    // A good's volume: the details' volume is the goods' sum.
    dm->cdsCombinedDemands.Last();
    dm->cdsCombinedDemands.Edit();
    dm->cdsCombinedDemands.FieldByName(QStringLiteral("LotValue")).SetAsFloat(4);
    // The totals walk the goods, which posts the edited row.
    EXPECT_EQ(dm->cdsCombinedDemands.State(), TDataSetState::Browse);
    EXPECT_DOUBLE_EQ(Total("LotValue"), 9);
}

TEST_F(LotPrices, CounterBidComparisonMarksAMissingGoodAsHavingNone)
{
    Lot({{11, 10, 10, 5, 1, 10}, {12, 20, 20, 3, 1, 20}});
    TMemTable &a = dm->cdsAlterDemands;
    a.Append();
    a.FieldByName(QStringLiteral("ActValue")).SetAsString(QStringLiteral("20"));
    a.FieldByName(QStringLiteral("Valuta")).SetAsString(QStringLiteral("BYN"));
    a.Post();
    TMemTable &ag = dm->cdsAlterCombinedDemands;
    ag.Append();
    ag.FieldByName(QStringLiteral("IdGood")).SetAsInteger(12);
    ag.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(21);
    ag.FieldByName(QStringLiteral("LotValue")).SetAsFloat(2);
    ag.Post();
    dm->FillCounterBidComparison();
    TMemTable &g = dm->cdsCombinedDemands;
    const int fPrice = g.FieldIndex(QStringLiteral("CurPriceAlter"));
    const int fLot = g.FieldIndex(QStringLiteral("LotValueAlter"));
    EXPECT_TRUE(g.IsNullAt(0, fPrice)); // good 11 is not in the counter-bid
    EXPECT_TRUE(g.IsNullAt(0, fLot));
    EXPECT_DOUBLE_EQ(g.FloatAt(1, fPrice), 21);
    EXPECT_DOUBLE_EQ(g.FloatAt(1, fLot), 2);
    EXPECT_DOUBLE_EQ(a.FieldByName(QStringLiteral("CurPrice")).AsFloat(), 50.4);
    EXPECT_EQ(a.FieldByName(QStringLiteral("SumAct")).AsString(), QStringLiteral("8,40"));
}

} // namespace
