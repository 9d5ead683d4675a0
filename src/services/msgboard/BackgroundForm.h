#pragma once

// The message board's waiting form: a small borderless form that fetches the notices on a worker
// and closes with them, or shows the failure and closes. It has no button: a service that never
// answers is ended by the transport's time-outs (connect and idle), which take the error path.

#include "soap/Transport.h"

#include "Exception.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class TMessageBoardThread;

class TfmBackground : public QDialog
{
    Q_OBJECT

public:
    explicit TfmBackground(QWidget *parent = nullptr);
    ~TfmBackground() override;

    QLabel *lbBackgroundMessage = nullptr;

    // Inputs, set before the form is shown.
    QString FCaption;
    QString FSoftwareID;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    TTransportOptions FTransportOptions; // time-outs and TLS; the proxy is taken from above
    QString FSystemProxy;                // used when FProxy is empty

    // The notices, when the form closed with Accepted.
    QString FResponse;

    bool InProcess() const { return FInProcess; }
    void SetInProcess(bool Value);

    // The worker's callbacks.
    void SupplyInputs(QString &SoftwareID, QString &URL, QString &Proxy, QString &ProxyUserName,
                      QString &ProxyPassword) const;
    void ReceiveData(const QString &Response);
    void ReceiveError(const Exception &ErrorObject, int ErrorCode);

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override; // FormShow: starts the request
    void closeEvent(QCloseEvent *event) override;

private:
    bool FInProcess = false;
    QPointer<TMessageBoardThread> FThread;
};

// The notices as the notices window shows them: every line followed by an empty line.
QString NoticesText(const QString &Response);

// Shows the waiting form while the notices are fetched; when some came, shows them in the notices
// window with Caption.
void ShowMessageBoardWaiting(const QString &Caption, const QString &SoftwareID, const QString &URL,
                             const QString &Proxy, const QString &ProxyUserName, const QString &ProxyPassword,
                             const TTransportOptions &TransportOptions = {}, const QString &SystemProxy = {});
