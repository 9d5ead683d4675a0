#include "services/login/ClientLogin.h"

#include "services/login/ClientLoginForm.h"

TClientLogin::TClientLogin(QObject *AOwner) : QObject(AOwner)
{
    setObjectName(QStringLiteral("ClientLoginZemo"));
}

bool TClientLogin::Execute()
{
    FSessionKey.clear();
    return ShowClientLogin(Caption, SoftwareID, LoginURL, Proxy, ProxyUserName, ProxyPassword, FSessionKey, FTraderID,
                           FFirmID, FRole, TransportOptions);
}
