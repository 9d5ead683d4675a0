// The reply reader. Lenient the way the server's dialects need: any prefix (names are matched by
// namespace URI), any XML Schema namespace version, multi-reference objects wherever their
// targets are, inline objects, unknown elements ignored, missing elements leave fields alone.

#include "soap/SoapCodec.h"

#include "memory/PageMemory.h"
#include "soap/LongText.h"
#include "soap/ReplyBody.h"
#include "soap/SoapErrors.h"
#include "soap/Utf8Text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace soap {

namespace {

constexpr const char *kEnvelope12NS = "http://www.w3.org/2003/05/soap-envelope";

bool isXsiNamespace(const char *uri)
{
    return std::strcmp(uri, "http://www.w3.org/2001/XMLSchema-instance") == 0
        || std::strcmp(uri, "http://www.w3.org/1999/XMLSchema-instance") == 0
        || std::strcmp(uri, "http://www.w3.org/2000/10/XMLSchema-instance") == 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

const char *localName(const char *qname)
{
    const char *c = std::strchr(qname, ':');
    return c ? c + 1 : qname;
}

std::string_view prefixOf(const char *qname)
{
    const char *c = std::strchr(qname, ':');
    return c ? std::string_view(qname, std::size_t(c - qname)) : std::string_view();
}

// The namespace URI bound to `prefix` at `node` (empty prefix = default namespace), or nullptr.
const char *namespaceOf(pugi::xml_node node, std::string_view prefix)
{
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const char *name = a.name();
            if (std::strncmp(name, "xmlns", 5) != 0)
                continue;
            if (prefix.empty() ? name[5] == '\0'
                               : (name[5] == ':' && std::string_view(name + 6) == prefix))
                return a.value();
        }
    }
    return prefix.empty() ? "" : nullptr;
}

bool elementIs(pugi::xml_node node, const char *local, const char *ns)
{
    if (std::strcmp(localName(node.name()), local) != 0)
        return false;
    const char *uri = namespaceOf(node, prefixOf(node.name()));
    return uri && std::strcmp(uri, ns) == 0;
}

bool isEnvelopeNamespace(const char *uri)
{
    return uri && (std::strcmp(uri, kEnvelopeNS) == 0 || std::strcmp(uri, kEnvelope12NS) == 0);
}

pugi::xml_node firstElement(pugi::xml_node parent)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

pugi::xml_node nextElement(pugi::xml_node node)
{
    for (pugi::xml_node c = node.next_sibling(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

// xsi:nil="true" / xsi:null="1" under any of the schema-instance namespaces.
bool isNil(pugi::xml_node node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char *ln = localName(a.name());
        if (std::strcmp(ln, "nil") != 0 && std::strcmp(ln, "null") != 0)
            continue;
        const std::string_view prefix = prefixOf(a.name());
        if (prefix.empty())
            continue;
        const char *uri = namespaceOf(node, prefix);
        if (!uri || !isXsiNamespace(uri))
            continue;
        const std::string_view v = trimmed(a.value());
        return equalsNoCase(v, "true") || v == "1";
    }
    return false;
}

// A text node's value as the reply holds it.
struct NodeText
{
    const char *text = nullptr;   // the parser's value (NUL-terminated), or the body's long text
    LongText *longText = nullptr; // the latter: its value is longText->value().bytes from `text`

    std::string_view value() const
    {
        return longText ? std::string_view(text, longText->value().bytes) : std::string_view(text);
    }
};

// The one way to a text node's value: a reader that took the parser's value itself would get the
// stand-in for the body's long text (and only in a large reply).
NodeText textOf(pugi::xml_node c, LongText *longText)
{
    if (longText && longText->standsIn(c))
        return {longText->text, longText};
    return {c.value(), nullptr};
}

// The element's character data (text and CDATA), without copying in the common single-text case.
std::string_view elementText(pugi::xml_node node, std::string &buffer, LongText *longText = nullptr)
{
    pugi::xml_node c = node.first_child();
    if (!c)
        return {};
    if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && !c.next_sibling())
        return textOf(c, longText).value();
    buffer.clear();
    for (; c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            buffer += textOf(c, longText).value();
    return buffer;
}

QString quoteForMessage(std::string_view v)
{
    QString s = QString::fromUtf8(v.data(), qsizetype(std::min<std::size_t>(v.size(), 60)));
    if (v.size() > 60)
        s += QStringLiteral("…");
    return s;
}

[[noreturn]] void replyError(const QString &what)
{
    throw ESOAPReplyError(QStringLiteral("Ответ сервера не удалось прочитать: %1").arg(what));
}

class ReplyReader
{
public:
    // The bytes the document was parsed in, when the reader may drop them once it has decoded the
    // longest text (readDeferred): `bytes` or `pages`, the latter giving its pages back as the text
    // is decoded.
    struct Body
    {
        const char *begin = nullptr;
        std::size_t size = 0;
        QByteArray *bytes = nullptr;
        TReplyBody *pages = nullptr;
    };
    explicit ReplyReader(pugi::xml_node root) : m_root(root) {}
    ReplyReader(pugi::xml_node root, const Body &body, LongText *longText)
        : m_root(root), m_body(body), m_long(longText)
    {
    }

    pugi::xml_node resolve(pugi::xml_node el);
    // `mayDefer`: a long text of the body's may be decoded by readDeferred, after everything else.
    void readScalar(pugi::xml_node el, const char *name, TPropType type, void *addr, bool mayDefer = false);
    void fillObject(pugi::xml_node el, TRemotable &obj, int depth = 0);
    // The deferred texts: the longest last, giving the body back as it is decoded (the body is
    // read no more after it).
    void readDeferred();

private:
    void buildIndex();

    struct DeferredText
    {
        const char *text;
        Utf8Extent extent;
        QString *target;
        bool xml = false; // the long text of the body, read without the parser (its value)
    };

    pugi::xml_node m_root;
    Body m_body;
    LongText *m_long = nullptr;
    bool m_indexed = false;
    std::unordered_map<std::string_view, pugi::xml_node> m_ids;
    std::string m_buffer;
    std::vector<DeferredText> m_deferred;
};

// The bytes decoded between two givings back of the body's pages: a huge page.
constexpr std::size_t kReleaseBlock = pages::HugePage;

void ReplyReader::readDeferred()
{
    if (m_deferred.empty())
        return;
    auto longest = std::max_element(m_deferred.begin(), m_deferred.end(),
                                    [](const DeferredText &a, const DeferredText &b) { return a.extent.bytes < b.extent.bytes; });
    const DeferredText last = *longest;
    // A text referred to twice is decoded once.
    for (const DeferredText &d : m_deferred)
        if (d.text != last.text)
            *d.target = decodeUtf8Text(d.text, d.xml ? m_long->value() : d.extent);
    // The body is read no more after this text: its pages go back as it is decoded, or it goes
    // once it is.
    QString value;
    TReplyBody *pages = m_body.pages;
    const auto giveBack = [pages, &last](const char *upTo) { pages->givePagesBack(last.text, upTo); };
    const Utf8Extent extent = last.xml ? m_long->value() : last.extent;
    if (pages)
        value = decodeUtf8TextInBlocks(last.text, extent, kReleaseBlock, giveBack);
    else
        value = decodeUtf8Text(last.text, extent);
    if (m_body.pages)
        m_body.pages->clear();
    if (m_body.bytes)
        *m_body.bytes = QByteArray();
    for (const DeferredText &d : m_deferred)
        if (d.text == last.text)
            *d.target = value;
    m_deferred.clear();
}

void ReplyReader::buildIndex()
{
    m_indexed = true;
    // Every element with an id, wherever it is: targets may sit under Body or inside the
    // response element, before or after their references.
    pugi::xml_node n = m_root;
    while (n) {
        if (n.type() == pugi::node_element) {
            if (pugi::xml_attribute id = n.attribute("id"))
                m_ids.emplace(std::string_view(id.value()), n);
            if (pugi::xml_node child = n.first_child()) {
                n = child;
                continue;
            }
        }
        while (n != m_root && !n.next_sibling())
            n = n.parent();
        if (n == m_root)
            break;
        n = n.next_sibling();
    }
}

pugi::xml_node ReplyReader::resolve(pugi::xml_node el)
{
    for (int hops = 0; hops < 16; ++hops) {
        pugi::xml_attribute href = el.attribute("href");
        if (!href)
            return el;
        std::string_view ref = trimmed(href.value());
        if (!ref.empty() && ref.front() == '#')
            ref.remove_prefix(1);
        if (!m_indexed)
            buildIndex();
        auto it = m_ids.find(ref);
        if (it == m_ids.end())
            replyError(QStringLiteral("ссылка «%1» элемента %2 не ведёт ни к одному элементу.")
                           .arg(quoteForMessage(href.value()), QString::fromUtf8(localName(el.name()))));
        el = it->second;
    }
    replyError(QStringLiteral("ссылки элемента %1 замкнуты в кольцо.").arg(QString::fromUtf8(localName(el.name()))));
}

void ReplyReader::readScalar(pugi::xml_node el, const char *name, TPropType type, void *addr, bool mayDefer)
{
    el = resolve(el);
    if (isNil(el)) {
        if (type == TPropType::String)
            static_cast<QString *>(addr)->clear();
        return; // a nil number or Boolean leaves the value as it was
    }
    if (type == TPropType::String) {
        auto *target = static_cast<QString *>(addr);
        const pugi::xml_node c = el.first_child();
        if (!c || c.next_sibling() || (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata)) {
            // No text, or one gathered from several pieces.
            const std::string_view raw = elementText(el, m_buffer, m_long);
            *target = decodeUtf8Text(raw.data(), raw.size());
            return;
        }
        const NodeText node = textOf(c, m_long);
        if (node.longText) {
            if (mayDefer)
                m_deferred.push_back({node.text, {node.longText->bytes, 0}, target, true});
            else
                *target = decodeUtf8Text(node.text, node.longText->value());
            return;
        }
        const char *text = node.text;
        // One text in the body: its end and its length in one pass.
        const Utf8Extent extent = measureUtf8Text(text);
        if (mayDefer && m_body.begin && extent.bytes >= kDeferredTextSize) {
            const auto at = reinterpret_cast<std::uintptr_t>(text);
            const auto begin = reinterpret_cast<std::uintptr_t>(m_body.begin);
            if (at >= begin && at + extent.bytes <= begin + m_body.size) {
                m_deferred.push_back({text, extent, target});
                return;
            }
        }
        *target = decodeUtf8Text(text, extent);
        return;
    }
    const std::string_view raw = elementText(el, m_buffer, m_long);
    if (trimmed(raw).empty())
        return; // an empty number is null: the value stays as it was
    const QString elName = QString::fromUtf8(name);
    switch (type) {
    case TPropType::Integer: {
        int v = 0;
        bool overflow = false;
        if (!parseInteger(raw.data(), raw.size(), v, overflow)) {
            if (overflow)
                replyError(QStringLiteral("значение «%1» элемента %2 выходит за пределы целого числа.")
                               .arg(quoteForMessage(trimmed(raw)), elName));
            replyError(QStringLiteral("значение «%1» элемента %2 не является целым числом.")
                           .arg(quoteForMessage(trimmed(raw)), elName));
        }
        *static_cast<int *>(addr) = v;
        break;
    }
    case TPropType::Double: {
        double v = 0;
        if (!parseDouble(raw.data(), raw.size(), v))
            replyError(QStringLiteral("значение «%1» элемента %2 не является числом.")
                           .arg(quoteForMessage(trimmed(raw)), elName));
        *static_cast<double *>(addr) = v;
        break;
    }
    case TPropType::Boolean: {
        bool v = false;
        if (!parseBoolean(raw.data(), raw.size(), v))
            replyError(QStringLiteral("значение «%1» элемента %2 не является логическим значением.")
                           .arg(quoteForMessage(trimmed(raw)), elName));
        *static_cast<bool *>(addr) = v;
        break;
    }
    case TPropType::String:
    case TPropType::ObjectArray:
        break;
    }
}

void ReplyReader::fillObject(pugi::xml_node el, TRemotable &obj, int depth)
{
    if (depth > 32)
        replyError(QStringLiteral("объекты вложены слишком глубоко."));
    el = resolve(el);
    if (isNil(el))
        return; // a nil object leaves the caller's object as it was
    const TClassInfo &ci = obj.classInfo();
    const std::size_t np = ci.props.size();
    std::vector<bool> seen(np, false);
    std::size_t hint = 0;
    for (pugi::xml_node c = firstElement(el); c; c = nextElement(c)) {
        const char *ln = localName(c.name());
        // Elements usually come in property order: look from the last match on.
        std::size_t found = np;
        for (std::size_t k = 0; k < np; ++k) {
            const std::size_t i = (hint + k) % np;
            if (std::strcmp(ci.props[i].name, ln) == 0) {
                found = i;
                break;
            }
        }
        if (found == np || seen[found])
            continue;
        seen[found] = true;
        hint = found + 1;
        const TPropInfo &p = ci.props[found];
        void *addr = p.address(obj);
        if (p.type != TPropType::ObjectArray) {
            readScalar(c, p.name, p.type, addr);
            continue;
        }
        pugi::xml_node arr = resolve(c);
        std::size_t n = 0;
        if (!isNil(arr))
            for (pugi::xml_node it = firstElement(arr); it; it = nextElement(it))
                ++n;
        // New items for the array, as the reply describes them in full.
        p.array.resize(addr, 0);
        p.array.resize(addr, n);
        if (n == 0)
            continue;
        std::size_t i = 0;
        for (pugi::xml_node it = firstElement(arr); it && i < n; it = nextElement(it), ++i)
            fillObject(it, *p.array.at(addr, i), depth + 1);
    }
}

void throwFault(pugi::xml_node fault, LongText *longText)
{
    QString code, text, actor;
    std::string buffer;
    auto textOf = [&buffer, longText](pugi::xml_node n) {
        const std::string_view v = elementText(n, buffer, longText);
        return decodeUtf8Text(v.data(), v.size());
    };
    for (pugi::xml_node c = firstElement(fault); c; c = nextElement(c)) {
        const char *ln = localName(c.name());
        if (std::strcmp(ln, "faultcode") == 0)
            code = textOf(c).trimmed();
        else if (std::strcmp(ln, "faultstring") == 0)
            text = textOf(c);
        else if (std::strcmp(ln, "faultactor") == 0)
            actor = textOf(c);
        else if (std::strcmp(ln, "Code") == 0) { // SOAP 1.2
            if (pugi::xml_node v = firstElement(c))
                code = textOf(v).trimmed();
        } else if (std::strcmp(ln, "Reason") == 0) {
            if (pugi::xml_node v = firstElement(c))
                text = textOf(v);
        }
    }
    throw ERemotableException(text, code, actor);
}

[[noreturn]] void httpError(int status)
{
    throw ESOAPHTTPException(status, httpReasonPhrase(status));
}

template <class T>
T *ioPointer(const TArg &arg)
{
    if (const auto *p = std::get_if<T *>(&arg))
        return *p;
    return nullptr;
}

} // namespace

TReplyHeaders::TReplyHeaders() = default;
TReplyHeaders::~TReplyHeaders() = default;

void TReplyHeaders::clear()
{
    m_doc.reset();
}

bool TReplyHeaders::empty() const
{
    return !m_doc;
}

void TReplyHeaders::reset(std::unique_ptr<pugi::xml_document> doc)
{
    m_doc = std::move(doc);
}

bool TReplyHeaders::read(TRemotable &header) const
{
    if (!m_doc)
        return false;
    const pugi::xml_node root = m_doc->document_element();
    const pugi::xml_node hdr = firstElement(root);
    const char *name = header.classInfo().name;
    for (pugi::xml_node c = firstElement(hdr); c; c = nextElement(c)) {
        if (std::strcmp(localName(c.name()), name) != 0)
            continue;
        ReplyReader reader(root);
        reader.fillObject(c, header);
        return true;
    }
    return false;
}

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// The stand-in is a whole text node of the document, under the envelope's Body (a text of the
// Header would be copied into the reply's headers).
bool standsInForBodyText(const pugi::xml_document &doc, const LongText &longText)
{
    const pugi::xml_node envelope = doc.document_element();
    if (!envelope)
        return false;
    pugi::xml_node node;
    for (pugi::xml_node n = envelope; n && !node;) {
        if (n.type() == pugi::node_pcdata && longText.standsIn(n))
            node = n;
        else if (n.first_child())
            n = n.first_child();
        else {
            while (n && n != envelope && !n.next_sibling())
                n = n.parent();
            n = n && n != envelope ? n.next_sibling() : pugi::xml_node();
        }
    }
    if (!node || std::strcmp(node.value(), kLongTextStandIn) != 0)
        return false;
    pugi::xml_node top = node;
    while (top.parent() && top.parent() != envelope)
        top = top.parent();
    const char *envNs = namespaceOf(envelope, prefixOf(envelope.name()));
    return top.parent() == envelope && isEnvelopeNamespace(envNs) && elementIs(top, "Body", envNs);
}

// The bytes the reply's XML starts at: past a UTF-8 byte order mark and blanks.
void skipLeadingBytes(char *&data, std::size_t &size)
{
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    while (size > 0 && isBlank(*data)) {
        ++data;
        --size;
    }
}

// The parsed body. Its long text (a list), when the body is the reader's to drop, is read without
// the parser: the parser reads the rest of the body with a stand-in in its place, in a copy.
struct ParsedBody
{
    pugi::xml_document doc;
    pugi::xml_parse_result parsed;
    LongText longText;
    std::string rest;
    bool useLongText = false;

    LongText *longTextRead() { return useLongText ? &longText : nullptr; }
};

// Parses in place the `size` bytes at `data`, which a zero byte follows. The parser is given that
// zero too: parsing a buffer that does not end in one, it takes a tag that a NUL byte cuts short
// ("<E/" NUL) as closed when the buffer's last byte is '>', so that a NUL inside a reply would be
// read as its end or as broken markup by what happens to close the reply.
pugi::xml_parse_result parseInPlace(pugi::xml_document &doc, char *data, std::size_t size)
{
    return doc.load_buffer_inplace(data, size + 1, kParseOptions, pugi::encoding_utf8);
}

void parseBody(char *data, std::size_t size, bool mayDropBody, ParsedBody &body)
{
    // Whitespace-only text must survive: a list of one empty row is a single LF.
    if (mayDropBody && findLongText(data, size, body.longText)) {
        cutOutLongText(data, size, body.longText, body.rest);
        // A fault in the rest (or a stand-in that is not a text of the Body) is the whole body's to tell.
        body.parsed = parseInPlace(body.doc, body.rest.data(), body.rest.size());
        body.useLongText = body.parsed && standsInForBodyText(body.doc, body.longText);
        if (body.useLongText) {
            countLongTextRead();
            return;
        }
        body.doc.reset();
    }
    body.parsed = parseInPlace(body.doc, data, size);
}

// The envelope's parts. An unreadable or non-SOAP body is the HTTP status's to tell when it is a
// failure, a reply error otherwise.
struct Envelope
{
    pugi::xml_node envelope;
    const char *ns = nullptr;
    pugi::xml_node body;
};

Envelope readEnvelope(const ParsedBody &parsed, int status, TReplyHeaders *headers)
{
    const bool httpFailure = status >= 300;
    if (!parsed.parsed) {
        if (httpFailure)
            httpError(status);
        replyError(QStringLiteral("ошибка разметки XML в позиции %1.").arg(qlonglong(parsed.parsed.offset)));
    }
    Envelope e;
    e.envelope = parsed.doc.document_element();
    e.ns = namespaceOf(e.envelope, prefixOf(e.envelope.name()));
    if (std::strcmp(localName(e.envelope.name()), "Envelope") != 0 || !isEnvelopeNamespace(e.ns)) {
        if (httpFailure)
            httpError(status);
        throw ESOAPReplyError(QStringLiteral("Ответ сервера не является сообщением SOAP."));
    }
    pugi::xml_node header;
    for (pugi::xml_node c = firstElement(e.envelope); c; c = nextElement(c)) {
        if (!header && elementIs(c, "Header", e.ns))
            header = c;
        else if (!e.body && elementIs(c, "Body", e.ns))
            e.body = c;
    }
    if (headers && header) {
        auto hdoc = std::make_unique<pugi::xml_document>();
        pugi::xml_node root = hdoc->append_child(e.envelope.name());
        for (pugi::xml_attribute a = e.envelope.first_attribute(); a; a = a.next_attribute())
            root.append_attribute(a.name()) = a.value();
        root.append_copy(header);
        headers->reset(std::move(hdoc));
    }
    if (!e.body) {
        if (httpFailure)
            httpError(status);
        throw ESOAPReplyError(QStringLiteral("Ответ сервера не является сообщением SOAP."));
    }
    return e;
}

// A fault wins whatever the status: the server sends them with 200 as well as 500. Past it, a
// failure status is the error.
void throwFaultOrFailure(const Envelope &e, int status, LongText *longText)
{
    for (pugi::xml_node c = firstElement(e.body); c; c = nextElement(c))
        if (elementIs(c, "Fault", e.ns))
            throwFault(c, longText);
    if (status >= 300)
        httpError(status);
}

// The response element's children once, with their local names.
class ResponseChildren
{
public:
    explicit ResponseChildren(pugi::xml_node response)
    {
        for (pugi::xml_node c = firstElement(response); c; c = nextElement(c))
            m_children.emplace_back(localName(c.name()), c);
    }

    // A parameter, by exact local name, preferring accessors over multi-reference targets that
    // may share the parent.
    pugi::xml_node parameter(const char *name) const
    {
        pugi::xml_node target;
        for (const auto &[ln, node] : m_children) {
            if (std::strcmp(ln, name) != 0)
                continue;
            if (!node.attribute("id"))
                return node;
            if (!target)
                target = node;
        }
        return target;
    }

    // A function's result: "return" or "result" in any case, or the only child.
    pugi::xml_node result() const
    {
        for (const auto &[ln, node] : m_children)
            if (equalsNoCase(ln, "return") || equalsNoCase(ln, "result"))
                return node;
        return m_children.size() == 1 ? m_children.front().second : pugi::xml_node();
    }

private:
    std::vector<std::pair<const char *, pugi::xml_node>> m_children;
};

// A function's result: a Boolean one is returned (and given to the caller's result argument); a
// result of another type goes to the caller's result argument only, and true is returned.
bool readResult(ReplyReader &reader, const ResponseChildren &children, const TOperationDesc &op, const TArg *resultArg)
{
    const pugi::xml_node ret = children.result();
    if (!ret)
        throw ESOAPReplyError(QStringLiteral("Ответ сервера не содержит результата операции %1.").arg(QString::fromLatin1(op.name)));
    switch (op.result) {
    case TParamType::Boolean: {
        bool result = false;
        reader.readScalar(ret, "return", TPropType::Boolean, &result);
        if (bool *v = resultArg ? ioPointer<bool>(*resultArg) : nullptr)
            *v = result;
        return result;
    }
    case TParamType::Integer:
        if (int *v = resultArg ? ioPointer<int>(*resultArg) : nullptr)
            reader.readScalar(ret, "return", TPropType::Integer, v);
        break;
    case TParamType::Double:
        if (double *v = resultArg ? ioPointer<double>(*resultArg) : nullptr)
            reader.readScalar(ret, "return", TPropType::Double, v);
        break;
    case TParamType::String:
        if (QString *v = resultArg ? ioPointer<QString>(*resultArg) : nullptr)
            reader.readScalar(ret, "return", TPropType::String, v, true);
        break;
    case TParamType::Object:
        if (TRemotable *o = resultArg ? ioPointer<TRemotable>(*resultArg) : nullptr)
            reader.fillObject(ret, *o);
        break;
    }
    return true;
}

// The io parameters into the caller's arguments; a parameter the reply lacks leaves its value.
void readParameters(ReplyReader &reader, const ResponseChildren &children, const TOperationDesc &op, const TArgs &args)
{
    for (std::size_t i = 0; i < op.params.size() && i < args.size(); ++i) {
        const TParamDesc &p = op.params[i];
        if (!p.readBack())
            continue; // in-only parameters (objects included) are not read back
        const pugi::xml_node el = children.parameter(p.name);
        if (!el)
            continue;
        const TArg &a = args[i];
        switch (p.type) {
        case TParamType::Integer:
            if (int *v = ioPointer<int>(a))
                reader.readScalar(el, p.name, TPropType::Integer, v);
            break;
        case TParamType::Double:
            if (double *v = ioPointer<double>(a))
                reader.readScalar(el, p.name, TPropType::Double, v);
            break;
        case TParamType::String:
            if (QString *v = ioPointer<QString>(a))
                reader.readScalar(el, p.name, TPropType::String, v, true);
            break;
        case TParamType::Boolean:
            if (bool *v = ioPointer<bool>(a))
                reader.readScalar(el, p.name, TPropType::Boolean, v);
            break;
        case TParamType::Object:
            if (TRemotable *o = ioPointer<TRemotable>(a))
                reader.fillObject(el, *o);
            break;
        }
    }
}

bool readReplyIn(char *data, std::size_t size, const ReplyReader::Body &bodyToDrop, int status, const TOperationDesc &op,
                 const TArgs &args, TReplyHeaders *headers, const TArg *resultArg)
{
    if (headers)
        headers->clear();
    skipLeadingBytes(data, size);
    if (size == 0) {
        if (status >= 300)
            httpError(status);
        throw ESOAPReplyError(QStringLiteral("Сервер вернул пустой ответ."));
    }

    ParsedBody parsed;
    parseBody(data, size, bodyToDrop.begin != nullptr, parsed);
    const Envelope envelope = readEnvelope(parsed, status, headers);
    throwFaultOrFailure(envelope, status, parsed.longTextRead());

    const pugi::xml_node response = firstElement(envelope.body);
    if (!response)
        throw ESOAPReplyError(QStringLiteral("Ответ сервера не содержит результата операции %1.").arg(QString::fromLatin1(op.name)));
    ReplyReader reader(envelope.envelope, bodyToDrop, parsed.longTextRead());
    const ResponseChildren children(response);
    const bool result = op.procedure ? true : readResult(reader, children, op, resultArg);
    readParameters(reader, children, op, args);
    reader.readDeferred();
    return result;
}

} // namespace

bool readReply(QByteArray body, int status, const TOperationDesc &op, const TArgs &args, TReplyHeaders *headers,
               const TArg *resultArg)
{
    // Parsed in place: no second copy of a reply that may run to tens of megabytes. A zero byte
    // follows a QByteArray's bytes, as the parse asks.
    char *data = body.data();
    const std::size_t size = std::size_t(body.size());
    return readReplyIn(data, size, {data, size, &body, nullptr}, status, op, args, headers, resultArg);
}

bool readReply(TReplyBody body, int status, const TOperationDesc &op, const TArgs &args, TReplyHeaders *headers,
               const TArg *resultArg)
{
    char *data = body.data();
    const std::size_t size = body.size();
    return readReplyIn(data, size, {data, size, nullptr, &body}, status, op, args, headers, resultArg);
}

bool parseInteger(const char *text, std::size_t size, int &value, bool &overflow)
{
    overflow = false;
    const std::string_view s = trimmed(std::string_view(text, size));
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size())
        return false;
    long long acc = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        acc = acc * 10 + (c - '0');
        if (acc > 2147483648LL) {
            // keep scanning so that "12345678901x" is reported as not a number
            for (++i; i < s.size(); ++i)
                if (s[i] < '0' || s[i] > '9')
                    return false;
            overflow = true;
            return false;
        }
    }
    if (negative)
        acc = -acc;
    if (acc > 2147483647LL || acc < -2147483648LL) {
        overflow = true;
        return false;
    }
    value = int(acc);
    return true;
}

bool parseDouble(const char *text, std::size_t size, double &value)
{
    std::string_view s = trimmed(std::string_view(text, size));
    if (s.empty())
        return false;
    bool negative = false;
    std::string_view body = s;
    if (body.front() == '-' || body.front() == '+') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equalsNoCase(body, "NaN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (equalsNoCase(body, "INF") || equalsNoCase(body, "Infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (body.empty() || body.front() == '-' || body.front() == '+')
        return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != body.data() + body.size())
        return false;
    value = negative ? -v : v;
    return true;
}

bool parseBoolean(const char *text, std::size_t size, bool &value)
{
    const std::string_view s = trimmed(std::string_view(text, size));
    if (equalsNoCase(s, "true") || s == "1") {
        value = true;
        return true;
    }
    if (equalsNoCase(s, "false") || s == "0") {
        value = false;
        return true;
    }
    return false;
}

QString httpReasonPhrase(int status)
{
    switch (status) {
    case 300: return QStringLiteral("Multiple Choices");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 305: return QStringLiteral("Use Proxy");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 402: return QStringLiteral("Payment Required");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 406: return QStringLiteral("Not Acceptable");
    case 407: return QStringLiteral("Proxy Authentication Required");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 410: return QStringLiteral("Gone");
    case 411: return QStringLiteral("Length Required");
    case 412: return QStringLiteral("Precondition Failed");
    case 413: return QStringLiteral("Payload Too Large");
    case 414: return QStringLiteral("URI Too Long");
    case 415: return QStringLiteral("Unsupported Media Type");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 417: return QStringLiteral("Expectation Failed");
    case 421: return QStringLiteral("Misdirected Request");
    case 422: return QStringLiteral("Unprocessable Entity");
    case 426: return QStringLiteral("Upgrade Required");
    case 428: return QStringLiteral("Precondition Required");
    case 429: return QStringLiteral("Too Many Requests");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 451: return QStringLiteral("Unavailable For Legal Reasons");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    case 505: return QStringLiteral("HTTP Version Not Supported");
    case 511: return QStringLiteral("Network Authentication Required");
    default: return QStringLiteral("HTTP error %1").arg(status);
    }
}

} // namespace soap
