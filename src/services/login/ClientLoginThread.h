#pragma once

// The password sign-in worker: one attempt on its own thread with its own SOAP client on ILogin.
// It reads its inputs from the sign-in form, sends the password's digest, and hands the session
// key and the trader's ids, or the failure, back to the form.

#include "services/ServiceThread.h"

#include "Exception.h"

#include <QString>

#include <exception>
#include <functional>

class QObject;

// The form's callbacks (the signature workers declare their own get-data callback).
using TGetDataFromLoginComponent =
    std::function<void(QString &Login, QString &Password, QString &SoftwareID, QString &Version, QString &LoginURL,
                       QString &Proxy, QString &ProxyUserName, QString &ProxyPassword)>;
using TSendDataToLoginComponenent =
    std::function<void(const QString &SessionKey, int TraderID, int FirmID, int Role)>;
// ErrorCode: a transport failure's status code, -1 for a refusal the client itself recognised,
// 0 otherwise (a service fault). The form puts "(code) " before the text when it is positive.
using TSendErrorToLoginComponent = std::function<void(const Exception &ErrorObject, int ErrorCode)>;

// The text shown when the service answers a sign-in without a session key.
QString NoSessionKeyText();

// The text with every secret of the attempt (the digest, the session key, the proxy password)
// blanked out.
QString WithoutSecrets(QString text, const QStringList &secrets);
// The text shown for a failed sign-in: a service's fault or refusal exactly as the service worded
// it; a text the client composed (transport failure, unreadable reply, its own messages) without
// the secrets, should an address or a transport message carry one.
QString SignInFailureText(std::exception_ptr error, const QStringList &secrets);
// The failure with another text, of the same class and with the same codes, so that the form can
// still tell a transport failure, a service's fault or refusal, a server code and a signing
// error apart; a class it does not know becomes an Exception.
std::exception_ptr SameFailureWithText(const std::exception_ptr &error, const QString &text);

class TAuthorizedUserData;

// What the three sign-in workers share: the service's address, the application's name and
// version and the proxy from the form's inputs; an ILogin call whose transport failure keeps its
// status and gets the sign-in's text; the reply taken only with a session key; the delivery of
// the session key and the trader's ids, or of the failure with its code.
class TLoginAttemptThread : public TServiceThread
{
protected:
    TLoginAttemptThread(QObject *AOwner, TSendDataToLoginComponenent ASendDataToComponent,
                        TSendErrorToLoginComponent ASendErrorToComponent, const TTransportOptions &AOptions,
                        const QString &ASystemProxy);

    // Empties the shared inputs before the form's callback fills them.
    void ClearInputs();
    // Points this attempt's SOAP client at the service through the proxy of the inputs.
    void ConnectToService();
    void CallService(const std::function<void()> &ACall);
    // The trader's ids and session key; a reply without a key is no sign-in, whatever ids it carries.
    void TakeReply(const TAuthorizedUserData &AReply);
    void DeliverData() override;
    void DeliverError() override;

    QString FSoftwareID;
    QString FVersion;
    QString FLoginURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FSessionKey;
    int FTraderID = 0;
    int FFirmID = 0;
    int FRole = 0;
    int FErrorCode = 0;

private:
    TSendDataToLoginComponenent FSendDataToComponent;
    TSendErrorToLoginComponent FSendErrorToComponent;
};

class TClienLoginThread final : public TLoginAttemptThread
{
public:
    // AOwner: the form (its destruction abandons the attempt). AOptions: network and TLS settings
    // of the SOAP client; the proxy comes from the inputs. ASystemProxy: used when the inputs name
    // no proxy.
    TClienLoginThread(QObject *AOwner, TGetDataFromLoginComponent AGetDataFromComponent,
                      TSendDataToLoginComponenent ASendDataToComponent, TSendErrorToLoginComponent ASendErrorToComponent,
                      const TTransportOptions &AOptions = {}, const QString &ASystemProxy = {});
    ~TClienLoginThread() override;

protected:
    void Poll() override;
    void ReadInputs() override;
    void HandleThreadException(std::exception_ptr error) override;

private:
    QString FLogin;
    QString FPassword;
    QString FDigest; // kept only to keep it out of error texts
    TGetDataFromLoginComponent FGetDataFromComponent;
};
