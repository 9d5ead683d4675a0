#pragma once

// The one shape of every background thread of the client: a thread with its own SOAP client that
// serves requests and talks to the main thread only through synchronised steps.
//
// One request ("serve") is, in this order:
//   1. BeginRequest()                         worker thread (layers: running counter and report)
//   2. PrepareRequest() and ReadInputs()      main thread, one step; the request is stamped here
//   3. Poll()                                 worker thread: the server calls, into own objects
//   4. DeliverData()                          main thread, only while the thread is alive and the
//                                             stamp is still the owner's current generation
//   5. EndRequest()                           worker thread
// A failure in 2-4 goes to RetryOf(): a retry pauses and asks for the request again
// (RequestAgain()); anything else goes to HandleThreadException(), which delivers it through
// DeliverError() (main thread, same conditions as DeliverData) unless it is an EAbort.
//
// Requests come from WaitForRequest(): by default the thread serves once and ends; the worker
// layer waits on its owner's event instead.
//
// Generation stamps: the owner numbers its questions (RequestGeneration(), main thread). The
// number current when the inputs are read is the request's stamp; an answer (data or error)
// whose stamp is no longer current is dropped, since the owner has asked a newer question.
//
// Life: construct with `new` in the main thread and start with StartThread<T>(...) (never before
// the object is complete); the thread frees itself when it ends. Stop() (any thread, never blocks)
// aborts the running call and drops every later step; destroying the owner does the same. A
// running thread is never deleted: stop it and it goes by itself.

#include "soap/Transport.h"
#include "ui/MainThreadSteps.h"

#include "Exception.h"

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

class TBackgroundThread : public QThread
{
public:
    ~TBackgroundThread() override;

    // Stop request: sets the stop flag, aborts the running server call and drops every step not
    // yet begun on the main thread. Never blocks; any thread; any number of times.
    void Stop();
    bool Stopped() const { return m_steps.Stopped(); }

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

    // Stops every live thread of kind T (every kind for TBackgroundThread) and waits for each to
    // end, then frees it; a thread that has not ended `timeoutMs` after the stop (a name lookup
    // the transport cannot interrupt) is left to end and free itself: it no longer touches
    // anything but itself. Main thread only, not from inside a step. Run at aboutToQuit.
    template <class T = TBackgroundThread>
    static void StopAndJoinAll(int timeoutMs = DefaultJoinTimeoutMs)
    {
        JoinAllIf([](TBackgroundThread *t) { return dynamic_cast<T *>(t) != nullptr; }, timeoutMs);
    }
    // Threads of kind T created and not yet freed.
    template <class T = TBackgroundThread>
    static int LiveCount()
    {
        return CountIf([](TBackgroundThread *t) { return dynamic_cast<T *>(t) != nullptr; });
    }
    static constexpr int DefaultJoinTimeoutMs = 5000;

    // Maps the nominal pause of a retry (ms) to the pause actually waited. Tests shorten pauses
    // with it (and can record them); nullptr restores the nominal pauses.
    using TDelayProvider = std::function<int(int nominalMs)>;
    static void SetDelayProvider(TDelayProvider provider);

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
    // Keeps the failure in FException and runs DeliverError in the main thread, unless it is an
    // EAbort; clears FException.
    virtual void HandleThreadException(std::exception_ptr failure);

    // --- main thread ---
    virtual void PrepareRequest() {}
    virtual void ReadInputs() {}
    virtual void DeliverData() {}
    // FException holds the failure.
    virtual void DeliverError() {}
    // The owner's current question number (see above). Default: always 0, nothing is stale.
    virtual quint64 RequestGeneration() const { return 0; }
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

    // Main thread: the owner lives and no stop was requested.
    bool Alive() const;
    bool OwnerAlive() const { return !m_hasOwner || !m_owner.isNull(); }
    // Main thread: alive, and the request's stamp is the owner's current generation.
    bool DeliveryAllowed() const;

    THTTPRIO &HTTPRIO() { return *FHTTPRIO; }

    std::exception_ptr FException;
    int FCountError = 0; // limited failures in a row

private:
    void run() final;
    void Serve();
    void HandleFailure(const std::exception_ptr &failure);
    void StartSelfFreeing();

    static void JoinAllIf(const std::function<bool(TBackgroundThread *)> &pick, int timeoutMs);
    static int CountIf(const std::function<bool(TBackgroundThread *)> &pick);

    std::unique_ptr<THTTPRIO> FHTTPRIO;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    bool m_servedOnce = false;
    quint64 m_stamp = 0; // main thread only
    std::mutex m_stopMutex;
    TMainThreadSteps m_steps{this};
};

template <class T, class... Args>
QPointer<T> StartThread(Args &&...args)
{
    T *thread = new T(std::forward<Args>(args)...);
    thread->StartSelfFreeing();
    return QPointer<T>(thread);
}
