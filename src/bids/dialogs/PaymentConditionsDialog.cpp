/*
 * Edits a payment condition as a prepayment part and a deferral part whose sizes must add up to
 * 100 percent. The volume and a prepayment kind derived from the prepayment size filter a flat
 * conditions list to the prepayment moments on offer. The chosen prepayment moment then filters
 * the deferral moments. Each moment's flag in the moments list decides whether its part takes a
 * term in bank days or a date. Construction fills the volumes and replays the stored condition
 * through the same handlers, while FValuesSetted and FWordingWithheld decide when the server is
 * asked to word the condition.
 */
#include "bids/dialogs/PaymentConditionsDialog.h"

#include "bids/dialogs/TermsDataModules.h"
#include "bids/dialogs/TypedNumber.h"
#include "core/kvrZTMisc.h"
#include "ui/ClientFormat.h"
#include "ui/PlainLabel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The only unit the term unit boxes offer.
const QString kBankDays = QStringLiteral("банковских дней");

// An entry's identifier text read as an integer, -1 when empty.
int IdOrNone(const QString &text)
{
    // Example: " 7 " gives 7 and a blank text gives -1, so a blank id still compares as a number.
    return text.trimmed().isEmpty() ? -1 : StrToInt(text.trimmed());
}

// A term edit's value in whole days; an empty edit, or one that holds no whole number, is 0 (the
// checks refuse it before anything is saved).
int TermValue(const QLineEdit *edit)
{
    const TTypedNumber n = ReadTypedNumber(edit->text(), {QString(), 0, std::nullopt, std::nullopt});
    // Example: "12" gives 12, while "-5" or a text that does not read as a number gives 0.
    return n.ok && n.value >= 0 && n.value <= 1e9 ? int(n.value) : 0;
}

// A term takes what is typed as it stands: a keystroke refused by the edit would change the
// number silently (10000 would read 1000). The bound is checked when the terms are saved.
QLineEdit *MakeTermEdit(QWidget *parent, const char *name, int maximum)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The maximum is kept as a dynamic property, and Validate reads it back to bound the typed
    // term.
    edit->setProperty("maximum", maximum);
    return edit;
}

// The size in percent keeps a number out of 0..100 as typed (a spin box would drop the keystroke,
// so 150 read 15) and refuses it, with the reason, when the trader leaves the box or presses
// Enter; its value stays the last one it could take meanwhile.
class TPercentSpin : public QSpinBox
{
public:
    TPercentSpin(QWidget *AParent, QString AName, std::function<void(const QString &)> ATell)
        : QSpinBox(AParent), m_name(std::move(AName)), m_tell(std::move(ATell))
    {
    }
    // The text as typed (a text the box can't take as its value too).
    QLineEdit *Editor() const { return lineEdit(); }
    // Why the text typed can't be the size; empty when it can.
    QString Problem() const
    {
        QString t = text();
        int pos = 0;
        // A text the spin box accepts as it stands has no problem. For any other text, the
        // typed-number reader is given the box's name and range and supplies the message.
        if (QSpinBox::validate(t, pos) == QValidator::Acceptable)
            return {};
        const TTypedNumber n = ReadTypedNumber(t, {m_name, 0, double(minimum()), double(maximum())});
        return n.ok ? QString() : n.message;
    }

protected:
    QValidator::State validate(QString &AText, int &APos) const override
    {
        // Turning Invalid into Intermediate keeps every keystroke in the text, so an out-of-range
        // number stays visible until it is refused.
        const QValidator::State s = QSpinBox::validate(AText, APos);
        return s == QValidator::Invalid ? QValidator::Intermediate : s;
    }
    void keyPressEvent(QKeyEvent *AEvent) override
    {
        // Enter with a size the box cannot take stops here and never reaches the base handler.
        if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && Refused())
            return;
        QSpinBox::keyPressEvent(AEvent);
    }
    void focusOutEvent(QFocusEvent *AEvent) override
    {
        // Left for another window or a menu, the text waits as it is; within the dialog it is
        // refused at once.
        if (!Problem().isEmpty()) {
            if (AEvent->reason() != Qt::ActiveWindowFocusReason && AEvent->reason() != Qt::PopupFocusReason)
                Refused();
            return;
        }
        // Only a text the box can take reaches the base handler, which would otherwise settle the
        // typed text to the box's last value.
        QSpinBox::focusOutEvent(AEvent);
    }

private:
    bool Refused()
    {
        // Showing the message moves focus, which brings a focus-out back here. The flag makes that
        // nested call count as a refusal without showing a second message.
        if (m_telling)
            return true;
        const QString problem = Problem();
        if (problem.isEmpty())
            return false;
        m_telling = true;
        m_tell(problem);
        m_telling = false;
        // Focus goes back to the box, so the trader corrects the size where it was typed.
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    QString m_name;
    std::function<void(const QString &)> m_tell;
    bool m_telling = false;
};

QComboBox *MakeCombo(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Sized to about 16 characters whatever its items, so long moment names do not widen the
    // dialog.
    box->setMinimumContentsLength(16);
    return box;
}

QComboBox *MakeUnitBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItem(kBankDays);
    // The unit box only labels the term and is never a choice.
    box->setEnabled(false);
    return box;
}

} // namespace

TFPaymentConditions::TFPaymentConditions(QWidget *AOwner, TTraderHeader *ASoapHeader, TAppSettings *AAppSettings,
                                         const TSessionData &ASessionData, const QStringList &AVolumes,
                                         const QStringList &AMoments, const QStringList &AConditions,
                                         const TPaymentCondition &APaymentCondition)
    : TTermsDialog(AOwner, "FPaymentConditions", QStringLiteral("Условия оплаты")), FSessionData(ASessionData), FlstMoments(AMoments), FlstVolumes(AVolumes),
      FlstConditions(AConditions)
{
    // A reset condition takes only the fields listed here; any other field keeps its reset value.
    ResetPaymentCondition(FPayCondition);
    const TPaymentCondition &c = APaymentCondition;
    FPayCondition.p_ID_GOOD = c.p_ID_GOOD;
    FPayCondition.p_DELIVERIES = c.p_DELIVERIES;
    FPayCondition.p_PREPAYMENT = c.p_PREPAYMENT;
    FPayCondition.p_PREPAYMENT_TERM = c.p_PREPAYMENT_TERM;
    FPayCondition.p_PREPAYMENT_MOMENT = c.p_PREPAYMENT_MOMENT;
    FPayCondition.p_PREPAYMENT_DAY = c.p_PREPAYMENT_DAY;
    FPayCondition.p_PREPAYMENT_DATE = c.p_PREPAYMENT_DATE;
    FPayCondition.p_DEFERRED_1 = c.p_DEFERRED_1;
    FPayCondition.p_DEFERRED_TERM_1 = c.p_DEFERRED_TERM_1;
    FPayCondition.p_DEFERRED_MOMENT = c.p_DEFERRED_MOMENT;
    FPayCondition.p_DEFERRED_DAY = c.p_DEFERRED_DAY;
    FPayCondition.p_DEFERRED_DATE = c.p_DEFERRED_DATE;
    FPayCondition.p_P_C_TEXT = c.p_P_C_TEXT;

    FPaymentConditionsDataModule = std::make_unique<TPaymentConditionsDataModule>(
        ASoapHeader, AAppSettings, [] {}, [this](const std::exception &e) { DisplayError(ExceptionMessage(std::make_exception_ptr(e))); });

    // FValuesSetted stays false through filling and replay, and ShowCondition sets it once every
    // control holds the stored values.
    BuildControls();
    FillVolumes();
    ShowCondition();
}

TFPaymentConditions::~TFPaymentConditions() = default;

void TFPaymentConditions::BuildControls()
{
    lblDeliveryValue = MakeLabel(this, "lblDeliveryValue", QStringLiteral("Объём поставки:"));
    cbDeliveryValue = MakeCombo(this, "cbDeliveryValue");

    gbPrepayment = new QGroupBox(QStringLiteral("Предоплата"), this);
    gbPrepayment->setObjectName(QStringLiteral("gbPrepayment"));
    nePrepayment = new TPercentSpin(gbPrepayment, QStringLiteral("Размер предоплаты"), [this](const QString &AProblem) {
        DisplayError(AProblem);
    });
    nePrepayment->setObjectName(QStringLiteral("nePrepayment"));
    nePrepayment->setRange(0, 100);
    // The box starts at full prepayment; ShowCondition replaces this with the stored size.
    nePrepayment->setValue(100);
    nePrepaymentPeriod = MakeTermEdit(gbPrepayment, "nePrepaymentPeriod", 10000);
    cbPrepaymentPeriod = MakeUnitBox(gbPrepayment, "cbPrepaymentPeriod");
    cbPrepaymentMoment = MakeCombo(gbPrepayment, "cbPrepaymentMoment");
    dtpPrepaymentDate = MakeDatePicker(gbPrepayment, "dtpPrepaymentDate");
    dtpPrepaymentDate->setHidden(true);

    gbDelay = new QGroupBox(QStringLiteral("Отсрочка"), this);
    gbDelay->setObjectName(QStringLiteral("gbDelay"));
    // The deferral size is never typed: nePrepaymentChange sets it to what the prepayment leaves
    // of 100.
    neDelay = new QSpinBox(gbDelay);
    neDelay->setObjectName(QStringLiteral("neDelay"));
    neDelay->setRange(0, 100);
    neDelay->setEnabled(false);
    // The deferral's term and moment start disabled; nePrepaymentChange and the moment fillers
    // enable them when there is a deferral and a choice.
    neDelayPeriod = MakeTermEdit(gbDelay, "neDelayPeriod", 1000);
    neDelayPeriod->setEnabled(false);
    cbDelayPeriod = MakeUnitBox(gbDelay, "cbDelayPeriod");
    cbDelayMoment = MakeCombo(gbDelay, "cbDelayMoment");
    cbDelayMoment->setEnabled(false);
    dtpDelayDate = MakeDatePicker(gbDelay, "dtpDelayDate");
    dtpDelayDate->setHidden(true);

    // One group's grid: size, then the term (or the date in its place), then the moment.
    const auto fillGroup = [](QGroupBox *group, const char *prefix, QSpinBox *size, QLineEdit *term,
                              QComboBox *unit, QDateEdit *date, QComboBox *moment) {
        auto *grid = new QGridLayout(group);
        grid->addWidget(MakeLabel(group, (QByteArray("lbl") + prefix).constData(), QStringLiteral("Размер, %")), 0, 0);
        grid->addWidget(size, 0, 1);
        grid->addWidget(MakeLabel(group, (QByteArray("lbl") + prefix + "Period").constData(), QStringLiteral("Срок")), 1, 0);
        auto *termRow = new QHBoxLayout;
        termRow->addWidget(term);
        termRow->addWidget(unit, 1);
        termRow->addWidget(date, 1);
        grid->addLayout(termRow, 1, 1);
        grid->addWidget(MakeLabel(group, (QByteArray("lbl") + prefix + "Moment").constData(), QStringLiteral("Момент")), 2, 0);
        grid->addWidget(moment, 2, 1);
        grid->setColumnStretch(1, 1);
    };
    fillGroup(gbPrepayment, "Prepayment", nePrepayment, nePrepaymentPeriod, cbPrepaymentPeriod, dtpPrepaymentDate,
              cbPrepaymentMoment);
    fillGroup(gbDelay, "Delay", neDelay, neDelayPeriod, cbDelayPeriod, dtpDelayDate, cbDelayMoment);

    mPayCondition = MakeWordingText("mPayCondition");
    QHBoxLayout *buttons = MakeButtons();
    // Save takes focus as soon as the pointer enters it. The percent box therefore loses focus
    // first, and a size it cannot take is refused, with its message, before the click.
    btnSave->installEventFilter(this);

    auto *volumeRow = new QHBoxLayout;
    volumeRow->addWidget(lblDeliveryValue);
    volumeRow->addWidget(cbDeliveryValue, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(volumeRow);
    layout->addWidget(gbPrepayment);
    layout->addWidget(gbDelay);
    layout->addWidget(mPayCondition, 1);
    layout->addLayout(buttons);
    resize(396, 320);

    // Every handler reports its failure in the dialog's own box; nothing reaches the event loop.
    const TExceptionHandler display = DisplayHandler();
    GuardedConnect(cbDeliveryValue, &QComboBox::currentIndexChanged, this, [this] { cbDeliveryValueChange(); }, display);
    GuardedConnect(nePrepayment, &QSpinBox::valueChanged, this, [this] { nePrepaymentChange(); }, display);
    // A size typed out of range leaves the box's last value in place: the terms are not worded
    // with it. Once the text is a size again, they are worded afresh (the value may be the one
    // the box kept, so no change of the value says so).
    GuardedConnect(static_cast<TPercentSpin *>(nePrepayment)->Editor(), &QLineEdit::textChanged, this, [this] {
        const bool outOfRange = !static_cast<const TPercentSpin *>(nePrepayment)->Problem().isEmpty();
        if (outOfRange) {
            FWordingWithheld = true;
            mPayCondition->clear();
        } else if (FWordingWithheld) {
            FWordingWithheld = false;
            RefreshConditionText();
        }
    }, display);
    GuardedConnect(cbPrepaymentMoment, &QComboBox::currentIndexChanged, this, [this] { cbPrepaymentMomentChange(); }, display);
    GuardedConnect(cbDelayMoment, &QComboBox::currentIndexChanged, this, [this] { cbDelayMomentChange(); }, display);
    GuardedConnect(nePrepaymentPeriod, &QLineEdit::textChanged, this, [this] { RefreshConditionText(); }, display);
    GuardedConnect(neDelayPeriod, &QLineEdit::textChanged, this, [this] { RefreshConditionText(); }, display);
    GuardedConnect(dtpPrepaymentDate, &QDateEdit::dateChanged, this, [this] { RefreshConditionText(); }, display);
    GuardedConnect(dtpDelayDate, &QDateEdit::dateChanged, this, [this] { RefreshConditionText(); }, display);
}

bool TFPaymentConditions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == btnSave && event->type() == QEvent::Enter)
        btnSave->setFocus(Qt::MouseFocusReason);
    return QDialog::eventFilter(watched, event);
}

void TFPaymentConditions::FillVolumes()
{
    const QSignalBlocker block(cbDeliveryValue);
    cbDeliveryValue->clear();
    // Each volume entry gives its id at i and its name at i+1; the id becomes the item's data.
    for (qsizetype i = 0; i + 1 < FlstVolumes.size(); i += VolumeListStride)
        cbDeliveryValue->addItem(FlstVolumes[i + 1], StrToInt(FlstVolumes[i]));
    // No volume starts selected; ShowCondition selects the stored one.
    cbDeliveryValue->setCurrentIndex(-1);
}

int TFPaymentConditions::PrepaymentKind() const
{
    const int size = nePrepayment->value();
    // Example: 100 gives kind 1, 40 gives kind 2 and 0 gives kind 3. The kind is matched as text
    // against the third field of each condition entry.
    return size == 100 ? 1 : size > 0 ? 2 : 3;
}

static QString MomentName(const QStringList &moments, const QString &id)
{
    // Moment entries give the id at i, the name at i+1 and the term flag at i+2; an unknown id
    // gets an empty name.
    for (qsizetype i = 0; i + 2 < moments.size(); i += PaymentMomentListStride)
        if (moments[i] == id)
            return moments[i + 1];
    return {};
}

void TFPaymentConditions::FillPrepaymentMoments()
{
    {
        // Both boxes are cleared with signals blocked so neither moment handler runs on a
        // half-built list; FillDeferralMoments below rebuilds the deferral list.
        const QSignalBlocker blockPre(cbPrepaymentMoment);
        const QSignalBlocker blockDelay(cbDelayMoment);
        cbPrepaymentMoment->clear();
        cbDelayMoment->clear();
        // No volume chosen (a bid without a condition): nothing is offered until one is.
        const int volume = SelectedId(cbDeliveryValue);
        if (volume >= 0) {
            const QString volumeText = QString::number(volume);
            const QString kind = QString::number(PrepaymentKind());
            // A condition entry gives the volume at i+1, the prepayment kind at i+2, the
            // prepayment moment at i+3 and the deferral moment at i+4. It offers its prepayment
            // moment when the volume and kind match and that moment is not blank.
            for (qsizetype i = 0; i + 4 < FlstConditions.size(); i += PaymentConditionListStride) {
                const QString &moment = FlstConditions[i + 3];
                if (FlstConditions[i + 1].trimmed() == volumeText && FlstConditions[i + 2].trimmed() == kind
                    && !moment.trimmed().isEmpty())
                    cbPrepaymentMoment->addItem(MomentName(FlstMoments, moment), IdOrNone(moment));
            }
        }
        if (cbPrepaymentMoment->count() > 0)
            cbPrepaymentMoment->setCurrentIndex(0);
        // A single offered moment is shown but cannot be changed; the box is enabled only when
        // there is a real choice.
        cbPrepaymentMoment->setEnabled(cbPrepaymentMoment->count() > 1);
    }
    FillDeferralMoments();
}

void TFPaymentConditions::FillDeferralMoments()
{
    const QSignalBlocker block(cbDelayMoment);
    cbDelayMoment->clear();
    const int volume = SelectedId(cbDeliveryValue);
    if (volume >= 0) {
        const QString volumeText = QString::number(volume);
        const QString kind = QString::number(PrepaymentKind());
        const int prepaymentMoment = SelectedId(cbPrepaymentMoment);
        // Deferral moments come only from entries that also match the selected prepayment moment.
        // IdOrNone turns a blank prepayment moment into -1 so it compares as a number.
        for (qsizetype i = 0; i + 4 < FlstConditions.size(); i += PaymentConditionListStride) {
            const QString &moment = FlstConditions[i + 4];
            if (FlstConditions[i + 1].trimmed() == volumeText && FlstConditions[i + 2].trimmed() == kind
                && IdOrNone(FlstConditions[i + 3]) == prepaymentMoment && !moment.trimmed().isEmpty())
                cbDelayMoment->addItem(MomentName(FlstMoments, moment), IdOrNone(moment));
        }
    }
    if (cbDelayMoment->count() > 0)
        cbDelayMoment->setCurrentIndex(0);
    cbDelayMoment->setEnabled(cbDelayMoment->count() > 1);
}

bool TFPaymentConditions::MomentHasPeriod(int AMoment) const
{
    const QString id = QString::number(AMoment);
    for (qsizetype i = 0; i + 2 < FlstMoments.size(); i += PaymentMomentListStride)
        if (FlstMoments[i] == id)
            return StrToInt(FlstMoments[i + 2]) == 1;
    // A moment missing from the list is treated as taking a term.
    return true;
}

void TFPaymentConditions::ApplyPeriodVisibility()
{
    // A part whose size is 0 keeps its controls as they were; only a part in use switches between
    // term and date.
    if (nePrepayment->value() > 0) {
        const bool term = MomentHasPeriod(SelectedId(cbPrepaymentMoment));
        nePrepaymentPeriod->setVisible(term);
        cbPrepaymentPeriod->setVisible(term);
        // The term and its unit show together and the date takes their place, which is why Store
        // reads the unit's visibility as the term's.
        dtpPrepaymentDate->setVisible(!term);
    }
    if (neDelay->value() > 0) {
        const bool term = MomentHasPeriod(SelectedId(cbDelayMoment));
        neDelayPeriod->setVisible(term);
        cbDelayPeriod->setVisible(term);
        dtpDelayDate->setVisible(!term);
    }
}

bool TFPaymentConditions::CheckMomentsOffered()
{
    // The condition can be set when either part offers a moment.
    if (!cbPrepaymentMoment->currentText().isEmpty() || !cbDelayMoment->currentText().isEmpty())
        return true;
    // Said for a trader's change; while the dialog opens the empty boxes speak for themselves.
    if (FValuesSetted)
        DisplayError(QStringLiteral("Невозможно установить данное условие оплаты"));
    return false;
}

void TFPaymentConditions::nePrepaymentChange()
{
    const int prepayment = nePrepayment->value();
    {
        const QSignalBlocker block(neDelay);
        // Example: a prepayment of 30 sets the deferral to 70, and a prepayment of 100 sets it to
        // 0. Blocked so the deferral box's own signal does not fire.
        neDelay->setValue(100 - prepayment);
    }
    const auto enableTerm = [](QLineEdit *term, QDateEdit *date, bool enabled) {
        // Disabling a term that was enabled resets its text to 0 without a signal, so the old
        // value neither rewords the condition nor reaches Store. A term that is already disabled
        // keeps its text.
        if (!enabled && term->isEnabled()) {
            const QSignalBlocker block(term);
            term->setText(QStringLiteral("0"));
        }
        term->setEnabled(enabled);
        date->setEnabled(enabled);
    };
    enableTerm(nePrepaymentPeriod, dtpPrepaymentDate, prepayment > 0);
    // With full prepayment, the deferral's term and date are disabled; with no prepayment, the
    // prepayment's are.
    enableTerm(neDelayPeriod, dtpDelayDate, neDelay->value() > 0);
    FillPrepaymentMoments();
    // When no moment is offered, visibility and wording stay as they were and the error stands.
    if (!CheckMomentsOffered())
        return;
    ApplyPeriodVisibility();
    RefreshConditionText();
}

void TFPaymentConditions::cbDeliveryValueChange()
{
    FillPrepaymentMoments();
    if (!CheckMomentsOffered())
        return;
    ApplyPeriodVisibility();
    RefreshConditionText();
}

void TFPaymentConditions::cbPrepaymentMomentChange()
{
    // The deferral moments depend on the prepayment moment, so they are refilled before visibility
    // is applied.
    FillDeferralMoments();
    ApplyPeriodVisibility();
    RefreshConditionText();
}

void TFPaymentConditions::cbDelayMomentChange()
{
    ApplyPeriodVisibility();
    RefreshConditionText();
}

void TFPaymentConditions::ShowCondition()
{
    FValuesSetted = false;
    const TPaymentCondition &c = FPayCondition;
    {
        const QSignalBlocker block(cbDeliveryValue);
        // The volume is selected first so that the moment lists built below can filter on it.
        SelectId(cbDeliveryValue, c.p_DELIVERIES);
    }
    const QDate today = QDate::currentDate();
    const auto showPart = [&](QSpinBox *size, QLineEdit *term, QDateEdit *date, int ASize, int ATerm, double ADate) {
        {
            const QSignalBlocker block(size);
            // A negative stored size means the part is absent, and it is shown as 0.
            size->setValue(ASize < 0 ? 0 : ASize);
        }
        // Setting the prepayment size is a change of it, as a trader's would be.
        if (size == nePrepayment)
            nePrepaymentChange();
        const QSignalBlocker blockTerm(term);
        const QSignalBlocker blockDate(date);
        // The term and date show the stored values only for a part that exists; otherwise the term
        // shows 0 and the date shows today. Signals are blocked so no wording is asked for yet.
        term->setText(QString::number(ASize >= 0 && ATerm > 0 ? ATerm : 0));
        date->setDate(ASize >= 0 && ADate > 0 ? DateOf(ADate) : today);
    };
    showPart(nePrepayment, nePrepaymentPeriod, dtpPrepaymentDate, c.p_PREPAYMENT, c.p_PREPAYMENT_TERM, c.p_PREPAYMENT_DATE);
    // The deferral size is set after nePrepaymentChange has derived it, so the box shows the
    // stored value.
    showPart(neDelay, neDelayPeriod, dtpDelayDate, c.p_DEFERRED_1, c.p_DEFERRED_TERM_1, c.p_DEFERRED_DATE);
    // Refilled now that both sizes are final, because the prepayment kind filters the moments. A
    // stored moment of 0 or less leaves the first offered moment selected.
    FillPrepaymentMoments();
    if (c.p_PREPAYMENT_MOMENT > 0) {
        const QSignalBlocker block(cbPrepaymentMoment);
        SelectId(cbPrepaymentMoment, c.p_PREPAYMENT_MOMENT);
    }
    FillDeferralMoments();
    if (c.p_DEFERRED_MOMENT > 0) {
        const QSignalBlocker block(cbDelayMoment);
        SelectId(cbDelayMoment, c.p_DEFERRED_MOMENT);
    }
    ApplyPeriodVisibility();
    FValuesSetted = true;
    RefreshConditionText();
}

void TFPaymentConditions::Store()
{
    TPaymentCondition &c = FPayCondition;
    c.p_DELIVERIES = SelectedId(cbDeliveryValue);
    const auto storePart = [](QComboBox *moment, QSpinBox *size, QLineEdit *term, QComboBox *unit, QDateEdit *date,
                              int &ASize, int &ATerm, int &AMoment, int &ADay, double &ADate) {
        // A part with no moment selected is stored as absent: every number is -1 and the date is
        // 0.
        if (moment->currentIndex() < 0) {
            ASize = ATerm = AMoment = ADay = -1;
            ADate = 0;
            return;
        }
        ASize = size->value();
        AMoment = SelectedId(moment);
        const bool termShown = !unit->isHidden();
        // With the term shown, the term is stored in days and the day field is 1. With a date
        // shown instead, both are -1 and the date is stored.
        ATerm = termShown ? TermValue(term) : -1;
        ADay = termShown ? 1 : -1;
        ADate = date->isHidden() ? 0.0 : QDateTimeToDateTime(date->date().startOfDay());
    };
    storePart(cbPrepaymentMoment, nePrepayment, nePrepaymentPeriod, cbPrepaymentPeriod, dtpPrepaymentDate,
              c.p_PREPAYMENT, c.p_PREPAYMENT_TERM, c.p_PREPAYMENT_MOMENT, c.p_PREPAYMENT_DAY, c.p_PREPAYMENT_DATE);
    storePart(cbDelayMoment, neDelay, neDelayPeriod, cbDelayPeriod, dtpDelayDate, c.p_DEFERRED_1, c.p_DEFERRED_TERM_1,
              c.p_DEFERRED_MOMENT, c.p_DEFERRED_DAY, c.p_DEFERRED_DATE);
    c.p_P_C_TEXT = mPayCondition->toPlainText();
}

void TFPaymentConditions::RefreshConditionText()
{
    if (!FValuesSetted)
        return;
    // A size the box cannot take clears the wording; the editor's text handler words the condition
    // again once the size is valid.
    if (!static_cast<const TPercentSpin *>(nePrepayment)->Problem().isEmpty()) {
        FWordingWithheld = true;
        mPayCondition->clear();
        return;
    }
    FWordingWithheld = false;
    // Without a volume there is no condition to word.
    RefreshWording(mPayCondition, [this] {
        return cbDeliveryValue->currentIndex() < 0 ? QString()
                                                   : FPaymentConditionsDataModule->GetPayConditionString(FPayCondition);
    });
}

QString TFPaymentConditions::Validate() const
{
    const QString fill = QStringLiteral("Необходимо заполнить поле \"%1\"");
    // A typed size the box cannot take is reported before any other problem, with the reader's
    // reason.
    if (QString problem = static_cast<const TPercentSpin *>(nePrepayment)->Problem(); !problem.isEmpty())
        return problem;
    if (nePrepayment->value() < 0)
        return fill.arg(QStringLiteral("Размер предоплаты"));
    if (neDelay->value() < 0)
        return fill.arg(QStringLiteral("Размер отсрочки"));
    // Example: a prepayment of 30 with a stored deferral of 60 sums to 90 and is refused.
    if (nePrepayment->value() + neDelay->value() != 100)
        return QStringLiteral("Сумма процентов предоплаты и осрочки должна равняться 100");
    // Calendar days: the session's date may carry a time of day.
    const QDate session = DateOf(FSessionData.s_Date_Reg);
    const auto checkPart = [&](const QDateEdit *date, const QLineEdit *term, const QComboBox *moment,
                               const QString &termName, const QString &momentName) -> QString {
        // A part whose date is in use is checked by its date; otherwise it is checked by its term
        // if that is enabled. A part with both disabled, as at size 0, is skipped.
        if (date->isEnabled() && !date->isHidden()) {
            if (!date->date().isValid())
                return fill.arg(termName);
            if (date->date() < session)
                return QStringLiteral("Дата оплаты должна быть не менее даты проведения сессии");
            if (moment->currentIndex() < 0)
                return fill.arg(momentName);
        } else if (term->isEnabled()) {
            if (!term->text().trimmed().isEmpty()) {
                // The typed term must read as a number from 0 to the edit's stored maximum: 10000
                // for the prepayment and 1000 for the deferral.
                const TTypedNumber typed =
                    ReadTypedNumber(term->text(), {termName, 0, 0.0, term->property("maximum").toDouble()});
                if (!typed.ok)
                    return typed.message;
            }
            // A blank or zero term is refused as not filled.
            if (term->text().trimmed().isEmpty() || TermValue(term) <= 0)
                return fill.arg(termName);
            if (moment->currentIndex() < 0)
                return fill.arg(momentName);
        }
        return {};
    };
    if (QString problem = checkPart(dtpPrepaymentDate, nePrepaymentPeriod, cbPrepaymentMoment,
                                    QStringLiteral("Срок предоплаты"), QStringLiteral("Момент предоплаты"));
        !problem.isEmpty())
        return problem;
    if (QString problem = checkPart(dtpDelayDate, neDelayPeriod, cbDelayMoment, QStringLiteral("Срок отсрочки"),
                                    QStringLiteral("Момент отсрочки"));
        !problem.isEmpty())
        return problem;
    // The volume is checked after the parts, so a part's problem is reported first.
    if (cbDeliveryValue->currentIndex() < 0)
        return fill.arg(QStringLiteral("Объём поставки"));
    if (mPayCondition->toPlainText().isEmpty())
        return QStringLiteral("Текст условия оплаты не сформирован.");
    return {};
}
