#include "soap/SoapErrors.h"

#include <algorithm>

QString TransportMessageText(int code, const QString &message)
{
    // An HTTP status: the transport's message is only the English reason phrase, so the text goes
    // by the number. A message already worded in Russian (by a service's own table) stays.
    const bool status = code >= 100 && code <= 599;
    if (status && std::any_of(message.begin(), message.end(), [](QChar c) { return c.unicode() > 0x7F; }))
        return message;
    switch (status ? code : 0) {
    case 400: return QStringLiteral("Плохой запрос");
    case 401: return QStringLiteral("Не авторизован");
    case 403: return QStringLiteral("Запрещено");
    case 404: return QStringLiteral("Ресурс не найден");
    case 407: return QStringLiteral("Необходима авторизация прокси");
    case 408: return QStringLiteral("Время ожидания истекло");
    case 500: return QStringLiteral("Внутренняя ошибка сервера");
    case 502: return QStringLiteral("Плохой шлюз");
    case 503: return QStringLiteral("Сервис недоступен");
    default: break;
    }
    if (status)
        return QStringLiteral("Сервер ответил ошибкой HTTP %1").arg(code);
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
