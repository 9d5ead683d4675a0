// The main form with its real top frame and period-state poller against the test exchange: the
// first poll's answer shows the tabs and starts the timer; a transport failure while polling opens
// exactly one connection-error dialog, and its retry resumes the polling.

#include "MainFormTestSupport.h"

#include "core/AppSettings.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "shell/GetPeriodStateThread.h"
#include "core/WorkerThread.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

#include "TestExchange.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace mainformtest;
using namespace testexchange;

namespace {

// The real poller, with its failures counted on their way to the main form: `entered` when one
// is handed on, `returned` when the main form's handling of it has ended.
class TCountingTopFrame : public TTopFrame
{
public:
    using TTopFrame::TTopFrame;
    int entered = 0;
    int returned = 0;

protected:
    void CreatePeriodStatePoller() override
    {
        FEventPeriodState = std::make_shared<TEvent>();
        FGetPeriodStateThread = StartThread<TGetPeriodStateThread>(
            FEventPeriodState, TWorkerConnection::From(FOwnAppSettings, FOwnSOAPHeader), FOwnPeriodData,
            FOwnSessionData,
            [this] { ReceivePeriodData(); }, [this](int running) { SetPeriodIsRunning(running); },
            [this](const std::exception &e) {
                ++entered;
                ReportPeriodError(e);
                ++returned;
            },
            this);
    }
};

class MainFormPolling : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        TWorkerThread::SetDelayProvider([](int) { return 0; });
        TAppSettingsEnvironment env;
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = std::make_shared<TMemorySecretStore>();
        settings = std::make_unique<TAppSettings>(QString(), env);
        settings->setServerURL(ex.serviceUrl());
        settings->setAppCaption(QStringLiteral("ZemoTrader - Тестовая биржа"));
        header.ID_Trader = 5;
        header.Session_ID = 1051;
        header.SessionKey = QStringLiteral("key-1");
    }

    void TearDown() override
    {
        form.reset();
        TBackgroundThread::StopAndJoinAll<TWorkerThread>();
        TWorkerThread::SetDelayProvider(nullptr);
        ex.stop();
        NewMessageCount = 0;
    }

    void Create()
    {
        TMainFormContext context;
        context.AppSettings = settings.get();
        context.SOAPHeader = &header;
        context.PeriodData = &period;
        context.SessionData = &session;
        context.LogOff = [] {};
        TMainFormViews views;
        views.CreateTopFrame = [this](QWidget *parent) { return top = new TCountingTopFrame(parent); };
        form = std::make_unique<TMainForm>(std::move(context), views);
    }

    TestExchange ex;
    QTemporaryDir dir;
    std::unique_ptr<TAppSettings> settings;
    TTraderHeader header;
    TPeriodData period;
    TSessionData session;
    TScriptedDialogs dialogs;
    TCountingTopFrame *top = nullptr;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormPolling, FirstAnswerShowsTheTabsAndStartsTheTimer)
{
    Create();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_EQ(form->Interval(), 15000); // stage 24
    EXPECT_TRUE(form->Pages()->isTabVisible(TMainForm::pgDemands));
    EXPECT_FALSE(form->Pages()->isTabVisible(TMainForm::pgDemandsThird));
    EXPECT_TRUE(form->Pages()->isTabVisible(TMainForm::pgMessages));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(MainFormPolling, TransportFailureOpensOneDialogAndItsRetryResumesPolling)
{
    // The first poll fails six times in a row: the sixth is reported.
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::httpStatus(503), 6);

    int formsSeen = 0;
    QPointer<TErrorForm> current;
    QString shown;
    bool timerWhileOpen = true;
    testsupport::TModalDriver watcher(30000);
    watcher.watch([&] {
        auto *f = visibleTopLevel<TErrorForm>();
        if (!f || f == current)
            return;
        current = f;
        ++formsSeen;
        shown = f->findChild<QPlainTextEdit *>(QStringLiteral("MemoSystemError"))->toPlainText();
        timerWhileOpen = form->PollingTimer()->isActive();
        // A view's transport failure while the dialog is open opens nothing more.
        form->ShowConnectionError(ESOAPHTTPException(12029, QStringLiteral("A connection with the server could not be established")));
        f->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });

    Create();
    ASSERT_TRUE(QTest::qWaitFor([&] { return top->returned == 1; }, 20000));
    EXPECT_FALSE(watcher.timedOut());
    EXPECT_EQ(formsSeen, 1);
    EXPECT_FALSE(timerWhileOpen);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(IsErrorFormOpen());
    EXPECT_FALSE(form->IsErrorStop());
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_EQ(ex.callCount(QStringLiteral("GetPeriodState")), 6);

    // The next tick polls again, and the answer arrives.
    form->GlobalTimerTimer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    EXPECT_EQ(ex.callCount(QStringLiteral("GetPeriodState")), 7);
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_EQ(formsSeen, 1);
    EXPECT_EQ(top->entered, 1);
    EXPECT_TRUE(dialogs.shown().empty());
}

} // namespace
