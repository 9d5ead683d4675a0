#include "ui/BackgroundThread.h"

#include "soap/HTTPRIO.h"
#include "soap/SoapErrors.h"
#include "ui/HappensBefore.h"
#include "ui/SlotGuard.h"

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

TBackgroundThread::TTeardownCheck g_teardownCheck; // main thread

template <class E>
bool IsKind(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

// A failure of the program's own code: an EAbort stays silent, anything else becomes an
// EProgramError with the same message.
std::exception_ptr AsProgramError(const std::exception_ptr &failure)
{
    if (IsKind<EAbort>(failure) || IsKind<EProgramError>(failure))
        return failure;
    return std::make_exception_ptr(EProgramError(ExceptionMessage(failure)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Registry

void TBackgroundThread::SetDelayProvider(TDelayProvider provider)
{
    std::lock_guard lock(g_delayMutex);
    g_delayProvider = std::move(provider);
}

int TBackgroundThread::MappedDelay(int nominalMs)
{
    return mappedDelay(nominalMs);
}

void TBackgroundThread::SetTeardownCheck(TTeardownCheck check)
{
    g_teardownCheck = std::move(check);
}

TBackgroundThread::TTeardownCheck TBackgroundThread::TeardownCheck()
{
    return g_teardownCheck;
}

void TBackgroundThread::StopThreadsOf(const QObject *AOwner)
{
    std::vector<TBackgroundThread *> owned;
    {
        std::lock_guard lock(g_registryMutex);
        for (TBackgroundThread *thread : g_threads)
            if (AOwner && thread->FOwner.data() == AOwner)
                owned.push_back(thread);
    }
    // Threads are freed only in the main thread, so none goes meanwhile.
    for (TBackgroundThread *thread : owned)
        thread->Stop();
}

void TBackgroundThread::CheckStoppedBefore(const QObject *AOwner)
{
    std::vector<TBackgroundThread *> unstopped;
    {
        std::lock_guard lock(g_registryMutex);
        for (TBackgroundThread *thread : g_threads)
            if (AOwner && thread->FOwner.data() == AOwner && !thread->Stopped() && thread->isRunning())
                unstopped.push_back(thread);
    }
    for (TBackgroundThread *thread : unstopped) {
        if (g_teardownCheck)
            g_teardownCheck(AOwner, thread);
        else
            Q_ASSERT_X(false, "TBackgroundThread", "an owner's members went before it stopped its thread");
    }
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
        if (thread->FSteps.InStep())
            continue;
        if (thread->wait(deadline)) {
            zt::HappensAfter(thread); // its run() has returned
            if (thread->FDeliveringErrors > 0)
                thread->FFreePending = true;
            else
                delete thread;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TBackgroundThread

const QByteArray &TBackgroundThread::LastRequestForTests() const
{
    return FHTTPRIO->lastRequest();
}

TBackgroundThread::TBackgroundThread(QObject *AOwner, const QString &AURL, const QString &ANameSpace,
                                     const TTransportOptions &AOptions)
    : FHTTPRIO(std::make_unique<THTTPRIO>(AURL, ANameSpace, AOptions)),
      FOwner(AOwner),
      FHasOwner(AOwner != nullptr)
{
    // The synchronised steps are queued to this object, so it must live in the main thread.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (AOwner)
        connect(AOwner, &QObject::destroyed, this, [this](QObject *owner) { OwnerDestroyed(owner); },
                Qt::DirectConnection);
    {
        std::lock_guard lock(g_registryMutex);
        g_threads.insert(this);
    }
    if (QCoreApplication *app = QCoreApplication::instance(); app && g_joinConnectedTo != app) {
        g_joinConnectedTo = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { TBackgroundThread::StopAndJoinAll<TBackgroundThread>(); });
    }
}

TBackgroundThread::~TBackgroundThread()
{
    // Normally the thread has ended already (freed on `finished`, or joined at exit).
    Stop();
    wait();
    zt::HappensAfter(this);
    std::lock_guard lock(g_registryMutex);
    g_threads.erase(this);
}

void TBackgroundThread::StartSelfFreeing()
{
    // A Stop() from another thread may still be running when the thread ends (it aborted the
    // call and is waking the derived layer's waits): the freeing waits for it to finish, since the
    // derived parts are destroyed before ~TBackgroundThread could.
    connect(this, &QThread::finished, this, [this] {
        zt::HappensAfter(this); // its run() has returned
        { std::lock_guard lock(FStopMutex); }
        FreeWhenIdle();
    });
    start();
}

void TBackgroundThread::FreeWhenIdle()
{
    // An error delivery on the stack (its callback may run a modal box's loop, in which this
    // runs) still uses the object: it is freed when that returns.
    if (FDeliveringErrors > 0)
        FFreePending = true;
    else
        deleteLater();
}

void TBackgroundThread::OwnerDestroyed(const QObject *AOwner)
{
    // ~QObject of the owner: its own destructor has run and its members are gone. A thread it
    // still left running could have reached them until now.
    if (!Stopped() && isRunning()) {
        if (g_teardownCheck)
            g_teardownCheck(AOwner, this);
        else
            Q_ASSERT_X(false, "TBackgroundThread", "an owner was destroyed before it stopped its thread");
    }
    Stop();
}

void TBackgroundThread::Stop()
{
    // Held for the whole of Stop(): a stop from another thread aborts the call, after which the
    // thread may end and be freed at once; its destructor stops first and so waits for this.
    std::lock_guard lock(FStopMutex);
    if (!FSteps.Stop())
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
        // The thread ends (nothing may escape into Qt), but not silently: the owner hears of it
        // as of any failure.
        if (!Stopped())
            PostError(AsProgramError(std::current_exception()), true);
    }
    // The thread's last touch of the object: whoever sees it ended (wait(), `finished`) may free it.
    zt::HappensBefore(this);
}

bool TBackgroundThread::WaitForRequest()
{
    if (FServedOnce)
        return false;
    FServedOnce = true;
    return true;
}

void TBackgroundThread::Serve()
{
    std::exception_ptr failure;
    std::exception_ptr endFailure;
    try {
        // The running report is the main thread's code.
        try {
            BeginRequest();
        } catch (...) {
            std::rethrow_exception(AsProgramError(std::current_exception()));
        }
        if (!Stopped() && SyncReadInputs() && !Stopped()) {
            Poll();
            if (!Stopped()) {
                SyncDeliverData();
                FCountError = 0;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        EndRequest();
    } catch (...) {
        endFailure = AsProgramError(std::current_exception());
    }
    // A stop aborts the running call; its failure is nobody's business.
    if (Stopped())
        return;
    if (failure)
        HandleFailure(failure);
    if (endFailure)
        HandleThreadException(endFailure);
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
    // The program's own fault: retrying the request would not mend it.
    if (IsKind<EProgramError>(failure)) {
        HandleThreadException(failure);
        return;
    }
    const TRetry retry = RetryOf(failure);
    // The count is the thread's, not the question's: it goes back to 0 only when a request
    // succeeds, so a list asked anew at every poll that keeps failing is still reported.
    if (retry.pauseMs < 0 || (retry.limited && ++FCountError > TransportRetryLimit)) {
        HandleThreadException(failure);
        return;
    }
    if (PauseBeforeRetry(retry.pauseMs))
        RequestAgain();
}

bool TBackgroundThread::PauseBeforeRetry(int nominalMs)
{
    return Pause(nominalMs);
}

void TBackgroundThread::HandleThreadException(std::exception_ptr failure)
{
    if (!failure || IsKind<EAbort>(failure) || Stopped())
        return;
    // The program's own fault is not an answer to a question: the owner hears of it whatever it
    // asks by then (a failure at the start of a request carries the previous one's stamp).
    const bool programError = IsKind<EProgramError>(failure);
    PostError(std::move(failure), programError);
}

void TBackgroundThread::PostError(std::exception_ptr failure, bool AAnyQuestion)
{
    const quint64 stamp = FStamp;
    // Queued to this object: dropped when it is freed first (it was stopped then).
    QMetaObject::invokeMethod(
        this,
        zt::QueuedCall([this, failure, stamp, AAnyQuestion] {
            if (!Alive() || (!AAnyQuestion && RequestGeneration() != stamp))
                return;
            ++FDeliveringErrors;
            const std::exception_ptr outer = FException; // a delivery that runs inside another's box
            FException = failure;
            try {
                DeliverError();
            } catch (...) {
                // The error callback itself failed; there is nobody left to tell.
            }
            FException = outer;
            if (--FDeliveringErrors == 0 && FFreePending)
                deleteLater();
        }),
        Qt::QueuedConnection);
}

bool TBackgroundThread::Alive() const
{
    return !Stopped() && OwnerAlive();
}

bool TBackgroundThread::DeliveryAllowed() const
{
    return Alive() && RequestGeneration() == FStamp;
}

bool TBackgroundThread::Synchronize(const std::function<void()> &step)
{
    return FSteps.Run(step);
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
    FStamp = AskedQuestion();
    bool current = false;
    return SynchronizeIfAlive([this, &current] {
        // Asked before a clear or a newer question: nobody wants its answer any more.
        if (RequestGeneration() != FStamp)
            return;
        current = true;
        // The inputs are the owner's code too: what it throws is a program error, reported
        // whatever the owner asks next, and never retried.
        try {
            PrepareRequest();
            ReadInputs();
        } catch (...) {
            std::rethrow_exception(AsProgramError(std::current_exception()));
        }
    }) && current;
}

bool TBackgroundThread::SyncDeliverData()
{
    return Synchronize([this] {
        if (!DeliveryAllowed())
            return;
        // The delivery is the owner's code: what it throws is a program error, not a failure of
        // the request.
        try {
            DeliverData();
        } catch (...) {
            std::rethrow_exception(AsProgramError(std::current_exception()));
        }
    });
}

bool TBackgroundThread::Pause(int nominalMs)
{
    return FSteps.Pause(mappedDelay(nominalMs));
}
