// The browser proxy import on the user's own files and settings: a Firefox prefs.js (any text,
// then the manual proxy's host and port entries) and the http_proxy setting (0x01-separated:
// prefs text, host, port, http_proxy value). Oracles: no proxy ever holds a line break, NUL or
// other control character; a host and port written plainly read back as written.

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "services/pathloader/BrowserProxy.h"

#include <cstdint>

namespace {

bool controlFree(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

// A value the prefs entry carries unchanged: no quote, no entry end, nothing that starts another
// proxy entry.
bool plainPrefsValue(const QString &text)
{
    return controlFree(text) && !text.contains(u'"') && !text.contains(QStringLiteral(");"))
           && !text.contains(QStringLiteral("user_pref(\"network.proxy.http"));
}

// Letters, digits, dots and dashes: a host name or port as any tool writes it.
bool hostLike(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-'))
            return false;
    }
    return true;
}

void checkPrefs(const QString &text, const QString &host, const QString &port)
{
    const QString prefs = QStringLiteral("user_pref(\"network.proxy.type\", 1);\n") + text
                          + QStringLiteral("\nuser_pref(\"network.proxy.http\", \"") + host
                          + QStringLiteral("\");\nuser_pref(\"network.proxy.http_port\", ") + port
                          + QStringLiteral(");\n");
    const QString proxy = FirefoxProxyFromPrefs(prefs.toUtf8());
    FUZZ_CHECK(controlFree(proxy));
    FUZZ_CHECK(!proxy.startsWith(u':'));
    if (!text.contains(QStringLiteral("user_pref(\"network.proxy.http")) && plainPrefsValue(host)
        && plainPrefsValue(port) && !host.trimmed().isEmpty()) {
        // A host that is only a port (":3128") names no proxy.
        const QString expected = host.trimmed().startsWith(u':')  ? QString()
                                 : port.trimmed().isEmpty()       ? host.trimmed()
                                                                  : host.trimmed() + u':' + port.trimmed();
        FUZZ_CHECK(proxy == expected);
    }
    // The raw text alone, as a whole file.
    FUZZ_CHECK(controlFree(FirefoxProxyFromPrefs(text.toUtf8())));
}

void checkEnvironment(const QString &value, const QString &host, const QString &port)
{
    BrowserEnvironment environment;
    environment.env.insert(QStringLiteral("http_proxy"), value);
    const QString proxy = GetIEProxy(environment);
    FUZZ_CHECK(controlFree(proxy));
    FUZZ_CHECK(!proxy.startsWith(u':'));
    if (hostLike(host) && hostLike(port)) {
        environment.env.insert(QStringLiteral("http_proxy"),
                               QStringLiteral("http://user:secret@") + host + u':' + port + QStringLiteral("/"));
        FUZZ_CHECK(GetIEProxy(environment) == host + u':' + port);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput in = fuzzInput(data, size, 4);
    checkPrefs(in.parts[0], in.parts[1], in.parts[2]);
    checkEnvironment(in.parts[3], in.parts[1], in.parts[2]);
    return 0;
}
