/*
 * Turns SIGTERM and SIGINT into a callback in the main thread. The signal handler tells the
 * transport and writes one byte to the write end of the newest object's non-blocking socket pair.
 * A notifier on the read end then drains it and calls the callback from the event loop. The write
 * ends of the live objects form a stack: handlers are installed with the first object and the
 * earlier ones are restored after the last.
 */
#include "ui/TerminationSignals.h"

#include "soap/Transport.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The write end of the newest object's pair; -1 when none is installed.
volatile sig_atomic_t g_writeFd = -1;
struct sigaction g_oldTerm;
struct sigaction g_oldInt;
std::vector<int> g_writeEnds; // main thread: the write ends of the objects alive, oldest first

extern "C" void OnTerminationSignal(int)
{
    // The write below may change errno, and the interrupted code may be reading it, so it is put
    // back.
    const int saved = errno;
    THttpTransport::RequestTermination();
    const int fd = g_writeFd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a request: the byte may be dropped.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// Rejects a modal dialog as soon as it is shown.
class TLateDialogsRejecter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning false lets the show go on; the reject is queued so that it runs from the event
        // loop after the show has finished.
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isModal())
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> AOnSignal, QObject *parent)
    : QObject(parent), m_onSignal(std::move(AOnSignal))
{
    // On failure both ends stay -1: no notifier, no handlers, and the destructor skips
    // unregistering.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Deliver(); });

    // Only the first live object installs the handlers, so g_oldTerm and g_oldInt keep the ones
    // from before any object.
    if (g_writeEnds.empty()) {
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &g_oldTerm);
        ::sigaction(SIGINT, &action, &g_oldInt);
    }
    g_writeEnds.push_back(m_fds[0]);
    g_writeFd = m_fds[0];
}

TTerminationSignals::~TTerminationSignals()
{
    if (m_fds[0] >= 0) {
        g_writeEnds.erase(std::remove(g_writeEnds.begin(), g_writeEnds.end(), m_fds[0]), g_writeEnds.end());
        // The newest remaining object takes over; e.g. with ends {5, 7}, destroying the one owning
        // 7 leaves 5 receiving.
        g_writeFd = g_writeEnds.empty() ? -1 : g_writeEnds.back();
        if (g_writeEnds.empty()) {
            ::sigaction(SIGTERM, &g_oldTerm, nullptr);
            ::sigaction(SIGINT, &g_oldInt, nullptr);
            THttpTransport::ResetTermination();
        }
    }
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void TTerminationSignals::Deliver()
{
    char buffer[64];
    // Reads until the non-blocking socket is empty, so several signals that came before the
    // notifier fired give one callback.
    while (::read(m_fds[1], buffer, sizeof buffer) > 0) {
    }
    if (m_onSignal)
        m_onSignal();
}

void RejectModalDialogsFromNowOn(QObject *AOwner)
{
    static const QString name = QStringLiteral("LateDialogsRejecter");
    // The filter is made once per owner (found by its name) and is its child, so it goes when the
    // owner goes.
    if (qApp && !AOwner->findChild<QObject *>(name, Qt::FindDirectChildrenOnly)) {
        auto *rejecter = new TLateDialogsRejecter(AOwner);
        rejecter->setObjectName(name);
        qApp->installEventFilter(rejecter);
    }
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

void IgnoreFileSizeLimitSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}
