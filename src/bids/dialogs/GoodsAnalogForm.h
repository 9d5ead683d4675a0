#pragma once

// The goods-analog chooser: one modal list of goods that both bid views reuse. The caller sets
// the caption and the choose button, binds the list to a goods table of its data module and shows
// the form; the row the trader picks becomes that table's current record. OK comes only from the
// choose button; "Отмена" or closing the window gives Cancel.

#include <QDialog>
#include <QTableView>

class QPushButton;
class TMemTable;
class TMemTableModel;

// A read-only grid that says "<Нет данных>" while it has no rows.
class TGoodsGridView : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TForm1 : public QDialog
{
public:
    explicit TForm1(QWidget *AOwner = nullptr);
    ~TForm1() override;

    // The caller's goods table (its dsGoodAnalog or dsGoodOriginal); it must outlive the binding.
    // The grid's current row and the table's cursor move together.
    void SetDataSource(TMemTable *ATable);

    TGoodsGridView *GridGoodAnalogDBTableView1 = nullptr;
    QPushButton *cxBtnGoodAnalog = nullptr;
    QPushButton *cxBtnCancel = nullptr;

private:
    TMemTableModel *FModel = nullptr;
    QObject *FCursorLink = nullptr;
};

// The program's one chooser, created by the main block after the main window; nullptr before.
extern TForm1 *Form1;
