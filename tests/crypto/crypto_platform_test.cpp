// The crypto stand-in against SoftHSM2 tokens made at test time: providers from p11-kit and the
// INI, containers as key URIs, PINs, the "MY" store, CMS signing checked by the openssl tool,
// names and extensions of certificates, chains and revocation lists.

#include "SoftHsm.h"

#include "crypto/CryptoApi.h"
#include "crypto/P11.h"
#include "ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Crypto;
using namespace TestCrypto;

namespace {

// Numeric X.500 attribute types for organization, common name and country, because AddName accepts
// only dotted OIDs.
const QString kOrg = QStringLiteral("2.5.4.10");
const QString kCN = QStringLiteral("2.5.4.3");
const QString kCountry = QStringLiteral("2.5.4.6");

// These settings skip the registry and add the SoftHSM module as an extra module. They key its
// entry by the lower-case file name, so it is listed as SoftHSM test with the given type; the
// tests acquire with the default 75.
TProviderSettings SoftHsmSettings(std::uint32_t type = 75)
{
    TProviderSettings settings;
    settings.UseRegistry = false;
    settings.ExtraModules << TSoftHsm::Instance().ModuleFile();
    settings.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("SoftHSM test"), type};
    return settings;
}

// ASSERT_TRUE inside a void helper returns only from the helper, so the calling test keeps running
// after a failed open.
void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An empty array stands for a missing or unreadable file.
QByteArray ReadFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A token with two keys: "signer" (id 01) with its certificate, "bare" (id 02) without one.
struct TokenFixture : ::testing::Test
{
    // Every fixture instance shares this counter. The token folder lasts for the whole process, so
    // each test needs a fresh label: platform-1, platform-2 and so on.
    static inline int counter = 0;
    QString token;
    QByteArray pin = "1234";
    TKey signerKey;
    TCert signerCert;

    // Each test gets an empty personal store folder of its own.
    QTemporaryDir storeDir;

    void SetUp() override
    {
        SetProviderSettings(SoftHsmSettings());
        SetPersonalStoreFolder(storeDir.path());
        token = QStringLiteral("platform-%1").arg(++counter);
        ASSERT_TRUE(TSoftHsm::Instance().InitToken(token, pin));
        signerKey = MakeRsaKey();
        TCertSpec certSpec;
        // The Cyrillic values check that names pass through token and store as UTF-8.
        certSpec.Subject = {{kCountry, QStringLiteral("BY")}, {kOrg, QStringLiteral("ООО Зерно")}, {kCN, QStringLiteral("Иванов Иван")}};
        // The leading zero byte keeps the serial positive, since A1 has its high bit set.
        certSpec.Serial = QByteArray::fromHex("00A1B2");
        signerCert = MakeCert(certSpec, signerKey.get(), signerKey.get());
        // The key and its certificate share id 01, and the signer container's Certificate()
        // returns this certificate in the tests below.
        ASSERT_TRUE(TSoftHsm::Instance().StoreKey(token, pin, QByteArray::fromHex("01"), QStringLiteral("signer"), signerKey.get()));
        ASSERT_TRUE(TSoftHsm::Instance().StoreCert(token, pin, QByteArray::fromHex("01"), QStringLiteral("signer"), signerCert.get()));
        TKey bare = MakeRsaKey();
        // The token keeps its own copy of the key, so bare may be freed at the end of SetUp.
        ASSERT_TRUE(TSoftHsm::Instance().StoreKey(token, pin, QByteArray::fromHex("02"), QStringLiteral("bare"), bare.get()));
    }

    // Clears the folder setting so that a later test does not use a deleted temporary folder.
    void TearDown() override { SetPersonalStoreFolder(QString()); }

    QStringList ContainersOfToken()
    {
        TProvider provider;
        // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns
        // a value; index 0 is the first listed provider.
        EXPECT_TRUE(CryptEnumProviders(0, provider));
        QStringList names;
        EXPECT_TRUE(EnumContainers(provider, names));
        QStringList ours;
        for (const QString &name : names) {
            // The trailing semicolon keeps token platform-1 from also matching the URIs of
            // platform-10.
            if (name.contains(QStringLiteral("token=") + token + u';'))
                ours << name;
        }
        // A token lists its objects in an order of its own (SoftHSM's varies from run to run): by
        // key id, the signer (%01) comes first, the bare key (%02) second.
        ours.sort();
        return ours;
    }
};

} // namespace

TEST(CryptoTokenLogin, APinPadLogsInWithoutATypedPinAndNoPinIsNeverTried)
{
    using Crypto::detail::LoginStepFor;
    using Crypto::detail::TLoginStep;
    // Each row gives the three inputs and the expected step. A typed PIN wins over the pin pad,
    // and no login required means no step at all. NoPin comes only when login is required with
    // neither a PIN nor a pad.
    const struct
    {
        bool loginRequired, pinPad, pinGiven;
        TLoginStep step;
    } rows[] = {
        {false, false, false, TLoginStep::None},  {false, true, true, TLoginStep::None},
        {true, false, true, TLoginStep::Pin},     {true, false, false, TLoginStep::NoPin},
        {true, true, false, TLoginStep::PinPad},  {true, true, true, TLoginStep::Pin},
    };
    for (const auto &row : rows)
        EXPECT_EQ(LoginStepFor(row.loginRequired, row.pinPad, row.pinGiven), row.step)
            << row.loginRequired << row.pinPad << row.pinGiven;
}

TEST(CryptoProviders, IniGivesNameTypeDefaultAndExtraModules)
{
    QTemporaryDir dir;
    const QString iniName = dir.filePath(QStringLiteral("p.ini"));
    // The softhsm2 section sets a name but no Type, which reads back as 0.
    WriteFile(iniName, "[CryptoProviders]\nDefaultType=80\nModules=/opt/a/liba.so;/opt/b/libb.so\n"
                       "[CryptoProvider liba.so]\nName=Avest CSP Bel Pro\nType=423\n"
                       "[CryptoProvider softhsm2]\nName=Soft\n");
    const TProviderSettings settings = ReadProviderSettings(TIniFile(iniName));
    EXPECT_EQ(settings.DefaultType, 80u);
    EXPECT_EQ(settings.ExtraModules, QStringList({QStringLiteral("/opt/a/liba.so"), QStringLiteral("/opt/b/libb.so")}));
    ASSERT_EQ(settings.Entries.count(QStringLiteral("liba.so")), 1u);
    EXPECT_EQ(settings.Entries.at(QStringLiteral("liba.so")).Type, 423u);
    EXPECT_EQ(settings.Entries.at(QStringLiteral("softhsm2")).Name, QStringLiteral("Soft"));
    EXPECT_EQ(settings.Entries.at(QStringLiteral("softhsm2")).Type, 0u);

    SetProviderSettings(settings);
    std::vector<TProvider> listed;
    TProvider provider;
    // Enumeration runs until the call fails, and the last error must then be ERROR_NO_MORE_ITEMS
    // rather than some other failure.
    for (std::uint32_t i = 0; CryptEnumProviders(i, provider); ++i)
        listed.push_back(provider);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    // SoftHSM is registered with p11-kit by its package: listed under its INI name, default type.
    const auto soft = std::find_if(listed.begin(), listed.end(), [](const TProvider &p) { return p.Name == QStringLiteral("Soft"); });
    ASSERT_NE(soft, listed.end());
    // A Type of 0 falls back to DefaultType 80.
    EXPECT_EQ(soft->Type, 80u);
    ASSERT_GE(listed.size(), 3u);
    // The two INI modules come last, in the order written. liba.so appears under its INI name and
    // type. libb.so has no section, so it appears under its file's base name with the default
    // type.
    EXPECT_EQ(listed[listed.size() - 2].Name, QStringLiteral("Avest CSP Bel Pro"));
    EXPECT_EQ(listed[listed.size() - 2].Type, 423u);
    EXPECT_EQ(listed.back().Name, QStringLiteral("libb"));
    EXPECT_EQ(listed.back().Type, 80u);
    EXPECT_GT(DefaultProviderType, 24u);

    // A module that cannot be loaded reports the provider DLL failure.
    QStringList names;
    // /opt/b/libb.so cannot be loaded, so listing its containers fails with NTE_PROVIDER_DLL_FAIL.
    EXPECT_FALSE(EnumContainers(listed.back(), names));
    EXPECT_EQ(GetLastError(), NTE_PROVIDER_DLL_FAIL);
}

TEST_F(TokenFixture, ContainersAreTheTokensKeysByUri)
{
    const QStringList names = ContainersOfToken();
    // After sorting, names[0] is the signer and names[1] is the bare key.
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("pkcs11:")));
    EXPECT_TRUE(names[0].contains(QStringLiteral(";id=%01;object=signer;type=private")));
    EXPECT_TRUE(names[1].contains(QStringLiteral(";id=%02;object=bare;")));

    TCryptContext signer;
    // Acquiring needs the provider type from the settings, 75.
    ASSERT_TRUE(signer.Acquire(names[0], QString(), 75));
    EXPECT_EQ(signer.ContainerName(), QStringLiteral("signer"));
    EXPECT_EQ(signer.ProviderName(), QStringLiteral("SoftHSM test"));
    // The signer key counts only as a signature key, not as a key-exchange key.
    EXPECT_TRUE(signer.HasUserKey(AT_SIGNATURE));
    EXPECT_FALSE(signer.HasUserKey(AT_KEYEXCHANGE));
    EXPECT_EQ(signer.Certificate(), CertDer(signerCert.get()));

    TCryptContext bare;
    ASSERT_TRUE(bare.Acquire(names[1], QString(), 75));
    // A key with no certificate under the same id gives empty bytes rather than a failure.
    EXPECT_TRUE(bare.Certificate().isEmpty());

    TCryptContext missing;
    // Three acquires fail, each with its own code: an id that no object has, the wrong provider
    // type, and a string that is not a URI.
    EXPECT_FALSE(missing.Acquire(QString(names[0]).replace(QStringLiteral("id=%01"), QStringLiteral("id=%09")), QString(), 75));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    EXPECT_FALSE(missing.Acquire(names[0], QString(), 76));
    EXPECT_EQ(GetLastError(), NTE_PROV_TYPE_NOT_DEF);
    EXPECT_FALSE(missing.Acquire(QStringLiteral("not a uri"), QString(), 75));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
}

TEST_F(TokenFixture, DetachedSignatureAcceptedByOpenSsl)
{
    const QStringList names = ContainersOfToken();
    ASSERT_EQ(names.size(), 2);
    TCryptContext context;
    ASSERT_TRUE(context.Acquire(names[0], QString(), 75));
    ASSERT_TRUE(context.SetSignaturePin(pin));
    TCertContext cert;
    ASSERT_TRUE(cert.Create(context.Certificate()));
    // The explicit length keeps the zero byte and the bytes after it within the first 30, where a
    // C-string constructor would stop.
    const QByteArray content("Ключ сеанса\0with a zero byte", 30);
    const QDateTime when(QDate(2026, 3, 7), QTime(23, 45, 10), Qt::UTC);
    QByteArray signature;
    // On failure the error code is printed in hex.
    ASSERT_TRUE(SignDetached(context, cert, content, when, signature)) << std::hex << GetLastError();

    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("data")), content);
    WriteFile(dir.filePath(QStringLiteral("sig")), signature);
    // Running the same checks under two zones shows that the signing time is encoded in UTC,
    // whatever TZ the reader uses.
    for (const QByteArray &tz : {QByteArray("UTC"), QByteArray("Asia/Tokyo")}) {
        QByteArray out;
        // -noverify skips checking the self-signed certificate's chain, and -binary keeps the
        // content from being changed as text, so only the signature over the exact bytes is
        // checked.
        EXPECT_EQ(RunOpenSsl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"), QStringLiteral("DER"),
                              QStringLiteral("-in"), dir.filePath(QStringLiteral("sig")), QStringLiteral("-binary"),
                              QStringLiteral("-content"), dir.filePath(QStringLiteral("data")), QStringLiteral("-noverify"),
                              QStringLiteral("-out"), dir.filePath(QStringLiteral("out"))},
                             &out, tz),
                  0)
            << out.constData();
        // The content that openssl writes back must match the detached data byte for byte.
        EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("out"))), content);
        QByteArray printed;
        ASSERT_EQ(RunOpenSsl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"), QStringLiteral("-inform"),
                              QStringLiteral("DER"), QStringLiteral("-in"), dir.filePath(QStringLiteral("sig"))},
                             &printed, tz),
                  0);
        const QString text = QString::fromLatin1(printed);
        // openssl pads a one-digit day with a blank, hence the two spaces before 7.
        EXPECT_TRUE(text.contains(QStringLiteral("UTCTIME:Mar  7 23:45:10 2026 GMT"))) << printed.constData();
        // The signer is identified by issuer and serial number, not by a key identifier.
        EXPECT_TRUE(text.contains(QStringLiteral("d.issuerAndSerialNumber")));
        EXPECT_EQ(text.count(QStringLiteral("algorithm: sha256 (2.16.840.1.101.3.4.2.1)")), 2); // digestAlgorithms and the signer's
        // Exactly one certificate, the signer's, travels in the message.
        EXPECT_EQ(text.count(QStringLiteral("cert_info:")), 1);
        EXPECT_EQ(text.count(QStringLiteral("object: signingTime")), 1);
        EXPECT_FALSE(text.contains(QStringLiteral("SMIMECapabilities")));
        // The signature is detached, so the signed data is not carried in the message.
        EXPECT_TRUE(text.contains(QStringLiteral("eContent: <ABSENT>")));
    }

    EXPECT_EQ(MessageSignerCount(signature), 1);
    std::vector<QDateTime> times;
    ASSERT_TRUE(MessageSigningTimes(signature, times));
    ASSERT_EQ(times.size(), 1u);
    // The signing time read back from the message equals the time passed to SignDetached.
    EXPECT_EQ(times[0], when);
    TCertContext signer;
    ASSERT_TRUE(VerifyDetached(signature, content, signer));
    EXPECT_EQ(signer.Encoded(), cert.Encoded());
    // One appended byte makes verification fail with NTE_BAD_SIGNATURE.
    EXPECT_FALSE(VerifyDetached(signature, content + "x", signer));
    EXPECT_EQ(GetLastError(), NTE_BAD_SIGNATURE);
    // Bytes that are not a CMS message give -1 and CRYPT_E_BAD_MSG.
    EXPECT_EQ(MessageSignerCount("not a message"), -1);
    EXPECT_EQ(GetLastError(), CRYPT_E_BAD_MSG);
}

TEST_F(TokenFixture, DigestFollowsTheCertificatesSignatureAlgorithm)
{
    const QStringList names = ContainersOfToken();
    ASSERT_EQ(names.size(), 2);
    TCryptContext context;
    ASSERT_TRUE(context.Acquire(names[0], QString(), 75));
    ASSERT_TRUE(context.SetSignaturePin(pin));
    struct Case
    {
        const EVP_MD *md;
        const char *printed;
    };
    // Each case issues a certificate for the signer's key, signed with another digest. The message
    // must then name that digest in both places it is printed, for example sha512 twice.
    for (const Case &c : {Case{EVP_sha1(), "algorithm: sha1 (1.3.14.3.2.26)"}, Case{EVP_sha512(), "algorithm: sha512 (2.16.840.1.101.3.4.2.3)"}}) {
        TCertSpec certSpec;
        certSpec.Subject = {{kCN, QStringLiteral("digest")}};
        certSpec.Digest = c.md;
        // Both the subject key and the issuer key are the token's signer key, so the signature
        // made on the token still matches this certificate.
        TCert issued = MakeCert(certSpec, signerKey.get(), signerKey.get());
        TCertContext cert;
        ASSERT_TRUE(cert.Create(CertDer(issued.get())));
        QByteArray signature;
        ASSERT_TRUE(SignDetached(context, cert, "data", QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC), signature));
        QTemporaryDir dir;
        WriteFile(dir.filePath(QStringLiteral("sig")), signature);
        QByteArray printed;
        ASSERT_EQ(RunOpenSsl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"), QStringLiteral("-inform"),
                              QStringLiteral("DER"), QStringLiteral("-in"), dir.filePath(QStringLiteral("sig"))},
                             &printed),
                  0);
        EXPECT_EQ(QString::fromLatin1(printed).count(QString::fromLatin1(c.printed)), 2) << c.printed;
    }
    // A certificate signed by a scheme without a separate hash names no digest to use.
    TKey ed = MakeEd25519Key();
    TCertSpec certSpec;
    certSpec.Subject = {{kCN, QStringLiteral("no hash")}};
    certSpec.Digest = nullptr;
    // The certificate keeps the signer's public key but is signed by an Ed25519 key, so only its
    // signature algorithm changes.
    TCert edCert = MakeCert(certSpec, signerKey.get(), ed.get());
    TCertContext cert;
    ASSERT_TRUE(cert.Create(CertDer(edCert.get())));
    QByteArray signature;
    // With no digest to follow, signing fails with CRYPT_E_UNKNOWN_ALGO.
    EXPECT_FALSE(SignDetached(context, cert, "data", QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC), signature));
    EXPECT_EQ(GetLastError(), CRYPT_E_UNKNOWN_ALGO);
}

TEST_F(TokenFixture, WrongPinIsTheSmartCardsWrongPin)
{
    const QStringList names = ContainersOfToken();
    ASSERT_EQ(names.size(), 2);
    TCryptContext context;
    ASSERT_TRUE(context.Acquire(names[0], QString(), 75));
    // Setting the PIN does not check it; the wrong PIN shows only when signing logs in.
    ASSERT_TRUE(context.SetSignaturePin("9999"));
    TCertContext cert;
    ASSERT_TRUE(cert.Create(context.Certificate()));
    QByteArray signature;
    EXPECT_FALSE(SignDetached(context, cert, "data", QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC), signature));
    // The token's wrong-PIN failure is reported as the smart card code SCARD_W_WRONG_CHV, and no
    // partial signature is left behind.
    EXPECT_EQ(GetLastError(), SCARD_W_WRONG_CHV);
    EXPECT_TRUE(signature.isEmpty());
    // The right PIN afterwards works: nothing stays logged in or locked by the failure.
    ASSERT_TRUE(context.SetSignaturePin(pin));
    EXPECT_TRUE(SignDetached(context, cert, "data", QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC), signature));
}

TEST_F(TokenFixture, ThreadsSigningAtOnceDoNotEndEachOthersSessions)
{
    const QStringList names = ContainersOfToken();
    ASSERT_EQ(names.size(), 2);
    // Atomic because four threads count at once.
    std::atomic<int> good{0};
    std::mutex failuresMutex;
    QStringList failures; // what went wrong in a thread, and its error code
    // Reads the thread's error code first, then locks only to append the step and the code in hex.
    const auto failed = [&](const char *step) {
        const unsigned long code = GetLastError();
        std::lock_guard lock(failuresMutex);
        failures << QStringLiteral("%1: 0x%2").arg(QLatin1String(step)).arg(code, 0, 16);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own contexts for the same key, so only the module and the token are
        // shared.
        threads.emplace_back([&, t] {
            TCryptContext context;
            TCertContext cert;
            if (!context.Acquire(names[0], QString(), 75))
                return failed("acquire");
            if (!context.SetSignaturePin(pin))
                return failed("pin");
            if (!cert.Create(context.Certificate()))
                return failed("certificate");
            for (int i = 0; i < 3; ++i) {
                // The content differs for each signature; thread 2's second round signs 21.
                const QByteArray content = QByteArray::number(t * 10 + i);
                QByteArray signature;
                TCertContext signer;
                // Listing the store meanwhile opens sessions on the same module.
                std::vector<TStoreCertificate> store;
                OpenPersonalStore(store);
                if (!SignDetached(context, cert, content, QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC), signature))
                    failed("sign");
                else if (!VerifyDetached(signature, content, signer))
                    failed("verify");
                else
                    ++good;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Four threads with three signatures each give 12 when every sign and verify passed; otherwise
    // the failures list shows which steps did not.
    EXPECT_EQ(good.load(), 12) << failures.join(QStringLiteral(", ")).toStdString();
}

TEST_F(TokenFixture, PersonalStoreHoldsTokenCertificatesAndLinkedFiles)
{
    QTemporaryDir dir;
    // Replaces the fixture's store folder; TearDown clears the setting afterwards.
    SetPersonalStoreFolder(dir.path());
    TKey other = MakeRsaKey(1024);
    TCertSpec certSpec;
    certSpec.Subject = {{kCN, QStringLiteral("file linked")}};
    TCert linked = MakeCert(certSpec, other.get(), other.get());
    WriteFile(dir.filePath(QStringLiteral("a.cer")), CertDer(linked.get()));
    // A .link file next to a.cer gives that certificate key provider info, read from its INI
    // lines.
    WriteFile(dir.filePath(QStringLiteral("a.cer.link")),
              "[KeyProvInfo]\nContainer=pkcs11:token=x;id=%02\nProviderName=Soft\nProviderType=75\n");
    certSpec.Subject = {{kCN, QStringLiteral("file alone")}};
    TCert alone = MakeCert(certSpec, other.get(), other.get());
    WriteFile(dir.filePath(QStringLiteral("b.crt")), CertDer(alone.get()));
    // A file that is not a certificate must not make opening the store fail.
    WriteFile(dir.filePath(QStringLiteral("c.cer")), "garbage");

    std::vector<TStoreCertificate> store;
    ASSERT_TRUE(OpenPersonalStore(store));
    const auto find = [&](X509 *cert) {
        return std::find_if(store.begin(), store.end(),
                            [&](const TStoreCertificate &c) { return c.Cert.Encoded() == CertDer(cert); });
    };
    const auto onToken = find(signerCert.get());
    ASSERT_NE(onToken, store.end());
    ASSERT_TRUE(onToken->HasKeyProvInfo);
    // A token certificate gets a container URI naming its token and key id, plus the provider name
    // and type from the settings.
    EXPECT_TRUE(onToken->KeyProvInfo.ContainerName.contains(QStringLiteral("token=") + token + u';'));
    EXPECT_TRUE(onToken->KeyProvInfo.ContainerName.contains(QStringLiteral("id=%01")));
    EXPECT_EQ(onToken->KeyProvInfo.ProviderType, 75u);
    EXPECT_EQ(onToken->KeyProvInfo.ProviderName, QStringLiteral("SoftHSM test"));
    const auto fromFile = find(linked.get());
    ASSERT_NE(fromFile, store.end());
    ASSERT_TRUE(fromFile->HasKeyProvInfo);
    // The linked file's container is taken as written, not checked against any token.
    EXPECT_EQ(fromFile->KeyProvInfo.ContainerName, QStringLiteral("pkcs11:token=x;id=%02"));
    EXPECT_EQ(fromFile->KeyProvInfo.ProviderType, 75u);
    const auto lone = find(alone.get());
    ASSERT_NE(lone, store.end());
    // A certificate file without a .link file has no key provider info.
    EXPECT_FALSE(lone->HasKeyProvInfo);
    // Token certificates come first and files follow in name order. a.cer and b.crt are the last
    // two entries, which shows c.cer was skipped; otherwise the distance would be 3.
    EXPECT_EQ(store.end() - fromFile, 2); // the files come after the tokens, in name order
}

TEST(CryptoCertificates, NamesSerialKeyAndExtensions)
{
    TKey key = MakeRsaKey(1024);
    TCertSpec certSpec;
    certSpec.Subject = {{kCountry, QStringLiteral("BY")}, {kOrg, QStringLiteral("ООО \"Зерно\", филиал")},
                    {QStringLiteral("2.5.4.41"), QStringLiteral("Иван")}, {kCN, QStringLiteral("Иванов")}};
    certSpec.Issuer = {{kCountry, QStringLiteral("BY")}, {kCN, QStringLiteral("Test CA")}};
    certSpec.Serial = QByteArray::fromHex("00FF0A");
    certSpec.Extensions = {{QStringLiteral("2.5.29.15"), QByteArray::fromHex("030206c0")},
                       {QStringLiteral("2.5.29.19"), QByteArray::fromHex("3000")},
                       {QStringLiteral("1.3.6.1.4.1.12656.104.3"), PrintableStringDer(QStringLiteral("190000001"))},
                       {QStringLiteral("1.2.3.4"), QByteArray::fromHex("0401aa")}};
    TCert x = MakeCert(certSpec, key.get(), key.get());
    TCertContext cert;
    ASSERT_TRUE(cert.Create(CertDer(x.get())));

    // The X500 form lists the name from the last RDN to the first, joined by CR LF. An attribute
    // with no short label is shown as OID. followed by its number, and values stay unquoted.
    EXPECT_EQ(NameToStr(cert.x509(), false, TNameForm::X500),
              QStringLiteral("CN=Иванов\r\nOID.2.5.4.41=Иван\r\nO=ООО \"Зерно\", филиал\r\nC=BY"));
    EXPECT_EQ(NameToStr(cert.x509(), false, TNameForm::OID),
              QStringLiteral("2.5.4.3=Иванов\r\n2.5.4.41=Иван\r\n2.5.4.10=ООО \"Зерно\", филиал\r\n2.5.4.6=BY"));
    // true selects the issuer; the Simple form gives the values only, reversed and joined by a
    // comma and a space.
    EXPECT_EQ(NameToStr(cert.x509(), true, TNameForm::Simple), QStringLiteral("Test CA, BY"));
    // The serial's content octets come back with their leading zero.
    EXPECT_EQ(ToUpperHex(SerialNumberContent(cert.x509())), QStringLiteral("00FF0A"));

    QByteArray hash;
    // The expected value is SHA-1 over the key's DER SubjectPublicKeyInfo, computed directly with
    // OpenSSL.
    ASSERT_TRUE(HashPublicKeyInfoSHA1(cert.x509(), hash));
    unsigned char *spki = nullptr;
    const int spkiLength = i2d_PUBKEY(key.get(), &spki);
    unsigned char expected[20];
    SHA1(spki, static_cast<size_t>(spkiLength), expected);
    OPENSSL_free(spki);
    EXPECT_EQ(hash, QByteArray(reinterpret_cast<const char *>(expected), 20));
    EXPECT_EQ(SubjectPublicKey(cert.x509()).size(), 140); // RSAPublicKey of a 1024-bit key

    QDateTime from;
    QDateTime to;
    ASSERT_TRUE(CertNotBefore(cert.x509(), from));
    ASSERT_TRUE(CertNotAfter(cert.x509(), to));
    EXPECT_EQ(from, certSpec.NotBefore);
    EXPECT_EQ(to, certSpec.NotAfter);

    const auto extensions = CertExtensions(cert.x509());
    // Extensions come back in the order MakeCert added them.
    ASSERT_EQ(extensions.size(), 4u);
    QString text;
    ASSERT_TRUE(FormatExtension(extensions[0], text));
    // The key usage bits are named, followed by the raw byte in hex.
    EXPECT_EQ(text, QStringLiteral("Digital Signature, Non-Repudiation (c0)"));
    ASSERT_TRUE(FormatExtension(extensions[1], text));
    EXPECT_EQ(text, QStringLiteral("Subject Type=End Entity, Path Length Constraint=None"));
    // The private extension holds a PrintableString, which DecodeAnyString reads as text.
    ASSERT_TRUE(DecodeAnyString(extensions[2].Value, text));
    EXPECT_EQ(text, QStringLiteral("190000001"));
    ASSERT_TRUE(FormatExtension(extensions[3], text));
    // An extension that FormatExtension has no form for is shown as lower-case hex bytes separated
    // by spaces.
    EXPECT_EQ(text, QStringLiteral("04 01 aa"));
    // An OCTET STRING is not a text string, so decoding fails with CRYPT_E_BAD_ENCODE.
    EXPECT_FALSE(DecodeAnyString(extensions[3].Value, text));
    EXPECT_EQ(GetLastError(), CRYPT_E_BAD_ENCODE);

    TCertContext bad;
    // A failed Create leaves the context null.
    EXPECT_FALSE(bad.Create("not a certificate"));
    EXPECT_EQ(GetLastError(), CRYPT_E_BAD_ENCODE);
    EXPECT_TRUE(bad.IsNull());
}

TEST(CryptoChain, TrustFromTheRootFolderAndRevocationList)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("MY")));
    QDir().mkpath(dir.filePath(QStringLiteral("Root")));
    // The personal store is dir/MY; below, a CA written into the Root folder beside it makes the
    // chain trusted.
    SetPersonalStoreFolder(dir.filePath(QStringLiteral("MY")));
    TKey caKey = MakeRsaKey(1024);
    TCertSpec caSpec;
    caSpec.Subject = {{kCN, QStringLiteral("Chain CA")}};
    caSpec.Extensions = {{QStringLiteral("2.5.29.19"), QByteArray::fromHex("30030101ff")}};
    TCert ca = MakeCert(caSpec, caKey.get(), caKey.get());
    TKey userKey = MakeRsaKey(1024);
    TCertSpec userSpec;
    userSpec.Subject = {{kCN, QStringLiteral("Chain user")}};
    userSpec.Issuer = caSpec.Subject;
    userSpec.Serial = QByteArray::fromHex("05");
    TCert user = MakeCert(userSpec, userKey.get(), caKey.get());
    TCertContext userCert = TCertContext::FromX509(user.get());
    const QDateTime inside(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

    TChainStatus status;
    // Before the root is written, the chain is still built but not trusted, so ErrorStatus is
    // nonzero.
    ASSERT_TRUE(GetCertificateChain(userCert, inside, status));
    EXPECT_NE(status.ErrorStatus, 0u);

    // Writing the CA into Root is enough for the next call to trust the same chain.
    WriteFile(dir.filePath(QStringLiteral("Root/ca.cer")), CertDer(ca.get()));
    ASSERT_TRUE(GetCertificateChain(userCert, inside, status));
    EXPECT_EQ(status.ErrorStatus, 0u);
    // This time lies after the default NotAfter of TCertSpec, which the user certificate keeps.
    ASSERT_TRUE(GetCertificateChain(userCert, QDateTime(QDate(2028, 1, 1), QTime(0, 0), Qt::UTC), status));
    EXPECT_EQ(status.ErrorStatus, 0x1u); // CERT_TRUST_IS_NOT_TIME_VALID
    // Clears the setting before dir is deleted at the end of the test.
    SetPersonalStoreFolder(QString());

    // A list revoking serial 05 with reason keyCompromise.
    X509_CRL *crl = X509_CRL_new();
    // Version value 1 means a v2 list, which entry extensions such as the reason require.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.get()));
    ASN1_TIME *thisUpdate = ASN1_TIME_set(nullptr, inside.toSecsSinceEpoch());
    ASN1_TIME *nextUpdate = ASN1_TIME_set(nullptr, inside.addDays(30).toSecsSinceEpoch());
    // The set1 calls copy the times, so the local times are freed only after the list is encoded.
    X509_CRL_set1_lastUpdate(crl, thisUpdate);
    X509_CRL_set1_nextUpdate(crl, nextUpdate);
    X509_REVOKED *revoked = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(revoked, X509_get_serialNumber(user.get()));
    // The revocation date is the same as thisUpdate, which is checked below.
    X509_REVOKED_set_revocationDate(revoked, thisUpdate);
    ASN1_ENUMERATED *reason = ASN1_ENUMERATED_new();
    ASN1_ENUMERATED_set(reason, 1);
    // add1 stores a copy of the reason, so the local value is freed right away.
    X509_REVOKED_add1_ext_i2d(revoked, NID_crl_reason, reason, 0, 0);
    ASN1_ENUMERATED_free(reason);
    // add0 hands revoked over to the list, which frees it in X509_CRL_free.
    X509_CRL_add0_revoked(crl, revoked);
    X509_CRL_sign(crl, caKey.get(), EVP_sha256());
    unsigned char *der = nullptr;
    const int length = i2d_X509_CRL(crl, &der);
    const QByteArray crlDer(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    X509_CRL_free(crl);
    ASN1_TIME_free(thisUpdate);
    ASN1_TIME_free(nextUpdate);

    TCrl list;
    ASSERT_TRUE(list.Create(crlDer));
    EXPECT_EQ(list.ThisUpdateUtc(), inside);
    EXPECT_EQ(list.NextUpdateUtc(), inside.addDays(30));
    TCrlEntry entry;
    ASSERT_TRUE(list.FindCertificate(userCert, entry));
    EXPECT_EQ(entry.RevocationDateUtc, inside);
    EXPECT_TRUE(entry.HasReason);
    EXPECT_EQ(entry.Reason, 1);
    // The CA's serial, the default 01, is not on the list.
    EXPECT_FALSE(list.FindCertificate(TCertContext::FromX509(ca.get()), entry));
    // Bytes that are not a DER revocation list fail to load.
    EXPECT_FALSE(list.Create("junk"));
}
