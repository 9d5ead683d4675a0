// The worker-thread base: its event, its synchronised steps, stopping, late deliveries and the
// join at exit, on a small worker whose "server call" is a gate the test opens.

#include "WorkerTestSupport.h"

#include "shell/WorkerThread.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <atomic>
#include <mutex>
#include <thread>

using namespace workertest;

namespace {

class TTestWorker final : public TWorkerThread
{
public:
    using TWork = std::function<void(TTestWorker &)>;

    TTestWorker(TEventPtr AEvent, const TTraderHeader *AHeader, TProbe &probe, QObject *AOwner, TWork work = {},
                std::function<void()> data = {})
        : TWorkerThread(std::move(AEvent), QStringLiteral("http://127.0.0.1:9/soap/IZemoServer"), {}, AHeader,
                        probe.runningCallback(), probe.errorCallback(), AOwner),
          m_work(std::move(work)),
          m_data(data ? std::move(data) : probe.dataCallback())
    {
        Start();
    }
    ~TTestWorker() override
    {
        Terminate();
        wait();
    }

    // For the work function (worker thread).
    bool pause(int ms) { return Pause(ms); }
    bool retryTransportFailure() { return RetryTransportFailure(); }
    void resetErrorCount() { FCountError = 0; }

    std::atomic<int> workEntered{0};
    TEvent reachedDeliver;
    TTraderHeader headerSeen; // the header copy as the worker saw it during its last run

protected:
    void Execute() override
    {
        while (!Terminated()) {
            if (!WaitForRequest())
                break;
            CountUp();
            bool counted = true;
            const auto countDown = [&] {
                if (counted) {
                    counted = false;
                    CountDown();
                    SyncReportRunning();
                }
            };
            try {
                SyncReportRunning();
                SyncCopyTraderHeaderAndInputs();
                headerSeen = FLocalHeader;
                ++workEntered;
                if (m_work)
                    m_work(*this);
                reachedDeliver.SetEvent();
                SyncDeliverData();
                countDown();
            } catch (...) {
                const std::exception_ptr e = std::current_exception();
                countDown();
                if (Terminated())
                    break;
                HandleThreadException(e);
            }
        }
    }
    void DeliverData() override
    {
        if (m_data)
            m_data();
    }

private:
    TWork m_work;
    std::function<void()> m_data;
};

class WorkerBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TWorkerThread::SetDelayProvider([this](int nominal) {
            std::lock_guard lock(delaysMutex);
            nominalDelays.push_back(nominal);
            return 0;
        });
        header.ID_Trader = 7;
        header.ID_Firm = 8;
        header.ID_Naprav = 2;
        header.Session_ID = 11;
        header.Section_ID = 12;
        header.Role = 3;
        header.SessionKey = QStringLiteral("ключ");
    }
    void TearDown() override
    {
        gate->SetEvent(); // never leave a worker stuck in its gate
        TWorkerThread::TerminateAndJoinAll();
        TWorkerThread::SetDelayProvider(nullptr);
        drainEvents();
        EXPECT_EQ(TWorkerThread::LiveCount(), 0);
    }
    std::vector<int> delays()
    {
        std::lock_guard lock(delaysMutex);
        return nominalDelays;
    }
    // A work function that blocks until the test opens the gate.
    TTestWorker::TWork gated()
    {
        auto g = gate;
        return [g](TTestWorker &) { g->WaitFor(); };
    }

    TTraderHeader header;
    TProbe probe;
    TEventPtr event = std::make_shared<TEvent>();
    std::shared_ptr<TEvent> gate = std::make_shared<TEvent>();
    QObject owner;
    std::mutex delaysMutex;
    std::vector<int> nominalDelays;
};

} // namespace

// --- TEvent ----------------------------------------------------------------------------------

TEST(TEventTest, SetsCollapseAndResetAutomatically)
{
    TEvent e;
    EXPECT_FALSE(e.WaitFor(0));
    e.SetEvent();
    e.SetEvent();
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_FALSE(e.WaitFor(0));
    e.SetEvent();
    e.ResetEvent();
    EXPECT_FALSE(e.WaitFor(0));
}

TEST(TEventTest, WakesAWaiterInAnotherThread)
{
    TEvent e;
    std::atomic<bool> woke{false};
    std::thread t([&] { woke = e.WaitFor(); });
    e.SetEvent();
    t.join();
    EXPECT_TRUE(woke);
}

TEST(TEventTest, CloseWakesWaitersAndIgnoresLaterSets)
{
    TEvent e;
    std::atomic<bool> result{true};
    std::thread t([&] { result = e.WaitFor(); });
    e.Close();
    t.join();
    EXPECT_FALSE(result);
    e.SetEvent();
    EXPECT_TRUE(e.IsClosed());
    EXPECT_FALSE(e.WaitFor(0));
}

// --- synchronised steps ----------------------------------------------------------------------

TEST_F(WorkerBase, RunReportsRunningDataRunningInTheMainThread)
{
    std::vector<QString> order;
    auto *w = new TTestWorker(event, &header, probe, &owner, {}, [&] {
        probe.noteThread();
        order.push_back(QStringLiteral("data %1").arg(probe.running.size()));
        ++probe.data;
    });
    QPointer<TTestWorker> worker(w);
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 2; }));
    EXPECT_EQ(probe.running, (std::vector<int>{1, 0}));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("data 1")})); // between the two reports
    EXPECT_EQ(probe.data, 1);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_TRUE(probe.allInMainThread);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->headerSeen.ID_Trader, 7);
    EXPECT_EQ(worker->headerSeen.ID_Firm, 8);
    EXPECT_EQ(worker->headerSeen.ID_Naprav, 2);
    EXPECT_EQ(worker->headerSeen.Session_ID, 11);
    EXPECT_EQ(worker->headerSeen.Section_ID, 12);
    EXPECT_EQ(worker->headerSeen.Role, 3);
    EXPECT_EQ(worker->headerSeen.SessionKey, QStringLiteral("ключ"));
    TWorkerThread::TerminateAndJoinAll(); // the data callback uses this test's locals
}

TEST_F(WorkerBase, HeaderIsCopiedAfreshForEveryRun)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 2; }));
    header.Session_ID = 99;
    header.SessionKey = QStringLiteral("новый");
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 4; }));
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->headerSeen.Session_ID, 99);
    EXPECT_EQ(worker->headerSeen.SessionKey, QStringLiteral("новый"));
}

TEST_F(WorkerBase, TwoRequestsDuringARunGiveExactlyOneMoreRun)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner, gated()));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    event->SetEvent();
    event->SetEvent();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 2; }));
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 2 && probe.running.size() == 4; }));
    // Nothing left to do: stopping now finds the worker waiting for a request.
    worker->Terminate();
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
    EXPECT_EQ(probe.data, 2);
    EXPECT_EQ(probe.running, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(WorkerBase, ErrorsReachTheOwnerInTheMainThreadAfterTheRunningReport)
{
    int run = 0;
    new TTestWorker(event, &header, probe, &owner, [&run](TTestWorker &) {
        ++run;
        if (run == 2)
            throw EAbort(); // the silent kind
        throw Exception(QStringLiteral("Сбой %1").arg(run));
    });
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1; }));
    EXPECT_EQ(probe.errors[0], QStringLiteral("Сбой 1"));
    EXPECT_EQ(probe.running, (std::vector<int>{1, 0}));
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.allInMainThread);

    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 4; }));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 2; }));
    EXPECT_EQ(probe.errors[1], QStringLiteral("Сбой 3")); // nothing came of the second run
    TWorkerThread::TerminateAndJoinAll(); // the work function uses this test's locals
}

TEST_F(WorkerBase, AnExceptionInTheDataCallbackIsReportedAsAnError)
{
    new TTestWorker(event, &header, probe, &owner, {}, [] { throw Exception(QStringLiteral("Плохие данные")); });
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1; }));
    EXPECT_EQ(probe.errors[0], QStringLiteral("Плохие данные"));
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 2; }));
    EXPECT_EQ(probe.running.back(), 0);
}

TEST_F(WorkerBase, WorksWithoutCallbacks)
{
    TProbe unused;
    auto *w = new TTestWorker(event, &header, unused, nullptr, {}, [] {});
    QPointer<TTestWorker> worker(w);
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker && worker->workEntered == 1; }));
    worker->Terminate();
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
}

// --- stopping ---------------------------------------------------------------------------------

TEST_F(WorkerBase, StopWhileWaitingLeavesWithoutAnyCallback)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner));
    worker->Terminate();
    event->SetEvent(); // the owner's side of the stop; harmless twice
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
    drainEvents();
    EXPECT_FALSE(worker);
    EXPECT_TRUE(probe.running.empty());
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(WorkerBase, StopDuringARunDeliversNothingAndReportsZero)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner, gated()));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    worker->Terminate(); // returns at once although the run is in progress
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(probe.running, (std::vector<int>{1, 0}));
}

TEST_F(WorkerBase, DeliveryWaitingForTheMainThreadIsDroppedAfterAStop)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner, gated()));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    gate->SetEvent();
    // The main thread does not run its loop here: the delivery is queued and waits for it.
    ASSERT_TRUE(worker->reachedDeliver.WaitFor(10000));
    worker->Terminate();
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(WorkerBase, OwnerDestroyedDuringARunStopsTheWorkerAndGetsNothing)
{
    auto *shortLived = new QObject;
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, shortLived, gated()));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    const std::size_t reportsBefore = probe.running.size();
    delete shortLived; // no stop request of its own: the worker notices the owner's end
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(probe.running.size(), reportsBefore);
}

TEST_F(WorkerBase, ErrorAfterAStopIsDropped)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner, [this](TTestWorker &) {
        gate->WaitFor();
        throw Exception(QStringLiteral("поздно"));
    }));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    worker->Terminate();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
    drainEvents();
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(WorkerBase, TheWorkerClosesItsEventWhenFreed)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner));
    worker->Terminate();
    ASSERT_TRUE(waitUntil([&] { return TWorkerThread::LiveCount() == 0; }));
    EXPECT_TRUE(event->IsClosed());
    event->SetEvent(); // an owner that sets it anyway does no harm
}

// --- join at exit -----------------------------------------------------------------------------

TEST_F(WorkerBase, JoinAllDoesNotDeadlockOnAStepWaitingForTheMainThread)
{
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner, gated()));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    gate->SetEvent();
    ASSERT_TRUE(worker->reachedDeliver.WaitFor(10000));
    TWorkerThread::TerminateAndJoinAll(); // the worker waits for the main thread, which joins it
    EXPECT_FALSE(worker);
    EXPECT_EQ(TWorkerThread::LiveCount(), 0);
    drainEvents();
    EXPECT_EQ(probe.data, 0);
}

TEST_F(WorkerBase, JoinAllEndsAPauseAndAnIdleWorkerAtOnce)
{
    TWorkerThread::SetDelayProvider([](int) { return 10 * 60 * 1000; });
    std::atomic<bool> paused{false};
    std::atomic<int> pauseResult{-1};
    new TTestWorker(event, &header, probe, &owner, [&](TTestWorker &w) {
        paused = true;
        pauseResult = w.pause(5000) ? 1 : 0;
    });
    new TTestWorker(std::make_shared<TEvent>(), &header, probe, &owner); // idle, waiting for a request
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return paused.load(); }));
    TWorkerThread::TerminateAndJoinAll();
    EXPECT_EQ(TWorkerThread::LiveCount(), 0);
    EXPECT_EQ(pauseResult, 0);
}

TEST_F(WorkerBase, TransportRetryCountsFiveThenReportsUntilReset)
{
    std::vector<bool> results;
    std::mutex resultsMutex;
    QPointer<TTestWorker> worker(new TTestWorker(event, &header, probe, &owner, [&](TTestWorker &w) {
        {
            std::lock_guard lock(resultsMutex);
            if (results.size() >= 8)
                return; // a success
        }
        const bool retried = w.retryTransportFailure();
        std::lock_guard lock(resultsMutex);
        results.push_back(retried);
        if (results.size() == 7)
            w.resetErrorCount(); // as after a successful run
    }));
    const auto count = [&] {
        std::lock_guard lock(resultsMutex);
        return results.size();
    };
    // One request: five retries follow by themselves, the sixth failure is not retried.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return count() == 6 && probe.running.size() == 12; }));
    // Another request fails at once; after a reset the count starts over.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return count() == 7 && probe.running.size() == 14; }));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return count() == 8 && probe.running.size() == 16; }));
    {
        std::lock_guard lock(resultsMutex);
        EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, true, false, false, true}));
    }
    EXPECT_EQ(delays(), (std::vector<int>{5000, 5000, 5000, 5000, 5000, 5000}));
    TWorkerThread::TerminateAndJoinAll(); // the work function uses this test's locals
}
