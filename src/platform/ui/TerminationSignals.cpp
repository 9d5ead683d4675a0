#include "ui/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end of the installed object's pair; -1 when none is installed.
volatile sig_atomic_t g_writeFd = -1;
struct sigaction g_oldTerm;
struct sigaction g_oldInt;

extern "C" void OnTerminationSignal(int)
{
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a request: the byte may be dropped.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> AOnSignal, QObject *parent)
    : QObject(parent), m_onSignal(std::move(AOnSignal))
{
    if (g_writeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Deliver(); });
    g_writeFd = m_fds[0];

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_oldTerm);
    ::sigaction(SIGINT, &action, &g_oldInt);
    m_installed = true;
}

TTerminationSignals::~TTerminationSignals()
{
    if (m_installed) {
        ::sigaction(SIGTERM, &g_oldTerm, nullptr);
        ::sigaction(SIGINT, &g_oldInt, nullptr);
        g_writeFd = -1;
    }
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void TTerminationSignals::Deliver()
{
    char buffer[64];
    while (::read(m_fds[1], buffer, sizeof buffer) > 0) {
    }
    if (m_onSignal)
        m_onSignal();
}
