#pragma once

// The one shape of every background thread of the client: a thread with its own SOAP client that
// serves requests and talks to the main thread only through synchronised steps.
//
// One request ("serve") is, in this order:
//   1. BeginRequest()                         worker thread (layers: running counter and report)
//   2. PrepareRequest() and ReadInputs()      main thread, one step, only while the question
//                                             the request was asked for is still current
//   3. Poll()                                 worker thread: the server calls, into own objects
//   4. DeliverData()                          main thread, only while the thread is alive and the
//                                             stamp is still the owner's current generation
//   5. EndRequest()                           worker thread
// A failure in 2-4 goes to RetryOf(): a retry pauses and asks for the request again
// (RequestAgain()); anything else goes to HandleThreadException(), which delivers it through
// DeliverError() (main thread, same conditions as DeliverData) unless it is an EAbort. What the
// main thread's own code throws in 1, 2 or 4 is a program error (below).
//
// Requests come from WaitForRequest(): by default the thread serves once and ends; the worker
// layer waits on its owner's event instead.
//
// Generation stamps: the owner numbers its questions (RequestGeneration(), main thread). The
// request's stamp is the question it was asked for (AskedQuestion(): the number current when the
// owner asked, not when the inputs are read, since the input step may be queued behind a clear).
// A request whose question is no longer current when its inputs would be read is not made; an
// answer (data or error) whose stamp is no longer current is dropped, since the owner has asked
// a newer question or emptied what the answer would fill.
//
// A failure's pause ends early when the owner asks a new question: the new question runs at once
// and counts its own failures; the answer to the old one is no longer wanted. A retry asked once
// the owner has moved on (a new question or a clear came between the pause's end and the retry)
// is dropped: it never takes the place of the newer question.
//
// Errors reach the owner after the step that found them has returned: DeliverError() runs from a
// call posted to the main thread, so an error callback that opens a modal box never holds the
// thread inside a step (where it could be neither stopped nor joined). An exception thrown by the
// main thread's own code in a step (the inputs, the delivery, the running report) is the
// program's fault, not the server's: it is reported at once as an EProgramError and never
// retried, and reaches the owner whatever question is current by then. Whatever else ends the
// thread's loop, other than a stop, is reported the same way.
//
// Life: construct with `new` in the main thread and start with StartThread<T>(...) (never before
// the object is complete); the thread frees itself when it ends. Stop() (any thread, never blocks)
// aborts the running call and drops every later step. A running thread is never deleted: stop it
// and it goes by itself.
//
// The teardown rule: an owner stops its threads in its own destructor, before its members go.
// Destroying the owner stops them too, but only in ~QObject, after the owner's members are gone;
// the base checks the rule there and reports an owner that left it to that safety net (see
// SetTeardownCheck: an assertion in debug builds).

#include "soap/Transport.h"
#include "ui/MainThreadSteps.h"

#include "Exception.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class THTTPRIO;

// The silent exception: stops the current step, never reported.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Операция прервана")) {}
};

// A failure of the program's own code run in a step (not of the server or the connection): never
// retried, reported with the original message.
class EProgramError : public Exception
{
public:
    using Exception::Exception;
};

class TBackgroundThread : public QThread
{
public:
    ~TBackgroundThread() override;

    // Stop request: sets the stop flag, aborts the running server call and drops every step not
    // yet begun on the main thread. Never blocks; any thread; any number of times.
    void Stop();
    bool Stopped() const { return FSteps.Stopped(); }

    // What a failed request leads to. A negative pause: reported at once.
    struct TRetry
    {
        int pauseMs = -1;
        bool limited = false; // counts toward TransportRetryLimit failures in a row

        static TRetry Report() { return {}; }
        static TRetry Limited(int ms) { return {ms, true}; }
        static TRetry Unlimited(int ms) { return {ms, false}; }
    };
    // The transport rule of the polling workers: five failures in a row are retried 5 s apart, the
    // sixth is reported, and so is every further one until a request succeeds.
    static constexpr int TransportRetryLimit = 5;
    static constexpr int TransportRetryPauseMs = 5000;
    // TRetry::Limited(TransportRetryPauseMs) for a transport failure, else Report().
    static TRetry TransportRetry(const std::exception_ptr &failure);

    // The kind is always named, here and in the counts below (TBackgroundThread for every kind), so
    // that no call through a derived class's name quietly means every kind.
    //
    // Stops every live thread of kind T and waits for each to
    // end, then frees it; a thread that has not ended `timeoutMs` after the stop (a name lookup
    // the transport cannot interrupt) is left to end and free itself: it no longer touches
    // anything but itself. Main thread only, not from inside a step. Run at aboutToQuit.
    template <class T>
    static void StopAndJoinAll(int timeoutMs = DefaultJoinTimeoutMs)
    {
        JoinAllIf([](TBackgroundThread *t) { return dynamic_cast<T *>(t) != nullptr; }, timeoutMs);
    }
    // Stops every live thread owned by AOwner (Stop(); never blocks). Main thread. An owner that
    // does not keep its threads' pointers calls it in its destructor (the teardown rule).
    static void StopThreadsOf(const QObject *AOwner);

    // For an owner's base class, in its destructor: the derived class's members are gone by then,
    // so a thread of AOwner's still running unstopped broke the teardown rule and is reported to
    // the teardown check (it is not stopped here). Main thread.
    static void CheckStoppedBefore(const QObject *AOwner);

    // Threads of kind T created and not yet freed.
    template <class T>
    static int LiveCount()
    {
        return CountIf([](TBackgroundThread *t) { return dynamic_cast<T *>(t) != nullptr; });
    }
    // Threads of kind T whose thread has not ended yet.
    template <class T>
    static int RunningCount()
    {
        return CountIf([](TBackgroundThread *t) { return dynamic_cast<T *>(t) != nullptr && !t->isFinished(); });
    }
    static constexpr int DefaultJoinTimeoutMs = 5000;

    // For tests: what the thread's SOAP client keeps of its last call (THTTPRIO::lastRequest).
    // Main thread, while no call runs (from a step the thread posted, or once it has ended).
    const QByteArray &LastRequestForTests() const;

    // Maps the nominal pause of a retry (ms) to the pause actually waited. Tests shorten pauses
    // with it (and can record them); nullptr restores the nominal pauses.
    using TDelayProvider = std::function<int(int nominalMs)>;
    static void SetDelayProvider(TDelayProvider provider);

    // Called (main thread) when an owner is destroyed while a thread of its own still runs
    // unstopped: the owner broke the teardown rule. nullptr restores the default, an assertion in
    // debug builds. Tests install one that fails the test.
    using TTeardownCheck = std::function<void(const QObject *AOwner, const TBackgroundThread *AThread)>;
    static void SetTeardownCheck(TTeardownCheck check);
    static TTeardownCheck TeardownCheck();

    // Starts a thread made with `new T(args...)`; the returned pointer turns null when it is freed.
    template <class T, class... Args>
    friend QPointer<T> StartThread(Args &&...args);

protected:
    // AOwner: its destruction stops the thread, and steps run only while it lives (nullptr: only
    // the stop guards them). AURL, ANameSpace, AOptions: the thread's own SOAP client.
    TBackgroundThread(QObject *AOwner, const QString &AURL, const QString &ANameSpace,
                      const TTransportOptions &AOptions);

    // --- worker thread ---
    // The server calls of one request, on HTTPRIO(), into the thread's own objects. Returning
    // while Stopped() delivers nothing.
    virtual void Poll() = 0;
    // Waits for the next request; false ends the thread. Default: one request, then the end.
    virtual bool WaitForRequest();
    virtual void BeginRequest() {}
    virtual void EndRequest() {}
    // How a failure is treated (worker thread). Default: reported.
    virtual TRetry RetryOf(const std::exception_ptr &failure) const;
    // After a retry's pause: asks for the request once more (layers with an event set it).
    virtual void RequestAgain() {}
    // The pause before a retry (nominal ms); true when the request is to be made again, false when
    // a stop or a new question came first. Default: Pause().
    virtual bool PauseBeforeRetry(int nominalMs);
    // Unless it is an EAbort: has DeliverError run in the main thread with the failure in
    // FException, after the current step (see above), while the thread is alive and the request's
    // stamp still current.
    virtual void HandleThreadException(std::exception_ptr failure);

    // --- main thread ---
    virtual void PrepareRequest() {}
    virtual void ReadInputs() {}
    virtual void DeliverData() {}
    // FException holds the failure. Runs from a posted call, not inside a step: the thread may
    // have gone on meanwhile, so only FException and the callbacks may be used.
    virtual void DeliverError() {}
    // The owner's current question number (see above). Default: always 0, nothing is stale.
    virtual quint64 RequestGeneration() const { return 0; }
    // The question the request being begun was asked for (worker thread, read before the input
    // step). Default: the current one.
    virtual quint64 AskedQuestion() const { return RequestGeneration(); }
    // Called by Stop() (any thread) after the flag is set: wake whatever the thread waits on.
    virtual void WakeForStop() {}

    // --- helpers for the worker thread ---
    // Runs `step` in the main thread and waits for it; false, without running it, when the stop
    // came before the main thread took it up. An exception thrown by the step is rethrown here.
    bool Synchronize(const std::function<void()> &step);
    // The same, but the step is skipped (and false returned) unless the thread is alive then.
    bool SynchronizeIfAlive(const std::function<void()> &step);
    bool SyncReadInputs();
    bool SyncDeliverData();
    // Waits the (provider-mapped) pause; false when a stop came meanwhile.
    bool Pause(int nominalMs);
    // The pause a nominal one maps to (see SetDelayProvider).
    static int MappedDelay(int nominalMs);
    // The stamp of the request being served (worker thread, after its input step).
    quint64 RequestStamp() const { return FStamp; }

    // Main thread: the owner lives and no stop was requested.
    bool Alive() const;
    bool OwnerAlive() const { return !FHasOwner || !FOwner.isNull(); }
    // Main thread: alive, and the request's stamp is the owner's current generation.
    bool DeliveryAllowed() const;

    THTTPRIO &HTTPRIO() { return *FHTTPRIO; }

    std::exception_ptr FException; // main thread, while DeliverError runs
    int FCountError = 0; // limited failures in a row of the current question

private:
    void run() final;
    void Serve();
    void HandleFailure(const std::exception_ptr &failure);
    void StartSelfFreeing();
    // Posts DeliverError for `failure` (see HandleThreadException). AAnyQuestion: also when the
    // owner has asked a newer question since (the thread's loop itself failed).
    void PostError(std::exception_ptr failure, bool AAnyQuestion);
    void OwnerDestroyed(const QObject *AOwner);
    // Frees the object now, or once the posted error delivery running on the stack has returned.
    void FreeWhenIdle();

    static void JoinAllIf(const std::function<bool(TBackgroundThread *)> &pick, int timeoutMs);
    static int CountIf(const std::function<bool(TBackgroundThread *)> &pick);

    std::unique_ptr<THTTPRIO> FHTTPRIO;
    QPointer<QObject> FOwner;
    bool FHasOwner = false;
    bool FServedOnce = false;
    quint64 FStamp = 0; // worker thread: written before the input step, which reads it
    quint64 FCountStamp = 0; // worker thread: the question FCountError counts for
    int FDeliveringErrors = 0; // main thread: posted error deliveries on the stack
    bool FFreePending = false; // main thread: free once they have returned
    std::mutex FStopMutex;
    TMainThreadSteps FSteps{this};
};

template <class T, class... Args>
QPointer<T> StartThread(Args &&...args)
{
    T *thread = new T(std::forward<Args>(args)...);
    thread->StartSelfFreeing();
    return QPointer<T>(thread);
}
