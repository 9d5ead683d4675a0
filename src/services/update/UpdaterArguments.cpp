// The external updater's command line and the check of the link it is given: plain functions,
// without the component around them.

#include "services/update/NfUpdate.h"

#include <QUrl>

namespace {

QString orNone(const QString &value)
{
    return value.isEmpty() ? QStringLiteral(" ") : value;
}

} // namespace

void SplitProxy(const QString &Proxy, QString &Host, int &Port)
{
    const qsizetype colon = Proxy.indexOf(u':');
    if (colon < 0) {
        Host = Proxy;
        Port = 0;
        return;
    }
    Host = Proxy.left(colon);
    bool ok = false;
    const int port = Proxy.mid(colon + 1).trimmed().toInt(&ok);
    Port = ok ? port : 0;
}

QStringList UpdaterArguments(const TUpdaterParams &Params)
{
    QString host;
    int port = 0;
    SplitProxy(Params.ProxyServer, host, port);
    return {Params.ModuleName,
            Params.CurVersion,
            Params.ActVersion,
            orNone(host),
            QString::number(port),
            orNone(Params.ProxyUser),
            orNone(Params.ProxyPass),
            Params.InitialDir,
            Params.DownloadURL,
            Params.LanguageCode};
}

bool IsAcceptableDownloadURL(const QString &URL)
{
    // The link becomes one argument of the updater's command line: a control character (C0 or
    // C1) or a blank inside it could end or bend that argument, and QUrl lets some of them pass.
    const QString link = URL.trimmed();
    for (const QChar c : link) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSpace())
            return false;
    }
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
