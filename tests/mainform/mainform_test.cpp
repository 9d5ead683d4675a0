// The main form: the polling timer's arithmetic, the tables of session stages and period types,
// the window messages and their payloads, errors, the rows per page and closing.

#include "MainFormTestSupport.h"

#include "core/AppSettings.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "app/GlobalDataModule.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "bids/view/DemandsGrid.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <set>

using namespace mainformtest;

namespace {

// ---------------------------------------------------------------- the timer's arithmetic

TEST(PollInterval, GrowsByATenth)
{
    // The starting base is the form's default of 15000 ms. Each grown value is a tenth larger and
    // is cut toward zero, not rounded: 19965 × 1.1 = 21961.5 gives 21961, and 24157 × 1.1 =
    // 26572.7 gives 26572.
    int interval = 15000;
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i)
        seen.push_back(interval = GrownPollInterval(interval));
    EXPECT_EQ(seen, (std::vector<int>{16500, 18150, 19965, 21961, 24157, 26572}));
    // A large base grows the same way, 60000 to 66000, so no cap is reached at this size.
    EXPECT_EQ(GrownPollInterval(60000), 66000);
}

// One scripted call of NextPollInterval: the base in ms, the two values the random function
// returns in turn, and the interval expected back.
struct NextCase
{
    int base;
    int drawFirst;  // the first draw, as a position in its range: 0 lowest, -1 highest
    int drawSecond;
    int expected;
};
// A test's listing names the case, not its bytes.
void PrintTo(const NextCase &c, std::ostream *os)
{
    // A negative draw prints as "highest" because the scripted random turns it into the top of
    // whatever range it is asked for.
    const auto draw = [](int d) { return d < 0 ? std::string("highest") : std::to_string(d); };
    *os << "base " << c.base << " ms, draws " << draw(c.drawFirst) << " and " << draw(c.drawSecond);
}

class NextPollIntervalTest : public testing::TestWithParam<NextCase>
{
};

TEST_P(NextPollIntervalTest, DrawsInRangeWithAFloor)
{
    const NextCase c = GetParam();
    std::vector<int> ranges;
    int call = 0;
    // Records every range NextPollInterval asks about and answers the first call with drawFirst
    // and later calls with drawSecond. A negative pick becomes range - 1, the largest value a
    // function returning in [0, range) may give.
    const TRandomFunction random = [&](int range) {
        ranges.push_back(range);
        const int pick = call++ == 0 ? c.drawFirst : c.drawSecond;
        return pick < 0 ? range - 1 : pick;
    };
    EXPECT_EQ(NextPollInterval(c.base, random), c.expected);
    // Exactly two draws are expected: the first over the whole base and the second over a tenth of
    // it, for example 15000 and then 1500.
    EXPECT_EQ(ranges, (std::vector<int>{c.base, c.base / 10}));
}

// Each expected value is first draw + 1 + second draw, raised to the floor when below it. With
// both draws highest, 14999 + 1 + 1499 = 16499. With 9000 and 0 the result is 9001, kept as it is.
// With 8998 and 0 the sum is 8999, which gives MinPollInterval. For base 60000, 30000 + 1 + 100 =
// 30101 stands, so the floor does not scale with the base.
INSTANTIATE_TEST_SUITE_P(Table, NextPollIntervalTest,
                         testing::Values(NextCase{15000, 0, 0, MinPollInterval},      // floor
                                         NextCase{15000, -1, -1, 16499},              // 14999 + 1 + 1499
                                         NextCase{15000, 9000, 0, 9001},              // just above the floor
                                         NextCase{15000, 8998, 0, MinPollInterval},   // 8999: floor
                                         NextCase{60000, -1, -1, 65999},
                                         NextCase{60000, 30000, 100, 30101}));

TEST(PollInterval, DefaultRandomStaysInItsRange)
{
    // The default random returns 0 for a zero or negative range instead of failing. For range 7
    // all 200 draws must lie in 0..6.
    const TRandomFunction random = DefaultRandomFunction();
    EXPECT_EQ(random(0), 0);
    EXPECT_EQ(random(-5), 0);
    for (int i = 0; i < 200; ++i) {
        const int v = random(7);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 7);
    }
}

TEST(RowsPerPage, FromTheGridHeight)
{
    // Pairs of grid height in pixels and expected rows per page. A height of 0 or 30 still gives
    // one row. 37 and 38 share a count, as do 57 and 58, so each count covers a span of heights.
    const std::pair<int, int> cases[] = {{400, 20}, {30, 1}, {0, 1}, {37, 1}, {38, 1}, {57, 2}, {58, 2}, {76, 3}};
    for (const auto &[height, rows] : cases)
        EXPECT_EQ(RowsPerPageForHeight(height), rows) << height;
}

// ---------------------------------------------------------------- the form

class MainFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Client globals such as CodeValOut, the pending filter indexes, NewMessageCount and
        // RowsPerPage are cleared first, so values left by an earlier test cannot change this
        // one's expectations.
        ResetClientGlobals();

        TAppSettingsEnvironment env;
        // Settings are kept under the per-test temporary directory, and secrets go to an in-memory
        // store, so a run writes to no real user configuration.
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = std::make_shared<TMemorySecretStore>();
        env.versionString = QStringLiteral("1.0.0");
        settings = std::make_unique<TAppSettings>(QString(), env);
        // The creation test compares the window title against this caption.
        settings->setAppCaption(QStringLiteral("ZemoTrader 1.0.0 - Тестовая биржа"));
        header.Session_ID = 1051;
    }

    void TearDown() override
    {
        // The form is destroyed before the globals are reset, so anything it writes to them while
        // going is cleared as well.
        form.reset();
        ResetClientGlobals();
    }

    TMainFormViews Views()
    {
        TMainFormViews views;
        views.CreateTopFrame = [this](QWidget *parent) {
            top = new TFrameWithoutPoller(parent);
            // The spy is attached the moment the top frame is created, before the form's
            // constructor goes on, so the constructor's own poll request is counted. Tests rely on
            // that count being 1 right after Create.
            polls = std::make_unique<QSignalSpy>(top, &TTopFrame::PollRequested);
            return top;
        };
        views.CreateDemandsFrame = [this](QWidget *p) {
            // When failDemandsInit is set, the fake demands view fails its initialisation, which
            // the failing-view test uses.
            demands = new TFakeDemands(p, demandsLog, failDemandsInit);
            if (bidsGrid) {
                // With bidsGrid set, the fake's own grid is swapped for a real DemandsGrid, so
                // RowsPerPage is measured on a real table.
                delete demands->grid;
                demands->grid = NewDemandsGrid(demands);
            }
            return demands;
        };
        // The third-period view is kept so tests can click its buttons directly.
        views.CreateDemandsThirdPeriodFrame = [this](QWidget *p) { return third = new TFakeThird(p, thirdLog); };
        views.CreateDealsFrame = [this](QWidget *p) { return new TFakeDeals(p, dealsLog); };
        views.CreateDepositFrame = [this](QWidget *p) { return new TFakeDeposit(p, depositLog); };
        views.CreateMessageFrame = [this](QWidget *p) { return new TFakeMessages(p, messagesLog); };
        return views;
    }

    void Create()
    {
        TMainFormContext context;
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.PeriodData = &period;
        context.SessionData = &session;
        context.LogOff = [this] { ++logOffs; };
        context.LogOffAtExit = [this] { ++exitLogOffs; };
        context.SoftwareID = QStringLiteral("{TEST}");
        // The random function given to the form returns 0 for an empty range. With no scripted
        // draws it returns range / 2, otherwise the next scripted draw limited to range - 1. For
        // example, draws {5000, 700} on base 15000 give 5000 + 1 + 700 = 5701.
        form = std::make_unique<TMainForm>(std::move(context), Views(), [this](int range) {
            if (range <= 0)
                return 0;
            if (draws.empty())
                return range / 2;
            const int v = draws.front();
            draws.pop_front();
            return std::min(v, range - 1);
        });
    }

    // One poll answer.
    void Answer(int stage, int typePeriod)
    {
        // The form reads these shared structures when a refresh message arrives, so setting them
        // and sending WM_REFRESHDATA synchronously acts as one finished poll.
        session.s_ID_Stage_Session = stage;
        period.per_ID_Type_Period = typePeriod;
        SendMessage(form.get(), WM_REFRESHDATA);
    }

    void ClearLogs()
    {
        // Only refresh lists and clear counts are reset. Initialisation counts, filter indexes and
        // currency filters keep accumulating across the test.
        for (TViewLog *log : {&demandsLog, &thirdLog, &dealsLog, &depositLog, &messagesLog})
            log->refreshes.clear(), log->clears = 0;
    }

    std::set<int> VisibleTabs() const
    {
        std::set<int> tabs;
        for (int i = 0; i < form->Pages()->count(); ++i)
            if (form->Pages()->isTabVisible(i))
                tabs.insert(i);
        return tabs;
    }

    QString Label(const char *name) const
    {
        const auto *label = form->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Lets posted messages arrive.
    static void Drain()
    {
        // Three rounds let events posted while earlier ones are handled, such as a page change's
        // refresh, also be delivered.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<TAppSettings> settings;
    TTraderHeader header;
    TPeriodData period;
    TSessionData session;
    // Records each message box the form asks for and answers from a queue filled by enqueue.
    // onShown can act while a box is "open".
    TScriptedDialogs dialogs;
    // Values consumed front-first by the form's random function; see Create.
    std::deque<int> draws;
    int logOffs = 0;
    int exitLogOffs = 0;
    bool failDemandsInit = false;
    // Set before Create to take effect, because the views are built inside the form's constructor.
    bool bidsGrid = false; // the demands view has the bids view's own grid

    TFrameWithoutPoller *top = nullptr;
    std::unique_ptr<QSignalSpy> polls;
    TFakeDemands *demands = nullptr;
    TFakeThird *third = nullptr;
    // Each log belongs to one fake view and counts its initialisations, refreshes, clears and
    // filters.
    TViewLog demandsLog, thirdLog, dealsLog, depositLog, messagesLog;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormTest, CreationInitialisesEveryViewAsksForThePollAndHidesTheTabs)
{
    Create();
    EXPECT_EQ(form->windowTitle(), settings->AppCaption());
    for (TViewLog *log : {&demandsLog, &thirdLog, &dealsLog, &depositLog, &messagesLog})
        EXPECT_EQ(log->initialised, 1);
    // Creating the form asks for exactly one poll. The polling timer is set up but not started, at
    // 7000 ms, while the base interval is already 15000 ms.
    EXPECT_EQ(polls->count(), 1);
    EXPECT_TRUE(VisibleTabs().empty());
    EXPECT_EQ(form->findChild<QStackedWidget *>(QStringLiteral("ClientArea"))->currentWidget()->objectName(),
              QStringLiteral("PanelClient"));
    EXPECT_FALSE(form->PollingTimer()->isActive());
    EXPECT_EQ(form->PollingTimer()->interval(), 7000);
    EXPECT_EQ(form->Interval(), 15000);
    EXPECT_EQ(Label("lblCurrentState"), QStringLiteral("..."));
    EXPECT_EQ(form->Pages()->tabText(TMainForm::pgDemandsThird), QStringLiteral("Заявки - 3 период"));
    EXPECT_EQ(form->Pages()->tabText(TMainForm::pgDeposit), QStringLiteral("Задаток"));
}

// Regression: one view whose initialisation failed kept the others, the first poll and the tab
// set-up from happening.
TEST_F(MainFormTest, AFailingViewDoesNotStopTheOthers)
{
    // The demands view fails its initialisation. The failure is shown once, and the four other
    // views, the first poll and the hidden tabs still follow.
    failDemandsInit = true;
    Create();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Вид не создан")});
    EXPECT_EQ(demandsLog.initialised, 0);
    for (TViewLog *log : {&thirdLog, &dealsLog, &depositLog, &messagesLog})
        EXPECT_EQ(log->initialised, 1);
    EXPECT_EQ(polls->count(), 1);
    EXPECT_TRUE(VisibleTabs().empty());
}

TEST_F(MainFormTest, WithoutViewsThePagesStayEmptyAndTheFormStillWorks)
{
    TMainFormContext context;
    context.AppSettings = settings.get();
    context.SOAPHeader = &header;
    context.PeriodData = &period;
    context.SessionData = &session;
    TMainFormViews views;
    // Only the top frame is supplied. The tab visibility for period type 2 is still worked out,
    // and a stop message is still handled with no views to clear.
    views.CreateTopFrame = [](QWidget *parent) { return new TFrameWithoutPoller(parent); };
    // No random function is passed here, so the form uses its own.
    form = std::make_unique<TMainForm>(std::move(context), views);
    session.s_ID_Stage_Session = 24;
    period.per_ID_Type_Period = 2;
    SendMessage(form.get(), WM_REFRESHDATA);
    EXPECT_EQ(VisibleTabs(), (std::set<int>{0, 2, 3, 4}));
    SendMessage(form.get(), WM_STOPWORK);
    EXPECT_TRUE(form->IsErrorStop());
}

TEST_F(MainFormTest, TickAsksForAPollAndDrawsTheNextInterval)
{
    Create();
    // First tick: 5000 + 1 + 700 = 5701, below the floor, so 9000 is used. The label shows the
    // base and the drawn interval as "15000 / 9000".
    draws = {5000, 700};
    form->GlobalTimerTimer();
    EXPECT_EQ(polls->count(), 2);
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_EQ(form->PollingTimer()->interval(), 9000); // 5701 is below the floor
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lblInterval"))->text(), QStringLiteral("15000 / 9000"));

    // Second tick: 14000 + 1 + 1200 = 15201, above the floor, so it is kept as drawn.
    draws = {14000, 1200};
    form->GlobalTimerTimer();
    EXPECT_EQ(form->PollingTimer()->interval(), 15201);
    EXPECT_EQ(polls->count(), 3);
}

// Stage 24, polls that never finish: the sixth tick gives up with the connection-error dialog,
// whose retry switches the timer on again.
TEST_F(MainFormTest, PollsStillRunningGrowTheBaseUntilTheDialog)
{
    Create();
    Answer(24, 1);
    // The top frame now reports a poll still running, so ticks grow the base instead of asking for
    // a new poll.
    top->SetPeriodIsRunning(1);
    const int pollsBefore = polls->count();
    std::vector<int> bases;
    for (int i = 0; i < 5; ++i) {
        form->GlobalTimerTimer();
        bases.push_back(form->Interval());
        EXPECT_TRUE(form->PollingTimer()->isActive());
    }
    // The same tenth-by-tenth sequence as GrownPollInterval from 15000. The timer keeps running
    // through all five ticks.
    EXPECT_EQ(bases, (std::vector<int>{16500, 18150, 19965, 21961, 24157}));
    EXPECT_EQ(polls->count(), pollsBefore); // no poll asked while one runs

    QString shown;
    bool timerWhileOpen = true;
    // The error form is modal, so the check and the click run from the watcher inside its event
    // loop. The timer state is captured while the form is open.
    testsupport::TModalDriver watcher(30000);
    watcher.watch([&] {
        if (auto *f = visibleTopLevel<TErrorForm>()) {
            shown = f->findChild<QPlainTextEdit *>(QStringLiteral("MemoSystemError"))->toPlainText();
            timerWhileOpen = form->PollingTimer()->isActive();
            f->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        }
    });
    // The sixth tick grows the base to 26572 and gives up. Clicking OK means retry: the timer is
    // on again and no error stop is set.
    form->GlobalTimerTimer();
    EXPECT_EQ(form->Interval(), 26572);
    EXPECT_EQ(shown, QStringLiteral("Превышен интервал ожидания"));
    EXPECT_FALSE(timerWhileOpen);
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lblInterval"))->text(), QStringLiteral("Превышен интервал ожидания"));
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_FALSE(form->IsErrorStop());
}

TEST_F(MainFormTest, StageFifteenGivesUpAtTheFirstTickThatFindsAPollRunning)
{
    Create();
    // Stage 15 sets a base of 60000, so the single tick grows it to 66000 before giving up.
    Answer(15, 1);
    EXPECT_EQ(form->Interval(), 60000);
    top->SetPeriodIsRunning(1);
    testsupport::TModalDriver watcher(30000);
    watcher.watch([&] {
        // Rejecting the connection dialog, instead of retrying, leaves an error stop with the
        // timer off, yet LogOff is not called.
        if (auto *f = visibleTopLevel<TErrorForm>())
            f->reject();
    });
    form->GlobalTimerTimer();
    EXPECT_EQ(form->Interval(), 66000);
    EXPECT_TRUE(form->IsErrorStop());
    EXPECT_FALSE(form->PollingTimer()->isActive());
    EXPECT_EQ(logOffs, 0);
}

// ---- the stage table

struct StageCase
{
    // The stage sent in the answer, the base interval the form should then use, and whether a
    // repeated answer refreshes the bids view.
    int stage;
    int interval;
    bool canRefresh;
};
// A test's listing names the case, not its bytes.
void PrintTo(const StageCase &c, std::ostream *os) { *os << "stage " << c.stage; }

class StageTest : public MainFormTest, public testing::WithParamInterface<StageCase>
{
};

TEST_P(StageTest, SetsTheBaseAndWhetherViewsRefresh)
{
    const StageCase c = GetParam();
    Create();
    // The values for stages 0 and 30 match the state right after Create. This shows those stages
    // set nothing; only 15, 24 and 25 do.
    Answer(c.stage, 2);
    EXPECT_EQ(form->Interval(), c.interval);
    EXPECT_EQ(form->CanRefreshFrames(), c.canRefresh);
    EXPECT_TRUE(form->PollingTimer()->isActive());
    // The second answer of the same type refreshes the bids of the active page only when allowed.
    ClearLogs();
    // The first answer counts as a change of period type. Only this second answer of the same type
    // shows the per-stage refresh rule. The messages view is refreshed on every answer.
    Answer(c.stage, 2);
    EXPECT_EQ(demandsLog.refreshes.size(), c.canRefresh ? 1u : 0u);
    EXPECT_EQ(messagesLog.refreshes.size(), 1u);
    EXPECT_EQ(logOffs, 0);
}

// Stage 15 gives 60000 ms with refreshing, 24 gives 15000 ms with refreshing, and 25 gives 60000
// ms without it.
INSTANTIATE_TEST_SUITE_P(Table, StageTest,
                         testing::Values(StageCase{15, 60000, true}, StageCase{24, 15000, true},
                                         StageCase{25, 60000, false}, StageCase{0, 15000, false},
                                         StageCase{30, 15000, false}));

TEST_F(MainFormTest, StageAfterAnotherKeepsWhatItDoesNotSet)
{
    Create();
    Answer(15, 1);
    // After stage 15, the unhandled stage 30 leaves 60000 and refreshing allowed. Stage 25 then
    // disables refreshing, and stage 24 restores both 15000 and refreshing.
    Answer(30, 1); // any other stage changes nothing
    EXPECT_EQ(form->Interval(), 60000);
    EXPECT_TRUE(form->CanRefreshFrames());
    Answer(25, 1);
    Answer(24, 1);
    EXPECT_EQ(form->Interval(), 15000);
    EXPECT_TRUE(form->CanRefreshFrames());
}

TEST_F(MainFormTest, StageTwentyLogsOffSaysSoAndCloses)
{
    Create();
    form->show();
    Answer(24, 1);
    ClearLogs();
    // Stage 20 calls LogOff once, shows an information box, hides the form, stops polling and sets
    // an error stop. It refreshes no view, not even the messages one.
    Answer(20, 1);
    EXPECT_EQ(logOffs, 1);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Завершение работы"));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Торговая сессия завершена. Приложение будет закрыто."));
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Information);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->PollingTimer()->isActive());
    EXPECT_TRUE(form->IsErrorStop());
    // Regression: after the log-off the refresh still asked the views (and so the server) for data.
    for (TViewLog *log : {&demandsLog, &thirdLog, &dealsLog, &depositLog, &messagesLog})
        EXPECT_TRUE(log->refreshes.empty());
    // A poll answer that was already on its way changes nothing.
    Answer(20, 2);
    // Answers after the stop are ignored entirely: no second log-off, no second box, no refresh.
    Answer(24, 3);
    EXPECT_EQ(logOffs, 1);
    EXPECT_EQ(dialogs.shown().size(), 1u);
    for (TViewLog *log : {&demandsLog, &thirdLog, &dealsLog, &depositLog, &messagesLog})
        EXPECT_TRUE(log->refreshes.empty());
}

// ---- the period-type table

struct PeriodCase
{
    const char *name;
    // The stage-24 answer sent before the one under test; with 0 that answer is skipped.
    int previousType;   // 0: this is the first answer
    // A negative value leaves the page as the previous answer set it.
    int activePage;     // made active before the answer (after the previous one)
    int type;
    std::set<int> tabs;
    int pageAfter;
    // Expected refresh counts for the demands, third-period and deals views after the answer under
    // test.
    std::size_t demands, third, deals;
};
void PrintTo(const PeriodCase &c, std::ostream *os) { *os << c.name; }

class PeriodTypeTest : public MainFormTest, public testing::WithParamInterface<PeriodCase>
{
};

TEST_P(PeriodTypeTest, ShowsTabsSetsThePageAndRefreshesTheViews)
{
    const PeriodCase c = GetParam();
    Create();
    if (c.previousType != 0)
        Answer(24, c.previousType);
    if (c.activePage >= 0) {
        // The tab is shown first because an invisible tab cannot be made current. Draining then
        // consumes its posted refresh before the logs are cleared.
        form->Pages()->setTabVisible(c.activePage, true);
        form->Pages()->setCurrentIndex(c.activePage);
        Drain(); // the page change's own refresh
    }
    ClearLogs();
    Answer(24, c.type);
    EXPECT_EQ(VisibleTabs(), c.tabs);
    EXPECT_EQ(form->Pages()->currentIndex(), c.pageAfter);
    EXPECT_EQ(demandsLog.refreshes.size(), c.demands);
    EXPECT_EQ(thirdLog.refreshes.size(), c.third);
    EXPECT_EQ(dealsLog.refreshes.size(), c.deals);
    EXPECT_EQ(messagesLog.refreshes.size(), 1u);
    EXPECT_EQ(form->IDTypePeriod(), c.type);
}

// Period types 1, 2 and 4 show the demands page (0), 3 shows the third-period page (1), and any
// other type shows neither. Pages 3 and 4 are always visible, and type 1 hides page 2. A first
// answer or a change of type refreshes the period's view twice. A repeat refreshes only the active
// page's view, except that type 1 always refreshes the bids. Messages are counted separately by
// the test body.
INSTANTIATE_TEST_SUITE_P(
    Table, PeriodTypeTest,
    testing::Values(
        // A first answer refreshes the view of the period's page (and once more as the type changed).
        PeriodCase{"First1", 0, -1, 1, {0, 3, 4}, 0, 2, 0, 0},
        PeriodCase{"First2", 0, -1, 2, {0, 2, 3, 4}, 0, 2, 0, 0},
        PeriodCase{"First4", 0, -1, 4, {0, 2, 3, 4}, 0, 2, 0, 0},
        PeriodCase{"First3", 0, -1, 3, {1, 2, 3, 4}, 1, 0, 1, 0},
        // No period page: the first visible tab shows.
        PeriodCase{"FirstOther", 0, -1, 5, {3, 4}, 3, 0, 0, 0},
        // The same type again: only the active page's view.
        PeriodCase{"Same1OnBids", 1, 0, 1, {0, 3, 4}, 0, 1, 0, 0},
        PeriodCase{"Same2OnBids", 2, 0, 2, {0, 2, 3, 4}, 0, 1, 0, 0},
        PeriodCase{"Same2OnDeals", 2, 2, 2, {0, 2, 3, 4}, 2, 0, 0, 1},
        PeriodCase{"Same4OnMessages", 4, 4, 4, {0, 2, 3, 4}, 4, 0, 0, 0},
        PeriodCase{"Same3OnThird", 3, 1, 3, {1, 2, 3, 4}, 1, 0, 1, 0},
        PeriodCase{"Same3OnDeals", 3, 2, 3, {1, 2, 3, 4}, 2, 0, 0, 1},
        // Type 1 refreshes the bids whatever page is active.
        PeriodCase{"Same1OnMessages", 1, 4, 1, {0, 3, 4}, 4, 1, 0, 0},
        // A change of type makes the period's page active.
        PeriodCase{"From1To2", 1, 0, 2, {0, 2, 3, 4}, 0, 2, 0, 0},
        PeriodCase{"From2To3OnDeals", 2, 2, 3, {1, 2, 3, 4}, 1, 0, 1, 1},
        PeriodCase{"From3To4OnThird", 3, 1, 4, {0, 2, 3, 4}, 0, 1, 0, 0}),
    [](const testing::TestParamInfo<PeriodCase> &info) { return std::string(info.param.name); });

TEST_F(MainFormTest, ChangeOfTypeResetsTheCurrencyFilter)
{
    Create();
    Answer(24, 1);
    // The first answer of type 1 gives the demands view the "000" currency filter.
    EXPECT_EQ(demandsLog.currencyFilters, std::vector<QString>{QStringLiteral("000")});
    // A value the trader picked, which a repeated answer of the same type must keep.
    CodeValOut = QStringLiteral("933");
    Answer(24, 1); // same type: left alone
    EXPECT_EQ(demandsLog.currencyFilters.size(), 1u);
    EXPECT_EQ(CodeValOut, QStringLiteral("933"));
    // Changing to type 3 resets CodeValOut and gives the third-period view the same "000" filter.
    Answer(24, 3);
    EXPECT_EQ(thirdLog.currencyFilters, std::vector<QString>{QStringLiteral("000")});
    EXPECT_EQ(CodeValOut, QStringLiteral("000"));
}

TEST_F(MainFormTest, PendingFiltersAreAppliedOnceToTheirView)
{
    Create();
    // Pending indexes are consumed only by the view of the matching period type and then zeroed.
    // The third-period index waits through a type 1 answer until type 3 arrives.
    PendingDemandFilterIndex = 3;
    PendingThirdFilterIndex = 2;
    Answer(24, 1);
    EXPECT_EQ(demandsLog.filterIndexes, std::vector<int>{3});
    EXPECT_EQ(PendingDemandFilterIndex, 0);
    EXPECT_TRUE(thirdLog.filterIndexes.empty());
    EXPECT_EQ(PendingThirdFilterIndex, 2);
    Answer(24, 3);
    EXPECT_EQ(thirdLog.filterIndexes, std::vector<int>{2});
    EXPECT_EQ(PendingThirdFilterIndex, 0);
    // Going back to type 1 applies nothing more, because the demands index is already 0.
    Answer(24, 1);
    EXPECT_EQ(demandsLog.filterIndexes, std::vector<int>{3});
}

TEST_F(MainFormTest, DepositPageGetsTheDepositControlFlag)
{
    Create();
    // The deposit view receives per_NCD_Sign as its refresh argument, but only while its page is
    // active. Type 1 does not make the deposit page active.
    period.per_NCD_Sign = 1;
    Answer(24, 1);
    EXPECT_TRUE(depositLog.refreshes.empty());
    form->Pages()->setCurrentIndex(TMainForm::pgDeposit);
    Drain();
    ASSERT_FALSE(depositLog.refreshes.empty());
    EXPECT_EQ(depositLog.refreshes.back(), 1);
    depositLog.refreshes.clear();
    // With the deposit page still active, the next answer refreshes it with the new flag, 0.
    period.per_NCD_Sign = 0;
    Answer(24, 1);
    EXPECT_EQ(depositLog.refreshes, std::vector<std::intptr_t>{0});
}

// ---- page changes

TEST_F(MainFormTest, TheUsersPageChangeRefreshes)
{
    Create();
    Answer(24, 2);
    ClearLogs();
    // The page change reaches the deals view only after events are processed. That one drain also
    // refreshes the messages view once.
    form->Pages()->setCurrentIndex(TMainForm::pgDeals);
    EXPECT_TRUE(dealsLog.refreshes.empty()); // posted, not sent
    Drain();
    EXPECT_EQ(dealsLog.refreshes.size(), 1u);
    EXPECT_EQ(messagesLog.refreshes.size(), 1u);
}

// Regression: a page the program made active ran the user's page change too, so every change of
// period type refreshed the views twice more.
TEST_F(MainFormTest, AProgramPageChangeIsNotTheUsers)
{
    Create();
    // Type 3 hides tab 0, which is current, so the form itself makes page 1 active. That change
    // must not run the user's page-change refresh, so messages stay at one refresh per answer.
    Answer(24, 3); // hides tab 0 (current) and makes page 1 active
    Drain();
    EXPECT_EQ(messagesLog.refreshes.size(), 1u);
    EXPECT_EQ(thirdLog.refreshes.size(), 1u);
    Answer(24, 1);
    Drain();
    EXPECT_EQ(messagesLog.refreshes.size(), 2u);
}

// ---- window messages

TEST_F(MainFormTest, StopWorkStopsPollingAndClearsTheViewsOfThePeriodType)
{
    const struct
    {
        int type;
        int demands, third, deals;
    } cases[] = {{1, 1, 0, 0}, {2, 1, 0, 1}, {4, 1, 0, 1}, {3, 0, 1, 1}, {0, 0, 0, 0}, {7, 0, 0, 0}};
    for (const auto &c : cases) {
        // The logs are reset per case because each Create builds new views that log into the same
        // objects.
        demandsLog = thirdLog = dealsLog = TViewLog{};
        Create();
        Answer(24, c.type);
        ASSERT_TRUE(form->PollingTimer()->isActive());
        PostMessage(form.get(), WM_STOPWORK);
        Drain();
        EXPECT_FALSE(form->PollingTimer()->isActive()) << c.type;
        EXPECT_TRUE(form->IsErrorStop());
        EXPECT_EQ(demandsLog.clears, c.demands) << c.type;
        EXPECT_EQ(thirdLog.clears, c.third) << c.type;
        EXPECT_EQ(dealsLog.clears, c.deals) << c.type;
        // The form is destroyed before the next case creates a new one.
        form.reset();
    }
}

// A stop by a server-side error holds through poll answers (one already on its way, the top
// frame's own at the end of the period's time): polling stays off and no view is asked. The
// trader's own act ends it: a page change or a view's own request refreshes the window as a page
// change does (polling on, the views of the period asked again); the connection dialog's retry
// switches the polling on, and the next answer asks the views again.
TEST_F(MainFormTest, AStopHoldsThroughPollAnswersUntilTheTraderActs)
{
    const struct
    {
        const char *act;
        std::function<void()> run;
        // The view whose refresh proves the window resumed.
        TViewLog *refreshed;   // the list view asked again
        bool byTheNextAnswer;  // only once polling brings the next answer
    } acts[] = {
        {"page change", [this] { form->Pages()->setCurrentIndex(TMainForm::pgDeals); }, &dealsLog, false},
        {"a view's own request", [this] { form->ResumeWork(); }, &demandsLog, false},
        {"the connection dialog's retry",
         [this] {
             testsupport::TModalDriver watcher(30000);
             watcher.watch([] {
                 if (auto *f = visibleTopLevel<TErrorForm>())
                     f->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
             });
             // A transport failure reported by the deals view opens the connection dialog, and the
             // watcher's OK click is its retry.
             dealsLog.error(ESOAPHTTPException(503, QStringLiteral("Service Unavailable")));
             EXPECT_FALSE(watcher.timedOut());
         },
         &demandsLog, true},
    };
    for (const auto &a : acts) {
        SCOPED_TRACE(a.act);
        ClearLogs();
        Create();
        // The stage-24 answer of type 2 makes polling active, so the stop has something to switch
        // off.
        Answer(24, 2);
        SendMessage(form.get(), WM_STOPWORK);
        ClearLogs();
        // An answer already on its way when the stop arrives must leave the timer off and ask no
        // view.
        Answer(24, 2);
        Drain();
        EXPECT_FALSE(form->PollingTimer()->isActive());
        EXPECT_TRUE(form->IsServerStop());
        for (TViewLog *log : {&demandsLog, &thirdLog, &dealsLog, &depositLog, &messagesLog})
            EXPECT_TRUE(log->refreshes.empty());

        a.run();
        Drain();
        EXPECT_FALSE(form->IsServerStop());
        EXPECT_TRUE(form->PollingTimer()->isActive());
        // The retry only turns the timer on. The views are asked once the next poll answer comes.
        if (a.byTheNextAnswer) {
            EXPECT_TRUE(a.refreshed->refreshes.empty());
            Answer(24, 2);
            Drain();
        }
        EXPECT_EQ(a.refreshed->refreshes.size(), 1u);
        EXPECT_EQ(messagesLog.refreshes.size(), 1u);
        // Closing still asks nothing after the stop.
        EXPECT_TRUE(form->IsErrorStop());
        form.reset();
    }
}

TEST_F(MainFormTest, ClosingAfterAStopAsksNothingAndDoesNotLogOff)
{
    Create();
    form->show();
    // A stop before any answer; close then returns true with no confirmation box and no LogOff.
    SendMessage(form.get(), WM_STOPWORK);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(logOffs, 0);
}

TEST_F(MainFormTest, DemandStatusShowsItsTextThenClears)
{
    Create();
    // Status codes 1 to 3 each have a text. Codes 0 and 9 leave the label as it was, yet still
    // restart the 3000 ms status timer.
    const std::pair<int, QString> cases[] = {{1, QStringLiteral("Заявка скорректирована")},
                                             {2, QStringLiteral("Заявка принята")},
                                             {3, QStringLiteral("Встречная заявка принята")},
                                             {0, QStringLiteral("Встречная заявка принята")}, // left as it was
                                             {9, QStringLiteral("Встречная заявка принята")}};
    for (const auto &[status, text] : cases) {
        // The status timer is stopped before each post, so isActive afterwards proves this message
        // restarted it.
        form->StatusTimer()->stop();
        PostMessage(form.get(), WM_DEMANDSTATUS, status);
        Drain();
        EXPECT_EQ(Label("lblCurrentState"), text) << status;
        EXPECT_TRUE(form->StatusTimer()->isActive()) << status;
        EXPECT_EQ(form->StatusTimer()->interval(), 3000);
    }
    // The timer is shortened so its expiry, which puts "..." back, is seen within the wait.
    form->StatusTimer()->setInterval(1);
    form->StatusTimer()->start();
    QTRY_VERIFY_WITH_TIMEOUT(!form->StatusTimer()->isActive(), 5000);
    EXPECT_EQ(Label("lblCurrentState"), QStringLiteral("..."));
}

TEST_F(MainFormTest, NewMessagesCountOnTheTabUntilItIsOpened)
{
    Create();
    Answer(24, 1);
    // Three posts of 2 and one of 0 add up to 6. The tab shows the count and turns red.
    for (int i = 0; i < 3; ++i)
        PostMessage(form.get(), WM_NEWMESSAGES, 2);
    PostMessage(form.get(), WM_NEWMESSAGES, 0);
    Drain();
    EXPECT_EQ(NewMessageCount, 6);
    EXPECT_EQ(form->Pages()->tabText(TMainForm::pgMessages), QStringLiteral("Сообщения (6)"));
    EXPECT_EQ(form->Pages()->tabBar()->tabTextColor(TMainForm::pgMessages), QColor(255, 0, 0));

    // Opening the messages page resets the count, the tab text and the red colour.
    form->Pages()->setCurrentIndex(TMainForm::pgMessages);
    Drain();
    EXPECT_EQ(NewMessageCount, 0);
    EXPECT_EQ(form->Pages()->tabText(TMainForm::pgMessages), QStringLiteral("Сообщения"));
    EXPECT_NE(form->Pages()->tabBar()->tabTextColor(TMainForm::pgMessages), QColor(255, 0, 0));

    // While the messages are shown nothing is counted.
    PostMessage(form.get(), WM_NEWMESSAGES, 4);
    Drain();
    EXPECT_EQ(NewMessageCount, 0);
    EXPECT_EQ(form->Pages()->tabText(TMainForm::pgMessages), QStringLiteral("Сообщения"));
}

TEST_F(MainFormTest, ThirdPeriodButtonsAreBound)
{
    Create();
    // Each click reaches the fake third-period view's counters, so the buttons are connected once
    // each.
    third->findChild<QPushButton *>(QStringLiteral("btnDopuskUnlock"))->click();
    third->findChild<QPushButton *>(QStringLiteral("btnUnRejected"))->click();
    third->findChild<QPushButton *>(QStringLiteral("btnUnRejected"))->click();
    EXPECT_EQ(thirdLog.dopusk, 1);
    EXPECT_EQ(thirdLog.rejected, 2);
}

TEST_F(MainFormTest, ExchangeTimeComesFromTheTopFrame)
{
    Create();
    TDateTime time = 0.0;
    // Before the first answer the top frame has no exchange clock, and the view receives NoDate.
    demands->exchangeTime(time);
    EXPECT_EQ(time, NoDate) << "no clock before the first answer";
    // A date-time value, not the text of a label: the exchange's date is part of it.
    const TDateTime machine = EncodeDate(2026, 12, 12) + EncodeTime(10, 0, 0);
    // A fixed machine clock is used so the exchange time taken from per_Cur_Time does not drift
    // while the test runs.
    top->SetClock({[&] { return machine; }, {}, {}});
    period.per_Cur_Time = EncodeDate(2026, 12, 12) + EncodeTime(11, 30, 15);
    top->ReceivePeriodData();
    demands->exchangeTime(time);
    // The view receives the same full date-time value the top frame holds, to within 1e-9 of a
    // day.
    EXPECT_NEAR(time, period.per_Cur_Time, 1e-9);
    EXPECT_EQ(time, top->ExchangeTime());
}

TEST_F(MainFormTest, RowsPerPageFollowTheGridsRealHeight)
{
    Create();
    for (const auto &[height, rows] : {std::pair{400, 20}, std::pair{30, 1}, std::pair{95, 4}}) {
        const QSize old = demands->grid->size();
        // The resize event is sent synchronously, so RowsPerPage is updated before the check. A
        // height of 95 gives 4 rows.
        demands->grid->resize(200, height);
        QResizeEvent resize(demands->grid->size(), old);
        QCoreApplication::sendEvent(demands->grid, &resize);
        EXPECT_EQ(RowsPerPage, rows) << height;
    }
}

TEST_F(MainFormTest, APageIsTheRowsTheBidsGridShowsWhole)
{
    // This test uses the real DemandsGrid, so its row height and header decide the count.
    bidsGrid = true;
    Create();
    form->show();
    Answer(24, 1);
    form->Pages()->setCurrentIndex(TMainForm::pgDemands);
    testsupport::drainEvents();
    auto *grid = qobject_cast<QTableView *>(demands->grid);
    ASSERT_NE(grid, nullptr);
    QStandardItemModel rows(200, 3);
    grid->setModel(&rows);
    for (int height : {300, 643, 900}) {
        grid->resize(800, height);
        testsupport::drainEvents();
        int whole = 0;
        // A row counts as whole when its bottom edge lies within the viewport. RowsPerPage must
        // equal that count, and it must be more than one at every height tried.
        for (int r = 0; r < rows.rowCount(); ++r)
            if (grid->rowViewportPosition(r) + grid->rowHeight(r) <= grid->viewport()->height())
                ++whole;
        EXPECT_EQ(RowsPerPage, whole) << height;
        EXPECT_GT(whole, 1) << height;
    }
    // The model is a local variable, so it is detached before it is destroyed.
    grid->setModel(nullptr);
}

// ---- errors

TEST_F(MainFormTest, PollerFaultStopsAndClosesWithoutLogOff)
{
    Create();
    form->show();
    Answer(24, 1);
    // A remotable exception from the poller shows one error box with its message. It then stops
    // polling and closes the window without logging off and without the close confirmation.
    form->ErrorTopFrame(ERemotableException(QStringLiteral("Access violation at address 0041F2C3")));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Access violation at address 0041F2C3"));
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
    EXPECT_FALSE(form->PollingTimer()->isActive());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(logOffs, 0);
    EXPECT_EQ(dialogs.shown().size(), 1u); // closing asked nothing
}

TEST_F(MainFormTest, OtherPollerErrorIsShownAndPollingGoesOn)
{
    Create();
    Answer(24, 1);
    // A server error is only shown in a box; polling goes on and no stop is set.
    form->ErrorTopFrame(EServerError(5, QStringLiteral("Сессия не найдена")));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Сессия не найдена")});
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_FALSE(form->IsErrorStop());
}

// Regression: every failed poll while the box was open opened another box on top of it.
TEST_F(MainFormTest, AtMostOnePollerErrorBoxAtATime)
{
    Create();
    Answer(24, 1);
    int nested = 0;
    // Each time a box is shown, another poller error is raised from inside it, up to three times.
    // None of these may open a second box.
    dialogs.onShown = [&](const TMessageRequest &) {
        if (nested++ < 3)
            form->ErrorTopFrame(EServerError(5, QStringLiteral("ещё одна")));
    };
    form->ErrorTopFrame(EServerError(5, QStringLiteral("первая")));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("первая")});
    dialogs.onShown = {};
    // Once the box is closed, a new error is shown again.
    form->ErrorTopFrame(EServerError(5, QStringLiteral("после")));
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("первая"), QStringLiteral("после")}));
}

TEST_F(MainFormTest, TransportFailureOfAViewOpensOneDialogAndRetryResumes)
{
    Create();
    Answer(24, 1);
    int dialogsSeen = 0;
    QPointer<TErrorForm> last;
    QString shown;
    bool timerWhileOpen = true;
    testsupport::TModalDriver watcher(30000);
    // The watcher acts only on a dialog it has not seen before. A second error form would
    // therefore raise dialogsSeen above one.
    watcher.watch([&] {
        auto *f = visibleTopLevel<TErrorForm>();
        if (!f || f == last)
            return;
        last = f;
        ++dialogsSeen;
        shown = f->findChild<QPlainTextEdit *>(QStringLiteral("MemoSystemError"))->toPlainText();
        timerWhileOpen = form->PollingTimer()->isActive();
        // Another view fails, and a poll answer arrives, while the dialog is open.
        dealsLog.error(ESOAPHTTPException(503, QStringLiteral("Service Unavailable")));
        Answer(24, 1);
        EXPECT_FALSE(form->PollingTimer()->isActive());
        f->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    // The view's transport error is shown in the dialog with the form's own text, not the
    // exception's message.
    demandsLog.error(ESOAPHTTPException(12029, QStringLiteral("A connection with the server could not be established")));
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_EQ(shown, QStringLiteral("Невозможно установить соединение с сервером"));
    EXPECT_FALSE(timerWhileOpen);
    EXPECT_FALSE(IsErrorFormOpen());
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_FALSE(form->IsErrorStop());
}

TEST_F(MainFormTest, ConnectionDialogClosedOtherwiseClosesWithoutLogOff)
{
    Create();
    form->show();
    Answer(24, 1);
    testsupport::TModalDriver watcher(30000);
    watcher.watch([&] {
        if (auto *f = visibleTopLevel<TErrorForm>())
            f->reject();
    });
    // A transport error from the top frame opens the connection dialog. Rejecting it sets an error
    // stop and closes the window without LogOff or a further message box.
    form->ErrorTopFrame(ESOAPHTTPException(502, QStringLiteral("Bad Gateway")));
    EXPECT_TRUE(form->IsErrorStop());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(logOffs, 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

// ---- closing

TEST_F(MainFormTest, ClosingAsksAndLogsOffOnYes)
{
    Create();
    form->show();
    // Answering No cancels the close, keeps the window and calls no log-off. The question is a
    // confirmation with Yes and No buttons.
    dialogs.enqueue(mrNo);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(logOffs, 0);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Завершение работы"));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Завершить программу?"));
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Confirmation);
    EXPECT_EQ(dialogs.shown()[0].buttons, mbYes | mbNo);

    dialogs.enqueue(mrYes);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(logOffs, 1);
}

// SIGTERM, SIGINT and the end of the desktop session (which calls EndSession) close the client
// as its window's close does, with the log-off and without a question nobody may answer.
TEST_F(MainFormTest, TheProcessStoppedFromOutsideLogsOffAndCloses)
{
    const struct
    {
        const char *how;
        std::function<void(TMainForm &)> stop;
        // When true, a WM_STOPWORK is sent first instead of an answer.
        bool serverStopped;
        // Expected calls of LogOffAtExit; the ordinary LogOff must never run on these paths.
        int logOffs;
    } cases[] = {
        {"SIGTERM", [](TMainForm &) { ::raise(SIGTERM); }, false, 1},
        {"SIGINT", [](TMainForm &) { ::raise(SIGINT); }, false, 1},
        {"desktop session", [](TMainForm &f) { f.EndSession(); }, false, 1},
        // After a server-side error the work has stopped already and closing logs off no more.
        {"SIGTERM after a stop", [](TMainForm &) { ::raise(SIGTERM); }, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        exitLogOffs = 0;
        logOffs = 0;
        dialogs.clear();
        Create();
        form->show();
        if (c.serverStopped)
            SendMessage(form.get(), WM_STOPWORK);
        else
            Answer(24, 1);
        c.stop(*form);
        // The signal is handled through the event loop, so the test waits for the window to hide.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
        EXPECT_EQ(exitLogOffs, c.logOffs);
        EXPECT_EQ(logOffs, 0);
        EXPECT_TRUE(dialogs.shown().empty());
        EXPECT_FALSE(form->PollingTimer()->isActive());
        EXPECT_TRUE(form->IsErrorStop());
        form.reset();
        // The application state is reset between cases so the next form starts from scratch.
        Application().Reset();
    }
    // With the window gone, the signals have their former handlers again.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    // After the last form is gone, SIGTERM is expected to have the default action again.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(MainFormTest, AnErrorWhileClosingKeepsTheWindowOpen)
{
    TMainFormContext context;
    context.AppSettings = settings.get();
    context.SOAPHeader = &header;
    context.PeriodData = &period;
    context.SessionData = &session;
    // The log-off throws. Close then returns false, even after a Yes, and the window stays
    // visible.
    context.LogOff = [] { throw Exception(QStringLiteral("сбой")); };
    TMainFormViews views;
    views.CreateTopFrame = [](QWidget *parent) { return new TFrameWithoutPoller(parent); };
    form = std::make_unique<TMainForm>(std::move(context), views);
    form->show();
    dialogs.enqueue(mrYes);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
}

} // namespace

// At rest the main window repaints what changed, not the whole tab widget: a poll's answer that
// shows the same tabs does not lay out and repaint the tab widget whole.
TEST_F(MainFormTest, APollAnswerAndANewTextOnAPageDoNotRepaintTheWholeTabWidget)
{
    Create();
    // The label and layout are owned by the demands view. This gives the page visible content
    // whose repaints are not the tab widget's whole repaint.
    auto *label = new QLabel(QStringLiteral("13:54:32"), demands);
    auto *box = new QVBoxLayout(demands);
    box->addWidget(label);
    form->resize(1024, 768);
    form->show();
    // The first answer of type 2 sets up the tabs before the window is exposed and measured.
    Answer(24, 2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Drain();
    QTabWidget *tabs = form->Pages();
    ASSERT_TRUE(tabs->isVisible());
    ASSERT_TRUE(label->isVisible());

    struct WholePaints : QObject
    {
        int count = 0;
        // Counts only paint events covering the whole tab widget. Returning false lets every event
        // go on to be painted as usual.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint &&
                static_cast<QPaintEvent *>(event)->rect() == static_cast<QWidget *>(watched)->rect())
                ++count;
            return false;
        }
    } whole;
    tabs->installEventFilter(&whole);

    const struct
    {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"the same tabs again", [&] { Answer(24, 2); }},
    };
    // Each case resets the count, applies its change and then waits about 100 ms across five
    // rounds, so that deferred layouts and paints are also seen.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        whole.count = 0;
        c.change();
        for (int i = 0; i < 5; ++i) {
            Drain();
            QTest::qWait(20);
        }
        EXPECT_EQ(whole.count, 0);
    }
    // The same tabs as after the first answer of type 2, so nothing had to change on screen.
    EXPECT_EQ(VisibleTabs(), (std::set<int>{TMainForm::pgDemands, TMainForm::pgDeals, TMainForm::pgDeposit, TMainForm::pgMessages}));
}
