#include "services/msgboard/BackgroundForm.h"

#include "services/msgboard/MessageBoardForm.h"
#include "services/msgboard/MessageBoardThread.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>

TfmBackground::TfmBackground(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmBackground"));
    setFixedSize(413, 98);
    lbBackgroundMessage = new QLabel(QStringLiteral("Ожидайте, идет получение данных..."), this);
    lbBackgroundMessage->setObjectName(QStringLiteral("lbBackgroundMessage"));
    lbBackgroundMessage->setGeometry(8, 41, 397, 16);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    lbBackgroundMessage->setFont(font);
}

TfmBackground::~TfmBackground()
{
    if (FThread)
        FThread->Cancel();
}

void TfmBackground::SetInProcess(bool Value)
{
    FInProcess = Value;
}

void TfmBackground::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FInProcess)
        return;
    SetInProcess(true);
    // A worker that cannot start is a failed request: the form has no other way to close.
    Guarded(
        [this] {
            FThread = new TMessageBoardThread(
                this,
                [this](QString &SoftwareID, QString &URL, QString &Proxy, QString &ProxyUserName,
                       QString &ProxyPassword) { SupplyInputs(SoftwareID, URL, Proxy, ProxyUserName, ProxyPassword); },
                [this](const QString &Response) { ReceiveData(Response); },
                [this](const Exception &ErrorObject, int ErrorCode) { ReceiveError(ErrorObject, ErrorCode); },
                FTransportOptions, FSystemProxy);
        },
        [this](std::exception_ptr error) { ReceiveError(Exception(ExceptionMessage(error)), 0); });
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
    if (ErrorCode > 0)
        text = QStringLiteral("(%1) ").arg(ErrorCode) + text;
    // The waiting form has no caption; the box takes it as its own.
    ShowMessage(windowTitle(), text, TMsgDlgType::Information, mbOK, mbOK, this);
    done(QDialog::Rejected);
}

void TfmBackground::reject()
{
    if (!FInProcess)
        QDialog::reject();
}

void TfmBackground::closeEvent(QCloseEvent *event)
{
    if (FInProcess)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

QString NoticesText(const QString &Response)
{
    QString text = Response;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\n', QLatin1String("\n\n"));
    return text;
}

void ShowMessageBoardWaiting(const QString &Caption, const QString &SoftwareID, const QString &URL,
                             const QString &Proxy, const QString &ProxyUserName, const QString &ProxyPassword,
                             const TTransportOptions &TransportOptions, const QString &SystemProxy)
{
    QString response;
    {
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
