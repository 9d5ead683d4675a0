/*
 * Builds the GetNotices operation description once and calls it through the caller's THTTPRIO, and
 * turns a trimmed base address into the service endpoint.
 */
#include "services/msgboard/KVRAInfoIntf.h"

const TOperationDesc &GetNoticesOperation()
{
    // Response is an out parameter: not sent, only read from the reply.
    static const TOperationDesc op = soapFunction("GetNotices", {
                                                      {"Request", TParamType::String, TParamDir::In, nullptr},
                                                      {"Response", TParamType::String, TParamDir::Out, nullptr},
                                                  });
    return op;
}

QString IKVRAInfoURL(const QString &url)
{
    return url.trimmed() + QLatin1String(IKVRAInfoEndpointSuffix);
}

bool IKVRAInfo::GetNotices(const QString &Request, QString &Response)
{
    // The call returns the reply's Boolean result, and Response is filled from the reply through
    // its address.
    return m_rio.invoke(GetNoticesOperation(), {Request, &Response});
}
