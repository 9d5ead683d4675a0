/*
 * Gives the build's version only when the path resolves to the running program's own file;
 * otherwise, or without ZT_VERSION, empty.
 */
#include "services/update/FileVersion.h"

#include <QCoreApplication>
#include <QFileInfo>

QString GetFileVersion(const QString &fileName)
{
#ifdef ZT_VERSION
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString asked = QFileInfo(fileName).canonicalFilePath();
    if (!own.isEmpty() && own == asked)
        return QStringLiteral(ZT_VERSION);
#else
    Q_UNUSED(fileName);
#endif
    return QString();
}
