#pragma once

// The widest text of chosen columns of a grid's model, kept as the model changes rather than read
// again: a reset measures every row once, a change only what it brings (the rows it inserts, the
// cells whose values it changes), and rows removed or moved take their widths along. The bids
// grids fit their columns from these once per change of their model: when a change has been passed
// on whole (a merged reload's runs of rows, a post, what a table announces as its controls come
// back: TMemTableModel::ChangeAnnounced; every signal of another model is a change of its own) and
// it changed the widest text of a column or the number of rows, OnChanged is called once.

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QModelIndex;

class TValueWidths : public QObject
{
public:
    // What a change of the model changed, as OnChanged is told it.
    struct TChange
    {
        bool reset = false;    // the model was reset: everything may differ
        QSet<int> widths;      // the columns whose widest text is another width
        int rowsBefore = 0;    // the rows before the change and after it
        int rows = 0;
    };

    // AColumns: the model's columns measured; AQuiet: those of them whose texts change often and
    // never alone call for a refit (a running countdown): their changed cells are measured when
    // the widest is next read. Texts are measured in AFont.
    TValueWidths(QAbstractItemModel *AModel, QSet<int> AColumns, QSet<int> AQuiet, const QFont &AFont, QObject *AParent);

    // Another face (the rows' bold one, the grid's new font): every row is measured again. Called
    // from a fit, so it calls no OnChanged.
    void SetFont(const QFont &AFont);
    // Other columns measured: every row is measured again, no OnChanged.
    void SetColumns(QSet<int> AColumns, QSet<int> AQuiet = {});

    // The width of the widest text of a measured column, in pixels; -1 when the model has no rows
    // or the column is not measured.
    int Widest(int AColumn) const;
    // A row holding that text; -1 when none.
    int WidestRow(int AColumn) const;

    std::function<void(const TChange &)> OnChanged;

private:
    struct TColumn
    {
        int column = -1;
        bool quiet = false;
        int widest = -1;
        int widestRow = -1;
        bool rescan = false;     // the widest may be gone: found again from the rows' widths
        bool unmeasured = false; // a quiet column's cells wait to be measured
        int reported = -1;       // the widest as OnChanged last saw it
    };

    void Rebuild();
    void Reset();
    void Inserted(int AFirst, int ALast);
    void Removed(int AFirst, int ALast);
    void Moved(int AStart, int AEnd, int ADestination);
    void DataChanged(const QModelIndex &ATopLeft, const QModelIndex &ABottomRight, const QList<int> &ARoles);
    void Changed();
    void ChangeEnded();
    int Measure(int ARow, int AColumn) const;
    TColumn *ColumnOf(int AColumn);
    const TColumn *ColumnOf(int AColumn) const;
    void Settle(TColumn &AColumn) const;

    // The rows' widths, row by row (one per measured column), with a gap where the last change
    // inserted or removed rows: a merged reload's runs come in order, so that each run moves only
    // the rows between it and the one before.
    int *Row(int ARow) const;
    void MoveGapTo(int ARow);
    void InsertRows(int ARow, int ACount);
    void RemoveRows(int ARow, int ACount);

    QPointer<QAbstractItemModel> m_model;
    QSet<int> m_measured;
    QSet<int> m_quiet;
    QFont m_font;
    std::optional<QFontMetrics> m_metrics;
    mutable QHash<QString, int> m_known; // widths of texts measured in this face
    mutable std::vector<TColumn> m_columns;
    mutable std::vector<int> m_widths;
    int m_stride = 0;
    int m_rows = 0;
    int m_gapAt = 0;
    int m_gapRows = 0;
    // A change being passed on: whether it changed anything, and the rows it began with.
    bool m_batched = false;
    bool m_pending = false;
    int m_rowsBefore = 0;
};
