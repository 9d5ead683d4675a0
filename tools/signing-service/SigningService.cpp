/*
 * Implements a loopback TCP signing service that holds one private key and certificate and answers
 * framed XML requests. serve() reads one request per accepted connection: an operation byte, a
 * four-byte little-endian length and an XML document. handle() dispatches it to the certificate
 * list (97), signing (98) or verification (99), and the reply is framed the same way, or as an
 * error report under code 96. The pair is installed by loadPem or loadPkcs12 through takeKey;
 * trusted issuers and revocation lists only affect verification. m_lock guards this state, and
 * handle() holds it for a whole request, so the *Locked helper assumes it is held.
 */
#include "SigningService.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <pugixml.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace signingservice {

namespace {

// Largest document length accepted from a request header (256 MiB); a larger request is closed
// without a reply.
constexpr std::uint32_t kMaxRequest = 256u * 1024 * 1024;

struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
struct CmsFree { void operator()(CMS_ContentInfo *c) const { CMS_ContentInfo_free(c); } };
using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

// Upper-case hex, two digits per byte, e.g. {0x0A, 0xF3} gives "0AF3".
std::string hex(const unsigned char *data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string base64(const std::string &bytes)
{
    // EVP_EncodeBlock writes four characters per started group of three bytes plus a terminating
    // NUL, so 5 bytes need 8 + 1; resizing to its return value drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool unbase64(const std::string &text, std::string &bytes)
{
    // EVP_DecodeBlock takes only whole four-character groups.
    if (text.size() % 4 != 0)
        return false;
    bytes.assign(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return false;
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes, so its result is a multiple of three; each
    // trailing '=' removes one byte, e.g. a 4-character group ending in one '=' decodes to 3 and
    // is cut to 2. Empty text decodes to zero bytes and succeeds.
    if (!text.empty() && text.back() == '=')
        --size;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        --size;
    bytes.resize(size);
    return true;
}

std::string timeText(const ASN1_TIME *t)
{
    std::tm tm{};
    // A null time, or one OpenSSL cannot convert, yields an empty string, and that is what the XML
    // gets.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::string oidOf(const ASN1_OBJECT *obj)
{
    char buffer[128];
    // The final 1 asks for the dotted numeric form rather than a short name; an OID longer than
    // the buffer is cut to fit.
    OBJ_obj2txt(buffer, sizeof buffer, obj, 1);
    return buffer;
}

void writeName(pugi::xml_node parent, const X509_NAME *name)
{
    // One Attribute per name entry in certificate order, with its numeric OID and its value
    // converted to UTF-8; if conversion fails the element keeps its OID but has no text.
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        unsigned char *utf8 = nullptr;
        const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        pugi::xml_node node = parent.append_child("Attribute");
        node.append_attribute("Oid") = oidOf(X509_NAME_ENTRY_get_object(entry)).c_str();
        if (n >= 0)
            node.text().set(std::string(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(n)).c_str());
        OPENSSL_free(utf8);
    }
}

std::string keyIdOf(X509 *cert)
{
    // Prefers the subject key identifier; a certificate without one is identified by the SHA-1
    // digest of its public key, so either way the ID is upper-case hex.
    if (const ASN1_OCTET_STRING *ski = X509_get0_subject_key_id(cert))
        return hex(ASN1_STRING_get0_data(ski), static_cast<std::size_t>(ASN1_STRING_length(ski)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_pubkey_digest(cert, EVP_sha1(), digest, &size);
    return hex(digest, size);
}

// keyId: the certificate's identifier (keyIdOf).
void writeCertificate(pugi::xml_node parent, X509 *cert, const std::string &keyId)
{
    pugi::xml_node c = parent.append_child("Certificate");
    pugi::xml_node validity = c.append_child("CertificateValidity");
    validity.append_child("NotBefore").text().set(timeText(X509_get0_notBefore(cert)).c_str());
    validity.append_child("NotAfter").text().set(timeText(X509_get0_notAfter(cert)).c_str());
    writeName(c.append_child("Subject"), X509_get_subject_name(cert));
    writeName(c.append_child("Issuer"), X509_get_issuer_name(cert));

    pugi::xml_node extensions = c.append_child("Extensions");
    bool haveKeyId = false;
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION *ext = X509_get_ext(cert, i);
        const std::string oid = oidOf(X509_EXTENSION_get_object(ext));
        std::string value;
        // The subject key identifier is written as keyId rather than OpenSSL's printed form, so it
        // reads the same as the CertificateId clients send back.
        if (oid == "2.5.29.14") {
            value = keyId;
            haveKeyId = true;
        } else {
            BioPtr out(BIO_new(BIO_s_mem()));
            // Extensions OpenSSL can print are written as its text; others fall back to the hex of
            // the raw extension value.
            if (X509V3_EXT_print(out.get(), ext, 0, 0) == 1) {
                char *data = nullptr;
                const long n = BIO_get_mem_data(out.get(), &data);
                value.assign(data, static_cast<std::size_t>(n));
            } else {
                const ASN1_OCTET_STRING *raw = X509_EXTENSION_get_data(ext);
                value = hex(ASN1_STRING_get0_data(raw), static_cast<std::size_t>(ASN1_STRING_length(raw)));
            }
        }
        pugi::xml_node node = extensions.append_child("Extension");
        node.append_attribute("Oid") = oid.c_str();
        node.text().set(value.c_str());
    }
    // A certificate lacking that extension still gets one Extension carrying the computed ID, so a
    // reader finds the identifier in the same place.
    if (!haveKeyId) {
        pugi::xml_node node = extensions.append_child("Extension");
        node.append_attribute("Oid") = "2.5.29.14";
        node.text().set(keyId.c_str());
    }

    // The public key is the hex of the bit string's content bytes.
    const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(cert);
    c.append_child("SubjectPublicKeyInfo")
        .append_child("PublicKey")
        .text()
        .set(hex(ASN1_STRING_get0_data(key), static_cast<std::size_t>(ASN1_STRING_length(key))).c_str());
}

struct Reply {
    pugi::xml_document doc;
    pugi::xml_node root;
    explicit Reply(const char *type)
    {
        pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "utf-8";
        root = doc.append_child("OperationResponse");
        root.append_attribute("Type") = type;
    }
    // Serializes without indentation or line breaks, collecting pugixml's output into a string.
    std::string text() const
    {
        struct Writer : pugi::xml_writer {
            std::string out;
            void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
        } writer;
        doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        return writer.out;
    }
};

std::string errorReport(const std::string &text)
{
    Reply reply("errorReport");
    reply.root.append_child("Error").text().set(text.c_str());
    // Error reports carry frame code 96, whatever operation was asked.
    return frame(96, reply.text());
}

// "2024-8-5T9:3:7Z" as a time.
bool parseSigningTime(const std::string &text, std::time_t &out)
{
    std::tm tm{};
    char t = 0, z = 0;
    // All eight fields must parse and the separators must be 'T' and 'Z'; fields need no leading
    // zeros. timegm reads the result as UTC, and -1 counts as failure.
    if (std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &t, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &z) != 8 || t != 'T' || z != 'Z')
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    out = timegm(&tm);
    return out != static_cast<std::time_t>(-1);
}

bool readExactly(int socket, char *data, std::size_t size)
{
    while (size > 0) {
        // Loops until size bytes have arrived. Interrupted calls retry, while a closed peer (0),
        // an error, or the receive timeout set by serve() (-1) makes it give up.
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

} // namespace

std::string frame(std::uint8_t code, const std::string &document)
{
    std::string out;
    // One code byte, then the document length as four little-endian bytes, then the document; e.g.
    // a 300-byte document gives 2C 01 00 00 after the code.
    out += static_cast<char>(code);
    const auto n = static_cast<std::uint32_t>(document.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + document;
}

SigningService::SigningService() = default;

SigningService::~SigningService()
{
    // The service thread is stopped first, so it cannot still be using the key or certificates
    // when they are freed.
    stop();
    EVP_PKEY_free(m_key);
    X509_free(m_cert);
    for (X509 *cert : m_trusted)
        X509_free(cert);
    for (X509_CRL *crl : m_crls)
        X509_CRL_free(crl);
}

bool SigningService::addTrustedIssuers(const std::string &pemFile, std::string &error)
{
    BioPtr bio(BIO_new_file(pemFile.c_str(), "r"));
    std::vector<X509 *> read;
    // Reads certificates one after another until a read fails, which happens past the last one and
    // leaves an error on OpenSSL's queue, hence the clear. A file that cannot be opened or holds
    // none gives the error message. Certificates are appended, so repeated calls add up.
    while (bio) {
        X509 *cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert)
            break;
        read.push_back(cert);
    }
    ERR_clear_error();
    if (read.empty()) {
        error = "no certificate could be read from " + pemFile;
        return false;
    }
    std::lock_guard lock(m_lock);
    m_trusted.insert(m_trusted.end(), read.begin(), read.end());
    return true;
}

bool SigningService::addRevocationList(const std::string &file, std::string &error)
{
    BioPtr bio(BIO_new_file(file.c_str(), "rb"));
    // DER is tried first; on failure the file is rewound and read again as PEM.
    X509_CRL *crl = bio ? d2i_X509_CRL_bio(bio.get(), nullptr) : nullptr;
    if (!crl && bio) {
        BIO_reset(bio.get());
        crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
    }
    ERR_clear_error();
    if (!crl) {
        error = "no revocation list could be read from " + file;
        return false;
    }
    std::lock_guard lock(m_lock);
    m_crls.push_back(crl);
    return true;
}

bool SigningService::loadPem(const std::string &keyFile, const std::string &certFile, std::string &error)
{
    BioPtr keyBio(BIO_new_file(keyFile.c_str(), "r"));
    BioPtr certBio(BIO_new_file(certFile.c_str(), "r"));
    EVP_PKEY *key = keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr;
    X509 *cert = certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr;
    // Both must load and the key must match the certificate. Otherwise whatever was read is freed,
    // and the previously loaded pair, if any, stays in use.
    if (!key || !cert || X509_check_private_key(cert, key) != 1) {
        EVP_PKEY_free(key);
        X509_free(cert);
        error = "the key and certificate could not be read, or do not belong together";
        return false;
    }
    takeKey(key, cert);
    return true;
}

bool SigningService::loadPkcs12(const std::string &file, const std::string &password, std::string &error)
{
    BioPtr bio(BIO_new_file(file.c_str(), "rb"));
    PKCS12 *p12 = bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr;
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    // Extra CA certificates in the file are not requested; a file lacking either a key or a
    // certificate is rejected.
    const bool ok = p12 && PKCS12_parse(p12, password.c_str(), &key, &cert, nullptr) == 1 && key && cert;
    PKCS12_free(p12);
    if (!ok) {
        EVP_PKEY_free(key);
        X509_free(cert);
        error = "the PKCS#12 file could not be read";
        return false;
    }
    takeKey(key, cert);
    return true;
}

void SigningService::takeKey(EVP_PKEY *key, X509 *cert)
{
    // OpenSSL fills a certificate's decoded extensions on their first use; that happens here, in
    // the loading thread, before the service's thread reads them.
    std::string id = keyIdOf(cert);
    std::lock_guard lock(m_lock);
    // The service takes ownership of key and cert and frees the pair they replace.
    EVP_PKEY_free(m_key);
    X509_free(m_cert);
    m_key = key;
    m_cert = cert;
    m_certificateId = std::move(id);
}

void SigningService::setContainerPassword(const std::string &password)
{
    std::lock_guard lock(m_lock);
    m_password = password;
}

std::string SigningService::certificateId() const
{
    std::lock_guard lock(m_lock);
    return m_certificateId;
}

bool SigningService::start(std::uint16_t port)
{
    // When already listening it returns true, even if a different port was asked for.
    if (m_listen >= 0)
        return true;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    int yes = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads back the port actually bound for
    // m_port.
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_listen, 16) != 0
        || getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    // Reset before the thread starts, so a service stopped earlier can serve again.
    m_stopping = false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void SigningService::stop()
{
    if (m_listen < 0)
        return;
    // The flag is set before the shutdown so the loop ends once accept fails; the socket is closed
    // only after the join, when no thread uses it.
    m_stopping = true;
    shutdown(m_listen, SHUT_RDWR); // wakes the accept
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
    m_listen = -1;
}

void SigningService::serve()
{
    while (!m_stopping) {
        // Errors other than an interruption or an aborted connection, including the one caused by
        // the shutdown in stop(), end the loop.
        const int connection = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        // A ten-second receive timeout keeps a client that never sends its request from holding
        // the only serving thread.
        timeval timeout{10, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        unsigned char head[5];
        if (readExactly(connection, reinterpret_cast<char *>(head), 5)) {
            const std::uint32_t size = std::uint32_t(head[1]) | std::uint32_t(head[2]) << 8
                                       | std::uint32_t(head[3]) << 16 | std::uint32_t(head[4]) << 24;
            std::string document;
            // An oversized or short request gets no reply; the connection is just closed.
            bool ok = size <= kMaxRequest;
            if (ok) {
                document.resize(size);
                ok = readExactly(connection, document.data(), size);
            }
            if (ok) {
                const std::string reply = handle(head[0], document);
                const char *data = reply.data();
                std::size_t left = reply.size();
                while (left > 0) {
                    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of
                    // SIGPIPE; any failed send abandons the rest of the reply.
                    const ssize_t n = send(connection, data, left, MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    data += n;
                    left -= static_cast<std::size_t>(n);
                }
            }
            // The request may hold a password.
            std::fill(document.begin(), document.end(), '\0');
        }
        ::close(connection);
    }
}

std::string SigningService::handle(std::uint8_t op, const std::string &document)
{
    // The lock is held for the whole request, so the key, certificate, password and trust lists
    // cannot change while it runs.
    ++m_requests;
    std::lock_guard lock(m_lock);
    // Without a loaded pair, every operation, including unknown ones, gets an error report.
    if (!m_cert || !m_key)
        return errorReport("Ключ подписи не загружен");
    switch (op) {
    case 97: return certificateList();
    case 98: return sign(document);
    case 99: return verify(document);
    default: return errorReport("Операция не поддерживается");
    }
}

std::string SigningService::certificateList()
{
    Reply reply("privateKeysEnumeration");
    pugi::xml_node list = reply.root.append_child("Certificates");
    // The service holds one certificate, so the list is that single entry.
    list.append_attribute("ValidAmount") = 1;
    writeCertificate(list, m_cert, m_certificateId);
    return frame(97, reply.text());
}

std::string SigningService::sign(const std::string &document)
{
    pugi::xml_document request;
    if (!request.load_buffer(document.data(), document.size()))
        return errorReport("Запрос не является XML-документом");
    const pugi::xml_node root = request.child("OperationRequest");
    // The checks run in this order: a wrong certificate ID is reported before a wrong password,
    // and both before content or time problems.
    if (root.child_value("CertificateId") != m_certificateId)
        return errorReport("Сертификат не найден");
    if (root.child_value("Password") != m_password)
        return errorReport("Неверный пароль контейнера");
    std::string content;
    std::time_t signingTime = 0;
    // Content must be valid base64 and decode to at least one byte.
    if (!unbase64(root.child_value("Content"), content) || content.empty())
        return errorReport("Нет данных для подписи");
    if (!parseSigningTime(root.child_value("SigningTime"), signingTime))
        return errorReport("Неверное время подписи");

    std::string der;
    if (!signDetachedLocked(content, signingTime, der))
        return errorReport("Не удалось выработать подпись");

    Reply reply("sign");
    writeCertificate(reply.root, m_cert, m_certificateId);
    reply.root.append_child("Signature").text().set(base64(der).c_str());
    return frame(98, reply.text());
}

bool SigningService::signDetached(const std::string &content, std::time_t signingTime, std::string &der)
{
    std::lock_guard lock(m_lock);
    // Entry point for callers that sign without the socket protocol; it takes the lock itself and
    // fails when no pair is loaded.
    return m_key && m_cert && signDetachedLocked(content, signingTime, der);
}

bool SigningService::signDetachedLocked(const std::string &content, std::time_t signingTime, std::string &der)
{
    // CMS_PARTIAL builds an unfinished structure, so the signer and its signing-time attribute can
    // be added before CMS_final computes the signature. CMS_DETACHED leaves the content out of the
    // output, and CMS_BINARY signs the bytes exactly as given. The caller must hold m_lock.
    constexpr unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
    BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    CMS_SignerInfo *si = cms ? CMS_add1_signer(cms.get(), m_cert, m_key, EVP_sha256(), flags) : nullptr;
    // ASN1_TIME_set picks UTCTime or GeneralizedTime to suit the time, and the attribute is added
    // with that same type.
    ASN1_TIME *time = ASN1_TIME_set(nullptr, signingTime);
    // With its own signing time OpenSSL adds none.
    const bool ok = si && time && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, time->type, time, -1) == 1
                    && CMS_final(cms.get(), in.get(), nullptr, flags) == 1;
    ASN1_TIME_free(time);
    BioPtr out(BIO_new(BIO_s_mem()));
    // A failure at any step, including DER encoding, returns false and leaves der untouched.
    if (!ok || i2d_CMS_bio(out.get(), cms.get()) != 1)
        return false;
    char *data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    der.assign(data, static_cast<std::size_t>(size));
    return true;
}

std::string SigningService::verify(const std::string &document)
{
    pugi::xml_document request;
    if (!request.load_buffer(document.data(), document.size()))
        return errorReport("Запрос не является XML-документом");
    const pugi::xml_node root = request.child("OperationRequest");
    std::string content, signature;
    // Both fields must be valid base64; unlike signing, empty content is not rejected here.
    if (!unbase64(root.child_value("Content"), content) || !unbase64(root.child_value("Signature"), signature))
        return errorReport("Неверные данные для проверки");
    BioPtr sigBio(BIO_new_mem_buf(signature.data(), static_cast<int>(signature.size())));
    CmsPtr cms(d2i_CMS_bio(sigBio.get(), nullptr));
    if (!cms)
        return errorReport("Подпись повреждена");

    BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    X509_STORE *store = X509_STORE_new();
    // The empty store together with CMS_NO_SIGNER_CERT_VERIFY means this checks only that the
    // signature matches the content; the certificate is judged separately below.
    const bool signatureValid =
        CMS_verify(cms.get(), nullptr, store, data.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
    X509_STORE_free(store);

    STACK_OF(X509) *certs = CMS_get1_certs(cms.get());
    // The first certificate carried in the signature is the one reported and checked; a signature
    // carrying none gets an error report.
    X509 *signer = certs && sk_X509_num(certs) > 0 ? sk_X509_value(certs, 0) : nullptr;
    if (!signer) {
        sk_X509_pop_free(certs, X509_free);
        return errorReport("В подписи нет сертификата подписанта");
    }
    // The certificate must first be inside its validity period at the current time.
    bool certificateValid = X509_cmp_current_time(X509_get0_notBefore(signer)) < 0
                            && X509_cmp_current_time(X509_get0_notAfter(signer)) > 0;
    const char *certificateText = certificateValid ? "Сертификат действителен" : "Срок действия сертификата истек или не наступил";
    // Requests are answered under m_lock already.
    const std::vector<X509 *> &trusted = m_trusted;
    const std::vector<X509_CRL *> &crls = m_crls;
    // A chain to the trusted issuers is built only when some were added and the period check
    // passed. Revocation lists, when present, switch on CRL checking. The verification error picks
    // the description: revoked, issuer not trusted (the five missing-issuer or self-signed cases),
    // or a general failure.
    if (certificateValid && !trusted.empty()) {
        X509_STORE *chainStore = X509_STORE_new();
        for (X509 *cert : trusted)
            X509_STORE_add_cert(chainStore, cert);
        for (X509_CRL *crl : crls)
            X509_STORE_add_crl(chainStore, crl);
        if (!crls.empty())
            X509_STORE_set_flags(chainStore, X509_V_FLAG_CRL_CHECK);
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, chainStore, signer, nullptr);
        certificateValid = X509_verify_cert(ctx) == 1;
        const int error = X509_STORE_CTX_get_error(ctx);
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(chainStore);
        ERR_clear_error();
        if (!certificateValid) {
            switch (error) {
            case X509_V_ERR_CERT_REVOKED: certificateText = "Сертификат отозван"; break;
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
            case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
                certificateText = "Издатель сертификата не является доверенным";
                break;
            default: certificateText = "Сертификат не прошел проверку"; break;
            }
        }
    }

    std::string signingTime;
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms.get());
    // The signing time comes from the first signer's signed attributes; if it is absent, or not a
    // UTCTime or GeneralizedTime, SigningTime is written empty.
    if (infos && sk_CMS_SignerInfo_num(infos) > 0) {
        CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, 0);
        const int index = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
        if (index >= 0) {
            const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, index), 0);
            if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME))
                signingTime = timeText(value->value.utctime);
        }
    }

    Reply reply("verify");
    // signer belongs to certs, so the stack is freed only after the certificate has been written
    // out.
    writeCertificate(reply.root, signer, keyIdOf(signer));
    sk_X509_pop_free(certs, X509_free);
    reply.root.append_child("CertificateValid").text().set(certificateValid ? "yes" : "no");
    reply.root.append_child("CertificateValidDescription")
        .text()
        .set(certificateText);
    reply.root.append_child("SignatureValid").text().set(signatureValid ? "yes" : "no");
    reply.root.append_child("SignatureValidDescription")
        .text()
        .set(signatureValid ? "Подпись верна" : "Подпись не соответствует данным");
    reply.root.append_child("SigningTime").text().set(signingTime.c_str());
    return frame(99, reply.text());
}

} // namespace signingservice
