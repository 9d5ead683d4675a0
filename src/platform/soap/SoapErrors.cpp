#include "soap/SoapErrors.h"

QString TransportMessageText(int code, const QString &message)
{
    // Only the transport's own English texts are translated; they all start with "The " or "A ".
    const bool ours = message.startsWith(QLatin1String("The ")) || message.startsWith(QLatin1String("A ")) ||
                      message.startsWith(QLatin1String("An "));
    if (!ours)
        return message;
    const QString lower = message.toLower();
    switch (code) {
    case 12002: return QStringLiteral("Время ожидания операции истекло");
    case 12005: return QStringLiteral("Неверный адрес сервера");
    case 12007: return QStringLiteral("Не удается разрешить имя или адрес сервера");
    case 12029: return QStringLiteral("Невозможно установить соединение с сервером");
    case 12031:
        return lower.contains(QLatin1String("cancelled")) ? QStringLiteral("Операция отменена")
                                                          : QStringLiteral("Соединение с сервером было сброшено");
    case 12037: return QStringLiteral("Срок действия сертификата сервера истек или еще не начался");
    case 12038: return QStringLiteral("Имя сервера в сертификате не совпадает с адресом сервера");
    case 12045: return QStringLiteral("Сертификат сервера выдан недоверенным центром сертификации");
    case 12152: return QStringLiteral("Сервер вернул недопустимый или нераспознанный ответ");
    case 12157: return QStringLiteral("Ошибка защищенного соединения с сервером");
    default: return message;
    }
}
