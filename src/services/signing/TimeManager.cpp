/*
 * Converts between TDateTime day counts and the signing service's date texts. split turns a value
 * into whole-second calendar fields and write prints them unpadded. Parsing uses one regular
 * expression and throws EConvertError for any text it rejects.
 */
#include "services/signing/TimeManager.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace {

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Counts days from 1899-12-30, with the fraction as the time of day. Non-finite input gives
// all-zero fields, which write prints as 0-0-0T0:0:0Z.
Fields split(TDateTime value)
{
    Fields f;
    if (!std::isfinite(value))
        return f;
    // Whole seconds: the milliseconds are dropped, not rounded.
    const double seconds = std::floor(value * 86400.0 + 1e-6);
    // floor, not truncation, keeps secondOfDay in 0..86399 for negative values. For example, -0.25
    // gives seconds -21600, days -1 and secondOfDay 64800, which is 1899-12-29 18:0:0.
    const double days = std::floor(seconds / 86400.0);
    const auto secondOfDay = static_cast<qint64>(seconds - days * 86400.0);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    f.year = date.year();
    f.month = date.month();
    f.day = date.day();
    f.hour = static_cast<int>(secondOfDay / 3600);
    f.minute = static_cast<int>(secondOfDay / 60 % 60);
    f.second = static_cast<int>(secondOfDay % 60);
    return f;
}

QString write(const Fields &f, QChar timeSeparator)
{
    return QString::number(f.year) + QLatin1Char('-') + QString::number(f.month) + QLatin1Char('-')
           + QString::number(f.day) + QLatin1Char('T') + QString::number(f.hour) + timeSeparator
           + QString::number(f.minute) + timeSeparator + QString::number(f.second) + QLatin1Char('Z');
}

[[noreturn]] void notADate(const QString &text)
{
    throw EConvertError(QStringLiteral("\"%1\" не является датой").arg(text));
}

} // namespace

QString TTimeManager::FormattedTimeForCS(TDateTime dataTime)
{
    Fields f = split(dataTime);
    if (f.year < 2000)
        f = Fields{2000, 1, 1, 0, 0, 0};
    else if (f.year >= 2128)
        f = Fields{2127, 12, 31, 23, 59, 59};
    return write(f, QLatin1Char(':'));
}

QString TTimeManager::ConvertWithoutColon(TDateTime dataTime)
{
    return write(split(dataTime), QLatin1Char('_'));
}

TDateTime TTimeManager::ConvertDateTimeStringToTDateTime(const QString &strDateTime, TDateOrder order)
{
    if (strDateTime.isEmpty())
        return 0;
    QString text = strDateTime;
    // Only the first T becomes a space, and only one trailing Z is dropped. Any further T or Z
    // then fails the pattern.
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0)
        text[t] = QLatin1Char(' ');
    if (text.endsWith(QLatin1Char('Z')))
        text.chop(1);

    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        notADate(strDateTime);
    const int first = m.captured(1).toInt(), second = m.captured(2).toInt(), third = m.captured(3).toInt();
    // The middle field is always the month. With DayMonthYear, "05-08-2024T09:03Z" gives day 5,
    // month 8, year 2024 and 9:03:00.
    const int year = order == TDateOrder::YearMonthDay ? first : third;
    const int day = order == TDateOrder::YearMonthDay ? third : first;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int sec = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // The pattern admits hours up to 99 and days up to 9999, so the ranges are checked here. The
    // error quotes the caller's original text.
    if (!QDate::isValid(year, second, day) || year < 1 || hour > 23 || minute > 59 || sec > 59)
        notADate(strDateTime);
    return EncodeDate(year, second, day) + EncodeTime(hour, minute, sec);
}
