#pragma once

// The connection dialog's worker: one attempt at the connection-path service. It reads the
// address list, the proxy and the identifiers from the dialog, asks each non-blank address in
// turn until one answers, and hands the dialog the menu and paths, or the last address's failure
// with its code (an HTTP status, the transport's network error number, or -1 for a refusal).

#include "services/ServiceThread.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// Callbacks into the dialog; all run on the main thread, and only while the attempt is alive.
using TGetDataFromPLComponent =
    std::function<void(QString &APathLoaderURL, QString &AProxy, QString &AProxyUserName, QString &AProxyPassword,
                       QString &SoftwareID, QString &MenuID)>;
using TSendDataToPLComponent = std::function<void(const QString &MenuList, const QString &PathList)>;
using TSendErrorToPLComponent = std::function<void(const std::exception &ErrorObject, int ErrorCode)>;

class TPathLoaderThread final : public TServiceThread
{
public:
    // AOwner: the dialog (its destruction abandons the attempt). AOptions: time-outs and TLS of the
    // worker's SOAP client. ASystemProxy: used when the dialog hands over an empty proxy.
    TPathLoaderThread(QObject *AOwner, TGetDataFromPLComponent AGetDataFromComponent,
                      TSendDataToPLComponent ASendDataToComponent, TSendErrorToPLComponent ASendErrorToComponent,
                      const TTransportOptions &AOptions = {}, const QString &ASystemProxy = {});

    // The error code of the failure being reported (0 none, -1 refusal, else transport status).
    int ErrorCode() const { return FErrorCode; }

protected:
    void Poll() override;
    void ReadInputs() override;
    void DeliverData() override;
    void DeliverError() override;

private:
    QStringList FPathLoaderURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FSoftwareID;
    QString FMenuID;
    QString FMenu;
    QString FPaths;
    QString FErrorMsg;
    int FErrorCode = 0;
    TGetDataFromPLComponent FGetDataFromComponent;
    TSendDataToPLComponent FSendDataToComponent;
    TSendErrorToPLComponent FSendErrorToComponent;
};
