#pragma once

#include <QString>
#include <QStringList>

// Splits a text into lines as a string list's Text does: at CR LF, LF or CR; a final line break
// ends the last line rather than starting an empty one; an empty text has no lines.
QStringList SplitTextLines(const QString &text);

// The inverse of SplitTextLines: every line followed by CR LF, as a string list's Text writes it,
// so that an empty last line survives the way back.
QString JoinTextLines(const QStringList &lines);

// The connection chosen from the service's answer: its menu line and its addresses.
struct TConnectionChoice
{
    QString Caption;
    QStringList URLs; // the line's TAB-separated addresses, the first of them not blank
};

// The connection at `index` of menuLines (0 <= index < size), with the addresses of the same line
// of `paths` (LF-separated lines of TAB-separated addresses). Raises Exception, naming the
// connection, when the service gave no line for it or a line whose first address is blank.
TConnectionChoice ChooseConnection(const QStringList &menuLines, const QString &paths, int index);
