/*
 * Builds the main thread's SOAP client on the update service and asks it for a download link. A
 * transport failure from that request is rethrown with the updater's error text in place of the
 * raw message, keeping its status code.
 */
#include "services/update/NfUpdateCheckVers.h"

#include "services/ServiceThread.h"
#include "services/pathloader/TransportErrorText.h"
#include "services/update/UpdateSrvIntf.h"
#include "soap/SoapErrors.h"

std::unique_ptr<THTTPRIO> GetUpdateService(const QString &ServerPath, const QString &Proxy, const QString &ProxyUser,
                                           const QString &ProxyPass, const TTransportOptions &options,
                                           const QString &SystemProxy)
{
    return std::make_unique<THTTPRIO>(IUpdateSrvURL(ServerPath), QString::fromLatin1(IUpdateSrvNameSpace),
                                      ServiceTransportOptions(options, Proxy, ProxyUser, ProxyPass, SystemProxy));
}

QString RequestDownloadLink(IUpdateSrv &Service, const QString &SoftwareID, int &ErrCode, QString &ErrMsg)
{
    try {
        return Service.GetDownloadLinkNew(SoftwareID, ErrMsg, ErrCode);
    } catch (const ESOAPHTTPException &e) {
        // Only ESOAPHTTPException is translated; any other exception from the call passes through
        // unchanged.
        throw ESOAPHTTPException(e.StatusCode(), ServiceTransportErrorText(TServiceKind::Updater, e.StatusCode(), e.message()));
    }
}
