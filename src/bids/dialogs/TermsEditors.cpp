#include "bids/dialogs/TermsEditors.h"

#include "bids/dialogs/DeliveryPeriodDialog.h"
#include "bids/dialogs/PaymentConditionsDialog.h"
#include "shell/FrameInterface.h"

#include <QPointer>

namespace {

const QStringList &ListOr(const QStringList *list)
{
    static const QStringList empty;
    return list ? *list : empty;
}

} // namespace

TDeliveryPeriodEditor DeliveryPeriodDialogEditor(const TViewContext &AContext, QWidget *AOwner)
{
    return [AContext, owner = QPointer<QWidget>(AOwner)](const TDeliveryPeriod &APeriod) -> std::optional<TDeliveryPeriod> {
        const TReferenceData *refs = AContext.ReferenceData;
        TFDeliveryPeriod dialog(owner, AContext.SOAPHeader, AContext.AppSettings,
                                AContext.SessionData ? *AContext.SessionData : TSessionData(),
                                ListOr(refs ? refs->DeliveryMethodList : nullptr),
                                ListOr(refs ? refs->DeliveryTermList : nullptr), APeriod);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.DelivPeriod();
    };
}

TPaymentConditionEditor PaymentConditionDialogEditor(const TViewContext &AContext, QWidget *AOwner)
{
    return [AContext, owner = QPointer<QWidget>(AOwner)](const TPaymentCondition &ACondition) -> std::optional<TPaymentCondition> {
        const TReferenceData *refs = AContext.ReferenceData;
        TFPaymentConditions dialog(owner, AContext.SOAPHeader, AContext.AppSettings,
                                   AContext.SessionData ? *AContext.SessionData : TSessionData(),
                                   ListOr(refs ? refs->VolumeList : nullptr), ListOr(refs ? refs->PaymentMomentList : nullptr),
                                   ListOr(refs ? refs->PaymentConditionList : nullptr), ACondition);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.PayCondition();
    };
}
