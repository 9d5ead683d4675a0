// The current-period bids data module with its four workers against the test exchange, without
// a view: paging and its corrections, the focused lot and counter-bid kept across reloads, the
// waking rules, the counter-bid chain's request order, the new-bid protocol, the countdown,
// clearing, and no callback once the module is gone.

#include "BidTestSupport.h"

#include "bids/current/DemandsDataModule.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

using namespace bidtest;
using namespace testexchange;

namespace {

constexpr double Sec = 1.0 / 86400.0;

// What reached the view's six callbacks.
struct TViewProbe
{
    int refreshes = 0;
    int alterPanel = 0;
    int priceSteps = 0;
    std::vector<bool> locks;
    std::vector<std::string> errors;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    int afterDeath = 0;

    TDemandsDataModuleCallBacks callBacks()
    {
        TDemandsDataModuleCallBacks c;
        auto guard = [this, alive = alive] {
            if (!*alive)
                ++afterDeath;
        };
        c.SendSOAPHeader = [] {};
        c.RefreshIntarface = [this, guard] { guard(); ++refreshes; };
        c.GetAlterDemandInfo = [this, guard] { guard(); ++alterPanel; };
        c.SetPriceStep = [this, guard](double, const QString &, const QString &, bool) { guard(); ++priceSteps; };
        c.LockInterface = [this, guard](bool lock) { guard(); locks.push_back(lock); };
        c.ErrorDemandsFrame = [this, guard](const std::exception &e) { guard(); errors.push_back(errorKind(e)); };
        return c;
    }
};

class DemandsDataModule : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        TViewContext context;
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.PeriodData = &period;
        dm = std::make_unique<TDemandsDataModule>(nullptr, context, SessionTypeID, view.callBacks());
    }
    void TearDown() override
    {
        dm.reset();
        ExchangeFixture::TearDown();
    }
    // Waits until the module has taken a list answer over.
    bool listed(int refreshesBefore)
    {
        return waitUntil([&] { return view.refreshes > refreshesBefore && dm->FDemandsIsRunning == 0; });
    }
    bool page(int frame)
    {
        const int before = view.refreshes;
        dm->UpdateDemands(frame);
        return listed(before);
    }
    // Waits until every worker is idle and the exchange has had `calls` calls.
    bool settled(int calls)
    {
        return waitUntil([&] {
            return ex.callCount() >= calls && dm->FDemandsIsRunning == 0 && dm->FDemandInfoIsRunning == 0
                && dm->FAlterDemansIsRunning == 0 && dm->FAlterDemandInfoIsRunning == 0;
        });
    }
    // Waits until details asked after `priceStepsBefore` deliveries have come and every worker is
    // idle: the request's last call is with the exchange by then, so a count taken after it sees
    // nothing of it (a count of all calls can be reached while a request still has calls to make).
    bool detailsCame(int priceStepsBefore)
    {
        return waitUntil(
            [&] {
                return view.priceSteps > priceStepsBefore && dm->FDemandsIsRunning == 0 && dm->FDemandInfoIsRunning == 0
                    && dm->FAlterDemansIsRunning == 0 && dm->FAlterDemandInfoIsRunning == 0;
            },
            [&] { return std::to_string(view.priceSteps) + " deliveries of details, calls " + ex.operations().join(u' ').toStdString(); });
    }
    int focusedLot() { return dm->cdsDemands.FieldByName(QStringLiteral("NumLot")).AsInteger(); }
    // The first page, lot 4 (three counter-bids) focused and its queue asked, answered only after
    // 300 ms: the queue's call is with the exchange on return.
    bool QueueAskedAnsweredLate()
    {
        if (!page(1) || !dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(4)))
            return false;
        ex.on(QStringLiteral("GetBuyerDemands"), [this](const SoapRequest &rq, Market &) {
            return ex.standardReply(rq).after(std::chrono::milliseconds(300));
        });
        ex.clearCalls();
        dm->UpdateAlterDemands();
        return waitUntil([&] { return ex.callCount(QStringLiteral("GetBuyerDemands")) == 1; });
    }

    TViewProbe view;
    std::unique_ptr<TDemandsDataModule> dm;
};

TEST_F(DemandsDataModule, FirstPage)
{
    ASSERT_TRUE(page(1));
    EXPECT_EQ(dm->FDemandsCount, 26);
    EXPECT_EQ(dm->FGetDemandsCount, 10);
    EXPECT_EQ(dm->FrameNum(), 1);
    EXPECT_EQ(dm->cdsDemands.RecordCount(), 10);
    EXPECT_EQ(dm->cdsDatePost.RecordCount(), 10);
    EXPECT_EQ(view.refreshes, 1);
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(DemandsDataModule, PagePastTheEndIsAskedAgainAsTheLastPage)
{
    ASSERT_TRUE(page(3));
    EXPECT_EQ(dm->FGetDemandsCount, 6);
    ex.clearCalls();
    ASSERT_TRUE(page(4)); // empty: the last page is asked once more
    EXPECT_EQ(dm->FrameNum(), 3);
    EXPECT_EQ(dm->FDemandsCount, 26);
    EXPECT_EQ(dm->FGetDemandsCount, 6);
    ASSERT_EQ(ex.callCount(), 2);
    EXPECT_EQ(ex.calls()[0].intParam(QStringLiteral("v_Frame_Num")), 4);
    EXPECT_EQ(ex.calls()[1].intParam(QStringLiteral("v_Frame_Num")), 3);
    dm->cdsDemands.First();
    EXPECT_EQ(focusedLot(), 21);
}

TEST_F(DemandsDataModule, PageClampedByTheTotalOfTheAnswer)
{
    // A server that answers any page with the first rows and a total of 45: page 4 of 20 rows
    // is page 3, which is asked for; page 3 stays.
    RowsPerPage = 20;
    ex.on(QStringLiteral("GetFilterDemandsNew"), [](const SoapRequest &rq, Market &m) {
        BidQuery q;
        q.idSession = 1051;
        q.size = rq.intParam(QStringLiteral("v_Size"));
        QString rows = m.bids.list(q, m.currentPeriod(), m.now(), {}, true);
        rows.replace(QStringLiteral("\t26\t"), QStringLiteral("\t45\t"));
        return SoapReply::ok().set(QStringLiteral("Response"), rows);
    });
    ASSERT_TRUE(page(4));
    EXPECT_EQ(dm->FrameNum(), 3);
    EXPECT_EQ(ex.callCount(), 2);
    ex.clearCalls();
    ASSERT_TRUE(page(3));
    EXPECT_EQ(dm->FrameNum(), 3);
    EXPECT_EQ(ex.callCount(), 1);
    // No bids: page 1, whatever was asked.
    ex.on(QStringLiteral("GetFilterDemandsNew"), SoapReply::ok().set(QStringLiteral("Response"), QString()));
    ASSERT_TRUE(page(1));
    EXPECT_EQ(dm->FrameNum(), 1);
    EXPECT_EQ(dm->FDemandsCount, 0);
}

TEST_F(DemandsDataModule, FocusedLotKeptAcrossReloads)
{
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(5)));
    ASSERT_TRUE(page(1));
    EXPECT_EQ(focusedLot(), 5);
    // Lot 5 leaves the same page reloaded: the first row is focused, not the lot in its place.
    const Lot gone = ex.withMarket([](Market &m) {
        const auto at = std::find_if(m.bids.lots.begin(), m.bids.lots.end(),
                                     [](const Lot &l) { return l.numLot == 5 && l.idSession == 1051; });
        const Lot lot = *at;
        m.bids.lots.erase(at);
        return lot;
    });
    ASSERT_TRUE(page(1));
    EXPECT_EQ(dm->cdsDemands.RecNo(), 1);
    EXPECT_EQ(focusedLot(), 1);
    ex.withMarket([&](Market &m) { m.bids.lots.push_back(gone); });
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(5)));
    // Lot 5 is not on the filtered page: the first row is focused.
    const int before = view.refreshes;
    dm->FiltringData(0, QStringLiteral("рожь"), QString(), QString(), QString(), QString(), 0, 0, 0);
    ASSERT_TRUE(listed(before));
    EXPECT_EQ(focusedLot(), 4);
    EXPECT_EQ(ex.calls().back().text(QStringLiteral("v_Name_Good")), QStringLiteral("%рожь%"));
    EXPECT_EQ(ex.calls().back().text(QStringLiteral("v_Sort")), QStringLiteral("%%"));
}

TEST_F(DemandsDataModule, ClearingAndThePageAfterIt)
{
    ASSERT_TRUE(page(2));
    const int before = view.refreshes;
    dm->ClearAllDataSets();
    EXPECT_EQ(view.refreshes, before + 1);
    EXPECT_EQ(dm->FDemandsCount, 0);
    EXPECT_EQ(dm->FGetDemandsCount, 0);
    EXPECT_EQ(dm->cdsDemands.RecordCount(), 0);
    ex.clearCalls();
    ASSERT_TRUE(page(dm->FrameNum())); // the view refreshes with the page it reads: 0
    EXPECT_EQ(ex.calls().front().intParam(QStringLiteral("v_Frame_Num")), 1);
}

// A clear (the server stopped the work) while a page and a bid's details are on their way: the
// tables stay empty whatever answers still arrive.
TEST_F(DemandsDataModule, AnAnswerOnItsWayDoesNotRefillTheClearedTables)
{
    ASSERT_TRUE(page(1));
    ASSERT_GT(dm->cdsDemands.RecordCount(), 0);
    const int lists = ex.callCount(QStringLiteral("GetFilterDemandsNew"));
    const int details = ex.callCount(QStringLiteral("GetDemandInfo"));
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().after(std::chrono::milliseconds(500)));
    ex.queue(QStringLiteral("GetDemandInfo"), SoapReply::standard().after(std::chrono::milliseconds(500)));
    dm->UpdateDemands(1);
    dm->UpdateDemandInfo(5002, TInfoPanelMode::Info);
    ASSERT_TRUE(waitUntil([&] {
        return ex.callCount(QStringLiteral("GetFilterDemandsNew")) > lists
            && ex.callCount(QStringLiteral("GetDemandInfo")) > details;
    }));
    dm->ClearAllDataSets();
    ASSERT_TRUE(settled(ex.callCount()));
    drainEvents();
    EXPECT_EQ(dm->cdsDemands.RecordCount(), 0);
    EXPECT_EQ(dm->cdsDatePost.RecordCount(), 0);
    EXPECT_EQ(dm->cdsDemandInfo.RecordCount(), 0);
    EXPECT_EQ(dm->cdsCombinedDemands.RecordCount(), 0);
    EXPECT_EQ(dm->FDemandsCount, 0);
    EXPECT_TRUE(view.errors.empty());
    // The next page is asked and shown as usual.
    ASSERT_TRUE(page(1));
    EXPECT_GT(dm->cdsDemands.RecordCount(), 0);
}

// A page and a bid's details asked and a clear made in the same turn of the event loop: the
// workers wake after the clear, and ask nothing.
TEST_F(DemandsDataModule, QuestionsAskedJustBeforeAClearDoNotRefillTheTables)
{
    ASSERT_TRUE(page(1));
    ASSERT_GT(dm->cdsDemands.RecordCount(), 0);
    const int lists = ex.callCount(QStringLiteral("GetFilterDemandsNew"));
    const int details = ex.callCount(QStringLiteral("GetDemandInfo"));
    dm->UpdateDemands(1);
    dm->UpdateDemandInfo(5002, TInfoPanelMode::Info);
    dm->ClearAllDataSets();
    QTest::qWait(200);
    ASSERT_TRUE(settled(0));
    drainEvents();
    EXPECT_EQ(dm->cdsDemands.RecordCount(), 0);
    EXPECT_EQ(dm->cdsDemandInfo.RecordCount(), 0);
    EXPECT_EQ(ex.callCount(QStringLiteral("GetFilterDemandsNew")), lists);
    EXPECT_EQ(ex.callCount(QStringLiteral("GetDemandInfo")), details);
    EXPECT_TRUE(view.errors.empty());
    ASSERT_TRUE(page(1));
    EXPECT_GT(dm->cdsDemands.RecordCount(), 0);
}

TEST_F(DemandsDataModule, DetailsWakingRules)
{
    ASSERT_TRUE(page(1));
    const auto detailsCalls = [&] { return ex.callCount(QStringLiteral("GetDemandInfo")); };
    int calls = detailsCalls();
    dm->UpdateDemandInfo(5002, TInfoPanelMode::Info);
    dm->UpdateDemandInfo(5002, TInfoPanelMode::Info); // the same bid in the same mode: no second request
    ASSERT_TRUE(detailsCame(0));
    drainEvents();
    EXPECT_EQ(detailsCalls() - calls, 1);
    EXPECT_EQ(view.priceSteps, 1);
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 5002);
    EXPECT_EQ(dm->FPaymentCondition.p_P_C_TEXT, QStringLiteral("100% предоплата на весь объём в течение 5 банковских дней"));

    // Mode 5 through the mode switch asks every time.
    for (int i = 0; i < 2; ++i) {
        calls = detailsCalls();
        const int steps = view.priceSteps;
        dm->UpdateDemandInfoForBtn(5002, TInfoPanelMode::Queue);
        ASSERT_TRUE(detailsCame(steps));
        EXPECT_EQ(detailsCalls() - calls, 1);
    }

    // Mode 5 without a bid asks nothing and empties the details.
    calls = ex.callCount();
    dm->UpdateDemandInfo(0, TInfoPanelMode::Queue);
    EXPECT_EQ(dm->cdsDemandInfo.RecordCount(), 0);
    EXPECT_FALSE(waitUntil([&] { return ex.callCount() > calls; }, 300)) << ex.operations().join(u' ').toStdString();
    // Mode 5 on a lot whose queue is empty shows the lot's own details, once.
    calls = detailsCalls();
    const int steps = view.priceSteps;
    dm->UpdateDemandInfo(5003, TInfoPanelMode::Queue);
    ASSERT_TRUE(detailsCame(steps));
    drainEvents();
    EXPECT_EQ(detailsCalls() - calls, 1);
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 5003);
}

TEST_F(DemandsDataModule, NewBidReloadsDetailsAndUnlocks)
{
    ASSERT_TRUE(page(1));
    dm->UpdateDemandInfo(5002, TInfoPanelMode::Info);
    ASSERT_TRUE(settled(4));
    ex.clearCalls();
    // A write placed bid 5002 again: the next list answer reloads its details, which unlock.
    dm->FIdNewDemand = 5002;
    dm->FIdNewGood = 3002;
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(settled(5));
    ASSERT_TRUE(waitUntil([&] { return !view.locks.empty(); }));
    EXPECT_EQ(view.locks, std::vector<bool>{false});
    EXPECT_EQ(ex.callCount(QStringLiteral("GetDemandInfo")), 1);
    EXPECT_EQ(dm->FIdNewDemand, 0);
    EXPECT_EQ(dm->FIdNewGood, 0);

    // The queue mode without a queue reloads the lot's own details too; they unlock.
    view.locks.clear();
    dm->UpdateDemandInfoForBtn(5002, TInfoPanelMode::Queue);
    ASSERT_TRUE(settled(9));
    ex.clearCalls();
    dm->FIdNewDemand = 5002;
    dm->FIdNewGood = 3002;
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(settled(2));
    ASSERT_TRUE(waitUntil([&] { return !view.locks.empty(); }));
    EXPECT_EQ(view.locks, std::vector<bool>{false});
    EXPECT_EQ(ex.callCount(QStringLiteral("GetDemandInfo")), 1);
    EXPECT_EQ(dm->FIdNewGood, 0);
}

// A lot without counter-bids asks for no queue; the queue mode shows the lot's own details.
TEST_F(DemandsDataModule, LotWithoutCounterBidsShowsItsDetailsWithoutAQueueCall)
{
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(1)));
    const int id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    ex.clearCalls();
    dm->UpdateAlterDemands();
    EXPECT_EQ(view.alterPanel, 1);
    EXPECT_EQ(dm->cdsAlterDemands.RecordCount(), 0);
    EXPECT_EQ(dm->cdsAlterCombinedDemands.RecordCount(), 0);
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetBuyerDemands")), 0);
    EXPECT_EQ(dm->BtnID(), TInfoPanelMode::Queue);
    ASSERT_FALSE(dm->cdsDemandInfo.IsEmpty());
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger(), id);
}

TEST_F(DemandsDataModule, CounterBidChain)
{
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(4))); // three counter-bids
    ex.clearCalls();
    dm->UpdateAlterDemands();
    ASSERT_TRUE(settled(7));
    ASSERT_TRUE(waitUntil([&] { return view.priceSteps == 1; }));
    EXPECT_EQ(ex.operations(), (QStringList{"GetBuyerDemands", "GetDemandInfo", "GetCombDemandInfo", "GetDemandInfo",
                                            "GetVal", "GetBuyerFund", "GetCombDemandInfo"}));
    const std::vector<SoapRequest> calls = ex.calls();
    EXPECT_EQ(calls[0].intParam(QStringLiteral("p_ID_Good")), 3004);
    EXPECT_EQ(calls[1].intParam(QStringLiteral("p_ID_Demand")), 9001); // the first in the queue
    EXPECT_EQ(calls[3].intParam(QStringLiteral("p_ID_Demand")), 5004); // then the own lot, mode 5
    EXPECT_EQ(dm->cdsAlterDemands.RecordCount(), 3);
    EXPECT_EQ(dm->cdsAlterCombinedDemands.RecordCount(), 1);
    EXPECT_EQ(dm->BtnID(), TInfoPanelMode::Queue);
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 5004);

    // The own lot's goods carry the counter-bid's values of each good it names, none otherwise.
    int compared = 0;
    const int fPrice = dm->cdsAlterCombinedDemands.FieldIndex(QStringLiteral("CurPrice"));
    for (dm->cdsCombinedDemands.First(); !dm->cdsCombinedDemands.Eof(); dm->cdsCombinedDemands.Next()) {
        const QVariant id = dm->cdsCombinedDemands.FieldByName(QStringLiteral("IdGood")).Value();
        const int at = dm->cdsAlterCombinedDemands.Find(QStringLiteral("IdGood"), QVariantList{id});
        const TField &alter = dm->cdsCombinedDemands.FieldByName(QStringLiteral("CurPriceAlter"));
        if (at < 0) {
            EXPECT_TRUE(alter.IsNull());
            continue;
        }
        ++compared;
        EXPECT_EQ(alter.AsFloat(), dm->cdsAlterCombinedDemands.ValueAt(at, fPrice).toDouble());
    }
    EXPECT_EQ(compared, 1);
}

TEST_F(DemandsDataModule, ACounterBidChainAnsweredAfterAModeChangeLeavesTheNewMode)
{
    // The queue answers late; meanwhile the trader opens the lot's correction.
    ASSERT_TRUE(QueueAskedAnsweredLate());
    const int own = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    dm->UpdateDemandInfoForBtn(own, TInfoPanelMode::Correct);
    ASSERT_TRUE(waitUntil([&] { return view.priceSteps == 1 && dm->FAlterDemansIsRunning == 0; }));
    ASSERT_TRUE(settled(ex.callCount()));
    drainEvents();
    EXPECT_EQ(dm->BtnID(), TInfoPanelMode::Correct);
    EXPECT_EQ(view.priceSteps, 1);
    for (const SoapRequest &rq : ex.calls())
        if (rq.operation == QLatin1String("GetDemandInfo")) {
            EXPECT_EQ(rq.intParam(QStringLiteral("p_ID_Demand")), own) << "no counter-bid and no queue-mode details";
        }
    EXPECT_EQ(ex.callCount(QStringLiteral("GetDemandInfo")), 1);
}

// The panel closing ends the counter-bid chain whichever type the call goes through: a queue
// answered late is dropped and asks for no counter-bid.
TEST_F(DemandsDataModule, ClosingThePanelThroughTheSharedBaseEndsTheCounterBidChain)
{
    ASSERT_TRUE(QueueAskedAnsweredLate());
    TBidsDataModule &base = *dm;
    base.SetDefaultDemandId();
    ASSERT_TRUE(waitUntil([&] { return dm->FAlterDemansIsRunning == 0; }));
    ASSERT_TRUE(settled(ex.callCount()));
    drainEvents();
    EXPECT_EQ(dm->IdDemand(), 0);
    EXPECT_EQ(dm->BtnID(), TInfoPanelMode::Info);
    EXPECT_EQ(dm->cdsAlterDemands.RecordCount(), 0);
    EXPECT_EQ(ex.callCount(QStringLiteral("GetDemandInfo")), 0);
}

TEST_F(DemandsDataModule, AQueueWithoutCounterBidsShowsTheLotsOwnDetails)
{
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(4)));
    const int own = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    dm->UpdateAlterDemands();
    ASSERT_TRUE(settled(7));
    ASSERT_TRUE(waitUntil([&] { return view.priceSteps == 1; }));
    // Every counter-bid withdrawn since: the queue comes back empty.
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idGood == 3004)
                l.counterBids.clear();
    });
    const int panel = view.alterPanel;
    dm->UpdateAlterDemands();
    ASSERT_TRUE(waitUntil([&] { return view.priceSteps == 2 && view.alterPanel > panel; }));
    ASSERT_TRUE(settled(ex.callCount()));
    EXPECT_EQ(dm->cdsAlterDemands.RecordCount(), 0);
    EXPECT_EQ(dm->cdsAlterCombinedDemands.RecordCount(), 0);
    EXPECT_EQ(dm->BtnID(), TInfoPanelMode::Queue);
    ASSERT_EQ(dm->cdsDemandInfo.RecordCount(), 1);
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger(), own);
    EXPECT_GT(dm->cdsCombinedDemands.RecordCount(), 0);
    // No counter-bid's price beside the own goods.
    for (dm->cdsCombinedDemands.First(); !dm->cdsCombinedDemands.Eof(); dm->cdsCombinedDemands.Next())
        EXPECT_EQ(dm->cdsCombinedDemands.FieldByName(QStringLiteral("CurPriceAlter")).AsFloat(), 0.0);
}

TEST_F(DemandsDataModule, CounterBidFocusFollowsTheBidNotItsPlace)
{
    ASSERT_TRUE(page(1));
    ASSERT_TRUE(dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(4)));
    dm->UpdateAlterDemands();
    ASSERT_TRUE(settled(7));
    ASSERT_TRUE(dm->cdsAlterDemands.Locate(QStringLiteral("IdDemand"), QVariant(9002)));
    // The queue comes back with the first counter-bid gone: 9002 moves from place 2 to place 1.
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idGood == 3004)
                l.counterBids.erase(l.counterBids.begin());
    });
    ex.clearCalls();
    dm->UpdateAlterDemands();
    ASSERT_TRUE(settled(7));
    EXPECT_EQ(dm->cdsAlterDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 9002);
    EXPECT_EQ(ex.calls()[1].intParam(QStringLiteral("p_ID_Demand")), 9002);
    // The chosen one gone: the place is kept.
    ex.withMarket([](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idGood == 3004)
                l.counterBids.erase(l.counterBids.begin());
    });
    ex.clearCalls();
    dm->UpdateAlterDemands();
    ASSERT_TRUE(settled(7));
    EXPECT_EQ(dm->cdsAlterDemands.RecNo(), 1);
    EXPECT_EQ(dm->cdsAlterDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 9003);
}

TEST_F(DemandsDataModule, CountdownEverySecond)
{
    ASSERT_TRUE(page(1));
    // The exchange clock 30 s after the list was made: lot 1, posted 195 s before, has 75 s left.
    static QDateTime clock;
    clock = QDateTime(QDate(2024, 4, 15), QTime(8, 0, 30), Qt::UTC);
    SetServerClockSource([] { return clock; });
    dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(3));
    dm->UpdateTimeInDemands();
    dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(1));
    EXPECT_EQ(dm->cdsDemands.FieldByName(QStringLiteral("Time")).AsString(), QStringLiteral("0/0:01:15"));
    dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(2));
    EXPECT_EQ(dm->cdsDemands.FieldByName(QStringLiteral("Time")).AsString(), QStringLiteral("2/0:01:35"));
    // Past the lifetime: zero, never negative.
    clock = clock.addSecs(3600);
    dm->UpdateTimeInDemands();
    EXPECT_EQ(dm->cdsDemands.FieldByName(QStringLiteral("Time")).AsString(), QStringLiteral("2/0:00:00"));
    SetServerClockSource(nullptr);
}

TEST_F(DemandsDataModule, CountdownSkipsLotsNotOnThePage)
{
    ASSERT_TRUE(page(1));
    dm->cdsDatePost.AppendRecord({99, 1, QStringLiteral("x"), QStringLiteral("y"), 1.0, 1.0});
    dm->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(7));
    const QString before = dm->cdsDemands.FieldByName(QStringLiteral("Time")).AsString();
    static QDateTime clock;
    clock = QDateTime(QDate(2024, 4, 15), QTime(8, 0, 0), Qt::UTC);
    SetServerClockSource([] { return clock; });
    dm->UpdateTimeInDemands();
    SetServerClockSource(nullptr);
    EXPECT_EQ(focusedLot(), 7);
    EXPECT_EQ(dm->cdsDemands.FieldByName(QStringLiteral("Time")).AsString(), before);
}

TEST_F(DemandsDataModule, DetailsFailureEmptiesThePanelAndIsForwarded)
{
    ASSERT_TRUE(page(1));
    dm->UpdateDemandInfo(5002, TInfoPanelMode::Info);
    ASSERT_TRUE(settled(4));
    ex.on(QStringLiteral("GetDemandInfo"), SoapReply::error(2, QStringLiteral("Заявка не найдена")));
    dm->UpdateDemandInfo(5003, TInfoPanelMode::Info);
    ASSERT_TRUE(waitUntil([&] { return !view.errors.empty(); }));
    EXPECT_EQ(view.errors, std::vector<std::string>{"server 2"});
    EXPECT_EQ(dm->cdsDemandInfo.RecordCount(), 0);
    EXPECT_EQ(dm->cdsCombinedDemands.RecordCount(), 0);
}

TEST_F(DemandsDataModule, NothingReachesTheViewOnceTheModuleIsGone)
{
    // Both calls are still with the server when the module goes: the stop aborts them.
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().after(std::chrono::seconds(30)));
    ex.queue(QStringLiteral("GetDemandInfo"), SoapReply::standard().after(std::chrono::seconds(30)));
    dm->UpdateDemands(1);
    dm->UpdateDemandInfo(5002, TInfoPanelMode::Info);
    ASSERT_TRUE(waitUntil([&] { return ex.callCount() >= 2; }));
    dm.reset();
    *view.alive = false;
    ASSERT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }, 5000));
    drainEvents();
    EXPECT_EQ(view.afterDeath, 0);
    EXPECT_EQ(view.refreshes, 0);
}

} // namespace
