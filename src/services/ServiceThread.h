#pragma once

// The one-shot worker of the shared client services (connection paths, update check, sign-in,
// message board). A modal form creates one for one attempt; it owns its own SOAP client, reads
// its inputs from the form in a step run on the main thread, delivers a result or an error the
// same way, frees itself when it ends and never retries.
//
// A thin layer on TBackgroundThread (ui/BackgroundThread.h), which holds the request: inputs,
// the calls, then the data or the failure.
//
// A worker:
//   - derives from TServiceThread and is made with StartThread<TMyWorker>(...);
//   - implements Poll() (worker thread): its calls on HTTPRIO() after the inputs were read; a
//     failure simply propagates out of it and is delivered through DeliverError() (with
//     FException set); returning while Stopped() delivers nothing;
//   - implements ReadInputs(), DeliverData(), DeliverError(): main thread, and only while the
//     attempt is alive (not cancelled, owner not destroyed), so they may call the form;
//     DeliverError runs after the worker's step, so the form may show a box from it.
//
// A form:
//   - starts the worker with itself as owner and keeps it in a QPointer;
//   - abandons it with Stop() (Abort, Cancel, closing): never blocks, aborts the running call,
//     and from that moment no step of the worker touches the form. The form's destructor stops
//     a worker still running (the teardown rule of TBackgroundThread).
//
// At program exit every live thread is stopped and joined (TBackgroundThread, at aboutToQuit);
// one that does not end within a few seconds is left to end on its own.

#include "soap/HTTPRIO.h"
#include "soap/Transport.h"
#include "ui/BackgroundThread.h"

#include <QString>

class TServiceThread : public TBackgroundThread
{
protected:
    // AOwner: the form; its destruction cancels the worker. ANameSpace: the service interface's
    // namespace; AOptions: transport options of the worker's SOAP client (the URL is set per call).
    // ASystemProxy: the proxy UseProxy takes when the form hands over none.
    TServiceThread(QObject *AOwner, const QString &ANameSpace, const TTransportOptions &AOptions = {},
                   const QString &ASystemProxy = {});

    // Sets the SOAP client's proxy as the form handed it over (see ServiceTransportOptions), over
    // the transport options given at construction. Worker thread.
    void UseProxy(const QString &AProxy, const QString &AProxyUserName, const QString &AProxyPassword);

private:
    TTransportOptions FOptions;
    QString FSystemProxy;
};

// Transport options of a service's SOAP client for a proxy as the user gives it (host:port, user,
// password) over `base` (time-outs, TLS). An empty proxy means the system proxy, but the
// transport takes an empty proxy as a direct connection, so the system proxy is filled in here.
TTransportOptions ServiceTransportOptions(TTransportOptions base, const QString &proxy, const QString &proxyUser,
                                          const QString &proxyPassword, const QString &systemProxy);
