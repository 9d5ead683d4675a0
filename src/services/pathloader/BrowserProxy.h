#pragma once

// Helpers of the connection dialog: the desktop work area, the program's own name, the
// application-data folder, temporary names, and the proxy the user's browsers are set to use.
//
// On Linux the "default browser" is the desktop's handler for x-scheme-handler/http (XDG
// mimeapps.list); the system proxy (historically Internet Explorer's) is the http_proxy /
// https_proxy environment setting. Firefox keeps its proxy in its profile's prefs.js; Opera,
// Chrome and Safari keep nothing of their own here and use the system proxy.
//
// Every lookup reads its folders and variables from a BrowserEnvironment, so a caller (or a test)
// can point it at any tree. Missing files, sections or values give empty text, never a failure.

#include <QByteArray>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>

// Browser kinds; the same numbers are the Tags of the connection dialog's proxy popup items.
enum BrowserKind : int {
    bkInternetExplorer = 0,
    bkFirefox = 1,
    bkOpera = 2,
    bkChrome = 3,
    bkSafari = 4,
    bkOther = 5,
};

// Where the browser settings are read from.
struct BrowserEnvironment
{
    // The user's home folder (~/.mozilla, ~/.config and ~/.local/share live below it).
    QString homeDir;
    // Used when XDG_CONFIG_DIRS / XDG_DATA_DIRS are unset or empty.
    QStringList defaultConfigDirs{QStringLiteral("/etc/xdg")};
    QStringList defaultDataDirs{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    // Environment variables (XDG_*, http_proxy, ...).
    QHash<QString, QString> env;

    // The running process's home folder and environment.
    static BrowserEnvironment current();

    QString variable(const QString &name) const { return env.value(name); }
};

// The desktop work area of the primary screen (empty without a screen).
QRect GetWorkArea();

// The program's own file name; with FullPath false only the name without folder and extension.
QString GetModulePath(bool FullPath);

// The user's application-data folder ($XDG_CONFIG_HOME, else ~/.config), without a trailing slash.
QString GetAppDataFolder(const BrowserEnvironment &environment = BrowserEnvironment::current());

// A unique name in the temporary folder ("TMP" prefix) that ends with Ext (give the dot: ".htm").
// No file of that name exists when it is returned.
QString GetTempFileNameWithExt(const QString &Ext);

// The desktop file of the application the desktop would start for FileName (by its MIME type),
// or empty.
QString FindAssociatedExecutable(const QString &FileName,
                                 const BrowserEnvironment &environment = BrowserEnvironment::current());

// The desktop file (full path) of the installed handler of `mimeType` by the XDG mimeapps.list
// rules: [Default Applications] of every list in precedence order, then [Added Associations];
// empty when none is installed.
QString FindDefaultHandler(const QString &mimeType,
                           const BrowserEnvironment &environment = BrowserEnvironment::current());

// The default browser's desktop file (handler of x-scheme-handler/http), or empty.
QString GetDefaultBrowserPath(const BrowserEnvironment &environment = BrowserEnvironment::current());

// The browser kind a program or desktop-file name stands for.
int BrowserKindFromName(const QString &fileName);

int GetDefaultBrowserKind(const BrowserEnvironment &environment = BrowserEnvironment::current());

// The proxy (host:port) of the default browser: Firefox's own, else the system proxy.
QString GetDefaultBrowserProxy(const BrowserEnvironment &environment = BrowserEnvironment::current());

// The system proxy as host:port, from http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY (first set).
QString GetIEProxy(const BrowserEnvironment &environment = BrowserEnvironment::current());

// Opera keeps no proxy of its own on Linux: the system proxy.
QString GetOperaProxy(const BrowserEnvironment &environment = BrowserEnvironment::current());

// The manual HTTP proxy a Firefox prefs.js text names, as host[:port]; empty when it names none.
QString FirefoxProxyFromPrefs(const QByteArray &prefs);

// The manual HTTP proxy of the first Firefox profile (~/.mozilla/firefox), as host[:port].
QString GetFirefoxProxy(const BrowserEnvironment &environment = BrowserEnvironment::current());
