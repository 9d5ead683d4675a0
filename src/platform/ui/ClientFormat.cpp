/*
 * Converts between text and the client's numbers and date-times: integers and reals are read and
 * written with ClientFormat's separators, masks of up to three ";"-separated sections format
 * reals, and date-times are day counts from 30.12.1899 whose fraction is the time of day. Reals
 * pass through Decimal15, a 15-significant-digit decimal form that FloatToStr prints and
 * roundedDigits rounds, so output never has more than 15 significant digits. Each reader tries a
 * fast path for the exact server form before a general grammar. The Try functions report failure
 * by result, the Str functions throw EConvertError and the Def functions return the given default.
 * Date-time helpers share decode and encode, which hold the range check and the sign convention
 * for days before day zero.
 */
#include "ui/ClientFormat.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Milliseconds in a day: decode multiplies a day fraction by it and encode divides by it.
constexpr qint64 MSecsPerDay = 86400000;
// Calendar range the day counts cover: 01.01.0001 to 31.12.9999.
constexpr double MinDayCount = -693593.0;
constexpr double MaxDayCount = 2958466.0;

// Accepts only ASCII 0 to 9; QChar::isDigit would also take digits of other scripts, which the
// byte buffers and arithmetic below cannot handle.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Trims only U+0020 at both ends, not tabs or no-break spaces, unlike Trim below, which removes
// every code unit up to 0x20. It returns a view into the caller's text.
QStringView trimmedBlanks(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return text.mid(b, e - b);
}

// Wraps text in guillemets for the EConvertError messages.
QString quoted(QStringView text)
{
    return QStringLiteral("«") + text.toString() + QStringLiteral("»");
}

// Day 0 of every day count here, built once on first use, so day 1 is 31.12.1899 and day -1 is
// 29.12.1899.
const QDate &dayZero()
{
    static const QDate zero(1899, 12, 30);
    return zero;
}

// The value's 15 significant decimal digits and the power of ten of the first one.
struct Decimal15
{
    // Fifteen ASCII digits plus the terminator; for 1234.5 they read 123450000000000 with exponent
    // 3.
    char digits[16] = {};
    int exponent = 0;
    bool negative = false;
};

// "%.14e" leaves one digit before the point and fourteen after, so the C library rounds to 15
// significant digits and the loop copies them without the point; 0.001 gives digits
// 100000000000000 and exponent -3. The sign is kept apart, and -0.0 does not count as negative.
Decimal15 toDecimal15(double value)
{
    Decimal15 d;
    d.negative = std::signbit(value) && value != 0.0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // "d.dddddddddddddde+XX"
    int k = 0;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits[k++] = *p;
    d.digits[k] = 0;
    // A finite value always prints an "e", so the fallback of 0 is reached only by NaN or
    // infinity.
    d.exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    return d;
}

// One parsed mask section: prefix and suffix are literal text around the digit area, minInt counts
// integer positions forced to show, minFrac and maxFrac bound the fraction digits shown, and
// grouped asks for thousand separators.
struct Picture
{
    QString prefix;
    QString suffix;
    int minInt = 0;
    int minFrac = 0;
    int maxFrac = 0;
    bool grouped = false;
};

// Splits a mask into sections at ";" outside quotes.
QList<QStringView> maskSections(QStringView mask)
{
    // Quotes of either kind hide ";" until the same quote closes, so the other quote mark inside
    // is literal. The result always has at least one section: an empty mask gives one empty
    // section, and a trailing ";" adds an empty last one, which FormatFloat treats as absent.
    QList<QStringView> sections;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.append(mask.mid(start, i - start));
            start = i + 1;
        }
    }
    sections.append(mask.mid(start));
    return sections;
}

Picture parsePicture(QStringView section)
{
    Picture pic;
    // The digit area runs from the first digit position (or the decimal point before it) to the
    // last digit position; a "," anywhere outside quotes asks for digit groups.
    qsizetype firstDigit = -1;
    qsizetype lastDigit = -1;
    qsizetype point = -1;
    bool comma = false;
    {
        QChar quote;
        for (qsizetype i = 0; i < section.size(); ++i) {
            const QChar c = section[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'0' || c == u'#') {
                if (firstDigit < 0)
                    firstDigit = i;
                lastDigit = i;
            } else if (c == u'.' && point < 0) {
                // Only the first "." is the decimal point; later ones are literal text outside the
                // digit area and are ignored inside it.
                point = i;
            } else if (c == u',') {
                comma = true;
            }
        }
    }
    // Strips the quotes but keeps quoted text as written, commas included, and drops unquoted
    // commas, which only switch grouping on.
    auto literal = [](QStringView part) {
        QString out;
        QChar quote;
        for (QChar c : part) {
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                else
                    out += c;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c != u',') {
                out += c;
            }
        }
        return out;
    };
    // With no "0" or "#" the whole section is the prefix and every count stays zero. applyPicture
    // then prints it followed by the value rounded to a whole number, or by nothing when that
    // rounds to zero: "abc" with 7.6 gives "abc8".
    if (firstDigit < 0) {
        pic.prefix = literal(section);
        return pic;
    }
    // A point just before the first placeholder opens the digit area, so ".00" keeps its point; in
    // "$#,##0.00" the prefix is "$" and the body is "#,##0.00".
    const qsizetype first = (point >= 0 && point < firstDigit) ? point : firstDigit;
    const qsizetype last = lastDigit;
    pic.grouped = comma;
    pic.prefix = literal(section.left(first));
    pic.suffix = literal(section.mid(last + 1));
    const QStringView body = section.mid(first, last - first + 1);
    // A point after the last placeholder lies outside the body and goes to the suffix as literal
    // text, so "0." prints the point after the integer.
    const qsizetype bodyPoint = (point >= first && point <= last) ? point - first : -1;
    const QStringView intPart = bodyPoint < 0 ? body : body.left(bodyPoint);
    const QStringView fracPart = bodyPoint < 0 ? QStringView() : body.mid(bodyPoint + 1);

    bool seenZero = false;
    bool seenDigit = false;
    bool blankAfterDigit = false;
    // minInt counts every placeholder from the first "0" on, so "#0#0" forces three digits. A
    // blank between placeholders turns grouping on just as a "," does, so "# ##0" groups.
    for (QChar c : intPart) {
        if (c == u'0' || c == u'#') {
            if (c == u'0')
                seenZero = true;
            if (seenZero)
                ++pic.minInt;
            if (blankAfterDigit)
                pic.grouped = true;
            seenDigit = true;
        } else if (c == u',') {
            pic.grouped = true;
        } else if (c == u' ' && seenDigit) {
            blankAfterDigit = true;
        }
    }
    int position = 0;
    // maxFrac counts every fraction placeholder and minFrac is the position of the last "0". So
    // ".0#0#" shows between three and four decimals, and the "#" before a "0" is forced too.
    for (QChar c : fracPart) {
        if (c == u'0' || c == u'#') {
            ++position;
            pic.maxFrac = position;
            if (c == u'0')
                pic.minFrac = position;
        }
    }
    return pic;
}

// Digits of |value| rounded half away from zero (on its 15-digit form) to `decimals` places.
void roundedDigits(double value, int decimals, QString &intDigits, QString &fracDigits)
{
    // Rounding works on the 15-digit string, not on the binary value, so 2.675 (stored slightly
    // below) gives 2.68 at two places.
    const Decimal15 d = toDecimal15(value);
    std::string s;
    // lead zeros give s at least one integer position plus a spare zero in front for a carry. For
    // 0.00456 the exponent is -3, lead is 4, s starts 0000456 and point is 2.
    const int lead = d.exponent + 1 < 1 ? 1 - (d.exponent + 1) + 1 : 1;
    s.assign(std::size_t(lead), '0');
    s += d.digits;
    const int point = d.exponent + 1 + lead; // digits before the decimal point in s
    // Pads with zeros so that s[keep], the first dropped digit, exists even for large values or
    // many decimals.
    const std::size_t needed = std::size_t(point + decimals + 1);
    if (s.size() < needed)
        s.append(needed - s.size(), '0');
    const std::size_t keep = std::size_t(point + decimals);
    const bool up = s[keep] >= '5';
    s.resize(keep);
    // The carry runs leftwards through nines into the spare leading zero: 9.995 to two places goes
    // from 0999 to 1000, giving "10" and "00".
    if (up) {
        for (std::size_t i = keep; i-- > 0;) {
            if (s[i] == '9') {
                s[i] = '0';
            } else {
                ++s[i];
                break;
            }
        }
    }
    // Leading zeros go, but one integer digit always stays. An integer part of "0" is then
    // emptied, so the picture's minInt alone decides whether a zero shows before the point.
    std::size_t nz = 0;
    while (nz + 1 < std::size_t(point) && s[nz] == '0')
        ++nz;
    intDigits = QString::fromLatin1(s.data() + nz, qsizetype(std::size_t(point) - nz));
    if (intDigits == QLatin1String("0"))
        intDigits.clear();
    fracDigits = QString::fromLatin1(s.data() + point, decimals);
}

QString applyPicture(const Picture &pic, double magnitude, bool withSign)
{
    QString intDigits;
    QString fracDigits;
    roundedDigits(magnitude, pic.maxFrac, intDigits, fracDigits);
    // Trailing zeros beyond minFrac fill optional "#" places and are dropped; integer digits are
    // then padded up to minInt.
    while (fracDigits.size() > pic.minFrac && fracDigits.endsWith(u'0'))
        fracDigits.chop(1);
    while (intDigits.size() < pic.minInt)
        intDigits.prepend(u'0');
    // A negative that rounds to all zeros prints without the minus, so -0.001 with "0.00" shows a
    // zero with two zero decimals, not a minus zero.
    const bool allZero = [&] {
        for (QChar c : intDigits + fracDigits)
            if (c != u'0')
                return false;
        return true;
    }();
    QString grouped;
    // A separator goes before each digit whose count of remaining digits is a multiple of three,
    // so 1234567 becomes 1, 234 and 567 joined by ThousandSeparator. Four digits is the fewest
    // that get one.
    if (pic.grouped && intDigits.size() > 3) {
        const qsizetype n = intDigits.size();
        grouped.reserve(n + n / 3);
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0)
                grouped += ClientFormat::ThousandSeparator;
            grouped += intDigits[i];
        }
    } else {
        grouped = intDigits;
    }
    // The minus comes after the prefix, so "$0.00" with -5 prints "$-5", the separator and "00".
    QString out = pic.prefix;
    if (withSign && !allZero)
        out += u'-';
    out += grouped;
    if (!fracDigits.isEmpty()) {
        out += ClientFormat::DecimalSeparator;
        out += fracDigits;
    }
    out += pic.suffix;
    return out;
}

// Reads at most maxDigits ASCII digits from pos and leaves pos after them; returns false when it
// read none. With the limits of 2 to 4 used here the value cannot overflow.
bool parseUInt(QStringView text, qsizetype &pos, int maxDigits, int &value)
{
    const qsizetype start = pos;
    value = 0;
    while (pos < text.size() && isDigit(text[pos]) && pos - start < maxDigits) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
    }
    return pos > start;
}

// Accepts h:mm, h:mm:ss and h:mm:ss.f with one to three fraction digits, each other field of one
// or two digits, separated by TimeSeparator. pos stops after the last field and callers check that
// it reached the end. Ranges are checked only after every field is read.
bool parseTime(QStringView text, qsizetype &pos, qint64 &msecs)
{
    int h = 0, m = 0, s = 0, z = 0;
    if (!parseUInt(text, pos, 2, h) || pos >= text.size() || text[pos] != ClientFormat::TimeSeparator)
        return false;
    ++pos;
    if (!parseUInt(text, pos, 2, m))
        return false;
    if (pos < text.size() && text[pos] == ClientFormat::TimeSeparator) {
        ++pos;
        if (!parseUInt(text, pos, 2, s))
            return false;
        if (pos < text.size() && text[pos] == u'.') {
            ++pos;
            // A short fraction is scaled to milliseconds: ".5" gives 500 and ".05" gives 50.
            const qsizetype zs = pos;
            if (!parseUInt(text, pos, 3, z))
                return false;
            for (qsizetype k = pos - zs; k < 3; ++k)
                z *= 10;
        }
    }
    if (h > 23 || m > 59 || s > 59)
        return false;
    msecs = ((qint64(h) * 60 + m) * 60 + s) * 1000 + z;
    return true;
}

// Days from 30.12.1899 to a date of the proleptic Gregorian calendar (valid dates only).
inline qint64 daysFromCivil(int y, int m, int d)
{
    // Counts years from March so that the leap day falls last. era is the 400-year block, found by
    // floor division for negative years too, and 146097 is the number of days in one block. The
    // date must already have passed validDate.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569; // 1970-01-01 is day 25569
}

// Years 1 to 9999 match the range MinDayCount and MaxDayCount cover; February gets 29 days only in
// Gregorian leap years.
inline bool validDate(int y, int m, int d)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Day count to calendar day and milliseconds of the day (rounded to the millisecond).
bool decode(TDateTime value, qint64 &day, qint64 &msecs)
{
    // Keeps the time of day as the absolute fraction, so days before day zero still read forwards:
    // -1.25 is day -1 at 6:00. A fraction that rounds to a full day is folded into the count, so
    // 0.9999999999 becomes day 1 at 0 ms.
    if (!std::isfinite(value) || value < MinDayCount || value >= MaxDayCount)
        return false;
    const double whole = std::trunc(value);
    day = qint64(whole);
    msecs = std::llround(std::fabs(value - whole) * double(MSecsPerDay));
    if (msecs >= MSecsPerDay) {
        msecs -= MSecsPerDay;
        ++day;
    }
    return true;
}

// The inverse of decode: for negative days the fraction is subtracted, so day -1 at 6:00 is -1.25.
// Day 0 counts as non-negative, so a time alone is a value from 0 up to but not including 1.
TDateTime encode(qint64 day, qint64 msecs)
{
    const double frac = double(msecs) / double(MSecsPerDay);
    return day >= 0 ? double(day) + frac : double(day) - frac;
}

// Hours are not padded and minutes and seconds get two digits, as in 9:05:00. Milliseconds are
// truncated, and a value decode refuses gives an empty string.
QString timeText(TDateTime value, bool withSeconds)
{
    qint64 day = 0, ms = 0;
    if (!decode(value, day, ms))
        return QString();
    const qint64 h = ms / 3600000;
    const qint64 m = ms / 60000 % 60;
    const qint64 s = ms / 1000 % 60;
    QString out = QString::number(h) + ClientFormat::TimeSeparator + QString::number(m).rightJustified(2, u'0');
    if (withSeconds)
        out += ClientFormat::TimeSeparator + QString::number(s).rightJustified(2, u'0');
    return out;
}

} // namespace

bool TryStrToInt(QStringView text, int &value)
{
    // Most server integers: an optional minus and up to nine digits.
    {
        // Takes exactly an optional minus and one to nine ASCII digits, with no blank or plus;
        // nine digits cannot leave int range. The unsigned subtraction makes every non-digit
        // exceed 9. Anything else falls through to the general reader.
        const char16_t *p = text.utf16();
        const qsizetype n = text.size();
        const bool minus = n > 0 && p[0] == u'-';
        const qsizetype digits = n - (minus ? 1 : 0);
        if (digits >= 1 && digits <= 9) {
            int acc = 0;
            qsizetype k = minus ? 1 : 0;
            for (; k < n; ++k) {
                const unsigned d = unsigned(p[k]) - u'0';
                if (d > 9)
                    break;
                acc = acc * 10 + int(d);
            }
            if (k == n) {
                value = minus ? -acc : acc;
                return true;
            }
        }
    }
    // The general reader skips leading blanks and accepts + or -. It refuses trailing blanks, any
    // other character, and text that is empty or only a sign.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return false;
    qint64 acc = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return false;
        acc = acc * 10 + (text[i].unicode() - u'0');
        // Stopping once the magnitude passes INT_MAX + 1 keeps acc far inside qint64 however long
        // the text is. INT_MAX + 1 itself survives so that -2147483648 can be read; the range
        // check after the sign rejects it when positive.
        if (acc > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        acc = -acc;
    if (acc > std::numeric_limits<int>::max() || acc < std::numeric_limits<int>::min())
        return false;
    value = int(acc);
    return true;
}

int StrToInt(QStringView text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError(QStringLiteral("%1 не является целым числом").arg(quoted(text)));
    return v;
}

// Any text TryStrToInt refuses yields defaultValue, including empty text and text with trailing
// blanks.
int StrToIntDef(QStringView text, int defaultValue)
{
    int v = 0;
    return TryStrToInt(text, v) ? v : defaultValue;
}

bool TryStrToFloat(QStringView text, double &value)
{
    // Most server reals: an optional minus, digits, a comma and digits, at most 15 digits in all.
    // The digits make an exact integer and the division by an exact power of ten rounds once,
    // so the result is the correctly rounded value.
    {
        static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char16_t *p = text.utf16();
        const qsizetype n = text.size();
        qsizetype k = (n > 0 && p[0] == u'-') ? 1 : 0;
        const bool minus = k == 1;
        qint64 mantissa = 0;
        int digits = 0;
        int decimals = -1;
        // decimals stays -1 until a separator appears. A 16th digit ends the loop with k short of
        // n and hands the text to the general reader. "12," reads as 12 and ",5" as 0.5, since the
        // separator needs no digits on either side.
        for (; k < n && digits <= 15; ++k) {
            const unsigned d = unsigned(p[k]) - u'0';
            if (d <= 9) {
                mantissa = mantissa * 10 + qint64(d);
                ++digits;
                if (decimals >= 0)
                    ++decimals;
            } else if (p[k] == ClientFormat::DecimalSeparator && decimals < 0) {
                decimals = 0;
            } else {
                break;
            }
        }
        if (k == n && digits >= 1 && digits <= 15) {
            const double v = double(mantissa) / powers[decimals < 0 ? 0 : decimals];
            value = minus ? -v : v;
            return true;
        }
    }
    // The general reader copies the accepted characters into a byte buffer for std::from_chars,
    // turning DecimalSeparator into ".". Each text character adds at most one byte, so t.size() +
    // 1 bytes are always enough, and the stack buffer serves texts under 96 characters.
    const QStringView t = trimmedBlanks(text);
    if (t.isEmpty())
        return false;
    char stack[96];
    std::string heap;
    char *buf = stack;
    if (t.size() >= qsizetype(sizeof stack)) {
        heap.resize(std::size_t(t.size()) + 1);
        buf = heap.data();
    }
    // Grammar: [sign] digits [, digits] [(e|E) [sign] digits], with at least one mantissa digit.
    qsizetype i = 0;
    qsizetype n = 0;
    if (t[i] == u'+' || t[i] == u'-') {
        if (t[i] == u'-')
            buf[n++] = '-';
        ++i;
    }
    qsizetype mantissaDigits = 0;
    // Decimal magnitude of the mantissa's first significant digit, to tell overflow from underflow.
    qsizetype intSignificant = 0;
    // Counts zeros after the separator before the first non-zero digit, but only while nothing
    // significant came before. With intSignificant it gives the power of ten of the first
    // significant digit.
    qsizetype fracLeadingZeros = 0;
    bool significantSeen = false;
    while (i < t.size() && isDigit(t[i])) {
        if (t[i] != u'0')
            significantSeen = true;
        if (significantSeen)
            ++intSignificant;
        buf[n++] = char(t[i].unicode());
        ++i;
        ++mantissaDigits;
    }
    if (i < t.size() && t[i] == ClientFormat::DecimalSeparator) {
        buf[n++] = '.';
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            if (t[i] != u'0')
                significantSeen = true;
            else if (!significantSeen)
                ++fracLeadingZeros;
            buf[n++] = char(t[i].unicode());
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    constexpr long kExponentCap = 100000;
    long exponent = 0;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        buf[n++] = 'e';
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
            expNegative = t[i] == u'-';
            buf[n++] = char(t[i].unicode());
            ++i;
        }
        int expDigits = 0;
        while (i < t.size() && isDigit(t[i])) {
            // Kept short of any integer limit: far beyond the range of a double either way.
            if (exponent < kExponentCap)
                exponent = exponent * 10 + (t[i].unicode() - u'0');
            buf[n++] = char(t[i].unicode());
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != t.size())
        return false;
    double v = 0.0;
    const auto r = std::from_chars(buf, buf + n, v, std::chars_format::general);
    if (r.ptr != buf + n)
        return false;
    if (r.ec == std::errc::result_out_of_range && !significantSeen) {
        v = 0.0; // a zero mantissa is zero whatever its exponent
    } else if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a number the client can use. The decimal
        // magnitude tells them apart; the exponent is capped, so this cannot overflow.
        const long magnitude = exponent + (intSignificant > 0 ? intSignificant : -fracLeadingZeros);
        // For "0,0001e-400" the first significant digit sits at -3 and the exponent adds -400,
        // giving -403 and so zero; "12e400" gives 402 and is refused.
        if (magnitude > 0)
            return false;
        v = 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    value = v;
    return true;
}

double StrToFloat(QStringView text)
{
    double v = 0.0;
    if (!TryStrToFloat(text, v))
        throw EConvertError(QStringLiteral("%1 не является числом").arg(quoted(text)));
    return v;
}

double StrToFloatDef(QStringView text, double defaultValue)
{
    double v = 0.0;
    return TryStrToFloat(text, v) ? v : defaultValue;
}

// Removes these blanks everywhere in the text, not only at the ends: the ASCII space, U+00A0 and
// U+202F.
QString StripBlanks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c != u' ' && c != QChar(0x00A0) && c != QChar(0x202F))
            out += c;
    return out;
}

// Prints the 15-digit form with trailing zeros dropped. Exponents from -5 to 14 print plainly and
// others as mantissa, "E" and exponent, so 1e-6 gives 1E-6 and 1e15 gives 1E15. Zero, including
// -0.0, gives "0".
QString FloatToStr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0.0)
        return QStringLiteral("0");
    const Decimal15 d = toDecimal15(value);
    QString digits = QString::fromLatin1(d.digits);
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    QString out;
    if (d.negative)
        out += u'-';
    const int e = d.exponent;
    if (e >= 15 || e < -5) {
        out += digits[0];
        if (digits.size() > 1) {
            out += ClientFormat::DecimalSeparator;
            out += QStringView(digits).mid(1);
        }
        out += u'E';
        out += QString::number(e);
        return out;
    }
    if (e >= 0) {
        // A value with fewer digits than integer places is padded with zeros: 1.2e14 gives 12 and
        // thirteen zeros.
        const qsizetype intLen = e + 1;
        if (digits.size() <= intLen) {
            out += digits;
            out += QString(intLen - digits.size(), u'0');
        } else {
            out += QStringView(digits).left(intLen);
            out += ClientFormat::DecimalSeparator;
            out += QStringView(digits).mid(intLen);
        }
    } else {
        // Below one, -e - 1 zeros follow the separator: 0.00012 has exponent -4 and prints 0, the
        // separator, 000 and 12.
        out += u'0';
        out += ClientFormat::DecimalSeparator;
        out += QString(-e - 1, u'0');
        out += digits;
    }
    return out;
}

// Section 0 serves positives and is the fallback. A non-empty section 1 formats negatives by
// magnitude with no sign of its own; otherwise section 0 adds a minus. A non-empty section 2 is
// used only for an exact zero, not for values that merely round to zero. -0.0 equals zero and
// never counts as negative, and sections past the third are ignored.
QString FormatFloat(QStringView mask, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const QList<QStringView> sections = maskSections(mask);
    const Picture positive = parsePicture(sections[0]);
    if (value == 0.0 && sections.size() > 2 && !sections[2].isEmpty())
        return applyPicture(parsePicture(sections[2]), 0.0, false);
    if (value < 0.0) {
        if (sections.size() > 1 && !sections[1].isEmpty())
            return applyPicture(parsePicture(sections[1]), -value, false);
        return applyPicture(positive, -value, true);
    }
    return applyPicture(positive, value, false);
}

QString MoneyText(double value)
{
    return FormatFloat(kMoneyMask, value);
}

// Takes the date and time fields as the value holds them, with no conversion between time zones;
// an invalid value gives NoDate.
TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return NoDate;
    return encode(dayZero().daysTo(value.date()), value.time().msecsSinceStartOfDay());
}

// NoDate and counts decode refuses give an invalid QDateTime. Others come back with UTC as their
// time spec, and QDateTimeToDateTime reads the same fields back.
QDateTime DateTimeToQDateTime(TDateTime value)
{
    qint64 day = 0, ms = 0;
    if (value == NoDate || !decode(value, day, ms))
        return QDateTime();
    return QDateTime(dayZero().addDays(day), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

// QDate also accepts years outside 1 to 9999, so that range is checked separately to match the day
// count range. The result is a whole day count.
TDateTime EncodeDate(int year, int month, int day)
{
    const QDate d(year, month, day);
    if (!d.isValid() || year < 1 || year > 9999)
        throw EConvertError(QStringLiteral("Неверная дата: %1.%2.%3").arg(day).arg(month).arg(year));
    return double(dayZero().daysTo(d));
}

// Applies no range check: 12:00:00.000 gives 0.5, and fields adding up past a day give 1.0 or
// more.
TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    return double(((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec) / double(MSecsPerDay);
}

// Counts that decode refuses give an invalid QDate.
QDate DateOf(TDateTime value)
{
    qint64 day = 0, ms = 0;
    if (!decode(value, day, ms))
        return QDate();
    return dayZero().addDays(day);
}

// For counts below zero the time still comes from the fraction's absolute value, as decode keeps
// it.
QTime TimeOf(TDateTime value)
{
    qint64 day = 0, ms = 0;
    if (!decode(value, day, ms))
        return QTime();
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

// ShortDateFormat is read as Latin-1 bytes and used as a QDate::toString pattern; an out-of-range
// value gives an empty string.
QString DateToStr(TDateTime value)
{
    const QDate d = DateOf(value);
    return d.isValid() ? d.toString(QString::fromLatin1(ClientFormat::ShortDateFormat)) : QString();
}

QString TimeToStr(TDateTime value)
{
    return timeText(value, true);
}

QString ShortTimeToStr(TDateTime value)
{
    return timeText(value, false);
}

QString DateTimeToStr(TDateTime value)
{
    qint64 day = 0, ms = 0;
    if (!decode(value, day, ms))
        return QString();
    QString out = dayZero().addDays(day).toString(QString::fromLatin1(ClientFormat::ShortDateFormat));
    // The time is written in whole seconds, so it is left out exactly when those read midnight: a
    // value a few milliseconds past midnight would otherwise show " 0:00:00" and read back as a bare
    // date.
    if (ms >= 1000)
        out += u' ' + timeText(value, true);
    return out;
}

namespace {

// validDate and daysFromCivil at once for the four-digit years of the server's form (0 to 9999),
// in unsigned arithmetic that shares the divisions.
inline bool serverDay(int y, int m, int d, qint64 &day)
{
    // Subtracting in unsigned makes year 0, negative years and month 0 wrap past the limits, so
    // one comparison covers each range. 01.01.0001 has no past years and gives -693593.
    static constexpr unsigned before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334}; // days before the month
    static constexpr unsigned length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned year = unsigned(y);
    const unsigned month = unsigned(m) - 1;
    if (year - 1 > 9998 || month > 11 || d < 1)
        return false;
    const unsigned centuries = year / 100;
    // year != centuries * 100 is year % 100 != 0, reusing the division already made.
    const bool leap = (year % 4 == 0) && (year != centuries * 100 || centuries % 4 == 0);
    if (unsigned(d) > length[month] + (month == 1 && leap ? 1 : 0))
        return false;
    // Days of the years before this one, counted from 01.01.0001.
    const unsigned past = year - 1;
    const unsigned pastCenturies = past / 100;
    // Each past year adds 365, plus a leap day every fourth year, less the centuries not divisible
    // by 400. The days before the month, and the leap day once past February, complete the count.
    const unsigned days = past * 365 + past / 4 - pastCenturies + pastCenturies / 4 + before[month]
                          + (month > 1 && leap ? 1 : 0) + unsigned(d) - 1;
    day = qint64(days) - 693593; // 01.01.0001 is day -693593
    return true;
}

// The server's own form, "dd.MM.yyyy" with " h:mm:ss" or " hh:mm:ss" or nothing after it (n is 10,
// 18 or 19), read character by character: in a list load this measured faster than checking the
// form eight characters at a time (the per-field setup of the vector form costs more than it saves
// on nineteen characters).
inline bool serverDateTime(const char16_t *p, qsizetype n, TDateTime &value)
{
    // The caller passes only n of 10, 18 or 19, so every fixed index read lies inside the text.
    // Day, month and year sit at 0-1, 3-4 and 6-9. With n 18 the hour is one digit at 11, and with
    // 19 two digits at 11 and 12, followed by ":mm:ss". A text that fails here goes on to the
    // general reader.
    auto dig = [p](qsizetype i) { return int(unsigned(p[i]) - u'0'); };
    auto digits = [&](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i)
            if (unsigned(p[i]) - u'0' > 9)
                return false;
        return true;
    };
    if (p[2] != u'.' || p[5] != u'.' || !digits(0, 2) || !digits(3, 2) || !digits(6, 4))
        return false;
    const int d = dig(0) * 10 + dig(1);
    const int m = dig(3) * 10 + dig(4);
    const int y = dig(6) * 1000 + dig(7) * 100 + dig(8) * 10 + dig(9);
    qint64 day = 0;
    if (!serverDay(y, m, d, day))
        return false;
    qint64 ms = 0;
    if (n > 10) {
        const qsizetype h = n == 19 ? 2 : 1; // digits of the hour
        if (p[10] != u' ' || !digits(11, h) || p[11 + h] != u':' || !digits(12 + h, 2) || p[14 + h] != u':' || !digits(15 + h, 2))
            return false;
        const int hh = h == 2 ? dig(11) * 10 + dig(12) : dig(11);
        const int mm = dig(12 + h) * 10 + dig(13 + h);
        const int ss = dig(15 + h) * 10 + dig(16 + h);
        if (hh > 23 || mm > 59 || ss > 59)
            return false;
        ms = ((qint64(hh) * 60 + mm) * 60 + ss) * 1000;
    }
    value = encode(day, ms);
    return true;
}

} // namespace

namespace {

// The server form is tried on the untrimmed text. Other text is trimmed of blanks and read either
// as a time alone or as d.m.yyyy, with one or two digits for day and month and DateSeparator
// between them, optionally followed by one or more blanks and a time. A time alone is encoded on
// day zero.
bool readDateTime(QStringView text, TDateTime &value)
{
    const qsizetype n = text.size();
    if ((n == 10 || n == 18 || n == 19) && serverDateTime(text.utf16(), n, value))
        return true;
    const QStringView t = trimmedBlanks(text);
    if (t.isEmpty())
        return false;
    qsizetype pos = 0;
    qint64 ms = 0;
    // A time alone: the digits before the first separator are followed by ":".
    {
        // "123:00" reaches parseTime and fails there, because the hour takes at most two digits
        // and the third one is not a separator.
        qsizetype k = 0;
        while (k < t.size() && isDigit(t[k]))
            ++k;
        if (k < t.size() && t[k] == ClientFormat::TimeSeparator) {
            if (!parseTime(t, pos, ms) || pos != t.size())
                return false;
            value = encode(0, ms);
            return true;
        }
    }
    int d = 0, m = 0, y = 0;
    if (!parseUInt(t, pos, 2, d) || pos >= t.size() || t[pos] != ClientFormat::DateSeparator)
        return false;
    ++pos;
    if (!parseUInt(t, pos, 2, m) || pos >= t.size() || t[pos] != ClientFormat::DateSeparator)
        return false;
    ++pos;
    const qsizetype yearStart = pos;
    // The year must have exactly four digits: "1.2.99" fails here, and a fifth digit is left at
    // pos and fails the blank check below.
    if (!parseUInt(t, pos, 4, y) || pos - yearStart != 4)
        return false;
    if (!validDate(y, m, d))
        return false;
    if (pos < t.size()) {
        if (t[pos] != u' ')
            return false;
        while (pos < t.size() && t[pos] == u' ')
            ++pos;
        if (!parseTime(t, pos, ms) || pos != t.size())
            return false;
    }
    value = encode(daysFromCivil(y, m, d), ms);
    return true;
}

} // namespace

bool TryStrToDateTime(QStringView text, TDateTime &value)
{
    // A day count below the first day's midnight (a time on 01.01.0001) has no text: refuse it
    // rather than hand on a value that shows as nothing.
    TDateTime read = 0.0;
    if (!readDateTime(text, read) || read < MinDayCount)
        return false;
    value = read;
    return true;
}

TDateTime StrToDateTime(QStringView text)
{
    TDateTime v = 0.0;
    if (!TryStrToDateTime(text, v))
        throw EConvertError(QStringLiteral("%1 не является датой и временем").arg(quoted(text)));
    return v;
}

TDateTime StrToDateTimeDef(QStringView text, TDateTime defaultValue)
{
    TDateTime v = 0.0;
    return TryStrToDateTime(text, v) ? v : defaultValue;
}

// Removes every code unit up to 0x20 at both ends, control characters included, and returns a
// copy.
QString Trim(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b).toString();
}

// Changes only a to z; every other character, Cyrillic included, stays as it is.
QString AsciiUpperCase(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return out;
}
