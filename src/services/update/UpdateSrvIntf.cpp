/*
 * Describes the update service's four SOAP operations in one static table, built on first use, and
 * gives typed wrappers for the two "New" operations. Each wrapper picks its row by a Slot index
 * and passes inputs by value and var parameters by address. THTTPRIO::invoke then fills the
 * result. FindIUpdateSrvOperation looks rows up by name.
 */
#include "services/update/UpdateSrvIntf.h"

#include <algorithm>

namespace {

constexpr TParamDir In = TParamDir::In;
constexpr TParamDir Var = TParamDir::Var;

TParamDesc intParam(const char *name, TParamDir io) { return {name, TParamType::Integer, io, nullptr}; }
TParamDesc stringParam(const char *name, TParamDir io) { return {name, TParamType::String, io, nullptr}; }

// These values index the operations table, so their order must match its rows; otherwise a wrapper
// would send another operation's description.
enum Slot { opCheckVersion, opCheckVersionNew, opGetDownloadLink, opGetDownloadLinkNew };

} // namespace

const std::vector<TOperationDesc> &IUpdateSrvOperations()
{
    static const std::vector<TOperationDesc> operations{
        {"CheckVersion",
         {stringParam("strModuleName", In), stringParam("strVersion", In), intParam("iBaseType", In),
          intParam("iSection", In), stringParam("strErrMsg", Var), intParam("iErrCode", Var)},
         TParamType::Integer},
        {"CheckVersionNew",
         {stringParam("strSoftwareID", In), stringParam("strVersion", In), stringParam("strErrMsg", Var),
          intParam("iErrCode", Var)},
         TParamType::Integer},
        {"GetDownloadLink",
         {stringParam("strModuleName", In), intParam("iSection", In), stringParam("strErrMsg", Var),
          intParam("iErrCode", Var)},
         TParamType::String},
        {"GetDownloadLinkNew",
         {stringParam("strSoftwareID", In), stringParam("strErrMsg", Var), intParam("iErrCode", Var)},
         TParamType::String},
    };
    return operations;
}

const TOperationDesc *FindIUpdateSrvOperation(QAnyStringView name)
{
    const auto &ops = IUpdateSrvOperations();
    const auto it = std::find_if(ops.begin(), ops.end(),
                                 [&](const TOperationDesc &op) { return QAnyStringView(op.name) == name; });
    // An unknown name yields nullptr.
    return it == ops.end() ? nullptr : &*it;
}

QString IUpdateSrvURL(const QString &serverPath)
{
    return serverPath.trimmed() + QLatin1String(IUpdateSrvEndpointSuffix);
}

int IUpdateSrv::CheckVersionNew(const QString &strSoftwareID, const QString &strVersion, QString &strErrMsg,
                                int &iErrCode)
{
    int result = 0;
    m_rio.invoke(IUpdateSrvOperations()[opCheckVersionNew], {strSoftwareID, strVersion, &strErrMsg, &iErrCode},
                 &result);
    return result;
}

QString IUpdateSrv::GetDownloadLinkNew(const QString &strSoftwareID, QString &strErrMsg, int &iErrCode)
{
    QString result;
    // strErrMsg and iErrCode are passed by address, so invoke can write the service's values back
    // into the caller's variables.
    m_rio.invoke(IUpdateSrvOperations()[opGetDownloadLinkNew], {strSoftwareID, &strErrMsg, &iErrCode}, &result);
    return result;
}
