/*
 * Edits a delivery period in a modal terms dialog: a method box, a term box filtered by the chosen
 * method, and two date pickers that appear only when the chosen method or term asks for a date.
 * The method and term lists are flat string lists read by fixed strides. The method list gives an
 * id, a name and a needs-date flag; the term list gives an id, a method id, a name and a
 * needs-date flag. Construction builds the controls, fills the methods, then replays the stored
 * period through the same change handlers a trader triggers, with FValuesSetted holding back the
 * server wording until the controls agree.
 */
#include "bids/dialogs/DeliveryPeriodDialog.h"

#include "bids/dialogs/TermsDataModules.h"
#include "core/kvrZTMisc.h"
#include "ui/ClientFormat.h"
#include "ui/PlainLabel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

TFDeliveryPeriod::TFDeliveryPeriod(QWidget *AOwner, TTraderHeader *ASoapHeader, TAppSettings *AAppSettings,
                                   const TSessionData &ASessionData, const QStringList &AMethods,
                                   const QStringList &ATerms, const TDeliveryPeriod &ADelivPeriod)
    : TTermsDialog(AOwner, "FDeliveryPeriod", QStringLiteral("Срок поставки")), FSessionData(ASessionData), FlstMethods(AMethods), FlstTerms(ATerms)
{
    // The copy starts from a reset period and takes only the five fields the dialog shows, so any
    // other field of the caller's period keeps its reset value.
    ResetDeliveryPeriod(FDelivPeriod);
    FDelivPeriod.p_STAT_TERM = ADelivPeriod.p_STAT_TERM;
    FDelivPeriod.p_DELIVERY_METHOD = ADelivPeriod.p_DELIVERY_METHOD;
    FDelivPeriod.p_DELIVERY_DATE_BEGIN = ADelivPeriod.p_DELIVERY_DATE_BEGIN;
    FDelivPeriod.p_DELIVERY_DATE_END = ADelivPeriod.p_DELIVERY_DATE_END;
    FDelivPeriod.p_D_P_TEXT = ADelivPeriod.p_D_P_TEXT;

    // The data module words the period; its first callback does nothing, and its second shows an
    // exception's message in the dialog's error display rather than letting it escape.
    FDeliveryPeriodDataModule = std::make_unique<TDeliveryPeriodDataModule>(
        ASoapHeader, AAppSettings, [] {}, [this](const std::exception &e) { DisplayError(ExceptionMessage(std::make_exception_ptr(e))); });

    BuildControls();
    FillMethods();
    ShowPeriod();
    // Set again here because ShowPeriod returns early, with the flag still false, when the stored
    // method is not in the list; from here on every change rewords the period.
    FValuesSetted = true;
}

TFDeliveryPeriod::~TFDeliveryPeriod() = default;

void TFDeliveryPeriod::BuildControls()
{
    lblDeliveryMethod = MakeLabel(this, "lblDeliveryMethod", QStringLiteral("Начало поставки:"));
    cbDeliveryMethod = new QComboBox(this);
    cbDeliveryMethod->setObjectName(QStringLiteral("cbDeliveryMethod"));
    lblDeliveryDateFrom = MakeLabel(this, "lblDeliveryDateFrom", QStringLiteral("Дата начала поставки:"));
    dtpDeliveryDateFrom = MakeDatePicker(this, "dtpDeliveryDateFrom");
    lblDeliveryTerm = MakeLabel(this, "lblDeliveryTerm", QStringLiteral("Срок поставки:"));
    cbDeliveryTerm = new QComboBox(this);
    cbDeliveryTerm->setObjectName(QStringLiteral("cbDeliveryTerm"));
    lblDeliveryDateTo = MakeLabel(this, "lblDeliveryDateTo", QStringLiteral("Дата окончания поставки:"));
    dtpDeliveryDateTo = MakeDatePicker(this, "dtpDeliveryDateTo");
    for (QComboBox *box : {cbDeliveryMethod, cbDeliveryTerm}) {
        // The method names are long: the box is as wide as its longest item.
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    mDeliveryPeriod = MakeWordingText("mDeliveryPeriod");
    QHBoxLayout *buttons = MakeButtons();

    auto *grid = new QGridLayout;
    grid->addWidget(lblDeliveryMethod, 0, 0);
    grid->addWidget(cbDeliveryMethod, 0, 1);
    grid->addWidget(lblDeliveryDateFrom, 0, 2);
    grid->addWidget(dtpDeliveryDateFrom, 0, 3);
    grid->addWidget(lblDeliveryTerm, 1, 0);
    grid->addWidget(cbDeliveryTerm, 1, 1);
    grid->addWidget(lblDeliveryDateTo, 1, 2);
    grid->addWidget(dtpDeliveryDateTo, 1, 3);
    grid->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(mDeliveryPeriod, 1);
    layout->addLayout(buttons);
    resize(615, 177);

    // The dates start hidden and the handlers show each one when its choice asks for a date. Store
    // and Validate test isHidden, which reflects only these explicit calls, so they give the same
    // answer before the dialog is shown.
    for (QWidget *w : {static_cast<QWidget *>(lblDeliveryDateFrom), static_cast<QWidget *>(dtpDeliveryDateFrom),
                       static_cast<QWidget *>(lblDeliveryDateTo), static_cast<QWidget *>(dtpDeliveryDateTo)})
        w->setHidden(true);
    // A date is chosen only in the drop-down calendar: every key pressed in a picker is dropped.
    for (QDateEdit *picker : {dtpDeliveryDateFrom, dtpDeliveryDateTo}) {
        picker->installEventFilter(this);
        // A date edit's children, such as its line edit, receive key events too, so each is
        // filtered as well; only children that exist at this point are covered.
        for (QObject *child : picker->children())
            child->installEventFilter(this);
    }

    // Every handler reports its failure in the dialog's own box; nothing reaches the event loop.
    const TExceptionHandler display = DisplayHandler();
    GuardedConnect(cbDeliveryMethod, &QComboBox::currentIndexChanged, this, [this] { cbDeliveryMethodChange(); }, display);
    GuardedConnect(cbDeliveryTerm, &QComboBox::currentIndexChanged, this, [this] { cbDeliveryTermChange(); }, display);
    GuardedConnect(dtpDeliveryDateFrom, &QDateEdit::dateChanged, this, [this] { RefreshPeriodText(); }, display);
    GuardedConnect(dtpDeliveryDateTo, &QDateEdit::dateChanged, this, [this] { RefreshPeriodText(); }, display);
}

bool TFDeliveryPeriod::eventFilter(QObject *watched, QEvent *event)
{
    // Swallowing ShortcutOverride as well keeps shortcut keys from acting while a picker has
    // focus; any other event goes on to normal filtering.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
        || event->type() == QEvent::ShortcutOverride)
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFDeliveryPeriod::FillMethods()
{
    // Blocked so that clearing and refilling do not run cbDeliveryMethodChange with a half-built
    // list.
    const QSignalBlocker block(cbDeliveryMethod);
    cbDeliveryMethod->clear();
    // Each entry is one stride of the flat list: the id at i, the name at i+1 and the needs-date
    // flag at i+2. The loop stops before a trailing entry that lacks its flag. The id becomes the
    // item's data for SelectId and SelectedId.
    for (qsizetype i = 0; i + 2 < FlstMethods.size(); i += DeliveryMethodListStride)
        cbDeliveryMethod->addItem(FlstMethods[i + 1], StrToInt(FlstMethods[i]));
    // No method starts selected; ShowPeriod selects the stored one.
    cbDeliveryMethod->setCurrentIndex(-1);
    const QSignalBlocker blockFrom(dtpDeliveryDateFrom);
    const QSignalBlocker blockTo(dtpDeliveryDateTo);
    // Today's date is what a picker keeps when the stored period has no date for it.
    dtpDeliveryDateFrom->setDate(QDate::currentDate());
    dtpDeliveryDateTo->setDate(QDate::currentDate());
}

bool TFDeliveryPeriod::MethodNeedsDate() const
{
    // Finds the selected method's entry by its id as text and returns its flag; a method that is
    // not in the list asks for no date.
    const QString id = QString::number(SelectedId(cbDeliveryMethod));
    for (qsizetype i = 0; i + 2 < FlstMethods.size(); i += DeliveryMethodListStride)
        if (FlstMethods[i] == id)
            return ReferenceFlag(FlstMethods[i + 2]);
    return false;
}

bool TFDeliveryPeriod::TermNeedsDate() const
{
    // The same lookup over the term list, whose entries carry the flag one place later, at i+3.
    const QString id = QString::number(SelectedId(cbDeliveryTerm));
    for (qsizetype i = 0; i + 3 < FlstTerms.size(); i += DeliveryTermListStride)
        if (FlstTerms[i] == id)
            return ReferenceFlag(FlstTerms[i + 3]);
    return false;
}

void TFDeliveryPeriod::FillTerms()
{
    {
        // Blocked while it is refilled, so no term handler runs on a partial list; the visibility
        // that handler would set is applied just below instead.
        const QSignalBlocker block(cbDeliveryTerm);
        cbDeliveryTerm->clear();
        const QString method = QString::number(SelectedId(cbDeliveryMethod));
        // Only terms whose method id at i+1 equals the selected method are offered. Example: with
        // method 2 selected, an entry whose second field is "2" is added under its name at i+2.
        for (qsizetype i = 0; i + 3 < FlstTerms.size(); i += DeliveryTermListStride)
            if (FlstTerms[i + 1] == method)
                cbDeliveryTerm->addItem(FlstTerms[i + 2], StrToInt(FlstTerms[i]));
        // The first offered term is preselected; with none offered the box stays empty and
        // Validate asks for a term.
        if (cbDeliveryTerm->count() > 0)
            cbDeliveryTerm->setCurrentIndex(0);
    }
    // The end date shows only when a term is offered and that term asks for a date.
    const bool shown = cbDeliveryTerm->count() > 0 && TermNeedsDate();
    lblDeliveryDateTo->setVisible(shown);
    dtpDeliveryDateTo->setVisible(shown);
}

void TFDeliveryPeriod::cbDeliveryMethodChange()
{
    // An empty method list has nothing to ask for, so the start date is hidden and no terms are
    // filled.
    if (cbDeliveryMethod->count() == 0) {
        lblDeliveryDateFrom->setVisible(false);
        dtpDeliveryDateFrom->setVisible(false);
        return;
    }
    const bool shown = MethodNeedsDate();
    lblDeliveryDateFrom->setVisible(shown);
    dtpDeliveryDateFrom->setVisible(shown);
    // The term list depends on the method, so it is rebuilt on each method change before the
    // wording is refreshed for the new pair.
    FillTerms();
    RefreshPeriodText();
}

void TFDeliveryPeriod::cbDeliveryTermChange()
{
    if (cbDeliveryTerm->count() == 0) {
        lblDeliveryDateTo->setVisible(false);
        dtpDeliveryDateTo->setVisible(false);
        return;
    }
    const bool shown = TermNeedsDate();
    lblDeliveryDateTo->setVisible(shown);
    dtpDeliveryDateTo->setVisible(shown);
    RefreshPeriodText();
}

void TFDeliveryPeriod::ShowPeriod()
{
    // Cleared so that the handlers called below fill lists and set visibility without asking for
    // wording at each step.
    FValuesSetted = false;
    try {
        {
            const QSignalBlocker block(cbDeliveryMethod);
            SelectId(cbDeliveryMethod, FDelivPeriod.p_DELIVERY_METHOD);
        }
        // A method the list does not hold: nothing is selected, and nothing is asked.
        if (cbDeliveryMethod->currentIndex() < 0)
            return;
        // Called directly because the selection above was made with signals blocked. It sets the
        // start date's visibility and fills the terms for this method.
        cbDeliveryMethodChange();
        {
            const QSignalBlocker block(cbDeliveryTerm);
            // The term is selected only after the terms are filled, because the list holds only
            // the chosen method's terms.
            SelectId(cbDeliveryTerm, FDelivPeriod.p_STAT_TERM);
        }
        cbDeliveryTermChange();
        const QSignalBlocker blockFrom(dtpDeliveryDateFrom);
        const QSignalBlocker blockTo(dtpDeliveryDateTo);
        // A zero date means none was stored; the picker then keeps today's date from FillMethods.
        if (FDelivPeriod.p_DELIVERY_DATE_BEGIN > 0)
            dtpDeliveryDateFrom->setDate(DateOf(FDelivPeriod.p_DELIVERY_DATE_BEGIN));
        if (FDelivPeriod.p_DELIVERY_DATE_END > 0)
            dtpDeliveryDateTo->setDate(DateOf(FDelivPeriod.p_DELIVERY_DATE_END));
        FValuesSetted = true;
    } catch (...) {
        // A period the lists cannot show opens as far as it got; the next change asks again.
        return;
    }
    // The wording is asked for once, after every control holds the stored values.
    RefreshPeriodText();
}

void TFDeliveryPeriod::Store()
{
    FDelivPeriod.p_DELIVERY_METHOD = SelectedId(cbDeliveryMethod);
    FDelivPeriod.p_STAT_TERM = SelectedId(cbDeliveryTerm);
    // A hidden picker stores 0 for no date; a shown one stores the start of the chosen day.
    FDelivPeriod.p_DELIVERY_DATE_BEGIN =
        dtpDeliveryDateFrom->isHidden() ? 0.0 : QDateTimeToDateTime(dtpDeliveryDateFrom->date().startOfDay());
    FDelivPeriod.p_DELIVERY_DATE_END =
        dtpDeliveryDateTo->isHidden() ? 0.0 : QDateTimeToDateTime(dtpDeliveryDateTo->date().startOfDay());
    FDelivPeriod.p_D_P_TEXT = mDeliveryPeriod->toPlainText();
}

void TFDeliveryPeriod::RefreshPeriodText()
{
    if (!FValuesSetted)
        return;
    RefreshWording(mDeliveryPeriod, [this] { return FDeliveryPeriodDataModule->GetDeliveryPeriodString(FDelivPeriod); });
}

QString TFDeliveryPeriod::Validate() const
{
    const QString fill = QStringLiteral("Необходимо заполнить поле \"%1\"");
    // Checks run in order and the first failure is returned; an empty result lets the period be
    // saved.
    if (cbDeliveryMethod->currentText().isEmpty())
        return fill.arg(lblDeliveryMethod->text());
    if (cbDeliveryTerm->currentText().isEmpty())
        return fill.arg(lblDeliveryTerm->text());
    // Calendar days: the session's date may carry a time of day.
    const QDate session = DateOf(FSessionData.s_Date_Reg);
    // A date on the session's own day passes. With a session on the 10th, a start on the 10th is
    // accepted and a start on the 9th is refused.
    if (!dtpDeliveryDateFrom->isHidden() && dtpDeliveryDateFrom->date() < session)
        return QStringLiteral("Дата начала поставки должна быть больше даты проведения сессии");
    if (!dtpDeliveryDateTo->isHidden() && dtpDeliveryDateTo->date() < session)
        return QStringLiteral("Дата окончания поставки должна быть больше даты проведения сессии");
    // The order of the two dates is checked only when both are shown.
    if (!dtpDeliveryDateFrom->isHidden() && !dtpDeliveryDateTo->isHidden()
        && dtpDeliveryDateTo->date() < dtpDeliveryDateFrom->date())
        return QStringLiteral("Дата окончания поставки должна быть больше даты начала поставки!");
    if (mDeliveryPeriod->toPlainText().isEmpty())
        return QStringLiteral("Текст срока поставки не сформирован.");
    return {};
}
