// zt-idcard-service --port N (--key FILE --cert FILE | --pkcs12 FILE [--pkcs12-password P])
//                   [--error CODE]
// Runs the local identity-card service on 127.0.0.1 until SIGINT or SIGTERM and prints "port N"
// once it listens. With --error every request is answered with that code instead of a signature.
#include "IdCardService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

int main(int argc, char **argv)
{
    long port = 0, errorCode = 0;
    std::string key, cert, pkcs12, pkcs12Password;
    for (int i = 1; i < argc; ++i) {
        // Every option takes a value, so an option in last place, like an unknown one, ends in the
        // usage text and exit status 2.
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        // Consumes the next argument as a base-10 number, which must be wholly numeric and within
        // [low, high]; e.g. "--port 70000" and "--port 80x" both fail.
        auto number = [&](long &target, long low, long high) {
            char *end = nullptr;
            target = std::strtol(argv[++i], &end, 10);
            return *end == '\0' && target >= low && target <= high;
        };
        if (!hasValue)
            ok = false;
        else if (std::strcmp(argv[i], "--port") == 0)
            ok = number(port, 0, 65535);
        else if (std::strcmp(argv[i], "--error") == 0)
            ok = number(errorCode, -2147483647L - 1, 2147483647L);
        else if (std::strcmp(argv[i], "--key") == 0)
            key = argv[++i];
        else if (std::strcmp(argv[i], "--cert") == 0)
            cert = argv[++i];
        else if (std::strcmp(argv[i], "--pkcs12") == 0)
            pkcs12 = argv[++i];
        else if (std::strcmp(argv[i], "--pkcs12-password") == 0)
            pkcs12Password = argv[++i];
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: %s --port N (--key FILE --cert FILE | --pkcs12 FILE [--pkcs12-password P]) "
                                 "[--error CODE]\n", argv[0]);
            return 2;
        }
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // SIGINT and SIGTERM are blocked before the service starts its thread, which inherits this
    // mask. Only sigwait below receives them, and stop() then runs on the main thread.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    idcardservice::IdCardService service;
    std::string error;
    // Without --pkcs12 the PEM pair is loaded; with neither option the empty file names fail to
    // open and the loader's message is printed with exit status 1.
    const bool loaded = pkcs12.empty() ? service.loadPem(key, cert, error) : service.loadPkcs12(pkcs12, pkcs12Password, error);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Code 0 keeps signing.
    service.setErrorCode(static_cast<int>(errorCode));
    if (!service.start(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    // With --port 0 the system picks the port, so callers learn it from this line.
    std::printf("port %u\n", service.port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&set, &signal);
    service.stop();
    return 0;
}
