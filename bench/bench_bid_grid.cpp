// The bids grids kept current: a 200-row page of the bid list in the grid the bids view shows it in
// (its own set-up, offscreen), its one-second countdown tick and its reload by the poll; the same
// for the third period's list and a lot's goods in the third period's goods grid. Each is timed
// through the table, the model and the grid's handling of the model's signals (the columns fitted
// to the values a change brings); the repaint that follows is timed only in the "/paint:1" runs
// (argument 1). Every tick and reload brings countdowns not shown before, as the real ones do.
//   BM_Tick            every row's countdown text rewritten as the view's tick does (only the
//                      changed cells reach the grid)
//   BM_TickAsReset     the same page with the new countdowns copied in whole: one model reset
//   BM_Reload          the page reloaded and merged by lot: three prices changed, a lot on screen
//                      above the focus gone and a new one on screen below it (the rows between
//                      move), every countdown a second on
//   BM_ReloadAsReset   the same reload copied in whole: one model reset
//   BM_ReloadValuesOnly  a reload where only the countdowns changed: the usual poll
//   BM_OtherPage       another page (lots never shown before) copied in: one model reset
//   BM_ReloadRows      BM_Reload on a list of 1,000, 10,000 and 100,000 lots: the cost of a reload
//                      grows with the list no faster than the list (items_per_second: lots merged
//                      a second, the same at every size)
//   BM_ReloadRowsChurn the same with one lot in a hundred gone and one in a hundred new at every
//                      other reload, spread over the list
//   BM_ThirdReload, BM_ThirdReloadAsReset, BM_ThirdReloadRows
//                      BM_Reload, BM_ReloadAsReset and BM_ReloadRows on the third period's list
//                      (no countdowns)
//   BM_GoodsReload, BM_GoodsReloadAsReset, BM_GoodsReloadRows
//                      the same on a lot's goods in the third period's goods grid, merged by good
// Targets: a tick and a reload within 2 ms each, a reload at most the reset's time; the ratio to
// the reset in the notes; items_per_second of a reload of 10,000 rows at least half that of 1,000.
//
// Offscreen by default; on an X server (Xvfb too) with QT_QPA_PLATFORM=xcb and DISPLAY set, where
// every repaint also reaches the server.

#include "bids/BidPeriod.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsThirdPeriodParts.h"
#include "bids/workers/BidTables.h"
#include "memory/PageMemory.h"
#include "core/kvrZTMisc.h"
#include "table/MemTableModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTableView>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The heap policy as the program sets it.
[[maybe_unused]] const bool kHeapPolicy = (pages::useReplyHeapPolicy(), true);

constexpr int Rows = 200;

QString Countdown(int lot, int second)
{
    const int left = 3600 - (lot * 7 + second) % 3600;
    return QStringLiteral("%1/%2:%3:%4")
        .arg(lot % 4)
        .arg(left / 3600)
        .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(left % 60, 2, 10, QLatin1Char('0'));
}

// The grids measured: the current period's list, the third period's, a lot's goods.
enum class TKind { Current, Third, Goods };

QString KeyOf(TKind kind)
{
    return kind == TKind::Goods ? QStringLiteral("IdGood") : QStringLiteral("NumLot");
}

// A page as the list worker delivers it: `rows` lots from firstLot, `second` sets the countdowns,
// `variant` changes a price in every seventy rows (three on a page of 200), drops lot
// firstLot + 3 and adds a lot never seen before (100000 on the usual page) after lot firstLot + 12.
// With `churn` the variant instead drops one lot in every hundred and adds a new one in every
// hundred elsewhere (a list where many bids end and others come between two polls). The third
// period's list has no countdowns; a lot's goods are its rows, each good one row.
std::unique_ptr<TMemTable> Page(int second, bool variant, int firstLot = 1, int rows = Rows, bool churn = false,
                                TKind kind = TKind::Current)
{
    auto t = std::make_unique<TMemTable>();
    if (kind == TKind::Goods)
        bidtables::Define(*t, bidtables::CombinedDemands(TBidPeriod::Third));
    else
        bidtables::Define(*t, bidtables::Demands(kind == TKind::Current ? TBidPeriod::Current : TBidPeriod::Third));
    std::vector<int> lots;
    lots.reserve(std::size_t(rows) + std::size_t(rows) / 100 + 1);
    const int newLot = std::max(100000, 10 * (firstLot + rows));
    for (int row = 0; row < rows; ++row) {
        const int lot = firstLot + row;
        if (variant && (churn ? row % 100 == 50 : lot == firstLot + 3))
            continue;
        lots.push_back(lot);
        if (variant && (churn ? row % 100 == 0 : lot == firstLot + 12))
            lots.push_back(newLot + row);
    }
    for (int row = 0; row < int(lots.size()); ++row) {
        const int lot = lots[std::size_t(row)];
        const double price = 400 + lot % 200 + (variant && row % 70 == 3 ? 5 : 0);
        t->Append();
        if (kind == TKind::Goods) {
            t->FieldByName("IdGood").SetAsInteger(5000 + lot);
            t->FieldByName("NumLot").SetAsInteger(16);
            t->FieldByName("AddGood").SetAsInteger(lot > 1);
            t->FieldByName("NameGood").SetAsString(
                QStringLiteral("Пшеница продовольственная %1 класс ГОСТ 9353-2016 урожай 2025 г., партия %2").arg(lot % 4 + 1).arg(lot * 37));
            t->FieldByName("Description").SetAsString(QStringLiteral("клейковина не менее %1 %, натура не менее 750 г/л").arg(23 + lot % 5));
            t->FieldByName("Sort").SetAsString(QStringLiteral("%1 класс").arg(lot % 4 + 1));
            t->FieldByName("LotValue").SetAsFloat(50 + lot % 7 * 25);
            t->FieldByName("StartPrice1").SetAsString(FloatToStr(price + 20));
            t->FieldByName("CurPrice").SetAsFloat(price);
            t->FieldByName("SumAct").SetAsString(FloatToStr(price * 0.2 * (50 + lot % 7 * 25)));
            t->FieldByName("CostWithAct").SetAsString(FloatToStr(price * 1.2 * (50 + lot % 7 * 25)));
            t->FieldByName("Destination").SetAsString(QStringLiteral("ст. назначения %1").arg(lot % 40));
            t->Post();
            continue;
        }
        t->FieldByName("IdImage").SetAsInteger(lot % 10);
        t->FieldByName("IdGood").SetAsInteger(5000 + lot);
        t->FieldByName("IdDemand").SetAsInteger(9000 + lot);
        t->FieldByName("IdStatus").SetAsInteger(1);
        t->FieldByName("DatePost").SetAsDateTime(EncodeDate(2026, 12, 12) + EncodeTime(9, 0, 0));
        t->FieldByName("NumLot").SetAsInteger(lot);
        t->FieldByName("NameGood").SetAsString(
            QStringLiteral("Пшеница продовольственная %1 класс ГОСТ 9353-2016 урожай 2025 г., партия %2").arg(lot % 4 + 1).arg(lot * 37));
        t->FieldByName("Sort").SetAsString(QStringLiteral("%1 класс").arg(lot % 4 + 1));
        t->FieldByName("PrCorrect").SetAsInteger(lot % 5 == 0);
        t->FieldByName("DeliveryCondition").SetAsString(QStringLiteral("франко-вагон ст. отправления %1").arg(lot % 40));
        t->FieldByName("LotValue").SetAsFloat(50 + lot % 7 * 25);
        t->FieldByName("IdTrader").SetAsInteger(1000 + lot % 3);
        t->FieldByName("Valuta").SetAsString(QStringLiteral("BYN"));
        t->FieldByName("EdIzm").SetAsString(QStringLiteral("т"));
        t->FieldByName("BuyCount").SetAsInteger(lot % 4);
        t->FieldByName("Price").SetAsFloat(price);
        t->FieldByName("Cost").SetAsFloat(price * 1.2 * 50);
        if (kind == TKind::Current)
            t->FieldByName("Time").SetAsString(Countdown(lot, second));
        t->FieldByName("IdUslPost").SetAsString(QStringLiteral("FCA"));
        t->FieldByName("PriceWithAct").SetAsString(FloatToStr(price * 1.2));
        t->FieldByName("GoodPrice").SetAsString(FloatToStr(price));
        t->Post();
    }
    return t;
}

// The countdowns of a page moved on to `second` (not timed); a page without them stays as it is.
void SetCountdowns(benchmark::State &state, TMemTable &page, int second)
{
    if (page.FieldIndex(QStringLiteral("Time")) < 0)
        return;
    state.PauseTiming();
    TField &lot = page.FieldByName("NumLot");
    TField &time = page.FieldByName("Time");
    for (page.First(); !page.Eof(); page.Next()) {
        page.Edit();
        time.SetAsString(Countdown(lot.AsInteger(), second));
        page.Post();
    }
    state.ResumeTiming();
}

// The list and its model in the grid the bids view shows it in (the same set-up: columns, row
// looks, two-line rows with word wrap and "…", widths), shown at the size the list has in a
// 1280x1024 window with the bid details closed; focus on the ninth lot, scrolled to the top. The
// third period's list and the goods grid are set up as their view sets them up, at the same size.
struct Grid
{
    TKind kind;
    TMemTable list;
    std::unique_ptr<TMemTableModel> model;
    std::unique_ptr<QTableView> view;
    explicit Grid(int rows = Rows, TKind AKind = TKind::Current) : kind(AKind)
    {
        const std::unique_ptr<TMemTable> first = Page(0, false, 1, rows, false, kind);
        bidtables::Define(list, first->FieldDefs());
        list.CopyFrom(*first);
        const auto delivery = [](const TMemTable &t, int pos, int) {
            return t.StringAt(pos, t.FieldIndex(QStringLiteral("IdUslPost"))) + QLatin1Char(' ') +
                   t.StringAt(pos, t.FieldIndex(QStringLiteral("DeliveryCondition")));
        };
        switch (kind) {
        case TKind::Current:
            model = std::make_unique<TMemTableModel>(&list);
            view.reset(NewDemandsGrid(nullptr));
            BindDemandsGrid(view.get(), model.get(), [] { return 1001; }, delivery, false);
            break;
        case TKind::Third:
            model = std::make_unique<TMemTableModel>(&list);
            view.reset(thirdview::MakeGrid(nullptr, "GridDemandsThird", QStringLiteral("<Нет данных для отображения>")));
            thirdview::BindListGrid(view.get(), model.get(), [] { return 1001; }, delivery, false);
            break;
        case TKind::Goods: {
            auto *goods = new thirdview::TGoodsModel(&list);
            model.reset(goods);
            view.reset(thirdview::MakeGrid(nullptr, "GridCombinedDemandsThird", QStringLiteral("<Нет данных>"), true));
            thirdview::BindGoodsGrid(view.get(), goods, false);
            break;
        }
        }
        view->resize(1256, 640);
        view->show();
        // On an X server the grid paints once its window is on the screen.
        QElapsedTimer shown;
        shown.start();
        while (!(view->windowHandle() && view->windowHandle()->isExposed()) && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        list.SetRecNo(8);
        settle();
    }
    QString key() const { return KeyOf(kind); }
    // The ninth row's key: the focus a copied reload puts back.
    QVariant focusKey() const { return kind == TKind::Goods ? QVariant(5008) : QVariant(8); }
    bool focusKept() const { return list.FieldByName(key()).AsInteger() == focusKey().toInt(); }
    static void settle() { QCoreApplication::processEvents(); }
    // The repaint that the change caused, timed or not.
    static void settle(benchmark::State &state)
    {
        if (state.range(0)) {
            settle();
            return;
        }
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
};

// What the view's tick does to the list: each dated lot's countdown rewritten in place.
void Tick(TMemTable &list, int second)
{
    const int focused = list.RecNo();
    QHash<int, int> rowOfLot;
    const int fLot = list.FieldIndex("NumLot");
    for (int pos = list.RecordCount() - 1; pos >= 0; --pos)
        rowOfLot.insert(list.IntegerAt(pos, fLot), pos);
    TControlsDisabled quiet(list);
    TField &time = list.FieldByName("Time");
    for (int lot = 1; lot <= Rows; ++lot) {
        const auto at = rowOfLot.constFind(lot);
        if (at == rowOfLot.cend())
            continue;
        list.SetRecNo(*at + 1);
        list.Edit();
        time.SetAsString(Countdown(lot, second));
        list.Post();
    }
    list.SetRecNo(focused);
}

void BM_Tick(benchmark::State &state)
{
    Grid g;
    int second = 0;
    for (auto _ : state) {
        Tick(g.list, ++second);
        Grid::settle(state);
    }
}
BENCHMARK(BM_Tick)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TickAsReset(benchmark::State &state)
{
    Grid g;
    const std::unique_ptr<TMemTable> page = Page(0, false);
    int second = 0;
    for (auto _ : state) {
        SetCountdowns(state, *page, ++second);
        g.list.CopyFrom(*page);
        g.list.SetRecNo(8);
        Grid::settle(state);
    }
}
BENCHMARK(BM_TickAsReset)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reloads alternating between `pages`, each with countdowns a second on.
template <std::size_t N>
void Reloads(benchmark::State &state, Grid &g, const std::unique_ptr<TMemTable> (&pages)[N], bool merge)
{
    int i = 0;
    for (auto _ : state) {
        TMemTable &page = *pages[std::size_t(i) % N];
        SetCountdowns(state, page, ++i);
        if (merge) {
            g.list.MergeFrom(page, g.key());
        } else {
            g.list.CopyFrom(page);
            g.list.Locate(g.key(), g.focusKey());
        }
        Grid::settle(state);
    }
}

void Reload(benchmark::State &state, TKind kind, bool merge)
{
    Grid g(Rows, kind);
    const std::unique_ptr<TMemTable> pages[2] = {Page(0, true, 1, Rows, false, kind), Page(0, false, 1, Rows, false, kind)};
    Reloads(state, g, pages, merge);
    if (merge)
        state.counters["focus kept"] = g.focusKept() ? 1 : 0;
}

void BM_Reload(benchmark::State &state)
{
    Reload(state, TKind::Current, true);
}
BENCHMARK(BM_Reload)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReloadAsReset(benchmark::State &state)
{
    Reload(state, TKind::Current, false);
}
BENCHMARK(BM_ReloadAsReset)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReloadValuesOnly(benchmark::State &state)
{
    Grid g;
    const std::unique_ptr<TMemTable> pages[1] = {Page(0, false)};
    Reloads(state, g, pages, true);
}
BENCHMARK(BM_ReloadValuesOnly)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OtherPage(benchmark::State &state)
{
    Grid g;
    int first = 1;
    for (auto _ : state) {
        state.PauseTiming();
        first += Rows;
        std::unique_ptr<TMemTable> page = Page(0, false, first);
        state.ResumeTiming();
        g.list.CopyFrom(*page);
        Grid::settle(state);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OtherPage)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ReloadRows(benchmark::State &state, bool churn, TKind kind = TKind::Current)
{
    const int rows = int(state.range(0));
    Grid g(rows, kind);
    const std::unique_ptr<TMemTable> pages[2] = {Page(0, true, 1, rows, churn, kind), Page(0, false, 1, rows, false, kind)};
    // Not timed: the first reloads after the copy grow the table's text once (as any table's
    // first changes do); a poll's reload is timed as it comes again and again.
    for (const auto &page : pages)
        g.list.MergeFrom(*page, g.key());
    Grid::settle();
    int i = 0;
    for (auto _ : state) {
        TMemTable &page = *pages[std::size_t(i) % 2];
        SetCountdowns(state, page, ++i);
        g.list.MergeFrom(page, g.key());
        if (state.range(1)) {
            Grid::settle();
        } else {
            state.PauseTiming();
            Grid::settle();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["focus kept"] = g.focusKept() ? 1 : 0;
}
void BM_ReloadRows(benchmark::State &state)
{
    ReloadRows(state, false);
}
BENCHMARK(BM_ReloadRows)
    ->ArgNames({"rows", "paint"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_ReloadRowsChurn(benchmark::State &state)
{
    ReloadRows(state, true);
}
BENCHMARK(BM_ReloadRowsChurn)
    ->ArgNames({"rows", "paint"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The third period's list.
void BM_ThirdReload(benchmark::State &state)
{
    Reload(state, TKind::Third, true);
}
BENCHMARK(BM_ThirdReload)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ThirdReloadAsReset(benchmark::State &state)
{
    Reload(state, TKind::Third, false);
}
BENCHMARK(BM_ThirdReloadAsReset)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ThirdReloadRows(benchmark::State &state)
{
    ReloadRows(state, false, TKind::Third);
}
BENCHMARK(BM_ThirdReloadRows)
    ->ArgNames({"rows", "paint"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A lot's goods in the third period's goods grid.
void BM_GoodsReload(benchmark::State &state)
{
    Reload(state, TKind::Goods, true);
}
BENCHMARK(BM_GoodsReload)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GoodsReloadAsReset(benchmark::State &state)
{
    Reload(state, TKind::Goods, false);
}
BENCHMARK(BM_GoodsReloadAsReset)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GoodsReloadRows(benchmark::State &state)
{
    ReloadRows(state, false, TKind::Goods);
}
BENCHMARK(BM_GoodsReloadRows)
    ->ArgNames({"rows", "paint"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
