#pragma once

// A local signing service for tests and the run command: it speaks the signing service's framed
// XML protocol on a TCP port of 127.0.0.1, offers one certificate with its private key (PEM files
// or a PKCS#12 file), signs with detached CMS and verifies such signatures. Envelope and IAP
// requests get an error report. Requests are never logged.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;

namespace signingservice {

class SigningService
{
public:
    SigningService();
    ~SigningService();
    SigningService(const SigningService &) = delete;
    SigningService &operator=(const SigningService &) = delete;

    // The key and certificate to offer; false with a reason when they cannot be read.
    bool loadPem(const std::string &keyFile, const std::string &certFile, std::string &error);
    bool loadPkcs12(const std::string &file, const std::string &password, std::string &error);
    // The password a sign request must carry (the key container's password).
    void setContainerPassword(const std::string &password);
    // Issuers the service trusts (PEM, several in one file) and revocation lists (PEM or DER). With
    // trusted issuers a signer's certificate is valid only on a chain to one of them that no list
    // revokes; without them only its dates count.
    bool addTrustedIssuers(const std::string &pemFile, std::string &error);
    bool addRevocationList(const std::string &file, std::string &error);

    // Listens on 127.0.0.1:port (0: a free port) and serves each connection in turn.
    bool start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const { return m_port; }

    // The certificate's identifier as the service reports it (hex of its key identifier),
    // computed once when the certificate is loaded.
    std::string certificateId() const;
    // How many requests were answered (for tests).
    int requestCount() const { return m_requests; }

    // A detached CMS signature (DER) of content with the given signing time, by the loaded key.
    bool signDetached(const std::string &content, std::time_t signingTime, std::string &der);

    // One request document in, one reply frame out: the protocol without the socket.
    std::string handle(std::uint8_t op, const std::string &document);

private:
    void serve();
    std::string certificateList();
    std::string sign(const std::string &document);
    std::string verify(const std::string &document);
    bool signDetachedLocked(const std::string &content, std::time_t signingTime, std::string &der);

    // Takes the key and certificate over (under m_lock) and computes what is read of the
    // certificate later, so that no request computes it while another thread reads it.
    void takeKey(EVP_PKEY *key, X509 *cert);

    EVP_PKEY *m_key = nullptr;
    X509 *m_cert = nullptr;
    std::string m_certificateId;
    std::string m_password;
    std::vector<X509 *> m_trusted;
    std::vector<X509_CRL *> m_crls;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_lock; // the key and certificate while a request uses them
};

// The reply frame: code byte, length (4 bytes little-endian), document.
std::string frame(std::uint8_t code, const std::string &document);

} // namespace signingservice
