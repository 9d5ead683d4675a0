#pragma once

// TPathLoader: asks the connection-path service which addresses the client is to use. Execute()
// shows the connection dialog, lets the user choose a connection when the service offers more
// than one, and leaves the chosen connection's caption and URLs in MenuCaption, BasePath and
// Paths; the proxy the user ended with is handed back in Proxy, ProxyUserName, ProxyPassword.
//
//   TPathLoader loader;
//   loader.setCaption(...); loader.setMenuID("KVRA"); loader.setPathLoaderURLType(plCustom); ...
//   if (!loader.Execute()) ...;          // closed, or the error in ErrorMessage()
//   loader.Paths()[0];                   // the trading server's base address
//
// Paths by position: 0 the trading server's base address, 1 the update service, 2 the sign-in
// service, 3 the message-board service.

#include "services/pathloader/PathLoaderForm.h"

#include <QObject>
#include <QString>
#include <QStringList>

enum TPathLoaderURLType { plDefault, plLocal, plCustom };
enum TPathLoaderLanguage { plRussian, plEnglish };

class TPathLoader : public QObject
{
    Q_OBJECT

public:
    explicit TPathLoader(QObject *AOwner = nullptr);

    // The built-in address list of the connection-path service and the test installation's list
    // (build settings), each address a service root.
    static QStringList BuiltInURLs();
    static QStringList LocalURLs();

    // ---- published settings ----
    QString About() const { return FAbout; }
    void setAbout(const QString &) { FAbout = AboutText(); } // fixed text
    QString Caption() const { return FCaption; }
    void setCaption(const QString &v) { FCaption = v; }
    int ConnectionDelay() const { return FConnectionDelay; }
    void setConnectionDelay(int v) { FConnectionDelay = v; }
    bool AllowSetProxy() const { return FAllowSetProxy; }
    void setAllowSetProxy(bool v) { FAllowSetProxy = v; }
    QString SoftwareID() const { return FSoftwareID; }
    void setSoftwareID(const QString &v) { FSoftwareID = v; }
    QString MenuID() const { return FMenuID; }
    void setMenuID(const QString &v) { FMenuID = v; }
    TPathLoaderURLType PathLoaderURLType() const { return FPathLoaderURLType; }
    void setPathLoaderURLType(TPathLoaderURLType v) { FPathLoaderURLType = v; }
    const QStringList &PathLoaderURL() const { return FPathLoaderURL; }
    void setPathLoaderURL(const QStringList &v) { FPathLoaderURL = v; }
    QString Proxy() const { return FProxy; }
    void setProxy(const QString &v) { FProxy = v; }
    QString ProxyUserName() const { return FProxyUserName; }
    void setProxyUserName(const QString &v) { FProxyUserName = v; }
    QString ProxyPassword() const { return FProxyPassword; }
    void setProxyPassword(const QString &v) { FProxyPassword = v; }
    TPathLoaderLanguage Language() const { return FLanguage; }
    void setLanguage(TPathLoaderLanguage v) { FLanguage = v; }

    // Shows the connection dialog (and the connection menu when there is a choice). True when a
    // connection was chosen. Throws Exception when the service's answer has no addresses for the
    // chosen connection.
    bool Execute();

    // ---- results ----
    QString MenuCaption() const { return FMenuCaption; }
    QString BasePath() const { return FBasePath; }
    const QStringList &Paths() const { return FPaths; }
    QString ErrorMessage() const { return FErrorMessage; }

    // The address list Execute uses for the current PathLoaderURLType, one address per line.
    QString AddressText() const;

    // Transport time-outs and TLS, browser settings, link opener (the shell sets the first from
    // its settings; tests replace the others).
    const TPathLoaderEnvironment &Environment() const { return FEnvironment; }
    void setEnvironment(const TPathLoaderEnvironment &environment) { FEnvironment = environment; }

private:
    static QString AboutText() { return QStringLiteral("PathLoader Client Component v2.02"); }

    QString FAbout = AboutText();
    QString FCaption;
    int FConnectionDelay = 3;
    bool FAllowSetProxy = true;
    QString FSoftwareID;
    QString FMenuID;
    TPathLoaderURLType FPathLoaderURLType = plDefault;
    QStringList FPathLoaderURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    TPathLoaderLanguage FLanguage = plRussian;

    QString FMenuCaption;
    QString FBasePath;
    QStringList FPaths;
    QString FErrorMessage;

    TPathLoaderEnvironment FEnvironment;
};
