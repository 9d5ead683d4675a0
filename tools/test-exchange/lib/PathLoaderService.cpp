/*
 * Describes the path-loader service and answers its single operation. pathLoaderService declares
 * the interface, its namespace and path, and the GetDllPathAndMenu signature. addPathLoaderService
 * registers it on the exchange with a handler that offers one connection whose four URLs are all
 * the exchange's base URL. The helper functions build the Menu, Paths and Msg fields from
 * connection records, from ready text, or as a refusal.
 */
#include "PathLoaderService.h"

namespace testexchange {

ServiceDef pathLoaderService()
{
    ServiceDef s;
    s.interfaceName = kPathLoaderSrv;
    s.ns = kPathLoaderSrvNs;
    s.pathName = kPathLoaderSrv;
    s.operations = declareOperations({
        QStringLiteral("GetDllPathAndMenu(SoftwareID:string, MenuID:string, out Menu:string, out Paths:string, "
                       "out Msg:string): boolean"),
    });
    return s;
}

void addPathLoaderService(TestExchange &exchange)
{
    // The handler captures a pointer, so the exchange must outlive the registered service. baseUrl
    // is read on every call, so a changed base shows in the next answer.
    TestExchange *ex = &exchange;
    exchange.addService(pathLoaderService(),
                        {{QStringLiteral("GetDllPathAndMenu"), [ex](const SoapRequest &, Market &) {
                              const QString base = ex->baseUrl();
                              return pathLoaderAnswer({{QStringLiteral("Тестовая биржа"), {base, base, base, base}}});
                          }}});
}

// Menu lines and Paths lines pair up by position. For example, connections "A" with {u1, u2} and
// "B" with {u3} give Menu "A\nB" and Paths "u1\tu2\nu3". An empty vector gives an empty Menu and
// empty Paths, still with a true return.
SoapReply pathLoaderAnswer(const std::vector<PathLoaderConnection> &connections)
{
    QStringList menu;
    QStringList paths;
    for (const PathLoaderConnection &c : connections) {
        menu << c.caption;
        paths << c.urls.join(QLatin1Char('\t'));
    }
    return pathLoaderRawAnswer(menu.join(QLatin1Char('\n')), paths.join(QLatin1Char('\n')));
}

SoapReply pathLoaderRawAnswer(const QString &menu, const QString &paths)
{
    return SoapReply()
        .setReturn(true)
        .set(QStringLiteral("Menu"), menu)
        .set(QStringLiteral("Paths"), paths)
        .set(QStringLiteral("Msg"), QString());
}

SoapReply pathLoaderRefusal(const QString &message)
{
    return SoapReply()
        .setReturn(false)
        .set(QStringLiteral("Menu"), QString())
        .set(QStringLiteral("Paths"), QString())
        .set(QStringLiteral("Msg"), message);
}

} // namespace testexchange
