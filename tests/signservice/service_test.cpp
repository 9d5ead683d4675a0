// The client's operations against the local signing service stand-in (OpenSSL detached CMS).

#include "TestIdentity.h"
#include "TestPrint.h"

#include "SigningService.h"

#include "services/signing/CryptoOperation.h"

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Reads of one certificate's key identifier by this program (OpenSSL decodes a certificate's
// extensions on their first use): the calls of the stand-in, linked in, come through the
// definition below.
std::atomic<bool> g_learnCertificate{false};
// Set to the certificate last passed to the accessor while learning is on; after that, only its
// address is compared and it is never dereferenced here.
std::atomic<const X509 *> g_watchedCertificate{nullptr};
// Counts calls made on the watched certificate while learning is off; the threads test zeroes it
// after its service starts and expects it to stay zero.
std::atomic<int> g_watchedReads{0};

} // namespace

// Defined with C linkage in the program itself, so calls by this name reach it first; each call is
// noted or counted and then forwarded unchanged.
extern "C" const ASN1_OCTET_STRING *X509_get0_subject_key_id(X509 *x)
{
    using TReal = const ASN1_OCTET_STRING *(*)(X509 *);
    // RTLD_NEXT yields the next definition in lookup order, which is the library's own; the
    // function-local static resolves it once, on the first call, even when threads race to it.
    static const auto real = reinterpret_cast<TReal>(dlsym(RTLD_NEXT, "X509_get0_subject_key_id"));
    // While learning is on, each call overwrites the watched certificate, so the last one read
    // wins; otherwise only calls on that same non-null certificate are counted.
    if (g_learnCertificate)
        g_watchedCertificate = x;
    else if (x && x == g_watchedCertificate.load())
        ++g_watchedReads;
    // Always returns the library's answer, so OpenSSL behaves as it would without this wrapper.
    return real(x);
}

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
// Holds non-ASCII letters and a space; the service gets it through toStdString as UTF-8 while the
// client sends the QString, so both sides must agree on the encoding.
const QString kPassword = QStringLiteral("секрет 1");

// Sums the date value and the time-of-day value; time parts that are left out default to midnight.
TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

// Each test gets a freshly loaded and started service that holds the test identity's PEM key and
// certificate and is reached over the loopback port.
class SigningServiceStandIn : public ::testing::Test
{
protected:
    // Loads, then sets the password, then starts; a fatal assertion here skips the test body, so
    // tests may assume a running service.
    void SetUp() override
    {
        ASSERT_TRUE(identity.ok);
        std::string error;
        ASSERT_TRUE(service.loadPem(identity.keyFile.toStdString(), identity.certFile.toStdString(), error)) << error;
        service.setContainerPassword(kPassword.toStdString());
        ASSERT_TRUE(service.start());
    }

    // Lists the service's certificates and expects exactly one; an empty list gives an empty info
    // instead of an index, and EXPECT is used because ASSERT cannot return a value.
    TCertificateInfo onlyCertificate()
    {
        TArrayCertificateInfo certs;
        EXPECT_TRUE(CSGetCertificateList(certs, message, kHost, service.port(), 5, 5)) << message.toStdString();
        EXPECT_EQ(certs.size(), 1u);
        return certs.empty() ? TCertificateInfo() : certs[0];
    }

    // Signs with the service's own certificate id; the fixed default time lets verification tests
    // compare SigningDate exactly, and any error text lands in message.
    bool sign(const QByteArray &content, const QString &password, QByteArray &signature, TCertificateInfo &signer,
              TDateTime when = at(2024, 8, 5, 9, 3, 7))
    {
        return CSSignStream(QString::fromStdString(service.certificateId()), password, content, when, signature, signer,
                            message, kHost, service.port(), 5, 5);
    }

    // Supplies the key and certificate files for loading and the certificate DER for checking
    // signatures outside the service; it is declared first, so it is built before the service and
    // destroyed after it.
    TestIdentity identity;
    signingservice::SigningService service;
    // Holds the error text of the last client call; each call may overwrite it.
    QString message;
};

TEST_F(SigningServiceStandIn, ListsItsCertificate)
{
    const TCertificateInfo cert = onlyCertificate();
    EXPECT_EQ(cert.IDCertificate, QString::fromStdString(service.certificateId()));
    EXPECT_EQ(cert.IDCertificate.size(), 40); // SHA-1 key identifier in hex
    EXPECT_EQ(cert.SubjectCommonName, QStringLiteral("Иванов Иван Иванович"));
    EXPECT_EQ(cert.SubjectOrganizationName, QStringLiteral("ООО \"Зерно\""));
    EXPECT_EQ(cert.SubjectCountryName, QStringLiteral("BY"));
    // The identity is self-signed, so the issuer and subject names agree.
    EXPECT_EQ(cert.IssuerCommonName, cert.SubjectCommonName);
    EXPECT_TRUE(cert.KeyUsage.contains(QStringLiteral("Digital Signature"))) << cert.KeyUsage.toStdString();
    EXPECT_FALSE(cert.PublicKey.isEmpty());
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // Validity is checked by UTC date, from the day before the test to a year ahead.
    EXPECT_EQ(DateOf(cert.ValidFrom), today.addDays(-1));
    EXPECT_EQ(DateOf(cert.ValidTo), today.addDays(365));
    // The expected display form is the common name, the organization in parentheses, the validity
    // period, and then the common name once more.
    EXPECT_EQ(cert.CertSubjectName(), QStringLiteral("Иванов Иван Иванович (ООО \"Зерно\") на период с ")
                                          + DateToStr(cert.ValidFrom) + QStringLiteral(" по ") + DateToStr(cert.ValidTo)
                                          + QStringLiteral(" Иванов Иван Иванович"));
}

TEST_F(SigningServiceStandIn, SignsADetachedSignatureThatVerifies)
{
    // The explicit length keeps the zero byte, the 0x01 and the literal's own terminating NUL, so
    // the signed content is binary rather than a C string.
    const QByteArray content("Заявка на продажу зерна\x00\x01", 46);
    QByteArray signature;
    TCertificateInfo signer;
    ASSERT_TRUE(sign(content, kPassword, signature, signer)) << message.toStdString();
    EXPECT_EQ(signer.IDCertificate, QString::fromStdString(service.certificateId()));
    // The signature comes back as base64; the abort option makes any malformed input fail the
    // ASSERT instead of decoding partway.
    const auto der = QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(der);
    // Checks the detached CMS with OpenSSL outside the service; appending one byte must break it,
    // which shows the content is bound to the signature but not embedded in it.
    EXPECT_TRUE(VerifyDetachedCms(der.decoded, content, identity.certDer));
    EXPECT_FALSE(VerifyDetachedCms(der.decoded, content + "!", identity.certDer));

    TVerifyInfo verdict;
    TCertificateInfo verifiedSigner;
    // The call succeeds whenever the service could judge the signature, and the verdict says
    // whether it holds; see the call with altered content below.
    ASSERT_TRUE(CSVerifySignature(content, signature, verdict, verifiedSigner, message, kHost, service.port(), 5, 5))
        << message.toStdString();
    EXPECT_TRUE(verdict.SignatureValid);
    EXPECT_TRUE(verdict.CertificateValid);
    EXPECT_EQ(verdict.SigningDate, at(2024, 8, 5, 9, 3, 7));
    EXPECT_EQ(verifiedSigner, signer);

    // With altered content the call still returns true, but the verdict is negative and carries an
    // explanation.
    ASSERT_TRUE(CSVerifySignature(content + "!", signature, verdict, verifiedSigner, message, kHost, service.port(), 5, 5));
    EXPECT_FALSE(verdict.SignatureValid);
    EXPECT_FALSE(verdict.SignatureValidDescription.isEmpty());
}

// The first case's time comes back later than it was sent, so times below a lower limit are
// raised; the second comes back unchanged, to the second.
TEST_F(SigningServiceStandIn, SigningTimeLimitsReachTheSignature)
{
    const QByteArray content("x");
    struct Case {
        TDateTime sent, signedAt;
    };
    for (const Case &c : {Case{at(1999, 5, 5, 5), at(2000, 1, 1)}, Case{at(2049, 12, 31, 23, 59, 59), at(2049, 12, 31, 23, 59, 59)}}) {
        QByteArray signature;
        TCertificateInfo signer;
        ASSERT_TRUE(sign(content, kPassword, signature, signer, c.sent)) << message.toStdString();
        TVerifyInfo verdict;
        ASSERT_TRUE(CSVerifySignature(content, signature, verdict, signer, message, kHost, service.port(), 5, 5));
        EXPECT_EQ(verdict.SigningDate, c.signedAt);
    }
}

TEST_F(SigningServiceStandIn, ServiceRefusalsReachTheCaller)
{
    QByteArray signature;
    TCertificateInfo signer;
    // With the wrong container password the call fails, message holds the service's own text, and
    // no signature is returned.
    EXPECT_FALSE(sign(QByteArray("x"), QStringLiteral("не тот"), signature, signer));
    EXPECT_EQ(message, QStringLiteral("Неверный пароль контейнера"));
    EXPECT_TRUE(signature.isEmpty());
    // An id that matches no loaded certificate is refused with its own message.
    EXPECT_FALSE(CSSignStream(QStringLiteral("00FF"), kPassword, QByteArray("x"), 0, signature, signer, message, kHost,
                              service.port(), 5, 5));
    EXPECT_EQ(message, QStringLiteral("Сертификат не найден"));

    QByteArray iap;
    QString signKey, cryptKey;
    // The service refuses this operation, and the refusal text reaches message.
    EXPECT_FALSE(CSCreateIAP(QByteArray("<soap/>"), iap, signKey, cryptKey, message, kHost, service.port(), 5, 5));
    EXPECT_EQ(message, QStringLiteral("Операция не поддерживается"));

    TVerifyInfo verdict;
    // Unlike altered content, a signature that does not decode as CMS makes the call itself fail.
    EXPECT_FALSE(CSVerifySignature(QByteArray("x"), QByteArray("bm90IGEgc2lnbmF0dXJl"), verdict, signer, message, kHost,
                                   service.port(), 5, 5));
    EXPECT_EQ(message, QStringLiteral("Подпись повреждена"));
}

// Builds its own service from a PKCS#12 file whose certificate the identity makes already expired.
TEST(SigningServiceStandInFiles, Pkcs12AndExpiredCertificates)
{
    TestIdentity expired("Петров Петр", "ИП Петров", true);
    ASSERT_TRUE(expired.ok);
    signingservice::SigningService service;
    std::string error;
    // A wrong PKCS#12 password is refused, and the same object then loads with the right one.
    EXPECT_FALSE(service.loadPkcs12(expired.pkcs12File.toStdString(), "wrong", error));
    ASSERT_TRUE(service.loadPkcs12(expired.pkcs12File.toStdString(), expired.pkcs12Password.toStdString(), error)) << error;
    // The container password the client sends is separate from the PKCS#12 file's password.
    service.setContainerPassword("1");
    ASSERT_TRUE(service.start());
    QString message;
    QByteArray signature;
    TCertificateInfo signer;
    // Signing with the expired certificate succeeds; only verification reports the expiry.
    ASSERT_TRUE(CSSignStream(QString::fromStdString(service.certificateId()), QStringLiteral("1"), QByteArray("x"), 0,
                             signature, signer, message, kHost, service.port(), 5, 5)) << message.toStdString();
    EXPECT_EQ(signer.SubjectCommonName, QStringLiteral("Петров Петр"));
    TVerifyInfo verdict;
    ASSERT_TRUE(CSVerifySignature(QByteArray("x"), signature, verdict, signer, message, kHost, service.port(), 5, 5));
    EXPECT_TRUE(verdict.SignatureValid);
    EXPECT_FALSE(verdict.CertificateValid);
    EXPECT_FALSE(verdict.CertificateValidDescription.isEmpty());
}

// What the stand-in reads of its certificate is worked out once, when it is loaded: no request
// and no caller's thread computes it again while the service runs.
TEST_F(SigningServiceStandIn, TheCertificatesIdentifierIsComputedOnceAtLoading)
{
    // A second service is loaded from the same files while the accessor watches, so its later
    // reads of the certificate can be counted.
    signingservice::SigningService other;
    std::string error;
    // The learning window covers only the loading, so the watched certificate is the last one from
    // which loading read the identifier.
    g_learnCertificate = true;
    const bool loaded = other.loadPem(identity.keyFile.toStdString(), identity.certFile.toStdString(), error);
    g_learnCertificate = false;
    ASSERT_TRUE(loaded) << error;
    ASSERT_NE(g_watchedCertificate.load(), nullptr);
    const std::string id = other.certificateId();
    EXPECT_EQ(id, service.certificateId());
    other.setContainerPassword(kPassword.toStdString());
    ASSERT_TRUE(other.start());
    // Zeroed after start, so only reads made while requests are served are counted.
    g_watchedReads = 0;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Three threads each make three rounds of reading the id, signing and listing; any changed id
    // or failed call counts as a failure, and a changed id skips both requests.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                QByteArray signature;
                TCertificateInfo signer;
                QString text;
                TArrayCertificateInfo certs;
                if (other.certificateId() != id
                    || !CSSignStream(QString::fromStdString(id), kPassword, QByteArray::number(t * 10 + i), 0, signature,
                                     signer, text, kHost, other.port(), 5, 5)
                    || !CSGetCertificateList(certs, text, kHost, other.port(), 5, 5))
                    ++failures;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Stopped before the check, so no request is still in flight when the counters are read.
    other.stop();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(g_watchedReads.load(), 0);
}

// Several threads at once: every call has its own connection and objects.
TEST_F(SigningServiceStandIn, CallsFromSeveralThreads)
{
    std::atomic<int> failures{0};
    // Guards firstFailure, which several threads write; the atomic counter needs no lock.
    std::mutex lock;
    QString firstFailure;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const QByteArray content = QByteArray::number(t * 100 + i);
                QByteArray signature;
                TCertificateInfo signer;
                QString text;
                if (!CSSignStream(QString::fromStdString(service.certificateId()), kPassword, content, 0, signature,
                                  signer, text, kHost, service.port(), 5, 5)) {
                    ++failures;
                    std::lock_guard guard(lock);
                    // Each failure overwrites the text under the lock, so the text printed comes
                    // from one of the failing calls.
                    firstFailure = text;
                }
                // A failed call leaves the signature empty, so verifying it fails too and that
                // call is counted twice.
                const auto der = QByteArray::fromBase64Encoding(signature);
                // Each content t*100+i is unique, so a signature returned to the wrong thread
                // fails here.
                if (!VerifyDetachedCms(der.decoded, content, identity.certDer))
                    ++failures;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0) << firstFailure.toStdString();
}

} // namespace
