/*
 * Reads a SOAP request body with pugixml into the caller's SoapRequest and records where it
 * departs from the client dialect the server expects. parseRequest builds a Reader, whose run()
 * parses the document and finds Envelope, Header and Body by namespace. It takes the first element
 * in Body as the method, indexes every element that has an id, and turns each method child into a
 * SoapNode tree through convert, which follows href references. When a service is given, run()
 * then checks the HTTP headers, the operation's parameters and the header object against the
 * service and class definitions. Departures the server tolerates go into wireProblems; failures
 * the server answers with a fault are thrown as Fault inside the Reader and returned from run().
 */
#include "RequestParser.h"

#include <pugixml.hpp>

#include <limits>
#include <map>
#include <set>

namespace testexchange {

namespace {

// A fault code and string. Reader's checks throw it and run() catches it, so a failure deep in
// convert or checkValue ends the whole read.
struct Fault
{
    QString code;
    QString message;
};

QString qs(const char *s)
{
    return QString::fromUtf8(s);
}

// The part after the first colon, or the whole name: "SOAP-ENV:Body" gives "Body", and "Body"
// stays "Body".
QString localName(const char *qname)
{
    const QString q = qs(qname);
    const int colon = q.indexOf(QLatin1Char(':'));
    return colon < 0 ? q : q.mid(colon + 1);
}

// The part before the first colon. It is empty for an unprefixed name, which lookupNs then
// resolves as the default namespace.
QString prefixOf(const char *qname)
{
    const QString q = qs(qname);
    const int colon = q.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : q.left(colon);
}

// The namespace bound to `prefix` (empty: the default namespace) at `node`.
QString lookupNs(pugi::xml_node node, const QString &prefix)
{
    // The declaring attribute to look for: an empty prefix gives "xmlns" and prefix "s" gives
    // "xmlns:s".
    const QString attrName = prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
    const QByteArray name = attrName.toUtf8();
    // Walks from the node up through its element ancestors and stops at the document node, so the
    // nearest declaration wins.
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(name.constData()))
            return qs(a.value());
    }
    // The xml prefix is bound without any declaration, so it is resolved here when no ancestor
    // declares it.
    if (prefix == QLatin1String("xml"))
        return QStringLiteral("http://www.w3.org/XML/1998/namespace");
    // Empty when nothing declares the prefix; callers then compare it against namespace URIs and
    // it matches none of them.
    return QString();
}

QString elementNs(pugi::xml_node node)
{
    return lookupNs(node, prefixOf(node.name()));
}

// Unlike an element, an unprefixed attribute is in no namespace and does not take the default one.
QString attributeNs(pugi::xml_node owner, pugi::xml_attribute a)
{
    const QString prefix = prefixOf(a.name());
    return prefix.isEmpty() ? QString() : lookupNs(owner, prefix);
}

// Accepts any of the three schema-instance namespaces, so xsi:type and xsi:nil are recognised
// under each of them.
bool isXsiNs(const QString &uri)
{
    return uri == QLatin1String(ns::kXsi) || uri == QLatin1String(ns::kXsi1999) || uri == QLatin1String(ns::kXsi2000);
}

// The attribute with this local name in one of the given namespaces.
pugi::xml_attribute findAttr(pugi::xml_node node, const char *local, bool (*nsMatches)(const QString &))
{
    // Matches by local name and resolved namespace, so any prefix bound to the right URI works;
    // the first match in attribute order wins.
    for (pugi::xml_attribute a : node.attributes()) {
        if (localName(a.name()) == QLatin1String(local) && nsMatches(attributeNs(node, a)))
            return a;
    }
    // An empty attribute, which tests false in the callers' if-conditions.
    return {};
}

bool isEnvNs(const QString &uri)
{
    return uri == QLatin1String(ns::kEnvelope);
}

// Joins only the direct text and CDATA children; text inside child elements is not included.
// Whitespace-only text survives because run() loads with parse_ws_pcdata.
QString textOf(pugi::xml_node node)
{
    QString text;
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += qs(c.value());
    return text;
}

// Element children in document order; text, comments and processing instructions are skipped.
std::vector<pugi::xml_node> elementChildren(pugi::xml_node node)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

// One request's read. m_doc owns the parsed tree, so the nodes kept in m_ids, m_body and m_method
// stay valid for as long as the Reader lives. Each Reader is meant for a single run().
class Reader
{
public:
    Reader(SoapRequest &request, const ServiceDef *service, const ClassRegistry &classes)
        : m_rq(request), m_service(service), m_classes(classes)
    {
    }

    std::optional<Fault> run();

private:
    // Records a tolerated departure; the same text is added only once per request.
    void problem(const QString &text)
    {
        if (!m_rq.wireProblems.contains(text))
            m_rq.wireProblems << text;
    }
    // Only an encodingStyle attribute in the envelope namespace is looked at. A missing one passes
    // here, and any value other than the SOAP encoding is a Client fault.
    void checkEncodingStyle(pugi::xml_node node)
    {
        if (pugi::xml_attribute a = findAttr(node, "encodingStyle", isEnvNs)) {
            if (qs(a.value()) != QLatin1String(ns::kEncoding))
                throw Fault{QStringLiteral("SOAP-ENV:Client"), QStringLiteral("Unsupported SOAP encodingStyle %1").arg(qs(a.value()))};
        }
    }
    SoapNode convert(pugi::xml_node element, int depth);
    void checkHttp();
    void checkOperation(const OperationDef &op);
    void checkValue(const SoapNode &node, const QString &type, const QString &where, bool topLevel);
    void checkObjectFields(const SoapNode &node, const ClassDef &def, const QString &where);

    SoapRequest &m_rq;
    const ServiceDef *m_service;
    const ClassRegistry &m_classes;
    pugi::xml_document m_doc;
    // Maps each id value to its element. It is filled in run() before any convert call, and
    // emplace keeps the first element when an id repeats.
    std::map<QString, pugi::xml_node> m_ids;
    pugi::xml_node m_body;
    pugi::xml_node m_method;
};

// Turns one element into a SoapNode. Attributes come from the element and, for an href, also from
// its target; text and children come from the target only.
SoapNode Reader::convert(pugi::xml_node element, int depth)
{
    // Depth grows with each nested element, references included. A cycle of hrefs would otherwise
    // recurse without end, so past 64 levels the request is a Client fault.
    if (depth > 64)
        throw Fault{QStringLiteral("SOAP-ENV:Client"), QStringLiteral("References nested too deeply")};

    SoapNode n;
    n.name = localName(element.name());
    pugi::xml_node content = element;
    if (pugi::xml_attribute href = element.attribute("href")) {
        n.href = qs(href.value());
        // A leading '#' is stripped: both "#id3" and "id3" look up "id3".
        const QString id = n.href.startsWith(QLatin1Char('#')) ? n.href.mid(1) : n.href;
        const auto it = m_ids.find(id);
        if (it == m_ids.end())
            throw Fault{QStringLiteral("SOAP-ENV:Client"), QStringLiteral("Reference %1 not found").arg(n.href)};
        content = it->second;
        // The server looks for a reference only among the children of the method element and of Body.
        if (content.parent() != m_method && content.parent() != m_body)
            problem(QStringLiteral("%1: reference target %2 is not a child of Body or of the method element")
                        .arg(n.name, n.href));
    }
    // When a reference is followed, both the referring element and its target must pass the
    // encodingStyle check.
    if (content != element)
        checkEncodingStyle(element);
    checkEncodingStyle(content);

    // The element is read first and the target second. Where both carry an id, xsi:type or nil,
    // the target's value is the one kept.
    std::vector<pugi::xml_node> sources{element};
    if (content != element)
        sources.push_back(content);
    for (pugi::xml_node node : sources) {
        for (pugi::xml_attribute a : node.attributes()) {
            const QString name = qs(a.name());
            const QString local = localName(a.name());
            const QString uri = attributeNs(node, a);
            // Skips namespace declarations (any name that starts with "xmlns") and the href
            // already handled.
            if (name.startsWith(QLatin1String("xmlns")) || name == QLatin1String("href"))
                continue;
            // Only an unprefixed attribute named exactly "id" counts.
            if (name == QLatin1String("id")) {
                n.id = qs(a.value());
            } else if (isXsiNs(uri) && local == QLatin1String("type")) {
                const QString value = qs(a.value());
                // A value of "xsd:int" gives xsiType "int", with the namespace of the xsd prefix
                // as declared at this node. An unprefixed value takes the default namespace.
                const int colon = value.indexOf(QLatin1Char(':'));
                n.xsiType = colon < 0 ? value : value.mid(colon + 1);
                n.xsiTypeNs = lookupNs(node, colon < 0 ? QString() : value.left(colon));
            } else if (isXsiNs(uri) && (local == QLatin1String("nil") || local == QLatin1String("null"))) {
                const QString v = qs(a.value());
                // Only "true" or "1" make the value nil; any other text sets nil to false.
                n.nil = v == QLatin1String("true") || v == QLatin1String("1");
            } else if (isEnvNs(uri) && local == QLatin1String("encodingStyle")) {
                continue;
            } else {
                // Every other attribute is keyed by its local name, so its prefix is lost.
                n.attributes.insert(local, qs(a.value()));
            }
        }
    }
    // For a reference the target's text and children are used, and the referring element's own
    // content is ignored.
    n.text = textOf(content);
    for (pugi::xml_node c : elementChildren(content))
        n.children.push_back(convert(c, depth + 1));
    return n;
}

// Content-Type must begin with text/xml. It must then mention both "charset" and "utf-8"
// somewhere, compared without regard to case.
void Reader::checkHttp()
{
    if (!m_rq.contentType.startsWith(QLatin1String("text/xml"), Qt::CaseInsensitive))
        problem(QStringLiteral("Content-Type is \"%1\", not text/xml").arg(m_rq.contentType));
    else if (!m_rq.contentType.contains(QLatin1String("charset"), Qt::CaseInsensitive)
             || !m_rq.contentType.contains(QLatin1String("utf-8"), Qt::CaseInsensitive))
        problem(QStringLiteral("Content-Type \"%1\" does not state charset utf-8").arg(m_rq.contentType));

    const QString action = m_rq.soapAction;
    // An empty header and a pair of empty quotes both count as absent, and then the remaining
    // SOAPAction checks are skipped.
    if (action.isEmpty() || action == QLatin1String("\"\"")) {
        problem(QStringLiteral("no SOAPAction"));
        return;
    }
    if (action.size() < 2 || !action.startsWith(QLatin1Char('"')) || !action.endsWith(QLatin1Char('"')))
        problem(QStringLiteral("SOAPAction %1 is not in double quotes").arg(action));
    if (m_service) {
        // The quoted value "ns#operation", built from the service namespace and the method name
        // that run() has already read; e.g. "urn:x" and "Get" give "\"urn:x#Get\"".
        const QString expected = QStringLiteral("\"%1#%2\"").arg(m_service->ns, m_rq.operation);
        if (action != expected)
            problem(QStringLiteral("SOAPAction is %1, expected %2").arg(action, expected));
    }
}

// Checks one value against a declared type name. Scalars are checked by xsi:type and by parsing
// their text, arrays by their Array typing and then each item, and classes by typing,
// multi-reference form and fields. Only top-level values (parameters and fields) must carry
// xsi:type; array items may leave it out.
void Reader::checkValue(const SoapNode &node, const QString &type, const QString &where, bool topLevel)
{
    // A nil value is accepted for any type and nothing more is checked.
    if (node.nil)
        return;
    if (isScalarType(type)) {
        if (node.xsiType.isEmpty() && topLevel)
            problem(QStringLiteral("%1 has no xsi:type").arg(where));
        else if (!node.xsiType.isEmpty() && (node.xsiType != type || node.xsiTypeNs != QLatin1String(ns::kXsd)))
            problem(QStringLiteral("%1 has xsi:type %2, expected xsd:%3").arg(where, node.xsiType, type));
        // An element without content is null to the server: fine for strings, an error for numbers.
        if (type == QLatin1String(kInt) || type == QLatin1String(kLong)) {
            const auto v = node.toInt();
            // A long only has to parse, while an int must also fit 32 bits: "2147483648" passes as
            // long but faults as int. Text that does not parse faults for either type.
            const bool inRange = v && (type == QLatin1String(kLong)
                                       || (*v >= std::numeric_limits<qint32>::min()
                                           && *v <= std::numeric_limits<qint32>::max()));
            if (!inRange)
                throw Fault{QStringLiteral("SOAP-ENV:Server"), QStringLiteral("'%1' is not a valid integer value").arg(node.text)};
        } else if (type == QLatin1String(kDouble)) {
            if (!node.toDouble())
                throw Fault{QStringLiteral("SOAP-ENV:Server"),
                            QStringLiteral("'%1' is not a valid floating point value").arg(node.text)};
        } else if (type == QLatin1String(kBoolean)) {
            if (!node.toBool())
                throw Fault{QStringLiteral("SOAP-ENV:Server"), QStringLiteral("'%1' is not a valid Boolean value").arg(node.text)};
        }
        return;
    }

    // A type the registry does not know is only noted, and its content goes unchecked.
    const ClassDef *def = m_classes.find(type);
    if (!def) {
        problem(QStringLiteral("%1: type %2 unknown to the exchange").arg(where, type));
        return;
    }
    if (def->isArray()) {
        if (node.xsiType != QLatin1String("Array") || node.xsiTypeNs != QLatin1String(ns::kEncoding))
            problem(QStringLiteral("%1 is not typed SOAP-ENC:Array").arg(where));
        // Items are named by index, e.g. "p[0]", "p[1]", so problems point at the item.
        int i = 0;
        for (const SoapNode &item : node.children)
            checkValue(item, def->itemType, QStringLiteral("%1[%2]").arg(where).arg(i++), false);
        return;
    }
    // An element with no content and no reference is a nil object to the server.
    if (node.href.isEmpty() && node.isEmpty())
        return;
    // An object written inline with content is still checked, but the inline form is noted.
    if (node.href.isEmpty())
        problem(QStringLiteral("%1 is sent inline, not as a multi-reference value").arg(where));
    // Both the type name and its namespace must match the class definition.
    if (node.xsiType != def->name || node.xsiTypeNs != def->ns)
        problem(QStringLiteral("%1 has xsi:type %2 in %3, expected %4 in %5")
                    .arg(where, node.xsiType, node.xsiTypeNs, def->name, def->ns));
    checkObjectFields(node, *def, where);
}

// Reports unknown, missing and misordered fields. received holds the known field names in arrival
// order, and declared holds the same names in declaration order, so the two differ only in order.
// Example: fields a,b,c arrive as c,a; received is [c,a] and declared is [a,c], giving "b missing"
// and "out of order".
void Reader::checkObjectFields(const SoapNode &node, const ClassDef &def, const QString &where)
{
    QStringList received;
    for (const SoapNode &c : node.children) {
        const FieldDef *f = def.field(c.name);
        if (!f) {
            problem(QStringLiteral("%1: unknown field %2").arg(where, c.name));
            continue;
        }
        received << c.name;
        checkValue(c, f->type, where + QLatin1Char('.') + c.name, true);
    }
    QStringList declared;
    for (const FieldDef &f : def.fields) {
        if (received.contains(f.name))
            declared << f.name;
        else
            problem(QStringLiteral("%1: field %2 missing").arg(where, f.name));
    }
    if (declared != received)
        problem(QStringLiteral("%1: fields out of order").arg(where));
}

// For each declared parameter, an exact name match is tried first, then m_rq.param, and a node
// found that way is reported with the name it arrived under. inOrder collects the names found, in
// declaration order, to compare with arrival order later.
void Reader::checkOperation(const OperationDef &op)
{
    QStringList inOrder;
    for (const ParamDef &p : op.params) {
        const SoapNode *node = nullptr;
        // The loop keeps the last node with the exact name when a name repeats.
        for (const SoapNode &n : m_rq.params)
            if (n.name == p.name)
                node = &n;
        if (p.out) {
            // An out parameter is the server's to fill: a client sends none.
            if (node || m_rq.param(p.name))
                problem(QStringLiteral("out parameter %1 is sent").arg(p.name));
            continue;
        }
        if (!node) {
            node = m_rq.param(p.name);
            if (node)
                problem(QStringLiteral("parameter %1 is spelled %2").arg(p.name, node->name));
            else
                problem(QStringLiteral("parameter %1 missing").arg(p.name));
        }
        if (!node)
            continue;
        inOrder << node->name;
        checkValue(*node, p.type, p.name, true);
    }
    // Parameters are matched here without regard to case, so a misspelled one counted above is not
    // also reported as unknown. Declared A,B sent as B,A gives received [B,A] against inOrder
    // [A,B].
    QStringList received;
    for (const SoapNode &n : m_rq.params) {
        bool known = false, out = false;
        for (const ParamDef &p : op.params) {
            if (p.name.compare(n.name, Qt::CaseInsensitive) == 0) {
                known = true;
                out = p.out;
            }
        }
        if (out)
            continue; // reported above
        if (known)
            received << n.name;
        else
            problem(QStringLiteral("unknown parameter %1").arg(n.name));
    }
    if (received != inOrder)
        problem(QStringLiteral("parameters out of declaration order: %1").arg(received.join(QLatin1String(", "))));
}

std::optional<Fault> Reader::run()
{
    // parse_ws_pcdata keeps whitespace-only text, so a string value made of spaces is not lost.
    // The encoding is forced to UTF-8 whatever the document declares.
    const pugi::xml_parse_result parsed =
        m_doc.load_buffer(m_rq.body.constData(), static_cast<size_t>(m_rq.body.size()),
                          pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed)
        return Fault{QStringLiteral("SOAP-ENV:Client"),
                     QStringLiteral("Malformed request: %1 at offset %2").arg(qs(parsed.description())).arg(parsed.offset)};

    const pugi::xml_node envelope = m_doc.document_element();
    // The root is checked by local name first; a correct name in the wrong namespace is a
    // VersionMismatch rather than a Client fault.
    if (localName(envelope.name()) != QLatin1String("Envelope"))
        return Fault{QStringLiteral("SOAP-ENV:Client"), QStringLiteral("No SOAP Envelope")};
    if (!isEnvNs(elementNs(envelope)))
        return Fault{QStringLiteral("SOAP-ENV:VersionMismatch"),
                     QStringLiteral("Unsupported SOAP envelope namespace %1").arg(elementNs(envelope))};

    try {
        checkEncodingStyle(envelope);
        pugi::xml_node header;
        // Only children in the envelope namespace count, and only the first Header and first Body
        // are taken.
        for (pugi::xml_node c : elementChildren(envelope)) {
            if (!isEnvNs(elementNs(c)))
                continue;
            if (localName(c.name()) == QLatin1String("Header") && !header)
                header = c;
            else if (localName(c.name()) == QLatin1String("Body") && !m_body)
                m_body = c;
        }
        if (!m_body)
            return Fault{QStringLiteral("SOAP-ENV:Client"), QStringLiteral("No SOAP Body")};
        const auto bodyChildren = elementChildren(m_body);
        if (bodyChildren.empty())
            return Fault{QStringLiteral("SOAP-ENV:Client"), QStringLiteral("No method element in SOAP Body")};
        // The first element in Body is the method; any later siblings can only serve as reference
        // targets.
        m_method = bodyChildren.front();
        m_rq.operation = localName(m_method.name());
        m_rq.operationNs = elementNs(m_method);

        // Every id of the document; the D7 restriction on where targets live is checked per reference.
        for (pugi::xpath_node x : m_doc.select_nodes("//*[@id]"))
            m_ids.emplace(qs(x.node().attribute("id").value()), x.node());

        // The ids must be indexed before the parameters are converted, because convert resolves
        // every href through m_ids.
        checkEncodingStyle(m_method);
        for (pugi::xml_node p : elementChildren(m_method))
            m_rq.params.push_back(convert(p, 0));

        // Unlike the Envelope and method checks, a missing or different encodingStyle on Body is
        // only noted.
        if (pugi::xml_attribute a = findAttr(m_body, "encodingStyle", isEnvNs); !a || qs(a.value()) != QLatin1String(ns::kEncoding))
            problem(QStringLiteral("Body has no SOAP-ENV:encodingStyle of the SOAP encoding"));

        // A header class is expected only when the service names one that the registry knows.
        const ClassDef *headerDef = m_service && !m_service->headerClass.isEmpty() ? m_classes.find(m_service->headerClass) : nullptr;
        if (header) {
            if (pugi::xml_attribute a = findAttr(header, "encodingStyle", isEnvNs); !a || qs(a.value()) != QLatin1String(ns::kEncoding))
                problem(QStringLiteral("Header has no SOAP-ENV:encodingStyle of the SOAP encoding"));
            for (pugi::xml_node h : elementChildren(header)) {
                // The first header entry that matches the class by name and namespace is
                // converted. A second one falls through to the mustUnderstand check like any
                // unknown header.
                const bool ours = headerDef && localName(h.name()) == headerDef->name && elementNs(h) == headerDef->ns;
                if (ours && !m_rq.header) {
                    m_rq.header = convert(h, 0);
                    continue;
                }
                // The server looks the attribute up by its plain name only.
                const QString mu = qs(h.attribute("mustUnderstand").value());
                if (mu == QLatin1String("1") || mu == QLatin1String("true"))
                    return Fault{QStringLiteral("SOAP-ENV:MustUnderstand"),
                                 QStringLiteral("Header %1 not understood").arg(localName(h.name()))};
                problem(QStringLiteral("unknown header %1 in %2").arg(localName(h.name()), elementNs(h)));
            }
        }

        // Without a service only the structure is read: no HTTP, operation or header checks
        // follow.
        if (!m_service)
            return std::nullopt;

        // Runs after the method element is read, since the expected SOAPAction is built from
        // m_rq.operation.
        checkHttp();
        if (m_rq.operationNs != m_service->ns)
            problem(QStringLiteral("method element in namespace %1, expected %2").arg(m_rq.operationNs, m_service->ns));
        const OperationDef *op = m_service->operation(m_rq.operation);
        // An operation the service does not declare is answered with a Server fault, not a Client
        // one.
        if (!op)
            return Fault{QStringLiteral("SOAP-ENV:Server"), QStringLiteral("No method named '%1' is supported by interface '%2'")
                                                                .arg(m_rq.operation, m_service->interfaceName)};
        checkOperation(*op);
        if (headerDef) {
            if (!m_rq.header)
                problem(QStringLiteral("no %1 header").arg(headerDef->name));
            else {
                if (m_rq.header->xsiType != headerDef->name)
                    problem(QStringLiteral("header has xsi:type %1, expected %2").arg(m_rq.header->xsiType, headerDef->name));
                checkObjectFields(*m_rq.header, *headerDef, headerDef->name);
            }
        }
    } catch (const Fault &f) {
        return f;
    }
    return std::nullopt;
}

} // namespace

// Turns the internal Fault into the public RequestFault. The request keeps whatever was read
// before the fault, including its wire problems.
std::optional<RequestFault> parseRequest(SoapRequest &request, const ServiceDef *service, const ClassRegistry &classes)
{
    Reader reader(request, service, classes);
    if (auto f = reader.run())
        return RequestFault{f->code, f->message};
    return std::nullopt;
}

} // namespace testexchange
