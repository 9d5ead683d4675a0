#include "services/login/ClientLoginThread.h"

#include "services/login/LoginIntf.h"
#include "crypto/Secrets.h"
#include "services/login/PasswordDigest.h"
#include "services/pathloader/TransportErrorText.h"
#include "services/signing/Wcrypt2Errors.h"
#include "services/signing/kvrSSVCore.h"
#include "soap/SoapErrors.h"
#include "ui/BackgroundThread.h"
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

std::exception_ptr SameFailureWithText(const std::exception_ptr &error, const QString &text)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EAbort &) {
        return error;
    } catch (const ESOAPHTTPException &e) {
        return std::make_exception_ptr(ESOAPHTTPException(e.StatusCode(), text));
    } catch (const ERemotableException &e) {
        return std::make_exception_ptr(ERemotableException(text, e.FaultCode(), e.FaultActor()));
    } catch (const EServerError &e) {
        return std::make_exception_ptr(EServerError(e.ErrCode(), text));
    } catch (const ESOAPReplyError &) {
        return std::make_exception_ptr(ESOAPReplyError(text));
    } catch (const ECryptoError &e) {
        return std::make_exception_ptr(ECryptoError(e.ErrorCode, e.ErrorMessage, text));
    } catch (const EFOpenError &) {
        return std::make_exception_ptr(EFOpenError(text));
    } catch (const EProgramError &) {
        return std::make_exception_ptr(EProgramError(text));
    } catch (...) {
    }
    return std::make_exception_ptr(Exception(text));
}

// ---------------------------------------------------------------------------------------------

TLoginAttemptThread::TLoginAttemptThread(QObject *AOwner, TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent,
                                         const TTransportOptions &AOptions, const QString &ASystemProxy)
    : TServiceThread(AOwner, QString::fromLatin1(ILoginNameSpace), AOptions, ASystemProxy),
      FSendDataToComponent(std::move(ASendDataToComponent)),
      FSendErrorToComponent(std::move(ASendErrorToComponent))
{
}

void TLoginAttemptThread::ClearInputs()
{
    FSoftwareID.clear();
    FVersion.clear();
    FLoginURL.clear();
    FProxy.clear();
    FProxyUserName.clear();
    FProxyPassword.clear();
}

void TLoginAttemptThread::ConnectToService()
{
    UseProxy(FProxy, FProxyUserName, FProxyPassword);
    HTTPRIO().setURL(ILoginURL(FLoginURL));
}

void TLoginAttemptThread::CallService(const std::function<void()> &ACall)
{
    // A sign-in's request carries what lets one in (a password's digest the service takes in its
    // place): the SOAP client keeps none of it once the call has returned or failed, before any
    // box about the outcome is shown.
    struct TForgetRequest
    {
        THTTPRIO &rio;
        ~TForgetRequest() { rio.forgetLastRequest(); }
    } forget{HTTPRIO()};
    try {
        ACall();
    } catch (const ESOAPHTTPException &e) {
        FErrorCode = e.StatusCode();
        // The sign-in's own wording, still a transport failure.
        throw ESOAPHTTPException(e.StatusCode(), ServiceTransportErrorText(TServiceKind::Login, e.StatusCode(), e.message()));
    }
}

void TLoginAttemptThread::TakeReply(const TAuthorizedUserData &AReply)
{
    if (AReply.SessionKey.trimmed().isEmpty()) {
        FErrorCode = -1;
        throw Exception(NoSessionKeyText());
    }
    FTraderID = AReply.IDTrader;
    FFirmID = AReply.IDFirm;
    FRole = AReply.IDRole;
    FSessionKey = AReply.SessionKey;
}

void TLoginAttemptThread::DeliverData()
{
    if (FSendDataToComponent)
        FSendDataToComponent(FSessionKey, FTraderID, FFirmID, FRole);
}

void TLoginAttemptThread::DeliverError()
{
    if (!FSendErrorToComponent || !FException)
        return;
    try {
        std::rethrow_exception(FException);
    } catch (const Exception &e) {
        FSendErrorToComponent(e, FErrorCode);
    }
}

// ---------------------------------------------------------------------------------------------

TClienLoginThread::TClienLoginThread(QObject *AOwner, TGetDataFromLoginComponent AGetDataFromComponent,
                                     TSendDataToLoginComponenent ASendDataToComponent,
                                     TSendErrorToLoginComponent ASendErrorToComponent, const TTransportOptions &AOptions,
                                     const QString &ASystemProxy)
    : TLoginAttemptThread(AOwner, std::move(ASendDataToComponent), std::move(ASendErrorToComponent), AOptions,
                          ASystemProxy),
      FGetDataFromComponent(std::move(AGetDataFromComponent))
{
}

void TClienLoginThread::ReadInputs()
{
    if (!FGetDataFromComponent)
        return;
    FLogin.clear();
    Secrets::Wipe(FPassword);
    ClearInputs();
    FGetDataFromComponent(FLogin, FPassword, FSoftwareID, FVersion, FLoginURL, FProxy, FProxyUserName, FProxyPassword);
}

void TClienLoginThread::Poll()
{
    ConnectToService();

    TAuthorisationData request;
    request.Login = FLogin;
    FDigest = PasswordDigest(FPassword);
    Secrets::Wipe(FPassword); // only the digest travels
    request.Password = FDigest;
    request.IDApplication = FSoftwareID;
    request.ApplicationVersion = FVersion;
    TAuthorizedUserData reply;
    CallService([&] { ILogin(HTTPRIO()).LoginByPassword(request, reply); });
    // The service accepts the digest in place of the password: it is wiped as soon as it has
    // served (the request's copies share its buffer), here or after a failure's text is made.
    Secrets::Wipe(FDigest);
    // The service refuses with a fault.
    TakeReply(reply);
}

void TClienLoginThread::HandleThreadException(std::exception_ptr error)
{
    const QString text = SignInFailureText(error, {FDigest, FSessionKey, FProxyPassword});
    Secrets::Wipe(FDigest);
    TServiceThread::HandleThreadException(SameFailureWithText(error, text));
}

TClienLoginThread::~TClienLoginThread()
{
    Secrets::Wipe(FDigest);
    Secrets::Wipe(FPassword);
}
