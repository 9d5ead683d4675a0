#include "TestExchange.h"

#include "ReplyWriter.h"
#include "RequestParser.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <stdexcept>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testexchange {

namespace {

const char *const kHost = "127.0.0.1";

// The socket of the live connection 127.0.0.1:`localPort` <- 127.0.0.1:`peerPort`, or -1.
// cpp-httplib does not hand a handler its connection's socket, so it is found through the kernel's
// connection table (its inode) and this process's descriptor links, without touching any other
// thread's descriptors. The connection is the calling handler's own, so its descriptor stays valid.
int connectionSocket(quint16 localPort, int peerPort)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // The port as four uppercase hex digits, the form the kernel table uses: 8080 gives "1F90".
    const QByteArray local = QStringLiteral("0100007F:%1").arg(localPort, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    const QByteArray remote = QStringLiteral("0100007F:%1").arg(peerPort, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    QByteArray inode;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // simplified() collapses the padding, so the fields split on single spaces.
        const QList<QByteArray> f = line.simplified().split(' ');
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (f.size() > 9 && f[1] == local && f[2] == remote) {
            inode = f[9];
            break;
        }
    }
    // No matching row (the connection already gone, for instance) means no socket.
    if (inode.isEmpty())
        return -1;
    const QString target = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = fds.filePath(name).toLocal8Bit();
        char buf[64] = {};
        // readlink does not add a terminator, so the buffer is zeroed, one byte is kept free, and
        // only n bytes are compared.
        const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
        // The entry's file name is the descriptor number.
        if (n > 0 && QLatin1String(buf, n) == target)
            return name.toInt();
    }
    return -1;
}

// Any path segment that begins with "soap", in any case, makes the path a SOAP path: "/soap/Foo"
// and "/x/SOAPy" qualify, "/api/x" does not.
bool isSoapPath(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(segments.begin(), segments.end(),
                       [](const QString &s) { return s.startsWith(QLatin1String("soap"), Qt::CaseInsensitive); });
}

QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

TestExchange::TestExchange(const QDateTime &now) : m_market(now)
{
    // The classes are registered before the service is added.
    registerZemoServerClasses(m_classes);
    addService(zemoServerService(), zemoServerDefaultHandlers(m_classes));
}

TestExchange::~TestExchange()
{
    stop();
}

bool TestExchange::start(quint16 port)
{
    // An exchange that is already started returns true, even when asked for a different port.
    if (m_server)
        return true;
    {
        std::lock_guard lock(m_stopMutex);
        // Clears the flag a previous stop() set; otherwise every delay and gate after a restart
        // would end at once.
        m_stopping = false;
    }
    auto server = std::make_unique<httplib::Server>();
    // The library's default sets SO_REUSEPORT, which would let a second exchange bind the same port
    // and take half of the first one's connections. Plain SO_REUSEADDR only allows a quick restart.
    // One request per connection: no idle keep-alive connection can hold stop() for its time-out.
    server->set_keep_alive_max_count(1);
    server->set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Every POST path reaches handle(), which sorts SOAP paths from others itself.
    server->Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
    int bound = -1;
    // Port 0 lets the library choose a free port, and its result becomes m_port.
    if (port == 0)
        bound = server->bind_to_any_port(kHost);
    else if (server->bind_to_port(kHost, port))
        bound = port;
    // On a failed bind nothing is kept, so a later start() can try again.
    if (bound <= 0)
        return false;
    m_port = static_cast<quint16>(bound);
    m_server = std::move(server);
    m_thread = std::thread([server = m_server.get()] {
        // The connection threads inherit this mask: writing to a connection the peer (or a dropped
        // answer) has closed must fail with EPIPE, not kill the process.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        server->listen_after_bind();
    });
    // stop() only works once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // When the loop is not running within ten seconds this returns false; m_server and the thread
    // stay, and stop() still tears them down.
    return m_server->is_running();
}

void TestExchange::stop()
{
    if (!m_server)
        return;
    {
        std::lock_guard lock(m_stopMutex);
        // The flag is set and announced before the server stops, so replies held in waitDelay or
        // waitGate give up and drop their connections rather than stall the join.
        m_stopping = true;
    }
    m_stopChanged.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

bool TestExchange::isRunning() const
{
    return m_server && m_server->is_running();
}

QString TestExchange::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(QLatin1String(kHost)).arg(m_port);
}

QString TestExchange::serviceUrl(const QString &interfaceName) const
{
    const ServiceDef *s = service(interfaceName);
    // An interface with no registered service falls back to its own name as the path.
    return baseUrl() + QStringLiteral("/soap/") + (s ? s->pathName : interfaceName);
}

void TestExchange::addService(ServiceDef service, std::map<QString, Handler> defaults)
{
    std::lock_guard lock(m_mutex);
    // A service with the same interface name is replaced. Pointers that service() returned earlier
    // may then no longer be valid.
    std::erase_if(m_services, [&](const ServiceEntry &e) { return e.def.interfaceName == service.interfaceName; });
    m_services.push_back({std::move(service), std::move(defaults)});
}

const ServiceDef *TestExchange::service(const QString &interfaceName) const
{
    std::lock_guard lock(m_mutex);
    for (const ServiceEntry &e : m_services)
        if (e.def.interfaceName == interfaceName)
            return &e.def;
    return nullptr;
}

void TestExchange::requireOperation(const QString &interfaceName, const QString &operation) const
{
    // Takes no lock of its own; on() and queue() call it with m_mutex held.
    for (const ServiceEntry &e : m_services) {
        if (e.def.interfaceName != interfaceName)
            continue;
        if (!e.def.operation(operation))
            throw std::invalid_argument("test exchange: " + interfaceName.toStdString() + " has no operation \""
                                        + operation.toStdString() + "\"; a scripted answer would never be used");
        return;
    }
    throw std::invalid_argument("test exchange: no service " + interfaceName.toStdString() + " to script \""
                                + operation.toStdString() + "\" on");
}

void TestExchange::on(const QString &interfaceName, const QString &operation, Handler handler)
{
    std::lock_guard lock(m_mutex);
    requireOperation(interfaceName, operation);
    m_overrides[{interfaceName, operation}] = std::move(handler);
}

void TestExchange::on(const QString &interfaceName, const QString &operation, const SoapReply &reply)
{
    // The reply is copied into the handler, so every call gets the same reply.
    on(interfaceName, operation, Handler([reply](const SoapRequest &, Market &) { return reply; }));
}

void TestExchange::queue(const QString &interfaceName, const QString &operation, const SoapReply &reply, int times)
{
    std::lock_guard lock(m_mutex);
    requireOperation(interfaceName, operation);
    auto &q = m_queued[{interfaceName, operation}];
    // Queued replies are used one per call before any override; a count of 0 or less queues
    // nothing.
    for (int i = 0; i < times; ++i)
        q.push_back(reply);
}

void TestExchange::restore(const QString &interfaceName, const QString &operation)
{
    std::lock_guard lock(m_mutex);
    m_overrides.erase({interfaceName, operation});
    m_queued.erase({interfaceName, operation});
}

void TestExchange::restoreAll()
{
    std::lock_guard lock(m_mutex);
    m_overrides.clear();
    m_queued.clear();
}

SoapReply TestExchange::standardReply(const SoapRequest &request)
{
    std::lock_guard lock(m_mutex);
    for (const ServiceEntry &e : m_services)
        if (e.def.interfaceName == request.interfaceName)
            return defaultReply(e, request);
    // A request for an interface with no registered service gets a plain ok reply.
    return SoapReply::ok();
}

void TestExchange::setWireStyle(const WireStyle &style)
{
    std::lock_guard lock(m_mutex);
    m_style = style;
}

WireStyle TestExchange::wireStyle() const
{
    std::lock_guard lock(m_mutex);
    return m_style;
}

void TestExchange::setStrictDialect(bool strict)
{
    std::lock_guard lock(m_mutex);
    m_strict = strict;
}

std::vector<SoapRequest> TestExchange::calls() const
{
    std::lock_guard lock(m_logMutex);
    return m_log;
}

QStringList TestExchange::operations() const
{
    std::lock_guard lock(m_logMutex);
    QStringList names;
    for (const SoapRequest &rq : m_log)
        names << rq.operation;
    return names;
}

int TestExchange::callCount(const QString &operation) const
{
    std::lock_guard lock(m_logMutex);
    if (operation.isEmpty())
        return static_cast<int>(m_log.size());
    return static_cast<int>(std::count_if(m_log.begin(), m_log.end(), [&](const SoapRequest &rq) { return rq.operation == operation; }));
}

bool TestExchange::waitForCalls(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_logMutex);
    return m_logChanged.wait_for(lock, timeout, [&] { return static_cast<int>(m_log.size()) >= count; });
}

bool TestExchange::waitForCall(const QString &operation, int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_logMutex);
    return m_logChanged.wait_for(lock, timeout, [&] {
        return std::count_if(m_log.begin(), m_log.end(), [&](const SoapRequest &rq) { return rq.operation == operation; })
            >= count;
    });
}

void TestExchange::clearCalls()
{
    std::lock_guard lock(m_logMutex);
    m_log.clear();
}

QStringList TestExchange::wireProblems() const
{
    std::lock_guard lock(m_logMutex);
    QStringList out;
    for (const SoapRequest &rq : m_log)
        for (const QString &p : rq.wireProblems)
            out << rq.operation + QStringLiteral(": ") + p;
    return out;
}

QStringList TestExchange::scriptProblems() const
{
    std::lock_guard lock(m_mutex);
    return m_scriptProblems;
}

const TestExchange::ServiceEntry *TestExchange::route(const QString &soapAction, const QString &path) const
{
    QString action = soapAction.trimmed();
    // Only a value wrapped in double quotes is unquoted; a value with just one quote keeps it.
    if (action.size() >= 2 && action.startsWith(QLatin1Char('"')) && action.endsWith(QLatin1Char('"')))
        action = action.mid(1, action.size() - 2);
    if (!action.isEmpty()) {
        // The namespace part must match exactly; the method part is not looked at.
        const QString ns = action.section(QLatin1Char('#'), 0, 0);
        for (const ServiceEntry &e : m_services)
            if (e.def.ns == ns)
                return &e;
        // With a SOAPAction present the path is never consulted, even when no namespace matches.
        return nullptr;
    }
    // Without a SOAPAction, the last non-empty path segment is compared with each service's path
    // name, ignoring case.
    const QString last = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    for (const ServiceEntry &e : m_services)
        if (e.def.pathName.compare(last, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

SoapReply TestExchange::defaultReply(const ServiceEntry &entry, const SoapRequest &request)
{
    // An operation without a default handler gets ok when it declares an ErrCode parameter, and an
    // empty SoapReply otherwise.
    const auto it = entry.defaults.find(request.operation);
    if (it == entry.defaults.end()) {
        const OperationDef *op = entry.def.operation(request.operation);
        return op && op->param(QStringLiteral("ErrCode")) ? SoapReply::ok() : SoapReply();
    }
    SoapReply r = it->second(request, m_market);
    // A Standard result from a default handler is applied to a plain ok reply.
    return r.kind() == SoapReply::Kind::Standard ? r.appliedTo(SoapReply::ok()) : r;
}

// Queued replies are used first, then the override, then the service's default.
SoapReply TestExchange::replyFor(const ServiceEntry &entry, const SoapRequest &request)
{
    const Key key{entry.def.interfaceName, request.operation};
    SoapReply reply;
    if (auto q = m_queued.find(key); q != m_queued.end() && !q->second.empty()) {
        reply = q->second.front();
        q->second.pop_front();
    } else if (auto o = m_overrides.find(key); o != m_overrides.end()) {
        const Handler handler = o->second; // the handler may replace itself
        reply = handler(request, m_market);
    } else {
        return defaultReply(entry, request);
    }
    // A scripted reply of kind Standard is applied to the default reply; any other kind is sent as
    // it is.
    return reply.kind() == SoapReply::Kind::Standard ? reply.appliedTo(defaultReply(entry, request)) : reply;
}

bool TestExchange::waitDelay(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_stopMutex);
    // True when the whole delay passed; false as soon as stop() sets m_stopping.
    return !m_stopChanged.wait_for(lock, delay, [&] { return m_stopping; });
}

bool TestExchange::waitGate(ReplyGate &gate)
{
    gate.arrive();
    bool open = false;
    // The gate and the stop each have their own signal: the stop is looked at between short waits.
    while (!(open = gate.waitOpen(std::chrono::milliseconds(20)))) {
        std::lock_guard lock(m_stopMutex);
        if (m_stopping)
            break;
    }
    gate.leave();
    return open;
}

// shutdown ends the connection in both directions without closing the descriptor, which the
// library still owns.
void TestExchange::dropConnection(const httplib::Request &req)
{
    const int fd = connectionSocket(m_port, req.remote_port);
    if (fd < 0)
        qWarning("test exchange: connection from port %d not found, cannot drop it", req.remote_port);
    else
        ::shutdown(fd, SHUT_RDWR);
}

void TestExchange::handle(const httplib::Request &req, httplib::Response &res)
{
    SoapRequest rq;
    rq.path = fromStd(req.path);
    rq.soapAction = fromStd(req.get_header_value("SOAPAction"));
    rq.contentType = fromStd(req.get_header_value("Content-Type"));
    rq.userAgent = fromStd(req.get_header_value("User-Agent"));
    for (const auto &[name, value] : req.headers)
        rq.httpHeaders.append({fromStd(name), fromStd(value)});
    rq.body = QByteArray(req.body.data(), static_cast<qsizetype>(req.body.size()));

    // m_mutex stays held through routing, reading, choosing the reply and writing it, so these
    // steps never interleave across connections.
    std::unique_lock lock(m_mutex);
    const bool soapPath = isSoapPath(rq.path);
    const ServiceEntry *entry = soapPath ? route(rq.soapAction, rq.path) : nullptr;
    // The body is read even without a service, so every call is logged with its structure.
    const std::optional<RequestFault> readFault = parseRequest(rq, entry ? &entry->def : nullptr, m_classes);
    if (entry)
        rq.interfaceName = entry->def.interfaceName;
    {
        std::lock_guard logLock(m_logMutex);
        // Every call is logged before it is answered, non-SOAP paths and faulted requests
        // included.
        m_log.push_back(rq);
    }
    m_logChanged.notify_all();

    if (!soapPath) {
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
        return;
    }

    SoapReply reply;
    // The first case that holds decides the reply: no service, then a read fault, then a strict
    // dialect with wire problems, then the scripted or default reply.
    if (!entry) {
        reply = SoapReply::dispatcherFault(
            QStringLiteral("No interface is registered for SOAPAction %1 at %2").arg(rq.soapAction, rq.path));
    } else if (readFault) {
        reply = SoapReply::fault(readFault->faultString, readFault->faultCode);
    } else if (m_strict && !rq.wireProblems.isEmpty()) {
        reply = SoapReply::fault(QStringLiteral("Request departs from the client dialect: ")
                                 + rq.wireProblems.join(QLatin1String("; ")));
    } else {
        // The server turns an exception of the service method into a fault.
        try {
            // Trading periods that ended since the last call have made their deals before anything
            // is answered (or written) after them.
            m_market.deals.settle(m_market);
            reply = replyFor(*entry, rq);
        } catch (const std::exception &e) {
            reply = SoapReply::fault(QString::fromUtf8(e.what()));
        } catch (...) {
            reply = SoapReply::fault(QStringLiteral("Unknown exception"));
        }
    }

    QStringList unexpected;
    // A default service, so writeReply has one to work with for calls that no service took.
    static const ServiceDef noService;
    const ServiceDef &def = entry ? entry->def : noService;
    const HttpAnswer answer =
        writeReply(reply, def, rq.operation, def.operation(rq.operation), m_classes, m_style, &unexpected);
    for (const QString &name : unexpected) {
        const QString problem = rq.operation + QStringLiteral(": no output named ") + name;
        // Each missing output name is recorded and warned about once for the exchange's whole
        // life.
        if (!m_scriptProblems.contains(problem)) {
            m_scriptProblems << problem;
            qWarning("test exchange: %s", qPrintable(problem));
        }
    }
    // Released before any gate or delay, so other calls and scripting go on while this reply is
    // held.
    lock.unlock();

    if (reply.gate() && !waitGate(*reply.gate())) {
        dropConnection(req); // stopped while held: the server is gone
        return;
    }
    if (reply.delay().count() > 0 && !waitDelay(reply.delay())) {
        dropConnection(req); // stopped while waiting: the server is gone
        return;
    }
    // The gate comes first, then the delay, then the drop.
    if (answer.drop) {
        dropConnection(req);
        return;
    }
    res.status = answer.status;
    res.set_content(answer.body.constData(), static_cast<size_t>(answer.body.size()), answer.contentType.toStdString());
}

} // namespace testexchange
