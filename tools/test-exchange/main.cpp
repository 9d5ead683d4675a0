// zt-test-exchange --port N: runs the local test exchange until SIGINT or SIGTERM.
#include "LoginService.h"
#include "MessageBoardService.h"
#include "TestExchange.h"
#include "UpdateService.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

int main(int argc, char **argv)
{
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "invalid port: %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s --port N   (0: a free port)\n", argv[0]);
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
    testexchange::LoginService::install(exchange); // the sign-in service, with the "demo" / "demo" trader
    testexchange::UpdateService::install(exchange);       // every version is current
    testexchange::MessageBoardService::install(exchange); // a few notices
    if (!exchange.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(exchange.baseUrl()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    exchange.stop();
    return 0;
}
