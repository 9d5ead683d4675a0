#pragma once

// Traders of one session of the test exchange, one client at a time in the test's process: the
// session trades in its second period, each client signs in through the whole start-up chain and
// shows its main window, polls the period as the window's timer would, and closes with the
// log-off, after which the next one may sign in. Deal reports go to the test's documents folder.

#include "ChainTestSupport.h"

#include "app/MainForm.h"
#include "shell/TopFrame.h"
#include "shell/deals/DealReport.h"

#include <QDate>

#include <memory>

namespace chaintest {

class TradersInASession : public ChainFixture
{
public:
    void TearDown() override
    {
        SetDealReportDesktop(nullptr);
        Close();
        ChainFixture::TearDown();
    }

protected:
    // The run command's schedule (four periods from now, breaks between them, no pause) with
    // periods and breaks of `periodSeconds`, already in its second period; reports are dated `today`.
    void TradeInTheSecondPeriod(int periodSeconds, QDate today)
    {
        desktop.DocumentsFolder = [this] { return dir.filePath(QStringLiteral("Документы")); };
        desktop.Today = [today] { return today; };
        if (!desktop.Open)
            desktop.Open = [](const QString &) { return true; };
        SetDealReportDesktop(&desktop);
        ex.withMarket([periodSeconds](testexchange::Market &m) {
            ASSERT_TRUE(m.runSchedule(testexchange::SessionSchedule::standard(
                m.now(), {.periodSeconds = periodSeconds, .breakSeconds = periodSeconds, .pauseSeconds = 0,
                          .summingSeconds = 60})));
            ASSERT_TRUE(m.jumpToPeriod(1));
        });
    }

    // The chain as `account` and the main window (at `size` when one is given, before it is shown),
    // until the period of type `periodType` shows.
    void Start(const LoginAccount &account, int periodType, QSize size = QSize())
    {
        TChainScript script;
        script.login = account.login;
        script.password = account.password;
        TChainDriver driver(script);
        RunChain(driver);
        ASSERT_TRUE(Application().ShowMainForm());
        form = std::make_unique<TMainForm>(module->MainFormContext());
        if (size.isValid())
            form->resize(size - (form->frameGeometry().size() - form->size()));
        form->show();
        ASSERT_TRUE(testsupport::waitUntil([] { return !DeliveryTermList.isEmpty(); }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return form->IDTypePeriod() == periodType; }));
    }

    // Closes the client with the log-off, and forgets it, as the program's end would.
    void Close()
    {
        if (!form)
            return;
        dialogs.enqueue(mrYes);
        form->close();
        form.reset();
        module.reset();
        TBackgroundThread::StopAndJoinAll<TWorkerThread>();
        TBackgroundThread::StopAndJoinAll<TServiceThread>();
        ResetClientState();
        TWorkerThread::SetDelayProvider([](int) { return 0; });
    }

    // A poll of the period, as the main window's timer asks for one.
    void Poll()
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return form->TopFrame()->PeriodIsRunning() == 0; }));
        const int polls = Calls(QStringLiteral("GetPeriodState"));
        form->GlobalTimerTimer();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return Calls(QStringLiteral("GetPeriodState")) > polls && form->TopFrame()->PeriodIsRunning() == 0; }));
        QCoreApplication::processEvents();
    }

    TDealReportDesktop desktop;
    std::unique_ptr<TMainForm> form;
};

} // namespace chaintest
