/*
 * Reduces a SOAP message to indented text so that two messages compare equal whatever their
 * prefixes, attribute order, namespace declarations and multi-ref layout. canonicalXml parses with
 * pugixml, then Canonicalizer indexes every element carrying an id attribute before dumping the
 * tree. The dump writes each element as {namespace}local, followed by its sorted,
 * namespace-resolved attributes, and its text when it has no child elements. Any href is replaced
 * by the referenced element, dumped inline at that point. Id elements directly under the envelope
 * Body are skipped where they stand, and ids that were never referenced are listed at the end.
 */
#include "CanonicalXml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char *const kEnvelopeNS = "http://schemas.xmlsoap.org/soap/envelope/";

std::string prefixOf(const std::string &qname)
{
    const auto colon = qname.find(':');
    // "xsd:string" gives "xsd"; a name with no colon gives an empty prefix.
    return colon == std::string::npos ? std::string() : qname.substr(0, colon);
}

std::string localOf(const std::string &qname)
{
    const auto colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

std::string lookupNamespace(pugi::xml_node node, const std::string &prefix)
{
    // Walks from the node up through its ancestors to the nearest declaration of the prefix; the
    // document node's null parent ends the walk. An unbound default namespace resolves to empty,
    // and an unbound prefix to the "?unbound:" marker, so it cannot match a real namespace.
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    for (; node; node = node.parent()) {
        if (node.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute a = node.attribute(attr.c_str()))
            return a.value();
    }
    return prefix.empty() ? std::string() : "?unbound:" + prefix;
}

std::string elementName(pugi::xml_node node)
{
    const std::string q = node.name();
    return "{" + lookupNamespace(node, prefixOf(q)) + "}" + localOf(q);
}

// Unprefixed attributes are in no namespace.
std::string attributeName(pugi::xml_node node, const std::string &q)
{
    const std::string p = prefixOf(q);
    return "{" + (p.empty() ? std::string() : lookupNamespace(node, p)) + "}" + localOf(q);
}

// A QName-valued attribute (xsi:type, SOAP-ENC:arrayType) is resolved in the element's scope.
std::string qnameValue(pugi::xml_node node, const std::string &value)
{
    // An unprefixed value is returned as written, not resolved against the default namespace.
    // "xsd:int" becomes "{uri bound to xsd}int".
    if (value.find(':') == std::string::npos)
        return value;
    return "{" + lookupNamespace(node, prefixOf(value)) + "}" + localOf(value);
}

bool isQNameAttribute(const std::string &resolvedName)
{
    // The comparison is made on resolved names, so any prefix bound to these namespaces matches.
    return resolvedName == "{http://www.w3.org/2001/XMLSchema-instance}type"
        || resolvedName == "{http://schemas.xmlsoap.org/soap/encoding/}arrayType";
}

bool isEnvelopePart(pugi::xml_node node, const char *local)
{
    // Matches by local name and resolved namespace, so the prefix does not matter. A null node,
    // such as the parent of a detached element, yields false.
    return node && node.type() == pugi::node_element && localOf(node.name()) == local
        && lookupNamespace(node, prefixOf(node.name())) == kEnvelopeNS;
}

class Canonicalizer
{
public:
    explicit Canonicalizer(const pugi::xml_document &doc)
    {
        // Ids are gathered before dumping, so an href may point forward to an element later in the
        // document.
        collectIds(doc.document_element());
    }

    std::string run(pugi::xml_node root)
    {
        std::string out;
        dump(root, 0, out);
        // m_ids is ordered by id, so the unreferenced list comes out in a stable order.
        for (const auto &[id, node] : m_ids) {
            if (!m_referenced.count(id))
                out += "unreferenced id element " + elementName(node) + "\n";
        }
        return out;
    }

private:
    void collectIds(pugi::xml_node node)
    {
        for (pugi::xml_node n = node; n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            if (pugi::xml_attribute id = n.attribute("id"))
                m_ids[id.value()] = n;
            collectIds(n.first_child());
        }
    }

    void dump(pugi::xml_node node, int depth, std::string &out)
    {
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        out += indent + elementName(node);

        std::vector<std::string> attrs;
        std::string href;
        for (pugi::xml_attribute a : node.attributes()) {
            const std::string q = a.name();
            // Declarations are dropped because names are already resolved, and id because targets
            // are inlined; href is kept aside to follow below.
            if (q == "xmlns" || q.rfind("xmlns:", 0) == 0 || q == "id")
                continue;
            if (q == "href") {
                href = a.value();
                continue;
            }
            const std::string name = attributeName(node, q);
            attrs.push_back(name + "=\"" + (isQNameAttribute(name) ? qnameValue(node, a.value()) : a.value()) + "\"");
        }
        // Sorting makes the order of attributes in the source irrelevant.
        std::sort(attrs.begin(), attrs.end());
        for (const std::string &a : attrs)
            out += " " + a;

        bool hasElements = false;
        std::string text;
        for (pugi::xml_node c : node.children()) {
            if (c.type() == pugi::node_element)
                hasElements = true;
            else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                text += c.value();
        }
        // Text is printed only for an element without child elements or href; for mixed content
        // such as <a>x<b/></a>, the "x" is dropped.
        if (!hasElements && href.empty())
            out += " text=\"" + text + "\"";
        out += "\n";

        if (!href.empty()) {
            if (hasElements || !text.empty())
                out += indent + "  (accessor with content)\n";
            // "#r1" is looked up as "r1". Any other href is prefixed with "?" so it misses the
            // bare ids and is normally reported as dangling.
            const std::string id = href.rfind('#', 0) == 0 ? href.substr(1) : "?" + href;
            auto it = m_ids.find(id);
            if (it == m_ids.end()) {
                out += indent + "  -> dangling " + href + "\n";
                return;
            }
            m_referenced.insert(id);
            // Each hop adds 2 to the depth, so a reference cycle stops after about twenty hops
            // instead of recursing forever. The id is marked referenced first.
            if (depth > 40) {
                out += indent + "  -> (too deep)\n";
                return;
            }
            const pugi::xml_node target = it->second;
            out += indent + "  ->" + (isEnvelopePart(target.parent(), "Body") ? "" : " (target not under Body)") + "\n";
            dump(target, depth + 2, out);
            return;
        }

        const bool isBody = isEnvelopePart(node, "Body");
        for (pugi::xml_node c : node.children()) {
            if (c.type() != pugi::node_element)
                continue;
            // Multi-ref targets are shown where they are referenced.
            if (isBody && c.attribute("id"))
                continue;
            dump(c, depth + 1, out);
        }
    }

    std::map<std::string, pugi::xml_node> m_ids;
    std::set<std::string> m_referenced;
};

} // namespace

std::string canonicalXml(const QByteArray &xml)
{
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps whitespace text that is an element's only child, so a value of
    // " " is not shown as empty.
    const pugi::xml_parse_result r = doc.load_buffer(xml.constData(), static_cast<std::size_t>(xml.size()),
                                                     pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!r)
        return std::string("unparsable XML: ") + r.description();
    Canonicalizer c(doc);
    return c.run(doc.document_element());
}
