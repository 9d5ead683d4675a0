#pragma once

// The update check's worker: one attempt on its own thread with its own SOAP client on
// IUpdateSrv. It reads the product's identifier, the program's version, the service address and
// the proxy from the splash form, asks CheckVersionNew, and hands the splash the answer (message
// and code) or the failure.

#include "services/ServiceThread.h"

#include "Exception.h"

#include <QString>

#include <functional>

class QObject;

// The splash form's callbacks; all run on the main thread, and only while the attempt is alive.
using TGetDataFromForm = std::function<void(QString &SoftwareID, QString &Version, QString &URL, QString &Proxy,
                                            QString &ProxyUserName, QString &ProxyPassword)>;
using TSendDataToForm = std::function<void(const QString &ErrMsg, int ErrCode)>;
using TSendErrorToForm = std::function<void(const Exception &ErrorObject)>;

class TUpdateThread final : public TServiceThread
{
public:
    // AOwner: the splash (its destruction abandons the attempt). AOptions: time-outs and TLS of the
    // worker's SOAP client. ASystemProxy: used when the form hands over an empty proxy.
    TUpdateThread(QObject *AOwner, TGetDataFromForm AGetDataFromForm, TSendDataToForm ASendDataToForm,
                  TSendErrorToForm ASendErrorToForm, const TTransportOptions &AOptions = {},
                  const QString &ASystemProxy = {});

protected:
    void Poll() override;
    void ReadInputs() override;
    void DeliverData() override;
    void DeliverError() override;

private:
    QString FSoftwareID;
    QString FVersion;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    int FErrCode = 0;
    QString FErrMsg;
    TGetDataFromForm FGetDataFromForm;
    TSendDataToForm FSendDataToForm;
    TSendErrorToForm FSendErrorToForm;
};
