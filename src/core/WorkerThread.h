#pragma once

// The shape every background request of the shell and the bid views runs in: a thread woken by
// its owner's auto-reset event, with its own SOAP client and its own copy of the SOAP header,
// that talks to the main thread only through synchronised steps and three callbacks. A thin
// layer on TBackgroundThread (ui/BackgroundThread.h), which holds the request loop.
//
// A worker:
//   - derives from TWorkerThread and implements Poll() (worker thread: the server calls, into
//     objects of its own) and DeliverData() (main thread: calls its data callback, copying into
//     shared objects there, so nothing shared is written from two threads); overrides
//     ReadInputs() when it has inputs (main thread: copy the owner's request fields);
//   - overrides RetryOf() when it retries (TransportRetry() is the polling workers' rule);
//   - takes what differs between the current and the third period as a constructor parameter
//     rather than being written twice;
//   - is made with StartThread<TMyWorker>(...) in the main thread; it needs no destructor.
//
// An owner:
//   - creates the event (std::make_shared<TEvent>()), starts the worker with it and keeps both,
//     the worker in a QPointer (the worker frees itself when it ends);
//   - asks a new question with event->RequestNew() after changing the inputs (an answer to an
//     older question is then dropped, and a retry pause of the old one ends), or repeats the same
//     one with event->SetEvent(); requests made while one runs collapse into one more;
//   - after emptying what the worker fills (a clear), calls event->Invalidate(): whatever is on
//     its way is dropped, and the worker is not woken;
//   - stops it with worker->Stop() (never blocks; aborts a running server call) in its own
//     destructor: the teardown rule of TBackgroundThread. A worker also stops by itself when its
//     owner object is destroyed, but only in ~QObject, and that is reported as a broken rule.
//     Nothing reaches the callbacks once the owner is gone; the data and error callbacks are not
//     called once it was stopped. The error callback runs after the worker's step has returned,
//     so it may open a modal box.
//
// Without an event (nullptr) the worker serves one request at once and ends.
// At program exit every live thread is stopped and joined (TBackgroundThread, at aboutToQuit).

#include "soap/Transport.h"
#include "core/ZemoServerIntf.h"
#include "ui/BackgroundThread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class TAppSettings;

// An auto-reset event: SetEvent lets exactly one WaitFor through (or the next one, when nobody
// waits), and any number of SetEvent calls before that collapse into one. It also numbers the
// owner's questions: RequestNew() starts a new one, and each setting of the event remembers the
// question current when it was asked, so that a request woken by it is stamped with that question
// however late its inputs are read (a clear in between makes it stale).
class TEvent
{
public:
    TEvent() = default;
    TEvent(const TEvent &) = delete;
    TEvent &operator=(const TEvent &) = delete;

    // Asks the current question (again).
    void SetEvent();
    // Asks question AQuestion again (a retry of it), only while it is still the current one: once
    // the owner has asked a newer question or cleared, nothing is set, so a newer question already
    // waiting is never replaced.
    void SetEventFor(quint64 AQuestion);
    void ResetEvent();
    // Waits until the event is set and resets it; returns false on time-out (timeoutMs < 0: no
    // limit) or when the event was closed. AQuestion, when given, receives the question of the
    // latest setting.
    bool WaitFor(int timeoutMs = -1, quint64 *AQuestion = nullptr);
    // Wakes every waiter for good; later SetEvent calls do nothing.
    void Close();
    bool IsClosed() const;

    // The owner changed its question: answers to older ones are dropped. Sets the event.
    void RequestNew();
    // Answers to every question asked so far are dropped, without a request (the owner emptied
    // what they would fill).
    void Invalidate();
    quint64 Generation() const { return m_generation.load(); }
    // Waits up to timeoutMs until the generation is no longer AFrom, the event is closed or
    // AStopped() holds (checked whenever the event is set); true when the time ran out first.
    // Leaves the event as it is.
    bool WaitWhileQuestion(quint64 AFrom, int timeoutMs, const std::function<bool()> &AStopped);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
    bool m_closed = false;
    std::atomic<quint64> m_generation{0};
    quint64 m_asked = 0; // the question of the latest setting
};

using TEventPtr = std::shared_ptr<TEvent>;

// Error callback: gets the failure (ESOAPHTTPException, ERemotableException, EServerError, ...).
using TCallBackErrorThreadProcedure = std::function<void(const std::exception &ErrorExc)>;
// Running callback: the worker's running counter (1 while a request is in progress, else 0).
using TCallBackThreadIsRunningProcedure = std::function<void(int AIsRunning)>;

// Where a worker's calls go: the trading server's address, the transport options of its own SOAP
// client, and the shared header it copies (read only in CopyTraderHeader, main thread; it must
// outlive the owner).
struct TWorkerConnection
{
    QString ServerURL;
    TTransportOptions Options;
    const TTraderHeader *SoapHeader = nullptr;

    // The settings' server address and options (none without settings).
    static TWorkerConnection From(const TAppSettings *AAppSettings, const TTraderHeader *ASoapHeader);
};

class TWorkerThread : public TBackgroundThread
{
public:
    ~TWorkerThread() override;

    // The stop is TBackgroundThread's Stop(), which also wakes the worker from its event.

    // The requests in progress, as last counted by the worker thread (1 while one runs, else 0);
    // not the threads' count, which is TBackgroundThread::RunningCount<T>().
    int RunningRequests() const { return FRunning.load(); }

protected:
    // AEvent: the owner's wake-up event, handed over (the worker closes it when destroyed);
    // nullptr: one request at once, then the end. AOwner: deliveries are dropped once it is
    // destroyed, and its destruction stops the worker (may be nullptr: then only the stop
    // request guards deliveries).
    TWorkerThread(TEventPtr AEvent, const TWorkerConnection &AConnection, TCallBackThreadIsRunningProcedure ARunning,
                  TCallBackErrorThreadProcedure AError, QObject *AOwner);

    // Copies the shared header's fields into FLocalHeader (main thread, before ReadInputs).
    virtual void CopyTraderHeader();
    // Hands the header copy to the SOAP client for its next call (worker thread).
    void SendSOAPHeader();

    TEventPtr FEvent;
    TTraderHeader FLocalHeader;
    const TTraderHeader *FGlobalHeader = nullptr;

    // Sets the event for the failed question again (dropped once the owner moved on).
    void RequestAgain() override;

private:
    bool WaitForRequest() override;
    void BeginRequest() override;
    void EndRequest() override;
    // Ends early at a stop or a new question (whose request then runs instead).
    bool PauseBeforeRetry(int nominalMs) override;
    void PrepareRequest() override { CopyTraderHeader(); }
    void DeliverError() override;
    quint64 RequestGeneration() const override { return FEvent->Generation(); }
    quint64 AskedQuestion() const override { return FAsked; }
    void WakeForStop() override;

    // Reports the counter; once a stop was requested the report is posted without waiting.
    void SyncReportRunning();

    bool FRunsOnce = false;
    quint64 FAsked = 0; // worker thread: the question the event carried when it woke the worker
    TCallBackThreadIsRunningProcedure FCallBackThreadIsRunningProcedure;
    TCallBackErrorThreadProcedure FCallBackErrorThreadProcedure;
    std::atomic<int> FRunning{0};
};
