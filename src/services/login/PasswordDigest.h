#pragma once

#include <QString>

// The password as the sign-in service expects it: the MD5 digest of the password's Windows-1251
// bytes, as 32 upper-case hexadecimal digits. A character that Windows-1251 lacks becomes "?",
// as the Windows conversion to the ANSI code page makes it. The caller trims the password first.
// Throws Exception when the system has no Windows-1251 converter.
QString PasswordDigest(const QString &Password);
