/*
 * Builds the production editors. Each one captures the view context and, when called, opens its
 * modal dialog with the context's header, settings, session and reference lists. It returns what
 * EditInDialog gives for the dialog's saved copy. BindEditor ties this opener to the owner widget.
 */
#include "bids/dialogs/TermsEditors.h"

#include "bids/dialogs/DeliveryPeriodDialog.h"
#include "bids/dialogs/PaymentConditionsDialog.h"
#include "core/FrameInterface.h"

namespace {

const QStringList &ListOr(const QStringList *list)
{
    // A function-local static lives as long as the program. The dialogs keep references to their
    // lists, so a temporary empty list would dangle.
    static const QStringList empty;
    return list ? *list : empty;
}

} // namespace

TDeliveryPeriodEditor DeliveryPeriodDialogEditor(const TViewContext &AContext, QWidget *AOwner)
{
    // AContext is copied into the opener, yet its pointers still reach the context's data, which
    // is why that data must outlive the editors.
    const TEditorOpener<TDeliveryPeriod> open = [AContext](QWidget *owner, const TDeliveryPeriod &APeriod) {
        const TReferenceData *refs = AContext.ReferenceData;
        // When the session or reference data is missing, the dialog gets a default session and
        // empty lists instead, so it still opens.
        TFDeliveryPeriod dialog(owner, AContext.SOAPHeader, AContext.AppSettings,
                                AContext.SessionData ? *AContext.SessionData : TSessionData(),
                                ListOr(refs ? refs->DeliveryMethodList : nullptr),
                                ListOr(refs ? refs->DeliveryTermList : nullptr), APeriod);
        return EditInDialog(dialog, &TFDeliveryPeriod::DelivPeriod);
    };
    return BindEditor(open, AOwner);
}

TPaymentConditionEditor PaymentConditionDialogEditor(const TViewContext &AContext, QWidget *AOwner)
{
    const TEditorOpener<TPaymentCondition> open = [AContext](QWidget *owner, const TPaymentCondition &ACondition) {
        const TReferenceData *refs = AContext.ReferenceData;
        TFPaymentConditions dialog(owner, AContext.SOAPHeader, AContext.AppSettings,
                                   AContext.SessionData ? *AContext.SessionData : TSessionData(),
                                   ListOr(refs ? refs->VolumeList : nullptr), ListOr(refs ? refs->PaymentMomentList : nullptr),
                                   ListOr(refs ? refs->PaymentConditionList : nullptr), ACondition);
        return EditInDialog(dialog, &TFPaymentConditions::PayCondition);
    };
    return BindEditor(open, AOwner);
}
