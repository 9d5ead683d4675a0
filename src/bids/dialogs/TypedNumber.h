#pragma once

// A number the trader types into a field is read as the client writes numbers: a decimal comma
// (a dot reads as one), blanks between digit groups ignored. A text the field cannot take (no
// number, more decimals than it keeps, out of its bounds) is refused with a message that names
// the field and says what it takes; the caller leaves the text as typed, to be corrected. Nothing
// typed is rounded, clamped or cut to fit.

#include <QDoubleSpinBox>
#include <QString>

#include <functional>
#include <optional>

struct TNumberField
{
    QString name;     // as the messages name the field: "Количество", "Срок отсрочки"
    int decimals = 0; // digits kept after the comma
    std::optional<double> minimum;
    std::optional<double> maximum;
};

struct TTypedNumber
{
    bool ok = false;
    double value = 0;
    QString message; // why the text was refused (empty when ok)
};

TTypedNumber ReadTypedNumber(const QString &AText, const TNumberField &AField);

// A bound as the messages write it: digit groups, a comma and only the decimals it has.
QString BoundText(double AValue);

// The largest lot cost the cost and offer fields hold.
inline constexpr double kMaxLotCost = 999999999999.0;

// A number box that takes what is typed as it stands (a dot reads as the decimal comma; no
// keystroke is dropped, so 200 never reads 20 in a box that holds up to 75) and refuses a text it
// cannot take, or one out of its minimum and maximum, with the reason when the trader presses
// Enter or leaves the box within its window; the text then stays, to be corrected, and the value
// stays the last one the box took. Amounts show in the client's format when a mask is given.
class TTypedNumberSpin : public QDoubleSpinBox
{
public:
    explicit TTypedNumberSpin(QString AName, QWidget *AParent = nullptr);
    // A display mask of the client's format (",0.00;-,0.00"); empty: the box's own.
    void SetDisplayMask(const QString &AMask) { m_mask = AMask; }
    // Why the text typed can't be taken; empty when it can.
    QString Problem() const;
    // Tells the trader why (an error box by default).
    std::function<void(const QString &AProblem)> OnRefused;

protected:
    QValidator::State validate(QString &AText, int &APos) const override;
    double valueFromText(const QString &AText) const override;
    QString textFromValue(double AValue) const override;
    void fixup(QString &AText) const override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;

private:
    TTypedNumber Read(const QString &AText) const;
    bool Refused();
    QString m_name;
    QString m_mask;
    bool m_telling = false;
};
