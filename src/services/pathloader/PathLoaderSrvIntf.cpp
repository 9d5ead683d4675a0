/*
 * Binds the connection-path service's one operation to a SOAP client. A static description lists
 * its parameters, an endpoint builder appends a fixed suffix to a trimmed service root, and a
 * typed call passes the inputs by value and the outputs by address.
 */
#include "services/pathloader/PathLoaderSrvIntf.h"

// Built on the first call as a function-local static and shared by every call after it.
const TOperationDesc &GetDllPathAndMenuOperation()
{
    // Menu, Paths and Msg are out parameters: not sent, only read from the reply.
    static const TOperationDesc op = soapFunction("GetDllPathAndMenu", {
                                                      {"SoftwareID", TParamType::String, TParamDir::In, nullptr},
                                                      {"MenuID", TParamType::String, TParamDir::In, nullptr},
                                                      {"Menu", TParamType::String, TParamDir::Out, nullptr},
                                                      {"Paths", TParamType::String, TParamDir::Out, nullptr},
                                                      {"Msg", TParamType::String, TParamDir::Out, nullptr},
                                                  });
    return op;
}

QString IPathLoaderSrvURL(const QString &serviceRoot)
{
    return serviceRoot.trimmed() + QLatin1String(IPathLoaderSrvEndpointSuffix);
}

bool IPathLoaderSrv::GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu,
                                       QString &Paths, QString &Msg)
{
    // The arguments follow the description's order. A true or false result is the service's own
    // answer, while transport failures arrive as exceptions.
    return m_rio.invoke(GetDllPathAndMenuOperation(), {SoftwareID, MenuID, &Menu, &Paths, &Msg});
}
