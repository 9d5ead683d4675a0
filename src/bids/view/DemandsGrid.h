#pragma once

// The current period's bid list as the bids view shows it: the grid, its columns, row looks and
// widths. The view and the benchmark of the list's reload set it up with these.

#include "table/MemTableModel.h"

#include <functional>

class QTableView;
class QWidget;

// The list's "Аналоги" cell: "Да" for 1, "Нет" for 0, else empty.
QString AnalogCellText(const TMemTable &ATable, int APos, int AField);

// An empty list grid: whole-row single selection, rows of two lines (long names wrap, then end
// in "…" and show whole as the cell's hint), the list's colours and empty text, wrapped titles.
QTableView *NewDemandsGrid(QWidget *parent);

// Shows the list of `model` in a grid made by NewDemandsGrid: the list's columns (the delivery
// condition by `deliveryText`), the looks of own (by `ownTrader`), corrected and focused rows,
// the status pictures, and column widths that fill the grid. `hideSort`: the session has no sorts.
void BindDemandsGrid(QTableView *grid, TMemTableModel *model, std::function<int()> ownTrader,
                     TCellFormatter deliveryText, bool hideSort);

// Whether the grid keeps the pictures of its cells (it does): without, every cell is painted
// anew, as the style paints it.
void KeepDemandsGridPictures(QTableView *grid, bool keep);
