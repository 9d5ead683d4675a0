#include "services/login/PasswordDigest.h"

#include "Exception.h"
#include "crypto/Secrets.h"

#include <QCryptographicHash>
#include <QStringEncoder>

namespace {

QByteArray ansiBytes(const QString &text)
{
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) // a Qt built without ICU: every digest would be wrong
        throw Exception(QStringLiteral("Кодировка Windows-1251 недоступна: пароль не может быть передан."));
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError())
        return bytes;
    // The converter marks what it cannot map with its own substitute; redo it one character at a
    // time so that each such character becomes "?" (a surrogate pair is one character).
    Secrets::Wipe(bytes);
    bytes.reserve(text.size() + 1); // one byte a character: the buffer never moves
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        QStringEncoder one("windows-1251", QStringConverter::Flag::Stateless);
        QByteArray b = one.encode(QStringView(text).mid(i, n));
        bytes += one.hasError() ? QByteArray("?") : b;
        Secrets::Wipe(b);
        i += n;
    }
    return bytes;
}

} // namespace

QString PasswordDigest(const QString &Password)
{
    QByteArray bytes = ansiBytes(Password);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    Secrets::Wipe(bytes);
    return QString::fromLatin1(digest.toHex().toUpper());
}
