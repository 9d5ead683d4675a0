/*
 * Converts between text and line lists the way a string list's Text does. It also picks one
 * connection out of the service's reply by matching a menu line with the same-numbered line of
 * paths.
 */
#include "services/pathloader/PathLoaderText.h"

#include "Exception.h"

QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Examples: "a\r\nb\n" gives {"a","b"} and "a\n\nb" gives {"a","","b"}. A CR followed by an LF
    // counts as one break because the LF is skipped.
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // Text after the last break becomes the final line; a trailing break adds no empty line.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QString JoinTextLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

TConnectionChoice ChooseConnection(const QStringList &menuLines, const QString &paths, int index)
{
    const QString caption = index >= 0 && index < menuLines.size() ? menuLines[index] : QString();
    // The service may answer fewer path lines than menu lines, or an empty one: that is its
    // fault, reported as such rather than as a list-index error.
    const QStringList pathLines = SplitTextLines(paths);
    // TABs become LFs so the same splitter cuts the line into addresses: "u1\tu2" gives
    // {"u1","u2"}, while "\tu2" gives a blank first address and the exception below.
    const QStringList urls = index >= 0 && index < pathLines.size()
                                 ? SplitTextLines(QString(pathLines[index]).replace(u'\t', u'\n'))
                                 : QStringList();
    // An index outside the menu also leaves the caption empty, so the message then names no
    // connection.
    if (urls.isEmpty() || urls.first().trimmed().isEmpty())
        throw Exception(QStringLiteral("Сервис подключений не передал адреса для подключения «%1». "
                                       "Обратитесь в службу технической поддержки.")
                            .arg(caption));
    return {caption, urls};
}
