#include "services/login/ClientLoginThread.h"

#include "services/login/LoginIntf.h"
#include "services/login/PasswordDigest.h"
#include "services/pathloader/TransportErrorText.h"
#include "soap/SoapErrors.h"
#include "ui/SlotGuard.h"

QString NoSessionKeyText()
{
    return QStringLiteral("Служба входа не выдала ключ сеанса. Вход в торговую систему не выполнен.");
}

QString WithoutSecrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // Very short values would blank out ordinary letters and digits of the text.
        if (secret.trimmed().size() >= 4)
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

QString SignInFailureText(std::exception_ptr error, const QStringList &secrets)
{
    const QString text = ExceptionMessage(error);
    // What the service said is shown as it said it; only the client's own texts (addresses,
    // transport and reply messages) are searched for secrets.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ERemotableException &) {
        return text;
    } catch (const EServerError &) {
        return text;
    } catch (...) {
    }
    return WithoutSecrets(text, secrets);
}

TClienLoginThread::TClienLoginThread(QObject *AOwner, TGetDataFromLoginComponent AGetDataFromComponent,
                                     TSendDataToLoginComponenent ASendDataToComponent,
                                     TSendErrorToLoginComponent ASendErrorToComponent, const TTransportOptions &AOptions,
                                     const QString &ASystemProxy)
    : TServiceThread(AOwner, QString::fromLatin1(ILoginNameSpace), AOptions, ASystemProxy),
      FGetDataFromComponent(std::move(AGetDataFromComponent)),
      FSendDataToComponent(std::move(ASendDataToComponent)),
      FSendErrorToComponent(std::move(ASendErrorToComponent))
{
}

void TClienLoginThread::ReadInputs()
{
    if (!FGetDataFromComponent)
        return;
    FLogin.clear();
    FPassword.clear();
    FSoftwareID.clear();
    FVersion.clear();
    FLoginURL.clear();
    FProxy.clear();
    FProxyUserName.clear();
    FProxyPassword.clear();
    FGetDataFromComponent(FLogin, FPassword, FSoftwareID, FVersion, FLoginURL, FProxy, FProxyUserName, FProxyPassword);
}

void TClienLoginThread::Poll()
{
    UseProxy(FProxy, FProxyUserName, FProxyPassword);
    HTTPRIO().setURL(ILoginURL(FLoginURL));

    TAuthorisationData request;
    request.Login = FLogin;
    FDigest = PasswordDigest(FPassword);
    FPassword.clear(); // only the digest travels
    request.Password = FDigest;
    request.IDApplication = FSoftwareID;
    request.ApplicationVersion = FVersion;
    TAuthorizedUserData reply;
    try {
        ILogin(HTTPRIO()).LoginByPassword(request, reply);
    } catch (const ESOAPHTTPException &e) {
        FErrorCode = e.StatusCode();
        throw Exception(ServiceTransportErrorText(TServiceKind::Login, e.StatusCode(), e.message()));
    }
    // The service refuses with a fault; a reply without a key is no sign-in either, whatever ids
    // it carries.
    if (reply.SessionKey.trimmed().isEmpty()) {
        FErrorCode = -1;
        throw Exception(NoSessionKeyText());
    }
    FTraderID = reply.IDTrader;
    FFirmID = reply.IDFirm;
    FRole = reply.IDRole;
    FSessionKey = reply.SessionKey;
}

void TClienLoginThread::DeliverData()
{
    if (FSendDataToComponent)
        FSendDataToComponent(FSessionKey, FTraderID, FFirmID, FRole);
}

void TClienLoginThread::HandleThreadException(std::exception_ptr error)
{
    const QString text = SignInFailureText(error, {FDigest, FSessionKey, FProxyPassword});
    TServiceThread::HandleThreadException(std::make_exception_ptr(Exception(text)));
}

void TClienLoginThread::DeliverError()
{
    if (!FSendErrorToComponent || !FException)
        return;
    try {
        std::rethrow_exception(FException);
    } catch (const Exception &e) {
        FSendErrorToComponent(e, FErrorCode);
    }
}
