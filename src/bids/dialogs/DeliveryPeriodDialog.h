#pragma once

// The delivery-period dialog: the delivery method, the term offered for it and, where either asks
// for one, a start and an end date, with the server's wording of the period after every change.
// It edits its own copy of the period; DelivPeriod() is the saved copy after an OK result.

#include "bids/dialogs/TermsDialog.h"
#include "core/ZemoServerClasses.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class TAppSettings;
class TDeliveryPeriodDataModule;
class TTraderHeader;

class TFDeliveryPeriod : public TTermsDialog
{
public:
    // The lists are read, not copied, and must outlive the dialog (flat, see kvrZTMisc.h).
    TFDeliveryPeriod(QWidget *AOwner, TTraderHeader *ASoapHeader, TAppSettings *AAppSettings,
                     const TSessionData &ASessionData, const QStringList &AMethods, const QStringList &ATerms,
                     const TDeliveryPeriod &ADelivPeriod);
    ~TFDeliveryPeriod() override;

    const TDeliveryPeriod &DelivPeriod() const { return FDelivPeriod; }

    QComboBox *cbDeliveryMethod = nullptr;
    QComboBox *cbDeliveryTerm = nullptr;
    QLabel *lblDeliveryMethod = nullptr;
    QLabel *lblDeliveryTerm = nullptr;
    QLabel *lblDeliveryDateFrom = nullptr;
    QLabel *lblDeliveryDateTo = nullptr;
    QDateEdit *dtpDeliveryDateFrom = nullptr;
    QDateEdit *dtpDeliveryDateTo = nullptr;
    QPlainTextEdit *mDeliveryPeriod = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QString Validate() const override;
    void Store() override;

private:
    void BuildControls();
    void FillMethods();
    void FillTerms();
    bool MethodNeedsDate() const;
    bool TermNeedsDate() const;
    void ShowPeriod();
    void RefreshPeriodText();

    void cbDeliveryMethodChange();
    void cbDeliveryTermChange();

    std::unique_ptr<TDeliveryPeriodDataModule> FDeliveryPeriodDataModule;
    TSessionData FSessionData;
    const QStringList &FlstMethods;
    const QStringList &FlstTerms;
    TDeliveryPeriod FDelivPeriod;
    bool FValuesSetted = false;
};
