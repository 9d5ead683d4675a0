#pragma once

// The connection-path service IPathLoaderSrv: one operation, GetDllPathAndMenu, which answers the
// menu of connections offered for a product and menu identifier and, per connection, its line of
// base URLs.
//
// Reply format: Menu holds one caption per connection, separated by LF; Paths one line per menu
// line in the same order, separated by LF, its URLs separated by TAB. A False result is a refusal
// whose reason is Msg.

#include "soap/HTTPRIO.h"
#include "soap/Operation.h"

#include <QString>

inline constexpr const char *IPathLoaderSrvNameSpace = "urn:uPathLoaderIntf-IPathLoaderSrv";
// Appended to a service root of the address list.
inline constexpr const char *IPathLoaderSrvEndpointSuffix = "/soap/IPathLoaderSrv";

// The operation's description (Menu, Paths and Msg are outputs; the SOAP layer sends them as
// empty in-out values, which the service ignores).
const TOperationDesc &GetDllPathAndMenuOperation();

// The endpoint for one line of the address list (trimmed).
QString IPathLoaderSrvURL(const QString &serviceRoot);

// The typed face of a THTTPRIO bound to IPathLoaderSrv.
// Throws ESOAPHTTPException, ERemotableException or ESOAPReplyError.
class IPathLoaderSrv
{
public:
    explicit IPathLoaderSrv(THTTPRIO &rio) : m_rio(rio) {}

    bool GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu, QString &Paths,
                           QString &Msg);

private:
    THTTPRIO &m_rio;
};
