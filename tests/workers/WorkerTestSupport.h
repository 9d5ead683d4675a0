#pragma once

#include "TestSupport.h"
#include "WorkerExchangeTest.h"

// Shared helpers of the worker tests: a bounded wait that runs the event loop, and a probe that
// records what reached an owner's callbacks and in which thread.

#include "core/WorkerThread.h"
#include "soap/SoapErrors.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTest>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

namespace workertest {

using testsupport::drainEvents;
using testsupport::waitUntil;

struct TProbe
{
    std::vector<int> running;
    int data = 0;
    std::vector<QString> errors;
    // "http <status>", "fault", "server <code>", "reply" or "other", one per error
    std::vector<std::string> errorKinds;
    bool allInMainThread = true;

    void noteThread()
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allInMainThread = false;
    }
    TCallBackThreadIsRunningProcedure runningCallback()
    {
        return [this](int n) {
            noteThread();
            running.push_back(n);
        };
    }
    TCallBackErrorThreadProcedure errorCallback()
    {
        return [this](const std::exception &e) {
            noteThread();
            errors.push_back(QString::fromUtf8(e.what()));
            errorKinds.push_back(testsupport::errorKind(e));
        };
    }
    std::function<void()> dataCallback()
    {
        return [this] {
            noteThread();
            ++data;
        };
    }
};

// Installs a teardown check that records what it is told, for the test's life.
class TTeardownRecorder
{
public:
    TTeardownRecorder() : m_previous(TBackgroundThread::TeardownCheck())
    {
        TBackgroundThread::SetTeardownCheck(
            [this](const QObject *owner, const TBackgroundThread *) { owners.push_back(owner ? owner->objectName() : QString()); });
    }
    ~TTeardownRecorder() { TBackgroundThread::SetTeardownCheck(m_previous); }
    std::vector<QString> owners;

private:
    TBackgroundThread::TTeardownCheck m_previous;
};

} // namespace workertest
