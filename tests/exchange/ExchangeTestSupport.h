// Helpers for the exchange's own tests: hand-written requests in the client's dialect, a plain HTTP
// client, and a small namespace-aware look at the replies. Nothing here uses the client's SOAP code.
#pragma once

#include <QString>

#include <httplib.h>
#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace exchangetest {

inline const std::string kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline const std::string kEncNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline const std::string kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
inline const std::string kServerNs = "urn:ZemoServerIntf-IZemoServer";
inline const std::string kIntfNs = "urn:ZemoServerIntf";
inline const std::string kClassesNs = "urn:ZemoServerClasses";
inline const std::string kContentType = "text/xml; charset=\"utf-8\"";

struct TraderHeader
{
    int idTrader = 17;
    int idFirm = 4;
    int idNaprav = 0;
    int sessionId = 1051;
    int sectionId = 3;
    int role = 1;
    std::string sessionKey = "5F0C2A";
};

// The header element as the client writes it (Header element included); empty optional: no header.
std::string headerXml(const std::optional<TraderHeader> &header);

// A whole request as the Delphi client writes it: NS1 for the header, NS2 for the method element,
// NS3 for the classes declared on Body; `params` are the method element's children, `refs` the
// Body-level multi-reference objects after it.
std::string requestXml(const std::string &operation, const std::string &params, const std::string &refs = {},
                       const std::optional<TraderHeader> &header = TraderHeader{});

// <Name xsi:type="xsd:int">v</Name> and friends.
std::string intParam(const std::string &name, long long value);
std::string strParam(const std::string &name, const std::string &value);
std::string dblParam(const std::string &name, const std::string &text);

struct HttpResult
{
    bool ok = false;            // an HTTP answer arrived
    httplib::Error error = httplib::Error::Success;
    int status = 0;
    std::string contentType;
    std::string body;
};

HttpResult post(int port, const std::string &path, const std::string &soapAction, const std::string &body,
                const std::string &contentType = kContentType, int readTimeoutSec = 30);
// Posts `requestXml(operation, ...)` to /soap/IZemoServer with the proper SOAPAction.
HttpResult call(int port, const std::string &operation, const std::string &params, const std::string &refs = {},
                const std::optional<TraderHeader> &header = TraderHeader{});

// A parsed reply with namespace-aware lookups.
class Reply
{
public:
    explicit Reply(const std::string &body);
    bool parsed() const { return m_parsed; }
    pugi::xml_node envelope() const { return m_doc.document_element(); }
    pugi::xml_node body() const;
    pugi::xml_node header() const;
    pugi::xml_node response() const; // first element child of Body
    // The element itself, or the one its href points to (anywhere in the document).
    pugi::xml_node deref(pugi::xml_node accessor) const;
    pugi::xml_node byId(const std::string &id) const;

private:
    pugi::xml_document m_doc;
    bool m_parsed = false;
};

std::string local(pugi::xml_node n);
std::string local(const char *qname);
std::string nsOf(pugi::xml_node n);                         // namespace of the element
std::string resolvePrefix(pugi::xml_node at, const std::string &prefix);
std::pair<std::string, std::string> xsiType(pugi::xml_node n); // (namespace, local) of xsi:type
std::vector<pugi::xml_node> elements(pugi::xml_node n);
std::vector<std::string> childNames(pugi::xml_node n);
pugi::xml_node child(pugi::xml_node n, const std::string &localName);
std::string text(pugi::xml_node n);
QString qtext(pugi::xml_node n);

} // namespace exchangetest
