// zt-test-exchange --port N [--layout d7|xe] [--period-seconds N] [--break-seconds N]
//                  [--pause-seconds N] [--summing-seconds N] [--signer-cert FILE]...: runs the
// local test exchange until SIGINT or SIGTERM. Each --signer-cert (PEM or DER) lets the demo trader
// sign in by a signature made with that certificate's key. --layout chooses how replies are laid out (the two server runtimes; d7 by
// default).
// Its active session trades from the start: four periods of types 1 to 4 one after the other,
// a pause in the second, then the summing-up stage and the completed session.
#include "LoginService.h"
#include "MessageBoardService.h"
#include "PathLoaderService.h"
#include "TestExchange.h"
#include "UpdateService.h"

#include <QFile>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>

namespace {

// A whole number in [low, high], or nothing.
std::optional<long> number(const char *text, long low, long high)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < low || value > high)
        return std::nullopt;
    return value;
}

// The DER bytes of a certificate file in PEM or DER.
std::optional<QByteArray> certificateDer(const char *fileName)
{
    QFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    X509 *cert = nullptr;
    if (BIO *bio = BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()))) {
        cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    if (!cert) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.constData());
        cert = d2i_X509(nullptr, &p, bytes.size());
    }
    if (!cert)
        return std::nullopt;
    unsigned char *out = nullptr;
    const int n = i2d_X509(cert, &out);
    std::optional<QByteArray> der;
    if (n > 0)
        der = QByteArray(reinterpret_cast<const char *>(out), n);
    OPENSSL_free(out);
    X509_free(cert);
    return der;
}

} // namespace

int main(int argc, char **argv)
{
    long port = 0;
    testexchange::WireStyle style = testexchange::WireStyle::d7();
    testexchange::SessionSchedule::Lengths lengths;
    const struct
    {
        const char *option;
        int *value;
        long low;
    } lengthOptions[] = {
        {"--period-seconds", &lengths.periodSeconds, 1},
        {"--break-seconds", &lengths.breakSeconds, 0},
        {"--pause-seconds", &lengths.pauseSeconds, 0},
        {"--summing-seconds", &lengths.summingSeconds, 0},
    };
    constexpr long kDay = 86400;
    QList<QByteArray> signerCertificates;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--signer-cert") == 0 && i + 1 < argc) {
            const auto der = certificateDer(argv[++i]);
            if (!der) {
                std::fprintf(stderr, "not a certificate: %s\n", argv[i]);
                return 2;
            }
            signerCertificates << *der;
            continue;
        }
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            const auto value = number(argv[++i], 0, 65535);
            if (!value) {
                std::fprintf(stderr, "invalid port: %s\n", argv[i]);
                return 2;
            }
            port = *value;
            continue;
        }
        if (std::strcmp(argv[i], "--layout") == 0 && i + 1 < argc) {
            const auto layout = testexchange::WireStyle::fromName(QString::fromUtf8(argv[++i]));
            if (!layout) {
                std::fprintf(stderr, "invalid layout: %s (d7 or xe)\n", argv[i]);
                return 2;
            }
            style = *layout;
            continue;
        }
        bool known = false;
        for (const auto &o : lengthOptions) {
            if (std::strcmp(argv[i], o.option) == 0 && i + 1 < argc) {
                const auto value = number(argv[++i], o.low, kDay);
                if (!value) {
                    std::fprintf(stderr, "invalid %s: %s\n", o.option, argv[i]);
                    return 2;
                }
                *o.value = static_cast<int>(*value);
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr,
                         "usage: %s --port N [--layout d7|xe] [--period-seconds N] [--break-seconds N] [--pause-seconds N] "
                         "[--summing-seconds N] [--signer-cert FILE]...\n   (port 0: a free port; lengths default to 180, 60, 30, 60)\n",
                         argv[0]);
            return 2;
        }
    }

    // Block the stop signals before any thread exists, then wait for them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    testexchange::TestExchange exchange;
    exchange.setWireStyle(style);
    exchange.withMarket([&](testexchange::Market &m) {
        m.runSchedule(testexchange::SessionSchedule::standard(m.now(), lengths));
    });
    testexchange::addPathLoaderService(exchange);  // one connection: this exchange for every service
    // The sign-in service, with the "demo" / "demo" trader, who may also sign in by signature.
    const auto login = testexchange::LoginService::install(exchange);
    testexchange::LoginAccount demo = testexchange::LoginService::demoAccount();
    demo.certificates = signerCertificates;
    login->setAccount(demo);
    testexchange::UpdateService::install(exchange);       // every version is current
    testexchange::MessageBoardService::install(exchange); // a few notices
    if (!exchange.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(exchange.baseUrl()));
    // The run command names this session to the newcomer.
    std::printf("demo session: %s\n", testexchange::kActiveSessionName.toUtf8().constData());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    exchange.stop();
    return 0;
}
