// Verification on its three paths (the local signing service, the vendor library, the crypto
// API with chain and revocation lists), the revocation-file walk, signing by a store certificate
// found by its holder's name, new keys from the service and the attribute-certificate import.
// Certificates, signatures and revocation lists are made with OpenSSL at test time.

#include "SoftHsm.h"

#include "../signservice/FakeCryptoServer.h"
#include "FakeAvestControl.h"
#include "SigningService.h"
#include "services/signing/Wcrypt2Errors.h"
#include "services/signing/kvrSSVCore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <ctime>
#include <optional>

using namespace TestCrypto;

namespace {

// The provider type under which UseProviders registers the token module. Passing it to Verify
// selects the crypto API path.
constexpr std::uint32_t kType = 75;
// The PIN of every token the store-certificate signing test makes.
const QByteArray kPin = "1234";
const QString kCN = QStringLiteral("2.5.4.3");
const QString kOrg = QStringLiteral("2.5.4.10");
// The info text the service and vendor paths are expected to give for a valid signature.
const QString kPreferred = QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя");

// An ASSERT in this void helper only returns from the helper. The calling test goes on, with the
// file missing.
void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Milliseconds are dropped, so that values go through the second-resolution ASN.1 times and still
// compare equal when read back.
QDateTime NowUtc() { return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC); }

// A detached CMS over `content` by `key` with `cert` in it, with a signing-time attribute when given.
QByteArray SignCms(EVP_PKEY *key, X509 *cert, const QByteArray &content, const std::optional<QDateTime> &signingTime)
{
    // CMS_PARTIAL lets the signer be added before CMS_final. CMS_NOATTR on the signer stops the
    // default signed attributes, so a signing time is present only when added below.
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    CMS_ContentInfo *cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    CMS_SignerInfo *si = CMS_add1_signer(cms, cert, key, EVP_sha256(), flags | CMS_NOATTR);
    if (signingTime) {
        ASN1_TIME *time = ASN1_TIME_set(nullptr, static_cast<time_t>(signingTime->toSecsSinceEpoch()));
        // The attribute takes the ASN.1 time type that ASN1_TIME_set chose. The add1 call copies
        // the value, so the local time is freed right after.
        CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, time->type, time, -1);
        ASN1_TIME_free(time);
    }
    BIO *data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    // CMS_final reads the content through the memory BIO to compute the digest and signature. With
    // CMS_DETACHED the content is not embedded in the output.
    CMS_final(cms, data, nullptr, CMS_DETACHED | CMS_BINARY);
    BIO_free(data);
    unsigned char *der = nullptr;
    // i2d allocates the DER buffer. It is copied into the QByteArray and then released with
    // OPENSSL_free.
    const int length = i2d_CMS_ContentInfo(cms, &der);
    QByteArray out(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    return out;
}

struct TRevoked
{
    X509 *Cert;
    QDateTime When;
    int Reason; // -1: no reason-code extension
};

// Builds a version-2 CRL (version field 1) named after the CA's subject, with one entry per
// TRevoked. Each entry is matched by its certificate's serial, with a revocation date and an
// optional reason code. The CRL is sorted, signed with SHA-256 by caKey and returned as DER.
QByteArray MakeCrl(X509 *ca, EVP_PKEY *caKey, const QDateTime &thisUpdate, const QDateTime &nextUpdate,
                   const std::vector<TRevoked> &revoked)
{
    X509_CRL *crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca));
    ASN1_TIME *from = ASN1_TIME_set(nullptr, static_cast<time_t>(thisUpdate.toSecsSinceEpoch()));
    ASN1_TIME *to = ASN1_TIME_set(nullptr, static_cast<time_t>(nextUpdate.toSecsSinceEpoch()));
    X509_CRL_set1_lastUpdate(crl, from);
    X509_CRL_set1_nextUpdate(crl, to);
    for (const TRevoked &r : revoked) {
        X509_REVOKED *entry = X509_REVOKED_new();
        // The set calls copy the serial and the date, so the local date is freed right after. The
        // reason is copied by add1_ext_i2d in the same way.
        X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(r.Cert));
        ASN1_TIME *when = ASN1_TIME_set(nullptr, static_cast<time_t>(r.When.toSecsSinceEpoch()));
        X509_REVOKED_set_revocationDate(entry, when);
        ASN1_TIME_free(when);
        if (r.Reason >= 0) {
            ASN1_ENUMERATED *reason = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(reason, r.Reason);
            X509_REVOKED_add1_ext_i2d(entry, NID_crl_reason, reason, 0, 0);
            ASN1_ENUMERATED_free(reason);
        }
        // add0 hands the entry over to the CRL, which frees it along with itself.
        X509_CRL_add0_revoked(crl, entry);
    }
    // Sorting reorders the entries, and the signature covers their order, so the sort must come
    // before X509_CRL_sign.
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, caKey, EVP_sha256());
    unsigned char *der = nullptr;
    const int length = i2d_X509_CRL(crl, &der);
    QByteArray out(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    X509_CRL_free(crl);
    // set1_lastUpdate and set1_nextUpdate copied the two times, so the local ones are freed here.
    ASN1_TIME_free(from);
    ASN1_TIME_free(to);
    return out;
}

// Writes the certificate as PEM text into a memory BIO. The data pointer belongs to the BIO, so it
// is copied into the QByteArray before BIO_free.
QByteArray Pem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray out(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return out;
}

// Sets TZ for the process while it lives.
class ScopedTimeZone
{
public:
    // Records both whether TZ was set and its old value, so that an unset TZ is restored as unset
    // rather than as empty. tzset makes the C time functions pick up the new zone at once.
    explicit ScopedTimeZone(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// The fake vendor library's control calls, through our own handle on it.
struct FakeAvest
{
    // Opens the same library file the core loads through AvestLibraryFile. dlopen of a path
    // already loaded in the process returns that loaded object, so these control calls reach the
    // state the core's calls use.
    void *handle = dlopen(ZT_FAKE_AVEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F get(const char *name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    // reset clears whatever the library was scripted with and its call log. Each case calls it
    // before scripting.
    void reset() const { get<void (*)()>("FakeAvCm_Reset")(); }
    QString log() const { return QString::fromUtf8(get<const char *(*)()>("FakeAvCm_Log")()); }
    void setResult(const char *entry, std::uint32_t code) const
    {
        get<void (*)(const char *, std::uint32_t)>("FakeAvCm_SetResult")(entry, code);
    }
    void setErrorText(const char *text) const { get<void (*)(const char *)>("FakeAvCm_SetErrorText")(text); }
    void setSignerCertificate(const QByteArray &der) const
    {
        get<void (*)(const unsigned char *, std::uint32_t)>("FakeAvCm_SetSignerCertificate")(
            reinterpret_cast<const unsigned char *>(der.constData()), static_cast<std::uint32_t>(der.size()));
    }
    void setSignatureValue(const QByteArray &bytes) const
    {
        get<void (*)(const unsigned char *, std::uint32_t)>("FakeAvCm_SetSignatureValue")(
            reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<std::uint32_t>(bytes.size()));
    }
    void setAttributeCertificates(int count) const { get<void (*)(int)>("FakeAvCm_SetAttributeCertificates")(count); }
    void addAttribute(const char *oid, const char *value) const
    {
        get<void (*)(const char *, const char *)>("FakeAvCm_AddCertificateAttribute")(oid, value);
    }
    void setCertificateStatus(std::uint32_t status) const { get<void (*)(std::uint32_t)>("FakeAvCm_SetCertificateStatus")(status); }
    int openHandles() const { return get<int (*)()>("FakeAvCm_OpenHandles")(); }
    // Drops this object's reference, taken by dlopen, when it goes out of scope.
    ~FakeAvest() { dlclose(handle); }
};

// Replaces the provider settings with registry-less ones. Any extra modules come first, then the
// token module, which is registered under the given display name and type and keyed by its
// lower-case file name.
void UseProviders(const QString &name, std::uint32_t type, const QStringList &extra = {})
{
    Crypto::TProviderSettings settings;
    settings.UseRegistry = false;
    settings.ExtraModules = extra;
    settings.ExtraModules << TSoftHsm::Instance().ModuleFile();
    settings.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {name, type};
    Crypto::SetProviderSettings(settings);
}

// The kinds of signer every path is tried with.
enum class TCase { Good, Tampered, Expired, Revoked, UnknownIssuer };

// Gives each case a readable label for SCOPED_TRACE.
const char *CaseName(TCase c)
{
    switch (c) {
    case TCase::Good: return "good";
    case TCase::Tampered: return "tampered";
    case TCase::Expired: return "expired";
    case TCase::Revoked: return "revoked";
    case TCase::UnknownIssuer: return "unknown issuer";
    }
    return "";
}

// A trusted CA (in the user's "Root" folder), an untrusted one, and signers: a good one, one whose
// certificate ran out before the signing time, one the CA's list revokes, one of the untrusted CA.
class VerifyFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QDateTime now = NowUtc();
    // The signature is dated one hour ago. revokedAt, twelve hours ago, lies before it, so the
    // revoked signer was already revoked when it signed.
    QDateTime signingTime = now.addSecs(-3600);
    QDateTime revokedAt = now.addSecs(-12 * 3600);
    TKey caKey, otherCaKey, userKey;
    TCert ca, otherCa, good, expired, revoked, stranger;
    QByteArray content = "Заявка № 42";
    QByteArray crl;

    // Every signer shares userKey, so one key can sign for any case and only the certificate
    // differs. The subject carries the organization and the given CN. The issuer carries only a
    // CN.
    TCert Issue(const QString &cn, const QByteArray &serial, EVP_PKEY *issuerKey, const QString &issuerCn,
                const QDateTime &from, const QDateTime &to)
    {
        TCertSpec fields;
        fields.Subject = {{kOrg, QStringLiteral("ООО Зерно")}, {kCN, cn}};
        fields.Issuer = {{kCN, issuerCn}};
        fields.Serial = serial;
        fields.NotBefore = from;
        fields.NotAfter = to;
        return MakeCert(fields, userKey.get(), issuerKey);
    }

    void SetUp() override
    {
        UseProviders(QStringLiteral("Soft token"), kType);
        for (const char *sub : {"MY", "Root", "CRL", "crls"})
            QDir().mkpath(dir.filePath(QString::fromLatin1(sub)));
        // The personal store is pointed at this test's temporary MY folder. TearDown clears it
        // again.
        Crypto::SetPersonalStoreFolder(dir.filePath(QStringLiteral("MY")));

        caKey = MakeRsaKey(1024);
        otherCaKey = MakeRsaKey(1024);
        userKey = MakeRsaKey(1024);
        TCertSpec caFields;
        caFields.Subject = {{kCN, QStringLiteral("Verify CA")}};
        caFields.NotBefore = now.addYears(-5);
        caFields.NotAfter = now.addYears(5);
        caFields.Extensions = {{QStringLiteral("2.5.29.19"), QByteArray::fromHex("30030101ff")}};
        ca = MakeCert(caFields, caKey.get(), caKey.get());
        caFields.Subject = {{kCN, QStringLiteral("Other CA")}};
        otherCa = MakeCert(caFields, otherCaKey.get(), otherCaKey.get());

        good = Issue(QStringLiteral("Иванов Иван"), QByteArray::fromHex("0A"), caKey.get(), QStringLiteral("Verify CA"),
                     now.addDays(-365), now.addDays(365));
        // The expired certificate was valid from three years ago until two years ago, so it ran
        // out long before the signing time.
        expired = Issue(QStringLiteral("Петров Пётр"), QByteArray::fromHex("0B"), caKey.get(), QStringLiteral("Verify CA"),
                        now.addYears(-3), now.addYears(-2));
        revoked = Issue(QStringLiteral("Сидоров Сидор"), QByteArray::fromHex("0C"), caKey.get(), QStringLiteral("Verify CA"),
                        now.addDays(-365), now.addDays(365));
        stranger = Issue(QStringLiteral("Чужой Человек"), QByteArray::fromHex("0D"), otherCaKey.get(), QStringLiteral("Other CA"),
                         now.addDays(-365), now.addDays(365));
        // Only the trusted CA is written to Root. otherCa is written nowhere, so the stranger's
        // chain cannot be completed.
        WriteFile(dir.filePath(QStringLiteral("Root/ca.cer")), CertDer(ca.get()));
        // The list is current from yesterday for seven days and revokes only the revoked signer,
        // at revokedAt with reason code 1, which RevokedText expects as "Компрометация ключа".
        crl = MakeCrl(ca.get(), caKey.get(), now.addDays(-1), now.addDays(7), {{revoked.get(), revokedAt, 1}});
    }

    void TearDown() override { Crypto::SetPersonalStoreFolder(QString()); }

    // The Good and Tampered cases both sign with the good certificate. They differ only in the
    // content that is checked.
    X509 *CertOf(TCase c) const
    {
        switch (c) {
        case TCase::Expired: return expired.get();
        case TCase::Revoked: return revoked.get();
        case TCase::UnknownIssuer: return stranger.get();
        default: return good.get();
        }
    }

    // The signature of the case's signer and the content it is checked against.
    QByteArray SignatureOf(TCase c) const { return SignCms(userKey.get(), CertOf(c), content, signingTime); }
    // The tampered case checks the same signature against content with one extra byte appended.
    QByteArray ContentOf(TCase c) const { return c == TCase::Tampered ? content + "!" : content; }

    // The revocation time goes through the app's TDateTime and DateTimeToStr, then gets " (UTC)"
    // appended, so it matches the core's rendering of the list's date.
    QString RevokedText() const
    {
        return QStringLiteral("\r\nСертификат или подпись была отозвана.\r\nПричина : Компрометация ключа\r\nВремя : ")
            + DateTimeToStr(QDateTimeToDateTime(revokedAt)) + QStringLiteral(" (UTC)");
    }
};

} // namespace

// --- The crypto API's path

TEST_F(VerifyFixture, CryptoPathWithRevocationFilesGivesEachVerdict)
{
    // With SiteCRL set to scFile, the list is read only from DirectoryCRL. Here it lies in crls,
    // not in the CRL cache folder.
    WriteFile(dir.filePath(QStringLiteral("crls/ca.crl")), crl);
    TSimpleSignVerify core;
    core.SiteCRL = scFile;
    core.DirectoryCRL = dir.filePath(QStringLiteral("crls"));
    struct Row
    {
        TCase Case;
        bool Valid;
        QString Error; // a part of CertTrustStatusErrorDescription
        bool RevokedInfo;
    };
    // Tampered is not a row here, because on this path it raises instead of giving a verdict. It
    // is tried after the loop.
    const Row rows[] = {
        {TCase::Good, true, QString(), false},
        {TCase::Expired, false, QStringLiteral("просрочен"), false},
        {TCase::Revoked, false, QString(), true},
        {TCase::UnknownIssuer, false, QStringLiteral("Цепочка сертификатов не является законченной."), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(CaseName(row.Case));
        TEDInfo info;
        TCertInfo cert;
        core.Verify(ContentOf(row.Case), SignatureOf(row.Case), info, &cert, kType, 0);
        EXPECT_EQ(info.Valid, row.Valid);
        // Every row's signature matches its content, so SignValid holds throughout and only the
        // certificate verdict varies.
        EXPECT_TRUE(info.SignValid);
        EXPECT_EQ(info.CertValid, row.Valid);
        EXPECT_EQ(cert.CertRawData(), CertDer(CertOf(row.Case)));
        // SigningTime is taken from the signature's signing-time attribute and converted to the
        // app's TDateTime.
        EXPECT_EQ(cert.SigningTime, QDateTimeToDateTime(signingTime));
        EXPECT_EQ(cert.ProviderType, kType);
        if (!row.Error.isEmpty()) {
            EXPECT_TRUE(info.CertTrustStatusErrorDescription.contains(row.Error)) << info.CertTrustStatusErrorDescription.toStdString();
        }
        // Both a valid verdict and a revocation notice start the info text with a line break.
        if (row.Valid || row.RevokedInfo) {
            EXPECT_TRUE(info.CertTrustStatusInfoDescription.startsWith(QStringLiteral("\r\n")));
        }
        // The revocation notice must end the info text in the revoked row and must be absent from
        // every other row.
        EXPECT_EQ(info.CertTrustStatusInfoDescription.endsWith(RevokedText()), row.RevokedInfo)
            << info.CertTrustStatusInfoDescription.toStdString();
    }

    // A signature that does not fit the content is the crypto API's refusal, not a verdict.
    TEDInfo info;
    TCertInfo cert;
    try {
        core.Verify(ContentOf(TCase::Tampered), SignatureOf(TCase::Tampered), info, &cert, kType, 0);
        FAIL() << "a tampered signature passed";
    } catch (const ECryptoError &e) {
        EXPECT_EQ(e.ErrorCode, Crypto::NTE_BAD_SIGNATURE);
    }
    EXPECT_FALSE(info.Valid);
}

TEST_F(VerifyFixture, CryptoPathWithTheRevocationCacheAndTheMachineEngine)
{
    struct Row
    {
        const char *Name;
        TCase Case;
        bool CacheHasList;
        TChainEngine Engine;
        bool Valid;
        QString Error;
    };
    const Row rows[] = {
        {"good, list cached", TCase::Good, true, ceCurrentUser, true, QString()},
        {"revoked, list cached", TCase::Revoked, true, ceCurrentUser, false, QStringLiteral("отозван (не имеет доверия)")},
        {"good, no list", TCase::Good, false, ceCurrentUser, false, QStringLiteral("Статус (состояние) отзыва")},
        {"machine engine ignores the user's roots", TCase::Good, true, ceLocalMachine, false, QStringLiteral("не является законченной")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        // The cached list is removed at the start of every row, so a list written for an earlier
        // row cannot affect a row that expects none.
        QFile::remove(dir.filePath(QStringLiteral("CRL/ca.crl")));
        if (row.CacheHasList)
            WriteFile(dir.filePath(QStringLiteral("CRL/ca.crl")), crl);
        TSimpleSignVerify core;
        core.SiteCRL = scStore;
        // ceLocalMachine is expected to leave the user's Root folder out of the chain, so even a
        // good signer's chain is incomplete.
        core.ChainEngine = row.Engine;
        TEDInfo info;
        TCertInfo cert;
        core.Verify(ContentOf(row.Case), SignatureOf(row.Case), info, &cert, kType, 0);
        EXPECT_EQ(info.Valid, row.Valid);
        EXPECT_EQ(info.CertValid, row.Valid);
        if (!row.Error.isEmpty()) {
            EXPECT_TRUE(info.CertTrustStatusErrorDescription.contains(row.Error)) << info.CertTrustStatusErrorDescription.toStdString();
        }
    }
}

TEST_F(VerifyFixture, CryptoPathRefusalsAndASignatureWithoutSigningTime)
{
    TSimpleSignVerify core;
    core.setObjectName(QStringLiteral("SignVerify1"));
    TEDInfo info;
    TCertInfo cert;

    // Revocation files asked for but no folder: refused before the signature is read.
    core.SiteCRL = scFile;
    // The DirectoryCRL check must come before parsing. The separate ECryptoError handler tells a
    // parse failure apart from the expected property error.
    try {
        core.Verify(content, "not a signature", info, &cert, kType, 0);
        FAIL();
    } catch (const ECryptoError &) {
        FAIL() << "the signature was read";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SignVerify1: Не задано свойство DirectoryCRL "));
    }
    core.SiteCRL = scStore;
    // With scStore and the list cached, the next calls get past the revocation settings and reach
    // the signature itself.
    WriteFile(dir.filePath(QStringLiteral("CRL/ca.crl")), crl);

    EXPECT_THROW(core.Verify(content, "not a signature", info, &cert, kType, 0), ECryptoError);

    // A signed message with no signer at all.
    CMS_ContentInfo *empty = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL);
    BIO *data = BIO_new_mem_buf(content.constData(), static_cast<int>(content.size()));
    CMS_final(empty, data, nullptr, CMS_DETACHED | CMS_BINARY);
    BIO_free(data);
    unsigned char *der = nullptr;
    const int length = i2d_CMS_ContentInfo(empty, &der);
    const QByteArray noSigner(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    CMS_ContentInfo_free(empty);
    try {
        core.Verify(content, noSigner, info, &cert, kType, 0);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Нет ни одного подписчика"));
    }

    // A digest the message's list of digests names but no one knows (the first SHA-256 OID
    // changed in place): refused, and nothing of the check is left behind (the leak checker watches).
    QByteArray unknownDigest = SignatureOf(TCase::Good);
    // The encoded OID is found by its 11 bytes and replaced with 11 other bytes, so every DER
    // length in the message stays valid.
    const qsizetype sha256At = unknownDigest.indexOf(QByteArray::fromHex("0609608648016503040201"));
    ASSERT_GT(sha256At, 0);
    unknownDigest.replace(sha256At, 11, QByteArray::fromHex("0609608648010365040201"));
    try {
        core.Verify(content, unknownDigest, info, &cert, kType, 0);
        FAIL() << "an unknown digest passed";
    } catch (const ECryptoError &e) {
        EXPECT_EQ(e.ErrorCode, Crypto::CRYPT_E_UNKNOWN_ALGO) << e.message().toStdString();
    }

    // No provider of the type asked for.
    EXPECT_THROW(core.Verify(content, SignatureOf(TCase::Good), info, &cert, 4242, 0), ECryptoError);

    // No signing time: the chain is built for now and SigningTime stays 0.
    cert.SigningTime = 5;
    core.Verify(content, SignCms(userKey.get(), good.get(), content, std::nullopt), info, &cert, kType, 0);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(cert.SigningTime, 0);
}

// --- The local signing service's path

TEST_F(VerifyFixture, ServicePathReportsTheServicesVerdicts)
{
    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    const QString crlFile = dir.filePath(QStringLiteral("ca.crl"));
    WriteFile(caFile, Pem(ca.get()));
    WriteFile(crlFile, crl);
    const QString keyFile = dir.filePath(QStringLiteral("service.key"));
    const QString certFile = dir.filePath(QStringLiteral("service.crt"));
    // The service key is written as PEM with no cipher, so loadPem needs no password.
    FILE *f = std::fopen(keyFile.toLocal8Bit().constData(), "w");
    PEM_write_PrivateKey(f, userKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    WriteFile(certFile, Pem(good.get()));
    signingservice::SigningService service;
    std::string error;
    ASSERT_TRUE(service.loadPem(keyFile.toStdString(), certFile.toStdString(), error)) << error;
    // The service trusts only the Verify CA and knows the same revocation list, so its verdicts
    // match the crypto path's cases.
    ASSERT_TRUE(service.addTrustedIssuers(caFile.toStdString(), error)) << error;
    ASSERT_TRUE(service.addRevocationList(crlFile.toStdString(), error)) << error;
    ASSERT_TRUE(service.start());

    TSimpleSignVerify core;
    core.CryptoPort = service.port();
    core.CryptoSendTimeOut = 5;
    core.CryptoReciveTimeOut = 5;
    struct Row
    {
        TCase Case;
        bool SignValid;
        bool CertValid;
        QString Error;
    };
    const Row rows[] = {
        {TCase::Good, true, true, QString()},
        {TCase::Tampered, false, true, QStringLiteral("Подпись не соответствует данным")},
        {TCase::Expired, true, false, QStringLiteral("Срок действия сертификата истек или не наступил")},
        {TCase::Revoked, true, false, QStringLiteral("Сертификат отозван")},
        {TCase::UnknownIssuer, true, false, QStringLiteral("Издатель сертификата не является доверенным")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(CaseName(row.Case));
        // The service's signatures travel as its own base64 text.
        const QByteArray signature = SignatureOf(row.Case).toBase64();
        TEDInfo info;
        // The info text starts with a stale value. The service path must overwrite it: with
        // kPreferred on a valid verdict and with an empty string otherwise.
        info.CertTrustStatusInfoDescription = QStringLiteral("stale");
        TCertInfo cert;
        // Passing ServiceProviderType as the provider type routes Verify to the service instead of
        // the crypto API.
        core.Verify(ContentOf(row.Case), signature, info, &cert, static_cast<int>(ServiceProviderType), 0);
        EXPECT_EQ(info.SignValid, row.SignValid);
        EXPECT_EQ(info.CertValid, row.CertValid);
        EXPECT_EQ(info.Valid, row.SignValid && row.CertValid);
        // The error text must match exactly, and it must be empty for the good signer.
        EXPECT_EQ(info.CertTrustStatusErrorDescription, row.Error);
        EXPECT_EQ(info.CertTrustStatusInfoDescription, info.Valid ? kPreferred : QString());
        EXPECT_EQ(cert.ProviderType, ServiceProviderType);
        // The signing time comes back through the service and must equal the attribute's time to
        // the second.
        EXPECT_EQ(DateTimeToQDateTime(cert.SigningTime), signingTime);
    }

    // A damaged signature: the service's refusal is raised.
    TEDInfo info;
    TCertInfo cert;
    try {
        // "AAAA" is well-formed base64 but not a signature. The service's refusal text, "Подпись
        // повреждена", is expected inside the raised message.
        core.Verify(content, QByteArray("AAAA"), info, &cert, static_cast<int>(ServiceProviderType), 0);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Подпись повреждена"))) << e.message().toStdString();
    }
    // Once the service has stopped, the call cannot connect and raises Exception.
    service.stop();
    EXPECT_THROW(core.Verify(content, SignatureOf(TCase::Good).toBase64(), info, &cert,
                             static_cast<int>(ServiceProviderType), 0),
                 Exception);
}

// --- The vendor library's path

TEST_F(VerifyFixture, VendorPathTakesTheLibrarysVerdictAndClosesEveryHandle)
{
    FakeAvest fake;
    ASSERT_NE(fake.handle, nullptr);
    fake.reset();
    // The token module is listed under the name "Avest CSP Bel" with type 421.
    // GetCryptoProvidersType then loads the library named by AvestLibraryFile, and
    // HoldsAvestLibrary confirms this before any Verify.
    UseProviders(QStringLiteral("Avest CSP Bel"), 421);
    TSimpleSignVerify core;
    core.AvestLibraryFile = QStringLiteral(ZT_FAKE_AVEST_LIBRARY);
    core.GetCryptoProvidersType();
    ASSERT_TRUE(core.HoldsAvestLibrary());

    struct Row
    {
        TCase Case;
        const char *LibraryText; // the library's refusal; null: it accepts
        std::uint32_t Code;      // scripted for AvCmMsgVerifySign; 0: the fake's own check
    };
    const Row rows[] = {
        {TCase::Good, nullptr, 0},
        {TCase::Tampered, "Подпись неверна", 0},
        {TCase::Expired, "Срок действия сертификата истек", 0xE82A0140U},
        {TCase::Revoked, "Сертификат отозван", 0xE82A0141U},
        {TCase::UnknownIssuer, "Не найден сертификат издателя", 0xE82A0142U},
    };
    // The checking time is 1 March 2026, 10:00, as the app's TDateTime. On acceptance it is
    // expected back as SigningTime.
    const TDateTime checkAt = EncodeDate(2026, 3, 1) + EncodeTime(10, 0, 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(CaseName(row.Case));
        fake.reset();
        // The library is scripted to report this case's certificate as the signer and "SIGVALUE"
        // as the signature value.
        fake.setSignerCertificate(CertDer(CertOf(row.Case)));
        fake.setSignatureValue("SIGVALUE");
        if (row.LibraryText)
            fake.setErrorText(row.LibraryText);
        if (row.Code)
            fake.setResult("AvCmMsgVerifySign", row.Code);
        // A signature is the library's prefix followed by the content. Verify is given ContentOf,
        // so the tampered case gets content that differs from what was signed.
        const QByteArray signature = QByteArray(FAKE_AVCM_SIGNATURE_PREFIX) + content;
        TEDInfo info;
        TCertInfo cert;
        try {
            // This Verify overload takes no provider type. Holding the vendor library sends it
            // down the vendor path.
            core.Verify(ContentOf(row.Case), signature, info, &cert, checkAt);
            EXPECT_EQ(row.LibraryText, nullptr);
            EXPECT_TRUE(info.Valid && info.SignValid && info.CertValid);
            EXPECT_EQ(info.CertTrustStatusInfoDescription, kPreferred);
            // SignatureValue is the base64 text of the value bytes the library returned.
            EXPECT_EQ(info.SignatureValue, QString::fromLatin1(QByteArray("SIGVALUE").toBase64()));
            EXPECT_EQ(cert.CertRawData(), CertDer(CertOf(row.Case)));
            EXPECT_EQ(cert.ProviderType, 421u);
            EXPECT_EQ(cert.SigningTime, checkAt);
        } catch (const Exception &e) {
            ASSERT_NE(row.LibraryText, nullptr) << e.message().toStdString();
            // A refusal message is the library's error text, then the entry name in brackets, then
            // a space and further text.
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(row.LibraryText) + QStringLiteral(" (AvCmMsgVerifySign) ")))
                << e.message().toStdString();
            EXPECT_FALSE(info.Valid);
        }
        // Every handle must be closed, whether the library accepted the signature or refused it.
        EXPECT_EQ(fake.openHandles(), 0);
        const QString log = fake.log();
        EXPECT_TRUE(log.contains(QStringLiteral(",4)\n"))) << log.toStdString(); // the session to verify
        EXPECT_TRUE(log.contains(QStringLiteral(",0x200)\n"))) << log.toStdString();
        // The ",0x8000000)" call appears here, where a checking time is given, and must be absent
        // in the call without one after the loop.
        EXPECT_TRUE(log.contains(QStringLiteral(",0x8000000)\n"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("AvCmLogout(")));
    }

    // Without a checking time the library is not asked about revocation and SigningTime stays.
    fake.reset();
    fake.setSignerCertificate(CertDer(good.get()));
    TEDInfo info;
    TCertInfo cert;
    // A checking time of 0: the verification call still happens, and SigningTime keeps its 0.
    core.Verify(content, QByteArray(FAKE_AVCM_SIGNATURE_PREFIX) + content, info, &cert, 0);
    EXPECT_TRUE(info.Valid);
    EXPECT_TRUE(fake.log().contains(QStringLiteral("AvCmMsgVerifySign(")));
    EXPECT_FALSE(fake.log().contains(QStringLiteral(",0x8000000)")));
    EXPECT_EQ(cert.SigningTime, 0);
    EXPECT_EQ(fake.openHandles(), 0);
}

TEST_F(VerifyFixture, VendorPathWithBelProChecksTheAttributeCertificates)
{
    FakeAvest fake;
    ASSERT_NE(fake.handle, nullptr);
    fake.reset();
    // A second copy of the token module listed as type 423 beside the Avest one.
    const QString copy = dir.filePath(QStringLiteral("libbelpro.so"));
    // Copying the module gives the second provider a file name of its own, because entries are
    // keyed by file name.
    ASSERT_TRUE(QFile::copy(TSoftHsm::Instance().ModuleFile(), copy));
    UseProviders(QStringLiteral("Avest CSP Bel"), 421, {copy});
    // The settings are read back, so the Bel Pro entry is added next to the Avest one instead of
    // replacing it.
    Crypto::TProviderSettings settings = Crypto::ProviderSettings();
    settings.Entries[QStringLiteral("libbelpro.so")] = {QStringLiteral("Bel Pro"), 423};
    Crypto::SetProviderSettings(settings);
    TSimpleSignVerify core;
    core.AvestLibraryFile = QStringLiteral(ZT_FAKE_AVEST_LIBRARY);
    core.GetCryptoProvidersType();
    ASSERT_TRUE(core.HoldsAvestLibrary());

    // The same signature is checked with a certificate status of 0 and of 1. The verdict is
    // expected to stay valid either way.
    for (const std::uint32_t status : {0u, 1u}) {
        SCOPED_TRACE(status);
        fake.reset();
        fake.setSignerCertificate(CertDer(good.get()));
        // One attribute certificate holding one attribute, whose value is "99".
        fake.setAttributeCertificates(1);
        fake.addAttribute("1.3.6.1.4.1.40346.1", "99");
        fake.setCertificateStatus(status);
        TEDInfo info;
        TCertInfo cert;
        core.Verify(content, QByteArray(FAKE_AVCM_SIGNATURE_PREFIX) + content, info, &cert, 0);
        EXPECT_TRUE(info.Valid);
        EXPECT_TRUE(fake.log().contains(QStringLiteral("AvCmVerifyCertStatus(")));
        // Only a certificate the library reports a status for adds its attributes.
        EXPECT_EQ(cert.SubjectFieldByOIDName(QStringLiteral("1.3.6.1.4.1.40346.1")), status ? QStringLiteral("99") : QString());
        EXPECT_EQ(fake.openHandles(), 0);
    }
}

// --- The revocation-file walk

class CrlFiles : public VerifyFixture
{
protected:
    // The revoked signer as a certificate context, the form CheckCertAgainstCRLFiles takes.
    Crypto::TCertContext Revoked() const { return Crypto::TCertContext::FromX509(revoked.get()); }
};

TEST_F(CrlFiles, ValidityIsComparedInUtcWhateverTheLocalZone)
{
    // Lists whose validity ends or starts within hours of now: the local clock of a zone far
    // from UTC would put "now" on the wrong side of it.
    struct Row
    {
        const char *Zone;
        qint64 FromSecs, ToSecs; // relative to now
        bool Counts;
    };
    const Row rows[] = {
        {"Asia/Tokyo", -86400, 2 * 3600, true},        // still current for two hours
        {"America/New_York", -86400, -2 * 3600, false}, // ran out two hours ago
        {"Asia/Tokyo", 2 * 3600, 7 * 86400, false},    // not current for two more hours
        {"America/New_York", -3600, 7 * 86400, true},
        {"UTC", -86400, 2 * 3600, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.Zone) + " " + std::to_string(row.FromSecs) + ".." + std::to_string(row.ToSecs));
        // TZ is set before now is read and the list is made. The list stores UTC times either way,
        // so only the core's comparison could depend on the zone. The destructor restores TZ at
        // the end of each row.
        ScopedTimeZone tz(row.Zone);
        const QDateTime at = NowUtc();
        QTemporaryDir folder;
        WriteFile(folder.filePath(QStringLiteral("list.crl")),
                  MakeCrl(ca.get(), caKey.get(), at.addSecs(row.FromSecs), at.addSecs(row.ToSecs),
                          {{revoked.get(), at.addSecs(-2 * 86400), 1}}));
        TSimpleSignVerify core;
        TEDInfo info;
        // CertValid starts true, because the walk only ever clears it.
        info.CertValid = true;
        core.CheckCertAgainstCRLFiles(Revoked(), folder.path(), info);
        EXPECT_EQ(info.CertValid, !row.Counts);
        EXPECT_EQ(info.CertTrustStatusInfoDescription.contains(QStringLiteral("Компрометация ключа")), row.Counts);
    }
}

TEST_F(CrlFiles, WalkSkipsLinkedFoldersReadsLinkedFilesAndOnlyCurrentEntries)
{
    // folder/
    //   deeper.crl/          a folder searched like the top one
    //     list.crl           revokes the certificate (no reason code)
    //     loop.crl  -> ..    a link back up: not followed
    //   again.crl -> deeper.crl   a link to a folder: not followed
    //   outside.crl -> ../elsewhere/later.crl   a linked file: read (revocation dated in the future)
    //   junk.txt             not a list by name
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder + QStringLiteral("/deeper.crl"));
    QDir().mkpath(root.filePath(QStringLiteral("elsewhere")));
    const QDateTime at = NowUtc();
    WriteFile(folder + QStringLiteral("/deeper.crl/list.crl"),
              MakeCrl(ca.get(), caKey.get(), at.addDays(-1), at.addDays(7), {{revoked.get(), revokedAt, -1}}));
    // Relative symlink targets resolve from the link's own folder, so ".." here points back at
    // folder.
    ASSERT_EQ(::symlink("..", (folder + QStringLiteral("/deeper.crl/loop.crl")).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("deeper.crl", (folder + QStringLiteral("/again.crl")).toLocal8Bit().constData()), 0);
    WriteFile(root.filePath(QStringLiteral("elsewhere/later.crl")),
              MakeCrl(ca.get(), caKey.get(), at.addDays(-1), at.addDays(7), {{revoked.get(), at.addDays(1), 1}}));
    ASSERT_EQ(::symlink("../elsewhere/later.crl", (folder + QStringLiteral("/outside.crl")).toLocal8Bit().constData()), 0);
    WriteFile(folder + QStringLiteral("/junk.txt"), "not a list");

    TSimpleSignVerify core;
    TEDInfo info;
    info.CertValid = true;
    // Only deeper.crl/list.crl is expected to count. Its entry has no reason code, so the reason
    // reads "Не указана".
    core.CheckCertAgainstCRLFiles(Revoked(), folder, info);
    EXPECT_FALSE(info.CertValid);
    // Once, from deeper.crl/list.crl only: the future revocation does not count yet.
    EXPECT_EQ(info.CertTrustStatusInfoDescription,
              QStringLiteral("\r\nСертификат или подпись была отозвана.\r\nПричина : Не указана\r\nВремя : ")
                  + DateTimeToStr(QDateTimeToDateTime(revokedAt)) + QStringLiteral(" (UTC)"));

    // A good certificate stays valid; a file named like a list that is not one is reported.
    TEDInfo clean;
    clean.CertValid = true;
    // The good certificate is in no list, so it stays valid and no info text is added.
    core.CheckCertAgainstCRLFiles(Crypto::TCertContext::FromX509(good.get()), folder, clean);
    EXPECT_TRUE(clean.CertValid);
    EXPECT_TRUE(clean.CertTrustStatusInfoDescription.isEmpty());
    // broken.crl is named like a list but is not one, so the same walk now raises ECryptoError.
    // junk.txt, named otherwise, was never read.
    WriteFile(folder + QStringLiteral("/broken.crl"), "not a list");
    EXPECT_THROW(core.CheckCertAgainstCRLFiles(Revoked(), folder, clean), ECryptoError);
}

// --- Signing by a store certificate

namespace {

TEST(SignByCert, ExactlyOneCertificateMustAnswerToTheName)
{
    // The counter plus the process id give each run of this test a token label of its own.
    static int counter = 0;
    QTemporaryDir dir;
    UseProviders(QStringLiteral("Soft token"), kType);
    Crypto::SetPersonalStoreFolder(dir.filePath(QStringLiteral("MY")));
    QDir().mkpath(dir.filePath(QStringLiteral("MY")));
    const QString token = QStringLiteral("bycert-%1-%2").arg(::getpid()).arg(++counter);
    auto &hsm = TSoftHsm::Instance();
    ASSERT_TRUE(hsm.InitToken(token, kPin));

    // Every holder shares the organization "ООО Зерно" and the issuer CN "Test CA". A search for
    // the organization therefore matches all four certificates.
    const auto person = [](const QString &cn, const QByteArray &serial) {
        TCertSpec fields;
        fields.Subject = {{kOrg, QStringLiteral("ООО Зерно")}, {kCN, cn}};
        fields.Issuer = {{kCN, QStringLiteral("Test CA")}};
        fields.Serial = serial;
        return fields;
    };
    TKey ivanovKey = MakeRsaKey(1024), ivanovaKey = MakeRsaKey(1024), petrovKey = MakeRsaKey(1024);
    TCert ivanov = MakeCert(person(QStringLiteral("Иванов Иван"), QByteArray::fromHex("01")), ivanovKey.get(), ivanovKey.get());
    TCert ivanova = MakeCert(person(QStringLiteral("Иванова Анна"), QByteArray::fromHex("02")), ivanovaKey.get(), ivanovaKey.get());
    TCert petr = MakeCert(person(QStringLiteral("Петров Пётр"), QByteArray::fromHex("03")), petrovKey.get(), petrovKey.get());
    // Павел's certificate is signed with Пётр's key. Neither Петров key is stored on the token.
    TCert pavel = MakeCert(person(QStringLiteral("Петров Павел"), QByteArray::fromHex("04")), petrovKey.get(), petrovKey.get());
    // Иванов's key and certificate sit on the token under id 01. Only Иванова's key is stored,
    // under id 02; her certificate reaches the store through the link file.
    ASSERT_TRUE(hsm.StoreKey(token, kPin, QByteArray::fromHex("01"), QStringLiteral("ivanov"), ivanovKey.get()));
    ASSERT_TRUE(hsm.StoreCert(token, kPin, QByteArray::fromHex("01"), QStringLiteral("ivanov"), ivanov.get()));
    ASSERT_TRUE(hsm.StoreKey(token, kPin, QByteArray::fromHex("02"), QStringLiteral("ivanova"), ivanovaKey.get()));
    // Иванова's certificate is a file linked to the token's key 02; a copy of Иванов's certificate
    // lies beside it with no link; the Петровs' certificates have no key here.
    Crypto::TProvider provider;
    // Provider 0 is the token module, the only module UseProviders registered for this test.
    ASSERT_TRUE(Crypto::CryptEnumProviders(0, provider));
    QStringList uris;
    ASSERT_TRUE(Crypto::EnumContainers(provider, uris));
    QString ivanovaUri;
    for (const QString &uri : uris) {
        // The container URI is picked by both the token label and the object label, so containers
        // of other tokens in the same module are skipped.
        if (uri.contains(QStringLiteral("token=") + token + u';') && uri.contains(QStringLiteral("object=ivanova")))
            ivanovaUri = uri;
    }
    ASSERT_FALSE(ivanovaUri.isEmpty());
    WriteFile(dir.filePath(QStringLiteral("MY/anna.cer")), CertDer(ivanova.get()));
    // The link file ties anna.cer to the token's key container. It uses the provider name and type
    // registered above and key spec 2.
    WriteFile(dir.filePath(QStringLiteral("MY/anna.cer.link")),
              "[KeyProvInfo]\nContainer=" + ivanovaUri.toUtf8() + "\nProviderName=Soft token\nProviderType=75\nKeySpec=2\n");
    WriteFile(dir.filePath(QStringLiteral("MY/copy.cer")), CertDer(ivanov.get()));
    WriteFile(dir.filePath(QStringLiteral("MY/petr.cer")), CertDer(petr.get()));
    WriteFile(dir.filePath(QStringLiteral("MY/pavel.cer")), CertDer(pavel.get()));

    TSimpleSignVerify core;
    const QByteArray text = "Подписываемый текст";

    // No provider of this machine offers the vendor's hash that this signing always uses.
    QByteArray signature;
    try {
        // Before the OID below is registered, signing fails with CRYPT_E_UNKNOWN_ALGO.
        core.SignByCert(QStringLiteral("Иванов"), QString::fromLatin1(kPin), text, signature, nullptr);
        FAIL();
    } catch (const ECryptoError &e) {
        EXPECT_EQ(e.ErrorCode, Crypto::CRYPT_E_UNKNOWN_ALGO);
    }
    // From here on the test's OpenSSL knows the vendor's hash OID (as SHA-256).
    const int nid = OBJ_create("1.3.6.1.4.1.12656.1.42", "zt-vendor-hash", "vendor hash for tests");
    ASSERT_NE(nid, NID_undef);
    // The alias stays registered for the rest of the process, not only for this test.
    ASSERT_EQ(EVP_add_digest_alias("SHA256", "zt-vendor-hash"), 1);

    struct Row
    {
        const char *Name;
        X509 *Signer;            // null: refused
        std::uint32_t CryptoCode; // refused with this crypto error; 0: with the "several" text
    };
    const Row rows[] = {
        {"Иванов", ivanov.get(), 0},           // not "Иванова"; the copy is the same certificate
        {"иванова анна", ivanova.get(), 0},    // letter case aside
        {"Сидоров", nullptr, Crypto::CRYPT_E_NOT_FOUND},
        {"Петров", nullptr, 0},                // two certificates
        {"ООО Зерно", nullptr, 0},             // all of them
        {"Петров Пётр", nullptr, Crypto::CRYPT_E_NOT_FOUND}, // one, but with no key
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        // The signature is cleared each row, so a refused row cannot pass on what an earlier row
        // left.
        signature.clear();
        TCertInfo info;
        try {
            core.SignByCert(QString::fromUtf8(row.Name), QString::fromLatin1(kPin), text, signature, &info);
            ASSERT_NE(row.Signer, nullptr) << "signed";
            Crypto::TCertContext signer;
            // VerifyDetached checks the signature against the text and returns the signer's
            // certificate for comparison.
            ASSERT_TRUE(Crypto::VerifyDetached(signature, text, signer));
            EXPECT_EQ(signer.Encoded(), CertDer(row.Signer));
            EXPECT_EQ(info.CertRawData(), CertDer(row.Signer));
        } catch (const ECryptoError &e) {
            EXPECT_EQ(row.Signer, nullptr) << e.message().toStdString();
            EXPECT_EQ(e.ErrorCode, row.CryptoCode) << e.message().toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(row.Signer, nullptr) << e.message().toStdString();
            EXPECT_EQ(row.CryptoCode, 0u);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Имени \"") + QString::fromUtf8(row.Name)
                                               + QStringLiteral("\" соответствует несколько сертификатов")))
                << e.message().toStdString();
        }
    }
    // "Иван" is a whole word of "Иванов Иван" and of no other holder's name.
    signature.clear();
    core.SignByCert(QStringLiteral("Иван"), QString::fromLatin1(kPin), text, signature, nullptr);
    Crypto::TCertContext signer;
    ASSERT_TRUE(Crypto::VerifyDetached(signature, text, signer));
    EXPECT_EQ(signer.Encoded(), CertDer(ivanov.get()));

    // A wrong PIN is the token's refusal.
    try {
        core.SignByCert(QStringLiteral("Иванов"), QStringLiteral("0000"), text, signature, nullptr);
        FAIL();
    } catch (const ECryptoError &e) {
        // The wrong PIN is refused by the token and raised with the code SCARD_W_WRONG_CHV.
        EXPECT_EQ(e.ErrorCode, Crypto::SCARD_W_WRONG_CHV);
    }
    // Resets the store folder. A failed ASSERT above returns before this line.
    Crypto::SetPersonalStoreFolder(QString());
}

// --- New keys from the service, attribute-certificate import

TEST(GenerateContactKeys, GivesTheServicesRequestAndKeysOrItsRefusal)
{
    FakeCryptoServer server;
    // The reply is queued for request code 101. The base64 text of the IAP element comes back
    // decoded as request, and the two public keys come back as plain text.
    server.enqueueReply(101, R"(<?xml version="1.0" encoding="utf-8"?><OperationResponse Type="createIAP">)"
                             R"(<IAP Encoding="Base64">aWFw</IAP><SignPublicKey>SK</SignPublicKey>)"
                             R"(<CrptPublicKey>CK</CrptPublicKey></OperationResponse>)");
    TSimpleSignVerify core;
    core.CryptoPort = server.port();
    core.CryptoSendTimeOut = 5;
    core.CryptoReciveTimeOut = 5;
    QByteArray request;
    QString signKey, cryptKey;
    core.GenerateContactKeys("<subscriber/>", request, signKey, cryptKey);
    EXPECT_EQ(request, QByteArray("iap"));
    EXPECT_EQ(signKey, QStringLiteral("SK"));
    EXPECT_EQ(cryptKey, QStringLiteral("CK"));
    ASSERT_EQ(server.requests().size(), 1);
    // The first byte of the recorded request carries the operation code 101.
    EXPECT_EQ(std::uint8_t(server.requests()[0][0]), 101);
    // The subscriber XML travels to the server as base64 inside the request.
    EXPECT_TRUE(server.requests()[0].contains(QByteArray("<subscriber/>").toBase64()));

    // The stand-in service does not make keys: its refusal is raised.
    QTemporaryDir dir;
    TKey key = MakeRsaKey(1024);
    TCertSpec fields;
    fields.Subject = {{kCN, QStringLiteral("Сервис")}};
    TCert cert = MakeCert(fields, key.get(), key.get());
    const QString keyFile = dir.filePath(QStringLiteral("service.key"));
    FILE *f = std::fopen(keyFile.toLocal8Bit().constData(), "w");
    PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    WriteFile(dir.filePath(QStringLiteral("service.crt")), Pem(cert.get()));
    // A running signing service that refuses key generation. Its "Операция не поддерживается" text
    // must appear in the raised message.
    signingservice::SigningService service;
    std::string error;
    ASSERT_TRUE(service.loadPem(keyFile.toStdString(), dir.filePath(QStringLiteral("service.crt")).toStdString(), error)) << error;
    ASSERT_TRUE(service.start());
    core.CryptoPort = service.port();
    try {
        core.GenerateContactKeys("<subscriber/>", request, signKey, cryptKey);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Операция не поддерживается"))) << e.message().toStdString();
    }
    service.stop();
    // Once the service has stopped, the call cannot connect and raises Exception.
    EXPECT_THROW(core.GenerateContactKeys("<subscriber/>", request, signKey, cryptKey), Exception);
}

TEST(ImportAvestAttrCertifite, HandsTheCertificateToTheLibraryInItsOwnSession)
{
    FakeAvest fake;
    ASSERT_NE(fake.handle, nullptr);
    fake.reset();
    QTemporaryDir dir;
    const QString missingProvider =
        QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер Avest CSP соответствующей версии.");
    struct Row
    {
        const char *Name;
        QString ProviderName;
        QString Library;
    };
    // Both rows must give the same message. In the first, no provider has the Avest name. In the
    // second, the provider is there but its library file does not exist.
    const Row rows[] = {
        {"no Avest provider", QStringLiteral("Soft token"), QStringLiteral(ZT_FAKE_AVEST_LIBRARY)},
        {"Avest provider, library missing", QStringLiteral("Avest CSP Bel"), dir.filePath(QStringLiteral("missing.so"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        UseProviders(row.ProviderName, 421);
        TSimpleSignVerify core;
        core.AvestLibraryFile = row.Library;
        try {
            core.ImportAvestAttrCertifite("attr");
            FAIL();
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), missingProvider);
        }
    }

    UseProviders(QStringLiteral("Avest CSP Bel"), 421);
    TSimpleSignVerify core;
    core.AvestLibraryFile = QStringLiteral(ZT_FAKE_AVEST_LIBRARY);
    fake.reset();
    core.ImportAvestAttrCertifite("attribute certificate");
    QString log = fake.log();
    EXPECT_TRUE(log.contains(QStringLiteral("AvCmLogin(0x0,0x0,4)\n"))) << log.toStdString();
    // The 21 is the length of "attribute certificate", the bytes handed to AvCmImport.
    EXPECT_TRUE(log.contains(QStringLiteral(",9,data,21,0,0,0)\n"))) << log.toStdString();
    // The import must happen inside its own session, before the logout.
    EXPECT_LT(log.indexOf(QStringLiteral("AvCmImport(")), log.indexOf(QStringLiteral("AvCmLogout(")));
    EXPECT_EQ(fake.openHandles(), 0);

    fake.reset();
    fake.setErrorText("Сертификат не подходит");
    // The library is scripted to refuse the import with this code and the error text set above.
    fake.setResult("AvCmImport", 0xE82A0150U);
    try {
        core.ImportAvestAttrCertifite("attribute certificate");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Сертификат не подходит (AvCmImport) 80"));
    }
    // The session is logged out and every handle is closed even though the import was refused.
    EXPECT_TRUE(fake.log().contains(QStringLiteral("AvCmLogout(")));
    EXPECT_EQ(fake.openHandles(), 0);
}

} // namespace
