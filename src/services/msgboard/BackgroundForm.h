#pragma once

// The message board's waiting form: fetches the notices on a worker and closes with them, or shows
// the failure and closes.

#include "services/WaitingForm.h"

#include "Exception.h"

#include <QString>

class TfmBackground : public TWaitingForm
{
    Q_OBJECT

public:
    explicit TfmBackground(QWidget *parent = nullptr);

    // Inputs besides the request's, set before the form is shown.
    QString FCaption;

    // The notices, when the form closed with Accepted.
    QString FResponse;

    // The worker's callbacks.
    void SupplyInputs(QString &SoftwareID, QString &URL, QString &Proxy, QString &ProxyUserName,
                      QString &ProxyPassword) const;
    void ReceiveData(const QString &Response);
    void ReceiveError(const Exception &ErrorObject, int ErrorCode);

protected:
    TServiceThread *StartWorker() override;
    void WorkerNotStarted(const Exception &ErrorObject) override;
};

// The notices as the notices window shows them: every line followed by an empty line.
QString NoticesText(const QString &Response);

// Shows the waiting form while the notices are fetched; when some came, shows them in the notices
// window with Caption.
void ShowMessageBoardWaiting(const QString &Caption, const QString &SoftwareID, const QString &URL,
                             const QString &Proxy, const QString &ProxyUserName, const QString &ProxyPassword,
                             const TTransportOptions &TransportOptions = {}, const QString &SystemProxy = {});
