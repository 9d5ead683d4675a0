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
    const QByteArray digest = QCryptographicHash::hash(*bytes, QCryptographicHash::Md5);
    Secrets::Wipe(*bytes);
    return QString::fromLatin1(digest.toHex().toUpper());
}
