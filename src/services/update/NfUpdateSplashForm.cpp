/*
 * A modal waiting dialog that runs one update check on a TUpdateThread. ShowUpdateSplash fills the
 * form's input fields and runs exec(); the waiting form starts the worker through StartWorker. The
 * worker pulls the inputs through SupplyInputs and reports through ReceiveData or ReceiveError.
 * Either callback ends the modal loop, and ShowUpdateSplash then copies FErrCode and FErrMsg to
 * the caller. The inputs must be set before exec(), because the worker reads them through the
 * callback.
 */
#include "services/update/NfUpdateSplashForm.h"

#include "services/update/NfUpdateThread.h"

TFormSplashNfUpdate::TFormSplashNfUpdate(QWidget *parent)
    : TWaitingForm(QStringLiteral("FormSplashNfUpdate"), QStringLiteral("Ожидайте, идет проверка обновлений..."),
                   parent)
{
}

TServiceThread *TFormSplashNfUpdate::StartWorker()
{
    return StartThread<TUpdateThread>(
        this,
        [this](QString &SoftwareID, QString &Version, QString &URL, QString &Proxy, QString &ProxyUserName,
               QString &ProxyPassword) { SupplyInputs(SoftwareID, Version, URL, Proxy, ProxyUserName, ProxyPassword); },
        [this](const QString &ErrMsg, int ErrCode) { ReceiveData(ErrMsg, ErrCode); },
        [this](const Exception &ErrorObject) { ReceiveError(ErrorObject); }, FTransportOptions, FSystemProxy);
}

// A worker that could not start is reported like a failed check, so the dialog still closes, with
// code 1.
void TFormSplashNfUpdate::WorkerNotStarted(const Exception &ErrorObject)
{
    ReceiveError(ErrorObject);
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
    // ShowUpdateSplash ignores whether the dialog was accepted or rejected; only FErrCode and
    // FErrMsg carry the result.
    done(QDialog::Accepted);
}

void TFormSplashNfUpdate::ReceiveError(const Exception &ErrorObject)
{
    SetInProcess(false);
    // Code 1 equals ucError, so the caller handles a failure the same way as the service's own
    // error answer.
    FErrCode = 1;
    FErrMsg = ErrorObject.message();
    done(QDialog::Rejected);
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
