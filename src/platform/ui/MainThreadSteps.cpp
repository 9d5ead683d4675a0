#include "ui/MainThreadSteps.h"

#include "ui/HappensBefore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

// One step handed to the main thread. The main thread takes it up only while the background
// thread still waits for it; a thread stopped before that abandons it.
struct TStepCall
{
    enum State { Pending, Running, Done, Abandoned };
    State state = Pending;
    std::exception_ptr error;
};

int g_stepsOnStack = 0; // main thread
std::vector<std::function<void()>> g_outsideSteps; // main thread: what waits for the last step to return

// The last step has returned: what waited for it is posted, each to be looked at again when its
// turn comes.
void PostOutsideSteps()
{
    std::vector<std::function<void()>> waiting;
    waiting.swap(g_outsideSteps);
    QCoreApplication *app = QCoreApplication::instance();
    for (std::function<void()> &f : waiting)
        QMetaObject::invokeMethod(
            app, [f = std::move(f)]() mutable { TMainThreadSteps::RunOutsideSteps(std::move(f)); },
            Qt::QueuedConnection);
}

} // namespace

int TMainThreadSteps::StepsOnStack()
{
    return g_stepsOnStack;
}

void TMainThreadSteps::RunOutsideSteps(std::function<void()> f)
{
    if (g_stepsOnStack == 0)
        f();
    else
        g_outsideSteps.push_back(std::move(f));
}

bool TMainThreadSteps::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped.exchange(true))
            return false;
    }
    m_cv.notify_all();
    return true;
}

bool TMainThreadSteps::Run(const std::function<void()> &step)
{
    if (Stopped())
        return false;
    auto call = std::make_shared<TStepCall>();
    QMetaObject::invokeMethod(
        m_context,
        zt::QueuedCall([this, call, step] {
            {
                std::lock_guard lock(m_mutex);
                if (call->state == TStepCall::Abandoned)
                    return;
                call->state = TStepCall::Running;
            }
            m_inStep = true;
            ++g_stepsOnStack;
            try {
                step();
            } catch (...) {
                call->error = std::current_exception();
            }
            if (--g_stepsOnStack == 0 && !g_outsideSteps.empty())
                PostOutsideSteps();
            m_inStep = false;
            {
                std::lock_guard lock(m_mutex);
                call->state = TStepCall::Done;
            }
            m_cv.notify_all();
        }),
        Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] {
        return call->state == TStepCall::Done || (call->state == TStepCall::Pending && m_stopped.load());
    });
    if (call->state != TStepCall::Done) {
        call->state = TStepCall::Abandoned;
        return false;
    }
    lock.unlock();
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}

bool TMainThreadSteps::Pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [this] { return m_stopped.load(); });
}
