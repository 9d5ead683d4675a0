// The client end to end in the test process, against the test exchange: the start-up chain with
// every modal step answered, the main window polling, and its end by closing or by the end of the
// session, each with the log-off.

#include "ChainTestSupport.h"
#include "TextsShownWhole.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/view/DemandsFrame.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "core/ErrorForm.h"
#include "app/MainForm.h"
#include "shell/TopFrame.h"
#include "core/ZemoServerClasses.h"
#include "shell/deposit/DepositFrame.h"
#include "shell/messages/MessageFrame.h"
#include "ui/ElidedLabel.h"
#include "ui/WindowMessages.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace chaintest;
using namespace testexchange;

namespace {

// Answers each error box with its OK as soon as it shows, as the trader would, and counts them.
class TErrorBoxAnswerer
{
public:
    TErrorBoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *f = qobject_cast<TErrorForm *>(w);
                if (!f || !f->isVisible() || f == m_current)
                    continue;
                m_current = f;
                ++m_seen;
                f->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
            }
        });
        m_timer.start(5);
    }
    int Seen() const { return m_seen; }

private:
    QTimer m_timer;
    QPointer<TErrorForm> m_current;
    int m_seen = 0;
};

class EndToEnd : public ChainFixture
{
public:
    void TearDown() override
    {
        form.reset();
        ChainFixture::TearDown();
    }

    // The chain, then the main window as the program's main block creates it.
    void Start(TChainScript script = {})
    {
        TChainDriver driver(std::move(script));
        RunChain(driver);
        seen = driver.seen();
        ASSERT_TRUE(Application().ShowMainForm());
        ASSERT_FALSE(Application().Terminated());
        form = std::make_unique<TMainForm>(module->MainFormContext());
        form->show();
    }

    QString TopLabel(const char *name) const
    {
        if (const auto *label = form->TopFrame()->findChild<QLabel *>(QString::fromLatin1(name)))
            return label->text();
        const auto *elided = form->TopFrame()->findChild<TElidedLabel *>(QString::fromLatin1(name));
        return elided ? elided->text() : QString();
    }

    int Polls() const { return Calls(QStringLiteral("GetPeriodState")); }

    QStringList seen;
    std::unique_ptr<TMainForm> form;
};

// The whole run against each of the two server layouts the client meets.
class EndToEndLayout : public EndToEnd, public testing::WithParamInterface<const char *>
{
};

TEST_P(EndToEndLayout, SignInChooseASessionPollAndCloseWithLogOff)
{
    const std::optional<WireStyle> layout = WireStyle::fromName(QLatin1String(GetParam()));
    ASSERT_TRUE(layout);
    ex.setWireStyle(*layout);
    Start();

    // Every modal step of the chain came and was answered.
    for (const char *window : {"fmPathLoaderConnection", "fmClientLogin", "fmMessageBoard", "SessionsForm"})
        EXPECT_TRUE(seen.contains(QLatin1String(window))) << window;
    EXPECT_EQ(Calls(QStringLiteral("GetDllPathAndMenu")), 1);        // addresses found
    EXPECT_EQ(Calls(QStringLiteral("CheckVersionNew")), 1);          // current version
    EXPECT_EQ(update->lastVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(login->signInCount(), 1);                              // password sign-in
    EXPECT_EQ(board->requestCount(), 1);                             // notices

    // Header filled from the sign-in, the session and the direction.
    const TTraderHeader &h = *module->SOAPHeader();
    EXPECT_EQ(h.ID_Trader, LoginService::demoAccount().traderId);
    EXPECT_EQ(h.SessionKey, login->lastSessionKey());
    EXPECT_EQ(h.Session_ID, 1051);
    EXPECT_EQ(h.ID_Naprav, 2); // a bidder of a sell-bid session: the seller
    EXPECT_EQ(CurrencyList.size(), 20);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ZemoTrader 1.0.0 - Тестовая биржа"));

    // The reference lists arrive, and the first poll's answer shows the period.
    ASSERT_TRUE(testsupport::waitUntil([] { return !DeliveryTermList.isEmpty(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_TRUE(form->Pages()->isTabVisible(TMainForm::pgDemands));
    EXPECT_TRUE(form->Pages()->isTabVisible(TMainForm::pgMessages));
    EXPECT_FALSE(form->Pages()->isTabVisible(TMainForm::pgDemandsThird));
    EXPECT_EQ(TopLabel("lblPeriodState"), QStringLiteral("АКТИВЕН"));
    EXPECT_EQ(TopLabel("lblSessionName"), QStringLiteral("С е с с и я: №1051 Продажа зерна пшеницы продовольственной"));

    // The timer keeps polling (a tick while a poll still runs would only wait longer).
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->TopFrame()->PeriodIsRunning() == 0; }));
    const int polls = Polls();
    form->GlobalTimerTimer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return Polls() > polls && form->TopFrame()->PeriodIsRunning() == 0; }));
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_GE(form->PollingTimer()->interval(), MinPollInterval);

    // Closing asks, logs off and ends.
    dialogs.enqueue(mrYes);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Завершить программу?")});
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.logOffCount; }), 1);
    const std::vector<SoapRequest> calls = ex.calls();
    const auto logOff = std::find_if(calls.begin(), calls.end(),
                                     [](const SoapRequest &rq) { return rq.operation == QLatin1String("User_LogOff"); });
    ASSERT_NE(logOff, calls.end());
    EXPECT_EQ(logOff->headerText(QStringLiteral("SessionKey")), login->lastSessionKey());
    EXPECT_EQ(logOff->headerInt(QStringLiteral("Session_ID")), 1051);
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothServerLayouts, EndToEndLayout, testing::Values("d7", "xe"));

TEST_F(EndToEnd, TheEndOfTheSessionLogsOffAndClosesAndNothingFollows)
{
    Start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    ASSERT_TRUE(testsupport::waitUntil([] { return !DeliveryTermList.isEmpty(); }));

    ASSERT_TRUE(testsupport::waitUntil([&] { return form->TopFrame()->PeriodIsRunning() == 0; }));
    ex.withMarket([](Market &m) {
        if (SessionRow *s = m.session(1051))
            s->IdSessionStage = 20;
    });
    form->GlobalTimerTimer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IsSessionEnded(); }));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->PollingTimer()->isActive());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Торговая сессия завершена. Приложение будет закрыто.")});
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.logOffCount; }), 1);

    // An answer still on its way asks nothing more of the server. A page of bids the view asked
    // for before the end may still be on its way: let it arrive first.
    auto *bids = dynamic_cast<TDemandsFrame *>(form->DemandsFrame());
    ASSERT_NE(bids, nullptr);
    const auto bidsIdle = [bids] {
        const TDemandsDataModule *dm = bids->DataModule();
        return dm->FDemandsIsRunning == 0 && dm->FDemandInfoIsRunning == 0 && dm->FAlterDemansIsRunning == 0
            && dm->FAlterDemandInfoIsRunning == 0;
    };
    ASSERT_TRUE(testsupport::waitUntil(bidsIdle));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(testsupport::waitUntil(bidsIdle));
    const int calls = ex.callCount();
    SendMessage(form.get(), WM_REFRESHDATA);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ex.callCount(), calls);
    EXPECT_EQ(ex.withMarket([](Market &m) { return m.logOffCount; }), 1);
}

// The lots' owner corrects his lot in the third period, by a price step in his own bid or by the
// terms of a counter-bid taken over from the queue (for the lot's good, or for an analog): the
// main window's status line says the bid was corrected.
class ThirdPeriodCorrection : public EndToEnd, public testing::WithParamInterface<int>
{
};

TEST_P(ThirdPeriodCorrection, IsToldInTheStatusLine)
{
    const int counterBid = GetParam(); // 0: a price step in the own bid
    ex.withMarket([](Market &m) { m.period.idTypePeriod = 3; });
    TChainScript script;
    script.login = LoginService::ownerAccount().login;
    script.password = LoginService::ownerAccount().password;
    Start(script);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->IDTypePeriod() == 3; }, 60000));
    form->PollingTimer()->stop();
    auto *view = dynamic_cast<TDemandsThirdPeriodFrame *>(form->DemandsThirdPeriodFrame());
    ASSERT_NE(view, nullptr);
    TDemandsThirdPeriodDataModule &dm = *view->DataModule();
    const auto idle = [&] {
        return dm.ListAnswered() && dm.FDemandsThirdIsRunning == 0 && dm.FDemandThirdInfoIsRunning == 0
            && dm.FAlterDemansThirdIsRunning == 0 && dm.FAlterDemandThirdInfoIsRunning == 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && dm.FDemandsThirdCount > 0; }, 60000));
    ASSERT_TRUE(dm.cdsDemandsThird.Locate(QStringLiteral("NumLot"), 13));
    const int id = dm.cdsDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    const auto detailsOf = [&](int idDemand) {
        return idle() && !dm.cdsDemandThirdInfo.IsEmpty()
            && dm.cdsDemandThirdInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == idDemand;
    };
    if (counterBid == 0) {
        view->btnThirdEditDemandClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return detailsOf(id); }, 60000));
        dm.ChangeCurPriceInCombinedLot(1);
        dm.RecalcPrices(dm.cdsDemandThirdInfo.FieldByName(QStringLiteral("ActValue")).AsString());
        dm.SetNewPrice();
    } else {
        view->btnCrossThirdInfoDemandClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return detailsOf(id) && dm.cdsAlterDemandsThird.RecordCount() == 2; }, 60000));
        ASSERT_TRUE(dm.cdsAlterDemandsThird.Locate(QStringLiteral("IdDemand"), counterBid));
        dm.UpdateAlterDemandThirdInfo();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return idle() && dm.FIdAlterDemand == counterBid && dm.CounterBidTermsIn()
                && view->btnAlterDemandApply->isEnabled();
        }, 60000));
        view->btnAlterDemandApply->click();
    }
    auto *status = form->findChild<QLabel *>(QStringLiteral("lblCurrentState"));
    ASSERT_NE(status, nullptr);
    // The status stays until it is read, however slow the machine.
    auto *statusTimer = form->findChild<QTimer *>(QStringLiteral("TimerMessage"));
    ASSERT_NE(statusTimer, nullptr);
    statusTimer->setInterval(3600 * 1000);
    ASSERT_TRUE(view->btnCorrectDemandInfo->isEnabled());
    view->btnCorrectDemandInfo->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == QStringLiteral("Заявка скорректирована"); }, 60000))
        << status->text().toStdString() << " | " << dialogs.texts().join(u'|').toStdString();
    EXPECT_NE(ex.withMarket([](Market &m) {
        for (const Lot &l : m.bids.lots)
            if (l.idSession == 1051 && l.numLot == 13)
                return l.idDemand;
        return 0;
    }), id);
}

INSTANTIATE_TEST_SUITE_P(PriceStepOrCounterBid, ThirdPeriodCorrection, testing::Values(0, 9101, 9102));

TEST_F(EndToEnd, ATransportFailureWhilePollingOpensOneDialogAndRetryResumes)
{
    Start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));

    // The server goes away for six attempts of one poll (the poller retries five times).
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->TopFrame()->PeriodIsRunning() == 0; }));
    ex.queue(QStringLiteral("GetPeriodState"), SoapReply::httpStatus(503), 6);
    TErrorBoxAnswerer answerer;
    const int polls = Polls();
    form->GlobalTimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.Seen() == 1 && !IsErrorFormOpen(); }, 20000));
    EXPECT_EQ(Polls(), polls + 6);
    EXPECT_TRUE(form->PollingTimer()->isActive());
    EXPECT_FALSE(form->IsErrorStop());

    // Polling goes on with the server back.
    form->GlobalTimerTimer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return Polls() == polls + 7 && form->TopFrame()->PeriodIsRunning() == 0; }));
    EXPECT_EQ(answerer.Seen(), 1);
    EXPECT_TRUE(dialogs.shown().empty());
}

// A server-side error stops the work: the bids list is emptied and the polling stops, and an
// answer to a question asked before the stop (the top frame's own poll) leaves it so. Then the
// trader acts: a page change, or a request of the bids view's own (a sort, the search's
// "Применить", the own-bids switch) resumes the work: polling on, the list back, and the next poll
// asks it again. With ZT_SCREENSHOT_DIR set, the window is saved there after the stop and after
// the resume, at each size.
TEST_F(EndToEnd, AfterAStopThePagesOrTheViewsOwnRequestBringTheListsBack)
{
    Start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    auto *bids = dynamic_cast<TDemandsFrame *>(form->DemandsFrame());
    ASSERT_NE(bids, nullptr);
    TDemandsDataModule &dm = *bids->DataModule();
    const auto idle = [&] {
        return dm.FDemandsIsRunning == 0 && dm.FDemandInfoIsRunning == 0 && dm.FAlterDemansIsRunning == 0
            && dm.FAlterDemandInfoIsRunning == 0 && form->TopFrame()->PeriodIsRunning() == 0;
    };
    const auto listShown = [&](bool rows) { return dm.ListAnswered() && idle() && (!rows || dm.cdsDemands.RecordCount() > 0); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return listShown(true); }));
    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    const auto pictures = [&](const char *state) {
        for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)}) {
            form->resize(screen - (form->frameGeometry().size() - form->size()));
            QCoreApplication::processEvents();
            EXPECT_TRUE(TextsShownWhole(*form, screen)) << state << " " << screen.width();
            if (!dir.isEmpty())
                form->grab().save(
                    QStringLiteral("%1/main-%2-%3x%4.png").arg(dir, QLatin1String(state)).arg(screen.width()).arg(screen.height()));
        }
    };
    const QString lists = QStringLiteral("GetFilterDemandsNew");
    // Every list of bids asked (the own bids have lists of their own).
    const auto listCalls = [&] {
        return Calls(lists) + Calls(QStringLiteral("GetOwnFilterDemandsNew")) + Calls(QStringLiteral("GetOwnBuyFilterDemandsNew"));
    };
    const struct
    {
        const char *act;
        std::function<void()> run;
        bool rows; // the list the act asks for has bids
    } acts[] = {
        {"a page change",
         [&] {
             // To the messages and back: a hidden list is asked once its grid is shown again.
             form->Pages()->setCurrentIndex(TMainForm::pgMessages);
             EXPECT_FALSE(form->IsServerStop());
             form->Pages()->setCurrentIndex(TMainForm::pgDemands);
         },
         true},
        {"a sort",
         [&] {
             bids->cbbOrder->setCurrentIndex(1);
             bids->cbbOrderClick();
         },
         true},
        {"the search's Применить", [&] { bids->btnApplyFilter->click(); }, true},
        {"the own-bids switch",
         [&] {
             const int own = std::max(bids->cbDemandFilter->findData(1), bids->cbDemandFilter->findData(2));
             ASSERT_GE(own, 0);
             bids->cbDemandFilter->setCurrentIndex(own);
             bids->DemandFilterChange();
         },
         false},
    };
    bool first = true;
    for (const auto &a : acts) {
        SCOPED_TRACE(a.act);
        form->Pages()->setCurrentIndex(TMainForm::pgDemands);
        ASSERT_TRUE(testsupport::waitUntil([&] { return listShown(false) && form->PollingTimer()->isActive(); }));

        // The exchange fails the next list with a Fault: the view stops the work.
        ex.queue(lists, SoapReply::fault(QStringLiteral("Access violation")));
        dialogs.clear();
        form->GlobalTimerTimer();
        ASSERT_TRUE(testsupport::waitUntil([&] { return form->IsServerStop() && idle(); }));
        EXPECT_TRUE(dialogs.texts().join(u'|').contains(QStringLiteral("Access violation"))) << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(dm.cdsDemands.RecordCount(), 0);
        EXPECT_FALSE(form->PollingTimer()->isActive());

        // The top frame's own poll (as at the end of the period's time) is answered: nothing more.
        const int asked = listCalls();
        const int polls = Polls();
        SendMessage(form->TopFrame(), WM_GETPERIODSTATE);
        ASSERT_TRUE(testsupport::waitUntil([&] { return Polls() > polls && idle(); }));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(listCalls(), asked);
        EXPECT_EQ(dm.cdsDemands.RecordCount(), 0);
        EXPECT_FALSE(form->PollingTimer()->isActive());
        EXPECT_TRUE(form->IsServerStop());
        if (first)
            pictures("stopped");

        a.run();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !form->IsServerStop() && listShown(a.rows) && listCalls() > asked; }))
            << "the list is back";
        EXPECT_TRUE(form->PollingTimer()->isActive());
        if (first)
            pictures("resumed");
        first = false;

        // Not left standing: the next poll asks the list again.
        const int resumed = listCalls();
        form->GlobalTimerTimer();
        ASSERT_TRUE(testsupport::waitUntil([&] { return listCalls() > resumed && listShown(a.rows); }))
            << "the next poll asks the list again";
    }
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'|').toStdString();
}

// The bids list keeps failing on the transport while the exchange clock answers every poll: each
// poll asks the list anew, and its sixth failure in a row is reported, once.
TEST_F(EndToEnd, AListFailingSixPollsInARowIsReportedOnceWhileTheClockAnswers)
{
    Start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    auto *bids = dynamic_cast<TDemandsFrame *>(form->DemandsFrame());
    ASSERT_NE(bids, nullptr);
    TDemandsDataModule &dm = *bids->DataModule();
    const auto idle = [&] {
        return dm.FDemandsIsRunning == 0 && dm.FDemandInfoIsRunning == 0 && form->TopFrame()->PeriodIsRunning() == 0;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return dm.ListAnswered() && idle() && dm.cdsDemands.RecordCount() > 0; }));

    // A retry's pause no poll waits out: every poll's question takes the place of the last one's.
    TWorkerThread::SetDelayProvider([](int) { return 10 * 60 * 1000; });
    ex.on(QStringLiteral("GetFilterDemandsNew"), SoapReply::httpStatus(503));
    TErrorBoxAnswerer answerer;
    const int polls = Polls();
    const int lists = Calls(QStringLiteral("GetFilterDemandsNew"));
    for (int poll = 1; poll <= 6; ++poll) {
        const int failed = Calls(QStringLiteral("GetFilterDemandsNew"));
        form->GlobalTimerTimer();
        // The clock answered, and the list asked at its answer failed.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return Polls() == polls + poll && Calls(QStringLiteral("GetFilterDemandsNew")) > failed && idle();
        })) << "poll " << poll;
        if (poll == 6)
            break; // its report may already have come and been answered
        // Only the polls of this test: the window's own timer waits.
        form->PollingTimer()->stop();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(answerer.Seen(), 0) << "poll " << poll;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return answerer.Seen() >= 1 && !IsErrorFormOpen(); }));
    form->PollingTimer()->stop();
    EXPECT_EQ(answerer.Seen(), 1);
    // One question a poll, each failing once: nothing was retried before the report.
    EXPECT_EQ(Calls(QStringLiteral("GetFilterDemandsNew")), lists + 6);
    EXPECT_EQ(Polls(), polls + 6);
    EXPECT_FALSE(form->IsErrorStop());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(EndToEnd, TheBrokerReadsAndWritesMessagesAndSwitchesTheDepositControl)
{
    TChainScript script;
    script.login = LoginService::brokerAccount().login;
    script.password = LoginService::brokerAccount().password;
    Start(script);
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    EXPECT_EQ(module->SOAPHeader()->Role, 3);

    // The messages found at start are counted on the tab; the broker sees them with the firms.
    QWidget *messages = form->MessageFrame()->Widget();
    auto *log = messages->findChild<QTableWidget *>(QStringLiteral("sgMessages"));
    ASSERT_NE(log, nullptr);
    ASSERT_GT(log->rowCount(), 0);
    EXPECT_TRUE(form->Pages()->tabText(TMainForm::pgMessages).startsWith(QStringLiteral("Сообщения (")));
    EXPECT_TRUE(messages->findChild<QWidget *>(QStringLiteral("pnlTraders"))->isVisibleTo(messages));

    // Opening the page reads them; a message to all comes back in the log.
    form->Pages()->setCurrentIndex(TMainForm::pgMessages);
    EXPECT_EQ(form->Pages()->tabText(TMainForm::pgMessages), QStringLiteral("Сообщения"));
    messages->findChild<QPlainTextEdit *>(QStringLiteral("mMessage"))->setPlainText(QStringLiteral("Всем добрый день"));
    messages->findChild<QCheckBox *>(QStringLiteral("chbSendAll"))->setChecked(true);
    static_cast<TMessageFrame *>(form->MessageFrame())->btnSendClick();
    EXPECT_EQ(log->item(log->rowCount() - 1, 3)->text(), QStringLiteral("Всем добрый день"));
    EXPECT_EQ(log->item(log->rowCount() - 1, 0)->text(), QStringLiteral("Маклер"));

    // The deposit page loads when shown, and the session's control is switched after the question.
    form->Pages()->setCurrentIndex(TMainForm::pgDeposit);
    auto *deposit = static_cast<TDepositFrame *>(form->DepositFrame());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !deposit->FirmsDepositInfo().empty(); }));
    const int before = deposit->IsNeedControlDeposit();
    dialogs.enqueue(mrYes);
    deposit->btnAllFirmClick();
    EXPECT_EQ(deposit->IsNeedControlDeposit(), before == 0 ? 1 : 0);
    EXPECT_EQ(Calls(QStringLiteral("SetControlDeposit")), 1);
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'|').toStdString();

    dialogs.enqueue(mrYes);
    form->close();
}

// The main window in a pause: the top frame shows the time the pause leaves the period and holds
// it, and every text of the window is whole on either screen. With ZT_SCREENSHOT_DIR set, the
// window is saved there as a picture at each size, to be looked at.
TEST_F(EndToEnd, MainWindowInAPauseShowsTheTimeItLeavesAndItsTextsWhole)
{
    Start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == 1; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return form->TopFrame()->PeriodIsRunning() == 0; }));
    ASSERT_TRUE(ex.withMarket([](Market &m) { return m.pausePeriod(); }));
    const int polls = Polls();
    form->GlobalTimerTimer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return Polls() > polls && form->TopFrame()->PeriodIsRunning() == 0; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return TopLabel("lblPeriodState") == QStringLiteral("ПАУЗА"); }));
    const QString left = TopLabel("lblRemaindTime");
    EXPECT_NE(left, QStringLiteral("00:00:00"));
    form->TopFrame()->TimeTimeTimer();
    EXPECT_EQ(TopLabel("lblRemaindTime"), left);

    const QString dir = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)}) {
        form->resize(screen - (form->frameGeometry().size() - form->size()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(TextsShownWhole(*form, screen)) << screen.width();
        if (!dir.isEmpty())
            form->grab().save(QStringLiteral("%1/main-pause-%2x%3.png").arg(dir).arg(screen.width()).arg(screen.height()));
    }
}

} // namespace
