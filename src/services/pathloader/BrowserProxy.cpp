#include "services/pathloader/BrowserProxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryFile>

#include <algorithm>
#include <utility>

namespace {

// A settings file of "[section]" and "key=value" lines, read the way the profile functions of
// the browsers' home platform read them: first matching section, first matching key, values
// trimmed and freed of one pair of enclosing quotes; lines starting with ';' or '#' are comments.
class IniText
{
public:
    bool load(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString text = QString::fromUtf8(file.readAll());
        Section *section = nullptr;
        for (QString line : text.split(QLatin1Char('\n'))) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('['))) {
                const qsizetype close = line.indexOf(QLatin1Char(']'));
                if (close < 0)
                    continue;
                m_sections.push_back({line.mid(1, close - 1).trimmed(), {}});
                section = &m_sections.back();
                continue;
            }
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (section == nullptr || equals < 0)
                continue;
            QString value = line.mid(equals + 1).trimmed();
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            section->entries.push_back({line.left(equals).trimmed(), value});
        }
        return true;
    }

    QString value(const QString &section, const QString &key, Qt::CaseSensitivity cs) const
    {
        for (const Section &s : m_sections) {
            if (s.name.compare(section, cs) != 0)
                continue;
            for (const auto &[name, value] : s.entries)
                if (name.compare(key, cs) == 0)
                    return value;
            return {};
        }
        return {};
    }

private:
    struct Section
    {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    std::vector<Section> m_sections;
};

int toIntDef(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

// An XDG base directory: the variable when it holds an absolute path, else home + fallback.
QString xdgHome(const BrowserEnvironment &environment, const QString &variable, const QString &fallback)
{
    const QString value = environment.variable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    if (environment.homeDir.isEmpty())
        return {};
    return environment.homeDir + fallback;
}

// An XDG directory list: the variable's absolute entries, else the defaults.
QStringList xdgDirs(const BrowserEnvironment &environment, const QString &variable, const QStringList &defaults)
{
    QStringList dirs;
    for (const QString &dir : environment.variable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    return dirs.isEmpty() ? defaults : dirs;
}

QStringList mimeappsLists(const BrowserEnvironment &environment)
{
    QStringList lists;
    const QString configHome = xdgHome(environment, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config"));
    if (!configHome.isEmpty())
        lists << configHome + QStringLiteral("/mimeapps.list");
    for (const QString &dir : xdgDirs(environment, QStringLiteral("XDG_CONFIG_DIRS"), environment.defaultConfigDirs))
        lists << dir + QStringLiteral("/mimeapps.list");
    const QString dataHome = xdgHome(environment, QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share"));
    if (!dataHome.isEmpty())
        lists << dataHome + QStringLiteral("/applications/mimeapps.list");
    for (const QString &dir : xdgDirs(environment, QStringLiteral("XDG_DATA_DIRS"), environment.defaultDataDirs))
        lists << dir + QStringLiteral("/applications/mimeapps.list");
    return lists;
}

QStringList applicationDirs(const BrowserEnvironment &environment)
{
    QStringList dirs;
    const QString dataHome = xdgHome(environment, QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share"));
    if (!dataHome.isEmpty())
        dirs << dataHome + QStringLiteral("/applications");
    for (const QString &dir : xdgDirs(environment, QStringLiteral("XDG_DATA_DIRS"), environment.defaultDataDirs))
        dirs << dir + QStringLiteral("/applications");
    return dirs;
}

// The file of an installed desktop-file ID ("vendor-app.desktop" may live in "vendor/app.desktop").
QString installedDesktopFile(const QString &id, const QStringList &dirs)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return {};
    QStringList candidates{id};
    const qsizetype dash = id.indexOf(QLatin1Char('-'));
    if (dash > 0)
        candidates << id.left(dash) + QLatin1Char('/') + id.mid(dash + 1);
    for (const QString &dir : dirs)
        for (const QString &candidate : candidates) {
            const QString path = dir + QLatin1Char('/') + candidate;
            if (QFileInfo(path).isFile())
                return path;
        }
    return {};
}

// True when the text holds a character no host or port has: a line break, NUL or another control
// character (C0, DEL, C1) or a line or paragraph separator. Such a setting is not taken at all:
// cut short it could name another host, and passed on it would end a header line.
bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
}

// A proxy setting ("http://user:pw@host:port/path", "host:port") reduced to host[:port]. Other
// schemes (socks...) name no HTTP proxy, and host:port would pass them off as one: empty text.
QString proxyHostPort(QString setting)
{
    setting = setting.trimmed();
    const qsizetype schemeEnd = setting.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        const QString scheme = setting.left(schemeEnd).toLower();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
            return {};
        setting = setting.mid(schemeEnd + 3);
    }
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = setting.indexOf(end);
        if (at >= 0)
            setting.truncate(at);
    }
    const qsizetype at = setting.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        setting = setting.mid(at + 1);
    setting = setting.trimmed();
    if (setting.isEmpty() || setting.startsWith(QLatin1Char(':')) || hasControlCharacters(setting))
        return {};
    return setting;
}

// The value of a prefs.js entry: the text after `key`, up to the first ");" (or the end of that
// line), without double quotes, trimmed; empty when the key is absent.
QString prefsEntry(const QString &text, const QString &key)
{
    const qsizetype start = text.indexOf(key);
    if (start < 0)
        return {};
    QString value = text.mid(start + key.size());
    const qsizetype close = value.indexOf(QStringLiteral(");"));
    if (close >= 0)
        value.truncate(close);
    // A truncated entry must not swallow the rest of the file.
    const qsizetype lineEnd = value.indexOf(QLatin1Char('\r'));
    if (lineEnd >= 0)
        value.truncate(lineEnd);
    value.remove(QLatin1Char('"'));
    return value.trimmed();
}

QString firefoxProxyFromPrefs(const QString &prefsPath)
{
    QFile file(prefsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return FirefoxProxyFromPrefs(file.readAll());
}

} // namespace

QString FirefoxProxyFromPrefs(const QByteArray &prefs)
{
    QString text = QString::fromUtf8(prefs);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();

    // Only the manual configuration names a proxy of Firefox's own; the line must be exactly
    // Firefox's own spelling (case aside).
    const QString manualProxyLine = QStringLiteral("user_pref(\"network.proxy.type\", 1);");
    bool manual = false;
    for (const QString &line : std::as_const(lines))
        if (line.compare(manualProxyLine, Qt::CaseInsensitive) == 0) {
            manual = true;
            break;
        }
    if (!manual)
        return {};

    const QString joined = lines.join(QStringLiteral("\r\n"));
    const QString host = prefsEntry(joined, QStringLiteral("user_pref(\"network.proxy.http\","));
    // A host that is only a port (":3128") names no proxy, as a cleared host does.
    if (host.isEmpty() || host.startsWith(QLatin1Char(':')))
        return {};
    const QString port = prefsEntry(joined, QStringLiteral("user_pref(\"network.proxy.http_port\","));
    const QString proxy = port.isEmpty() ? host : host + QLatin1Char(':') + port;
    return hasControlCharacters(proxy) ? QString() : proxy;
}

BrowserEnvironment BrowserEnvironment::current()
{
    BrowserEnvironment environment;
    environment.homeDir = QDir::homePath();
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString &key : process.keys())
        environment.env.insert(key, process.value(key));
    return environment;
}

QRect GetWorkArea()
{
    if (qGuiApp == nullptr)
        return {};
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QString GetModulePath(bool FullPath)
{
    const QString path = QCoreApplication::instance() != nullptr
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return FullPath ? path : QFileInfo(path).completeBaseName();
}

QString GetAppDataFolder(const BrowserEnvironment &environment)
{
    QString folder = xdgHome(environment, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config"));
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString GetTempFileNameWithExt(const QString &Ext)
{
    // The temporary file only reserves a unique name; it is removed when `file` goes.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/TMPXXXXXX") + Ext);
    if (!file.open())
        return {};
    return file.fileName();
}

QString FindDefaultHandler(const QString &mimeType, const BrowserEnvironment &environment)
{
    std::vector<IniText> lists;
    for (const QString &path : mimeappsLists(environment)) {
        IniText list;
        if (list.load(path))
            lists.push_back(std::move(list));
    }
    const QStringList appDirs = applicationDirs(environment);
    for (const QString &group : {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")})
        for (const IniText &list : lists)
            for (const QString &id : list.value(group, mimeType, Qt::CaseSensitive).split(QLatin1Char(';'))) {
                const QString path = installedDesktopFile(id.trimmed(), appDirs);
                if (!path.isEmpty())
                    return path;
            }
    return {};
}

QString FindAssociatedExecutable(const QString &FileName, const BrowserEnvironment &environment)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(FileName);
    if (!type.isValid())
        return {};
    return FindDefaultHandler(type.name(), environment);
}

QString GetDefaultBrowserPath(const BrowserEnvironment &environment)
{
    return FindDefaultHandler(QStringLiteral("x-scheme-handler/http"), environment);
}

int BrowserKindFromName(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName().toLower();
    if (name.contains(QStringLiteral("iexplore")))
        return bkInternetExplorer;
    if (name.contains(QStringLiteral("firefox")))
        return bkFirefox;
    if (name.contains(QStringLiteral("opera")))
        return bkOpera;
    // Chromium's own program on the browsers' home platform is chrome.exe; here its desktop
    // file is named chromium.
    if (name.contains(QStringLiteral("chrome")) || name.contains(QStringLiteral("chromium")))
        return bkChrome;
    if (name.contains(QStringLiteral("safari")))
        return bkSafari;
    return bkOther;
}

int GetDefaultBrowserKind(const BrowserEnvironment &environment)
{
    return BrowserKindFromName(GetDefaultBrowserPath(environment));
}

QString GetDefaultBrowserProxy(const BrowserEnvironment &environment)
{
    switch (GetDefaultBrowserKind(environment)) {
    case bkFirefox:
        return GetFirefoxProxy(environment);
    case bkOpera:
        return GetOperaProxy(environment);
    default:
        return GetIEProxy(environment);
    }
}

QString GetIEProxy(const BrowserEnvironment &environment)
{
    // The first variable that is set decides, as for the programs that honour them.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
        const QString value = environment.variable(QLatin1String(name)).trimmed();
        if (!value.isEmpty())
            return proxyHostPort(value);
    }
    return {};
}

QString GetOperaProxy(const BrowserEnvironment &environment)
{
    return GetIEProxy(environment);
}

QString GetFirefoxProxy(const BrowserEnvironment &environment)
{
    if (environment.homeDir.isEmpty())
        return {};
    const QString base = environment.homeDir + QStringLiteral("/.mozilla/firefox/");
    IniText profiles;
    if (!profiles.load(base + QStringLiteral("profiles.ini")))
        return {};
    // Only the first profile is read.
    const QString section = QStringLiteral("Profile0");
    const QString path = profiles.value(section, QStringLiteral("Path"), Qt::CaseInsensitive);
    if (path.isEmpty())
        return {};
    QString folder;
    if (toIntDef(profiles.value(section, QStringLiteral("IsRelative"), Qt::CaseInsensitive), 0) > 0)
        folder = base + path;
    else if (QDir::isAbsolutePath(path))
        folder = path;
    else
        return {}; // a relative path that is not marked relative would depend on the working folder
    return firefoxProxyFromPrefs(folder + QStringLiteral("/prefs.js"));
}
