#pragma once

// SIGTERM and SIGINT turned into a call in the main thread: the handler only writes a byte to a
// socket pair, and a notifier on the other end runs the callback from the event loop, where any
// work is allowed. The previous handlers come back when the object goes. One object at a time.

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
    bool m_installed = false;
};
