#include "services/pathloader/TransportErrorText.h"

#include "soap/SoapErrors.h"

QString ServiceTransportErrorText(TServiceKind kind, int code, const QString &message)
{
    // The update check words two statuses its own way.
    if (kind == TServiceKind::Updater) {
        if (code == 400)
            return QStringLiteral("Некорректный запрос");
        if (code == 502)
            return QStringLiteral("Некорректный шлюз");
    }
    if (code < 100 || code > 599) {
        const QString lower = message.toLower();
        if (lower.contains(QLatin1String("a connection with the server could not be established")))
            return QStringLiteral("Невозможно установить соединение с сервером");
        // Only the connection-path loader names a reset connection; the others show the message.
        if (kind == TServiceKind::PathLoader && lower.contains(QLatin1String("the connection with the server was reset")))
            return QStringLiteral("Соединение с сервером было сброшено");
    }
    return TransportMessageText(code, message);
}
