#pragma once

// The payment-conditions dialog: the volume the payment refers to, the prepayment (size, moment,
// a term in bank days or a date) and the deferral of the rest, offered only in the combinations
// the reference lists allow, with the server's wording after every change. It edits its own copy
// of the condition; PayCondition() is the saved copy after an OK result.

#include "bids/dialogs/TermsDialog.h"
#include "core/ZemoServerClasses.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class TAppSettings;
class TPaymentConditionsDataModule;
class TTraderHeader;

class TFPaymentConditions : public TTermsDialog
{
public:
    // The lists are read, not copied, and must outlive the dialog (flat, see kvrZTMisc.h).
    TFPaymentConditions(QWidget *AOwner, TTraderHeader *ASoapHeader, TAppSettings *AAppSettings,
                        const TSessionData &ASessionData, const QStringList &AVolumes, const QStringList &AMoments,
                        const QStringList &AConditions, const TPaymentCondition &APaymentCondition);
    ~TFPaymentConditions() override;

    const TPaymentCondition &PayCondition() const { return FPayCondition; }

    QLabel *lblDeliveryValue = nullptr;
    QComboBox *cbDeliveryValue = nullptr;
    QGroupBox *gbPrepayment = nullptr;
    QSpinBox *nePrepayment = nullptr;
    QLineEdit *nePrepaymentPeriod = nullptr;
    QComboBox *cbPrepaymentPeriod = nullptr;
    QComboBox *cbPrepaymentMoment = nullptr;
    QDateEdit *dtpPrepaymentDate = nullptr;
    QGroupBox *gbDelay = nullptr;
    QSpinBox *neDelay = nullptr;
    QLineEdit *neDelayPeriod = nullptr;
    QComboBox *cbDelayPeriod = nullptr;
    QComboBox *cbDelayMoment = nullptr;
    QDateEdit *dtpDelayDate = nullptr;
    QPlainTextEdit *mPayCondition = nullptr;

protected:
    // Moving the mouse onto "Сохранить" gives it the input focus.
    bool eventFilter(QObject *watched, QEvent *event) override;
    QString Validate() const override;
    void Store() override;

private:
    void BuildControls();
    void FillVolumes();
    void ShowCondition();
    void FillPrepaymentMoments();
    void FillDeferralMoments();
    void ApplyPeriodVisibility();
    bool MomentHasPeriod(int AMoment) const;
    int PrepaymentKind() const;
    void RefreshConditionText();

    void cbDeliveryValueChange();
    void nePrepaymentChange();
    void cbPrepaymentMomentChange();
    void cbDelayMomentChange();
    // Both moment boxes empty: says so (for a trader's change) and gives false.
    bool CheckMomentsOffered();

    std::unique_ptr<TPaymentConditionsDataModule> FPaymentConditionsDataModule;
    TSessionData FSessionData;
    const QStringList &FlstMoments;
    const QStringList &FlstVolumes;
    const QStringList &FlstConditions;
    TPaymentCondition FPayCondition;
    bool FValuesSetted = false;
    bool FWordingWithheld = false; // the prepayment typed is out of range: no wording shown
};
