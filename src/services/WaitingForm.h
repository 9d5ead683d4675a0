#pragma once

// The waiting form of a one-shot service request (message board, update check): a small
// borderless form with one line of text that starts its worker when shown and closes with the
// worker's answer. It has no button, and neither Esc nor closing ends it while the request runs: a
// service that never answers is ended by the transport's time-outs (connect and idle), which take
// the error path.
//
// A form derives from TWaitingForm, creates its worker in StartWorker() and, in the worker's data
// and error callbacks, calls SetInProcess(false) before done().

#include "soap/Transport.h"

#include "Exception.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class TServiceThread;

class TWaitingForm : public QDialog
{
    Q_OBJECT

public:
    ~TWaitingForm() override;

    QLabel *lbBackgroundMessage = nullptr;

    // Inputs of the service request, set before the form is shown.
    QString FSoftwareID;
    QString FURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    TTransportOptions FTransportOptions; // time-outs and TLS; the proxy is taken from above
    QString FSystemProxy;                // used when FProxy is empty

    bool InProcess() const { return FInProcess; }
    void SetInProcess(bool Value);

public Q_SLOTS:
    void reject() override;

protected:
    // AName: the form's objectName; AMessage: the waiting text.
    TWaitingForm(const QString &AName, const QString &AMessage, QWidget *parent);

    // Creates the worker, with this form as its owner (the worker starts itself).
    virtual TServiceThread *StartWorker() = 0;
    // A worker that could not be created is a failed request: the form has no other way to close.
    virtual void WorkerNotStarted(const Exception &ErrorObject) = 0;

    void showEvent(QShowEvent *event) override; // FormShow: starts the request
    void closeEvent(QCloseEvent *event) override;

private:
    bool FInProcess = false;
    QPointer<TServiceThread> FWorker;
};
