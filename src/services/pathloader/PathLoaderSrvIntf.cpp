#include "services/pathloader/PathLoaderSrvIntf.h"

const TOperationDesc &GetDllPathAndMenuOperation()
{
    static const TOperationDesc op{"GetDllPathAndMenu",
                                   {
                                       {"SoftwareID", TParamType::String, false, nullptr},
                                       {"MenuID", TParamType::String, false, nullptr},
                                       {"Menu", TParamType::String, true, nullptr},
                                       {"Paths", TParamType::String, true, nullptr},
                                       {"Msg", TParamType::String, true, nullptr},
                                   }};
    return op;
}

QString IPathLoaderSrvURL(const QString &serviceRoot)
{
    return serviceRoot.trimmed() + QLatin1String(IPathLoaderSrvEndpointSuffix);
}

bool IPathLoaderSrv::GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu,
                                       QString &Paths, QString &Msg)
{
    return m_rio.invoke(GetDllPathAndMenuOperation(), {SoftwareID, MenuID, &Menu, &Paths, &Msg});
}
