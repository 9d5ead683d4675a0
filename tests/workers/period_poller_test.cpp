// The period-state poller against the local test exchange: deliveries into the shared objects,
// the retry rules, and stopping while a call runs.

#include "WorkerTestSupport.h"

#include "core/ClientGlobals.h"
#include "shell/GetPeriodStateThread.h"

#include "TestExchange.h"
#include "WorkerExchangeTest.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <chrono>
#include <mutex>

using namespace workertest;
using namespace testexchange;
using namespace std::chrono_literals;

namespace {

// Put into the header's Session_ID in SetUp, and checked against the Session_ID of every request
// the poller sends.
constexpr int ActiveSession = 1051; // a session of the exchange's default market, stage 24
// Times on the wire are in days, so one second is 1/86400 of a day; 3000 * Sec is fifty minutes.
constexpr double Sec = 1.0 / 86400.0;

class PeriodPoller : public testsupport::WorkerExchangeTest
{
protected:
    void SetUp() override
    {
        WorkerExchangeTest::SetUp();
        // A fixed server time keeps the arithmetic exact: the period began 600 s before it and
        // lasts 3600 s, so an active period has 3600 - 600 = 3000 s left, the value checked after
        // a poll.
        const QDateTime now(QDate(2024, 3, 12), QTime(11, 30, 0));
        ex.withMarket([&](Market &m) {
            m.setNow(now);
            // Type 2, special flag 1 and number 1 together are the combination that makes
            // IsSpecialFirstPeriod true, so a poll on this market sets the flag; state 3 is the
            // active state whose remaining time is recomputed.
            m.period.idTypePeriod = 2;
            m.period.idState = 3;
            m.period.timeBegin = now.addSecs(-600);
            m.period.lengthSeconds = 3600;
            m.period.nameTypePeriod = QStringLiteral("Второй период");
            m.period.isSpecialTradingPeriod = 1;
            m.period.numberTradingPeriod = 1;
        });
        header.ID_Trader = 5;
        header.Session_ID = ActiveSession;
        header.SessionKey = QStringLiteral("key-1");
        // IsSpecialFirstPeriod is a global the poller writes; it is reset here and in TearDown so
        // one test's poll never shows up in the next.
        IsSpecialFirstPeriod = false;
    }
    void TearDown() override
    {
        WorkerExchangeTest::TearDown();
        IsSpecialFirstPeriod = false;
    }

    // Starts a poller on the fixture's event, the exchange's address, the shared header and the
    // shared period and session objects, with the probe's callbacks; the QPointer becomes null
    // once the worker object is freed.
    QPointer<TGetPeriodStateThread> create(QObject *anOwner)
    {
        return StartThread<TGetPeriodStateThread>(event, TWorkerConnection{ex.serviceUrl(), {}, &header}, &period, &session,
                                         probe.dataCallback(), probe.runningCallback(), probe.errorCallback(),
                                         anOwner);
    }
    QPointer<TGetPeriodStateThread> create() { return create(&owner); }

    // A reply handler that holds the first `held` calls until `release` is set.
    TestExchange::Handler holding(std::shared_ptr<TEvent> entered, std::shared_ptr<TEvent> release)
    {
        // TEvent resets itself when a wait takes it, so each call reaching this handler signals
        // entry, then blocks until one more SetEvent on release (at most 20 s) before the standard
        // answer; one SetEvent frees one call.
        return [this, entered, release](const SoapRequest &rq, Market &) {
            entered->SetEvent();
            release->WaitFor(20000);
            return ex.standardReply(rq);
        };
    }
    // One poll requested; waits until the poller is idle again.
    bool pollAndWait(std::size_t runningReportsAfter)
    {
        // Every poll reports running 1 when it starts and 0 when it ends, so after n polls the
        // probe holds 2n reports; waiting for that count is waiting for the poller to be idle
        // again.
        event->SetEvent();
        return waitUntil([&] { return probe.running.size() == runningReportsAfter; });
    }

    TTraderHeader header;
    TPeriodData period;
    TSessionData session;
    TProbe probe;
    QObject owner;
    // Shared with the worker: each SetEvent asks for a poll.
    TEventPtr event = std::make_shared<TEvent>();
};

} // namespace

// --- normal polls -----------------------------------------------------------------------------

TEST_F(PeriodPoller, APollFillsTheSharedObjectsInTheMainThreadBeforeTheDataCallback)
{
    // Read inside the data callback itself, to show the shared objects and the global flag are
    // already filled when the callback runs, not only afterwards.
    int typeSeenByCallback = -1;
    QString sessionNameSeenByCallback;
    bool specialSeenByCallback = false;
    StartThread<TGetPeriodStateThread>(event, TWorkerConnection{ex.serviceUrl(), {}, &header}, &period, &session,
                              [&] {
                                  probe.noteThread();
                                  ++probe.data;
                                  typeSeenByCallback = period.per_ID_Type_Period;
                                  sessionNameSeenByCallback = session.s_NameSession;
                                  specialSeenByCallback = IsSpecialFirstPeriod;
                              },
                              probe.runningCallback(), probe.errorCallback(), &owner);
    // Nothing happens before the first request.
    EXPECT_EQ(ex.callCount(), 0);
    // One poll gives two running reports.
    ASSERT_TRUE(pollAndWait(2));

    EXPECT_EQ(probe.running, (std::vector<int>{1, 0}));
    EXPECT_EQ(probe.data, 1);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_TRUE(probe.allInMainThread);
    EXPECT_EQ(typeSeenByCallback, 2);
    EXPECT_EQ(sessionNameSeenByCallback, QStringLiteral("Продажа зерна пшеницы продовольственной"));
    EXPECT_TRUE(specialSeenByCallback);

    EXPECT_EQ(period.per_ID_State, 3);
    EXPECT_EQ(period.per_Name_Type_Period, QStringLiteral("Второй период"));
    // 3000 s: begin (now - 600 s) + length (3600 s) - server time (now).
    EXPECT_NEAR(period.per_Time_Remaind, 3000 * Sec, 1e-6);
    EXPECT_EQ(session.s_ID_Stage_Session, 24);
    EXPECT_TRUE(IsSpecialFirstPeriod);

    // A poll asks GetPeriodState first and GetSessionState second; both carry the header checked
    // below.
    EXPECT_EQ(ex.operations(), (QStringList{QStringLiteral("GetPeriodState"), QStringLiteral("GetSessionState")}));
    for (const SoapRequest &rq : ex.calls()) {
        EXPECT_EQ(rq.headerInt(QStringLiteral("Session_ID")), ActiveSession);
        EXPECT_EQ(rq.headerInt(QStringLiteral("ID_Trader")), 5);
        EXPECT_EQ(rq.headerText(QStringLiteral("SessionKey")), QStringLiteral("key-1"));
    }
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(QLatin1Char('\n')).toStdString();
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the data callback uses this test's locals
}

TEST_F(PeriodPoller, EveryPollSendsTheCurrentHeaderAndUpdatesTheFlag)
{
    create();
    ASSERT_TRUE(pollAndWait(2));
    EXPECT_TRUE(IsSpecialFirstPeriod);

    header.SessionKey = QStringLiteral("key-2");
    // Type 3 fails the special-first-period test, so the second poll must clear the flag the first
    // one set.
    ex.withMarket([](Market &m) { m.period.idTypePeriod = 3; });
    // Cleared so that calls()[0] is the second poll's GetPeriodState, the request that has to
    // carry key-2.
    ex.clearCalls();
    // Four reports in all: the second poll has ended.
    ASSERT_TRUE(pollAndWait(4));
    EXPECT_EQ(probe.data, 2);
    EXPECT_FALSE(IsSpecialFirstPeriod);
    EXPECT_EQ(period.per_ID_Type_Period, 3);
    ASSERT_EQ(ex.calls().size(), 2u);
    EXPECT_EQ(ex.calls()[0].headerText(QStringLiteral("SessionKey")), QStringLiteral("key-2"));
}

TEST_F(PeriodPoller, RemainingTimeIsRecomputedFromTheAnswer)
{
    struct TCase
    {
        const char *name;
        int state;
        double pause;        // offset from begin, days; 0 = none
        double expected;     // days
    };
    // The exchange sends a remaining time of 0.9 days, which the client must not show as such.
    const TCase cases[] = {
        {"active: begin + length - server time", 3, 0, 3000 * Sec},
        {"pause: length - (pause - begin)", 2, 100 * Sec, 3500 * Sec},
        {"pause without a pause start: as received", 2, 0, 0.9},
        {"stopped: as received", 1, 0, 0.9},
    };
    create();
    std::size_t reports = 0;
    // One poller serves every case; each ex.on call replaces the GetPeriodState handler before the
    // next poll.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ex.on(QStringLiteral("GetPeriodState"), [this, c](const SoapRequest &rq, Market &m) {
            SoapValue p = m.periodData();
            p.set(QStringLiteral("per_ID_State"), c.state);
            // 0.9 days is far from every recomputed value, so each case shows whether the poller
            // recomputed the value or kept the received one.
            p.set(QStringLiteral("per_Time_Remaind"), 0.9);
            const double begin = p.get(QStringLiteral("per_Time_Begin"))->toDouble();
            // A pause start of 0.0 means none; otherwise it lies c.pause after the begin, e.g. 100
            // s in, leaving 3600 - 100 = 3500 s.
            p.set(QStringLiteral("per_Time_Pause"), c.pause > 0 ? begin + c.pause : 0.0);
            Q_UNUSED(rq);
            return SoapReply::ok().set(QStringLiteral("PeriodData"), p);
        });
        // Each case adds one poll and so two running reports.
        reports += 2;
        ASSERT_TRUE(pollAndWait(reports));
        EXPECT_NEAR(period.per_Time_Remaind, c.expected, 1e-6);
    }
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(PeriodPoller, AnAnswerLackingAnElementKeepsTheClientsValue)
{
    // Client values that differ from the market's, so a kept value can be told from a received
    // one.
    period.per_Name_Type_Period = QStringLiteral("прежнее имя");
    period.per_NCD_Sign = 7;
    ex.on(QStringLiteral("GetPeriodState"), [](const SoapRequest &, Market &m) {
        SoapValue p = m.periodData();
        // The answer lacks only this element; per_NCD_Sign stays in it.
        p.remove(QStringLiteral("per_Name_Type_Period"));
        return SoapReply::ok().set(QStringLiteral("PeriodData"), p);
    });
    create();
    ASSERT_TRUE(pollAndWait(2));
    EXPECT_EQ(period.per_Name_Type_Period, QStringLiteral("прежнее имя"));
    EXPECT_EQ(period.per_NCD_Sign, 1); // present in the answer
    // The request carried the client's values.
    const std::vector<SoapRequest> calls = ex.calls();
    // The request's PeriodData comes from the client's period object, so the local name is what
    // went out.
    const SoapNode *sent = calls.at(0).param(QStringLiteral("PeriodData"));
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->childText(QStringLiteral("per_Name_Type_Period")), QStringLiteral("прежнее имя"));
}

TEST_F(PeriodPoller, TwoRequestsDuringAPollGiveExactlyOneMorePoll)
{
    auto entered = std::make_shared<TEvent>();
    auto release = std::make_shared<TEvent>();
    ex.on(QStringLiteral("GetPeriodState"), holding(entered, release));
    QPointer<TGetPeriodStateThread> worker = create();
    // The first poll's GetPeriodState blocks in the holding handler.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetPeriodState")) == 1; }));
    // Two sets while the poll runs collapse into one pending request.
    event->SetEvent();
    event->SetEvent();
    // Frees the first call; the pending request then starts a second poll, whose call blocks until
    // the second release.
    release->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetPeriodState")) == 2; }));
    release->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 2 && probe.running.size() == 4; }));
    worker->Stop();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    // Still two calls after the stop: the two sets gave one more poll, not two.
    EXPECT_EQ(ex.callCount(QStringLiteral("GetPeriodState")), 2);
}

// --- retries ----------------------------------------------------------------------------------

TEST_F(PeriodPoller, FiveTransportFailuresInARowAreRetriedSilently)
{
    // The first five GetPeriodState calls answer HTTP 503, later ones the standard reply: six
    // attempts of one poll, each with its own running 1 and 0, make the twelve reports waited for.
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::httpStatus(503), 5);
    create();
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 1 && probe.running.size() == 12; }));
    EXPECT_TRUE(probe.errors.empty());
    // One pause of the transport length before each of the five retries.
    EXPECT_EQ(retryDelays(), std::vector<int>(5, TGetPeriodStateThread::TransportRetryPauseMs));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetPeriodState")), 6);

    // The success reset the count: five more failures are again retried silently.
    ex.queue(QStringLiteral("GetSessionState"), SoapReply::drop(), 5);
    // Five dropped GetSessionState answers: six more attempts, twelve more reports (24 in all) and
    // five more pauses, ten in all.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 2 && probe.running.size() == 24; }));
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(retryDelays().size(), 10u);
}

TEST_F(PeriodPoller, TheSixthTransportFailureIsReportedAndFurtherOnesAtOnce)
{
    // Six 503s in a row: five silent retries, then the sixth goes to the error callback.
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::httpStatus(503), 6);
    create();
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1; }));
    EXPECT_EQ(probe.errorKinds, (std::vector<std::string>{"http 503"}));
    EXPECT_EQ(probe.data, 0);
    EXPECT_EQ(retryDelays().size(), 5u);
    EXPECT_EQ(probe.running.back(), 0); // reported idle before the error
    EXPECT_TRUE(probe.allInMainThread);

    // The user's retry: the next failure is reported without retrying.
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::drop(), 1);
    // With no success since the sixth failure, this dropped answer is reported straight away with
    // no pause: the pause count stays at five and the call count rises to seven.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 2; }));
    // Only the "http " prefix of its kind is checked; the status is not.
    EXPECT_EQ(probe.errorKinds[1].rfind("http ", 0), 0u) << probe.errorKinds[1];
    EXPECT_EQ(retryDelays().size(), 5u);
    EXPECT_EQ(ex.callCount(QStringLiteral("GetPeriodState")), 7);

    // A success ends it; then failures are retried again. Each poll is over once its data has come
    // and the poller has said it is idle (its last report may land after the data).
    const auto pollOver = [&](int polls) { return probe.data == polls && probe.running.back() == 0; };
    // Call 8 succeeds and ends the run of failures.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return pollOver(1); }));
    // One 502 after the success is retried again: call 9 fails, a sixth pause follows, call 10
    // succeeds, and no error is added.
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::httpStatus(502), 1);
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return pollOver(2); }));
    EXPECT_EQ(probe.errors.size(), 2u);
    EXPECT_EQ(retryDelays().size(), 6u);
    EXPECT_EQ(ex.callCount(QStringLiteral("GetPeriodState")), 10);
}

TEST_F(PeriodPoller, BusyCodeIsRepeatedAfterFifteenSecondsAndNeverReported)
{
    // Three busy answers (code 37) to GetPeriodState and one to GetSessionState give four busy
    // pauses; GetPeriodState is asked five times (three busy, one success before the busy
    // GetSessionState, one after that pause), so that retry asks GetPeriodState again.
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::error(37, QStringLiteral("Сервер занят")), 3);
    ex.queue(QStringLiteral("GetSessionState"), SoapReply::error(37, QStringLiteral("Сервер занят")), 1);
    create();
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 1; }));
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(retryDelays(), std::vector<int>(4, TGetPeriodStateThread::BusyRetryPauseMs));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetPeriodState")), 5);
}

TEST_F(PeriodPoller, OtherFailuresAreReportedAtOnce)
{
    struct TCase
    {
        const char *name;
        SoapReply reply;
        std::string kind;
        QString message; // empty: not checked
    };
    const TCase cases[] = {
        {"server code", SoapReply::error(5, QStringLiteral("Нет доступа")), "server 5", QStringLiteral("Нет доступа")},
        {"SOAP fault", SoapReply::fault(QStringLiteral("Сессия закрыта")), "fault", QStringLiteral("Сессия закрыта")},
        {"unreadable reply", SoapReply::malformed(), "reply", {}},
    };
    create();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so index 0 holds this case's error.
        probe.errors.clear();
        probe.errorKinds.clear();
        ex.queue(QStringLiteral("GetPeriodState"), c.reply, 1);
        event->SetEvent();
        ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1; }));
        EXPECT_EQ(probe.errorKinds[0], c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(probe.errors[0], c.message);
        }
    }
    // None of the three kinds is retried: no pause across all three cases.
    EXPECT_TRUE(retryDelays().empty());
    EXPECT_EQ(probe.data, 0);
    // A failed GetPeriodState ends the poll before GetSessionState is asked.
    EXPECT_EQ(ex.callCount(QStringLiteral("GetSessionState")), 0);
}

TEST_F(PeriodPoller, AnEarlierBusyAnswerDoesNotHideALaterFault)
{
    // A busy answer, then a fault: the busy one is retried after one busy pause, and the fault on
    // that retry is still reported.
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::error(37, QStringLiteral("Сервер занят")), 1);
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::fault(QStringLiteral("Сессия закрыта")), 1);
    create();
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1; }));
    EXPECT_EQ(probe.errorKinds, (std::vector<std::string>{"fault"}));
    EXPECT_EQ(retryDelays(), (std::vector<int>{TGetPeriodStateThread::BusyRetryPauseMs}));
}

// --- stopping ---------------------------------------------------------------------------------

TEST_F(PeriodPoller, StopWhileWaitingEndsWithoutACallback)
{
    QPointer<TGetPeriodStateThread> worker = create();
    // Stopped before any request: the set after the stop must not start a poll.
    worker->Stop();
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    // No running report at all, unlike a stop during a poll.
    EXPECT_TRUE(probe.running.empty());
    EXPECT_EQ(ex.callCount(), 0);
}

TEST_F(PeriodPoller, StopDuringASlowCallAbortsItAndDeliversNothing)
{
    // Every GetPeriodState answer comes only after 60 s.
    ex.on(QStringLiteral("GetPeriodState"), SoapReply::standard().after(60s));
    QPointer<TGetPeriodStateThread> worker = create();
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetPeriodState")) == 1; }));
    worker->Stop(); // returns at once
    event->SetEvent();
    // Far sooner than the reply (60 s) or the idle time-out (60 s): the call was aborted.
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }, 10000));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    // The poll's start report and its closing 0 still arrive; only data is withheld.
    EXPECT_EQ(probe.running, (std::vector<int>{1, 0}));
    EXPECT_EQ(period.per_ID_Type_Period, 0); // untouched
    EXPECT_TRUE(retryDelays().empty());
}

TEST_F(PeriodPoller, DestroyingTheOwnerDuringACallIsSafeAndDeliversNothing)
{
    TTeardownRecorder broken; // this owner leaves its worker to the safety net on purpose
    auto *frame = new QObject;
    ex.on(QStringLiteral("GetPeriodState"), SoapReply::standard().after(60s));
    // A heap owner the test deletes during the call.
    QPointer<TGetPeriodStateThread> worker = create(frame);
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetPeriodState")) == 1; }));
    delete frame; // the owner's end stops the worker
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }, 10000));
    drainEvents();
    // Only the start report: after the owner's end even the closing 0 is not delivered, unlike
    // after a plain Stop.
    EXPECT_EQ(probe.running, (std::vector<int>{1}));
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(period.per_ID_Type_Period, 0);
    EXPECT_EQ(session.s_ID_Stage_Session, 0);
    // The owner did not stop its worker itself, so the teardown check was called once.
    EXPECT_EQ(broken.owners.size(), 1u);
    event->SetEvent(); // the frame's event, closed by the worker: harmless
}

TEST_F(PeriodPoller, AnAnswerArrivingAfterTheStopIsDropped)
{
    auto entered = std::make_shared<TEvent>();
    auto release = std::make_shared<TEvent>();
    // GetSessionState is held here, so GetPeriodState has already answered when the stop comes.
    ex.on(QStringLiteral("GetSessionState"), holding(entered, release));
    QPointer<TGetPeriodStateThread> worker = create();
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetSessionState")) == 1; }));
    // From here the main thread runs no events until the stop: whatever the worker does with the
    // answer, its delivery can only be taken up after the stop.
    release->SetEvent();
    worker->Stop();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    // Neither answer reached the shared objects or the flag.
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(period.per_ID_Type_Period, 0);
    EXPECT_FALSE(IsSpecialFirstPeriod);
    // The closing report is still delivered.
    EXPECT_EQ(probe.running.back(), 0);
}

TEST_F(PeriodPoller, ExitJoinsAPollerInASlowCallAndOneInARetryPause)
{
    // Every retry pause lasts ten minutes, so the second poller is still pausing when the join
    // comes.
    TWorkerThread::SetDelayProvider([](int) { return 10 * 60 * 1000; });
    ex.on(QStringLiteral("GetPeriodState"), SoapReply::standard().after(60s));
    create();
    event->SetEvent();
    TEventPtr secondEvent = std::make_shared<TEvent>();
    // GetSessionState now fails with 503, so the second poller's poll fails after its
    // GetPeriodState and enters a pause.
    ex.on(QStringLiteral("GetSessionState"), SoapReply::httpStatus(503));
    ASSERT_TRUE(waitUntil([&] { return ex.callCount(QStringLiteral("GetPeriodState")) == 1; }));
    // The second poller's GetPeriodState gets the standard answer; the first poller's call is
    // already held for 60 s.
    ex.restore(QStringLiteral("GetPeriodState"));
    TProbe secondProbe;
    StartThread<TGetPeriodStateThread>(secondEvent, TWorkerConnection{ex.serviceUrl(), {}, &header}, &period, &session,
                              secondProbe.dataCallback(), secondProbe.runningCallback(),
                              secondProbe.errorCallback(), &owner);
    secondEvent->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return secondProbe.running.size() == 2; })); // failed, now pausing
    // Joins both at once: one in the 60-second call, one in the ten-minute pause.
    TBackgroundThread::StopAndJoinAll<TWorkerThread>();
    EXPECT_EQ(TBackgroundThread::LiveCount<TWorkerThread>(), 0);
    drainEvents();
    // Neither poller delivered data.
    EXPECT_EQ(probe.data + secondProbe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_TRUE(secondProbe.errors.empty());
}
