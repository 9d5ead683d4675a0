/*
 * Keeps the construction-time transport options and the system proxy so that UseProxy can rebuild
 * the worker's SOAP client options with the form's proxy.
 */
#include "services/ServiceThread.h"

TServiceThread::TServiceThread(QObject *AOwner, const QString &ANameSpace, const TTransportOptions &AOptions,
                               const QString &ASystemProxy)
    : TBackgroundThread(AOwner, QString(), ANameSpace, AOptions),
      FOptions(AOptions),
      FSystemProxy(ASystemProxy)
{
}

void TServiceThread::UseProxy(const QString &AProxy, const QString &AProxyUserName, const QString &AProxyPassword)
{
    // Each call starts from FOptions, so a proxy set before does not carry over.
    HTTPRIO().setOptions(ServiceTransportOptions(FOptions, AProxy, AProxyUserName, AProxyPassword, FSystemProxy));
}

TTransportOptions ServiceTransportOptions(TTransportOptions base, const QString &proxy, const QString &proxyUser,
                                          const QString &proxyPassword, const QString &systemProxy)
{
    const QString own = proxy.trimmed();
    // Example: a proxy of "  " with the system proxy "host:3128" gives "host:3128"; the user and
    // password are replaced either way.
    base.proxy = own.isEmpty() ? systemProxy.trimmed() : own;
    base.proxyUser = proxyUser;
    base.proxyPassword = proxyPassword;
    return base;
}
