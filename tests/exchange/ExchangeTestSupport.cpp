/*
 * Builds SOAP requests as literal strings, posts them over HTTP to a local port, and reads replies
 * with pugixml. requestXml wraps headerXml and the caller's parameter fragments from intParam,
 * strParam and dblParam into an envelope, and call adds the path and quoted SOAPAction before
 * handing the text to post. Reply parses the answer once. Its lookups and the free helpers match
 * elements by local name and by a namespace URI resolved through xmlns attributes up the ancestor
 * chain, so the reply's prefix choices do not matter.
 */
#include "ExchangeTestSupport.h"

namespace exchangetest {

std::string headerXml(const std::optional<TraderHeader> &h)
{
    // An empty optional yields an empty string, so requestXml then writes an envelope with no
    // Header element at all.
    if (!h)
        return {};
    return "<SOAP-ENV:Header SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:NS1=\"urn:ZemoServerIntf\"><NS1:TTraderHeader xsi:type=\"NS1:TTraderHeader\">"
        + intParam("ID_Trader", h->idTrader) + intParam("ID_Firm", h->idFirm) + intParam("ID_Naprav", h->idNaprav)
        + intParam("Session_ID", h->sessionId) + intParam("Section_ID", h->sectionId) + intParam("Role", h->role)
        + strParam("SessionKey", h->sessionKey) + "</NS1:TTraderHeader></SOAP-ENV:Header>";
}

std::string requestXml(const std::string &operation, const std::string &params, const std::string &refs,
                       const std::optional<TraderHeader> &header)
{
    // NS2 is declared on the method element itself and NS3 on Body so that params and refs can use
    // it; refs land after the method element, as its siblings inside Body.
    return "<?xml version=\"1.0\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        + headerXml(header)
        + "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
          "xmlns:NS3=\"urn:ZemoServerClasses\"><NS2:"
        + operation + " xmlns:NS2=\"urn:ZemoServerIntf-IZemoServer\">" + params + "</NS2:" + operation + ">" + refs
        + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string intParam(const std::string &name, long long value)
{
    return "<" + name + " xsi:type=\"xsd:int\">" + std::to_string(value) + "</" + name + ">";
}

std::string strParam(const std::string &name, const std::string &value)
{
    // An empty value becomes a self-closing element such as <SessionKey xsi:type="xsd:string"/>
    // instead of an open and close pair.
    if (value.empty())
        return "<" + name + " xsi:type=\"xsd:string\"/>";
    return "<" + name + " xsi:type=\"xsd:string\">" + value + "</" + name + ">";
}

std::string dblParam(const std::string &name, const std::string &text)
{
    // Takes the number already as text, so the caller fixes its exact formatting.
    return "<" + name + " xsi:type=\"xsd:double\">" + text + "</" + name + ">";
}

HttpResult post(int port, const std::string &path, const std::string &soapAction, const std::string &body,
                const std::string &contentType, int readTimeoutSec)
{
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(readTimeoutSec, 0);
    httplib::Headers headers{{"User-Agent", "Borland SOAP 1.2"}};
    if (!soapAction.empty())
        headers.emplace("SOAPAction", soapAction);
    auto res = cli.Post(path.c_str(), headers, body, contentType.c_str());
    HttpResult r;
    r.error = res.error();
    // With no HTTP answer, such as a refused connection or a timeout, only error is set and ok,
    // status, contentType and body keep their defaults.
    if (!res)
        return r;
    r.ok = true;
    r.status = res->status;
    r.contentType = res->get_header_value("Content-Type");
    r.body = res->body;
    return r;
}

HttpResult call(int port, const std::string &operation, const std::string &params, const std::string &refs,
                const std::optional<TraderHeader> &header)
{
    // SOAPAction is the server namespace and the operation joined by '#' inside double quotes,
    // e.g. operation Foo gives "urn:ZemoServerIntf-IZemoServer#Foo".
    return post(port, "/soap/IZemoServer", "\"" + kServerNs + "#" + operation + "\"",
                requestXml(operation, params, refs, header));
}

Reply::Reply(const std::string &body)
{
    // Callers check parsed() before trusting any lookup, since the constructor keeps whatever
    // document pugixml produced.
    m_parsed = static_cast<bool>(m_doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8));
}

pugi::xml_node Reply::body() const
{
    // Matching local name plus envelope namespace accepts any prefix bound to that namespace; a
    // missing Body gives a null node.
    for (pugi::xml_node c : elements(envelope()))
        if (local(c) == "Body" && nsOf(c) == kEnvNs)
            return c;
    return {};
}

pugi::xml_node Reply::header() const
{
    for (pugi::xml_node c : elements(envelope()))
        if (local(c) == "Header" && nsOf(c) == kEnvNs)
            return c;
    return {};
}

pugi::xml_node Reply::response() const
{
    const auto children = elements(body());
    // A missing or empty Body gives a null node, because a null node has no children.
    return children.empty() ? pugi::xml_node() : children.front();
}

pugi::xml_node Reply::byId(const std::string &id) const
{
    // Searches the whole document depth-first and returns the first element whose id equals the
    // argument exactly.
    return m_doc.find_node([&](pugi::xml_node n) { return n.type() == pugi::node_element && id == n.attribute("id").value(); });
}

pugi::xml_node Reply::deref(pugi::xml_node accessor) const
{
    const std::string href = accessor.attribute("href").value();
    if (href.empty())
        return accessor;
    // Drops the first character of href, so "#2" looks up id "2".
    return byId(href.substr(1));
}

std::string local(const char *qname)
{
    const std::string q = qname;
    const auto colon = q.find(':');
    // "NS2:Foo" gives "Foo"; a name without a colon comes back whole.
    return colon == std::string::npos ? q : q.substr(colon + 1);
}

std::string local(pugi::xml_node n)
{
    return local(n.name());
}

std::string resolvePrefix(pugi::xml_node at, const std::string &prefix)
{
    const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    // Walks from at up through element ancestors, and the nearest declaration wins as in XML
    // scoping; an unbound prefix gives an empty string.
    for (pugi::xml_node n = at; n && n.type() == pugi::node_element; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str()))
            return a.value();
    return {};
}

std::string nsOf(pugi::xml_node n)
{
    const std::string q = n.name();
    const auto colon = q.find(':');
    return resolvePrefix(n, colon == std::string::npos ? std::string() : q.substr(0, colon));
}

std::pair<std::string, std::string> xsiType(pugi::xml_node n)
{
    for (pugi::xml_attribute a : n.attributes()) {
        const std::string name = a.name();
        const auto colon = name.find(':');
        // Any attribute whose local part is "type" is a candidate, and it counts only if its
        // prefix resolves to the XSI namespace.
        if (colon == std::string::npos || name.substr(colon + 1) != "type")
            continue;
        if (resolvePrefix(n, name.substr(0, colon)) != kXsiNs)
            continue;
        const std::string v = a.value();
        const auto c = v.find(':');
        // A value of "xsd:int" gives the namespace bound to xsd at n, paired with "int"; without a
        // colon the default namespace is used.
        return {resolvePrefix(n, c == std::string::npos ? std::string() : v.substr(0, c)),
                c == std::string::npos ? v : v.substr(c + 1)};
    }
    return {};
}

std::vector<pugi::xml_node> elements(pugi::xml_node n)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

std::vector<std::string> childNames(pugi::xml_node n)
{
    std::vector<std::string> out;
    for (pugi::xml_node c : elements(n))
        out.push_back(local(c));
    return out;
}

pugi::xml_node child(pugi::xml_node n, const std::string &localName)
{
    for (pugi::xml_node c : elements(n))
        if (local(c) == localName)
            return c;
    return {};
}

std::string text(pugi::xml_node n)
{
    return n.text().get();
}

QString qtext(pugi::xml_node n)
{
    // Decodes as UTF-8, the encoding Reply parses with.
    return QString::fromUtf8(n.text().get());
}

} // namespace exchangetest
