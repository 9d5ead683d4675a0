// Cases that overrun, for limits_test.cpp: each is run alone, as a child with a short limit.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Probe, WaitsForSomethingThatNeverComes)
{
    int polls = 0;
    EXPECT_TRUE(testsupport::waitUntil([&] { return ++polls < 0; }, // [never comes]
                                        [&] { return std::string(polls > 1 ? "polls" : "no polls"); }));
}

TEST(Probe, WaitsTwiceWithoutLimit)
{
    // The second wait has only what the first left of the case's time.
    testsupport::waitUntil([] { return false; }); // [first of two]
    EXPECT_FALSE(testsupport::waitUntil([] { return false; }));
}

TEST(Probe, BlocksOutsideAnyWait)
{
    std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(Probe, BlocksInsideAWait)
{
    testsupport::waitUntil([] { // [blocks inside]
        std::this_thread::sleep_for(std::chrono::hours(1));
        return true;
    });
}

TEST(Probe, DriverWhoseStepNeverComes)
{
    testsupport::TModalDriver driver; // [driver]
    driver.then([] { return false; }, [] {});
    testsupport::waitUntil([&] { return driver.timedOut(); }, 60000);
}

TEST(Probe, WaitsWithALimitOfItsOwn)
{
    // A limit of its own is the caller's to judge: no failure here.
    EXPECT_FALSE(testsupport::waitUntil([] { return false; }, 50));
}
