/*
 * Tests the payment conditions dialog against the fixture's reference lists, session and a
 * scripted wording call. Each test builds a condition with Partial or None and opens the dialog
 * through Open. It then drives the controls and checks what is shown, the memo's wording, how
 * often GetPaymentConditionText was called, the message boxes recorded in dialogs, and the
 * condition kept after btnSaveClick. Tests clear dialogs before saving, so that only the save's
 * own messages are compared. The last test goes through PaymentConditionDialogEditor, with a modal
 * driver clicking the button.
 */
#include "TermsDialogTestSupport.h"

#include "bids/dialogs/PaymentConditionsDialog.h"
#include "bids/dialogs/TermsEditors.h"
#include "core/FrameInterface.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace termstest;

namespace {

// The operation counted through CallCount: each time the dialog words the terms again, it adds one
// call.
const QString kWording = QStringLiteral("GetPaymentConditionText");

// Formats a date the way the expected wording embeds it, for example 2 March 2026 as "02.03.2026".
QString DayText(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

class PaymentConditionsDialogTest : public TermsDialogFixture
{
protected:
    // Volume 1, prepayment 30 % by a date from the contract, the rest 30 bank days from shipment.
    static TPaymentCondition Partial(const QDate &APrepaymentDate)
    {
        TPaymentCondition c;
        c.p_ID_GOOD = 501;
        c.p_DELIVERIES = 1;
        c.p_PREPAYMENT = 30;
        c.p_PREPAYMENT_MOMENT = 1;
        c.p_PREPAYMENT_TERM = -1;
        c.p_PREPAYMENT_DATE = Day(APrepaymentDate);
        c.p_DEFERRED_1 = 70;
        c.p_DEFERRED_MOMENT = 2;
        c.p_DEFERRED_TERM_1 = 30;
        c.p_DEFERRED_DATE = 0;
        // Set only so that the save test can show this field comes back as -1 and is not copied
        // from the input.
        c.p_DEFERRED_2 = 55;
        c.p_ID_APPLICATION = 1;
        // An old text, so that the save test proves p_P_C_TEXT is replaced by the memo's current
        // wording.
        c.p_P_C_TEXT = QStringLiteral("прежний текст");
        return c;
    }

    // A condition with -1 in both payment sizes, moments and terms; the dialog shows both sizes as
    // 0, and with AVolume -1 it selects no volume.
    static TPaymentCondition None(int AVolume)
    {
        TPaymentCondition c;
        c.p_DELIVERIES = AVolume;
        c.p_PREPAYMENT = c.p_PREPAYMENT_MOMENT = c.p_PREPAYMENT_TERM = -1;
        c.p_DEFERRED_1 = c.p_DEFERRED_MOMENT = c.p_DEFERRED_TERM_1 = -1;
        return c;
    }

    // Builds the dialog with no parent over the fixture's header, settings, session and lists; a
    // test that changes moments or volumes does so before calling this.
    std::unique_ptr<TFPaymentConditions> Open(const TPaymentCondition &ACondition)
    {
        return std::make_unique<TFPaymentConditions>(nullptr, &header, settings.get(), session, volumes, moments,
                                                     conditions, ACondition);
    }

    // The item data of a combo box in order, so the offered moment ids compare as one list; an
    // empty box gives an empty list.
    static QList<int> Ids(const QComboBox *box)
    {
        QList<int> ids;
        for (int i = 0; i < box->count(); ++i)
            ids << box->itemData(i).toInt();
        return ids;
    }
};

TEST_F(PaymentConditionsDialogTest, OpensWithTheConditionAndItsWordingAndSavesWhatIsShown)
{
    // Five days ahead keeps the prepayment date after the session's day, which saving requires.
    const QDate date = QDate::currentDate().addDays(5);
    auto dlg = Open(Partial(date));
    EXPECT_EQ(dlg->cbDeliveryValue->currentData().toInt(), 1);
    EXPECT_EQ(dlg->nePrepayment->value(), 30);
    EXPECT_EQ(dlg->neDelay->value(), 70);
    EXPECT_EQ(Ids(dlg->cbPrepaymentMoment), QList<int>{1});
    EXPECT_EQ(Ids(dlg->cbDelayMoment), QList<int>{2});
    // Moment 1 takes a date, moment 2 a term in bank days.
    EXPECT_FALSE(dlg->dtpPrepaymentDate->isHidden());
    EXPECT_TRUE(dlg->nePrepaymentPeriod->isHidden());
    EXPECT_TRUE(dlg->dtpDelayDate->isHidden());
    EXPECT_EQ(dlg->neDelayPeriod->text(), QStringLiteral("30"));
    const QString shown = dlg->mPayCondition->toPlainText();
    EXPECT_EQ(shown, QStringLiteral("Оплата на весь объём: предоплата 30% не позднее %1 с даты заключения договора; "
                                    "отсрочка 70% в течение 30 банковских дней с даты отгрузки товара")
                         .arg(DayText(date)));
    // Opening words the terms exactly once.
    EXPECT_EQ(CallCount(kWording), 1);
    ExpectShownWhole(*dlg, QStringLiteral("payment-conditions"));

    dlg->btnSaveClick();
    // An empty list means the save raised no message box; otherwise the streamed texts name the
    // one that appeared.
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(u'\n').toStdString();
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    const TPaymentCondition &saved = dlg->PayCondition();
    EXPECT_EQ(saved.p_ID_GOOD, 501);
    EXPECT_EQ(saved.p_DELIVERIES, 1);
    EXPECT_EQ(saved.p_PREPAYMENT, 30);
    EXPECT_EQ(saved.p_PREPAYMENT_MOMENT, 1);
    EXPECT_EQ(saved.p_PREPAYMENT_TERM, -1);
    // The input left both day fields unset; the dialog fills them, here -1 for the prepayment tied
    // to a date and 1 for the deferral counted in bank days.
    EXPECT_EQ(saved.p_PREPAYMENT_DAY, -1);
    EXPECT_EQ(DateOf(saved.p_PREPAYMENT_DATE), date);
    EXPECT_EQ(saved.p_DEFERRED_1, 70);
    EXPECT_EQ(saved.p_DEFERRED_MOMENT, 2);
    EXPECT_EQ(saved.p_DEFERRED_TERM_1, 30);
    EXPECT_EQ(saved.p_DEFERRED_DAY, 1);
    EXPECT_EQ(saved.p_DEFERRED_DATE, 0.0);
    EXPECT_EQ(saved.p_DEFERRED_2, -1);     // never taken from the input
    // The input carried 1, so the dialog sets this field on save rather than keeping it.
    EXPECT_EQ(saved.p_ID_APPLICATION, 6);
    EXPECT_EQ(saved.p_P_C_TEXT, shown);
}

TEST_F(PaymentConditionsDialogTest, FullPrepaymentLeavesNoDeferral)
{
    auto dlg = Open(Partial(QDate::currentDate()));
    dlg->nePrepayment->setValue(100);
    // The size change is worded once more; the deferral follows as 100 - 100 = 0, with its term
    // and date disabled.
    EXPECT_EQ(CallCount(kWording), 2);
    EXPECT_EQ(dlg->neDelay->value(), 0);
    EXPECT_FALSE(dlg->neDelayPeriod->isEnabled());
    EXPECT_FALSE(dlg->dtpDelayDate->isEnabled());
    EXPECT_EQ(dlg->neDelayPeriod->text(), QStringLiteral("0"));
    EXPECT_EQ(Ids(dlg->cbPrepaymentMoment), QList<int>{1});
    EXPECT_EQ(dlg->cbDelayMoment->count(), 0); // kind 1 has no deferral
    const QString shown = dlg->mPayCondition->toPlainText();
    EXPECT_EQ(shown, QStringLiteral("Оплата на весь объём: предоплата 100% не позднее %1 с даты заключения договора")
                         .arg(DayText(QDate::currentDate())));

    // The session's own day is allowed although the session's date has a time of day.
    dlg->btnSaveClick();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(u'\n').toStdString();
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->PayCondition().p_PREPAYMENT, 100);
    // The shown deferral of 0 is saved as -1, and so is its moment.
    EXPECT_EQ(dlg->PayCondition().p_DEFERRED_1, -1);
    EXPECT_EQ(dlg->PayCondition().p_DEFERRED_MOMENT, -1);
    EXPECT_EQ(dlg->PayCondition().p_P_C_TEXT, shown);
}

TEST_F(PaymentConditionsDialogTest, AConditionWithoutPaymentsNeedsThePrepaymentSet)
{
    auto dlg = Open(None(1));
    EXPECT_EQ(dlg->nePrepayment->value(), 0);
    EXPECT_EQ(dlg->neDelay->value(), 0);
    dlg->btnSaveClick();
    // With both sizes at 0 the sum check refuses the save; the message text stands as the dialog
    // shows it.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Сумма процентов предоплаты и осрочки должна равняться 100")});

    const int calls = CallCount(kWording);
    dlg->nePrepayment->setValue(30); // kind 2: prepayment from the contract, deferral from shipment
    EXPECT_EQ(CallCount(kWording), calls + 1);
    // The deferral is derived as 100 minus the prepayment: 30 gives 70.
    EXPECT_EQ(dlg->neDelay->value(), 70);
    EXPECT_EQ(Ids(dlg->cbPrepaymentMoment), QList<int>{1});
    EXPECT_EQ(Ids(dlg->cbDelayMoment), QList<int>{2});
    EXPECT_FALSE(dlg->mPayCondition->toPlainText().isEmpty());
}

TEST_F(PaymentConditionsDialogTest, SavingChecksTheInputs)
{
    const QDate today = QDate::currentDate();
    struct Case
    {
        const char *what;
        std::function<void(TFPaymentConditions &)> change;
        QString message;
    };
    const Case cases[] = {
        {"a prepayment date before the session", [&](TFPaymentConditions &d) { d.dtpPrepaymentDate->setDate(today.addDays(-1)); },
         QStringLiteral("Дата оплаты должна быть не менее даты проведения сессии")},
        {"an empty deferral term", [](TFPaymentConditions &d) { d.neDelayPeriod->clear(); },
         QStringLiteral("Необходимо заполнить поле \"Срок отсрочки\"")},
        {"a deferral term of 0", [](TFPaymentConditions &d) { d.neDelayPeriod->setText(QStringLiteral("0")); },
         QStringLiteral("Необходимо заполнить поле \"Срок отсрочки\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog per case, so that one case's change cannot carry into the next.
        auto dlg = Open(Partial(today.addDays(2)));
        const int calls = CallCount(kWording);
        c.change(*dlg);
        EXPECT_EQ(CallCount(kWording), calls + 1); // every change is worded again
        // Drops any message from the change itself, so only the save's refusal is compared.
        dialogs.clear();
        dlg->btnSaveClick();
        // A refused save leaves the result unaccepted, and the dialog stays open for correction.
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
    }
}

// A number typed into a bounded field stays as typed, also out of bounds (no keystroke is dropped,
// so 150 never reads 15), and saving refuses it with the reason; within bounds it is saved.
TEST_F(PaymentConditionsDialogTest, ATypedNumberOutOfItsBoundsIsRefusedAsTyped)
{
    struct Case
    {
        const char *what;
        const char *field; // the control typed into
        const char *typed;
        const char *message; // nullptr: saved
    };
    // A case with a null message is in bounds and must save.
    const Case cases[] = {
        {"a deferral term above 1000", "neDelayPeriod", "9999", "Значение поля \"Срок отсрочки\" должно быть не больше 1 000"},
        {"a deferral term of 100000", "neDelayPeriod", "100000", "Значение поля \"Срок отсрочки\" должно быть не больше 1 000"},
        {"a deferral term with a fraction", "neDelayPeriod", "1.5", "Значение поля \"Срок отсрочки\" должно быть целым числом"},
        {"a deferral term that is no number", "neDelayPeriod", "abc", "Значение поля \"Срок отсрочки\" должно быть числом"},
        {"a deferral term of 1000", "neDelayPeriod", "1000", nullptr},
        {"a prepayment term above 10000", "nePrepaymentPeriod", "100000",
         "Значение поля \"Срок предоплаты\" должно быть не больше 10 000"},
        {"a prepayment term of 10000", "nePrepaymentPeriod", "10000", nullptr},
        {"a prepayment above 100 %", "nePrepayment", "150", "Значение поля \"Размер предоплаты\" должно быть не больше 100"},
    };
    // The prepayment from the contract's date takes a term in bank days here.
    moments[2] = QStringLiteral("1");
    const QDate today = QDate::currentDate();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TPaymentCondition condition = Partial(today.addDays(2));
        // Gives the prepayment a term, so that nePrepaymentPeriod is shown enabled and can be
        // typed into.
        condition.p_PREPAYMENT_TERM = 5;
        auto dlg = Open(condition);
        QWidget *field = dlg->findChild<QWidget *>(QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        ASSERT_TRUE(field->isEnabled());
        // Ctrl+A selects the field's whole text, so the typed characters replace it instead of
        // being appended.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        // Reads the text as displayed, not a spin box's value, so that what was typed can be
        // compared character for character.
        const auto text = [&] {
            auto *spin = qobject_cast<QSpinBox *>(field);
            return spin ? spin->text() : static_cast<QLineEdit *>(field)->text();
        };
        EXPECT_EQ(text(), QString::fromUtf8(c.typed));
        dialogs.clear();
        dlg->btnSaveClick();
        if (!c.message) {
            EXPECT_EQ(dlg->result(), QDialog::Accepted) << dialogs.texts().join(u'|').toStdString();
            continue;
        }
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(text(), QString::fromUtf8(c.typed)); // left to be corrected
    }
}

// While the prepayment typed is out of range the box keeps its last size: the terms are not
// worded with it; a size in range is worded again.
TEST_F(PaymentConditionsDialogTest, APrepaymentOutOfRangeIsNotWordedAsAnotherSize)
{
    auto dlg = Open(Partial(QDate::currentDate().addDays(5)));
    ASSERT_TRUE(dlg->mPayCondition->toPlainText().contains(QStringLiteral("предоплата 30%")));
    QTest::keyClick(dlg->nePrepayment, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dlg->nePrepayment, QStringLiteral("150"));
    ASSERT_EQ(dlg->nePrepayment->text(), QStringLiteral("150"));
    // While 150 is shown, the memo is emptied rather than worded with some other size.
    EXPECT_EQ(dlg->mPayCondition->toPlainText(), QString());
    // Backspace turns 150 into 15, which is in range, so the terms are worded again: prepayment 15
    // and deferral 100 - 15 = 85.
    QTest::keyClick(dlg->nePrepayment, Qt::Key_Backspace);
    ASSERT_EQ(dlg->nePrepayment->text(), QStringLiteral("15"));
    const QString worded = dlg->mPayCondition->toPlainText();
    EXPECT_TRUE(worded.contains(QStringLiteral("предоплата 15%")) && worded.contains(QStringLiteral("отсрочка 85%")))
        << worded.toStdString();
}

TEST_F(PaymentConditionsDialogTest, AVolumeWithoutAllowedCombinationsSaysSo)
{
    // Added before Open so that the volume box offers volume 3, for which the condition list
    // allows no combination.
    volumes << QStringLiteral("3") << QStringLiteral("на каждую партию");
    auto dlg = Open(Partial(QDate::currentDate()));
    dlg->cbDeliveryValue->setCurrentIndex(dlg->cbDeliveryValue->findData(3));
    // Choosing the volume shows exactly this one message and leaves both moment boxes empty.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Невозможно установить данное условие оплаты")});
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("ZemoTrader"));
    EXPECT_EQ(dlg->cbPrepaymentMoment->count(), 0);
    EXPECT_EQ(dlg->cbDelayMoment->count(), 0);
}

// A bid without a condition has volume -1: the dialog opened on it, nothing is offered or asked
// until a volume is chosen, and it cannot be saved.
TEST_F(PaymentConditionsDialogTest, NoVolumeMeansNoneSelected)
{
    auto dlg = Open(None(-1));
    EXPECT_EQ(dlg->cbDeliveryValue->currentIndex(), -1);
    EXPECT_EQ(dlg->cbPrepaymentMoment->count(), 0);
    EXPECT_EQ(dlg->cbDelayMoment->count(), 0);
    // Nothing is worded while no volume is chosen.
    EXPECT_EQ(CallCount(kWording), 0);
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(u'\n').toStdString();
    dlg->nePrepayment->setValue(100);
    dialogs.clear();
    dlg->btnSaveClick();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    // A prepayment of 100 without a volume is still refused, with exactly one message.
    EXPECT_EQ(dialogs.shown().size(), 1u);

    dialogs.clear();
    dlg->cbDeliveryValue->setCurrentIndex(dlg->cbDeliveryValue->findData(2));
    // Volume 2 offers only moment 4 for the prepayment and words the terms once.
    EXPECT_EQ(Ids(dlg->cbPrepaymentMoment), QList<int>{4});
    EXPECT_EQ(CallCount(kWording), 1);
    EXPECT_FALSE(dlg->mPayCondition->toPlainText().isEmpty());
}

TEST_F(PaymentConditionsDialogTest, AFailedWordingEmptiesTheMemoAndBlocksSaving)
{
    for (const TWordingFailure &f : WordingFailures("Условие оплаты не найдено")) {
        SCOPED_TRACE(f.what);
        // Restores the normal reply, so that the dialog opens with a worded memo before the
        // failure is installed.
        ex.restore(kWording);
        auto dlg = Open(Partial(QDate::currentDate().addDays(1)));
        ASSERT_FALSE(dlg->mPayCondition->toPlainText().isEmpty());
        dialogs.clear();
        ex.on(kWording, f.reply);
        // Changing the term asks for the wording again; the failing reply empties the memo and
        // shows one box.
        dlg->neDelayPeriod->setText(QStringLiteral("45"));
        EXPECT_TRUE(dlg->mPayCondition->toPlainText().isEmpty());
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("ZemoTrader"));
        dialogs.clear();
        dlg->btnSaveClick();
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        // An empty memo blocks the save with its own message, whichever failure emptied it.
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Текст условия оплаты не сформирован.")});
    }
}

TEST_F(PaymentConditionsDialogTest, TheEditorReturnsTheSavedCopyOrNothing)
{
    // The editor reaches the same lists, settings, header and session through pointers in the
    // reference data and the view context, which must outlive edit.
    TReferenceData refs;
    refs.VolumeList = &volumes;
    refs.PaymentMomentList = &moments;
    refs.PaymentConditionList = &conditions;
    TViewContext context;
    context.AppSettings = settings.get();
    context.SOAPHeader = &header;
    context.SessionData = &session;
    context.ReferenceData = &refs;
    const TPaymentConditionEditor edit = PaymentConditionDialogEditor(context, nullptr);
    const TPaymentCondition condition = Partial(QDate::currentDate().addDays(3));
    // Runs once closing and once saving; the driver clicks the named button once the modal dialog
    // is running.
    for (const char *button : {"btnClose", "btnSave"}) {
        SCOPED_TRACE(button);
        testsupport::TModalDriver driver;
        driver.click(button);
        const std::optional<TPaymentCondition> result = edit(condition);
        // Confirms that the queued click was used, so the result comes from that button.
        EXPECT_TRUE(driver.allDone());
        // Only btnSave yields a condition; closing yields nothing.
        EXPECT_EQ(result.has_value(), QLatin1String(button) == QLatin1String("btnSave"));
        if (result) {
            EXPECT_TRUE(result->p_P_C_TEXT.startsWith(QStringLiteral("Оплата на весь объём")));
        }
    }
}

} // namespace
