/*
 * Turns a SoapReply into the body and HTTP fields of an answer. writeReply picks the reply's own
 * wire style or the default one, then acts on the reply's kind: build an encoded envelope, an
 * invoker fault or the dispatcher's fixed fault; pass a ready body through; drop the connection;
 * or cut an envelope short. envelopeBody writes the header, then the result, the declared out
 * parameters, any other values and the extras, in that order. Each value goes to a BodyWriter,
 * which draws NSn prefixes and object ids from counters that continue past the numbers the header
 * used. xmlEscape is the one escaping step for both element text and attributes.
 */
#include "ReplyWriter.h"

#include "RequestParser.h"

#include <map>

namespace testexchange {

// Keeps only characters that XML 1.0 allows. A matched surrogate pair is copied whole; a lone
// surrogate, U+FFFE, U+FFFF and control characters other than tab, LF and CR are dropped. In an
// attribute, quote, tab and LF become character references, because attribute-value normalisation
// would otherwise read tab and LF back as spaces; in element text they stay raw. The apostrophe is
// never escaped, so attributes must use double quotes. Example: "a<b\r" in text gives
// "a&lt;b&#13;".
QByteArray xmlEscape(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // This check runs before the surrogate filter below, so only a high surrogate directly
        // followed by a low one survives. A low surrogate not preceded by a high one falls through
        // and is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != '\t' && u != '\n' && u != '\r'))
            continue;
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // A raw CR would come back as LF after the reader's end-of-line handling.
        case '\r': out += QLatin1String("&#13;"); break;
        case '"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '\t':
        case '\n':
            if (attribute) {
                out += u == '\t' ? QLatin1String("&#9;") : QLatin1String("&#10;");
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
    // Escaping works on QString and encodes to UTF-8 once at the end, so callers can splice the
    // result straight into the UTF-8 envelope.
    return out.toUtf8();
}

namespace {

const QByteArray kEnvelopeOpen = QByteArrayLiteral(
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">");
const QByteArray kEnvelopeClose = QByteArrayLiteral("</SOAP-ENV:Envelope>");
const QByteArray kXmlDecl = QByteArrayLiteral("<?xml version=\"1.0\"?>");

QByteArray u8(const QString &s)
{
    return s.toUtf8();
}

// Gives the type written when no declared scalar type applies. Text and nil count as string, and
// an object uses its own type name. An array gives an empty name, because writeArray names its
// items itself.
QString typeOfValue(const SoapValue &v)
{
    switch (v.kind()) {
    case SoapValue::Kind::Int: return QLatin1String(kInt);
    case SoapValue::Kind::Double: return QLatin1String(kDouble);
    case SoapValue::Kind::Bool: return QLatin1String(kBoolean);
    case SoapValue::Kind::Text:
    case SoapValue::Kind::Nil: return QLatin1String(kString);
    case SoapValue::Kind::Object: return v.typeName();
    case SoapValue::Kind::Array: return QString(); // handled by the caller
    }
    return QLatin1String(kString);
}

// Text comes out exactly as given even under an int or double declaration. Otherwise the declared
// type decides the form, so a double declared int goes through toInt. The value's own kind decides
// only for other declared types such as string; for example, Bool true declared string gives
// "true".
QString scalarText(const SoapValue &v, const QString &type)
{
    if (v.kind() == SoapValue::Kind::Text)
        return v.text(); // exactly as the script gave it
    if (type == QLatin1String(kInt) || type == QLatin1String(kLong))
        return QString::number(v.toInt());
    if (type == QLatin1String(kDouble))
        return formatServerDouble(v.toDouble());
    if (type == QLatin1String(kBoolean))
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    switch (v.kind()) {
    case SoapValue::Kind::Int: return QString::number(v.toInt());
    case SoapValue::Kind::Double: return formatServerDouble(v.toDouble());
    case SoapValue::Kind::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return v.text();
    }
}

// Supplies the value written for a result or out parameter that the handler left unset. Scalars
// become zero, false or empty; any other type gets whatever SoapValue::defaults builds for it from
// the class registry.
SoapValue zeroValue(const QString &type, const ClassRegistry &classes)
{
    if (type == QLatin1String(kInt) || type == QLatin1String(kLong))
        return 0;
    if (type == QLatin1String(kDouble))
        return 0.0;
    if (type == QLatin1String(kBoolean))
        return false;
    if (type == QLatin1String(kString))
        return QString();
    return SoapValue::defaults(classes, type);
}

// Builds the body part of one envelope: prefixes from a document-wide counter, objects as
// multi-reference values (or inline), ids from a per-message counter that every object uses up.
class BodyWriter
{
public:
    BodyWriter(const ClassRegistry &classes, const WireStyle &style) : m_classes(classes), m_style(style) {}

    // The counters only ever increase, so calling these ahead of writing reserves numbers that are
    // already in use.
    int nextNsNumber() { return ++m_nsCounter; }
    int nextId() { return ++m_idCounter; }

    // Each namespace gets one prefix, created the first time it is needed. m_declOrder keeps
    // creation order, so the declarations list NS2, NS3 and so on in order of first use, not in
    // the map's URI order.
    QString prefixFor(const QString &uri)
    {
        auto it = m_prefixes.find(uri);
        if (it != m_prefixes.end())
            return it->second;
        const QString prefix = QStringLiteral("NS%1").arg(nextNsNumber());
        m_prefixes.emplace(uri, prefix);
        m_declOrder.emplace_back(prefix, uri);
        return prefix;
    }
    // Must be called after every value has been written, because writing can still add prefixes.
    // Each attribute comes with its leading space.
    QByteArray declarations() const
    {
        QByteArray out;
        for (const auto &[prefix, uri] : m_declOrder)
            out += " xmlns:" + u8(prefix) + "=\"" + xmlEscape(uri, true) + '"';
        return out;
    }

    // One element for a declared parameter or field. Referenced objects go to `refs`.
    void writeAccessor(QByteArray &out, std::vector<QByteArray> &refs, const QString &name, const QString &declared,
                       const SoapValue &v)
    {
        // Cases are tried as nil, array, object, then scalar. A nil value therefore gets no type,
        // even when its declared type is an object or an array.
        const QByteArray tag = u8(name);
        if (v.isNil()) {
            out += '<' + tag + " xsi:nil=\"true\"/>";
            return;
        }
        if (v.isArray()) {
            writeArray(out, refs, tag, declared, v);
            return;
        }
        if (v.isObject()) {
            const ClassDef *def = m_classes.find(v.typeName());
            // The object's namespace is its own if set, then the registered class's, and
            // kZemoClassesNs for an unregistered type.
            const QString ns = !v.typeNamespace().isEmpty() ? v.typeNamespace() : def ? def->ns : kZemoClassesNs;
            const QString typeQName = prefixFor(ns) + QLatin1Char(':') + v.typeName();
            if (m_style.refs == WireStyle::Refs::Inline) {
                // An id is drawn and discarded, so later objects get the same ids in inline mode
                // as in multi-reference mode.
                nextId();
                out += '<' + tag + " xsi:type=\"" + u8(typeQName) + "\">";
                writeFields(out, refs, v, def);
                out += "</" + tag + '>';
                return;
            }
            // The slot in refs is reserved before the fields are written, so this node comes
            // before the nodes of objects nested in it, even though those are produced inside
            // writeFields. Example: an object holding one nested object takes id n, the nested one
            // takes n+1, and refs ends as [node n, node n+1].
            const int id = nextId();
            const size_t slot = refs.size();
            refs.emplace_back();
            QByteArray node = '<' + u8(typeQName) + " id=\"" + QByteArray::number(id) + "\" xsi:type=\"" + u8(typeQName) + "\">";
            writeFields(node, refs, v, def);
            node += "</" + u8(typeQName) + '>';
            refs[slot] = node;
            // Only an href is left in place; the caller decides where the collected nodes go.
            out += '<' + tag + " href=\"#" + QByteArray::number(id) + "\"/>";
            return;
        }
        // A declared scalar type wins over the value's kind, so an int declared double is written
        // as a double. A non-scalar declaration, such as a class name, falls back to the value's
        // own type.
        const QString type = isScalarType(declared) ? declared : typeOfValue(v);
        const QByteArray text = xmlEscape(scalarText(v, type));
        out += '<' + tag + " xsi:type=\"" + u8(xsdTypeName(type)) + '"';
        // Empty text gives a self-closing element that still carries its xsi:type, which is
        // distinct from the xsi:nil form.
        out += text.isEmpty() ? QByteArray("/>") : '>' + text + "</" + tag + '>';
    }

    // Fields are written in the object's own order. A field the class does not declare, or any
    // field of an unregistered class, is typed from its value.
    void writeFields(QByteArray &out, std::vector<QByteArray> &refs, const SoapValue &object, const ClassDef *def)
    {
        for (const auto &[field, value] : object.fields()) {
            const FieldDef *f = def ? def->field(field) : nullptr;
            writeAccessor(out, refs, field, f ? f->type : typeOfValue(value), value);
        }
    }

private:
    void writeArray(QByteArray &out, std::vector<QByteArray> &refs, const QByteArray &tag, const QString &declared,
                    const SoapValue &v)
    {
        QString itemType = v.itemType();
        // When the declared type is a registered array class, its item type overrides the one the
        // value carries.
        if (const ClassDef *def = m_classes.find(declared); def && def->isArray())
            itemType = def->itemType;
        const bool scalarItems = isScalarType(itemType);
        const ClassDef *itemDef = scalarItems ? nullptr : m_classes.find(itemType);
        const QString itemQName = scalarItems
            ? xsdTypeName(itemType)
            : prefixFor(itemDef ? itemDef->ns : kZemoClassesNs) + QLatin1Char(':') + itemType;
        // arrayType holds the item's qualified type followed by the item count in brackets, for
        // example [3] for three items. An empty array is self-closing.
        out += '<' + tag + " xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"" + u8(itemQName) + '['
            + QByteArray::number(qsizetype(v.items().size())) + "]\"";
        if (v.items().empty()) {
            out += "/>";
            return;
        }
        out += '>';
        for (const SoapValue &item : v.items()) {
            // Items of a scalar item type, and non-object items of an object array, become bare
            // item elements with no type of their own. Only object items go through writeAccessor
            // and can become references.
            if (scalarItems || !item.isObject()) {
                // Scalar items carry no type of their own.
                if (item.isNil())
                    out += "<item xsi:nil=\"true\"/>";
                else
                    out += "<item>" + xmlEscape(scalarText(item, itemType)) + "</item>";
            } else {
                writeAccessor(out, refs, QStringLiteral("item"), itemType, item);
            }
        }
        out += "</" + tag + '>';
    }

    const ClassRegistry &m_classes;
    WireStyle m_style;
    int m_nsCounter = 0;
    int m_idCounter = 0;
    // Maps a namespace URI to its prefix; m_declOrder keeps the same pairs in creation order.
    std::map<QString, QString> m_prefixes;
    std::vector<std::pair<QString, QString>> m_declOrder;
};

QByteArray joined(const std::vector<QByteArray> &parts)
{
    QByteArray out;
    for (const QByteArray &p : parts)
        out += p;
    return out;
}

QByteArray contentTypeFor(const WireStyle &style)
{
    // Used for every kind except the dispatcher fault and the raw or HTTP-status replies, which
    // set their own content type.
    return style.charsetInContentType ? QByteArrayLiteral("text/xml; charset=\"utf-8\"") : QByteArrayLiteral("text/xml");
}

// unexpected receives the names of reply values that the operation does not declare as out
// parameters. It is filled only when the operation is known.
QByteArray envelopeBody(const SoapReply &reply, const ServiceDef &service, const QString &operation,
                        const OperationDef *op, const ClassRegistry &classes, const WireStyle &style,
                        QStringList *unexpected)
{
    // The D7 dialect puts an encodingStyle under the SOAP-ENC prefix, with the envelope URI, on
    // Body, and declares the response namespace on the response element instead of on Body.
    const bool d7 = style.dialect == WireStyle::Dialect::D7;
    int nsCounter = 0;
    int idCounter = 0;

    // Header: its own prefix, declared on the Header element; never multi-ref, but it uses up an id.
    QByteArray header;
    if (reply.header()) {
        const SoapValue &h = *reply.header();
        const ClassDef *def = classes.find(h.typeName());
        const QString ns = !h.typeNamespace().isEmpty() ? h.typeNamespace() : def ? def->ns : service.ns;
        // The header, written first, always takes NS1 and one id. Its own writer is inline-only
        // and its nested objects stay inside it, so the body skips only one id, however many
        // objects the header holds.
        const QString prefix = QStringLiteral("NS%1").arg(++nsCounter);
        ++idCounter;
        const QByteArray qname = u8(prefix + QLatin1Char(':') + h.typeName());
        BodyWriter inner(classes, WireStyle{style.dialect, WireStyle::Refs::Inline, style.charsetInContentType});
        std::vector<QByteArray> unused;
        QByteArray fields;
        inner.writeFields(fields, unused, h, def);
        header = "<SOAP-ENV:Header SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:"
            + u8(prefix) + "=\"" + xmlEscape(ns, true) + "\"><" + qname + " xsi:type=\"" + qname + "\">" + fields + "</"
            + qname + "></SOAP-ENV:Header>";
    }

    // The body writer skips the numbers the header used, then takes the next prefix for the
    // response element. Without a header the response uses NS1 and objects start at id 1; with a
    // header it uses NS2 and ids start at 2.
    BodyWriter body(classes, style);
    for (int i = 0; i < nsCounter; ++i)
        body.nextNsNumber();
    for (int i = 0; i < idCounter; ++i)
        body.nextId();
    const QString responsePrefix = QStringLiteral("NS%1").arg(body.nextNsNumber());
    const QByteArray responseTag = u8(responsePrefix + QLatin1Char(':') + operation + QStringLiteral("Response"));

    QByteArray content;
    std::vector<QByteArray> bodyRefs;
    // In InsideResponse mode each accessor's referenced nodes go directly before it inside the
    // response. In the other modes they gather in bodyRefs and follow the response element inside
    // Body.
    auto writeOne = [&](const QString &name, const QString &type, const SoapValue &value) {
        if (style.refs == WireStyle::Refs::InsideResponse) {
            // Each object goes into the response element just before the accessor that uses it.
            std::vector<QByteArray> refs;
            QByteArray accessor;
            body.writeAccessor(accessor, refs, name, type, value);
            content += joined(refs) + accessor;
        } else {
            body.writeAccessor(content, bodyRefs, name, type, value);
        }
    };

    // A function's result comes first; a procedure has none. For an operation the exchange does not
    // know, a Boolean result is assumed.
    const QString resultType = op ? op->result : QString::fromLatin1(kBoolean);
    // returnOmitted suppresses the result, and a procedure's empty result type writes none. An
    // unset result defaults to true for Boolean and to zeroValue otherwise, so an unknown
    // operation whose handler set no return answers true.
    if (!reply.returnOmitted() && !resultType.isEmpty()) {
        SoapValue result = reply.returnValue() ? *reply.returnValue()
            : resultType == QLatin1String(kBoolean) ? SoapValue(true)
                                                     : zeroValue(resultType, classes);
        writeOne(QStringLiteral("return"), resultType, result);
    }
    // Lists every declared out parameter, whether written or omitted. The pass over reply.values()
    // below then neither writes one twice nor brings back an omitted one.
    QStringList written;
    if (op) {
        for (const ParamDef &p : op->params) {
            // Only io parameters appear, in declaration order. Each one missing from the reply is
            // written with zeroValue.
            if (!p.io)
                continue;
            written << p.name;
            if (reply.isOmitted(p.name))
                continue;
            const SoapValue *v = reply.value(p.name);
            writeOne(p.name, p.type, v ? *v : zeroValue(p.type, classes));
        }
    }
    // Values the operation does not declare come after the declared ones and are typed from their
    // value. For a known operation they are also reported through unexpected.
    for (const auto &[name, value] : reply.values()) {
        if (written.contains(name))
            continue;
        if (op && unexpected)
            *unexpected << name;
        writeOne(name, typeOfValue(value), value);
    }
    // Extras are always written, after everything else, and are never reported as unexpected.
    for (const auto &[name, value] : reply.extras())
        writeOne(name, typeOfValue(value), value);

    const QByteArray responseNsDecl = " xmlns:" + u8(responsePrefix) + "=\"" + xmlEscape(service.ns, true) + '"';
    // BodyAfterResponse puts the type prefixes on Body, because the referenced nodes sit outside
    // the response element. The other modes declare them on the response element.
    const bool typesOnBody = style.refs == WireStyle::Refs::BodyAfterResponse;

    // Declarations are read only after all content and bodyRefs exist, so every prefix they use is
    // declared.
    QByteArray out = kXmlDecl + kEnvelopeOpen + header;
    out += d7 ? QByteArray("<SOAP-ENV:Body SOAP-ENC:encodingStyle=\"http://schemas.xmlsoap.org/soap/envelope/\"")
              : QByteArray("<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"");
    if (!d7)
        out += responseNsDecl;
    if (typesOnBody)
        out += body.declarations();
    out += '>';
    out += '<' + responseTag;
    if (d7)
        out += responseNsDecl;
    if (!typesOnBody)
        out += body.declarations();
    out += '>' + content + "</" + responseTag + '>';
    out += joined(bodyRefs);
    out += "</SOAP-ENV:Body>" + kEnvelopeClose;
    return out;
}

} // namespace

// The detail is written only for an object value. It goes inline under an NS1 prefix declared on
// the detail element itself. The D7 dialect puts faultactor first; the other dialect puts it after
// faultstring, just before detail.
QByteArray invokerFaultBody(const QString &faultCode, const QString &faultString, const SoapValue *detail,
                            WireStyle::Dialect dialect, const ClassRegistry &classes)
{
    const QByteArray actor = "<faultactor/>";
    const QByteArray code = "<faultcode>" + xmlEscape(faultCode) + "</faultcode>";
    const QByteArray text = "<faultstring>" + xmlEscape(faultString) + "</faultstring>";
    QByteArray detailXml;
    if (detail && detail->isObject()) {
        const ClassDef *def = classes.find(detail->typeName());
        // The detail's namespace is its own, then its registered class's, and kZemoServerIntfNs
        // for an unregistered type.
        const QString ns = !detail->typeNamespace().isEmpty() ? detail->typeNamespace() : def ? def->ns : kZemoServerIntfNs;
        const QByteArray qname = "NS1:" + u8(detail->typeName());
        BodyWriter inner(classes, WireStyle{dialect, WireStyle::Refs::Inline, false});
        std::vector<QByteArray> unused;
        QByteArray fields;
        inner.writeFields(fields, unused, *detail, def);
        detailXml = "<detail><" + qname + " xmlns:NS1=\"" + xmlEscape(ns, true) + "\" xsi:type=\"" + qname + "\">" + fields
            + "</" + qname + "></detail>";
    }
    QByteArray fault = dialect == WireStyle::Dialect::D7 ? actor + code + text + detailXml : code + text + actor + detailXml;
    return kXmlDecl + kEnvelopeOpen + "<SOAP-ENV:Body><SOAP-ENV:Fault>" + fault + "</SOAP-ENV:Fault></SOAP-ENV:Body>"
        + kEnvelopeClose;
}

QByteArray dispatcherFaultBody(const QString &message)
{
    // The dispatcher's fixed template: leading blank, single-quoted declaration, one namespace, and
    // the message pasted in unescaped (so a "<" or "&" in it breaks the XML, as on the real server).
    return " <?xml version='1.0' encoding='UTF-8'?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>"
        + message.toUtf8() + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

HttpAnswer writeReply(const SoapReply &reply, const ServiceDef &service, const QString &operation,
                      const OperationDef *op, const ClassRegistry &classes, const WireStyle &defaultStyle,
                      QStringList *unexpected)
{
    // A style set on the reply overrides the service default for this answer only, including its
    // content type and dialect.
    const WireStyle style = reply.style().value_or(defaultStyle);
    HttpAnswer a;
    a.contentType = contentTypeFor(style);
    switch (reply.kind()) {
    case SoapReply::Kind::Envelope:
    case SoapReply::Kind::Standard:
        a.body = envelopeBody(reply, service, operation, op, classes, style, unexpected);
        break;
    case SoapReply::Kind::Fault:
        // Only the fault, dispatcher-fault, HTTP-status and raw kinds set a status; envelopes and
        // Malformed keep HttpAnswer's default.
        a.status = reply.status();
        a.body = invokerFaultBody(reply.faultCode(), reply.faultString(), reply.detail() ? &*reply.detail() : nullptr,
                                  style.dialect, classes);
        break;
    case SoapReply::Kind::DispatcherFault:
        a.status = reply.status();
        a.contentType = QByteArrayLiteral("text/xml");
        a.body = dispatcherFaultBody(reply.faultString());
        break;
    case SoapReply::Kind::HttpStatus:
    case SoapReply::Kind::Raw:
        a.status = reply.status();
        a.contentType = reply.contentType();
        a.body = reply.body();
        break;
    case SoapReply::Kind::Drop:
        a.drop = true;
        break;
    case SoapReply::Kind::Malformed: {
        // A well-begun answer that stops in the middle of the response element.
        const QByteArray full = envelopeBody(SoapReply::ok(), service, operation, op, classes, style, nullptr);
        // For that fresh reply, the first "Response" in the text is normally the one in the
        // response element's name. The answer keeps the declaration, envelope, Body and the start
        // of the response tag, and ends 40 bytes after that word.
        a.body = full.left(full.indexOf("Response") + 40);
        break;
    }
    }
    return a;
}

} // namespace testexchange
