/*
 * Reads a typed number for a field, and gives a spin box that uses this reading. ReadTypedNumber
 * cleans the text, then checks its form, its decimals and its bounds in that order, and returns
 * the value or the first failing rule's message. TTypedNumberSpin strips its prefix and suffix and
 * sends validate, valueFromText and Problem through the same reading, so it never drops a
 * keystroke. Enter, or leaving the box inside its window, runs Refused, which shows the message
 * and returns focus to the box.
 */
#include "bids/dialogs/TypedNumber.h"

#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

TTypedNumber ReadTypedNumber(const QString &AText, const TNumberField &AField)
{
    TTypedNumber r;
    QString text = StripBlanks(AText);
    // Both separators become a comma, so "12.5" and "12,5" read alike; the regex and the decimals
    // count below look only for a comma.
    text.replace(u'.', u',');
    if (text.isEmpty()) {
        r.message = QStringLiteral("Необходимо заполнить поле \"%1\"").arg(AField.name);
        return r;
    }
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+(,\\d*)?|,\\d+)$"));
    // A trailing comma passes the regex but is cut before conversion: "5," converts as "5" and
    // counts zero decimals; "1,2,3" fails the regex.
    if (!number.match(text).hasMatch() || !TryStrToFloat(text.endsWith(u',') ? text.chopped(1) : text, r.value)) {
        r.message = QStringLiteral("Значение поля \"%1\" должно быть числом").arg(AField.name);
        return r;
    }
    const qsizetype comma = text.indexOf(u',');
    // Digits after the comma: "1234,56" has its comma at 4 in a text of 7, so 7 − 4 − 1 = 2.
    const qsizetype decimals = comma < 0 ? 0 : text.size() - comma - 1;
    if (decimals > AField.decimals) {
        r.message = AField.decimals == 0
                        ? QStringLiteral("Значение поля \"%1\" должно быть целым числом").arg(AField.name)
                        : QStringLiteral("Значение поля \"%1\" может иметь не более %2 знаков после запятой")
                              .arg(AField.name)
                              .arg(AField.decimals);
        return r;
    }
    if (AField.minimum && r.value < *AField.minimum) {
        r.message = QStringLiteral("Значение поля \"%1\" должно быть не меньше %2").arg(AField.name, BoundText(*AField.minimum));
        return r;
    }
    if (AField.maximum && r.value > *AField.maximum) {
        r.message = QStringLiteral("Значение поля \"%1\" должно быть не больше %2").arg(AField.name, BoundText(*AField.maximum));
        return r;
    }
    // -0.0 compares equal to 0, so "-0" or "-0,0" leave here as plain zero.
    if (r.value == 0)
        r.value = 0; // no "-0"
    r.ok = true;
    return r;
}

QString BoundText(double AValue)
{
    return FormatFloat(u",0.####", AValue);
}

TTypedNumberSpin::TTypedNumberSpin(QString AName, QWidget *AParent) : QDoubleSpinBox(AParent), m_name(std::move(AName))
{
    OnRefused = [this](const QString &AProblem) { ShowError(AProblem, QStringLiteral("Ошибка"), this); };
}

TTypedNumber TTypedNumberSpin::Read(const QString &AText) const
{
    QString text = AText;
    // Each is cut only when present, so a bare number reads as well as the box's full text.
    if (!prefix().isEmpty() && text.startsWith(prefix()))
        text.remove(0, prefix().size());
    if (!suffix().isEmpty() && text.endsWith(suffix()))
        text.chop(suffix().size());
    return ReadTypedNumber(text, {m_name, decimals(), minimum(), maximum()});
}

QString TTypedNumberSpin::Problem() const
{
    return Read(text()).message;
}

QValidator::State TTypedNumberSpin::validate(QString &AText, int &) const
{
    // Intermediate rather than Invalid keeps every keystroke: "200" stays typed in a box whose
    // maximum is 75, and it is refused later.
    return Read(AText).ok ? QValidator::Acceptable : QValidator::Intermediate;
}

double TTypedNumberSpin::valueFromText(const QString &AText) const
{
    const TTypedNumber n = Read(AText);
    return n.ok ? n.value : value();
}

QString TTypedNumberSpin::textFromValue(double AValue) const
{
    return m_mask.isEmpty() ? QDoubleSpinBox::textFromValue(AValue) : FormatFloat(m_mask, AValue);
}

void TTypedNumberSpin::fixup(QString &) const
{
    // Nothing typed is rewritten.
}

bool TTypedNumberSpin::Refused()
{
    // The error box takes focus away, which enters here again through focusOutEvent; the flag
    // makes that nested call refuse without a second box.
    if (m_telling)
        return true;
    const QString problem = Problem();
    if (problem.isEmpty())
        return false;
    m_telling = true;
    if (OnRefused)
        OnRefused(problem);
    m_telling = false;
    setFocus(Qt::OtherFocusReason);
    return true;
}

void TTypedNumberSpin::keyPressEvent(QKeyEvent *AEvent)
{
    // A refused Enter is swallowed, so the base handler never interprets the text.
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && Refused())
        return;
    QDoubleSpinBox::keyPressEvent(AEvent);
}

void TTypedNumberSpin::focusOutEvent(QFocusEvent *AEvent)
{
    // Left for another window or a menu, the text waits as it is; within the window it is
    // refused at once.
    if (!Problem().isEmpty()) {
        if (AEvent->reason() != Qt::ActiveWindowFocusReason && AEvent->reason() != Qt::PopupFocusReason)
            Refused();
        return;
    }
    QDoubleSpinBox::focusOutEvent(AEvent);
}
