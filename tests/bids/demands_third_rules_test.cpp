// The third-period bids view's rules as tables of cases (direction, panel modes, preselected
// filter, admit/reject decisions, price spin minimum) and its counter-bid action column: a click
// on another row's button acts on that row's bid.

#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/DemandsThirdViewRules.h"
#include "core/ClientGlobals.h"
#include "core/kvrZTMisc.h"
#include "table/MemTableModel.h"

#include <gtest/gtest.h>

#include <QTableView>
#include <QTest>

namespace {

TEST(DemandsThirdViewRules, DirectionShowsSellerControlsOnly)
{
    using enum TSessionType;
    const TThirdDirectionLook buyer = ThirdDirectionLook(TTraderSide::Buyer, SellBids, true);
    EXPECT_TRUE(buyer.crossVisible);
    EXPECT_FALSE(buyer.editVisible);
    EXPECT_FALSE(buyer.analogVisible);
    ASSERT_TRUE(buyer.actionColumnsVisible.has_value());
    EXPECT_FALSE(*buyer.actionColumnsVisible);
    EXPECT_FALSE(buyer.clientRowsVisible);
    EXPECT_FALSE(buyer.termsEditable);
    EXPECT_FALSE(buyer.fundsVisible);

    struct Case
    {
        TSessionType session;
        bool group, analog, funds;
    };
    for (const Case c : {Case{SellBids, true, true, true}, Case{SellBids, false, false, true}, Case{BuyBids, true, false, false}}) {
        const TThirdDirectionLook seller = ThirdDirectionLook(TTraderSide::Seller, c.session, c.group);
        EXPECT_TRUE(seller.crossVisible);
        EXPECT_TRUE(seller.editVisible);
        EXPECT_EQ(seller.analogVisible, c.analog) << ToWire(c.session) << c.group;
        EXPECT_FALSE(seller.actionColumnsVisible.has_value()); // left as it is
        EXPECT_TRUE(seller.clientRowsVisible);
        EXPECT_TRUE(seller.termsEditable);
        EXPECT_EQ(seller.fundsVisible, c.funds);
    }
}

// One row of the panel table: the inputs, then what is shown and what may be changed.
struct PanelCase
{
    const char *name;
    TInfoPanelMode mode;
    TTraderSide side;
    TSessionType session;
    int baseGood;
    bool prAnalog, own, isOriginal, counter;
    // shown: counter list, ">" of the own half, alter goods columns, client rows, action columns
    bool list, closeAlter, alterCols, client, actions;
    // editable: terms (cost, delivery, payment, period, location, volume, goods), currency+VAT+typing,
    // good name; enabled: submit, apply
    bool terms, currencyVat, goodName, submit, apply;
};

TEST(DemandsThirdViewRules, PanelModesTable)
{
    using enum TInfoPanelMode;
    using enum TSessionType;
    constexpr TTraderSide Buyer = TTraderSide::Buyer, Seller = TTraderSide::Seller;
    const PanelCase cases[] = {
        // buyers read only, whatever the bid
        {"buyer mode 1", Correct, Buyer, SellBids, 0, true, true, false, true, false, true, false, false, false, false, false, false, false, false},
        {"buyer mode 5", Queue, Buyer, SellBids, 0, true, true, false, true, true, false, true, false, false, false, false, false, false, false},
        // seller, own single good in a sell session: currency, VAT and typing; analog bid's name
        {"seller 1 single sell", Correct, Seller, SellBids, 0, true, true, false, false, false, true, false, true, false, true, true, true, true, false},
        {"seller 1 original good", Correct, Seller, SellBids, 0, true, true, true, false, false, true, false, true, false, true, true, false, true, false},
        {"seller 1 not analog", Correct, Seller, SellBids, 0, false, true, false, false, false, true, false, true, false, true, true, false, true, false},
        // combined lot or buy session: no currency or VAT
        {"seller 1 combined", Correct, Seller, SellBids, 12, false, true, true, false, false, true, false, true, false, true, false, false, true, false},
        {"seller 1 buy session", Correct, Seller, BuyBids, 0, false, true, true, false, false, true, false, true, false, true, false, false, true, false},
        // another trader's bid: shown, nothing editable
        {"seller 1 other's bid", Correct, Seller, SellBids, 0, true, false, false, true, false, true, false, true, false, false, false, false, false, false},
        // mode 5: the list, the alter columns; decisions only for the own analog single good in type 7
        {"seller 5 own analog", Queue, Seller, SellBids, 0, true, true, false, true, true, false, true, true, true, true, true, false, true, true},
        {"seller 5 no counter-bid", Queue, Seller, SellBids, 0, true, true, false, false, true, false, true, true, true, true, true, false, true, false},
        {"seller 5 not analog", Queue, Seller, SellBids, 0, false, true, false, true, true, false, true, true, false, true, true, false, true, true},
        {"seller 5 combined", Queue, Seller, SellBids, 12, true, true, false, true, true, false, true, true, false, true, false, false, true, true},
        {"seller 5 buy session", Queue, Seller, BuyBids, 0, true, true, false, true, true, false, true, true, false, true, false, false, true, true},
        {"seller 5 other's", Queue, Seller, SellBids, 0, true, false, false, true, true, false, true, true, false, false, false, false, false, false},
    };
    for (const PanelCase &c : cases) {
        TThirdPanelInput in;
        in.mode = c.mode;
        in.side = c.side;
        in.sessionType = c.session;
        in.baseGood = c.baseGood;
        in.prAnalog = c.prAnalog;
        in.ownBid = c.own;
        in.isOriginal = c.isOriginal;
        in.counterBidCurrent = c.counter;
        const TThirdPanelLook l = ThirdPanelLook(in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.counterListVisible, c.list);
        EXPECT_EQ(l.closeAlterVisible, c.closeAlter);
        EXPECT_EQ(l.alterGoodsColumnsVisible, c.alterCols);
        EXPECT_EQ(l.clientRowsVisible, c.client);
        EXPECT_EQ(l.actionColumnsVisible, c.actions);
        for (bool v : {l.costEditable, l.deliveryEditable, l.paymentEditable, l.deliveryPeriodEditable,
                       l.locationEditable, l.volumeEditable, l.goodsEditable})
            EXPECT_EQ(v, c.terms);
        EXPECT_EQ(l.currencyEditable, c.currencyVat);
        EXPECT_EQ(l.vatEditable, c.currencyVat);
        EXPECT_EQ(l.priceSpinTyping, c.currencyVat);
        EXPECT_EQ(l.goodNameEditable, c.goodName);
        EXPECT_EQ(l.submitEnabled, c.submit);
        EXPECT_EQ(l.applyEnabled, c.apply);
        EXPECT_EQ(l.submitVisible, c.side == Seller);
    }
}

TEST(DemandsThirdViewRules, PreselectedFilter)
{
    struct Case
    {
        TDirection naprav;
        TSessionType session;
        int index;
    };
    using enum TDirection;
    using enum TSessionType;
    // items: "Все", the own item, ("За государственные средства" in a sell session), "Наблюдаемые"
    for (const Case c : {Case{Seller, BuyBids, 1}, Case{Buyer, SellBids, 1}, Case{Buyer, BuyBids, 0},
                         Case{Seller, SellBids, 0}, Case{None, SellBids, 0}})
        EXPECT_EQ(ThirdDemandFilterPreselect(c.naprav, c.session), c.index) << ToWire(c.naprav) << "/" << ToWire(c.session);
}

TEST(DemandsThirdViewRules, AdmitAndRejectSteps)
{
    using D = TCounterBidDecision;
    struct Case
    {
        D decision;
        bool empty;
        const char *status;
        bool ask;
        const char *text;
    };
    const Case cases[] = {
        {D::Admit, true, "", false, "Нет встречных заявок для допуска"},
        {D::Reject, true, "", false, "Нет встречных заявок для отклонения"},
        {D::Admit, false, "Допущена", false, "Данная встречная заявка уже допущена."},
        {D::Reject, false, "Отклонена", false, "Данная встречная заявка уже отклонена."},
        {D::Admit, false, "Отклонена", true, "Допустить встречную заявку?"},
        {D::Reject, false, "Допущена", true, "Отклонить встречную заявку?"},
        {D::Admit, false, "", true, "Допустить встречную заявку?"},
    };
    for (const Case &c : cases) {
        const TCounterBidDecisionStep s = CounterBidDecisionStep(c.decision, c.empty, QString::fromUtf8(c.status));
        EXPECT_EQ(s.ask, c.ask) << c.text;
        EXPECT_EQ(s.text, QString::fromUtf8(c.text));
    }
    EXPECT_FALSE(CounterBidActionActive(D::Admit, QStringLiteral("Допущена")));
    EXPECT_TRUE(CounterBidActionActive(D::Reject, QStringLiteral("Допущена")));
    EXPECT_FALSE(CounterBidActionActive(D::Reject, QStringLiteral("Отклонена")));
    EXPECT_TRUE(CounterBidActionActive(D::Admit, QStringLiteral("Отклонена")));
}

TEST(DemandsThirdViewRules, PriceSpinMinimumCarriesTheVat)
{
    const QStringList saved = CurrencyList;
    CurrencyList = {QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1")};
    // 0.5 x 3 = 1.5, VAT 20 %: 0.3; two goods
    EXPECT_DOUBLE_EQ(ThirdPriceSpinMinimum(0.5, QStringLiteral("20"), QStringLiteral("BYN"), {3, 3}), 3.6);
    // a rate that is no number counts as 0
    EXPECT_DOUBLE_EQ(ThirdPriceSpinMinimum(0.5, QStringLiteral("-"), QStringLiteral("BYN"), {3}), 1.5);
    // rounding per good: 0.333 x 1 rounds to 0.33 and its 10 % to 0.03
    EXPECT_DOUBLE_EQ(ThirdPriceSpinMinimum(0.333, QStringLiteral("10"), QStringLiteral("BYN"), {1}), 0.36);
    CurrencyList = saved;
}

// ---- the action column

class CounterBidColumn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.SetFieldDefs({{QStringLiteral("IdDemand"), TFieldType::Integer},
                            {QStringLiteral("StatusDemand"), TFieldType::String}});
        table.CreateDataSet();
        table.AppendRecord({701, QString()});
        table.AppendRecord({702, QStringLiteral("Отклонена")});
        table.AppendRecord({703, QStringLiteral("Допущена")});
        table.First();
        model.SetColumns({{QStringLiteral("IdDemand"), QStringLiteral("№"), {}, {}},
                          {QStringLiteral("StatusDemand"), QStringLiteral("Допустить"), {}, {}}});
        view.setModel(&model);
        new TTableCursorLink(&view, &model);
        view.resize(400, 200);
        view.setItemDelegateForColumn(
            1, new TCounterBidActionDelegate(TCounterBidDecision::Admit, &model, [this](int id) { acted.push_back(id); },
                                             &view));
        view.show();
        view.setCurrentIndex(model.index(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void click(int row)
    {
        const QRect cell = view.visualRect(model.index(row, 1));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    }

    TMemTable table;
    TMemTableModel model{&table};
    QTableView view;
    std::vector<int> acted;
};

TEST_F(CounterBidColumn, AClickActsOnItsOwnRowAndLeavesTheCurrentRow)
{
    ASSERT_EQ(table.RecNo(), 1);
    click(1); // row 2 while row 1 is current
    EXPECT_EQ(acted, std::vector<int>{702});
    EXPECT_EQ(table.RecNo(), 1);
    // the admitted counter-bid's button is the disabled one: nothing happens
    click(2);
    EXPECT_EQ(acted, std::vector<int>{702});
    click(0);
    EXPECT_EQ(acted, (std::vector<int>{702, 701}));
}

// The button of a decided counter-bid looks disabled: the caption of row 3's (admitted) is greyed,
// row 2's is drawn dark.
TEST_F(CounterBidColumn, TheDisabledButtonIsPaintedGreyed)
{
    // The queue grid's look: a style sheet that sets the grid's text colour.
    view.setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(212,212,212); background: rgb(212,212,212);"
                                      " alternate-background-color: silver; color: rgb(54,54,54); }"));
    view.setCurrentIndex(model.index(0, 0));
    const QImage shot = view.viewport()->grab().toImage();
    const auto darkest = [&](int row) {
        const QImage cell = shot.copy(view.visualRect(model.index(row, 1)));
        int gray = 255;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                gray = std::min(gray, qGray(cell.pixel(x, y)));
        return gray;
    };
    const int active = darkest(1), decided = darkest(2);
    EXPECT_LT(active, 100);
    EXPECT_GT(decided, active + 40);
}

} // namespace
