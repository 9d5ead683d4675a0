// The worker-thread base: its event, its synchronised steps, stopping, late deliveries and the
// join at exit, on a small worker whose "server call" is a gate the test opens.

#include "WorkerTestSupport.h"

#include "core/WorkerThread.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include "soap/SoapErrors.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace workertest;

namespace {

class TTestWorker final : public TWorkerThread
{
public:
    using TWork = std::function<void(TTestWorker &)>;

    // running, error: callbacks of the test's own instead of the probe's.
    TTestWorker(TEventPtr AEvent, const TTraderHeader *AHeader, TProbe &probe, QObject *AOwner, TWork work = {},
                std::function<void()> data = {}, std::function<void()> inputs = {},
                TCallBackThreadIsRunningProcedure running = {}, TCallBackErrorThreadProcedure error = {})
        : TWorkerThread(std::move(AEvent), TWorkerConnection{QStringLiteral("http://127.0.0.1:9/soap/IZemoServer"), {}, AHeader},
                        running ? std::move(running) : probe.runningCallback(),
                        error ? std::move(error) : probe.errorCallback(), AOwner),
          m_work(std::move(work)),
          m_data(data ? std::move(data) : probe.dataCallback()),
          m_inputs(std::move(inputs))
    {
    }

    // For the work function (worker thread).
    bool pause(int ms) { return Pause(ms); }

    std::atomic<int> workEntered{0};
    TEvent reachedDeliver;
    TTraderHeader headerSeen; // the header copy as the worker saw it during its last run
    // Set before the first request: run in the header copy of the input step (main thread), and
    // between a retry's pause and its request (worker thread).
    std::function<void()> onHeaderCopy;
    std::function<void()> beforeRetry;

protected:
    void CopyTraderHeader() override
    {
        if (onHeaderCopy)
            onHeaderCopy();
        TWorkerThread::CopyTraderHeader();
    }
    void RequestAgain() override
    {
        if (beforeRetry)
            beforeRetry();
        TWorkerThread::RequestAgain();
    }
    void Poll() override
    {
        headerSeen = FLocalHeader;
        ++workEntered;
        if (m_work)
            m_work(*this);
        reachedDeliver.SetEvent();
    }
    void ReadInputs() override
    {
        if (m_inputs)
            m_inputs();
    }
    void DeliverData() override
    {
        if (m_data)
            m_data();
    }
    TRetry RetryOf(const std::exception_ptr &failure) const override { return TransportRetry(failure); }

private:
    TWork m_work;
    std::function<void()> m_data;
    std::function<void()> m_inputs;
};

QPointer<TTestWorker> startWorker(TEventPtr event, const TTraderHeader *header, TProbe &probe, QObject *owner,
                                  TTestWorker::TWork work = {}, std::function<void()> data = {},
                                  std::function<void()> inputs = {})
{
    return StartThread<TTestWorker>(std::move(event), header, probe, owner, std::move(work), std::move(data),
                                    std::move(inputs));
}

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
        TBackgroundThread::StopAndJoinAll<TWorkerThread>();
        TWorkerThread::SetDelayProvider(nullptr);
        drainEvents();
        EXPECT_EQ(TBackgroundThread::LiveCount<TWorkerThread>(), 0);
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

// A retry asks its own question again only while the owner still asks it: a newer question
// waiting in the event is kept, and after a clear nothing is set.
TEST(TEventTest, ARetryOfAQuestionTheOwnerLeftSetsNothing)
{
    const struct
    {
        const char *name;
        void (*moveOn)(TEvent &); // what the owner does before the retry is asked
        bool set;
        int askedAfterRetried; // the question the wake carries, counted from the retried one
    } cases[] = {{"the owner still asks it", [](TEvent &) {}, true, 0},
                 {"a newer question waits", [](TEvent &e) { e.RequestNew(); }, true, 1},
                 {"the owner cleared", [](TEvent &e) { e.Invalidate(); }, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TEvent e;
        e.RequestNew();
        ASSERT_TRUE(e.WaitFor(0));
        const quint64 retried = e.Generation();
        c.moveOn(e);
        e.SetEventFor(retried);
        quint64 asked = 0;
        EXPECT_EQ(e.WaitFor(0, &asked), c.set);
        if (c.set) {
            EXPECT_EQ(asked, retried + quint64(c.askedAfterRetried));
        }
    }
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
    auto w = startWorker(event, &header, probe, &owner, {}, [&] {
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
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the data callback uses this test's locals
}

TEST_F(WorkerBase, HeaderIsCopiedAfreshForEveryRun)
{
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner);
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
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, gated());
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    event->SetEvent();
    event->SetEvent();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 2; }));
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 2 && probe.running.size() == 4; }));
    // Nothing left to do: stopping now finds the worker waiting for a request.
    worker->Stop();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    EXPECT_EQ(probe.data, 2);
    EXPECT_EQ(probe.running, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(WorkerBase, ErrorsReachTheOwnerInTheMainThreadAfterTheRunningReport)
{
    int run = 0;
    startWorker(event, &header, probe, &owner, [&run](TTestWorker &) {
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
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the work function uses this test's locals
}

TEST_F(WorkerBase, AnExceptionInTheDataCallbackIsReportedAsAnError)
{
    startWorker(event, &header, probe, &owner, {}, [] { throw Exception(QStringLiteral("Плохие данные")); });
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1; }));
    EXPECT_EQ(probe.errors[0], QStringLiteral("Плохие данные"));
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 2; }));
    EXPECT_EQ(probe.running.back(), 0);
}

// An error callback may open a modal box: it runs after the worker's step has returned, so the
// worker can still be stopped and joined from inside the box (as at exit), and no step of it is
// on the stack.
TEST_F(WorkerBase, AnErrorBoxDoesNotHoldTheWorkerInsideAStep)
{
    int boxes = 0;
    int stillRunning = -1;
    QPointer<TTestWorker> worker = StartThread<TTestWorker>(
        event, &header, probe, &owner, [](TTestWorker &) { throw Exception(QStringLiteral("Сервер недоступен")); },
        std::function<void()>{}, std::function<void()>{}, TCallBackThreadIsRunningProcedure{},
        [&](const std::exception &) {
            ++boxes;
            QTest::qWait(20); // the box's own loop
            TBackgroundThread::StopAndJoinAll<TWorkerThread>();
            stillRunning = TBackgroundThread::RunningCount<TBackgroundThread>();
        });
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return boxes == 1; }));
    EXPECT_EQ(stillRunning, 0);
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
}

// Whatever ends a run other than a stop reaches the owner's error path, and the worker serves on:
// a running report that throws when the run begins, or when it ends after a failure.
TEST_F(WorkerBase, AFailingRunningReportIsReportedAndTheWorkerServesOn)
{
    const struct
    {
        const char *name;
        int throwAtReport; // 1: the report that begins the run, 2: the one that ends it
        bool runFails;
        bool newQuestion; // the run is woken by RequestNew(): the failure is no answer to it
    } cases[] = {{"at the start", 1, false, false},
                 {"at the end of a failed run", 2, true, false},
                 {"at the start of a new question", 1, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProbe local;
        int reports = 0;
        std::atomic<int> run{0};
        auto e = std::make_shared<TEvent>();
        QPointer<TTestWorker> worker = StartThread<TTestWorker>(
            e, &header, local, &owner,
            [&run, fails = c.runFails](TTestWorker &) {
                if (++run == 1 && fails)
                    throw Exception(QStringLiteral("Сбой запроса"));
            },
            std::function<void()>{}, std::function<void()>{},
            [&reports, &c](int) {
                if (++reports == c.throwAtReport)
                    throw Exception(QStringLiteral("Сбой вида"));
            },
            local.errorCallback());
        if (c.newQuestion)
            e->RequestNew();
        else
            e->SetEvent();
        ASSERT_TRUE(waitUntil([&] { return local.errors.size() == (c.runFails ? 2u : 1u); }));
        EXPECT_EQ(local.errorKinds.back(), "other");
        EXPECT_TRUE(std::find(local.errors.begin(), local.errors.end(), QStringLiteral("Сбой вида")) != local.errors.end());
        // Still serving.
        e->SetEvent();
        ASSERT_TRUE(waitUntil([&] { return run.load() >= (c.throwAtReport == 1 ? 1 : 2) && reports >= 4; }));
        ASSERT_TRUE(worker);
        worker->Stop();
        ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    }
}

// The delivery is the owner's code: what it throws is a program error, reported at once and not
// retried as a connection failure, whatever its class.
TEST_F(WorkerBase, AnExceptionFromTheDeliveryIsAProgramErrorNotARetry)
{
    std::atomic<int> run{0};
    startWorker(event, &header, probe, &owner, [&](TTestWorker &) { ++run; },
                [] { throw ESOAPHTTPException(503, QStringLiteral("Service Unavailable")); });
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1 && probe.running.size() == 2; }));
    EXPECT_EQ(probe.errorKinds[0], "other");
    EXPECT_EQ(probe.errors[0], QStringLiteral("Сервис недоступен")); // the text shown for it
    EXPECT_EQ(run.load(), 1);
    EXPECT_TRUE(delays().empty());
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the work function uses this test's locals
}

// The input step (the header copy and the inputs) is the owner's code as well: what it throws is
// a program error, reported at once and never retried, whatever its class, and it reaches the
// owner although the owner asked a newer question before the report came.
TEST_F(WorkerBase, AFailingInputStepIsReportedWhateverTheOwnerAsksNext)
{
    const struct
    {
        const char *name;
        bool inHeaderCopy;
        bool transportClass;
        const char *shown;
    } cases[] = {{"the inputs", false, false, "Сбой ввода"},
                 {"the inputs, as a transport failure", false, true, "Сервис недоступен"},
                 {"the header copy", true, false, "Сбой ввода"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(delaysMutex);
            nominalDelays.clear();
        }
        TProbe local;
        auto e = std::make_shared<TEvent>();
        int steps = 0; // main thread
        const auto failFirst = [&steps, e, transport = c.transportClass] {
            if (++steps > 1)
                return;
            e->RequestNew(); // the owner's next question, asked before the report can come
            if (transport)
                throw ESOAPHTTPException(503, QStringLiteral("Service Unavailable"));
            throw Exception(QStringLiteral("Сбой ввода"));
        };
        QPointer<TTestWorker> worker = StartThread<TTestWorker>(e, &header, local, &owner, TTestWorker::TWork{},
                                                                std::function<void()>{},
                                                                c.inHeaderCopy ? std::function<void()>{} : failFirst);
        if (c.inHeaderCopy)
            worker->onHeaderCopy = failFirst;
        e->RequestNew();
        // The newer question is answered, and the failure of the first one is not lost.
        ASSERT_TRUE(waitUntil([&] { return local.data == 1 && local.errors.size() == 1; }));
        EXPECT_EQ(local.errors[0], QString::fromUtf8(c.shown));
        EXPECT_EQ(local.errorKinds[0], "other");
        EXPECT_EQ(worker->workEntered.load(), 1); // the failed input step asked nothing
        EXPECT_TRUE(delays().empty());
        worker->Stop();
        ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    }
}

// A data callback that shows its own failure (Guarded with its window) runs inside the step: the
// box comes after the step has returned, so the worker is never held inside it.
TEST_F(WorkerBase, ABoxOfAFailingDataCallbackOpensAfterTheStep)
{
    TScriptedDialogs dialogs;
    QWidget window;
    startWorker(event, &header, probe, &owner, {},
                [&window] { Guarded([] { throw Exception(QStringLiteral("Плохая строка")); }, &window); });
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown().size() == 1 && probe.running.size() == 2; }));
    EXPECT_EQ(dialogs.shownInsideStep(), 0);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Плохая строка")});
    EXPECT_TRUE(probe.errors.empty()); // shown by the callback itself, not reported again
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the data callback uses this test's locals
}

// The same callback then runs an event loop of its own (a box, a wait) while still inside the step:
// the posted box is not shown inside that loop either, but once the step has returned.
TEST_F(WorkerBase, ABoxPostedByAStepIsNotShownInTheStepsOwnEventLoop)
{
    TScriptedDialogs dialogs;
    QWidget window;
    bool loopRan = false;
    std::size_t shownInTheLoop = 0;
    startWorker(event, &header, probe, &owner, {}, [&] {
        Guarded([] { throw Exception(QStringLiteral("Плохая строка")); }, &window);
        // Runs until what was posted before its own quit has been handled.
        QEventLoop loop;
        QMetaObject::invokeMethod(&window, [&] { loopRan = true; loop.quit(); }, Qt::QueuedConnection);
        loop.exec();
        shownInTheLoop = dialogs.shown().size();
    });
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return loopRan && probe.running.size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown().empty(); }));
    drainEvents();
    EXPECT_EQ(shownInTheLoop, 0u);
    EXPECT_EQ(dialogs.shownInsideStep(), 0);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Плохая строка")});
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the data callback uses this test's locals
}

TEST_F(WorkerBase, WorksWithoutCallbacks)
{
    TProbe unused;
    auto w = startWorker(event, &header, unused, nullptr, {}, [] {});
    QPointer<TTestWorker> worker(w);
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker && worker->workEntered == 1; }));
    worker->Stop();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
}

// --- stopping ---------------------------------------------------------------------------------

TEST_F(WorkerBase, StopWhileWaitingLeavesWithoutAnyCallback)
{
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner);
    worker->Stop();
    event->SetEvent(); // the owner's side of the stop; harmless twice
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    EXPECT_FALSE(worker);
    EXPECT_TRUE(probe.running.empty());
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(WorkerBase, StopDuringARunDeliversNothingAndReportsZero)
{
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, gated());
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    worker->Stop(); // returns at once although the run is in progress
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(probe.running, (std::vector<int>{1, 0}));
}

TEST_F(WorkerBase, DeliveryWaitingForTheMainThreadIsDroppedAfterAStop)
{
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, gated());
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    gate->SetEvent();
    // The main thread does not run its loop here: the delivery is queued and waits for it.
    ASSERT_TRUE(worker->reachedDeliver.WaitFor(10000));
    worker->Stop();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(WorkerBase, OwnerDestroyedDuringARunStopsTheWorkerAndGetsNothing)
{
    TTeardownRecorder broken; // this owner leaves its worker to the safety net on purpose
    auto *shortLived = new QObject;
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, shortLived, gated());
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    const std::size_t reportsBefore = probe.running.size();
    delete shortLived; // no stop request of its own: the worker notices the owner's end
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(probe.running.size(), reportsBefore);
    EXPECT_EQ(broken.owners.size(), 1u);
}

// The teardown rule: an owner stops its workers in its own destructor. One that leaves it to the
// stop in ~QObject (after its members are gone) is reported; one that keeps the rule is not.
TEST_F(WorkerBase, AnOwnerThatLeavesItsWorkerRunningBreaksTheTeardownRule)
{
    class TGoodOwner : public QObject
    {
    public:
        QPointer<TTestWorker> worker;
        ~TGoodOwner() override
        {
            if (worker)
                worker->Stop();
        }
    };
    TTeardownRecorder check;
    auto *good = new TGoodOwner;
    good->setObjectName(QStringLiteral("good"));
    good->worker = startWorker(std::make_shared<TEvent>(), &header, probe, good);
    auto *forgetful = new QObject;
    forgetful->setObjectName(QStringLiteral("forgetful"));
    startWorker(std::make_shared<TEvent>(), &header, probe, forgetful);
    delete good;
    delete forgetful;
    EXPECT_EQ(check.owners, (std::vector<QString>{QStringLiteral("forgetful")}));
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
}

// An owner whose threads a base class keeps: the base's destructor runs after the derived class's
// members are gone, so it checks that the derived destructor stopped them, and reports one that
// did not (it then stops it itself).
TEST_F(WorkerBase, ABaseOwnerReportsADerivedOwnerThatLeftItsWorkerRunning)
{
    class TBaseOwner : public QObject
    {
    public:
        QPointer<TTestWorker> worker;
        ~TBaseOwner() override
        {
            TBackgroundThread::CheckStoppedBefore(this);
            if (worker)
                worker->Stop();
        }
    };
    class TStoppingOwner : public TBaseOwner
    {
    public:
        ~TStoppingOwner() override
        {
            if (worker)
                worker->Stop();
        }
    };
    TTeardownRecorder check;
    auto *stopping = new TStoppingOwner;
    stopping->setObjectName(QStringLiteral("stopping"));
    stopping->worker = startWorker(std::make_shared<TEvent>(), &header, probe, stopping);
    auto *leaving = new TBaseOwner;
    leaving->setObjectName(QStringLiteral("leaving"));
    leaving->worker = startWorker(std::make_shared<TEvent>(), &header, probe, leaving);
    delete stopping;
    delete leaving;
    EXPECT_EQ(check.owners, (std::vector<QString>{QStringLiteral("leaving")}));
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
}

TEST_F(WorkerBase, ErrorAfterAStopIsDropped)
{
    QPointer<TTestWorker> worker(startWorker(event, &header, probe, &owner, [this](TTestWorker &) {
        gate->WaitFor();
        throw Exception(QStringLiteral("поздно"));
    }));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    worker->Stop();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    drainEvents();
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(WorkerBase, TheWorkerClosesItsEventWhenFreed)
{
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner);
    worker->Stop();
    ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    EXPECT_TRUE(event->IsClosed());
    event->SetEvent(); // an owner that sets it anyway does no harm
}

// --- join at exit -----------------------------------------------------------------------------

TEST_F(WorkerBase, JoinAllDoesNotDeadlockOnAStepWaitingForTheMainThread)
{
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, gated());
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    gate->SetEvent();
    ASSERT_TRUE(worker->reachedDeliver.WaitFor(10000));
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the worker waits for the main thread, which joins it
    EXPECT_FALSE(worker);
    EXPECT_EQ(TBackgroundThread::LiveCount<TWorkerThread>(), 0);
    drainEvents();
    EXPECT_EQ(probe.data, 0);
}

TEST_F(WorkerBase, JoinAllEndsAPauseAndAnIdleWorkerAtOnce)
{
    TWorkerThread::SetDelayProvider([](int) { return 10 * 60 * 1000; });
    std::atomic<bool> paused{false};
    std::atomic<int> pauseResult{-1};
    startWorker(event, &header, probe, &owner, [&](TTestWorker &w) {
        paused = true;
        pauseResult = w.pause(5000) ? 1 : 0;
    });
    startWorker(std::make_shared<TEvent>(), &header, probe, &owner); // idle, waiting for a request
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return paused.load(); }));
    TBackgroundThread::StopAndJoinAll<TWorkerThread>();
    EXPECT_EQ(TBackgroundThread::LiveCount<TWorkerThread>(), 0);
    EXPECT_EQ(pauseResult, 0);
}

TEST_F(WorkerBase, TransportRetryCountsFiveThenReportsUntilASuccess)
{
    // Runs 1-6 and 7 fail on the transport, 8 succeeds, 9 fails again and its retry, run 10,
    // succeeds (so no pause can follow it while the count is checked).
    std::atomic<int> run{0};
    startWorker(event, &header, probe, &owner, [&](TTestWorker &) {
        const int n = ++run;
        if (n != 8 && n != 10)
            throw ESOAPHTTPException(503, QStringLiteral("Service Unavailable"));
    });
    // One request: five retries follow by themselves, the sixth failure is reported.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 1 && probe.running.size() == 12; }));
    EXPECT_EQ(delays(), std::vector<int>(5, TBackgroundThread::TransportRetryPauseMs));
    // The next request is reported at once, without a pause.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.errors.size() == 2 && probe.running.size() == 14; }));
    EXPECT_EQ(delays().size(), 5u);
    // A success starts the count over: the failure after it is retried again.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 1 && probe.running.size() == 16; }));
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return run.load() >= 10; }));
    EXPECT_EQ(probe.errors.size(), 2u);
    EXPECT_EQ(delays().size(), 6u);
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the work function uses this test's locals
}

// --- generation stamps --------------------------------------------------------------------------

// The owner changes its question while the answer to the old one is on its way: only the answer
// to the new question arrives; a plain repeat of the same question delivers both answers.
TEST_F(WorkerBase, AnAnswerToAnOlderQuestionIsDropped)
{
    int question = 1;
    int asked = 0;        // main thread: the question read by the worker's input step
    std::atomic<int> answer{0};
    std::vector<int> delivered;
    QPointer<TTestWorker> worker = startWorker(
        event, &header, probe, &owner,
        [&](TTestWorker &) {
            gate->WaitFor();
            answer = asked; // read in the step before; the gate orders it
        },
        [&] { delivered.push_back(answer.load()); }, [&] { asked = question; });
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    question = 2; // a quick page change
    event->RequestNew();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 2; }));
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 4; }));
    EXPECT_EQ(delivered, (std::vector<int>{2}));

    // The same question again while one runs: both answers count.
    event->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 3; }));
    event->SetEvent();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 4; }));
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 8; }));
    EXPECT_EQ(delivered, (std::vector<int>{2, 2, 2}));
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the callbacks use this test's locals
}

// A new question is not held by the old one's retry pause, and the failures in a row are the
// worker's, not the question's: a list asked anew at every poll that keeps failing is reported at
// its sixth failure, whichever question that answers, and every further one at once.
TEST_F(WorkerBase, ANewQuestionEndsTheOldPauseAndTheFailuresGoOnCounting)
{
    TWorkerThread::SetDelayProvider([this](int nominal) {
        std::lock_guard lock(delaysMutex);
        nominalDelays.push_back(nominal);
        return 10 * 60 * 1000; // a pause no test waits out
    });
    std::atomic<int> run{0};
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, [&](TTestWorker &) {
        ++run;
        throw ESOAPHTTPException(12029, QStringLiteral("A connection with the server could not be established"));
    });
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return delays().size() == 1; }));
    event->RequestNew(); // another page: asked at once, not after the pause
    ASSERT_TRUE(waitUntil([&] { return run.load() == 2; }));
    TBackgroundThread::StopAndJoinAll<TWorkerThread>();

    // Each poll asks anew while the old question waits out its pause: six questions, one failure
    // each; the sixth is reported, and so is the seventh question's failure, at once.
    {
        std::lock_guard lock(delaysMutex);
        nominalDelays.clear();
    }
    TProbe counted;
    auto e = std::make_shared<TEvent>();
    std::atomic<int> runs{0};
    StartThread<TTestWorker>(e, &header, counted, &owner, [&runs](TTestWorker &) {
        ++runs;
        throw ESOAPHTTPException(503, QStringLiteral("Service Unavailable"));
    });
    for (int poll = 1; poll <= 5; ++poll) {
        e->RequestNew();
        // The failure of this poll's question, and the worker in its pause.
        ASSERT_TRUE(waitUntil([&] { return runs.load() == poll && delays().size() == std::size_t(poll); }))
            << "poll " << poll;
        drainEvents();
        EXPECT_TRUE(counted.errors.empty()) << "poll " << poll;
    }
    e->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return counted.errors.size() == 1; }));
    EXPECT_EQ(runs.load(), 6);
    EXPECT_EQ(counted.errorKinds[0], "http 503");
    EXPECT_EQ(delays().size(), 5u); // no pause after the sixth
    e->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return counted.errors.size() == 2; }));
    EXPECT_EQ(runs.load(), 7);
    EXPECT_EQ(delays().size(), 5u);

    // Questions that each fail a few times in turn count together too: three failures of one (two
    // retried), then the trader's next page fails three more times; its third is the sixth.
    TBackgroundThread::StopAndJoinAll<TWorkerThread>();
    TWorkerThread::SetDelayProvider([this](int nominal) {
        std::lock_guard lock(delaysMutex);
        nominalDelays.push_back(nominal);
        return 0;
    });
    TProbe mixed;
    auto e2 = std::make_shared<TEvent>();
    std::atomic<int> mixedRuns{0};
    StartThread<TTestWorker>(e2, &header, mixed, &owner, [&mixedRuns, e2](TTestWorker &) {
        if (++mixedRuns == 3)
            e2->RequestNew();
        throw ESOAPHTTPException(503, QStringLiteral("Service Unavailable"));
    });
    e2->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return mixed.errors.size() == 1; }));
    EXPECT_EQ(mixedRuns.load(), 6);
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the work functions use this test's locals
}

// A page asked in the instant between a retry's pause and the retry: the retry of the old page
// is dropped and the new page is asked at once, not left until the next request.
TEST_F(WorkerBase, ARetryNeverTakesThePlaceOfANewerQuestion)
{
    std::atomic<int> run{0};
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, [&](TTestWorker &) {
        if (++run == 1)
            throw ESOAPHTTPException(12029, QStringLiteral("A connection with the server could not be established"));
    });
    std::atomic<int> retries{0};
    worker->beforeRetry = [this, &retries] {
        if (++retries == 1)
            event->RequestNew();
    };
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 1 && probe.running.size() == 4; }));
    EXPECT_EQ(run.load(), 2);
    EXPECT_EQ(retries.load(), 1);
    EXPECT_EQ(delays(), std::vector<int>{TBackgroundThread::TransportRetryPauseMs});
    EXPECT_TRUE(probe.errors.empty());
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the work function uses this test's locals
}

// A clear: what is on its way is dropped, and the worker is not woken for it.
TEST_F(WorkerBase, InvalidateDropsTheAnswerOnItsWayWithoutARequest)
{
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, gated());
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    event->Invalidate();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.running.size() == 2; }));
    drainEvents();
    EXPECT_EQ(probe.data, 0);
    EXPECT_EQ(worker->workEntered.load(), 1);
    // The next request is answered as usual.
    event->SetEvent();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 1; }));
}

// A question asked and a clear made in the same turn of the main thread's loop: the worker wakes
// for the question, but its input step runs after the clear, and nothing is asked or delivered.
TEST_F(WorkerBase, AQuestionAskedJustBeforeAClearIsNotAnswered)
{
    const struct
    {
        const char *name;
        void (*ask)(TEvent &);
    } cases[] = {{"a new question", [](TEvent &e) { e.RequestNew(); }},
                 {"the same question again", [](TEvent &e) { e.SetEvent(); }}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProbe local;
        auto e = std::make_shared<TEvent>();
        QPointer<TTestWorker> worker = StartThread<TTestWorker>(e, &header, local, &owner);
        c.ask(*e);
        e->Invalidate();
        ASSERT_TRUE(waitUntil([&] { return local.running.size() == 2; }));
        drainEvents();
        EXPECT_EQ(worker->workEntered.load(), 0);
        EXPECT_EQ(local.data, 0);
        // A question after the clear is answered.
        e->SetEvent();
        ASSERT_TRUE(waitUntil([&] { return local.data == 1; }));
        worker->Stop();
        ASSERT_TRUE(waitUntil([&] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }));
    }
}

TEST_F(WorkerBase, AFailureOfAnOlderQuestionIsDropped)
{
    std::atomic<int> run{0};
    QPointer<TTestWorker> worker = startWorker(event, &header, probe, &owner, [&](TTestWorker &) {
        gate->WaitFor();
        if (++run == 1)
            throw Exception(QStringLiteral("ответ на старый вопрос"));
    });
    event->RequestNew();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 1; }));
    event->RequestNew();
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return worker->workEntered == 2; }));
    gate->SetEvent();
    ASSERT_TRUE(waitUntil([&] { return probe.data == 1; }));
    EXPECT_TRUE(probe.errors.empty());
    TBackgroundThread::StopAndJoinAll<TWorkerThread>(); // the work function uses this test's locals
}
