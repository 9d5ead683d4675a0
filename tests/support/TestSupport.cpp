#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace testsupport {

bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    return QTest::qWaitFor(cond, timeoutMs);
}

void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QDialog *activeModal()
{
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}

TModalDriver::TModalDriver(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start(5);
    m_clock.start();
}

TModalDriver &TModalDriver::then(Ready ready, Act act)
{
    m_steps.push_back({std::move(ready), std::move(act)});
    return *this;
}

TModalDriver &TModalDriver::click(const char *buttonName)
{
    const QString name = QString::fromLatin1(buttonName);
    const auto button = [name]() -> QAbstractButton * {
        QDialog *modal = activeModal();
        auto *b = modal ? modal->findChild<QAbstractButton *>(name) : nullptr;
        return b && b->isVisible() && b->isEnabled() ? b : nullptr;
    };
    return then([button] { return button() != nullptr; }, [button] { button()->click(); });
}

void TModalDriver::watch(Act watcher)
{
    m_watchers.push_back(std::move(watcher));
}

void TModalDriver::tick()
{
    for (const Act &w : m_watchers)
        w();
    if (m_clock.elapsed() > m_timeoutMs) {
        m_timedOut = true;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->reject();
        return;
    }
    if (m_next < m_steps.size() && m_steps[m_next].first()) {
        const Act act = m_steps[m_next].second;
        ++m_next;
        act();
    }
}

} // namespace testsupport
