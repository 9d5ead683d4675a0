// What the tests of workers against the test exchange share: the exchange started, the workers'
// retry pauses cut to nothing (the nominal ones recorded), and at the end every worker stopped
// and joined and none left alive; how a worker's error shows in a test.
#pragma once

#include "core/WorkerThread.h"
#include "soap/SoapErrors.h"

#include "TestExchange.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// "http <status>", "fault", "server <code>", "reply" or "other".
inline std::string errorKind(const std::exception &e)
{
    if (auto *http = dynamic_cast<const ESOAPHTTPException *>(&e))
        return "http " + std::to_string(http->StatusCode());
    if (dynamic_cast<const ERemotableException *>(&e))
        return "fault";
    if (auto *server = dynamic_cast<const EServerError *>(&e))
        return "server " + std::to_string(server->ErrCode());
    if (dynamic_cast<const ESOAPReplyError *>(&e))
        return "reply";
    return "other";
}

class WorkerExchangeTest : public ::testing::Test
{
protected:
    // The exchange's clock starts at `now`.
    explicit WorkerExchangeTest(const QDateTime &now = QDateTime::currentDateTime()) : ex(now) {}

    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        TWorkerThread::SetDelayProvider([this](int nominal) {
            std::lock_guard lock(m_delaysMutex);
            m_delays.push_back(nominal);
            return 0;
        });
    }
    void TearDown() override
    {
        TBackgroundThread::StopAndJoinAll<TWorkerThread>();
        TWorkerThread::SetDelayProvider(nullptr);
        ex.stop();
        drainEvents();
        EXPECT_EQ(TBackgroundThread::LiveCount<TWorkerThread>(), 0);
    }

    // The pauses the workers asked for before a retry, in the order asked.
    std::vector<int> retryDelays()
    {
        std::lock_guard lock(m_delaysMutex);
        return m_delays;
    }

    testexchange::TestExchange ex;

private:
    std::mutex m_delaysMutex;
    std::vector<int> m_delays;
};

} // namespace testsupport
