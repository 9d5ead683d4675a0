// The external updater's ten arguments, the proxy split and the download-link check.
#include "services/update/NfUpdate.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// proxy is the setting text; host and port are what SplitProxy must produce from it.
struct SplitCase
{
    const char *proxy;
    const char *host;
    int port;
};
// A test's listing names the case, not its bytes.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << testsupport::Quoted(c.proxy); }

class SplitProxyTable : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitProxyTable, HostAndPort)
{
    const SplitCase &c = GetParam();
    // Starts from a non-empty host and port -1, so every case proves that both outputs are
    // overwritten, even for empty input.
    QString host = QStringLiteral("unchanged");
    int port = -1;
    SplitProxy(QString::fromUtf8(c.proxy), host, port);
    EXPECT_EQ(host, QString::fromUtf8(c.host));
    EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Proxy, SplitProxyTable,
                         ::testing::Values(SplitCase{"proxy.local:3128", "proxy.local", 3128},
                                           SplitCase{"", "", 0},
                                           // A setting without a colon is all host, not dropped.
                                           SplitCase{"proxy.local", "proxy.local", 0},
                                           SplitCase{"proxy.local:", "proxy.local", 0},
                                           SplitCase{"proxy.local:http", "proxy.local", 0},
                                           SplitCase{"10.0.0.1:8080:9", "10.0.0.1", 0},
                                           SplitCase{":8080", "", 8080}));

struct ArgsCase
{
    const char *name;
    // expected is the full ten-string argument list UpdaterArguments must produce for params.
    TUpdaterParams params;
    QStringList expected;
};
// A test's listing names the case, not its bytes.
void PrintTo(const ArgsCase &c, std::ostream *os) { *os << c.name; }

class UpdaterArgumentsTable : public ::testing::TestWithParam<ArgsCase>
{
};

TEST_P(UpdaterArgumentsTable, TenArgumentsInTheUpdatersOrder)
{
    const QStringList args = UpdaterArguments(GetParam().params);
    // The count check fails on its own, so a missing or extra argument is reported before any
    // element-wise difference.
    ASSERT_EQ(args.size(), 10);
    EXPECT_EQ(args, GetParam().expected);
}

// Name, versions, a folder containing a space and a link with query characters and quotes are
// fixed; only proxy, user, password and language vary per case.
TUpdaterParams params(const char *proxy, const char *user, const char *pass, const char *lang = "ru")
{
    return {QStringLiteral("ZemoTrader"), QStringLiteral("1.0.0"), QStringLiteral("2.0.0"), QString::fromUtf8(proxy),
            QString::fromUtf8(user), QString::fromUtf8(pass), QStringLiteral("/opt/Zemo Trader/"),
            QStringLiteral("https://upd.example.invalid/zt.tar.gz?x=1&y=\"2\""), QString::fromUtf8(lang)};
}

// Builds the list in the order the updater takes it: name, two versions, proxy host, port, user,
// password, folder, link, language.
QStringList expected(const char *host, const char *port, const char *user, const char *pass, const char *lang = "ru")
{
    return {QStringLiteral("ZemoTrader"),
            QStringLiteral("1.0.0"),
            QStringLiteral("2.0.0"),
            QString::fromUtf8(host),
            QString::fromUtf8(port),
            QString::fromUtf8(user),
            QString::fromUtf8(pass),
            QStringLiteral("/opt/Zemo Trader/"),
            QStringLiteral("https://upd.example.invalid/zt.tar.gz?x=1&y=\"2\""),
            QString::fromUtf8(lang)};
}

// Empty host, user and password become a single blank, and a missing port becomes "0", so no
// position is ever empty. For example, NoProxy gives " ", "0", " ", " ". A password containing
// shell characters passes through unchanged as one argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UpdaterArgumentsTable,
    ::testing::Values(
        ArgsCase{"NoProxy", params("", "", ""), expected(" ", "0", " ", " ")},
        ArgsCase{"ProxyOnly", params("proxy.local:3128", "", ""), expected("proxy.local", "3128", " ", " ")},
        ArgsCase{"ProxyAndUser", params("proxy.local:3128", "ivanov", ""), expected("proxy.local", "3128", "ivanov", " ")},
        ArgsCase{"ProxyUserAndPassword", params("proxy.local:3128", "ivanov", "p@ss word;$(rm)"),
                 expected("proxy.local", "3128", "ivanov", "p@ss word;$(rm)")},
        ArgsCase{"ProxyWithoutPort", params("proxy.local", "", ""), expected("proxy.local", "0", " ", " ")},
        ArgsCase{"English", params("", "", "", "en"), expected(" ", "0", " ", " ", "en")}),
    [](const ::testing::TestParamInfo<ArgsCase> &info) { return std::string(info.param.name); });

struct UrlCase
{
    const char *url;
    bool accepted;
};
// Prints the link through testsupport::Quoted, so a case's name in the listing shows control and
// invisible characters readably.
void PrintTo(const UrlCase &c, std::ostream *os) { *os << testsupport::Quoted(c.url); }

class DownloadUrlTable : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(DownloadUrlTable, OnlyWebAddresses)
{
    // Streams the raw link on failure to show which case failed.
    EXPECT_EQ(IsAcceptableDownloadURL(QString::fromUtf8(GetParam().url)), GetParam().accepted) << GetParam().url;
}

// Only http and https links with a host pass; the scheme is matched case-insensitively, and
// surrounding blanks are tolerated. Other schemes, paths, a missing scheme or an empty host are
// refused, as are links holding a control character, tab, newline, no-break space, DEL or an
// invisible format or separator character anywhere.
INSTANTIATE_TEST_SUITE_P(Links, DownloadUrlTable,
                         ::testing::Values(UrlCase{"https://upd.example.invalid/zt.tar.gz", true},
                                           UrlCase{"http://10.1.2.3:8080/zt.tar.gz?v=2", true},
                                           UrlCase{"HTTPS://UPD.EXAMPLE.INVALID/ZT", true},
                                           UrlCase{"  https://upd.example.invalid/zt  ", true},
                                           UrlCase{"", false},
                                           UrlCase{"file:///tmp/zt.sh", false},
                                           UrlCase{"ftp://upd.example.invalid/zt.tar.gz", false},
                                           UrlCase{"javascript:alert(1)", false},
                                           UrlCase{"/tmp/zt.sh", false},
                                           UrlCase{"upd.example.invalid/zt.tar.gz", false},
                                           UrlCase{"https:///zt.tar.gz", false},
                                           UrlCase{"https://upd.example.invalid/z t\n--flag", false},
                                           UrlCase{"https://upd.example.invalid/setup.ta\u009e-x", false},
                                           UrlCase{"https://upd.example.invalid/setup.ta\u0085r", false},
                                           UrlCase{"https://upd.example.invalid/set\tup", false},
                                           UrlCase{"https://upd.example.invalid/set\u00a0up", false},
                                           UrlCase{"https://upd.example.invalid/setup\u007f", false},
                                           // Invisible format characters make a link read as another.
                                           UrlCase{"https://upd.example.invalid/set\u200bup", false},
                                           UrlCase{"https://upd.example.invalid/\u202egz.rat.pu", false},
                                           UrlCase{"https://upd.example.invalid/setup\ufeff", false},
                                           UrlCase{"https://upd\u00ad.example.invalid/setup", false},
                                           UrlCase{"https://upd.example.invalid/set\u2066up", false},
                                           UrlCase{"https://upd.example.invalid/set\U000E0041up", false},
                                           UrlCase{"https://upd.example.invalid/set\u2028up", false},
                                           // Visible letters beyond ASCII stay allowed.
                                           UrlCase{"https://upd.example.invalid/\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435", true},
                                           UrlCase{"https://upd.example.invalid/\U0001F600", true}));

} // namespace
