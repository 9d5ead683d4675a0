// TSignED: the signer chooser and the password dialog around the signing core, with the local
// signing service's stand-in and a software token.
#include "SoftHsm.h"

#include "../signservice/TestIdentity.h"
#include "SigningService.h"

#include "crypto/CryptoApi.h"
#include "services/signing/kvrSEDCore.h"
#include "services/signing/kvrSSVCore.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

using namespace TestCrypto;

// Runs `drive` on the modal dialog of type D once it is up.
template <class D>
void whenDialogIsUp(std::function<void(D &)> drive)
{
    // The timer is created on the heap and polls every 5 ms from the event loop that the modal
    // dialog runs. It stops itself and is released with deleteLater before drive runs. A drive
    // that opens the next dialog, as the chooser tests do, therefore starts a fresh watcher
    // instead of re-entering this one.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, drive] {
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        // No modal widget yet, or one of another type: keep polling on the next tick.
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        drive(*dialog);
    });
    timer->start();
}

// The same text, blanks included, is set as the service's container password and typed into the
// password dialog, so a signing only succeeds if the text reaches the service as typed.
const QString kPassword = QStringLiteral(" пароль ");

class SignED : public ::testing::Test
{
protected:
    // Provider settings are replaced with registry-less ones that have no token module, so at
    // first the running service is the only source of signers. addToken later adds a token.
    void SetUp() override
    {
        ASSERT_TRUE(user.ok);
        Crypto::TProviderSettings none;
        none.UseRegistry = false;
        Crypto::SetProviderSettings(none);
        std::string error;
        ASSERT_TRUE(service.loadPem(user.keyFile.toStdString(), user.certFile.toStdString(), error)) << error;
        service.setContainerPassword(kPassword.toStdString());
        ASSERT_TRUE(service.start());
        core.CryptoPort = service.port();
        // One value serves as both send and receive timeout for every call to the service in these
        // tests.
        core.CryptoSendTimeOut = core.CryptoReciveTimeOut = 5;
        // The object name starts SignED's error texts, as the "SignED2:" message in the first test
        // shows.
        sed.setObjectName(QStringLiteral("SignED1"));
        sed.SimpleSignVerify = &core;
    }

    void TearDown() override { service.stop(); }

    // Adds a software token with one key and its certificate as a second signer.
    void addToken(const QByteArray &pin, const QString &owner = QStringLiteral("Владелец токена"))
    {
        // These settings replace SetUp's. The token module is registered under the display name
        // "Soft token" and type 75, keyed by its lower-case file name.
        Crypto::TProviderSettings providers;
        providers.UseRegistry = false;
        providers.ExtraModules << TSoftHsm::Instance().ModuleFile();
        providers.Entries[QFileInfo(TSoftHsm::Instance().ModuleFile()).fileName().toLower()] = {QStringLiteral("Soft token"), 75};
        Crypto::SetProviderSettings(providers);
        // The process id plus a counter that rises on each call give every token a fresh label, so
        // repeated calls and parallel runs never reuse a token.
        static int made = 0;
        const QString token = QStringLiteral("sed-%1-%2").arg(::getpid()).arg(++made);
        ASSERT_TRUE(TSoftHsm::Instance().InitToken(token, pin));
        key = MakeRsaKey();
        TCertSpec certSpec;
        certSpec.Subject = {{QStringLiteral("2.5.4.3"), owner}};
        cert = MakeCert(certSpec, key.get(), key.get());
        // The key and the certificate share id 01 and the label "tok". The PIN test expects that
        // label in the password dialog's caption.
        ASSERT_TRUE(TSoftHsm::Instance().StoreKey(token, pin, QByteArray::fromHex("01"), QStringLiteral("tok"), key.get()));
        ASSERT_TRUE(TSoftHsm::Instance().StoreCert(token, pin, QByteArray::fromHex("01"), QStringLiteral("tok"), cert.get()));
    }

    // TestIdentity supplies the key and certificate files the service loads. Its ok flag is
    // asserted first in SetUp.
    TestIdentity user{"Подписант Сервисный"};
    signingservice::SigningService service;
    TSimpleSignVerify core;
    TSignED sed;
    TKey key;
    TCert cert;
};

// bare has no SimpleSignVerify at all. It must raise before showing any dialog, naming itself and
// the missing property.
TEST_F(SignED, WithoutTheCoreOrAContainerNameItFailsWithoutADialog)
{
    TSignED bare;
    bare.setObjectName(QStringLiteral("SignED2"));
    QByteArray signature;
    try {
        // Without SimpleSignVerify the call raises at once, so no whenDialogIsUp watcher is
        // needed.
        bare.SignBuffer("x", signature, nullptr, 0);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SignED2: Не заданно свойство SimpleSignVerify "));
    }
    // With SilentMode and a password but no container name, the call is refused before any request
    // reaches the service. The given Password is wiped even though signing failed.
    sed.SilentMode = true;
    sed.Password = QStringLiteral("secret");
    try {
        sed.SignBuffer("x", signature, nullptr, 0);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не задано имя контейнера."));
    }
    EXPECT_TRUE(sed.Password.isEmpty());
    // A request count of zero shows that neither refusal contacted the service.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(SignED, NoSignerAtAllIsTheThreeLineText)
{
    // With the service stopped and no token added, there is no signer at all. The message is
    // multi-line: it starts with the "no certificate" line and ends with the hint to start
    // CryptoService.
    service.stop();
    QByteArray signature;
    try {
        sed.SignBuffer("x", signature, nullptr, 0);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Нет ни одного подходящего сертификата.\r\n")));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("убедитесь, что CryptoService запущен и повторите операцию")));
    }
}

TEST_F(SignED, OneServiceSignerAsksThePasswordAndCountsTheSecondsInTheDialog)
{
    qint64 now = 1000000;
    // A controllable millisecond clock. The dialog advances it by 30500 ms, which count as 30
    // whole seconds. Added to noon (0.5 of a day), the signing time becomes 12:00:30, and only its
    // minute (0) and second (30) are checked, so the clock zone does not matter.
    sed.MillisecondsClock = [&] { return now; };
    QString caption;
    whenDialogIsUp<TEnterPasswordForm>([&](TEnterPasswordForm &form) {
        caption = form.windowTitle();
        now += 30500; // thirty whole seconds
        form.edtPassword->setText(kPassword);
        form.btnOk->click();
    });
    QByteArray signature;
    TCertInfo info;
    const TDateTime noon = EncodeDate(2026, 5, 4) + 0.5;
    ASSERT_TRUE(sed.SignBuffer("документ", signature, &info, noon));
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Введите пароль для доступа к контейнеру \"")));
    EXPECT_TRUE(caption.contains(QStringLiteral("Подписант Сервисный")));
    EXPECT_TRUE(sed.Password.isEmpty()); // wiped after signing
    // The service returns its signature as base64 text. Decoding with AbortOnBase64DecodingErrors
    // yields no value for malformed text, which the next assertion catches.
    const auto der = QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(der);
    EXPECT_TRUE(VerifyDetachedCms(*der, "документ", user.certDer));
    std::vector<QDateTime> times;
    ASSERT_TRUE(Crypto::MessageSigningTimes(*der, times));
    ASSERT_EQ(times.size(), 1u);
    // The time read from the signature must include the seconds spent in the dialog, not the
    // 12:00:00 that was passed in.
    EXPECT_EQ(times[0].time().minute(), 0);
    EXPECT_EQ(times[0].time().second(), 30);
}

TEST_F(SignED, CancellingThePasswordDialogSignsNothing)
{
    whenDialogIsUp<TEnterPasswordForm>([](TEnterPasswordForm &form) { form.btnCancel->click(); });
    QByteArray signature;
    // The count is taken before the call, so the delta shows that cancelling stopped it after the
    // single listing request.
    const int before = service.requestCount();
    EXPECT_FALSE(sed.SignBuffer("x", signature, nullptr, 0));
    EXPECT_TRUE(signature.isEmpty());
    EXPECT_EQ(service.requestCount(), before + 1); // the listing only
}

TEST_F(SignED, SeveralSignersAreChosenInTheChooser)
{
    // The token's PIN is "2468". With the service still running there are at least two signers, so
    // the chooser appears.
    addToken("2468");
    if (HasFailure())
        return;
    QStringList items;
    bool chooseEnabledAtStart = true;
    whenDialogIsUp<TChooseSignerForm>([&](TChooseSignerForm &form) {
        // The choose button is read before any selection is made, and it is expected to start
        // disabled.
        chooseEnabledAtStart = form.btnChoose->isEnabled();
        for (int i = 0; i < form.edtCertName->count(); ++i)
            items << form.edtCertName->itemText(i);
        // After selecting an item, the button becomes enabled and the combo's tooltip repeats the
        // selected text.
        form.edtCertName->setCurrentIndex(int(items.size()) - 1); // the service's, listed last
        EXPECT_TRUE(form.btnChoose->isEnabled());
        EXPECT_EQ(form.edtCertName->toolTip(), items.back());
        form.btnChoose->click();
        // A second watcher is registered from inside the first drive. Clicking Choose closes the
        // chooser, and then the password form for the chosen signer comes up.
        whenDialogIsUp<TEnterPasswordForm>([](TEnterPasswordForm &password) {
            password.edtPassword->setText(kPassword);
            password.btnOk->click();
        });
    });
    QByteArray signature;
    TCertInfo info;
    ASSERT_TRUE(sed.SignBuffer("документ", signature, &info, 0));
    // A provider type equal to ServiceProviderType shows that the service's signer, not the
    // token's, did the signing.
    EXPECT_EQ(info.ProviderType, ServiceProviderType);
    EXPECT_FALSE(chooseEnabledAtStart);
    ASSERT_GE(items.size(), 2);
    // The token's key shows its certificate's display name.
    EXPECT_EQ(items.filter(QStringLiteral("Владелец токена")).size(), 1) << items.join(u'|').toStdString();
    EXPECT_TRUE(items.back().contains(QStringLiteral("Подписант Сервисный")));

    // Cancelling the chooser: nothing signed, no error.
    whenDialogIsUp<TChooseSignerForm>([](TChooseSignerForm &form) { form.btnCancel->click(); });
    // A second call in the same test: cancelling the chooser makes SignBuffer return false without
    // raising and leaves the output empty.
    QByteArray none;
    EXPECT_FALSE(sed.SignBuffer("x", none, nullptr, 0));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(SignED, ATokenKeyAsksForItsPinInThePasswordBox)
{
    const QByteArray pin("1357");
    addToken(pin, QStringLiteral("Держатель ключа с PIN-кодом"));
    if (HasFailure())
        return;
    QString caption;
    whenDialogIsUp<TChooseSignerForm>([&](TChooseSignerForm &form) {
        // MatchContains is used because each item holds the holder name among other text. A result
        // of -1 would mean the token's key was not listed.
        const int token = form.edtCertName->findText(QStringLiteral("Держатель ключа с PIN-кодом"), Qt::MatchContains);
        ASSERT_GE(token, 0);
        form.edtCertName->setCurrentIndex(token);
        form.btnChoose->click();
        whenDialogIsUp<TEnterPasswordForm>([&](TEnterPasswordForm &password) {
            caption = password.windowTitle();
            password.edtPassword->setText(QString::fromLatin1(pin));
            password.btnOk->click();
        });
    });
    QByteArray signature;
    TCertInfo info;
    ASSERT_TRUE(sed.SignBuffer("документ", signature, &info, 0));
    // Type 75 is the one addToken registered for the token module, so the token's key was used.
    EXPECT_EQ(info.ProviderType, 75u);
    // The caption quotes "tok", the label addToken stored with the key.
    EXPECT_EQ(caption, QStringLiteral("Введите пароль для доступа к контейнеру \"tok\""));
    EXPECT_TRUE(sed.Password.isEmpty());
    // Unlike the service's base64 output, the token's signature is checked as raw DER against the
    // token certificate.
    EXPECT_TRUE(VerifyDetachedCms(signature, "документ", CertDer(cert.get())));
}

TEST(SignEDFiles, OnlyALockIsReportedAsUseByAnotherProcess)
{
    // Only EBUSY gives the "used by another process" text. ENOENT and EACCES give "cannot open"
    // with their own endings.
    const QString name = QStringLiteral("/tmp/отчёт.xml");
    EXPECT_EQ(FileOpenErrorText(name, EBUSY),
              QStringLiteral("Выполнение операции невозможно, т.к. файл /tmp/отчёт.xml используется другим процессом."));
    EXPECT_EQ(FileOpenErrorText(name, ENOENT), QStringLiteral("Не удается открыть файл /tmp/отчёт.xml: файл не найден."));
    EXPECT_EQ(FileOpenErrorText(name, EACCES), QStringLiteral("Не удается открыть файл /tmp/отчёт.xml: нет доступа."));

    TSimpleSignVerify core;
    TSignED sed;
    sed.SimpleSignVerify = &core;
    QTemporaryDir dir;
    QByteArray signature;
    const std::pair<QString, const char *> unopenable[] = {
        {dir.filePath(QStringLiteral("нет.txt")), "файл не найден."},
        {dir.path(), "это папка, а не файл."}, // the file library leaves errno 0 here
    };
    // Each file must make SignFile raise. ADD_FAILURE records a pass without stopping, so the
    // second file is still tried.
    for (const auto &[file, ending] : unopenable) {
        try {
            sed.SignFile(file, signature, nullptr, 0);
            ADD_FAILURE() << file.toStdString();
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().endsWith(QString::fromUtf8(ending))) << e.message().toStdString();
        }
    }
}

} // namespace
