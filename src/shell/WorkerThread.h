#pragma once

// The shape every background request of the shell and the bid views runs in: a thread woken by
// its owner's auto-reset event, with its own SOAP client and its own copy of the SOAP header,
// that talks to the main thread only through synchronised steps and three callbacks.
//
// A worker:
//   - derives from TWorkerThread, is `final`, calls Start() as the last statement of its
//     constructor (the thread must not run before the object is complete) and Terminate(); wait();
//     in its destructor (the thread body uses its members); is created in the main thread;
//   - implements Execute() (the thread body) and DeliverData() (calls its data callback; runs in
//     the main thread and only while delivery is allowed); overrides ReadInputs() when it has
//     inputs (copy the owner's request fields into its own members; main thread);
//   - receives into objects of its own; the main thread copies them into shared objects inside
//     DeliverData, so nothing shared is written from two threads.
//
// An owner:
//   - creates the event (std::make_shared<TEvent>()), creates the worker with it and keeps both,
//     the worker in a QPointer (the worker frees itself when it ends);
//   - requests work with event->SetEvent(); requests made while one runs collapse into one more;
//   - stops it with worker->Terminate() (never blocks; aborts a running server call). A worker
//     also stops by itself when its owner object is destroyed. Nothing reaches the callbacks
//     once the owner is gone; the data and error callbacks are not called once it was stopped.
//
// At program exit TerminateAndJoinAll() joins every live worker (connected to aboutToQuit).

#include "soap/Transport.h"
#include "shell/ZemoServerIntf.h"
#include "ui/MainThreadSteps.h"

#include "Exception.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class THTTPRIO;

// The silent exception: stops the current step, never reported.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Операция прервана")) {}
};

// An auto-reset event: SetEvent lets exactly one WaitFor through (or the next one, when nobody
// waits), and any number of SetEvent calls before that collapse into one.
class TEvent
{
public:
    TEvent() = default;
    TEvent(const TEvent &) = delete;
    TEvent &operator=(const TEvent &) = delete;

    void SetEvent();
    void ResetEvent();
    // Waits until the event is set and resets it; returns false on time-out (timeoutMs < 0: no
    // limit) or when the event was closed.
    bool WaitFor(int timeoutMs = -1);
    // Wakes every waiter for good; later SetEvent calls do nothing.
    void Close();
    bool IsClosed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
    bool m_closed = false;
};

using TEventPtr = std::shared_ptr<TEvent>;

// Error callback: gets the failure (ESOAPHTTPException, ERemotableException, EServerError, ...).
using TCallBackErrorThreadProcedure = std::function<void(const std::exception &ErrorExc)>;
// Running callback: the worker's running counter (1 while a request is in progress, else 0).
using TCallBackThreadIsRunningProcedure = std::function<void(int AIsRunning)>;

class TWorkerThread : public QThread
{
public:
    ~TWorkerThread() override;

    // Stop request: sets the termination flag, wakes the worker wherever it waits and aborts its
    // server call. Never blocks; callable from any thread, any number of times.
    void Terminate();
    bool Terminated() const { return m_steps.Stopped(); }

    // The running counter as last changed by the worker thread.
    int RunningCount() const { return FRunning.load(); }

    // Terminates every live worker and waits for each to end, then frees it. Main thread only;
    // not from inside a worker callback. Connected to QCoreApplication::aboutToQuit.
    static void TerminateAndJoinAll();
    // Number of workers alive (created and not yet freed).
    static int LiveCount();

    // Maps the nominal pause of a retry (ms) to the pause actually waited. Tests shorten pauses
    // with it (and can record them); nullptr restores the nominal pauses.
    using TDelayProvider = std::function<int(int nominalMs)>;
    static void SetDelayProvider(TDelayProvider provider);

protected:
    // AEvent: the owner's wake-up event, handed over (the worker closes it when destroyed).
    // AServerURL, AOptions: for the worker's own SOAP client. ASoapHeader: the shared header,
    // read only in CopyTraderHeader (main thread); it must outlive the owner.
    // AOwner: deliveries are dropped once it is destroyed, and its destruction stops the worker
    // (may be nullptr: then only the stop request guards deliveries).
    TWorkerThread(TEventPtr AEvent, const QString &AServerURL, const TTransportOptions &AOptions,
                  const TTraderHeader *ASoapHeader, TCallBackThreadIsRunningProcedure ARunning,
                  TCallBackErrorThreadProcedure AError, QObject *AOwner);

    // Starts the thread; the worker frees itself when it ends. Call last in the final class's
    // constructor.
    void Start();

    // The thread body. Exceptions escaping it end the thread silently.
    virtual void Execute() = 0;

    // --- synchronised steps: run in the main thread while the worker waits ---
    // Copies the shared header's fields into FLocalHeader.
    virtual void CopyTraderHeader();
    // Copies the owner's current request values into the worker (workers with inputs).
    virtual void ReadInputs() {}
    // Calls the data callback. Called only while the owner lives and no stop was requested.
    virtual void DeliverData() = 0;
    // Calls the running callback with the counter (owner alive only).
    void ReportRunning();
    // Calls the error callback with FException (owner alive and no stop requested only).
    void DeliverError();

    // --- called by the worker thread ---
    // Runs `step` in the main thread and waits for it. Returns false, without running it, when a
    // stop was requested before the main thread took it up. An exception thrown by the step is
    // rethrown here, in the worker thread.
    bool Synchronize(const std::function<void()> &step);
    bool SyncCopyTraderHeaderAndInputs(); // CopyTraderHeader, then ReadInputs, in one step
    bool SyncDeliverData();
    // Reports the counter; once a stop was requested the report is posted without waiting.
    void SyncReportRunning();
    // Waits on FEvent; false when a stop was requested (then the worker leaves).
    bool WaitForRequest();
    // Waits the (provider-mapped) pause; false when a stop was requested meanwhile.
    bool Pause(int nominalMs);
    void CountUp() { ++FRunning; }
    void CountDown() { --FRunning; }
    // Keeps the exception in FException and, unless it is an EAbort, runs DeliverError.
    void HandleThreadException(std::exception_ptr e);
    // Transport-failure retry of the polling workers: counts the failure; while at most five
    // occurred in a row, pauses 5 s, sets the event (the next pass retries) and returns true;
    // otherwise returns false and the caller reports it. Reset FCountError after a success.
    bool RetryTransportFailure();

    // The worker's own SOAP client and header; used by the worker thread only (abort excepted).
    THTTPRIO &HTTPRIO() { return *FHTTRIO; }
    // Hands the header copy to the SOAP client for its next call.
    void SendSOAPHeader();

    TEventPtr FEvent;
    TTraderHeader FLocalHeader;
    const TTraderHeader *FGlobalHeader = nullptr;
    int FCountError = 0;
    std::exception_ptr FException;

private:
    void run() final;
    bool OwnerAlive() const;
    bool DeliveryAllowed() const { return OwnerAlive() && !Terminated(); }

    std::unique_ptr<THTTPRIO> FHTTRIO;
    TCallBackThreadIsRunningProcedure FCallBackThreadIsRunningProcedure;
    TCallBackErrorThreadProcedure FCallBackErrorThreadProcedure;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    std::atomic<int> FRunning{0};

    TMainThreadSteps m_steps{this}; // the synchronised steps, the pauses and the stop flag
};
