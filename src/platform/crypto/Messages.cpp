/*
 * Signs content as detached CMS SignedData with OpenSSL, reads the signer count and signing times
 * back from such a signature, verifies it against the content, builds certificate chains and reads
 * revocation lists. Results come back as Windows-style trust bits and error codes set through
 * SetLastError. Signing picks a digest, either from the certificate's signature algorithm or from
 * a given OID, then builds the CMS inside WithPrivateKey under the module's lock. Chain building
 * fills an X509_STORE from OpenSSL's default paths plus the Root, CA and CRL folders beside the
 * personal store folder. It collects every verification error through a callback. OpenSSL's error
 * queue is cleared after each operation so no stale entry reaches a later call.
 */
#include "P11.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace Crypto {

namespace {

// Error bits for TChainStatus::ErrorStatus; ChainErrorBit and the verify callback map OpenSSL
// verify codes onto them.
constexpr std::uint32_t CERT_TRUST_IS_NOT_TIME_VALID = 0x00000001;
constexpr std::uint32_t CERT_TRUST_IS_NOT_SIGNATURE_VALID = 0x00000008;
constexpr std::uint32_t CERT_TRUST_IS_NOT_VALID_FOR_USAGE = 0x00000010;
constexpr std::uint32_t CERT_TRUST_IS_UNTRUSTED_ROOT = 0x00000020;
constexpr std::uint32_t CERT_TRUST_INVALID_EXTENSION = 0x00000100;
constexpr std::uint32_t CERT_TRUST_INVALID_BASIC_CONSTRAINTS = 0x00000400;
constexpr std::uint32_t CERT_TRUST_IS_PARTIAL_CHAIN = 0x00010000;
constexpr std::uint32_t CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT = 0x08000000;
// Info bits go to TChainStatus::InfoStatus, a separate field, so IS_SELF_SIGNED sharing 0x8 with
// IS_NOT_SIGNATURE_VALID does not collide.
constexpr std::uint32_t CERT_TRUST_HAS_KEY_MATCH_ISSUER = 0x00000002;
constexpr std::uint32_t CERT_TRUST_HAS_NAME_MATCH_ISSUER = 0x00000004;
constexpr std::uint32_t CERT_TRUST_IS_SELF_SIGNED = 0x00000008;
constexpr std::uint32_t CERT_TRUST_HAS_PREFERRED_ISSUER = 0x00000100;

// Parses DER only and returns a message only when its content type is SignedData; unparsable bytes
// or any other type give null. The caller frees the result with CMS_ContentInfo_free.
CMS_ContentInfo *ReadCms(const QByteArray &signature)
{
    BIO *bio = BIO_new_mem_buf(signature.constData(), static_cast<int>(signature.size()));
    CMS_ContentInfo *cms = d2i_CMS_bio(bio, nullptr);
    BIO_free(bio);
    ERR_clear_error();
    if (cms && OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
        CMS_ContentInfo_free(cms);
        cms = nullptr;
    }
    return cms;
}

// Goes through struct tm, whose year counts from 1900 and month from 0: 2024-03-05 arrives as
// tm_year 124, tm_mon 2. False on null, an unparsable time, or a date Qt rejects.
bool AsnTimeToUtc(const ASN1_TIME *time, QDateTime &utc)
{
    struct tm fields = {};
    if (!time || ASN1_TIME_to_tm(time, &fields) != 1) {
        ERR_clear_error();
        return false;
    }
    utc = QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                    QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
    return utc.isValid();
}

ASN1_TIME *UtcToAsnTime(const QDateTime &utc)
{
    // UTCTime for 1950 to 2049, GeneralizedTime otherwise, as X.509 and CryptoAPI encode times.
    const QDate date = utc.date();
    const QTime time = utc.time();
    // Date and time are used as given, so the caller must pass UTC. Example: 2031-07-04 12:00:05
    // gives "310704120005Z", while 2050-01-01 00:00:00 gives "20500101000000Z"; milliseconds are
    // dropped.
    const QByteArray text = date.year() >= 1950 && date.year() < 2050
        ? QStringLiteral("%1%2%3%4%5%6Z")
              .arg(date.year() % 100, 2, 10, QChar(u'0'))
              .arg(date.month(), 2, 10, QChar(u'0'))
              .arg(date.day(), 2, 10, QChar(u'0'))
              .arg(time.hour(), 2, 10, QChar(u'0'))
              .arg(time.minute(), 2, 10, QChar(u'0'))
              .arg(time.second(), 2, 10, QChar(u'0'))
              .toLatin1()
        : QStringLiteral("%1%2%3%4%5%6Z")
              .arg(date.year(), 4, 10, QChar(u'0'))
              .arg(date.month(), 2, 10, QChar(u'0'))
              .arg(date.day(), 2, 10, QChar(u'0'))
              .arg(time.hour(), 2, 10, QChar(u'0'))
              .arg(time.minute(), 2, 10, QChar(u'0'))
              .arg(time.second(), 2, 10, QChar(u'0'))
              .toLatin1();
    ASN1_TIME *asn = ASN1_TIME_new();
    // A string OpenSSL rejects yields null, which SignDetachedWithDigest reports as
    // CRYPT_E_BAD_ENCODE; otherwise the caller owns the result.
    if (asn && ASN1_TIME_set_string_X509(asn, text.constData()) != 1) {
        ASN1_TIME_free(asn);
        asn = nullptr;
    }
    return asn;
}

// Sibling of the personal store folder: if that is /x/My, name "Root" gives /x/Root. Empty when no
// personal folder is known, which the folder loaders treat as nothing to add.
QString TrustFolder(const QString &name)
{
    const QString my = PersonalStoreFolder();
    return my.isEmpty() ? QString() : QFileInfo(my).absolutePath() + u'/' + name;
}

// Loads each readable certificate file, in name order, into the trusted store, the untrusted
// stack, or both, whichever is non-null; files that do not parse are skipped.
void AddFolderCertificates(X509_STORE *store, STACK_OF(X509) *untrusted, const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.cer"), QStringLiteral("*.crt"), QStringLiteral("*.der"),
                                              QStringLiteral("*.pem")},
                                             QDir::Files | QDir::Readable, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        TCertContext cert;
        // At most 1 MiB of each file is read.
        if (!cert.Create(file.read(1 << 20)))
            continue;
        // X509_STORE_add_cert takes its own reference, so cert may release its copy when the
        // iteration ends.
        if (store)
            X509_STORE_add_cert(store, cert.x509());
        if (untrusted) {
            // The stack takes no reference of its own, so one is added here; GetCertificateChain
            // releases it with sk_X509_pop_free.
            X509_up_ref(cert.x509());
            sk_X509_push(untrusted, cert.x509());
        }
    }
    ERR_clear_error();
}

// Maps one OpenSSL verify error to one error bit; unlisted codes fall back to
// CERT_TRUST_IS_UNTRUSTED_ROOT, so any failure leaves ErrorStatus non-zero.
std::uint32_t ChainErrorBit(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_REVOKED:
        return CERT_TRUST_IS_REVOKED;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
        return CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
    case X509_V_ERR_INVALID_EXTENSION:
        return CERT_TRUST_INVALID_EXTENSION;
    default:
        return CERT_TRUST_IS_UNTRUSTED_ROOT;
    }
}

// Builds an unfinished CMS, adds the signer and a signingTime signed attribute, then finalizes
// over the content and encodes to DER. Detached means the content is hashed but not embedded;
// CMS_NOSMIMECAP omits the capabilities attribute.
bool SignDetachedWithDigest(TCryptContext &context, const TCertContext &cert, const EVP_MD *md, const QByteArray &content,
                            const QDateTime &signingTimeUtc, QByteArray &signature)
{
    // Encoded once outside the key callback and freed after it, whether or not signing succeeds.
    ASN1_TIME *signingTime = UtcToAsnTime(signingTimeUtc);
    if (!signingTime) {
        SetLastError(CRYPT_E_BAD_ENCODE);
        return false;
    }
    // When the key cannot be reached WithPrivateKey sets the last error and returns false without
    // calling the lambda; otherwise ok is the lambda's result.
    const bool ok = detail::WithPrivateKey(context, [&](EVP_PKEY *key) {
        const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
        CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
        CMS_SignerInfo *si = cms ? CMS_add1_signer(cms, cert.x509(), key, md, flags) : nullptr;
        // The attribute must be added before CMS_final, which signs the signed attributes; added
        // afterwards it would not be covered by the signature.
        bool signedOk = si && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, signingTime->type, signingTime, -1) == 1;
        if (signedOk) {
            BIO *data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
            signedOk = CMS_final(cms, data, nullptr, CMS_DETACHED | CMS_BINARY) == 1;
            BIO_free(data);
        }
        if (signedOk) {
            unsigned char *der = nullptr;
            // i2d allocates the DER buffer; OPENSSL_free releases it after the bytes are copied
            // into signature.
            const int length = i2d_CMS_ContentInfo(cms, &der);
            signedOk = length > 0;
            if (signedOk)
                signature = QByteArray(reinterpret_cast<const char *>(der), length);
            OPENSSL_free(der);
        }
        CMS_ContentInfo_free(cms);
        // TakeP11Error reads the PKCS#11 error from OpenSSL's queue, NTE_FAIL if none, so it must
        // run before ERR_clear_error empties the queue.
        if (!signedOk)
            SetLastError(detail::TakeP11Error(NTE_FAIL));
        ERR_clear_error();
        return signedOk;
    });
    ASN1_TIME_free(signingTime);
    return ok;
}

} // namespace

// The digest follows the certificate's own signature algorithm: a certificate signed with
// sha256WithRSAEncryption makes this signature use SHA-256. An algorithm with no separate digest,
// such as Ed25519, gives mdNid NID_undef and CRYPT_E_UNKNOWN_ALGO.
bool SignDetached(TCryptContext &context, const TCertContext &cert, const QByteArray &content,
                  const QDateTime &signingTimeUtc, QByteArray &signature)
{
    // Cleared first so signature is empty on every failure path.
    signature.clear();
    if (cert.IsNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int mdNid = NID_undef;
    int pkNid = NID_undef;
    const EVP_MD *md = nullptr;
    if (OBJ_find_sigid_algs(X509_get_signature_nid(cert.x509()), &mdNid, &pkNid) == 1 && mdNid != NID_undef)
        md = EVP_get_digestbynid(mdNid);
    if (!md) {
        SetLastError(CRYPT_E_UNKNOWN_ALGO);
        return false;
    }
    return SignDetachedWithDigest(context, cert, md, content, signingTimeUtc, signature);
}

// hashOid may be a dotted OID or a name OpenSSL knows, such as "sha256"; an unknown one gives
// CRYPT_E_UNKNOWN_ALGO.
bool SignDetachedWithHash(TCryptContext &context, const TCertContext &cert, const QByteArray &content,
                          const QString &hashOid, const QDateTime &signingTimeUtc, QByteArray &signature)
{
    signature.clear();
    if (cert.IsNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const QByteArray oid = hashOid.toLatin1();
    const int nid = OBJ_txt2nid(oid.constData());
    const EVP_MD *md = nid != NID_undef ? EVP_get_digestbynid(nid) : nullptr;
    // A digest that a loaded provider offers under its OID (OpenSSL 3 fetches by OID text too).
    EVP_MD *fetched = md ? nullptr : EVP_MD_fetch(nullptr, oid.constData(), nullptr);
    ERR_clear_error();
    if (!md && !fetched) {
        SetLastError(CRYPT_E_UNKNOWN_ALGO);
        return false;
    }
    const bool ok = SignDetachedWithDigest(context, cert, md ? md : fetched, content, signingTimeUtc, signature);
    // fetched is null whenever the built-in digest was found, and EVP_MD_free accepts null.
    EVP_MD_free(fetched);
    return ok;
}

// The number of SignerInfos, possibly 0, or -1 with CRYPT_E_BAD_MSG when the bytes are not DER
// SignedData.
int MessageSignerCount(const QByteArray &signature)
{
    CMS_ContentInfo *cms = ReadCms(signature);
    if (!cms) {
        SetLastError(CRYPT_E_BAD_MSG);
        return -1;
    }
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms);
    const int count = signers ? sk_CMS_SignerInfo_num(signers) : 0;
    CMS_ContentInfo_free(cms);
    return count;
}

// Reads only the first signer's signed attributes and appends each decodable signingTime in
// attribute order. A signer without one gives true and an empty vector; a message with no signers
// gives CRYPT_E_NO_SIGNER.
bool MessageSigningTimes(const QByteArray &signature, std::vector<QDateTime> &utcTimes)
{
    utcTimes.clear();
    CMS_ContentInfo *cms = ReadCms(signature);
    if (!cms) {
        SetLastError(CRYPT_E_BAD_MSG);
        return false;
    }
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms);
    if (!signers || sk_CMS_SignerInfo_num(signers) == 0) {
        CMS_ContentInfo_free(cms);
        SetLastError(CRYPT_E_NO_SIGNER);
        return false;
    }
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(signers, 0);
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
        X509_ATTRIBUTE *attr = CMS_signed_get_attr(si, i);
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attr)) != NID_pkcs9_signingTime || X509_ATTRIBUTE_count(attr) < 1)
            continue;
        const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attr, 0);
        QDateTime utc;
        // Values of other ASN.1 types and times Qt cannot represent are skipped.
        if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)
            && AsnTimeToUtc(value->value.asn1_string, utc))
            utcTimes.push_back(utc);
    }
    CMS_ContentInfo_free(cms);
    return true;
}

// Checks the signature against content but not the signer's chain, then returns the message's
// first signer certificate through signer.
bool VerifyDetached(const QByteArray &signature, const QByteArray &content, TCertContext &signer)
{
    signer = TCertContext();
    CMS_ContentInfo *cms = ReadCms(signature);
    if (!cms) {
        SetLastError(CRYPT_E_BAD_MSG);
        return false;
    }
    // CMS_verify copies a memory BIO and loses the copy when the message names a digest it does
    // not know; a buffering BIO on top of it is used as it is, and freed here.
    BIO *data = BIO_push(BIO_new(BIO_f_buffer()), BIO_new_mem_buf(content.constData(), static_cast<int>(content.size())));
    // The signature itself only: trust is the chain's business.
    const bool ok = CMS_verify(cms, nullptr, nullptr, data, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    BIO_free_all(data);
    if (ok) {
        // CMS_get0_signers returns a new stack holding the message's certificates without extra
        // references, so only the stack is freed here.
        STACK_OF(X509) *signers = CMS_get0_signers(cms);
        if (signers && sk_X509_num(signers) > 0)
            signer = TCertContext::FromX509(sk_X509_value(signers, 0));
        sk_X509_free(signers);
    }
    // Read before the queue is cleared: the reason maps CMS_R_SIGNER_CERTIFICATE_NOT_FOUND to
    // CRYPT_E_SIGNER_NOT_FOUND, CMS_R_UNKNOWN_DIGEST_ALGORITHM to CRYPT_E_UNKNOWN_ALGO, anything
    // else to NTE_BAD_SIGNATURE.
    const unsigned long err = ERR_peek_last_error();
    ERR_clear_error();
    CMS_ContentInfo_free(cms);
    if (!ok) {
        const int reason = ERR_GET_REASON(err);
        SetLastError(reason == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND ? CRYPT_E_SIGNER_NOT_FOUND
                     : reason == CMS_R_UNKNOWN_DIGEST_ALGORITHM   ? CRYPT_E_UNKNOWN_ALGO
                                                                  : NTE_BAD_SIGNATURE);
        return false;
    }
    // A valid signature whose signer certificate is absent from the message returns false without
    // setting a last error.
    return !signer.IsNull();
}

namespace {

// The revocation lists of the local cache folder; a file that is not one is left out.
void AddFolderCrls(X509_STORE *store, const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.crl")}, QDir::Files | QDir::Readable, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        TCrl crl;
        // Up to 64 MiB per file; X509_STORE_add_crl takes its own reference, so crl frees only its
        // copy.
        if (crl.Create(file.read(64 << 20)))
            X509_STORE_add_crl(store, crl.x509Crl());
    }
    ERR_clear_error();
}

// Shared with the verify callback through the store context's app data; it lives on the stack only
// for the X509_verify_cert call.
struct TChainCheck
{
    std::uint32_t ErrorBits = 0;
    // Revocation errors count only when this is set.
    bool Revocation = false;
};

} // namespace

// Returns true for any non-null certificate; the chain's outcome is in status, so callers read
// ErrorStatus. Engine HCCE_LOCAL_MACHINE uses only OpenSSL's default trust paths; any other engine
// also trusts the Root folder and offers the CA folder's certificates as intermediates.
bool GetCertificateChain(const TCertContext &cert, const QDateTime &timeUtc, TChainStatus &status, std::uint32_t engine,
                         std::uint32_t flags)
{
    status = TChainStatus();
    if (cert.IsNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const bool revocation = (flags & CERT_CHAIN_REVOCATION_CHECK_CHAIN) != 0;
    X509_STORE *store = X509_STORE_new();
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    X509_STORE_set_default_paths(store);
    if (engine != HCCE_LOCAL_MACHINE) {
        AddFolderCertificates(store, nullptr, TrustFolder(QStringLiteral("Root")));
        AddFolderCertificates(nullptr, untrusted, TrustFolder(QStringLiteral("CA")));
    }
    // CRL_CHECK_ALL checks every certificate of the chain, not just the leaf; a certificate with
    // no matching list reports UNABLE_TO_GET_CRL.
    if (revocation) {
        AddFolderCrls(store, TrustFolder(QStringLiteral("CRL")));
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, cert.x509(), untrusted);
    // An invalid timeUtc leaves the current time; a past time, such as a signing time, lets a
    // since-expired certificate pass if it was valid then.
    if (timeUtc.isValid())
        X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(timeUtc.toSecsSinceEpoch()));
    // Every problem of the chain, not only the first.
    X509_STORE_CTX_set_verify_cb(ctx, [](int ok, X509_STORE_CTX *c) -> int {
        // Returning 1 for each error makes OpenSSL continue, so ErrorBits gathers every failure.
        if (ok)
            return 1;
        auto *check = static_cast<TChainCheck *>(X509_STORE_CTX_get_app_data(c));
        const int error = X509_STORE_CTX_get_error(c);
        switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_CRL:
        case X509_V_ERR_CRL_HAS_EXPIRED:
        case X509_V_ERR_CRL_NOT_YET_VALID:
        case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
        case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
        case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
        case X509_V_ERR_DIFFERENT_CRL_SCOPE:
        case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN: {
            // A self-signed root is not checked: a list signed with its own key proves nothing.
            X509 *current = X509_STORE_CTX_get_current_cert(c);
            // X509_check_issued of a certificate against itself tests whether it names itself as
            // issuer; such a certificate's missing list is not counted.
            if (check->Revocation && !(current && X509_check_issued(current, current) == X509_V_OK))
                check->ErrorBits |= CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
            break;
        }
        default:
            check->ErrorBits |= ChainErrorBit(error);
            break;
        }
        return 1;
    });
    TChainCheck check;
    check.Revocation = revocation;
    X509_STORE_CTX_set_app_data(ctx, &check);
    // The return value is ignored: the callback accepts every error, so the outcome is in
    // check.ErrorBits.
    X509_verify_cert(ctx);
    const std::uint32_t errorBits = check.ErrorBits;
    status.ErrorStatus = errorBits;
    // Example: a self-issued leaf gets IS_SELF_SIGNED and HAS_NAME_MATCH_ISSUER; a leaf with a
    // built chain of two or more gets HAS_KEY_MATCH_ISSUER and HAS_NAME_MATCH_ISSUER; a leaf whose
    // issuer was never found gets neither.
    if (X509_check_issued(cert.x509(), cert.x509()) == X509_V_OK)
        status.InfoStatus |= CERT_TRUST_IS_SELF_SIGNED | CERT_TRUST_HAS_NAME_MATCH_ISSUER;
    else if (STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx); chain && sk_X509_num(chain) > 1)
        status.InfoStatus |= CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_HAS_NAME_MATCH_ISSUER;
    if (errorBits == 0)
        status.InfoStatus |= CERT_TRUST_HAS_PREFERRED_ISSUER;
    // The context is freed before the store and stack it refers to.
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(untrusted, X509_free);
    X509_STORE_free(store);
    ERR_clear_error();
    return true;
}

// --- TCrl

TCrl::~TCrl() { X509_CRL_free(m_crl); }

// Replaces any list held before; DER first, then PEM when the bytes contain a BEGIN marker. On
// failure nothing is held and CRYPT_E_BAD_ENCODE is set.
bool TCrl::Create(const QByteArray &encoded)
{
    X509_CRL_free(m_crl);
    m_crl = nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(encoded.constData());
    m_crl = encoded.isEmpty() ? nullptr : d2i_X509_CRL(nullptr, &p, encoded.size());
    if (!m_crl && encoded.contains("-----BEGIN")) {
        BIO *bio = BIO_new_mem_buf(encoded.constData(), static_cast<int>(encoded.size()));
        m_crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    ERR_clear_error();
    if (!m_crl) {
        SetLastError(CRYPT_E_BAD_ENCODE);
        return false;
    }
    return true;
}

// An invalid QDateTime when no list is loaded or the time does not convert.
QDateTime TCrl::ThisUpdateUtc() const
{
    QDateTime utc;
    if (m_crl)
        AsnTimeToUtc(X509_CRL_get0_lastUpdate(m_crl), utc);
    return utc;
}

// nextUpdate is optional in a CRL; when absent AsnTimeToUtc gets null and the result stays
// invalid.
QDateTime TCrl::NextUpdateUtc() const
{
    QDateTime utc;
    if (m_crl)
        AsnTimeToUtc(X509_CRL_get0_nextUpdate(m_crl), utc);
    return utc;
}

// Matches issuer name first, then serial, so a listed serial from another issuer is not reported.
// On true, entry holds the revocation date and, when present, the reason code.
bool TCrl::FindCertificate(const TCertContext &cert, TCrlEntry &entry) const
{
    entry = TCrlEntry();
    if (!m_crl || cert.IsNull() || X509_NAME_cmp(X509_CRL_get_issuer(m_crl), X509_get_issuer_name(cert.x509())) != 0)
        return false;
    X509_REVOKED *revoked = nullptr;
    // Any non-zero result with an entry counts as listed, including 2, which OpenSSL returns for
    // an entry with reason removeFromCRL.
    const int found = X509_CRL_get0_by_serial(m_crl, &revoked, X509_get0_serialNumber(cert.x509()));
    ERR_clear_error();
    if (found == 0 || !revoked)
        return false;
    AsnTimeToUtc(X509_REVOKED_get0_revocationDate(revoked), entry.RevocationDateUtc);
    int critical = 0;
    // The reason extension is optional, so HasReason stays false without it; the decoded value is
    // owned here and freed.
    if (auto *reason = static_cast<ASN1_ENUMERATED *>(X509_REVOKED_get_ext_d2i(revoked, NID_crl_reason, &critical, nullptr))) {
        entry.HasReason = true;
        entry.Reason = static_cast<int>(ASN1_ENUMERATED_get(reason));
        ASN1_ENUMERATED_free(reason);
    }
    ERR_clear_error();
    return true;
}

} // namespace Crypto
