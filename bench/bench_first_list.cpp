// Sign-in to the first bid list shown, for each period's view: what the main window does with a
// view at the first poll after the session is chosen (the poll's reload while the view's tab is
// still hidden, the tab shown, the reload of the new period, the display currency set back) up
// to the first page of the list in the grid, against the test exchange in this process (its
// demo session, 26 lots). The view and its workers are made before the timing starts, as the
// main window makes them before its first poll.
//   BM_FirstListShown/period:1   the current period's view
//   BM_FirstListShown/period:3   the third period's view
// Counter "lists": the list requests the exchange got for one sign-in (1: the page is asked once,
// for the rows its grid shows whole).
// Target: within 0.25 s on an idle machine (most of it the exchange's answer).

#include "SignedInClient.h"
#include "TestExchange.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/DemandsFrame.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "core/WorkerThread.h"
#include "ui/WindowMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The exchange, and the lots' owner signed in to it on the buyer's side, with the shared objects a
// view gets from the main window.
struct Session : bidtest::TSignedInClient
{
    testexchange::TestExchange ex;
    QTemporaryDir dir;

    explicit Session(int periodType)
    {
        ex.start();
        ex.withMarket([periodType](testexchange::Market &m) { m.period.idTypePeriod = periodType; });
        SignIn(ex.serviceUrl(), dir.filePath(QStringLiteral("config")), 2001, TDirection::Buyer);
        period.per_ID_Type_Period = periodType;
        period.per_ID_State = 3;
        RowsPerPage = 1; // no grid has told its rows yet
        TraderDirection = TTraderSide::Buyer; // the side the header names
        IsGroupAnalogues = 1; // as the chosen session's row says
        context.ErrorProcedure = [](const std::exception &) {};
    }
    ~Session()
    {
        rio.reset();
        TBackgroundThread::StopAndJoinAll<TWorkerThread>();
        ex.stop();
        settings.reset(); // before its folder goes
    }
    int lists() const
    {
        return ex.callCount(QStringLiteral("GetFilterDemandsNew")) + ex.callCount(QStringLiteral("GetOwnFilterDemandsNew"))
             + ex.callCount(QStringLiteral("GetOwnBuyFilterDemandsNew"));
    }
};

template <class Frame>
bool PageShown(const Frame &view)
{
    const auto *dm = view.DataModule();
    return dm->ListAnswered() && dm->ListCount() > 0 && view.DemandsGrid()->model()->rowCount() > 0;
}

// One sign-in: the main window's tabs (another page current), the view made on its own page,
// then timed: the first poll's handling up to the first page shown.
template <class Frame>
void SignIn(benchmark::State &state, int periodType)
{
    double lists = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>(periodType);
        QWidget owner;
        QTabWidget tabs;
        tabs.addTab(new QWidget, QStringLiteral("Сообщения"));
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs.addTab(page, QStringLiteral("Заявки"));
        tabs.resize(1266, 876);
        auto *view = new Frame;
        view->SetOwnerWindow(&owner);
        layout->addWidget(view);
        view->InitialisationFrame(session->context);
        tabs.show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        SendMessage(view, WM_REFRESHDATA);
        tabs.setCurrentIndex(1);
        SendMessage(view, WM_REFRESHDATA);
        view->SetCurrencyFilter(QStringLiteral("000"));
        QElapsedTimer waited;
        waited.start();
        while (!PageShown(*view) && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        state.PauseTiming();
        if (!PageShown(*view))
            state.SkipWithError("no page within 30 s");
        lists += session->lists();
        delete view;
        session.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["lists"] = benchmark::Counter(lists, benchmark::Counter::kAvgIterations);
}

void BM_FirstListShown(benchmark::State &state)
{
    if (state.range(0) == 3)
        SignIn<TDemandsThirdPeriodFrame>(state, 3);
    else
        SignIn<TDemandsFrame>(state, 1);
}
BENCHMARK(BM_FirstListShown)->ArgName("period")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
