#include "core/AppSettings.h"

#include "Exception.h"
#include "ini/IniFile.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStandardPaths>

#ifndef ZT_VERSION
#define ZT_VERSION "0.0.0"
#endif

namespace {

const QString kPathLoader = QStringLiteral("PathLoader");
const QString kProxy = QStringLiteral("Proxy");
const QString kGlobal = QStringLiteral("Global");
const QString kNetwork = QStringLiteral("Network");
const QString kTLS = QStringLiteral("TLS");
const QString kProxyServer = QStringLiteral("ProxyServer");
const QString kProxyUser = QStringLiteral("ProxyUser");
const QString kProxyPassword = QStringLiteral("ProxyPassword");

const QString kNoSecretStore = QStringLiteral(
    "Хранилище паролей недоступно: пароль прокси-сервера не сохранён и будет действовать только "
    "до закрытия программы.");

QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// major * 100 + minor of "major.minor.x[.y]"; 0 when the text has fewer than two dots or a
// part is not a number.
int versionNumber(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() < 3)
        return 0;
    bool okMajor = false;
    bool okMinor = false;
    const int major = parts[0].toInt(&okMajor);
    const int minor = parts[1].toInt(&okMinor);
    return okMajor && okMinor ? major * 100 + minor : 0;
}

// The first IPv4 address of the machine that is not the loopback, else the loopback's.
QString localIPv4Address()
{
    QString loopback;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!a.isLoopback())
            return a.toString();
        if (loopback.isEmpty())
            loopback = a.toString();
    }
    return loopback;
}

// Fingerprints as lower-case hex without separators; anything that is not a SHA-256 digest
// cannot match a certificate and is dropped.
QStringList parsePins(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[:\\s]"));
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    QStringList pins;
    for (QString pin : text.split(u';', Qt::SkipEmptyParts)) {
        pin = pin.remove(separators).toLower();
        if (sha256.match(pin).hasMatch() && !pins.contains(pin))
            pins << pin;
    }
    return pins;
}

} // namespace

TAppSettings::TAppSettings(const QString &exePath, TAppSettingsEnvironment environment)
    : m_secretStore(std::move(environment.secretStore))
{
    const QFileInfo exe(exePath);
    const QString name = exe.completeBaseName();
    if (!exePath.isEmpty()) {
        m_WorkFolder = withSlash(exe.absolutePath());
        m_IniFileName = m_WorkFolder + name + QStringLiteral(".ini");
    }

    QString root = environment.userSettingsRoot;
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!root.isEmpty() && !name.isEmpty()) {
        const QString folder = withSlash(root) + QStringLiteral("KVRA/") + name;
        m_UserIniFileName = folder + u'/' + name + QStringLiteral(".ini");
        QDir().mkpath(folder); // a failure shows when the file is written
    }
    if (!m_secretStore)
        m_secretStore = std::make_shared<TQtKeychainStore>(QStringLiteral("KVRA/") + (name.isEmpty() ? QStringLiteral("ZemoTrader") : name));

    m_TempFolderName = withSlash(QDir::tempPath());
    m_IPAddress = localIPv4Address();
    m_MACAddress.clear();
    m_VersionString = environment.versionString.isEmpty() ? QStringLiteral(ZT_VERSION) : environment.versionString;
    m_Version = versionNumber(m_VersionString);
    m_DataRefreshTime = 15000;
    m_FormatSettings = TFormatSettings{};

    readProgramIni();
}

void TAppSettings::readProgramIni()
{
    if (m_IniFileName.isEmpty() || !QFileInfo::exists(m_IniFileName))
        return;
    try {
        const TIniFile ini(m_IniFileName);
        m_PathMenuID = ini.ReadString(kPathLoader, QStringLiteral("MenuID"), QString());
        m_PathAllowSetProxy = ini.ReadBool(kPathLoader, QStringLiteral("AllowSetProxy"), true);
        m_PathURLType = ini.ReadInteger(kPathLoader, QStringLiteral("PathLoaderURLType"), 0);
        if (m_PathURLType == 2)
            m_PathURL = ini.ReadString(kPathLoader, QStringLiteral("PathLoaderURL"), QString());
        if (!m_PathAllowSetProxy) {
            m_ProxyServer = ini.ReadString(kProxy, kProxyServer, QString());
            m_ProxyUser = ini.ReadString(kProxy, kProxyUser, QString());
            m_ProxyPassword = ini.ReadString(kProxy, kProxyPassword, QString());
        }
        m_Place = ini.ReadString(kGlobal, QStringLiteral("Location"), QString());

        m_ConnectTimeout = ini.ReadInteger(kNetwork, QStringLiteral("ConnectTimeout"), DefaultConnectTimeout);
        if (m_ConnectTimeout <= 0)
            m_ConnectTimeout = DefaultConnectTimeout;
        m_IdleTimeout = ini.ReadInteger(kNetwork, QStringLiteral("IdleTimeout"), DefaultIdleTimeout);
        if (m_IdleTimeout <= 0)
            m_IdleTimeout = DefaultIdleTimeout;
        m_CAFile = ini.ReadString(kTLS, QStringLiteral("CAFile"), QString());
        if (!m_CAFile.isEmpty())
            m_CAFile = QDir::cleanPath(QDir(m_WorkFolder).absoluteFilePath(m_CAFile));
        m_PinnedSHA256 = parsePins(ini.ReadString(kTLS, QStringLiteral("PinnedSHA256"), QString()));
        m_AllowInvalidCertificates = ini.ReadBool(kTLS, QStringLiteral("AllowInvalidCertificates"), false);
        m_Signing = TSigningSettings::Read(ini);
        m_Signing.Apply();

        // Last, so that a damaged per-user file costs only the proxy.
        if (m_PathAllowSetProxy)
            LoadUserSettings();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

void TAppSettings::LoadUserSettings()
{
    if (m_UserIniFileName.isEmpty())
        return;
    const TIniFile ini(m_UserIniFileName);
    m_ProxyServer = ini.ReadString(kProxy, kProxyServer, QString());
    m_ProxyUser = ini.ReadString(kProxy, kProxyUser, QString());
    // Older versions kept the password in clear in this file; it is still honoured until the
    // next save moves it to the secret store.
    const QString clearText = ini.ReadString(kProxy, kProxyPassword, QString());

    QString stored;
    switch (m_secretStore->read(ProxyPasswordKey(), stored)) {
    case ISecretStore::TStatus::Ok:
        m_ProxyPassword = stored;
        m_storedPassword = stored;
        break;
    case ISecretStore::TStatus::NotFound:
        m_ProxyPassword = clearText;
        m_storedPassword = QString();
        break;
    case ISecretStore::TStatus::Unavailable:
        m_ProxyPassword = clearText;
        m_storedPassword.reset();
        break;
    }
}

void TAppSettings::SaveUserSettings()
{
    if (m_UserIniFileName.isEmpty())
        return;
    try {
        const QString folder = QFileInfo(m_UserIniFileName).absolutePath();
        if (!QDir().mkpath(folder))
            throw Exception(QStringLiteral("Не удалось создать папку настроек \"%1\"").arg(QDir::toNativeSeparators(folder)));
        TIniFile ini(m_UserIniFileName);
        ini.WriteString(kProxy, kProxyServer, m_ProxyServer);
        ini.WriteString(kProxy, kProxyUser, m_ProxyUser);
        storeProxyPassword(ini);
    } catch (...) {
        ShowException(std::current_exception());
    }
}

// The password goes to the secret store and never into the INI. Without a store it lives in
// this run only; a clear-text password an older version left in the INI is kept only while it
// is still the one in use, so that nothing the user had is lost.
void TAppSettings::storeProxyPassword(TIniFile &ini)
{
    bool safe = false;
    if (m_storedPassword && *m_storedPassword == m_ProxyPassword) {
        safe = true;
    } else if (m_ProxyPassword.isEmpty()) {
        // Unknown store content and nothing to store: leave the store alone rather than erase a
        // password that merely could not be read this time.
        if (!m_storedPassword) {
            safe = true;
        } else if (m_secretStore->remove(ProxyPasswordKey()) == ISecretStore::TStatus::Ok) {
            m_storedPassword = QString();
            safe = true;
        }
    } else if (m_secretStore->write(ProxyPasswordKey(), m_ProxyPassword) == ISecretStore::TStatus::Ok) {
        m_storedPassword = m_ProxyPassword;
        safe = true;
    }

    if (safe) {
        ini.DeleteKey(kProxy, kProxyPassword);
        return;
    }
    // No secret store. A clear-text password an older version left here and that is still the
    // one in use stays where it was; a stale one goes, and the new one is not written in clear.
    if (!m_ProxyPassword.isEmpty() && ini.ReadString(kProxy, kProxyPassword, QString()) == m_ProxyPassword)
        return;
    ini.DeleteKey(kProxy, kProxyPassword);
    if (!m_ProxyPassword.isEmpty() && !m_warnedNoSecretStore) {
        m_warnedNoSecretStore = true;
        ShowMessage(QStringLiteral("Предупреждение"), kNoSecretStore, TMsgDlgType::Warning);
    }
}

TTransportOptions TAppSettings::TransportOptions() const
{
    TTransportOptions options;
    options.proxy = m_ProxyServer.trimmed();
    options.proxyUser = m_ProxyUser;
    options.proxyPassword = m_ProxyPassword;
    options.caFile = m_CAFile;
    options.pinnedSHA256 = m_PinnedSHA256;
    options.allowInvalidCertificates = m_AllowInvalidCertificates;
    options.connectTimeoutSec = m_ConnectTimeout > 0 ? m_ConnectTimeout : DefaultConnectTimeout;
    options.idleTimeoutSec = m_IdleTimeout > 0 ? m_IdleTimeout : DefaultIdleTimeout;
    return options;
}
