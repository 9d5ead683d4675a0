// The signature and identity-card sign-in against the test exchange, with the local signing
// service, the identity-card service and a software token of the test's own.
#include "LoginTestSupport.h"

#include "../signservice/TestIdentity.h"
#include "IdCardService.h"
#include "SigningService.h"
#include "SoftHsm.h"

#include "crypto/CryptoApi.h"
#include "services/login/ClientLoginThreadDS.h"
#include "soap/SoapErrors.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>

namespace {

using namespace logintest;
using testexchange::LoginService;
using testexchange::SoapReply;
using namespace TestCrypto;

const QString kServicePassword = QStringLiteral(" ключ 1 "); // blanks at both ends belong to it

class SignatureSignIn : public LoginExchangeTest
{
protected:
    void SetUp() override
    {
        LoginExchangeTest::SetUp();
        ASSERT_TRUE(user.ok && card.ok && stranger.ok);
        std::string error;
        ASSERT_TRUE(signing.loadPem(user.keyFile.toStdString(), user.certFile.toStdString(), error)) << error;
        signing.setContainerPassword(kServicePassword.toStdString());
        ASSERT_TRUE(signing.start());
        ASSERT_TRUE(cardService.loadPem(card.keyFile.toStdString(), card.certFile.toStdString(), error)) << error;
        ASSERT_TRUE(cardService.start());
        registerCertificates({user.certDer, card.certDer});
        settings = DefaultSigningServiceSettings();
        settings.CryptoPort = signing.port();
        settings.IdCardReaderURL = QString::fromStdString(cardService.url());
    }

    void TearDown() override
    {
        LoginExchangeTest::TearDown();
        signing.stop();
        cardService.stop();
    }

    void registerCertificates(const QList<QByteArray> &certificates)
    {
        auto demo = LoginService::demoAccount();
        demo.certificates = certificates;
        service->setAccount(demo);
    }

    // A form whose signing core finds what the test's services offer.
    std::unique_ptr<TCertificateForm> openSigningForm()
    {
        auto form = std::make_unique<TCertificateForm>();
        form->realListing = true;
        form->FSigningSettings = settings;
        form->setWindowTitle(kCaption);
        form->FSoftwareID = kSoftwareID;
        form->FVersion = kVersion;
        form->FLoginURL = exchange.baseUrl();
        form->show();
        EXPECT_TRUE(waitUntil([&] { return form->LoginMode() == lmEDS; }));
        EXPECT_TRUE(waitForCertificates(*form));
        return form;
    }

    bool waitForResult(TfmClientLogin &form)
    {
        return waitUntil([&] { return !form.IsLoginInProcess(); });
    }

    TestIdentity user{"Иванов Иван Иванович"};
    TestIdentity card{"Иванов Иван (ID-карта)"};
    TestIdentity stranger{"Посторонний"};
    signingservice::SigningService signing;
    idcardservice::IdCardService cardService;
    TSigningServiceSettings settings;
};

TEST_F(SignatureSignIn, LocalServiceCertificateWithItsPasswordAsTyped)
{
    auto form = openSigningForm();
    FormControls c(form.get());
    ASSERT_EQ(c.certificates->count(), 1);
    EXPECT_EQ(c.certificates->currentIndex(), 0);
    EXPECT_TRUE(c.certificates->currentText().contains(QStringLiteral("Иванов Иван Иванович")));
    ASSERT_FALSE(c.containerPassword->isHidden());
    EXPECT_FALSE(c.login->isEnabled());
    c.containerPassword->setText(kServicePassword);
    ASSERT_TRUE(c.login->isEnabled());
    c.login->click();
    ASSERT_TRUE(waitForResult(*form));
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.shown().front().text.toStdString();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->SessionKey(), service->lastSessionKey());
    EXPECT_EQ(form->TraderID(), LoginService::demoAccount().traderId);
    EXPECT_EQ(form->FirmID(), LoginService::demoAccount().firmId);
    EXPECT_TRUE(service->lastTempKeySignature().startsWith(QStringLiteral("99999!!!")));
    EXPECT_EQ(service->openTempKeys(), 0);
}

TEST_F(SignatureSignIn, TokenKeyAsksForItsPinAndAWrongOneKeepsTheSmartCardText)
{
    // A token with a user PIN whose key was imported without a public-key object; the exchange
    // knows its certificate.
    const QByteArray pin("80 24");
    Crypto::TProviderSettings providers;
    providers.UseRegistry = false;
    providers.ExtraModules << TSoftHsm::Instance().ModuleFile();
    providers.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("Soft token"), 75};
    Crypto::SetProviderSettings(providers);
    const QString token = QStringLiteral("pin-%1").arg(::getpid());
    ASSERT_TRUE(TSoftHsm::Instance().InitToken(token, pin));
    TKey key = MakeRsaKey();
    TCertSpec certSpec;
    certSpec.Subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Петров Пётр (токен)")}};
    TCert cert = MakeCert(certSpec, key.get(), key.get());
    const QString label = QStringLiteral("Ключ Петрова");
    ASSERT_TRUE(TSoftHsm::Instance().StoreKey(token, pin, QByteArray::fromHex("0A"), label, key.get(), false));
    ASSERT_TRUE(TSoftHsm::Instance().StoreCert(token, pin, QByteArray::fromHex("0A"), label, cert.get()));
    registerCertificates({user.certDer, CertDer(cert.get())});

    auto form = openSigningForm();
    FormControls c(form.get());
    const int index = c.certificates->findText(label);
    ASSERT_GE(index, 0);
    c.certificates->setCurrentIndex(index);
    Q_EMIT c.certificates->activated(index);
    // The PIN is asked where the container password is.
    ASSERT_FALSE(c.containerPassword->isHidden());
    EXPECT_FALSE(c.login->isEnabled());

    c.containerPassword->setText(QStringLiteral("1111"));
    ASSERT_TRUE(c.login->isEnabled());
    c.login->click();
    ASSERT_TRUE(waitForResult(*form));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown().front().text, QStringLiteral("Смарт-карта недоступна - указан неверный PIN-код."));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(c.containerPassword->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), c.containerPassword);
    EXPECT_FALSE(c.login->isEnabled());
    EXPECT_EQ(service->signInCount(), 0);
    // One wrong try, and no more made by the client on its own.
    EXPECT_TRUE(TSoftHsm::Instance().UserPinCountLow(token));

    c.containerPassword->setText(QString::fromLatin1(pin));
    c.login->click();
    ASSERT_TRUE(waitForResult(*form));
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->SessionKey(), service->lastSessionKey());
    EXPECT_TRUE(service->lastTempKeySignature().startsWith(QStringLiteral("75!!!")));
    EXPECT_FALSE(TSoftHsm::Instance().UserPinCountLow(token));
    Crypto::SetProviderSettings([] { Crypto::TProviderSettings p; p.UseRegistry = false; return p; }());
}

TEST_F(SignatureSignIn, IdentityCardSignsWithType424)
{
    auto form = openSigningForm();
    FormControls c(form.get());
    c.radioIDCard->click();
    ASSERT_TRUE(c.login->isEnabled());
    c.login->click();
    ASSERT_TRUE(waitForResult(*form));
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->SessionKey(), service->lastSessionKey());
    EXPECT_TRUE(service->lastTempKeySignature().startsWith(QStringLiteral("424!!!")));
    EXPECT_EQ(cardService.requestCount(), 1);
}

// ---- refusals: each is shown as it comes, without a code, and the form stays open ----

enum class Fault { WrongPassword, UnknownCertificate, TamperedSignature };

struct RefusalCase
{
    const char *name;
    Fault fault;
};
// A test's listing names the case, not its bytes.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class SignatureRefusal : public SignatureSignIn, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(SignatureRefusal, IsShownAndTheFormStaysOpen)
{
    QString expected;
    bool byCard = false;
    switch (GetParam().fault) {
    case Fault::WrongPassword:
        break; // the service's own text
    case Fault::UnknownCertificate:
        registerCertificates({stranger.certDer});
        expected = LoginService::unknownCertificateText();
        break;
    case Fault::TamperedSignature: {
        // The card answers with a good signature of the registered certificate, over other bytes.
        std::string der;
        ASSERT_TRUE(signing.signDetached("другой ключ", 0, der));
        cardService.setRawReply(200, "{\"error\":36864,\"sig\":\"" + QByteArray::fromStdString(der).toBase64().toStdString() + "\"}");
        expected = LoginService::badSignatureText();
        byCard = true;
        break;
    }
    }
    auto form = openSigningForm();
    FormControls c(form.get());
    if (byCard)
        c.radioIDCard->click();
    else
        c.containerPassword->setText(GetParam().fault == Fault::WrongPassword ? QStringLiteral("ключ 1") : kServicePassword);
    c.login->click();
    ASSERT_TRUE(waitForResult(*form));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const QString text = dialogs.shown().front().text;
    if (!expected.isEmpty()) {
        EXPECT_EQ(text, expected);
    }
    EXPECT_FALSE(text.startsWith(u'('));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->SessionKey().isEmpty());
    EXPECT_EQ(service->signInCount(), 0);
    if (!byCard) {
        // The visible container password is cleared and has the focus.
        EXPECT_TRUE(c.containerPassword->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), c.containerPassword);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SignatureRefusal,
                         ::testing::Values(RefusalCase{"WrongPassword", Fault::WrongPassword},
                                           RefusalCase{"UnknownCertificate", Fault::UnknownCertificate},
                                           RefusalCase{"TamperedSignature", Fault::TamperedSignature}),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(SignatureSignIn, FailedSigningWithAHiddenPasswordEditLeavesTheInputsAlone)
{
    // A container of another provider that no module holds: the signing fails on the client.
    auto form = std::make_unique<TCertificateForm>();
    form->certificates = {certificate(QStringLiteral("Иванов (токен)"), 75),
                          certificate(QStringLiteral("Петров (токен)"), 75)};
    form->FSigningSettings = settings;
    form->setWindowTitle(kCaption);
    form->FSoftwareID = kSoftwareID;
    form->FLoginURL = exchange.baseUrl();
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->LoginMode() == lmEDS; }));
    ASSERT_TRUE(waitForCertificates(*form));
    FormControls c(form.get());
    c.certificates->setCurrentIndex(1);
    Q_EMIT c.certificates->activated(1);
    ASSERT_TRUE(c.login->isEnabled());
    c.login->click();
    ASSERT_TRUE(waitForResult(*form));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_FALSE(dialogs.shown().front().text.isEmpty());
    EXPECT_EQ(c.certificates->currentIndex(), 1);
    EXPECT_TRUE(c.login->isEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(service->signInCount(), 0);
}

TEST_F(SignatureSignIn, ClosingTheFormWhileTheServiceSignsIsSafe)
{
    // A signing service that takes the request and never answers: the worker waits in the
    // signing call while the form goes away.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto form = std::make_unique<TCertificateForm>();
    form->certificates = {certificate(QStringLiteral("Иванов"), 99999)};
    form->FSigningSettings = settings;
    form->FSigningSettings.CryptoPort = silent.serverPort();
    form->FSigningSettings.CryptoReciveTimeOut = 2;
    form->setWindowTitle(kCaption);
    form->FSoftwareID = kSoftwareID;
    form->FLoginURL = exchange.baseUrl();
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->LoginMode() == lmEDS; }));
    ASSERT_TRUE(waitForCertificates(*form));
    FormControls c(form.get());
    c.containerPassword->setText(kServicePassword);
    c.login->click();
    ASSERT_TRUE(waitUntil([&] { return exchange.callCount(QStringLiteral("GetServerDateTime")) == 1; }));
    // Let the worker reach the service, then close and destroy the form.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(50); }));
    form->close();
    form.reset();
    EXPECT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TServiceThread>() == 0; }, 10000));
    drainEvents();
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(exchange.callCount(QStringLiteral("LoginByElectronicSignature")), 0);
}

// Exit while the signing service takes the requests and never answers: the exit's join ends the
// certificate listing and the signing step of a sign-in at once; no thread is left running.
TEST_F(SignatureSignIn, ExitWhileTheServiceNeverAnswersEndsEveryThread)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> held; // accepted and never answered
    const auto accepted = [&](std::size_t n) {
        return waitUntil([&] {
            while (silent.hasPendingConnections())
                held.push_back(silent.nextPendingConnection());
            return held.size() >= n;
        });
    };
    TSigningServiceSettings slow = settings;
    slow.CryptoPort = silent.serverPort();
    slow.CryptoSendTimeOut = slow.CryptoReciveTimeOut = 600;

    auto form = std::make_unique<TCertificateForm>();
    form->realListing = true;
    form->FSigningSettings = slow;
    form->show();
    ASSERT_TRUE(accepted(1));
    EXPECT_TRUE(form->IsListingCertificates());

    QObject owner;
    QPointer<TClienLoginThreadDS> signIn = StartThread<TClienLoginThreadDS>(
        &owner,
        [this](TContainerInfo &ci, QString &pw, QString &sw, QString &ver, QString &url, QString &, QString &, QString &) {
            ci = certificate(QStringLiteral("Иванов"), 99999).Info;
            pw = kServicePassword;
            sw = kSoftwareID;
            ver = kVersion;
            url = exchange.baseUrl();
        },
        [](const QString &, int, int, int) {}, [](const Exception &, int) {}, slow);
    ASSERT_TRUE(accepted(2));

    TBackgroundThread::StopAndJoinAll<TBackgroundThread>(); // what the exit runs
    EXPECT_EQ(TBackgroundThread::RunningCount<TBackgroundThread>(), 0);
    EXPECT_EQ(TBackgroundThread::LiveCount<TBackgroundThread>(), 0);
    EXPECT_FALSE(signIn);
    drainEvents();
    EXPECT_TRUE(dialogs.shown().empty());
}

// The same as a program: the exit (the end of the message loop) while the listing and a signing
// step wait for a service that never answers. Run by the test below in a process of its own.
TEST(SignatureExitChild, ExitEndsEveryThreadBeforeMainReturns)
{
    if (qEnvironmentVariableIsEmpty("ZT_SIGNATURE_EXIT_CHILD"))
        GTEST_SKIP() << "runs only as the child process of SignatureExit.ProcessEndsPromptlyAndCleanly";
    QTcpServer silent; // listens and never accepts: connections wait in its backlog unanswered
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    silent.pauseAccepting();
    TSigningServiceSettings slow = DefaultSigningServiceSettings();
    slow.CryptoPort = silent.serverPort();
    slow.CryptoSendTimeOut = slow.CryptoReciveTimeOut = 600;
    testexchange::TestExchange exchange;
    ASSERT_TRUE(exchange.start());
    LoginService::install(exchange);
    auto form = std::make_unique<TCertificateForm>();
    form->realListing = true;
    form->FSigningSettings = slow;
    form->show();
    QObject owner;
    StartThread<TClienLoginThreadDS>(
        &owner,
        [&](TContainerInfo &ci, QString &pw, QString &sw, QString &ver, QString &url, QString &, QString &, QString &) {
            ci = certificate(QStringLiteral("Иванов"), 99999).Info;
            pw = kServicePassword;
            sw = kSoftwareID;
            ver = kVersion;
            url = exchange.baseUrl();
        },
        [](const QString &, int, int, int) {}, [](const Exception &, int) {}, slow);
    ASSERT_TRUE(waitUntil([&] {
        return form->IsListingCertificates() && exchange.callCount(QStringLiteral("GetServerDateTime")) == 1;
    }));
    QTimer::singleShot(300, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec(); // its end joins the threads, as at the program's exit
    EXPECT_EQ(TBackgroundThread::RunningCount<TBackgroundThread>(), 0);
    form.reset();
    exchange.stop();
}

TEST(SignatureExit, ProcessEndsPromptlyAndCleanly)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZT_SIGNATURE_EXIT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SignatureExitChild.ExitEndsEveryThreadBeforeMainReturns")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Well inside the exit's own join limit of five seconds plus the set-up.
    const bool ended = child.waitForFinished(60000);
    const QString output = QString::fromUtf8(child.readAll());
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A failed signature sign-in hands the form the failure of its own kind: a transport failure
// with its status, the sign-in service's refusal, the signing service's error.
TEST_F(SignatureSignIn, FailuresKeepTheirKind)
{
    const auto kindOf = [](const Exception &e) -> std::string {
        if (auto *http = dynamic_cast<const ESOAPHTTPException *>(&e))
            return "http " + std::to_string(http->StatusCode());
        if (dynamic_cast<const ERemotableException *>(&e))
            return "fault";
        if (dynamic_cast<const EServerError *>(&e))
            return "server";
        return "other";
    };
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        QString password;
        std::string kind;
        int code;
    } cases[] = {
        {"transport", [&] { exchange.on(LoginService::kInterface, QStringLiteral("GetTempKey"), SoapReply::httpStatus(503)); },
         kServicePassword,
         "http 503", 503},
        {"refusal", [&] { registerCertificates({stranger.certDer}); }, kServicePassword, "fault", 0},
        {"signing service", [] {}, QStringLiteral("не тот пароль"), "other", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exchange.restore(LoginService::kInterface, QStringLiteral("GetTempKey"));
        registerCertificates({user.certDer, card.certDer});
        c.arrange();
        QObject owner;
        bool done = false;
        std::string kind;
        int code = -2;
        const QString password = c.password;
        StartThread<TClienLoginThreadDS>(
            &owner,
            [&, password](TContainerInfo &ci, QString &pw, QString &sw, QString &ver, QString &url, QString &, QString &,
                          QString &) {
                TCertificateListEntry entry = certificate(QStringLiteral("Иванов"), 99999);
                entry.Info.FQCN = QString::fromStdString(signing.certificateId());
                ci = entry.Info;
                pw = password;
                sw = kSoftwareID;
                ver = kVersion;
                url = exchange.baseUrl();
            },
            [&](const QString &, int, int, int) { done = true; },
            [&](const Exception &e, int errorCode) {
                done = true;
                kind = kindOf(e);
                code = errorCode;
            },
            settings);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        TBackgroundThread::StopThreadsOf(&owner); // the owner's side of the teardown rule
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(code, c.code);
        ASSERT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TServiceThread>() == 0; }));
    }
}

// ---- the provider-type prefix, with the worker alone ----

class PrefixTable : public SignatureSignIn
{
protected:
    struct Outcome
    {
        bool done = false;
        QString sessionKey;
        QString error;
    };

    template <class Worker, class Supply>
    Outcome run(Supply supply)
    {
        QObject owner;
        auto outcome = std::make_shared<Outcome>();
        StartThread<Worker>(
            &owner, supply,
            [outcome](const QString &key, int, int, int) { outcome->done = true; outcome->sessionKey = key; },
            [outcome](const Exception &e, int) { outcome->done = true; outcome->error = e.message(); }, settings);
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }));
        TBackgroundThread::StopThreadsOf(&owner); // the owner's side of the teardown rule
        return *outcome;
    }
};

TEST_F(PrefixTable, CryptoApiContainerServiceAndCard)
{
    // A token container of provider type 75 whose certificate the exchange knows.
    const QByteArray pin("7531");
    Crypto::TProviderSettings providers;
    providers.UseRegistry = false;
    providers.ExtraModules << TSoftHsm::Instance().ModuleFile();
    providers.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("Soft token"), 75};
    Crypto::SetProviderSettings(providers);
    const QString token = QStringLiteral("login-%1").arg(::getpid());
    ASSERT_TRUE(TSoftHsm::Instance().InitToken(token, pin));
    TKey key = MakeRsaKey();
    TCertSpec certSpec;
    certSpec.Subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Токен Иванова")}};
    TCert cert = MakeCert(certSpec, key.get(), key.get());
    ASSERT_TRUE(TSoftHsm::Instance().StoreKey(token, pin, QByteArray::fromHex("01"), QStringLiteral("key"), key.get()));
    ASSERT_TRUE(TSoftHsm::Instance().StoreCert(token, pin, QByteArray::fromHex("01"), QStringLiteral("key"), cert.get()));
    registerCertificates({user.certDer, card.certDer, CertDer(cert.get())});

    TCertificateList listed = SigningCoreCertificateLister(settings)();
    const auto find = [&](std::uint32_t type) -> const TContainerInfo * {
        for (const auto &e : listed) {
            if (e.Info.ProviderType == type && (type != 75 || e.Info.FQCN.contains(token)))
                return &e.Info;
        }
        return nullptr;
    };
    const TContainerInfo *tokenKey = find(75);
    const TContainerInfo *serviceCert = find(99999);
    ASSERT_TRUE(tokenKey && serviceCert);

    const struct
    {
        const TContainerInfo *container;
        QString password;
        QString prefix;
    } rows[] = {{tokenKey, QString::fromLatin1(pin), QStringLiteral("75!!!")},
                {serviceCert, kServicePassword, QStringLiteral("99999!!!")}};
    for (const auto &row : rows) {
        const TContainerInfo info = *row.container;
        const QString password = row.password;
        const Outcome o = run<TClienLoginThreadDS>(
            [&, info, password](TContainerInfo &ci, QString &pw, QString &sw, QString &ver, QString &url, QString &,
                                QString &, QString &) {
                ci = info;
                pw = password;
                sw = kSoftwareID;
                ver = kVersion;
                url = exchange.baseUrl();
            });
        EXPECT_EQ(o.error, QString()) << row.prefix.toStdString();
        EXPECT_FALSE(o.sessionKey.isEmpty());
        EXPECT_TRUE(service->lastTempKeySignature().startsWith(row.prefix)) << service->lastTempKeySignature().left(12).toStdString();
    }
    const Outcome o = run<TClienLoginThreadIDCard>(
        [&](QString &sw, QString &ver, QString &url, QString &, QString &, QString &) {
            sw = kSoftwareID;
            ver = kVersion;
            url = exchange.baseUrl();
        });
    EXPECT_EQ(o.error, QString());
    EXPECT_TRUE(service->lastTempKeySignature().startsWith(QStringLiteral("424!!!")));
    EXPECT_EQ(service->signInCount(), 3);
    Crypto::SetProviderSettings([] { Crypto::TProviderSettings p; p.UseRegistry = false; return p; }());
}

} // namespace
