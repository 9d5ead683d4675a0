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

bool IsPlainLinkText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(c, text[++i]);
        switch (QChar::category(u)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
        if (QChar::isSpace(u))
            return false;
    }
    return true;
}

bool IsAcceptableDownloadURL(const QString &URL)
{
    // The link becomes one argument of the updater's command line: a control character (C0 or
    // C1) or a blank inside it could end or bend that argument, and QUrl lets some of them pass.
    // An invisible format character (zero width, a direction override, a byte order mark) cannot
    // split it, but makes it read as another link; half a surrogate pair is no character at all.
    const QString link = URL.trimmed();
    if (!IsPlainLinkText(link))
        return false;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
