#include "ui/Dialogs.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

TEST(ScriptedDialogs, InstallsItselfAndRestoresThePrevious)
{
    // Captures whatever dialogs object is current before any scripted one exists, so the last
    // check can prove it comes back.
    IDialogs *production = &Dialogs();
    {
        TScriptedDialogs outer;
        EXPECT_EQ(&Dialogs(), &outer);
        {
            // Nested scopes: the inner object replaces the outer one, and destroying it must
            // restore the outer one rather than the production object, so installs behave as a
            // stack.
            TScriptedDialogs inner;
            EXPECT_EQ(&Dialogs(), &inner);
        }
        EXPECT_EQ(&Dialogs(), &outer);
    }
    EXPECT_EQ(&Dialogs(), production);
}

TEST(ScriptedDialogs, AnswersFromTheQueueThenTheDefaultAndRecordsEveryRequest)
{
    TScriptedDialogs dialogs;
    // The two queued answers are used in order by the first two calls. The third call finds the
    // queue empty and gets mrCancel from the default.
    dialogs.enqueue(mrNo);
    dialogs.enqueue(mrRetry);
    dialogs.setDefaultAnswer(mrCancel);

    EXPECT_EQ(ShowMessage(QStringLiteral("Заявки"), QStringLiteral("Удалить?"), TMsgDlgType::Confirmation, mbYes | mbNo, mbNo),
              mrNo);
    EXPECT_EQ(ShowMessage(QStringLiteral("c"), QStringLiteral("t2"), TMsgDlgType::Warning, mbRetry | mbCancel), mrRetry);
    // Relies on the defaults for type, buttons and default button; only the text of this request
    // is checked later.
    EXPECT_EQ(ShowMessage(QStringLiteral("c"), QStringLiteral("t3")), mrCancel);

    ASSERT_EQ(dialogs.shown().size(), 3u);
    const TMessageRequest &first = dialogs.shown()[0];
    EXPECT_EQ(first.caption, QStringLiteral("Заявки"));
    EXPECT_EQ(first.text, QStringLiteral("Удалить?"));
    EXPECT_EQ(first.type, TMsgDlgType::Confirmation);
    EXPECT_EQ(first.buttons, mbYes | mbNo);
    EXPECT_EQ(first.defaultButton, mbNo);
    // texts() lists the text of every recorded request, in the order they were shown.
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Удалить?"), QStringLiteral("t2"), QStringLiteral("t3")}));
    dialogs.clear();
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(ScriptedDialogs, ShorthandsBuildTheirRequests)
{
    TScriptedDialogs dialogs;
    // Needs no queued answer. It is recorded with caption "Ошибка", Error type and OK as its only
    // button.
    ShowError(QStringLiteral("Неверная цена"));
    dialogs.enqueue(mrYes);
    // AskYesNo is true only for mrYes. Its default button is mbYes unless the fourth argument
    // names another, as the next call does with mbNo.
    EXPECT_TRUE(AskYesNo(QStringLiteral("Заявки"), QStringLiteral("Снять заявку?")));
    dialogs.enqueue(mrNo);
    EXPECT_FALSE(AskYesNo(QStringLiteral("Заявки"), QStringLiteral("Снять заявку?"), nullptr, mbNo));
    dialogs.enqueue(mrCancel);
    // mrCancel is not mrYes, so a cancelled question also reads as false.
    EXPECT_FALSE(AskYesNo(QStringLiteral("Заявки"), QStringLiteral("x")));

    ASSERT_EQ(dialogs.shown().size(), 4u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
    EXPECT_EQ(dialogs.shown()[0].buttons, mbOK);
    EXPECT_EQ(dialogs.shown()[1].type, TMsgDlgType::Confirmation);
    EXPECT_EQ(dialogs.shown()[1].buttons, mbYes | mbNo);
    EXPECT_EQ(dialogs.shown()[1].defaultButton, mbYes);
    EXPECT_EQ(dialogs.shown()[2].defaultButton, mbNo);
}

TEST(ScriptedDialogs, OnShownSeesTheRequestBeforeTheAnswer)
{
    TScriptedDialogs dialogs;
    QStringList seen;
    // The callback fires inside ShowMessage, so the request text is already collected by the time
    // the call returns.
    dialogs.onShown = [&](const TMessageRequest &r) { seen << r.text; };
    ShowMessage(QStringLiteral("c"), QStringLiteral("one"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("one")});
}

// What the production box looked like when it was found, and which button the test pressed.
struct TSeenBox
{
    // Stays false when the driver never saw a box. The test asserts it before trusting any of the
    // other fields.
    bool found = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString yesText;
};

// A driver that finds the visible QMessageBox among the top-level windows, records it and
// presses `press` (or rejects the box when it has no such button).
std::unique_ptr<testsupport::TModalDriver> answerProductionBox(TSeenBox &seen, QMessageBox::StandardButton press)
{
    // The step captures `seen` by reference, so `seen` must outlive the returned driver. The
    // caller keeps the driver alive across the modal ShowMessage call, because only its step
    // closes the box.
    auto driver = std::make_unique<testsupport::TModalDriver>(5000);
    // The step acts only once a visible QMessageBox exists; it looks the box up again because the
    // condition returns just a bool.
    driver->then([] { return testsupport::visibleTopLevel<QMessageBox>() != nullptr; }, [&seen, press] {
        QMessageBox *box = testsupport::visibleTopLevel<QMessageBox>();
        seen.found = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        // defaultButton() gives a widget or null. Mapping it through standardButton yields the
        // enum, and null yields NoButton, as the no_buttons_gives_ok case expects.
        seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
            seen.yesText = yes->text();
        // When the box lacks the requested button, reject() closes it the way Escape would. For
        // example, closed_counts_as_cancel presses Help, which is absent from Yes|No|Cancel, and
        // expects mrCancel.
        if (QAbstractButton *b = box->button(press))
            b->click();
        else
            box->reject();
    });
    return driver;
}

struct ProductionCase
{
    const char *name;
    TMsgDlgType type;
    // buttons and defaultButton use the mb mask form passed to ShowMessage, while the expected
    // fields hold the Qt enums the box should show.
    int buttons;
    int defaultButton;
    QMessageBox::StandardButton press;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons expectedButtons;
    QMessageBox::StandardButton expectedDefault;
    int result;
};

void PrintTo(const ProductionCase &c, std::ostream *os) { *os << c.name; }

class ProductionDialogs : public ::testing::TestWithParam<ProductionCase>
{
};

TEST_P(ProductionDialogs, ShowsPlainTextWithCaptionIconAndButtons)
{
    const ProductionCase &c = GetParam();
    TSeenBox seen;
    const auto driver = answerProductionBox(seen, c.press);
    // The markup and the ampersand prove the text reaches the box unchanged and is shown as plain
    // text.
    const QString text = QStringLiteral("<b>Сервер</b> & <i>ответил</i>");
    const int result = ShowMessage(QStringLiteral("ZemoTrader"), text, c.type, c.buttons, c.defaultButton);

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.title, QStringLiteral("ZemoTrader"));
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.expectedButtons);
    EXPECT_EQ(seen.defaultButton, c.expectedDefault);
    EXPECT_EQ(result, c.result);
}

// For example, question_no passes Confirmation with mbYes|mbNo and default mbNo, then presses No;
// it expects the Question icon, Yes|No, default No and mrNo. no_buttons_gives_ok passes mask 0 and
// expects a single OK with no default.
INSTANTIATE_TEST_SUITE_P(
    Table, ProductionDialogs,
    ::testing::Values(
        ProductionCase{"error_ok", TMsgDlgType::Error, mbOK, mbOK, QMessageBox::Ok, QMessageBox::Critical,
                       QMessageBox::Ok, QMessageBox::Ok, mrOk},
        ProductionCase{"question_no", TMsgDlgType::Confirmation, mbYes | mbNo, mbNo, QMessageBox::No,
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, mrNo},
        ProductionCase{"question_yes", TMsgDlgType::Confirmation, mbYes | mbNo, mbYes, QMessageBox::Yes,
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, mrYes},
        ProductionCase{"warning_retry", TMsgDlgType::Warning, mbRetry | mbCancel, mbRetry, QMessageBox::Retry,
                       QMessageBox::Warning, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, mrRetry},
        ProductionCase{"info_abort_ignore", TMsgDlgType::Information, mbAbort | mbIgnore, mbIgnore,
                       QMessageBox::Abort, QMessageBox::Information, QMessageBox::Abort | QMessageBox::Ignore,
                       QMessageBox::Ignore, mrAbort},
        ProductionCase{"no_buttons_gives_ok", TMsgDlgType::Information, 0, 0, QMessageBox::Ok,
                       QMessageBox::Information, QMessageBox::Ok, QMessageBox::NoButton, mrOk},
        ProductionCase{"closed_counts_as_cancel", TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel, mbYes,
                       QMessageBox::Help, QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, mrCancel}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProductionDialogs, RussianButtonTextsFromQtTranslation)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Stops with a readable reason when Qt's Russian translation cannot be loaded, instead of
    // failing on the button text.
    ASSERT_TRUE(InstallRussianTranslations(*app)) << "qtbase_ru.qm is not installed";
    TSeenBox seen;
    const auto driver = answerProductionBox(seen, QMessageBox::No);
    EXPECT_FALSE(AskYesNo(QStringLiteral("Заявки"), QStringLiteral("Снять?")));
    EXPECT_TRUE(seen.found);
    // Qt button texts may carry an ampersand before the shortcut letter, so it is stripped before
    // comparing.
    EXPECT_TRUE(seen.yesText.remove(u'&') == QStringLiteral("Да")) << seen.yesText.toStdString();
    // The installed translators are found as children of the application, then removed and deleted
    // so that later tests in the same process see untranslated buttons.
    for (QTranslator *t : app->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace
