// Shared set-up of the sign-in tests: a test exchange serving ILogin, the scripted dialogs, and
// a sign-in form found and driven by its controls' names.
#pragma once

#include "services/ServiceThread.h"
#include "services/login/ClientLoginForm.h"
#include "ui/Dialogs.h"

#include "LoginService.h"
#include "TestExchange.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <atomic>
#include <functional>
#include <memory>

namespace logintest {

inline const QString kCaption = QStringLiteral("ZemoTrader 2.5 - Основная секция");
inline const QString kSoftwareID = QStringLiteral("{6A1C2F0E-3B7D-4C1A-9E55-0D2B8F4A7C31}");
inline const QString kVersion = QStringLiteral("2.5.0.17");

using testsupport::drainEvents;
using testsupport::waitUntil;

template <typename W>
W *child(QWidget *form, const char *name)
{
    W *w = form->findChild<W *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A certificate of the signature mode's list.
inline TCertificateListEntry certificate(const QString &name, std::uint32_t providerType)
{
    TCertificateListEntry e;
    e.ContainerName = name;
    e.Info.ContainerName = name;
    e.Info.FQCN = name;
    e.Info.ProviderType = providerType;
    return e;
}

// A form whose certificate listing finds the given certificates (or fails), optionally held
// until the test lets it go on.
class TCertificateForm : public TfmClientLogin
{
public:
    TCertificateList certificates;
    bool failListing = false;
    bool realListing = false; // the signing core lists, with FSigningSettings
    std::shared_ptr<QSemaphore> gate; // the listing waits for one release when set
    std::shared_ptr<std::atomic<int>> listingCount = std::make_shared<std::atomic<int>>(0);

    int listings() const { return *listingCount; }

protected:
    TCertificateLister GetContainerList() override
    {
        if (realListing)
            return TfmClientLogin::GetContainerList();
        return [list = certificates, fail = failListing, gate = gate, count = listingCount]() -> TCertificateList {
            ++*count;
            if (gate)
                gate->acquire();
            if (fail)
                throw Exception(QStringLiteral("Ошибка при обращении к криптосервису"));
            return list;
        };
    }
};

// Waits until the form has its certificate list (or the listing failed).
inline bool waitForCertificates(TfmClientLogin &form)
{
    return testsupport::waitUntil([&] { return !form.IsListingCertificates(); });
}

// The form's controls by their names.
struct FormControls
{
    explicit FormControls(QWidget *f)
        : form(f),
          userName(child<QLineEdit>(f, "EditLoginByPasswordUserName")),
          password(child<QLineEdit>(f, "EditLoginByPasswordUserPassword")),
          containerPassword(child<QLineEdit>(f, "EditLoginByEDSCertificatePassword")),
          certificates(child<QComboBox>(f, "ComboBoxLoginByEDSCertificateID")),
          radioPassword(child<QRadioButton>(f, "RadioButtonLoginByPassword")),
          radioEDS(child<QRadioButton>(f, "RadioButtonLoginByEDS")),
          radioIDCard(child<QRadioButton>(f, "RadioButtonLoginByIDCard")),
          login(child<QPushButton>(f, "ButtonLogin")),
          cancel(child<QPushButton>(f, "ButtonCancel"))
    {
    }

    QWidget *form;
    QLineEdit *userName;
    QLineEdit *password;
    QLineEdit *containerPassword;
    QComboBox *certificates;
    QRadioButton *radioPassword;
    QRadioButton *radioEDS;
    QRadioButton *radioIDCard;
    QPushButton *login;
    QPushButton *cancel;
};

class LoginExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(exchange.start());
        service = testexchange::LoginService::install(exchange);
    }

    void TearDown() override
    {
        exchange.stop();
        // Workers of abandoned attempts end once their call is aborted.
        EXPECT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TServiceThread>() == 0; }));
        drainEvents();
    }

    // A form set up as ShowClientLogin sets it, shown, past its first activation.
    std::unique_ptr<TCertificateForm> openForm(const QString &loginURL = {})
    {
        auto form = std::make_unique<TCertificateForm>();
        form->setWindowTitle(kCaption);
        form->FSoftwareID = kSoftwareID;
        form->FVersion = kVersion;
        form->FLoginURL = loginURL.isNull() ? exchange.baseUrl() : loginURL;
        form->show();
        EXPECT_TRUE(waitUntil([&] { return form->LoginMode() == lmEDS; }));
        EXPECT_TRUE(waitForCertificates(*form));
        return form;
    }

    // Chooses the password mode, types the two values and presses the sign-in button.
    static void signIn(TfmClientLogin &form, const QString &user, const QString &password)
    {
        FormControls c(&form);
        c.radioPassword->click();
        c.userName->setText(user);
        c.password->setText(password);
        ASSERT_TRUE(c.login->isEnabled());
        c.login->click();
    }

    testexchange::TestExchange exchange;
    std::shared_ptr<testexchange::LoginService> service;
    TScriptedDialogs dialogs;
};

} // namespace logintest
