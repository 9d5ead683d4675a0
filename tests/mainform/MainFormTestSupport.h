// Stand-ins for the main form's views and top frame: they record what the form asks of them.
#pragma once

#include "core/FrameInterface.h"
#include "app/MainForm.h"
#include "shell/TopFrame.h"
#include "ui/WindowMessages.h"

#include "Exception.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

namespace mainformtest {

// The top frame without its poller: a poll request shows only as PollRequested.
class TFrameWithoutPoller : public TTopFrame
{
public:
    using TTopFrame::TTopFrame;

protected:
    // The empty override creates no poller thread, while the rest of TTopFrame runs unchanged.
    void CreatePeriodStatePoller() override {}
};

// What a view received.
struct TViewLog
{
    // Counts successful InitialisationFrame calls only. A view built with failInit throws first,
    // so this stays 0.
    int initialised = 0;
    std::vector<std::intptr_t> refreshes; // WParam of each WM_REFRESHDATA
    int clears = 0;
    std::vector<int> filterIndexes;
    std::vector<QString> currencyFilters;
    int dopusk = 0;
    int rejected = 0;
    // The error callback from the last initialisation. The deposit and message fakes pass none, so
    // it holds an empty callback for them.
    TCallBackErrorProcedure error;
};

// Shared base of the fakes. Interface supplies the view's virtual methods and QWidget the widget
// that Widget() returns. Every call is recorded in a TViewLog that the test owns.
template <typename Interface>
class TFakeView : public QWidget, public Interface
{
public:
    // The log is held by reference, so it must outlive the view.
    TFakeView(QWidget *parent, TViewLog &log, bool failInit = false) : QWidget(parent), m_log(log), m_failInit(failInit) {}
    QWidget *Widget() override { return this; }

protected:
    bool event(QEvent *e) override
    {
        // The dynamic_cast separates window messages from ordinary Qt events.
        if (auto *m = dynamic_cast<TWindowMessage *>(e)) {
            if (m->Msg() == WM_REFRESHDATA)
                m_log.refreshes.push_back(m->WParam);
            else if (m->Msg() == WM_CLEARDATA)
                ++m_log.clears;
            // Every window message is consumed, including kinds other than refresh and clear.
            // Those other kinds are dropped with no log entry.
            return true;
        }
        return QWidget::event(e);
    }
    void initialised(TCallBackErrorProcedure error = {})
    {
        // This throws before the log changes, so a failed view leaves the count and the error
        // callback as they were.
        if (m_failInit)
            throw Exception(QStringLiteral("Вид не создан"));
        ++m_log.initialised;
        m_log.error = std::move(error);
    }

    TViewLog &m_log;
    bool m_failInit;
};

class TFakeDemands : public TFakeView<IDemandsFrame>
{
public:
    TFakeDemands(QWidget *parent, TViewLog &log, bool failInit = false) : TFakeView(parent, log, failInit)
    {
        // The Qt parent owns the grid, so it is deleted with the fake. Its object name lets code
        // find it with findChild.
        grid = new QWidget(this);
        grid->setObjectName(QStringLiteral("GridDemands"));
    }
    void InitialisationFrame(const TViewContext &c) override
    {
        initialised(c.ErrorProcedure);
        // Kept so a test can call the exchange-time callback that the form supplied.
        exchangeTime = c.GetExchangeTime;
    }
    void SetDemandFilterIndex(int i) override { m_log.filterIndexes.push_back(i); }
    void SetCurrencyFilter(const QString &c) override { m_log.currencyFilters.push_back(c); }
    QWidget *GridDemands() override { return grid; }

    QWidget *grid = nullptr;
    TCallBackGetExchangeTime exchangeTime;
};

class TFakeThird : public TFakeView<IDemandsThirdPeriodFrame>
{
public:
    TFakeThird(QWidget *parent, TViewLog &log, bool failInit = false) : TFakeView(parent, log, failInit)
    {
        // Two buttons are given object names, so code that looks them up by name finds them. The
        // layout is installed on this widget.
        auto *layout = new QVBoxLayout(this);
        for (const char *name : {"btnDopuskUnlock", "btnUnRejected"}) {
            auto *b = new QPushButton(QString::fromLatin1(name), this);
            b->setObjectName(QString::fromLatin1(name));
            layout->addWidget(b);
        }
    }
    void InitialisationFrame(const TViewContext &c) override { initialised(c.ErrorProcedure); }
    void SetDemandFilterIndex(int i) override { m_log.filterIndexes.push_back(i); }
    void SetCurrencyFilter(const QString &c) override { m_log.currencyFilters.push_back(c); }
    // Each call adds one, so a test can check how many times the form asked.
    void Dopusk() override { ++m_log.dopusk; }
    void Rejected() override { ++m_log.rejected; }
};

class TFakeDeals : public TFakeView<IDealsFrame>
{
public:
    using TFakeView::TFakeView;
    void InitialisationFrame(const TViewContext &c) override { initialised(c.ErrorProcedure); }
};

class TFakeDeposit : public TFakeView<IDepositFrame>
{
public:
    using TFakeView::TFakeView;
    // The context is ignored, so the logged error callback is empty.
    void InitialisationFrame(const TViewContext &) override { initialised(); }
};

class TFakeMessages : public TFakeView<IMessageFrame>
{
public:
    using TFakeView::TFakeView;
    void InitialisationFrame(const TViewContext &) override { initialised(); }
};

using testsupport::visibleTopLevel;

} // namespace mainformtest
