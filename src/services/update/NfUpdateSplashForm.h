#pragma once

// The update check's splash: a small borderless form that runs one check on a worker and closes
// with its answer. It has no button: the check ends by the service's answer or by a failure, and
// a service that never answers is ended by the transport's time-outs (connect and idle), which
// take the error path.

#include "soap/Transport.h"

#include "Exception.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class TUpdateThread;

class TFormSplashNfUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSplashNfUpdate(QWidget *parent = nullptr);
    ~TFormSplashNfUpdate() override;

    QLabel *lbBackgroundMessage = nullptr;

    // Inputs, set before the form is shown.
    QString FSoftwareID;
    QString FVersion;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    TTransportOptions FTransportOptions; // time-outs and TLS; the proxy is taken from above
    QString FSystemProxy;                // used when FProxy is empty

    // The answer: the service's message and code, or 1 and the failure's text.
    QString FErrMsg;
    int FErrCode = 0;

    bool InProcess() const { return FInProcess; }
    void SetInProcess(bool Value);

    // The worker's callbacks.
    void SupplyInputs(QString &SoftwareID, QString &Version, QString &URL, QString &Proxy, QString &ProxyUserName,
                      QString &ProxyPassword) const;
    void ReceiveData(const QString &ErrMsg, int ErrCode);
    void ReceiveError(const Exception &ErrorObject);

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override; // FormShow: starts the check
    void closeEvent(QCloseEvent *event) override;

private:
    bool FInProcess = false;
    QPointer<TUpdateThread> FUpdateThread;
};

// Shows the splash modally while the check runs and returns its answer (ErrCode 0, 1 or 2 and
// ErrMsg, as CheckVersionNew gave them, or 1 and the failure's text).
void ShowUpdateSplash(const QString &SoftwareID, const QString &Version, const QString &URL, const QString &Proxy,
                      const QString &ProxyUserName, const QString &ProxyPassword, int &ErrCode, QString &ErrMsg,
                      const TTransportOptions &TransportOptions = {}, const QString &SystemProxy = {});
