// The exchange's session schedule: periods and stages that move on with the market clock, the
// controls a test forces a situation with, busy answers, and the run command's session.
#include "ExchangeTestSupport.h"
#include "TestExchange.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

using namespace testexchange;
using namespace exchangetest;
using namespace std::chrono_literals;

namespace {

// The standard schedule's first period begins here (a Monday morning on the exchange's clock).
const QDateTime kBegin(QDate(2024, 4, 15), QTime(8, 0), Qt::UTC);

// Reads a member of a SOAP object as a double. A missing member reads as -999, so a lookup under a
// wrong name fails the comparison instead of dereferencing null.
double field(const SoapValue &object, const char *name)
{
    const SoapValue *v = object.get(QString::fromLatin1(name));
    return v ? v->toDouble() : -999.0;
}

// The exchange reports durations as fractions of a day, so this multiplies by 86400 to get
// seconds: 0.5 day is 43200 s. A missing member gives -999 × 86400, far from any expected time.
double seconds(const SoapValue &object, const char *name)
{
    return field(object, name) * 86400.0;
}

// A whole number from a reply's text; -999 when it is not one.
int toInt(const std::string &text)
{
    bool ok = false;
    const int v = QString::fromStdString(text).toInt(&ok);
    return ok ? v : -999;
}

// Gives the stage that currentRow computes for the session, which can differ from the stored row's
// stage (see SessionRowShowsTheStageItsNameAndTimes). The session is dereferenced unchecked, so
// the id must name an existing session.
int stageOf(const Market &m, int idSession = kActiveSession)
{
    return m.currentRow(*m.session(idSession)).IdSessionStage;
}

// A market running the standard schedule (periods of 180 s, breaks of 60 s, a 30-second pause
// 60 s into the second period, 60 s of summing up), its clock at `offset` from the first begin.
struct ScheduledMarket
{
    // The clock is set before runSchedule, so the schedule's first answers already belong to
    // `offset`. A negative offset puts the clock before the first period.
    explicit ScheduledMarket(std::chrono::seconds offset = 0s)
        : m(kBegin)
    {
        m.setNow(kBegin.addSecs(offset.count()));
        EXPECT_TRUE(m.runSchedule(SessionSchedule::standard(kBegin)));
    }
    // Sets the clock to an absolute offset from kBegin. Market::advance, by contrast, adds to the
    // current time.
    void at(std::chrono::seconds offset) { m.setNow(kBegin.addSecs(offset.count())); }
    SoapValue period() const { return m.periodData(); }

    Market m;
};

} // namespace

// --- the clock ------------------------------------------------------------------------------

TEST(MarketClock, ExchangeTimeIsUtcPlusTwoInDays)
{
    Market m;
    m.setNow(QDateTime(QDate(2024, 4, 15), QTime(8, 0), Qt::UTC));
    // 8:00 UTC is 10:00 on the exchange, so the value is the whole day count plus 10/24 of a day.
    EXPECT_NEAR(field(m.periodData(), "per_Cur_Time"), 45397 + 10.0 / 24, 1e-9);
    // Late evening in UTC is already the next day on the exchange.
    m.setNow(QDateTime(QDate(2024, 4, 15), QTime(23, 30), Qt::UTC));
    // 23:30 UTC is 01:30 on the exchange: one more whole day plus 1.5/24.
    EXPECT_NEAR(field(m.periodData(), "per_Cur_Time"), 45398 + 1.5 / 24, 1e-9);
    // The same moment given in another zone is the same exchange time.
    EXPECT_DOUBLE_EQ(exchangeTime(QDateTime(QDate(2024, 4, 16), QTime(3, 30), Qt::OffsetFromUTC, 4 * 3600)),
                     45398 + 1.5 / 24);
}

// On a fixed clock, advance adds exactly, milliseconds included. On the system clock, advance sets
// a lead that lasts until useSystemClock is called again.
TEST(MarketClock, AdvanceMovesAFixedClockOrRunsTheSystemClockAhead)
{
    Market m;
    m.setNow(kBegin);
    m.advance(90s);
    m.advance(500ms);
    EXPECT_EQ(m.now(), kBegin.addMSecs(90500));

    m.useSystemClock();
    m.advance(std::chrono::hours(3));
    // The market's time is read between two readings of the system clock, which bound it.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime shown = m.now();
    const QDateTime after = QDateTime::currentDateTime();
    // `shown` is real time plus 3 h. The lower bound allows 5 s between the readings; the upper
    // bound holds because `after` is read last.
    EXPECT_GE(before.msecsTo(shown), 3 * 3600 * 1000 - 5000);
    EXPECT_LE(after.msecsTo(shown), 3 * 3600 * 1000);
    m.useSystemClock(); // drops the lead
    // Without the lead, the market's time is within 5 s of the system clock.
    EXPECT_LE(std::abs(QDateTime::currentDateTime().msecsTo(m.now())), 5000);
}

// --- the standard schedule ------------------------------------------------------------------

TEST(MarketSchedule, PeriodsStatesRemainingTimesAndStagesFollowTheClock)
{
    struct Case
    {
        int offset; // seconds from the first begin
        // The expected per_ID_Type_Period and per_ID_State values.
        int type, state;
        double remaining; // seconds
        // `stage` comes from currentRow; `special` is per_Is_Special_Trading_Period.
        int stage;
        int special;
    };
    // In these cases, state 0 means not yet active, 3 active, 2 paused and 4 over. Stage 30 is
    // before the session, 24 trading, 25 summing up and 20 completed. The periods begin at 0, 240,
    // 510 and 750 s: each 180 s period is followed by a 60 s break, and the second is stretched by
    // its 30 s pause (240+180+30+60 = 510, 510+180+60 = 750). The last period ends at 930 s, and
    // 60 s of summing up ends at 990 s.
    const Case cases[] = {
        {-60, 1, 0, 180, 30, 0},  // before the session: the first period, not active yet
        {0, 1, 3, 180, 24, 0},
        {100, 1, 3, 80, 24, 0},
        {180, 1, 4, 0, 24, 0},    // over; the break until the second
        {239, 1, 4, 0, 24, 0},
        {240, 2, 3, 180, 24, 1},  // the special first trading period
        {299, 2, 3, 121, 24, 1},
        {300, 2, 2, 120, 24, 1},  // its planned pause: the remaining time stands still
        {329, 2, 2, 120, 24, 1},
        {330, 2, 3, 120, 24, 1},
        {449, 2, 3, 1, 24, 1},
        {450, 2, 4, 0, 24, 1},    // the pause moved its end by 30 s
        {510, 3, 3, 180, 24, 0},
        {689, 3, 3, 1, 24, 0},
        {750, 4, 3, 180, 24, 0},
        {930, 4, 4, 0, 25, 0},    // every period over: summing up
        {989, 4, 4, 0, 25, 0},
        {990, 4, 4, 0, 20, 0},    // completed
        {5000, 4, 4, 0, 20, 0},
    };
    // One clock is driven forward by the differences between offsets, so every answer is seen as
    // time passes rather than after a jump. `previous` starts at the market's initial offset.
    ScheduledMarket s(-60s);
    int previous = -60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        s.m.advance(std::chrono::seconds(c.offset - previous)); // the same clock, driven on
        previous = c.offset;
        const SoapValue p = s.period();
        EXPECT_EQ(field(p, "per_ID_Type_Period"), c.type);
        EXPECT_EQ(field(p, "per_ID_State"), c.state);
        EXPECT_NEAR(seconds(p, "per_Time_Remaind"), c.remaining, 1e-3);
        EXPECT_EQ(stageOf(s.m), c.stage);
        EXPECT_EQ(field(p, "per_Is_Special_Trading_Period"), c.special);
        // Every period of the standard schedule carries trading period number 1.
        EXPECT_EQ(field(p, "per_Number_Trading_Period"), 1);
        // per_Cur_Time follows the market clock converted to exchange days.
        EXPECT_NEAR(field(p, "per_Cur_Time"), exchangeTime(s.m.now()), 1e-9);
    }
}

// The period at any moment, asked without moving the clock, is the one answered when the clock
// gets there; a fixed period is the same at every moment.
TEST(MarketSchedule, ThePeriodAtAGivenTimeIsTheOneAnsweredThen)
{
    ScheduledMarket s(-60s);
    const QDateTime start = s.m.now();
    for (int offset : {-60, 0, 100, 200, 260, 310, 600, 1000}) {
        SCOPED_TRACE(offset);
        // periodAt answers for any moment without moving the clock; the next line checks that.
        const PeriodState asked = s.m.periodAt(kBegin.addSecs(offset));
        EXPECT_EQ(s.m.now(), start);
        s.at(std::chrono::seconds(offset));
        const PeriodState answered = s.m.currentPeriod();
        EXPECT_EQ(asked.idPeriod, answered.idPeriod);
        EXPECT_EQ(asked.idState, answered.idState);
        EXPECT_EQ(asked.timeBegin, answered.timeBegin);
        EXPECT_EQ(asked.lengthSeconds, answered.lengthSeconds);
        // The clock goes back to the start, so every periodAt is asked from the same moment.
        s.m.setNow(start);
    }
    // Once the schedule stops, periodAt returns the stored period for any moment asked, here one
    // about 27.8 hours after kBegin.
    s.m.stopSchedule();
    const PeriodState fixed = s.m.periodAt(kBegin.addSecs(100000));
    EXPECT_EQ(fixed.idPeriod, s.m.period.idPeriod);
    EXPECT_EQ(fixed.idState, s.m.period.idState);
}

TEST(MarketSchedule, NamesLengthsAndMomentsOfThePeriods)
{
    // The type names expected for the four periods, in schedule order.
    const QStringList names{QStringLiteral("Первый период торгов"), QStringLiteral("Второй период торгов"),
                            QStringLiteral("Третий период торгов"), QStringLiteral("Четвертый период торгов")};
    // The begins come from the same arithmetic as the schedule's case table. Sampling 10 s into
    // each period keeps away from the boundaries.
    const int begins[] = {0, 240, 510, 750};
    // The expected per_NCD_Sign for each period: set on the second and the fourth only.
    const int deposit[] = {0, 1, 0, 1};
    ScheduledMarket s;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        s.at(std::chrono::seconds(begins[k] + 10));
        const SoapValue p = s.period();
        EXPECT_EQ(p.get(QStringLiteral("per_Name_Type_Period"))->text(), names[k]);
        // Period ids run on consecutively from 7311 in schedule order.
        EXPECT_EQ(field(p, "per_ID_Period"), 7311 + k);
        EXPECT_EQ(field(p, "per_NCD_Sign"), deposit[k]);
        EXPECT_NEAR(field(p, "per_Time_Begin"), exchangeTime(kBegin.addSecs(begins[k])), 1e-9);
        EXPECT_NEAR(seconds(p, "per_Time_Length"), 180, 1e-3);
        EXPECT_NEAR(seconds(p, "per_Sound_Time_Begin"), 60, 1e-3);
        // per_Time_Pause reads 0 whenever no pause is in effect.
        EXPECT_EQ(field(p, "per_Time_Pause"), 0.0);
        EXPECT_EQ(s.m.periodIndex(), k);
    }

    // In the pause: when it began; after it, the length includes it.
    s.at(310s);
    // At 310 s the planned pause began at 300 s, and the length is still the planned 180.
    EXPECT_NEAR(field(s.period(), "per_Time_Pause"), exchangeTime(kBegin.addSecs(300)), 1e-9);
    EXPECT_NEAR(seconds(s.period(), "per_Time_Length"), 180, 1e-3);
    s.at(340s);
    // After the pause ends at 330 s, the length includes the 30 s held: 180 + 30 = 210.
    EXPECT_NEAR(seconds(s.period(), "per_Time_Length"), 210, 1e-3);
    EXPECT_EQ(field(s.period(), "per_Time_Pause"), 0.0);
}

TEST(MarketSchedule, TheRemainingTimeAClientComputesAgreesWithTheExchange)
{
    // The client recomputes it from the answer: begin + length - now while active, length -
    // (pause - begin) while paused.
    ScheduledMarket s;
    for (int offset : {0, 45, 179, 240, 299, 300, 315, 330, 400, 449}) {
        SCOPED_TRACE(offset);
        s.at(std::chrono::seconds(offset));
        const SoapValue p = s.period();
        const double begin = field(p, "per_Time_Begin"), length = field(p, "per_Time_Length");
        // Paused example, at 315 s: the period began at 240 and paused at 300, so 180 − (300 −
        // 240) = 120 s. Active example, at 400 s: 240 + 210 − 400 = 50 s.
        const double client = field(p, "per_ID_State") == 2 ? length - (field(p, "per_Time_Pause") - begin)
                                                               : begin + length - field(p, "per_Cur_Time");
        // Both sides are in seconds; 1e-3 s absorbs the rounding of day fractions.
        EXPECT_NEAR(client * 86400, seconds(p, "per_Time_Remaind"), 1e-3);
    }
}

TEST(MarketSchedule, SessionRowShowsTheStageItsNameAndTimes)
{
    // Before the session (−30 s) the stage is 30, and both of the row's times show the first
    // period's begin.
    ScheduledMarket s(-30s);
    SessionRow row = s.m.currentRow(*s.m.session(kActiveSession));
    EXPECT_EQ(row.IdSessionStage, 30);
    EXPECT_EQ(row.NameSessionStage, QStringLiteral("Сессия сформирована"));
    // On the exchange's clock, 10:00 when the first period begins.
    EXPECT_TRUE(row.toRow().contains(QStringLiteral("\t15.04.2024 10:00:00\t15.04.2024 10:00:00\t")))
        << row.toRow().toStdString();

    s.at(100s);
    row = s.m.currentRow(*s.m.session(kActiveSession));
    EXPECT_EQ(row.IdSessionStage, 24);
    EXPECT_EQ(row.NameSessionStage, QStringLiteral("Проведение торгов"));
    // The end shown is 10:00 plus the 930 s until the last period ends, which is 10:15:30.
    EXPECT_TRUE(row.toRow().contains(QStringLiteral("\t15.04.2024 10:00:00\t15.04.2024 10:15:30\t")))
        << row.toRow().toStdString(); // trading ends with the last period at 930 s

    s.at(950s);
    EXPECT_EQ(s.m.currentRow(*s.m.session(kActiveSession)).NameSessionStage, QStringLiteral("Подведение итогов торгов"));
    s.at(1000s);
    EXPECT_EQ(s.m.currentRow(*s.m.session(kActiveSession)).NameSessionStage, QStringLiteral("Торги завершены"));

    // The list and TSessionData carry the stage now; other sessions keep theirs.
    const QStringList rows = s.m.sessionList(7).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // sessionList returns one tab-separated line per session, and field 9 is the stage. The first
    // line shows the scheduled 20, and the second keeps its own 30.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].section(QLatin1Char('\t'), 9, 9), QStringLiteral("20"));
    EXPECT_EQ(rows[1].section(QLatin1Char('\t'), 9, 9), QStringLiteral("30"));
    EXPECT_EQ(field(s.m.sessionData(*s.m.session(kActiveSession)), "s_ID_Stage_Session"), 20);
    EXPECT_EQ(s.m.session(kActiveSession)->IdSessionStage, 24); // the stored row is untouched
}

TEST(MarketSchedule, ARunWithoutPeriodsOrWithNegativeTimesIsRefused)
{
    Market m;
    SessionSchedule empty;
    empty.begin = m.now();
    // A schedule without periods is refused.
    EXPECT_FALSE(m.runSchedule(empty));
    SessionSchedule backwards = SessionSchedule::standard(m.now());
    // A single negative break is enough for the whole schedule to be refused.
    backwards.periods[1].breakAfterSeconds = -60;
    EXPECT_FALSE(m.runSchedule(backwards));
    EXPECT_FALSE(m.scheduleRunning());
    // A refused schedule leaves no period selected, so the index is −1.
    EXPECT_EQ(m.periodIndex(), -1);
}

// --- controls on a schedule -----------------------------------------------------------------

TEST(MarketScheduleControls, PauseHoldsThePeriodAndResumeMovesTheRestOn)
{
    ScheduledMarket s(100s);
    // A pause at 100 s freezes the 80 s left in the first period.
    ASSERT_TRUE(s.m.pausePeriod());
    EXPECT_FALSE(s.m.pausePeriod()); // already held
    SoapValue p = s.period();
    EXPECT_EQ(field(p, "per_ID_State"), 2);
    EXPECT_NEAR(field(p, "per_Time_Pause"), exchangeTime(kBegin.addSecs(100)), 1e-9);
    EXPECT_NEAR(seconds(p, "per_Time_Remaind"), 80, 1e-3);

    // The schedule waits: well past the planned end, still the paused first period.
    s.m.advance(400s);
    p = s.period();
    EXPECT_EQ(field(p, "per_ID_Type_Period"), 1);
    EXPECT_EQ(field(p, "per_ID_State"), 2);
    EXPECT_NEAR(seconds(p, "per_Time_Remaind"), 80, 1e-3);
    EXPECT_EQ(stageOf(s.m), 24);

    ASSERT_TRUE(s.m.resumePeriod());
    EXPECT_FALSE(s.m.resumePeriod()); // nothing held any more
    p = s.period();
    EXPECT_EQ(field(p, "per_ID_State"), 3);
    EXPECT_NEAR(seconds(p, "per_Time_Remaind"), 80, 1e-3);
    // Resuming adds the 400 s held to the length: 180 + 400 = 580. That keeps begin + length − now
    // at 80 s.
    EXPECT_NEAR(seconds(p, "per_Time_Length"), 580, 1e-3);
    EXPECT_EQ(field(p, "per_Time_Pause"), 0.0);

    // Everything later moved by the 400 s held.
    s.at(100s + 400s + 80s);
    EXPECT_EQ(field(s.period(), "per_ID_State"), 4);
    s.at(640s);
    EXPECT_EQ(field(s.period(), "per_ID_Type_Period"), 2);
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 180, 1e-3);
}

TEST(MarketScheduleControls, StopHoldsUntilResumedAndTurnsAPauseIntoAStop)
{
    ScheduledMarket s(250s);
    // At 250 s, 10 s into the second period, a stop gives state 1. Unlike a pause, it leaves
    // per_Time_Pause at 0.
    ASSERT_TRUE(s.m.stopPeriod());
    SoapValue p = s.period();
    EXPECT_EQ(field(p, "per_ID_State"), 1);
    EXPECT_EQ(field(p, "per_Time_Pause"), 0.0);
    EXPECT_NEAR(seconds(p, "per_Time_Remaind"), 170, 1e-3);
    EXPECT_FALSE(s.m.pausePeriod()); // a stopped period is not paused on top
    // The 30 s spent stopped shifts everything after it by 30 s, so the planned pause moves from
    // 300 s to 330 s.
    s.m.advance(30s);
    ASSERT_TRUE(s.m.resumePeriod());
    EXPECT_EQ(field(s.period(), "per_ID_State"), 3);
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 170, 1e-3);

    // The planned pause (now at 330 s) becomes a stop that outlasts it.
    s.at(340s);
    ASSERT_EQ(field(s.period(), "per_ID_State"), 2);
    // A stop made during the planned pause replaces it. 600 s later the period is still held with
    // 120 s left, and resuming continues from there, not from the planned pause's end.
    ASSERT_TRUE(s.m.stopPeriod());
    s.m.advance(600s);
    p = s.period();
    EXPECT_EQ(field(p, "per_ID_State"), 1);
    EXPECT_NEAR(seconds(p, "per_Time_Remaind"), 120, 1e-3);
    ASSERT_TRUE(s.m.resumePeriod());
    EXPECT_EQ(field(s.period(), "per_ID_State"), 3);
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 120, 1e-3);
}

TEST(MarketScheduleControls, ResumeEndsThePlannedPauseEarly)
{
    // 310 s is 10 s into the planned pause. Resuming ends the pause, so the period ends at 310 +
    // 120 = 430 s instead of the planned 450.
    ScheduledMarket s(310s);
    ASSERT_EQ(field(s.period(), "per_ID_State"), 2);
    ASSERT_TRUE(s.m.resumePeriod());
    EXPECT_EQ(field(s.period(), "per_ID_State"), 3);
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 120, 1e-3);
    s.at(430s); // 10 s held instead of 30
    EXPECT_EQ(field(s.period(), "per_ID_State"), 4);
}

TEST(MarketScheduleControls, NothingToHoldOutsideAnActivePeriod)
{
    // Before the session, every control refuses because no period is active. In the break at 200 s
    // they refuse as well, and the period stays over.
    ScheduledMarket s(-10s);
    EXPECT_FALSE(s.m.pausePeriod());
    EXPECT_FALSE(s.m.stopPeriod());
    EXPECT_FALSE(s.m.resumePeriod());
    EXPECT_FALSE(s.m.setRemaining(30s));
    s.at(200s); // in the break
    EXPECT_FALSE(s.m.pausePeriod());
    EXPECT_FALSE(s.m.stopPeriod());
    EXPECT_EQ(field(s.period(), "per_ID_State"), 4);
}

TEST(MarketScheduleControls, JumpToAPeriod)
{
    struct Case
    {
        // A zero-based index into the schedule's periods. `elapsed` is the number of seconds into
        // that period.
        std::size_t index;
        int elapsed;
        int type, state;
        double remaining;
        int stage;
    };
    // Index 1 at 70 s lands 10 s into its pause, which starts 60 s in, so 120 s remain frozen. At
    // 100 s the pause has passed: 180 + 30 − 100 = 110 s. Index 3 at 180 s is in summing up; at
    // 250 s its 60 s of summing up are over.
    const Case cases[] = {
        {2, 0, 3, 3, 180, 24},
        {0, 30, 1, 3, 150, 24},
        {1, 70, 2, 2, 120, 24},  // inside the second period's pause
        {1, 100, 2, 3, 110, 24},
        {3, 180, 4, 4, 0, 25},   // the last one just over
        {3, 250, 4, 4, 0, 20},
    };
    ScheduledMarket s(-500s);
    for (const Case &c : cases) {
        // The trace combines index and elapsed into one number; for example, 1070 means index 1 at
        // 70 s.
        SCOPED_TRACE(c.index * 1000 + c.elapsed);
        ASSERT_TRUE(s.m.jumpToPeriod(c.index, std::chrono::seconds(c.elapsed)));
        const SoapValue p = s.period();
        EXPECT_EQ(field(p, "per_ID_Type_Period"), c.type);
        EXPECT_EQ(field(p, "per_ID_State"), c.state);
        EXPECT_NEAR(seconds(p, "per_Time_Remaind"), c.remaining, 1e-3);
        EXPECT_EQ(stageOf(s.m), c.stage);
    }
    // Index 4 lies past the four periods, so the jump is refused.
    EXPECT_FALSE(s.m.jumpToPeriod(4));

    // A jump drops what the controls held.
    ASSERT_TRUE(s.m.jumpToPeriod(0, 10s));
    ASSERT_TRUE(s.m.stopPeriod());
    ASSERT_TRUE(s.m.jumpToPeriod(2, 10s));
    EXPECT_EQ(field(s.period(), "per_ID_State"), 3);
    // After the jump, the earlier stop is gone: 10 s into index 2, the period is active with 170 s
    // left.
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 170, 1e-3);

    Market fixed;
    // A market with no running schedule has nothing to jump within.
    EXPECT_FALSE(fixed.jumpToPeriod(0));
}

TEST(MarketScheduleControls, SetRemainingMovesThePeriodAndWhatFollows)
{
    ScheduledMarket s(10s);
    // With 5 s left at 10 s, the first period ends at 15 s. The 60 s break follows, so the second
    // period is active at 75 s.
    ASSERT_TRUE(s.m.setRemaining(5s));
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 5, 1e-3);
    s.m.advance(5s);
    EXPECT_EQ(field(s.period(), "per_ID_State"), 4);
    s.m.advance(60s); // the break
    EXPECT_EQ(field(s.period(), "per_ID_Type_Period"), 2);
    EXPECT_EQ(field(s.period(), "per_ID_State"), 3);

    // Zero ends the period now.
    ASSERT_TRUE(s.m.setRemaining(0ms));
    EXPECT_EQ(field(s.period(), "per_ID_State"), 4);

    // While held, the remaining time stays what was set, and so after resuming.
    ASSERT_TRUE(s.m.jumpToPeriod(2, 20s));
    ASSERT_TRUE(s.m.pausePeriod());
    ASSERT_TRUE(s.m.setRemaining(90s));
    EXPECT_EQ(field(s.period(), "per_ID_State"), 2);
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 90, 1e-3);
    s.m.advance(15s);
    ASSERT_TRUE(s.m.resumePeriod());
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 90, 1e-3);
    s.m.advance(90s);
    EXPECT_EQ(field(s.period(), "per_ID_State"), 4);
    EXPECT_EQ(field(s.period(), "per_ID_Type_Period"), 3);
}

TEST(MarketScheduleControls, SetStageHoldsUntilTheScheduleIsFollowedAgain)
{
    ScheduledMarket s(100s);
    // A stage set by hand at 100 s replaces the scheduled stage 24.
    s.m.setStage(15);
    EXPECT_EQ(stageOf(s.m), 15);
    const SessionRow row = s.m.currentRow(*s.m.session(kActiveSession));
    EXPECT_EQ(row.NameSessionStage, QStringLiteral("Торги приостановлены"));
    EXPECT_FALSE(row.DateEndStage.isValid()); // a stage set by hand has no planned end
    // At 2000 s, long after the session completed, the hand-set stage still holds.
    s.at(2000s);
    EXPECT_EQ(stageOf(s.m), 15);
    // followScheduledStage drops the hand-set stage, so the schedule's 20 for 2000 s shows again.
    s.m.followScheduledStage();
    EXPECT_EQ(stageOf(s.m), 20);

    // Another session's stage is its row's.
    s.m.setStage(20, 1052);
    // When setStage is given a session id, it writes that session's stored row, including its
    // name.
    EXPECT_EQ(s.m.session(1052)->IdSessionStage, 20);
    EXPECT_EQ(s.m.session(1052)->NameSessionStage, QStringLiteral("Торги завершены"));
}

TEST(MarketScheduleControls, StoppingTheScheduleKeepsWhereItWas)
{
    ScheduledMarket s(300s + 10s);
    // The schedule is stopped at 310 s, inside the planned pause. The period, its state and the
    // stored stage stay as they were at that moment.
    s.m.stopSchedule();
    EXPECT_FALSE(s.m.scheduleRunning());
    EXPECT_EQ(s.m.period.idTypePeriod, 2);
    EXPECT_EQ(s.m.period.idState, 2);
    EXPECT_EQ(s.m.session(kActiveSession)->IdSessionStage, 24);
    // From here on the period is answered as set: the pause goes on whatever the clock says.
    s.m.advance(3600s);
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 120, 1e-3);
    ASSERT_TRUE(s.m.resumePeriod());
    EXPECT_NEAR(seconds(s.period(), "per_Time_Remaind"), 120, 1e-3);
}

// --- controls on the fixed period -----------------------------------------------------------

TEST(MarketFixedPeriodControls, PauseStopResumeAndRemainingTime)
{
    // The default market's period began 15 minutes ago and lasts an hour.
    Market m(kBegin);
    m.setNow(kBegin);
    // With no schedule, the controls act directly on the stored period.
    ASSERT_FALSE(m.scheduleRunning());
    ASSERT_TRUE(m.pausePeriod());
    EXPECT_EQ(m.period.idState, 2);
    EXPECT_EQ(m.period.timePause, kBegin);
    m.advance(600s);
    // An hour-long period that began 15 minutes ago leaves 45 minutes, and the pause keeps them
    // frozen through the 600 s advanced.
    EXPECT_NEAR(seconds(m.periodData(), "per_Time_Remaind"), 45 * 60, 1e-3);

    ASSERT_TRUE(m.stopPeriod()); // from the pause: stopped where the pause began
    EXPECT_EQ(m.period.idState, 1);
    EXPECT_FALSE(m.period.timePause.isValid());
    EXPECT_EQ(field(m.periodData(), "per_Time_Pause"), 0.0);
    EXPECT_NEAR(seconds(m.periodData(), "per_Time_Remaind"), 45 * 60, 1e-3);
    // A stopped period cannot be paused.
    EXPECT_FALSE(m.pausePeriod());

    m.advance(300s);
    ASSERT_TRUE(m.resumePeriod());
    EXPECT_EQ(m.period.idState, 3);
    // Resuming adds all the time held to the length: 600 s paused + 300 s stopped = 900 s. The
    // remaining time therefore stays 45 minutes.
    EXPECT_NEAR(m.period.lengthSeconds, 3600 + 900, 1e-6);
    EXPECT_NEAR(seconds(m.periodData(), "per_Time_Remaind"), 45 * 60, 1e-3);
    EXPECT_FALSE(m.resumePeriod());

    ASSERT_TRUE(m.setRemaining(90s));
    EXPECT_NEAR(seconds(m.periodData(), "per_Time_Remaind"), 90, 1e-3);
    m.advance(30s);
    // The remaining time set runs down with the clock: 90 − 30 = 60.
    EXPECT_NEAR(seconds(m.periodData(), "per_Time_Remaind"), 60, 1e-3);

    // The period is marked over by hand. Remaining then reads 0, and both setRemaining and
    // stopPeriod refuse.
    m.period.idState = 4;
    EXPECT_FALSE(m.setRemaining(10s));
    EXPECT_FALSE(m.stopPeriod());
    EXPECT_EQ(field(m.periodData(), "per_Time_Remaind"), 0.0);

    // Without a schedule, setStage writes the active session's stored row, including its name.
    m.setStage(25);
    EXPECT_EQ(m.session(kActiveSession)->IdSessionStage, 25);
    EXPECT_EQ(m.session(kActiveSession)->NameSessionStage, QStringLiteral("Подведение итогов торгов"));
}

// --- over the wire --------------------------------------------------------------------------

namespace {

// Starts a TestExchange server. Through withMarket, SetUp puts its market at 310 s after kBegin
// under the standard schedule, inside the second period's planned pause.
class MarketScheduleWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        ex.withMarket([](Market &m) {
            m.setNow(kBegin.addSecs(310));
            m.runSchedule(SessionSchedule::standard(kBegin));
        });
    }

    // The answer's ErrCode and ErrMsg, and the object it carries.
    struct Answer
    {
        int errCode = -1;
        QString errMsg;
        std::map<std::string, std::string> fields;
    };
    // Sends GetPeriodState, or for any other op GetSessionState. The output parameter refers
    // through href #2 to an empty typed object, and the referenced object in the reply is
    // flattened into a map from member name to text.
    Answer ask(const std::string &op)
    {
        const bool period = op == "GetPeriodState";
        const std::string name = period ? "PeriodData" : "SessionData";
        const std::string type = period ? "TPeriodData" : "TSessionData";
        const std::string params = "<" + name + " href=\"#2\"/>" + strParam("ErrMsg", "") + intParam("ErrCode", 0);
        const std::string ref = "<NS3:" + type + " id=\"2\" xsi:type=\"NS3:" + type + "\"></NS3:" + type + ">";
        const HttpResult r = call(ex.port(), op, params, ref);
        Answer a;
        EXPECT_TRUE(r.ok);
        Reply reply(r.body);
        EXPECT_TRUE(reply.parsed()) << r.body;
        const pugi::xml_node resp = reply.response();
        // ErrCode is parsed with toInt, so a missing or non-numeric code reads −999.
        a.errCode = toInt(text(child(resp, "ErrCode")));
        a.errMsg = qtext(child(resp, "ErrMsg"));
        for (pugi::xml_node f : elements(reply.deref(child(resp, name))))
            a.fields[local(f)] = text(f);
        return a;
    }

    TestExchange ex{kBegin};
};

} // namespace

TEST_F(MarketScheduleWire, AnswersFollowTheScheduleAndItsControls)
{
    // At 310 s the second period is paused (state 2) and special, and the session stage is 24.
    Answer a = ask("GetPeriodState");
    EXPECT_EQ(a.errCode, 0);
    EXPECT_EQ(a.fields["per_ID_Type_Period"], "2");
    EXPECT_EQ(a.fields["per_ID_State"], "2");
    EXPECT_EQ(a.fields["per_Is_Special_Trading_Period"], "1");
    EXPECT_EQ(a.fields["per_Number_Trading_Period"], "1");
    EXPECT_EQ(ask("GetSessionState").fields["s_ID_Stage_Session"], "24");

    // The server's following answers reflect the changes made inside withMarket.
    ex.withMarket([](Market &m) {
        m.jumpToPeriod(2);
        m.setStage(20);
    });
    a = ask("GetPeriodState");
    EXPECT_EQ(a.fields["per_ID_Type_Period"], "3");
    EXPECT_EQ(a.fields["per_ID_State"], "3");
    EXPECT_EQ(ask("GetSessionState").fields["s_ID_Stage_Session"], "20");
}

TEST_F(MarketScheduleWire, BusyAnswersOnDemand)
{
    // With no operation named, the loop shows that only GetPeriodState answers busy: the next two
    // calls get ErrCode 37 with kBusyMessage.
    ex.withMarket([](Market &m) { m.answerBusy(2); });
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Answer a = ask("GetPeriodState");
        EXPECT_EQ(a.errCode, 37);
        EXPECT_EQ(a.errMsg, kBusyMessage);
        EXPECT_EQ(ask("GetSessionState").errCode, 0); // only the operation asked for
    }
    EXPECT_EQ(ask("GetPeriodState").errCode, 0);
    // Two busy answers have used up the count, so it is 0.
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.busyAnswersLeft(); }), 0);

    // With GetSessionState named, only that operation answers busy, and only once.
    ex.withMarket([](Market &m) { m.answerBusy(1, QStringLiteral("GetSessionState")); });
    EXPECT_EQ(ask("GetPeriodState").errCode, 0);
    const Answer s = ask("GetSessionState");
    EXPECT_EQ(s.errCode, 37);
    EXPECT_FALSE(s.errMsg.isEmpty());
    EXPECT_EQ(ask("GetSessionState").errCode, 0);

    // A new count replaces the old one; zero ends the busy answers.
    ex.withMarket([](Market &m) {
        m.answerBusy(5);
        m.answerBusy(0);
    });
    EXPECT_EQ(ask("GetPeriodState").errCode, 0);
}

// --- the run command ------------------------------------------------------------------------

namespace {

// The exchange as the run command starts it, with extra arguments; its port, or 0.
int startExchange(QProcess &proc, const QStringList &args)
{
    // Starts the built exchange on port 0 plus `args`. The port is read from the first line of its
    // output. The result is 0 if the process does not start, nothing arrives within 10 s of one
    // read, or the first line is something else.
    proc.start(QStringLiteral(ZT_EXCHANGE_EXE), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
    if (!proc.waitForStarted(10000))
        return 0;
    QByteArray out;
    // Output can arrive in pieces, so the reads accumulate until a newline appears or a wait times
    // out.
    while (!out.contains('\n') && proc.waitForReadyRead(10000))
        out += proc.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral(R"(^listening on http://127\.0\.0\.1:(\d+)\n)")).match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

struct Observed
{
    // The defaults mark a failed read: type 0, state −1, remaining −1 and stage 0.
    int type = 0, state = -1, stage = 0;
    double remaining = -1; // seconds
};

// Asks a running exchange for its period and then its session stage. If the period answer carries
// no PeriodData, it returns the defaults, including stage 0.
Observed observe(int port)
{
    const std::string periodParams = "<PeriodData href=\"#2\"/>" + strParam("ErrMsg", "") + intParam("ErrCode", 0);
    const std::string periodRef = "<NS3:TPeriodData id=\"2\" xsi:type=\"NS3:TPeriodData\"></NS3:TPeriodData>";
    const std::string sessionParams = "<SessionData href=\"#2\"/>" + strParam("ErrMsg", "") + intParam("ErrCode", 0);
    const std::string sessionRef = "<NS3:TSessionData id=\"2\" xsi:type=\"NS3:TSessionData\"></NS3:TSessionData>";
    Observed o;
    const Reply period(call(port, "GetPeriodState", periodParams, periodRef).body);
    const pugi::xml_node p = period.deref(child(period.response(), "PeriodData"));
    if (!p)
        return o;
    o.type = toInt(text(child(p, "per_ID_Type_Period")));
    o.state = toInt(text(child(p, "per_ID_State")));
    // The remaining time comes in days, so multiplying by 86400 gives seconds. Text that does not
    // parse becomes 0.
    o.remaining = QString::fromStdString(text(child(p, "per_Time_Remaind"))).toDouble() * 86400;
    const Reply session(call(port, "GetSessionState", sessionParams, sessionRef).body);
    const pugi::xml_node s = session.deref(child(session.response(), "SessionData"));
    if (s)
        o.stage = toInt(text(child(s, "s_ID_Stage_Session")));
    return o;
}

} // namespace

// With the default lengths, the exchange starts in the first period, active, with more than 120
// and at most 180 s left, and the stage is trading.
TEST(MarketRunCommand, TheSessionTradesFromTheStart)
{
    QProcess proc;
    const int port = startExchange(proc, {});
    ASSERT_GT(port, 0);
    const Observed o = observe(port);
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.state, 3);
    EXPECT_GT(o.remaining, 120);
    EXPECT_LE(o.remaining, 180);
    EXPECT_EQ(o.stage, 24);
    // terminate asks the process to stop, and the wait checks that it ends within 10 s.
    proc.terminate();
    EXPECT_TRUE(proc.waitForFinished(10000));
}

TEST(MarketRunCommand, TheSessionMovesOnThroughEveryPeriodToItsEnd)
{
    QProcess proc;
    // With 1 s periods, no break or pause, and 1 s of summing up, the whole session completes
    // within seconds.
    const int port = startExchange(proc, {QStringLiteral("--period-seconds"), QStringLiteral("1"),
                                          QStringLiteral("--break-seconds"), QStringLiteral("0"),
                                          QStringLiteral("--pause-seconds"), QStringLiteral("0"),
                                          QStringLiteral("--summing-seconds"), QStringLiteral("1")});
    ASSERT_GT(port, 0);
    std::vector<int> types;
    std::set<int> stages;
    // Polls for up to 30 s until stage 20. Each change of period type is recorded in order, along
    // with every stage seen.
    const bool completed = QTest::qWaitFor(
        [&] {
            const Observed o = observe(port);
            // Failed reads (type 0) and repeats of the last type are skipped. The types must
            // therefore come out ascending and end with 4.
            if (o.type > 0 && (types.empty() || types.back() != o.type))
                types.push_back(o.type);
            stages.insert(o.stage);
            return o.stage == 20;
        },
        30000);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    EXPECT_GE(types.size(), 2u) << "the period moved on";
    EXPECT_EQ(types.back(), 4);
    EXPECT_TRUE(stages.count(24));
    proc.terminate();
    EXPECT_TRUE(proc.waitForFinished(10000));
}

TEST(MarketRunCommand, RejectsBadLengths)
{
    // Each value must be refused: a zero period, a negative break, a non-number, an empty value, a
    // value too large, and a missing value.
    const QStringList bad[] = {
        {QStringLiteral("--period-seconds"), QStringLiteral("0")},
        {QStringLiteral("--break-seconds"), QStringLiteral("-5")},
        {QStringLiteral("--pause-seconds"), QStringLiteral("ten")},
        {QStringLiteral("--summing-seconds"), QStringLiteral("")},
        {QStringLiteral("--period-seconds"), QStringLiteral("99999999999999999999")},
        {QStringLiteral("--period-seconds")},
    };
    for (const QStringList &args : bad) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcess proc;
        proc.start(QStringLiteral(ZT_EXCHANGE_EXE), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
        // The process must exit by itself with code 2 instead of starting to serve.
        ASSERT_TRUE(proc.waitForFinished(10000));
        EXPECT_EQ(proc.exitCode(), 2);
    }
}

TEST(MarketSchedule, ASessionOfItsOwnPeriods)
{
    // A type change without a break and a stage-15 session, as a main-form test might want it.
    Market m(kBegin);
    m.setNow(kBegin);
    SessionSchedule s;
    // The schedule begins 10 s before the clock, so its 20 s first period has 10 s left.
    s.begin = kBegin.addSecs(-10);
    s.stageTrading = 15;
    // With zero summing seconds, the last period's end leads straight to stage 20.
    s.summingSeconds = 0;
    // Members not named in the designated initializers keep their default values.
    s.periods = {ScheduledPeriod{.idPeriod = 1, .idTypePeriod = 3, .nameTypePeriod = QStringLiteral("Третий период"),
                                 .lengthSeconds = 20, .breakAfterSeconds = 0},
                 ScheduledPeriod{.idPeriod = 2, .idTypePeriod = 2, .nameTypePeriod = QStringLiteral("Второй период"),
                                 .lengthSeconds = 30, .isSpecialTradingPeriod = 1, .numberTradingPeriod = 2}};
    ASSERT_TRUE(m.runSchedule(s));
    EXPECT_EQ(m.currentPeriod().idTypePeriod, 3);
    EXPECT_EQ(stageOf(m), 15);
    // At 10 s the first period ends. With no break, the second begins at once with its own type,
    // number and name.
    m.advance(10s);
    PeriodState p = m.currentPeriod();
    EXPECT_EQ(p.idTypePeriod, 2);
    EXPECT_EQ(p.idState, 3);
    EXPECT_EQ(p.numberTradingPeriod, 2);
    EXPECT_EQ(p.nameTypePeriod, QStringLiteral("Второй период"));
    // 30 s later, the second period is over.
    m.advance(30s);
    EXPECT_EQ(m.currentPeriod().idState, 4);
    EXPECT_EQ(stageOf(m), 20); // no summing up
}
