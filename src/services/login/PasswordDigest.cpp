#include "services/login/PasswordDigest.h"

#include "Exception.h"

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
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        QStringEncoder one("windows-1251", QStringConverter::Flag::Stateless);
        const QByteArray b = one.encode(QStringView(text).mid(i, n));
        bytes += one.hasError() ? QByteArray("?") : b;
        i += n;
    }
    return bytes;
}

} // namespace

QString PasswordDigest(const QString &Password)
{
    return QString::fromLatin1(QCryptographicHash::hash(ansiBytes(Password), QCryptographicHash::Md5).toHex().toUpper());
}
