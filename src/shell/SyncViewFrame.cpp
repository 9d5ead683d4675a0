/*
 * Implements the shared frame behaviour. StopWorkOnError posts WM_STOPWORK, and shows the fault
 * only while TryOwnWrite's scope marks a write in progress. HandleRefresh consumes WM_REFRESHDATA
 * and drops one that arrives while another refresh is running.
 */
#include "shell/SyncViewFrame.h"

#include "core/OutcomeUnknown.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

QObject *TSyncViewFrame::Owner() const
{
    return m_ownerWindow ? m_ownerWindow.data() : static_cast<QObject *>(window());
}

void TSyncViewFrame::StopWorkOnError(const std::exception &AError)
{
    PostMessage(Owner(), WM_STOPWORK);
    if (m_writing)
        ShowMessage(QStringLiteral("Ошибка"), QString::fromUtf8(AError.what()), TMsgDlgType::Error, mbOK, mbOK, this);
}

std::exception_ptr TSyncViewFrame::TryOwnWrite(const std::function<void()> &AWrite)
{
    const TWriteScope writing(*this);
    return TryWrite(AWrite);
}

bool TSyncViewFrame::HandleRefresh(QEvent *e, const std::function<void(std::intptr_t AWParam)> &ARefresh)
{
    if (int(e->type()) != WM_REFRESHDATA)
        return false;
    // A refresh that arrives inside one still running is reported as handled but not run.
    if (m_refreshing)
        return true;
    m_refreshing = true;
    const std::intptr_t wParam = static_cast<TWindowMessage *>(e)->WParam;
    Guarded([&] { ARefresh(wParam); }, this);
    m_refreshing = false;
    return true;
}
