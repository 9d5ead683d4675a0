#pragma once

// The sign-in component the start-up chain drives: it sets the caption, the sign-in service's
// base address and the proxy, calls Execute, and on success reads the session key, the trader,
// the firm and the role into the trading server's SOAP header.
//
//     ClientLoginZemo.Caption = settings.AppCaption();
//     ClientLoginZemo.LoginURL = pathLoader.Paths()[2];
//     ClientLoginZemo.Proxy = ...; ProxyUserName = ...; ProxyPassword = ...;
//     ClientLoginZemo.TransportOptions = settings.TransportOptions();
//     if (!ClientLoginZemo.Execute()) fail the chain;
//     header.ID_Trader = ClientLoginZemo.TraderID(); ... header.SessionKey = ClientLoginZemo.SessionKey();

#include "soap/Transport.h"

#include <QObject>
#include <QString>

#include <functional>

class TClientLogin : public QObject
{
    Q_OBJECT

public:
    // systemProxy: the proxy used when Proxy is empty; unset: the environment's (http_proxy...).
    explicit TClientLogin(QObject *AOwner = nullptr, std::function<QString()> systemProxy = {});

    // Settings.
    QString Caption;
    QString SoftwareID; // the product's identifier, a GUID in braces
    QString LoginURL;   // the sign-in service's base address
    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;
    TTransportOptions TransportOptions; // network and TLS settings; its proxy fields are not used

    // Shows the sign-in form; true when the trader signed in.
    bool Execute();

    // Results of the last Execute (cleared at its start).
    const QString &SessionKey() const { return FSessionKey; }
    int TraderID() const { return FTraderID; }
    int FirmID() const { return FFirmID; }
    int Role() const { return FRole; }

private:
    std::function<QString()> FSystemProxy;
    QString FSessionKey;
    int FTraderID = 0;
    int FFirmID = 0;
    int FRole = 0;
};
