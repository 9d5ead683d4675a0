#pragma once

// The update service as the main thread reaches it: one SOAP client on IUpdateSrv, and the
// download-link request made on it (synchronously, with no splash).

#include "soap/HTTPRIO.h"
#include "soap/Transport.h"

#include <QString>

#include <memory>

class IUpdateSrv;

// A SOAP client on ServerPath + "/soap/IUpdateSrv" with the proxy (empty: SystemProxy), user and
// password over `options` (time-outs, TLS).
std::unique_ptr<THTTPRIO> GetUpdateService(const QString &ServerPath, const QString &Proxy, const QString &ProxyUser,
                                           const QString &ProxyPass, const TTransportOptions &options,
                                           const QString &SystemProxy);

// GetDownloadLinkNew: the link, with the service's code and message. A transport failure is
// rethrown with the updater's Russian text (and its status code).
QString RequestDownloadLink(IUpdateSrv &Service, const QString &SoftwareID, int &ErrCode, QString &ErrMsg);
