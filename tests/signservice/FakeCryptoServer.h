#pragma once

// A scripted stand-in for the signing service's socket: it accepts connections on 127.0.0.1,
// records each request frame and answers with the bytes a test gives, so tests can send replies
// the real service never would.

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class FakeCryptoServer
{
public:
    struct Answer {
        QByteArray bytes;         // written after the request was read
        bool readRequest = true;  // false: answer (or close) without reading anything
        bool holdOpen = false;    // after writing, keep the connection until the client closes it
    };

    FakeCryptoServer();
    ~FakeCryptoServer();

    quint16 port() const { return m_port; }
    // Answers for the next connections, in order; once they run out, connections are closed.
    void enqueue(Answer answer);
    void enqueueReply(std::uint8_t code, const QByteArray &document);
    // The request frames received so far.
    QList<QByteArray> requests() const;
    int connections() const;

    static QByteArray frame(std::uint8_t code, const QByteArray &document);

private:
    void serve();

    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::deque<Answer> m_answers;
    QList<QByteArray> m_requests;
    int m_connections = 0;
    bool m_stopping = false;
};

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedLoopbackPort();
