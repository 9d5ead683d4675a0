#pragma once

// Text in windows-1251, the code page of the Windows programs the exchange's services were written
// against (password digests, texts to sign): a character the code page has no code for becomes
// "?", as the Windows conversion writes it, and a surrogate pair is one such character.

#include <QByteArray>
#include <QStringView>

#include <optional>

// The text's bytes; nullopt when this Qt has no windows-1251 converter (one built without ICU).
// The text may be a password or a PIN: the copies made on the way are wiped.
std::optional<QByteArray> ToWindows1251(QStringView text);
