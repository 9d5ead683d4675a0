/*
 * Runs the message-board fetch behind a modal waiting form. ShowMessageBoardWaiting copies its
 * inputs into the form and runs the form. StartWorker starts a TMessageBoardThread whose callbacks
 * read those inputs and report back, and ReceiveData or ReceiveError then ends the dialog with
 * Accepted or Rejected. The notices are shown only after the form has been destroyed, and only
 * when their text is not blank.
 */
#include "services/msgboard/BackgroundForm.h"

#include "services/msgboard/MessageBoardForm.h"
#include "services/msgboard/MessageBoardThread.h"
#include "ui/Dialogs.h"

TfmBackground::TfmBackground(QWidget *parent)
    : TWaitingForm(QStringLiteral("fmBackground"), QStringLiteral("Ожидайте, идет получение данных..."), parent)
{
}

TServiceThread *TfmBackground::StartWorker()
{
    return StartThread<TMessageBoardThread>(
        this,
        [this](QString &SoftwareID, QString &URL, QString &Proxy, QString &ProxyUserName, QString &ProxyPassword) {
            SupplyInputs(SoftwareID, URL, Proxy, ProxyUserName, ProxyPassword);
        },
        [this](const QString &Response) { ReceiveData(Response); },
        [this](const Exception &ErrorObject, int ErrorCode) { ReceiveError(ErrorObject, ErrorCode); },
        FTransportOptions, FSystemProxy);
}

void TfmBackground::WorkerNotStarted(const Exception &ErrorObject)
{
    // A worker that could not start is reported like a worker failure with code 0, so the message
    // gets no number in front of it.
    ReceiveError(ErrorObject, 0);
}

void TfmBackground::SupplyInputs(QString &SoftwareID, QString &URL, QString &Proxy, QString &ProxyUserName,
                                 QString &ProxyPassword) const
{
    SoftwareID = FSoftwareID;
    URL = FURL;
    Proxy = FProxy;
    ProxyUserName = FProxyUserName;
    ProxyPassword = FProxyPassword;
}

void TfmBackground::ReceiveData(const QString &Response)
{
    SetInProcess(false);
    FResponse = Response;
    done(QDialog::Accepted);
}

void TfmBackground::ReceiveError(const Exception &ErrorObject, int ErrorCode)
{
    SetInProcess(false);
    QString text = ErrorObject.message();
    // Only a positive code is shown: code 42 gives "(42) text", while a code of 0 or below leaves
    // the message as it is.
    if (ErrorCode > 0)
        text = QStringLiteral("(%1) ").arg(ErrorCode) + text;
    // The waiting form has no caption; the box takes it as its own.
    ShowMessage(windowTitle(), text, TMsgDlgType::Information, mbOK, mbOK, this);
    done(QDialog::Rejected);
}

QString NoticesText(const QString &Response)
{
    QString text = Response;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CRLF is first turned into LF so that each line break is doubled exactly once: "a\r\nb"
    // becomes "a\n\nb".
    text.replace(u'\n', QLatin1String("\n\n"));
    return text;
}

void ShowMessageBoardWaiting(const QString &Caption, const QString &SoftwareID, const QString &URL,
                             const QString &Proxy, const QString &ProxyUserName, const QString &ProxyPassword,
                             const TTransportOptions &TransportOptions, const QString &SystemProxy)
{
    QString response;
    {
        // The form lives inside this block, so it is closed and destroyed before the notices
        // window opens.
        TfmBackground form;
        form.FCaption = Caption;
        form.FSoftwareID = SoftwareID;
        form.FURL = URL;
        form.FProxy = Proxy;
        form.FProxyUserName = ProxyUserName;
        form.FProxyPassword = ProxyPassword;
        form.FTransportOptions = TransportOptions;
        form.FSystemProxy = SystemProxy;
        form.SetInProcess(false);
        if (form.exec() != QDialog::Accepted)
            return;
        response = form.FResponse;
    }
    if (!response.trimmed().isEmpty())
        ShowMessageBoard(Caption, NoticesText(response));
}
