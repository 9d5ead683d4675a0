/*
 * Asks the trading server to word a payment condition or a delivery period, and reads the flags of
 * reference lists. Each wording call sends a local copy through its module's Invoke and returns
 * the text field the server filled in, or an empty text when Invoke gives false.
 */
#include "bids/dialogs/TermsDataModules.h"

#include "core/ZemoServerClasses.h"
#include "ui/ClientFormat.h"

QString TPaymentConditionsDataModule::GetPayConditionString(const TPaymentCondition &APaymentCondition)
{
    // The call writes the server's condition back into its argument: send a copy.
    TPaymentCondition condition(APaymentCondition);
    if (!Invoke([&](IZemoServer &server, QString &errMsg, int &errCode) {
            server.GetPaymentConditionText(condition, errMsg, errCode);
        }))
        return {};
    return condition.p_P_C_TEXT;
}

QString TDeliveryPeriodDataModule::GetDeliveryPeriodString(const TDeliveryPeriod &ADeliveryPeriod)
{
    // The period is copied for the same reason as the condition: the server writes its wording
    // into the argument.
    TDeliveryPeriod period(ADeliveryPeriod);
    if (!Invoke([&](IZemoServer &server, QString &errMsg, int &errCode) {
            server.GetDeliveryPeriodText(period, errMsg, errCode);
        }))
        return {};
    return period.p_D_P_TEXT;
}

bool ReferenceFlag(const QString &AText)
{
    const QString text = AText.trimmed();
    bool isNumber = false;
    // Numbers are tried first, after trimming: " 2 " and "-1" give true and "0" gives false, while
    // "True" fails toLongLong and falls through to the case-insensitive compares.
    const qlonglong number = text.toLongLong(&isNumber);
    if (isNumber)
        return number != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QStringLiteral("«%1» не является логическим значением").arg(AText));
}
