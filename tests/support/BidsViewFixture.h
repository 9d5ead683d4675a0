#pragma once

// What the tests of the two bids views share: the test exchange with the demo session, a trader
// signed in to it in one direction, the view's context as the main window hands it over (the
// main connection, the header, the period and session, the reference lists, the transport-error
// callback), the main window's stand-in the view posts to, the scripted message boxes, and the
// view made and its first page loaded.

#include "BidTestSupport.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/DemandsFrame.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "core/FrameInterface.h"
#include "ui/Dialogs.h"
#include "ui/WindowMessages.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QLabel>
#include <QScrollBar>
#include <QSize>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace bidtest {

using testsupport::TMessageSink;

// Who is signed in, and in which trading period the view opens.
struct TBidsViewScene
{
    int periodType;       // 2: the current period's view, 3: the third period's
    int trader;           // the signed-in trader
    int direction;        // the trader's direction in the header, and his side alike: 1 buys, 2 sells
    bool groupAnalogues;  // the session groups analog goods
};

// The list of the view's page has come, with rows, and no reload of it runs.
inline bool PageShown(const TDemandsDataModule &dm)
{
    return dm.FDemandsIsRunning == 0 && dm.ListAnswered() && dm.FDemandsCount > 0;
}
inline bool PageShown(const TDemandsThirdPeriodDataModule &dm)
{
    return dm.FDemandsThirdIsRunning == 0 && dm.ListAnswered() && dm.FDemandsThirdCount > 0;
}

// The cells of the columns whose text, drawn on one line in the bold face of the own, corrected
// and focused rows, is wider than its column; one line each. Columns set aside are not looked at.
inline QStringList BoldCellsCut(const QTableView &AGrid, std::initializer_list<int> AColumns)
{
    QStyleOptionViewItem option;
    option.initFrom(&AGrid);
    option.font = AGrid.font();
    option.font.setBold(true);
    QStringList out;
    for (const int column : AColumns) {
        if (AGrid.isColumnHidden(column))
            continue;
        for (int row = 0; row < AGrid.model()->rowCount(); ++row) {
            const QModelIndex index = AGrid.model()->index(row, column);
            const int needed = AGrid.itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (needed > AGrid.columnWidth(column))
                out << QStringLiteral("\"%1\" in column %2 needs %3, has %4")
                           .arg(index.data().toString())
                           .arg(column)
                           .arg(needed)
                           .arg(AGrid.columnWidth(column));
        }
    }
    return out;
}

inline const TMemTable &ListOf(const TDemandsDataModule &dm)
{
    return dm.cdsDemands;
}
inline const TMemTable &ListOf(const TDemandsThirdPeriodDataModule &dm)
{
    return dm.cdsDemandsThird;
}

// `Frame`: the view under test, TDemandsFrame or TDemandsThirdPeriodFrame.
template <class Frame>
class BidsViewFixture : public ExchangeFixture
{
protected:
    explicit BidsViewFixture(const TBidsViewScene &scene) : m_scene(scene) {}

    void SetUp() override
    {
        ExchangeFixture::SetUp();
        header.ID_Trader = m_scene.trader;
        header.ID_Naprav = m_scene.direction;
        TraderDirection = SideTheHeaderNames(DirectionFromWire(m_scene.direction));
        IsGroupAnalogues = m_scene.groupAnalogues ? 1 : 0;
        period.per_ID_Type_Period = m_scene.periodType;
        context.ErrorProcedure = [this](const std::exception &e) { transportErrors.push_back(e.what()); };
    }
    void TearDown() override
    {
        frame.reset();
        IsGroupAnalogues = 0;
        ExchangeFixture::TearDown();
    }

public: // a case of a table may act on the fixture through a reference to it
    // A new view of `size`, posting to the main window's stand-in, set up with the context.
    void MakeView(QSize size)
    {
        frame = std::make_unique<Frame>();
        frame->SetOwnerWindow(&sink);
        BeforeInitialisation(*frame);
        frame->resize(size);
        frame->InitialisationFrame(context);
    }

    // The trader chooses another display currency (one of the currency list); true once the
    // page has come in it.
    bool ShowListIn(const QString &ACode, const QString &AName)
    {
        QComboBox *box = frame->LCBValutaFiltr;
        const int at = box->findData(ACode);
        if (at < 0)
            return false;
        const int calls = ex.callCount();
        box->setCurrentIndex(at);
        Q_EMIT box->activated(at);
        const TMemTable &list = ListOf(*frame->DataModule());
        return waitUntil([&] {
            if (ex.callCount() <= calls || !PageShown(*frame->DataModule()))
                return false;
            for (int r = 0; r < list.RecordCount(); ++r)
                if (list.StringAt(r, list.FieldIndex(QStringLiteral("Valuta"))) != AName)
                    return false;
            return list.RecordCount() > 0;
        });
    }

    // The main window's poll asks the view to reload; true once its page has come with rows.
    bool PageLoaded()
    {
        const int calls = ex.callCount();
        SendMessage(frame.get(), WM_REFRESHDATA);
        return waitUntil([&] { return ex.callCount() > calls && PageShown(*frame->DataModule()); });
    }

    // ACopies copies of the market's lots under new numbers (their bids and goods too, without
    // counter-bids), so that no page holds the whole list.
    void MoreLots(int ACopies)
    {
        ex.withMarket([ACopies](testexchange::Market &m) {
            const std::vector<testexchange::Lot> lots = m.bids.lots;
            for (int copy = 1; copy <= ACopies; ++copy)
                for (testexchange::Lot lot : lots) {
                    lot.numLot += 100 * copy;
                    lot.idDemand += 100000 * copy;
                    lot.idGood += 100000 * copy;
                    lot.counterBids.clear();
                    lot.crossDemandCount = 0;
                    m.bids.lots.push_back(lot);
                }
        });
    }

    // The reload the view asked after its grid's rows changed has come: a page of the rows the
    // module now asks for.
    bool PageOfItsRows()
    {
        return waitUntil([&] {
            const auto *dm = frame->DataModule();
            return PageShown(*dm) && frame->DemandsGrid()->model()->rowCount() == dm->RowsPerPage();
        });
    }

    // The first page is the rows the list's grid shows whole: none cut, no room for one more,
    // nothing to scroll, and the page label says so.
    ::testing::AssertionResult PageFillsItsGrid()
    {
        QTableView *grid = frame->DemandsGrid();
        const int rows = grid->model()->rowCount();
        if (rows < 2)
            return ::testing::AssertionFailure() << rows << " rows on the page";
        const int area = grid->viewport()->height();
        const int bottom = grid->rowViewportPosition(rows - 1) + grid->rowHeight(rows - 1);
        if (bottom > area)
            return ::testing::AssertionFailure() << rows << " rows end at " << bottom << " in a rows area of " << area;
        if (bottom + grid->verticalHeader()->defaultSectionSize() <= area)
            return ::testing::AssertionFailure() << "room for more than " << rows << " rows (" << bottom << " of " << area << ")";
        if (grid->verticalScrollBar()->isVisible())
            return ::testing::AssertionFailure() << "the page scrolls";
        const QString label = QStringLiteral("1-") + QString::number(rows);
        if (frame->pCurDemands->text() != label)
            return ::testing::AssertionFailure() << "the page label reads " << frame->pCurDemands->text().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The list requests the view made, in order (any of the three list operations).
    std::vector<testexchange::SoapRequest> ListCalls() const
    {
        std::vector<testexchange::SoapRequest> out;
        for (const testexchange::SoapRequest &rq : ex.calls())
            if (rq.operation.contains(QLatin1String("FilterDemandsNew")))
                out.push_back(rq);
        return out;
    }

    // The view on the second page of a shown tab widget whose first page is current (the main
    // window's tabs before the period's page is chosen): a reload asks nothing while its page is
    // hidden, and the page shown asks once, for the rows its grid shows whole.
    void ExpectOneListOfItsRowsOnceItsTabIsShown(const std::function<void()> &AMake)
    {
        RowsPerPage = 1;
        MoreLots(6);
        struct Pages
        {
            explicit Pages(std::unique_ptr<Frame> &AView) : view(AView) {}
            ~Pages() { view.reset(); } // the page does not own the view
            std::unique_ptr<Frame> &view;
            QTabWidget tabs;
        } pages(frame);
        pages.tabs.addTab(new QWidget, QStringLiteral("Сообщения"));
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        pages.tabs.addTab(page, QStringLiteral("Заявки"));
        pages.tabs.resize(kScreenPages[0].page + QSize(0, 30));
        pages.tabs.show();
        AMake();
        layout->addWidget(frame.get());
        SendMessage(frame.get(), WM_REFRESHDATA);
        testsupport::drainEvents();
        EXPECT_TRUE(ListCalls().empty());
        pages.tabs.setCurrentIndex(1);
        ASSERT_TRUE(PageOfItsRows());
        testsupport::drainEvents();
        EXPECT_TRUE(PageFillsItsGrid());
        const std::vector<testexchange::SoapRequest> lists = ListCalls();
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0].intParam(QStringLiteral("v_Size")), frame->DemandsGrid()->model()->rowCount());
        EXPECT_GT(frame->DataModule()->RowsPerPage(), 10);
    }

    // On either screen (the view shown), the first page is the rows its grid shows whole.
    void ExpectAPageOfItsRowsOnEitherScreen()
    {
        for (const TScreenPage &screen : kScreenPages) {
            frame->resize(screen.page);
            ASSERT_TRUE(PageOfItsRows()) << screen.name;
            drainEvents();
            ASSERT_TRUE(PageOfItsRows()) << screen.name;
            EXPECT_TRUE(PageFillsItsGrid()) << screen.name;
        }
    }

    // The bid the trader focused stays in sight and focused when the list's grid gets fewer rows or
    // more (a panel opened or closed beside it, the window resized), on a page past the first. The
    // view shown, with lots for four pages at least.
    void ExpectTheFocusedBidStaysInSightAsItsGridResizes()
    {
        const auto pageOfItsRows = [&] {
            if (!PageOfItsRows())
                return false;
            drainEvents();
            return PageOfItsRows();
        };
        frame->resize(kScreenPages[0].page);
        ASSERT_TRUE(pageOfItsRows());
        const auto *dm = frame->DataModule();
        frame->btnNextLotClick();
        ASSERT_TRUE(waitUntil([&] { return PageShown(*dm) && dm->FrameNum() == 2; }));
        QTableView *grid = frame->DemandsGrid();
        grid->setCurrentIndex(grid->model()->index(grid->model()->rowCount() - 1, 1));
        drainEvents();
        const int lot = dm->ListInt("NumLot");
        ASSERT_EQ(dm->ListPageTable().RecNo(), grid->model()->rowCount());
        for (const TScreenPage &screen : {kScreenPages[1], kScreenPages[0]}) {
            SCOPED_TRACE(screen.name);
            frame->resize(screen.page);
            ASSERT_TRUE(pageOfItsRows());
            EXPECT_EQ(dm->ListInt("NumLot"), lot) << "page " << dm->FrameNum() << " rows " << dm->RowsPerPage() << " recno " << dm->ListPageTable().RecNo();
            EXPECT_EQ(grid->currentIndex().row(), dm->ListPageTable().RecNo() - 1);
        }
    }

    // The view's context is the signed-in client's (SignedInClient.h); a suite points its
    // ReferenceData at its lists.
    TScriptedDialogs dialogs;
    TMessageSink sink;
    std::vector<std::string> transportErrors;
    std::unique_ptr<Frame> frame;

protected:
    // What a suite gives the view before it is set up (editors the set-up would otherwise make).
    virtual void BeforeInitialisation(Frame &) {}

private:
    TBidsViewScene m_scene;
};

} // namespace bidtest
