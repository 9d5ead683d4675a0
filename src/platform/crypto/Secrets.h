#pragma once

// Wiping passwords and PINs out of memory once they have served. Qt's strings share their
// buffers between copies and a detaching write (fill, data()) would only wipe a fresh copy, so
// these overwrite the one shared buffer in place: every copy of a secret reads as zeros afterwards
// and is then emptied. Text that Qt keeps in read-only static data (literals) cannot be written;
// it is only dropped.

#include <QByteArray>
#include <QString>

#include <string>

class QLineEdit;

namespace Secrets {

void Wipe(QString &text) noexcept;
void Wipe(QByteArray &bytes) noexcept;
void Wipe(std::string &bytes) noexcept;

// A copy of `text` in a buffer of its own, so that wiping it touches no other string.
QString OwnCopy(const QString &text);

// Overwrites the line edit's text where the edit keeps it, then empties the edit.
void WipeLineEdit(QLineEdit *edit);

// Zeroes the stack below the caller (as deep as `bytes`), where a library that just handled a
// secret (an XML serializer's buffer, a converter's scratch) may have left a copy.
void ScrubStack(std::size_t bytes = 64 * 1024) noexcept;

} // namespace Secrets
