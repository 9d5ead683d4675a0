#pragma once

// The message-board service's interface IKVRAInfo: its one operation and the typed call.

#include "soap/HTTPRIO.h"
#include "soap/Operation.h"

#include <QString>

inline constexpr const char *IKVRAInfoNameSpace = "urn:KVRAInfoIntf-IKVRAInfo";
// Appended to the service's base address.
inline constexpr const char *IKVRAInfoEndpointSuffix = "/soap/IKVRAInfo";

// GetNotices(Request, out Response): Boolean.
const TOperationDesc &GetNoticesOperation();

// The endpoint for the service's base address (trimmed).
QString IKVRAInfoURL(const QString &url);

// The typed face of a THTTPRIO bound to IKVRAInfo.
// Throws ESOAPHTTPException, ERemotableException or ESOAPReplyError.
class IKVRAInfo
{
public:
    explicit IKVRAInfo(THTTPRIO &rio) : m_rio(rio) {}

    // Request: the product's identifier. True: Response holds the notices, lines separated by LF
    // (blank when there are none); False: a refusal whose reason is Response.
    bool GetNotices(const QString &Request, QString &Response);

private:
    THTTPRIO &m_rio;
};
