// The sign-in form without a service: enablement of "Войти в торговую систему" per mode, the look
// of the modes, and what switching modes does to the inputs.
#include "LoginTestSupport.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QScreen>
#include <QLabel>
#include <QToolButton>

namespace {

using namespace logintest;

// ---- the rule, per mode ----

struct RuleCase
{
    // Becomes the generated test name through the suite's name lambda, so each row's name must be
    // unique and use only letters, digits or underscores, as gtest requires of parameter names.
    const char *name;
    TLoginInputsState state;
    bool enough;
};
// A test's listing names the case, not its bytes.
void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

// Builds the form's input state from positional arguments in this order: mode, listing or sign-in
// running, user, password, certificate chosen, container password hidden, container password. The
// defaults give an idle form with empty edits, no certificate and a hidden container password, so
// inputs(lmIDCard) stands for an identity card form with nothing typed.
TLoginInputsState inputs(TLoginMode mode, bool running = false, QString user = {}, QString password = {},
                         bool certificate = false, bool containerHidden = true, QString containerPassword = {})
{
    TLoginInputsState s;
    s.Mode = mode;
    s.LoginInProcess = running;
    s.UserName = std::move(user);
    s.Password = std::move(password);
    s.CertificateSelected = certificate;
    // Hidden by default: in the signature mode a chosen certificate then needs no container
    // password, as in the EDSCertificateNoPasswordNeeded row.
    s.ContainerPasswordHidden = containerHidden;
    s.ContainerPassword = std::move(containerPassword);
    return s;
}

class EnablementRule : public ::testing::TestWithParam<RuleCase>
{
};

// Checks the pure rule on the state alone, with no widget involved; the form tests further down
// check the same rule through the edits.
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
        // only characters up to U+0020 are blanks, as on Windows
        RuleCase{"PasswordNoBreakSpace", inputs(lmPassword, false, "ivanov", "\u00A0"), true},
        RuleCase{"PasswordControlCharacters", inputs(lmPassword, false, "ivanov", "\r\n\x01"), false},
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

// Only the three real modes are available; lmUndefined is not.
TEST(LoginModeAvailable, EveryChosenModeSignsIn)
{
    EXPECT_TRUE(LoginModeAvailable(lmPassword));
    EXPECT_TRUE(LoginModeAvailable(lmEDS));
    EXPECT_TRUE(LoginModeAvailable(lmIDCard));
    EXPECT_FALSE(LoginModeAvailable(lmUndefined));
}

// ---- the form ----

class LoginForm : public ::testing::Test
{
protected:
    // Shows the form and waits until the first activation has switched to the signature mode and
    // the certificate listing has answered. A failed ASSERT here ends only this helper, so the
    // calling test goes on with a form that is not ready.
    void open(TfmClientLogin &form)
    {
        form.setWindowTitle(kCaption);
        form.show();
        ASSERT_TRUE(waitUntil([&] { return form.LoginMode() == lmEDS; }));
        ASSERT_TRUE(waitForCertificates(form));
    }

    // Records the message boxes the form shows instead of showing them; tests check shown() to
    // prove that no dialog appeared, or that exactly one did and what it said.
    TScriptedDialogs dialogs;
};

// A constructed form has no mode until it is shown. The default TCertificateForm lists no
// certificates, so the box holds only its placeholder item.
TEST_F(LoginForm, FirstActivationSelectsTheSignatureModeWithNothingToSignWith)
{
    TCertificateForm form;
    EXPECT_EQ(form.LoginMode(), lmUndefined);
    open(form);
    FormControls c(&form);
    EXPECT_TRUE(c.radioEDS->isChecked());
    EXPECT_FALSE(c.radioPassword->isChecked());
    EXPECT_FALSE(c.radioIDCard->isChecked());
    // Nothing to sign with: the box shows the placeholder, stays disabled, and the refresh button
    // has the focus.
    ASSERT_EQ(c.certificates->count(), 1);
    // The comparison is exact, so the trailing blank of the placeholder text is part of what is
    // expected.
    EXPECT_EQ(c.certificates->currentText(),
              QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить "));
    EXPECT_FALSE(c.certificates->isEnabled());
    EXPECT_FALSE(c.login->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(&form, "ButtonRefreshCertificateList"));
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
void PrintTo(const FormCase &c, std::ostream *os) { *os << c.name; }

// Joins the LoginForm fixture, which supplies open() and the dialog recorder, with gtest's
// parameters.
class PasswordModeEnablement : public LoginForm, public ::testing::WithParamInterface<FormCase>
{
};

// open() leaves the form in the signature mode, so the password mode is clicked first; each
// setText then re-evaluates the button.
TEST_P(PasswordModeEnablement, ButtonFollowsTheEdits)
{
    TCertificateForm form;
    open(form);
    FormControls c(&form);
    c.radioPassword->click();
    ASSERT_EQ(form.LoginMode(), lmPassword);
    c.userName->setText(GetParam().user);
    c.password->setText(GetParam().password);
    EXPECT_EQ(c.login->isEnabled(), GetParam().enabled);
}

// These cases mirror the Password rows of the rule table, here driven through the widgets.
INSTANTIATE_TEST_SUITE_P(Edits, PasswordModeEnablement,
                         ::testing::Values(FormCase{"Both", "ivanov", "secret", true},
                                           FormCase{"Padded", "  ivanov ", " secret  ", true},
                                           FormCase{"NoUser", "", "secret", false},
                                           FormCase{"BlankUser", "   ", "secret", false},
                                           FormCase{"NoPassword", "ivanov", "", false},
                                           FormCase{"BlankPassword", "ivanov", "    ", false}),
                         [](const ::testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

// With a single entry the box selects index 0 by itself, so no activation is needed before
// checking the button.
TEST_F(LoginForm, OneCertificateIsSelectedAndEnablesTheButton)
{
    TCertificateForm form;
    form.certificates = {certificate(QStringLiteral("Иванов И.И. (контейнер 1)"), 75)};
    open(form);
    FormControls c(&form);
    // One certificate: selected at once; no container password is needed for it.
    EXPECT_EQ(c.certificates->currentIndex(), 0);
    EXPECT_TRUE(c.certificates->isEnabled());
    EXPECT_TRUE(c.containerPassword->isHidden());
    EXPECT_TRUE(c.login->isEnabled());
}

// With a gate set, the listing blocks until a release, so the test can look at the form
// mid-listing. That is why it waits for listings() == 1 instead of using open(), which would wait
// for the listing to end.
TEST_F(LoginForm, WhileListingThePlaceholderShowsAndTheFormAnswers)
{
    TCertificateForm form;
    form.certificates = {certificate(QStringLiteral("Иванов"), 75), certificate(QStringLiteral("Петров"), 99999)};
    form.gate = std::make_shared<QSemaphore>();
    form.setWindowTitle(kCaption);
    form.show();
    ASSERT_TRUE(waitUntil([&] { return form.LoginMode() == lmEDS && form.listings() == 1; }));
    FormControls c(&form);
    // The listing is held: the form still answers, the box shows the waiting item, disabled.
    EXPECT_TRUE(form.IsListingCertificates());
    ASSERT_EQ(c.certificates->count(), 1);
    EXPECT_EQ(c.certificates->currentText(), QStringLiteral("Подождите, мы выбираем подходящие сертификаты..."));
    EXPECT_FALSE(c.certificates->isEnabled());
    EXPECT_FALSE(c.login->isEnabled());
    // The password mode works meanwhile.
    c.radioPassword->click();
    c.userName->setText(QStringLiteral("ivanov"));
    c.password->setText(QStringLiteral("secret"));
    EXPECT_TRUE(c.login->isEnabled());
    // Coming back to the signature mode while the listing is still held leaves the box disabled,
    // even though the mode switch could otherwise enable it.
    c.radioEDS->click();
    EXPECT_FALSE(c.certificates->isEnabled());

    // One release lets the held listing answer; its two entries then replace the waiting item.
    form.gate->release();
    ASSERT_TRUE(waitForCertificates(form));
    ASSERT_EQ(c.certificates->count(), 2);
    EXPECT_TRUE(c.certificates->isEnabled());
    // Two entries: none is chosen for the trader.
    EXPECT_EQ(c.certificates->currentIndex(), -1);
    EXPECT_FALSE(c.login->isEnabled());
}

TEST_F(LoginForm, ListingErrorShowsItsTextAndNothingIsSelectable)
{
    TCertificateForm form;
    // The failure shows as the box's only item and not as a dialog, so shown() stays empty.
    form.failListing = true;
    open(form);
    FormControls c(&form);
    ASSERT_EQ(c.certificates->count(), 1);
    EXPECT_EQ(c.certificates->currentText(), QStringLiteral("При поиске сертификатов возникла ошибка :("));
    EXPECT_FALSE(c.login->isEnabled());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(LoginForm, APlaceholderItemIsNeverAChoice)
{
    // The placeholder is the selected item, even when the box is enabled by a mode switch; it
    // maps to no list entry, so the button stays disabled.
    TCertificateForm form;
    open(form);
    FormControls c(&form);
    c.radioPassword->click();
    c.radioEDS->click();
    // setCurrentIndex alone does not emit activated, which Qt sends only on user choice, so the
    // signal is emitted by hand to take the path a click would take.
    c.certificates->setCurrentIndex(0);
    Q_EMIT c.certificates->activated(0);
    EXPECT_FALSE(c.login->isEnabled());
    EXPECT_TRUE(c.containerPassword->isHidden());
}

TEST_F(LoginForm, RefreshListsAgainAndALateListIsNotMixedIn)
{
    TCertificateForm form;
    form.certificates = {certificate(QStringLiteral("Иванов"), 75)};
    open(form);
    FormControls c(&form);
    // The list is changed before the refresh, so the second listing returns the two new names;
    // listings() == 2 shows that the refresh listed once more.
    form.certificates = {certificate(QStringLiteral("Сидоров"), 75), certificate(QStringLiteral("Петров"), 99999)};
    child<QToolButton>(&form, "ButtonRefreshCertificateList")->click();
    ASSERT_TRUE(waitForCertificates(form));
    EXPECT_EQ(form.listings(), 2);
    ASSERT_EQ(c.certificates->count(), 2);
    EXPECT_EQ(c.certificates->itemText(0), QStringLiteral("Сидоров"));
}

// One listing at a time: refreshes asked while one runs start no other; one more listing follows
// once it has answered, and its list is the one shown.
TEST_F(LoginForm, RefreshWhileListingWaitsForTheRunningListing)
{
    TCertificateForm form;
    form.certificates = {certificate(QStringLiteral("Иванов"), 75)};
    form.gate = std::make_shared<QSemaphore>();
    form.setWindowTitle(kCaption);
    form.show();
    ASSERT_TRUE(waitUntil([&] { return form.LoginMode() == lmEDS && form.listings() == 1; }));
    form.certificates = {certificate(QStringLiteral("Сидоров"), 75), certificate(QStringLiteral("Петров"), 99999)};
    auto *refresh = child<QToolButton>(&form, "ButtonRefreshCertificateList");
    ASSERT_TRUE(refresh->isEnabled());
    // Both clicks land while the first listing is held, and neither starts a listing of its own:
    // the count stays at one and only one service thread lives.
    refresh->click();
    refresh->click();
    drainEvents();
    EXPECT_EQ(form.listings(), 1);
    EXPECT_EQ(TBackgroundThread::LiveCount<TServiceThread>(), 1);
    EXPECT_TRUE(form.IsListingCertificates());
    // Each held listing takes one release. The first one lets the running listing answer, after
    // which the single queued listing starts; a second release is needed for it to finish.
    form.gate->release();
    ASSERT_TRUE(waitUntil([&] { return form.listings() == 2; }));
    EXPECT_EQ(TBackgroundThread::LiveCount<TServiceThread>(), 1);
    form.gate->release();
    ASSERT_TRUE(waitForCertificates(form));
    EXPECT_EQ(form.listings(), 2);
    FormControls c(&form);
    ASSERT_EQ(c.certificates->count(), 2);
    // The shown list is the queued listing's, taken after the certificates were changed.
    EXPECT_EQ(c.certificates->itemText(0), QStringLiteral("Сидоров"));
}

TEST_F(LoginForm, LocalSigningServiceCertificateAsksForTheContainerPassword)
{
    TCertificateForm form;
    form.certificates = {certificate(QStringLiteral("Петров П.П."), 99999)};
    open(form);
    FormControls c(&form);
    // This certificate shows the container password edit and gives it focus, and the button waits
    // for a password.
    EXPECT_FALSE(c.containerPassword->isHidden());
    EXPECT_TRUE(c.containerPassword->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), c.containerPassword);
    EXPECT_FALSE(c.login->isEnabled());
    // The password rule: blanks alone are no password; blanks around one are part of it.
    c.containerPassword->setText(QStringLiteral("   "));
    EXPECT_FALSE(c.login->isEnabled());
    c.containerPassword->setText(QStringLiteral(" pass "));
    EXPECT_TRUE(c.login->isEnabled());
}

TEST_F(LoginForm, ContainerPasswordEditOnlyForTheLocalServicesCertificates)
{
    TCertificateForm form;
    form.certificates = {certificate(QStringLiteral("Петров"), 99999), certificate(QStringLiteral("Иванов"), 75),
                         certificate(QStringLiteral("Сидоров"), 75)};
    // A token key that signs only after its PIN is typed (no PIN pad): its PIN is asked here.
    form.certificates[2].Info.PinRequired = true;
    open(form);
    FormControls c(&form);
    // Selects an entry and emits activated, as a user's choice would.
    auto choose = [&](int i) {
        c.certificates->setCurrentIndex(i);
        Q_EMIT c.certificates->activated(i);
    };
    choose(0);
    EXPECT_FALSE(c.containerPassword->isHidden());
    c.containerPassword->setText(QStringLiteral("secret"));
    EXPECT_TRUE(c.login->isEnabled());
    // Another provider's container: the edit goes, emptied, and the button needs no password.
    choose(1);
    EXPECT_TRUE(c.containerPassword->isHidden());
    EXPECT_TRUE(c.containerPassword->text().isEmpty());
    EXPECT_TRUE(c.login->isEnabled());
    choose(2);
    EXPECT_FALSE(c.containerPassword->isHidden());
    EXPECT_TRUE(c.containerPassword->isEnabled());
    EXPECT_FALSE(c.login->isEnabled());
    c.containerPassword->setText(QStringLiteral("2468"));
    EXPECT_TRUE(c.login->isEnabled());
    // Back to a key without a login: the typed PIN does not stay behind.
    choose(1);
    EXPECT_TRUE(c.containerPassword->isHidden());
    EXPECT_TRUE(c.containerPassword->text().isEmpty());
}

TEST_F(LoginForm, IdentityCardModeEnablesTheButtonAtOnce)
{
    TCertificateForm form;
    open(form);
    FormControls c(&form);
    // The identity card mode needs no input, so the button is enabled as soon as the mode is
    // chosen.
    c.radioIDCard->click();
    EXPECT_EQ(form.LoginMode(), lmIDCard);
    EXPECT_TRUE(c.radioIDCard->isChecked());
    EXPECT_FALSE(c.radioEDS->isChecked());
    EXPECT_TRUE(c.login->isEnabled());
}

TEST_F(LoginForm, SwitchingToPasswordClearsTheEditsAndDisablesTheCertificateControls)
{
    TCertificateForm form;
    form.certificates = {certificate(QStringLiteral("Иванов"), 75), certificate(QStringLiteral("Петров"), 99999)};
    open(form);
    FormControls c(&form);
    c.radioPassword->click();
    c.userName->setText(QStringLiteral("ivanov"));
    c.password->setText(QStringLiteral("secret"));
    // Leaving and re-entering the password mode empties the edits typed before.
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
    EXPECT_EQ(form.listings(), 1);
    EXPECT_EQ(c.certificates->count(), 2);
    EXPECT_EQ(c.certificates->currentIndex(), -1);
}

TEST_F(LoginForm, ClickOnTheCheckedRadioChangesNothing)
{
    TCertificateForm form;
    open(form);
    FormControls c(&form);
    c.radioPassword->click();
    c.userName->setText(QStringLiteral("ivanov"));
    // A click on the radio that is already checked is no mode switch, so the typed user name
    // stays; compare the previous test, where a real switch empties the edits.
    c.radioPassword->click();
    EXPECT_TRUE(c.radioPassword->isChecked());
    EXPECT_EQ(c.userName->text(), QStringLiteral("ivanov"));
}

TEST_F(LoginForm, LookOfTheModes)
{
    TCertificateForm form;
    open(form);
    FormControls c(&form);
    auto *panelPassword = child<QFrame>(&form, "PanelLoginByPassword");
    auto *panelEDS = child<QFrame>(&form, "PanelLoginByEDS");
    auto *panelIDCard = child<QFrame>(&form, "PanelLoginByIDCard");
    auto *colour = child<QLabel>(&form, "ImageCardReader");
    auto *grey = child<QLabel>(&form, "ImageCardReaderDisabled");
    auto *header = child<QLabel>(&form, "LabelLoginByIDCardHeader");
    // Silver marks the inactive modes: the Base colour of their edits and the WindowText colour of
    // the identity card header.
    const QColor silver(192, 192, 192);

    // The panel colours are compared exactly, so any change to the form's palette must be made
    // here too.
    EXPECT_EQ(panelPassword->palette().color(QPalette::Window), QColor(248, 236, 215));
    EXPECT_EQ(panelEDS->palette().color(QPalette::Window), QColor(192, 220, 192));
    EXPECT_EQ(panelIDCard->palette().color(QPalette::Window), QColor(192, 220, 192));

    // Signature mode (after the first activation).
    EXPECT_NE(panelEDS->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(panelPassword->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(c.userName->palette().color(QPalette::Base), silver);
    // In the signature and password modes the grey card-reader image shows; the identity card mode
    // swaps it for the coloured one.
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

// The certificate list opens as wide as its longest name (the screen at most), and the closed box
// shows a long name on its two lines, cut with "…", the whole name in its tool tip.
// With ZT_SHOT_DIR=/some/dir the closed box and the open list are saved there as pictures.
TEST_F(LoginForm, CertificateListIsAsWideAsItsLongestName)
{
    const QString shortName = QStringLiteral("Петров П.П.");
    const QString longName = QStringLiteral("Иванов Иван Иванович (ОАО \"Агрокомбинат «Снов»\") на период с 15.01.2024 "
                                            "по 15.01.2026 выдан РУП \"НЦЭУ\"");
    // Appends six clauses to the long name. For i = 0 the clause is ", доверенность № 1 от
    // 01.01.2024", since both %1 take i + 1. The result is meant to overflow two lines of the box.
    QString endless = longName;
    for (int i = 0; i < 6; ++i)
        endless += QStringLiteral(", доверенность № %1 от 01.0%1.2024").arg(i + 1);
    TCertificateForm form;
    form.certificates = {certificate(shortName, 75), certificate(longName, 99999), certificate(endless, 75)};
    open(form);
    FormControls c(&form);
    auto *box = c.certificates;
    const QRect screen = box->screen()->availableGeometry();
    const QByteArray dir = qgetenv("ZT_SHOT_DIR");

    // Closed: the long name does not fit two lines of the box and ends in "…"; the tool tip is whole.
    box->setCurrentIndex(2);
    Q_EMIT box->activated(2);
    EXPECT_EQ(box->toolTip(), endless);
    // Splits the name into at most two lines of the given width. Here the last line ends in U+2026
    // and the first line is a prefix of the name.
    const QStringList lines = CertificateBoxLines(endless, box->font(), box->width() - 40, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    EXPECT_TRUE(endless.startsWith(lines.front()));
    // A name that fits comes back whole as a single line.
    EXPECT_EQ(CertificateBoxLines(shortName, box->font(), box->width() - 40, 2), QStringList{shortName});
    // Pictures are saved only when ZT_SHOT_DIR is set, so an ordinary run writes no files.
    if (!dir.isEmpty())
        form.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/certificates_closed.png"));

    // Open: wider than the box for the long names, never wider than the screen, and on it.
    box->showPopup();
    QWidget *list = box->view()->window();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    // Lets the popup finish its resizing before its geometry is measured.
    drainEvents();
    const int longWidth = QFontMetrics(box->view()->font()).horizontalAdvance(longName);
    // When the long name is wider than the screen less 40, only that bound is required; the
    // streamed widths appear in the failure message.
    EXPECT_GE(list->width(), std::min(longWidth, screen.width() - 40)) << list->width() << " " << longWidth;
    EXPECT_GT(list->width(), box->width());
    EXPECT_LE(list->width(), screen.width());
    EXPECT_GE(list->geometry().left(), screen.left());
    // Every name whole in the list: the short ones on one line, the endless one wrapped.
    const QAbstractItemView *view = box->view();
    const int lineHeight = QFontMetrics(view->font()).lineSpacing();
    // The one-line check applies only when the long name fits on the screen; otherwise that row
    // may wrap as well.
    if (longWidth + 40 < screen.width()) {
        EXPECT_LT(view->visualRect(box->model()->index(1, 0)).height(), 2 * lineHeight);
    }
    // The endless name must wrap to at least two lines in the open list.
    EXPECT_GE(view->visualRect(box->model()->index(2, 0)).height(), 2 * lineHeight);
    if (!dir.isEmpty())
        box->screen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + QStringLiteral("/certificates_open.png"));
    box->hidePopup();
}

// A certificate name with a line break (a signing-service subject value holding CR LF) shows on one
// line, CR and LF as blanks: in the box, its tool tip and the open list.
TEST_F(LoginForm, CertificateNameWithALineBreakShowsOnOneLine)
{
    const QString broken = QStringLiteral("Иванов Иван\r\n(ООО \"Зерно\") на период с 15.01.2024 по 15.01.2026 УЦ");
    // CR and LF each become one blank, which is why "Иван" and "(" are separated by two blanks.
    const QString shown = QStringLiteral("Иванов Иван  (ООО \"Зерно\") на период с 15.01.2024 по 15.01.2026 УЦ");
    TCertificateForm form;
    form.certificates = {certificate(broken, 99999), certificate(QStringLiteral("Петров"), 75)};
    open(form);
    FormControls c(&form);
    auto *box = c.certificates;
    box->setCurrentIndex(0);
    Q_EMIT box->activated(0);
    EXPECT_EQ(box->currentText(), shown);
    EXPECT_EQ(box->toolTip(), shown);
    // The item's own tool tip role is checked as well, since the open list shows tips from there.
    EXPECT_EQ(box->itemData(0, Qt::ToolTipRole).toString(), shown);
    box->showPopup();
    ASSERT_TRUE(waitUntil([&] { return box->view()->window()->isVisible(); }));
    drainEvents();
    const QAbstractItemView *view = box->view();
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), shown);
    // One line high, as the short name beside it.
    EXPECT_EQ(view->visualRect(box->model()->index(0, 0)).height(), view->visualRect(box->model()->index(1, 0)).height());
    box->hidePopup();
}

// ---- ShowClientLogin's own checks ----

struct MissingCase
{
    const char *name;
    QString loginURL;
    QString softwareID;
    QString message;
};
void PrintTo(const MissingCase &c, std::ostream *os) { *os << c.name; }

class MissingSetting : public LoginForm, public ::testing::WithParamInterface<MissingCase>
{
};

TEST_P(MissingSetting, IsReportedAndNothingIsShown)
{
    // Every output starts with a nonzero or non-empty value, so the checks below prove that
    // ShowClientLogin clears them when it refuses.
    QString key = QStringLiteral("old");
    int trader = 7, firm = 8, role = 9;
    // Returns false before any form is shown; the empty braces stand for the three settings these
    // cases leave empty.
    EXPECT_FALSE(ShowClientLogin(kCaption, GetParam().softwareID, GetParam().loginURL, {}, {}, {}, key, trader, firm, role));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, GetParam().message);
    EXPECT_EQ(dialogs.shown()[0].caption, kCaption);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(trader, 0);
    EXPECT_EQ(firm, 0);
    EXPECT_EQ(role, 0);
}

// A URL of blanks only counts as missing, as a null one does. The NoSoftwareID row supplies a
// valid URL, so the identifier is the only missing setting.
INSTANTIATE_TEST_SUITE_P(
    Settings, MissingSetting,
    ::testing::Values(MissingCase{"NoURL", QString(), kSoftwareID, QStringLiteral("Не задан путь подключения")},
                      MissingCase{"BlankURL", QStringLiteral("  "), kSoftwareID, QStringLiteral("Не задан путь подключения")},
                      MissingCase{"NoSoftwareID", QStringLiteral("http://127.0.0.1:1"), QString(),
                                  QStringLiteral("Не задан идентификатор приложения")}),
    [](const ::testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

} // namespace
