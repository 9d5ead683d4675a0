// What every test shares (library zt_test_support, linked into every test): readable QString in
// failure messages, bounded waits on the event loop, window finders and the one driver for modal
// windows. A view's test needs no modal driver when the view's dialogs are editors whose opener
// is injected (see README.md, "Patterns").
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

// Readable texts in GoogleTest's failure messages.
void PrintTo(const QString &text, std::ostream *os);

namespace testsupport {

// Runs the event loop until `cond` holds or `timeoutMs` passes; false on time-out.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 10000);

// Lets queued calls, deferred deletes and late deliveries happen (bounded; for checking that
// something does NOT arrive).
void drainEvents();

// Delivers what was posted so far.
void deliverPosted();

// The visible top-level window of that object name and class, or nullptr.
template <typename T = QWidget>
T *visibleTopLevel(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name))
            if (auto *t = qobject_cast<T *>(w))
                return t;
    return nullptr;
}

// The application's active modal window, or nullptr.
QDialog *activeModal();

// Acts on modal windows while the code under test runs their nested event loops: a timer checks
// the current step's condition and performs the step once it holds, one step after the other.
// Past the deadline every visible dialog is rejected, so a test fails instead of hanging.
class TModalDriver : public QObject
{
public:
    using Ready = std::function<bool()>;
    using Act = std::function<void()>;

    explicit TModalDriver(int timeoutMs = 20000);

    TModalDriver &then(Ready ready, Act act);
    // A step that clicks the button of that object name once the active modal window shows it.
    TModalDriver &click(const char *buttonName);
    // Also called at every tick (to notice windows that should never appear).
    void watch(Act watcher);

    bool allDone() const { return m_next == m_steps.size(); }
    bool timedOut() const { return m_timedOut; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_timeoutMs;
    std::vector<std::pair<Ready, Act>> m_steps;
    std::vector<Act> m_watchers;
    std::size_t m_next = 0;
    bool m_timedOut = false;
};

} // namespace testsupport
