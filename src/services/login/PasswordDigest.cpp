#include "services/login/PasswordDigest.h"

#include "Exception.h"
#include "crypto/Secrets.h"
#include "text/Windows1251.h"

#include <QCryptographicHash>

QString PasswordDigest(const QString &Password)
{
    std::optional<QByteArray> bytes = ToWindows1251(Password);
    if (!bytes) // a Qt built without ICU: every digest would be wrong
        throw Exception(QStringLiteral("Кодировка Windows-1251 недоступна: пароль не может быть передан."));
    QByteArray digest = QCryptographicHash::hash(*bytes, QCryptographicHash::Md5);
    Secrets::Wipe(*bytes);
    // The service takes the digest in place of the password: no copy of it is left in memory
    // given back, neither the bytes nor their hexadecimal text.
    QByteArray hex = digest.toHex();
    Secrets::Wipe(digest);
    QString text(hex.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < hex.size(); ++i)
        text[i] = QLatin1Char(hex[i] >= 'a' && hex[i] <= 'f' ? char(hex[i] - 'a' + 'A') : hex[i]);
    Secrets::Wipe(hex);
    return text;
}
