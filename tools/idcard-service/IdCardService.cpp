/*
 * Serves the identity-card signing endpoint over HTTP with cpp-httplib on its own thread. Each
 * POST is first recorded under m_lock (count, body, content type), then answered by the first of
 * these that applies: a streamed reply of a set size, a set raw status and body, or the JSON built
 * by answer(), which reports the set error code or signs the posted data with m_signer. The
 * setters take the same lock, so a test thread can change replies while requests are being served.
 * stop(), which the destructor also runs, joins the server thread.
 */
#include "IdCardService.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <string_view>

namespace idcardservice {

IdCardService::IdCardService() = default;

IdCardService::~IdCardService()
{
    stop();
}

bool IdCardService::loadPem(const std::string &keyFile, const std::string &certFile, std::string &error)
{
    return m_signer.loadPem(keyFile, certFile, error);
}

bool IdCardService::loadPkcs12(const std::string &file, const std::string &password, std::string &error)
{
    return m_signer.loadPkcs12(file, password, error);
}

std::string IdCardService::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/sign_kta_cms";
}

void IdCardService::setErrorCode(int code)
{
    std::lock_guard lock(m_lock);
    m_errorCode = code;
}

void IdCardService::setRawReply(int status, const std::string &body)
{
    std::lock_guard lock(m_lock);
    m_rawReply = std::make_pair(status, body);
}

void IdCardService::clearRawReply()
{
    std::lock_guard lock(m_lock);
    m_rawReply.reset();
}

void IdCardService::setStreamedReply(std::uint64_t bytes, bool announceLength)
{
    std::lock_guard lock(m_lock);
    m_streamBytes = bytes;
    m_streamAnnounced = announceLength;
}

std::uint64_t IdCardService::streamedBytes() const
{
    // m_streamed is atomic, so it is read without the lock while the server thread adds to it.
    return m_streamed;
}

std::string IdCardService::lastBody() const
{
    std::lock_guard lock(m_lock);
    return m_lastBody;
}

std::string IdCardService::lastContentType() const
{
    std::lock_guard lock(m_lock);
    return m_lastContentType;
}

int IdCardService::requestCount() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

// A raw reply comes first and keeps its own status. Otherwise the status is 200 and the JSON holds
// either the set error code alone, or SuccessCode with the base64 DER signature. The error code is
// copied out under the lock, so signing runs without holding it.
std::string IdCardService::answer(const std::string &body, int &status)
{
    int errorCode = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_rawReply) {
            status = m_rawReply->first;
            return m_rawReply->second;
        }
        errorCode = m_errorCode;
    }
    status = 200;
    QJsonObject reply;
    if (errorCode != 0) {
        reply.insert(QStringLiteral("error"), errorCode);
    } else {
        const QJsonDocument request = QJsonDocument::fromJson(QByteArray::fromStdString(body));
        const auto data = QByteArray::fromBase64Encoding(
            request.object().value(QStringLiteral("data")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        std::string der;
        // A non-object body, a missing "data" string, invalid base64 or zero decoded bytes all end
        // here; e.g. {"data":""} decodes cleanly to nothing and still gets 904.
        if (!request.isObject() || !data || data.decoded.isEmpty()) {
            reply.insert(QStringLiteral("error"), 904); // no data to sign
        } else if (!m_signer.signDetached(data.decoded.toStdString(), std::time(nullptr), der)) {
            reply.insert(QStringLiteral("error"), 934); // could not sign
        } else {
            reply.insert(QStringLiteral("error"), SuccessCode);
            reply.insert(QStringLiteral("sig"), QString::fromLatin1(QByteArray::fromStdString(der).toBase64()));
        }
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

bool IdCardService::start(std::uint16_t port)
{
    if (m_server)
        return true;
    auto server = std::make_unique<httplib::Server>();
    // Each connection is closed after one reply, so every request arrives on a fresh socket.
    server->set_keep_alive_max_count(1);
    // SO_REUSEADDR lets a fixed port be bound again right after an earlier server on it stopped.
    server->set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->Post("/sign_kta_cms", [this](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(m_lock);
            ++m_requests;
            m_lastBody = req.body;
            m_lastContentType = req.get_header_value("Content-Type");
        }
        std::uint64_t streamBytes = 0;
        bool announced = false;
        {
            std::lock_guard lock(m_lock);
            streamBytes = m_streamBytes;
            announced = m_streamAnnounced;
        }
        if (streamBytes > 0) {
            static constexpr std::uint64_t chunk = 64 * 1024;
            // The stream's piece at `offset`, at most `chunk` bytes: a signature's start, then
            // base64 without end. Written from one block made once, so that the stand-in streams
            // as fast as the socket takes it.
            auto piece = [](std::uint64_t offset, std::uint64_t length) {
                static const std::string block = [] {
                    std::string b = "{\"error\":36864,\"sig\":\"";
                    b.resize(2 * chunk, 'A');
                    return b;
                }();
                // Offsets past the first chunk all map to the block's second half, which is only
                // 'A's because the JSON start is far shorter than a chunk. For example, offset
                // 200000 with length 65536 yields block[65536, 131072). Since length never exceeds
                // chunk, start + length stays within the 2 × chunk block.
                const std::size_t start = offset < chunk ? std::size_t(offset) : chunk;
                return std::string_view(block).substr(start, std::size_t(length));
            };
            res.status = 200;
            if (announced) {
                res.set_content_provider(
                    static_cast<std::size_t>(streamBytes), "application/json; charset=utf-8",
                    [this, piece, streamBytes](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                        // Sends at most one chunk and never past streamBytes; e.g. streamBytes
                        // 100000 at offset 65536 sends 34464. A failed write returns false, which
                        // ends the response. m_streamed counts only bytes the sink accepted.
                        const std::uint64_t n = std::min<std::uint64_t>({chunk, length, streamBytes - offset});
                        const std::string_view data = piece(offset, n);
                        if (!sink.write(data.data(), data.size()))
                            return false;
                        m_streamed += n;
                        return true;
                    });
            } else {
                res.set_chunked_content_provider(
                    "application/json; charset=utf-8",
                    [this, piece, streamBytes](std::size_t offset, httplib::DataSink &sink) {
                        // Reaching streamBytes closes the chunked body.
                        if (offset >= streamBytes) {
                            sink.done();
                            return true;
                        }
                        const std::uint64_t n = std::min<std::uint64_t>(chunk, streamBytes - offset);
                        const std::string_view data = piece(offset, n);
                        if (!sink.write(data.data(), data.size()))
                            return false;
                        m_streamed += n;
                        return true;
                    });
            }
            return;
        }
        int status = 200;
        const std::string body = answer(req.body, status);
        res.status = status;
        res.set_content(body, "application/json; charset=utf-8");
    });
    // Each branch yields the bound port or -1; only a positive value is used.
    int bound = port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return false;
    m_port = static_cast<std::uint16_t>(bound);
    m_server = std::move(server);
    // The listening thread blocks SIGPIPE, so writing to a client that has closed its socket fails
    // the write instead of ending the process.
    m_thread = std::thread([server = m_server.get()] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        server->listen_after_bind();
    });
    // listen_after_bind runs on the new thread, so start polls for up to ten seconds and reports
    // whether the server came up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_server->is_running();
}

void IdCardService::stop()
{
    if (!m_server)
        return;
    // Makes listen_after_bind return so the join can finish; the server is destroyed only after
    // its thread, which uses the raw pointer, has ended.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

} // namespace idcardservice
