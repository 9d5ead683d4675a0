// The one-shot service worker: steps on the main thread, delivery, self-release, and abandonment
// (Stop, owner destroyed, program exit) with nothing delivered late.
#include "TestSupport.h"
#include "services/ServiceThread.h"
#include "services/pathloader/TransportErrorText.h"

#include "soap/SoapErrors.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The one operation a worker given a URL invokes; the tests only need the request to go out, and
// no reply is ever read.
const TOperationDesc kPing{"Ping", {}};

// A gate the worker thread waits at until the test opens it.
struct Gate
{
    // One mutex and one condition variable serve both directions: the worker waits on open, and
    // the test polls reached through wasReached.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool reached = false;

    // Sets reached before blocking, so the test can see the worker arrive while it is still held;
    // the wait predicate also returns at once if release already ran.
    void pass()
    {
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    // Sets open under the lock, so a pass that has not yet begun waiting still sees it and does
    // not block.
    void release()
    {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    // Reads under the lock because reached is written from the worker's thread.
    bool wasReached()
    {
        std::lock_guard lock(m);
        return reached;
    }
};

// What the worker's overrides write and the test reads back; deliveries counts DeliverData and
// DeliverError calls together, so 0 means neither ran.
struct Record
{
    QThread *readThread = nullptr;
    QThread *deliverThread = nullptr;
    QString input;
    QString data;
    QString error;
    int deliveries = 0;
};

// The test worker: reads one input, optionally waits at a gate or calls a URL, delivers.
class TTestThread final : public TServiceThread
{
public:
    // A null gate and an empty url skip those steps in Poll; fail makes Poll throw after them.
    TTestThread(QObject *owner, Record *record, std::function<QString()> input, Gate *gate, QString url,
                bool fail = false)
        : TServiceThread(owner, QStringLiteral("urn:Test-ITest")),
          m_record(record), m_input(std::move(input)), m_gate(gate), m_url(std::move(url)), m_fail(fail)
    {
    }

protected:
    // Order matters: the gate comes first, so the abandonment tests can hold the worker after
    // reading but before delivery; next the call, which blocks against a silent server; then the
    // throw, whose text uses m_value set earlier by ReadInputs.
    void Poll() override
    {
        if (m_gate)
            m_gate->pass();
        if (!m_url.isEmpty()) {
            HTTPRIO().setURL(m_url);
            HTTPRIO().invoke(kPing, {});
        }
        if (m_fail)
            throw Exception(QStringLiteral("сбой: ") + m_value);
    }
    // Records the calling thread so the test can compare it with the main thread, and keeps the
    // input for Poll and DeliverData.
    void ReadInputs() override
    {
        m_record->readThread = QThread::currentThread();
        m_value = m_input();
    }
    void DeliverData() override
    {
        m_record->deliverThread = QThread::currentThread();
        m_record->data = m_value;
        ++m_record->deliveries;
    }
    // Rethrows the stored exception to branch on its type: the SOAP HTTP case is tried first and
    // gets a "code space" prefix, while any other Exception gives its message alone, e.g. "сбой:
    // x".
    void DeliverError() override
    {
        m_record->deliverThread = QThread::currentThread();
        try {
            std::rethrow_exception(FException);
        } catch (const ESOAPHTTPException &e) {
            m_record->error = QString::number(e.StatusCode()) + u' ' + e.message();
        } catch (const Exception &e) {
            m_record->error = e.message();
        }
        ++m_record->deliveries;
    }

private:
    Record *m_record;
    std::function<QString()> m_input;
    Gate *m_gate;
    QString m_url;
    bool m_fail;
    // Written by ReadInputs, read by Poll and DeliverData.
    QString m_value;
};

class ServiceThreadTest : public ::testing::Test
{
protected:
    // Counts workers already alive so that allFreed compares against this base, not zero.
    void SetUp() override { m_base = TBackgroundThread::LiveCount<TServiceThread>(); }
    // Joins any remaining service worker before owner and record are destroyed, since a worker
    // still running would write into them.
    void TearDown() override { TBackgroundThread::StopAndJoinAll<TServiceThread>(); }
    // Polls until the live count falls back to the base, which happens only once each started
    // worker has released itself.
    bool allFreed() { return testsupport::waitUntil([&] { return TBackgroundThread::LiveCount<TServiceThread>() == m_base; }); }

    int m_base = 0;
    QObject owner;
    Record record;
};

} // namespace

TEST_F(ServiceThreadTest, ReadsOnTheMainThreadDeliversAndFreesItself)
{
    QPointer<TTestThread> worker = StartThread<TTestThread>(&owner, &record, [] { return QStringLiteral("вход"); }, nullptr, QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.deliveries == 1; }));
    EXPECT_EQ(record.data, QStringLiteral("вход"));
    EXPECT_EQ(record.readThread, QThread::currentThread());
    EXPECT_EQ(record.deliverThread, QThread::currentThread());
    EXPECT_TRUE(allFreed());
    // QPointer goes null when the worker object is destroyed, showing it freed itself after
    // delivery.
    EXPECT_TRUE(worker.isNull());
}

TEST_F(ServiceThreadTest, FailureGoesToDeliverError)
{
    StartThread<TTestThread>(&owner, &record, [] { return QStringLiteral("x"); }, nullptr, QString(), true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.deliveries == 1; }));
    EXPECT_EQ(record.error, QStringLiteral("сбой: x"));
    EXPECT_TRUE(record.data.isEmpty());
    EXPECT_TRUE(allFreed());
}

TEST_F(ServiceThreadTest, ClosedPortIsATransportFailureWithTheConnectCode)
{
    // Listening on port 0 gets a free port; closing the server right after leaves that port
    // refusing connections.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = probe.serverPort();
    probe.close();
    StartThread<TTestThread>(&owner, &record, [] { return QString(); }, nullptr,
                    QStringLiteral("http://127.0.0.1:%1/soap/ITest").arg(port));
    // An explicit 20000 ms bound, since a refused connect may take longer to report than the other
    // steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.deliveries == 1; }, 20000));
    // Only the numeric prefix written by DeliverError is checked, not the message text after it.
    EXPECT_TRUE(record.error.startsWith(QStringLiteral("12029 "))) << record.error.toStdString();
}

// What abandons an attempt, and when.
enum class Abandon { StopBeforeDelivery, OwnerDestroyed, StopAndJoinAll };
// Lets gtest print the parameter by name in failure messages.
void PrintTo(Abandon way, std::ostream *os)
{
    switch (way) {
    case Abandon::StopBeforeDelivery: *os << "StopBeforeDelivery"; return;
    case Abandon::OwnerDestroyed: *os << "OwnerDestroyed"; return;
    case Abandon::StopAndJoinAll: *os << "StopAndJoinAll"; return;
    }
}

class ServiceThreadAbandonTest : public ServiceThreadTest, public ::testing::WithParamInterface<Abandon>
{
};

TEST_P(ServiceThreadAbandonTest, NothingIsDeliveredAfterwards)
{
    Gate gate;
    // Heap-allocated so the OwnerDestroyed case can delete it mid-test; the final delete covers
    // the other cases and does nothing after form is set to null.
    auto *form = new QObject;
    QPointer<TTestThread> worker =
        StartThread<TTestThread>(form, &record, [] { return QStringLiteral("x"); }, &gate, QString());
    // The worker is now parked after ReadInputs and before delivery, so each abandonment below
    // happens at that point.
    ASSERT_TRUE(testsupport::waitUntil([&] { return gate.wasReached(); }));
    switch (GetParam()) {
    case Abandon::StopBeforeDelivery:
        // Stop comes before release, so the worker resumes already stopped.
        worker->Stop();
        gate.release();
        break;
    case Abandon::OwnerDestroyed: {
        // The form goes without cancelling, to show the safety net holds: the broken teardown
        // rule is reported (here, not as the test's failure).
        const TBackgroundThread::TTeardownCheck previous = TBackgroundThread::TeardownCheck();
        // The check is replaced by a counter and restored right after, so later tests get the
        // previous one; one live worker on this form gives one report.
        int reports = 0;
        TBackgroundThread::SetTeardownCheck([&reports](const QObject *, const TBackgroundThread *) { ++reports; });
        delete form;
        form = nullptr;
        TBackgroundThread::SetTeardownCheck(previous);
        EXPECT_EQ(reports, 1);
        gate.release();
        break;
    }
    case Abandon::StopAndJoinAll: {
        // Whether the worker passes the gate before or after the join stops it, its delivery
        // is abandoned: the main thread is inside the join.
        std::thread opener([&] { gate.release(); });
        TBackgroundThread::StopAndJoinAll<TServiceThread>();
        // Joined before leaving the case so the lambda's reference to gate stays valid.
        opener.join();
        break;
    }
    }
    EXPECT_TRUE(allFreed());
    EXPECT_TRUE(worker.isNull());
    // Runs any queued events, so a delivery posted to the main thread would have happened before
    // the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(record.deliveries, 0);
    delete form;
}

INSTANTIATE_TEST_SUITE_P(Ways, ServiceThreadAbandonTest,
                         ::testing::Values(Abandon::StopBeforeDelivery, Abandon::OwnerDestroyed,
                                           Abandon::StopAndJoinAll),
                         [](const ::testing::TestParamInfo<Abandon> &info) {
                             switch (info.param) {
                             case Abandon::StopBeforeDelivery: return "Stop";
                             case Abandon::OwnerDestroyed: return "OwnerDestroyed";
                             case Abandon::StopAndJoinAll: return "JoinAtExit";
                             }
                             // Reached only for a value outside the enum.
                             return "Unknown";
                         });

// A server that takes the connection and never answers: the call is in flight until aborted.
TEST_F(ServiceThreadTest, StopAbortsTheCallInFlight)
{
    // Accepts connections but never reads or answers, so the request stays in flight.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QPointer<TTestThread> worker =
        StartThread<TTestThread>(&owner, &record, [] { return QString(); }, nullptr,
                        QStringLiteral("http://127.0.0.1:%1/soap/ITest").arg(silent.serverPort()));
    // The connection is accepted: the request is on its way and no answer will come.
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.hasPendingConnections(); }));
    // Stop while the call is blocked; allFreed then shows the worker ended without any reply.
    worker->Stop();
    EXPECT_TRUE(allFreed());
    QCoreApplication::processEvents();
    EXPECT_EQ(record.deliveries, 0);
}

// A worker is stopped, and the workers joined, by one name each, the base's; and a count always
// names its kind (TServiceThread::LiveCount() once counted service workers while the base's
// LiveCount() counted every kind).
template <class T>
concept StoppedByAnAlias = requires(T &t) { t.Cancel(); } || requires(const T &t) { t.Cancelled(); };
template <class T>
concept CountsWithoutNamingTheKind = requires { T::LiveCount(); } || requires { T::RunningCount(); };
template <class T>
concept JoinsWithoutNamingTheKind = requires { T::StopAndJoinAll(); } || requires { T::CancelAndJoinAll(); };

TEST(ServiceThreadNames, OneNameEachAndTheKindAlwaysNamed)
{
    // Each static_assert fails to compile if the type gains a member matching one of the concepts
    // above.
    static_assert(!StoppedByAnAlias<TServiceThread>);
    static_assert(!CountsWithoutNamingTheKind<TServiceThread> && !CountsWithoutNamingTheKind<TBackgroundThread>);
    static_assert(!JoinsWithoutNamingTheKind<TServiceThread> && !JoinsWithoutNamingTheKind<TBackgroundThread>);
}

TEST_F(ServiceThreadTest, JoinAtExitEndsAWorkerBlockedInACall)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    StartThread<TTestThread>(&owner, &record, [] { return QString(); }, nullptr,
                    QStringLiteral("http://127.0.0.1:%1/soap/ITest").arg(silent.serverPort()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return silent.hasPendingConnections(); }));
    TBackgroundThread::StopAndJoinAll<TServiceThread>();
    // Checked directly rather than polled, since StopAndJoinAll has already joined the worker.
    EXPECT_EQ(TBackgroundThread::LiveCount<TServiceThread>(), m_base);
    EXPECT_EQ(record.deliveries, 0);
}
