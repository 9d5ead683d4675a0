// Browser proxy import over fixture trees: Firefox profiles and prefs, the desktop's default
// browser (XDG mimeapps.list) and the system proxy from the environment.
#include "services/pathloader/BrowserProxy.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

// Joins the relative path to BROWSERPROXY_FIXTURES, which the build must define as a string
// literal so that it concatenates with "/" at compile time. For example, "prefs/manual" becomes
// "<fixtures>/prefs/manual".
QString fixture(const QString &relative)
{
    return QStringLiteral(BROWSERPROXY_FIXTURES "/") + relative;
}

// A home folder only; the system folders point nowhere so the machine's own settings never leak in.
BrowserEnvironment homeOnly(const QString &home)
{
    BrowserEnvironment environment;
    environment.homeDir = home;
    environment.defaultConfigDirs = {fixture(QStringLiteral("absent/etc/xdg"))};
    environment.defaultDataDirs = {fixture(QStringLiteral("absent/usr/share"))};
    return environment;
}

// A whole tree: <root>/home, <root>/etc/xdg, <root>/usr/local/share, <root>/usr/share.
BrowserEnvironment tree(const QString &root)
{
    // The home is <root>/home, so user-level fixture files such as home/.local/share/applications
    // sit beside the system folders of the same tree. The two data folders are listed local first,
    // then usr/share.
    BrowserEnvironment environment;
    environment.homeDir = root + QStringLiteral("/home");
    environment.defaultConfigDirs = {root + QStringLiteral("/etc/xdg")};
    environment.defaultDataDirs = {root + QStringLiteral("/usr/local/share"), root + QStringLiteral("/usr/share")};
    return environment;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so every other byte
// becomes '_': "type-without-blank" gives "type_without_blank". The unsigned char cast keeps
// std::isalnum defined for bytes above 127. Folders differing only in punctuation would give the
// same name, which GoogleTest rejects as a duplicate.
std::string caseName(const char *name)
{
    std::string result(name);
    for (char &c : result)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return result;
}

// ---- prefs.js ------------------------------------------------------------------------------

struct PrefsCase
{
    // The fixture subfolder, under prefs/ or profiles/, that serves as the home folder.
    const char *folder;
    // The whole "host[:port]" text GetFirefoxProxy must return; an empty string means no proxy is
    // expected.
    const char *expected;
};
// A test's listing names the case, not its bytes.
void PrintTo(const PrefsCase &c, std::ostream *os) { *os << c.folder; }

class FirefoxPrefs : public ::testing::TestWithParam<PrefsCase>
{
};

// The fixture folder becomes the home, and the full returned string is compared. The expected text
// is read as UTF-8.
TEST_P(FirefoxPrefs, ProxyOfFirstProfile)
{
    const PrefsCase &c = GetParam();
    EXPECT_EQ(GetFirefoxProxy(homeOnly(fixture(QStringLiteral("prefs/") + QLatin1String(c.folder)))),
              QString::fromUtf8(c.expected));
}

// Each instance is named from its folder through caseName, for example
// Table/FirefoxPrefs.ProxyOfFirstProfile/type_0. Besides "manual", only the upper-case, quoted,
// spaced, unterminated, IP and CRLF variants expect a proxy. A missing port still yields the bare
// host, while a missing or empty host yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, FirefoxPrefs,
    ::testing::Values(
        PrefsCase{"manual", "proxy.example.org:3128"},
        PrefsCase{"type-0", ""},
        PrefsCase{"type-4", ""},
        PrefsCase{"type-5", ""},
        PrefsCase{"no-type", ""},
        // Only Firefox's own spelling of the type line counts (case aside).
        PrefsCase{"type-without-blank", ""},
        PrefsCase{"type-indented", ""},
        PrefsCase{"type-upper-case", "proxy.example.org:3128"},
        PrefsCase{"missing-port", "proxy.example.org"},
        PrefsCase{"no-host", ""},
        // A cleared host must not turn into ":3128".
        PrefsCase{"empty-host", ""},
        PrefsCase{"quoted-port", "proxy.example.org:8080"},
        PrefsCase{"spaced-values", "proxy.example.org:3128"},
        // A host entry cut short must not swallow the following lines.
        PrefsCase{"unterminated-host", "proxy.example.org:3128"},
        PrefsCase{"ip-host", "10.0.0.5:80"},
        PrefsCase{"crlf", "proxy.example.org:3128"},
        PrefsCase{"missing-prefs", ""}),
    [](const auto &info) { return caseName(info.param.folder); });

// Firefox's prefs are the user's own file: a NUL or another control character in the host or
// the port gives no proxy at all, never a shortened or altered one.
TEST(FirefoxPrefsControlCharacters, GiveNoProxy)
{
    // Each pair holds the raw host and port bytes written into a generated prefs.js. The first two
    // cases pass an explicit length so that QByteArray keeps the NUL and whatever follows it.
    // Literals such as "31\x7f" "28" are split because a hex escape would otherwise swallow the
    // following hex digits.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {QByteArray("proxy.example.org\0evil.example.com", 33), "3128"},
        {"proxy.example.org", QByteArray("3128\0", 5)},
        {"proxy.example.org\x01", "3128"},
        {"proxy.example.org", "31\x7f" "28"},
        {"proxy\x0b.example.org", "3128"},
        {"proxy.example\x0c.org", "3128"},
        {"proxy.example.org", "3128\xc2\x9b"},
        // A host that is only a port names no proxy.
        {"\x0b:3128", ""},
        {":proxy.example.org", "3128"},
        // Blanks and breaks around a value are no part of it (trimmed as ever).
        {"proxy.example.org\x0b", "3128\x0c"},
        // The same entries without them, as a check on the fixture itself.
        {"proxy.example.org", "3128"},
    };
    // Each case gets a fresh QTemporaryDir, which is removed when it leaves scope at the end of
    // the iteration, so no case sees another case's files.
    for (const auto &[host, port] : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString firefox = home.path() + QStringLiteral("/.mozilla/firefox");
        ASSERT_TRUE(QDir().mkpath(firefox + QStringLiteral("/p.default")));
        QFile profiles(firefox + QStringLiteral("/profiles.ini"));
        ASSERT_TRUE(profiles.open(QIODevice::WriteOnly));
        // Profile0 names p.default relative to the firefox folder, which is the entry the profiles
        // table shows being read.
        profiles.write("[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n");
        profiles.close();
        QFile prefs(firefox + QStringLiteral("/p.default/prefs.js"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        // The type line is fixed, so only the host and port lines vary between cases. The host is
        // written quoted and the port bare, in the same shape as the "manual" fixture.
        prefs.write("user_pref(\"network.proxy.type\", 1);\n");
        prefs.write("user_pref(\"network.proxy.http\", \"" + host + "\");\n");
        prefs.write("user_pref(\"network.proxy.http_port\", " + port + ");\n");
        prefs.close();
        // The expectation comes from the case itself. QByteArray::trimmed strips ASCII whitespace,
        // including \x0b and \x0c, so {"proxy.example.org\x0b", "3128\x0c"} counts as clean. By
        // contrast, "\x0b:3128" with an empty port does not.
        const bool clean = host.trimmed() == "proxy.example.org" && port.trimmed() == "3128";
        // A failure prints both values as hex, because the raw control bytes would garble the test
        // output.
        EXPECT_EQ(GetFirefoxProxy(homeOnly(home.path())), clean ? QStringLiteral("proxy.example.org:3128") : QString())
            << host.toHex().toStdString() << " " << port.toHex().toStdString();
    }
}

// ---- profiles.ini ----------------------------------------------------------------------------

class FirefoxProfiles : public ::testing::TestWithParam<PrefsCase>
{
};

// This is the same comparison as ProxyOfFirstProfile, but over profiles/ fixtures, where the
// variation lies in profiles.ini rather than in prefs.js.
TEST_P(FirefoxProfiles, ProfileChoice)
{
    const PrefsCase &c = GetParam();
    EXPECT_EQ(GetFirefoxProxy(homeOnly(fixture(QStringLiteral("profiles/") + QLatin1String(c.folder)))),
              QString::fromUtf8(c.expected));
}

// Each case that finds a profile expects its own distinct host, so a pass also shows which profile
// was read. Missing, empty or unmarked paths and a missing Profile0 all expect an empty result.
INSTANTIATE_TEST_SUITE_P(
    Table, FirefoxProfiles,
    ::testing::Values(
        PrefsCase{"relative", "relative.example.org:3128"},
        PrefsCase{"relative-subfolder", "subfolder.example.org:8080"},
        PrefsCase{"absolute-missing", ""},
        // IsRelative absent means an absolute path; a relative one would depend on the working folder.
        PrefsCase{"not-marked-relative", ""},
        PrefsCase{"no-profiles-ini", ""},
        // Profile0 is read whatever the file's order and whichever profile is the default.
        PrefsCase{"several", "first.example.org:3128"},
        PrefsCase{"no-profile0", ""},
        PrefsCase{"lower-case-names", "lower.example.org:3128"},
        PrefsCase{"empty-path", ""}),
    [](const auto &info) { return caseName(info.param.folder); });

// The absolute Path is written at run time because the fixture folder's location is only known
// then. It points outside this home, into the several fixture's third.old folder.
TEST(FirefoxProfilesAbsolute, AbsolutePathIsReadAsWritten)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".mozilla/firefox")));
    QFile ini(home.filePath(QStringLiteral(".mozilla/firefox/profiles.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    const QString profile = fixture(QStringLiteral("profiles/several/.mozilla/firefox/third.old"));
    // IsRelative=0 marks the path as absolute. The expected third.example.org:3130 differs from
    // the first.example.org result of the several case, so a match proves that Path itself was
    // followed.
    ini.write("[Profile0]\nName=elsewhere\nIsRelative=0\nPath=" + profile.toUtf8() + "\n");
    ini.close();

    EXPECT_EQ(GetFirefoxProxy(homeOnly(home.path())), QStringLiteral("third.example.org:3130"));
}

TEST(FirefoxProfilesAbsolute, NoHomeGivesEmpty)
{
    // With an empty home there is no folder to search, and the expected result is an empty string.
    EXPECT_EQ(GetFirefoxProxy(homeOnly(QString())), QString());
}

// ---- the default browser ---------------------------------------------------------------------

struct HandlerCase
{
    const char *folder;
    // The path is relative to the fixture root and is joined to it in the test. The kind expected
    // alongside an empty path is bkOther.
    const char *handler; // relative to the tree, empty when none
    int kind;
};
void PrintTo(const HandlerCase &c, std::ostream *os) { *os << c.folder; }

class DefaultBrowser : public ::testing::TestWithParam<HandlerCase>
{
};

// *c.handler tests the first character: an empty handler expects an empty QString rather than the
// bare root plus a slash.
TEST_P(DefaultBrowser, HandlerAndKind)
{
    const HandlerCase &c = GetParam();
    const QString root = fixture(QStringLiteral("xdg/") + QLatin1String(c.folder));
    const BrowserEnvironment environment = tree(root);
    const QString expected = *c.handler ? root + QLatin1Char('/') + QLatin1String(c.handler) : QString();
    EXPECT_EQ(GetDefaultBrowserPath(environment), expected);
    EXPECT_EQ(GetDefaultBrowserKind(environment), c.kind);
}

// Handlers whose name matches no known browser, such as Epiphany or konqbrowser in a kde4
// subfolder, still yield their path but expect bkOther.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultBrowser,
    ::testing::Values(
        HandlerCase{"user-overrides-system", "usr/share/applications/firefox.desktop", bkFirefox},
        HandlerCase{"system-config", "usr/share/applications/opera.desktop", bkOpera},
        HandlerCase{"distribution", "usr/share/applications/chromium.desktop", bkChrome},
        HandlerCase{"data-home-list", "home/.local/share/applications/google-chrome.desktop", bkChrome},
        HandlerCase{"other", "usr/share/applications/org.gnome.Epiphany.desktop", bkOther},
        HandlerCase{"uninstalled-skipped", "usr/share/applications/chromium.desktop", bkChrome},
        HandlerCase{"list-order", "usr/share/applications/opera.desktop", bkOpera},
        HandlerCase{"added-only", "usr/share/applications/firefox-esr.desktop", bkFirefox},
        HandlerCase{"default-beats-added", "usr/share/applications/firefox.desktop", bkFirefox},
        HandlerCase{"no-http-handler", "", bkOther},
        HandlerCase{"none", "", bkOther},
        HandlerCase{"vendor-subfolder", "usr/share/applications/kde4/konqbrowser.desktop", bkOther}),
    [](const auto &info) { return caseName(info.param.folder); });

// The first check uses the tree's default folders and expects Chrome. The variables inserted next
// must override those defaults. XDG_DATA_DIRS holds a relative entry and an empty one between
// "::"; only the absolute opt/share entry is expected to count, which yields Opera.
TEST(DefaultBrowserEnvironment, XdgVariablesReplaceTheDefaults)
{
    const QString root = fixture(QStringLiteral("xdg/environment-dirs"));
    BrowserEnvironment environment = tree(root);
    EXPECT_EQ(GetDefaultBrowserKind(environment), bkChrome);

    environment.env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/altconfig"));
    environment.env.insert(QStringLiteral("XDG_DATA_DIRS"),
                           QStringLiteral("relative/ignored::") + root + QStringLiteral("/opt/share"));
    EXPECT_EQ(GetDefaultBrowserPath(environment), root + QStringLiteral("/opt/share/applications/opera.desktop"));
    EXPECT_EQ(GetDefaultBrowserKind(environment), bkOpera);
}

TEST(DefaultBrowserEnvironment, HtmlFileHandler)
{
    const QString root = fixture(QStringLiteral("xdg/html-file"));
    // A .htm file is expected to resolve to the desktop file registered for it, and to an empty
    // path when the tree has none.
    EXPECT_EQ(FindAssociatedExecutable(QStringLiteral("/tmp/page.htm"), tree(root)),
              root + QStringLiteral("/usr/share/applications/firefox.desktop"));
    EXPECT_EQ(FindAssociatedExecutable(QStringLiteral("/tmp/page.htm"), tree(fixture(QStringLiteral("xdg/none")))),
              QString());
}

struct KindCase
{
    const char *name;
    int kind;
};
void PrintTo(const KindCase &c, std::ostream *os) { *os << testsupport::Quoted(c.name); }

class BrowserKindName : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(BrowserKindName, Kind)
{
    // The name may be a bare executable, a .desktop file or a full path. "FIREFOX.EXE" expects a
    // case-blind match, while "firefox/other.desktop" expects bkOther, so only the file's own name
    // decides.
    EXPECT_EQ(BrowserKindFromName(QString::fromUtf8(GetParam().name)), GetParam().kind);
}

// Names here are "case<index>" because the empty name would give an empty test name. Inserting a
// case therefore renumbers every case after it.
INSTANTIATE_TEST_SUITE_P(
    Table, BrowserKindName,
    ::testing::Values(KindCase{"iexplore.exe", bkInternetExplorer},
                      KindCase{"/opt/Mozilla Firefox/FIREFOX.EXE", bkFirefox},
                      KindCase{"firefox.desktop", bkFirefox},
                      KindCase{"firefox-esr.desktop", bkFirefox},
                      KindCase{"org.mozilla.firefox.desktop", bkFirefox},
                      KindCase{"opera.desktop", bkOpera},
                      KindCase{"google-chrome.desktop", bkChrome},
                      KindCase{"chromium.desktop", bkChrome},
                      KindCase{"chromium-browser.desktop", bkChrome},
                      KindCase{"safari.desktop", bkSafari},
                      KindCase{"org.gnome.Epiphany.desktop", bkOther},
                      KindCase{"/usr/share/applications/firefox/other.desktop", bkOther},
                      KindCase{"", bkOther}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- the proxy offered for the default browser --------------------------------------------------

struct DefaultProxyCase
{
    const char *folder;
    const char *expected;
};
void PrintTo(const DefaultProxyCase &c, std::ostream *os) { *os << c.folder; }

class DefaultBrowserProxy : public ::testing::TestWithParam<DefaultProxyCase>
{
};

// Every case sets the same http_proxy. Only the case whose default browser is a Firefox with its
// own setting expects that setting; the rest fall back to the system proxy. GetIEProxy is expected
// to ignore the browser entirely.
TEST_P(DefaultBrowserProxy, FirefoxOwnElseSystem)
{
    const DefaultProxyCase &c = GetParam();
    BrowserEnvironment environment = tree(fixture(QStringLiteral("xdg/") + QLatin1String(c.folder)));
    environment.env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://system.example.org:8080/"));
    EXPECT_EQ(GetDefaultBrowserProxy(environment), QString::fromUtf8(c.expected));
    EXPECT_EQ(GetIEProxy(environment), QStringLiteral("system.example.org:8080"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultBrowserProxy,
    ::testing::Values(DefaultProxyCase{"user-overrides-system", "ff.example.org:3128"},
                      DefaultProxyCase{"system-config", "system.example.org:8080"},
                      DefaultProxyCase{"distribution", "system.example.org:8080"},
                      DefaultProxyCase{"other", "system.example.org:8080"},
                      DefaultProxyCase{"none", "system.example.org:8080"}),
    [](const auto &info) { return caseName(info.param.folder); });

TEST(DefaultBrowserProxyOpera, OperaUsesTheSystemProxy)
{
    // The empty home leaves no browser file to read. HTTPS_PROXY alone, given without a scheme,
    // must come back unchanged.
    BrowserEnvironment environment = homeOnly(QString());
    environment.env.insert(QStringLiteral("HTTPS_PROXY"), QStringLiteral("proxy:3128"));
    EXPECT_EQ(GetOperaProxy(environment), QStringLiteral("proxy:3128"));
}

// ---- the system proxy --------------------------------------------------------------------------

struct EnvCase
{
    // Name and value pairs inserted into environment.env in the order listed, with the expected
    // GetIEProxy result.
    std::vector<std::pair<const char *, const char *>> variables;
    const char *expected;
};
// Prints "no variables" for the empty list, otherwise comma-separated name=value pairs with each
// value passed through testsupport::Quoted.
void PrintTo(const EnvCase &c, std::ostream *os)
{
    if (c.variables.empty())
        *os << "no variables";
    for (std::size_t i = 0; i < c.variables.size(); ++i)
        *os << (i ? ", " : "") << c.variables[i].first << '=' << testsupport::Quoted(c.variables[i].second);
}

class SystemProxy : public ::testing::TestWithParam<EnvCase>
{
};

TEST_P(SystemProxy, FromEnvironment)
{
    // The empty home means no file can supply a proxy. The variables go into environment.env
    // rather than the process environment, so one case cannot leak into the next.
    BrowserEnvironment environment = homeOnly(QString());
    for (const auto &[name, value] : GetParam().variables)
        environment.env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    EXPECT_EQ(GetIEProxy(environment), QString::fromUtf8(GetParam().expected));
}

// User info up to the last '@' is dropped ("user:p@ss@proxy:3128" gives proxy:3128), along with
// the scheme, path, query and fragment. Bracketed IPv6 hosts and non-ASCII hosts are kept. An
// empty host, a socks5 scheme or any control character anywhere in the value gives an empty
// result.
INSTANTIATE_TEST_SUITE_P(
    Forms, SystemProxy,
    ::testing::Values(EnvCase{{{"http_proxy", "http://user:pw@proxy:3128/"}}, "proxy:3128"},
                      EnvCase{{{"http_proxy", "proxy:8080"}}, "proxy:8080"},
                      EnvCase{{{"http_proxy", ""}}, ""},
                      EnvCase{{}, ""},
                      EnvCase{{{"http_proxy", "  proxy:8080  "}}, "proxy:8080"},
                      EnvCase{{{"http_proxy", "http://proxy.example.org"}}, "proxy.example.org"},
                      EnvCase{{{"http_proxy", "HTTP://Proxy:1/"}}, "Proxy:1"},
                      EnvCase{{{"http_proxy", "https://proxy:443/path?x=1#y"}}, "proxy:443"},
                      EnvCase{{{"http_proxy", "http://user:p@ss@proxy:3128"}}, "proxy:3128"},
                      EnvCase{{{"http_proxy", "user@proxy:3128"}}, "proxy:3128"},
                      EnvCase{{{"http_proxy", "http://[::1]:3128/"}}, "[::1]:3128"},
                      EnvCase{{{"http_proxy", "http://:3128/"}}, ""},
                      // Not an HTTP proxy; host:port could only name one.
                      EnvCase{{{"http_proxy", "socks5://proxy:1080"}}, ""},
                      // Line breaks and other control characters never reach a proxy setting.
                      EnvCase{{{"http_proxy", "http://proxy:3128\r\nX-Forwarded-For: 1.2.3.4"}}, ""},
                      EnvCase{{{"http_proxy", "proxy\n.evil:3128"}}, ""},
                      EnvCase{{{"http_proxy", "proxy:31\x1b[2J28"}}, ""},
                      EnvCase{{{"http_proxy", "pro\txy:3128"}}, ""},
                      EnvCase{{{"http_proxy", "proxy\xc2\x85:3128"}}, ""},
                      EnvCase{{{"http_proxy", "proxy\xe2\x80\xa8" "evil:3128"}}, ""},
                      EnvCase{{{"http_proxy", "прокси.рф:3128"}}, "прокси.рф:3128"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// The lookup order is http_proxy, HTTP_PROXY, https_proxy, then HTTPS_PROXY. A blank value is
// skipped ("   " falls through to d:4), but an unusable one such as socks5 ends the search with an
// empty result. no_proxy and ftp_proxy alone give nothing.
INSTANTIATE_TEST_SUITE_P(
    Precedence, SystemProxy,
    ::testing::Values(EnvCase{{{"http_proxy", "a:1"}, {"HTTP_PROXY", "b:2"}, {"https_proxy", "c:3"}}, "a:1"},
                      EnvCase{{{"HTTP_PROXY", "b:2"}, {"https_proxy", "c:3"}}, "b:2"},
                      EnvCase{{{"https_proxy", "c:3"}, {"HTTPS_PROXY", "d:4"}}, "c:3"},
                      EnvCase{{{"HTTPS_PROXY", "http://d:4/"}}, "d:4"},
                      EnvCase{{{"http_proxy", "   "}, {"HTTPS_PROXY", "d:4"}}, "d:4"},
                      EnvCase{{{"http_proxy", "socks5://x:1"}, {"HTTPS_PROXY", "d:4"}}, ""},
                      EnvCase{{{"no_proxy", "localhost"}, {"ftp_proxy", "f:21"}}, ""}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- folders and names -------------------------------------------------------------------------

TEST(Folders, AppDataFolder)
{
    // The default is <home>/.config. An absolute XDG_CONFIG_HOME replaces it without its trailing
    // slash, while a relative one is ignored and the default returns.
    BrowserEnvironment environment = homeOnly(QStringLiteral("/home/trader"));
    EXPECT_EQ(GetAppDataFolder(environment), QStringLiteral("/home/trader/.config"));
    environment.env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/data/config/"));
    EXPECT_EQ(GetAppDataFolder(environment), QStringLiteral("/data/config"));
    environment.env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative/config"));
    EXPECT_EQ(GetAppDataFolder(environment), QStringLiteral("/home/trader/.config"));
}

TEST(Folders, TempFileNameIsUniqueAndLeavesNoFile)
{
    // Two calls in a row must give different names. Both are built in the temp folder as
    // TMP…<ext>, and neither file may be left on disk.
    const QString first = GetTempFileNameWithExt(QStringLiteral(".htm"));
    const QString second = GetTempFileNameWithExt(QStringLiteral(".htm"));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    const QFileInfo info(first);
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("TMP")));
    EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".htm")));
    EXPECT_FALSE(info.exists());
}

TEST(Folders, ModulePath)
{
    EXPECT_EQ(GetModulePath(true), QCoreApplication::applicationFilePath());
    // With false, only the bare name is returned, so this check depends on the test binary being
    // named test_browserproxy.
    EXPECT_EQ(GetModulePath(false), QStringLiteral("test_browserproxy"));
}

TEST(Folders, WorkAreaIsThePrimaryScreens)
{
    // Asserting first stops a run without a primary screen before the pointer is dereferenced on
    // the next line.
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(GetWorkArea(), QGuiApplication::primaryScreen()->availableGeometry());
}

} // namespace
