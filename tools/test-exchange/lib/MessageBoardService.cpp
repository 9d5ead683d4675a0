// The message-board service of the test exchange.
#include "MessageBoardService.h"

#include "TestExchange.h"

namespace testexchange {

namespace {

// Describes the service that install() registers: one operation, GetNotices, which takes a string
// Request and answers a boolean and a Response string.
ServiceDef messageBoardServiceDef()
{
    ServiceDef s;
    s.interfaceName = MessageBoardService::kInterface;
    s.ns = MessageBoardService::kNamespace;
    s.pathName = MessageBoardService::kPathName;
    s.operations = declareOperations({
        QStringLiteral("GetNotices(Request:string, out Response:string): boolean"),
    });
    return s;
}

} // namespace

// The text install() starts the service with; setNotices replaces it.
QString MessageBoardService::demoNotices()
{
    return QStringLiteral("Уважаемые участники торгов!\n"
                          "Торги по зерну урожая текущего года проводятся ежедневно с 10:00 до 16:00 (UTC+2), "
                          "приём заявок начинается в 09:30.\n"
                          "Цены указываются в BYN, € и ₽ за тонну; минимальный лот — 20 т.\n"
                          "Задаток ≥ 5 % стоимости лота вносится до начала торговой сессии.");
}

// Success and refusal use the same Response field, so the client tells them apart only by the
// boolean return.
SoapReply MessageBoardService::notices(const QString &text)
{
    return SoapReply().setReturn(true).set(QStringLiteral("Response"), text);
}

SoapReply MessageBoardService::refusal(const QString &reason)
{
    return SoapReply().setReturn(false).set(QStringLiteral("Response"), reason);
}

// The handler captures the shared pointer, so the service lives as long as the exchange keeps the
// handler. The returned pointer lets a test change the notices or force a refusal.
std::shared_ptr<MessageBoardService> MessageBoardService::install(TestExchange &exchange)
{
    std::shared_ptr<MessageBoardService> service(new MessageBoardService);
    service->m_notices = demoNotices();
    std::map<QString, TestExchange::Handler> handlers;
    handlers[QStringLiteral("GetNotices")] = [service](const SoapRequest &rq, Market &) {
        return service->getNotices(rq);
    };
    exchange.addService(messageBoardServiceDef(), std::move(handlers));
    return service;
}

SoapReply MessageBoardService::getNotices(const SoapRequest &request)
{
    // Every call is recorded and counted under the mutex, refused ones too. A set refusal wins
    // over the notices until setNotices clears it.
    std::lock_guard lock(m_mutex);
    m_lastRequest = request.text(QStringLiteral("Request"));
    ++m_requests;
    if (m_refusal)
        return refusal(*m_refusal);
    return notices(m_notices);
}

void MessageBoardService::setNotices(const QString &notices)
{
    std::lock_guard lock(m_mutex);
    m_notices = notices;
    // Setting notices drops any refusal, so the next GetNotices succeeds again.
    m_refusal.reset();
}

void MessageBoardService::setRefusal(const QString &reason)
{
    std::lock_guard lock(m_mutex);
    // The notices stay stored while refused and are answered again once setNotices is called.
    m_refusal = reason;
}

QString MessageBoardService::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

int MessageBoardService::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace testexchange
