#pragma once

// What the views that call the server synchronously in the main thread (messages, deposit) share:
// the window their messages go to, WM_STOPWORK after a SOAP Fault (with the fault's text shown
// when it answered one of the trader's own writes), and WM_REFRESHDATA handled one at a time (a
// refresh that comes while the error box of the last one is open waits for the next).

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>

class TSyncViewFrame : public QWidget
{
public:
    using QWidget::QWidget;

    // Where the view's messages go; the window the view sits in unless set.
    void SetOwnerWindow(QObject *AOwner) { m_ownerWindow = AOwner; }

protected:
    QObject *Owner() const;
    // The data module's error callback: WM_STOPWORK to the owner. A fault that answers a write
    // (inside TryOwnWrite) is also shown, so the trader learns that his message or switch was
    // not taken and why the client stopped; a fault of a load stops the work without a word.
    void StopWorkOnError(const std::exception &AError);

    // The trader's own write (a message sent, a deposit-control switch), marked while it runs:
    // null, or the failure that left its outcome unknown (TryWrite in core/OutcomeUnknown.h).
    std::exception_ptr TryOwnWrite(const std::function<void()> &AWrite);

    // WM_REFRESHDATA runs `ARefresh` with the message's WParam, guarded, unless a refresh is in
    // progress; true when `e` was that message.
    bool HandleRefresh(QEvent *e, const std::function<void(std::intptr_t AWParam)> &ARefresh);

private:
    // Marks the trader's own write while it runs.
    class TWriteScope
    {
    public:
        explicit TWriteScope(TSyncViewFrame &AFrame) : m_frame(AFrame) { m_frame.m_writing = true; }
        ~TWriteScope() { m_frame.m_writing = false; }
        TWriteScope(const TWriteScope &) = delete;
        TWriteScope &operator=(const TWriteScope &) = delete;

    private:
        TSyncViewFrame &m_frame;
    };

    QPointer<QObject> m_ownerWindow;
    // A refresh (with its error box, if any) is in progress.
    bool m_refreshing = false;
    // A write of the trader's is in progress.
    bool m_writing = false;
};
