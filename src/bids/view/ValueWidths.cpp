/*
 * Tracks, for each measured column, every row's text width and the widest of them, so grids can
 * refit columns without measuring the whole model again. The model's signals feed Inserted,
 * Removed, Moved and DataChanged, which update a gap buffer of per-row widths and mark a change as
 * pending. For plain models, Changed ends the change at once; for a TMemTableModel, the change
 * ends on ChangeAnnounced. ChangeEnded then settles stale columns and calls OnChanged once,
 * provided a reported widest or the row count moved. Measured widths of repeated texts are cached
 * per font.
 */
#include "bids/view/ValueWidths.h"

#include "table/MemTableModel.h"

#include <QAbstractItemModel>

#include <algorithm>
#include <cstring>

namespace {

// A quiet column's cell changed and not measured since.
constexpr int kUnmeasured = -2;
// The texts whose widths are remembered (the units, currencies, sorts and amounts a page repeats)
// before the memory starts again.
constexpr qsizetype kKnownTexts = 4096;

} // namespace

TValueWidths::TValueWidths(QAbstractItemModel *AModel, QSet<int> AColumns, QSet<int> AQuiet, const QFont &AFont,
                           QObject *AParent)
    : QObject(AParent), m_model(AModel), m_measured(std::move(AColumns)), m_quiet(std::move(AQuiet)), m_font(AFont),
      m_metrics(std::in_place, AFont)
{
    Q_ASSERT(AModel);
    // Signals from a TMemTableModel accumulate into one change that ends at ChangeAnnounced. With
    // any other model, each signal ends its own change.
    m_batched = qobject_cast<TMemTableModel *>(AModel) != nullptr;
    // Resets, layout changes and column changes invalidate row positions or the set of measured
    // columns. They rebuild everything and report a reset.
    connect(AModel, &QAbstractItemModel::modelReset, this, &TValueWidths::Reset);
    connect(AModel, &QAbstractItemModel::layoutChanged, this, &TValueWidths::Reset);
    connect(AModel, &QAbstractItemModel::columnsInserted, this, &TValueWidths::Reset);
    connect(AModel, &QAbstractItemModel::columnsRemoved, this, &TValueWidths::Reset);
    connect(AModel, &QAbstractItemModel::columnsMoved, this, &TValueWidths::Reset);
    connect(AModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        // Child rows are ignored; widths cover top-level rows.
        if (!parent.isValid())
            Inserted(first, last);
    });
    connect(AModel, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid())
            Removed(first, last);
    });
    connect(AModel, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &parent, int start, int end, const QModelIndex &destination, int row) {
        if (!parent.isValid() && !destination.isValid())
            Moved(start, end, row);
    });
    connect(AModel, &QAbstractItemModel::dataChanged, this, &TValueWidths::DataChanged);
    if (auto *table = qobject_cast<TMemTableModel *>(AModel))
        connect(table, &TMemTableModel::ChangeAnnounced, this, &TValueWidths::ChangeEnded);
    Rebuild();
}

void TValueWidths::SetFont(const QFont &AFont)
{
    // The same font keeps the cache and the stored widths. A new face invalidates every cached
    // width, so everything is measured again.
    if (AFont == m_font)
        return;
    m_font = AFont;
    m_metrics.emplace(AFont);
    m_known.clear();
    Rebuild();
}

void TValueWidths::SetColumns(QSet<int> AColumns, QSet<int> AQuiet)
{
    m_measured = std::move(AColumns);
    m_quiet = std::move(AQuiet);
    Rebuild();
}

int TValueWidths::Widest(int AColumn) const
{
    const TColumn *c = ColumnOf(AColumn);
    // An empty model or an unmeasured column returns -1 without settling, so no scan runs.
    if (!c || m_rows == 0)
        return -1;
    // Settle may rescan and fill in quiet cells; the fields it writes are mutable parts of this
    // read.
    Settle(const_cast<TColumn &>(*c));
    return c->widest;
}

int TValueWidths::WidestRow(int AColumn) const
{
    const TColumn *c = ColumnOf(AColumn);
    if (!c || m_rows == 0)
        return -1;
    Settle(const_cast<TColumn &>(*c));
    return c->widestRow;
}

TValueWidths::TColumn *TValueWidths::ColumnOf(int AColumn)
{
    for (TColumn &c : m_columns)
        if (c.column == AColumn)
            return &c;
    return nullptr;
}

const TValueWidths::TColumn *TValueWidths::ColumnOf(int AColumn) const
{
    return const_cast<TValueWidths *>(this)->ColumnOf(AColumn);
}

int TValueWidths::Measure(int ARow, int AColumn) const
{
    const QString text = m_model->index(ARow, AColumn).data(Qt::DisplayRole).toString();
    // Empty text counts as 0 and never reaches the cache or the font metrics.
    if (text.isEmpty())
        return 0;
    if (const auto known = m_known.constFind(text); known != m_known.cend())
        return *known;
    const int width = m_metrics->horizontalAdvance(text);
    // When the cache reaches its limit it is dropped whole rather than trimmed, which keeps its
    // size bounded.
    if (m_known.size() >= kKnownTexts)
        m_known.clear();
    m_known.insert(text, width);
    return width;
}

// ---- the rows' widths

int *TValueWidths::Row(int ARow) const
{
    // Rows before the gap sit in place, and rows at or after it are shifted past the gap's empty
    // slots. Example: with the gap at row 5, 3 gap rows and a stride of 2, row 6 starts at int
    // (6+3)*2 = 18.
    return m_widths.data() + std::size_t(ARow < m_gapAt ? ARow : ARow + m_gapRows) * std::size_t(m_stride);
}

void TValueWidths::MoveGapTo(int ARow)
{
    const std::size_t stride = std::size_t(m_stride);
    // Moving the gap down shifts rows ARow to gapAt-1 up past it. Moving it up slides the rows
    // between the gap and ARow down into it. Row order is kept, and memmove is used because the
    // ranges overlap.
    if (ARow < m_gapAt)
        std::memmove(m_widths.data() + std::size_t(ARow + m_gapRows) * stride, m_widths.data() + std::size_t(ARow) * stride,
                     std::size_t(m_gapAt - ARow) * stride * sizeof(int));
    else if (ARow > m_gapAt)
        std::memmove(m_widths.data() + std::size_t(m_gapAt) * stride,
                     m_widths.data() + std::size_t(m_gapAt + m_gapRows) * stride,
                     std::size_t(ARow - m_gapAt) * stride * sizeof(int));
    m_gapAt = ARow;
}

void TValueWidths::InsertRows(int ARow, int ACount)
{
    if (m_gapRows < ACount) {
        // Room for these rows and for more to come, the rows after them moved once.
        const int gap = ACount + std::max(16, m_rows / 8);
        const std::size_t stride = std::size_t(m_stride);
        std::vector<int> grown(std::size_t(m_rows + gap) * stride);
        const auto copy = [&](int from, int to, int *into) {
            for (int r = from; r < to;) {
                // The rows up to the gap, or after it, lie together.
                const int end = r < m_gapAt ? std::min(to, m_gapAt) : to;
                std::memcpy(into, Row(r), std::size_t(end - r) * stride * sizeof(int));
                into += std::size_t(end - r) * stride;
                r = end;
            }
        };
        // Copying through Row skips the old gap. Rows before ARow go to the front and the rest go
        // after the new gap, which therefore starts at ARow.
        copy(0, ARow, grown.data());
        copy(ARow, m_rows, grown.data() + std::size_t(ARow + gap) * stride);
        m_widths.swap(grown);
        m_gapAt = ARow;
        m_gapRows = gap;
    } else {
        MoveGapTo(ARow);
    }
    // The inserted rows take the gap's first ACount slots. Those slots may hold old values, so
    // callers must write every width.
    m_gapAt += ACount;
    m_gapRows -= ACount;
    m_rows += ACount;
}

void TValueWidths::RemoveRows(int ARow, int ACount)
{
    // Removing rows moves the gap to ARow, then widens it over the removed rows; their widths are
    // simply dropped.
    MoveGapTo(ARow);
    m_gapRows += ACount;
    m_rows -= ACount;
}

// ---- the model's changes

void TValueWidths::Rebuild()
{
    // Columns follow the model's order. A column's index in m_columns is its offset within each
    // row's stride.
    m_columns.clear();
    const int columns = m_model ? m_model->columnCount() : 0;
    for (int c = 0; c < columns; ++c)
        if (m_measured.contains(c))
            m_columns.push_back({c, m_quiet.contains(c)});
    m_stride = int(m_columns.size());
    m_rows = m_model ? m_model->rowCount() : 0;
    m_gapAt = m_rows;
    m_gapRows = 0;
    // Every cell is measured here, including those of quiet columns. reported starts equal to
    // widest, so later changes report only what moves.
    m_widths.assign(std::size_t(m_rows) * std::size_t(m_stride), 0);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        TColumn &c = m_columns[i];
        for (int r = 0; r < m_rows; ++r) {
            const int width = Measure(r, c.column);
            Row(r)[i] = width;
            if (width > c.widest) {
                c.widest = width;
                c.widestRow = r;
            }
        }
        c.reported = c.widest;
    }
    // A rebuild discards any change in progress, including after an invalid range has forced a
    // Reset.
    m_pending = false;
}

void TValueWidths::Reset()
{
    // A reset reports every measured column and the row counts on both sides of it, even when
    // nothing differs.
    const int before = m_rows;
    Rebuild();
    if (!OnChanged)
        return;
    TChange change;
    change.reset = true;
    for (const TColumn &c : m_columns)
        change.widths.insert(c.column);
    change.rowsBefore = before;
    change.rows = m_rows;
    OnChanged(change);
}

void TValueWidths::Changed()
{
    if (!m_batched)
        ChangeEnded();
}

void TValueWidths::Inserted(int AFirst, int ALast)
{
    // The first signal of a change records the row count it began with. Later signals of the same
    // change keep that count.
    if (!m_pending) {
        m_pending = true;
        m_rowsBefore = m_rows;
    }
    const int count = ALast - AFirst + 1;
    // A range outside the stored rows, or an empty range, falls back to a full rebuild.
    if (AFirst < 0 || AFirst > m_rows || count <= 0)
        return Reset();
    InsertRows(AFirst, count);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        TColumn &c = m_columns[i];
        // Rows at or after the insertion point move down, and so does the recorded widest row.
        if (c.widestRow >= AFirst)
            c.widestRow += count;
        for (int r = AFirst; r <= ALast; ++r) {
            // Quiet cells are marked instead of measured; Settle measures them when the widest is
            // next read.
            if (c.quiet) {
                Row(r)[i] = kUnmeasured;
                c.unmeasured = true;
                continue;
            }
            const int width = Measure(r, c.column);
            Row(r)[i] = width;
            if (width > c.widest) {
                c.widest = width;
                c.widestRow = r;
            }
        }
    }
    Changed();
}

void TValueWidths::Removed(int AFirst, int ALast)
{
    if (!m_pending) {
        m_pending = true;
        m_rowsBefore = m_rows;
    }
    const int count = ALast - AFirst + 1;
    if (AFirst < 0 || ALast >= m_rows || count <= 0)
        return Reset();
    for (TColumn &c : m_columns) {
        // A widest row below the removed range moves up. A widest row inside the range is gone, so
        // that column is rescanned.
        if (c.widestRow > ALast)
            c.widestRow -= count;
        else if (c.widestRow >= AFirst)
            c.rescan = true; // the widest text may be gone
    }
    RemoveRows(AFirst, count);
    Changed();
}

void TValueWidths::Moved(int AStart, int AEnd, int ADestination)
{
    if (!m_pending) {
        m_pending = true;
        m_rowsBefore = m_rows;
    }
    const int count = AEnd - AStart + 1;
    if (AStart < 0 || AEnd >= m_rows || count <= 0 || ADestination < 0 || ADestination > m_rows)
        return Reset();
    // The destination counts the rows before the move.
    const int first = ADestination > AEnd ? ADestination - count : ADestination;
    // The moving widths are saved, the block is removed, its slots are reopened at first, and the
    // saved widths are written back there.
    std::vector<int> moving(std::size_t(count) * std::size_t(m_stride));
    for (int r = 0; r < count; ++r)
        std::copy_n(Row(AStart + r), m_stride, moving.data() + std::size_t(r) * std::size_t(m_stride));
    RemoveRows(AStart, count);
    InsertRows(first, count);
    for (int r = 0; r < count; ++r)
        std::copy_n(moving.data() + std::size_t(r) * std::size_t(m_stride), m_stride, Row(first + r));
    // A widest row inside the block follows it. Any other widest row shifts up past the removed
    // block, then down past the reinserted one. Example: moving rows 2-3 to 4-5, row 5 becomes 3
    // and stays there, since 3 is before 4.
    for (TColumn &c : m_columns) {
        if (c.widestRow < 0)
            continue;
        if (c.widestRow >= AStart && c.widestRow <= AEnd) {
            c.widestRow = first + c.widestRow - AStart;
            continue;
        }
        if (c.widestRow > AEnd)
            c.widestRow -= count;
        if (c.widestRow >= first)
            c.widestRow += count;
    }
    Changed();
}

void TValueWidths::DataChanged(const QModelIndex &ATopLeft, const QModelIndex &ABottomRight, const QList<int> &ARoles)
{
    // An empty role list means every role. Otherwise, a change that leaves out the display role
    // cannot change any text.
    if (!ARoles.isEmpty() && !ARoles.contains(Qt::DisplayRole))
        return;
    if (ATopLeft.parent().isValid())
        return;
    const int first = std::max(0, ATopLeft.row());
    const int last = std::min(m_rows - 1, ABottomRight.row());
    bool any = false;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        TColumn &c = m_columns[i];
        if (c.column < ATopLeft.column() || c.column > ABottomRight.column())
            continue;
        // A change becomes pending only when a measured column and at least one stored row are
        // touched.
        if (!any && first <= last && !m_pending) {
            m_pending = true;
            m_rowsBefore = m_rows;
        }
        any = true;
        for (int r = first; r <= last; ++r) {
            int &stored = Row(r)[i];
            if (c.quiet) {
                // Measured when the widest is next read.
                if (r == c.widestRow)
                    c.rescan = true;
                stored = kUnmeasured;
                c.unmeasured = true;
                continue;
            }
            const int width = Measure(r, c.column);
            // An unchanged width leaves both the widest and the pending flags as they are.
            if (width == stored)
                continue;
            if (width > c.widest) {
                c.widest = width;
                c.widestRow = r;
            } else if (r == c.widestRow) {
                c.rescan = true; // it narrowed: another row may now be the widest
            }
            stored = width;
        }
    }
    if (any && first <= last)
        Changed();
}

void TValueWidths::Settle(TColumn &AColumn) const
{
    if (!AColumn.rescan && !AColumn.unmeasured)
        return;
    // The column's index is recovered from its address within m_columns.
    const std::size_t i = std::size_t(&AColumn - m_columns.data());
    // Every row is scanned and any waiting cells are measured. With no rows, widest and widestRow
    // stay at -1.
    int widest = -1;
    int widestRow = -1;
    for (int r = 0; r < m_rows; ++r) {
        int &width = Row(r)[i];
        if (width == kUnmeasured)
            width = Measure(r, AColumn.column);
        if (width > widest) {
            widest = width;
            widestRow = r;
        }
    }
    AColumn.widest = widest;
    AColumn.widestRow = widestRow;
    AColumn.rescan = false;
    AColumn.unmeasured = false;
}

void TValueWidths::ChangeEnded()
{
    if (!m_pending)
        return;
    m_pending = false;
    TChange change;
    change.rowsBefore = m_rowsBefore;
    change.rows = m_rows;
    for (TColumn &c : m_columns) {
        // Quiet columns are neither settled nor reported here, so their changes alone never call
        // OnChanged.
        if (c.quiet)
            continue;
        Settle(c);
        if (c.widest != c.reported) {
            change.widths.insert(c.column);
            c.reported = c.widest;
        }
    }
    // The row count compares the start of the change with its end. Inserting rows and removing as
    // many again, with no width moved, reports nothing.
    if (OnChanged && (!change.widths.isEmpty() || change.rows != change.rowsBefore))
        OnChanged(change);
}
