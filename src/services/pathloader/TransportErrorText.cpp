#include "services/pathloader/TransportErrorText.h"

#include "soap/SoapErrors.h"

QString ServiceTransportErrorText(TServiceKind kind, int code, const QString &message)
{
    const bool updater = kind == TServiceKind::Updater;
    switch (code) {
    case 400: return updater ? QStringLiteral("Некорректный запрос") : QStringLiteral("Плохой запрос");
    case 401: return QStringLiteral("Не авторизован");
    case 403: return QStringLiteral("Запрещено");
    case 404: return QStringLiteral("Ресурс не найден");
    case 407: return QStringLiteral("Необходима авторизация прокси");
    case 408: return QStringLiteral("Время ожидания истекло");
    case 500: return QStringLiteral("Внутренняя ошибка сервера");
    case 502: return updater ? QStringLiteral("Некорректный шлюз") : QStringLiteral("Плохой шлюз");
    case 503: return QStringLiteral("Сервис недоступен");
    default: break;
    }
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("a connection with the server could not be established")))
        return QStringLiteral("Невозможно установить соединение с сервером");
    // Only the connection-path loader names a reset connection; the others show the message.
    if (kind == TServiceKind::PathLoader && lower.contains(QLatin1String("the connection with the server was reset")))
        return QStringLiteral("Соединение с сервером было сброшено");
    return TransportMessageText(code, message);
}
