#pragma once

// A local identity-card service for tests and the run command: it answers POST /sign_kta_cms on
// 127.0.0.1 with {"error": 36864, "sig": <base64 detached CMS of the posted data>}, signing with a
// key and certificate it is given, or with a chosen error code. Tests may also set the raw reply.

#include "SigningService.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace idcardservice {

inline constexpr int SuccessCode = 36864;

class IdCardService
{
public:
    IdCardService();
    ~IdCardService();

    bool loadPem(const std::string &keyFile, const std::string &certFile, std::string &error);
    bool loadPkcs12(const std::string &file, const std::string &password, std::string &error);

    bool start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>/sign_kta_cms"
    std::string url() const;

    // Every later request is answered {"error": code} (0: sign again).
    void setErrorCode(int code);
    // Every later request gets exactly this status and body (cleared by clearRawReply).
    void setRawReply(int status, const std::string &body);
    void clearRawReply();
    // Every later request gets a 200 reply of `bytes` bytes (a JSON start and then 'A's), sent in
    // pieces as the client takes them; with announceLength its length is sent first, else it is
    // chunked. A client that stops reading ends it. 0 switches this off.
    void setStreamedReply(std::uint64_t bytes, bool announceLength);
    // The bytes of streamed replies the clients have taken so far.
    std::uint64_t streamedBytes() const;

    // The last request's body and content type.
    std::string lastBody() const;
    std::string lastContentType() const;
    int requestCount() const;

private:
    std::string answer(const std::string &body, int &status);

    signingservice::SigningService m_signer; // holds the key; never listens
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::uint16_t m_port = 0;
    mutable std::mutex m_lock;
    int m_errorCode = 0;
    std::optional<std::pair<int, std::string>> m_rawReply;
    std::uint64_t m_streamBytes = 0;
    bool m_streamAnnounced = false;
    std::atomic<std::uint64_t> m_streamed{0};
    std::string m_lastBody;
    std::string m_lastContentType;
    int m_requests = 0;
};

} // namespace idcardservice
