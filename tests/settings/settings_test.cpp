/*
 * Checks how TAppSettings reads the program INI beside the executable and the per-user INI under
 * the configuration root. It covers folder and file names, fixed format values, version parsing,
 * which source supplies the proxy, and the transport options given to every SOAP client.
 * SettingsFixture lays out a temporary installation and builds settings with make(), optionally
 * with a version string. Three parameterised suites run tables of INI contents through the same
 * assertions, and each case is named in gtest output by its name field. An unreadable INI must
 * show exactly one error dialog and leave the defaults in place.
 */
#include "core/AppSettings.h"

#include "ini/IniFile.h"
#include "ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// Two 64-digit hex strings, the length of a SHA-256 digest, used as certificate pins in the
// transport cases.
const QString kHash1 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kHash2 = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");

// Creates the parent folders first, then truncates or creates the file with the given bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An installation in a temporary folder: app/ZemoTrader with its program INI, the user's
// configuration under config/, an in-memory secret store and scripted dialogs.
class SettingsFixture : public ::testing::Test
{
protected:
    // The executable path without an extension; the program INI is this path plus ".ini".
    QString exePath() const { return dir.filePath(QStringLiteral("app/ZemoTrader")); }
    QString programIni() const { return dir.filePath(QStringLiteral("app/ZemoTrader.ini")); }
    QString userIni() const { return dir.filePath(QStringLiteral("config/KVRA/ZemoTrader/ZemoTrader.ini")); }

    // The default version string is the first row of the version table, so the suites that pass no
    // version get a valid version number.
    TAppSettings make(const QString &version = QStringLiteral("1.11.0.0"))
    {
        TAppSettingsEnvironment env;
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = store;
        env.versionString = version;
        return TAppSettings(exePath(), env);
    }

    QTemporaryDir dir;
    std::shared_ptr<TMemorySecretStore> store = std::make_shared<TMemorySecretStore>();
    TScriptedDialogs dialogs;
};

TEST_F(SettingsFixture, FoldersNamesAndFixedValues)
{
    const TAppSettings s = make();
    // WorkFolder is the executable's folder with a trailing slash.
    EXPECT_EQ(s.WorkFolder(), dir.filePath(QStringLiteral("app")) + u'/');
    EXPECT_EQ(s.IniFileName(), programIni());
    EXPECT_EQ(s.UserIniFileName(), userIni());
    // Building the settings object creates the per-user folder, but the INI inside it is only
    // written by a save.
    EXPECT_TRUE(QFileInfo(QFileInfo(userIni()).absolutePath()).isDir()) << "per-user folder is created";
    EXPECT_FALSE(QFile::exists(userIni())) << "but no file is written";
    EXPECT_TRUE(s.TempFolderName().endsWith(u'/'));
    EXPECT_TRUE(s.MACAddress().isEmpty());
    // Refresh time, delta time and the empty caption and URL are fixed starting values, not read
    // from any INI.
    EXPECT_EQ(s.DataRefreshTime(), 15000);
    EXPECT_EQ(s.DeltaTime(), 0.0);
    EXPECT_TRUE(s.AppCaption().isEmpty());
    EXPECT_TRUE(s.ServerURL().isEmpty());

    // Fixed format settings: comma decimal point, dotted day-month-year dates and a space as
    // thousands separator.
    const TFormatSettings &f = s.FormatSettings();
    EXPECT_EQ(f.DecimalSeparator, u',');
    EXPECT_EQ(f.DateSeparator, u'.');
    EXPECT_EQ(f.ShortDateFormat, QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(f.ShortTimeFormat, QStringLiteral("h:mm"));
    EXPECT_EQ(f.LongTimeFormat, QStringLiteral("h:mm:ss"));
    EXPECT_EQ(f.ThousandSeparator, u' ');
    EXPECT_EQ(f.TimeSeparator, u':');
}

TEST_F(SettingsFixture, WindowsExecutableNameLosesItsExtension)
{
    TAppSettingsEnvironment env;
    env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
    env.secretStore = store;
    // A Windows executable name: ".exe" is dropped, so both INI names match those of the
    // extensionless path.
    const TAppSettings s(dir.filePath(QStringLiteral("app/ZemoTrader.exe")), env);
    EXPECT_EQ(s.IniFileName(), programIni());
    EXPECT_EQ(s.UserIniFileName(), userIni());
}

struct VersionCase
{
    const char *text;
    int number;
};

// Prints only the version text, so gtest output names the case by it.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.text; }

class SettingsVersion : public SettingsFixture, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(SettingsVersion, MajorTimesHundredPlusMinor)
{
    // The version is passed as Latin-1 text and must come back unchanged from VersionString().
    const TAppSettings s = make(QString::fromLatin1(GetParam().text));
    EXPECT_EQ(s.VersionString(), QString::fromLatin1(GetParam().text));
    EXPECT_EQ(s.Version(), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsVersion,
                         ::testing::Values(VersionCase{"1.11.0.0", 111}, VersionCase{"2.5.1", 205},
                                           VersionCase{"1.0.0", 100}, VersionCase{"2.5", 0},
                                           VersionCase{"x.1.0", 0}, VersionCase{"3", 0}));

TEST_F(SettingsFixture, BuildVersionWhenNoneIsGiven)
{
    // With an empty version, the build's own version is used: three dot-separated parts and a
    // positive number.
    const TAppSettings s = make(QString());
    EXPECT_FALSE(s.VersionString().isEmpty());
    EXPECT_EQ(s.VersionString().count(u'.'), 2) << s.VersionString().toStdString();
    EXPECT_GT(s.Version(), 0);
}

TEST_F(SettingsFixture, NoProgramIniMeansDefaultsAndNoPerUserFile)
{
    // A per-user INI and a stored password are planted but must be ignored.
    writeFile(userIni(), "[Proxy]\nProxyServer=user:1\nProxyUser=u\n");
    store->secrets.insert(TAppSettings::ProxyPasswordKey(), QStringLiteral("secret"));
    const TAppSettings s = make();
    EXPECT_FALSE(s.PathAllowSetProxy());
    EXPECT_TRUE(s.PathMenuID().isEmpty());
    EXPECT_TRUE(s.PathURL().isEmpty());
    EXPECT_EQ(s.PathURLType(), 0);
    EXPECT_TRUE(s.ProxyServer().isEmpty());
    EXPECT_TRUE(s.ProxyUser().isEmpty());
    EXPECT_TRUE(s.ProxyPassword().isEmpty());
    EXPECT_TRUE(s.Place().isEmpty());
    // Zero store calls shows that the per-user settings were never read when the program INI is
    // absent.
    EXPECT_EQ(store->calls, 0) << "the per-user settings are not read";
    EXPECT_TRUE(dialogs.shown().empty());
}

struct ProgramIniCase
{
    const char *name;
    QByteArray programIni;
    // An empty userIni means no per-user file is written for the case.
    QByteArray userIni; // empty: none
    QString userPassword; // in the secret store; empty: none
    bool allowSetProxy;
    QString menuID;
    int urlType;
    QString url;
    QString proxyServer;
    QString proxyUser;
    QString proxyPassword;
    QString place;
    // Whether the per-user settings, and so the secret store, are consulted; checked through
    // store->calls.
    bool userSettingsRead;
};

void PrintTo(const ProgramIniCase &c, std::ostream *os) { *os << c.name; }

class SettingsProgramIni : public SettingsFixture, public ::testing::WithParamInterface<ProgramIniCase>
{
};

TEST_P(SettingsProgramIni, ReadsAsDescribed)
{
    const ProgramIniCase &c = GetParam();
    writeFile(programIni(), c.programIni);
    // The per-user INI and the stored password are planted only when the case gives them.
    if (!c.userIni.isEmpty())
        writeFile(userIni(), c.userIni);
    if (!c.userPassword.isEmpty())
        store->secrets.insert(TAppSettings::ProxyPasswordKey(), c.userPassword);

    const TAppSettings s = make();
    EXPECT_EQ(s.PathAllowSetProxy(), c.allowSetProxy);
    EXPECT_EQ(s.PathMenuID(), c.menuID);
    EXPECT_EQ(s.PathURLType(), c.urlType);
    EXPECT_EQ(s.PathURL(), c.url);
    EXPECT_EQ(s.ProxyServer(), c.proxyServer);
    EXPECT_EQ(s.ProxyUser(), c.proxyUser);
    EXPECT_EQ(s.ProxyPassword(), c.proxyPassword);
    EXPECT_EQ(s.Place(), c.place);
    EXPECT_EQ(store->calls > 0, c.userSettingsRead);
    // No case may show a dialog; on failure the joined texts are printed.
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(u'\n').toStdString();
}

// Encodes a string as windows-1251 with Qt's encoder, to check that the program INI is read in
// that code page.
QByteArray cp1251(const QString &s)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(s);
}

// A per-user proxy that the cases below either use or must ignore.
const QByteArray kUserProxy = "[Proxy]\nProxyServer=user-proxy:3128\nProxyUser=ivanov\n";

// Rows: addresses are kept only for URL type 2; keys match in any letter case and surrounding
// quotes are stripped. AllowSetProxy=0 takes the whole proxy from the program file and leaves the
// store unused. A non-numeric AllowSetProxy or URL type falls back to the defaults (allowed, type
// 0). A windows-1251 Location with CR LF line ends is decoded, and an empty program file still
// leads to the per-user settings.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsProgramIni,
    ::testing::Values(
        ProgramIniCase{"custom_addresses",
                       "[PathLoader]\nMenuID=KVRA\nPathLoaderURLType=2\nPathLoaderURL=http://a/x.dll;http://b/x.dll\n",
                       {}, {}, true, "KVRA", 2, "http://a/x.dll;http://b/x.dll", {}, {}, {}, {}, true},
        ProgramIniCase{"addresses_ignored_unless_custom",
                       "[PathLoader]\nPathLoaderURLType=1\nPathLoaderURL=http://a\n", {}, {}, true, {}, 1, {}, {}, {},
                       {}, {}, true},
        ProgramIniCase{"quoted_address_list",
                       "[PathLoader]\npathloaderurltype=2\npathloaderurl=\"http://a;http://b\"\n", {}, {}, true, {}, 2,
                       "http://a;http://b", {}, {}, {}, {}, true},
        ProgramIniCase{"proxy_from_program_file_when_users_may_not_set_it",
                       "[PathLoader]\nAllowSetProxy=0\n[Proxy]\nProxyServer=corp:8080\nProxyUser=svc\nProxyPassword=pw\n",
                       kUserProxy, QStringLiteral("from-store"), false, {}, 0, {}, "corp:8080", "svc", "pw", {}, false},
        ProgramIniCase{"proxy_from_user_file_by_default", "[Global]\nLocation=Минск\n", kUserProxy,
                       QStringLiteral("from-store"), true, {}, 0, {}, "user-proxy:3128", "ivanov", "from-store",
                       QStringLiteral("Минск"), true},
        ProgramIniCase{"allow_set_proxy_not_a_number_is_default", "[PathLoader]\nAllowSetProxy=yes\n[Proxy]\nProxyServer=corp:1\n",
                       kUserProxy, {}, true, {}, 0, {}, "user-proxy:3128", "ivanov", {}, {}, true},
        ProgramIniCase{"url_type_not_a_number_is_default", "[PathLoader]\nPathLoaderURLType=two\nPathLoaderURL=http://a\n",
                       {}, {}, true, {}, 0, {}, {}, {}, {}, {}, true},
        ProgramIniCase{"cp1251_location", cp1251(QStringLiteral("[Global]\r\nLocation=Брест, склад №2\r\n")), {}, {}, true,
                       {}, 0, {}, {}, {}, {}, QStringLiteral("Брест, склад №2"), true},
        ProgramIniCase{"empty_program_file", "", {}, {}, true, {}, 0, {}, {}, {}, {}, {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsFixture, UnreadableProgramIniIsShownAndDefaultsStay)
{
    // A folder at the program INI's path cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(programIni())); // a folder where the file should be
    const TAppSettings s = make();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(QStringLiteral("Не удалось прочитать файл настроек")));
    EXPECT_FALSE(s.PathAllowSetProxy());
    // After the error the defaults stay: proxy setting not allowed and a 30-second connect
    // time-out.
    EXPECT_EQ(s.ConnectTimeout(), 30);
}

TEST_F(SettingsFixture, UnreadableUserIniCostsOnlyTheProxy)
{
    writeFile(programIni(), "[Global]\nLocation=Гомель\n[Network]\nConnectTimeout=7\n");
    // A folder at the per-user INI path: one dialog, while program values such as Location and
    // ConnectTimeout are still read.
    ASSERT_TRUE(QDir().mkpath(userIni()));
    const TAppSettings s = make();
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(s.Place(), QStringLiteral("Гомель"));
    EXPECT_EQ(s.ConnectTimeout(), 7);
    EXPECT_TRUE(s.ProxyServer().isEmpty());
}

struct TransportCase
{
    const char *name;
    QByteArray programIni; // empty: no program INI
    QString proxyPassword;  // in the secret store
    QString proxy;
    QString proxyUser;
    // The "@" in the expected CA file is replaced by the temporary folder before comparison.
    QString caFile; // "@" stands for the temporary folder
    QStringList pins;
    bool allowInvalid;
    int connectTimeout;
    int idleTimeout;
};

void PrintTo(const TransportCase &c, std::ostream *os) { *os << c.name; }

class SettingsTransport : public SettingsFixture, public ::testing::WithParamInterface<TransportCase>
{
};

TEST_P(SettingsTransport, OptionsForEverySoapClient)
{
    const TransportCase &c = GetParam();
    if (!c.programIni.isEmpty())
        writeFile(programIni(), c.programIni);
    // Every case gets the same per-user proxy and stored password; whether they appear depends on
    // the program INI.
    writeFile(userIni(), "[Proxy]\nProxyServer=proxy.local:3128\nProxyUser=petrov\n");
    store->secrets.insert(TAppSettings::ProxyPasswordKey(), QStringLiteral("s3cret"));

    const TTransportOptions o = make().TransportOptions();
    EXPECT_EQ(o.proxy, c.proxy);
    EXPECT_EQ(o.proxyUser, c.proxyUser);
    EXPECT_EQ(o.proxyPassword, c.proxyPassword);
    // A relative CAFile is resolved against the executable's folder, so the expected value is
    // built from the temporary path.
    EXPECT_EQ(o.caFile, QString(c.caFile).replace(u'@', dir.path()));
    EXPECT_EQ(o.pinnedSHA256, c.pins);
    EXPECT_EQ(o.allowInvalidCertificates, c.allowInvalid);
    EXPECT_EQ(o.connectTimeoutSec, c.connectTimeout);
    EXPECT_EQ(o.idleTimeoutSec, c.idleTimeout);
}

// Rows: with no program INI there is no proxy and the time-outs are 30 and 60. Pins are
// lower-cased, colon-separated hex is joined, and blank, non-hex or short entries are dropped.
// Time-outs of zero or below fall back, a non-numeric AllowInvalidCertificates counts as false,
// and a program-file proxy server is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTransport,
    ::testing::Values(
        TransportCase{"no_program_ini", {}, {}, {}, {}, {}, {}, false, 30, 60},
        TransportCase{"defaults", "[Global]\n", QStringLiteral("s3cret"), "proxy.local:3128", "petrov", {}, {}, false, 30,
                      60},
        TransportCase{"all_set",
                      "[Network]\nConnectTimeout=5\nIdleTimeout=120\n[TLS]\nCAFile=certs/exchange.pem\n"
                      "PinnedSHA256=" + kHash1.toLatin1() + ";" + kHash2.toUpper().toLatin1() + "\nAllowInvalidCertificates=1\n",
                      QStringLiteral("s3cret"), "proxy.local:3128", "petrov", "@/app/certs/exchange.pem",
                      {kHash1, kHash2}, true, 5, 120},
        TransportCase{"absolute_ca_and_colon_pins",
                      "[TLS]\nCAFile=/etc/ssl/x.pem\nPinnedSHA256= 01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:"
                      "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF ; ;not-a-hash;abcd\n",
                      QStringLiteral("s3cret"), "proxy.local:3128", "petrov", "/etc/ssl/x.pem", {kHash1}, false, 30, 60},
        TransportCase{"bad_timeouts_fall_back",
                      "[Network]\nConnectTimeout=0\nIdleTimeout=-3\n[TLS]\nAllowInvalidCertificates=maybe\n",
                      QStringLiteral("s3cret"), "proxy.local:3128", "petrov", {}, {}, false, 30, 60},
        TransportCase{"program_proxy",
                      "[PathLoader]\nAllowSetProxy=0\n[Proxy]\nProxyServer= gw:8080 \nProxyUser=svc\nProxyPassword=p\n",
                      QStringLiteral("p"), "gw:8080", "svc", {}, {}, false, 30, 60}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsFixture, CopyHasEveryValue)
{
    writeFile(programIni(), "[PathLoader]\nMenuID=KVRA\n[Global]\nLocation=x\n");
    TAppSettings s = make();
    s.setServerURL(QStringLiteral("http://h/soap/IZemoServer"));
    s.setDeltaTime(0.5);
    // The copy must carry values read from the INI and values set after construction, such as
    // ServerURL and DeltaTime.
    const TAppSettings copy(s);
    EXPECT_EQ(copy.PathMenuID(), QStringLiteral("KVRA"));
    EXPECT_EQ(copy.Place(), QStringLiteral("x"));
    EXPECT_EQ(copy.ServerURL(), s.ServerURL());
    EXPECT_EQ(copy.DeltaTime(), 0.5);
    EXPECT_EQ(copy.UserIniFileName(), s.UserIniFileName());
}

} // namespace
