/*
 * Wraps the sign-in form: Execute passes the settings to ShowClientLogin, which fills the result
 * fields. The system proxy is the injected function's answer when one is set, else GetIEProxy's.
 */
#include "services/login/ClientLogin.h"

#include "services/login/ClientLoginForm.h"
#include "services/pathloader/BrowserProxy.h"

TClientLogin::TClientLogin(QObject *AOwner, std::function<QString()> systemProxy)
    : QObject(AOwner), FSystemProxy(std::move(systemProxy))
{
    setObjectName(QStringLiteral("ClientLoginZemo"));
}

bool TClientLogin::Execute()
{
    FSessionKey.clear();
    return ShowClientLogin(Caption, SoftwareID, LoginURL, Proxy, ProxyUserName, ProxyPassword, FSessionKey, FTraderID,
                           FFirmID, FRole, TransportOptions, FSystemProxy ? FSystemProxy() : GetIEProxy());
}
