// The bids grids' columns as their lists change in place: the current and the third period's bid
// lists and the third period's goods grid, each set up as its view sets it up, and the panel's
// goods grid with the columns of its amounts. A change of the list (a
// merged reload, a post, edits announced as the table's controls come back) fits the columns at
// most once, from the texts it changed, and at once: amounts of another display currency are
// whole before anything is painted, and the columns narrow again when they go.

#include "bids/BidPeriod.h"
#include "bids/view/DemandInfoPanel.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsThirdPeriodParts.h"
#include "bids/view/FittingGrid.h"
#include "bids/workers/BidTables.h"
#include "core/kvrZTMisc.h"
#include "table/MemTableModel.h"

#include <QCoreApplication>
#include <QTableView>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// A model that counts the texts read from it.
template <class Base>
class TCounting : public Base
{
public:
    using Base::Base;
    mutable int reads = 0;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            ++reads;
        return Base::data(index, role);
    }
};

enum class TKind { List, ThirdList, ThirdGoods, Goods };

constexpr int kRows = 60;

// A page of the list (or a lot's goods), keyed by KeyOf: amounts in BYN, or with `rouble` those
// of every third row in roubles (seven digits before the comma, wider than any title); `gone` is
// left out, `added` (a key never seen before) comes after the row 12.
std::unique_ptr<TMemTable> Page(TKind kind, bool rouble, int gone = 0, int added = 0, int second = 0)
{
    auto t = std::make_unique<TMemTable>();
    const bool goods = kind == TKind::ThirdGoods || kind == TKind::Goods;
    const TBidPeriod period = kind == TKind::List || kind == TKind::Goods ? TBidPeriod::Current : TBidPeriod::Third;
    bidtables::Define(*t, goods ? bidtables::CombinedDemands(period) : bidtables::Demands(period));
    std::vector<int> keys;
    for (int k = 1; k <= kRows; ++k) {
        if (k != gone)
            keys.push_back(k);
        if (k == 12 && added)
            keys.push_back(added);
    }
    for (const int k : keys) {
        const double price = (rouble && k % 3 == 0 ? 1234567.0 : 412.0) + k % 7;
        t->Append();
        if (goods) {
            t->FieldByName("IdGood").SetAsInteger(k);
            t->FieldByName("NumLot").SetAsInteger(16);
            t->FieldByName("NameGood").SetAsString(QStringLiteral("Пшеница продовольственная %1 класс").arg(k % 4 + 1));
            t->FieldByName("Description").SetAsString(QStringLiteral("ГОСТ 9353-2016, урожай 2025 года"));
            t->FieldByName("Sort").SetAsString(QStringLiteral("%1 класс").arg(k % 4 + 1));
            t->FieldByName("LotValue").SetAsFloat(125);
            t->FieldByName("StartPrice1").SetAsString(FloatToStr(price));
            t->FieldByName("CurPrice").SetAsFloat(price);
            t->FieldByName("SumAct").SetAsString(FloatToStr(price * 25));
            t->FieldByName("CostWithAct").SetAsString(FloatToStr(price * 150));
            t->FieldByName("Destination").SetAsString(QStringLiteral("ст. Минск-Сортировочный"));
        } else {
            t->FieldByName("IdImage").SetAsInteger(k % 10);
            t->FieldByName("NumLot").SetAsInteger(k);
            t->FieldByName("IdDemand").SetAsInteger(900 + k);
            t->FieldByName("NameGood").SetAsString(QStringLiteral("Пшеница продовольственная %1 класс").arg(k % 4 + 1));
            t->FieldByName("Sort").SetAsString(QStringLiteral("%1 класс").arg(k % 4 + 1));
            // Own, corrected and plain rows: the bold ones are measured as such.
            t->FieldByName("PrCorrect").SetAsInteger(k % 5 == 0);
            t->FieldByName("IdTrader").SetAsInteger(k % 3 == 0 ? 1001 : 1002);
            t->FieldByName("IdUslPost").SetAsString(QStringLiteral("FCA"));
            t->FieldByName("DeliveryCondition").SetAsString(QStringLiteral("франко-вагон ст. отправления"));
            t->FieldByName("LotValue").SetAsFloat(125);
            t->FieldByName("EdIzm").SetAsString(QStringLiteral("т"));
            t->FieldByName("Valuta").SetAsString(rouble ? QStringLiteral("RUB") : QStringLiteral("BYN"));
            t->FieldByName("GoodPrice").SetAsString(FloatToStr(price));
            t->FieldByName("PriceWithAct").SetAsString(FloatToStr(price * 1.2));
            t->FieldByName("Cost").SetAsFloat(price * 150);
            if (period == TBidPeriod::Current)
                t->FieldByName("Time").SetAsString(QStringLiteral("1/0:%1:%2").arg(k % 60, 2, 10, QLatin1Char('0'))
                                                       .arg(second % 60, 2, 10, QLatin1Char('0')));
        }
        t->Post();
    }
    return t;
}

QString KeyOf(TKind kind)
{
    return kind == TKind::ThirdGoods || kind == TKind::Goods ? QStringLiteral("IdGood") : QStringLiteral("NumLot");
}

// A grid over the list as its view shows it, at the list's size in a 1280x1024 window.
struct TBound
{
    TMemTable list;
    std::unique_ptr<TMemTableModel> model;
    const int *reads = nullptr; // texts read from the model; none counted for the panel's goods
    std::unique_ptr<QTableView> view;
    std::function<int()> fits;
    bool bold = true;         // rows may be bold: values fit in the bold face
    std::vector<int> amounts; // the columns of amounts, never cut
};

std::unique_ptr<TBound> Bind(TKind kind)
{
    auto b = std::make_unique<TBound>();
    b->list.CopyFrom(*Page(kind, false));
    const auto delivery = [](const TMemTable &t, int pos, int) {
        return t.StringAt(pos, t.FieldIndex(QStringLiteral("IdUslPost"))) + QLatin1Char(' ') +
               t.StringAt(pos, t.FieldIndex(QStringLiteral("DeliveryCondition")));
    };
    const auto fitsOf = [](QTableView *v) { return [v] { return dynamic_cast<TFittingGrid *>(v)->Fits(); }; };
    switch (kind) {
    case TKind::List: {
        auto *model = new TCounting<TMemTableModel>(&b->list);
        b->model.reset(model);
        b->reads = &model->reads;
        b->view.reset(NewDemandsGrid(nullptr));
        BindDemandsGrid(b->view.get(), model, [] { return 1001; }, delivery, false);
        b->fits = fitsOf(b->view.get());
        b->amounts = {2, 6, 8, 9, 11};
        break;
    }
    case TKind::ThirdList: {
        auto *model = new TCounting<TMemTableModel>(&b->list);
        b->model.reset(model);
        b->reads = &model->reads;
        b->view.reset(thirdview::MakeGrid(nullptr, "GridDemandsThird", QStringLiteral("<Нет данных для отображения>")));
        thirdview::BindListGrid(b->view.get(), model, [] { return 1001; }, delivery, false);
        b->fits = fitsOf(b->view.get());
        b->amounts = {2, 6, 8, 9, 11};
        break;
    }
    case TKind::ThirdGoods: {
        auto *model = new TCounting<thirdview::TGoodsModel>(&b->list);
        b->model.reset(model);
        b->reads = &model->reads;
        b->view.reset(thirdview::MakeGrid(nullptr, "GridCombinedDemandsThird", QStringLiteral("<Нет данных>"), true));
        thirdview::BindGoodsGrid(b->view.get(), model, false);
        b->fits = fitsOf(b->view.get());
        b->bold = false;
        b->amounts = {0, 4, 6, 7, 9, 10};
        break;
    }
    case TKind::Goods: {
        auto *grid = new TGoodsGrid(nullptr);
        b->view.reset(grid);
        grid->SetTable(&b->list, {{QStringLiteral("NumLot"), QStringLiteral("№")},
                                  {QStringLiteral("NameGood"), QStringLiteral("Наименование")},
                                  {QStringLiteral("LotValue"), QStringLiteral("Количество")},
                                  {QStringLiteral("StartPrice1"), QStringLiteral("Цена начала торгов")},
                                  {QStringLiteral("CurPrice"), QStringLiteral("Текущая цена (без НДС)")},
                                  {QStringLiteral("SumAct"), QStringLiteral("Сумма НДС")},
                                  {QStringLiteral("CostWithAct"), QStringLiteral("Стоимость (с учётом НДС)")}});
        b->fits = [grid] { return grid->Fits(); };
        b->bold = false;
        b->amounts = {0, 2, 3, 4, 5, 6};
        break;
    }
    }
    b->view->resize(1256, 640);
    b->view->show();
    QCoreApplication::processEvents();
    return b;
}

// The cells of the amounts wider than their columns, drawn on one line in the face their rows may
// take (the bold one of the own, corrected and focused rows); columns set aside are not looked at.
QStringList Cut(const TBound &b)
{
    QStringList out;
    QStyleOptionViewItem option;
    option.initFrom(b.view.get());
    option.font = b.view->font();
    option.font.setBold(b.bold);
    for (const int column : b.amounts) {
        if (b.view->isColumnHidden(column))
            continue;
        for (int row = 0; row < b.view->model()->rowCount(); ++row) {
            const QModelIndex index = b.view->model()->index(row, column);
            const int needed = b.view->itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (needed > b.view->columnWidth(column))
                out << QStringLiteral("\"%1\" in column %2 needs %3, has %4")
                           .arg(index.data().toString())
                           .arg(column)
                           .arg(needed)
                           .arg(b.view->columnWidth(column));
        }
    }
    return out;
}

std::vector<int> Widths(const TBound &b)
{
    std::vector<int> out;
    for (const int column : b.amounts)
        out.push_back(b.view->columnWidth(column));
    return out;
}

// Every third row's amounts in roubles, edited one by one with the controls disabled (as the
// panel computes a lot's goods): the grid hears each row's change when they come back.
void EditInPlace(TMemTable &list, TKind kind, double factor)
{
    const bool goods = kind == TKind::ThirdGoods || kind == TKind::Goods;
    TControlsDisabled quiet(list);
    for (int row = 0; row < list.RecordCount(); row += 3) {
        list.SetRecNo(row + 1);
        list.Edit();
        if (goods) {
            list.FieldByName("CurPrice").SetAsFloat(list.FieldByName("CurPrice").AsFloat() * factor);
            list.FieldByName("CostWithAct").SetAsString(FloatToStr(list.FieldByName("CurPrice").AsFloat() * 150));
        } else {
            list.FieldByName("Cost").SetAsFloat(list.FieldByName("Cost").AsFloat() * factor);
        }
        list.Post();
    }
}

struct TGridCase
{
    const char *name;
    TKind kind;
};

const TGridCase kGrids[] = {
    {"the current period's list", TKind::List},
    {"the third period's list", TKind::ThirdList},
    {"the third period's goods", TKind::ThirdGoods},
    {"the panel's goods", TKind::Goods},
};

// A reload that changes twenty rows of sixty (each a run of its own), takes a row away and brings
// a new one fits the columns once, reading only what it changed, and the amounts in roubles are
// whole at once; the reload back narrows them to what they were. A reload that changes no widths
// fits nothing.
TEST(BidGrids, AReloadFitsTheColumnsOnceFromTheTextsItChanged)
{
    for (const TGridCase &c : kGrids) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TBound> b = Bind(c.kind);
        ASSERT_TRUE(Cut(*b).isEmpty()) << Cut(*b).join(u'\n').toStdString();
        const std::vector<int> byn = Widths(*b);
        const int columns = b->view->model()->columnCount();
        const auto reload = [&](const char *what, std::unique_ptr<TMemTable> page, int changedRows, int fitsWanted) {
            SCOPED_TRACE(what);
            const int fits = b->fits();
            const int reads = b->reads ? *b->reads : 0;
            ASSERT_TRUE(b->list.MergeFrom(*page, KeyOf(c.kind)));
            EXPECT_EQ(b->fits() - fits, fitsWanted);
            // The changed rows' texts, and those the one fit reads (a cell's own need, a
            // column's button): never every row's.
            if (b->reads) {
                EXPECT_LE(*b->reads - reads, (changedRows + 4) * columns);
            }
            // Whole before anything is painted.
            const QStringList cut = Cut(*b);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
            QCoreApplication::processEvents();
        };
        // Twenty rows in roubles, the 5th row gone, a new one after the 12th.
        reload("in roubles", Page(c.kind, true, 5, 1000), 22, 1);
        EXPECT_NE(Widths(*b), byn);
        reload("the same again", Page(c.kind, true, 5, 1000, 1), kRows, 0);
        reload("back in roubles' stead", Page(c.kind, false), 22, 1);
        EXPECT_EQ(Widths(*b), byn);
    }
}

// Edits of many rows announced together as the table's controls come back, and a post of one
// row, fit the columns at most once each.
TEST(BidGrids, EditsInPlaceFitTheColumnsOnce)
{
    for (const TGridCase &c : kGrids) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TBound> b = Bind(c.kind);
        const std::vector<int> byn = Widths(*b);
        int fits = b->fits();
        EditInPlace(b->list, c.kind, 3000);
        EXPECT_EQ(b->fits() - fits, 1);
        EXPECT_TRUE(Cut(*b).isEmpty()) << Cut(*b).join(u'\n').toStdString();
        EXPECT_NE(Widths(*b), byn);
        QCoreApplication::processEvents();
        fits = b->fits();
        EditInPlace(b->list, c.kind, 1.0 / 3000);
        EXPECT_EQ(b->fits() - fits, 1);
        EXPECT_EQ(Widths(*b), byn);
        // One row's post.
        fits = b->fits();
        b->list.SetRecNo(7);
        b->list.Edit();
        b->list.FieldByName("LotValue").SetAsFloat(1250000.5);
        b->list.Post();
        EXPECT_EQ(b->fits() - fits, 1);
        EXPECT_TRUE(Cut(*b).isEmpty()) << Cut(*b).join(u'\n').toStdString();
    }
}

} // namespace
