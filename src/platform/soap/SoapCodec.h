#pragma once

// The envelope codec under THTTPRIO, usable without HTTP: the request writer (the dialect the
// server's own Delphi clients send) and the lenient reply reader.

#include "soap/Operation.h"
#include "soap/ReplyBody.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace pugi {
class xml_document;
}

namespace soap {

inline constexpr const char *kEnvelopeNS = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char *kEncodingNS = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char *kXsdNS = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char *kXsiNS = "http://www.w3.org/2001/XMLSchema-instance";

// The header elements of one reply, kept so that a caller can read them after the call.
class TReplyHeaders
{
public:
    TReplyHeaders();
    ~TReplyHeaders();
    TReplyHeaders(const TReplyHeaders &) = delete;
    TReplyHeaders &operator=(const TReplyHeaders &) = delete;

    void clear();
    bool empty() const;
    // Fills `header` from the header element named after its class; only the fields present
    // are written. Returns whether such an element was there.
    bool read(TRemotable &header) const;

    // Used by the reader: takes a document whose root holds the reply's Header element.
    void reset(std::unique_ptr<pugi::xml_document> doc);

private:
    std::unique_ptr<pugi::xml_document> m_doc;
};

// The request envelope (UTF-8 bytes) for one call. Throws Exception when the arguments do not
// match the operation's description (a programming error).
QByteArray writeRequest(const QString &nameSpace, const TOperationDesc &op, const TArgs &args,
                        const std::vector<const TRemotable *> &headers = {});

// The SOAPAction header value, quotes included: "<nameSpace>#<op>".
QByteArray soapAction(const QString &nameSpace, const TOperationDesc &op);

// Reads a reply: a Fault becomes ERemotableException whatever the status; an unreadable body or
// a non-fault reply with status >= 300 becomes ESOAPHTTPException(status); an unreadable body
// or a malformed value otherwise becomes ESOAPReplyError. On success the io arguments and
// objects are written and the operation's Boolean result is returned. `headers`, if given,
// receives the reply's header elements. For an operation whose result is not Boolean, the result
// is read (by the operation's result type) into `result` when given, and true is returned.
// The body is parsed in place and released before the call returns: hand it over with std::move
// (a body shared with the caller is copied first).
bool readReply(QByteArray body, int status, const TOperationDesc &op, const TArgs &args,
               TReplyHeaders *headers = nullptr, const TArg *result = nullptr);
// The same for a body as the transport receives it: the pages of the longest text go back to the
// system while it is decoded, so that a list reply and its string are never held whole together.
bool readReply(TReplyBody body, int status, const TOperationDesc &op, const TArgs &args,
               TReplyHeaders *headers = nullptr, const TArg *result = nullptr);

// Delphi's FloatToStr with '.' as the decimal separator: 15 significant digits, general
// format, E notation without '+', NaN/INF/-INF.
QByteArray formatDouble(double value);
// The reply reader's number parsers (exposed for tests). Leading/trailing blanks are ignored.
bool parseInteger(const char *text, std::size_t size, int &value, bool &overflow);
bool parseDouble(const char *text, std::size_t size, double &value);
bool parseBoolean(const char *text, std::size_t size, bool &value);

// The standard reason phrase of an HTTP status ("Internal Server Error"), or "HTTP error <n>".
QString httpReasonPhrase(int status);

} // namespace soap
