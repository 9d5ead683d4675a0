// The README's walk with two traders, end to end in the test process against the test exchange
// with the run command's demo data and schedule: the demo trader (the first client) and the lots'
// owner (the second) make one deal of each kind in one session, each through the views as a trader
// drives them, and every figure of each deal is read where a trader reads it and compared with the
// bid that made it: the lists of both periods, the panels, the goods grids, the third view's queue
// and halves, the deals view of both traders (row, footer, details, goods) and the deal report.
// The clients take turns (the client's state is one per process), as the two windows would.
//
//   a bid on lot 10 at the demo trader's 10 %;
//   a counter-bid on lot 4 (no analogs), taken over and corrected by the owner;
//   the analog counter-bid on lot 13 (the trader 1003's), admitted by the owner;
//   a counter-bid on the combined lot 16, a price and a volume for each good, taken over and
//   corrected by the owner.

#include "ChainTestSupport.h"
#include "TradersInASession.h"
#include "XlsReadBack.h"

#include "app/MainForm.h"
#include "bids/current/DemandsDataModule.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/DemandInfoPanel.h"
#include "bids/view/DemandsFrame.h"
#include "bids/view/DemandsThirdPeriodFrame.h"
#include "shell/TopFrame.h"
#include "shell/deals/DealReport.h"
#include "shell/deals/DealsDataModule.h"
#include "shell/deals/DealsFrame.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace chaintest;
using namespace testexchange;

namespace {

const QDate kToday(2026, 3, 2);

// Waits until the state comes, as long as it takes (a hang is the test runner's to stop).
bool Wait(const std::function<bool()> &cond) { return testsupport::waitUntil(cond); }

double Kopecks(double value) { return std::round(value * 100) / 100; }

// An amount as the client and the report write it: blank-grouped thousands, decimal comma, two
// decimals.
QString Money(double value)
{
    QString digits = QString::number(Kopecks(value), 'f', 2);
    const qsizetype point = digits.indexOf(u'.');
    digits[point] = u',';
    for (qsizetype i = point - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return digits;
}

// A volume as the client writes it: whole tonnes without decimals.
QString Volume(double value) { return QString::number(value); }

// A bid as the trader made it: the goods' prices (without VAT) and volumes and the VAT rate; its
// amounts as the client computes them, per good and rounded to kopecks.
struct TBid
{
    int lot = 0;
    int rate = 0;
    struct TGood
    {
        double price, volume;
    };
    std::vector<TGood> goods;

    double Base(const TGood &g) const { return Kopecks(g.price * g.volume); }
    double Vat(const TGood &g) const { return Kopecks(Base(g) * rate / 100); }
    double Cost(const TGood &g) const { return Base(g) + Vat(g); }
    double Volume() const
    {
        double v = 0;
        for (const TGood &g : goods)
            v += g.volume;
        return v;
    }
    double Vat() const
    {
        double v = 0;
        for (const TGood &g : goods)
            v += Vat(g);
        return v;
    }
    double Cost() const
    {
        double v = 0;
        for (const TGood &g : goods)
            v += Cost(g);
        return v;
    }
    double Base() const { return Cost() - Vat(); }
    // The price per unit without VAT the lists and the deals view show: a combined lot's amount
    // per unit.
    double Price() const { return goods.size() == 1 ? goods.front().price : Base() / Volume(); }
    QString RateText() const { return QStringLiteral("%1%").arg(rate); }
};

// The column of a grid under its caption; -1 when there is none.
int ColumnOf(const QAbstractItemModel *model, const QString &caption)
{
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == caption)
            return c;
    return -1;
}
// The text a grid shows in a row under a caption.
QString Cell(const QTableView *grid, int row, const QString &caption)
{
    const QAbstractItemModel *model = grid->model();
    const int column = ColumnOf(model, caption);
    EXPECT_GE(column, 0) << caption.toStdString();
    return column < 0 ? QString() : model->index(row, column).data().toString();
}
// The row of a grid whose cell under the caption reads the text; -1 when there is none.
int RowOf(const QTableView *grid, const QString &caption, const QString &text)
{
    const QAbstractItemModel *model = grid->model();
    const int column = ColumnOf(model, caption);
    for (int r = 0; column >= 0 && r < model->rowCount(); ++r)
        if (model->index(r, column).data().toString() == text)
            return r;
    return -1;
}

class RunWalk : public TradersInASession
{
public:
    void SetUp() override
    {
        TradersInASession::SetUp();
        // Periods long enough that only the test ends them.
        TradeInTheSecondPeriod(3600, kToday);
    }

    // ---- a client: sign-in, its main window, its end

    void Start(const LoginAccount &account, int periodType)
    {
        TradersInASession::Start(account, periodType, QSize(1280, 1024));
        // The status line keeps what it says until it is read, however slow the machine.
        if (auto *timer = form->findChild<QTimer *>(QStringLiteral("TimerMessage")))
            timer->setInterval(3600 * 1000);
    }
    void EndThePeriod()
    {
        ASSERT_TRUE(ex.withMarket([](Market &m) { return m.setRemaining(std::chrono::milliseconds(0)); }));
        Poll();
    }
    // The bids view on the page shown has its list as asked (any other page: nothing to wait for).
    bool ShownListIdle() const
    {
        const int page = form->Pages()->currentIndex();
        return page == TMainForm::pgDemands ? BidsIdle() : page == TMainForm::pgDemandsThird ? ThirdIdle() : true;
    }
    // With ZT_SCREENSHOT_DIR set, the main window at both screen sizes is saved there.
    void Shot(const QString &name)
    {
        const QString shots = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
        if (shots.isEmpty())
            return;
        const QSize was = form->size();
        for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)}) {
            form->resize(screen - (form->frameGeometry().size() - form->size()));
            // The lists asked again for the rows they now show.
            testsupport::drainEvents();
            EXPECT_TRUE(Wait([&] { return ShownListIdle(); }));
            testsupport::drainEvents();
            form->grab().save(QStringLiteral("%1/walk-%2-%3x%4.png").arg(shots, name).arg(screen.width()).arg(screen.height()));
        }
        form->resize(was);
        testsupport::drainEvents();
        EXPECT_TRUE(Wait([&] { return ShownListIdle(); }));
    }

    // ---- the current period's view

    TDemandsFrame *Bids() const { return dynamic_cast<TDemandsFrame *>(form->DemandsFrame()); }
    bool BidsIdle() const
    {
        const TDemandsDataModule *dm = Bids()->DataModule();
        return dm->ListAnswered() && dm->FDemandsIsRunning == 0 && dm->FDemandInfoIsRunning == 0
            && dm->FAlterDemansIsRunning == 0 && dm->FAlterDemandInfoIsRunning == 0 && dm->FIdNewGood == 0;
    }
    // The list page that shows the lot, paging on from the first; its row in the list's grid.
    int ShowLotInBids(int lot)
    {
        TDemandsFrame *view = Bids();
        TDemandsDataModule *dm = view->DataModule();
        EXPECT_TRUE(Wait([&] { return BidsIdle() && dm->cdsDemands.RecordCount() > 0; }));
        for (int page = 0; page < 10; ++page) {
            // A panel just closed grows the grid on the next turn of the event loop, and the list
            // is asked again at its new size: a page asked before that would be mapped back.
            testsupport::drainEvents();
            EXPECT_TRUE(Wait([&] { return BidsIdle(); }));
            const int row = RowOf(view->DemandsGrid(), QStringLiteral("Лот"), QString::number(lot));
            if (row >= 0) {
                EXPECT_TRUE(dm->cdsDemands.Locate(QStringLiteral("NumLot"), lot));
                QCoreApplication::processEvents();
                return row;
            }
            const QString first = Cell(view->DemandsGrid(), 0, QStringLiteral("Лот"));
            view->btnNextLot->click();
            EXPECT_TRUE(Wait(
                [&] { return BidsIdle() && Cell(view->DemandsGrid(), 0, QStringLiteral("Лот")) != first; }));
            QCoreApplication::processEvents();
        }
        ADD_FAILURE() << "lot " << lot << " is on no page";
        return -1;
    }
    // Opens the panel of the lot's row by a button and waits for its details.
    void OpenPanel(int lot, QPushButton *button)
    {
        if (Bids()->InfoPanelOpen())
            Bids()->btnCloseInfo();
        ASSERT_GE(ShowLotInBids(lot), 0);
        TDemandsDataModule *dm = Bids()->DataModule();
        const int id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        ASSERT_TRUE(Wait([&] { return BidsIdle(); }));
        button->click();
        ASSERT_TRUE(Wait([&] {
            return BidsIdle() && !dm->cdsDemandInfo.IsEmpty()
                && dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id
                && dm->cdsCombinedDemands.RecordCount() > 0;
        }));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QString PanelRow(const char *row) const
    {
        return Bids()->InfoPanel()->GridDemandInfo->RowText(QString::fromLatin1(row));
    }
    // Types a value into a good's cell of the panel's goods grid, as the trader does.
    void TypeIntoGood(int row, const char *field, const QString &text)
    {
        TGoodsGrid *grid = Bids()->InfoPanel()->GridCombinedDemandsDBTableView1;
        ASSERT_TRUE(grid->ColumnEditable(QString::fromLatin1(field))) << field;
        const QModelIndex at = grid->model()->index(row, grid->ColumnOf(QString::fromLatin1(field)));
        QLineEdit *editor = testsupport::OpenCellEditor<QLineEdit>(grid, at);
        ASSERT_NE(editor, nullptr) << field;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // The panel's submit; the write done and the list reloaded.
    void Submit(const char *operation)
    {
        const int sent = Calls(QString::fromLatin1(operation));
        const QStringList before = dialogs.texts();
        ASSERT_TRUE(Bids()->btnEditDemandInfo->isEnabled());
        Bids()->btnEditDemandInfo->click();
        ASSERT_TRUE(Wait([&] { return Calls(QString::fromLatin1(operation)) > sent && BidsIdle(); }))
            << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(dialogs.texts(), before);
    }
    // The panel's figures and goods against the bid: the cost, its VAT, the rate, each good.
    void ExpectPanelOf(const TBid &bid, const char *costRow, const char *priceField)
    {
        EXPECT_EQ(PanelRow(costRow), Money(bid.Cost())) << costRow;
        EXPECT_EQ(PanelRow("GridDemandInfoSumAct"), Money(bid.Vat()));
        EXPECT_EQ(PanelRow("GridDemandInfoAct"), bid.RateText());
        TGoodsGrid *grid = Bids()->InfoPanel()->GridCombinedDemandsDBTableView1;
        ASSERT_EQ(grid->model()->rowCount(), int(bid.goods.size()));
        for (int r = 0; r < int(bid.goods.size()); ++r) {
            SCOPED_TRACE(r);
            const TBid::TGood &g = bid.goods[std::size_t(r)];
            const auto cell = [&](const char *field) {
                return grid->model()->index(r, grid->ColumnOf(QString::fromLatin1(field))).data().toString();
            };
            EXPECT_EQ(cell(priceField), Money(g.price)) << priceField;
            EXPECT_EQ(cell("LotValue"), Volume(g.volume));
            EXPECT_EQ(cell("SumAct"), Money(bid.Vat(g)));
            EXPECT_EQ(cell("CostWithAct"), Money(bid.Cost(g)));
        }
    }
    // A list row (either period's list) against the bid.
    static void ExpectListRowOf(const QTableView *grid, int row, const TBid &bid,
                                const QString &volumeCaption = QStringLiteral("Объём"))
    {
        EXPECT_EQ(Cell(grid, row, QStringLiteral("Цена (без НДС)")), Money(bid.Price()));
        EXPECT_EQ(Cell(grid, row, QStringLiteral("НДС")), Money(bid.Vat()));
        EXPECT_EQ(Cell(grid, row, QStringLiteral("Стоимость (с учётом НДС)")), Money(bid.Cost()));
        EXPECT_EQ(Cell(grid, row, volumeCaption), Volume(bid.Volume()));
    }
    // The lot's counter-bid queue in the current view ("Очередь встречных заявок") with the
    // counter-bid focused: its row and its half beside the lot's details against the counter-bid.
    void ExpectCurrentQueueOf(int counterBid, const TBid &bid)
    {
        OpenPanel(bid.lot, Bids()->btnCrossDemand);
        TDemandsDataModule *dm = Bids()->DataModule();
        TDemandInfoPanel *panel = Bids()->InfoPanel();
        ASSERT_TRUE(Wait(
            [&] { return BidsIdle() && dm->cdsAlterDemands.Find(QStringLiteral("IdDemand"), {counterBid}) >= 0; }));
        // Focused, the counter-bid's goods come and then the lot's details again, compared with it.
        if (dm->cdsAlterDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger() != counterBid) {
            const int details = Calls(QStringLiteral("GetDemandInfo"));
            ASSERT_TRUE(dm->cdsAlterDemands.Locate(QStringLiteral("IdDemand"), counterBid));
            ASSERT_TRUE(Wait(
                [&] { return Calls(QStringLiteral("GetDemandInfo")) > details && BidsIdle(); }));
        }
        ASSERT_EQ(dm->FIdAlterDemand, counterBid);
        // The lot's goods hold the counter-bid's values beside theirs once its goods and then the
        // lot's details have come (between the two answers the view may be idle for a moment).
        ASSERT_TRUE(Wait([&] {
            return BidsIdle() && !dm->cdsCombinedDemands.IsEmpty()
                && !dm->cdsCombinedDemands.FieldByName(QStringLiteral("CurPriceAlter")).IsNull();
        }));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const int row = dm->cdsAlterDemands.RecNo() - 1;
        const QTableView *queue = panel->GridAlterDemandsDBTableView;
        EXPECT_EQ(Cell(queue, row, QStringLiteral("Объём")), Volume(bid.Volume()));
        EXPECT_EQ(Cell(queue, row, QStringLiteral("Ставка НДС")), bid.RateText());
        // Under "Цена (без НДС)" the queue shows the counter-bid's amount without VAT.
        EXPECT_EQ(Cell(queue, row, QStringLiteral("Цена (без НДС)")), Money(bid.Base()));
        EXPECT_EQ(Cell(queue, row, QStringLiteral("Стоимость (с учётом НДС)")), Money(bid.Cost()));
        const TBidRowsGrid *half = panel->GridDemandInfoAlter;
        EXPECT_EQ(half->RowText(QStringLiteral("GridDemandInfoAlterAct")), bid.RateText());
        EXPECT_EQ(half->RowText(QStringLiteral("GridDemandInfoAlterSumAct")), Money(bid.Vat()));
        EXPECT_EQ(half->RowText(QStringLiteral("GridDemandInfoAlterCost")), Money(bid.Cost()));
        EXPECT_EQ(half->RowText(QStringLiteral("GridDemandInfoAlterMultiEditorLotValue")),
                  QStringLiteral("%1,0000").arg(bid.Volume()));
    }
    int LastCounterBidOf(int lot, int trader)
    {
        return ex.withMarket([&](Market &m) {
            int id = 0;
            for (const Lot &l : m.bids.lots)
                if (l.idSession == kActiveSession && l.numLot == lot)
                    for (const CounterBid &c : l.counterBids)
                        if (c.idTrader == trader)
                            id = std::max(id, c.idDemand);
            return id;
        });
    }

    // ---- the third period's view

    TDemandsThirdPeriodFrame *Third() const { return dynamic_cast<TDemandsThirdPeriodFrame *>(form->DemandsThirdPeriodFrame()); }
    bool ThirdIdle() const
    {
        const TDemandsThirdPeriodDataModule &dm = *Third()->DataModule();
        return dm.ListAnswered() && dm.FDemandsThirdIsRunning == 0 && dm.FDemandThirdInfoIsRunning == 0
            && dm.FAlterDemansThirdIsRunning == 0 && dm.FAlterDemandThirdInfoIsRunning == 0;
    }
    int ShowLotInThird(int lot)
    {
        TDemandsThirdPeriodFrame *view = Third();
        EXPECT_TRUE(Wait([&] { return ThirdIdle() && view->DataModule()->FDemandsThirdCount > 0; }));
        for (int page = 0; page < 10; ++page) {
            testsupport::drainEvents();
            EXPECT_TRUE(Wait([&] { return ThirdIdle(); }));
            const int row = RowOf(view->DemandsGrid(), QStringLiteral("Лот"), QString::number(lot));
            if (row >= 0) {
                EXPECT_TRUE(view->DataModule()->cdsDemandsThird.Locate(QStringLiteral("NumLot"), lot));
                QCoreApplication::processEvents();
                return row;
            }
            const QString first = Cell(view->DemandsGrid(), 0, QStringLiteral("Лот"));
            view->btnNextLotThird->click();
            EXPECT_TRUE(Wait(
                [&] { return ThirdIdle() && Cell(view->DemandsGrid(), 0, QStringLiteral("Лот")) != first; }));
            QCoreApplication::processEvents();
        }
        ADD_FAILURE() << "lot " << lot << " is on no page of the third view";
        return -1;
    }
    // The lot's counter-bid queue with the counter-bid focused: its details beside the own bid's.
    void OpenQueueAt(int lot, int counterBid)
    {
        TDemandsThirdPeriodFrame *view = Third();
        if (view->InfoPanelOpen())
            view->CloseInfoPanel();
        ASSERT_GE(ShowLotInThird(lot), 0);
        TDemandsThirdPeriodDataModule &dm = *view->DataModule();
        const int id = dm.cdsDemandsThird.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        ASSERT_TRUE(Wait([&] { return ThirdIdle(); }));
        view->btnCrossThirdInfoDemand->click();
        ASSERT_TRUE(Wait([&] {
            return ThirdIdle() && !dm.cdsDemandThirdInfo.IsEmpty()
                && dm.cdsDemandThirdInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id
                && dm.cdsAlterDemandsThird.Find(QStringLiteral("IdDemand"), {counterBid}) >= 0;
        }));
        ASSERT_TRUE(dm.cdsAlterDemandsThird.Locate(QStringLiteral("IdDemand"), counterBid));
        ASSERT_TRUE(Wait([&] {
            return ThirdIdle() && dm.FIdAlterDemand == counterBid && dm.CounterBidTermsIn();
        }));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QString ThirdLabel(const QString &name) const
    {
        const auto *label = Third()->findChild<QLabel *>(name);
        EXPECT_NE(label, nullptr) << name.toStdString();
        return label ? label->text() : QString();
    }
    // The queue's row, the counter-bid's half and the goods' counter-bid columns against the
    // counter-bid; the goods' own columns keep the own bid's amounts (`own`).
    void ExpectQueueOf(int counterBid, const TBid &bid, const TBid &own)
    {
        TDemandsThirdPeriodFrame *view = Third();
        const TMemTable &queue = view->DataModule()->cdsAlterDemandsThird;
        const int row = queue.Find(QStringLiteral("IdDemand"), {counterBid});
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(view->AlterDemandsGrid(), row, QStringLiteral("Объём")), Volume(bid.Volume()));
        EXPECT_EQ(Cell(view->AlterDemandsGrid(), row, QStringLiteral("Стоимость (с учётом НДС)")), Money(bid.Cost()));
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoAlterLotValueValue")), Volume(bid.Volume()));
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoAlterActValue")), bid.RateText());
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoAlterSumActValue")), Money(bid.Vat()));
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoAlterCostValue")), Money(bid.Cost()));
        const QTableView *goods = view->GoodsGrid();
        ASSERT_EQ(goods->model()->rowCount(), int(bid.goods.size()));
        for (int r = 0; r < int(bid.goods.size()); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Встречная цена (без НДС)")), Money(bid.goods[std::size_t(r)].price));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Количество встречной заявки")), Volume(bid.goods[std::size_t(r)].volume));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Сумма НДС")), Money(own.Vat(own.goods[std::size_t(r)])));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Стоимость (с учётом НДС)")), Money(own.Cost(own.goods[std::size_t(r)])));
        }
    }
    // The own half and the goods against a bid (after a take-over: the counter-bid's terms).
    void ExpectOwnHalfOf(const TBid &bid)
    {
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoActValue")), bid.RateText());
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoSumActValue")), Money(bid.Vat()));
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoCostValue")), Money(bid.Cost()));
        EXPECT_EQ(ThirdLabel(QStringLiteral("GridDemandThirdInfoLotValueValue")), Volume(bid.Volume()));
        const QTableView *goods = Third()->GoodsGrid();
        ASSERT_EQ(goods->model()->rowCount(), int(bid.goods.size()));
        for (int r = 0; r < int(bid.goods.size()); ++r) {
            SCOPED_TRACE(r);
            const TBid::TGood &g = bid.goods[std::size_t(r)];
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Текущая цена (без НДС)")), Money(g.price));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Количество")), Volume(g.volume));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Сумма НДС")), Money(bid.Vat(g)));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Стоимость (с учётом НДС)")), Money(bid.Cost(g)));
        }
    }
    // "Принять условия встречной заявки", then the panel's "Скорректировать лот №N".
    void TakeOverAndCorrect(int lot)
    {
        TDemandsThirdPeriodFrame *view = Third();
        ASSERT_TRUE(view->btnAlterDemandApply->isEnabled());
        EXPECT_EQ(view->btnAlterDemandApply->text(), QStringLiteral("Принять условия встречной заявки"));
        view->btnAlterDemandApply->click();
        ASSERT_TRUE(Wait([&] { return ThirdIdle(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(view->btnCorrectDemandInfo->isEnabled());
        EXPECT_EQ(view->btnCorrectDemandInfo->text(), QStringLiteral("Скорректировать лот №%1").arg(lot));
    }
    void Correct(const char *operation)
    {
        TDemandsThirdPeriodFrame *view = Third();
        auto *status = form->findChild<QLabel *>(QStringLiteral("lblCurrentState"));
        ASSERT_NE(status, nullptr);
        const int sent = Calls(QString::fromLatin1(operation));
        const QStringList before = dialogs.texts();
        view->btnCorrectDemandInfo->click();
        ASSERT_TRUE(Wait([&] {
            return Calls(QString::fromLatin1(operation)) > sent && ThirdIdle()
                && status->text() == QStringLiteral("Заявка скорректирована");
        })) << status->text().toStdString() << " | " << dialogs.texts().join(u'|').toStdString();
        EXPECT_EQ(dialogs.texts(), before);
    }

    // ---- the deals view

    TDealsFrame *Deals() const { return dynamic_cast<TDealsFrame *>(form->DealsFrame()); }
    // The deals page, polled until every lot has its deal listed.
    void ShowDeals(const std::vector<int> &lots)
    {
        form->Pages()->setCurrentIndex(TMainForm::pgDeals);
        TDealsFrame *deals = Deals();
        ASSERT_NE(deals, nullptr);
        ASSERT_TRUE(Wait([&] {
            if (deals->DataModule()->DealsIsRunning() != 0)
                return false;
            bool all = true;
            for (const int lot : lots)
                all = all && deals->DataModule()->cdsDeals.Find(QStringLiteral("NumLot"), {lot}) >= 0;
            if (!all)
                deals->RequestDeals();
            return all;
        }));
        QCoreApplication::processEvents();
    }
    // The deal of the lot in the deals view against the bid: its row, the footer over the rows,
    // the details and the goods, and its report.
    void ExpectDealOf(const TBid &bid, bool own)
    {
        SCOPED_TRACE(bid.lot);
        TDealsFrame *deals = Deals();
        TMemTable &table = deals->DataModule()->cdsDeals;
        const auto *grid = deals->findChild<QTableView *>(QStringLiteral("GridDeals"));
        ASSERT_NE(grid, nullptr);
        const int row = table.Find(QStringLiteral("NumLot"), {bid.lot});
        ASSERT_GE(row, 0);
        EXPECT_EQ(deals->IsOwnDeal(row), own);
        EXPECT_EQ(Cell(grid, row, QStringLiteral("Объём")), Volume(bid.Volume()));
        EXPECT_EQ(Cell(grid, row, QStringLiteral("Цена (без НДС)")), Money(bid.Price()));
        EXPECT_EQ(Cell(grid, row, QStringLiteral("НДС")), QString::number(bid.rate));
        EXPECT_EQ(Cell(grid, row, QStringLiteral("Стоимость (с учётом НДС)")), Money(bid.Cost()));
        // The footer sums the listed deals, this one among them.
        double volume = 0, cost = 0;
        for (int r = 0; r < table.RecordCount(); ++r) {
            volume += table.FloatAt(r, table.FieldIndex(QStringLiteral("LotValue")));
            cost += table.FloatAt(r, table.FieldIndex(QStringLiteral("SumDeal")));
        }
        EXPECT_EQ(deals->FooterSum(ColumnOf(grid->model(), QStringLiteral("Объём"))), Money(volume));
        EXPECT_EQ(deals->FooterSum(ColumnOf(grid->model(), QStringLiteral("Стоимость (с учётом НДС)"))), Money(cost));

        // The details and the goods of the deal.
        const int asked = Calls(QStringLiteral("GetDealInfo"));
        ASSERT_TRUE(table.Locate(QStringLiteral("NumLot"), bid.lot));
        QCoreApplication::processEvents();
        const int idDeal = table.FieldByName(QStringLiteral("IdDeal")).AsInteger();
        if (!deals->DealInfoOpen())
            deals->ToggleDealInfo();
        TDealsDataModule *dm = deals->DataModule();
        const auto *goods = deals->findChild<QTableView *>(QStringLiteral("GridCombinedDeals"));
        ASSERT_NE(goods, nullptr);
        ASSERT_TRUE(Wait([&] {
            QCoreApplication::processEvents();
            return Calls(QStringLiteral("GetDealInfo")) > asked && dm->DealInfoIsRunning() == 0 && dm->IdDeal() == idDeal
                && goods->model()->rowCount() == int(bid.goods.size());
        }));
        QCoreApplication::processEvents();
        const auto *info = deals->findChild<QTableWidget *>(QStringLiteral("GridDealsInfo"));
        ASSERT_NE(info, nullptr);
        std::map<QString, QString> details;
        for (int r = 0; r < info->rowCount(); ++r)
            if (info->item(r, 0) && info->item(r, 1))
                details[info->item(r, 0)->text()] = info->item(r, 1)->text();
        EXPECT_EQ(details[QStringLiteral("Ставка НДС")], bid.RateText());
        EXPECT_EQ(details[QStringLiteral("Сумма НДС")], Money(bid.Vat()));
        EXPECT_EQ(details[QStringLiteral("Стоимость (с уч. НДС)")], Money(bid.Cost()));
        EXPECT_EQ(details[QStringLiteral("Стоимость (без НДС)")], Money(bid.Base()));
        for (int r = 0; r < int(bid.goods.size()); ++r) {
            SCOPED_TRACE(r);
            const TBid::TGood &g = bid.goods[std::size_t(r)];
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Количество")), Volume(g.volume));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Цена (без НДС)")), Money(g.price));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Сумма НДС")), Money(bid.Vat(g)));
            EXPECT_EQ(Cell(goods, r, QStringLiteral("Стоимость (с учётом НДС)")), Money(bid.Cost(g)));
        }
        Shot(QStringLiteral("deals-%1-lot%2").arg(module->SOAPHeader()->ID_Trader).arg(bid.lot));

        // The report of the deal, as the deals view's button writes it, read back.
        if (!own)
            return;
        const int numDeal = ex.withMarket([&](Market &m) {
            const DealRow *d = m.deals.find(idDeal);
            return d ? d->numDeal : 0;
        });
        const QString file = DealReportFolder(dir.filePath(QStringLiteral("Документы")), kToday, kActiveSession)
                           + QStringLiteral("/%1.xls").arg(numDeal);
        QFile::remove(file);
        dialogs.enqueue(mrNo); // not every deal: the current one
        dialogs.enqueue(mrNo); // not opened
        auto *button = deals->findChild<QPushButton *>(QStringLiteral("btnCreateListDeal"));
        ASSERT_NE(button, nullptr);
        button->click();
        const TXlsReadBack r = ReadXls(file);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.Text(QStringLiteral("E18")), Volume(bid.Volume()) + QStringLiteral(" т"));
        EXPECT_EQ(r.Text(QStringLiteral("F18")),
                  bid.goods.size() == 1 ? Money(bid.Price()) + QStringLiteral(" BYN") : QStringLiteral("-"));
        EXPECT_EQ(r.Text(QStringLiteral("G18")), bid.RateText());
        EXPECT_EQ(r.Text(QStringLiteral("H18")), Money(bid.Vat()) + QStringLiteral(" BYN"));
        EXPECT_EQ(r.Text(QStringLiteral("I18")), Money(bid.Cost()) + QStringLiteral(" BYN"));
        if (const QString shots = qEnvironmentVariable("ZT_SCREENSHOT_DIR"); !shots.isEmpty())
            QFile::copy(file, shots + QStringLiteral("/walk-report-%1-lot%2.xls").arg(module->SOAPHeader()->ID_Trader).arg(bid.lot));
    }

};

TEST_F(RunWalk, EveryKindOfDealWithTwoTradersAndEveryFigureOfEachIsItsBids)
{
    const int demo = LoginService::demoAccount().traderId;
    const int owner = LoginService::ownerAccount().traderId;

    // ---- the second period: the demo trader bids and places counter-bids
    Start(LoginService::demoAccount(), 2);
    form->Pages()->setCurrentIndex(TMainForm::pgDemands);
    TDemandsFrame *bids = Bids();
    ASSERT_NE(bids, nullptr);

    // (a) A bid on lot 10: "Заявка на продажу", a price step down, at his rate of 10 %.
    OpenPanel(10, bids->btnAddDemand);
    EXPECT_EQ(bids->btnAddDemand->text(), QStringLiteral("Заявка на продажу"));
    EXPECT_EQ(PanelRow("GridDemandInfoAct"), QStringLiteral("10%")); // the trader's rate, offered
    TDemandsDataModule *dm = bids->DataModule();
    const double offered = dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat();
    bids->InfoPanel()->GridDemandInfo->OnSpinButton(QStringLiteral("GridDemandInfoPriceOffer"), 0);
    QCoreApplication::processEvents();
    const double price10 = dm->cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).AsFloat();
    ASSERT_LT(price10, offered);
    const TBid bid10{10, 10, {{price10, 150}}};
    ExpectPanelOf(bid10, "GridDemandInfoPriceOffer", "PriceOffer");
    EXPECT_EQ(bids->btnEditDemandInfo->text(), QStringLiteral("Подать заявку на лот №10"));
    Submit("AddOppositeDemand");
    // The list row and "О заявке" show his bid.
    {
        SCOPED_TRACE("lot 10 in the list");
        ExpectListRowOf(bids->DemandsGrid(), ShowLotInBids(10), bid10);
    }
    OpenPanel(10, bids->btnInfoDemand);
    {
        SCOPED_TRACE("lot 10 in its panel");
        ExpectPanelOf(bid10, "GridDemandInfoCurPrice", "CurPrice");
    }
    Shot(QStringLiteral("bid-lot10"));

    // (b) A counter-bid on lot 4 (no analogs): 100 t of its 125 at his own price, at the lot's
    // 20 % the panel offers.
    OpenPanel(4, bids->btnAddAlterDemand);
    EXPECT_EQ(bids->btnAddAlterDemand->text(), QStringLiteral("Встречная заявка на продажу"));
    TypeIntoGood(0, "LotValue", QStringLiteral("100"));
    TypeIntoGood(0, "PriceOffer", QStringLiteral("437,5"));
    const TBid bid4{4, 20, {{437.5, 100}}};
    ExpectPanelOf(bid4, "GridDemandInfoPriceOffer", "PriceOffer");
    EXPECT_EQ(bids->btnEditDemandInfo->text(), QStringLiteral("Подать заявку"));
    Submit("AddAlterDemand");
    const int counter4 = LastCounterBidOf(4, demo);
    {
        SCOPED_TRACE("lot 4's queue in the current view");
        ExpectCurrentQueueOf(counter4, bid4);
    }
    Shot(QStringLiteral("counter-lot4"));

    // (d) A counter-bid on the combined lot 16: a price and a volume for each good. Its goods' VAT
    // (2 640,07 + 4 458,77 = 7 098,84) is a kopeck over 20 % of its whole amount (35 494,17), so
    // that every figure below shows which of the two sums it took.
    OpenPanel(16, bids->btnAddAlterDemand);
    ASSERT_EQ(dm->cdsCombinedDemands.RecordCount(), 2);
    TypeIntoGood(0, "LotValue", QStringLiteral("33"));
    TypeIntoGood(0, "PriceOffer", QStringLiteral("400,01"));
    TypeIntoGood(1, "LotValue", QStringLiteral("57"));
    TypeIntoGood(1, "PriceOffer", QStringLiteral("391,12"));
    const TBid bid16{16, 20, {{400.01, 33}, {391.12, 57}}};
    ASSERT_EQ(Money(bid16.Vat()), QStringLiteral("7 098,84"));
    ExpectPanelOf(bid16, "GridDemandInfoPriceOffer", "PriceOffer");
    Submit("AddAlterCombDemand");
    const int counter16 = LastCounterBidOf(16, demo);
    Shot(QStringLiteral("counter-lot16"));
    ASSERT_GT(counter4, 0);
    ASSERT_GT(counter16, 0);

    // The second period ends: the leading bid on lot 10 is a deal, in the bidder's deals at once.
    EndThePeriod();
    ShowDeals({10});
    ExpectDealOf(bid10, true);
    Close();

    // ---- the third period: the owner decides
    ASSERT_TRUE(ex.withMarket([](Market &m) { return m.jumpToPeriod(2); }));
    Start(LoginService::ownerAccount(), 3);
    form->Pages()->setCurrentIndex(TMainForm::pgDemandsThird);
    TDemandsThirdPeriodFrame *third = Third();
    ASSERT_NE(third, nullptr);
    // The lot's own bid before any decision: lot 4 at its own price, 125 t at 20 %; lot 16's two
    // goods at theirs; lot 13 at 540 for 100 t.
    const TBid own4{4, 20, {{445, 125}}};
    const TBid own16{16, 20, {{430, 40}, {400, 60}}};
    const TBid own13{13, 20, {{540, 100}}};

    // (b) Lot 4: the queue, the counter-bid taken over, the lot corrected.
    OpenQueueAt(4, counter4);
    {
        SCOPED_TRACE("lot 4's queue");
        ExpectQueueOf(counter4, bid4, own4);
    }
    Shot(QStringLiteral("queue-lot4"));
    TakeOverAndCorrect(4);
    {
        SCOPED_TRACE("lot 4 taken over");
        ExpectOwnHalfOf(bid4);
    }
    Correct("EditEngDemand");

    // (c) Lot 13: the analog counter-bid (the trader 1003's) admitted.
    const TBid bid13{13, 20, {{520, 100}}};
    OpenQueueAt(13, 9101);
    {
        SCOPED_TRACE("lot 13's queue");
        ExpectQueueOf(9101, bid13, own13);
    }
    Shot(QStringLiteral("queue-lot13"));
    dialogs.enqueue(mrYes);
    const int admitted = Calls(QStringLiteral("AcceptAlterDemand"));
    third->ActOnCounterBidRow(TCounterBidDecision::Admit, 9101);
    ASSERT_TRUE(Wait([&] { return Calls(QStringLiteral("AcceptAlterDemand")) > admitted && ThirdIdle(); }))
        << dialogs.texts().join(u'|').toStdString();

    // (d) Lot 16: the combined lot's counter-bid taken over and the lot corrected.
    OpenQueueAt(16, counter16);
    {
        SCOPED_TRACE("lot 16's queue");
        ExpectQueueOf(counter16, bid16, own16);
    }
    Shot(QStringLiteral("queue-lot16"));
    TakeOverAndCorrect(16);
    {
        SCOPED_TRACE("lot 16 taken over");
        ExpectOwnHalfOf(bid16);
    }
    Correct("EditEngCombinedDemand");

    // The corrected lots' list rows read the counter-bids' terms.
    for (const TBid *bid : {&bid4, &bid16}) {
        SCOPED_TRACE(bid->lot);
        ExpectListRowOf(third->DemandsGrid(), ShowLotInThird(bid->lot), *bid, QStringLiteral("Объем"));
    }

    // The third period ends: the three counter-bids are deals; the owner buys in all four.
    EndThePeriod();
    ShowDeals({10, 4, 13, 16});
    for (const TBid *bid : {&bid10, &bid4, &bid13, &bid16})
        ExpectDealOf(*bid, true);
    Close();

    // ---- the demo trader again: his three deals as the seller, lot 13's not his
    Start(LoginService::demoAccount(), 3);
    ShowDeals({10, 4, 16});
    for (const TBid *bid : {&bid10, &bid4, &bid16})
        ExpectDealOf(*bid, true);
    const std::vector<DealRow> made = ex.withMarket([](Market &m) { return m.deals.deals; });
    for (const TBid *bid : {&bid10, &bid4, &bid13, &bid16}) {
        const auto deal = std::find_if(made.begin(), made.end(), [&](const DealRow &d) { return d.fromSession && d.numLot == bid->lot; });
        ASSERT_NE(deal, made.end()) << bid->lot;
        EXPECT_EQ(deal->idTraderBuy, owner) << bid->lot;
        EXPECT_EQ(deal->idTraderSale, bid->lot == 13 ? 1003 : demo) << bid->lot;
    }
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'|').toStdString();
}

} // namespace
