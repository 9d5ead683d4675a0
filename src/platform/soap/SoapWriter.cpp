// The request writer: the envelope exactly as the server's Delphi clients write it (rpc/encoded,
// SOAP-ENV prefixes, NSn prefixes from one document-wide counter, objects as multi-reference
// values under Body, header objects inline in SOAP-ENV:Header).

#include "soap/SoapCodec.h"

#include "Exception.h"
#include "memory/Wipe.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace soap {

namespace {

// Every buffer the request is built in is wiped as it is freed, also the smaller ones left behind
// as it grows: a request may carry a password's digest or a session key.
using TBytes = wipe::TWipedBytes;

// Appends the raw bytes of a QByteArray to a TBytes, so that the byte arrays built below can be
// joined onto a request buffer with the same operator as characters and C strings.
TBytes &operator+=(TBytes &out, const QByteArray &bytes)
{
    out.append(bytes.constData(), std::size_t(bytes.size()));
    return out;
}

// UTF-8 with the XML text escapes; characters XML 1.0 does not allow are dropped. CR is kept as
// a character reference, since a parser would otherwise turn it into LF.
void appendText(TBytes &out, const QString &s)
{
    // Reads the QString's UTF-16 code units directly and encodes them to UTF-8 by hand, so no
    // intermediate UTF-8 QByteArray is made.
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    out.reserve(out.size() + std::size_t(n) + 16);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        // ASCII branch: besides tab, LF and CR, every control character below 0x20 falls to the
        // default case and is dropped.
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            case '\t':
            case '\n': out += char(c); break;
            default:
                if (c >= 0x20)
                    out += char(c);
                break;
            }
        } else if (c < 0x800) {
            // Two-byte form for U+0080..U+07FF; for example, U+00E9 gives 0xC0|3 = C3 and
            // 0x80|0x29 = A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                // Joins a surrogate pair into one code point; for example, D83D DE00 gives 0x10000
                // + (0x3D << 10) + 0x200 = 0x1F600, which is then written as four bytes.
                const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00);
                // The low surrogate was used here, so the loop skips it.
                ++i;
                out += char(0xF0 | (u >> 18));
                out += char(0x80 | ((u >> 12) & 0x3F));
                out += char(0x80 | ((u >> 6) & 0x3F));
                out += char(0x80 | (u & 0x3F));
            }
            // an unpaired high surrogate is dropped
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            // unpaired low surrogate or a non-character: dropped
        } else {
            // Three-byte form for the rest of the Basic Multilingual Plane.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

// Escapes a NUL-terminated byte string for a double-quoted attribute; other bytes, including UTF-8
// sequences and '>', are copied unchanged.
void appendAttrValue(TBytes &out, const char *s)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *s; break;
        }
    }
}

// Raised whenever the arguments cannot be matched to the operation's parameter list; the message
// names the operation.
[[noreturn]] void badArgs(const TOperationDesc &op)
{
    throw Exception(QStringLiteral("Внутренняя ошибка: аргументы операции %1 не соответствуют её описанию.")
                        .arg(QString::fromLatin1(op.name)));
}

// Namespace prefixes declared on one element (Header or Body).
struct PrefixScope
{
    // Pairs of namespace URI and prefix, kept in the order they were added and searched linearly;
    // decls holds the matching xmlns attributes, ready to be put on the element.
    std::vector<std::pair<std::string, QByteArray>> map;
    TBytes decls;
};

// Builds one request. Its counters start at zero, so prefixes run NS1, NS2, … and ids run 1, 2, …
// per request. The prefix counter is shared by the Header scope, the Body scope and the method
// element, so no two declarations collide.
class RequestWriter
{
public:
    QByteArray write(const QString &nameSpace, const TOperationDesc &op, const TArgs &args,
                     const std::vector<const TRemotable *> &headers);

private:
    QByteArray newPrefix() { return "NS" + QByteArray::number(++m_nsCounter); }
    // Returns the prefix for a namespace within one scope. A null namespace is treated as the
    // empty URI.
    QByteArray prefixFor(PrefixScope &scope, const char *ns);
    // value must point to the C++ type that matches type: int, double, bool or QString.
    void writeScalar(TBytes &out, const char *name, TPropType type, const void *value);
    void writeProps(TBytes &out, const TRemotable &obj, PrefixScope &scope, bool multiRef);
    int writeMultiRef(const TRemotable &obj);

    // Incremented by newPrefix only, so the method prefix's number depends on how many header
    // prefixes came before it.
    int m_nsCounter = 0;
    // Shared by multi-reference ids and by the header and inline objects that only consume an id.
    int m_idCounter = 0;
    PrefixScope m_body;
    std::vector<TBytes> m_refs; // Body-level objects after the method element, in order
    // Maps an object's address to its id, so an object reached twice is written once.
    std::unordered_map<const TRemotable *, int> m_ids;
};

QByteArray RequestWriter::prefixFor(PrefixScope &scope, const char *ns)
{
    // Only the given scope is searched, so a URI used in both Header and Body gets a separate
    // prefix and declaration in each.
    const char *uri = ns ? ns : "";
    for (const auto &[u, prefix] : scope.map)
        if (u == uri)
            return prefix;
    QByteArray prefix = newPrefix();
    scope.map.emplace_back(uri, prefix);
    scope.decls += " xmlns:" + prefix + "=\"";
    appendAttrValue(scope.decls, uri);
    scope.decls += '"';
    return prefix;
}

void RequestWriter::writeScalar(TBytes &out, const char *name, TPropType type, const void *value)
{
    out += '<';
    out += name;
    switch (type) {
    case TPropType::Integer:
        out += " xsi:type=\"xsd:int\">";
        out += QByteArray::number(*static_cast<const int *>(value));
        break;
    case TPropType::Double:
        out += " xsi:type=\"xsd:double\">";
        out += formatDouble(*static_cast<const double *>(value));
        break;
    case TPropType::Boolean:
        out += " xsi:type=\"xsd:boolean\">";
        out += *static_cast<const bool *>(value) ? "true" : "false";
        break;
    case TPropType::String: {
        const QString &s = *static_cast<const QString *>(value);
        // An empty string is written as a self-closing element that keeps its xsi:type.
        if (s.isEmpty()) {
            out += " xsi:type=\"xsd:string\"/>";
            return;
        }
        out += " xsi:type=\"xsd:string\">";
        appendText(out, s);
        break;
    }
    case TPropType::ObjectArray:
        break;
    }
    out += "</";
    out += name;
    out += '>';
}

void RequestWriter::writeProps(TBytes &out, const TRemotable &obj, PrefixScope &scope, bool multiRef)
{
    // The property table hands out addresses only through a non-const object.
    auto &o = const_cast<TRemotable &>(obj); // only read through the property table
    for (const TPropInfo &p : obj.classInfo().props) {
        void *a = p.address(o);
        if (p.type != TPropType::ObjectArray) {
            writeScalar(out, p.name, p.type, a);
            continue;
        }
        const TClassInfo &item = *p.itemClass;
        // The prefix is taken even for an empty array, so its declaration still goes on the
        // scope's element.
        const QByteArray prefix = prefixFor(scope, item.nameSpace);
        const std::size_t n = p.array.size(a);
        out += '<';
        out += p.name;
        // For example, three items of class X whose namespace maps to NS3 give
        // SOAP-ENC:arrayType="NS3:X[3]".
        out += " xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"" + prefix + ':' + item.name + '['
               + QByteArray::number(qulonglong(n)) + "]\"";
        if (n == 0) {
            out += "/>";
            continue;
        }
        out += '>';
        for (std::size_t i = 0; i < n; ++i) {
            const TRemotable &it = *p.array.at(a, i);
            // In the Body, array items are references to separate multi-reference elements. In the
            // Header, they are written inline with their own xsi:type.
            if (multiRef) {
                out += "<item href=\"#" + QByteArray::number(writeMultiRef(it)) + "\"/>";
            } else {
                // An inline item consumes an id although nothing refers to it, in the same way as
                // a header object.
                ++m_idCounter;
                out += "<item xsi:type=\"" + prefix + ':' + item.name + "\">";
                writeProps(out, it, scope, false);
                out += "</item>";
            }
        }
        out += "</";
        out += p.name;
        out += '>';
    }
}

int RequestWriter::writeMultiRef(const TRemotable &obj)
{
    // An object already written returns its id. Because the id is recorded before the properties
    // are written, a cycle of references also ends here instead of recursing.
    if (auto it = m_ids.find(&obj); it != m_ids.end())
        return it->second;
    const int id = ++m_idCounter;
    m_ids.emplace(&obj, id);
    const TClassInfo &ci = obj.classInfo();
    // Multi-reference objects always take their prefixes from the Body scope, since they are
    // written under Body.
    const QByteArray qname = prefixFor(m_body, ci.nameSpace) + ':' + ci.name;
    // The slot is taken before the properties are written so that the object precedes the
    // objects it refers to.
    const std::size_t slot = m_refs.size();
    m_refs.emplace_back();
    TBytes el;
    el.reserve(1024);
    el += '<' + qname + " id=\"" + QByteArray::number(id) + "\" xsi:type=\"" + qname + "\">";
    writeProps(el, obj, m_body, true);
    el += "</" + qname + '>';
    m_refs[slot] = std::move(el);
    return id;
}

// Accepts a non-null T*, or a plain T when byPointer is false. A parameter that is read back must
// be passed by pointer so the reply has somewhere to go.
template <class T>
bool argValue(const TArg &arg, bool byPointer, T &out)
{
    if (const auto *pp = std::get_if<T *>(&arg)) {
        if (!*pp)
            return false;
        out = **pp;
        return true;
    }
    if (byPointer)
        return false;
    if (const auto *v = std::get_if<T>(&arg)) {
        out = *v;
        return true;
    }
    return false;
}

// True only when the argument holds a non-null pointer of the type that matches the parameter.
bool outTarget(const TArg &arg, TParamType type)
{
    switch (type) {
    case TParamType::Integer: return std::get_if<int *>(&arg) && *std::get_if<int *>(&arg);
    case TParamType::Double: return std::get_if<double *>(&arg) && *std::get_if<double *>(&arg);
    case TParamType::String: return std::get_if<QString *>(&arg) && *std::get_if<QString *>(&arg);
    case TParamType::Boolean: return std::get_if<bool *>(&arg) && *std::get_if<bool *>(&arg);
    case TParamType::Object: return std::get_if<TRemotable *>(&arg) && *std::get_if<TRemotable *>(&arg);
    }
    return false;
}

QByteArray RequestWriter::write(const QString &nameSpace, const TOperationDesc &op, const TArgs &args,
                                const std::vector<const TRemotable *> &headers)
{
    if (args.size() != op.params.size())
        badArgs(op);

    TBytes out;
    out.reserve(4096);
    out += "<?xml version=\"1.0\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";

    // Null header pointers are skipped; if none are left, no Header element is written.
    std::vector<const TRemotable *> hs;
    for (const TRemotable *h : headers)
        if (h)
            hs.push_back(h);
    if (!hs.empty()) {
        PrefixScope scope;
        // The content is built apart because the Header's xmlns declarations are known only once
        // every header object has been written.
        TBytes content;
        content.reserve(1024);
        for (const TRemotable *h : hs) {
            const TClassInfo &ci = h->classInfo();
            const QByteArray qname = prefixFor(scope, ci.nameSpace) + ':' + ci.name;
            ++m_idCounter; // a header object consumes an id even though it is never referenced
            content += '<' + qname + " xsi:type=\"" + qname + "\">";
            writeProps(content, *h, scope, false);
            content += "</" + qname + '>';
        }
        out += "<SOAP-ENV:Header SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
        out += scope.decls;
        out += '>';
        out += content;
        out += "</SOAP-ENV:Header>";
    }

    // Taken after any header prefixes; for example, one header namespace makes it NS2, and the
    // first Body object namespace becomes NS3.
    const QByteArray methodPrefix = newPrefix();
    const QByteArray methodName = methodPrefix + ':' + op.name;
    // The method element goes in its own buffer because writing it can add prefixes to
    // m_body.decls and elements to m_refs, and both must be complete before the Body start tag is
    // written.
    TBytes method;
    method.reserve(1024);
    // The method namespace is declared on the method element itself, not in the Body scope.
    method += '<' + methodName + " xmlns:" + methodPrefix + "=\"";
    appendAttrValue(method, nameSpace.toUtf8().constData());
    method += "\">";
    for (std::size_t i = 0; i < op.params.size(); ++i) {
        const TParamDesc &p = op.params[i];
        const TArg &a = args[i];
        if (!p.sent()) {
            // An out parameter is only read back; its argument must still be somewhere to write to.
            if (!outTarget(a, p.type))
                badArgs(op);
            continue;
        }
        const bool io = p.readBack();
        switch (p.type) {
        case TParamType::Integer: {
            int v = 0;
            if (!argValue(a, io, v))
                badArgs(op);
            writeScalar(method, p.name, TPropType::Integer, &v);
            break;
        }
        case TParamType::Double: {
            double v = 0;
            if (!argValue(a, io, v))
                badArgs(op);
            writeScalar(method, p.name, TPropType::Double, &v);
            break;
        }
        case TParamType::String: {
            QString v;
            if (!argValue(a, io, v))
                badArgs(op);
            writeScalar(method, p.name, TPropType::String, &v);
            break;
        }
        case TParamType::Boolean: {
            bool v = false;
            if (!argValue(a, io, v))
                badArgs(op);
            writeScalar(method, p.name, TPropType::Boolean, &v);
            break;
        }
        case TParamType::Object: {
            // Object parameters must hold a TRemotable*, even when the pointer is null.
            const auto *pp = std::get_if<TRemotable *>(&a);
            if (!pp)
                badArgs(op);
            // A null object is sent as xsi:nil; it gets no id and no multi-reference element.
            if (!*pp) {
                method += '<';
                method += p.name;
                method += " xsi:nil=\"true\"/>";
                break;
            }
            // When the parameter names a class, the object's class description must be that exact
            // one; a different TClassInfo is rejected.
            if (p.cls && &(*pp)->classInfo() != p.cls)
                badArgs(op);
            const int id = writeMultiRef(**pp);
            method += '<';
            method += p.name;
            method += " href=\"#" + QByteArray::number(id) + "\"/>";
            break;
        }
        }
    }
    method += "</" + methodName + '>';

    out += "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
    out += m_body.decls;
    out += '>';
    out += method;
    // Multi-reference objects follow the method element in slot order, so each object comes before
    // the ones it refers to.
    for (const TBytes &r : m_refs)
        out += r;
    out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // One block of the exact size: nothing of it is left behind by growth.
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace

QByteArray writeRequest(const QString &nameSpace, const TOperationDesc &op, const TArgs &args,
                        const std::vector<const TRemotable *> &headers)
{
    // A fresh writer per call, so prefixes, ids and the object map never carry over between
    // requests.
    RequestWriter w;
    return w.write(nameSpace, op, args, headers);
}

QByteArray soapAction(const QString &nameSpace, const TOperationDesc &op)
{
    // Quoted namespace and operation name joined by '#', for example "urn:x#Login".
    return '"' + nameSpace.toUtf8() + '#' + QByteArray(op.name) + '"';
}

QByteArray formatDouble(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    // Negative zero compares equal to zero and is also written as "0".
    if (value == 0)
        return "0";

    // 15 significant digits: d.dddddddddddddde±x
    char buf[40];
    // With %.14e, 1234.5 becomes 1.23450000000000e+03: 15 significant digits and a signed
    // exponent.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[16];
    int nd = 0;
    // Collects the mantissa digits without the point and stops at 'e', so p+1 is where the
    // exponent starts.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[nd++] = *p;
    const int exp = std::atoi(p + 1);
    // Trailing zeros are trimmed: 123450000000000 becomes 12345, and a single digit is always
    // kept.
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;

    QByteArray out;
    if (negative)
        out += '-';
    // Exponents from -5 to 14 are written in plain notation. Others are scientific, for example
    // 1e20 as 1E20 and 1e-6 as 1E-6.
    if (exp >= 15 || exp < -5) {
        // scientific: digits of the exponent as needed, no '+'
        out += digits[0];
        if (nd > 1) {
            out += '.';
            out.append(digits + 1, nd - 1);
        }
        out += 'E';
        out += QByteArray::number(exp);
    } else if (exp >= 0) {
        // For example, 1234.5 has exp 3, so 4 integer digits, "1234", then ".5". For 1e14, zeros
        // pad out to 15 digits.
        const int intDigits = exp + 1;
        for (int i = 0; i < intDigits; ++i)
            out += i < nd ? digits[i] : '0';
        if (nd > intDigits) {
            out += '.';
            out.append(digits + intDigits, nd - intDigits);
        }
    } else {
        // For example, 0.00012 has exp -4, so "0." is followed by three zeros and then "12".
        out += "0.";
        for (int i = 0; i < -exp - 1; ++i)
            out += '0';
        out.append(digits, nd);
    }
    return out;
}

} // namespace soap
