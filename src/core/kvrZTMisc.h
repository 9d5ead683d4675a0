#pragma once

// Client-wide helpers of both trading subsystems (currency rounding and masks, VAT texts, column
// sums, the server error check, the exchange clock) and a few start-up helpers, with the six
// global reference lists that the start-up chain fills.

#include "services/update/FileVersion.h" // GetFileVersion, one of the start-up helpers
#include "ui/ClientFormat.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TMemTable;
class TPaymentCondition;
class TDeliveryPeriod;

// Flat lists, one entry per `stride` consecutive strings (see the strides below). Created empty
// when the program starts; filled once by the start-up chain in the main thread, then only read.
extern QStringList CurrencyList;         // code, name (ASCII upper case), decimals, default flag "1"
extern QStringList VolumeList;           // id, name
extern QStringList PaymentMomentList;    // id, name, attribute
extern QStringList PaymentConditionList; // id, volume id, prepayment kind, prepayment moment, deferral moment
extern QStringList DeliveryMethodList;   // id, name, needs-dates flag
extern QStringList DeliveryTermList;     // term id, method id, name, needs-dates flag

// Empties the six lists (ResetClientGlobals).
void ClearReferenceLists();

inline constexpr int CurrencyListStride = 4;
inline constexpr int VolumeListStride = 2;
inline constexpr int PaymentMomentListStride = 3;
inline constexpr int PaymentConditionListStride = 5;
inline constexpr int DeliveryMethodListStride = 3;
inline constexpr int DeliveryTermListStride = 4;

// Amount masks for FormatFloat.
inline constexpr const char *CurrencyMask0 = "### ### ### ### ### ##0";
inline constexpr const char *CurrencyMask2 = "### ### ### ### ### ##0.00";

// Decimals of a currency, looked up by its name (entry position 1 of CurrencyList, compared after
// upper-casing the ASCII letters of `currencyName`); 2 for a name the list does not hold.
// A decimals entry that is not an integer raises EConvertError.
int GetCurrencyDecimals(const QString &currencyName);

// The value rounded to the currency's decimals d: first to d + 4 decimals with halves to even,
// then to d decimals with halves away from zero, in exact decimal arithmetic (2.345 -> 2.35).
double RoundByCurrency(const QString &currencyName, long double value);

// The name of the last entry flagged "1" as default; empty when none.
QString GetDefaultCurrencyName();

// CurrencyMask0 for a currency with 0 decimals, CurrencyMask2 for any other count.
QString GetCurrencyMask(const QString &currencyName);

// An amount through the currency's mask: fixed to four decimals first, blanks trimmed.
QString FormatCurrencyAmount(const QString &currencyName, double value);

// VAT of price x quantity at the rate text (client format); "-" when the rate is not a number.
QString GetVat(double price, double quantity, const QString &vatRate, const QString &currencyName, bool format);
// price x quantity with VAT; a rate that is not a number counts as 0.
QString GetCostWithVat(double price, double quantity, const QString &vatRate, const QString &currencyName, bool format);

// Sum of a column over every record (the table is left after its last record): lot costs with
// VAT for "StartPrice", "CurPrice", "CurPriceAlter"; lot costs for "PriceOffer"; the rounded
// values (texts with digit groups read back as numbers) for any other field.
double SumOverDataSet(const QString &fieldName, TMemTable &table, const QString &vatRate, const QString &currencyName);

// Raises EServerError(code, message) when the code is not 0.
void RaiseIf(int errCode, const QString &errMsg);

// The exchange's wall clock: the machine's UTC time plus two hours.
TDateTime ServerClockNow();
QDateTime ServerClockNowDateTime(); // the same as a zone-less QDateTime (Qt::UTC)
// Tests replace the machine's clock (a function returning the current UTC time); nullptr restores it.
using TUtcClock = QDateTime (*)();
void SetServerClockSource(TUtcClock clock);

// The request state of a payment condition: the twelve integers from p_ID_GOOD to p_DEFERRED_DAY
// -1, p_ID_APPLICATION 6, no text; the two dates are left as they are.
void ResetPaymentCondition(TPaymentCondition &condition);
// The request state of a delivery period: term and method -1, both dates -1.0 (no date), no text.
void ResetDeliveryPeriod(TDeliveryPeriod &period);

// major * 100 + minor of "major.minor.rest"; 0 with fewer than two dots; EConvertError when a
// part is not an integer.
int GetVersionNumber(const QString &version);
// The temporary folder with a trailing separator; empty when there is none.
QString GetTempFolder();
// The first IPv4 address of the host (dotted), or empty.
QString GetLocalIPAddress();
// The user's documents folder; raises Exception when it cannot be had.
QString GetMyDocumentsFolder();
