#pragma once

// The Windows crypto API as the signing core uses it, on Linux: the "providers" are the PKCS#11
// modules (token drivers) registered with p11-kit plus those the program INI lists, a "container"
// is a key on a token named by its PKCS#11 URI (RFC 7512), the container's PIN is the token's user
// PIN, the "MY" store is the tokens' certificates plus certificate files in a per-user folder, and
// messages are CMS (PKCS#7) over OpenSSL. Failures are reported as on Windows: the call returns
// false and the thread's last error (LastError.h) holds a Windows error code.

#include "LastError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <openssl/types.h>

class TIniFile;

namespace Crypto {

// --- Windows error codes the stand-in reports.
constexpr std::uint32_t NTE_BAD_KEY = 0x80090003;
constexpr std::uint32_t NTE_BAD_SIGNATURE = 0x80090006;
constexpr std::uint32_t NTE_BAD_FLAGS = 0x80090009;
constexpr std::uint32_t NTE_NO_KEY = 0x8009000D;
constexpr std::uint32_t NTE_NO_MEMORY = 0x8009000E;
constexpr std::uint32_t NTE_BAD_PROV_TYPE = 0x80090014;
constexpr std::uint32_t NTE_BAD_KEYSET = 0x80090016;
constexpr std::uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017;
constexpr std::uint32_t NTE_PROVIDER_DLL_FAIL = 0x8009001D;
constexpr std::uint32_t NTE_FAIL = 0x80090020;
constexpr std::uint32_t CRYPT_E_MSG_ERROR = 0x80091001;
constexpr std::uint32_t CRYPT_E_UNKNOWN_ALGO = 0x80091002;
constexpr std::uint32_t CRYPT_E_HASH_VALUE = 0x80091007;
constexpr std::uint32_t CRYPT_E_SIGNER_NOT_FOUND = 0x8009100E;
constexpr std::uint32_t CRYPT_E_BAD_ENCODE = 0x80092002;
constexpr std::uint32_t CRYPT_E_FILE_ERROR = 0x80092003;
constexpr std::uint32_t CRYPT_E_NOT_FOUND = 0x80092004;
constexpr std::uint32_t CRYPT_E_NO_MATCH = 0x80092009;
constexpr std::uint32_t CRYPT_E_BAD_MSG = 0x8009200D;
constexpr std::uint32_t CRYPT_E_NO_SIGNER = 0x8009200E;
constexpr std::uint32_t SCARD_E_NO_SMARTCARD = 0x8010000C;
constexpr std::uint32_t SCARD_E_INVALID_CHV = 0x8010002A;
constexpr std::uint32_t SCARD_W_REMOVED_CARD = 0x80100069;
constexpr std::uint32_t SCARD_W_WRONG_CHV = 0x8010006B;
constexpr std::uint32_t SCARD_W_CHV_BLOCKED = 0x8010006C;
constexpr std::uint32_t SCARD_W_CARD_NOT_AUTHENTICATED = 0x8010006F;

// Key specifications of a container's key.
constexpr std::uint32_t AT_KEYEXCHANGE = 1;
constexpr std::uint32_t AT_SIGNATURE = 2;

// --- Providers.

// The type a module gets when the program INI names none: above 24, so that it is listed.
constexpr std::uint32_t DefaultProviderType = 100;

// The [CryptoProviders] section and the [CryptoProvider <module>] sections of the program INI.
struct TProviderSettings
{
    struct TEntry
    {
        QString Name;              // empty: the module's own name
        std::uint32_t Type = 0;    // 0: DefaultType
    };
    std::uint32_t DefaultType = DefaultProviderType;
    QStringList ExtraModules;      // module files beyond those registered with p11-kit
    bool UseRegistry = true;       // the modules p11-kit registers take part
    // Keyed by the p11-kit module name, the module file's full path or its file name (lower case).
    std::map<QString, TEntry> Entries;
};

TProviderSettings ReadProviderSettings(const TIniFile &ini);
// Process-wide settings; until set, they are read once from the program INI beside the executable.
void SetProviderSettings(const TProviderSettings &settings);
TProviderSettings ProviderSettings();

struct TProvider
{
    QString Name;
    std::uint32_t Type = 0;
    QString ModuleFile;
};

// CryptEnumProviders: the registered modules in p11-kit's order, then the INI's extra modules.
// Index past the end: false with ERROR_NO_MORE_ITEMS. Trust-policy modules (CA lists) are not
// providers. The list is taken afresh at index 0.
bool CryptEnumProviders(std::uint32_t index, TProvider &provider);

// CryptAcquireContext(CRYPT_VERIFYCONTEXT): a context with no key, for checking signatures, needs
// only some provider of the type; none: false with NTE_PROV_TYPE_NOT_DEF.
bool AcquireVerifyContext(std::uint32_t type);

// PP_ENUMCONTAINERS: the fully qualified names (PKCS#11 URIs) of the keys on every token of the
// provider's module, token by token in slot order, keys in the token's order. A module that cannot
// be loaded: false with NTE_PROVIDER_DLL_FAIL.
bool EnumContainers(const TProvider &provider, QStringList &names);

// --- A container opened by name (CryptAcquireContext).
class TCryptContext
{
public:
    TCryptContext();
    ~TCryptContext();
    TCryptContext(const TCryptContext &) = delete;
    TCryptContext &operator=(const TCryptContext &) = delete;

    // Finds the key named by `fqcn` among the modules of `type` (and of `providerName` when not
    // empty). Not found: false with NTE_BAD_KEYSET; no module of that type: NTE_PROV_TYPE_NOT_DEF.
    bool Acquire(const QString &fqcn, const QString &providerName, std::uint32_t type);

    QString ContainerName() const; // PP_CONTAINER: the key's label, else its id in hex
    QString ProviderName() const;  // PP_NAME
    QString FQCN() const;
    // CryptGetUserKey: whether the container has a key of that kind (a token's keys
    // are signature keys).
    bool HasUserKey(std::uint32_t keySpec) const;
    // KP_CERTIFICATE: the token's certificate with the key's id, DER; empty when none.
    QByteArray Certificate() const;
    // PP_SIGNATURE_PIN: kept (and wiped with the context) until a signature needs it.
    bool SetSignaturePin(const QByteArray &pin);
    // The token logs in before its private keys are used (CKF_LOGIN_REQUIRED), and whether it
    // takes the PIN on a PIN pad of its own (CKF_PROTECTED_AUTHENTICATION_PATH).
    bool LoginRequired() const;
    bool ProtectedAuthenticationPath() const;
    // The key signs only after the user types the token's PIN: a login without a PIN pad.
    bool PinRequired() const { return LoginRequired() && !ProtectedAuthenticationPath(); }

    struct TData;
    TData *data() const { return m_data.get(); }

private:
    std::unique_ptr<TData> m_data;
};

// --- Certificates.
class TCertContext
{
public:
    TCertContext() = default;
    ~TCertContext();
    TCertContext(const TCertContext &other);
    TCertContext &operator=(const TCertContext &other);
    TCertContext(TCertContext &&other) noexcept;
    TCertContext &operator=(TCertContext &&other) noexcept;

    // CertCreateCertificateContext: DER (or PEM) bytes; not a certificate: false with
    // CRYPT_E_BAD_ENCODE (Windows says CRYPT_E_ASN1_BADTAG, which has no Russian text).
    bool Create(const QByteArray &encoded);
    static TCertContext FromX509(X509 *cert); // takes a reference

    bool IsNull() const { return m_cert == nullptr; }
    X509 *x509() const { return m_cert; }
    QByteArray Encoded() const;

private:
    X509 *m_cert = nullptr;
};

// CERT_KEY_PROV_INFO_PROP_ID: the key that belongs to a certificate of the store.
struct TKeyProvInfo
{
    QString ContainerName;
    QString ProviderName;
    std::uint32_t ProviderType = 0;
    std::uint32_t KeySpec = AT_SIGNATURE;
};

struct TStoreCertificate
{
    TCertContext Cert;
    bool HasKeyProvInfo = false;
    TKeyProvInfo KeyProvInfo;
};

// The per-user folder of the "MY" store's certificate files. Default:
// $XDG_CONFIG_HOME/KVRA/<program>/MY; tests point it elsewhere (empty: the default).
void SetPersonalStoreFolder(const QString &folder);
QString PersonalStoreFolder();

// CertOpenSystemStore("MY") and its walk: the certificates on every provider's tokens (each with
// the link to the key of the same id) and then the files of the per-user folder ("*.cer", "*.crt",
// "*.der", "*.pem"; a file "<name>.link" beside one holds its key link: [KeyProvInfo] Container,
// ProviderName, ProviderType, KeySpec). A token that cannot be read is left out.
bool OpenPersonalStore(std::vector<TStoreCertificate> &certificates);

// --- Text forms of certificates.
enum class TNameForm { X500, OID, Simple };
// CertNameToStr with CRLF separation and no quoting: one line per attribute, the last RDN first
// (X500: "CN=...", unknown attributes as their OID; OID: "2.5.4.3=..."). Simple: the values only,
// separated by ", ".
QString NameToStr(const X509 *cert, bool issuer, TNameForm form);

struct TCertExtension
{
    QString OID;
    QByteArray Value; // the extension's DER value (the OCTET STRING's content)
};
std::vector<TCertExtension> CertExtensions(const X509 *cert);
// CryptDecodeObject(X509_UNICODE_ANY_STRING): the text of a DER string value.
bool DecodeAnyString(const QByteArray &der, QString &text);
// CryptFormatObject, single line: the known extensions in words, the rest as hex bytes.
bool FormatExtension(const TCertExtension &extension, QString &text);

QByteArray SerialNumberContent(const X509 *cert); // the content octets as encoded
QByteArray SubjectPublicKey(const X509 *cert);    // the public key's bits, as stored
// CryptHashPublicKeyInfo(CALG_SHA1): the SHA-1 of the encoded subject public key info.
bool HashPublicKeyInfoSHA1(const X509 *cert, QByteArray &hash);
// Validity in UTC wall-clock fields.
bool CertNotBefore(const X509 *cert, QDateTime &utc);
bool CertNotAfter(const X509 *cert, QDateTime &utc);

// --- Messages.

// CryptSignMessage, detached: binary content, the signing certificate as the one message
// certificate, the signer named by issuer and serial, the digest that the certificate's own
// signature algorithm uses (none known: CRYPT_E_UNKNOWN_ALGO), and one authenticated attribute:
// the signing time with the given fields taken as UTC. The key is the context's; a wrong PIN gives
// SCARD_W_WRONG_CHV, a blocked one SCARD_W_CHV_BLOCKED.
bool SignDetached(TCryptContext &context, const TCertContext &cert, const QByteArray &content,
                  const QDateTime &signingTimeUtc, QByteArray &signature);
// The same with the digest named by its OID whatever the certificate says; a digest that no
// OpenSSL provider of this machine offers: false with CRYPT_E_UNKNOWN_ALGO.
bool SignDetachedWithHash(TCryptContext &context, const TCertContext &cert, const QByteArray &content,
                          const QString &hashOid, const QDateTime &signingTimeUtc, QByteArray &signature);

// CryptGetMessageSignerCount: -1 (with the last error) when it is not a signed message.
int MessageSignerCount(const QByteArray &signature);
// The signing-time attributes of the first signer, in their order, as UTC fields.
bool MessageSigningTimes(const QByteArray &signature, std::vector<QDateTime> &utcTimes);
// CryptVerifyDetachedMessageSignature for signer 0: the signature over `content` holds
// (NTE_BAD_SIGNATURE when it does not); `signer` gets the signer's certificate.
bool VerifyDetached(const QByteArray &signature, const QByteArray &content, TCertContext &signer);

// --- Chains and revocation lists.

// CertGetCertificateChain: the status bits (CERT_TRUST_* error and info bits) of a chain built at
// `timeUtc`. The machine's engine trusts the system's certificates; the user's engine also the
// "Root" (trusted) and "CA" (intermediate) folders beside the per-user "MY" folder. Revocation
// (CERT_CHAIN_REVOCATION_CHECK_CHAIN) is checked against the revocation lists of the "CRL" folder
// beside "MY", the local cache of lists: none is ever fetched, so CACHE_ONLY changes nothing. A
// certificate of the chain with no current list there has an unknown revocation status (as a
// cache-only check on Windows); a self-signed root is not checked.
constexpr std::uint32_t HCCE_CURRENT_USER = 0;
constexpr std::uint32_t HCCE_LOCAL_MACHINE = 1;
constexpr std::uint32_t CERT_CHAIN_REVOCATION_CHECK_CHAIN = 0x20000000;
constexpr std::uint32_t CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY = 0x80000000;
constexpr std::uint32_t CERT_TRUST_IS_REVOKED = 0x00000004;
constexpr std::uint32_t CERT_TRUST_REVOCATION_STATUS_UNKNOWN = 0x00000040;
constexpr std::uint32_t CERT_TRUST_IS_OFFLINE_REVOCATION = 0x01000000;
struct TChainStatus
{
    std::uint32_t ErrorStatus = 0;
    std::uint32_t InfoStatus = 0;
};
bool GetCertificateChain(const TCertContext &cert, const QDateTime &timeUtc, TChainStatus &status,
                         std::uint32_t engine = HCCE_CURRENT_USER, std::uint32_t flags = 0);

struct TCrlEntry
{
    QDateTime RevocationDateUtc;
    bool HasReason = false;
    int Reason = 0;
};
class TCrl
{
public:
    TCrl() = default;
    ~TCrl();
    TCrl(const TCrl &) = delete;
    TCrl &operator=(const TCrl &) = delete;
    // CertCreateCRLContext: DER or PEM bytes.
    bool Create(const QByteArray &encoded);
    QDateTime ThisUpdateUtc() const;
    QDateTime NextUpdateUtc() const; // invalid when the list has none
    // CertFindCertificateInCRL: the entry for the certificate (same issuer and serial).
    bool FindCertificate(const TCertContext &cert, TCrlEntry &entry) const;
    X509_CRL *x509Crl() const { return m_crl; }

private:
    X509_CRL *m_crl = nullptr;
};

// Hex helpers of the records: two upper-case digits per byte.
QString ToUpperHex(const QByteArray &bytes);

} // namespace Crypto
