#pragma once

// The one-shot worker of the shared client services (connection paths, update check, sign-in,
// message board). A modal form creates one for one attempt; it owns its own SOAP client, reads
// its inputs from the form in a step run on the main thread, delivers a result or an error the
// same way, frees itself when it ends and never retries.
//
// A worker:
//   - derives from TServiceThread, is `final`, and calls Start() as the last statement of its
//     constructor;
//   - implements Execute() (worker thread): SyncReadInputs(), then its calls on HTTPRIO(), then
//     SyncDeliverData(); a failure simply propagates out of Execute() and is delivered through
//     DeliverError() (with FException set);
//   - implements ReadInputs(), DeliverData(), DeliverError(): main thread, and only while the
//     attempt is alive (not cancelled, owner not destroyed), so they may call the form.
//
// A form:
//   - creates the worker with itself as owner and keeps it in a QPointer;
//   - abandons it with Cancel() (Abort, Cancel, closing): never blocks, aborts the running call,
//     and from that moment no step of the worker touches the form. Destroying the form does the
//     same.
//
// At program exit CancelAndJoinAll() (connected to aboutToQuit) cancels every live worker and
// joins it; one that does not end within a few seconds is left to end on its own.

#include "soap/HTTPRIO.h"
#include "soap/Transport.h"
#include "ui/MainThreadSteps.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

class TServiceThread : public QThread
{
public:
    ~TServiceThread() override;

    // Abandons the attempt: aborts the SOAP call in progress, and no step of this worker runs
    // on the main thread afterwards. Never blocks; any thread; idempotent.
    void Cancel();
    bool Cancelled() const { return m_steps.Stopped(); }

    // Cancels every live worker and waits for each to end (up to `timeoutMs` each), then frees
    // it. Main thread only, not from inside a worker's step.
    static void CancelAndJoinAll(int timeoutMs = 5000);
    // Workers created and not yet freed.
    static int LiveCount();

protected:
    // AOwner: the form; its destruction cancels the worker. ANameSpace: the service interface's
    // namespace; AOptions: transport options of the worker's SOAP client (the URL is set per call).
    // ASystemProxy: the proxy UseProxy takes when the form hands over none.
    TServiceThread(QObject *AOwner, const QString &ANameSpace, const TTransportOptions &AOptions = {},
                   const QString &ASystemProxy = {});

    // Starts the thread; the worker frees itself when it ends. Call last in the final class's
    // constructor.
    void Start();

    // Thread body (worker thread). Exceptions leaving it go to HandleThreadException.
    virtual void Execute() = 0;

    // --- main-thread steps, run only while the attempt is alive ---
    virtual void ReadInputs() {}
    virtual void DeliverData() {}
    // FException holds the failure.
    virtual void DeliverError() {}

    // --- called by the worker thread ---
    // Runs `step` on the main thread and waits for it. False, without running it, when the
    // attempt was abandoned before the main thread took it up (the worker should then return).
    // An exception thrown by the step is rethrown here.
    bool Synchronize(const std::function<void()> &step);
    bool SyncReadInputs();
    bool SyncDeliverData();
    // Keeps the failure in FException and delivers it (unless cancelled); clears it afterwards.
    virtual void HandleThreadException(std::exception_ptr error);

    // The worker's own SOAP client; used by the worker thread only (abort excepted).
    THTTPRIO &HTTPRIO() { return *FHTTPRIO; }
    // Sets the SOAP client's proxy as the form handed it over (see ServiceTransportOptions), over
    // the transport options given at construction. Worker thread.
    void UseProxy(const QString &AProxy, const QString &AProxyUserName, const QString &AProxyPassword);

    std::exception_ptr FException;

private:
    void run() final;
    bool Alive() const; // main thread

    std::unique_ptr<THTTPRIO> FHTTPRIO;
    TTransportOptions FOptions;
    QString FSystemProxy;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    TMainThreadSteps m_steps{this}; // the main-thread steps and the cancel flag
};

// Transport options of a service's SOAP client for a proxy as the user gives it (host:port, user,
// password) over `base` (time-outs, TLS). An empty proxy means the system proxy, but the
// transport takes an empty proxy as a direct connection, so the system proxy is filled in here.
TTransportOptions ServiceTransportOptions(TTransportOptions base, const QString &proxy, const QString &proxyUser,
                                          const QString &proxyPassword, const QString &systemProxy);
