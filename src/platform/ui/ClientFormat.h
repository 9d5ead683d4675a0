#pragma once

// The client's fixed number and date format: Russian, whatever the machine's locale.
//   decimal separator ",", digit groups separated by an ASCII blank, dates "dd.MM.yyyy",
//   times "h:mm" (short) and "h:mm:ss" (long).
// Server numbers are read strictly in this format ("1,5" is a number, "1.5" is not), and every
// amount, VAT text and countdown the client shows is written in it.
//
// Dates travel as day counts (TDateTime): days since 30.12.1899, the fraction being the time of
// day; -1.0 stands for "no date" in the server's records.

#include "Exception.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

using TDateTime = double;

// A text that is not a number (or not a date) where one was required.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

namespace ClientFormat {
inline constexpr QChar DecimalSeparator = u',';
inline constexpr QChar ThousandSeparator = u' ';
inline constexpr QChar DateSeparator = u'.';
inline constexpr QChar TimeSeparator = u':';
inline constexpr const char *ShortDateFormat = "dd.MM.yyyy";
inline constexpr const char *ShortTimeFormat = "h:mm";
inline constexpr const char *LongTimeFormat = "h:mm:ss";
} // namespace ClientFormat

// --- Integers: decimal digits with an optional sign; leading blanks are allowed, nothing may
// follow. Out of the 32-bit range is not an integer.
bool TryStrToInt(QStringView text, int &value);
int StrToInt(QStringView text);                   // throws EConvertError
int StrToIntDef(QStringView text, int defaultValue);

// --- Reals in the client format: optional sign, digits with "," as the decimal separator,
// optional exponent (E/e); blanks around the number are allowed; no group separators, no ".".
bool TryStrToFloat(QStringView text, double &value);
double StrToFloat(QStringView text);              // throws EConvertError
double StrToFloatDef(QStringView text, double defaultValue);

// The text without ASCII blanks, no-break spaces (U+00A0) and narrow no-break spaces (U+202F):
// how an amount written with digit groups is read back as a number.
QString StripBlanks(QStringView text);

// Shortest general form: up to 15 significant digits, no trailing zeros, no group separators,
// "," as the decimal separator; scientific ("1E20", "1,5E-7") for very large or small values.
QString FloatToStr(double value);

// Formats with a picture mask: "0" a digit always written, "#" a digit written when significant,
// "." the decimal separator (written as ","), "," anywhere in the integer part or a blank between
// its digit positions: digits in groups of three separated by an ASCII blank; up to three sections
// "positive;negative;zero"; other characters are written as they stand. Digits are rounded half
// away from zero on the value's 15-digit decimal form, so 2.345 gives "2,35" with two decimals.
QString FormatFloat(QStringView mask, double value);

// An amount of money as the client writes it everywhere (grids, panels, totals, the boxes that edit
// one): digit groups parted by blanks, two decimals, a minus before a negative amount.
inline constexpr QStringView kMoneyMask = u",0.00;-,0.00";
QString MoneyText(double value);

// --- Day counts.
inline constexpr TDateTime NoDate = -1.0;
// Wall-clock fields of `value` (its time zone is ignored) as a day count; invalid gives NoDate.
TDateTime QDateTimeToDateTime(const QDateTime &value);
// The day count as wall-clock fields in a QDateTime with Qt::UTC (a zone-less time: no
// daylight-saving gaps). NoDate, NaN and out-of-range values give an invalid QDateTime.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime EncodeDate(int year, int month, int day); // throws EConvertError when not a date
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
QDate DateOf(TDateTime value);
QTime TimeOf(TDateTime value);

QString DateToStr(TDateTime value);      // "dd.MM.yyyy"
QString TimeToStr(TDateTime value);      // long time "h:mm:ss" of the fraction
QString ShortTimeToStr(TDateTime value); // "h:mm"
// Date and long time; the time is left out when it is midnight.
QString DateTimeToStr(TDateTime value);

// Dates "d.M.yyyy" (one or two digits for day and month), optionally followed by a blank and a
// time "h:mm", "h:mm:ss" or "h:mm:ss.zzz"; or a time alone (day count below one).
bool TryStrToDateTime(QStringView text, TDateTime &value);
TDateTime StrToDateTime(QStringView text); // throws EConvertError
TDateTime StrToDateTimeDef(QStringView text, TDateTime defaultValue);

// The text without the characters up to U+0020 (blanks and control characters) at both ends, as
// the Windows client trims: a no-break space or another Unicode blank stays, so a password that
// ends in one digests as it does there.
QString Trim(QStringView text);

// Upper case of the ASCII letters a to z only; every other character stays as it is.
QString AsciiUpperCase(QStringView text);
