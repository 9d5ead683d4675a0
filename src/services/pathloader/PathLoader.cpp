/*
 * Picks the service's address list, runs the connection dialog with it and turns the service's
 * answer into the loader's results. The list comes from the build settings or, for plCustom, from
 * the caller's own list. The answer's menu text is split into lines, and the user picks one when
 * there are several. The chosen connection's caption and URLs then become MenuCaption, Paths and
 * BasePath. Execute clears all four result fields first, so a run that returns false leaves them
 * empty.
 */
#include "services/pathloader/PathLoader.h"

#include "services/pathloader/MenuForm.h"
#include "services/pathloader/PathLoaderText.h"

#include "Exception.h"

#include <algorithm>

// Build settings (see README): the service roots, separated by blanks.
#ifndef ZT_PATHLOADER_URLS
#define ZT_PATHLOADER_URLS "https://paths.kvra.example/scripts/PathLoaderSrv.dll https://192.0.2.10/scripts/PathLoaderSrv.dll"
#endif
#ifndef ZT_PATHLOADER_LOCAL_URLS
#define ZT_PATHLOADER_LOCAL_URLS "http://paths.test.kvra.example/scripts/PathLoaderSrv.dll"
#endif

namespace {

QStringList settingList(const char *value)
{
    // Blanks separate the entries, and a run of blanks gives no empty entry, so "a  b" yields two
    // addresses.
    return QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool allBlank(const QStringList &lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const QString &l) { return l.trimmed().isEmpty(); });
}

} // namespace

TPathLoader::TPathLoader(QObject *AOwner) : QObject(AOwner), FPathLoaderURL(BuiltInURLs())
{
}

QStringList TPathLoader::BuiltInURLs()
{
    return settingList(ZT_PATHLOADER_URLS);
}

QStringList TPathLoader::LocalURLs()
{
    return settingList(ZT_PATHLOADER_LOCAL_URLS);
}

QString TPathLoader::AddressText() const
{
    QStringList lines;
    switch (FPathLoaderURLType) {
    case plLocal:
        lines = LocalURLs();
        break;
    case plCustom:
        // A list of nothing but blank lines is as empty as no list.
        lines = allBlank(FPathLoaderURL) ? BuiltInURLs() : FPathLoaderURL;
        break;
    case plDefault:
    default:
        lines = BuiltInURLs();
        break;
    }
    // The dialog splits this text back into lines with SplitTextLines, so CRLF joins keep one
    // address per line.
    return lines.join(QStringLiteral("\r\n"));
}

bool TPathLoader::Execute()
{
    FPaths.clear();
    FMenuCaption.clear();
    FBasePath.clear();
    FErrorMessage.clear();

    QString menu;
    QString paths;
    if (!ShowPathLoaderConnection(FCaption, AddressText(), FConnectionDelay, FSoftwareID, FMenuID, FAllowSetProxy,
                                  FProxy, FProxyUserName, FProxyPassword, menu, paths, FErrorMessage, FEnvironment))
        return false;

    const QStringList menuLines = SplitTextLines(menu);
    // With one menu line, or none, no menu is shown and index 0 is used. With none, the range
    // check below then fails, so an answer without menu lines ends like a closed menu: Execute
    // returns false with an empty ErrorMessage.
    const int index = menuLines.size() > 1 ? ShowPathLoaderMenu(FCaption, JoinTextLines(menuLines)) : 0;
    if (index < 0 || index >= menuLines.size())
        return false;

    TConnectionChoice choice = ChooseConnection(menuLines, paths, index);
    FMenuCaption = choice.Caption;
    FPaths = std::move(choice.URLs);
    FBasePath = FPaths.first();
    return true;
}
