// What every test shares (library zt_test_support, linked into every test): readable QString in
// failure messages, bounded waits on the event loop, window finders, the one driver for modal
// windows and the stand-in for the main window a view posts to. A view's test needs no modal driver when the view's dialogs are editors whose opener
// is injected (see README.md, "Patterns").
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Readable texts in GoogleTest's failure messages.
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QSize &size, std::ostream *os);

namespace testsupport {

// A test case's text (UTF-8) in quotes for its listing and failure messages: letters of any
// script as they are; line breaks, control and format characters and blanks other than the space
// escaped as in C++ source, so that each case stays on one line and an invisible character shows.
std::string Quoted(const char *text);

// The running case's time (test_main.cpp starts it for each case; a case run alone, as ctest runs
// each, counts from its process's start, as ctest does). Every case has a limit, ctest's TIMEOUT
// of the case, handed to the case as ZT_CASE_LIMIT (seconds; 120 when unset, 0 for none, e.g.
// under a debugger). A wait without a limit of its own may last until two thirds of it have
// passed, so that it fails well before ctest stops the case; a case still running at five sixths
// (blocked outside any wait, say in a modal window nobody answers) is stopped by a watchdog that
// names the case, how long it ran and the wait it was in, and aborts it (under the sanitizers with
// the main thread's stack, which a busy machine takes seconds to print).
namespace caseclock {
void StartWatchdog();
void Start(const std::string &caseName);
void Stop();
// When a wait without a limit of its own gives up; the far future when the case has no limit.
std::chrono::steady_clock::time_point WaitDeadline();
int LimitSeconds();
} // namespace caseclock

// The caller's file and line, taken where a default argument is evaluated: at the call. (The
// library's std::source_location is not there for clang with this standard library.)
struct TCodePlace
{
    const char *file;
    int line;
    static constexpr TCodePlace current(const char *file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return {file, line};
    }
    const char *file_name() const { return file; }
};

// What a wait saw when it gave up, for its failure message.
using TSeen = std::function<std::string()>;

// Runs the event loop until `cond` holds or `timeoutMs` passes; false on time-out, which the
// caller judges (a wait for something that must NOT come gives a limit of its own).
//
// Without a time-out (-1) it waits as long as the case's time allows: on a busy machine an answer
// may take long, and a wait that gave up after a few seconds would fail a sound test by chance. A
// condition that never holds then fails the case here, at the caller's line, with how long it
// waited and, when `seen` is given, what it saw; the caller's ASSERT names the condition.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = -1,
               TCodePlace where = TCodePlace::current());
bool waitUntil(const std::function<bool()> &cond, const TSeen &seen,
               TCodePlace where = TCodePlace::current());

// Lets queued calls, deferred deletes and late deliveries happen (bounded; for checking that
// something does NOT arrive).
void drainEvents();

// Delivers what was posted so far.
void deliverPosted();

// An amount as the client writes money, worked out here on its own so that a test compares the
// client's text with something it did not write itself: blank-grouped thousands, decimal comma,
// two decimals.
QString Money(double value);

// Qt's warnings while it lives, kept instead of printed (messages of other kinds go on as before).
// One at a time.
class TQtWarnings
{
public:
    TQtWarnings();
    ~TQtWarnings();
    TQtWarnings(const TQtWarnings &) = delete;
    TQtWarnings &operator=(const TQtWarnings &) = delete;
    QStringList Texts() const;

private:
    QtMessageHandler m_previous;
};

// The editor of type `Editor` that the grid opens on the cell `at` (made current first), or nullptr
// when the cell opens none.
template <class Editor>
Editor *OpenCellEditor(QAbstractItemView *grid, const QModelIndex &at)
{
    grid->setCurrentIndex(at);
    grid->edit(at);
    Editor *editor = nullptr;
    for (Editor *e : grid->viewport()->findChildren<Editor *>())
        if (e->isVisibleTo(grid))
            editor = e;
    return editor;
}

// The visible top-level window of that class and object name (any name when none is given), or
// nullptr.
template <typename T = QWidget>
T *visibleTopLevel(const char *name = nullptr)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (!name || w->objectName() == QLatin1String(name)))
            if (auto *t = qobject_cast<T *>(w))
                return t;
    return nullptr;
}

// The application's active modal window, or nullptr.
QDialog *activeModal();

// Stands for the main window a view posts its window messages to: records each one.
class TMessageSink : public QObject
{
public:
    struct Posted
    {
        int msg;
        std::intptr_t wParam;
    };
    std::vector<Posted> posted;

    int Count(int AMsg) const;
    std::vector<std::intptr_t> WParams(int AMsg) const;

protected:
    bool event(QEvent *e) override;
};

// Acts on modal windows while the code under test runs their nested event loops, on a timer that
// ticks inside them. Three ways, which may be combined:
// - steps (`then`, `click`): the current step's condition is checked at every tick and the step
//   performed once it holds, one step after the other;
// - answers (`answer`): every appearance of a window of that object name gets its answer once, in
//   whatever order the windows come (a window shown again is a new appearance);
// - watchers (`watch`): called at every tick.
// Past the deadline every visible dialog is rejected (and any other modal window closed), so a
// test fails instead of hanging. Without a deadline of its own (-1) it acts as long as a wait
// without a limit may (two thirds of the case's limit), and a step still undone by then fails
// the case, naming the step.
class TModalDriver : public QObject
{
public:
    using Ready = std::function<bool()>;
    using Act = std::function<void()>;
    // True once the window has had its answer; false to be asked again at the next tick.
    using Answer = std::function<bool(QDialog *)>;

    explicit TModalDriver(int timeoutMs = -1, TCodePlace where = TCodePlace::current());
    ~TModalDriver() override;

    TModalDriver &then(Ready ready, Act act);
    // A step that clicks the button of that object name once the active modal window shows it.
    TModalDriver &click(const char *buttonName);
    // A step that acts on the active modal window once there is one of that class.
    template <class T = QDialog>
    TModalDriver &onModal(std::function<void(T &)> act)
    {
        return then([] { return qobject_cast<T *>(QApplication::activeModalWidget()) != nullptr; },
                    [act = std::move(act)] { act(*qobject_cast<T *>(QApplication::activeModalWidget())); });
    }
    void answer(const QString &objectName, Answer act);
    void watch(Act watcher);

    bool allDone() const { return m_next == m_steps.size(); }
    bool timedOut() const { return m_timedOut; }
    // The object names of the dialogs in the order they appeared, once per appearance.
    const QStringList &seen() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick();

    QTimer m_timer;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_ownDeadline;
    TCodePlace m_where;
    std::vector<std::pair<Ready, Act>> m_steps;
    std::vector<std::pair<QString, Answer>> m_answers;
    std::vector<Act> m_watchers;
    std::set<QDialog *> m_answered;
    QStringList m_seen;
    std::size_t m_next = 0;
    bool m_timedOut = false;
};

} // namespace testsupport
