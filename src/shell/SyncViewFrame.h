#pragma once

// What the views that call the server synchronously in the main thread (messages, deposit) share:
// the window their messages go to, WM_STOPWORK after a SOAP Fault, and WM_REFRESHDATA handled one
// at a time (a refresh that comes while the error box of the last one is open waits for the next).

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class TSyncViewFrame : public QWidget
{
public:
    using QWidget::QWidget;

    // Where the view's messages go; the window the view sits in unless set.
    void SetOwnerWindow(QObject *AOwner) { m_ownerWindow = AOwner; }

protected:
    QObject *Owner() const;
    void StopWorkOnError();
    // WM_REFRESHDATA runs `ARefresh` with the message's WParam, guarded, unless a refresh is in
    // progress; true when `e` was that message.
    bool HandleRefresh(QEvent *e, const std::function<void(std::intptr_t AWParam)> &ARefresh);

private:
    QPointer<QObject> m_ownerWindow;
    // A refresh (with its error box, if any) is in progress.
    bool m_refreshing = false;
};
