// The top frame: its labels after initialisation, its reading of each poll answer, the exchange
// clock against an injected clock, the countdown and the poll it asks for when the time is up.

#include "core/AppSettings.h"
#include "shell/TopFrame.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/ElidedLabel.h"
#include "ui/WindowMessages.h"

#include "TestExchange.h"
#include "TestSupport.h"
#include "TextsShownWhole.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QString WithLeadingZero(QString text)
{
    return text.size() < 8 ? u'0' + text : text;
}

constexpr double Second = 1.0 / 86400.0;

// Counts the window messages it receives.
class TMessageSink : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == static_cast<QEvent::Type>(WM_REFRESHDATA)) {
            ++refreshes;
            return true;
        }
        return QObject::event(e);
    }
    int refreshes = 0;
};

// The frame without its poller: a poll request is seen only as PollRequested.
class TFrameWithoutPoller : public TTopFrame
{
protected:
    void CreatePeriodStatePoller() override {}
};

class TopFrameFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        TAppSettingsEnvironment env;
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = std::make_shared<TMemorySecretStore>();
        env.versionString = QStringLiteral("1.11.0.0");
        settings = std::make_unique<TAppSettings>(dir.filePath(QStringLiteral("app/ZemoTrader")), env);
        header.Session_ID = 1051;
        header.ID_Naprav = 1;
        session.s_NameSession = QStringLiteral("Продажа зерна пшеницы продовольственной");
        frame.SetOwnerWindow(&owner);
        frame.SetClock({[this] { return serverNow; }, [this] { return localNow; }, [this] { return steadyNow; }});
    }

    void Init() { frame.InitialisationFrame(Context()); }
    TViewContext Context(TCallBackErrorProcedure error = {})
    {
        TViewContext context;
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.SessionData = &session;
        context.PeriodData = &period;
        context.ErrorProcedure = std::move(error);
        return context;
    }

    QString Text(const char *name) const
    {
        if (const auto *label = frame.findChild<QLabel *>(QString::fromLatin1(name)))
            return label->text();
        if (const auto *label = frame.findChild<TElidedLabel *>(QString::fromLatin1(name)))
            return label->text();
        return QStringLiteral("<none>");
    }
    QGroupBox *Box(const char *name) const { return frame.findChild<QGroupBox *>(QString::fromLatin1(name)); }
    const TElidedLabel *Elided(const char *name) const { return frame.findChild<TElidedLabel *>(QString::fromLatin1(name)); }
    const QLabel *Label(const char *name) const { return frame.findChild<QLabel *>(QString::fromLatin1(name)); }

    void Answer(int state, double remainingSeconds)
    {
        period.per_ID_State = state;
        period.per_Time_Remaind = remainingSeconds * Second;
        frame.ReceivePeriodData();
    }

    // Time passes (every clock moves on), then the frame's tick comes.
    void Tick(int seconds = 1)
    {
        steadyNow += seconds * 1000;
        serverNow += seconds * Second;
        localNow += seconds * Second;
        frame.TimeTimeTimer();
    }

    QTemporaryDir dir;
    std::unique_ptr<TAppSettings> settings;
    TTraderHeader header;
    TPeriodData period;
    TSessionData session;
    TMessageSink owner;
    TDateTime serverNow = EncodeDate(2026, 12, 12) + EncodeTime(10, 0, 0);
    TDateTime localNow = EncodeDate(2026, 12, 12) + EncodeTime(8, 4, 3);
    qint64 steadyNow = 5000000;
    TFrameWithoutPoller frame;
};

TEST_F(TopFrameFixture, InitialTexts)
{
    EXPECT_EQ(Text("lblNameNaprav"), QStringLiteral("[НАПРАВЛЕННОСТЬ]"));
    EXPECT_EQ(Text("lblNamePeriod"), QStringLiteral("Период не определен"));
    EXPECT_EQ(Text("lblAnalogPeriod"), QStringLiteral("Аналоги: особый порядок первого периода торгов"));
    EXPECT_EQ(Text("lblPeriodState"), QStringLiteral("..."));
    EXPECT_EQ(Text("lblNameExchangeTime"), QStringLiteral("Биржевое время"));
    EXPECT_EQ(Text("lblExchangeTime"), QStringLiteral("00:00:00"));
    EXPECT_EQ(Text("lblRemainder"), QStringLiteral("Осталось "));
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:00:00"));
    EXPECT_FALSE(Label("lblInterval")->isVisibleTo(&frame));
    frame.SetIntervalText(QStringLiteral("15000 / 9000"));
    EXPECT_EQ(Text("lblInterval"), QStringLiteral("15000 / 9000"));
    EXPECT_FALSE(frame.findChild<QTimer *>(QStringLiteral("TimeTime"))->isActive()) << "no clock before an answer";
}

TEST_F(TopFrameFixture, InitialisationFillsVersionAndSession)
{
    Init();
    EXPECT_EQ(Text("lblVersion"), QStringLiteral("В е р с и я - 1.11.0.0"));
    EXPECT_EQ(Text("lblSessionName"), QStringLiteral("С е с с и я: №1051 Продажа зерна пшеницы продовольственной"));
}

struct NapravCase
{
    int naprav;
    const char *text;
};
// A test's listing names the case, not its bytes.
void PrintTo(const NapravCase &c, std::ostream *os) { *os << "direction " << c.naprav; }

class TopFrameNaprav : public TopFrameFixture, public testing::WithParamInterface<NapravCase>
{
};

TEST_P(TopFrameNaprav, DirectionLabel)
{
    header.ID_Naprav = GetParam().naprav;
    Init();
    EXPECT_EQ(Text("lblNameNaprav"), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Directions, TopFrameNaprav,
                         testing::Values(NapravCase{1, "П о к у п а т е л ь"}, NapravCase{2, "П р о д а в е ц"},
                                         NapravCase{0, "[НАПРАВЛЕННОСТЬ]"}, NapravCase{3, "[НАПРАВЛЕННОСТЬ]"}));

struct AnswerCase
{
    const char *name;
    int state;
    int special;
    int number;
    int type;
    double remainingSeconds;
    const char *stateText;
    bool analogVisible; // the period box two lines high
    const char *periodName;
    const char *remaindText;
};

void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

class TopFrameAnswer : public TopFrameFixture, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(TopFrameAnswer, Shows)
{
    const AnswerCase &c = GetParam();
    Init();
    period.per_Is_Special_Trading_Period = c.special;
    period.per_Number_Trading_Period = c.number;
    period.per_ID_Type_Period = c.type;
    period.per_Name_Type_Period = QStringLiteral("Второй период торгов");
    Answer(c.state, c.remainingSeconds);

    EXPECT_EQ(Text("lblPeriodState"), QString::fromUtf8(c.stateText));
    EXPECT_TRUE(Box("gbNamePeriod")->isVisibleTo(&frame));
    EXPECT_TRUE(Elided("lblNamePeriod")->isVisibleTo(&frame));
    EXPECT_EQ(Elided("lblAnalogPeriod")->isVisibleTo(&frame), c.analogVisible);
    EXPECT_EQ(Text("lblNamePeriod"), QString::fromUtf8(c.periodName));
    // The period box stands on the line of the other boxes, one line high or, with the analogues'
    // line, as high as they are.
    frame.show();
    QCoreApplication::processEvents();
    const QRect periodBox = Box("gbNamePeriod")->geometry();
    const QRect timeBox = Box("gbTime")->geometry();
    EXPECT_EQ(periodBox.bottom(), timeBox.bottom());
    if (c.analogVisible) {
        EXPECT_GE(periodBox.height(), timeBox.height());
    } else {
        EXPECT_LT(periodBox.height(), timeBox.height());
    }
    EXPECT_EQ(Text("lblRemaindTime"), QString::fromUtf8(c.remaindText));
    EXPECT_TRUE(frame.findChild<QTimer *>(QStringLiteral("TimeTime"))->isActive());
    QCoreApplication::sendPostedEvents(&owner);
    EXPECT_EQ(owner.refreshes, 1);
}

const AnswerCase kAnswers[] = {
    {"ActiveNinetySeconds", 3, 0, 1, 1, 90, "АКТИВЕН", false, "Второй период торгов", "00:01:30"},
    {"ActiveSpecialFirstPeriod", 3, 1, 1, 2, 3600, "АКТИВЕН", true, "Второй период торгов", "01:00:00"},
    {"ActiveSpecialSecondNumber", 3, 1, 2, 2, 600, "АКТИВЕН", false, "Второй период торгов", "00:10:00"},
    {"ActiveSpecialOtherType", 3, 1, 1, 3, 600, "АКТИВЕН", false, "Второй период торгов", "00:10:00"},
    {"ActiveTwelveHours", 3, 0, 1, 1, 12 * 3600, "АКТИВЕН", false, "Второй период торгов", "12:00:00"},
    {"ActiveNoTimeLeft", 3, 0, 1, 1, -5, "АКТИВЕН", false, "Второй период торгов", "00:00:00"},
    {"NotActive", 0, 0, 1, 1, 90, "НЕ АКТИВЕН", false, "Период не определен", "00:00:00"},
    {"Stopped", 1, 0, 1, 1, 90, "ОСТАНОВЛЕН", false, "Период не определен", "00:00:00"},
    // a pause shows the time it leaves the period
    {"PauseKeepsNameShowsItsTime", 2, 1, 1, 2, 90, "ПАУЗА", false, "Период не определен", "00:01:30"},
    {"Finished", 4, 0, 1, 1, 0, "ЗАВЕРШЕН", false, "Период не определен", "00:00:00"},
    {"UnknownStateLeavesText", 9, 0, 1, 1, 0, "...", false, "Период не определен", "00:00:00"},
};

INSTANTIATE_TEST_SUITE_P(States, TopFrameAnswer, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

TEST_F(TopFrameFixture, SpecialBoxShrinksWhenAnOrdinaryPeriodFollows)
{
    Init();
    frame.show();
    period.per_Is_Special_Trading_Period = 1;
    period.per_Number_Trading_Period = 1;
    period.per_ID_Type_Period = 2;
    Answer(3, 60);
    QCoreApplication::processEvents();
    const int tall = Box("gbNamePeriod")->height();
    ASSERT_TRUE(Elided("lblAnalogPeriod")->isVisibleTo(&frame));
    period.per_Number_Trading_Period = 2;
    period.per_Name_Type_Period = QStringLiteral("Третий период торгов");
    Answer(3, 60);
    QCoreApplication::processEvents();
    EXPECT_LT(Box("gbNamePeriod")->height(), tall);
    EXPECT_EQ(Box("gbNamePeriod")->geometry().bottom(), Box("gbTime")->geometry().bottom());
    EXPECT_FALSE(Elided("lblAnalogPeriod")->isVisibleTo(&frame));
    EXPECT_EQ(Text("lblNamePeriod"), QStringLiteral("Третий период торгов"));
}

// A pause shows the time the pause leaves the period, as the poller computes it, and holds it
// until trading resumes; the countdown then goes on from the next answer's time.
TEST_F(TopFrameFixture, PauseShowsTheTimeItLeavesFrozen)
{
    Init();
    Answer(3, 90);
    Tick();
    ASSERT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:29"));
    Answer(2, 500);
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:08:20"));
    Tick(3);
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:08:20"));
    EXPECT_EQ(frame.TimeRemaindMs(), 500000);
    Answer(3, 500);
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:08:20"));
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:08:19"));
}

// A client started during a pause shows the pause's time at once, not 00:00:00.
TEST_F(TopFrameFixture, StartInAPauseShowsItsTime)
{
    Init();
    Answer(2, 600);
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:10:00"));
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:10:00"));
}

TEST_F(TopFrameFixture, CountdownStepsWholeSeconds)
{
    Init();
    period.per_Cur_Time = serverNow;
    Answer(3, 90);
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:30"));
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:29"));
    for (int i = 0; i < 88; ++i)
        Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:00:01"));
    EXPECT_EQ(frame.TimeRemaindMs(), 1000) << "no drift after 89 steps";
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:00:00"));
    EXPECT_EQ(frame.TimeRemaindMs(), 0);
}

// The countdown runs on the steady clock: ticks that do not come while the main thread is busy
// lose nothing, and a tick that comes twice takes nothing off.
TEST_F(TopFrameFixture, CountdownFollowsTheClockNotTheTicks)
{
    Init();
    Answer(3, 90);
    steadyNow += 5000; // five ticks missed
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:24"));
    frame.TimeTimeTimer(); // a tick without time passing
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:24"));
    steadyNow += 500;
    frame.TimeTimeTimer(); // mid-second: the second not yet over still shows
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:24"));
    EXPECT_EQ(frame.TimeRemaindMs(), 83500);
}

// Ticks are set to come just after the shown second has run out, so that a tick a few
// milliseconds early or late shows the same second.
TEST_F(TopFrameFixture, TicksFallJustAfterTheSecondsOfTheCountdown)
{
    Init();
    auto *tick = frame.findChild<QTimer *>(QStringLiteral("TimeTime"));
    ASSERT_NE(tick, nullptr);
    Answer(3, 90.3);
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:31"));
    ASSERT_TRUE(tick->isActive());
    const int delay = tick->interval();
    EXPECT_GT(delay, 300);
    EXPECT_LT(delay, 400);
    steadyNow += delay;
    frame.TimeTimeTimer();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:30"));
    EXPECT_GT(tick->interval(), 950);
    EXPECT_LE(tick->interval(), 1000);
    // Outside the active state the tick is a plain second.
    Answer(4, 0);
    EXPECT_EQ(tick->interval(), 1000);
}

TEST_F(TopFrameFixture, PartSecondRemainderEndsAtZero)
{
    Init();
    Answer(3, 1.5);
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:00:02"));
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:00:01"));
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:00:00"));
    EXPECT_EQ(frame.TimeRemaindMs(), 0);
}

TEST_F(TopFrameFixture, StoppedStateShowsZeroRemainderOnTick)
{
    Init();
    Answer(3, 90);
    period.per_ID_State = 1; // a later answer not yet read: the tick already goes by the state
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:00:00"));
}

// Every text of the strip is whole at the main window's width on either screen, or, for the long
// names the server gives, cut with the whole name as tool tip; the special first period's second
// line ("Аналоги: ...") is whole on the larger screen.
class TopFrameTexts : public TopFrameFixture, public testing::WithParamInterface<QSize>
{
};

TEST_P(TopFrameTexts, ShownWholeOrCutWithTheWholeAsToolTip)
{
    const QSize screen = GetParam();
    session.s_NameSession = QStringLiteral("Продажа зерна пшеницы продовольственной 3 класса урожая текущего года");
    Init();
    period.per_Is_Special_Trading_Period = 1;
    period.per_Number_Trading_Period = 1;
    period.per_ID_Type_Period = 2;
    period.per_Name_Type_Period = QStringLiteral("Первый период торгов");
    Answer(3, 3600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // As wide as a main window that fills the screen.
    frame.resize(screen.width() - (frame.frameGeometry().width() - frame.width()), frame.height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(TextsShownWhole(frame, screen));
    if (screen.width() >= 1280) {
        EXPECT_FALSE(Elided("lblAnalogPeriod")->isElided());
        EXPECT_FALSE(Elided("lblNamePeriod")->isElided());
    }

    // A period name longer than any screen: cut, whole in its tool tip.
    period.per_Name_Type_Period = QStringLiteral("Период торгов ") + QString(200, u'ж');
    Answer(3, 3600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Elided("lblNamePeriod")->isElided());
    EXPECT_EQ(Elided("lblNamePeriod")->toolTip(), period.per_Name_Type_Period);
    EXPECT_TRUE(TextsShownWhole(frame, screen));
    EXPECT_LE(frame.width(), screen.width());
}

INSTANTIATE_TEST_SUITE_P(Screens, TopFrameTexts, testing::Values(QSize(1280, 1024), QSize(1024, 768)),
                         [](const testing::TestParamInfo<QSize> &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// The clocks change every second: their new texts fit where the old ones stood, so a second
// lays nothing out again (a layout pass runs up to the main window and costs an idle client
// most of its time). Every time a clock can show stays whole.
TEST_F(TopFrameFixture, ASecondsTickLaysNothingOut)
{
    struct LayoutCounter : QObject {
        int requests = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++requests;
            return false;
        }
    } counter;
    Init();
    period.per_Cur_Time = serverNow;
    Answer(3, 3600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QCoreApplication::processEvents();
    frame.installEventFilter(&counter);
    for (QWidget *box : frame.findChildren<QGroupBox *>())
        box->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i) {
        Tick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:59:57"));
    EXPECT_EQ(counter.requests, 0);

    for (const char *name : {"lblRemaindTime", "lblExchangeTime"}) {
        const QLabel *label = Label(name);
        for (const char *text : {"00:00:00", "11:11:11", "23:58:48", "08:44:07"})
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(QString::fromLatin1(text)))
                << name << " " << text;
    }
}

// The time ran out: one poll, two seconds later, and no other until an answer comes.
TEST_F(TopFrameFixture, TimeUpAsksForExactlyOnePoll)
{
    Init();
    QSignalSpy polls(&frame, &TTopFrame::PollRequested);
    Answer(3, 0);
    auto *pending = frame.findChild<QTimer *>(QStringLiteral("tmrEndOfTime"));
    ASSERT_NE(pending, nullptr);
    frame.TimeTimeTimer();
    EXPECT_TRUE(pending->isActive());
    EXPECT_EQ(polls.count(), 0) << "not at once";
    for (int i = 0; i < 5; ++i)
        frame.TimeTimeTimer();
    ASSERT_TRUE(polls.wait(TTopFrame::EndOfTimePollDelayMs + 2000));
    EXPECT_EQ(polls.count(), 1);
    for (int i = 0; i < 5; ++i)
        frame.TimeTimeTimer();
    EXPECT_FALSE(pending->isActive()) << "no further poll is on its way before an answer";
    EXPECT_EQ(polls.count(), 1);

    // The answer still has no time left: one more poll.
    Answer(3, 0);
    frame.TimeTimeTimer();
    EXPECT_TRUE(pending->isActive());
    ASSERT_TRUE(polls.wait(TTopFrame::EndOfTimePollDelayMs + 2000));
    EXPECT_EQ(polls.count(), 2);
}

TEST_F(TopFrameFixture, AnswerWithTimeLeftCancelsTheDuePoll)
{
    Init();
    QSignalSpy polls(&frame, &TTopFrame::PollRequested);
    Answer(3, 0);
    frame.TimeTimeTimer();
    auto *pending = frame.findChild<QTimer *>(QStringLiteral("tmrEndOfTime"));
    ASSERT_TRUE(pending->isActive());
    Answer(3, 120);
    EXPECT_FALSE(pending->isActive());
    Tick();
    EXPECT_EQ(Text("lblRemaindTime"), QStringLiteral("00:01:59"));
    EXPECT_EQ(polls.count(), 0);
}

TEST_F(TopFrameFixture, WindowMessageAsksForAPoll)
{
    Init();
    QSignalSpy polls(&frame, &TTopFrame::PollRequested);
    EXPECT_TRUE(SendMessage(&frame, WM_GETPERIODSTATE));
    EXPECT_EQ(polls.count(), 1);
}

struct ClockCase
{
    const char *name;
    int curH, curM, curS;   // server time in the answer (0:00:00 with curTimeZero)
    bool curTimeZero;
    int elapsedSeconds;     // how far the machine's exchange clock moved after the answer
    const char *shown;
};

void PrintTo(const ClockCase &c, std::ostream *os)
{
    *os << c.name;
}

class TopFrameClock : public TopFrameFixture, public testing::WithParamInterface<ClockCase>
{
};

TEST_P(TopFrameClock, ShowsServerTimeWithFixedFormat)
{
    const ClockCase &c = GetParam();
    Init();
    period.per_Cur_Time = c.curTimeZero ? 0.0 : EncodeDate(2026, 12, 12) + EncodeTime(c.curH, c.curM, c.curS);
    Answer(4, 0);
    EXPECT_DOUBLE_EQ(settings->DeltaTime(), period.per_Cur_Time - serverNow);
    serverNow += c.elapsedSeconds * Second;
    frame.TimeTimeTimer();
    EXPECT_EQ(Text("lblExchangeTime"), QString::fromUtf8(c.shown));
    // Handed on as a date-time value with its date, as the clock shows it.
    EXPECT_EQ(WithLeadingZero(TimeToStr(frame.ExchangeTime())), QString::fromUtf8(c.shown));
    if (!c.curTimeZero) {
        EXPECT_NEAR(frame.ExchangeTime(), period.per_Cur_Time + c.elapsedSeconds * Second, 1e-9);
    }
}

const ClockCase kClocks[] = {
    {"ServerAheadOfMachine", 11, 0, 0, false, 1, "11:00:01"},
    {"ServerBehindMachine", 9, 5, 7, false, 0, "09:05:07"},
    {"MidnightPassing", 23, 59, 59, false, 2, "00:00:01"},
    {"NoServerTimeShowsLocalTime", 0, 0, 0, true, 5, "08:04:03"},
    {"LongRun", 10, 0, 0, false, 3 * 3600 + 61, "13:01:01"},
};

INSTANTIATE_TEST_SUITE_P(Clock, TopFrameClock, testing::ValuesIn(kClocks),
                         [](const testing::TestParamInfo<ClockCase> &info) { return std::string(info.param.name); });

TEST_F(TopFrameFixture, ErrorsGoToTheErrorProcedure)
{
    QStringList errors;
    frame.InitialisationFrame(Context([&](const std::exception &e) { errors << QString::fromUtf8(e.what()); }));
    frame.ReportPeriodError(Exception(QStringLiteral("Сервер недоступен")));
    EXPECT_EQ(errors, QStringList{QStringLiteral("Сервер недоступен")});
}

// ---------------------------------------------------------------------------------------------
// With the real poller against the local test exchange.

class TopFrameWithExchange : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        TAppSettingsEnvironment env;
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = std::make_shared<TMemorySecretStore>();
        settings = std::make_unique<TAppSettings>(dir.filePath(QStringLiteral("app/ZemoTrader")), env);
        settings->setServerURL(ex.serviceUrl());
        header.Session_ID = 1051;
        header.Section_ID = 3;
        header.SessionKey = QStringLiteral("5F0C2A");
        frame = std::make_unique<TTopFrame>();
        frame->SetOwnerWindow(&owner);
        TViewContext context;
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.SessionData = &session;
        context.PeriodData = &period;
        context.ErrorProcedure = [this](const std::exception &e) { errors << QString::fromUtf8(e.what()); };
        frame->InitialisationFrame(context);
    }

    void TearDown() override
    {
        frame.reset();
        // The poller ends and frees itself once its frame is gone.
        EXPECT_TRUE(QTest::qWaitFor([] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }, 15000));
        ex.stop();
    }

    QString Text(const char *name) const
    {
        if (const auto *label = frame->findChild<QLabel *>(QString::fromLatin1(name)))
            return label->text();
        return frame->findChild<TElidedLabel *>(QString::fromLatin1(name))->text();
    }

    testexchange::TestExchange ex;
    QTemporaryDir dir;
    std::unique_ptr<TAppSettings> settings;
    TTraderHeader header;
    TPeriodData period;
    TSessionData session;
    TMessageSink owner;
    QStringList errors;
    std::unique_ptr<TTopFrame> frame;
};

TEST_F(TopFrameWithExchange, PollShowsTheExchangesPeriod)
{
    SendMessage(frame.get(), WM_GETPERIODSTATE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.refreshes == 1; }, 15000));
    EXPECT_EQ(Text("lblPeriodState"), QStringLiteral("АКТИВЕН"));
    EXPECT_EQ(Text("lblNamePeriod"), QStringLiteral("Первый период торгов"));
    EXPECT_EQ(session.s_ID_Stage_Session, 24);
    // 45 minutes are left in the market's period.
    EXPECT_TRUE(Text("lblRemaindTime").startsWith(QStringLiteral("00:4"))) << Text("lblRemaindTime").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->PeriodIsRunning() == 0; }, 5000));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(TopFrameWithExchange, FaultReachesTheErrorProcedure)
{
    ex.on(QStringLiteral("GetPeriodState"), testexchange::SoapReply::fault(QStringLiteral("Сессия закрыта сервером")));
    SendMessage(frame.get(), WM_GETPERIODSTATE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 15000));
    EXPECT_EQ(errors, QStringList{QStringLiteral("Сессия закрыта сервером")});
    EXPECT_EQ(owner.refreshes, 0);
}

// The main form opens a modal box for the poller's error. The poller is not parked inside a step
// meanwhile: an exit from inside the box stops and joins it.
TEST_F(TopFrameWithExchange, ThePollerIsNotHeldInAStepWhileItsErrorIsShown)
{
    ex.on(QStringLiteral("GetPeriodState"), testexchange::SoapReply::fault(QStringLiteral("Сессия закрыта сервером")));
    int stillRunning = -1;
    frame.reset();
    frame = std::make_unique<TTopFrame>();
    frame->SetOwnerWindow(&owner);
    TViewContext context;
    context.AppSettings = settings.get();
    context.SOAPHeader = &header;
    context.SessionData = &session;
    context.PeriodData = &period;
    context.ErrorProcedure = [&](const std::exception &e) {
        errors << QString::fromUtf8(e.what());
        QTest::qWait(20); // the box's loop
        TBackgroundThread::StopAndJoinAll<TWorkerThread>();
        stillRunning = TBackgroundThread::RunningCount<TBackgroundThread>();
    };
    frame->InitialisationFrame(context);
    SendMessage(frame.get(), WM_GETPERIODSTATE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 15000));
    EXPECT_EQ(stillRunning, 0);
}

TEST_F(TopFrameWithExchange, FrameGoneWhilePollingDeliversNothing)
{
    ex.on(QStringLiteral("GetPeriodState"), testexchange::SoapReply::standard().after(std::chrono::seconds(3)));
    SendMessage(frame.get(), WM_GETPERIODSTATE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ex.callCount(QStringLiteral("GetPeriodState")) == 1; }, 15000));
    frame.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return TBackgroundThread::LiveCount<TWorkerThread>() == 0; }, 15000));
    QCoreApplication::sendPostedEvents(&owner);
    EXPECT_EQ(owner.refreshes, 0);
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
