#include "FakeCryptoServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Loops because recv may return fewer bytes than asked for. It retries on EINTR and returns false
// on end of stream or on an error.
bool readExactly(int socket, char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = recv(socket, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int listenOnLoopback(quint16 &port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port stays 0 from the zero-initialised address, so bind takes any free port and
    // getsockname reads the chosen one back. On any failure the socket is closed and -1 is
    // returned.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(s, 8) != 0
        || getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    port = ntohs(address.sin_port);
    return s;
}

} // namespace

// Takes a free port from the kernel and closes the socket, so nothing listens there afterwards.
quint16 ClosedLoopbackPort()
{
    quint16 port = 0;
    const int s = listenOnLoopback(port);
    close(s);
    return port;
}

QByteArray FakeCryptoServer::frame(std::uint8_t code, const QByteArray &document)
{
    QByteArray out;
    out.append(static_cast<char>(code));
    const auto n = static_cast<std::uint32_t>(document.size());
    // Writes the length low byte first. For example, a 300-byte document gives the bytes 2C 01 00
    // 00 after the code.
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out + document;
}

FakeCryptoServer::FakeCryptoServer()
{
    m_listen = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

// Sets the flag first so that a held connection's poll loop ends. The shutdown then makes the
// blocked accept4 fail, which ends serve(); only after the join is it safe to close the
// descriptor.
FakeCryptoServer::~FakeCryptoServer()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    close(m_listen);
}

void FakeCryptoServer::enqueue(Answer answer)
{
    std::lock_guard lock(m_lock);
    m_answers.push_back(std::move(answer));
}

void FakeCryptoServer::enqueueReply(std::uint8_t code, const QByteArray &document)
{
    enqueue({frame(code, document)});
}

QList<QByteArray> FakeCryptoServer::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

int FakeCryptoServer::connections() const
{
    std::lock_guard lock(m_lock);
    return m_connections;
}

void FakeCryptoServer::serve()
{
    for (;;) {
        const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        Answer answer;
        bool have = false;
        {
            std::lock_guard lock(m_lock);
            ++m_connections;
            // A connection that finds the queue empty gets no answer and is closed at once.
            if (!m_answers.empty()) {
                answer = std::move(m_answers.front());
                m_answers.pop_front();
                have = true;
            }
        }
        if (have && answer.readRequest) {
            unsigned char head[5];
            if (readExactly(c, reinterpret_cast<char *>(head), 5)) {
                const std::uint32_t n = std::uint32_t(head[1]) | std::uint32_t(head[2]) << 8
                                        | std::uint32_t(head[3]) << 16 | std::uint32_t(head[4]) << 24;
                // Records the five header bytes as well, so each entry equals a whole frame. If
                // the body is cut short, only the header is kept.
                QByteArray request(reinterpret_cast<const char *>(head), 5);
                QByteArray body(static_cast<qsizetype>(n), '\0');
                if (readExactly(c, body.data(), n))
                    request += body;
                std::lock_guard lock(m_lock);
                m_requests.append(request);
            }
        }
        if (have && !answer.bytes.isEmpty())
            send(c, answer.bytes.constData(), static_cast<size_t>(answer.bytes.size()), MSG_NOSIGNAL);
        if (have && answer.holdOpen) {
            // Until the client gives up (its time-out) or the server stops.
            char byte;
            pollfd p{c, POLLIN, 0};
            // Checks the stop flag every 50 ms. Bytes the client sends are read and dropped; recv
            // returning 0 or less means the peer closed.
            for (;;) {
                {
                    std::lock_guard lock(m_lock);
                    if (m_stopping)
                        break;
                }
                if (poll(&p, 1, 50) > 0 && recv(c, &byte, 1, 0) <= 0)
                    break;
            }
        }
        close(c);
    }
}
