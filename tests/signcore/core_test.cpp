// The signing core against SoftHSM2 tokens, the local signing-service and identity-card stand-ins
// and the fake vendor library: listings under each filter, each signing path, and the faults the
// core mends.

#include "SoftHsm.h"

#include "FakeAvestControl.h"
#include "IdCardService.h"
#include "SigningService.h"
#include "services/signing/CryptoClassesKVRE.h"
#include "services/signing/ResponseManager.h"
#include "services/signing/Wcrypt2Errors.h"
#include "services/signing/kvrSSVCore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace TestCrypto;

namespace {

// Provider type under which SetUp registers the SoftHSM module and which listings and signatures
// are expected to report.
constexpr std::uint32_t kType = 75;
// The user PIN every token is initialised with; the wrong-PIN tests use "0000".
const QByteArray kPin = "1234";

// Writes bytes to a file whose folder must already exist; callers write into the temporary folder
// or its MY subfolder.
void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TCertSpec PersonSpec(const QString &cn, const QByteArray &serial)
{
    TCertSpec certSpec;
    certSpec.Subject = {{QStringLiteral("2.5.4.10"), QStringLiteral("ООО Зерно")}, {QStringLiteral("2.5.4.3"), cn}};
    certSpec.Issuer = {{QStringLiteral("2.5.4.3"), QStringLiteral("Test CA")}};
    certSpec.Serial = serial;
    return certSpec;
}

// The fake vendor library's control calls, through our own handle on it.
struct FakeAvest
{
    // dlopen on a library that is already loaded returns the same instance, so these control calls
    // change the state that the core sees through its own load.
    void *handle = dlopen(ZT_FAKE_AVEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F get(const char *name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    void reset() const { get<void (*)()>("FakeAvCm_Reset")(); }
    QString log() const { return QString::fromUtf8(get<const char *(*)()>("FakeAvCm_Log")()); }
    void setResult(const char *entry, std::uint32_t code) const { get<void (*)(const char *, std::uint32_t)>("FakeAvCm_SetResult")(entry, code); }
    void setAttributeCertificates(int count) const { get<void (*)(int)>("FakeAvCm_SetAttributeCertificates")(count); }
    void addAttribute(const char *oid, const char *value) const
    {
        get<void (*)(const char *, const char *)>("FakeAvCm_AddCertificateAttribute")(oid, value);
    }
    void setErrorText(const char *text) const { get<void (*)(const char *)>("FakeAvCm_SetErrorText")(text); }
    int openHandles() const { return get<int (*)()>("FakeAvCm_OpenHandles")(); }
    // dlclose drops only this reference; the core's own load of the library keeps its state.
    ~FakeAvest() { dlclose(handle); }
};

// A token of the test's own with three keys: 01 with its certificate on the token, 02 whose
// certificate is only a file of the "MY" folder linked to it, 03 without any certificate; and a
// local signing service offering one certificate.
class SignCore : public ::testing::Test
{
protected:
    // Together with the process id in SetUp, gives every test a token label of its own, so
    // listings can pick out their token among those left by earlier tests.
    static inline int counter = 0;
    QTemporaryDir dir;
    QString token;
    // key3 is a 1024-bit key and the only one without any certificate.
    TKey key1, key2, key3, serviceKey;
    TCert cert1, cert2, serviceCert;
    signingservice::SigningService service;
    // Sorted by key id in SetUp, so uris[0], [1] and [2] are keys 01, 02 and 03.
    QStringList uris; // of keys 01, 02, 03

    void SetUp() override
    {
        Crypto::TProviderSettings settings;
        // Registry lookup is off, so only the listed modules become providers. Entries are keyed
        // by the module's lower-cased file name and give its provider name and type.
        settings.UseRegistry = false;
        settings.ExtraModules << TSoftHsm::Instance().ModuleFile();
        settings.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("Soft token"), kType};
        Crypto::SetProviderSettings(settings);
        QDir().mkpath(dir.filePath(QStringLiteral("MY")));
        // The folder the core searches for certificate files linked to keys; it must exist before
        // any listing.
        Crypto::SetPersonalStoreFolder(dir.filePath(QStringLiteral("MY")));

        // The label has the form "core-<pid>-<n>".
        token = QStringLiteral("core-%1-%2").arg(::getpid()).arg(++counter);
        ASSERT_TRUE(TSoftHsm::Instance().InitToken(token, kPin));
        key1 = MakeRsaKey();
        key2 = MakeRsaKey();
        key3 = MakeRsaKey(1024);
        cert1 = MakeCert(PersonSpec(QStringLiteral("Первый"), QByteArray::fromHex("11")), key1.get(), key1.get());
        cert2 = MakeCert(PersonSpec(QStringLiteral("Второй"), QByteArray::fromHex("22")), key2.get(), key2.get());
        auto &hsm = TSoftHsm::Instance();
        ASSERT_TRUE(hsm.StoreKey(token, kPin, QByteArray::fromHex("01"), QStringLiteral("first"), key1.get()));
        ASSERT_TRUE(hsm.StoreCert(token, kPin, QByteArray::fromHex("01"), QStringLiteral("first"), cert1.get()));
        // Key 02 is stored without a certificate object; its certificate reaches the core only
        // through the MY folder below.
        ASSERT_TRUE(hsm.StoreKey(token, kPin, QByteArray::fromHex("02"), QStringLiteral("second"), key2.get()));
        ASSERT_TRUE(hsm.StoreKey(token, kPin, QByteArray::fromHex("03"), QStringLiteral("third"), key3.get()));

        Crypto::TProvider provider;
        // Provider 0 is expected to be the SoftHSM module, the only extra module set above.
        ASSERT_TRUE(Crypto::CryptEnumProviders(0, provider));
        QStringList all;
        ASSERT_TRUE(Crypto::EnumContainers(provider, all));
        for (const QString &uri : all) {
            // The container URIs carry the token label as "token=<label>;", which separates this
            // test's keys from other tokens of the shared SoftHSM.
            if (uri.contains(QStringLiteral("token=") + token + u';'))
                uris << uri;
        }
        ASSERT_EQ(uris.size(), 3);
        // By key id (01, 02, 03): the token's own order follows where it keeps its objects.
        std::sort(uris.begin(), uris.end(), [](const QString &a, const QString &b) {
            // Comparing from ";id=" onward orders the URIs by key id, since the token returns them
            // in its own storage order.
            return a.mid(a.indexOf(QStringLiteral(";id="))) < b.mid(b.indexOf(QStringLiteral(";id=")));
        });
        WriteFile(dir.filePath(QStringLiteral("MY/second.cer")), CertDer(cert2.get()));
        // The link's KeyProvInfo names key 02's container URI, provider name, type 75 and KeySpec
        // 2, which ties the certificate file to that key.
        WriteFile(dir.filePath(QStringLiteral("MY/second.cer.link")),
                  "[KeyProvInfo]\nContainer=" + uris[1].toUtf8() + "\nProviderName=Soft token\nProviderType=75\nKeySpec=2\n");

        serviceKey = MakeRsaKey();
        serviceCert = MakeCert(PersonSpec(QStringLiteral("Сервисный"), QByteArray::fromHex("33")), serviceKey.get(), serviceKey.get());
        const QString keyFile = dir.filePath(QStringLiteral("service.key"));
        const QString certFile = dir.filePath(QStringLiteral("service.crt"));
        // The key and certificate are written as unencrypted PEM files for the service to load.
        FILE *f = std::fopen(keyFile.toLocal8Bit().constData(), "w");
        PEM_write_PrivateKey(f, serviceKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        f = std::fopen(certFile.toLocal8Bit().constData(), "w");
        PEM_write_X509(f, serviceCert.get());
        std::fclose(f);
        std::string error;
        ASSERT_TRUE(service.loadPem(keyFile.toStdString(), certFile.toStdString(), error)) << error;
        // The password the service path must be given to sign; tests pass it as the PIN.
        service.setContainerPassword("service-pass");
        // Every SignCore test starts with the service running; some stop it to test its absence.
        ASSERT_TRUE(service.start());
    }

    void TearDown() override
    {
        // Stops the service even when a test stopped it already, then clears the personal store
        // folder so no later test searches this test's folder.
        service.stop();
        Crypto::SetPersonalStoreFolder(QString());
    }

    void Configure(TSimpleSignVerify &core)
    {
        core.CryptoPort = service.port();
        core.CryptoServer = QStringLiteral("127.0.0.1");
        core.CryptoSendTimeOut = 5;
        core.CryptoReciveTimeOut = 5;
    }

    // The entries of this test's token by key label, and the service's entries by "service".
    QStringList Listed(TSimpleSignVerify &core, TSignContainerList filter, TContainerList *out = nullptr)
    {
        TContainerList list;
        core.GetContainerList(list, filter);
        QStringList labels;
        for (const auto &entry : list) {
            if (entry.Info->ProviderType == ServiceProviderType)
                labels << QStringLiteral("service");
            else if (entry.Name.contains(QStringLiteral("token=") + token + u';'))
                labels << entry.Info->ContainerName;
        }
        if (out)
            *out = std::move(list);
        return labels;
    }

    // Returns the first entry with that container name that belongs to the service or whose name
    // contains this test's token label; nullptr when none does.
    const TContainerInfo *Find(const TContainerList &list, const QString &name) const
    {
        for (const auto &entry : list) {
            if (entry.Info->ContainerName == name && (entry.Info->ProviderType == ServiceProviderType || entry.Name.contains(token)))
                return entry.Info.get();
        }
        return nullptr;
    }

    // Runs openssl cms -verify on the detached DER signature with the content as binary; -noverify
    // checks the signature but not the certificate chain. A second run prints the CMS structure
    // into printed. Both runs get the given TZ value.
    void VerifyWithOpenSsl(const QByteArray &signature, const QByteArray &content, const QByteArray &tz, QString *printed)
    {
        WriteFile(dir.filePath(QStringLiteral("data")), content);
        WriteFile(dir.filePath(QStringLiteral("sig")), signature);
        QByteArray out;
        EXPECT_EQ(RunOpenSsl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"), QStringLiteral("DER"),
                              QStringLiteral("-in"), dir.filePath(QStringLiteral("sig")), QStringLiteral("-binary"),
                              QStringLiteral("-content"), dir.filePath(QStringLiteral("data")), QStringLiteral("-noverify"),
                              QStringLiteral("-out"), QStringLiteral("/dev/null")},
                             &out, tz),
                  0)
            << out.constData();
        QByteArray text;
        EXPECT_EQ(RunOpenSsl({QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"), QStringLiteral("-inform"),
                              QStringLiteral("DER"), QStringLiteral("-in"), dir.filePath(QStringLiteral("sig"))},
                             &text, tz),
                  0);
        *printed = QString::fromLatin1(text);
    }
};

// Sets TZ for the process while it lives.
class ScopedTimeZone
{
public:
    // Saves TZ and whether it was set at all, so the destructor can restore it or unset it.
    explicit ScopedTimeZone(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // tzset makes the C library read the new TZ at once; without it, local-time conversions in
        // this process would keep the old zone.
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

} // namespace

TEST_F(SignCore, ListingOrderUnderEachFilterWithTheServiceLast)
{
    TSimpleSignVerify core;
    Configure(core);
    const QString service = QStringLiteral("service");
    // The token's keys come in key-id order with the service last. Key 02 counts as having a
    // certificate and also as having none in its container, and only key 01 has a container
    // certificate.
    EXPECT_EQ(Listed(core, coListAll), QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"), service}));
    EXPECT_EQ(Listed(core, coListWithCert), QStringList({QStringLiteral("first"), QStringLiteral("second"), service}));
    EXPECT_EQ(Listed(core, coListWithoutCert), QStringList({QStringLiteral("second"), QStringLiteral("third"), service}));
    EXPECT_EQ(Listed(core, coListOnlyContainerCert), QStringList({QStringLiteral("first"), service}));

    TContainerList list;
    Listed(core, coListAll, &list);
    const TContainerInfo *first = Find(list, QStringLiteral("first"));
    ASSERT_NE(first, nullptr);
    // FQCN is the container URI from the module's own enumeration; KeySpecification 2 matches the
    // link file's KeySpec.
    EXPECT_EQ(first->FQCN, uris[0]);
    EXPECT_EQ(first->ProviderName, QStringLiteral("Soft token"));
    EXPECT_EQ(first->ProviderType, kType);
    EXPECT_EQ(first->KeySpecification, 2u);
    EXPECT_TRUE(first->IsPasswordSet);
    EXPECT_TRUE(first->IsCertInCont());
    EXPECT_EQ(first->CertContData(), CertDer(cert1.get()));
    EXPECT_EQ(first->CertData().CertName, QStringLiteral("Первый  (ООО Зерно) на период с 15.01.2024 по 15.01.2027 выдан Test CA"));
    const TContainerInfo *second = Find(list, QStringLiteral("second"));
    ASSERT_NE(second, nullptr);
    // Key 02's certificate comes from the store file, not the container.
    EXPECT_FALSE(second->IsCertInCont());
    EXPECT_TRUE(second->IsCertInStor());
    EXPECT_EQ(second->CertData().CertEncodedData, CertDer(cert2.get()));
    EXPECT_TRUE(second->CertStorName.startsWith(QStringLiteral("Второй")));
    const TContainerInfo *third = Find(list, QStringLiteral("third"));
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->CertData().IsAvailable);
    // The service entry is always last. Its FQCN is the service's certificate id, and its Name
    // equals its ContainerName.
    ASSERT_EQ(list.back().Info->ProviderType, ServiceProviderType);
    EXPECT_EQ(list.back().Info->ProviderName, QStringLiteral("Contact"));
    EXPECT_EQ(list.back().Info->FQCN, QString::fromStdString(this->service.certificateId()));
    EXPECT_EQ(list.back().Name, list.back().Info->ContainerName);
    EXPECT_TRUE(list.back().Info->IsPasswordSet);

    // Without the service: the same entries and no error.
    this->service.stop();
    // With the service stopped, listing still returns the token's entries without error, and the
    // liveness check reports false with a message.
    EXPECT_EQ(Listed(core, coListWithCert), QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    bool live = true;
    QString message;
    core.CheckIsCryptoServiceLive(live, message);
    EXPECT_FALSE(live);
    EXPECT_FALSE(message.isEmpty());
}

TEST_F(SignCore, ABrokenProviderIsSkippedAndTheIndexDoesNotWrap)
{
    // 300 modules that cannot be loaded ahead of the token's: a one-byte index would wrap before
    // reaching it, and the first failing provider used to end the whole listing.
    Crypto::TProviderSettings settings = Crypto::ProviderSettings();
    // The shared SoftHSM module is removed and re-added at the end, so it becomes the 301st
    // provider.
    settings.ExtraModules.clear();
    for (int i = 0; i < 300; ++i)
        settings.ExtraModules << dir.filePath(QStringLiteral("missing-%1.so").arg(i));
    settings.ExtraModules << TSoftHsm::Instance().ModuleFile();
    Crypto::SetProviderSettings(settings);
    TSimpleSignVerify core;
    Configure(core);
    const ArrayofProvidersType types = core.GetCryptoProvidersType();
    // Every configured module, loadable or not, is counted among the provider types, and the
    // token's type is last.
    ASSERT_EQ(types.size(), 301u);
    EXPECT_EQ(types.back(), kType);
    // The listing still finds this test's keys behind 300 failing modules, and the service after
    // them.
    EXPECT_EQ(Listed(core, coListWithCert), QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("service")}));
}

TEST_F(SignCore, ProviderOfType423HidesType422)
{
    // A second copy of the token module, listed as type 422, beside the original as 423.
    const QString copy = dir.filePath(QStringLiteral("libcopy.so"));
    ASSERT_TRUE(QFile::copy(TSoftHsm::Instance().ModuleFile(), copy));
    Crypto::TProviderSettings settings = Crypto::ProviderSettings();
    // The copy is listed first, so the type 423 module comes after the 422 one it must hide.
    settings.ExtraModules = QStringList({copy, TSoftHsm::Instance().ModuleFile()});
    settings.Entries[QStringLiteral("libcopy.so")] = {QStringLiteral("Hidden"), 422};
    settings.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("Bel Pro"), 423};
    Crypto::SetProviderSettings(settings);
    TSimpleSignVerify core;
    // Port 1 leaves the core without a reachable service.
    core.CryptoPort = 1; // no service
    TContainerList list;
    core.GetContainerList(list, coListAll);
    int ours = 0;
    for (const auto &entry : list) {
        // No entry may carry type 422, and this test's three keys must each appear once, not once
        // per module.
        EXPECT_NE(entry.Info->ProviderType, 422u);
        if (entry.Name.contains(token))
            ++ours;
    }
    EXPECT_EQ(ours, 3);
    // Both types are still reported as providers even though 422's entries are hidden.
    EXPECT_EQ(core.GetCryptoProvidersType(), ArrayofProvidersType({422, 423}));
}

TEST_F(SignCore, CryptoPathSignsDetachedCmsWithTheGivenTimeInAnyZone)
{
    TSimpleSignVerify core;
    Configure(core);
    TContainerList list;
    core.GetContainerList(list, coListWithCert);
    const TContainerInfo *first = Find(list, QStringLiteral("first"));
    ASSERT_NE(first, nullptr);
    // The content is converted to the code page before signing, as the core does for text.
    const QByteArray content = TSimpleSignVerify::StringToCodePage(QStringLiteral("Временный ключ 42"));
    for (const char *zone : {"UTC", "Asia/Tokyo"}) {
        ScopedTimeZone tz(zone);
        QByteArray signature;
        TCertInfo info;
        // The signing time is 31.12.2026 23:59:58 given as a date-time number; it is signed under
        // UTC and under Tokyo time.
        core.SignByCont(first, QString::fromLatin1(kPin), content, signature, &info, EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 58));
        EXPECT_EQ(info.ProviderType, kType);
        EXPECT_EQ(info.CertRawData(), CertDer(cert1.get()));
        EXPECT_EQ(info.SerialNumber, QStringLiteral("11"));
        QString printed;
        // The printed CMS is checked under each zone; the signing time must read the same in both.
        VerifyWithOpenSsl(signature, content, zone, &printed);
        // The fields as given, without a zone conversion.
        EXPECT_TRUE(printed.contains(QStringLiteral("UTCTIME:Dec 31 23:59:58 2026 GMT"))) << zone;
        // sha256 appears twice in the printed CMS, the certificate is embedded once, and the
        // signer is named by issuer and serial number.
        EXPECT_EQ(printed.count(QStringLiteral("algorithm: sha256 (2.16.840.1.101.3.4.2.1)")), 2);
        EXPECT_EQ(printed.count(QStringLiteral("cert_info:")), 1);
        EXPECT_TRUE(printed.contains(QStringLiteral("d.issuerAndSerialNumber")));
    }
    // Kept as it is: a signing time of 0 is the local wall-clock time written as if it were UTC.
    ScopedTimeZone tokyo("Asia/Tokyo");
    QByteArray signature;
    core.SignByCont(first, QString::fromLatin1(kPin), content, signature, nullptr, 0);
    std::vector<QDateTime> times;
    ASSERT_TRUE(Crypto::MessageSigningTimes(signature, times));
    ASSERT_EQ(times.size(), 1u);
    // With time 0 under Tokyo (UTC+9), the signed time is the local clock read as UTC. At 12:00
    // UTC it reads 21:00 GMT, so it is compared with now plus 9 hours, allowing 300 seconds.
    const QDateTime tokyoWallAsUtc = QDateTime::currentDateTimeUtc().addSecs(9 * 3600);
    EXPECT_LT(std::abs(times[0].secsTo(tokyoWallAsUtc)), 300) << times[0].toString().toStdString();
}

TEST_F(SignCore, NoSignersAtAllIsAnEmptyListWithoutError)
{
    Crypto::TProviderSettings none;
    none.UseRegistry = false;
    // No modules and registry off, with the service stopped too: nothing can be listed.
    Crypto::SetProviderSettings(none);
    service.stop();
    TSimpleSignVerify core;
    Configure(core);
    TContainerList list;
    // A stale entry placed beforehand must be cleared by the listing, not kept.
    list.push_back({QStringLiteral("stale"), std::make_unique<TContainerInfo>()});
    core.GetContainerList(list, coListAll);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(core.GetCryptoProvidersType().empty());
}

TEST_F(SignCore, CertificateWithoutAKnownHashIsRefused)
{
    // The container's key with a certificate signed by a scheme that names no hash.
    TKey ed = MakeEd25519Key();
    TCertSpec certSpec = PersonSpec(QStringLiteral("Без хэша"), QByteArray::fromHex("55"));
    // With no digest in the spec, the certificate carries no hash that the core can use.
    certSpec.Digest = nullptr;
    TCert edCert = MakeCert(certSpec, key1.get(), ed.get());
    TContainerInfo container;
    container.FQCN = uris[0];
    container.ProviderType = kType;
    container.ProviderName = QStringLiteral("Soft token");
    // The container is built by hand on key 01's URI with this certificate as its container
    // certificate, so signing reaches the certificate's algorithm check.
    container.LoadCertAsCertCont(CertDer(edCert.get()));
    TSimpleSignVerify core;
    Configure(core);
    QByteArray signature;
    try {
        core.SignByCont(&container, QString::fromLatin1(kPin), "data", signature, nullptr, 1);
        FAIL();
    } catch (const ECryptoError &e) {
        // The error code and the Russian message are what the core must report for that
        // certificate.
        EXPECT_EQ(e.ErrorCode, 0x80091002u);
        EXPECT_EQ(e.message(), QStringLiteral("Неизвестный криптоалгоритм."));
    }
}

TEST_F(SignCore, WrongPinGivesTheSmartCardText)
{
    TSimpleSignVerify core;
    Configure(core);
    TContainerList list;
    core.GetContainerList(list, coListWithCert);
    const TContainerInfo *first = Find(list, QStringLiteral("first"));
    ASSERT_NE(first, nullptr);
    QByteArray signature;
    try {
        core.SignByCont(first, QStringLiteral("0000"), "data", signature, nullptr, 1);
        FAIL() << "signed with a wrong PIN";
    } catch (const ECryptoError &e) {
        EXPECT_EQ(e.ErrorCode, 0x8010006Bu);
        EXPECT_EQ(e.message(), QStringLiteral("Смарт-карта недоступна - указан неверный PIN-код."));
        // ErrorMessage carries the symbolic name of the error code.
        EXPECT_EQ(e.ErrorMessage, QStringLiteral("SCARD_W_WRONG_CHV"));
    }
}

TEST_F(SignCore, KeysAreFoundByTheirCertificateWithOrWithoutAPublicKeyObject)
{
    // A key imported the way a PKCS#12 import leaves it: the private key and its certificate,
    // no public-key object; a certificate that is also a CA's (as `openssl req -x509`
    // makes them) still names its key. Beside it a CA certificate of the chain whose key usage is
    // certificate and list signing only: it names no signer.
    auto &hsm = TSoftHsm::Instance();
    TKey imported = MakeRsaKey();
    TCertSpec importedSpec = PersonSpec(QStringLiteral("Импортированный"), QByteArray::fromHex("44"));
    importedSpec.Extensions = {{QStringLiteral("2.5.29.19"), QByteArray::fromHex("30030101FF")}}; // cA TRUE
    TCert importedCert = MakeCert(importedSpec, imported.get(), imported.get());
    // The final false argument stores the private key without a public-key object.
    ASSERT_TRUE(hsm.StoreKey(token, kPin, QByteArray::fromHex("04"), QStringLiteral("imported"), imported.get(), false));
    ASSERT_TRUE(hsm.StoreCert(token, kPin, QByteArray::fromHex("04"), QStringLiteral("imported"), importedCert.get()));
    TKey caKey = MakeRsaKey();
    TCertSpec caSpec;
    caSpec.Subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Test CA")}};
    caSpec.Extensions = {{QStringLiteral("2.5.29.19"), QByteArray::fromHex("30030101FF")},  // cA TRUE
                         {QStringLiteral("2.5.29.15"), QByteArray::fromHex("03020106")}}; // keyCertSign, cRLSign
    TCert caCert = MakeCert(caSpec, caKey.get(), caKey.get());
    // The CA certificate is stored under id 05 with no key on the token, so it must not produce a
    // listing entry.
    ASSERT_TRUE(hsm.StoreCert(token, kPin, QByteArray::fromHex("05"), QStringLiteral("ca"), caCert.get()));

    TSimpleSignVerify core;
    Configure(core);
    // Which keys each filter keeps; their order on the token is the token's own.
    const auto sorted = [&](TSignContainerList filter) {
        QStringList names = Listed(core, filter);
        names.sort();
        return names;
    };
    const QString service = QStringLiteral("service");
    // The imported key is listed under every filter that keeps keys with a certificate in the
    // container; the CA certificate never appears.
    EXPECT_EQ(sorted(coListAll),
              QStringList({QStringLiteral("first"), QStringLiteral("imported"), QStringLiteral("second"), service, QStringLiteral("third")}));
    EXPECT_EQ(sorted(coListWithCert), QStringList({QStringLiteral("first"), QStringLiteral("imported"), QStringLiteral("second"), service}));
    EXPECT_EQ(sorted(coListOnlyContainerCert), QStringList({QStringLiteral("first"), QStringLiteral("imported"), service}));

    TContainerList list;
    Listed(core, coListWithCert, &list);
    const TContainerInfo *found = Find(list, QStringLiteral("imported"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->CertContData(), CertDer(importedCert.get()));
    // The token wants a login and has no PIN pad: the key signs after its PIN is typed.
    EXPECT_TRUE(found->PinRequired);
    // The service's entry needs no PIN prompt, since its password is asked for in another way.
    EXPECT_FALSE(list.back().Info->PinRequired); // the local signing service's
    const QByteArray content = TSimpleSignVerify::StringToCodePage(QStringLiteral("Временный ключ 44"));
    QByteArray signature;
    TCertInfo info;
    // The key without a public-key object must sign and verify just like the others.
    core.SignByCont(found, QString::fromLatin1(kPin), content, signature, &info, EncodeDate(2026, 12, 1));
    EXPECT_EQ(info.CertRawData(), CertDer(importedCert.get()));
    QString printed;
    VerifyWithOpenSsl(signature, content, "UTC", &printed);
}

TEST_F(SignCore, WithoutAPinTheTokenIsNotTriedAndAWrongOneKeepsTheSmartCardText)
{
    TSimpleSignVerify core;
    Configure(core);
    TContainerList list;
    core.GetContainerList(list, coListWithCert);
    const TContainerInfo *first = Find(list, QStringLiteral("first"));
    ASSERT_NE(first, nullptr);
    // The rows run in order on the same token: no PIN, then a wrong PIN, then the right PIN.
    const struct
    {
        QString pin;
        bool signs;
        bool triedWrong; // the token counted a failed login
    } rows[] = {
        {QString(), false, false},
        {QStringLiteral("0000"), false, true},
        {QString::fromLatin1(kPin), true, false},
    };
    for (const auto &row : rows) {
        QByteArray signature;
        try {
            core.SignByCont(first, row.pin, "data", signature, nullptr, 1);
            EXPECT_TRUE(row.signs) << row.pin.toStdString();
        } catch (const ECryptoError &e) {
            EXPECT_FALSE(row.signs) << row.pin.toStdString();
            EXPECT_EQ(e.ErrorCode, 0x8010006Bu);
            EXPECT_EQ(e.message(), QStringLiteral("Смарт-карта недоступна - указан неверный PIN-код."));
        }
        EXPECT_EQ(!signature.isEmpty(), row.signs);
        // The token's low-count flag shows whether a failed login reached the token; the
        // successful login in the last row clears it again.
        EXPECT_EQ(TSoftHsm::Instance().UserPinCountLow(token), row.triedWrong) << row.pin.toStdString();
    }
}

TEST_F(SignCore, ServicePathKeepsTheServicesSignatureText)
{
    TSimpleSignVerify core;
    Configure(core);
    TContainerList list;
    core.GetContainerList(list, coListWithCert);
    // The service entry is found as the last of the list.
    const TContainerInfo *entry = list.back().Info.get();
    ASSERT_EQ(entry->ProviderType, ServiceProviderType);
    const QByteArray content("temp key");
    QByteArray signature;
    TCertInfo info;
    core.SignByCont(entry, QStringLiteral("service-pass"), content, signature, &info, EncodeDate(2026, 5, 1));
    EXPECT_EQ(info.ProviderType, ServiceProviderType);
    // On the service path, SerialNumber holds the entry's FQCN, and the subject ends with the
    // fixed field 1.3.6.1.4.1.40346.1=11.
    EXPECT_EQ(info.SerialNumber, entry->FQCN);
    EXPECT_TRUE(info.SubjectString.endsWith(QStringLiteral("1.3.6.1.4.1.40346.1=11")));
    // Kept as it is: the stream holds the service's signature text (base64 of the CMS), and the
    // sign-in sends the base64 of that text.
    const auto der = QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(der);
    QString printed;
    VerifyWithOpenSsl(*der, content, QByteArray(), &printed);
    QString encoded;
    // EncodeMIME base64-encodes the bytes as they are, so the base64 text the service returned is
    // encoded once more.
    ASSERT_TRUE(TSimpleSignVerify::EncodeMIME(signature, encoded));
    EXPECT_EQ(encoded, QString::fromLatin1(signature.toBase64()));
    AddProviderTypePrefix(encoded, static_cast<int>(entry->ProviderType));
    // The prefix is the provider type 99999 followed by "!!!".
    EXPECT_TRUE(encoded.startsWith(QStringLiteral("99999!!!")));

    // A wrong password: the service's text.
    EXPECT_THROW(core.SignByCont(entry, QStringLiteral("bad"), content, signature, &info, 0), Exception);
}

TEST_F(SignCore, EmptyContentRefusedBeforeAnyCall)
{
    TSimpleSignVerify core;
    Configure(core);
    TContainerList list;
    core.GetContainerList(list, coListWithCert);
    // The service's request count is taken before the attempts; it must not change.
    const int requests = service.requestCount();
    QByteArray signature;
    // Both the token entry and the service entry refuse empty content.
    for (const TContainerInfo *entry : std::initializer_list<const TContainerInfo *>{Find(list, QStringLiteral("first")), list.back().Info.get()}) {
        ASSERT_NE(entry, nullptr);
        try {
            core.SignByCont(entry, QStringLiteral("x"), QByteArray(), signature, nullptr, 0);
            FAIL();
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Нельзя подписывать пустые файлы"));
        }
    }
    EXPECT_EQ(service.requestCount(), requests);
    QString text;
    int type = 0;
    try {
        // The ID-card path refuses empty content the same way, before any request.
        core.SignByIDCard(QByteArray(), text, type, 0);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Нельзя подписывать пустые файлы"));
    }
}

TEST_F(SignCore, TwoInstancesOneDestroyedTheOtherStillSigns)
{
    auto a = std::make_unique<TSimpleSignVerify>();
    auto b = std::make_unique<TSimpleSignVerify>();
    Configure(*a);
    Configure(*b);
    TContainerList listA;
    TContainerList listB;
    a->GetContainerList(listA, coListWithCert);
    b->GetContainerList(listB, coListWithCert);
    QByteArray signature;
    a->SignByCont(Find(listA, QStringLiteral("first")), QString::fromLatin1(kPin), "one", signature, nullptr, 1);
    // Destroying the first core must not release state the second still uses; the second signs
    // afterwards and its signature verifies.
    a.reset();
    signature.clear();
    b->SignByCont(Find(listB, QStringLiteral("first")), QString::fromLatin1(kPin), "two", signature, nullptr, 1);
    Crypto::TCertContext signer;
    EXPECT_TRUE(Crypto::VerifyDetached(signature, "two", signer));
}

TEST_F(SignCore, VendorPathThroughTheFakeLibraryClosesEveryHandle)
{
    FakeAvest fake;
    ASSERT_NE(fake.handle, nullptr);
    fake.reset();
    Crypto::TProviderSettings settings = Crypto::ProviderSettings();
    // Registering the SoftHSM module as provider type 421 under this name sends signing through
    // the library named in AvestLibraryFile.
    settings.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("Avest CSP Bel"), 421};
    Crypto::SetProviderSettings(settings);

    auto first = std::make_unique<TSimpleSignVerify>();
    auto second = std::make_unique<TSimpleSignVerify>();
    for (TSimpleSignVerify *core : {first.get(), second.get()}) {
        Configure(*core);
        core->AvestLibraryFile = QStringLiteral(ZT_FAKE_AVEST_LIBRARY);
    }
    TContainerList list;
    first->GetContainerList(list, coListWithCert);
    // The library is loaded by the listing, not only at signing time.
    ASSERT_TRUE(first->HoldsAvestLibrary());
    const TContainerInfo *container = Find(list, QStringLiteral("first"));
    ASSERT_NE(container, nullptr);

    // Two attribute certificates, with a value under one OID and a date under another, are what
    // the library offers for the signer.
    fake.setAttributeCertificates(2);
    fake.addAttribute("1.3.6.1.4.1.40346.1", "99");
    fake.addAttribute("1.3.6.1.4.1.12656.113.3", "01.02.2024");
    QByteArray signature;
    TCertInfo info;
    first->SignByCont(container, QStringLiteral("unused"), "payload", signature, &info, 0);
    // The library's signature is its prefix followed by the payload, so the returned bytes show
    // which path signed.
    EXPECT_EQ(signature, QByteArray(FAKE_AVCM_SIGNATURE_PREFIX) + "payload");
    EXPECT_EQ(info.ProviderType, 421u);
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("1.3.6.1.4.1.40346.1")), QStringLiteral("99"));
    // The date 01.02.2024 given under 1.3.6.1.4.1.12656.113.3 comes back in the signer's info as
    // 45323 under another OID.
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("1.3.6.1.4.1.12156.2.2.2.3")), QStringLiteral("45323"));
    EXPECT_EQ(fake.openHandles(), 0);
    const QString log = fake.log();
    // Order in the call log: login before the message is opened, signing before the message is
    // fetched, and the last handle closed before the last logout.
    EXPECT_LT(log.indexOf(QStringLiteral("AvCmLogin")), log.indexOf(QStringLiteral("AvCmOpenMsg")));
    EXPECT_LT(log.indexOf(QStringLiteral("AvCmMsgSign")), log.indexOf(QStringLiteral("AvCmGetMsg")));
    EXPECT_LT(log.lastIndexOf(QStringLiteral("AvCmCloseHandle")), log.lastIndexOf(QStringLiteral("AvCmLogout")));

    // Attribute certificates without the permissions attribute change nothing.
    TCertInfo plain;
    // The subject of cert1 read directly, for comparison with the info after signing.
    FillCertInfoFromContext(Crypto::TCertContext::FromX509(cert1.get()), plain);
    fake.setAttributeCertificates(0);
    // The library state is reset between the two attribute-certificate counts.
    fake.reset();
    fake.setAttributeCertificates(1);
    // An attribute certificate carrying only a locality attribute must leave the subject
    // unchanged.
    fake.addAttribute("2.5.4.7", "Минск");
    first->SignByCont(container, QString(), "payload", signature, &info, 0);
    EXPECT_EQ(info.SubjectString, plain.SubjectString);
    EXPECT_EQ(fake.openHandles(), 0);

    // A check that fails in the middle of the attribute certificates leaves no handle open.
    fake.setAttributeCertificates(2);
    fake.setErrorText("отказ");
    // Setting a failing result for the attribute step makes the core raise an Exception with the
    // library's error text and the entry's name.
    fake.setResult("AvCmMsgSetAttribute", 0xE82A0101);
    try {
        first->SignByCont(container, QString(), "payload", signature, &info, 0);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("отказ (AvCmMsgSetAttribute) 1"));
    }
    EXPECT_EQ(fake.openHandles(), 0);
    // The result is set back to 0 so the second instance's signing succeeds.
    fake.setResult("AvCmMsgSetAttribute", 0);

    // The second instance keeps signing after the first is gone.
    TContainerList other;
    second->GetContainerList(other, coListWithCert);
    // The first instance is destroyed after the second has listed; the second must still sign
    // through the library.
    first.reset();
    fake.setAttributeCertificates(0);
    second->SignByCont(Find(other, QStringLiteral("first")), QString(), "again", signature, &info, 0);
    EXPECT_EQ(signature, QByteArray(FAKE_AVCM_SIGNATURE_PREFIX) + "again");
    EXPECT_EQ(fake.openHandles(), 0);
}

TEST_F(SignCore, AvestProviderWithoutTheLibrarySignsThroughTheCryptoApi)
{
    Crypto::TProviderSettings settings = Crypto::ProviderSettings();
    // Type 420 with this name would use the vendor library, but AvestLibraryFile points to a
    // missing file.
    settings.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("AVEST CSP"), 420};
    Crypto::SetProviderSettings(settings);
    TSimpleSignVerify core;
    Configure(core);
    core.AvestLibraryFile = dir.filePath(QStringLiteral("no-such-library.so"));
    TContainerList list;
    core.GetContainerList(list, coListWithCert);
    // The library fails to load, and the key still signs through the crypto API with one signer.
    EXPECT_FALSE(core.HoldsAvestLibrary());
    QByteArray signature;
    core.SignByCont(Find(list, QStringLiteral("first")), QString::fromLatin1(kPin), "data", signature, nullptr, 1);
    EXPECT_EQ(Crypto::MessageSignerCount(signature), 1);
}

TEST(SignCoreIdCard, SignsThroughTheCardServiceWithType424)
{
    TKey key = MakeRsaKey();
    TCert cert = MakeCert(PersonSpec(QStringLiteral("Карта"), QByteArray::fromHex("44")), key.get(), key.get());
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("k.pem"));
    const QString certFile = dir.filePath(QStringLiteral("c.pem"));
    FILE *f = std::fopen(keyFile.toLocal8Bit().constData(), "w");
    PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen(certFile.toLocal8Bit().constData(), "w");
    PEM_write_X509(f, cert.get());
    std::fclose(f);
    idcardservice::IdCardService card;
    std::string error;
    ASSERT_TRUE(card.loadPem(keyFile.toStdString(), certFile.toStdString(), error)) << error;
    ASSERT_TRUE(card.start());

    TSimpleSignVerify core;
    // The core reaches the card service through this URL only; no port or server is configured.
    core.IdCardReaderURL = QString::fromStdString(card.url());
    QString signature;
    int type = 0;
    core.SignByIDCard("temp key", signature, type, 0);
    // The ID-card path reports provider type 424.
    EXPECT_EQ(type, 424);
    // The request body is JSON with the content in base64 under "data".
    EXPECT_EQ(QByteArray::fromStdString(card.lastBody()), QByteArray(R"({"data":"dGVtcCBrZXk="})"));
    const auto der = QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(der);
    Crypto::TCertContext signer;
    // The returned text is base64 of a detached CMS over the content bytes.
    EXPECT_TRUE(Crypto::VerifyDetached(*der, "temp key", signer));
    AddProviderTypePrefix(signature, type);
    EXPECT_TRUE(signature.startsWith(QStringLiteral("424!!!")));
    card.stop();
}

TEST(SignCoreHelpers, Base64FilesVersionAndServiceRecord)
{
    QString text;
    EXPECT_TRUE(TSimpleSignVerify::EncodeMIME(QByteArray("\x00\xff\x10", 3), text));
    // Three bytes, including a zero and 0xff, encode to four base64 characters without padding.
    EXPECT_EQ(text, QStringLiteral("AP8Q"));
    QByteArray bytes;
    EXPECT_TRUE(TSimpleSignVerify::DecodeMIME(QStringLiteral("AP8Q"), bytes));
    EXPECT_EQ(bytes, QByteArray("\x00\xff\x10", 3));
    // A character outside the base64 alphabet makes decoding fail.
    EXPECT_FALSE(TSimpleSignVerify::DecodeMIME(QStringLiteral("A*"), bytes));
    // Base64 as MIME writes it: lines of 76 characters ending in CR LF (or a bare LF).
    const QByteArray content(300, '\x7f');
    const QString plain = QString::fromLatin1(content.toBase64());
    QString wrapped;
    for (qsizetype at = 0; at < plain.size(); at += 76)
        wrapped += plain.mid(at, 76) + QStringLiteral("\r\n");
    // Line breaks are skipped while decoding, but a space inside the text is refused.
    EXPECT_TRUE(TSimpleSignVerify::DecodeMIME(wrapped, bytes));
    EXPECT_EQ(bytes, content);
    EXPECT_TRUE(TSimpleSignVerify::DecodeMIME(QStringLiteral("AP\n8Q\n"), bytes));
    EXPECT_EQ(bytes, QByteArray("\x00\xff\x10", 3));
    EXPECT_FALSE(TSimpleSignVerify::DecodeMIME(QStringLiteral("AP 8Q"), bytes));
    // Cyrillic and the euro sign map to single bytes of the code page; a character outside it
    // becomes '?'.
    EXPECT_EQ(TSimpleSignVerify::StringToCodePage(QStringLiteral("Ключ€✓")), QByteArray("\xca\xeb\xfe\xf7\x88?"));

    const QStringList parts = GetAppFileVersion().split(u'.');
    // The application's file version has four dot-separated parts.
    EXPECT_EQ(parts.size(), 4);

    TSimpleSignVerify core;
    TCertInfo info;
    // A missing file or a folder says what it is: nothing else is using it.
    const QString folder = QDir::tempPath();
    const std::pair<QString, QString> unopenable[] = {
        {QStringLiteral("/nonexistent/cert.cer"), QStringLiteral("Не удается открыть файл /nonexistent/cert.cer: файл не найден.")},
        {folder, QStringLiteral("Не удается открыть файл %1: это папка, а не файл.").arg(folder)},
    };
    for (const auto &[file, text] : unopenable) {
        try {
            core.GetCertificateInfoFromFile(file, info);
            ADD_FAILURE() << file.toStdString();
        } catch (const Exception &e) {
            // Each unopenable path gives its own message naming the file.
            EXPECT_EQ(e.message(), text);
        }
    }
    // Bytes that are not a certificate raise an ECryptoError.
    EXPECT_THROW(core.GetCertificateInfoFromStream("junk", info), ECryptoError);
    core.setAbout(QStringLiteral("other"));
    // setAbout does not change the text About returns.
    EXPECT_EQ(core.About(), QStringLiteral("KVRA ClientDSLogin v0.8"));
    // Defaults when nothing is configured: port 49018, send time-out 300 and receive time-out 600.
    EXPECT_EQ(core.CryptoPort, 49018);
    EXPECT_EQ(core.CryptoSendTimeOut, 300);
    EXPECT_EQ(core.CryptoReciveTimeOut, 600);

    TCertificateInfo d;
    d.IDCertificate = QStringLiteral("ab12");
    d.SubjectCommonName = QStringLiteral("Иванов");
    d.SubjectSurName = QStringLiteral("Иванов");
    d.SubjectSubjectName = QStringLiteral("Иван");
    d.PublicKey = QStringLiteral("0405");
    // Dates in the description are day numbers; SubjectCredentialDateBegin appears as-is in the
    // subject string.
    d.SubjectCredentialDateBegin = 45292;
    d.IssuerCommonName = QStringLiteral("CA");
    TVerifyInfo verify;
    verify.SigningDate = 45300.5;
    FillCertInfoFromServiceCert(info, d, &verify);
    // Service certificates get provider type 99999, and SerialNumber is the certificate id.
    EXPECT_EQ(info.ProviderType, 99999u);
    EXPECT_EQ(info.SerialNumber, QStringLiteral("ab12"));
    // PublicKeyLength is the length of the text "0405", 4 characters.
    EXPECT_EQ(info.PublicKeyLength, 4);
    EXPECT_EQ(info.SigningTime, 45300.5);
    EXPECT_TRUE(info.SubjectString.startsWith(QStringLiteral("2.5.4.3=Иванов\r\n2.5.4.10=\r\n")));
    EXPECT_TRUE(info.SubjectString.endsWith(QStringLiteral("1.2.643.6.3.1.2.1=\r\n1.3.6.1.4.1.12156.2.2.2.4=45292\r\n1.3.6.1.4.1.40346.1=11")));
    // The X.500 SN field joins the surname and the given name with a space.
    EXPECT_EQ(info.SubjectFieldByX500Name(QStringLiteral("SN")), QStringLiteral("Иванов Иван"));
    // The issuer always has seven lines, and the extensions five, even when their values are
    // empty.
    EXPECT_EQ(info.IssuerString, QStringLiteral("2.5.4.3=CA\r\n2.5.4.10=\r\n2.5.4.6=\r\n2.5.4.8=\r\n2.5.4.7=\r\n2.5.4.9=\r\n1.2.840.113549.1.9.1="));
    EXPECT_EQ(info.ExtensionsOIDString(), QStringLiteral("2.5.29.35=\r\n2.5.29.19=\r\n2.5.29.15=\r\n2.5.29.14=\r\n2.5.29.37=\r\n"));
    EXPECT_EQ(info.CertName, d.CertSubjectName());
}

// The signing service keeps line breaks inside a value. Each value stays on its own line, so a
// field that carries "CR LF OID=value" cannot add a line that a look-up would find first.
TEST(SignCoreHelpers, AServiceFieldCannotForgeAnother)
{
    const QByteArray document =
        R"(<?xml version="1.0" encoding="utf-8"?><OperationResponse Type="sign"><Certificate>)"
        R"(<CertificateValidity><NotBefore>2024-01-15</NotBefore><NotAfter>2026-01-15</NotAfter></CertificateValidity>)"
        R"(<Subject><A Oid="2.5.4.3">Иванов&#13;&#10;2.5.4.10=Evil Bank</A><A Oid="2.5.4.10">ООО "Зерно"</A>)"
        R"(<A Oid="2.5.4.4">Иванов&#10;1.3.6.1.4.1.40346.1=99</A><A Oid="2.5.4.41">Иван&#13;O=Evil</A></Subject>)"
        R"(<Issuer><A Oid="2.5.4.3">УЦ&#10;2.5.4.10=Evil CA</A><A Oid="2.5.4.10">РУП "УЦ"</A></Issuer>)"
        R"(<Extensions><E Oid="2.5.29.14">0A1B</E><E Oid="2.5.29.15">digitalSignature&#13;&#10;2.5.29.19=CA</E></Extensions>)"
        R"(</Certificate><Signature>U0lH</Signature></OperationResponse>)";
    QByteArray signature;
    TCertificateInfo description;
    QString message;
    // The XML holds CR and LF as character references inside values; the reader must keep them as
    // they are.
    ASSERT_TRUE(TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(document, signature, description, message))
        << message.toStdString();
    ASSERT_EQ(description.SubjectCommonName, QStringLiteral("Иванов\r\n2.5.4.10=Evil Bank")); // as the reply says

    TCertInfo info;
    FillCertInfoFromServiceCert(info, description, nullptr);
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("2.5.4.10")), QStringLiteral("ООО \"Зерно\""));
    // CR and LF in a value each become a space, so "\r\n" leaves two spaces and the text stays on
    // the common name's line.
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("2.5.4.3")), QStringLiteral("Иванов  2.5.4.10=Evil Bank"));
    // The fixed 1.3.6.1.4.1.40346.1 line still reads 11 despite the "=99" text inside the surname.
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("1.3.6.1.4.1.40346.1")), QStringLiteral("11"));
    EXPECT_EQ(info.SubjectFieldByX500Name(QStringLiteral("O")), QStringLiteral("ООО \"Зерно\""));
    // A lone LF in the surname and a lone CR in the given name each become one space in the joined
    // SN value.
    EXPECT_EQ(info.SubjectFieldByX500Name(QStringLiteral("SN")), QStringLiteral("Иванов 1.3.6.1.4.1.40346.1=99 Иван O=Evil"));
    EXPECT_EQ(info.IssuerFieldByOIDName(QStringLiteral("2.5.4.10")), QStringLiteral("РУП \"УЦ\""));
    EXPECT_EQ(info.IssuerFieldByX500Name(QStringLiteral("O")), QStringLiteral("РУП \"УЦ\""));
    EXPECT_EQ(info.ExtensionFieldByOIDName(QStringLiteral("2.5.29.19")), QString());
    // One line per field: the subject's 19 fields and the visitor flag, the issuer's 7.
    EXPECT_EQ(TCertInfo::SplitLines(info.SubjectString).size(), 20);
    EXPECT_EQ(TCertInfo::SplitLines(info.SubjectX500String()).size(), 10);
    EXPECT_EQ(TCertInfo::SplitLines(info.IssuerString).size(), 7);
    EXPECT_EQ(TCertInfo::SplitLines(info.IssuerX500String()).size(), 7);
    EXPECT_EQ(TCertInfo::SplitLines(info.ExtensionsOIDString()).size(), 5);
}

namespace {

class BatchSigning : public SignCore
{
protected:
    const TContainerInfo *ServiceEntry(TSimpleSignVerify &core, TContainerList &list)
    {
        // Configures the core and lists entries with certificates; returns the last entry only if
        // it belongs to the service, otherwise nullptr.
        Configure(core);
        core.GetContainerList(list, coListWithCert);
        return list.empty() || list.back().Info->ProviderType != ServiceProviderType ? nullptr : list.back().Info.get();
    }
};

TEST_F(BatchSigning, ServiceSignsEachTextAndJoinsTheSignatures)
{
    TSimpleSignVerify core;
    TContainerList list;
    const TContainerInfo *entry = ServiceEntry(core, list);
    ASSERT_NE(entry, nullptr);
    // Items are separated by "@!@!@!". In base64 mode each item is decoded to bytes before
    // signing; otherwise it is converted to the code page.
    for (const bool base64 : {false, true}) {
        const QString texts = base64 ? QStringLiteral("0L/QtdGA0LLRi9C5@!@!@!dHdv") : QStringLiteral("первый@!@!@!two");
        QString result;
        TCertInfo info;
        core.SignStringArrayByCont(entry, QStringLiteral("service-pass"), texts, result, &info, 0, base64);
        const QStringList parts = result.split(QStringLiteral("@!@!@!"));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(info.ProviderType, ServiceProviderType);
        // The expected signed bytes per mode: the base64 list's items decode to these contents,
        // and plain text is signed in the code page.
        const QByteArray contents[] = {base64 ? QByteArray("первый") : TSimpleSignVerify::StringToCodePage(QStringLiteral("первый")),
                                       QByteArray(base64 ? "two" : "two")};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(parts[i].startsWith(QStringLiteral("99999!!!")));
            // The service's own base64 text, encoded once more.
            const auto text = QByteArray::fromBase64Encoding(parts[i].mid(8).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ASSERT_TRUE(text);
            const auto der = QByteArray::fromBase64Encoding(text.decoded, QByteArray::AbortOnBase64DecodingErrors);
            ASSERT_TRUE(der);
            Crypto::TCertContext signer;
            EXPECT_TRUE(Crypto::VerifyDetached(der.decoded, contents[i], signer)) << i;
        }
    }
}

TEST_F(BatchSigning, VendorLibraryOneSessionForTheListAttributesWithTheFirstMessage)
{
    FakeAvest fake;
    ASSERT_NE(fake.handle, nullptr);
    fake.reset();
    Crypto::TProviderSettings settings = Crypto::ProviderSettings();
    settings.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("Avest CSP Bel"), 421};
    Crypto::SetProviderSettings(settings);
    TSimpleSignVerify core;
    Configure(core);
    core.AvestLibraryFile = QStringLiteral(ZT_FAKE_AVEST_LIBRARY);
    TContainerList list;
    core.GetContainerList(list, coListWithCert);
    ASSERT_TRUE(core.HoldsAvestLibrary());
    const TContainerInfo *container = Find(list, QStringLiteral("first"));
    ASSERT_NE(container, nullptr);

    fake.reset();
    fake.setAttributeCertificates(1);
    fake.addAttribute("1.3.6.1.4.1.40346.1", "99");
    QString result;
    TCertInfo info;
    // Three items are signed in one session. The result has each item as "421!!!" plus base64 of
    // the library's signature, joined by "@!@!@!".
    core.SignStringArrayByCont(container, QString(), QStringLiteral("one@!@!@!two@!@!@!three"), result, &info, 0, false);
    QStringList expected;
    for (const char *text : {"one", "two", "three"})
        expected << QStringLiteral("421!!!") + QString::fromLatin1((QByteArray(FAKE_AVCM_SIGNATURE_PREFIX) + text).toBase64());
    EXPECT_EQ(result, expected.join(QStringLiteral("@!@!@!")));
    EXPECT_EQ(info.CertRawData(), CertDer(cert1.get()));
    EXPECT_EQ(info.ProviderType, 421u);
    EXPECT_EQ(info.SubjectFieldByOIDName(QStringLiteral("1.3.6.1.4.1.40346.1")), QStringLiteral("99"));
    const QString log = fake.log();
    // One login, logout and certificate enumeration serve the whole list, and the attribute is set
    // once, with the first message only.
    EXPECT_EQ(log.count(QStringLiteral("AvCmLogin(")), 1);
    EXPECT_EQ(log.count(QStringLiteral("AvCmLogout(")), 1);
    EXPECT_EQ(log.count(QStringLiteral("AvCmOpenCertEnum(")), 1);
    EXPECT_EQ(log.count(QStringLiteral("AvCmMsgSetAttribute(")), 1);
    EXPECT_EQ(log.count(QStringLiteral("AvCmMsgSign(")), 3);
    // Three signatures, with GetMsg called twice per message.
    EXPECT_EQ(log.count(QStringLiteral("AvCmGetMsg(")), 6);
    // Every signature comes before the logout, so the session stays open through the whole list.
    EXPECT_LT(log.lastIndexOf(QStringLiteral("AvCmMsgSign(")), log.indexOf(QStringLiteral("AvCmLogout(")));
    EXPECT_EQ(fake.openHandles(), 0);

    // A failure in the middle of the list still ends the session and closes every handle.
    fake.reset();
    // Signing fails at the first item, yet the session is ended and every handle is closed.
    fake.setResult("AvCmMsgSign", 0xE82A0150U);
    EXPECT_THROW(core.SignStringArrayByCont(container, QString(), QStringLiteral("one@!@!@!two"), result, &info, 0, false),
                 Exception);
    EXPECT_EQ(fake.openHandles(), 0);
}

TEST_F(BatchSigning, RefusalsBeforeAnythingIsSigned)
{
    TSimpleSignVerify core;
    TContainerList list;
    const TContainerInfo *entry = ServiceEntry(core, list);
    ASSERT_NE(entry, nullptr);
    // A token entry whose provider is neither the service nor the vendor library, so batch signing
    // refuses it.
    TContainerInfo token;
    token.ProviderName = QStringLiteral("Soft token");
    token.ProviderType = kType;
    const struct
    {
        const TContainerInfo *container;
        QString list;
        bool base64;
        QString text;
    } cases[] = {
        {entry, QString(), false, QStringLiteral("Не передан объект для подписания")},
        {entry, QStringLiteral("a@!@!@!"), false, QStringLiteral("Нельзя подписывать пустые файлы")},
        {entry, QStringLiteral("dHdv@!@!@!не base64"), true,
         QStringLiteral("Объект для подписания № 2 не является текстом в кодировке base64")},
        {entry, QStringLiteral("dHdv@!@!@!dHd"), true, QStringLiteral("Объект для подписания № 2 не является текстом в кодировке base64")},
        {&token, QStringLiteral("a"), false,
         QStringLiteral("Пакетное подписание доступно только для криптографического ПО ЗАО \"НТЦ Контакт\" и ЗАО \"Авест\"")},
    };
    for (const auto &c : cases) {
        const int before = service.requestCount();
        // The result is preset, so the check below shows that every refusal clears it.
        QString result = QStringLiteral("old");
        TCertInfo info;
        try {
            core.SignStringArrayByCont(c.container, QStringLiteral("service-pass"), c.list, result, &info, 0, c.base64);
            ADD_FAILURE() << c.list.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.text);
        }
        // No row may send a request to the service; every refusal comes before signing.
        EXPECT_EQ(service.requestCount(), before) << c.list.toStdString();
        EXPECT_TRUE(result.isEmpty());
    }
}

} // namespace

TEST(SignCoreIdCard, BatchSignsEachItemWithType424)
{
    TKey key = MakeRsaKey();
    TCert cert = MakeCert(PersonSpec(QStringLiteral("Карта"), QByteArray::fromHex("45")), key.get(), key.get());
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("k.pem"));
    const QString certFile = dir.filePath(QStringLiteral("c.pem"));
    FILE *f = std::fopen(keyFile.toLocal8Bit().constData(), "w");
    PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen(certFile.toLocal8Bit().constData(), "w");
    PEM_write_X509(f, cert.get());
    std::fclose(f);
    idcardservice::IdCardService card;
    std::string error;
    ASSERT_TRUE(card.loadPem(keyFile.toStdString(), certFile.toStdString(), error)) << error;
    ASSERT_TRUE(card.start());
    TSimpleSignVerify core;
    core.IdCardReaderURL = QString::fromStdString(card.url());

    QString result;
    // Each item of the list is signed by the card service separately, so two requests are sent.
    core.SignStringArrayByIDCRD(QStringLiteral("раз@!@!@!два"), result, false);
    const QStringList parts = result.split(QStringLiteral("@!@!@!"));
    ASSERT_EQ(parts.size(), 2);
    const QString texts[] = {QStringLiteral("раз"), QStringLiteral("два")};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(parts[i].startsWith(QStringLiteral("424!!!")));
        // mid(6) skips the "424!!!" prefix; the rest is base64 of a detached CMS over the item in
        // the code page.
        const auto der = QByteArray::fromBase64Encoding(parts[i].mid(6).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ASSERT_TRUE(der);
        Crypto::TCertContext signer;
        EXPECT_TRUE(Crypto::VerifyDetached(der.decoded, TSimpleSignVerify::StringToCodePage(texts[i]), signer)) << i;
    }
    EXPECT_EQ(card.requestCount(), 2);
    // A trailing empty item refuses the whole list before any request, so the count stays at 2.
    EXPECT_THROW(core.SignStringArrayByIDCRD(QStringLiteral("раз@!@!@!"), result, false), Exception);
    EXPECT_EQ(card.requestCount(), 2);
    card.stop();
}
