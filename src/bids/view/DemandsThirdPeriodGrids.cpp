// The third-period bids view's grids, their models and the texts of their cells.
#include "bids/view/DemandsThirdPeriodParts.h"

#include "bids/dialogs/GoodsAnalogForm.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/DemandsThirdPeriodParts.h"
#include "bids/view/FittingGrid.h"
#include "bids/view/ValueWidths.h"
#include "bids/dialogs/TypedNumber.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace thirdview {

// A value of a read-only row: plain text, wrapped, selectable.
QLabel *ValueLabel(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name + QStringLiteral("Value"));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(40);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

void TEmptyTextGrid::SetStretchColumn(int AColumn)
{
    m_stretch = AColumn;
    if (model()) {
        // Every column but the stretch one is as wide as its widest value (a text's up to a
        // limit).
        QSet<int> measured;
        for (int c = 0; c < model()->columnCount(); ++c)
            if (c != m_stretch)
                measured.insert(c);
        if (m_values) {
            m_values->SetColumns(std::move(measured));
        } else {
            // A reload merged in place and new rows may bring wider values (another display
            // currency): the columns follow at once, when the change has been passed on whole;
            // the number of rows counts where the grid's height follows it.
            m_values = new TValueWidths(model(), std::move(measured), {}, ValueFont(), this);
            m_values->OnChanged = [this](const TValueWidths::TChange &AChange) {
                const bool rowsCount = AChange.rows != AChange.rowsBefore
                                       && (m_rowsUpTo > 0 || AChange.rows == 0 || AChange.rowsBefore == 0);
                if (AChange.reset || !AChange.widths.isEmpty() || rowsCount)
                    FitColumns();
            };
        }
    }
    FitColumns();
}

void TEmptyTextGrid::SetBoldRows(bool ABold)
{
    m_boldRows = ABold;
    FitColumns();
}

QFont TEmptyTextGrid::ValueFont() const
{
    QFont valueFont = font();
    valueFont.setBold(m_boldRows);
    return valueFont;
}

void TEmptyTextGrid::SetYielding(QSet<int> ATexts, std::vector<int> ASetAsideOrder)
{
    m_texts = std::move(ATexts);
    m_setAsideOrder = std::move(ASetAsideOrder);
    FitColumns();
}

void TEmptyTextGrid::SetRowsInSight(int ARows)
{
    m_rowsInSight = ARows;
    m_rowsUpTo = 0;
    FitColumns();
}

void TEmptyTextGrid::SetRowsInSightUpTo(int AMost)
{
    m_rowsUpTo = AMost;
    FitColumns();
}

int TEmptyTextGrid::CompactWidth(bool AName) const
{
    return m_floors.value(0) + m_floors.value(2) + (AName ? m_floors.value(m_stretch) : 0) + 2 * frameWidth()
           + verticalScrollBar()->sizeHint().width();
}

void TEmptyTextGrid::FitColumns()
{
    auto *h = dynamic_cast<TGridHeader *>(horizontalHeader());
    if (!h || !model() || m_stretch < 0 || !m_values)
        return;
    CountFit();
    RestoreSetAside();
    m_values->SetFont(ValueFont());
    const int avail = viewport()->width();
    // Per column what its cells ask: a delegate's button, and the widest value (capped).
    std::vector<int> cols, hints, values;
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (c == m_stretch || isColumnHidden(c))
            continue;
        int hint = 0;
        if (auto *d = itemDelegateForColumn(c))
            hint = d->sizeHint(viewOptions(), model()->index(0, c)).width();
        cols.push_back(c);
        hints.push_back(hint);
        values.push_back(m_values->Widest(c));
    }
    // A column's width with room to spare: its title's longest word (with margins), its
    // button, its widest value (a text's up to 120).
    const auto naturalOf = [&](std::size_t i, int title) {
        const int value = values[i] < 0 ? 0 : values[i] + 12;
        return std::max({title + 12, hints[i], m_texts.contains(cols[i]) ? std::min(120, value) : value});
    };
    // The least width: the title's longest word, and for an amount its widest value with
    // the cell's margins (a delegate's button as it asks). A text gives up width down to its
    // title's longest word; an amount stays whole.
    const auto floorOf = [&](std::size_t i, int title) {
        const int least = std::max({title, hints[i], values[i] < 0 ? 0 : values[i] + 8});
        return std::max(h->minimumSectionSize(), m_texts.contains(cols[i]) ? title : std::min(naturalOf(i, title), least));
    };
    const auto leastFor = [&](const QFont &ATitleFont) {
        int least = h->MinimumSectionWidth(m_stretch, ATitleFont) + 2 * frameWidth();
        for (std::size_t i = 0; i < cols.size(); ++i)
            least += floorOf(i, h->MinimumSectionWidth(cols[i], ATitleFont));
        return least;
    };
    // The width asked of the panel is the one with titles in the grid's own font; where the
    // panel can't give it, the titles of a grid that sets no columns aside take a smaller
    // one.
    m_leastWidth = leastFor(font());
    if (m_setAsideOrder.empty())
        h->FitTitleFont(font(), avail + 2 * frameWidth(), leastFor);
    std::vector<int> natural, floor;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const int title = h->MinimumSectionWidth(cols[i]);
        natural.push_back(naturalOf(i, title));
        floor.push_back(floorOf(i, title));
    }
    const int stretchFloor = h->MinimumSectionWidth(m_stretch);
    const int stretchWant = h->MinimumSectionWidth(m_stretch) + 12;
    m_floors.clear();
    for (std::size_t i = 0; i < cols.size(); ++i)
        m_floors.insert(cols[i], floor[i]);
    m_floors.insert(m_stretch, stretchFloor);
    const auto total = [](const std::vector<int> &w) { return std::accumulate(w.begin(), w.end(), 0); };
    std::vector<int> width = natural;
    for (;;) {
        width = natural;
        int over = total(width) + stretchWant - avail;
        // The texts give way first, then the amounts down to their values.
        for (const bool texts : {true, false})
            for (std::size_t i = 0; i < cols.size() && over > 0; ++i) {
                if (m_texts.contains(cols[i]) != texts)
                    continue;
                const int give = std::min(width[i] - floor[i], over);
                width[i] -= give;
                over -= give;
            }
        if (over <= stretchWant - stretchFloor)
            break;
        const auto next = std::find_if(m_setAsideOrder.begin(), m_setAsideOrder.end(),
                                       [&](int c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); });
        if (next == m_setAsideOrder.end())
            break;
        const std::size_t i = std::size_t(std::find(cols.begin(), cols.end(), *next) - cols.begin());
        SetAside(*next);
        cols.erase(cols.begin() + std::ptrdiff_t(i));
        natural.erase(natural.begin() + std::ptrdiff_t(i));
        floor.erase(floor.begin() + std::ptrdiff_t(i));
    }
    const int rest = avail - total(width);
    if (rest < stretchFloor && !m_setAsideOrder.empty() && !cols.empty()) {
        // Too narrow even for the stretch column's title: it is set aside too, the last
        // column taking what is left.
        SetAside(m_stretch);
        width.back() += std::max(0, rest);
    } else {
        h->resizeSection(m_stretch, std::max(stretchFloor, rest));
    }
    for (std::size_t i = 0; i < cols.size(); ++i)
        h->resizeSection(cols[i], width[i]);
    h->FitHeight();
    // A taller least height makes the splitter that holds the grid give it the room at once.
    const int rows = m_rowsUpTo > 0 ? std::clamp(model()->rowCount(), 1, m_rowsUpTo) : m_rowsInSight;
    if (rows > 0)
        setMinimumHeight(h->height() + rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth()
                         + (total(width) + stretchFloor > avail ? horizontalScrollBar()->sizeHint().height() : 0));
}

QStyleOptionViewItem TEmptyTextGrid::viewOptions() const
{
    QStyleOptionViewItem o;
    initViewItemOption(&o);
    return o;
}

Qt::ItemFlags TGoodsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = TMemTableModel::flags(index);
    const QString field = index.isValid() ? Columns().at(std::size_t(index.column())).fieldName : QString();
    if (editable && (field == QLatin1String("LotValue") || field == QLatin1String("CurPrice")))
        f |= Qt::ItemIsEditable;
    return f;
}

QTableView *MakeGrid(QWidget *parent, const char *name, const QString &emptyText, bool editable)
{
    TEmptyTextGrid *g = editable ? new TEditedOnce<TEmptyTextGrid>(emptyText, parent) : new TEmptyTextGrid(emptyText, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    g->setTextElideMode(Qt::ElideRight);
    g->verticalHeader()->hide();
    g->setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(212,212,212); background: rgb(212,212,212);"
                                    " alternate-background-color: silver; color: rgb(54,54,54); }"));
    auto *h = new TGridHeader(g);
    g->setHorizontalHeader(h);
    h->setSectionsMovable(false);
    return g;
}

void BindListGrid(QTableView *AGrid, TMemTableModel *AModel, std::function<int()> AOwnTrader,
                  TCellFormatter ADeliveryText, bool AHideSort)
{
    std::vector<TMemTableColumn> columns = DemandsListColumns(std::move(ADeliveryText));
    columns.pop_back();                          // the countdown
    columns[6].caption = QStringLiteral("Объем"); // this view's own title of the volume
    AModel->SetColumns(std::move(columns));
    AGrid->setModel(AModel);
    new TTableCursorLink(AGrid, AModel);
    AGrid->setItemDelegate(new TThirdRowDelegate(AModel, std::move(AOwnTrader), AGrid));
    auto *h = static_cast<TGridHeader *>(AGrid->horizontalHeader());
    h->SetWrappedSections({3, 5, 7, 8, 11});
    auto *list = static_cast<TEmptyTextGrid *>(AGrid);
    list->SetColumnShown(1, false); // "Аналоги": shown when analogs apply
    list->SetColumnShown(4, !AHideSort);
    // Beside the open panel the list keeps the status, the lot and the name: the unit, currency,
    // VAT, sort, analogs, volume, delivery, cost and price give way in that order.
    list->SetYielding({5}, {7, 10, 9, 4, 1, 6, 5, 11, 8});
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->SetStretchColumn(3);
    list->SetBoldRows(true);
}

void BindGoodsGrid(QTableView *AGrid, TGoodsModel *AModel, bool AHideSort)
{
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    AModel->SetColumns({
        {QStringLiteral("NumLot"), QStringLiteral("№"), {}, right},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование"), {}, {}, true},
        {QStringLiteral("Description"), QStringLiteral("Характеристика товара"), {}, {}, true},
        {QStringLiteral("Sort"), QStringLiteral("Сорт"), {}, {}},
        {QStringLiteral("LotValue"), QStringLiteral("Количество"), {}, right},
        {QStringLiteral("LotValueAlter"), QStringLiteral("Количество встречной заявки"), {}, right},
        {QStringLiteral("StartPrice1"), QStringLiteral("Цена начала торгов"), {}, right},
        {QStringLiteral("CurPrice"), QStringLiteral("Текущая цена (без НДС)"), MoneyCell, right},
        {QStringLiteral("CurPriceAlter"), QStringLiteral("Встречная цена (без НДС)"), MoneyCell, right},
        {QStringLiteral("SumAct"), QStringLiteral("Сумма НДС"), {}, right},
        {QStringLiteral("CostWithAct"), QStringLiteral("Стоимость (с учётом НДС)"), {}, right},
        {QStringLiteral("Destination"), QStringLiteral("Место назначения"), {}, {}, true},
    });
    AGrid->setModel(AModel);
    new TTableCursorLink(AGrid, AModel);
    AGrid->setItemDelegate(new TGoodsDelegate(AModel, AGrid));
    auto *gh = static_cast<TGridHeader *>(AGrid->horizontalHeader());
    gh->SetWrappedSections({1, 2, 4, 5, 6, 7, 8, 9, 10, 11});

    gh->FitHeight();
    AGrid->setColumnHidden(3, AHideSort);
    for (int c : {5, 8, 11})
        AGrid->setColumnHidden(c, true);
    auto *grid = static_cast<TEmptyTextGrid *>(AGrid);
    grid->SetStretchColumn(1);
    // The characteristic and the place of destination give way as the name does.
    grid->SetYielding({2, 11});
    // The goods stay in sight under the titles (and the sideways scroll bar, where one remains):
    // a combined lot's every good, up to five.
    grid->SetRowsInSightUpTo(5);
}

QString TableText(const TMemTable &t, const QString &field)
{
    if (!t.Active() || t.IsEmpty())
        return QString();
    const int f = t.FieldIndex(field);
    if (f < 0)
        return QString();
    const int pos = t.RecNo() - 1;
    return pos >= 0 ? DefaultCellText(t, pos, f) : QString();
}

// The text of `displayField` in the row of `table` whose `keyField` holds `key`; empty when none.
QString LookupText(const TMemTable *table, const QString &keyField, const QVariant &key, const QString &displayField)
{
    if (!table || !table->Active() || !key.isValid() || table->FieldIndex(displayField) < 0)
        return QString();
    const int at = table->Find(keyField, {key});
    return at >= 0 ? table->StringAt(at, table->FieldIndex(displayField)) : QString();
}

} // namespace thirdview
