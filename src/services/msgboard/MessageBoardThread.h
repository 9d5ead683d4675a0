#pragma once

// The message board's worker: one attempt on its own thread with its own SOAP client on
// IKVRAInfo. It reads the product's identifier, the service address and the proxy from the
// waiting form, asks GetNotices, and hands the form the notices or the failure with its code
// (an HTTP status or the transport's network error number, -1 for a refusal by the service).

#include "services/ServiceThread.h"

#include "Exception.h"

#include <QString>

#include <functional>

class QObject;

// The waiting form's callbacks; all run on the main thread, and only while the attempt is alive.
using TGetDataFromComponent = std::function<void(QString &SoftwareID, QString &URL, QString &Proxy,
                                                 QString &ProxyUserName, QString &ProxyPassword)>;
using TSendDataToComponenent = std::function<void(const QString &Response)>;
using TSendErrorToComponent = std::function<void(const Exception &ErrorObject, int ErrorCode)>;

class TMessageBoardThread final : public TServiceThread
{
public:
    // AOwner: the waiting form (its destruction abandons the attempt). AOptions: time-outs and TLS
    // of the worker's SOAP client. ASystemProxy: used when the form hands over an empty proxy.
    TMessageBoardThread(QObject *AOwner, TGetDataFromComponent AGetDataFromComponent,
                        TSendDataToComponenent ASendDataToComponent, TSendErrorToComponent ASendErrorToComponent,
                        const TTransportOptions &AOptions = {}, const QString &ASystemProxy = {});

protected:
    void Poll() override;
    void ReadInputs() override;
    void DeliverData() override;
    void DeliverError() override;

private:
    QString FSoftwareID;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FResponse;
    int FErrorCode = 0;
    TGetDataFromComponent FGetDataFromComponent;
    TSendDataToComponenent FSendDataToComponent;
    TSendErrorToComponent FSendErrorToComponent;
};
