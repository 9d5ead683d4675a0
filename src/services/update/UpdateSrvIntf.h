#pragma once

// The update service's interface IUpdateSrv: the description of its four operations (one table,
// in the interface's order) and the typed calls the client makes over THTTPRIO::invoke.
// The interface is registered without a namespace of its own, so the SOAP client's default
// applies: "urn:" + unit + "-" + interface.

#include "soap/HTTPRIO.h"
#include "soap/Operation.h"

#include <QAnyStringView>
#include <QString>

#include <vector>

inline constexpr const char *IUpdateSrvNameSpace = "urn:UpdateSrvIntf-IUpdateSrv";
// Appended to the update service's base address.
inline constexpr const char *IUpdateSrvEndpointSuffix = "/soap/IUpdateSrv";

// The answer codes of CheckVersionNew (iErrCode) as the client reads them; any other value is
// taken as "current".
enum TUpdateCheckCode : int { ucCurrent = 0, ucError = 1, ucOutdated = 2 };

// CheckVersion, CheckVersionNew (Integer results), GetDownloadLink, GetDownloadLinkNew (string
// results). The client calls only the two "New" operations.
const std::vector<TOperationDesc> &IUpdateSrvOperations();
const TOperationDesc *FindIUpdateSrvOperation(QAnyStringView name);

// The endpoint for the service's base address (trimmed).
QString IUpdateSrvURL(const QString &serverPath);

// The typed face of a THTTPRIO bound to IUpdateSrv.
// Throws ESOAPHTTPException, ERemotableException or ESOAPReplyError.
class IUpdateSrv
{
public:
    explicit IUpdateSrv(THTTPRIO &rio) : m_rio(rio) {}

    // strErrMsg and iErrCode are var parameters: sent and read back.
    int CheckVersionNew(const QString &strSoftwareID, const QString &strVersion, QString &strErrMsg, int &iErrCode);
    // The download link; iErrCode != 0 is an error described by strErrMsg.
    QString GetDownloadLinkNew(const QString &strSoftwareID, QString &strErrMsg, int &iErrCode);

private:
    THTTPRIO &m_rio;
};
