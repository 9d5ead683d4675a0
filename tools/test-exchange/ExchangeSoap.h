// The exchange's own view of SOAP messages: values it writes into replies (SoapValue), the parsed
// request that handlers read (SoapNode, SoapRequest) and the reply a handler returns (SoapReply).
// Nothing here is shared with the client's SOAP layer.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace testexchange {

class ClassRegistry;

// A value written into a reply: a scalar, nil, an object of a registered class (fields in order)
// or an array. A scalar is formatted by the declared type of the element it fills; a Text value is
// written exactly as given, which lets a test put any text (even a malformed number) on the wire.
class SoapValue
{
public:
    enum class Kind { Nil, Int, Double, Bool, Text, Object, Array };

    SoapValue() = default; // nil
    SoapValue(int v) : m_kind(Kind::Int), m_int(v) {}
    SoapValue(qint64 v) : m_kind(Kind::Int), m_int(v) {}
    SoapValue(double v) : m_kind(Kind::Double), m_double(v) {}
    SoapValue(bool v) : m_kind(Kind::Bool), m_bool(v) {}
    SoapValue(const QString &v) : m_kind(Kind::Text), m_text(v) {}
    SoapValue(const char *v) : m_kind(Kind::Text), m_text(QString::fromUtf8(v)) {}

    static SoapValue nil() { return {}; }
    // An object with no fields; `ns` empty means "the registry's namespace of the class".
    static SoapValue object(const QString &typeName, const QString &ns = {});
    // An object of a registered class with every field at its zero value, in the class's order.
    static SoapValue defaults(const ClassRegistry &registry, const QString &typeName);
    static SoapValue array(const QString &itemType, std::vector<SoapValue> items = {});

    Kind kind() const { return m_kind; }
    bool isNil() const { return m_kind == Kind::Nil; }
    bool isObject() const { return m_kind == Kind::Object; }
    bool isArray() const { return m_kind == Kind::Array; }

    qint64 toInt() const;
    double toDouble() const;
    bool toBool() const;
    QString text() const { return m_text; }

    // Objects: type, namespace and fields in wire order.
    QString typeName() const { return m_typeName; }
    QString typeNamespace() const { return m_typeNs; }
    void setTypeNamespace(const QString &ns) { m_typeNs = ns; }
    const std::vector<std::pair<QString, SoapValue>> &fields() const { return m_fields; }
    // Replaces the field's value, or appends the field when the object lacks it.
    SoapValue &set(const QString &field, SoapValue value);
    // Leaves the field out of the object (a reply whose object lacks an element).
    SoapValue &remove(const QString &field);
    const SoapValue *get(const QString &field) const;
    bool has(const QString &field) const { return get(field) != nullptr; }

    // Arrays: type of the items and the items.
    QString itemType() const { return m_typeName; }
    const std::vector<SoapValue> &items() const { return m_items; }
    SoapValue &append(SoapValue item);

private:
    Kind m_kind = Kind::Nil;
    qint64 m_int = 0;
    double m_double = 0;
    bool m_bool = false;
    QString m_text;
    QString m_typeName;
    QString m_typeNs;
    std::vector<std::pair<QString, SoapValue>> m_fields;
    std::vector<SoapValue> m_items;
};

// One element of a received request, references resolved: a parameter, an object field, an array
// item or a header field. Text conversions follow the server's reading rules.
struct SoapNode
{
    QString name;            // local name of the accessor element
    QString xsiType;         // local part of xsi:type (of the referenced element when it came by href)
    QString xsiTypeNs;       // namespace of xsi:type
    QString text;            // character content
    QString href;            // the reference followed ("#2"), empty when inline
    QString id;              // id of the element the content came from
    bool nil = false;        // xsi:nil="true"
    std::vector<SoapNode> children;
    QMap<QString, QString> attributes; // other plain attributes of the element

    bool isEmpty() const { return children.empty() && text.isEmpty(); }
    // Object fields are matched by exact local name, as the server reads them.
    const SoapNode *child(const QString &childName) const;
    QString childText(const QString &childName) const;
    int childInt(const QString &childName, int fallback = 0) const;
    double childDouble(const QString &childName, double fallback = 0) const;

    std::optional<qint64> toInt() const;      // strict decimal
    std::optional<double> toDouble() const;   // "." decimal, E notation, NaN/INF/-INF
    std::optional<bool> toBool() const;       // true/false/1/0, any case
};

// A received call as a handler sees it.
struct SoapRequest
{
    // HTTP
    QString path;
    QString soapAction;      // header value as received (quotes included)
    QString contentType;
    QString userAgent;
    QList<QPair<QString, QString>> httpHeaders;
    QByteArray body;

    // SOAP
    QString interfaceName;   // the service that took the call
    QString operation;       // local name of the method element
    QString operationNs;     // its namespace
    std::vector<SoapNode> params;          // method element children in received order
    std::optional<SoapNode> header;        // the service's header element (e.g. TTraderHeader)
    QStringList wireProblems;              // where the request departs from the client's dialect

    // Parameters are matched by local name without regard to case, as the server does.
    const SoapNode *param(const QString &name) const;
    bool hasParam(const QString &name) const { return param(name) != nullptr; }
    QString text(const QString &name) const;
    int intParam(const QString &name, int fallback = 0) const;
    double doubleParam(const QString &name, double fallback = 0) const;
    QStringList paramNames() const;

    QString headerText(const QString &field) const;
    int headerInt(const QString &field, int fallback = 0) const;
};

// How replies are shaped. Two server layouts are met in the field (see d7() and xe()); the
// default is the older one. Procedures are answered without a `return` element in both.
struct WireStyle
{
    enum class Dialect { D7, XE };
    enum class Refs { BodyAfterResponse, InsideResponse, Inline };

    Dialect dialect = Dialect::D7;
    Refs refs = Refs::InsideResponse;
    bool charsetInContentType = false; // text/xml; charset="utf-8"

    // The older runtime: objects inside the response element, each before the accessor that
    // refers to it; the Body's encoding-style attribute with namespace and value swapped; faults
    // with faultactor first.
    static WireStyle d7() { return {Dialect::D7, Refs::InsideResponse, false}; }
    // The newer runtime: objects under Body after the response element, `return` first; the
    // regular encoding-style attribute; faults with faultcode first.
    static WireStyle xe() { return {Dialect::XE, Refs::BodyAfterResponse, false}; }
    // "d7" or "xe" (any case) for the two layouts above.
    static std::optional<WireStyle> fromName(const QString &name);
    QString name() const; // "d7", "xe", or a description of another combination
};

// Where a test holds replies until it opens it: a reply held by a gate (SoapReply::heldBy) is
// built when its call arrives and answered once the gate is open, or the connection dropped when
// the exchange stops first. Other calls are answered meanwhile. Any thread.
class ReplyGate
{
public:
    void open();
    bool isOpen() const;
    // Replies waiting at the gate now, and replies that have reached it so far.
    int waiting() const;
    int arrived() const;
    // Waits up to `timeout` for the gate to open; true when it is open.
    bool waitOpen(std::chrono::milliseconds timeout);

private:
    friend class TestExchange;
    void arrive();
    void leave();
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
    int m_waiting = 0;
    int m_arrived = 0;
};

// What a handler returns. An envelope reply names only what differs from an empty answer: outputs
// that are not set are written as zero / empty (objects: every field zero), in declaration order.
class SoapReply
{
public:
    enum class Kind {
        Envelope,        // a normal response element
        Standard,        // the exchange's standard answer, with this reply's changes applied
        Fault,           // invoker fault: full envelope, HTTP 200
        DispatcherFault, // hard-coded template, HTTP 500, message not escaped
        HttpStatus,      // a status with a plain body
        Drop,            // close the connection without any answer
        Malformed,       // 200 text/xml whose body is cut short
        Raw,             // status, content type and body exactly as given
    };

    SoapReply() = default;

    // ErrCode 0, ErrMsg empty.
    static SoapReply ok();
    // ErrCode and ErrMsg set, return false.
    static SoapReply error(int errCode, const QString &errMsg);
    static SoapReply standard();
    static SoapReply fault(const QString &faultString, const QString &faultCode = QStringLiteral("SOAP-ENV:Server"));
    static SoapReply dispatcherFault(const QString &message);
    static SoapReply httpStatus(int status, const QByteArray &body = {},
                                const QByteArray &contentType = QByteArrayLiteral("text/plain"));
    static SoapReply drop();
    static SoapReply malformed();
    static SoapReply raw(int status, const QByteArray &contentType, const QByteArray &body);

    // The function result (a Boolean result defaults to true, any other to its zero value).
    // Procedures are answered without one whatever is set here.
    SoapReply &setReturn(SoapValue value);
    SoapReply &omitReturn();
    SoapReply &set(const QString &param, SoapValue value);
    SoapReply &setError(int errCode, const QString &errMsg);
    SoapReply &omit(const QString &param);                  // leave the element out
    SoapReply &extra(const QString &name, SoapValue value); // an element the operation does not declare
    SoapReply &setHeader(SoapValue header);                 // reply header object (e.g. TTraderHeader)
    SoapReply &withStyle(const WireStyle &style);
    SoapReply &withDetail(SoapValue detail);                // fault detail object
    SoapReply &after(std::chrono::milliseconds delay);      // answer only after the delay
    SoapReply &heldBy(std::shared_ptr<ReplyGate> gate);     // answer only once the gate is open
    SoapReply &withStatus(int status);                      // HTTP status of a fault (200 by default)

    Kind kind() const { return m_kind; }
    const std::optional<SoapValue> &returnValue() const { return m_return; }
    bool returnOmitted() const { return m_omitReturn; }
    const std::vector<std::pair<QString, SoapValue>> &values() const { return m_values; }
    const SoapValue *value(const QString &param) const;
    bool isOmitted(const QString &param) const { return m_omitted.contains(param); }
    const std::vector<std::pair<QString, SoapValue>> &extras() const { return m_extras; }
    const std::optional<SoapValue> &header() const { return m_header; }
    const std::optional<WireStyle> &style() const { return m_style; }
    std::chrono::milliseconds delay() const { return m_delay; }
    const std::shared_ptr<ReplyGate> &gate() const { return m_gate; }
    QString faultString() const { return m_faultString; }
    QString faultCode() const { return m_faultCode; }
    const std::optional<SoapValue> &detail() const { return m_detail; }
    int status() const { return m_status; }
    QByteArray body() const { return m_body; }
    QByteArray contentType() const { return m_contentType; }

    // Lays this reply's changes over `base` (used for Standard replies).
    SoapReply appliedTo(SoapReply base) const;

private:
    Kind m_kind = Kind::Envelope;
    std::optional<SoapValue> m_return;
    bool m_omitReturn = false;
    std::vector<std::pair<QString, SoapValue>> m_values;
    QStringList m_omitted;
    std::vector<std::pair<QString, SoapValue>> m_extras;
    std::optional<SoapValue> m_header;
    std::optional<WireStyle> m_style;
    std::chrono::milliseconds m_delay{0};
    std::shared_ptr<ReplyGate> m_gate;
    QString m_faultString;
    QString m_faultCode;
    std::optional<SoapValue> m_detail;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
};

// A Delphi date-time (days since 30.12.1899, the fraction being the time of day) and back.
double toDelphiDateTime(const QDateTime &dt);
QDateTime fromDelphiDateTime(double value);

// A double as the server's runtime writes it: 15 significant digits, "." decimal, E notation
// for large and tiny values ("1E20", "1.5E-7"), NaN / INF / -INF.
QString formatServerDouble(double value);

} // namespace testexchange
