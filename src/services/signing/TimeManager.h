#pragma once

// Date and time texts of the local signing service.

#include "ui/ClientFormat.h"

#include <QString>

class TTimeManager
{
public:
    enum class TDateOrder { YearMonthDay, DayMonthYear };

    // "2024-8-5T9:3:7Z": fields without leading zeros, milliseconds dropped, no time-zone
    // conversion; years before 2000 become 2000-1-1T0:0:0Z, years from 2128 2127-12-31T23:59:59Z.
    static QString FormattedTimeForCS(TDateTime dataTime);
    // The same text with "_" for ":" and without the year limits.
    static QString ConvertWithoutColon(TDateTime dataTime);
    // A reply's date: empty gives 0; otherwise "<date>[T<time>][Z]" with "-" between the date's
    // fields in the given order and "h:m[:s]" for the time. Raises EConvertError for anything else.
    static TDateTime ConvertDateTimeStringToTDateTime(const QString &strDateTime, TDateOrder order);
};
