#include "services/msgboard/KVRAInfoIntf.h"

const TOperationDesc &GetNoticesOperation()
{
    // Response is an out parameter; the SOAP layer sends it like a var one (empty), which the
    // service's dispatcher accepts.
    static const TOperationDesc op{"GetNotices",
                                   {
                                       {"Request", TParamType::String, false, nullptr},
                                       {"Response", TParamType::String, true, nullptr},
                                   }};
    return op;
}

QString IKVRAInfoURL(const QString &url)
{
    return url.trimmed() + QLatin1String(IKVRAInfoEndpointSuffix);
}

bool IKVRAInfo::GetNotices(const QString &Request, QString &Response)
{
    return m_rio.invoke(GetNoticesOperation(), {Request, &Response});
}
