// The four bid workers against the local test exchange: which calls a request makes and in what
// order, the retry rule of the list worker, deliveries to a changed question and after the owner
// is gone, and the bid objects sent fresh each time.

#include "BidTestSupport.h"

#include "bids/workers/GetAlterDemandInfoThread.h"
#include "bids/workers/GetAlterDemandsThread.h"
#include "bids/workers/GetDemandInfoThread.h"
#include "bids/workers/GetDemandsThread.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace bidtest;
using namespace testexchange;

namespace {

// What reached a worker's owner.
struct TSeen
{
    int deliveries = 0;
    std::vector<int> running;
    std::vector<std::string> errors;
    TMemTable table, table2, table3;
    int count = -1;
    TPaymentCondition pay;
    TDeliveryPeriod delivery;

    TCallBackThreadIsRunningProcedure runningCb()
    {
        return [this](int n) { running.push_back(n); };
    }
    TCallBackErrorThreadProcedure errorCb()
    {
        return [this](const std::exception &e) { errors.push_back(errorKind(e)); };
    }
};

class BidWorkers : public ExchangeFixture
{
protected:
    // ASession: the session type its view gives it (the signed-in session's unless told).
    QPointer<TGetDemandsThread> listWorker(TBidPeriod p = TBidPeriod::Current, std::optional<TSessionType> ASession = {})
    {
        return StartThread<TGetDemandsThread>(
            p, event, connection(), ASession.value_or(sessionType()), &period, &request,
            [this](const TMemTable &demands, const TMemTable &datePost, int count) {
                ++seen.deliveries;
                seen.table.CopyFrom(demands);
                seen.table2.CopyFrom(datePost);
                seen.count = count;
            },
            seen.runningCb(), seen.errorCb(), &owner);
    }
    QPointer<TGetDemandInfoThread> detailsWorker(TBidPeriod p = TBidPeriod::Current)
    {
        return StartThread<TGetDemandInfoThread>(
            p, event, connection(), SessionTypeID, &info,
            [this](const TMemTable &bid, const TMemTable &goods, const TMemTable &currency,
                   const TPaymentCondition &pay, const TDeliveryPeriod &delivery) {
                ++seen.deliveries;
                seen.table.CopyFrom(bid);
                seen.table2.CopyFrom(goods);
                seen.table3.CopyFrom(currency);
                seen.pay = pay;
                seen.delivery = delivery;
            },
            seen.runningCb(), seen.errorCb(), &owner);
    }
    TWorkerConnection connection() { return TWorkerConnection::From(settings.get(), &header); }
    TSessionType sessionType() const { return SessionTypeFromWire(session.s_ID_Session_Type); }
    // One request; waits until the worker has reported it idle again.
    bool ask()
    {
        const std::size_t before = seen.running.size();
        event->RequestNew();
        return waitUntil([&] { return seen.running.size() >= before + 2 && seen.running.back() == 0; });
    }
    QStringList bidCalls()
    {
        QStringList out;
        for (const QString &op : ex.operations())
            out << op;
        return out;
    }

    TEventPtr event = std::make_shared<TEvent>();
    QObject owner;
    TDemandsRequest request;
    TDemandInfoRequest info;
    int idGood = 0;
    int idAlter = 0;
    TSeen seen;
};

TEST_F(BidWorkers, ListPageOfTheDemoSession)
{
    listWorker();
    ASSERT_TRUE(ask());
    EXPECT_EQ(ex.operations(), QStringList{QStringLiteral("GetFilterDemandsNew")});
    EXPECT_EQ(seen.errors, std::vector<std::string>{});
    EXPECT_EQ(seen.running, (std::vector<int>{1, 0}));
    EXPECT_EQ(seen.deliveries, 1);
    EXPECT_EQ(seen.count, 26);
    EXPECT_EQ(seen.table.RecordCount(), 10);
    // Lots 1 to 10 posted 5, 25, ... 185 s after the begin, 200 s ago, with a lifetime of 300 s.
    seen.table.First();
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("Time")).AsString(), QStringLiteral("0/0:01:45"));
    EXPECT_EQ(seen.table2.RecordCount(), 10);
    const SoapRequest rq = ex.calls().back();
    EXPECT_EQ(rq.intParam(QStringLiteral("v_Size")), 10);
    EXPECT_EQ(rq.intParam(QStringLiteral("v_Frame_Num")), 1);
    EXPECT_EQ(rq.text(QStringLiteral("v_Name_Good")), QStringLiteral("%%"));
    EXPECT_EQ(rq.text(QStringLiteral("v_Code_Val_Out")), QStringLiteral("000"));
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'\n').toStdString();
}

TEST_F(BidWorkers, OwnBidListsByDirection)
{
    listWorker();
    request.IdTrader = 1001;
    struct Case { TTraderSide side; const char *op; int naprav; };
    const Case cases[] = {{TTraderSide::Buyer, "GetOwnBuyFilterDemandsNew", 1},
                          {TTraderSide::Seller, "GetOwnFilterDemandsNew", 0},
                          {TTraderSide::None, nullptr, 0}};
    for (const Case &c : cases) {
        ex.clearCalls();
        TraderDirection = c.side;
        const int before = seen.deliveries;
        ASSERT_TRUE(ask());
        EXPECT_EQ(seen.deliveries, before + 1) << int(c.side);
        if (!c.op) {
            // Neither buyer nor seller: nothing is asked and an empty page is delivered.
            EXPECT_EQ(ex.callCount(), 0);
            EXPECT_EQ(seen.table.RecordCount(), 0);
            EXPECT_EQ(seen.count, 0);
            continue;
        }
        ASSERT_EQ(ex.operations(), QStringList{QString::fromLatin1(c.op)});
        EXPECT_EQ(ex.calls()[0].intParam(QStringLiteral("v_ID_Trader")), 1001);
        if (c.naprav) {
            EXPECT_EQ(ex.calls()[0].intParam(QStringLiteral("v_Naprav")), c.naprav);
        }
        EXPECT_GT(seen.table.RecordCount(), 0);
    }
}

// The own buy bids are asked in the direction of the session type the worker was given (its
// view's, from the view's context), whatever the client-wide one says.
TEST_F(BidWorkers, TheOwnBuyListGoesByTheSessionTypeItWasGiven)
{
    request.IdTrader = 1001;
    TraderDirection = TTraderSide::Buyer;
    struct Case { TSessionType given, clientWide; int naprav; };
    using enum TSessionType;
    for (const Case c : {Case{SellBids, BuyBids, 1}, Case{BuyBids, SellBids, 2}}) {
        SCOPED_TRACE(ToWire(c.given));
        SessionTypeID = c.clientWide;
        ex.clearCalls();
        event = std::make_shared<TEvent>(); // a worker closes its event when it goes
        QPointer<TGetDemandsThread> worker = listWorker(TBidPeriod::Current, c.given);
        ASSERT_TRUE(ask());
        ASSERT_EQ(ex.operations(), QStringList{QStringLiteral("GetOwnBuyFilterDemandsNew")});
        EXPECT_EQ(ex.calls()[0].intParam(QStringLiteral("v_Naprav")), c.naprav);
        worker->Stop();
        ASSERT_TRUE(waitUntil([&] { return worker.isNull(); }));
    }
}

TEST_F(BidWorkers, ListRetriesTransportFailuresOnly)
{
    listWorker();
    // Five transport failures in a row, then the page: nobody hears of them.
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::httpStatus(503), 5);
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return seen.deliveries == 1; }));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(retryDelays(), std::vector<int>(5, TBackgroundThread::TransportRetryPauseMs));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetFilterDemandsNew")), 6);

    // Six in a row: the sixth is reported, and the next failure at once, also of a new question
    // (the next poll asks the page anew): the count starts over only after a page has come.
    ex.clearCalls();
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::drop(), 7);
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return seen.errors.size() == 1; }));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetFilterDemandsNew")), 6);
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return seen.errors.size() == 2; })); // errors follow the idle report
    EXPECT_EQ(ex.callCount(QStringLiteral("GetFilterDemandsNew")), 7);
    EXPECT_EQ(retryDelays().size(), 10u);

    // A fault (also in an HTTP 500) and a server code are reported at once, without a retry.
    const std::vector<std::pair<SoapReply, std::string>> once = {
        {SoapReply::fault(QStringLiteral("Access violation")), "fault"},
        {SoapReply::dispatcherFault(QStringLiteral("Нет интерфейса")), "fault"},
        {SoapReply::error(12, QStringLiteral("Сессия закрыта")), "server 12"},
    };
    for (const auto &[reply, kind] : once) {
        ex.clearCalls();
        seen.errors.clear();
        ex.queue(QStringLiteral("GetFilterDemandsNew"), reply);
        ASSERT_TRUE(ask());
        ASSERT_TRUE(waitUntil([&] { return !seen.errors.empty(); }));
        EXPECT_EQ(seen.errors, std::vector<std::string>{kind});
        EXPECT_EQ(ex.callCount(), 1);
    }
    EXPECT_EQ(seen.deliveries, 1);
}

TEST_F(BidWorkers, BadRowIsReportedAndNothingDelivered)
{
    listWorker();
    ex.on(QStringLiteral("GetFilterDemandsNew"),
          SoapReply::ok().set(QStringLiteral("Response"), QStringLiteral("1\t2\t3\n")));
    ASSERT_TRUE(ask());
    ASSERT_TRUE(waitUntil([&] { return !seen.errors.empty(); }));
    EXPECT_EQ(seen.errors, std::vector<std::string>{"other"});
    EXPECT_EQ(seen.deliveries, 0);
    EXPECT_EQ(ex.callCount(), 1);
}

TEST_F(BidWorkers, AnswerToAChangedQuestionIsDropped)
{
    listWorker();
    auto release = std::make_shared<TEvent>();
    ex.on(QStringLiteral("GetFilterDemandsNew"), [&, release](const SoapRequest &rq, Market &) {
        if (rq.intParam(QStringLiteral("v_Frame_Num")) == 1)
            release->WaitFor(10000);
        return ex.standardReply(rq);
    });
    request.FrameNum = 1;
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return ex.callCount() == 1; }));
    // The trader turns to page 2 while page 1 is on its way.
    request.FrameNum = 2;
    event->RequestNew();
    release->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return seen.deliveries >= 1 && seen.running.back() == 0 && ex.callCount() == 2; }));
    drainEvents();
    EXPECT_EQ(seen.deliveries, 1);
    seen.table.First();
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("NumLot")).AsInteger(), 11); // page 2 only
}

TEST_F(BidWorkers, NothingReachesAnOwnerThatIsGone)
{
    // This owner goes without stopping its worker, to show the safety net holds: the broken
    // teardown rule is reported (here, not as the test's failure).
    struct TBrokenTeardown
    {
        TBackgroundThread::TTeardownCheck previous = TBackgroundThread::TeardownCheck();
        int reports = 0;
        TBrokenTeardown()
        {
            TBackgroundThread::SetTeardownCheck([this](const QObject *, const TBackgroundThread *) { ++reports; });
        }
        ~TBrokenTeardown() { TBackgroundThread::SetTeardownCheck(previous); }
    } broken;
    auto owner2 = std::make_unique<QObject>();
    ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().after(std::chrono::seconds(5)));
    QPointer<TGetDemandsThread> w = StartThread<TGetDemandsThread>(
        TBidPeriod::Current, event, connection(), sessionType(), &period, &request,
        [&](const TMemTable &, const TMemTable &, int) { ++seen.deliveries; }, seen.runningCb(), seen.errorCb(),
        owner2.get());
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return ex.callCount() == 1; }));
    owner2.reset(); // stops the worker and aborts its call
    ASSERT_TRUE(waitUntil([&] { return w.isNull(); }));
    drainEvents();
    EXPECT_EQ(seen.deliveries, 0);
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(broken.reports, 1);
}

TEST_F(BidWorkers, DetailsCallOrderByDirectionAndAnalogMode)
{
    detailsWorker();
    info.IdDemand = 5002; // lot 2, a single good
    info.BtnID = TInfoPanelMode::Info;
    struct Case { int naprav; bool addDemandMode; QStringList calls; int fund; };
    const Case cases[] = {
        {1, false, {"GetDemandInfo", "GetVal", "GetBuyerFund", "GetCombDemandInfo"}, 2},
        {2, false, {"GetDemandInfo", "GetVal", "GetCombDemandInfo"}, 1},
        {1, true, {"GetDemandInfoAnalog", "GetVal", "GetBuyerFund", "GetCombDemandInfoAnalog"}, 2},
    };
    for (const Case &c : cases) {
        ex.clearCalls();
        header.ID_Naprav = c.naprav;
        AddDemandMode = c.addDemandMode;
        ASSERT_TRUE(ask());
        EXPECT_EQ(ex.operations(), c.calls) << c.naprav << " " << c.addDemandMode;
        EXPECT_TRUE(seen.errors.empty());
        EXPECT_EQ(seen.table.FieldByName(QStringLiteral("Fund")).AsInteger(), c.fund);
        EXPECT_EQ(seen.table.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 5002);
        EXPECT_EQ(seen.table2.RecordCount(), 1);
        EXPECT_EQ(seen.table3.RecordCount(), 3);
        for (const SoapRequest &rq : ex.calls())
            if (rq.hasParam(QStringLiteral("p_ID_Good"))) {
                EXPECT_EQ(rq.intParam(QStringLiteral("p_ID_Good")), 3002) << rq.operation.toStdString();
            }
    }
    EXPECT_EQ(seen.pay.p_P_C_TEXT, QStringLiteral("100% предоплата на весь объём в течение 5 банковских дней"));
}

TEST_F(BidWorkers, DetailsOfTheThirdPeriodAreNeverAnalogAndHaveNoFundForSellers)
{
    detailsWorker(TBidPeriod::Third);
    info.IdDemand = 5005; // lot 5: a combined lot of two goods
    header.ID_Naprav = 2;
    AddDemandMode = true;
    ASSERT_TRUE(ask());
    EXPECT_EQ(ex.operations(), (QStringList{"GetDemandInfo", "GetVal", "GetCombDemandInfo"}));
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("Fund")).AsInteger(), 0);
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("Sort")).AsString(), QStringLiteral("Сборный"));
    EXPECT_EQ(seen.table2.RecordCount(), 2);
}

TEST_F(BidWorkers, EveryBidIsAskedWithFreshObjects)
{
    detailsWorker();
    info.IdDemand = 5002;
    ASSERT_TRUE(ask());
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("NameGoodRef")).AsString(), QStringLiteral("Пшеница продовольственная"));
    // The next reply lacks the goods name and its payment text: they must not be the last bid's.
    ex.on(QStringLiteral("GetDemandInfo"), [&](const SoapRequest &rq, Market &) {
        SoapReply r = ex.standardReply(rq);
        SoapValue bid = *r.value(QStringLiteral("v_DemandInfo"));
        bid.remove(QStringLiteral("p_NAME_GOOD"));
        SoapValue pay = *r.value(QStringLiteral("v_PaymentCondition"));
        pay.remove(QStringLiteral("p_P_C_TEXT"));
        return r.set(QStringLiteral("v_DemandInfo"), bid).set(QStringLiteral("v_PaymentCondition"), pay);
    });
    info.IdDemand = 5003;
    ASSERT_TRUE(ask());
    ASSERT_TRUE(seen.errors.empty());
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("IdDemand")).AsInteger(), 5003);
    EXPECT_TRUE(seen.table.FieldByName(QStringLiteral("NameGoodRef")).AsString().isEmpty());
    EXPECT_TRUE(seen.pay.p_P_C_TEXT.isEmpty());
    // Each request went out with an empty bid object, not the previous answer.
    for (const SoapRequest &rq : ex.calls())
        if (rq.operation == QLatin1String("GetDemandInfo")) {
            EXPECT_TRUE(rq.param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_NAME_GOOD")).isEmpty());
        }
}

TEST_F(BidWorkers, CounterBidChainRequests)
{
    // Lot 4 has three counter-bids; the queue, then the goods of the last one.
    QPointer<TGetAlterDemandsThread> queue = StartThread<TGetAlterDemandsThread>(
        TBidPeriod::Current, event, connection(), &idGood,
        [&](const TMemTable &t) {
            ++seen.deliveries;
            seen.table.CopyFrom(t);
        },
        seen.runningCb(), seen.errorCb(), &owner);
    idGood = 3004;
    ASSERT_TRUE(ask());
    ASSERT_EQ(seen.table.RecordCount(), 3);
    EXPECT_EQ(ex.calls().back().intParam(QStringLiteral("p_ID_Good")), 3004);
    seen.table.Last();
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("NumLot1")).AsString(), QStringLiteral("3/3"));
    idAlter = seen.table.FieldByName(QStringLiteral("IdDemand")).AsInteger();

    auto event2 = std::make_shared<TEvent>();
    QPointer<TGetAlterDemandInfoThread> goods = StartThread<TGetAlterDemandInfoThread>(
        event2, connection(), &idAlter,
        [&](const TMemTable &t, const TPaymentCondition &pay, const TDeliveryPeriod &delivery) {
            ++seen.deliveries;
            seen.table2.CopyFrom(t);
            seen.pay = pay;
            seen.delivery = delivery;
        },
        seen.runningCb(), seen.errorCb(), &owner);
    ex.clearCalls();
    const std::size_t before = seen.running.size();
    event2->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return seen.running.size() >= before + 2 && seen.running.back() == 0; }));
    EXPECT_EQ(ex.operations(), (QStringList{"GetDemandInfo", "GetCombDemandInfo"}));
    EXPECT_EQ(ex.calls()[0].intParam(QStringLiteral("p_ID_Demand")), idAlter);
    EXPECT_EQ(seen.table2.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(seen.table2.FieldByName(QStringLiteral("CurPrice")).AsFloat(), 425);
    EXPECT_EQ(seen.pay.p_P_C_TEXT, QStringLiteral("отсрочка платежа 30 дней с даты получения товара"));
    EXPECT_EQ(seen.delivery.p_STAT_TERM, 3);
    EXPECT_TRUE(seen.errors.empty());
}

TEST_F(BidWorkers, CounterBidGoodsAreAskedWithAnEmptyErrMsg)
{
    // A first answer with a text but no error: its text must not go back in the second request.
    ex.on(QStringLiteral("GetDemandInfo"), [&](const SoapRequest &rq, Market &) {
        return ex.standardReply(rq).set(QStringLiteral("ErrMsg"), SoapValue(QStringLiteral("Заявка изменена")));
    });
    idAlter = 9001;
    QPointer<TGetAlterDemandInfoThread> goods = StartThread<TGetAlterDemandInfoThread>(
        event, connection(), &idAlter,
        [&](const TMemTable &t, const TPaymentCondition &, const TDeliveryPeriod &) {
            ++seen.deliveries;
            seen.table2.CopyFrom(t);
        },
        seen.runningCb(), seen.errorCb(), &owner);
    ASSERT_TRUE(ask());
    ASSERT_EQ(ex.operations(), (QStringList{"GetDemandInfo", "GetCombDemandInfo"}));
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(seen.deliveries, 1);
    for (const SoapRequest &rq : ex.calls())
        EXPECT_TRUE(rq.text(QStringLiteral("ErrMsg")).isEmpty()) << rq.operation.toStdString();
}

} // namespace

namespace {

TEST_F(BidWorkers, DemoTraderSeesAPageInTheFirstPeriodOfTheRunSession)
{
    // The run command's session, 100 s into its first trading period.
    ex.withMarket([&](Market &m) {
        m.runSchedule(SessionSchedule::standard(now.addSecs(-100)));
        ASSERT_EQ(m.periodIndex(), 0);
    });
    period.per_Sound_Time_Begin = 60.0 / 86400.0; // the schedule's bid lifetime
    listWorker();
    ASSERT_TRUE(ask());
    EXPECT_EQ(seen.table.RecordCount(), 10);
    EXPECT_EQ(seen.count, 26);
    // Lots 1 to 5 were posted 5 to 85 s after the begin: the last ones still count down.
    seen.table.SetRecNo(5);
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("NumLot")).AsInteger(), 5);
    EXPECT_EQ(seen.table.FieldByName(QStringLiteral("Time")).AsString(), QStringLiteral("0/0:00:45"));
    EXPECT_EQ(seen.table2.RecordCount(), 5);
}

TEST_F(BidWorkers, ThirdPeriodListHasNoCountdownAndIsOrderedByLot)
{
    std::vector<int> lots;
    bool hasTime = true;
    int datePostRows = -1;
    StartThread<TGetDemandsThread>(
        TBidPeriod::Third, event, connection(), sessionType(), nullptr, &request,
        [&](const TMemTable &demands, const TMemTable &datePost, int) {
            ++seen.deliveries;
            hasTime = demands.FindField(QStringLiteral("Time")) != nullptr;
            datePostRows = datePost.RecordCount();
            const int f = demands.FieldIndex(QStringLiteral("NumLot"));
            for (int i = 0; i < demands.RecordCount(); ++i)
                lots.push_back(demands.IntegerAt(i, f));
        },
        seen.runningCb(), seen.errorCb(), &owner);
    request.FilterOrderBy = 3; // the server orders by price; the third period shows lot order
    ASSERT_TRUE(ask());
    ASSERT_EQ(seen.deliveries, 1);
    EXPECT_FALSE(hasTime);
    EXPECT_EQ(datePostRows, 0);
    ASSERT_EQ(lots.size(), 10u);
    EXPECT_TRUE(std::is_sorted(lots.begin(), lots.end()));
}

// A money text of the list or the details as a number ("4 500,00" reads 4500).
double MoneyOf(const QString &text)
{
    QString t = text;
    t.remove(u' ').replace(u',', u'.');
    return t.toDouble();
}

// Field 24 of the list was the price per unit: the row read "540,00" under "Стоимость (с учётом
// НДС)" where the bid's details say 32 400,00.
TEST_F(BidWorkers, ListRowMoneyIsTheMoneyOfTheSameBidsDetails)
{
    // Lot 2 has a leading bid at a new price and its own VAT rate (the lot's goods at that price,
    // as a bid writes them).
    ex.withMarket([](Market &m) {
        Lot &l = m.bids.lots[1];
        ASSERT_EQ(l.actValue, QStringLiteral("20"));
        l.buyCount = 1;
        l.idTraderBuy = 1002;
        l.price += 7.5;
        l.goods.front().curPrice = l.price;
        l.leaderActValue = QStringLiteral("10");
        l.leaderAct = 2;
    });
    listWorker();
    ASSERT_TRUE(ask());
    TMemTable list;
    list.CopyFrom(seen.table);
    ASSERT_EQ(list.RecordCount(), 10);
    // The details into tables of their own (a copy keeps the fields its table has).
    TMemTable bid, goods;
    event = std::make_shared<TEvent>();
    StartThread<TGetDemandInfoThread>(
        TBidPeriod::Current, event, connection(), SessionTypeID, &info,
        [&](const TMemTable &b, const TMemTable &g, const TMemTable &, const TPaymentCondition &, const TDeliveryPeriod &) {
            bid.CopyFrom(b);
            goods.CopyFrom(g);
        },
        seen.runningCb(), seen.errorCb(), &owner);
    bool combinedSeen = false;
    for (int r = 1; r <= list.RecordCount(); ++r) {
        list.SetRecNo(r);
        const auto listText = [&](const char *f) { return list.FieldByName(QString::fromLatin1(f)).AsString(); };
        const int lot = list.FieldByName(QStringLiteral("NumLot")).AsInteger();
        info.IdDemand = list.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        info.BtnID = TInfoPanelMode::Info;
        ASSERT_TRUE(ask());
        ASSERT_TRUE(seen.errors.empty()) << lot;
        ASSERT_EQ(bid.FieldByName(QStringLiteral("IdDemand")).AsInteger(), info.IdDemand);
        // The cost with VAT: the panel's "Текущая стоимость (с уч. НДС)".
        EXPECT_NEAR(list.FieldByName(QStringLiteral("Cost")).AsFloat(), bid.FieldByName(QStringLiteral("CurPrice")).AsFloat(),
                    1e-6) << "lot " << lot;
        EXPECT_DOUBLE_EQ(list.FieldByName(QStringLiteral("Price")).AsFloat(), list.FieldByName(QStringLiteral("Cost")).AsFloat());
        // The VAT: the panel's "Сумма НДС".
        EXPECT_NEAR(MoneyOf(listText("PriceWithAct")), MoneyOf(bid.FieldByName(QStringLiteral("SumAct")).AsString()), 1e-6)
            << "lot " << lot;
        // The price without VAT: the good's own, or a combined lot's amount per unit of its volume.
        double amount = 0, volume = 0;
        for (int g = 0; g < goods.RecordCount(); ++g) {
            goods.SetRecNo(g + 1);
            const double price = goods.FieldByName(QStringLiteral("CurPrice")).AsFloat();
            const double value = goods.FieldByName(QStringLiteral("LotValue")).AsFloat();
            amount += std::round(price * value * 100) / 100;
            volume += value;
        }
        const double unit = goods.RecordCount() == 1 ? amount / volume : std::round(amount / volume * 100) / 100;
        EXPECT_NEAR(MoneyOf(listText("GoodPrice")), unit, 1e-6) << "lot " << lot;
        combinedSeen = combinedSeen || goods.RecordCount() > 1;
    }
    EXPECT_TRUE(combinedSeen);
}

// The price filter finds the bids whose "Цена (без НДС)" reads the price asked for, in the
// display currency the list shows.
TEST_F(BidWorkers, PriceFilterMeansThePriceTheListShows)
{
    CodeValOut = QStringLiteral("643");
    listWorker();
    ASSERT_TRUE(ask());
    seen.table.SetRecNo(3);
    const QString shown = seen.table.FieldByName(QStringLiteral("GoodPrice")).AsString();
    const int lot = seen.table.FieldByName(QStringLiteral("NumLot")).AsInteger();
    request.FilterPrice = MoneyOf(shown);
    ASSERT_TRUE(ask());
    ASSERT_GE(seen.table.RecordCount(), 1);
    bool found = false;
    for (int r = 1; r <= seen.table.RecordCount(); ++r) {
        seen.table.SetRecNo(r);
        EXPECT_EQ(seen.table.FieldByName(QStringLiteral("GoodPrice")).AsString(), shown);
        found = found || seen.table.FieldByName(QStringLiteral("NumLot")).AsInteger() == lot;
    }
    EXPECT_TRUE(found);
}

} // namespace
