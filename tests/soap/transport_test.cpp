// The HTTP side: what goes over the wire, how statuses and network failures surface, time-outs,
// abort from another thread, the proxy, and TLS trust (default, CA file, pins, the switch).
// Every server here is a local fake on 127.0.0.1 with a port the system picks.

#include "TestRecords.h"

#include "soap/HTTPRIO.h"
#include "soap/SoapCodec.h"
#include "soap/SoapErrors.h"
#include "soap/Transport.h"
#include "ui/TerminationSignals.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Reads a fixture from SOAP_FIXTURES_DIR by file name. A file that will not open records a
// non-fatal failure, so the test goes on and its later expectations show what the missing body
// did.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(SOAP_FIXTURES_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "fixture missing: " << name;
    return f.readAll();
}

// A local server running in its own thread; a handler may hold its request until released.
class LocalServer
{
public:
    // Takes ownership of the server it is given: a plain httplib::Server by default, or the
    // httplib::SSLServer that the TLS suite passes in.
    explicit LocalServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server))
    {
    }
    // Releases first, so a handler parked in holdUntilReleased returns instead of waiting out its
    // 20 s bound. Then stop() ends the accept loop, and the thread that ran it can be joined.
    ~LocalServer()
    {
        release();
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    httplib::Server &server() { return *m_server; }

    // Binds to a port the system picks and runs the loop on a thread. Returns the port, so url()
    // and port() are only meaningful after start().
    int start()
    {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        // The socket listens from here on; connections queue until the loop accepts them.
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // stop() is a no-op until the loop runs, so make sure it does before anyone can stop it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Waits at most 10 s for the loop. If it never reports running, start() returns anyway and
        // the test's own waits time out instead of hanging here.
        while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return m_port;
    }
    int port() const { return m_port; }
    QString url(const char *path, const char *scheme = "http") const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme)).arg(m_port).arg(QLatin1String(path));
    }

    // Called from a handler on the server's thread. It marks entry, wakes waitEntered, then blocks
    // until release() or 20 s. Neither flag is ever reset, so once release() has run every later
    // hold returns at once.
    void holdUntilReleased()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, 20s, [this] { return m_released; });
    }
    // True as soon as any handler has entered, including one that entered before this call. False
    // only when the timeout passes first.
    bool waitEntered(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_entered; });
    }
    // Idempotent: it may run from a test and again from the destructor.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    // Guards m_entered and m_released. m_cv is notified on both, so each waiter re-checks its own
    // predicate.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_entered = false;
    bool m_released = false;
};

// A keep-alive HTTP server on plain sockets that answers the first request of its first connection
// and then closes that connection on reading the second, without an answer: a reply lost after
// the server has the request. Later connections are answered. It counts the requests that reach it.
class DropSecondAnswerServer
{
public:
    // Binds the listener to loopback with port 0 and reads the chosen port back with getsockname.
    // Serving starts on the thread right away, so url() can be used as soon as construction ends.
    explicit DropSecondAnswerServer(QByteArray reply) : m_reply(std::move(reply))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listener, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // m_stop is seen by waitReadable within one 50 ms poll, so run() returns and the join
    // finishes. The listener is closed only after the join, so run() never polls a closed
    // descriptor.
    ~DropSecondAnswerServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/soap/ITest").arg(m_port); }
    int requests() const { return m_requests; }

private:
    // Polls in 50 ms slices so a stop request is noticed. Returns false only when stopping, never
    // on a timeout alone.
    bool waitReadable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        while (!m_stop)
            if (::poll(&p, 1, 50) > 0)
                return true;
        return false;
    }
    // One request (headers and Content-Length body); false when the peer closed.
    bool readRequest(int fd)
    {
        std::string data;
        char buf[4096];
        std::size_t headerEnd = std::string::npos, length = 0;
        for (;;) {
            // Checked before each read, so a request whose bytes all came in one recv completes
            // without waiting for more.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length)
                return true;
            if (!waitReadable(fd))
                return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            data.append(buf, std::size_t(n));
            // Headers are parsed once, when the blank line first appears. Only a header spelled
            // exactly "Content-Length: " and placed before the blank line sets the body length;
            // otherwise the body counts as empty.
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t cl = data.find("Content-Length: ");
                if (cl != std::string::npos && cl < headerEnd)
                    length = std::stoul(data.substr(cl + 16));
            }
        }
    }
    // Announces keep-alive so the client reuses this connection for its next call. MSG_NOSIGNAL
    // stops a peer that has gone away from raising SIGPIPE in the test process, and the send
    // result is ignored.
    void answer(int fd)
    {
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: keep-alive\r\nContent-Length: "
            + QByteArray::number(m_reply.size()) + "\r\n\r\n";
        const QByteArray all = head + m_reply;
        (void)::send(fd, all.constData(), std::size_t(all.size()), MSG_NOSIGNAL);
    }
    void run()
    {
        // The connection counter tells the first connection from later ones. Only the second
        // request on connection 0 goes unanswered; every request on any later connection is
        // answered.
        for (int connection = 0; waitReadable(m_listener); ++connection) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            for (int request = 0; readRequest(fd); ++request) {
                ++m_requests;
                // Breaking out closes the socket after the request was counted, which is how the
                // lost answer is produced.
                if (connection == 0 && request == 1)
                    break; // the request has arrived; its answer is lost
                answer(fd);
            }
            ::close(fd);
        }
    }

    QByteArray m_reply;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the destructor sets it from the test thread while run() reads it.
    std::atomic<bool> m_stop{false};
    // Written by the server thread and read through requests() by the test thread.
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort()
{
    // Binding to port 0 makes the system hand out a free port. Closing the socket without
    // listening leaves nothing on that port, so a connection there is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Holds the out-parameters of PlaceOrder, which the TArgs from args() point into.
struct PlaceOrderArgs
{
    TTestRecord order;
    TTestOther other;
    QString note, errMsg;
    int errCode = 0;
    // Hands out the addresses of this object's members, so the object must outlive the invoke that
    // uses them.
    TArgs args() { return {QStringLiteral("ACC"), 1, 2.5, true, &order, &other, &note, &errMsg, &errCode}; }
};

// Runs f and returns the ESOAPHTTPException it throws. Any other std::exception, or no exception
// at all, records a failure and returns status -1, so the caller's status check fails as well.
template <class F>
ESOAPHTTPException expectHttpFailure(F &&f)
{
    try {
        f();
    } catch (const ESOAPHTTPException &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other exception: " << e.what();
        return ESOAPHTTPException(-1, {});
    }
    ADD_FAILURE() << "no exception";
    return ESOAPHTTPException(-1, {});
}

} // namespace

TEST(SoapTransport, InvokeSendsTheDelphiRequestAndReadsTheReply)
{
    LocalServer srv;
    // The handler runs on the server thread, so the mutex guards each push into seen.
    std::mutex m;
    std::vector<httplib::Request> seen;
    srv.server().Post("/soap/ITestService", [&](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(m);
            seen.push_back(req);
        }
        // Counted after the push: the first request sees size 1 and gets the reply with a header,
        // and the second gets the reply whose error code is checked below.
        const char *reply = seen.size() == 1 ? "reply_body_refs.xml" : "reply_inner_refs.xml";
        const QByteArray body = fixture(reply);
        res.set_content(body.toStdString(), "text/xml");
    });
    srv.start();

    THTTPRIO rio(srv.url("/soap/ITestService"), QString::fromLatin1(kTestNS));
    TTestHeader header;
    header.ID_Trader = 7;
    rio.addOutgoingHeader(&header);
    PlaceOrderArgs a;
    // The first reply decodes to an order with two items.
    EXPECT_TRUE(rio.invoke(placeOrderOp(), a.args()));
    EXPECT_EQ(a.order.Items.size(), 2u);
    TTestHeader replyHeader;
    ASSERT_TRUE(rio.readReplyHeader(replyHeader));
    EXPECT_EQ(replyHeader.ID_Naprav, 2);

    // The outgoing header went with the first call only; the reply header is the last reply's.
    PlaceOrderArgs b;
    // The second reply is the one that sets the error code, so invoke returns false and no reply
    // header is readable.
    EXPECT_FALSE(rio.invoke(placeOrderOp(), b.args()));
    EXPECT_FALSE(rio.readReplyHeader(replyHeader));
    EXPECT_EQ(b.errCode, 37);

    ASSERT_EQ(seen.size(), 2u);
    const httplib::Request &r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.get_header_value("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(r.get_header_value("SOAPAction"), "\"urn:TestIntf-ITestService#PlaceOrder\"");
    EXPECT_EQ(r.get_header_value("User-Agent"), "Borland SOAP 1.2");
    EXPECT_FALSE(r.has_header("Expect"));
    // lastRequest() holds the second call's body byte for byte, as the server received it.
    EXPECT_EQ(QByteArray::fromStdString(seen[1].body), rio.lastRequest());
    EXPECT_NE(r.body.find("<NS1:TTestHeader xsi:type=\"NS1:TTestHeader\">"), std::string::npos);
    EXPECT_EQ(seen[1].body.find("SOAP-ENV:Header"), std::string::npos);
}

struct HttpStatusCase
{
    int status;
    const char *fixtureName; // empty: an HTML page
    // Ok: invoke returns. Http: an ESOAPHTTPException carrying the status and its reason phrase.
    // Fault: an ERemotableException. Reply: an ESOAPReplyError.
    enum Kind { Ok, Http, Fault, Reply } kind;
};
// A test's listing names the case, not its bytes.
void PrintTo(const HttpStatusCase &c, std::ostream *os)
{
    *os << "status " << c.status << ", " << (c.fixtureName[0] ? c.fixtureName : "HTML page");
}

class SoapTransportStatus : public ::testing::TestWithParam<HttpStatusCase>
{
};

// Each row checks that the body decides before the status does. A well-formed fault under 500
// surfaces as a fault, a malformed one as an HTTP error, and an HTML page under 200 as a reply
// error.
TEST_P(SoapTransportStatus, IsJudgedByTheBodyFirst)
{
    const HttpStatusCase c = GetParam();
    // srv is declared after c, so it is destroyed first, and the handler's reference to c stays
    // valid while the server runs.
    LocalServer srv;
    srv.server().Post("/soap", [&](const httplib::Request &, httplib::Response &res) {
        res.status = c.status;
        // The redirect points at a path that serves a good reply. The 302 row still expects an
        // HTTP error with status 302, so the redirect is not followed.
        if (c.status == 302)
            res.set_header("Location", "/elsewhere");
        if (c.fixtureName[0])
            res.set_content(fixture(c.fixtureName).toStdString(), "text/xml");
        else
            res.set_content("<html><body>Error page</body></html>", "text/html");
    });
    srv.server().Post("/elsewhere", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(fixture("reply_body_refs.xml").toStdString(), "text/xml");
    });
    srv.start();
    THTTPRIO rio(srv.url("/soap"), QString::fromLatin1(kTestNS));
    PlaceOrderArgs a;
    try {
        rio.invoke(placeOrderOp(), a.args());
        EXPECT_EQ(c.kind, HttpStatusCase::Ok);
    } catch (const ESOAPHTTPException &e) {
        EXPECT_EQ(c.kind, HttpStatusCase::Http) << e.what();
        EXPECT_EQ(e.StatusCode(), c.status);
        EXPECT_EQ(e.message(), soap::httpReasonPhrase(c.status));
    } catch (const ERemotableException &e) {
        EXPECT_EQ(c.kind, HttpStatusCase::Fault) << e.what();
    } catch (const ESOAPReplyError &e) {
        EXPECT_EQ(c.kind, HttpStatusCase::Reply) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SoapTransportStatus,
                         ::testing::Values(HttpStatusCase{200, "reply_body_refs.xml", HttpStatusCase::Ok},
                                           HttpStatusCase{200, "fault_200_d7.xml", HttpStatusCase::Fault},
                                           HttpStatusCase{500, "fault_500.xml", HttpStatusCase::Fault},
                                           HttpStatusCase{500, "fault_500_malformed.xml", HttpStatusCase::Http},
                                           HttpStatusCase{200, "reply_truncated.xml", HttpStatusCase::Reply},
                                           HttpStatusCase{404, "", HttpStatusCase::Http},
                                           HttpStatusCase{503, "", HttpStatusCase::Http},
                                           HttpStatusCase{302, "", HttpStatusCase::Http},
                                           HttpStatusCase{200, "", HttpStatusCase::Reply}));

// The first call opens the connection that the server keeps alive. The second call reuses it and
// is read but never answered.
TEST(SoapTransport, ACallIsSentAtMostOnceWhenAKeptAliveConnectionLosesTheAnswer)
{
    DropSecondAnswerServer srv(fixture("reply_body_refs.xml"));
    THTTPRIO rio(srv.url(), QString::fromLatin1(kTestNS));
    PlaceOrderArgs a;
    EXPECT_TRUE(rio.invoke(placeOrderOp(), a.args()));
    EXPECT_EQ(srv.requests(), 1);

    // The second call goes over the kept-alive connection, which the server closes after reading
    // it: the caller learns that the answer was lost, and the server saw the call once.
    const ESOAPHTTPException e = expectHttpFailure([&] { rio.invoke(placeOrderOp(), a.args()); });
    // The count is 2, not 3: the transport did not send the call again on a fresh connection after
    // the answer was lost.
    EXPECT_EQ(e.StatusCode(), 12031);
    EXPECT_EQ(srv.requests(), 2);

    // The next call is sent again, on a new connection.
    EXPECT_TRUE(rio.invoke(placeOrderOp(), a.args()));
    // Only connection 0 drops an answer, so this one is served.
    EXPECT_EQ(srv.requests(), 3);
}

TEST(SoapTransport, ConnectionRefused)
{
    // The URL has a port that nothing listens on, so the connect itself fails.
    THttpTransport t;
    const auto e = expectHttpFailure([&] {
        t.post(QStringLiteral("http://127.0.0.1:%1/soap").arg(closedPort()), "text/xml", "<x/>");
    });
    EXPECT_EQ(e.StatusCode(), 12029);
    EXPECT_EQ(e.message(), QStringLiteral("A connection with the server could not be established"));
}

TEST(SoapTransport, BadUrl)
{
    THttpTransport t;
    // An unknown scheme is refused before any connection is tried.
    EXPECT_EQ(expectHttpFailure([&] { t.post(QStringLiteral("gopher2://x"), "text/xml", "<x/>"); }).StatusCode(),
              12005);
}

// A body longer than the caller allows is refused, whether its length is announced or it simply
// keeps coming; one of exactly that length is read.
TEST(SoapTransport, ReplyLongerThanTheLimitIsRefused)
{
    LocalServer srv;
    const std::string body(2000, 'x');
    srv.server().Post("/announced", [&](const httplib::Request &req, httplib::Response &res) {
        res.set_content(body.substr(0, std::stoul(req.body)), "text/xml");
    });
    srv.server().Post("/chunked", [&](const httplib::Request &req, httplib::Response &res) {
        const std::size_t length = std::stoul(req.body);
        res.set_chunked_content_provider("text/xml", [length](std::size_t offset, httplib::DataSink &sink) {
            if (offset >= length) {
                sink.done();
                return true;
            }
            const std::string piece(std::min<std::size_t>(100, length - offset), 'y');
            return sink.write(piece.data(), piece.size());
        });
    });
    srv.start();
    TTransportOptions o;
    o.maxReplyBytes = 1000;
    THttpTransport t(o);
    for (const char *path : {"/announced", "/chunked"}) {
        // path[1] tells the routes apart: 'a' for /announced, whose bytes are 'x', and anything
        // else for /chunked, whose bytes are 'y'.
        EXPECT_EQ(t.post(srv.url(path), "text/xml", "1000").body, QByteArray(1000, path[1] == 'a' ? 'x' : 'y')) << path;
        try {
            t.post(srv.url(path), "text/xml", "1001");
            ADD_FAILURE() << "a longer body was read from " << path;
        } catch (const EReplyTooLarge &e) {
            // The exception carries the configured limit, and the message names it.
            EXPECT_EQ(e.Limit(), 1000);
            EXPECT_EQ(e.message(), QStringLiteral("Ответ сервера больше 1000 байт"));
        }
    }
    // The transport is whole again afterwards.
    EXPECT_EQ(t.post(srv.url("/announced"), "text/xml", "10").body, QByteArray(10, 'x'));
}

// The handler holds the request, and the destructor releases it. With a 1 s idle limit, the call
// fails with 12002 and the timeout message long before the 20 s hold ends.
TEST(SoapTransport, IdleTimeout)
{
    LocalServer srv;
    srv.server().Post("/slow", [&](const httplib::Request &, httplib::Response &res) {
        srv.holdUntilReleased();
        res.set_content("<late/>", "text/xml");
    });
    srv.start();
    TTransportOptions o;
    o.idleTimeoutSec = 1;
    THttpTransport t(o);
    const auto e = expectHttpFailure([&] { t.post(srv.url("/slow"), "text/xml", "<x/>"); });
    EXPECT_EQ(e.StatusCode(), 12002);
    EXPECT_EQ(e.message(), QStringLiteral("The operation timed out"));
}

// The program is asked to end while a call waits for a server that does not answer: the call gets
// a short grace and then fails as timed out (the caller treats its outcome as unknown), and so does
// a call begun after the request (the log-off), long before the idle time-out. SIGTERM makes the
// request while its handling is installed, and the request goes with the handling.
TEST(SoapTransport, TerminationEndsAWaitingCallAfterAShortGrace)
{
    LocalServer srv;
    srv.server().Post("/slow", [&](const httplib::Request &, httplib::Response &res) {
        srv.holdUntilReleased();
        res.set_content("<late/>", "text/xml");
    });
    srv.server().Post("/fast", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<ok/>", "text/xml");
    });
    srv.start();
    TTransportOptions o;
    // A 120 s idle limit rules the idle time-out out as the cause of the quick failure below.
    o.idleTimeoutSec = 120;
    THttpTransport t(o);

    int code = 0;
    QString message;
    std::thread caller([&] {
        try {
            t.post(srv.url("/slow"), "text/xml", "<x/>");
        } catch (const ESOAPHTTPException &e) {
            code = e.StatusCode();
            message = e.message();
        }
    });
    // Waits until the slow request is inside the handler, so SIGTERM arrives while the call is
    // already waiting for its answer.
    ASSERT_TRUE(srv.waitEntered(10s));
    {
        // Installs termination handling with an empty callback. When this scope closes, the
        // handling is removed and the request with it, which the check after the scope confirms.
        TTerminationSignals handling([] {});
        ::raise(SIGTERM);
        EXPECT_TRUE(THttpTransport::TerminationRequested());
        // The join also makes the caller's writes to code and message visible to this thread.
        caller.join();
        EXPECT_EQ(code, 12002);
        EXPECT_EQ(message, QStringLiteral("The operation timed out: the program is ending"));
        // A call begun now has its grace too.
        const auto e = expectHttpFailure([&] { t.post(srv.url("/slow"), "text/xml", "<x/>"); });
        EXPECT_EQ(e.StatusCode(), 12002);
        // One that is answered within it is not cut.
        EXPECT_EQ(t.post(srv.url("/fast"), "text/xml", "<x/>").body, QByteArray("<ok/>"));
    }
    EXPECT_FALSE(THttpTransport::TerminationRequested());
    // Lets both held handlers finish before the server is torn down.
    srv.release();
}

TEST(SoapTransport, AbortFromAnotherThread)
{
    LocalServer srv;
    srv.server().Post("/slow", [&](const httplib::Request &, httplib::Response &res) {
        srv.holdUntilReleased();
        res.set_content("<late/>", "text/xml");
    });
    srv.server().Post("/fast", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(fixture("reply_body_refs.xml").toStdString(), "text/xml");
    });
    srv.start();

    THTTPRIO rio(srv.url("/slow"), QString::fromLatin1(kTestNS));
    PlaceOrderArgs a;
    int code = 0;
    QString message;
    // A catch-all records -1, so an exception of the wrong type fails the status check instead of
    // ending the thread.
    std::thread caller([&] {
        try {
            rio.invoke(placeOrderOp(), a.args());
        } catch (const ESOAPHTTPException &e) {
            code = e.StatusCode();
            message = e.message();
        } catch (...) {
            code = -1;
        }
    });
    // abort() is called only once the request is known to be waiting in the handler.
    ASSERT_TRUE(srv.waitEntered(10s));
    rio.abort();
    caller.join(); // returns promptly although the server still holds the request
    EXPECT_EQ(code, 12031);
    EXPECT_EQ(message, QStringLiteral("The operation was cancelled"));

    // Stays aborted until reset.
    rio.setURL(srv.url("/fast"));
    EXPECT_EQ(expectHttpFailure([&] { rio.invoke(placeOrderOp(), a.args()); }).StatusCode(), 12031);
    // Only resetAbort() clears the state; changing the URL did not.
    rio.resetAbort();
    EXPECT_TRUE(rio.invoke(placeOrderOp(), a.args()));
}

TEST(SoapTransport, ThroughAProxyWithCredentials)
{
    // A call can only succeed through the proxy, because a direct connection to this port is
    // refused.
    const int target = closedPort(); // only the proxy is ever contacted
    LocalServer proxy;
    std::string seenTarget;
    // The pattern ".*" catches any path. A request sent through a proxy carries the absolute URL
    // as its target, and the check after the call relies on that.
    proxy.server().Post(".*", [&](const httplib::Request &req, httplib::Response &res) {
        // user:se:cret
        if (req.get_header_value("Proxy-Authorization") != "Basic dXNlcjpzZTpjcmV0") {
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
            return;
        }
        seenTarget = req.target;
        res.set_content(fixture("reply_body_refs.xml").toStdString(), "text/xml");
    });
    proxy.start();

    TTransportOptions o;
    o.proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    o.proxyUser = QStringLiteral("user");
    o.proxyPassword = QStringLiteral("se:cret");
    const QString url = QStringLiteral("http://127.0.0.1:%1/soap/ITestService").arg(target);
    {
        THTTPRIO rio(url, QString::fromLatin1(kTestNS), o);
        PlaceOrderArgs a;
        EXPECT_TRUE(rio.invoke(placeOrderOp(), a.args()));
        EXPECT_EQ(seenTarget, url.toStdString());
    }
    // The password contains a colon, which the Basic credentials above keep whole.
    o.proxyPassword = QStringLiteral("wrong");
    THTTPRIO rio(url, QString::fromLatin1(kTestNS), o);
    PlaceOrderArgs a;
    const auto e = expectHttpFailure([&] { rio.invoke(placeOrderOp(), a.args()); });
    EXPECT_EQ(e.StatusCode(), 407);
    // The wrong password must not appear in the error text.
    EXPECT_FALSE(e.message().contains(QStringLiteral("wrong")));
}

// ---------------------------------------------------------------- TLS

namespace {

struct TestCert
{
    QString cert;
    QString key;
    QString sha256; // lower-case hex
};

// Builds a self-signed EC P-256 certificate: issuer equals subject, and it is signed with its own
// key. It is valid from fromSec to toSec seconds relative to now, with altNames in OpenSSL's
// extension syntax. The certificate and key are written as PEM files named after name in dir.
TestCert makeCert(const QString &dir, const char *name, const char *altNames, long fromSec, long toSec)
{
    TestCert out;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *x = X509_new();
    // Version numbers are zero-based in X509, so 2 makes a version 3 certificate, which the
    // alternative-name extension needs.
    X509_set_version(x, 2);
    // The serial comes from the current milliseconds masked to 31 bits, so it stays a positive
    // long.
    ASN1_INTEGER_set(X509_get_serialNumber(x), long(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(x), fromSec);
    X509_gmtime_adj(X509_getm_notAfter(x), toSec);
    X509_set_pubkey(x, key);
    X509_NAME *subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(name), -1, -1, 0);
    X509_set_issuer_name(x, subject);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate serves as both issuer and subject of the extension context, as a self-signed
    // certificate needs.
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, altNames);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
    X509_sign(x, key, EVP_sha256());

    out.cert = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".pem");
    out.key = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".key");
    FILE *f = std::fopen(QFile::encodeName(out.cert).constData(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(QFile::encodeName(out.key).constData(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The digest is taken over the DER encoding of the certificate. toHex writes it in lower case,
    // which the pin rows compare against or rewrite.
    X509_digest(x, EVP_sha256(), md, &n);
    out.sha256 = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(n)).toHex());
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

// Which of the three suite servers a case connects to.
enum class Srv { Good, OtherName, Expired };

struct TlsCase
{
    const char *title;
    Srv server;
    bool allowInvalid;
    const char *caFile; // "good", "other", "expired", "missing" or ""
    const char *pin;    // same names, "good-colons" for the good one written with colons in upper case
    // Otherwise the status code that the HTTP exception must carry.
    int expected;       // 0: the call goes through
};
void PrintTo(const TlsCase &c, std::ostream *os) { *os << c.title; }

class SoapTls : public ::testing::TestWithParam<TlsCase>
{
public:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const long day = 24 * 3600;
        certs["good"] = makeCert(dir->path(), "good", "IP:127.0.0.1,DNS:localhost", -day, day);
        certs["other"] = makeCert(dir->path(), "other", "DNS:other.invalid", -day, day);
        certs["expired"] = makeCert(dir->path(), "expired", "IP:127.0.0.1", -10 * day, -5 * day);
        for (const char *name : {"good", "other", "expired"}) {
            const TestCert &c = certs[name];
            auto ssl = std::make_unique<httplib::SSLServer>(QFile::encodeName(c.cert).constData(),
                                                            QFile::encodeName(c.key).constData());
            // A failed ASSERT here returns from SetUpTestSuite alone, leaving the later servers
            // unstarted.
            ASSERT_TRUE(ssl->is_valid());
            // The servers are allocated so they live across all cases, and TearDownTestSuite
            // deletes them.
            auto *s = new LocalServer(std::move(ssl));
            s->server().Post("/soap", [](const httplib::Request &, httplib::Response &res) {
                res.set_content("<ok/>", "text/xml");
            });
            s->start();
            servers[name] = s;
        }
    }
    // Deleting each server stops and joins it. The temporary directory goes last, and its
    // certificate files with it.
    static void TearDownTestSuite()
    {
        for (auto &[name, s] : servers)
            delete s;
        servers.clear();
        delete dir;
        dir = nullptr;
    }

    static QTemporaryDir *dir;
    static std::map<std::string, TestCert> certs;
    static std::map<std::string, LocalServer *> servers;
};

QTemporaryDir *SoapTls::dir = nullptr;
std::map<std::string, TestCert> SoapTls::certs;
std::map<std::string, LocalServer *> SoapTls::servers;

} // namespace

TEST_P(SoapTls, TrustDecisions)
{
    const TlsCase &c = GetParam();
    const char *serverName = c.server == Srv::Good ? "good" : c.server == Srv::OtherName ? "other" : "expired";
    TTransportOptions o;
    o.allowInvalidCertificates = c.allowInvalid;
    const std::string ca = c.caFile;
    // A path inside the suite's own directory that is never created.
    if (ca == "missing")
        o.caFile = dir->path() + QStringLiteral("/no-such-file.pem");
    else if (!ca.empty())
        o.caFile = certs[ca].cert;
    const std::string pin = c.pin;
    // Rewrites the good fingerprint in upper case with a colon between byte pairs, so "ab12…"
    // becomes "AB:12:…". A non-matching "00ff" comes first, so this row passes only if a match
    // anywhere in the list is enough.
    if (pin == "good-colons") {
        QString fp = certs["good"].sha256.toUpper();
        QString withColons;
        for (int i = 0; i < fp.size(); i += 2)
            withColons += (i ? QStringLiteral(":") : QString()) + fp.mid(i, 2);
        o.pinnedSHA256 = {QStringLiteral("00ff"), withColons};
    } else if (!pin.empty()) {
        o.pinnedSHA256 = {certs[pin].sha256};
    }

    THttpTransport t(o);
    const QString url = servers[serverName]->url("/soap", "https");
    if (c.expected == 0) {
        try {
            const THttpResponse r = t.post(url, "text/xml", "<x/>");
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, QByteArray("<ok/>"));
        } catch (const ESOAPHTTPException &e) {
            ADD_FAILURE() << c.title << ": " << e.StatusCode() << " " << e.what();
        }
    } else {
        const auto e = expectHttpFailure([&] { t.post(url, "text/xml", "<x/>"); });
        EXPECT_EQ(e.StatusCode(), c.expected) << c.title << ": " << e.what();
    }
}

// The rows encode how trust is decided. A CA file that trusts the certificate passes whatever the
// pin says. A matching pin alone accepts a certificate despite a name mismatch or expiry. A
// non-matching pin does not rescue a name mismatch. A missing CA file fails with its own code.
INSTANTIATE_TEST_SUITE_P(
    Table, SoapTls,
    ::testing::Values(TlsCase{"self-signed, default", Srv::Good, false, "", "", 12045},
                      TlsCase{"self-signed, invalid allowed", Srv::Good, true, "", "", 0},
                      TlsCase{"pinned", Srv::Good, false, "", "good", 0},
                      TlsCase{"pinned, colons and upper case", Srv::Good, false, "", "good-colons", 0},
                      TlsCase{"other pin", Srv::Good, false, "", "other", 12045},
                      TlsCase{"trusted by CA file", Srv::Good, false, "good", "", 0},
                      TlsCase{"trusted, pin irrelevant", Srv::Good, false, "good", "other", 0},
                      TlsCase{"name mismatch", Srv::OtherName, false, "other", "", 12038},
                      TlsCase{"name mismatch, other pin", Srv::OtherName, false, "other", "good", 12038},
                      TlsCase{"name mismatch, pinned", Srv::OtherName, false, "", "other", 0},
                      TlsCase{"expired", Srv::Expired, false, "expired", "", 12037},
                      TlsCase{"expired, pinned", Srv::Expired, false, "", "expired", 0},
                      TlsCase{"expired, invalid allowed", Srv::Expired, true, "", "", 0},
                      TlsCase{"CA file missing", Srv::Good, false, "missing", "", 12157}));
