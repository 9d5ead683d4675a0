// libcurl under every SOAP client: one easy handle per object, driven through a private multi
// handle so that abort() from another thread takes effect within a tenth of a second.
// TLS is verified by OpenSSL (chain and host); a CA file adds trust, a pinned SHA-256
// fingerprint of the server certificate accepts that certificate even when it is not trusted
// otherwise, and accepting invalid certificates is an explicit switch.

#include "soap/Transport.h"

#include "soap/SoapCodec.h"
#include "soap/SoapErrors.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <QFile>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <new>
#include <chrono>
#include <optional>
#include <cstring>
#include <string>

namespace {

void ensureCurlGlobalInit()
{
    // Function-local statics are initialised once, thread-safely.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ok;
}

int sslCtxIndex()
{
    static const int idx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return idx;
}

QByteArray normalizeFingerprint(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))
            out += char(u);
        else if (u >= 'A' && u <= 'F')
            out += char(u - 'A' + 'a');
        // separators (':', spaces) are skipped
    }
    return out;
}

[[noreturn]] void fail(int code, const char *message)
{
    throw ESOAPHTTPException(code, QString::fromLatin1(message));
}

} // namespace

struct THttpTransport::Impl
{
    TTransportOptions options;
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    std::atomic<bool> aborted{false};

    // State for the TLS callbacks of the running call.
    QByteArray tlsHost;
    QByteArray caFile;
    std::vector<QByteArray> pins;
    bool hostCheckInTls = false;
    int verifyError = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    soap::TReplyBody response;
    static constexpr curl_off_t kMaxReserve = curl_off_t(1) << 30;

    // The request body, handed to libcurl through a read callback so that a second sending of it
    // has to ask first (onSeek).
    const QByteArray *upload = nullptr;
    qsizetype uploadOffset = 0;
    bool responseStarted = false; // a byte of the answer (status line included) has arrived
    bool resendRefused = false;
    bool tooLarge = false; // the body passed options.maxReplyBytes

    void recreateHandle()
    {
        if (easy) {
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        easy = curl_easy_init();
    }

    bool pinned(X509 *cert) const
    {
        if (pins.empty() || !cert)
            return false;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (X509_digest(cert, EVP_sha256(), md, &n) != 1)
            return false;
        const QByteArray hex = QByteArray(reinterpret_cast<const char *>(md), int(n)).toHex();
        for (const QByteArray &p : pins)
            if (p == hex)
                return true;
        return false;
    }

    static size_t onWrite(char *ptr, size_t size, size_t nmemb, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        try {
            const qint64 limit = self->options.maxReplyBytes;
            if (self->response.isEmpty()) {
                // Room for the whole announced body at once (a body without a length grows by moving
                // its pages, not its bytes).
                curl_off_t length = -1;
                if (curl_easy_getinfo(self->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
                    && length > 0) {
                    if (limit > 0 && length > limit) {
                        self->tooLarge = true; // refused before a byte of it is kept
                        return 0;
                    }
                    if (length <= kMaxReserve)
                        self->response.reserve(std::size_t(length));
                }
            }
            if (limit > 0 && qint64(self->response.size()) + qint64(size * nmemb) > limit) {
                self->tooLarge = true; // a wrong answer's return ends the transfer at once
                return 0;
            }
            self->response.append(ptr, size * nmemb);
        } catch (const std::bad_alloc &) {
            return 0; // libcurl ends the transfer
        }
        return size * nmemb;
    }

    static size_t onRead(char *buffer, size_t size, size_t nitems, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const qsizetype left = self->upload->size() - self->uploadOffset;
        const size_t n = std::min(size * nitems, size_t(left));
        std::memcpy(buffer, self->upload->constData() + self->uploadOffset, n);
        self->uploadOffset += qsizetype(n);
        return n;
    }

    static size_t onHeader(char *, size_t size, size_t nitems, void *userdata)
    {
        static_cast<Impl *>(userdata)->responseStarted = true;
        return size * nitems;
    }

    // libcurl rewinds the body to send it again. After an answer (an authentication challenge of
    // the server or the proxy) that is a new request the server asked for. Without any answer it
    // is libcurl's silent resend on a fresh connection after a kept-alive one was closed: the
    // server may have run the first one already, so a call is never sent twice and the lost
    // reply becomes a transport failure for the caller to judge.
    static int onSeek(void *userdata, curl_off_t offset, int origin)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (origin != SEEK_SET || offset < 0 || offset > self->upload->size())
            return CURL_SEEKFUNC_CANTSEEK;
        if (!self->responseStarted && self->uploadOffset > 0) {
            self->resendRefused = true;
            return CURL_SEEKFUNC_FAIL;
        }
        self->uploadOffset = qsizetype(offset);
        self->responseStarted = false;
        return CURL_SEEKFUNC_OK;
    }

    static int onVerify(int ok, X509_STORE_CTX *store)
    {
        auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto *self = ssl ? static_cast<Impl *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sslCtxIndex())) : nullptr;
        if (ok)
            return 1;
        if (!self)
            return 0;
        if (self->pinned(X509_STORE_CTX_get0_cert(store))) {
            // The user trusts exactly this certificate: whatever else is wrong with it.
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        if (!self->verifyError)
            self->verifyError = X509_STORE_CTX_get_error(store);
        return 0;
    }

    static CURLcode onSslCtx(CURL *, void *sslctx, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        auto *ctx = static_cast<SSL_CTX *>(sslctx);
        SSL_CTX_set_ex_data(ctx, sslCtxIndex(), self);
        if (!self->caFile.isEmpty()) {
            if (X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), self->caFile.constData()) != 1) {
                ERR_clear_error();
                return CURLE_SSL_CACERT_BADFILE;
            }
        }
        if (self->hostCheckInTls) {
            // With pins the host name is checked here, so that a pin can also accept a
            // certificate issued for another name.
            X509_VERIFY_PARAM *param = SSL_CTX_get0_param(ctx);
            if (X509_VERIFY_PARAM_set1_ip_asc(param, self->tlsHost.constData()) != 1) {
                ERR_clear_error();
                X509_VERIFY_PARAM_set1_host(param, self->tlsHost.constData(), 0);
            }
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Impl::onVerify);
        return CURLE_OK;
    }
};

THttpTransport::THttpTransport(TTransportOptions options) : d(std::make_unique<Impl>())
{
    ensureCurlGlobalInit();
    d->options = std::move(options);
    d->multi = curl_multi_init();
    d->recreateHandle();
}

THttpTransport::~THttpTransport()
{
    if (d->easy)
        curl_easy_cleanup(d->easy);
    if (d->multi)
        curl_multi_cleanup(d->multi);
}

void THttpTransport::setOptions(const TTransportOptions &options)
{
    d->options = options;
    // A kept-alive connection was set up under the old trust and proxy settings.
    d->recreateHandle();
}

const TTransportOptions &THttpTransport::options() const
{
    return d->options;
}

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> g_terminationRequested{false};

} // namespace

void THttpTransport::RequestTermination()
{
    g_terminationRequested.store(true);
}

void THttpTransport::ResetTermination()
{
    g_terminationRequested.store(false);
}

bool THttpTransport::TerminationRequested()
{
    return g_terminationRequested.load();
}

void THttpTransport::abort()
{
    d->aborted = true;
    if (d->multi)
        curl_multi_wakeup(d->multi);
}

void THttpTransport::resetAbort()
{
    d->aborted = false;
}

THttpResponse THttpTransport::post(const QString &url, const QByteArray &contentType, const QByteArray &body,
                                   const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    THttpReply reply = postForReply(url, contentType, body, extraHeaders);
    return {reply.status, reply.contentType, reply.body.toByteArray()};
}

THttpReply THttpTransport::postForReply(const QString &url, const QByteArray &contentType, const QByteArray &body,
                                        const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    if (d->aborted)
        fail(12031, "The operation was cancelled");
    if (!d->easy || !d->multi)
        fail(12029, "A connection with the server could not be established");

    const TTransportOptions &o = d->options;
    CURL *e = d->easy;
    curl_easy_reset(e);

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray userAgent = o.userAgent.toUtf8();
    const QByteArray proxy = o.proxy.trimmed().toUtf8();
    const QByteArray proxyUser = o.proxyUser.toUtf8();
    const QByteArray proxyPassword = o.proxyPassword.toUtf8();

    d->response.clear();
    d->upload = &body;
    d->uploadOffset = 0;
    d->responseStarted = false;
    d->resendRefused = false;
    d->tooLarge = false;
    d->verifyError = 0;
    d->errorBuffer[0] = '\0';
    d->caFile = o.caFile.isEmpty() ? QByteArray() : QFile::encodeName(o.caFile);
    d->pins.clear();
    for (const QString &p : o.pinnedSHA256) {
        const QByteArray n = normalizeFingerprint(p);
        if (!n.isEmpty())
            d->pins.push_back(n);
    }
    d->tlsHost = QUrl(url).host().toUtf8();
    const bool verify = !o.allowInvalidCertificates;
    d->hostCheckInTls = verify && !d->pins.empty();

    struct curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + contentType).constData());
    for (const auto &[name, value] : extraHeaders)
        headers = curl_slist_append(headers, (name + ": " + value).constData());
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(e, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::onRead);
    curl_easy_setopt(e, CURLOPT_READDATA, d.get());
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, d.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, d.get());
    if (o.connectTimeoutSec > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(o.connectTimeoutSec));
    if (o.idleTimeoutSec > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(o.idleTimeoutSec));
    }
    // An empty proxy means a direct connection, whatever the environment says.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty() && !proxyUser.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    }
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, verify && !d->hostCheckInTls ? 2L : 0L);
    if (verify) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslCtx);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, d.get());
    }

    CURLcode rc = CURLE_OK;
    bool cancelled = false;
    bool idleExpired = false;
    bool terminating = false;
    // libcurl's low-speed check averages over several seconds, so the idle time-out is also
    // watched here: no byte in either direction for idleTimeoutSec once connected.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastActivity = Clock::now();
    // When this call first saw the program's termination request: its grace counts from then.
    std::optional<Clock::time_point> terminationSeen;
    curl_off_t lastUp = -1, lastDown = -1;
    long lastHeader = -1;
    curl_multi_add_handle(d->multi, e);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(d->multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(d->multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        // A transport the call's thread does not own (a signing service's) ends with the thread's
        // stop request too.
        if (d->aborted || QThread::currentThread()->isInterruptionRequested()) {
            cancelled = true;
            break;
        }
        if (g_terminationRequested.load()) {
            const Clock::time_point now = Clock::now();
            if (!terminationSeen)
                terminationSeen = now;
            else if (now - *terminationSeen >= std::chrono::seconds(TerminationGraceSec)) {
                terminating = true;
                break;
            }
        }
        if (o.idleTimeoutSec > 0) {
            curl_off_t pre = 0, up = 0, down = 0;
            long header = 0;
            curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pre);
            curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &up);
            curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &down);
            curl_easy_getinfo(e, CURLINFO_HEADER_SIZE, &header);
            const Clock::time_point now = Clock::now();
            if (pre == 0 || up != lastUp || down != lastDown || header != lastHeader) {
                lastActivity = now;
                lastUp = up;
                lastDown = down;
                lastHeader = header;
            } else if (now - lastActivity >= std::chrono::seconds(o.idleTimeoutSec)) {
                idleExpired = true;
                break;
            }
        }
        curl_multi_poll(d->multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(d->multi, e);
    curl_slist_free_all(headers);
    d->upload = nullptr;

    if (cancelled) {
        d->response.clear();
        fail(12031, "The operation was cancelled");
    }
    if (idleExpired) {
        d->response.clear();
        fail(12002, "The operation timed out");
    }
    if (terminating) {
        d->response.clear();
        fail(12002, "The operation timed out: the program is ending");
    }

    if (rc != CURLE_OK) {
        d->response.clear();
        if (d->tooLarge)
            throw EReplyTooLarge(o.maxReplyBytes);
        if (d->resendRefused)
            fail(12031, "The connection with the server was reset");
        long connectCode = 0;
        curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode >= 300)
            throw ESOAPHTTPException(int(connectCode), soap::httpReasonPhrase(int(connectCode)));
        if (d->verifyError) {
            switch (d->verifyError) {
            case X509_V_ERR_CERT_NOT_YET_VALID:
            case X509_V_ERR_CERT_HAS_EXPIRED:
            case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
            case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
                fail(12037, "The date in the certificate is invalid or has expired");
            case X509_V_ERR_HOSTNAME_MISMATCH:
            case X509_V_ERR_IP_ADDRESS_MISMATCH:
                fail(12038, "The host name in the certificate is invalid or does not match");
            default:
                fail(12045, "The certificate authority is invalid or incorrect");
            }
        }
        // libcurl names a reply without an HTTP status line (HTTP/0.9) an unsupported protocol,
        // as it does a scheme it does not know: only the latter is the address's fault.
        char *peer = nullptr;
        if (rc == CURLE_UNSUPPORTED_PROTOCOL && curl_easy_getinfo(e, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer
            && *peer && std::strstr(d->errorBuffer, "HTTP"))
            fail(12152, "The server returned an invalid or unrecognized response");
        switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            fail(12005, "The URL is invalid");
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            fail(12007, "The server name or address could not be resolved");
        case CURLE_COULDNT_CONNECT:
            fail(12029, "A connection with the server could not be established");
        case CURLE_OPERATION_TIMEDOUT:
            fail(12002, "The operation timed out");
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            fail(12031, "The connection with the server was reset");
        case CURLE_ABORTED_BY_CALLBACK:
            fail(12031, "The operation was cancelled");
        case CURLE_WEIRD_SERVER_REPLY:
            fail(12152, "The server returned an invalid or unrecognized response");
        case CURLE_PEER_FAILED_VERIFICATION:
            // curl's own host-name check (no pins): its message names the mismatch.
            if (std::strstr(d->errorBuffer, "match"))
                fail(12038, "The host name in the certificate is invalid or does not match");
            fail(12045, "The certificate authority is invalid or incorrect");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            throw ESOAPHTTPException(12157, QStringLiteral("An error occurred in the secure channel support (%1)")
                                                .arg(QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer
                                                                                         : curl_easy_strerror(rc))));
        default:
            throw ESOAPHTTPException(12029, QStringLiteral("A connection with the server could not be established (%1)")
                                                .arg(QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer
                                                                                         : curl_easy_strerror(rc))));
        }
    }

    THttpReply r;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    r.status = int(status);
    char *ct = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
        r.contentType = ct;
    r.body = std::move(d->response); // room beyond the body was never written: it takes no memory
    return r;
}
