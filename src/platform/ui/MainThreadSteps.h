#pragma once

// The synchronised steps of a background thread: a step is queued to the main thread and the
// background thread waits for it, interruptibly by the thread's stop request.
//   - A step the main thread has not taken up yet when the stop comes is abandoned: Run returns
//     false at once, and the queued step does nothing when its turn comes.
//   - A step the main thread has begun is waited for even when the stop comes meanwhile (it
//     touches the thread's object), and an exception it throws is rethrown to the waiting thread.
// The stop flag lives here too, so that the stop request and every wait share one lock.
//
// The thread object owns one of these and passes itself as the context: the steps are queued to
// it (so it must live in the main thread), and a step still queued when it is destroyed is dropped.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;

class TMainThreadSteps
{
public:
    explicit TMainThreadSteps(QObject *AContext) : m_context(AContext) {}
    TMainThreadSteps(const TMainThreadSteps &) = delete;
    TMainThreadSteps &operator=(const TMainThreadSteps &) = delete;

    // Sets the stop flag and wakes the waiting thread. True only for the call that set it. Any
    // thread; never waits for a step.
    bool Stop();
    bool Stopped() const { return m_stopped.load(); }

    // True while the main thread is inside one of the steps.
    bool InStep() const { return m_inStep.load(); }
    // Steps of any thread on the main thread's stack right now (main thread). Nothing modal may
    // open while it is not 0: the waiting thread could be neither stopped nor joined meanwhile.
    static int StepsOnStack();
    // Runs `f` at once when no step is on the main thread's stack; otherwise once the last of them
    // has returned, from the event loop, and only if by then no step is on the stack again (a step
    // that runs an event loop of its own, or one that began meanwhile, puts it off once more).
    // Main thread; `f` must not throw.
    static void RunOutsideSteps(std::function<void()> f);

    // Background thread: runs `step` in the main thread and waits for it. False, without running
    // it, when the stop came before the main thread took it up. An exception thrown by the step is
    // rethrown here.
    bool Run(const std::function<void()> &step);

    // Background thread: waits `ms` milliseconds (none when not positive); false when the stop
    // came first.
    bool Pause(int ms);

private:
    QObject *m_context;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_inStep{false};
    std::mutex m_mutex; // guards the states of the calls and the waits on the stop flag
    std::condition_variable m_cv;
};
