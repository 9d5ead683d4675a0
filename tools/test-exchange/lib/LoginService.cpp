// The sign-in service of the test exchange.
#include "LoginService.h"

#include "ReplyWriter.h"
#include "TestExchange.h"

#include <QCryptographicHash>
#include <QStringEncoder>
#include <QUuid>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <algorithm>

namespace testexchange {

namespace {

// Namespace under which registerLoginClasses declares the login classes and under which refusal
// and signedIn build their reply objects.
const QString kLoginClassesNs = QStringLiteral("urn:LoginClasses");
const QString kCryptoClassesNs = QStringLiteral("urn:CryptoClasses");

// Describes the login service for TestExchange::addService; each text is an operation signature
// for declareOperations, and install attaches its handlers by these same operation names.
ServiceDef loginServiceDef()
{
    ServiceDef s;
    s.interfaceName = LoginService::kInterface;
    s.ns = LoginService::kNamespace;
    s.pathName = LoginService::kPathName;
    s.operations = declareOperations({
        QStringLiteral("GetServerDateTime(): double"),
        QStringLiteral("LoginByPassword(AuthorisationData:TAuthorisationData, io AuthorizedUserData:TAuthorizedUserData)"),
        QStringLiteral("GetTempKey(io TempKey:string)"),
        QStringLiteral("GetServerUTCDateTime(io ServerDateTime:double)"),
        QStringLiteral("LoginByElectronicSignature(AuthorisationData:TAuthorisationDataEDS, "
                       "io AuthorizedUserData:TAuthorizedUserData, io SignerCertificateData:TSignerCertificateData)"),
        QStringLiteral("GetTempCode(ALogin:string, APasswordHash:string, io AIDTrader:int)"),
        QStringLiteral("LogInBySMSCode(AuthorisationData:TAuthorisationDataPhone, io AuthorizedUserData:TAuthorizedUserData)"),
    });
    return s;
}

// Declares the classes the login operations send and receive; install calls it before adding the
// service.
void registerLoginClasses(ClassRegistry &registry)
{
    registry.declare(kLoginClassesNs, {
        QStringLiteral("ELoginException()"),
        QStringLiteral("TAuthorisationData(Login:string, Password:string, IDApplication:string, ApplicationVersion:string)"),
        QStringLiteral("TAuthorisationDataEDS(TempKey:string, TempKeySignature:string, IDApplication:string, "
                       "ApplicationVersion:string)"),
        QStringLiteral("TAuthorizedUserData(SessionKey:string, IDTrader:int, IDFirm:int, IDRole:int, ErrorCode:int, "
                       "WarningMessage:string, IDLanguage:string)"),
        QStringLiteral("TAuthorisationDataPhone(IDTrader:int, SMSCode:string, IDApplication:string)"),
    });
    // The signer data of the signature sign-in; its OID records share their names with the ones of
    // the login classes, which the registry (by name) does not tell apart.
    registry.declare(kCryptoClassesNs, {
        QStringLiteral("TCertificateOIDRec(OIDName:string, OIDValue:string)"),
        QStringLiteral("TArrayOfCertificateOIDs = array of TCertificateOIDRec"),
        QStringLiteral("TSignerCertificateData(SerialNumber:string, PublicKey:string, ValidFrom:double, ValidTo:double, "
                       "ProviderType:int, SubjectInfo:TArrayOfCertificateOIDs, IssuerInfo:TArrayOfCertificateOIDs)"),
    });
}

// Encodes text as Windows-1251 one character at a time, so an unencodable character costs one "?"
// and does not fail the whole string; passwordDigest hashes these bytes and the signature check
// verifies against them.
QByteArray cp1251(const QString &text)
{
    QByteArray out;
    // Characters outside the code page become "?", as Windows writes them.
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is encoded as one unit, so a character above U+FFFF yields a single "?"
        // and not two.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // A fresh stateless encoder per unit keeps the error flag of one failed character from
        // marking the ones after it.
        QStringEncoder one("windows-1251", QStringConverter::Flag::Stateless);
        const QByteArray b = one.encode(QStringView(text).mid(i, n));
        out += one.hasError() || b.isEmpty() ? QByteArray("?") : b;
        i += n;
    }
    return out;
}

// Provider type whose signatures loginByElectronicSignature decodes from base64 twice.
constexpr int kServiceProviderType = 99999;
// Cap on keys issued by getTempKey and not yet used; the oldest are dropped first.
constexpr qsizetype kMaxOpenTempKeys = 1000;

// The signer certificate (DER) of a detached CMS signature over content, or nothing when the
// signature does not verify. The certificate itself is checked against the accounts, not here.
std::optional<QByteArray> verifiedSigner(const QByteArray &der, const QByteArray &content)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i advances p past the parsed bytes; a parse failure yields no signer.
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, der.size());
    if (!cms)
        return std::nullopt;
    std::optional<QByteArray> result;
    BIO *data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    // CMS_DETACHED takes the signed content from the memory BIO, CMS_BINARY keeps its bytes
    // unconverted, and CMS_NO_SIGNER_CERT_VERIFY checks the signature without a certificate chain,
    // so any signer certificate passes here and is matched against the accounts afterwards.
    if (data && CMS_verify(cms, nullptr, nullptr, data, nullptr, CMS_DETACHED | CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1) {
        STACK_OF(X509) *signers = CMS_get0_signers(cms);
        // Exactly one signer is accepted; with none or several no certificate is returned.
        if (signers && sk_X509_num(signers) == 1) {
            unsigned char *out = nullptr;
            // i2d_X509 allocates out and returns its length; out is freed whether or not the copy
            // was made.
            const int n = i2d_X509(sk_X509_value(signers, 0), &out);
            if (n > 0)
                result = QByteArray(reinterpret_cast<const char *>(out), n);
            OPENSSL_free(out);
        }
        // Frees only the stack; the certificates in it stay owned by cms.
        sk_X509_free(signers);
    }
    BIO_free(data);
    CMS_ContentInfo_free(cms);
    return result;
}

// Strict decoding: empty input, any invalid base64 character or an empty result all yield nothing,
// which loginByElectronicSignature reports as a format error.
std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

// The accounts install seeds; the password is kept as plain text and hashed only when compared in
// loginByPassword.
LoginAccount LoginService::demoAccount()
{
    return {QStringLiteral("demo"), QStringLiteral("demo"), 1001, 501, 1, QString()};
}

LoginAccount LoginService::brokerAccount()
{
    return {QStringLiteral("makler"), QStringLiteral("makler"), 1900, 900, 3, QString()};
}

LoginAccount LoginService::ownerAccount()
{
    return {QStringLiteral("owner"), QStringLiteral("owner"), 2001, 502, 1, QString()};
}

LoginAccount LoginService::toBrokerAccount()
{
    return {QStringLiteral("trader"), QStringLiteral("trader"), 1002, 501, 5, QString()};
}

QString LoginService::wrongPasswordText()
{
    return QStringLiteral("Неверное имя пользователя или пароль");
}

// Uppercase hex MD5 of the password's Windows-1251 bytes, always 32 characters; loginByPassword
// compares it to the sent Password field case-sensitively, so a lowercase digest is refused.
QString LoginService::passwordDigest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(cp1251(password), QCryptographicHash::Md5).toHex().toUpper());
}

QString LoginService::unknownTempKeyText()
{
    return QStringLiteral("Одноразовый ключ недействителен или уже использован. Повторите вход.");
}

QString LoginService::badSignatureFormatText()
{
    return QStringLiteral("Подпись одноразового ключа имеет неверный формат");
}

QString LoginService::badSignatureText()
{
    return QStringLiteral("Подпись одноразового ключа не прошла проверку");
}

QString LoginService::unknownCertificateText()
{
    return QStringLiteral("Сертификат подписи не зарегистрирован в торговой системе");
}

// Every refusal is a SOAP fault with an ELoginException detail and HTTP status 500, whatever the
// cause.
SoapReply LoginService::refusal(const QString &text)
{
    return SoapReply::fault(text)
        .withDetail(SoapValue::object(QStringLiteral("ELoginException"), kLoginClassesNs))
        .withStatus(500);
}

// Creates the service, seeds the four built-in accounts and registers the handlers; each handler
// lambda holds the shared_ptr, so the service lives as long as the exchange keeps those handlers.
std::shared_ptr<LoginService> LoginService::install(TestExchange &exchange)
{
    std::shared_ptr<LoginService> service(new LoginService);
    service->m_accounts = {demoAccount(), brokerAccount(), toBrokerAccount(), ownerAccount()};
    registerLoginClasses(exchange.classes());

    std::map<QString, TestExchange::Handler> handlers;
    handlers[QStringLiteral("LoginByPassword")] = [service](const SoapRequest &rq, Market &) {
        return service->loginByPassword(rq);
    };
    handlers[QStringLiteral("GetTempKey")] = [service](const SoapRequest &, Market &) { return service->getTempKey(); };
    handlers[QStringLiteral("LoginByElectronicSignature")] = [service](const SoapRequest &rq, Market &) {
        return service->loginByElectronicSignature(rq);
    };
    // GetServerDateTime reads the market's clock and uses no service state.
    handlers[QStringLiteral("GetServerDateTime")] = [](const SoapRequest &, Market &m) {
        return SoapReply().setReturn(toDelphiDateTime(m.now()));
    };
    exchange.addService(loginServiceDef(), std::move(handlers));
    return service;
}

// Finds the account by login, ignoring case, and compares the sent Password field with
// passwordDigest of the stored password.
SoapReply LoginService::loginByPassword(const SoapRequest &request)
{
    const SoapNode *data = request.param(QStringLiteral("AuthorisationData"));
    if (!data || data->nil)
        return refusal(QStringLiteral("Не переданы данные для входа"));
    const QString login = data->childText(QStringLiteral("Login"));
    const QString digest = data->childText(QStringLiteral("Password"));

    // Held through signedIn, which updates the session key and the sign-in counter without taking
    // the lock itself.
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const LoginAccount &a) {
        return a.login.compare(login, Qt::CaseInsensitive) == 0;
    });
    // An unknown login and a wrong digest give the same refusal text.
    if (it == m_accounts.end() || passwordDigest(it->password) != digest)
        return refusal(wrongPasswordText());
    return signedIn(*it);
}

// Issues a one-use key for the signature sign-in and remembers it until loginByElectronicSignature
// consumes it or the cap pushes it out.
SoapReply LoginService::getTempKey()
{
    // Not only Latin letters: the client signs the key's Windows-1251 bytes.
    const QString key = QStringLiteral("Ключ-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::lock_guard lock(m_mutex);
    m_tempKeys.push_back(key);
    // Over the cap the oldest keys go first: the 1001st open key drops the first one issued, which
    // is then refused as unknown.
    while (m_tempKeys.size() > kMaxOpenTempKeys)
        m_tempKeys.pop_front();
    return SoapReply().set(QStringLiteral("TempKey"), key);
}

// Consumes the temp key, parses TempKeySignature as "<provider type>!!!<base64 CMS>", verifies the
// detached signature over the key's Windows-1251 bytes and signs in the account that holds the
// signer certificate.
SoapReply LoginService::loginByElectronicSignature(const SoapRequest &request)
{
    const SoapNode *data = request.param(QStringLiteral("AuthorisationData"));
    if (!data || data->nil)
        return refusal(QStringLiteral("Не переданы данные для входа"));
    const QString tempKey = data->childText(QStringLiteral("TempKey"));
    const QString signature = data->childText(QStringLiteral("TempKeySignature"));

    std::lock_guard lock(m_mutex);
    // Recorded before any check, so lastTempKeySignature shows refused attempts too.
    m_lastTempKeySignature = signature;
    // A key is good for one attempt, whatever its outcome.
    if (tempKey.isEmpty() || !m_tempKeys.removeOne(tempKey))
        return refusal(unknownTempKeyText());

    // mark > 0 needs a type before the marker: "3!!!<base64>" gives type 3, while a text that
    // starts with "!!!" or lacks the marker is a format error.
    const qsizetype mark = signature.indexOf(QStringLiteral("!!!"));
    bool typeOk = false;
    const int type = mark > 0 ? signature.left(mark).toInt(&typeOk) : 0;
    if (!typeOk || type <= 0)
        return refusal(badSignatureFormatText());
    // mark + 3 skips the marker; the rest must be strict base64 of the DER-encoded CMS.
    std::optional<QByteArray> der = strictBase64(signature.mid(mark + 3).toLatin1());
    // The local signing service's signature is its own base64 text, encoded once more.
    if (der && type == kServiceProviderType)
        der = strictBase64(*der);
    if (!der)
        return refusal(badSignatureFormatText());

    const std::optional<QByteArray> signer = verifiedSigner(*der, cp1251(tempKey));
    if (!signer)
        return refusal(badSignatureText());
    // The first account whose certificates contain the signer's DER bytes is signed in.
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                                 [&](const LoginAccount &a) { return a.certificates.contains(*signer); });
    if (it == m_accounts.end())
        return refusal(unknownCertificateText());
    return signedIn(*it);
}

// Builds the AuthorizedUserData answer; callers hold m_mutex. A fixed sessionKey on the account is
// reused, else a new UUID in Id128 form (32 uppercase hex digits, no dashes) is issued;
// lastSessionKey and signInCount report the outcome.
SoapReply LoginService::signedIn(const LoginAccount &account)
{
    const LoginAccount *it = &account;
    const QString key = it->sessionKey.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128).toUpper() : it->sessionKey;
    m_lastSessionKey = key;
    ++m_signIns;
    SoapValue user = SoapValue::object(QStringLiteral("TAuthorizedUserData"), kLoginClassesNs);
    user.set(QStringLiteral("SessionKey"), key)
        .set(QStringLiteral("IDTrader"), it->traderId)
        .set(QStringLiteral("IDFirm"), it->firmId)
        .set(QStringLiteral("IDRole"), it->role)
        .set(QStringLiteral("ErrorCode"), 0)
        .set(QStringLiteral("WarningMessage"), QString())
        .set(QStringLiteral("IDLanguage"), QStringLiteral("ru"));
    // A procedure: the answer carries the var parameter and no result.
    return SoapReply().set(QStringLiteral("AuthorizedUserData"), user);
}

// Replaces the first account with the same login, ignoring case, else appends the account.
void LoginService::setAccount(const LoginAccount &account)
{
    std::lock_guard lock(m_mutex);
    for (LoginAccount &a : m_accounts) {
        if (a.login.compare(account.login, Qt::CaseInsensitive) == 0) {
            a = account;
            return;
        }
    }
    m_accounts.push_back(account);
}

void LoginService::removeAccount(const QString &login)
{
    std::lock_guard lock(m_mutex);
    // Removes every account whose login matches, ignoring case.
    std::erase_if(m_accounts, [&](const LoginAccount &a) { return a.login.compare(login, Qt::CaseInsensitive) == 0; });
}

void LoginService::clearAccounts()
{
    std::lock_guard lock(m_mutex);
    m_accounts.clear();
}

// Returns a copy taken under the lock, so the caller can read it while sign-ins run.
std::vector<LoginAccount> LoginService::accounts() const
{
    std::lock_guard lock(m_mutex);
    return m_accounts;
}

QString LoginService::lastSessionKey() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSessionKey;
}

int LoginService::signInCount() const
{
    std::lock_guard lock(m_mutex);
    return m_signIns;
}

QString LoginService::lastTempKeySignature() const
{
    std::lock_guard lock(m_mutex);
    return m_lastTempKeySignature;
}

int LoginService::openTempKeys() const
{
    std::lock_guard lock(m_mutex);
    // Keys issued and not yet consumed, never more than kMaxOpenTempKeys.
    return int(m_tempKeys.size());
}

} // namespace testexchange
