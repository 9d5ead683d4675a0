// The poller's arithmetic on one answer: the remaining time and the special-first-period flag.

#include "shell/GetPeriodStateThread.h"

#include <gtest/gtest.h>

namespace {

// All times are in days; curTime is the answer's server time and remaind the remaining time the
// server sent.
struct TRemaindCase
{
    const char *name;
    int state;
    double begin, length, remaind, pause, curTime;
    double expected;
};

constexpr double Sec = 1.0 / 86400.0;

// Worked values: active, 600 s - 90 s elapsed = 510 s; past its end, 60 - 90 = -30 s, not clamped;
// paused 100 s in, 600 - 100 = 500 s. A pause start of zero or below, and states other than 2 and
// 3, keep the received value.
const TRemaindCase remaindCases[] = {
    // active: begin + length - server time
    {"active", 3, 45000.5, 600 * Sec, 1.0, 0.0, 45000.5 + 90 * Sec, 510 * Sec},
    {"active, past its end (negative, as computed)", 3, 45000.5, 60 * Sec, 1.0, 0.0, 45000.5 + 90 * Sec, -30 * Sec},
    // pause: length - (pause start - begin)
    {"pause", 2, 45000.5, 600 * Sec, 1.0, 45000.5 + 100 * Sec, 45000.6, 500 * Sec},
    {"pause without a pause start keeps the answer", 2, 45000.5, 600 * Sec, 0.25, 0.0, 45000.6, 0.25},
    {"pause with a negative pause start keeps the answer", 2, 45000.5, 600 * Sec, 0.25, -1.0, 45000.6, 0.25},
    {"not active keeps the answer", 0, 45000.5, 600 * Sec, 0.125, 45000.5, 45000.6, 0.125},
    {"stopped keeps the answer", 1, 45000.5, 600 * Sec, 0.125, 45000.5, 45000.6, 0.125},
    {"finished keeps the answer", 4, 45000.5, 600 * Sec, 0.125, 45000.5, 45000.6, 0.125},
    {"unknown state keeps the answer", 9, 45000.5, 600 * Sec, 0.125, 45000.5, 45000.6, 0.125},
};

struct TSpecialCase
{
    int special, number, type;
    bool expected;
};

// Only 1/1/2 is true; every other row changes one of the three fields from it, so each condition
// is needed.
const TSpecialCase specialCases[] = {
    {1, 1, 2, true},  {0, 1, 2, false}, {2, 1, 2, false}, {1, 2, 2, false},
    {1, 0, 2, false}, {1, 1, 1, false}, {1, 1, 3, false}, {1, 1, 4, false},
};

} // namespace

TEST(PeriodRules, RemainingTime)
{
    for (const TRemaindCase &c : remaindCases) {
        SCOPED_TRACE(c.name);
        TPeriodData p;
        p.per_ID_State = c.state;
        p.per_Time_Begin = c.begin;
        p.per_Time_Length = c.length;
        p.per_Time_Remaind = c.remaind;
        p.per_Time_Pause = c.pause;
        p.per_Cur_Time = c.curTime;
        // Recomputes in place; only per_Time_Remaind may change.
        RecalcTimeRemaind(p);
        // 1e-9 days is under a tenth of a millisecond.
        EXPECT_NEAR(p.per_Time_Remaind, c.expected, 1e-9);
        // nothing else changes
        EXPECT_EQ(p.per_Time_Begin, c.begin);
        EXPECT_EQ(p.per_Time_Pause, c.pause);
        EXPECT_EQ(p.per_Cur_Time, c.curTime);
    }
}

TEST(PeriodRules, SpecialFirstPeriod)
{
    for (const TSpecialCase &c : specialCases) {
        SCOPED_TRACE(testing::Message() << c.special << "/" << c.number << "/" << c.type);
        TPeriodData p;
        p.per_Is_Special_Trading_Period = c.special;
        p.per_Number_Trading_Period = c.number;
        p.per_ID_Type_Period = c.type;
        EXPECT_EQ(IsSpecialFirstPeriodOf(p), c.expected);
    }
}
