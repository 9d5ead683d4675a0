#include "services/signing/WinsockNetworkManager.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> allowRemote{false};

QString connectFailed() { return QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise"); }
QString sendFailed() { return QStringLiteral("НЕ удалось передать пакет CryptoServise"); }
QString receiveFailed() { return QStringLiteral("НЕ удалось получить пакет от CryptoServise"); }

// How often a wait looks at the calling thread's stop request.
constexpr int kStopCheckMs = 100;

// A background thread that was told to stop (its interruption request) abandons the exchange.
bool stopRequested()
{
    const QThread *thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

// Waits until the socket is ready for `events`, at most timeoutMs (0: no limit); false on a
// time-out, a stop request of the calling thread or an error. An error or a hang-up counts as
// ready: the call that follows reports it.
bool waitReady(int socket, short events, std::uint32_t timeoutMs)
{
    const QDeadlineTimer deadline = timeoutMs == 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                   : QDeadlineTimer(qint64(timeoutMs));
    for (;;) {
        if (stopRequested())
            return false;
        int slice = kStopCheckMs;
        if (!deadline.isForever()) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return false;
            slice = int(qMin<qint64>(left, kStopCheckMs));
        }
        pollfd ready{socket, events, 0};
        const int rc = ::poll(&ready, 1, slice);
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

std::uint32_t millisecondsOf(int seconds)
{
    return seconds > 0 ? static_cast<std::uint32_t>(qMin<qint64>(qint64(seconds) * 1000, 0xFFFFFFFFLL)) : 0;
}

// Reads exactly size bytes, each read waiting at most timeoutMs (0: no limit); false on an error, a
// time-out, a stop request or a closed connection.
bool readExactly(int socket, char *data, std::size_t size, std::uint32_t timeoutMs)
{
    while (size > 0) {
        if (!waitReady(socket, POLLIN, timeoutMs))
            return false;
        const ssize_t n = recv(socket, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

#ifdef __linux__
// The owner of the service's end of our connection, from the kernel's socket tables: the socket
// whose local end is `service` and remote end `client`, or, while the kernel has not listed that
// one yet, the listening sockets on the service's address and port (every one of them must be
// allowed then). -1 when nothing is listed.
long socketOwner(const sockaddr_in &service, const sockaddr_in &client)
{
    const unsigned servicePort = ntohs(service.sin_port), clientPort = ntohs(client.sin_port);
    // The tables print an IPv4 address as its 32-bit value in the machine's byte order.
    auto v4 = [](in_addr_t a) { return QByteArray::number(a, 16).toUpper().rightJustified(8, '0'); };
    const QByteArray serviceV4 = v4(service.sin_addr.s_addr), clientV4 = v4(client.sin_addr.s_addr);
    const QByteArray anyV4 = v4(INADDR_ANY), mapped = v4(htonl(0xFFFFu));
    auto sameAddress = [&](const QByteArray &field, const QByteArray &address) {
        if (field.size() == 8)
            return field == address;
        return field.size() == 32 && field.startsWith("0000000000000000") && field.mid(16, 8) == mapped
               && field.mid(24) == address; // an IPv4 peer of a dual-stack socket
    };
    auto anyAddress = [&](const QByteArray &field) {
        return field == anyV4 || field == QByteArray(32, '0');
    };
    long listenerOwner = -1;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Kernel tables report no size: read to the end, then go through the lines (the heading first).
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 8)
                continue;
            const QList<QByteArray> l = fields[1].split(':'), r = fields[2].split(':');
            if (l.size() != 2 || r.size() != 2)
                continue;
            bool ok1 = false, ok2 = false, ok3 = false;
            const unsigned lp = l[1].toUInt(&ok1, 16), rp = r[1].toUInt(&ok2, 16);
            const long uid = fields[7].toLong(&ok3);
            if (!ok1 || !ok2 || !ok3 || lp != servicePort)
                continue;
            if (rp == clientPort && sameAddress(l[0], serviceV4) && sameAddress(r[0], clientV4))
                return uid;
            if (fields[3] == "0A" && (sameAddress(l[0], serviceV4) || anyAddress(l[0]))) {
                // Several listeners on one port: the least trusted one counts.
                if (listenerOwner < 0 || (listenerOwner == 0 && uid != 0)
                    || (uid != 0 && static_cast<uid_t>(uid) != getuid()))
                    listenerOwner = uid;
            }
        }
    }
    return listenerOwner;
}
#endif

} // namespace

bool ReadCryptoServiceReply(const std::function<bool(char *, std::size_t)> &read, std::uint8_t expected,
                            QByteArray &document)
{
    document.clear();
    unsigned char head[5];
    if (!read(reinterpret_cast<char *>(head), 1) || (head[0] != expected && head[0] != 96)
        || !read(reinterpret_cast<char *>(head) + 1, 4))
        return false;
    const std::uint32_t size = std::uint32_t(head[1]) | std::uint32_t(head[2]) << 8 | std::uint32_t(head[3]) << 16
                               | std::uint32_t(head[4]) << 24;
    if (size == 0 || size > TWinsockNetworkManager::MaxReplySize)
        return false;
    // Grown as the bytes arrive, so a false length costs no memory.
    constexpr std::uint32_t chunk = 64 * 1024;
    for (std::uint32_t got = 0; got < size;) {
        const std::uint32_t part = qMin(chunk, size - got);
        document.resize(static_cast<qsizetype>(got + part));
        if (!read(document.data() + got, part)) {
            document.clear();
            return false;
        }
        got += part;
    }
    return true;
}

void TWinsockNetworkManager::SetAllowRemoteCryptoServer(bool allow)
{
    allowRemote = allow;
}

bool TWinsockNetworkManager::AllowRemoteCryptoServer()
{
    return allowRemote;
}

TWinsockNetworkManager::TWinsockNetworkManager(const QString &host, int port, int timeoutForSendInSec,
                                               int timeoutForReciveInSec)
    : m_host(host), m_port(port), m_dwSendTimeout(millisecondsOf(timeoutForSendInSec)),
      m_dwReciveTimeout(millisecondsOf(timeoutForReciveInSec))
{
}

TWinsockNetworkManager::~TWinsockNetworkManager()
{
    if (m_clientSocket >= 0)
        ::close(m_clientSocket);
}

bool TWinsockNetworkManager::SendRequstAndReciveResponse(std::uint8_t bExpectedPackage, const QByteArray &bufForSend,
                                                         QString &AErrorMessage)
{
    AErrorMessage.clear();
    m_recivXmlBuffer.clear();
    const bool ok = exchange(bExpectedPackage, bufForSend, AErrorMessage);
    if (m_clientSocket >= 0) {
        shutdown(m_clientSocket, SHUT_RD);
        ::close(m_clientSocket);
        m_clientSocket = -1;
    }
    if (!ok)
        m_recivXmlBuffer.clear();
    return ok;
}

bool TWinsockNetworkManager::exchange(std::uint8_t expected, const QByteArray &frame, QString &error)
{
    // The address is a dotted IPv4 address: no name lookup.
    sockaddr_in server{};
    server.sin_family = AF_INET;
    if (m_port < 0 || m_port > 0xFFFF || inet_pton(AF_INET, m_host.toLatin1().constData(), &server.sin_addr) != 1) {
        error = connectFailed();
        return false;
    }
    server.sin_port = htons(static_cast<std::uint16_t>(m_port));
    const bool loopback = (ntohl(server.sin_addr.s_addr) >> 24) == 127;
    if (!loopback && !allowRemote) {
        error = QStringLiteral("Служба подписи должна работать на этом компьютере: адрес %1 не разрешён "
                               "(адрес другого компьютера разрешает настройка AllowRemoteCryptoServer)")
                    .arg(m_host);
        return false;
    }

    // Every wait of the exchange is a poll that also looks at the calling thread's stop request:
    // a sign-in or listing that is abandoned ends within a tenth of a second, however long the
    // service takes.
    m_clientSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_clientSocket < 0) {
        error = connectFailed();
        return false;
    }
    int rc = ::connect(m_clientSocket, reinterpret_cast<const sockaddr *>(&server), sizeof server);
    if (rc < 0 && (errno == EINPROGRESS || errno == EINTR)) {
        int status = 0;
        socklen_t length = sizeof status;
        rc = waitReady(m_clientSocket, POLLOUT, m_dwSendTimeout)
                     && getsockopt(m_clientSocket, SOL_SOCKET, SO_ERROR, &status, &length) == 0 && status == 0
                 ? 0
                 : -1;
    }
    if (rc < 0) {
        error = connectFailed();
        return false;
    }
    if (m_passwordInRequest && loopback && !peerIsOurs(error))
        return false;

    const char *data = frame.constData();
    std::size_t left = static_cast<std::size_t>(frame.size());
    while (left > 0) {
        if (!waitReady(m_clientSocket, POLLOUT, m_dwSendTimeout)) {
            error = sendFailed();
            return false;
        }
        const ssize_t n = send(m_clientSocket, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            error = sendFailed();
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }

    if (!ReadCryptoServiceReply(
            [this](char *buffer, std::size_t size) {
                return readExactly(m_clientSocket, buffer, size, m_dwReciveTimeout);
            },
            expected, m_recivXmlBuffer)) {
        error = receiveFailed();
        return false;
    }
    return true;
}

bool TWinsockNetworkManager::peerIsOurs(QString &error) const
{
#ifdef __linux__
    sockaddr_in mine{}, peer{};
    socklen_t length = sizeof mine;
    long owner = -1;
    if (getsockname(m_clientSocket, reinterpret_cast<sockaddr *>(&mine), &length) == 0) {
        length = sizeof peer;
        if (getpeername(m_clientSocket, reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            owner = socketOwner(peer, mine);
    }
    if (owner < 0) {
        error = QStringLiteral("Не удалось проверить, чья служба подписи работает на порту %1: пароль ей не передан")
                    .arg(m_port);
        return false;
    }
    if (owner != 0 && static_cast<uid_t>(owner) != getuid()) {
        error = QStringLiteral("Служба подписи на порту %1 запущена другим пользователем компьютера: пароль ей не передан")
                    .arg(m_port);
        return false;
    }
#else
    Q_UNUSED(error);
#endif
    return true;
}
