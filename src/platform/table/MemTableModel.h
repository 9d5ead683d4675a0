#pragma once

// A grid model over a TMemTable: one row per record (in the table's index order), the chosen
// fields as columns. Qt::DisplayRole gives the formatted text (a column's formatter, or the client
// format), SortRole the typed value (int, double, QString, bool; invalid for null), so a sort
// proxy orders by value, not by text. The table's notifications pass through as they are: a reload
// is one reset (or, merged by key, the runs of rows inserted and removed, the rows moved and the
// changed cells of each run of rows), an edit one dataChanged over the cells of the fields it
// changed (the whole row when a changed field is not shown in a column of its own). ChangeAnnounced
// follows the last of a table's change's signals, so that a view acts once on a change passed on
// in many.

#include "table/MemTable.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>
#include <vector>

class QAbstractItemView;

// Text of a cell: the table, the record's position and the field's index.
using TCellFormatter = std::function<QString(const TMemTable &table, int position, int field)>;

struct TMemTableColumn
{
    QString fieldName;
    QString caption;            // header text; the field name when empty
    TCellFormatter formatter;   // DefaultCellText when empty
    Qt::Alignment alignment {}; // Qt::TextAlignmentRole when set
    bool wholeTextTip = false;  // Qt::ToolTipRole gives the whole text (long texts a grid may cut)
};

// The client format of a cell: integers as digits, reals in the shortest form with ",", dates
// "dd.MM.yyyy", date-times with "h:mm:ss", booleans "Да"/"Нет", null as "".
QString DefaultCellText(const TMemTable &table, int position, int field);

class TMemTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int SortRole = Qt::UserRole;

    explicit TMemTableModel(TMemTable *table, QObject *parent = nullptr);

    TMemTable *Table() const { return m_table; }
    // Replaces the columns (a reset). Field names are looked up again at every reset, so the
    // columns may be set before the table's fields exist; a column whose field the table (once it
    // has fields) lacks shows nothing and is warned about once.
    void SetColumns(std::vector<TMemTableColumn> columns);
    const std::vector<TMemTableColumn> &Columns() const { return m_columns; }
    int ColumnOfField(const QString &fieldName) const; // -1 when not shown

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The table's change has been passed on whole (TMemTable::ChangeAnnounced).
    void ChangeAnnounced();

private:
    void resolveFields();
    void fieldsChanged(int first, int last, const QList<int> &fields);

    QPointer<TMemTable> m_table;
    std::vector<TMemTableColumn> m_columns;
    std::vector<int> m_fieldOfColumn;
    int m_rowCount = 0; // rows announced to the views
    bool m_missingWarned = false;
};

// Keeps a view's current row and the table's current record together, as a grid bound to a data
// set does: the user's choice of row moves the table's cursor, and Locate/First/Next/... or a
// reload move the view's current row. Works through sort and filter proxies between the view and
// the model. Lives as long as the view (it is the view's child).
class TTableCursorLink : public QObject
{
    Q_OBJECT

public:
    TTableCursorLink(QAbstractItemView *view, TMemTableModel *model);

private:
    void tableCurrentChanged(int position);
    void viewCurrentChanged(const QModelIndex &current);
    QModelIndex toView(const QModelIndex &sourceIndex) const;
    QModelIndex toSource(const QModelIndex &viewIndex) const;

    QPointer<QAbstractItemView> m_view;
    QPointer<TMemTableModel> m_model;
    bool m_syncing = false;
};
