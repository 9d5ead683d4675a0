#pragma once

// The third-period bids view's own widgets, shared by its frame (DemandsThirdPeriodFrame.cpp), its
// information panel (DemandsThirdPeriodInfoPanel.cpp) and the panel's actions
// (DemandsThirdPeriodPanelActions.cpp): the grids and their models (DemandsThirdPeriodGrids.cpp),
// the delegates and editors (DemandsThirdPeriodDelegates.cpp), and one row of the own-bid grid.

#include "bids/view/DemandsThirdPeriodFrame.h"
#include "bids/view/EditedOnce.h"
#include "bids/view/FittingGrid.h"
#include "bids/dialogs/TypedNumber.h"
#include "table/MemTableModel.h"

#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class TValueWidths;
class QScrollArea;
class QTableView;
class QToolButton;
class QWheelEvent;

namespace thirdview {

// A value of a read-only row: plain text, wrapped, selectable.
QLabel *ValueLabel(QWidget *parent, const QString &name);

// The price spin: its buttons and Up/Down step the lot's prices through the view, never the
// value itself; the wheel does nothing.
class TPriceSpin : public TTypedNumberSpin
{
public:
    TPriceSpin(std::function<void(int)> AStep, QWidget *parent);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override { return isEnabled() ? StepUpEnabled | StepDownEnabled : StepNone; }
    void wheelEvent(QWheelEvent *e) override;

private:
    std::function<void(int)> m_step;
};

// The look of the list's rows (own, corrected, focused) and the status marks.
class TThirdRowDelegate : public QStyledItemDelegate
{
public:
    TThirdRowDelegate(TMemTableModel *AModel, std::function<int()> AOwnTrader, QObject *parent)
        : QStyledItemDelegate(parent), m_model(AModel), m_ownTrader(std::move(AOwnTrader))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TMemTableModel *m_model;
    std::function<int()> m_ownTrader;
};

// Keeps the captions of a half of the bid's details on one line while the half has room for
// them and a value column of at least 260 px; a narrower half wraps them. One-line captions keep
// the rows low, so more of the details are in sight.
class TCaptionColumnFit : public QObject
{
public:
    TCaptionColumnFit(QScrollArea *AArea, QGridLayout *AGrid);
    bool eventFilter(QObject *, QEvent *AEvent) override;

private:
    void Fit();

    QScrollArea *m_area;
    QGridLayout *m_grid;
};

// A grid that shows an empty text while it has no rows. Its columns fill its width: each at
// least as wide as its title's longest word and its widest value (up to a limit), the stretch
// column takes what is left. When that does not fit, the text columns give up width down to
// their titles' longest words (their values end in "…"), the amounts down to their widest values
// and titles, and then, where the grid has an order
// for it, the columns of least use are set aside until the rest fit whole. Only what still
// does not fit scrolls sideways.
class TEmptyTextGrid : public TFittingGrid
{
public:
    TEmptyTextGrid(const QString &AEmptyText, QWidget *parent) : TFittingGrid(AEmptyText, parent) {}

    void SetStretchColumn(int AColumn);
    // Columns whose texts may give up width (whole in the cell's hint), and the order in which
    // columns are set aside on a narrow grid (none: they stay).
    void SetYielding(QSet<int> ATexts, std::vector<int> ASetAsideOrder = {});
    // The grid is at least as tall as its titles and this many rows.
    void SetRowsInSight(int ARows);
    // The grid is at least as tall as its titles and its rows, up to AMost of them (then it
    // scrolls), following its rows as they come and go.
    void SetRowsInSightUpTo(int AMost);
    // The least width that shows every column whole (as of the last fit).
    int LeastWidth() const { return m_leastWidth; }
    // The width that shows the status and the lot whole, with AName the name too.
    int CompactWidth(bool AName) const;
    // Rows may be drawn bold (the own, corrected and focused ones): values are measured so.
    void SetBoldRows(bool ABold);
    void FitColumns() override;

protected:
    QStyleOptionViewItem viewOptions() const;

private:
    // The face values are measured in.
    QFont ValueFont() const;

    int m_stretch = -1;
    TValueWidths *m_values = nullptr;
    bool m_boldRows = false;
    QSet<int> m_texts;
    std::vector<int> m_setAsideOrder;
    QHash<int, int> m_floors;
    int m_leastWidth = 0;
    int m_rowsInSight = 0;
    int m_rowsUpTo = 0;
};

// The goods of the lot: "Количество" and "Текущая цена" take typed numbers for an own bid.
class TGoodsModel : public TMemTableModel
{
public:
    using TMemTableModel::TMemTableModel;
    bool editable = false;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
};

class TGoodsDelegate : public QStyledItemDelegate
{
public:
    TGoodsDelegate(TMemTableModel *AModel, QWidget *AView) : QStyledItemDelegate(AView), m_model(AModel), m_view(AView) {}

    // A good's volume goes from 0 up to its own as delivered; a price from 0. What is typed stays
    // as typed; a text the cell can't take is refused with the reason (below), never cut to fit.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override;

protected:
    // Enter, Tab or leaving the cell with a text it can't take: told, and the editor stays.
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void Tell(const QString &AProblem) const;
    TMemTableModel *m_model;
    QWidget *m_view;
    mutable bool m_telling = false;
};

// A third-period grid; `editable`: its cells open editors (each written and closed once).
QTableView *MakeGrid(QWidget *parent, const char *name, const QString &emptyText, bool editable = false);

// The bid list of `AModel` in a grid made by MakeGrid: the current list's columns without the
// countdown (the delivery condition by `ADeliveryText`), the looks of own (by `AOwnTrader`),
// corrected and focused rows, the columns that give way beside the open panel, bold rows measured
// as such. `AHideSort`: the session has no sorts.
void BindListGrid(QTableView *AGrid, TMemTableModel *AModel, std::function<int()> AOwnTrader,
                  TCellFormatter ADeliveryText, bool AHideSort);

// The goods of a lot (`AModel`) in a grid made by MakeGrid with editors: their columns, the
// texts that give way, every good in sight up to five. `AHideSort`: the session has no sorts.
void BindGoodsGrid(QTableView *AGrid, TGoodsModel *AModel, bool AHideSort);

QString TableText(const TMemTable &t, const QString &field);

// The text of `displayField` in the row of `table` whose `keyField` holds `key`; empty when none.
QString LookupText(const TMemTable *table, const QString &keyField, const QVariant &key, const QString &displayField);

} // namespace thirdview

// One row of the own-bid grid: its caption, the value shown while it is read-only, the editor
// shown while it may be changed, and the ellipsis button of the rows that have one.
struct TDemandsThirdPeriodFrame::TRow
{
    QString name;
    QString field;
    QLabel *caption = nullptr;
    QLabel *value = nullptr;
    QWidget *editor = nullptr;
    QToolButton *button = nullptr;
    std::function<QString(const TMemTable &)> text; // the shown text; the field's own when empty
    bool visible = true;
    bool editable = false;
};
