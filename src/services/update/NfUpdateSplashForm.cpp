#include "services/update/NfUpdateSplashForm.h"

#include "services/update/NfUpdateThread.h"
#include "ui/SlotGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>

TFormSplashNfUpdate::TFormSplashNfUpdate(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormSplashNfUpdate"));
    setFixedSize(413, 98);
    lbBackgroundMessage = new QLabel(QStringLiteral("Ожидайте, идет проверка обновлений..."), this);
    lbBackgroundMessage->setObjectName(QStringLiteral("lbBackgroundMessage"));
    lbBackgroundMessage->setGeometry(8, 41, 397, 16);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    lbBackgroundMessage->setFont(font);
}

TFormSplashNfUpdate::~TFormSplashNfUpdate()
{
    // Abandon a check still running; it no longer touches this form.
    if (FUpdateThread)
        FUpdateThread->Cancel();
}

void TFormSplashNfUpdate::SetInProcess(bool Value)
{
    FInProcess = Value;
}

void TFormSplashNfUpdate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FInProcess)
        return;
    SetInProcess(true);
    // A worker that cannot start is a failed check: the form has no other way to close.
    Guarded(
        [this] {
            FUpdateThread = new TUpdateThread(
                this,
                [this](QString &SoftwareID, QString &Version, QString &URL, QString &Proxy, QString &ProxyUserName,
                       QString &ProxyPassword) {
                    SupplyInputs(SoftwareID, Version, URL, Proxy, ProxyUserName, ProxyPassword);
                },
                [this](const QString &ErrMsg, int ErrCode) { ReceiveData(ErrMsg, ErrCode); },
                [this](const Exception &ErrorObject) { ReceiveError(ErrorObject); }, FTransportOptions, FSystemProxy);
        },
        [this](std::exception_ptr error) { ReceiveError(Exception(ExceptionMessage(error))); });
}

void TFormSplashNfUpdate::SupplyInputs(QString &SoftwareID, QString &Version, QString &URL, QString &Proxy,
                                       QString &ProxyUserName, QString &ProxyPassword) const
{
    SoftwareID = FSoftwareID;
    Version = FVersion;
    URL = FURL;
    Proxy = FProxy;
    ProxyUserName = FProxyUserName;
    ProxyPassword = FProxyPassword;
}

void TFormSplashNfUpdate::ReceiveData(const QString &ErrMsg, int ErrCode)
{
    SetInProcess(false);
    FErrMsg = ErrMsg;
    FErrCode = ErrCode;
    done(QDialog::Accepted);
}

void TFormSplashNfUpdate::ReceiveError(const Exception &ErrorObject)
{
    SetInProcess(false);
    FErrCode = 1;
    FErrMsg = ErrorObject.message();
    done(QDialog::Rejected);
}

void TFormSplashNfUpdate::reject()
{
    // Esc must not end the check with an empty answer, which would read as "current".
    if (!FInProcess)
        QDialog::reject();
}

void TFormSplashNfUpdate::closeEvent(QCloseEvent *event)
{
    if (FInProcess)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void ShowUpdateSplash(const QString &SoftwareID, const QString &Version, const QString &URL, const QString &Proxy,
                      const QString &ProxyUserName, const QString &ProxyPassword, int &ErrCode, QString &ErrMsg,
                      const TTransportOptions &TransportOptions, const QString &SystemProxy)
{
    TFormSplashNfUpdate form;
    form.FSoftwareID = SoftwareID;
    form.FVersion = Version;
    form.FURL = URL;
    form.FProxy = Proxy;
    form.FProxyUserName = ProxyUserName;
    form.FProxyPassword = ProxyPassword;
    form.FTransportOptions = TransportOptions;
    form.FSystemProxy = SystemProxy;
    form.SetInProcess(false);
    form.exec();
    ErrCode = form.FErrCode;
    ErrMsg = form.FErrMsg;
}
