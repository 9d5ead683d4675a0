/*
 * Rounds and formats money amounts by currency, builds VAT texts and column totals, raises server
 * errors, tells the exchange's time, resets request records and answers a few start-up questions.
 * Every amount passes through RoundByCurrency, which looks up the currency's decimals in the
 * global CurrencyList, clamps them and rounds in exact decimal arithmetic; formatting picks the
 * mask from the same count. The six global reference lists are shared state read by index and
 * stride, and the clock function pointer is an atomic that tests may swap.
 */
#include "core/kvrZTMisc.h"

#include "core/ZemoServerClasses.h"
#include "soap/SoapErrors.h"
#include "table/MemTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QStandardPaths>

#include <atomic>
#include <cmath>
#include <cstdio>

QStringList CurrencyList;
QStringList VolumeList;
QStringList PaymentMomentList;
QStringList PaymentConditionList;
QStringList DeliveryMethodList;
QStringList DeliveryTermList;

void ClearReferenceLists()
{
    for (QStringList *list :
         {&CurrencyList, &VolumeList, &PaymentMomentList, &PaymentConditionList, &DeliveryMethodList, &DeliveryTermList})
        list->clear();
}

namespace {

constexpr int MaxCurrencyDecimals = 10;

// Null means the machine's UTC clock; the atomic lets a test store a source while another thread
// reads it.
std::atomic<TUtcClock> g_clock{nullptr};

// Powers of ten by repeated multiplication; with d at most 10 every product is exact in long
// double.
long double pow10l(int n)
{
    long double p = 1.0L;
    for (int i = 0; i < n; ++i)
        p *= 10.0L;
    return p;
}

// x rounded to d decimals: first to d + 4 decimals, halves to even, on the exact binary value
// (printf's decimal conversion is exact and rounds ties to even), then halves away from zero on
// that decimal in integer arithmetic.
double roundToDecimals(long double x, int d)
{
    if (!std::isfinite(x))
        return double(x);
    const long double ax = std::fabs(x);
    // From here on a long double has no fraction digits worth rounding.
    if (ax >= 1.0e20L)
        return double(x);
    char buf[96];
    // The digits of |x| with d + 4 decimals form one integer n, e.g. 2.345 with d = 2 gives
    // "2.345000" and n = 2345000.
    std::snprintf(buf, sizeof buf, "%.*Lf", d + 4, ax);
    unsigned __int128 n = 0;
    for (const char *p = buf; *p; ++p)
        if (*p >= '0' && *p <= '9')
            n = n * 10 + unsigned(*p - '0');
    // Dropping the four extra digits and rounding their 5000 half up: 2345000 gives q = 234,
    // remainder 5000, so q = 235 and the result is 2.35.
    unsigned __int128 q = n / 10000;
    if (n % 10000 >= 5000)
        ++q;
    const double result = double(static_cast<long double>(q) / pow10l(d));
    // A negative value that rounds to nothing, such as -0.001 at 2 decimals, returns 0.0 rather
    // than -0.0.
    if (result == 0.0)
        return 0.0;
    return x < 0 ? -result : result;
}

// Keeps d in 0..10, so at most 14 decimals are printed; below 1e20 that is at most 34 digits,
// which fit an unsigned __int128.
int clampedDecimals(const QString &currencyName)
{
    return std::clamp(GetCurrencyDecimals(currencyName), 0, MaxCurrencyDecimals);
}

QString amountText(const QString &currencyName, double value, bool format)
{
    return format ? FormatCurrencyAmount(currencyName, value) : FloatToStr(value);
}

} // namespace

int GetCurrencyDecimals(const QString &currencyName)
{
    // Only the names (position 1 of each entry) are compared: a name that happens to equal a
    // code, a decimals count or a flag must not pick up the wrong string.
    const QString key = AsciiUpperCase(currencyName);
    // i walks the name positions 1, 5, 9, ...; i + 1 < size makes sure the decimals entry after
    // the name exists.
    for (qsizetype i = 1; i + 1 < CurrencyList.size(); i += CurrencyListStride)
        if (CurrencyList[i] == key)
            return StrToInt(CurrencyList[i + 1]);
    return 2;
}

double RoundByCurrency(const QString &currencyName, long double value)
{
    return roundToDecimals(value, clampedDecimals(currencyName));
}

QString GetDefaultCurrencyName()
{
    QString name;
    if (CurrencyList.size() < CurrencyListStride)
        return name;
    // Every flagged entry overwrites the name, so the last entry flagged "1" wins.
    for (qsizetype i = 0; i + 3 < CurrencyList.size(); i += CurrencyListStride)
        if (StrToInt(CurrencyList[i + 3]) == 1)
            name = CurrencyList[i + 1];
    return name;
}

QString GetCurrencyMask(const QString &currencyName)
{
    return QString::fromLatin1(GetCurrencyDecimals(currencyName) == 0 ? CurrencyMask0 : CurrencyMask2);
}

QString FormatCurrencyAmount(const QString &currencyName, double value)
{
    // The amount is first fixed to four decimals through text (1234.56789 becomes 1234.5679); the
    // mask then applies the currency's decimals and digit groups.
    const double fixed4 = StrToFloat(FormatFloat(u"0.0000", value));
    return FormatFloat(GetCurrencyMask(currencyName), fixed4).trimmed();
}

QString GetVat(double price, double quantity, const QString &vatRate, const QString &currencyName, bool format)
{
    double rate = 0.0;
    if (!TryStrToFloat(vatRate, rate))
        return QStringLiteral("-");
    // The base is rounded before the rate is applied: price 12.34 x 3 gives 37.02, and at "20" the
    // VAT 7.404 rounds to 7.40.
    const long double base = RoundByCurrency(currencyName, static_cast<long double>(price) * quantity);
    const double vat = RoundByCurrency(currencyName, base * rate / 100.0L);
    return amountText(currencyName, vat, format);
}

QString GetCostWithVat(double price, double quantity, const QString &vatRate, const QString &currencyName, bool format)
{
    const long double rate = StrToFloatDef(vatRate, 0.0);
    const long double base = RoundByCurrency(currencyName, static_cast<long double>(price) * quantity);
    // VAT is not rounded on its own here: 37.02 + 7.404 = 44.424 is rounded once, to 44.42.
    const double cost = RoundByCurrency(currencyName, base + rate * base / 100.0L);
    return amountText(currencyName, cost, format);
}

double SumOverDataSet(const QString &fieldName, TMemTable &table, const QString &vatRate, const QString &currencyName)
{
    enum class Kind { CostWithVat, Cost, Value };
    const Kind kind = (fieldName == QLatin1String("StartPrice") || fieldName == QLatin1String("CurPrice")
                       || fieldName == QLatin1String("CurPriceAlter"))
                          ? Kind::CostWithVat
                          : fieldName == QLatin1String("PriceOffer") ? Kind::Cost : Kind::Value;
    const long double rate = StrToFloatDef(vatRate, 0.0);
    TField &field = table.FieldByName(fieldName);
    // The lot size is read only where it is used, so a table without it can still be summed
    // over other fields.
    TField *lot = kind == Kind::Value
                      ? nullptr
                      : &table.FieldByName(fieldName == QLatin1String("CurPriceAlter") ? QStringLiteral("LotValueAlter")
                                                                                        : QStringLiteral("LotValue"));
    // Each record is rounded before it is added, so the total equals the sum of the amounts shown
    // per row.
    long double sum = 0.0L;
    // Moves the table's cursor; it ends past the last record.
    table.First();
    while (!table.Eof()) {
        // Blanks of digit groups are removed first, so "1 000" reads as 1000; text that is still
        // not a number counts as 0.
        const long double v = StrToFloatDef(StripBlanks(field.AsString()), 0.0);
        switch (kind) {
        case Kind::CostWithVat: {
            // Example at 2 decimals and rate "20": price 1000 with a lot of 2 gives 2000, and with
            // VAT 2400.
            const long double cost = RoundByCurrency(currencyName, v * lot->AsFloat());
            sum += RoundByCurrency(currencyName, cost + cost * rate / 100.0L);
            break;
        }
        case Kind::Cost:
            sum += RoundByCurrency(currencyName, v * lot->AsFloat());
            break;
        case Kind::Value:
            sum += RoundByCurrency(currencyName, v);
            break;
        }
        table.Next();
    }
    return double(sum);
}

void RaiseIf(int errCode, const QString &errMsg)
{
    if (errCode != 0)
        throw EServerError(errCode, errMsg);
}

void SetServerClockSource(TUtcClock clock)
{
    g_clock.store(clock);
}

QDateTime ServerClockNowDateTime()
{
    const TUtcClock clock = g_clock.load();
    const QDateTime utc = clock ? clock() : QDateTime::currentDateTimeUtc();
    // The exchange's clock runs two hours ahead of UTC.
    const QDateTime wall = utc.toUTC().addSecs(2 * 3600);
    // Rebuilt from the shifted date and time with Qt::UTC, so the fields stay the exchange's wall
    // clock and no later zone conversion moves them.
    return QDateTime(wall.date(), wall.time(), Qt::UTC);
}

TDateTime ServerClockNow()
{
    return QDateTimeToDateTime(ServerClockNowDateTime());
}

void ResetPaymentCondition(TPaymentCondition &c)
{
    c.p_ID_GOOD = -1;
    c.p_DELIVERIES = -1;
    c.p_PREPAYMENT = -1;
    c.p_PREPAYMENT_TERM = -1;
    c.p_PREPAYMENT_MOMENT = -1;
    c.p_PREPAYMENT_DAY = -1;
    c.p_DEFERRED_1 = -1;
    c.p_DEFERRED_TERM_1 = -1;
    c.p_DEFERRED_2 = -1;
    c.p_DEFERRED_TERM_2 = -1;
    c.p_DEFERRED_MOMENT = -1;
    c.p_DEFERRED_DAY = -1;
    c.p_ID_APPLICATION = 6;
    c.p_P_C_TEXT.clear();
}

void ResetDeliveryPeriod(TDeliveryPeriod &p)
{
    p.p_STAT_TERM = -1;
    p.p_DELIVERY_METHOD = -1;
    p.p_DELIVERY_DATE_BEGIN = NoDate;
    p.p_DELIVERY_DATE_END = NoDate;
    p.p_D_P_TEXT.clear();
}

int GetVersionNumber(const QString &version)
{
    const qsizetype first = version.indexOf(u'.');
    if (first < 0)
        return 0;
    const qsizetype second = version.indexOf(u'.', first + 1);
    if (second < 0)
        return 0;
    // "3.14.7" gives 3 and 14, so 314; everything after the second dot is ignored.
    const int major = StrToInt(QStringView(version).left(first));
    const int minor = StrToInt(QStringView(version).mid(first + 1, second - first - 1));
    return major * 100 + minor;
}

QString GetTempFolder()
{
    // A non-empty result always ends with '/'.
    QString path = QDir::tempPath();
    if (path.isEmpty())
        return QString();
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString GetLocalIPAddress()
{
    QString loopback;
    // The host name lookup blocks until it resolves.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() == QHostInfo::NoError) {
        // The first non-loopback IPv4 address of the lookup wins; the first loopback one is kept
        // only as the last resort.
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!a.isLoopback())
                return a.toString();
            if (loopback.isEmpty())
                loopback = a.toString();
        }
    }
    // Debian maps the host name to 127.0.1.1: prefer an address other machines can see.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return loopback;
}

QString GetMyDocumentsFolder()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        throw Exception(QStringLiteral("SHGetPathFromIDList failed : invalid pidl"));
    // Separators are those of the platform.
    return QDir::toNativeSeparators(path);
}
