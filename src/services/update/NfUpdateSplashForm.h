#pragma once

// The update check's splash: runs one check on a worker and closes with its answer (the service's,
// or the failure). Esc is ignored while the check runs: an empty answer would read as "current".

#include "services/WaitingForm.h"

#include "Exception.h"

#include <QString>

class TFormSplashNfUpdate : public TWaitingForm
{
    Q_OBJECT

public:
    explicit TFormSplashNfUpdate(QWidget *parent = nullptr);

    // Inputs besides the request's, set before the form is shown.
    QString FVersion;

    // The answer: the service's message and code, or 1 and the failure's text.
    QString FErrMsg;
    int FErrCode = 0;

    // The worker's callbacks.
    void SupplyInputs(QString &SoftwareID, QString &Version, QString &URL, QString &Proxy, QString &ProxyUserName,
                      QString &ProxyPassword) const;
    void ReceiveData(const QString &ErrMsg, int ErrCode);
    void ReceiveError(const Exception &ErrorObject);

protected:
    TServiceThread *StartWorker() override;
    void WorkerNotStarted(const Exception &ErrorObject) override;
};

// Shows the splash modally while the check runs and returns its answer (ErrCode 0, 1 or 2 and
// ErrMsg, as CheckVersionNew gave them, or 1 and the failure's text).
void ShowUpdateSplash(const QString &SoftwareID, const QString &Version, const QString &URL, const QString &Proxy,
                      const QString &ProxyUserName, const QString &ProxyPassword, int &ErrCode, QString &ErrMsg,
                      const TTransportOptions &TransportOptions = {}, const QString &SystemProxy = {});
