// zt-signing-service --port N (--key FILE --cert FILE | --pkcs12 FILE [--pkcs12-password P])
//                    [--password P] [--ca FILE] [--crl FILE]...
// Runs the local signing service on 127.0.0.1 until SIGINT or SIGTERM and prints "port N" once it
// listens. --password is the key container's password that sign requests must carry. --ca names
// the issuers (PEM) that verification trusts, --crl a revocation list it checks.
#include "SigningService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    long port = 0;
    std::string key, cert, pkcs12, pkcs12Password, password, ca;
    std::vector<std::string> crls;
    for (int i = 1; i < argc; ++i) {
        auto value = [&](std::string &target) {
            if (i + 1 >= argc)
                return false;
            target = argv[++i];
            return true;
        };
        std::string portText;
        bool ok = true;
        if (std::strcmp(argv[i], "--port") == 0) {
            ok = value(portText);
            char *end = nullptr;
            port = ok ? std::strtol(portText.c_str(), &end, 10) : -1;
            ok = ok && end && *end == '\0' && port >= 0 && port <= 65535;
        } else if (std::strcmp(argv[i], "--key") == 0) {
            ok = value(key);
        } else if (std::strcmp(argv[i], "--cert") == 0) {
            ok = value(cert);
        } else if (std::strcmp(argv[i], "--pkcs12") == 0) {
            ok = value(pkcs12);
        } else if (std::strcmp(argv[i], "--pkcs12-password") == 0) {
            ok = value(pkcs12Password);
        } else if (std::strcmp(argv[i], "--password") == 0) {
            ok = value(password);
        } else if (std::strcmp(argv[i], "--ca") == 0) {
            ok = value(ca);
        } else if (std::strcmp(argv[i], "--crl") == 0) {
            std::string crl;
            ok = value(crl);
            crls.push_back(crl);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "usage: %s --port N (--key FILE --cert FILE | --pkcs12 FILE [--pkcs12-password P]) "
                                 "[--password P] [--ca FILE] [--crl FILE]...\n", argv[0]);
            return 2;
        }
    }

    // SIGINT and SIGTERM are waited for below; SIGPIPE must not end the service.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    signingservice::SigningService service;
    std::string error;
    const bool loaded = pkcs12.empty() ? service.loadPem(key, cert, error) : service.loadPkcs12(pkcs12, pkcs12Password, error);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    service.setContainerPassword(password);
    if (!ca.empty() && !service.addTrustedIssuers(ca, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const std::string &crl : crls) {
        if (!service.addRevocationList(crl, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (!service.start(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("port %u\n", service.port());
    std::fflush(stdout);

    sigdelset(&set, SIGPIPE);
    int signal = 0;
    sigwait(&set, &signal);
    service.stop();
    return 0;
}
