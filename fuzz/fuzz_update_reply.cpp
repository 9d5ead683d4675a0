// The update service's replies on any bytes, read as the answer of both operations the client
// calls: CheckVersionNew (its strErrMsg is the current version, or with a proxy text from the
// same reply) and GetDownloadLinkNew (the link). Oracles: a link the updater is given is an
// absolute http(s) address with a host and no invisible character, never an option or more than
// one argument; the updater always gets its ten arguments, each in its place.

#include "FuzzCheck.h"

#include "services/update/NfUpdate.h"
#include "services/update/UpdateSrvIntf.h"

#include "soap/SoapCodec.h"

#include "Exception.h"

#include <QUrl>

#include <cstdint>

namespace {

// No control, blank or invisible format character, read by whole code points (a lone surrogate
// half comes out of toUcs4 as the replacement character, so it is looked for on its own).
bool plainArgument(const QString &text)
{
    if (!QStringView(text).isValidUtf16())
        return false;
    for (const char32_t u : text.toUcs4()) {
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || QChar::isSpace(u))
            return false;
        if (QChar::category(u) == QChar::Other_Format)
            return false;
    }
    return true;
}

void checkLink(const QString &link)
{
    if (!IsAcceptableDownloadURL(link))
        return;
    const QString given = link.trimmed();
    FUZZ_CHECK(given.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
               || given.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
    FUZZ_CHECK(plainArgument(given));
    const QUrl url(given, QUrl::StrictMode);
    FUZZ_CHECK(url.isValid() && !url.isRelative() && !url.host().isEmpty());
}

void checkArguments(const QString &actVersion, const QString &proxy, const QString &link)
{
    const QStringList arguments =
        UpdaterArguments({QStringLiteral("ZemoTrader"), QStringLiteral("1.0.0.0"), actVersion, proxy, QString(),
                          QString(), QStringLiteral("/opt/zemotrader/"), link.trimmed(), QStringLiteral("ru")});
    FUZZ_CHECK(arguments.size() == 10);
    FUZZ_CHECK(arguments[0] == QLatin1String("ZemoTrader"));
    FUZZ_CHECK(arguments[2] == actVersion);
    FUZZ_CHECK(!arguments[3].isEmpty() && !arguments[5].isEmpty() && !arguments[6].isEmpty());
    bool number = false;
    arguments[4].toInt(&number);
    FUZZ_CHECK(number);
    FUZZ_CHECK(arguments[7] == QLatin1String("/opt/zemotrader/"));
    FUZZ_CHECK(arguments[8] == link.trimmed());
    FUZZ_CHECK(arguments[9] == QLatin1String("ru"));
    if (IsAcceptableDownloadURL(link))
        FUZZ_CHECK(!arguments[8].startsWith(u'-'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    static const TOperationDesc *check = FindIUpdateSrvOperation("CheckVersionNew");
    static const TOperationDesc *link = FindIUpdateSrvOperation("GetDownloadLinkNew");
    FUZZ_CHECK(check && link);

    QString version;
    int checkCode = 0;
    int checkResult = 0;
    try {
        const TArg result(&checkResult);
        soap::readReply(body, 200, *check, {QStringLiteral("{id}"), QStringLiteral("1.0.0.0"), &version, &checkCode},
                        nullptr, &result);
    } catch (const Exception &) {
    }

    QString message;
    int linkCode = 0;
    QString downloadLink;
    try {
        const TArg result(&downloadLink);
        soap::readReply(body, 200, *link, {QStringLiteral("{id}"), &message, &linkCode}, nullptr, &result);
    } catch (const Exception &) {
    }

    checkLink(downloadLink);
    checkLink(version);
    checkLink(message);
    checkArguments(version, message, downloadLink);
    return 0;
}
