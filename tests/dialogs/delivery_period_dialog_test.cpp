/*
 * Drives the delivery-period dialog against the test exchange, whose GetDeliveryPeriodText reply
 * gives the wording shown in the memo. The dialog asks for that wording once on opening and again
 * after each change of method, term or date. It shows the date pickers only when the chosen method
 * or term needs them. On save it checks the dates against the session date and each other, and its
 * saved copy carries the memo's text. CallCount on the fixture counts server requests, and the
 * scripted dialogs collect every message shown.
 */
#include "TermsDialogTestSupport.h"

#include "bids/dialogs/DeliveryPeriodDialog.h"
#include "bids/dialogs/TermsEditors.h"
#include "core/FrameInterface.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace termstest;

namespace {

// This operation is both counted by CallCount and given other replies by ex.on and ex.restore.
const QString kWording = QStringLiteral("GetDeliveryPeriodText");

class DeliveryPeriodDialogTest : public TermsDialogFixture
{
protected:
    // The period's old text "прежний текст" is never what the memo shows, because opening fetches
    // fresh wording. The dialog reads the fixture's method and term lists at construction, so rows
    // added to them before Open reach it.
    std::unique_ptr<TFDeliveryPeriod> Open(int AMethod, int ATerm, TDateTime ABegin = NoDate, TDateTime AEnd = NoDate)
    {
        TDeliveryPeriod period;
        period.p_DELIVERY_METHOD = AMethod;
        period.p_STAT_TERM = ATerm;
        period.p_DELIVERY_DATE_BEGIN = ABegin;
        period.p_DELIVERY_DATE_END = AEnd;
        period.p_D_P_TEXT = QStringLiteral("прежний текст");
        return std::make_unique<TFDeliveryPeriod>(nullptr, &header, settings.get(), session, methods, terms, period);
    }

    // The item is chosen by its data id, not its position; an id not in the box gives findData -1
    // and clears the choice.
    static void Choose(QComboBox *box, int AId) { box->setCurrentIndex(box->findData(AId)); }
};

TEST_F(DeliveryPeriodDialogTest, OpensWithTheServersWordingOfThePeriod)
{
    auto dlg = Open(1, 2);
    EXPECT_EQ(dlg->cbDeliveryMethod->currentData().toInt(), 1);
    EXPECT_EQ(dlg->cbDeliveryTerm->currentData().toInt(), 2);
    // Method 1 has three terms in the reference list, and only those are offered.
    EXPECT_EQ(dlg->cbDeliveryTerm->count(), 3); // only the terms of method 1
    EXPECT_TRUE(dlg->dtpDeliveryDateFrom->isHidden());
    EXPECT_TRUE(dlg->dtpDeliveryDateTo->isHidden());
    EXPECT_EQ(dlg->mDeliveryPeriod->toPlainText(),
              QStringLiteral("Поставка в течение срока с даты заключения договора, 30 календарных дней"));
    // Exactly one request on opening, and no message was shown.
    EXPECT_EQ(CallCount(kWording), 1);
    EXPECT_TRUE(dialogs.shown().empty());
    ExpectShownWhole(*dlg, QStringLiteral("delivery-period"));
}

// The calendar of a date picker names months and days in Russian on a machine whose locale is
// not Russian (the tests run with LANG=C).
TEST_F(DeliveryPeriodDialogTest, TheCalendarSpeaksRussian)
{
    auto dlg = Open(1, 1);
    Choose(dlg->cbDeliveryMethod, 2);
    QCalendarWidget *calendar = dlg->dtpDeliveryDateFrom->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    // A fixed month is shown so its name can be compared.
    calendar->setCurrentPage(2026, 12);
    const auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text().toLower(), QStringLiteral("декабрь"));
    const auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    QStringList names;
    // Row 0 of the calendar model holds the day names. Empty cells are skipped so only the seven
    // names are compared.
    for (int c = 0; c < days->model()->columnCount(); ++c) {
        const QString name = days->model()->index(0, c).data().toString();
        if (!name.isEmpty())
            names << name.toLower();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("пн"), QStringLiteral("вт"), QStringLiteral("ср"), QStringLiteral("чт"),
                                  QStringLiteral("пт"), QStringLiteral("сб"), QStringLiteral("вс")}));
    // The screenshot is saved only when ZT_SHOT_DIR is set.
    if (const QByteArray dir = qgetenv("ZT_SHOT_DIR"); !dir.isEmpty()) {
        calendar->resize(calendar->sizeHint());
        calendar->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/delivery_calendar.png"));
    }
}

TEST_F(DeliveryPeriodDialogTest, EveryChangeReloadsTheWordingAndTheSavedCopyIsWhatIsShown)
{
    auto dlg = Open(1, 1);
    ASSERT_EQ(CallCount(kWording), 1);

    Choose(dlg->cbDeliveryMethod, 2); // needs a start date; its only term needs an end date
    // The method change made one request, even though it also moved the term to 4.
    EXPECT_EQ(CallCount(kWording), 2);
    EXPECT_FALSE(dlg->dtpDeliveryDateFrom->isHidden());
    EXPECT_FALSE(dlg->dtpDeliveryDateTo->isHidden());
    EXPECT_EQ(dlg->cbDeliveryTerm->currentData().toInt(), 4);

    const QDate from = QDate::currentDate().addDays(10);
    const QDate to = QDate::currentDate().addDays(40);
    // Each date set through the picker makes its own request: 3, then 4.
    dlg->dtpDeliveryDateFrom->setDate(from);
    EXPECT_EQ(CallCount(kWording), 3);
    dlg->dtpDeliveryDateTo->setDate(to);
    EXPECT_EQ(CallCount(kWording), 4);
    const QString shown = dlg->mDeliveryPeriod->toPlainText();
    // The server's wording for method 2 ends with both dates as dd.MM.yyyy.
    EXPECT_EQ(shown, QStringLiteral("Поставка в период с указанной даты по указанную дату, в указанный период, с %1 по %2")
                         .arg(from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy"))));

    // The save passes its checks, so no message is shown, the dialog is accepted, and the saved
    // text is exactly the memo.
    dlg->btnSaveClick();
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const TDeliveryPeriod &saved = dlg->DelivPeriod();
    EXPECT_EQ(saved.p_DELIVERY_METHOD, 2);
    EXPECT_EQ(saved.p_STAT_TERM, 4);
    EXPECT_EQ(DateOf(saved.p_DELIVERY_DATE_BEGIN), from);
    EXPECT_EQ(DateOf(saved.p_DELIVERY_DATE_END), to);
    EXPECT_EQ(saved.p_D_P_TEXT, shown);

    // Back to a method without dates: the start date is hidden and stored as 0.
    Choose(dlg->cbDeliveryMethod, 3);
    EXPECT_TRUE(dlg->dtpDeliveryDateFrom->isHidden());
    EXPECT_TRUE(dlg->dtpDeliveryDateTo->isHidden());
    dlg->btnSaveClick();
    // Hidden dates are saved as 0, whatever the pickers last held.
    EXPECT_EQ(dlg->DelivPeriod().p_DELIVERY_DATE_BEGIN, 0.0);
    EXPECT_EQ(dlg->DelivPeriod().p_DELIVERY_DATE_END, 0.0);
    EXPECT_EQ(dlg->DelivPeriod().p_D_P_TEXT, QStringLiteral("Поставка равными партиями ежемесячно, в течение квартала"));
}

TEST_F(DeliveryPeriodDialogTest, SavingChecksTheInputs)
{
    const QDate today = QDate::currentDate();
    // Each case opens a new dialog with method 2 and term 4 and tries to save once.
    struct Case
    {
        const char *what;
        QDate from, to;
        QString message; // empty: saved
    };
    const Case cases[] = {
        {"the session's own day, equal dates (the session date has a time of day)", today, today, {}},
        {"start before the session", today.addDays(-1), today, QStringLiteral("Дата начала поставки должна быть больше даты проведения сессии")},
        {"end before the session", today, today.addDays(-1), QStringLiteral("Дата окончания поставки должна быть больше даты проведения сессии")},
        {"end before start", today.addDays(5), today.addDays(4), QStringLiteral("Дата окончания поставки должна быть больше даты начала поставки!")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        // Day turns a date into midnight of that day.
        auto dlg = Open(2, 4, Day(c.from), Day(c.to));
        // The wording must be present, so a refused save here comes from the date checks, not an
        // empty memo.
        ASSERT_FALSE(dlg->mDeliveryPeriod->toPlainText().isEmpty());
        dlg->btnSaveClick();
        if (c.message.isEmpty()) {
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_TRUE(dialogs.shown().empty());
        } else {
            EXPECT_NE(dlg->result(), QDialog::Accepted);
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_EQ(dialogs.shown()[0].text, c.message);
            EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("ZemoTrader"));
        }
    }
}

TEST_F(DeliveryPeriodDialogTest, AMethodWithoutTermsCannotBeSaved)
{
    // Method 9 has no rows in the terms list; its third field "True" is read as the flag that
    // shows the start date.
    methods << QStringLiteral("9") << QStringLiteral("по согласованию сторон") << QStringLiteral("True");
    auto dlg = Open(1, 1);
    Choose(dlg->cbDeliveryMethod, 9);
    EXPECT_EQ(dlg->cbDeliveryTerm->count(), 0);
    EXPECT_FALSE(dlg->dtpDeliveryDateFrom->isHidden()); // "True" as a flag
    EXPECT_TRUE(dlg->dtpDeliveryDateTo->isHidden());
    dialogs.clear();
    dlg->btnSaveClick();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    // With no term to choose, saving names the term field.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Необходимо заполнить поле \"Срок поставки:\"")});
}

TEST_F(DeliveryPeriodDialogTest, AFailedWordingEmptiesTheMemoAndBlocksSaving)
{
    // Covers a server error code, a SOAP fault and a dropped connection in turn. restore resets
    // the wording reply so Open still gets real text; only the later term change meets the
    // failure.
    for (const TWordingFailure &f : WordingFailures("Срок поставки не найден")) {
        SCOPED_TRACE(f.what);
        ex.restore(kWording);
        auto dlg = Open(1, 1);
        ASSERT_FALSE(dlg->mDeliveryPeriod->toPlainText().isEmpty());
        dialogs.clear();
        ex.on(kWording, f.reply);
        Choose(dlg->cbDeliveryTerm, 3); // no exception may leave the handler
        // The failure leaves the memo empty and one message captioned "ZemoTrader".
        EXPECT_TRUE(dlg->mDeliveryPeriod->toPlainText().isEmpty());
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("ZemoTrader"));
        EXPECT_FALSE(dialogs.shown()[0].text.isEmpty());
        dialogs.clear();
        dlg->btnSaveClick();
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        // An empty memo blocks the save with its own message.
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Текст срока поставки не сформирован.")});
    }
}

TEST_F(DeliveryPeriodDialogTest, APeriodWhoseMethodIsNotListedOpensEmptyWithoutAsking)
{
    // Method 77 is not listed, so the box shows nothing and no wording is requested. Saving then
    // asks for the start field.
    auto dlg = Open(77, 1);
    EXPECT_EQ(dlg->cbDeliveryMethod->currentIndex(), -1);
    EXPECT_EQ(CallCount(kWording), 0);
    EXPECT_TRUE(dialogs.shown().empty());
    dlg->btnSaveClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Необходимо заполнить поле \"Начало поставки:\"")});
    // The next change asks the server.
    Choose(dlg->cbDeliveryMethod, 1);
    EXPECT_EQ(CallCount(kWording), 1);
    EXPECT_FALSE(dlg->mDeliveryPeriod->toPlainText().isEmpty());
}

TEST_F(DeliveryPeriodDialogTest, TypingIntoADatePickerChangesNothing)
{
    // Method 2 with dates 3 and 9 days ahead, so both pickers are visible.
    auto dlg = Open(2, 4, Day(QDate::currentDate().addDays(3)), Day(QDate::currentDate().addDays(9)));
    const QDate before = dlg->dtpDeliveryDateFrom->date();
    const int calls = CallCount(kWording);
    dlg->show();
    dlg->dtpDeliveryDateFrom->setFocus();
    QTest::keyClick(dlg->dtpDeliveryDateFrom, Qt::Key_Up);
    QTest::keyClicks(dlg->dtpDeliveryDateFrom, QStringLiteral("01.01.2001"));
    // Neither an arrow key nor typed digits change the date or make a request.
    EXPECT_EQ(dlg->dtpDeliveryDateFrom->date(), before);
    EXPECT_EQ(CallCount(kWording), calls);
}

// The editor the views get: the saved copy on "Сохранить", nothing on "Выход".
TEST_F(DeliveryPeriodDialogTest, TheEditorReturnsTheSavedCopyOrNothing)
{
    // The editor reaches the reference lists through pointers to the fixture's own lists.
    TReferenceData refs;
    refs.DeliveryMethodList = &methods;
    refs.DeliveryTermList = &terms;
    TViewContext context;
    context.AppSettings = settings.get();
    context.SOAPHeader = &header;
    context.SessionData = &session;
    context.ReferenceData = &refs;
    const TDeliveryPeriodEditor edit = DeliveryPeriodDialogEditor(context, nullptr);

    TDeliveryPeriod period;
    period.p_DELIVERY_METHOD = 1;
    period.p_STAT_TERM = 1;
    // The modal driver presses the named button in the dialog that edit opens. Closing gives no
    // value; saving returns the copy with the server's wording for term 1.
    for (const char *button : {"btnClose", "btnSave"}) {
        SCOPED_TRACE(button);
        testsupport::TModalDriver driver;
        driver.click(button);
        const std::optional<TDeliveryPeriod> result = edit(period);
        EXPECT_TRUE(driver.allDone());
        if (QLatin1String(button) == QLatin1String("btnClose")) {
            EXPECT_FALSE(result.has_value());
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->p_STAT_TERM, 1);
            EXPECT_EQ(result->p_D_P_TEXT, QStringLiteral("Поставка в течение срока с даты заключения договора, 10 календарных дней"));
        }
    }
}

} // namespace
