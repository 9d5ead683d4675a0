/*
 * Implements the auto-reset event that wakes workers, and the worker base class that runs requests
 * in its own thread and reaches the main thread only through m_steps. The event keeps a set flag
 * and a closed flag under one mutex: a wait consumes the flag, and closing releases every waiter
 * for good. Each worker enters a process-wide set when constructed and leaves it in its
 * destructor, so TerminateAndJoinAll can stop and join all of them when the application is about
 * to quit. The synchronised steps copy the header and inputs, deliver data, report the running
 * counter or deliver errors, and they are guarded by the owner still living and no stop having
 * been requested.
 */
#include "shell/WorkerThread.h"

#include "soap/HTTPRIO.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <set>
#include <vector>

// ---------------------------------------------------------------------------------------------
// TEvent

void TEvent::SetEvent()
{
    {
        std::lock_guard lock(m_mutex);
        // After Close the flag stays false, so a closed event can never be signalled again and
        // WaitFor keeps returning false.
        if (m_closed)
            return;
        m_set = true;
    }
    // The notify happens outside the lock, so the woken waiter need not block on the mutex at
    // once. One waiter suffices because WaitFor consumes the flag.
    m_cv.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool TEvent::WaitFor(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate absorbs spurious wake-ups and lets a SetEvent made before the wait pass
    // straight through.
    const auto ready = [this] { return m_set || m_closed; };
    if (timeoutMs < 0)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    // Close clears m_set, so a wake-up caused only by the close ends here without consuming
    // anything.
    if (m_closed)
        return false;
    // Consuming the flag is what makes the event auto-reset: three SetEvent calls made before this
    // wait let exactly one WaitFor through.
    m_set = false;
    return true;
}

void TEvent::Close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_set = false;
    }
    // Every waiter must wake, since none of them could ever consume a flag after the close.
    m_cv.notify_all();
}

bool TEvent::IsClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// ---------------------------------------------------------------------------------------------
// Registry of live workers and the retry-pause provider

namespace {

std::mutex g_registryMutex;
std::set<TWorkerThread *> g_workers;
// Remembers which application instance aboutToQuit was hooked to, so the hook is made once per
// instance and made again if a new application object appears.
QPointer<QCoreApplication> g_joinConnectedTo;

std::mutex g_delayMutex;
TWorkerThread::TDelayProvider g_delayProvider;

// The provider is copied under the lock and called outside it, so a slow provider does not hold up
// other workers. With no provider the nominal value comes back unchanged, e.g. 5000 gives 5000.
int mappedDelay(int nominalMs)
{
    TWorkerThread::TDelayProvider provider;
    {
        std::lock_guard lock(g_delayMutex);
        provider = g_delayProvider;
    }
    return provider ? provider(nominalMs) : nominalMs;
}

} // namespace

void TWorkerThread::SetDelayProvider(TDelayProvider provider)
{
    std::lock_guard lock(g_delayMutex);
    g_delayProvider = std::move(provider);
}

int TWorkerThread::LiveCount()
{
    std::lock_guard lock(g_registryMutex);
    return static_cast<int>(g_workers.size());
}

void TWorkerThread::TerminateAndJoinAll()
{
    std::vector<TWorkerThread *> workers;
    {
        std::lock_guard lock(g_registryMutex);
        // The workers are copied out so that Terminate and delete run without the registry lock.
        // The destructor erases itself under that same non-recursive mutex and would deadlock if
        // it were held here.
        workers.assign(g_workers.begin(), g_workers.end());
    }
    // All workers are told to stop first, so their aborts and wake-ups overlap; only then is each
    // one joined in turn.
    for (TWorkerThread *worker : workers)
        worker->Terminate();
    for (TWorkerThread *worker : workers) {
        // A worker whose step is on the main thread's stack right now cannot end before that step
        // returns; waiting for it here would never end. It ends and frees itself afterwards.
        if (worker->m_steps.InStep())
            continue;
        worker->wait();
        delete worker;
    }
}

// ---------------------------------------------------------------------------------------------
// TWorkerThread

TWorkerThread::TWorkerThread(TEventPtr AEvent, const QString &AServerURL, const TTransportOptions &AOptions,
                             const TTraderHeader *ASoapHeader, TCallBackThreadIsRunningProcedure ARunning,
                             TCallBackErrorThreadProcedure AError, QObject *AOwner)
    : FEvent(std::move(AEvent)),
      FGlobalHeader(ASoapHeader),
      FHTTRIO(std::make_unique<THTTPRIO>(AServerURL, QString::fromLatin1(IZemoServerNameSpace), AOptions)),
      FCallBackThreadIsRunningProcedure(std::move(ARunning)),
      FCallBackErrorThreadProcedure(std::move(AError)),
      m_owner(AOwner),
      m_hasOwner(AOwner != nullptr)
{
    // The synchronised steps are queued to this object, so it must live in the main thread.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    // A null event is replaced by a private one, so FEvent is never null in the other methods; the
    // owner then cannot request work, only stop the worker.
    if (!FEvent)
        FEvent = std::make_shared<TEvent>();
    // DirectConnection requests the stop inside the owner's destruction itself, not later from the
    // event loop.
    if (AOwner)
        connect(AOwner, &QObject::destroyed, this, [this] { Terminate(); }, Qt::DirectConnection);
    {
        std::lock_guard lock(g_registryMutex);
        g_workers.insert(this);
    }
    if (QCoreApplication *app = QCoreApplication::instance(); app && g_joinConnectedTo != app) {
        g_joinConnectedTo = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &TWorkerThread::TerminateAndJoinAll);
    }
}

TWorkerThread::~TWorkerThread()
{
    // Normally the thread has ended already (freed on `finished`, or joined at exit).
    Terminate();
    wait();
    // Closing releases any thread still blocked in WaitFor on the shared event and turns the
    // owner's later SetEvent calls into no-ops.
    FEvent->Close();
    std::lock_guard lock(g_registryMutex);
    g_workers.erase(this);
}

void TWorkerThread::Start()
{
    // deleteLater runs in the event loop of the main thread, where this object lives, so the
    // worker is freed there once its thread has finished.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TWorkerThread::run()
{
    try {
        Execute();
    } catch (...) {
        // The thread ends; nothing may escape into Qt.
    }
}

void TWorkerThread::Terminate()
{
    if (!m_steps.Stop())
        return;
    requestInterruption();
    // Aborting the SOAP client breaks off a call in progress, and setting the event wakes a worker
    // blocked in WaitForRequest so that it sees Terminated().
    FHTTRIO->abort();
    FEvent->SetEvent();
}

bool TWorkerThread::OwnerAlive() const
{
    // Without an owner only the stop flag matters; with one, a null QPointer means the owner was
    // destroyed.
    return !m_hasOwner || !m_owner.isNull();
}

bool TWorkerThread::Synchronize(const std::function<void()> &step)
{
    return m_steps.Run(step);
}

void TWorkerThread::CopyTraderHeader()
{
    if (!FGlobalHeader)
        return;
    // The fields are copied one by one in the main thread, so the worker's calls read only its own
    // copy and never the shared header.
    FLocalHeader.ID_Trader = FGlobalHeader->ID_Trader;
    FLocalHeader.ID_Firm = FGlobalHeader->ID_Firm;
    FLocalHeader.Role = FGlobalHeader->Role;
    FLocalHeader.ID_Naprav = FGlobalHeader->ID_Naprav;
    FLocalHeader.Session_ID = FGlobalHeader->Session_ID;
    FLocalHeader.Section_ID = FGlobalHeader->Section_ID;
    FLocalHeader.SessionKey = FGlobalHeader->SessionKey;
}

bool TWorkerThread::SyncCopyTraderHeaderAndInputs()
{
    return Synchronize([this] {
        CopyTraderHeader();
        ReadInputs();
    });
}

bool TWorkerThread::SyncDeliverData()
{
    return Synchronize([this] {
        // The check is repeated in the main thread at the moment of delivery, because the owner
        // may have been destroyed or a stop requested after the worker queued the step.
        if (DeliveryAllowed())
            DeliverData();
    });
}

void TWorkerThread::ReportRunning()
{
    if (OwnerAlive() && FCallBackThreadIsRunningProcedure)
        FCallBackThreadIsRunningProcedure(FRunning.load());
}

void TWorkerThread::SyncReportRunning()
{
    if (!Terminated() && Synchronize([this] { ReportRunning(); }))
        return;
    // Stopped: the owner still learns the final counter, but the worker does not wait for the
    // main thread (which may be about to join it). Dropped if the worker is freed first.
    const int count = FRunning.load();
    QMetaObject::invokeMethod(
        this,
        [this, count] {
            if (OwnerAlive() && FCallBackThreadIsRunningProcedure) {
                try {
                    FCallBackThreadIsRunningProcedure(count);
                } catch (...) {
                }
            }
        },
        Qt::QueuedConnection);
}

void TWorkerThread::DeliverError()
{
    if (!DeliveryAllowed() || !FCallBackErrorThreadProcedure || !FException)
        return;
    try {
        // Rethrowing recovers the type behind the exception_ptr: a std::exception reaches the
        // callback as is, and anything else as a generic error.
        std::rethrow_exception(FException);
    } catch (const std::exception &e) {
        FCallBackErrorThreadProcedure(e);
    } catch (...) {
        FCallBackErrorThreadProcedure(Exception(QStringLiteral("Неизвестная ошибка")));
    }
}

void TWorkerThread::HandleThreadException(std::exception_ptr e)
{
    FException = std::move(e);
    bool silent = false;
    try {
        std::rethrow_exception(FException);
    } catch (const EAbort &) {
        silent = true;
    } catch (...) {
    }
    if (!silent) {
        try {
            Synchronize([this] { DeliverError(); });
        } catch (...) {
            // The error callback itself failed; there is nobody left to tell.
        }
    }
    // Cleared so that a later DeliverError cannot report this failure a second time.
    FException = nullptr;
}

bool TWorkerThread::WaitForRequest()
{
    // There is no time-out; the worker sleeps until the owner requests work or Terminate sets the
    // event.
    FEvent->WaitFor();
    return !Terminated();
}

bool TWorkerThread::Pause(int nominalMs)
{
    return m_steps.Pause(mappedDelay(nominalMs));
}

bool TWorkerThread::RetryTransportFailure()
{
    ++FCountError;
    // The counter is not reset here. The first five failures in a row return true after a pause
    // each, and the sixth makes FCountError 6 and returns false.
    if (FCountError > 5)
        return false;
    // When a stop cuts the pause short, the event is not set again; Terminate has already set it,
    // so WaitForRequest returns false and the worker leaves.
    if (Pause(5000))
        FEvent->SetEvent();
    return true;
}

void TWorkerThread::SendSOAPHeader()
{
    FHTTRIO->addOutgoingHeader(&FLocalHeader);
}
