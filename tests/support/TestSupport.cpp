#include "TestSupport.h"

#include "ui/WindowMessages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <cstdio>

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
            quoted += {'\\', char(c)};
        } else if (invisible) {
            char escape[16];
            std::snprintf(escape, sizeof escape, c > 0xffff ? "\\U%08X" : "\\u%04X", unsigned(c));
            quoted += escape;
        } else {
            quoted += QString::fromUcs4(&c, 1).toStdString();
        }
    }
    return quoted + '"';
}

bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    if (timeoutMs >= 0)
        return QTest::qWaitFor(cond, timeoutMs);
    while (!cond())
        QTest::qWait(5);
    return true;
}

QString Money(double value)
{
    QString digits = QString::number(std::round(value * 100) / 100, 'f', 2);
    const qsizetype point = digits.indexOf(u'.');
    digits[point] = u',';
    for (qsizetype i = point - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return digits;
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
    if (auto *m = dynamic_cast<TWindowMessage *>(e)) {
        posted.push_back({m->Msg(), m->WParam});
        return true;
    }
    return QObject::event(e);
}

TModalDriver::TModalDriver(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start(5);
    m_clock.start();
    // A window that shows is a new appearance, even when a new dialog takes the address of the
    // one before (forms live on the stack).
    qApp->installEventFilter(this);
}

TModalDriver::~TModalDriver()
{
    qApp->removeEventFilter(this);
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
            m_answered.erase(dialog);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TModalDriver::tick()
{
    if (m_clock.elapsed() > m_timeoutMs) {
        m_timedOut = true;
        if (QWidget *modal = QApplication::activeModalWidget(); modal && !qobject_cast<QDialog *>(modal))
            modal->close();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                d->reject();
        return;
    }
    for (const Act &w : m_watchers)
        w();
    if (!m_answers.empty()) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || m_answered.count(dialog))
                continue;
            for (const auto &[name, act] : m_answers)
                if (dialog->objectName() == name) {
                    if (act(dialog))
                        m_answered.insert(dialog);
                    break;
                }
        }
    }
    if (m_next < m_steps.size() && m_steps[m_next].first()) {
        const Act act = m_steps[m_next].second;
        ++m_next;
        act();
    }
}

namespace {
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
    g_passOn = m_previous;
}

TQtWarnings::~TQtWarnings()
{
    qInstallMessageHandler(m_previous);
    g_passOn = nullptr;
}

QStringList TQtWarnings::Texts() const
{
    return g_warnings;
}

} // namespace testsupport
