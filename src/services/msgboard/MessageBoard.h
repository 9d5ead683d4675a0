#pragma once

// The message board the start-up chain drives after the sign-in: it sets the caption, the
// service's base address and the proxy and calls Execute, whose outcome it does not read.
//
//     MessageBoardZemo.Caption = "Доска объявлений" + settings.AppCaption();
//     MessageBoardZemo.URL = pathLoader.Paths()[3];
//     MessageBoardZemo.Proxy = ...; ProxyUserName = ...; ProxyPassword = ...;
//     MessageBoardZemo.TransportOptions = settings.TransportOptions();
//     MessageBoardZemo.Execute();
//
// Execute shows a waiting form while the notices are fetched, then the notices, when there are
// any, in the notices window. A refusal or failure is shown in a message box; the texts stay in
// Unicode all the way.

#include "soap/Transport.h"

#include <QObject>
#include <QString>

#include <functional>

class TMessageBoard : public QObject
{
    Q_OBJECT

public:
    // systemProxy: the proxy used when Proxy is empty; unset: the environment's (http_proxy...).
    explicit TMessageBoard(QObject *AOwner = nullptr, std::function<QString()> systemProxy = {});

    // A fixed text; assignments are ignored.
    QString About() const;
    void SetAbout(const QString &Value);

    // Settings.
    QString Caption = QStringLiteral("Доска объявлений"); // the notices window's caption
    QString SoftwareID; // the product's identifier, a GUID in braces
    QString URL;        // the message-board service's base address
    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;
    TTransportOptions TransportOptions; // time-outs and TLS; its proxy fields are not used

    // Always false. Without URL or SoftwareID only ErrorMessage is set, and nothing is shown.
    bool Execute();

    // Why Execute showed nothing (a missing setting); empty otherwise.
    const QString &ErrorMessage() const { return FErrorMessage; }

private:
    std::function<QString()> FSystemProxy;
    QString FErrorMessage;
};
