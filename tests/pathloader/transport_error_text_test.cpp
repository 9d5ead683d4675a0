// The Russian texts of transport failures, per service.
#include "services/pathloader/TransportErrorText.h"
#include "soap/SoapErrors.h"
#include "ui/SlotGuard.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    TServiceKind kind;
    int code;
    const char *message;
    const char *text;
};

const QString kCouldNot = QStringLiteral("A connection with the server could not be established");
const QString kReset = QStringLiteral("The connection with the server was reset");

} // namespace

TEST(TransportErrorText, Table)
{
    using K = TServiceKind;
    const Case cases[] = {
        {K::PathLoader, 400, "", "Плохой запрос"},
        {K::Updater, 400, "", "Некорректный запрос"},
        {K::Login, 400, "", "Плохой запрос"},
        {K::MessageBoard, 400, "", "Плохой запрос"},
        {K::TradingServer, 400, "", "Плохой запрос"},
        {K::PathLoader, 401, "", "Не авторизован"},
        {K::Updater, 403, "", "Запрещено"},
        {K::Login, 404, "Not Found", "Ресурс не найден"},
        {K::MessageBoard, 407, "", "Необходима авторизация прокси"},
        {K::PathLoader, 408, "", "Время ожидания истекло"},
        {K::Updater, 500, "", "Внутренняя ошибка сервера"},
        {K::PathLoader, 502, "", "Плохой шлюз"},
        {K::Updater, 502, "", "Некорректный шлюз"},
        {K::Login, 502, "", "Плохой шлюз"},
        {K::TradingServer, 502, "", "Плохой шлюз"},
        {K::MessageBoard, 503, "", "Сервис недоступен"},
        // the status wins over the message
        {K::PathLoader, 404, "A connection with the server could not be established", "Ресурс не найден"},
        // failures without an HTTP exchange: by the message, in any letter case
        {K::PathLoader, 12029, "A connection with the server could not be established", "Невозможно установить соединение с сервером"},
        {K::Updater, 12029, "a CONNECTION with the server could not be established (Connection refused)", "Невозможно установить соединение с сервером"},
        {K::Login, 12029, "A connection with the server could not be established", "Невозможно установить соединение с сервером"},
        {K::PathLoader, 12031, "The connection with the server was reset", "Соединение с сервером было сброшено"},
        // the transport's own English texts read in Russian, as on a Russian system
        {K::Updater, 12031, "The connection with the server was reset", "Соединение с сервером было сброшено"},
        {K::Login, 12031, "The operation was cancelled", "Операция отменена"},
        {K::PathLoader, 12002, "The operation timed out", "Время ожидания операции истекло"},
        {K::MessageBoard, 12045, "The certificate authority is invalid or incorrect", "Сертификат сервера выдан недоверенным центром сертификации"},
        // anything else: the message unchanged
        {K::Login, 12002, "Прокси не ответил", "Прокси не ответил"},
        // a status without a text of its own: by its number, in Russian
        {K::PathLoader, 418, "I'm a teapot", "Сервер ответил ошибкой HTTP 418"},
        {K::TradingServer, 504, "Gateway Timeout", "Сервер ответил ошибкой HTTP 504"},
        {K::MessageBoard, 0, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ServiceTransportErrorText(c.kind, c.code, QString::fromUtf8(c.message)), QString::fromUtf8(c.text))
            << "kind " << int(c.kind) << ", code " << c.code << ", message " << c.message;
    }
}

// The same failure reads the same wherever it is shown: in a service's box, in the trading
// server's boxes, and in any box that shows an exception as it is (the session list's refresh).
TEST(TransportErrorText, SameFailureSameTextEverywhere)
{
    const std::pair<int, const char *> failures[] = {
        {400, "Bad Request"},
        {404, "Not Found"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {12002, "The operation timed out"},
        {12007, "The server name or address could not be resolved"},
        {12029, "A connection with the server could not be established"},
        {12031, "The connection with the server was reset"},
        {12045, "The certificate authority is invalid or incorrect"},
    };
    for (const auto &[code, message] : failures) {
        const QString english = QString::fromLatin1(message);
        const QString text = ServiceTransportErrorText(TServiceKind::TradingServer, code, english);
        SCOPED_TRACE(message);
        EXPECT_NE(text, english);
        EXPECT_EQ(TransportMessageText(code, english), text);
        EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(ESOAPHTTPException(code, english))), text);
        for (TServiceKind kind : {TServiceKind::PathLoader, TServiceKind::Login, TServiceKind::MessageBoard})
            EXPECT_EQ(ServiceTransportErrorText(kind, code, english), text) << int(kind);
    }
    // A text a service already put in Russian is not worded again.
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(ESOAPHTTPException(400, QStringLiteral("Некорректный запрос")))),
              QStringLiteral("Некорректный запрос"));
}
