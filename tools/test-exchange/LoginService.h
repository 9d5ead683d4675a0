// The sign-in service ILogin on the test exchange: trader accounts a test can set (a demo account
// is there from the start), password sign-in checked against the digest the service expects, and
// refusals as the service gives them: a SOAP Fault in an HTTP 500 answer. The signature sign-in
// issues one-time keys and accepts a key only with a detached CMS signature over its Windows-1251
// bytes by a certificate registered for an account ("<provider type>!!!<base64>").
//
//   auto login = LoginService::install(exchange);          // serves ".../soap/ILoginSRV"
//   login->setAccount({"ivanov", "секрет", 17, 4, 2, "KEY-1"});
//   exchange.on(LoginService::kInterface, "LoginByPassword", LoginService::refusal("Учётная запись заблокирована"));
#pragma once

#include "ExchangeSoap.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace testexchange {

class TestExchange;

struct LoginAccount
{
    QString login;
    QString password;   // as the trader types it; the service compares digests
    int traderId = 0;
    int firmId = 0;
    int role = 0;
    QString sessionKey; // empty: a new key for every sign-in
    QList<QByteArray> certificates = {}; // DER certificates whose signatures sign this account in
};

class LoginService
{
public:
    static inline const QString kInterface = QStringLiteral("ILogin");
    static inline const QString kNamespace = QStringLiteral("urn:LoginIntf-ILogin");
    static inline const QString kPathName = QStringLiteral("ILoginSRV");

    // The account the run command's client signs in with: "demo" / "demo", a bidder. In the sell-bid
    // sessions the client lists the lots are purchases and the bidders sell: he is on the seller's
    // side (ID_Naprav 2).
    static LoginAccount demoAccount();
    // The section's broker, "makler" / "makler" (role 3: writes to one trader or to all, switches
    // the deposit control), and a trader who writes to the broker, "trader" / "trader" (role 5).
    static LoginAccount brokerAccount();
    static LoginAccount toBrokerAccount();
    // The owner of the demo session's lots 1, 4, 7, ... (among them the analog lots), "owner" /
    // "owner": he buys what his lots name (the buyer's side, ID_Naprav 1), corrects his lots and
    // decides on their counter-bids in the third period.
    static LoginAccount ownerAccount();
    // The refusal of an unknown login or a wrong password.
    static QString wrongPasswordText();
    // The refusals of the signature sign-in.
    static QString unknownTempKeyText();
    static QString badSignatureFormatText();
    static QString badSignatureText();
    static QString unknownCertificateText();

    // Adds ILogin, its classes and its handlers to `exchange`, with the four accounts above. The service
    // state stays alive as long as the exchange or the returned pointer does.
    static std::shared_ptr<LoginService> install(TestExchange &exchange);

    // Adds the account, or replaces the one with the same login.
    void setAccount(const LoginAccount &account);
    void removeAccount(const QString &login);
    void clearAccounts();
    std::vector<LoginAccount> accounts() const;

    // The session key of the last successful sign-in, and how many there were.
    QString lastSessionKey() const;
    int signInCount() const;
    // The TempKeySignature of the last signature sign-in (accepted or not).
    QString lastTempKeySignature() const;
    // How many one-time keys wait to be used.
    int openTempKeys() const;

    // The digest of a password as the service stores it: MD5 over the Windows-1251 bytes,
    // upper-case hexadecimal.
    static QString passwordDigest(const QString &password);

    // A refusal with the service's text: the Fault in an HTTP 500 answer.
    static SoapReply refusal(const QString &text);

private:
    LoginService() = default;
    SoapReply loginByPassword(const SoapRequest &request);
    SoapReply getTempKey();
    SoapReply loginByElectronicSignature(const SoapRequest &request);
    SoapReply signedIn(const LoginAccount &account);

    mutable std::mutex m_mutex;
    std::vector<LoginAccount> m_accounts;
    QString m_lastSessionKey;
    int m_signIns = 0;
    QList<QString> m_tempKeys; // issued and not yet used, oldest first
    QString m_lastTempKeySignature;
};

} // namespace testexchange
