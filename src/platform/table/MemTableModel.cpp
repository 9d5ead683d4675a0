/*
 * Adapts a TMemTable to Qt's item-model interface and keeps a view's current row in step with the
 * table's cursor. TMemTableModel turns the table's reset, insert, remove, move and change signals
 * into the matching begin/end calls and dataChanged, and counts in m_rowCount the rows the views
 * have been told of. data() formats cells through a column's formatter or DefaultCellText and
 * gives the typed value for SortRole. Columns are matched to field indexes again by resolveFields
 * at each reset. TTableCursorLink maps indexes through the proxies between view and model both
 * ways, and its m_syncing flag stops a move it makes on one side from being echoed back.
 */
#include "table/MemTableModel.h"

#include "ui/SlotGuard.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QItemSelectionModel>

QString DefaultCellText(const TMemTable &table, int position, int field)
{
    if (table.IsNullAt(position, field))
        return QString();
    // A type with no case here ends at the empty string after the switch.
    switch (table.Fields(field).DataType()) {
    case TFieldType::String:
        return table.StringViewAt(position, field).toString();
    case TFieldType::Integer:
        return QString::number(table.IntegerAt(position, field));
    case TFieldType::Boolean:
        // Any nonzero integer counts as true.
        return table.IntegerAt(position, field) ? QStringLiteral("Да") : QStringLiteral("Нет");
    case TFieldType::Float:
    case TFieldType::Currency:
        return FloatToStr(table.FloatAt(position, field));
    case TFieldType::Date:
    case TFieldType::DateTime: {
        // The server's records write "no date" as the day count -1.
        const TDateTime value = table.FloatAt(position, field);
        if (value == NoDate)
            return QString();
        return table.Fields(field).DataType() == TFieldType::Date ? DateToStr(value) : DateTimeToStr(value);
    }
    case TFieldType::Time:
        return TimeToStr(table.FloatAt(position, field));
    }
    return QString();
}

TMemTableModel::TMemTableModel(TMemTable *table, QObject *parent) : QAbstractTableModel(parent), m_table(table)
{
    Q_ASSERT(table);
    // Seeded from the table so that records present before any notification are shown.
    m_rowCount = table->RecordCount();
    connect(table, &TMemTable::AboutToReset, this, [this] { beginResetModel(); });
    connect(table, &TMemTable::Reset, this, [this] {
        resolveFields();
        m_rowCount = m_table->RecordCount();
        endResetModel();
    });
    // Inserts, removals and changed values by ranges: a merged reload's runs reach the views as
    // one change each.
    connect(table, &TMemTable::RecordsAboutToBeInserted, this, [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(table, &TMemTable::RecordsInserted, this, [this](int first, int last) {
        // The range is inclusive: first 3, last 5 adds three rows.
        m_rowCount += last - first + 1;
        endInsertRows();
    });
    connect(table, &TMemTable::RecordsAboutToBeRemoved, this, [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(table, &TMemTable::RecordsRemoved, this, [this](int first, int last) {
        m_rowCount -= last - first + 1;
        endRemoveRows();
    });
    // Example: moving record 2 to 5 gives the destination 6, while moving 5 to 2 gives 2.
    connect(table, &TMemTable::RecordAboutToBeMoved, this, [this](int from, int to) {
        // Qt counts the destination before the move.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    });
    connect(table, &TMemTable::RecordMoved, this, [this](int, int) { endMoveRows(); });
    connect(table, &TMemTable::RangeFieldsChanged, this, &TMemTableModel::fieldsChanged);
    connect(table, &TMemTable::RecordsChanged, this, [this](int first, int last) {
        // Clamped to the rows announced, so dataChanged never names a row beyond rowCount; with no
        // columns there is no cell to name.
        last = std::min(last, m_rowCount - 1);
        if (first <= last && !m_columns.empty())
            Q_EMIT dataChanged(index(first, 0), index(last, int(m_columns.size()) - 1));
    });
    connect(table, &TMemTable::ChangeAnnounced, this, &TMemTableModel::ChangeAnnounced);
    // Once the table is gone, the views are told there are no rows; data() also checks m_table
    // before reading.
    connect(table, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rowCount = 0;
        endResetModel();
    });
}

void TMemTableModel::fieldsChanged(int first, int last, const QList<int> &fields)
{
    // Clamped like RecordsChanged, so that the indexes stay inside the announced rows.
    first = std::max(first, 0);
    last = std::min(last, m_rowCount - 1);
    if (first > last || m_columns.empty())
        return;
    // The cells of the changed fields' plain columns in the rows; the whole rows when a changed
    // field is not shown by one (a column's own text, the row's look may read it).
    std::vector<char> cells(m_columns.size(), 0);
    // A field counts as shown only by a column without a formatter, since a formatter may read
    // other fields of the row.
    for (int f : fields) {
        bool shown = false;
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            if (m_fieldOfColumn[c] == f && !m_columns[c].formatter) {
                cells[c] = 1;
                shown = true;
            }
        }
        if (!shown) {
            // One unshown changed field is enough to refresh the whole rows, and nothing more is
            // emitted.
            Q_EMIT dataChanged(index(first, 0), index(last, int(m_columns.size()) - 1));
            return;
        }
    }
    // Adjacent marked columns are merged into one signal each: marks {0,1,1,0,1} give columns 1 to
    // 2, then column 4.
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (!cells[c])
            continue;
        std::size_t column = c;
        while (column + 1 < cells.size() && cells[column + 1])
            ++column;
        Q_EMIT dataChanged(index(first, int(c)), index(last, int(column)));
        // Continues after the run just emitted.
        c = column;
    }
}

void TMemTableModel::SetColumns(std::vector<TMemTableColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    // Cleared so that the new set of columns can warn once about a missing field.
    m_missingWarned = false;
    resolveFields();
    // Read again inside the reset, since the views forget everything they were told before.
    m_rowCount = m_table ? m_table->RecordCount() : 0;
    endResetModel();
}

// Builds one entry per column, -1 when the field is missing; it runs from SetColumns and from the
// table's Reset, so the names are looked up against the current fields.
void TMemTableModel::resolveFields()
{
    m_fieldOfColumn.clear();
    for (const TMemTableColumn &c : m_columns) {
        const int field = m_table ? m_table->FieldIndex(c.fieldName) : -1;
        // Columns may be set before the table has fields; once it has some, a column whose
        // field is not among them would silently stay empty.
        if (field < 0 && m_table && m_table->FieldCount() > 0 && !m_missingWarned)
            qWarning("Grid column \"%s\": the table %s has no such field", qPrintable(c.fieldName),
                     qPrintable(m_table->objectName().isEmpty() ? QStringLiteral("(unnamed)") : m_table->objectName()));
        m_fieldOfColumn.push_back(field);
    }
    // The flag is set only once the table has fields, so columns set earlier still warn when the
    // fields arrive.
    if (m_table && m_table->FieldCount() > 0)
        m_missingWarned = true; // once per set of columns
}

int TMemTableModel::ColumnOfField(const QString &fieldName) const
{
    // Names are matched case-insensitively; the first matching column wins.
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (fieldName.compare(m_columns[i].fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TMemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TMemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TMemTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_table || index.column() >= int(m_columns.size()))
        return QVariant();
    const int row = index.row();
    // While the table's controls are disabled it may hold fewer records than announced.
    if (row >= m_table->RecordCount())
        return QVariant();
    const TMemTableColumn &column = m_columns[std::size_t(index.column())];
    const int field = m_fieldOfColumn[std::size_t(index.column())];
    // An unresolved column (-1), or a field index past the current field count, gives an empty
    // cell.
    if (field < 0 || field >= m_table->FieldCount())
        return QVariant();
    switch (role) {
    case Qt::ToolTipRole:
        // The tooltip reuses the display text only for columns asking for it.
        if (!column.wholeTextTip)
            return QVariant();
        [[fallthrough]];
    case Qt::DisplayRole: {
        QString text;
        // When Guarded reports a failure, the cell stays empty; the handler drops the exception.
        if (!Guarded([&] { text = column.formatter ? column.formatter(*m_table, row, field) : DefaultCellText(*m_table, row, field); },
                     [](std::exception_ptr) {}))
            return QVariant();
        return text;
    }
    case SortRole:
        // The typed value, so that a sort proxy orders by value rather than text.
        return m_table->ValueAt(row, field);
    case Qt::TextAlignmentRole:
        return column.alignment ? QVariant(int(column.alignment)) : QVariant();
    default:
        return QVariant();
    }
}

QVariant TMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Other orientations, roles and sections fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(m_columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    const TMemTableColumn &c = m_columns[std::size_t(section)];
    return c.caption.isEmpty() ? c.fieldName : c.caption;
}

// ---------------------------------------------------------------------------------------------

TTableCursorLink::TTableCursorLink(QAbstractItemView *view, TMemTableModel *model)
    : QObject(view), m_view(view), m_model(model)
{
    Q_ASSERT(view && model && view->selectionModel());
    // Table moves drive the view; the view's current-row changes drive the table.
    connect(model->Table(), &TMemTable::CurrentChanged, this, &TTableCursorLink::tableCurrentChanged);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { viewCurrentChanged(current); });
    // After a reset the view has no current row: take the table's.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model && m_model->Table())
            tableCurrentChanged(m_model->Table()->RecNo() - 1);
    });
    // RecNo counts from 1, rows from 0; the view starts at the table's current record.
    tableCurrentChanged(model->Table()->RecNo() - 1);
}

QModelIndex TTableCursorLink::toView(const QModelIndex &sourceIndex) const
{
    std::vector<QAbstractProxyModel *> chain;
    // Collects the proxies from the view's model down to this model; a model in between that is
    // not a proxy leaves no mapping.
    for (QAbstractItemModel *m = m_view->model(); m && m != m_model;) {
        auto *proxy = qobject_cast<QAbstractProxyModel *>(m);
        if (!proxy)
            return QModelIndex();
        chain.push_back(proxy);
        m = proxy->sourceModel();
    }
    QModelIndex idx = sourceIndex;
    // Maps outward, from the proxy nearest the model to the view's model; with no proxies the
    // index is returned as is.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        idx = (*it)->mapFromSource(idx);
    return idx;
}

QModelIndex TTableCursorLink::toSource(const QModelIndex &viewIndex) const
{
    QModelIndex idx = viewIndex;
    // Climbs through mapToSource until the index belongs to this model.
    while (idx.isValid() && idx.model() != m_model) {
        auto *proxy = qobject_cast<const QAbstractProxyModel *>(idx.model());
        if (!proxy)
            return QModelIndex();
        idx = proxy->mapToSource(idx);
    }
    return idx;
}

void TTableCursorLink::tableCurrentChanged(int position)
{
    // A call made while this link itself moves the view, or a position outside the rows, is
    // ignored.
    if (m_syncing || !m_view || !m_model || position < 0 || position >= m_model->rowCount())
        return;
    const QModelIndex current = m_view->currentIndex();
    const QModelIndex currentSource = toSource(current);
    // Already there: nothing is set, which also keeps the view's column.
    if (currentSource.isValid() && currentSource.row() == position)
        return;
    const int column = currentSource.isValid() ? currentSource.column() : 0;
    // The column is clamped to the model's columns: with none, min gives -1 and max turns it into
    // 0.
    const QModelIndex target = toView(m_model->index(position, std::max(0, std::min(column, m_model->columnCount() - 1))));
    if (!target.isValid())
        return;
    // Stops viewCurrentChanged from writing this move back into the table.
    m_syncing = true;
    m_view->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
}

void TTableCursorLink::viewCurrentChanged(const QModelIndex &current)
{
    if (m_syncing || !m_model || !m_model->Table())
        return;
    const QModelIndex source = toSource(current);
    if (!source.isValid())
        return;
    TMemTable *table = m_model->Table();
    // RecNo counts from 1: row 4 is record 5, and the table is left alone when it is already
    // there.
    if (table->RecNo() == source.row() + 1)
        return;
    // Stops the table's CurrentChanged, raised by SetRecNo, from moving the view again.
    m_syncing = true;
    Guarded([&] { table->SetRecNo(source.row() + 1); });
    m_syncing = false;
}
