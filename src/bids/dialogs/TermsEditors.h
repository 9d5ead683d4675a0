#pragma once

// The bid views edit a bid's payment condition and delivery period through editors: a call that
// takes the bid's terms and gives back the saved copy, or nothing when the trader left without
// saving. Production's editors open the modal dialogs; view tests inject their own.

#include "core/ZemoServerClasses.h"
#include "ui/Editor.h"

class QWidget;
struct TViewContext;

using TPaymentConditionEditor = TEditor<TPaymentCondition>;
using TDeliveryPeriodEditor = TEditor<TDeliveryPeriod>;

// Editors that open the dialogs over `AOwner` with the header, settings, session and reference
// lists of the view context (which must outlive the editors).
TPaymentConditionEditor PaymentConditionDialogEditor(const TViewContext &AContext, QWidget *AOwner);
TDeliveryPeriodEditor DeliveryPeriodDialogEditor(const TViewContext &AContext, QWidget *AOwner);
