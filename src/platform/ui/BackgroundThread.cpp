#include "ui/BackgroundThread.h"

#include "soap/HTTPRIO.h"
#include "soap/SoapErrors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <mutex>
#include <set>
#include <vector>

namespace {

std::mutex g_registryMutex;
std::set<TBackgroundThread *> g_threads;
QPointer<QCoreApplication> g_joinConnectedTo;

std::mutex g_delayMutex;
TBackgroundThread::TDelayProvider g_delayProvider;

int mappedDelay(int nominalMs)
{
    TBackgroundThread::TDelayProvider provider;
    {
        std::lock_guard lock(g_delayMutex);
        provider = g_delayProvider;
    }
    return provider ? provider(nominalMs) : nominalMs;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Registry

void TBackgroundThread::SetDelayProvider(TDelayProvider provider)
{
    std::lock_guard lock(g_delayMutex);
    g_delayProvider = std::move(provider);
}

int TBackgroundThread::CountIf(const std::function<bool(TBackgroundThread *)> &pick)
{
    std::lock_guard lock(g_registryMutex);
    int count = 0;
    for (TBackgroundThread *thread : g_threads)
        count += pick(thread) ? 1 : 0;
    return count;
}

void TBackgroundThread::JoinAllIf(const std::function<bool(TBackgroundThread *)> &pick, int timeoutMs)
{
    std::vector<TBackgroundThread *> threads;
    {
        std::lock_guard lock(g_registryMutex);
        for (TBackgroundThread *thread : g_threads)
            if (pick(thread))
                threads.push_back(thread);
    }
    for (TBackgroundThread *thread : threads)
        thread->Stop();
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : timeoutMs);
    for (TBackgroundThread *thread : threads) {
        // A thread whose step is on the main thread's stack right now cannot end before that step
        // returns; waiting for it here would never end. It ends and frees itself afterwards.
        if (thread->m_steps.InStep())
            continue;
        if (thread->wait(deadline))
            delete thread;
    }
}

// ---------------------------------------------------------------------------------------------
// TBackgroundThread

TBackgroundThread::TBackgroundThread(QObject *AOwner, const QString &AURL, const QString &ANameSpace,
                                     const TTransportOptions &AOptions)
    : FHTTPRIO(std::make_unique<THTTPRIO>(AURL, ANameSpace, AOptions)),
      m_owner(AOwner),
      m_hasOwner(AOwner != nullptr)
{
    // The synchronised steps are queued to this object, so it must live in the main thread.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (AOwner)
        connect(AOwner, &QObject::destroyed, this, [this] { Stop(); }, Qt::DirectConnection);
    {
        std::lock_guard lock(g_registryMutex);
        g_threads.insert(this);
    }
    if (QCoreApplication *app = QCoreApplication::instance(); app && g_joinConnectedTo != app) {
        g_joinConnectedTo = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { TBackgroundThread::StopAndJoinAll(); });
    }
}

TBackgroundThread::~TBackgroundThread()
{
    // Normally the thread has ended already (freed on `finished`, or joined at exit).
    Stop();
    wait();
    std::lock_guard lock(g_registryMutex);
    g_threads.erase(this);
}

void TBackgroundThread::StartSelfFreeing()
{
    // A Stop() from another thread may still be running when the thread ends (it aborted the
    // call and is waking the derived layer's waits): the freeing waits for it to finish, since the
    // derived parts are destroyed before ~TBackgroundThread could.
    connect(this, &QThread::finished, this, [this] {
        { std::lock_guard lock(m_stopMutex); }
        deleteLater();
    });
    start();
}

void TBackgroundThread::Stop()
{
    // Held for the whole request: a stop from another thread aborts the call, after which the
    // thread may end and be freed at once; its destructor stops first and so waits for this.
    std::lock_guard lock(m_stopMutex);
    if (!m_steps.Stop())
        return;
    requestInterruption();
    FHTTPRIO->abort();
    WakeForStop();
}

void TBackgroundThread::run()
{
    try {
        while (!Stopped() && WaitForRequest())
            Serve();
    } catch (...) {
        // The thread ends; nothing may escape into Qt.
    }
}

bool TBackgroundThread::WaitForRequest()
{
    if (m_servedOnce)
        return false;
    m_servedOnce = true;
    return true;
}

void TBackgroundThread::Serve()
{
    BeginRequest();
    bool ended = false;
    const auto end = [&] {
        if (!ended) {
            ended = true;
            EndRequest();
        }
    };
    try {
        if (Stopped() || !SyncReadInputs() || Stopped()) {
            end();
            return;
        }
        Poll();
        if (Stopped()) {
            end();
            return;
        }
        SyncDeliverData();
        FCountError = 0;
        end();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        end();
        // A stop aborts the running call; its failure is nobody's business.
        if (Stopped())
            return;
        HandleFailure(failure);
    }
}

TBackgroundThread::TRetry TBackgroundThread::TransportRetry(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ESOAPHTTPException &) {
        return TRetry::Limited(TransportRetryPauseMs);
    } catch (...) {
    }
    return TRetry::Report();
}

TBackgroundThread::TRetry TBackgroundThread::RetryOf(const std::exception_ptr &) const
{
    return TRetry::Report();
}

void TBackgroundThread::HandleFailure(const std::exception_ptr &failure)
{
    const TRetry retry = RetryOf(failure);
    if (retry.pauseMs < 0 || (retry.limited && ++FCountError > TransportRetryLimit)) {
        HandleThreadException(failure);
        return;
    }
    if (Pause(retry.pauseMs))
        RequestAgain();
}

void TBackgroundThread::HandleThreadException(std::exception_ptr failure)
{
    FException = std::move(failure);
    bool silent = false;
    try {
        std::rethrow_exception(FException);
    } catch (const EAbort &) {
        silent = true;
    } catch (...) {
    }
    if (!silent && !Stopped()) {
        try {
            Synchronize([this] {
                if (DeliveryAllowed())
                    DeliverError();
            });
        } catch (...) {
            // The error callback itself failed; there is nobody left to tell.
        }
    }
    FException = nullptr;
}

bool TBackgroundThread::Alive() const
{
    return !Stopped() && OwnerAlive();
}

bool TBackgroundThread::DeliveryAllowed() const
{
    return Alive() && RequestGeneration() == m_stamp;
}

bool TBackgroundThread::Synchronize(const std::function<void()> &step)
{
    return m_steps.Run(step);
}

bool TBackgroundThread::SynchronizeIfAlive(const std::function<void()> &step)
{
    bool ran = false;
    // Alive() is checked on the main thread, where Stop() by the owner and the owner's
    // destruction happen: a step that starts after either is skipped.
    Synchronize([&] {
        if (Alive()) {
            ran = true;
            step();
        }
    });
    return ran && !Stopped();
}

bool TBackgroundThread::SyncReadInputs()
{
    return SynchronizeIfAlive([this] {
        m_stamp = RequestGeneration();
        PrepareRequest();
        ReadInputs();
    });
}

bool TBackgroundThread::SyncDeliverData()
{
    return Synchronize([this] {
        if (DeliveryAllowed())
            DeliverData();
    });
}

bool TBackgroundThread::Pause(int nominalMs)
{
    return m_steps.Pause(mappedDelay(nominalMs));
}
