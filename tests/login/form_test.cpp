// The sign-in form without a service: enablement of "Войти в торговую систему" per mode, the look
// of the modes, and what switching modes does to the inputs.
#include "LoginTestSupport.h"

#include <QFrame>
#include <QLabel>

namespace {

using namespace logintest;

// ---- the rule, per mode ----

struct RuleCase
{
    const char *name;
    TLoginInputsState state;
    bool enough;
};

TLoginInputsState inputs(TLoginMode mode, bool running = false, QString user = {}, QString password = {},
                         bool certificate = false, bool containerHidden = true, QString containerPassword = {})
{
    TLoginInputsState s;
    s.Mode = mode;
    s.LoginInProcess = running;
    s.UserName = std::move(user);
    s.Password = std::move(password);
    s.CertificateSelected = certificate;
    s.ContainerPasswordHidden = containerHidden;
    s.ContainerPassword = std::move(containerPassword);
    return s;
}

class EnablementRule : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(EnablementRule, Table)
{
    EXPECT_EQ(IsEnoughDataToLogin(GetParam().state), GetParam().enough);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EnablementRule,
    ::testing::Values(
        RuleCase{"Undefined", inputs(lmUndefined, false, "u", "p", true), false},
        RuleCase{"PasswordFilled", inputs(lmPassword, false, "ivanov", "secret"), true},
        RuleCase{"PasswordNoUser", inputs(lmPassword, false, "", "secret"), false},
        RuleCase{"PasswordBlankUser", inputs(lmPassword, false, "   ", "secret"), false},
        RuleCase{"PasswordNoPassword", inputs(lmPassword, false, "ivanov", ""), false},
        RuleCase{"PasswordBlankPassword", inputs(lmPassword, false, "ivanov", " \t "), false},
        RuleCase{"PasswordPadded", inputs(lmPassword, false, " ivanov ", " secret "), true},
        RuleCase{"PasswordRunning", inputs(lmPassword, true, "ivanov", "secret"), false},
        RuleCase{"EDSNoCertificate", inputs(lmEDS, false, {}, {}, false), false},
        RuleCase{"EDSCertificateNoPasswordNeeded", inputs(lmEDS, false, {}, {}, true, true), true},
        RuleCase{"EDSPasswordNeededEmpty", inputs(lmEDS, false, {}, {}, true, false, ""), false},
        RuleCase{"EDSPasswordNeededBlank", inputs(lmEDS, false, {}, {}, true, false, "  "), false},
        RuleCase{"EDSPasswordNeededGiven", inputs(lmEDS, false, {}, {}, true, false, "1234"), true},
        RuleCase{"EDSRunning", inputs(lmEDS, true, {}, {}, true, true), false},
        RuleCase{"EDSIgnoresPasswordEdits", inputs(lmEDS, false, "ivanov", "secret", false), false},
        RuleCase{"IDCardNoInput", inputs(lmIDCard), true},
        RuleCase{"IDCardRunning", inputs(lmIDCard, true), false}),
    [](const ::testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

TEST(LoginModeAvailable, OnlyThePasswordModeSignsInForNow)
{
    EXPECT_TRUE(LoginModeAvailable(lmPassword));
    EXPECT_FALSE(LoginModeAvailable(lmEDS));
    EXPECT_FALSE(LoginModeAvailable(lmIDCard));
    EXPECT_FALSE(LoginModeAvailable(lmUndefined));
}

// ---- the form ----

// A form whose signing core finds the given certificates.
class TCertificateForm : public TfmClientLogin
{
public:
    std::vector<TCertificateListEntry> certificates;
    int listings = 0;

protected:
    std::vector<TCertificateListEntry> GetContainerList() override
    {
        ++listings;
        return certificates;
    }
};

class LoginForm : public ::testing::Test
{
protected:
    void open(TfmClientLogin &form)
    {
        form.setWindowTitle(kCaption);
        form.show();
        ASSERT_TRUE(waitUntil([&] { return form.LoginMode() == lmEDS; }));
    }

    TScriptedDialogs dialogs;
};

TEST_F(LoginForm, FirstActivationSelectsTheSignatureModeWithNothingToSignWith)
{
    TfmClientLogin form;
    EXPECT_EQ(form.LoginMode(), lmUndefined);
    open(form);
    FormControls c(&form);
    EXPECT_TRUE(c.radioEDS->isChecked());
    EXPECT_FALSE(c.radioPassword->isChecked());
    EXPECT_FALSE(c.radioIDCard->isChecked());
    // No signing core yet: the list is empty, the box shows the placeholder and stays disabled.
    ASSERT_EQ(c.certificates->count(), 1);
    EXPECT_EQ(c.certificates->currentText(),
              QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить "));
    EXPECT_FALSE(c.certificates->isEnabled());
    EXPECT_FALSE(c.login->isEnabled());
    EXPECT_FALSE(c.userName->isEnabled());
    EXPECT_FALSE(c.password->isEnabled());
    EXPECT_TRUE(dialogs.shown().empty());
}

struct FormCase
{
    const char *name;
    QString user;
    QString password;
    bool enabled;
};

class PasswordModeEnablement : public LoginForm, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P(PasswordModeEnablement, ButtonFollowsTheEdits)
{
    TfmClientLogin form;
    open(form);
    FormControls c(&form);
    c.radioPassword->click();
    ASSERT_EQ(form.LoginMode(), lmPassword);
    c.userName->setText(GetParam().user);
    c.password->setText(GetParam().password);
    EXPECT_EQ(c.login->isEnabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Edits, PasswordModeEnablement,
                         ::testing::Values(FormCase{"Both", "ivanov", "secret", true},
                                           FormCase{"Padded", "  ivanov ", " secret  ", true},
                                           FormCase{"NoUser", "", "secret", false},
                                           FormCase{"BlankUser", "   ", "secret", false},
                                           FormCase{"NoPassword", "ivanov", "", false},
                                           FormCase{"BlankPassword", "ivanov", "    ", false}),
                         [](const ::testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

TEST_F(LoginForm, SignatureModeButtonStaysDisabledEvenWithACertificate)
{
    TCertificateForm form;
    form.certificates = {{QStringLiteral("Иванов И.И. (контейнер 1)"), 75}};
    open(form);
    FormControls c(&form);
    // One certificate: selected at once; no container password is needed for it.
    EXPECT_EQ(c.certificates->currentIndex(), 0);
    EXPECT_TRUE(c.certificates->isEnabled());
    EXPECT_TRUE(c.containerPassword->isHidden());
    // The rule is met, but the signature sign-in is not there yet.
    EXPECT_FALSE(c.login->isEnabled());
}

TEST_F(LoginForm, LocalSigningServiceCertificateAsksForTheContainerPassword)
{
    TCertificateForm form;
    form.certificates = {{QStringLiteral("Петров П.П."), 99999}};
    open(form);
    FormControls c(&form);
    EXPECT_FALSE(c.containerPassword->isHidden());
    EXPECT_TRUE(c.containerPassword->isEnabled());
    EXPECT_FALSE(c.login->isEnabled());
}

TEST_F(LoginForm, IdentityCardModeButtonStaysDisabled)
{
    TfmClientLogin form;
    open(form);
    FormControls c(&form);
    c.radioIDCard->click();
    EXPECT_EQ(form.LoginMode(), lmIDCard);
    EXPECT_TRUE(c.radioIDCard->isChecked());
    EXPECT_FALSE(c.radioEDS->isChecked());
    EXPECT_FALSE(c.login->isEnabled());
}

TEST_F(LoginForm, SwitchingToPasswordClearsTheEditsAndDisablesTheCertificateControls)
{
    TCertificateForm form;
    form.certificates = {{QStringLiteral("Иванов"), 75}, {QStringLiteral("Петров"), 99999}};
    open(form);
    FormControls c(&form);
    c.radioPassword->click();
    c.userName->setText(QStringLiteral("ivanov"));
    c.password->setText(QStringLiteral("secret"));
    c.radioEDS->click();
    c.radioPassword->click();
    EXPECT_EQ(form.LoginMode(), lmPassword);
    EXPECT_TRUE(c.userName->text().isEmpty());
    EXPECT_TRUE(c.password->text().isEmpty());
    EXPECT_TRUE(c.userName->isEnabled());
    EXPECT_TRUE(c.password->isEnabled());
    EXPECT_FALSE(c.certificates->isEnabled());
    EXPECT_FALSE(child<QWidget>(&form, "ButtonRefreshCertificateList")->isEnabled());
    EXPECT_FALSE(c.containerPassword->isEnabled());
    EXPECT_FALSE(c.login->isEnabled());
    // Back to the signature mode: the list is not looked up again.
    c.radioEDS->click();
    EXPECT_EQ(form.listings, 1);
    EXPECT_EQ(c.certificates->count(), 2);
    EXPECT_EQ(c.certificates->currentIndex(), -1);
}

TEST_F(LoginForm, ClickOnTheCheckedRadioChangesNothing)
{
    TfmClientLogin form;
    open(form);
    FormControls c(&form);
    c.radioPassword->click();
    c.userName->setText(QStringLiteral("ivanov"));
    c.radioPassword->click();
    EXPECT_TRUE(c.radioPassword->isChecked());
    EXPECT_EQ(c.userName->text(), QStringLiteral("ivanov"));
}

TEST_F(LoginForm, LookOfTheModes)
{
    TfmClientLogin form;
    open(form);
    FormControls c(&form);
    auto *panelPassword = child<QFrame>(&form, "PanelLoginByPassword");
    auto *panelEDS = child<QFrame>(&form, "PanelLoginByEDS");
    auto *panelIDCard = child<QFrame>(&form, "PanelLoginByIDCard");
    auto *colour = child<QLabel>(&form, "ImageCardReader");
    auto *grey = child<QLabel>(&form, "ImageCardReaderDisabled");
    auto *header = child<QLabel>(&form, "LabelLoginByIDCardHeader");
    const QColor silver(192, 192, 192);

    EXPECT_EQ(panelPassword->palette().color(QPalette::Window), QColor(248, 236, 215));
    EXPECT_EQ(panelEDS->palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(panelIDCard->palette().color(QPalette::Window), QColor(192, 220, 192));

    // Signature mode (after the first activation).
    EXPECT_NE(panelEDS->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(panelPassword->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(c.userName->palette().color(QPalette::Base), silver);
    EXPECT_TRUE(colour->isHidden());
    EXPECT_FALSE(grey->isHidden());

    c.radioPassword->click();
    EXPECT_NE(panelPassword->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(panelEDS->frameShape(), QFrame::NoFrame);
    EXPECT_NE(c.userName->palette().color(QPalette::Base), silver);
    EXPECT_EQ(c.containerPassword->palette().color(QPalette::Base), silver);
    EXPECT_EQ(header->palette().color(QPalette::WindowText), silver);

    c.radioIDCard->click();
    EXPECT_NE(panelIDCard->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(panelPassword->frameShape(), QFrame::NoFrame);
    EXPECT_NE(header->palette().color(QPalette::WindowText), silver);
    EXPECT_FALSE(colour->isHidden());
    EXPECT_TRUE(grey->isHidden());
    EXPECT_EQ(c.userName->palette().color(QPalette::Base), silver);
}

// ---- ShowClientLogin's own checks ----

struct MissingCase
{
    const char *name;
    QString loginURL;
    QString softwareID;
    QString message;
};

class MissingSetting : public LoginForm, public ::testing::WithParamInterface<MissingCase>
{
};

TEST_P(MissingSetting, IsReportedAndNothingIsShown)
{
    QString key = QStringLiteral("old");
    int trader = 7, firm = 8, role = 9;
    EXPECT_FALSE(ShowClientLogin(kCaption, GetParam().softwareID, GetParam().loginURL, {}, {}, {}, key, trader, firm, role));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, GetParam().message);
    EXPECT_EQ(dialogs.shown()[0].caption, kCaption);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(trader, 0);
    EXPECT_EQ(firm, 0);
    EXPECT_EQ(role, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MissingSetting,
    ::testing::Values(MissingCase{"NoURL", QString(), kSoftwareID, QStringLiteral("Не задан путь подключения")},
                      MissingCase{"BlankURL", QStringLiteral("  "), kSoftwareID, QStringLiteral("Не задан путь подключения")},
                      MissingCase{"NoSoftwareID", QStringLiteral("http://127.0.0.1:1"), QString(),
                                  QStringLiteral("Не задан идентификатор приложения")}),
    [](const ::testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

} // namespace
