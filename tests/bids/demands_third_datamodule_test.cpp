// The third-period bids data module with its four workers against the test exchange, without a
// view: the counter-bid chain and its request order, admitting and rejecting counter-bids (seen
// on reload, refusals reported and the queue reloaded), the correction with its checks and
// failures, taking a counter-bid's terms over (a good the counter-bid lacks stays as it was),
// the VAT rule, analog and original goods, linked delivery conditions, withdrawing, observed
// marks, and clearing all nine tables.

#include "BidTestSupport.h"

#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "core/ZemoServerIntf.h"
#include "soap/HTTPRIO.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"

#include <chrono>
#include <cmath>
#include <memory>

using namespace bidtest;
using namespace testexchange;

namespace {

constexpr int kSingleLot = 4;    // seller 2001, one good, three counter-bids
constexpr int kCombinedLot = 12; // seller 2003, three goods, three counter-bids
constexpr int kAnalogLot = 1;    // seller 2001, analog goods, no counter-bids
constexpr int kAnalogOffersLot = 13; // seller 2001, analog goods, one counter-bid for the analog, one for the lot's good

class ThirdData : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        RowsPerPage = 30;
    }
    void TearDown() override
    {
        dm.reset();
        ExchangeFixture::TearDown();
    }
    // The module of `trader`, with the first page listed.
    void Make(int trader)
    {
        header.ID_Trader = trader;
        auto c = ViewCallBacks<TDemandsThirdPeriodDataModuleCallBacks>();
        c.GetAlterDemandInfo = [this] { ++alterPanel; };
        c.SetPriceStep = [this](double, const QString &, const QString &, bool refresh) {
            // As the view does: the snapshot after every details delivery.
            if (refresh) {
                dm->SaveInfoDemand();
                ++detailsDelivered;
            }
        };
        dm = std::make_unique<TDemandsThirdPeriodDataModule>(nullptr, ViewContext(), SessionTypeID, c);
        ASSERT_TRUE(Reload());
    }
    bool Idle()
    {
        return dm->FDemandsThirdIsRunning == 0 && dm->FDemandThirdInfoIsRunning == 0
            && dm->FAlterDemansThirdIsRunning == 0 && dm->FAlterDemandThirdInfoIsRunning == 0;
    }
    bool Reload()
    {
        const int before = refreshes;
        dm->UpdateDemandsThird(1);
        return waitUntil([&] { return refreshes > before && Idle(); });
    }
    void Focus(int numLot)
    {
        ASSERT_TRUE(dm->cdsDemandsThird.Locate(QStringLiteral("NumLot"), QVariant(numLot)));
    }
    // The details of the lot in `mode`; in mode 5 also its queue and the focused counter-bid's goods.
    bool Open(int numLot, int mode)
    {
        Focus(numLot);
        const int panel = alterPanel;
        const int delivered = detailsDelivered;
        const int id = dm->cdsDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        // The same bid in the same mode is not asked again, except in the queue mode.
        const bool asked = !(id == dm->IdDemand() && mode == int(dm->BtnID()) && mode != 5);
        dm->UpdateDemandThirdInfo(TInfoPanelMode(mode));
        // The details shown are the bid's, delivered for this request, and nothing is on its way.
        return waitUntil([&] {
            return Idle() && !dm->cdsDemandThirdInfo.IsEmpty() && Str(dm->cdsDemandThirdInfo, "IdDemand").toInt() == id
                && (!asked || detailsDelivered > delivered) && (mode != 5 || alterPanel > panel);
        });
    }
    // Waits for the queue reload a decision asks for, and the goods of its focused counter-bid.
    bool QueueReloaded(int panelBefore)
    {
        return waitUntil([&] { return alterPanel > panelBefore && Idle(); });
    }
    static QString Str(const TMemTable &t, const char *field) { return t.FieldByName(QString::fromLatin1(field)).AsString(); }
    static double Num(const TMemTable &t, const char *field) { return t.FieldByName(QString::fromLatin1(field)).AsFloat(); }
    QStringList Ops(const QStringList &of, int from = 0)
    {
        QStringList out;
        const QStringList all = ex.operations();
        for (int i = from; i < all.size(); ++i)
            if (of.contains(all[i]))
                out << all[i];
        return out;
    }
    std::vector<SoapRequest> Calls(const QString &op)
    {
        std::vector<SoapRequest> out;
        for (const auto &c : ex.calls())
            if (c.operation == op)
                out.push_back(c);
        return out;
    }
    Lot LotNo(int numLot)
    {
        return ex.withMarket([&](Market &m) {
            for (const Lot &l : m.bids.lots)
                if (l.numLot == numLot && l.idSession == 1051)
                    return l;
            return Lot{};
        });
    }
    bool Unlocked() { return waitUntil([&] { return !locks.empty() && !locks.back() && dm->FIdNewGood == 0 && Idle(); }); }

    std::unique_ptr<TDemandsThirdPeriodDataModule> dm;
    TScriptedDialogs dialogs;
    int alterPanel = 0;
    int detailsDelivered = 0;
};

TEST_F(ThirdData, QueueModeRunsDetailsThenQueueThenCounterBidGoodsAndFillsTheComparison)
{
    Make(2001);
    const Lot lot = LotNo(kSingleLot);
    const int from = ex.operations().size();
    ASSERT_TRUE(Open(kSingleLot, 5));
    const QStringList chain = {QStringLiteral("GetDemandInfo"), QStringLiteral("GetCombDemandInfo"),
                               QStringLiteral("GetBuyerDemands")};
    EXPECT_EQ(Ops(chain, from),
              (QStringList{QStringLiteral("GetDemandInfo"), QStringLiteral("GetCombDemandInfo"),
                           QStringLiteral("GetBuyerDemands"), QStringLiteral("GetDemandInfo"),
                           QStringLiteral("GetCombDemandInfo")}));
    EXPECT_EQ(dm->BtnID(), TInfoPanelMode::Queue);
    ASSERT_EQ(dm->cdsAlterDemandsThird.RecordCount(), int(lot.counterBids.size()));
    EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "StatusDemand"), kCounterBidPending);
    // The own good carries the focused counter-bid's price and volume.
    const CounterBid &first = lot.counterBids.front();
    EXPECT_EQ(dm->FIdAlterDemand, first.idDemand);
    EXPECT_DOUBLE_EQ(Num(dm->cdsCombinedDemandsThird, "CurPriceAlter"), first.price);
    EXPECT_DOUBLE_EQ(Num(dm->cdsCombinedDemandsThird, "LotValueAlter"), first.quantity);
    EXPECT_EQ(dm->FAlterPaymentConditionThird.p_P_C_TEXT, first.paymentCondition);
    EXPECT_TRUE(errors.empty());

    // Mode 5 asks again for the same bid; mode 1 twice asks once.
    const int again = ex.callCount(QStringLiteral("GetBuyerDemands"));
    ASSERT_TRUE(Open(kSingleLot, 5));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetBuyerDemands")), again + 1);
    ASSERT_TRUE(Open(kSingleLot, 1));
    const int details = ex.callCount(QStringLiteral("GetDemandInfo"));
    dm->UpdateDemandThirdInfo(TInfoPanelMode::Correct);
    EXPECT_FALSE(waitUntil([&] { return ex.callCount(QStringLiteral("GetDemandInfo")) > details; }, 300));
}

// A clear while a page is on its way: the list stays empty whatever answer still arrives.
TEST_F(ThirdData, AnAnswerOnItsWayDoesNotRefillTheClearedList)
{
    Make(2001);
    ASSERT_GT(dm->cdsDemandsThird.RecordCount(), 0);
    const int lists = ex.callCount(QStringLiteral("GetFilterDemandsNew"));
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().after(std::chrono::milliseconds(500)));
    dm->UpdateDemandsThird(1);
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetFilterDemandsNew")) > lists; }));
    dm->ClearAllDataSets();
    ASSERT_TRUE(waitUntil([&] { return Idle(); }));
    drainEvents();
    EXPECT_EQ(dm->cdsDemandsThird.RecordCount(), 0);
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(Reload());
    EXPECT_GT(dm->cdsDemandsThird.RecordCount(), 0);
}

// A page asked and a clear made in the same turn of the event loop: the worker wakes for the page
// after the clear, and asks nothing.
TEST_F(ThirdData, APageAskedJustBeforeAClearDoesNotRefillTheList)
{
    Make(2001);
    ASSERT_GT(dm->cdsDemandsThird.RecordCount(), 0);
    const int lists = ex.callCount(QStringLiteral("GetFilterDemandsNew"));
    dm->UpdateDemandsThird(1);
    dm->ClearAllDataSets();
    QTest::qWait(200);
    ASSERT_TRUE(waitUntil([&] { return Idle(); }));
    drainEvents();
    EXPECT_EQ(dm->cdsDemandsThird.RecordCount(), 0);
    EXPECT_EQ(ex.callCount(QStringLiteral("GetFilterDemandsNew")), lists);
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(Reload());
    EXPECT_GT(dm->cdsDemandsThird.RecordCount(), 0);
}

TEST_F(ThirdData, QueueIsAskedForALotThatShowsNoCounterBids)
{
    Make(2001);
    Focus(kAnalogLot);
    EXPECT_EQ(dm->cdsDemandsThird.FieldByName(QStringLiteral("AlterDemand")).AsInteger(), 0);
    const int asked = ex.callCount(QStringLiteral("GetBuyerDemands"));
    const int panel = alterPanel;
    dm->UpdateAlterDemandsThird();
    ASSERT_TRUE(QueueReloaded(panel));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetBuyerDemands")), asked + 1);
    EXPECT_TRUE(dm->cdsAlterDemandsThird.IsEmpty());
}

TEST_F(ThirdData, AdmittedAndRejectedCounterBidsShowOnReload)
{
    Make(2001);
    ASSERT_TRUE(Open(kSingleLot, 5));
    const Lot lot = LotNo(kSingleLot);

    int panel = alterPanel;
    int from = ex.operations().size();
    EXPECT_TRUE(dm->DopuskDemandCrossAnalog());
    ASSERT_TRUE(QueueReloaded(panel));
    EXPECT_EQ(Ops({QStringLiteral("AcceptAlterDemand"), QStringLiteral("GetBuyerDemands")}, from),
              (QStringList{QStringLiteral("AcceptAlterDemand"), QStringLiteral("GetBuyerDemands")}));
    EXPECT_EQ(Calls(QStringLiteral("AcceptAlterDemand")).back().intParam(QStringLiteral("p_ID_Demand")),
              lot.counterBids[0].idDemand);
    // The focus stays on the counter-bid decided on.
    EXPECT_EQ(dm->cdsAlterDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger(), lot.counterBids[0].idDemand);
    EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "StatusDemand"), kCounterBidAdmitted);

    dm->cdsAlterDemandsThird.SetRecNo(2);
    panel = alterPanel;
    from = ex.operations().size();
    EXPECT_TRUE(dm->DeleteDemandCrossAnalog());
    ASSERT_TRUE(QueueReloaded(panel));
    EXPECT_EQ(Ops({QStringLiteral("RejectAlterDemand"), QStringLiteral("GetBuyerDemands")}, from),
              (QStringList{QStringLiteral("RejectAlterDemand"), QStringLiteral("GetBuyerDemands")}));
    EXPECT_EQ(dm->cdsAlterDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger(), lot.counterBids[1].idDemand);
    EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "StatusDemand"), kCounterBidRejected);
    EXPECT_TRUE(errors.empty());

    // A module started afresh sees both decisions.
    dm.reset();
    Make(2001);
    ASSERT_TRUE(Open(kSingleLot, 5));
    QStringList states;
    for (int r = 1; r <= dm->cdsAlterDemandsThird.RecordCount(); ++r) {
        dm->cdsAlterDemandsThird.SetRecNo(r);
        states << Str(dm->cdsAlterDemandsThird, "StatusDemand");
    }
    EXPECT_EQ(states, (QStringList{kCounterBidAdmitted, kCounterBidRejected, kCounterBidPending}));
}

// On a lot with analog goods a buyer may offer the analog instead: the queue names each counter-bid's
// own good, and the seller decides on each one apart.
TEST_F(ThirdData, CounterBidsForTheAnalogAndForTheLotsGoodAreDecidedApart)
{
    Make(2001);
    ASSERT_TRUE(Open(kAnalogOffersLot, 5));
    const Lot lot = LotNo(kAnalogOffersLot);
    ASSERT_EQ(lot.counterBids.size(), 2u);
    ASSERT_EQ(lot.analogGoods.size(), 1u);
    ASSERT_EQ(dm->cdsAlterDemandsThird.RecordCount(), 2);

    struct Offer
    {
        int idDemand;
        QString name, sort, wood;
    };
    const Offer offers[] = {
        {lot.counterBids[0].idDemand, lot.analogGoods[0].name, lot.analogGoods[0].sort, lot.analogGoods[0].grade},
        {lot.counterBids[1].idDemand, lot.name, lot.sort, lot.wood},
    };
    for (int r = 1; r <= 2; ++r) {
        dm->cdsAlterDemandsThird.SetRecNo(r);
        const Offer &o = offers[r - 1];
        EXPECT_EQ(dm->cdsAlterDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger(), o.idDemand);
        // The good's whole name: its name, grade, standard and harvest.
        EXPECT_TRUE(Str(dm->cdsAlterDemandsThird, "NameGood").startsWith(o.name + QLatin1Char(' ') + o.wood)) << r;
        EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "Sort"), o.sort) << r;
        EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "Wood"), o.wood) << r;
        EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "StatusDemand"), kCounterBidPending) << r;
    }
    EXPECT_NE(offers[0].name + offers[0].sort, offers[1].name + offers[1].sort);

    // Admit the analog offer, reject the other.
    dm->cdsAlterDemandsThird.SetRecNo(1);
    int panel = alterPanel;
    EXPECT_TRUE(dm->DopuskDemandCrossAnalog());
    ASSERT_TRUE(QueueReloaded(panel));
    dm->cdsAlterDemandsThird.SetRecNo(2);
    panel = alterPanel;
    EXPECT_TRUE(dm->DeleteDemandCrossAnalog());
    ASSERT_TRUE(QueueReloaded(panel));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Calls(QStringLiteral("AcceptAlterDemand")).back().intParam(QStringLiteral("p_ID_Demand")), offers[0].idDemand);
    EXPECT_EQ(Calls(QStringLiteral("RejectAlterDemand")).back().intParam(QStringLiteral("p_ID_Demand")), offers[1].idDemand);
    const Lot after = LotNo(kAnalogOffersLot);
    EXPECT_EQ(after.counterBids[0].status, kCounterBidAdmitted);
    EXPECT_EQ(after.counterBids[1].status, kCounterBidRejected);
}

// A counter-bid for the analog offers goods the lot does not have: its start and current costs
// and its VAT are those of its own goods, not 0 for want of a matching good of the lot.
TEST_F(ThirdData, AnAnalogCounterBidsCostsAreThoseOfItsOwnGoods)
{
    Make(2001);
    ASSERT_TRUE(Open(kAnalogOffersLot, 5));
    const Lot lot = LotNo(kAnalogOffersLot);
    const CounterBid &analog = lot.counterBids.front();
    ASSERT_FALSE(analog.goods.empty());
    ASSERT_EQ(dm->FIdAlterDemand, analog.idDemand);
    const double rate = lot.actValue.toDouble();
    double cost = 0, vat = 0;
    for (const LotGood &g : analog.goods) {
        const double amount = std::round(g.curPrice * g.quantity * 100) / 100;
        cost += std::round(amount * (100 + rate)) / 100;
        vat += std::round(amount * rate) / 100;
    }
    ASSERT_GT(cost, 0);
    const TMemTable &row = dm->cdsAlterDemandsThird;
    EXPECT_NEAR(Num(row, "StartPrice"), cost, 0.005);
    EXPECT_NEAR(Num(row, "CurPrice"), cost, 0.005);
    EXPECT_EQ(Str(row, "SumAct"), FormatFloat(u"### ### ### ### ### ##0.00", vat).trimmed());
    // The analog is offered in the place of the lot's one good: its price and volume stand beside it.
    const TMemTable &goods = dm->cdsCombinedDemandsThird;
    ASSERT_EQ(goods.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(goods.FloatAt(0, goods.FieldIndex(QStringLiteral("CurPriceAlter"))), analog.goods.front().curPrice);
    EXPECT_DOUBLE_EQ(goods.FloatAt(0, goods.FieldIndex(QStringLiteral("LotValueAlter"))), analog.goods.front().quantity);
}

// On a lot of one good, the terms of a counter-bid for an analog are taken over whole as those of
// one for the lot's own good: its volume and its cost with the rest.
TEST_F(ThirdData, ApplyAlterDemandOfAnAnalogCounterBidTakesItsVolumeAndCost)
{
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.numLot == kAnalogOffersLot && l.idSession == 1051) {
                // The analog offered for part of the lot, at a price of its own.
                CounterBid &c = l.counterBids.front();
                c.quantity = l.lotValue - 15;
                c.price = l.price - 30;
                c.goods.front().quantity = c.quantity;
                c.goods.front().curPrice = c.price;
            }
    });
    Make(2001);
    ASSERT_TRUE(Open(kAnalogOffersLot, 5));
    const CounterBid analog = LotNo(kAnalogOffersLot).counterBids.front();
    ASSERT_EQ(dm->FIdAlterDemand, analog.idDemand);
    const double cost = Num(dm->cdsAlterDemandsThird, "Cost");
    ASSERT_GT(cost, 0);

    dm->ApplyAlterDemand();
    EXPECT_TRUE(errors.empty());
    const TMemTable &d = dm->cdsDemandThirdInfo;
    const TMemTable &g = dm->cdsCombinedDemandsThird;
    EXPECT_DOUBLE_EQ(Num(d, "LotValue"), analog.quantity);
    EXPECT_DOUBLE_EQ(Num(g, "LotValue"), analog.quantity);
    EXPECT_DOUBLE_EQ(Num(g, "CurPrice"), analog.price);
    const double rate = Str(d, "ActValue").toDouble();
    const double amount = std::round(analog.price * analog.quantity * 100) / 100;
    EXPECT_NEAR(Num(d, "Cost"), std::round(amount * (100 + rate)) / 100, 0.005);
    EXPECT_EQ(Str(d, "UslOpl"), analog.paymentCondition);
    EXPECT_TRUE(dm->CheckDemandBeforAdd());
}

// A refused admission or rejection is reported once and the queue is reloaded all the same.
TEST_F(ThirdData, RefusedDecisionIsReportedAndTheQueueStillReloads)
{
    struct Case
    {
        const char *name;
        int trader;
        bool admitFirst; // the counter-bid is decided once before
        bool reject;
        std::string error;
    };
    const Case cases[] = {
        {"not the lot's owner admits", 1002, false, false, "server 3"},
        {"not the lot's owner rejects", 1002, false, true, "server 3"},
        {"admitted twice", 2001, true, false, "server 4"},
        {"rejected after admission", 2001, true, true, "server 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ex.withMarket([](Market &m) {
            for (Lot &l : m.bids.lots)
                for (CounterBid &cb : l.counterBids)
                    cb.status = kCounterBidPending;
        });
        errors.clear();
        Make(c.trader);
        ASSERT_TRUE(Open(kSingleLot, 5));
        if (c.admitFirst) {
            const int panel = alterPanel;
            ASSERT_TRUE(dm->DopuskDemandCrossAnalog());
            ASSERT_TRUE(QueueReloaded(panel));
        }
        const int panel = alterPanel;
        const int queues = ex.callCount(QStringLiteral("GetBuyerDemands"));
        EXPECT_FALSE(c.reject ? dm->DeleteDemandCrossAnalog() : dm->DopuskDemandCrossAnalog());
        ASSERT_TRUE(QueueReloaded(panel));
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
        EXPECT_EQ(ex.callCount(QStringLiteral("GetBuyerDemands")), queues + 1);
        dm.reset();
    }
}

TEST_F(ThirdData, CorrectionSendsTheEditedBidAndReloadsItsNewDetails)
{
    Make(2001);
    ASSERT_TRUE(Open(kSingleLot, 1));
    EXPECT_FALSE(dm->CheckDemandBeforAdd());
    const int oldId = dm->IdDemand();
    const double base = Num(dm->cdsCombinedDemandsThird, "CurPrice");
    // One step up: the good's cost and the lot's totals follow.
    dm->ChangeCurPriceInCombinedLot(1);
    dm->RecalcPrices(Str(dm->cdsDemandThirdInfo, "ActValue"));
    dm->SetNewPrice();
    EXPECT_DOUBLE_EQ(Num(dm->cdsCombinedDemandsThird, "CurPrice"), base + 0.5);
    EXPECT_TRUE(dm->CheckDemandBeforAdd());
    EXPECT_TRUE(dm->ChechDemandOnNull());
    QString message;
    EXPECT_TRUE(dm->CheckLotValueByGoods(message));
    EXPECT_TRUE(message.isEmpty());
    const double cost = Num(dm->cdsDemandThirdInfo, "Cost");

    const int from = ex.operations().size();
    EXPECT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Sent);
    ASSERT_TRUE(Unlocked());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Ops({QStringLiteral("EditEngDemand"), QStringLiteral("GetFilterDemandsNew"), QStringLiteral("GetDemandInfo")}, from),
              (QStringList{QStringLiteral("EditEngDemand"), QStringLiteral("GetFilterDemandsNew"),
                           QStringLiteral("GetDemandInfo")}));
    const SoapRequest sent = Calls(QStringLiteral("EditEngDemand")).back();
    const SoapNode *info = sent.param(QStringLiteral("v_DemandInfo"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->childInt(QStringLiteral("p_ID_Demand")), oldId);
    EXPECT_EQ(info->childInt(QStringLiteral("p_ID_Naprav")), 1);
    EXPECT_DOUBLE_EQ(info->childDouble(QStringLiteral("p_PRICE")), cost);
    EXPECT_DOUBLE_EQ(info->childDouble(QStringLiteral("p_CUR_PRICE")), Num(dm->cdsDemandThirdInfo, "CurPrice"));
    EXPECT_EQ(info->childInt(QStringLiteral("p_Is_Original")), 1);
    EXPECT_EQ(info->childText(QStringLiteral("p_ACT_Value")), QStringLiteral("20"));
    EXPECT_EQ(info->childText(QStringLiteral("p_CODE_VAL")), QStringLiteral("933"));
    EXPECT_EQ(sent.param(QStringLiteral("v_PaymentCondition"))->childText(QStringLiteral("p_P_C_TEXT")),
              LotNo(kSingleLot).paymentCondition);
    // The correction made a new bid; its details are the ones shown now.
    EXPECT_NE(dm->IdDemand(), oldId);
    EXPECT_EQ(dm->IdDemand(), LotNo(kSingleLot).idDemand);
    EXPECT_DOUBLE_EQ(Num(dm->cdsCombinedDemandsThird, "CurPrice"), base + 0.5);
    EXPECT_EQ(locks.front(), true);
}

// A list answer to a poll's question asked before the correction, released while the exchange
// answers the correction slowly, neither settles it nor is shown: the view is unlocked only after
// the list asked after the correction and the new bid's details.
TEST_F(ThirdData, OnlyTheReloadAskedAfterACorrectionUnlocksIt)
{
    Make(2001);
    ASSERT_TRUE(Open(kSingleLot, 1));
    dm->ChangeCurPriceInCombinedLot(1);
    dm->RecalcPrices(Str(dm->cdsDemandThirdInfo, "ActValue"));
    dm->SetNewPrice();
    const int oldId = dm->IdDemand();

    const auto asked = std::make_shared<ReplyGate>();
    const auto reload = std::make_shared<ReplyGate>();
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().heldBy(asked));
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().heldBy(reload));
    dm->UpdateDemandsThird(dm->FrameNum());
    ASSERT_TRUE(waitUntil([&] { return asked->waiting() == 1; }));
    ex.on(QStringLiteral("EditEngDemand"), [&, asked](const SoapRequest &rq, Market &) {
        asked->open();
        return ex.standardReply(rq).after(std::chrono::milliseconds(1500));
    });
    locks.clear();
    ASSERT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Sent);
    // The list worker asks the reload only once its answer to the poll was taken or dropped.
    ASSERT_TRUE(waitUntil([&] { return reload->waiting() == 1; }));
    drainEvents();
    EXPECT_EQ(locks, std::vector<bool>{true}) << "unlocked before the reload answered";
    EXPECT_GT(dm->FIdNewDemand, 0) << "an older list answer took the reload's place";
    EXPECT_EQ(dm->IdDemand(), oldId);

    reload->open();
    ASSERT_TRUE(Unlocked());
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(dm->ListAnswered());
    EXPECT_NE(dm->IdDemand(), oldId);
    EXPECT_EQ(dm->IdDemand(), LotNo(kSingleLot).idDemand);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ThirdData, FailedCorrectionIsReportedUnlocksAndReloadsTheList)
{
    struct Case
    {
        const char *name;
        int trader;
        QString currency; // the bid's currency, set before the write
        std::string error;
        bool sent;
    };
    const Case cases[] = {
        {"another trader's bid", 2002, QString(), "server 3", true},
        {"a currency the bid's list lacks", 2001, QStringLiteral("XYZ"), "other", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        locks.clear();
        Make(c.trader);
        ASSERT_TRUE(Open(kSingleLot, 1));
        if (!c.currency.isEmpty()) {
            dm->cdsDemandThirdInfo.Edit();
            dm->cdsDemandThirdInfo.FieldByName(QStringLiteral("Valuta")).SetAsString(c.currency);
            dm->cdsDemandThirdInfo.Post();
        }
        const int edits = ex.callCount(QStringLiteral("EditEngDemand"));
        const int lists = ex.callCount(QStringLiteral("GetFilterDemandsNew"));
        EXPECT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Failed);
        ASSERT_TRUE(Unlocked());
        ASSERT_TRUE(waitUntil([&] { return dm->ListAnswered() && Idle(); }));
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
        EXPECT_EQ(ex.callCount(QStringLiteral("EditEngDemand")), edits + (c.sent ? 1 : 0));
        EXPECT_EQ(ex.callCount(QStringLiteral("GetFilterDemandsNew")), lists + 1);
        // Locked, unlocked at once on the failure; nothing left waiting.
        EXPECT_EQ(locks.front(), true);
        EXPECT_EQ(locks.at(1), false);
        // The list's reload does not unlock a second time.
        drainEvents();
        EXPECT_EQ(locks, (std::vector<bool>{true, false}));
        dm.reset();
    }
}

TEST_F(ThirdData, ChecksBeforeACorrection)
{
    Make(2001);
    ASSERT_TRUE(Open(kSingleLot, 1));
    const double volume = Num(dm->cdsCombinedDemandsThird, "LotValueBase");
    struct Case
    {
        const char *name;
        double lotValue;
        double curPrice;
        QString message;
    };
    const Case cases[] = {
        {"volume above the delivered one", volume + 1, 100, QStringLiteral("Количество товара больше допустимого")},
        {"no volume", 0, 100, QStringLiteral("Количество товара должно быть больше 0")},
        {"no price", volume, 0, QStringLiteral("Текущая цена должна быть больше 0")},
        {"all within", volume, 100, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // As the grid edits them: one field at a time, each running its change event.
        TMemTable &g = dm->cdsCombinedDemandsThird;
        g.Edit();
        g.FieldByName(QStringLiteral("LotValue")).SetAsFloat(c.lotValue);
        if (g.State() == TDataSetState::Edit)
            g.Post();
        g.Edit();
        g.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(c.curPrice);
        if (g.State() == TDataSetState::Edit)
            g.Post();
        // The lot's totals followed the edits.
        EXPECT_DOUBLE_EQ(Num(dm->cdsDemandThirdInfo, "LotValue"), c.lotValue);
        EXPECT_DOUBLE_EQ(Num(dm->cdsDemandThirdInfo, "Price"), Num(dm->cdsDemandThirdInfo, "Cost"));
        QString message;
        EXPECT_EQ(dm->CheckLotValueByGoods(message), c.message.isEmpty());
        EXPECT_EQ(message, c.message);
    }
    // The VAT rate is required: the default currency leaves a single-good bid without one.
    EXPECT_TRUE(dm->ChechDemandOnNull());
    dm->SetAct();
    EXPECT_TRUE(dm->cdsDemandThirdInfo.FieldByName(QStringLiteral("Act")).IsNull());
    EXPECT_FALSE(dm->ChechDemandOnNull());
}

TEST_F(ThirdData, VatRuleFollowsTheCurrencyForASingleGoodInSellSessions)
{
    struct Case
    {
        const char *name;
        TSessionType sessionType;
        int numLot;
        QString currency;
        bool actNull;
        QString actValue; // empty: as delivered
    };
    const Case cases[] = {
        {"default currency", TSessionType::SellBids, kSingleLot, QStringLiteral("BYN"), true, QStringLiteral("-")},
        {"another currency", TSessionType::SellBids, kSingleLot, QStringLiteral("USD"), false, QStringLiteral("0")},
        {"combined lot", TSessionType::SellBids, kCombinedLot, QStringLiteral("USD"), false, QString()},
        {"buy session", TSessionType::BuyBids, kSingleLot, QStringLiteral("BYN"), false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The module goes by the session's type it was made with.
        SessionTypeID = c.sessionType;
        Make(2001);
        ASSERT_TRUE(Open(c.numLot, c.numLot == kSingleLot ? 1 : 4));
        const QString delivered = Str(dm->cdsDemandThirdInfo, "ActValue");
        dm->cdsDemandThirdInfo.Edit();
        dm->cdsDemandThirdInfo.FieldByName(QStringLiteral("Valuta")).SetAsString(c.currency);
        dm->cdsDemandThirdInfo.Post();
        dm->SetAct();
        EXPECT_EQ(dm->cdsDemandThirdInfo.FieldByName(QStringLiteral("Act")).IsNull(), c.actNull);
        EXPECT_EQ(Str(dm->cdsDemandThirdInfo, "ActValue"), c.actValue.isEmpty() ? delivered : c.actValue);
        // The prices are recalculated in every case: the working price is the cost.
        EXPECT_DOUBLE_EQ(Num(dm->cdsDemandThirdInfo, "Price"), Num(dm->cdsDemandThirdInfo, "Cost"));
    }
    SessionTypeID = TSessionType::SellBids;
}

// The counter-bid's terms go into the own bid; a good the counter-bid lacks keeps its own
// values; the records are the module's copies, which the correction then sends.
TEST_F(ThirdData, ApplyAlterDemandTakesTheCounterBidsTermsOver)
{
    const Lot lot = LotNo(kCombinedLot);
    ASSERT_EQ(lot.goods.size(), 3u);
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.numLot == kCombinedLot && l.idSession == 1051) {
                // The first counter-bid names two of the three goods, at prices of its own.
                CounterBid &c = l.counterBids[0];
                c.goods = {l.goods[0], l.goods[1]};
                c.goods[0].curPrice = 211;
                c.goods[0].quantity = 30;
                c.goods[1].curPrice = 222;
                c.goods[1].quantity = 35;
                c.paymentCondition = QStringLiteral("оплата по факту поставки");
                l.counterBids[1].paymentCondition = QStringLiteral("аккредитив");
            }
    });
    Make(2003);
    ASSERT_TRUE(Open(kCombinedLot, 5));
    const CounterBid counter = LotNo(kCombinedLot).counterBids[0];
    ASSERT_EQ(dm->FIdAlterDemand, counter.idDemand);
    EXPECT_FALSE(dm->CheckDemandBeforAdd());

    dm->ApplyAlterDemand();
    EXPECT_TRUE(errors.empty());
    TMemTable &g = dm->cdsCombinedDemandsThird;
    const double expected[][2] = {{211, 30}, {222, 35}, {lot.goods[2].curPrice, lot.goods[2].quantity}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(g.Locate(QStringLiteral("IdGood"), QVariant(lot.goods[std::size_t(i)].idGood)));
        EXPECT_DOUBLE_EQ(Num(g, "CurPrice"), expected[i][0]);
        EXPECT_DOUBLE_EQ(Num(g, "LotValue"), expected[i][1]);
    }
    ASSERT_TRUE(g.Locate(QStringLiteral("IdGood"), QVariant(lot.goods[2].idGood)));
    EXPECT_TRUE(g.FieldByName(QStringLiteral("CurPriceAlter")).IsNull());
    const TMemTable &d = dm->cdsDemandThirdInfo;
    EXPECT_DOUBLE_EQ(Num(d, "LotValue"), counter.quantity);
    EXPECT_EQ(Str(d, "UslOpl"), counter.paymentCondition);
    EXPECT_EQ(Str(d, "DeliveryPeriod"), counter.deliveryPeriod);
    EXPECT_EQ(dm->FPaymentConditionThird.p_P_C_TEXT, counter.paymentCondition);
    EXPECT_EQ(dm->FDeliveryPeriodThird.p_D_P_TEXT, counter.deliveryPeriod);
    EXPECT_TRUE(dm->CheckDemandBeforAdd());

    // Another counter-bid focused: the worker's records change, the bid's stay.
    const int panel = alterPanel;
    dm->cdsAlterDemandsThird.SetRecNo(2);
    dm->UpdateAlterDemandThirdInfo();
    ASSERT_TRUE(QueueReloaded(panel));
    EXPECT_EQ(dm->FAlterPaymentConditionThird.p_P_C_TEXT, QStringLiteral("аккредитив"));
    EXPECT_EQ(dm->FPaymentConditionThird.p_P_C_TEXT, counter.paymentCondition);

    // The correction carries the taken-over terms.
    EXPECT_EQ(dm->UpdateEditDemand(Str(d, "ActValue")), TBidWriteResult::Sent);
    ASSERT_TRUE(Unlocked());
    const SoapRequest sent = Calls(QStringLiteral("EditEngCombinedDemand")).back();
    EXPECT_EQ(sent.param(QStringLiteral("v_PaymentCondition"))->childText(QStringLiteral("p_P_C_TEXT")),
              counter.paymentCondition);
    const SoapNode *info = sent.param(QStringLiteral("v_DemandInfo"));
    EXPECT_DOUBLE_EQ(info->childDouble(QStringLiteral("p_LOT_VALUE")), 30 + 35 + lot.goods[2].quantity);
    EXPECT_EQ(LotNo(kCombinedLot).paymentCondition, counter.paymentCondition);
}

// "Принять условия" pressed while the goods of the counter-bid now in focus are still on their way
// (the goods then carry no counter-bid values, only the lot's own): nothing is taken, so a
// correction pressed next cannot send a lot of zero cost. Once they are in, the terms are taken.
TEST_F(ThirdData, ApplyAlterDemandWaitsForTheCounterBidsGoods)
{
    Make(2003);
    ASSERT_TRUE(Open(kCombinedLot, 5));
    ASSERT_TRUE(dm->CounterBidTermsIn());
    const double cost = Num(dm->cdsDemandThirdInfo, "Cost");
    // The details again (a reload): the goods come back without the counter-bid's values.
    ex.queue(QStringLiteral("GetCombDemandInfo"), SoapReply::standard());
    ex.queue(QStringLiteral("GetCombDemandInfo"), SoapReply::standard().after(std::chrono::milliseconds(400)));
    const int panel = alterPanel;
    dm->UpdateDemandThirdInfo(TInfoPanelMode::Queue);
    ASSERT_TRUE(waitUntil([&] { return !dm->CounterBidTermsIn(); }));
    dm->ApplyAlterDemand();
    EXPECT_DOUBLE_EQ(Num(dm->cdsDemandThirdInfo, "Cost"), cost);
    EXPECT_FALSE(dm->CheckDemandBeforAdd());
    ASSERT_TRUE(QueueReloaded(panel));
    ASSERT_TRUE(dm->CounterBidTermsIn());
    dm->ApplyAlterDemand();
    EXPECT_TRUE(dm->CheckDemandBeforAdd());
    EXPECT_GT(Num(dm->cdsDemandThirdInfo, "Cost"), 0);
    EXPECT_TRUE(errors.empty());
}

// The queue again (each details delivery in the queue mode reloads it) while the same counter-bid
// stays in focus: its row keeps the totals reckoned from its goods, which are held already, instead
// of the list's placeholders until its goods have come once more.
TEST_F(ThirdData, AQueueReloadKeepsTheFocusedCounterBidsTotals)
{
    Make(2003);
    ASSERT_TRUE(Open(kCombinedLot, 5));
    ASSERT_TRUE(dm->CounterBidTermsIn());
    const int id = dm->FIdAlterDemand;
    const QString vat = Str(dm->cdsAlterDemandsThird, "SumAct");
    const double cost = Num(dm->cdsAlterDemandsThird, "CurPrice");
    ASSERT_GT(cost, 0);
    ASSERT_NE(vat, QStringLiteral("0,00"));
    // The lot's own details come; the counter-bid's are held until the queue has been taken.
    const auto counterBid = std::make_shared<ReplyGate>();
    ex.queue(QStringLiteral("GetDemandInfo"), SoapReply::standard());
    ex.queue(QStringLiteral("GetDemandInfo"), SoapReply::standard().heldBy(counterBid));
    dm->UpdateDemandThirdInfo(TInfoPanelMode::Queue);
    ASSERT_TRUE(waitUntil([&] { return counterBid->waiting() == 1; }));
    drainEvents();
    ASSERT_EQ(biddata::FocusedInt(dm->cdsAlterDemandsThird, QStringLiteral("IdDemand")), id);
    EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "SumAct"), vat);
    EXPECT_DOUBLE_EQ(Num(dm->cdsAlterDemandsThird, "CurPrice"), cost);
    counterBid->open();
    ASSERT_TRUE(waitUntil([&] { return dm->CounterBidTermsIn() && Idle(); }));
    EXPECT_EQ(Str(dm->cdsAlterDemandsThird, "SumAct"), vat);
    EXPECT_DOUBLE_EQ(Num(dm->cdsAlterDemandsThird, "CurPrice"), cost);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ThirdData, ApplyAlterDemandWithoutACounterBidChangesNothing)
{
    Make(2001);
    ASSERT_TRUE(Open(kAnalogLot, 1));
    const double cost = Num(dm->cdsDemandThirdInfo, "Cost");
    dm->ApplyAlterDemand();
    EXPECT_DOUBLE_EQ(Num(dm->cdsDemandThirdInfo, "Cost"), cost);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ThirdData, AnalogAndOriginalGoodsAndLinkedConditions)
{
    Make(2001);
    ASSERT_TRUE(Open(kAnalogLot, 1));
    const Lot lot = LotNo(kAnalogLot);

    // The lot's own good, then its analogs, each with the unit's code and name.
    EXPECT_EQ(dm->GoodsAnalog(), TLookupResult::Loaded);
    ASSERT_EQ(dm->cdsGoodAnalog.RecordCount(), 1 + int(lot.analogGoods.size()));
    EXPECT_EQ(dm->dsGoodAnalog()->RecNo(), 1);
    EXPECT_EQ(Str(dm->cdsGoodAnalog, "NameGood"), lot.name);
    EXPECT_EQ(Str(dm->cdsGoodAnalog, "packet"), lot.packet);
    EXPECT_EQ(Str(dm->cdsGoodAnalog, "EdIzm"), lot.codeEdIzm);
    EXPECT_EQ(Str(dm->cdsGoodAnalog, "NameEdIzm"), lot.edIzm);
    EXPECT_EQ(Str(dm->cdsGoodAnalog, "NameEdIzmBuy"), lot.edIzm);
    dm->cdsGoodAnalog.SetRecNo(2);
    EXPECT_EQ(Str(dm->cdsGoodAnalog, "NameGood"), lot.analogGoods[0].name);
    const SoapRequest asked = Calls(QStringLiteral("GetGoodsAnalogList")).back();
    EXPECT_EQ(asked.intParam(QStringLiteral("p_ID_Demand")), lot.idDemand);
    EXPECT_EQ(asked.intParam(QStringLiteral("p_ID_Trader")), 2001);
    EXPECT_EQ(asked.intParam(QStringLiteral("p_ID_Session")), 1051);

    EXPECT_EQ(dm->GoodsOriginal(), TLookupResult::Loaded);
    ASSERT_EQ(dm->dsGoodOriginal()->RecordCount(), 1);
    const GoodVariant &o = *lot.originalGood;
    dm->UpdateGoodOriginal();
    const TMemTable &d = dm->cdsDemandThirdInfo;
    EXPECT_EQ(Str(d, "NameGood"), o.name + u' ' + o.wood + u' ' + o.marka + u' ' + o.size + QStringLiteral(". "));
    EXPECT_EQ(Str(d, "NameGoodRef"), o.name);
    EXPECT_EQ(Str(d, "SizeGood"), o.size);
    EXPECT_EQ(Str(d, "EdIzm"), o.nameEdIzm);
    EXPECT_EQ(Str(d, "CodeEdIzm"), o.edIzm);
    EXPECT_EQ(Str(d, "Standart"), o.standart);

    EXPECT_EQ(dm->GetIncotermDeliveryLinkThrid(), TLookupResult::Loaded);
    ASSERT_GE(dm->cdsUslPostLinkThrid.RecordCount(), 1);
    EXPECT_EQ(dm->cdsUslPostLinkThrid.RecNo(), 1);
    EXPECT_EQ(Str(dm->cdsUslPostLinkThrid, "IdEng"), lot.idUslPost);
    EXPECT_EQ(Str(dm->cdsUslPostLinkThrid, "IdUslPost"), lot.idUslPost);
    EXPECT_EQ(Calls(QStringLiteral("GetIncotermDeliveryLink")).back().intParam(QStringLiteral("p_ID_Good")), lot.idGood);

    // A short row: reported, and the list shown before stays whole.
    const int shown = dm->cdsGoodAnalog.RecordCount();
    ex.on(QStringLiteral("GetGoodsAnalogList"),
          SoapReply::ok().set(QStringLiteral("Response"), SoapValue(QStringLiteral("Пшеница\t3 класс"))));
    EXPECT_EQ(dm->GoodsAnalog(), TLookupResult::Failed);
    EXPECT_EQ(errors, std::vector<std::string>{"other"});
    EXPECT_EQ(dm->cdsGoodAnalog.RecordCount(), shown);
    ex.on(QStringLiteral("GetGoodsAnalogList"), SoapReply::ok().set(QStringLiteral("Response"), SoapValue(QString())));
    errors.clear();

    // A lot without analogs: an empty, open table; no error.
    Focus(kSingleLot);
    EXPECT_EQ(dm->GoodsAnalog(), TLookupResult::Empty);
    EXPECT_TRUE(dm->cdsGoodAnalog.Active());
    EXPECT_TRUE(dm->cdsGoodAnalog.IsEmpty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ThirdData, WithdrawAndObservedReloadTheList)
{
    Make(2001);
    Focus(kAnalogLot);
    EXPECT_TRUE(dm->SetObservedDemand(1));
    ASSERT_TRUE(waitUntil([&] { return Idle() && LotNo(kAnalogLot).prObserved == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return Idle() && dm->cdsDemandsThird.Locate(QStringLiteral("NumLot"), QVariant(kAnalogLot))
            && dm->cdsDemandsThird.FieldByName(QStringLiteral("PrObserved")).AsInteger() == 1;
    }));

    const int rows = dm->cdsDemandsThird.RecordCount();
    Focus(kAnalogLot);
    const int before = refreshes;
    EXPECT_TRUE(dm->DeleteDemand());
    ASSERT_TRUE(waitUntil([&] { return refreshes > before && Idle(); }));
    EXPECT_EQ(dm->cdsDemandsThird.RecordCount(), rows - 1);
    EXPECT_FALSE(dm->cdsDemandsThird.Locate(QStringLiteral("NumLot"), QVariant(kAnalogLot)));

    // Someone else's bid is refused and reported.
    Focus(kCombinedLot);
    EXPECT_FALSE(dm->DeleteDemand());
    EXPECT_EQ(errors, std::vector<std::string>{"server 3"});
}

TEST_F(ThirdData, ClearAllDataSetsEmptiesAllNineTables)
{
    Make(2001);
    ASSERT_TRUE(Open(kSingleLot, 5));
    Focus(kAnalogLot);
    ASSERT_EQ(dm->GoodsAnalog(), TLookupResult::Loaded);
    ASSERT_EQ(dm->GoodsOriginal(), TLookupResult::Loaded);
    ASSERT_EQ(dm->GetIncotermDeliveryLinkThrid(), TLookupResult::Loaded);
    TMemTable *const tables[] = {&dm->cdsDemandsThird,        &dm->cdsDemandThirdInfo,   &dm->cdsCombinedDemandsThird,
                                 &dm->cdsCurrencyThird,       &dm->cdsAlterDemandsThird, &dm->cdsAlterCombinedDemandsThird,
                                 &dm->cdsGoodOriginal,        &dm->cdsUslPostLinkThrid,  &dm->cdsGoodAnalog};
    for (TMemTable *t : tables)
        ASSERT_FALSE(t->IsEmpty());
    const int before = refreshes;
    dm->ClearAllDataSets();
    for (TMemTable *t : tables)
        EXPECT_TRUE(t->Active() && t->IsEmpty());
    EXPECT_EQ(dm->FrameNum(), 0);
    EXPECT_EQ(dm->FDemandsThirdCount, 0);
    EXPECT_EQ(dm->FGetDemandsThirdCount, 0);
    EXPECT_EQ(refreshes, before + 1);
    // The next refresh asks for the first page.
    ASSERT_TRUE(Reload());
    EXPECT_EQ(dm->FrameNum(), 1);
    EXPECT_FALSE(dm->cdsDemandsThird.IsEmpty());
}

} // namespace
