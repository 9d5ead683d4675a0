#pragma once

// What the bid worker, data-module and view tests share: the test exchange with the demo session,
// the demo trader signed in to it as a buyer in a sell-bid session (SignedInClient.h), and what
// a data module tells its view; retry pauses are cut to nothing.

#include "core/WorkerThread.h"

#include "SignedInClient.h"
#include "TestExchange.h"
#include "TestSupport.h"
#include "WorkerExchangeTest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bidtest {

using testsupport::drainEvents;
using testsupport::errorKind;
using testsupport::waitUntil;

// The page the main window, maximised, leaves a bids view on each screen the client must suit.
struct TScreenPage
{
    const char *name; // the screen, as "1280x1024"
    QSize page;
};
inline constexpr TScreenPage kScreenPages[] = {{"1280x1024", QSize(1266, 846)}, {"1024x768", QSize(1010, 590)}};

class ExchangeFixture : public testsupport::WorkerExchangeTest, public TSignedInClient
{
protected:
    ExchangeFixture() : WorkerExchangeTest(marketNow()) {}

    void SetUp() override
    {
        WorkerExchangeTest::SetUp();
        SignIn(ex.serviceUrl(), dir.filePath(QStringLiteral("config")), 1001, TDirection::Buyer);
        RowsPerPage = 10;
        // The first trading period began 200 s ago; lots posted since then count down.
        ex.withMarket([&](testexchange::Market &m) {
            m.setNow(now);
            m.period.idState = 3;
            m.period.timeBegin = now.addSecs(-200);
            m.period.lengthSeconds = 2400;
            m.period.bidLifetimeSeconds = 300;
        });
        period.per_ID_State = 3;
        period.per_Sound_Time_Begin = 300.0 / 86400.0;
    }
    void TearDown() override
    {
        rio.reset();
        WorkerExchangeTest::TearDown();
        SignOut();
    }

    // The callbacks a bids view gives its data module (either period's): the header goes out on
    // the main connection, and refreshes, locks and errors are recorded below.
    template <class CallBacks>
    CallBacks ViewCallBacks()
    {
        CallBacks c;
        c.SendSOAPHeader = [this] { rio->addOutgoingHeader(&header); };
        c.RefreshIntarface = [this] { ++refreshes; };
        c.LockInterface = [this](bool lock) { locks.push_back(lock); };
        const auto error = [this](const std::exception &e) { errors.push_back(errorKind(e)); };
        if constexpr (requires { c.ErrorDemandsThirdFrame; })
            c.ErrorDemandsThirdFrame = error;
        else
            c.ErrorDemandsFrame = error;
        return c;
    }

    static QDateTime marketNow() { return {QDate(2024, 4, 15), QTime(8, 0), Qt::UTC}; }

    const QDateTime now = marketNow();
    QTemporaryDir dir;
    // What the data module told the view through ViewCallBacks.
    int refreshes = 0;
    std::vector<bool> locks;
    std::vector<std::string> errors;
};

} // namespace bidtest
