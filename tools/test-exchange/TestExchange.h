// The local test exchange: an HTTP server on 127.0.0.1 in its own thread that answers the
// exchange's SOAP services in the production server's dialect, from a small market, and lets a
// test replace any answer.
//
//   TestExchange ex;
//   ex.start();                                        // free port
//   settings.ServerURL = ex.baseUrl() + "/soap/IZemoServer";
//   ex.on("Get_Sessions", SoapReply::error(5, "Нет доступа"));
//   ex.queue("GetPeriodState", SoapReply::httpStatus(503), 5);   // the next five calls
//   ex.on("GetPeriodState", [](const SoapRequest &rq, Market &m) { ...; return SoapReply::standard(); });
//   ASSERT_TRUE(ex.waitForCall("GetSessionState"));
//   EXPECT_EQ(ex.operations(), (QStringList{"Get_Sessions", "Check_Current_Log"}));
#pragma once

#include "ExchangeDefs.h"
#include "ExchangeMarket.h"
#include "ExchangeSoap.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace testexchange {

class TestExchange
{
public:
    // A handler builds the reply to one call. It runs on a server thread with the exchange's state
    // locked, so it may read and change the market freely.
    using Handler = std::function<SoapReply(const SoapRequest &, Market &)>;

    static inline const QString kZemoServer = QStringLiteral("IZemoServer");

    // `now` dates the default market's sessions; the market clock itself runs from the system time.
    explicit TestExchange(const QDateTime &now = QDateTime::currentDateTime());
    ~TestExchange();
    TestExchange(const TestExchange &) = delete;
    TestExchange &operator=(const TestExchange &) = delete;

    // Listens on 127.0.0.1:port (0: a free port). False when the port cannot be bound.
    bool start(quint16 port = 0);
    // Ends delays in progress (their connections are dropped) and stops the server. Idempotent.
    void stop();
    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    QString serviceUrl(const QString &interfaceName = kZemoServer) const; // baseUrl + "/soap/" + path name

    // ---- services ----
    // Adds a service with its default handlers (operations without one answer ErrCode 0).
    void addService(ServiceDef service, std::map<QString, Handler> defaults = {});
    const ServiceDef *service(const QString &interfaceName) const;
    ClassRegistry &classes() { return m_classes; }
    const ClassRegistry &classes() const { return m_classes; }

    // ---- scripting answers (IZemoServer unless an interface is named) ----
    void on(const QString &operation, Handler handler) { on(kZemoServer, operation, std::move(handler)); }
    // Scripting an operation the service does not declare (a misspelt name) throws
    // std::invalid_argument: such an answer would never be used.
    void on(const QString &interfaceName, const QString &operation, Handler handler);
    // The same reply to every call.
    void on(const QString &operation, const SoapReply &reply) { on(kZemoServer, operation, reply); }
    void on(const QString &interfaceName, const QString &operation, const SoapReply &reply);
    // A handler that needs only the request.
    template <typename F>
        requires std::invocable<F, const SoapRequest &> && (!std::invocable<F, const SoapRequest &, Market &>)
    void on(const QString &operation, F f)
    {
        on(kZemoServer, operation, Handler([f = std::move(f)](const SoapRequest &rq, Market &) { return f(rq); }));
    }
    // The next `times` calls get `reply`, before any handler; queued replies are used in order.
    void queue(const QString &operation, const SoapReply &reply, int times = 1) { queue(kZemoServer, operation, reply, times); }
    void queue(const QString &interfaceName, const QString &operation, const SoapReply &reply, int times = 1);
    // Back to the default handler (and no queued replies) for one operation / for all.
    void restore(const QString &operation) { restore(kZemoServer, operation); }
    void restore(const QString &interfaceName, const QString &operation);
    void restoreAll();
    // The standard answer to a request, as the default handler gives it (for handlers that adjust it).
    SoapReply standardReply(const SoapRequest &request);

    // ---- shape of the replies ----
    void setWireStyle(const WireStyle &style);
    WireStyle wireStyle() const;
    // When set, a request with wire problems gets a fault naming them instead of an answer.
    void setStrictDialect(bool strict);

    // ---- the market ----
    template <typename F>
    auto withMarket(F &&f)
    {
        std::lock_guard lock(m_mutex);
        return f(m_market);
    }

    // ---- the call log ----
    std::vector<SoapRequest> calls() const;
    QStringList operations() const; // operation names in arrival order
    int callCount(const QString &operation = {}) const;
    bool waitForCalls(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForCall(const QString &operation, int count = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearCalls();
    // Every wire problem seen so far, each prefixed with its operation.
    QStringList wireProblems() const;
    // Names a script set that the operation does not return (most likely a typo in a test).
    QStringList scriptProblems() const;

private:
    void requireOperation(const QString &interfaceName, const QString &operation) const; // under m_mutex
    struct ServiceEntry
    {
        ServiceDef def;
        std::map<QString, Handler> defaults;
    };
    using Key = std::pair<QString, QString>; // interface, operation

    void handle(const httplib::Request &req, httplib::Response &res);
    const ServiceEntry *route(const QString &soapAction, const QString &path) const;
    SoapReply replyFor(const ServiceEntry &entry, const SoapRequest &request);
    SoapReply defaultReply(const ServiceEntry &entry, const SoapRequest &request);
    bool waitDelay(std::chrono::milliseconds delay);
    // Until the gate opens (true) or the exchange stops (false).
    bool waitGate(ReplyGate &gate);
    void dropConnection(const httplib::Request &req);

    // State: services, handlers, market, style. Recursive so a handler may call back into the exchange.
    mutable std::recursive_mutex m_mutex;
    ClassRegistry m_classes;
    std::list<ServiceEntry> m_services; // stable addresses for service()
    std::map<Key, Handler> m_overrides;
    std::map<Key, std::deque<SoapReply>> m_queued;
    Market m_market;
    WireStyle m_style;
    bool m_strict = false;
    QStringList m_scriptProblems;

    // Call log.
    mutable std::mutex m_logMutex;
    mutable std::condition_variable m_logChanged;
    std::vector<SoapRequest> m_log;

    // Server.
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    quint16 m_port = 0;
    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
};

// Default handlers of the trading server's operations that answer from the market.
std::map<QString, TestExchange::Handler> zemoServerDefaultHandlers(const ClassRegistry &classes);

} // namespace testexchange
