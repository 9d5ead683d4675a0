#pragma once

// The client's window messages as Qt events: WM_USER + n becomes QEvent::User + n, with the
// message's WParam and LParam. PostMessage queues the event; SendMessage delivers it at once.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>

constexpr int WM_USER = QEvent::User;
constexpr int WM_GETPERIODSTATE = WM_USER + 1;
constexpr int WM_REFRESHDATA = WM_USER + 2;
constexpr int WM_STOPWORK = WM_USER + 3;
constexpr int WM_DEMANDSTATUS = WM_USER + 4;
constexpr int WM_CLEARDATA = WM_USER + 5;
constexpr int WM_NEWMESSAGES = WM_USER + 6;

class TWindowMessage : public QEvent
{
public:
    TWindowMessage(int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0)
        : QEvent(static_cast<QEvent::Type>(msg)), WParam(wParam), LParam(lParam)
    {
    }
    int Msg() const { return static_cast<int>(type()); }

    std::intptr_t WParam;
    std::intptr_t LParam;
};

// Queues the message; it is delivered by the receiver's thread's event loop. A receiver that is
// destroyed first never sees it (Qt drops posted events of deleted objects).
inline void PostMessage(QObject *to, int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0)
{
    if (to)
        QCoreApplication::postEvent(to, new TWindowMessage(msg, wParam, lParam));
}

// Delivers the message now, in the calling (main) thread.
inline bool SendMessage(QObject *to, int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0)
{
    if (!to)
        return false;
    TWindowMessage event(msg, wParam, lParam);
    return QCoreApplication::sendEvent(to, &event);
}
