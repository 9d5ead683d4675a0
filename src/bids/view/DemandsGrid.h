#pragma once

// The current period's bid list as the bids view shows it: the grid, its columns, row looks and
// widths. The view and the benchmark of the list's reload set it up with these.

#include "table/MemTableModel.h"

#include <functional>
#include <vector>

class QPainter;
class QPixmap;
class QStyleOptionViewItem;
struct TRowLook;
class QTableView;
class QWidget;

// The list's "Аналоги" cell: "Да" for 1, "Нет" for 0, else empty.
QString AnalogCellText(const TMemTable &ATable, int APos, int AField);

// A cell holding an amount of money: as MoneyText writes it; empty when null.
QString MoneyCell(const TMemTable &ATable, int APos, int AField);
// A number the server sent as text ("12142,86"), as money ("12 142,86"); any other text as it is.
QString MoneyTextCell(const TMemTable &ATable, int APos, int AField);
// The goods grids' prices per unit, which read as money (their editors start from the number).
bool IsGoodsPriceField(const QString &AField);

// The list's columns: status, analogs, lot, name, sort, delivery condition (by `deliveryText`),
// volume, unit, price, VAT, currency, cost and the countdown.
std::vector<TMemTableColumn> DemandsListColumns(TCellFormatter deliveryText);

// An empty list grid: whole-row single selection, rows of two lines (long names wrap, then end
// in "…" and show whole as the cell's hint), the list's colours and empty text, wrapped titles.
QTableView *NewDemandsGrid(QWidget *parent);

// Shows the list of `model` in a grid made by NewDemandsGrid: the list's columns (the delivery
// condition by `deliveryText`), the looks of own (by `ownTrader`), corrected and focused rows,
// the status pictures, and column widths that fill the grid. `hideSort`: the session has no sorts.
void BindDemandsGrid(QTableView *grid, TMemTableModel *model, std::function<int()> ownTrader,
                     TCellFormatter deliveryText, bool hideSort);

// The width of a grid made by NewDemandsGrid that shows the status, the lot and (with AName) the
// name whole.
int DemandsGridCompactWidth(const QTableView *grid, bool AName);

// The list's status picture of AImage (0 to 9): one distinct mark each; empty for others.
QPixmap StatusPixmap(int AImage);

// A row's look (own, corrected, focused) on the cell about to be painted: its background under
// it, its colours and face in the cell's option.
void PaintRowLook(QPainter *APainter, QStyleOptionViewItem &AOption, const TRowLook &ALook);

// Whether the grid keeps the pictures of its cells (it does): without, every cell is painted
// anew, as the style paints it.
void KeepDemandsGridPictures(QTableView *grid, bool keep);
