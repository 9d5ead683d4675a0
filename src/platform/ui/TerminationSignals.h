#pragma once

// SIGTERM and SIGINT turned into a call in the main thread: the handler only writes a byte to a
// socket pair, and a notifier on the other end runs the callback from the event loop, where any
// work is allowed. The handler also tells the transport (THttpTransport::RequestTermination), so
// that a server call the main thread is blocked in gets a short grace and then ends, instead of
// holding the callback back for as long as the server takes.
//
// Objects nest: the newest one alive gets the signals (the program's, made at start, until the
// main window's takes over, and again after it has gone). The previous handlers come back when
// the last one goes. Main thread only.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TTerminationSignals : public QObject
{
public:
    explicit TTerminationSignals(std::function<void()> AOnSignal, QObject *parent = nullptr);
    ~TTerminationSignals() override;

    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

private:
    void Deliver();

    std::function<void()> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
    int m_fds[2] = {-1, -1};
};

// Ends every modal dialog open now, and every one that opens while AOwner lives, as its Escape
// would: the program is ending and nobody is left to answer them. Main thread.
void RejectModalDialogsFromNowOn(QObject *AOwner);

// Called once at program start: a write past the file size limit (ulimit -f) fails with EFBIG,
// which the writer reports, instead of ending the program with SIGXFSZ in the middle of a file.
void IgnoreFileSizeLimitSignal();
