#pragma once

// TAppSettings: the client's settings object, one instance owned by the global data module and
// handed by reference to every view, data module and worker. It reads the program INI beside the
// executable ([PathLoader], [Proxy], [Global], [Network], [TLS]; the program never writes it) and
// the per-user INI (<config>/KVRA/<name>/<name>.ini, [Proxy]). The proxy password is kept in the
// desktop's secret service, not in the per-user INI.
//
// Workers read ServerURL, the proxy values, FormatSettings and TransportOptions() while they
// run; those are written only during the start-up chain, before any worker exists.

#include "services/signing/SigningSettings.h"
#include "core/Keychain.h"
#include "soap/Transport.h"
#include "ui/ClientFormat.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TIniFile;

// The client's fixed number and date format, whatever the machine's locale (ui/ClientFormat.h
// holds the values and the conversions that use them).
struct TFormatSettings
{
    QChar DecimalSeparator = ClientFormat::DecimalSeparator;
    QChar ThousandSeparator = ClientFormat::ThousandSeparator;
    QChar DateSeparator = ClientFormat::DateSeparator;
    QChar TimeSeparator = ClientFormat::TimeSeparator;
    QString ShortDateFormat = QString::fromLatin1(ClientFormat::ShortDateFormat);
    QString ShortTimeFormat = QString::fromLatin1(ClientFormat::ShortTimeFormat);
    QString LongTimeFormat = QString::fromLatin1(ClientFormat::LongTimeFormat);
    QLocale Locale{QLocale::Russian, QLocale::Russia}; // month and day names
};

// Where the settings live; the defaults are production's. Tests point them elsewhere.
struct TAppSettingsEnvironment
{
    // Folder that holds "KVRA/<name>/<name>.ini"; empty: the user's configuration folder
    // ($XDG_CONFIG_HOME, else ~/.config).
    QString userSettingsRoot;
    // The secret store for the proxy password; null: the desktop's secret service.
    std::shared_ptr<ISecretStore> secretStore;
    // The program's version text; empty: the version the program was built as.
    QString versionString;
};

class TAppSettings
{
public:
    // `exePath`: the executable's full path (QCoreApplication::applicationFilePath()).
    explicit TAppSettings(const QString &exePath, TAppSettingsEnvironment environment = {});
    TAppSettings(const TAppSettings &other) = default;
    TAppSettings &operator=(const TAppSettings &other) = default;
    virtual ~TAppSettings() = default;

    // Reads the proxy from the per-user INI, the password from the secret store (an older
    // per-user INI's clear-text password is still read when the store has none).
    virtual void LoadUserSettings();
    // Writes the proxy server and user to the per-user INI and the password to the secret store,
    // removing a clear-text password from the INI. Without a secret store the password stays in
    // this program run only, and the user is told so once. Errors are shown, not thrown.
    virtual void SaveUserSettings();

    // Options for every SOAP client of the program: proxy, time-outs, TLS.
    TTransportOptions TransportOptions() const;

    QString WorkFolder() const { return m_WorkFolder; }
    void setWorkFolder(const QString &v) { m_WorkFolder = v; }
    QString IniFileName() const { return m_IniFileName; }
    void setIniFileName(const QString &v) { m_IniFileName = v; }
    QString TempFolderName() const { return m_TempFolderName; }
    void setTempFolderName(const QString &v) { m_TempFolderName = v; }
    QString AppCaption() const { return m_AppCaption; }
    void setAppCaption(const QString &v) { m_AppCaption = v; }
    QString Place() const { return m_Place; }
    void setPlace(const QString &v) { m_Place = v; }
    QString ServerURL() const { return m_ServerURL; }
    void setServerURL(const QString &v) { m_ServerURL = v; }
    QString ProxyServer() const { return m_ProxyServer; }
    void setProxyServer(const QString &v) { m_ProxyServer = v; }
    QString ProxyUser() const { return m_ProxyUser; }
    void setProxyUser(const QString &v) { m_ProxyUser = v; }
    QString ProxyPassword() const { return m_ProxyPassword; }
    void setProxyPassword(const QString &v) { m_ProxyPassword = v; }
    const TFormatSettings &FormatSettings() const { return m_FormatSettings; }
    void setFormatSettings(const TFormatSettings &v) { m_FormatSettings = v; }
    QString IPAddress() const { return m_IPAddress; }
    void setIPAddress(const QString &v) { m_IPAddress = v; }
    QString MACAddress() const { return m_MACAddress; }
    void setMACAddress(const QString &v) { m_MACAddress = v; }
    int Version() const { return m_Version; }
    void setVersion(int v) { m_Version = v; }
    QString VersionString() const { return m_VersionString; }
    void setVersionString(const QString &v) { m_VersionString = v; }
    int DataRefreshTime() const { return m_DataRefreshTime; }
    void setDataRefreshTime(int v) { m_DataRefreshTime = v; }
    double DeltaTime() const { return m_DeltaTime; }
    void setDeltaTime(double v) { m_DeltaTime = v; }
    bool PathAllowSetProxy() const { return m_PathAllowSetProxy; }
    void setPathAllowSetProxy(bool v) { m_PathAllowSetProxy = v; }
    QString PathMenuID() const { return m_PathMenuID; }
    void setPathMenuID(const QString &v) { m_PathMenuID = v; }
    QString PathURL() const { return m_PathURL; }
    void setPathURL(const QString &v) { m_PathURL = v; }
    int PathURLType() const { return m_PathURLType; }
    void setPathURLType(int v) { m_PathURLType = v; }

    // [Network] and [TLS] of the program INI.
    int ConnectTimeout() const { return m_ConnectTimeout; }
    void setConnectTimeout(int seconds) { m_ConnectTimeout = seconds; }
    int IdleTimeout() const { return m_IdleTimeout; }
    void setIdleTimeout(int seconds) { m_IdleTimeout = seconds; }
    QString CAFile() const { return m_CAFile; }
    void setCAFile(const QString &v) { m_CAFile = v; }
    QStringList PinnedSHA256() const { return m_PinnedSHA256; }
    void setPinnedSHA256(const QStringList &v) { m_PinnedSHA256 = v; }
    bool AllowInvalidCertificates() const { return m_AllowInvalidCertificates; }
    void setAllowInvalidCertificates(bool v) { m_AllowInvalidCertificates = v; }

    // [Signing] of the program INI; reading it also applies its process-wide rules.
    const TSigningSettings &Signing() const { return m_Signing; }
    void setSigning(const TSigningSettings &v) { m_Signing = v; }

    // The per-user INI's full name (empty when there is no configuration folder).
    QString UserIniFileName() const { return m_UserIniFileName; }

    static constexpr int DefaultConnectTimeout = 30;
    static constexpr int DefaultIdleTimeout = 60;
    // The secret store's key of the proxy password.
    static QString ProxyPasswordKey() { return QStringLiteral("ProxyPassword"); }

private:
    void readProgramIni();
    void storeProxyPassword(TIniFile &ini);

    QString m_WorkFolder;
    QString m_IniFileName;
    QString m_UserIniFileName;
    QString m_TempFolderName;
    QString m_AppCaption;
    QString m_Place;
    QString m_ServerURL;
    QString m_ProxyServer;
    QString m_ProxyUser;
    QString m_ProxyPassword;
    TFormatSettings m_FormatSettings;
    QString m_IPAddress;
    QString m_MACAddress;
    int m_Version = 0;
    QString m_VersionString;
    int m_DataRefreshTime = 15000;
    double m_DeltaTime = 0.0;
    bool m_PathAllowSetProxy = false;
    QString m_PathMenuID;
    QString m_PathURL;
    int m_PathURLType = 0;

    int m_ConnectTimeout = DefaultConnectTimeout;
    int m_IdleTimeout = DefaultIdleTimeout;
    QString m_CAFile;
    QStringList m_PinnedSHA256;
    bool m_AllowInvalidCertificates = false;
    TSigningSettings m_Signing;

    std::shared_ptr<ISecretStore> m_secretStore;
    // What the secret store holds for the proxy password, when known (read or written this run).
    std::optional<QString> m_storedPassword;
    bool m_warnedNoSecretStore = false;
};
