#pragma once

// The data modules of the payment-conditions and delivery-period dialogs: each its own SOAP client
// for the trading server, built from the main client's settings (address, proxy, TLS policy and
// time-outs), for the one wording call of its dialog.

#include "core/ViewDataModule.h"

#include <QString>

class TPaymentCondition;
class TDeliveryPeriod;

class TPaymentConditionsDataModule : public TViewDataModule
{
public:
    using TViewDataModule::TViewDataModule;

    // The server's wording of the condition (GetPaymentConditionText). A SOAP Fault goes to the
    // error callback and gives an empty text; the server's error code and transport failures throw.
    QString GetPayConditionString(const TPaymentCondition &APaymentCondition);
};

class TDeliveryPeriodDataModule : public TViewDataModule
{
public:
    using TViewDataModule::TViewDataModule;

    // The server's wording of the period (GetDeliveryPeriodText); failures as above.
    QString GetDeliveryPeriodString(const TDeliveryPeriod &ADeliveryPeriod);
};

// A Boolean flag of a reference list: a whole number (0 false, any other true) or True/False in
// any letter case. Any other text raises EConvertError.
bool ReferenceFlag(const QString &AText);
