#pragma once

#include <QString>
#include <QStringList>

// Splits a text into lines as a string list's Text does: at CR LF, LF or CR; a final line break
// ends the last line rather than starting an empty one; an empty text has no lines.
QStringList SplitTextLines(const QString &text);
