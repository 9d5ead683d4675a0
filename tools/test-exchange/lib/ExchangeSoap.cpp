/*
 * Models the SOAP traffic of the test exchange. SoapValue is a tree of scalars, objects and
 * arrays, used to build reply content. SoapNode is the parsed request tree, with strict
 * text-to-number parsing that returns nullopt. SoapRequest looks up parameters by name, ignoring
 * letter case. SoapReply is a fluent builder whose kinds cover normal replies, faults, raw HTTP,
 * dropped connections and malformed output; appliedTo overlays one reply's settings onto another.
 * ReplyGate holds replies until it is opened, and the free functions convert dates and format
 * doubles the way the server writes them.
 */
#include "ExchangeSoap.h"

#include "ExchangeDefs.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <cstdio>

namespace testexchange {

// ---- SoapValue ----

SoapValue SoapValue::object(const QString &typeName, const QString &ns)
{
    SoapValue v;
    v.m_kind = Kind::Object;
    v.m_typeName = typeName;
    v.m_typeNs = ns;
    return v;
}

SoapValue SoapValue::defaults(const ClassRegistry &registry, const QString &typeName)
{
    // An unknown type becomes an empty object with no namespace. An array class becomes an empty
    // array of its item type.
    const ClassDef *def = registry.find(typeName);
    if (!def)
        return object(typeName);
    if (def->isArray())
        return array(def->itemType);
    SoapValue v = object(typeName, def->ns);
    for (const FieldDef &f : def->fields) {
        // Each field gets a zero value for its scalar type, an empty array if its type is an array
        // class, or nil for any other type.
        if (f.type == QLatin1String(kInt) || f.type == QLatin1String(kLong))
            v.set(f.name, 0);
        else if (f.type == QLatin1String(kDouble))
            v.set(f.name, 0.0);
        else if (f.type == QLatin1String(kBoolean))
            v.set(f.name, false);
        else if (f.type == QLatin1String(kString))
            v.set(f.name, QString());
        else if (const ClassDef *fd = registry.find(f.type); fd && fd->isArray())
            v.set(f.name, array(fd->itemType));
        else
            v.set(f.name, nil()); // a nil object property
    }
    return v;
}

SoapValue SoapValue::array(const QString &itemType, std::vector<SoapValue> items)
{
    SoapValue v;
    v.m_kind = Kind::Array;
    v.m_typeName = itemType;
    v.m_items = std::move(items);
    return v;
}

qint64 SoapValue::toInt() const
{
    switch (m_kind) {
    case Kind::Int: return m_int;
    // A double is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. Text that does not
    // parse gives 0, because that is what toLongLong returns on failure.
    case Kind::Double: return static_cast<qint64>(m_double);
    case Kind::Bool: return m_bool ? 1 : 0;
    case Kind::Text: return m_text.toLongLong();
    case Kind::Nil:
    case Kind::Object:
    case Kind::Array: return 0;
    }
    return 0;
}

double SoapValue::toDouble() const
{
    switch (m_kind) {
    case Kind::Int: return static_cast<double>(m_int);
    case Kind::Double: return m_double;
    case Kind::Bool: return m_bool ? 1 : 0;
    case Kind::Text: return m_text.toDouble();
    case Kind::Nil:
    case Kind::Object:
    case Kind::Array: return 0;
    }
    return 0;
}

bool SoapValue::toBool() const
{
    switch (m_kind) {
    case Kind::Int: return m_int != 0;
    case Kind::Double: return m_double != 0;
    case Kind::Bool: return m_bool;
    // Only "true" in any letter case, or exactly "1", counts as true. "yes" and "2" are false.
    case Kind::Text: return m_text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || m_text == QLatin1String("1");
    case Kind::Nil:
    case Kind::Object:
    case Kind::Array: return false;
    }
    return false;
}

SoapValue &SoapValue::set(const QString &field, SoapValue value)
{
    // An existing field is replaced in place and keeps its position, and a new field is appended.
    // This keeps the order of fields stable when a value is overwritten.
    for (auto &f : m_fields) {
        if (f.first == field) {
            f.second = std::move(value);
            return *this;
        }
    }
    m_fields.emplace_back(field, std::move(value));
    return *this;
}

SoapValue &SoapValue::remove(const QString &field)
{
    // Removes every field with the name. A name that is not present is ignored.
    std::erase_if(m_fields, [&](const auto &f) { return f.first == field; });
    return *this;
}

const SoapValue *SoapValue::get(const QString &field) const
{
    for (const auto &f : m_fields)
        if (f.first == field)
            return &f.second;
    return nullptr;
}

SoapValue &SoapValue::append(SoapValue item)
{
    m_items.push_back(std::move(item));
    return *this;
}

// ---- SoapNode ----

const SoapNode *SoapNode::child(const QString &childName) const
{
    for (const SoapNode &c : children)
        if (c.name == childName)
            return &c;
    return nullptr;
}

QString SoapNode::childText(const QString &childName) const
{
    const SoapNode *c = child(childName);
    return c ? c->text : QString();
}

int SoapNode::childInt(const QString &childName, int fallback) const
{
    const SoapNode *c = child(childName);
    if (!c)
        return fallback;
    const auto v = c->toInt();
    // Falls back to the given value both when the child is missing and when its text is not a
    // plain integer.
    return v ? static_cast<int>(*v) : fallback;
}

double SoapNode::childDouble(const QString &childName, double fallback) const
{
    const SoapNode *c = child(childName);
    if (!c)
        return fallback;
    const auto v = c->toDouble();
    return v ? *v : fallback;
}

std::optional<qint64> SoapNode::toInt() const
{
    // Leading or trailing spaces fail the match. A 19-digit string beyond the qint64 range passes
    // the regex, but toLongLong then fails, so the result is still nullopt.
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?\d{1,19}$)"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> SoapNode::toDouble() const
{
    // Only these exact spellings of NaN and infinity are accepted. "+INF" and "inf" fall through
    // to the regex and are rejected.
    if (text == QLatin1String("NaN") || text == QLatin1String("NAN"))
        return std::nan("");
    if (text == QLatin1String("INF"))
        return HUGE_VAL;
    if (text == QLatin1String("-INF"))
        return -HUGE_VAL;
    // Accepts "5.", ".5", "1e3" and "-2.5E-4", but not "", "." or "1,5".
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok); // QString::toDouble is locale-independent ("." only)
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<bool> SoapNode::toBool() const
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// ---- SoapRequest ----

const SoapNode *SoapRequest::param(const QString &name) const
{
    // Names are compared ignoring letter case, and the first match wins, so a duplicate parameter
    // is never reached.
    for (const SoapNode &p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

QString SoapRequest::text(const QString &name) const
{
    const SoapNode *p = param(name);
    return p ? p->text : QString();
}

int SoapRequest::intParam(const QString &name, int fallback) const
{
    const SoapNode *p = param(name);
    if (!p)
        return fallback;
    const auto v = p->toInt();
    return v ? static_cast<int>(*v) : fallback;
}

double SoapRequest::doubleParam(const QString &name, double fallback) const
{
    const SoapNode *p = param(name);
    if (!p)
        return fallback;
    const auto v = p->toDouble();
    return v ? *v : fallback;
}

QStringList SoapRequest::paramNames() const
{
    QStringList names;
    for (const SoapNode &p : params)
        names << p.name;
    return names;
}

QString SoapRequest::headerText(const QString &field) const
{
    // With no header at all, headerText returns an empty string and headerInt returns the
    // fallback.
    return header ? header->childText(field) : QString();
}

int SoapRequest::headerInt(const QString &field, int fallback) const
{
    return header ? header->childInt(field, fallback) : fallback;
}

// ---- SoapReply ----

SoapReply SoapReply::ok()
{
    // ok sets ErrCode to 0 and ErrMsg to an empty string, in that order. error also sets the
    // return value to false.
    return SoapReply().setError(0, QString());
}

SoapReply SoapReply::error(int errCode, const QString &errMsg)
{
    return SoapReply().setError(errCode, errMsg).setReturn(false);
}

SoapReply SoapReply::standard()
{
    SoapReply r;
    r.m_kind = Kind::Standard;
    return r;
}

SoapReply SoapReply::fault(const QString &faultString, const QString &faultCode)
{
    SoapReply r;
    r.m_kind = Kind::Fault;
    r.m_faultString = faultString;
    r.m_faultCode = faultCode;
    return r;
}

SoapReply SoapReply::dispatcherFault(const QString &message)
{
    SoapReply r;
    r.m_kind = Kind::DispatcherFault;
    r.m_faultString = message;
    // A dispatcher fault always carries HTTP status 500.
    r.m_status = 500;
    return r;
}

SoapReply SoapReply::httpStatus(int status, const QByteArray &body, const QByteArray &contentType)
{
    SoapReply r;
    r.m_kind = Kind::HttpStatus;
    r.m_status = status;
    r.m_body = body;
    r.m_contentType = contentType;
    return r;
}

SoapReply SoapReply::drop()
{
    SoapReply r;
    r.m_kind = Kind::Drop;
    return r;
}

SoapReply SoapReply::malformed()
{
    SoapReply r;
    r.m_kind = Kind::Malformed;
    return r;
}

SoapReply SoapReply::raw(int status, const QByteArray &contentType, const QByteArray &body)
{
    SoapReply r;
    r.m_kind = Kind::Raw;
    r.m_status = status;
    r.m_contentType = contentType;
    r.m_body = body;
    return r;
}

SoapReply &SoapReply::setReturn(SoapValue value)
{
    // Clears any earlier omitReturn, so whichever of the two calls comes last decides.
    m_return = std::move(value);
    m_omitReturn = false;
    return *this;
}

SoapReply &SoapReply::omitReturn()
{
    m_omitReturn = true;
    return *this;
}

SoapReply &SoapReply::set(const QString &param, SoapValue value)
{
    // set and omit each undo the other for the same name, so a name is never both set and omitted,
    // and the last call decides.
    m_omitted.removeAll(param);
    for (auto &v : m_values) {
        if (v.first == param) {
            v.second = std::move(value);
            return *this;
        }
    }
    m_values.emplace_back(param, std::move(value));
    return *this;
}

SoapReply &SoapReply::setError(int errCode, const QString &errMsg)
{
    set(QStringLiteral("ErrCode"), errCode);
    return set(QStringLiteral("ErrMsg"), errMsg);
}

SoapReply &SoapReply::omit(const QString &param)
{
    std::erase_if(m_values, [&](const auto &v) { return v.first == param; });
    if (!m_omitted.contains(param))
        m_omitted << param;
    return *this;
}

SoapReply &SoapReply::extra(const QString &name, SoapValue value)
{
    // Extras are appended without any check for duplicates, so the same name may appear more than
    // once.
    m_extras.emplace_back(name, std::move(value));
    return *this;
}

SoapReply &SoapReply::setHeader(SoapValue header)
{
    m_header = std::move(header);
    return *this;
}

SoapReply &SoapReply::withStyle(const WireStyle &style)
{
    m_style = style;
    return *this;
}

SoapReply &SoapReply::withDetail(SoapValue detail)
{
    m_detail = std::move(detail);
    return *this;
}

SoapReply &SoapReply::after(std::chrono::milliseconds delay)
{
    m_delay = delay;
    return *this;
}

SoapReply &SoapReply::heldBy(std::shared_ptr<ReplyGate> gate)
{
    m_gate = std::move(gate);
    return *this;
}

void ReplyGate::open()
{
    {
        // The flag is changed under the lock, and the notify happens after the lock is released. A
        // waiter that wakes up then finds m_open already true.
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_opened.notify_all();
}

bool ReplyGate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

int ReplyGate::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

int ReplyGate::arrived() const
{
    std::lock_guard lock(m_mutex);
    return m_arrived;
}

bool ReplyGate::waitOpen(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wakeups and also a gate that is already open, which returns
    // true at once. The result is false only when the timeout passes while the gate is still
    // closed.
    return m_opened.wait_for(lock, timeout, [this] { return m_open; });
}

void ReplyGate::arrive()
{
    std::lock_guard lock(m_mutex);
    // arrived counts every arrival so far. waiting is the current count, and it is correct only if
    // each arrive is matched by exactly one leave.
    ++m_waiting;
    ++m_arrived;
}

void ReplyGate::leave()
{
    std::lock_guard lock(m_mutex);
    --m_waiting;
}

SoapReply &SoapReply::withStatus(int status)
{
    m_status = status;
    return *this;
}

std::optional<WireStyle> WireStyle::fromName(const QString &name)
{
    // Only "d7" and "xe" are recognised, in any letter case. Any other name gives nullopt.
    if (name.compare(QLatin1String("d7"), Qt::CaseInsensitive) == 0)
        return d7();
    if (name.compare(QLatin1String("xe"), Qt::CaseInsensitive) == 0)
        return xe();
    return std::nullopt;
}

QString WireStyle::name() const
{
    // Only the two standard dialect and refs pairs get a short name. Any other mix is written as
    // the dialect followed by "refs" and the enum's integer value, for example "d7 refs 1".
    if (dialect == Dialect::D7 && refs == Refs::InsideResponse)
        return QStringLiteral("d7");
    if (dialect == Dialect::XE && refs == Refs::BodyAfterResponse)
        return QStringLiteral("xe");
    return QStringLiteral("%1 refs %2").arg(dialect == Dialect::D7 ? QLatin1String("d7") : QLatin1String("xe"))
        .arg(int(refs));
}

const SoapValue *SoapReply::value(const QString &param) const
{
    for (const auto &v : m_values)
        if (v.first == param)
            return &v.second;
    return nullptr;
}

SoapReply SoapReply::appliedTo(SoapReply base) const
{
    // This reply acts as an overlay on base. Its return value, values, omissions, extras, header,
    // style, a positive delay and the gate are copied. The kind, status, body, fault text and
    // detail of the overlay are never copied, so base keeps its own.
    if (m_return)
        base.setReturn(*m_return);
    if (m_omitReturn)
        base.omitReturn();
    // Values are applied before omissions. Inside this reply the two sets never overlap, so their
    // order only matters against the values base already has.
    for (const auto &v : m_values)
        base.set(v.first, v.second);
    for (const QString &name : m_omitted)
        base.omit(name);
    for (const auto &e : m_extras)
        base.extra(e.first, e.second);
    if (m_header)
        base.setHeader(*m_header);
    if (m_style)
        base.withStyle(*m_style);
    if (m_delay.count() > 0)
        base.after(m_delay);
    if (m_gate)
        base.heldBy(m_gate);
    return base;
}

// ---- dates and numbers ----

namespace {
const QDate kDelphiEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double toDelphiDateTime(const QDateTime &dt)
{
    // Works in local time: the whole days since kDelphiEpoch plus the elapsed fraction of the day.
    // For example, 06:00 on the epoch day gives 0.25.
    const QDateTime local = dt.toLocalTime();
    const qint64 days = kDelphiEpoch.daysTo(local.date());
    return static_cast<double>(days) + local.time().msecsSinceStartOfDay() / kMsPerDay;
}

QDateTime fromDelphiDateTime(double value)
{
    // floor keeps the fraction in the range [0, 1), so -0.25 means one day before the epoch plus
    // 0.75 of a day, which is 18:00. If the milliseconds round up to a full day, addMSecs moves to
    // the next day.
    const double days = std::floor(value);
    const qint64 ms = std::llround((value - days) * kMsPerDay);
    return QDateTime(kDelphiEpoch.addDays(static_cast<qint64>(days)), QTime(0, 0)).addMSecs(ms);
}

QString formatServerDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero also equals 0, so it is printed as "0".
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits, then the general format's choice between plain and E notation.
    char buf[64];
    // Example: 1234.5 is printed as "1.23450000000000e+03". The digits become "12345" once the
    // trailing zeros are removed, and the exponent is 3.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    QString s = QString::fromLatin1(buf);
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        s.remove(0, 1);
    const int ePos = s.indexOf(QLatin1Char('e'));
    QString digits = s.left(ePos);
    digits.remove(QLatin1Char('.'));
    const int exponent = s.mid(ePos + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString out;
    // Exponents of 15 and above, or below -5, use E notation: 1e15 gives "1E15" and 1.5e-6 gives
    // "1.5E-6".
    if (exponent >= 15 || exponent < -5) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent < 0) {
        // Example: 0.0001 has exponent -4, which gives "0." plus three zeros plus the digits, that
        // is "0.0001".
        out = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else {
        const int intDigits = exponent + 1;
        // When the digits end before the decimal point, zeros are padded in, so 100 gives "100".
        // Otherwise the point is placed after exponent+1 digits, so 1234.5 gives "1234.5".
        if (digits.size() <= intDigits)
            out = digits + QString(intDigits - digits.size(), QLatin1Char('0'));
        else
            out = digits.left(intDigits) + QLatin1Char('.') + digits.mid(intDigits);
    }
    return negative ? QLatin1Char('-') + out : out;
}

} // namespace testexchange
