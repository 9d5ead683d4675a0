// A forwarding HTTP proxy on 127.0.0.1 (free port) for the tests: it takes requests in proxy form
// ("POST http://host:port/path"), optionally demands Basic proxy credentials (407 with a
// challenge first), records what it saw and forwards every request to one target port on
// 127.0.0.1, whatever host the request names. A request that reaches the target through it could
// not have reached it otherwise when the named host is a closed port.
#pragma once

#include <httplib.h>

#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <mutex>
#include <thread>

class FakeProxy
{
public:
    FakeProxy(quint16 targetPort, QString user = {}, QString password = {})
        : m_targetPort(targetPort), m_user(std::move(user)), m_password(std::move(password))
    {
        // One request per connection: an idle kept-alive connection would hold stop() up.
        m_server.set_keep_alive_max_count(1);
        // Any target, the absolute URLs of proxy requests included.
        m_server.Post(".*", [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); });
    }
    ~FakeProxy() { stop(); }

    bool start()
    {
        const int port = m_server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return false;
        m_port = static_cast<quint16>(port);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return testsupport::waitUntil([this] { return m_server.is_running(); });
    }
    void stop()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Request targets as received (absolute URLs in proxy form) of forwarded requests.
    QStringList forwarded() const
    {
        std::lock_guard lock(m_mutex);
        return m_forwarded;
    }
    // Proxy-Authorization values of forwarded requests, decoded ("user:password").
    QStringList credentials() const
    {
        std::lock_guard lock(m_mutex);
        return m_credentials;
    }

private:
    void handle(const httplib::Request &req, httplib::Response &res)
    {
        QString credentials;
        const std::string auth = req.get_header_value("Proxy-Authorization");
        if (auth.rfind("Basic ", 0) == 0)
            credentials = QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(auth.substr(6))));
        if (!m_user.isEmpty() && credentials != m_user + u':' + m_password) {
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
            res.set_content("proxy authentication required", "text/plain");
            return;
        }
        const QString target = QString::fromStdString(req.target);
        {
            std::lock_guard lock(m_mutex);
            m_forwarded << target;
            m_credentials << credentials;
        }
        // Origin form of the absolute URL: everything from the first '/' after "scheme://host".
        const qsizetype hostStart = target.indexOf(QLatin1String("://"));
        const qsizetype pathStart = hostStart >= 0 ? target.indexOf(u'/', hostStart + 3) : 0;
        const std::string path = pathStart >= 0 ? target.mid(pathStart).toStdString() : std::string("/");

        httplib::Client client("127.0.0.1", m_targetPort);
        httplib::Headers headers;
        for (const char *name : {"SOAPAction", "User-Agent"})
            if (req.has_header(name))
                headers.emplace(name, req.get_header_value(name));
        const auto answer = client.Post(path, headers, req.body, req.get_header_value("Content-Type"));
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        res.set_content(answer->body, answer->get_header_value("Content-Type"));
    }

    httplib::Server m_server;
    std::thread m_thread;
    quint16 m_port = 0;
    quint16 m_targetPort;
    QString m_user;
    QString m_password;
    mutable std::mutex m_mutex;
    QStringList m_forwarded;
    QStringList m_credentials;
};
