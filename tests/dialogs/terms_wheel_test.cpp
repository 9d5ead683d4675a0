// The wheel over the terms dialogs: with the keyboard focus on a button, no list, size or date
// changes by the wheel turned over it, and the wording is not asked again; the focused editor
// changes by it.

#include "TermsDialogTestSupport.h"
#include "InputTestSupport.h"

#include "bids/dialogs/DeliveryPeriodDialog.h"
#include "bids/dialogs/PaymentConditionsDialog.h"
#include "ui/WheelRule.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace termstest;
using namespace inputtest;

namespace {

class TermsWheel : public TermsDialogFixture
{
protected:
    void SetUp() override
    {
        TermsDialogFixture::SetUp();
        InstallWheelRule();
    }

    // A button of the dialog holds the keyboard focus.
    static QWidget *FocusOnAButton(QWidget *ADialog)
    {
        for (QPushButton *b : ADialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->focusPolicy() != Qt::NoFocus) {
                b->setFocus();
                return b;
            }
        return nullptr;
    }

    // Turns the wheel down and up over every value editor the dialog shows, the focus on AFocus;
    // the editors whose value changed, or that took the focus.
    static QStringList Sweep(QWidget *ADialog, QWidget *AFocus)
    {
        QStringList out;
        for (QWidget *editor : ShownValueEditors(ADialog)) {
            const QString value = EditorValue(editor);
            for (const int notches : {-1, 1}) {
                TurnWheel(editor, notches);
                testsupport::drainEvents();
                if (EditorValue(editor) != value)
                    out << editor->objectName() + QStringLiteral(" changed to ") + EditorValue(editor);
                if (QApplication::focusWidget() != AFocus) {
                    out << editor->objectName() + QStringLiteral(" took the focus");
                    AFocus->setFocus();
                }
            }
        }
        return out;
    }
};

} // namespace

TEST_F(TermsWheel, PaymentConditions)
{
    TPaymentCondition c;
    c.p_DELIVERIES = 1;
    c.p_PREPAYMENT = 30;
    c.p_PREPAYMENT_MOMENT = 1;
    c.p_PREPAYMENT_TERM = -1;
    c.p_PREPAYMENT_DATE = Day(QDate::currentDate().addDays(5));
    c.p_DEFERRED_1 = 70;
    c.p_DEFERRED_MOMENT = 2;
    c.p_DEFERRED_TERM_1 = 30;
    TFPaymentConditions dlg(nullptr, &header, settings.get(), session, volumes, moments, conditions, c);
    ASSERT_TRUE(ShownActive(&dlg));
    QWidget *button = FocusOnAButton(&dlg);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_GE(ShownValueEditors(&dlg).size(), 3u);
    const QString wording = dlg.mPayCondition->toPlainText();
    const int asked = CallCount(QStringLiteral("GetPaymentConditionText"));
    const QStringList changed = Sweep(&dlg, button);
    EXPECT_TRUE(changed.isEmpty()) << changed.join(u'\n').toStdString();
    EXPECT_EQ(dlg.mPayCondition->toPlainText(), wording);
    EXPECT_EQ(CallCount(QStringLiteral("GetPaymentConditionText")), asked);

    dlg.nePrepayment->setFocus();
    TurnWheel(dlg.nePrepayment, 1);
    EXPECT_EQ(dlg.nePrepayment->value(), 31);
}

TEST_F(TermsWheel, DeliveryPeriod)
{
    TDeliveryPeriod p;
    p.p_DELIVERY_METHOD = 2;
    p.p_STAT_TERM = 4;
    p.p_DELIVERY_DATE_BEGIN = Day(QDate::currentDate().addDays(3));
    p.p_DELIVERY_DATE_END = Day(QDate::currentDate().addDays(9));
    TFDeliveryPeriod dlg(nullptr, &header, settings.get(), session, methods, terms, p);
    ASSERT_TRUE(ShownActive(&dlg));
    QWidget *button = FocusOnAButton(&dlg);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_GE(ShownValueEditors(&dlg).size(), 3u);
    const QString wording = dlg.mDeliveryPeriod->toPlainText();
    const QStringList changed = Sweep(&dlg, button);
    EXPECT_TRUE(changed.isEmpty()) << changed.join(u'\n').toStdString();
    EXPECT_EQ(dlg.mDeliveryPeriod->toPlainText(), wording);

    const QDate to = dlg.dtpDeliveryDateTo->date();
    dlg.dtpDeliveryDateTo->setFocus();
    TurnWheel(dlg.dtpDeliveryDateTo, 1);
    EXPECT_NE(dlg.dtpDeliveryDateTo->date(), to);
}
