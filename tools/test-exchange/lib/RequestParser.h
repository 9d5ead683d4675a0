// Reading a request as the server does: namespace-aware, references followed, numbers checked.
#pragma once

#include "ExchangeDefs.h"
#include "ExchangeSoap.h"

#include <optional>

namespace testexchange {

struct RequestFault
{
    QString faultCode;   // "SOAP-ENV:Server", "SOAP-ENV:Client", "SOAP-ENV:VersionMismatch", ...
    QString faultString;
};

// Fills the SOAP part of `request` (operation, params, header, wire problems) from its body.
// `service` may be null (no service took the call): then only the structure is read.
// Returns the fault the server would answer with, if reading fails the way it fails there.
std::optional<RequestFault> parseRequest(SoapRequest &request, const ServiceDef *service,
                                         const ClassRegistry &classes);

namespace ns {
inline const char *const kEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline const char *const kEncoding = "http://schemas.xmlsoap.org/soap/encoding/";
inline const char *const kXsd = "http://www.w3.org/2001/XMLSchema";
inline const char *const kXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline const char *const kXsi1999 = "http://www.w3.org/1999/XMLSchema-instance";
inline const char *const kXsi2000 = "http://www.w3.org/2000/10/XMLSchema-instance";
} // namespace ns

} // namespace testexchange
