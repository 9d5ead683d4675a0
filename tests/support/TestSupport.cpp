/*
 * Implements the shared test support: GoogleTest printers, case-text quoting, the case clock and
 * its watchdog, event-loop waits, money text, the message sink, the modal driver and warning
 * capture. caseclock::Start and Stop change one shared TCaseState under its mutex and wake the
 * watchdog thread that StartWatchdog detaches. waitUntil registers itself through a TWaitScope so
 * the watchdog can name it, and gives up at WaitDeadline, two thirds of the limit. At five sixths
 * the watchdog prints the case and its open waits and sends SIGABRT to the main thread.
 * TModalDriver acts on a 5 ms timer that also fires inside modal dialogs' nested loops.
 */
#include "TestSupport.h"

#include "ui/WindowMessages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

// The text goes out as UTF-8 through toStdString, between double quotes.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << 'x' << size.height();
}

namespace testsupport {

std::string Quoted(const char *text)
{
    std::string quoted = "\"";
    // Works on whole code points, so a character outside the basic plane becomes one escape, not
    // two surrogates.
    for (const char32_t c : QString::fromUtf8(text).toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool invisible = !QChar::isPrint(c) || category == QChar::Separator_Line ||
                               category == QChar::Separator_Paragraph ||
                               (category == QChar::Separator_Space && c != U' ');
        if (c == U'\n') {
            quoted += "\\n";
        } else if (c == U'\r') {
            quoted += "\\r";
        } else if (c == U'\t') {
            quoted += "\\t";
        } else if (c == U'"' || c == U'\\') {
            // Both characters are ASCII, so char(c) keeps them intact.
            quoted += {'\\', char(c)};
        } else if (invisible) {
            char escape[16];
            // Above U+FFFF the escape takes eight hex digits: U+1D400 would give "\U0001D400" if
            // it were unprintable.
            std::snprintf(escape, sizeof escape, c > 0xffff ? "\\U%08X" : "\\u%04X", unsigned(c));
            quoted += escape;
        } else {
            quoted += QString::fromUcs4(&c, 1).toStdString();
        }
    }
    return quoted + '"';
}

// ---- the case's clock and its watchdog

namespace {

using Clock = std::chrono::steady_clock;

// One wait on the watchdog's stack: where it was called and since when it has waited.
struct TWaitAt
{
    TCodePlace where;
    Clock::time_point since;
};

// Shared by the main thread and the watchdog; never freed, so that the watchdog may still look at
// it while the process exits.
struct TCaseState
{
    std::mutex lock;
    std::condition_variable changed;
    // -1 until read; Start reads it when StartWatchdog has not run.
    int limitSeconds = -1; // read once
    // Bumped by each Start and Stop, so a pending wait_until in Watch wakes and recomputes its
    // stop time instead of stopping a later case at an earlier case's deadline.
    std::uint64_t generation = 0;
    bool running = false;
    std::string name;
    Clock::time_point start;
    std::vector<TWaitAt> waits; // innermost last
    // The thread that SIGABRT is sent to when the case overruns.
    pthread_t mainThread{};
};

TCaseState &State()
{
    static TCaseState *state = new TCaseState;
    return *state;
}

int ReadLimit()
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("ZT_CASE_LIMIT", &ok);
    // An unset, non-numeric or negative value gives 120; "0" gives 0, which means no limit.
    return ok && limit >= 0 ? limit : 120;
}

std::chrono::milliseconds PartOfLimit(int limitSeconds, int numerator, int denominator)
{
    // 64-bit milliseconds avoid overflow; a 120 s limit gives 100000 ms at 5/6 and 80000 ms at
    // 2/3.
    return std::chrono::milliseconds(std::int64_t(limitSeconds) * 1000 * numerator / denominator);
}

std::string Where(const TCodePlace &at)
{
    std::string file = at.file_name();
    if (const auto slash = file.find_last_of('/'); slash != std::string::npos)
        file.erase(0, slash + 1);
    return file + ':' + std::to_string(at.line);
}

// When this process started: ctest's limit runs from there, and a sanitized program on a busy
// machine may take many seconds to reach its first case.
Clock::time_point ProcessStart()
{
    const Clock::time_point now = Clock::now();
    // Every failure below falls back to now, so the case then counts from its own start.
    std::FILE *stat = std::fopen("/proc/self/stat", "r");
    if (!stat)
        return now;
    char text[1024] = {};
    // At most 1023 bytes are read, so the buffer stays zero-terminated for strrchr and sscanf.
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // Field 22, counted after the command's closing parenthesis (the command may hold blanks).
    const char *p = std::strrchr(text, ')');
    unsigned long long ticks = 0;
    if (!p || got == 0
        || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &ticks) != 1)
        return now;
    timespec boot{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return now;
    const double sinceBoot = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9;
    // Booted 1000 s ago with a start of 90000 ticks at 100 ticks/s, the process is 100 s old and
    // starts at now minus 100 s.
    const double age = sinceBoot - double(ticks) / double(sysconf(_SC_CLK_TCK));
    return age > 0 ? now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(age)) : now;
}

double SecondsSince(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void Watch()
{
    TCaseState &st = State();
    std::unique_lock<std::mutex> guard(st.lock);
    for (;;) {
        // With no case running or no limit, it sleeps until Start or Stop notifies.
        if (!st.running || st.limitSeconds == 0) {
            st.changed.wait(guard);
            continue;
        }
        const std::uint64_t generation = st.generation;
        const Clock::time_point stopAt = st.start + PartOfLimit(st.limitSeconds, 5, 6);
        // True means a Start or Stop came before the stop time; the loop then starts over with the
        // new state.
        if (st.changed.wait_until(guard, stopAt, [&] { return st.generation != generation || !st.running; }))
            continue;
        std::string text = "\n*** " + st.name + " has run " + std::to_string(int(SecondsSince(st.start))) +
                           " s of its " + std::to_string(st.limitSeconds) + " s limit and is stopped here. ";
        if (st.waits.empty()) {
            text += "It is in no wait of the test's: blocked in a call, or in an event loop of its own (a modal "
                    "window nobody answers?).";
        } else {
            text += "It waits at";
            // Innermost first: "It waits at a.cpp:10 (for 95 s), inside b.cpp:4 (for 98 s)".
            for (auto w = st.waits.rbegin(); w != st.waits.rend(); ++w)
                text += (w == st.waits.rbegin() ? " " : ", inside ") + Where(w->where) + " (for " +
                        std::to_string(int(SecondsSince(w->since))) + " s)";
            text += '.';
        }
        text += " ***\n";
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        // The main thread's stack, where a sanitizer's handler prints it (handle_abort).
        pthread_kill(st.mainThread, SIGABRT);
        // The thread ends after one report.
        return;
    }
}

// A wait without a limit of its own, as the watchdog sees it.
class TWaitScope
{
public:
    // Pushed on entry and popped on exit, so nested waits form a stack; the lock keeps the
    // watchdog from reading it mid-change.
    explicit TWaitScope(const TCodePlace &where)
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().waits.push_back({where, Clock::now()});
    }
    ~TWaitScope()
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().waits.pop_back();
    }
    TWaitScope(const TWaitScope &) = delete;
    TWaitScope &operator=(const TWaitScope &) = delete;
};

} // namespace

namespace caseclock {

void StartWatchdog()
{
    TCaseState &st = State();
    {
        std::lock_guard<std::mutex> guard(st.lock);
        st.limitSeconds = ReadLimit();
        st.mainThread = pthread_self();
    }
    // Detached; State is never freed, so the thread may outlive main.
    std::thread(Watch).detach();
}

void Start(const std::string &caseName)
{
    // ctest runs each case in a process of its own, and holds the process to the limit: the
    // case's time then runs from the process's start.
    const bool alone = ::testing::UnitTest::GetInstance()->test_to_run_count() == 1;
    const Clock::time_point start = alone ? ProcessStart() : Clock::now();
    TCaseState &st = State();
    {
        std::lock_guard<std::mutex> guard(st.lock);
        if (st.limitSeconds < 0)
            st.limitSeconds = ReadLimit();
        ++st.generation;
        st.running = true;
        st.name = caseName;
        st.start = start;
        // A new case starts with no recorded waits.
        st.waits.clear();
    }
    st.changed.notify_all();
}

void Stop()
{
    TCaseState &st = State();
    {
        std::lock_guard<std::mutex> guard(st.lock);
        ++st.generation;
        st.running = false;
    }
    st.changed.notify_all();
}

int LimitSeconds()
{
    TCaseState &st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    // Before any case has started, the environment is read directly.
    return st.limitSeconds < 0 ? ReadLimit() : st.limitSeconds;
}

Clock::time_point WaitDeadline()
{
    TCaseState &st = State();
    std::lock_guard<std::mutex> guard(st.lock);
    // With no case running or no limit, waits never give up on the clock.
    if (!st.running || st.limitSeconds <= 0)
        return Clock::time_point::max();
    return st.start + PartOfLimit(st.limitSeconds, 2, 3);
}

} // namespace caseclock

// ---- waits

bool waitUntil(const std::function<bool()> &cond, int timeoutMs, TCodePlace where)
{
    // A wait with its own limit uses QTest::qWaitFor and is not registered with the watchdog.
    if (timeoutMs >= 0)
        return QTest::qWaitFor(cond, timeoutMs);
    return waitUntil(cond, TSeen(), where);
}

bool waitUntil(const std::function<bool()> &cond, const TSeen &seen, TCodePlace where)
{
    const TWaitScope scope(where);
    const Clock::time_point began = Clock::now();
    const Clock::time_point deadline = caseclock::WaitDeadline();
    // Polls every 5 ms through qWait, which processes events in between.
    while (!cond()) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE_AT(where.file_name(), where.line)
                << "The wait here gave up after " << int(SecondsSince(began)) << " s, at two thirds of the case's "
                << caseclock::LimitSeconds() << " s limit: its condition never held"
                << (seen ? "; it saw " + seen() : std::string()) << '.';
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

QString Money(double value)
{
    // Rounded to cents first: 1234567.891 gives "1234567.89", then "1234567,89", then blanks at 4
    // and 1: "1 234 567,89".
    QString digits = QString::number(std::round(value * 100) / 100, 'f', 2);
    const qsizetype point = digits.indexOf(u'.');
    digits[point] = u',';
    for (qsizetype i = point - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return digits;
}

void drainEvents()
{
    // Three rounds let events posted while handling earlier ones, and the deleteLater requests
    // they make, be delivered as well.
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

int TMessageSink::Count(int AMsg) const
{
    int n = 0;
    for (const Posted &p : posted)
        n += p.msg == AMsg ? 1 : 0;
    return n;
}

std::vector<std::intptr_t> TMessageSink::WParams(int AMsg) const
{
    std::vector<std::intptr_t> out;
    for (const Posted &p : posted)
        if (p.msg == AMsg)
            out.push_back(p.wParam);
    return out;
}

bool TMessageSink::event(QEvent *e)
{
    // Window messages are recorded and accepted; any other event goes to QObject.
    if (auto *m = dynamic_cast<TWindowMessage *>(e)) {
        posted.push_back({m->Msg(), m->WParam});
        return true;
    }
    return QObject::event(e);
}

TModalDriver::TModalDriver(int timeoutMs, TCodePlace where)
    : m_deadline(timeoutMs >= 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : caseclock::WaitDeadline()),
      m_ownDeadline(timeoutMs >= 0),
      m_where(where)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    // A 5 ms timer, which also fires inside a modal dialog's nested event loop.
    m_timer.start(5);
    // A window that shows is a new appearance, even when a new dialog takes the address of the
    // one before (forms live on the stack).
    qApp->installEventFilter(this);
}

TModalDriver::~TModalDriver()
{
    qApp->removeEventFilter(this);
}

// Returns the driver so steps can be chained.
TModalDriver &TModalDriver::then(Ready ready, Act act)
{
    m_steps.push_back({std::move(ready), std::move(act)});
    return *this;
}

TModalDriver &TModalDriver::click(const char *buttonName)
{
    const QString name = QString::fromLatin1(buttonName);
    // The button is looked up afresh each time, since the dialog may be a new object; it counts
    // only when visible and enabled.
    const auto button = [name]() -> QAbstractButton * {
        QDialog *modal = activeModal();
        auto *b = modal ? modal->findChild<QAbstractButton *>(name) : nullptr;
        return b && b->isVisible() && b->isEnabled() ? b : nullptr;
    };
    return then([button] { return button() != nullptr; }, [button] { button()->click(); });
}

void TModalDriver::answer(const QString &objectName, Answer act)
{
    m_answers.push_back({objectName, std::move(act)});
}

void TModalDriver::watch(Act watcher)
{
    m_watchers.push_back(std::move(watcher));
}

bool TModalDriver::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && dialog->isWindow()) {
            m_seen << dialog->objectName();
            // Forgetting the dialog lets the same object, shown again, be answered again.
            m_answered.erase(dialog);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TModalDriver::tick()
{
    if (Clock::now() > m_deadline) {
        // The failure is reported once, only for a driver on the case clock with steps left; with
        // its own deadline the caller judges through timedOut and allDone.
        if (!m_timedOut && !m_ownDeadline && m_next < m_steps.size())
            ADD_FAILURE_AT(m_where.file_name(), m_where.line)
                << "The modal driver made here gave up at two thirds of the case's " << caseclock::LimitSeconds()
                << " s limit: its step " << m_next + 1 << " of " << m_steps.size() << " never became ready.";
        m_timedOut = true;
        if (QWidget *modal = QApplication::activeModalWidget(); modal && !qobject_cast<QDialog *>(modal))
            modal->close();
        // Runs at every tick past the deadline, so dialogs opened later are rejected too.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->reject();
        return;
    }
    // Order per tick: all watchers, then answers, then at most one step.
    for (const Act &w : m_watchers)
        w();
    if (!m_answers.empty()) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || m_answered.count(dialog))
                continue;
            // Only the first answer with a matching name runs; the dialog counts as answered only
            // when it returns true.
            for (const auto &[name, act] : m_answers)
                if (dialog->objectName() == name) {
                    if (act(dialog))
                        m_answered.insert(dialog);
                    break;
                }
        }
    }
    if (m_next < m_steps.size() && m_steps[m_next].first()) {
        // The action is copied and m_next advanced before it runs: a step that opens a modal loop
        // keeps ticking inside act(), and must not run again or be lost if a nested tick adds
        // steps and reallocates m_steps.
        const Act act = m_steps[m_next].second;
        ++m_next;
        act();
    }
}

namespace {
// File-level state because the handler is a captureless lambda; hence one TQtWarnings at a time.
QStringList g_warnings;
QtMessageHandler g_passOn = nullptr;
} // namespace

TQtWarnings::TQtWarnings()
{
    g_warnings.clear();
    m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type == QtWarningMsg)
            g_warnings << text;
        else if (g_passOn)
            g_passOn(type, context, text);
    });
    // Non-warnings go to the handler that was installed before.
    g_passOn = m_previous;
}

TQtWarnings::~TQtWarnings()
{
    // Restores the handler found at construction.
    qInstallMessageHandler(m_previous);
    g_passOn = nullptr;
}

QStringList TQtWarnings::Texts() const
{
    return g_warnings;
}

} // namespace testsupport
