#include "services/ServiceThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <set>
#include <vector>

namespace {

std::mutex g_registryMutex;
std::set<TServiceThread *> g_workers;
QPointer<QCoreApplication> g_joinConnectedTo;

} // namespace

TServiceThread::TServiceThread(QObject *AOwner, const QString &ANameSpace, const TTransportOptions &AOptions,
                               const QString &ASystemProxy)
    : FHTTPRIO(std::make_unique<THTTPRIO>(QString(), ANameSpace, AOptions)),
      FOptions(AOptions),
      FSystemProxy(ASystemProxy),
      m_owner(AOwner),
      m_hasOwner(AOwner != nullptr)
{
    if (AOwner)
        connect(AOwner, &QObject::destroyed, this, [this] { Cancel(); }, Qt::DirectConnection);
    {
        std::lock_guard lock(g_registryMutex);
        g_workers.insert(this);
    }
    if (QCoreApplication *app = QCoreApplication::instance(); app && g_joinConnectedTo != app) {
        g_joinConnectedTo = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { TServiceThread::CancelAndJoinAll(); });
    }
}

TServiceThread::~TServiceThread()
{
    // Normally the thread has ended already (freed on `finished`, or joined at exit).
    Cancel();
    wait();
    std::lock_guard lock(g_registryMutex);
    g_workers.erase(this);
}

void TServiceThread::Start()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TServiceThread::run()
{
    try {
        Execute();
    } catch (...) {
        try {
            HandleThreadException(std::current_exception());
        } catch (...) {
            // Nothing may escape into Qt; there is nobody left to tell.
        }
    }
}

void TServiceThread::Cancel()
{
    if (!m_steps.Stop())
        return;
    requestInterruption();
    FHTTPRIO->abort();
}

bool TServiceThread::Alive() const
{
    return !Cancelled() && (!m_hasOwner || !m_owner.isNull());
}

bool TServiceThread::Synchronize(const std::function<void()> &step)
{
    // Alive() is checked on the main thread, where Cancel() and the owner's destruction happen:
    // a step that starts after either is skipped.
    return m_steps.Run([this, step] {
        if (Alive())
            step();
    }) && !Cancelled();
}

void TServiceThread::UseProxy(const QString &AProxy, const QString &AProxyUserName, const QString &AProxyPassword)
{
    FHTTPRIO->setOptions(ServiceTransportOptions(FOptions, AProxy, AProxyUserName, AProxyPassword, FSystemProxy));
}

bool TServiceThread::SyncReadInputs()
{
    return Synchronize([this] { ReadInputs(); });
}

bool TServiceThread::SyncDeliverData()
{
    return Synchronize([this] { DeliverData(); });
}

void TServiceThread::HandleThreadException(std::exception_ptr error)
{
    FException = std::move(error);
    if (!Cancelled()) {
        try {
            Synchronize([this] { DeliverError(); });
        } catch (...) {
            // The error callback itself failed; there is nobody left to tell.
        }
    }
    FException = nullptr;
}

int TServiceThread::LiveCount()
{
    std::lock_guard lock(g_registryMutex);
    return static_cast<int>(g_workers.size());
}

void TServiceThread::CancelAndJoinAll(int timeoutMs)
{
    std::vector<TServiceThread *> workers;
    {
        std::lock_guard lock(g_registryMutex);
        workers.assign(g_workers.begin(), g_workers.end());
    }
    for (TServiceThread *worker : workers)
        worker->Cancel();
    for (TServiceThread *worker : workers) {
        // A worker whose step is on the main thread's stack cannot end before that step returns.
        if (worker->m_steps.InStep())
            continue;
        // The aborted call ends within a tenth of a second; a worker stuck longer (a name lookup
        // the transport cannot interrupt) is left to end on its own: it no longer touches anything
        // but itself.
        if (worker->wait(QDeadlineTimer(timeoutMs)))
            delete worker;
    }
}

TTransportOptions ServiceTransportOptions(TTransportOptions base, const QString &proxy, const QString &proxyUser,
                                          const QString &proxyPassword, const QString &systemProxy)
{
    const QString own = proxy.trimmed();
    base.proxy = own.isEmpty() ? systemProxy.trimmed() : own;
    base.proxyUser = proxyUser;
    base.proxyPassword = proxyPassword;
    return base;
}
