// The connection-path service IPathLoaderSrv on the test exchange. Its default answer offers one
// connection whose addresses are the exchange's own base URL for all four services (trading
// server, update, sign-in, message board), so a client that asks it ends up at this exchange.
//
//   TestExchange ex;
//   addPathLoaderService(ex);
//   ex.start();
//   ex.on(kPathLoaderSrv, "GetDllPathAndMenu", pathLoaderAnswer({{"Основной", {ex.baseUrl(), ...}}}));
//   ex.queue(kPathLoaderSrv, "GetDllPathAndMenu", pathLoaderRefusal("Нет такого меню"));
#pragma once

#include "TestExchange.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace testexchange {

inline const QString kPathLoaderSrv = QStringLiteral("IPathLoaderSrv");
inline const QString kPathLoaderSrvNs = QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv");

// One connection of the menu: its caption and its URLs in the services' order.
struct PathLoaderConnection
{
    QString caption;
    QStringList urls;
};

ServiceDef pathLoaderService();

// Adds IPathLoaderSrv with its default answer (one connection "Тестовая биржа", four times the
// exchange's base URL).
void addPathLoaderService(TestExchange &exchange);

// A successful answer: Menu = the captions separated by LF, Paths = per connection its URLs
// separated by TAB, lines separated by LF.
SoapReply pathLoaderAnswer(const std::vector<PathLoaderConnection> &connections);
// A successful answer with Menu and Paths exactly as given (for malformed menus).
SoapReply pathLoaderRawAnswer(const QString &menu, const QString &paths);
// A refusal: result False, Msg the reason.
SoapReply pathLoaderRefusal(const QString &message);

} // namespace testexchange
