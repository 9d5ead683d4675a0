/*
 * Tests pin the client's text conversions: the strict integer reader, the decimal-comma real
 * reader and the day.month.year date reader, each in Try, Def and throwing forms, plus the
 * shortest and masked real writers, the money text and the day-count date arithmetic. Each
 * table-driven test first runs a case through the Try form and checks the out value only when it
 * succeeds. It then checks that the Def form returns that same value or else the default, so all
 * three forms must agree on every input. The last test checks that a leading blank never changes
 * any reader's result, which ties any quick path for common forms to the general reader.
 */
#include "ui/ClientFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One strict-integer case: the text, whether the Try form must accept it, and the value expected
// when it does.
struct IntCase { const char16_t *text; bool ok; int value; };

TEST(ClientFormat, StrToIntIsStrict)
{
    // The cases sit on the int32 edges: 2147483647 and -2147483648 are accepted and one past
    // either end fails. A leading blank and a plus sign are allowed, while a trailing blank or a
    // full-width digit is not.
    const IntCase cases[] = {
        {u"0", true, 0},           {u"123", true, 123},        {u"-5", true, -5},
        {u"+7", true, 7},          {u"  12", true, 12},        {u"12 ", false, 0},
        {u"", false, 0},           {u"-", false, 0},           {u"1a", false, 0},
        {u"1,0", false, 0},        {u"2147483647", true, 2147483647},
        {u"2147483648", false, 0}, {u"-2147483648", true, std::numeric_limits<int>::min()},
        {u"-2147483649", false, 0}, {u"99999999999999999999", false, 0}, {u"\uFF11", false, 0},
    };
    for (const IntCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // No accepting case expects -1, so a reader that reports success without writing its out
        // value fails here.
        int v = -1;
        EXPECT_EQ(TryStrToInt(text, v), c.ok) << text.toStdString();
        if (c.ok) {
            EXPECT_EQ(v, c.value) << text.toStdString();
        }
        // No case parses to 42, so the Def form's two outcomes, the parsed value and the default,
        // can't be mistaken for each other.
        EXPECT_EQ(StrToIntDef(text, 42), c.ok ? c.value : 42) << text.toStdString();
    }
    EXPECT_THROW(StrToInt(u"abc"), EConvertError);
    // The call is repeated inside a try block so the message text can be checked; it quotes the
    // input in guillemets.
    try {
        StrToInt(u"abc");
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), u"«abc» не является целым числом");
    }
}

struct FloatCase { const char16_t *text; bool ok; double value; };

TEST(ClientFormat, StrToFloatReadsTheDecimalCommaOnly)
{
    // Only the comma separates decimals; a point, group blanks, hex, inf and nan are rejected,
    // while surrounding blanks are allowed. Either side of the comma may be empty but not both,
    // and the exponent may use e or E. Overflow past the double range fails while underflow reads
    // as 0, even when the exponent itself exceeds any integer type: "1e-99999999999999999999"
    // gives 0 and "1e9223372036854775807" fails.
    const FloatCase cases[] = {
        {u"1,5", true, 1.5},       {u"-2,345", true, -2.345},  {u"1.5", false, 0},
        {u"1 000", false, 0},      {u"", false, 0},            {u" 3,25 ", true, 3.25},
        {u",5", true, 0.5},        {u"5,", true, 5},           {u"1e3", true, 1000},
        {u"1,5E-2", true, 0.015},  {u"abc", false, 0},         {u"1e", false, 0},
        {u"inf", false, 0},        {u"nan", false, 0},         {u"+3", true, 3},
        {u"1e400", false, 0},      {u"1e-400", true, 0},       {u"0x10", false, 0},
        {u",", false, 0},          {u"1,2,3", false, 0},       {u"--1", false, 0},
        {u"20%", false, 0},        {u"Без НДС", false, 0},     {u"1\u00A0000", false, 0},
        // Exponents beyond every integer limit follow the same overflow and underflow rules.
        {u"1e9223372036854775807", false, 0},   {u"-1e99999999999999999999", false, 0},
        {u"1e-99999999999999999999", true, 0},  {u"-0,5e-9223372036854775808", true, 0},
        {u"0e99999999999999999999", true, 0},   {u"123456e-400", true, 0},
        {u"0,000001e-9223372036854775807", true, 0},
    };
    for (const FloatCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // No accepting case expects -1, and none expects the default 7.0 used below.
        double v = -1;
        EXPECT_EQ(TryStrToFloat(text, v), c.ok) << text.toStdString();
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << text.toStdString();
        }
        EXPECT_DOUBLE_EQ(StrToFloatDef(text, 7.0), c.ok ? c.value : 7.0) << text.toStdString();
    }
    EXPECT_THROW(StrToFloat(u"1.5"), EConvertError);
    // However long, a number is a number (as its integer reading says).
    EXPECT_EQ(StrToFloat(QString(450, u'0') + QStringLiteral("1,5")), 1.5);
    EXPECT_EQ(StrToFloat(QString(450, u'0')), 0.0);
    EXPECT_EQ(StrToInt(QString(450, u'0') + QStringLiteral("7")), 7);
}

TEST(ClientFormat, StripBlanksRemovesEveryKindOfGroupBlank)
{
    // The ordinary space, U+00A0 and U+202F are all removed, which leaves a text StrToFloat
    // accepts.
    EXPECT_EQ(StripBlanks(u"1 234\u00A0567\u202F,5"), "1234567,5");
    EXPECT_DOUBLE_EQ(StrToFloat(StripBlanks(u" 1 234,50 ")), 1234.5);
}

TEST(ClientFormat, FloatToStrShortestGeneralForm)
{
    // FloatToStr writes at most 15 significant digits with a decimal comma, so 0.1+0.2 becomes
    // "0,3" and 1/3 becomes fifteen threes. Integers of up to 15 digits print in full, while 1e15
    // switches to "1E15". Small values switch to exponent form at 1e-6, and 0.00001 stays
    // positional.
    const std::pair<double, const char *> cases[] = {
        {0.0, "0"},
        {2.35, "2,35"},
        {-2.35, "-2,35"},
        {100.0, "100"},
        {0.1 + 0.2, "0,3"},
        {6.0, "6"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {1.5e-7, "1,5E-7"},
        {0.00001, "0,00001"},
        {1e-6, "1E-6"},
        {1.0 / 3.0, "0,333333333333333"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(FloatToStr(value), QString::fromLatin1(text)) << value;
}

TEST(ClientFormat, FormatFloatMasks)
{
    // Blanks between the hash groups make thousands groups separated by a blank, and ".00" forces
    // two decimals. The run of hashes doesn't limit the width, so 1e18 still prints in full.
    const QString mask2 = QStringLiteral("### ### ### ### ### ##0.00");
    const QString mask0 = QStringLiteral("### ### ### ### ### ##0");
    struct Case { QString mask; double value; const char16_t *text; };
    // Rounding is half away from zero at the last shown digit: 2.345 gives "2,35", -2.5 with no
    // decimals gives "-3", and 999.995 carries into a new group. -0.001 rounds to zero and prints
    // without a sign. With semicolons, the second section formats negatives without the value's
    // own sign, which lets parentheses stand in for it, and the third formats zero. Quoted text is
    // literal, "#" drops a zero integer part and "0" pads with zeros.
    const Case cases[] = {
        {mask2, 0.0, u"0,00"},
        {mask2, 6.0, u"6,00"},
        {mask2, 1234.5, u"1 234,50"},
        {mask2, 1234567.891, u"1 234 567,89"},
        {mask2, -1234.5, u"-1 234,50"},
        {mask2, 2.345, u"2,35"},
        {mask2, 2.344, u"2,34"},
        {mask2, 999.995, u"1 000,00"},
        {mask2, -0.001, u"0,00"},
        {mask2, 1e18, u"1 000 000 000 000 000 000,00"},
        {mask0, 1234.5, u"1 235"},
        {mask0, 0.4, u"0"},
        {mask0, -2.5, u"-3"},
        {QStringLiteral(",0.00;-,0.00"), -1234.5, u"-1 234,50"},
        {QStringLiteral(",0.00;(,0.00)"), -1234.5, u"(1 234,50)"},
        {QStringLiteral("0.00;-0.00;\"ноль\""), 0.0, u"ноль"},
        {QStringLiteral("0.##"), 1.5, u"1,5"},
        {QStringLiteral("0.##"), 2.0, u"2"},
        {QStringLiteral("#.##"), 0.5, u",5"},
        {QStringLiteral("0"), 2.5, u"3"},
        {QStringLiteral("0.0000"), 1.23456789, u"1,2346"},
        {QStringLiteral("0.00 руб."), 5.0, u"5,00 руб."},
        {QStringLiteral("000"), 7.0, u"007"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatFloat(c.mask, c.value), QString::fromUtf16(c.text)) << c.mask.toStdString() << " " << c.value;
}

TEST(ClientFormat, MoneyTextIsTheOneAmountOfEveryView)
{
    // The bids' grids and panels and the deals' grid, footer and totals all write money so.
    struct Case { double value; const char16_t *text; };
    // MoneyText gives the two-decimal masked form: blank-grouped thousands, a comma and half-up
    // rounding. A negative below one keeps its sign, so -0.5 prints as "-0,50".
    const Case cases[] = {
        {0.0, u"0,00"}, {5.0, u"5,00"}, {1234.5, u"1 234,50"}, {1234567.891, u"1 234 567,89"},
        {-1234.5, u"-1 234,50"}, {-0.5, u"-0,50"}, {2.345, u"2,35"}, {999.995, u"1 000,00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MoneyText(c.value), QString::fromUtf16(c.text)) << c.value;
}

TEST(ClientFormat, DayCounts)
{
    // A day count is whole days from EncodeDate's zero day, with the time of day as the fraction,
    // so noon is 0.5; an impossible day such as the 30th of February throws.
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2024, 1, 15), 45306.0);
    EXPECT_THROW(EncodeDate(2024, 2, 30), EConvertError);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0), 0.5);
    EXPECT_EQ(DateToStr(45306.75), "15.01.2024");
    EXPECT_EQ(DateTimeToStr(45306.5), "15.01.2024 12:00:00");
    // A count with no fraction prints as the date alone.
    EXPECT_EQ(DateTimeToStr(45306.0), "15.01.2024");
    // Under a second past midnight the time reads "0:00:00": the text is the bare date, as it reads back.
    EXPECT_EQ(DateTimeToStr(EncodeTime(0, 0, 0, 999)), "30.12.1899");
    EXPECT_EQ(DateTimeToStr(45306.0 + EncodeTime(0, 0, 0, 1)), "15.01.2024");
    // A whole second past midnight is shown, with the hour unpadded.
    EXPECT_EQ(DateTimeToStr(45306.0 + EncodeTime(0, 0, 1)), "15.01.2024 0:00:01");
    EXPECT_EQ(TimeToStr(EncodeTime(0, 4, 59)), "0:04:59");
    EXPECT_EQ(ShortTimeToStr(0.75), "18:00");
    // A value a hair under the next midnight must not round up to 24:00:00, so the milliseconds
    // are dropped, not rounded.
    EXPECT_EQ(TimeToStr(EncodeTime(23, 59, 59, 999) + 0.0000000001), "23:59:59");
    // Before day zero the time counts the other way: -1.25 is 29.12.1899 06:00.
    EXPECT_EQ(DateOf(-1.25), QDate(1899, 12, 29));
    EXPECT_EQ(TimeOf(-1.25), QTime(6, 0));
    // NoDate and NaN both map to an invalid QDateTime, and an invalid QDateTime maps back to
    // NoDate, so the missing-value marker survives the round trip.
    EXPECT_FALSE(DateTimeToQDateTime(NoDate).isValid());
    EXPECT_FALSE(DateTimeToQDateTime(std::nan("")).isValid());
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(QDateTime()), NoDate);
    const QDateTime moment(QDate(2024, 1, 15), QTime(13, 45, 30, 250), Qt::UTC);
    const TDateTime d = QDateTimeToDateTime(moment);
    // 13:45:30.25 is 49530.25 seconds, added to the day count as 49530.25/86400 of a day.
    EXPECT_NEAR(d, 45306.0 + (13 * 3600 + 45 * 60 + 30.25) / 86400.0, 1e-9);
    EXPECT_EQ(DateTimeToQDateTime(d), moment);
    // A negative count also round-trips, so the reversed time direction before day zero is applied
    // both ways.
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(DateTimeToQDateTime(-1.25)), -1.25);
}

struct DateCase { const char16_t *text; bool ok; double value; };

TEST(ClientFormat, StrToDateTime)
{
    const double day = 45306.0; // 15.01.2024
    // Dates need dots and a four-digit year; times may have a one-digit hour, and the seconds with
    // their fraction are optional. A time alone has day count zero, and "5.1.2024" is ten days
    // before the base, 45296. Before day zero the time is subtracted, so the second day of year 1
    // at 1:00 is -693592 minus 1/24, and any nonzero time on the first day falls off the calendar.
    const DateCase cases[] = {
        {u"15.01.2024", true, day},
        {u"5.1.2024", true, day - 10},
        {u"15.01.2024 13:45", true, day + EncodeTime(13, 45, 0)},
        {u"15.01.2024 13:45:30", true, day + EncodeTime(13, 45, 30)},
        {u"15.01.2024 9:05:07.5", true, day + EncodeTime(9, 5, 7, 500)},
        {u" 15.01.2024 ", true, day},
        {u"13:45", true, EncodeTime(13, 45, 0)},
        {u"2024-01-15", false, 0},
        {u"15.01.24", false, 0},
        {u"32.01.2024", false, 0},
        {u"15.13.2024", false, 0},
        {u"15.01.2024 25:00", false, 0},
        {u"15.01.2024 12:60", false, 0},
        {u"15.01.2024x", false, 0},
        {u"15/01/2024", false, 0},
        {u"", false, 0},
        // the calendar's ends: a time on its first day has no day count that can be shown
        {u"01.01.0001", true, -693593.0},
        {u"01.01.0001 1:00", false, 0},
        {u"01.01.0001 0:00:01", false, 0},
        {u"01.01.0001 00:00:00", true, -693593.0},
        {u"02.01.0001 1:00", true, -693592.0 - EncodeTime(1, 0, 0)},
        {u"31.12.9999 23:59:59", true, 2958465.0 + EncodeTime(23, 59, 59)},
    };
    for (const DateCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        double v = -5;
        EXPECT_EQ(TryStrToDateTime(text, v), c.ok) << text.toStdString();
        if (c.ok) {
            EXPECT_NEAR(v, c.value, 1e-9) << text.toStdString();
            // Every accepted value must also print, which ties the reader's range to the writer's.
            EXPECT_FALSE(DateTimeToStr(v).isEmpty()) << text.toStdString();
        }
        EXPECT_NEAR(StrToDateTimeDef(text, 0.0), c.ok ? c.value : 0.0, 1e-9) << text.toStdString();
    }
    EXPECT_THROW(StrToDateTime(u"вчера"), EConvertError);
}

TEST(ClientFormat, AsciiUpperCaseLeavesOtherLettersAlone)
{
    // Only a to z are raised; Cyrillic and accented Latin letters stay as they are.
    EXPECT_EQ(AsciiUpperCase(u"usd byn руб Ää"), u"USD BYN руб Ää");
}

// The quick readers of the server's usual forms give what the general reader gives: a leading
// blank sends a text past them to the general one, which skips it.
TEST(ClientFormat, QuickFormsReadAsTheGeneralReaderDoes)
{
    const char16_t *bases[] = {
        u"15.01.2024",          u"15.01.2024 13:45:30", u"15.01.2024 9:05:07",  u"29.02.2024 23:59:59",
        u"29.02.2023",          u"31.04.2024 0:00:00",  u"01.01.0001",          u"31.12.9999 23:59:59",
        u"123",                 u"-12345678",           u"123456789",           u"2147483647",
        u"12345,67",            u"-0,5",                u"999999999999999",     u"1,00000000000001",
    };
    // Digits, separators, signs, letters, several non-ASCII characters and a NUL are used as
    // replacements.
    const char16_t swaps[] = {u'0', u'9', u'/', u':', u'.', u' ', u',', u'-', u'+', u'a', u'e',
                              u'\u0660', u'\u8030', u'\uFF10', u'\u0130', u'\u0000'};
    std::vector<QString> texts;
    for (const char16_t *b : bases) {
        const QString base = QString::fromUtf16(b);
        texts.push_back(base);
        // At each position every one of the 16 swaps replaces the character, and the character is
        // also deleted once, so a base of n characters yields 17n+1 texts.
        for (qsizetype i = 0; i < base.size(); ++i) {
            for (char16_t c : swaps) {
                QString t = base;
                t[i] = QChar(c);
                texts.push_back(t);
            }
            texts.push_back(base.left(i) + base.mid(i + 1));
        }
    }
    // Every day (and the days past the month's end) of years around the leap-year rules.
    for (int year : {1, 2, 3, 4, 99, 100, 101, 399, 400, 401, 1600, 1899, 1900, 1999, 2000, 2023, 2024, 2100, 2400, 9996, 9999}) {
        // Month 0 and 13 and day 0 and 32 give out-of-range fields, and the year is padded to four
        // digits.
        for (int month = 0; month <= 13; ++month) {
            for (int day = 0; day <= 32; ++day) {
                const QString date = QStringLiteral("%1.%2.%3").arg(day, 2, 10, QChar(u'0')).arg(month, 2, 10, QChar(u'0')).arg(year, 4, 10, QChar(u'0'));
                texts.push_back(date);
                texts.push_back(date + QStringLiteral(" 23:59:59"));
            }
        }
    }
    // Year zero lies before the calendar's first year.
    texts.push_back(QStringLiteral("01.01.0000"));
    for (const QString &t : texts) {
        // Every reader skips a leading blank, and the blank sends the text to the general reader,
        // so each pair compares the quick path with the general one.
        const QString general = u' ' + t;
        int i1 = 0, i2 = 0;
        // Values are compared even when both calls fail, so a failing reader must leave its out
        // value the same way on both paths.
        ASSERT_EQ(TryStrToInt(t, i1), TryStrToInt(general, i2)) << t.toStdString();
        EXPECT_EQ(i1, i2) << t.toStdString();
        double f1 = 0, f2 = 0;
        ASSERT_EQ(TryStrToFloat(t, f1), TryStrToFloat(general, f2)) << t.toStdString();
        // Exact equality: the quick path must give the same double as the general reader, not just
        // a close one.
        EXPECT_EQ(f1, f2) << t.toStdString();
        double d1 = 0, d2 = 0;
        const bool date = TryStrToDateTime(t, d1);
        ASSERT_EQ(date, TryStrToDateTime(general, d2)) << t.toStdString();
        EXPECT_EQ(d1, d2) << t.toStdString();
        // What is accepted can be shown.
        if (date) {
            // Every date the reader accepts must print, even at the calendar's ends.
            EXPECT_FALSE(DateTimeToStr(d1).isEmpty()) << t.toStdString();
        }
    }
}

} // namespace
