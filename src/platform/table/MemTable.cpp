/*
 * Implements an in-memory dataset. Each row is a run of 64-bit slots, one per field, followed by
 * null-bitmap words, all in one flat vector; text values live in a shared text buffer. A cursor
 * (m_current with the Bof/Eof flags) walks positions, and while a sort order is active positions
 * map to physical rows through m_order. Changes go through a working record: Append adds a null
 * row past the end and Edit copies a row into s.edit, then Post commits or Cancel rolls back.
 * Change signals are held back between DisableControls and EnableControls and sent then as one
 * reset, one row range or per-row field lists.
 */
#include "table/MemTableStorage.h"

#include <numeric>

using namespace MemTableDetail;

// ---------------------------------------------------------------------------------------------
// TMemTable: structure

TMemTable::TMemTable(QObject *parent) : QObject(parent), m_store(std::make_unique<Storage>()) {}

TMemTable::~TMemTable() = default;

// Rebuilds the per-field type and size caches and the row geometry, and drops every stored row and
// all text, so callers allow it only on a table with no records. With 70 fields, nullWords = (70 +
// 63) / 64 = 2 and the stride is 72 slots. The layout counter changes on every call.
void TMemTable::relayout()
{
    Storage &s = *m_store;
    s.types.clear();
    s.sizes.clear();
    s.textFields.clear();
    for (const auto &f : m_fields) {
        s.types.push_back(f->m_def.type);
        s.sizes.push_back(f->m_def.size);
        if (isText(f->m_def.type))
            s.textFields.push_back(f->m_index);
    }
    s.fields = int(m_fields.size());
    s.nullWords = (s.fields + 63) / 64;
    s.stride = s.fields + s.nullWords;
    ++s.layout;
    s.data.clear();
    s.text.clear();
    s.sources.clear();
    s.garbage = 0;
    s.modified.assign(std::size_t(s.fields), 0);
    // Sort keys are matched again against the new field indexes; a key whose field no longer
    // exists is dropped.
    resolveSortKeys();
}

TField &TMemTable::AddField(const QString &name, TFieldType type, int size)
{
    // relayout discards all data, so the field list may change only while there are no rows and no
    // working record.
    if (m_rows > 0 || m_state == TDataSetState::Insert || m_state == TDataSetState::Edit)
        throw EDatabaseError(QStringLiteral("Поле «%1» нельзя добавить в таблицу, в которой есть записи").arg(name));
    if (name.isEmpty() || m_fieldByName.contains(lowerName(name)))
        throw EDatabaseError(QStringLiteral("Поле «%1» уже есть в таблице или имя пусто").arg(name));
    // Only String fields keep a size. It is clamped to MaxTextLength, and a size of 0 or less
    // becomes 20. An Integer field declared with size 50 stores 0.
    TFieldDef def{name, type, type == TFieldType::String ? (size > 0 ? int(std::min<std::size_t>(std::size_t(size), MaxTextLength)) : 20) : 0};
    const int index = int(m_fields.size());
    m_fields.push_back(std::unique_ptr<TField>(new TField(this, def, index)));
    // Names are keyed by lowerName, and FieldIndex looks them up the same way, so two names that
    // lowerName maps alike count as duplicates.
    m_fieldByName.insert(lowerName(name), index);
    relayout();
    return *m_fields.back();
}

void TMemTable::SetFieldDefs(const std::vector<TFieldDef> &defs)
{
    // If a later AddField throws, for example on a repeated name, the fields added before it stay
    // in place.
    ClearFields();
    for (const TFieldDef &d : defs)
        AddField(d.name, d.type, d.size);
}

void TMemTable::ClearFields()
{
    if (m_rows > 0 || m_state == TDataSetState::Insert || m_state == TDataSetState::Edit)
        throw EDatabaseError(QStringLiteral("Поля таблицы, в которой есть записи, нельзя удалить"));
    m_fields.clear();
    m_fieldByName.clear();
    relayout();
}

TField &TMemTable::Fields(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        throw EDatabaseError(QStringLiteral("Нет поля с номером %1").arg(index));
    return *m_fields[std::size_t(index)];
}

int TMemTable::FieldIndex(const QString &name) const
{
    return m_fieldByName.value(lowerName(name), -1);
}

TField *TMemTable::FindField(const QString &name) const
{
    const int i = FieldIndex(name);
    return i < 0 ? nullptr : m_fields[std::size_t(i)].get();
}

TField &TMemTable::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("Поле «%1» не найдено").arg(name));
    return *f;
}

std::vector<TFieldDef> TMemTable::FieldDefs() const
{
    std::vector<TFieldDef> defs;
    defs.reserve(m_fields.size());
    for (const auto &f : m_fields)
        defs.push_back(f->m_def);
    return defs;
}

// ---------------------------------------------------------------------------------------------
// Open state

void TMemTable::requireActive() const
{
    if (m_state == TDataSetState::Inactive)
        throw EDatabaseError(QStringLiteral("Таблица закрыта"));
}

void TMemTable::CreateDataSet()
{
    // An open table loses its records; a closed one is opened. In both cases the field definitions
    // are kept.
    if (Active())
        EmptyDataSet();
    else
        Open();
}

void TMemTable::Open()
{
    if (Active())
        return;
    beginReset();
    m_state = TDataSetState::Browse;
    m_current = -1;
    m_eof = m_bof = true;
    endReset();
}

void TMemTable::Close()
{
    if (!Active())
        return;
    // Any unposted working record is dropped before the storage goes.
    Cancel();
    beginReset();
    resetStorage();
    m_state = TDataSetState::Inactive;
    endReset();
}

void TMemTable::resetStorage()
{
    // Field layout, sort keys and m_indexed survive, so records added after a reset are still
    // placed by the current sort order.
    Storage &s = *m_store;
    s.data.clear();
    s.text.clear();
    s.sources.clear();
    s.garbage = 0;
    m_rows = 0;
    m_order.clear();
    m_current = -1;
    m_eof = m_bof = true;
    m_editRow = -1;
}

// ---------------------------------------------------------------------------------------------
// Field access on the current record or the working record

void TMemTable::requireEditing(const TField &field) const
{
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Запись не открыта для изменения (поле «%1»)").arg(field.FieldName()));
}

bool TMemTable::fieldIsNull(int field) const
{
    const quint64 *r = readRecord();
    // With no record to read, every field reads as null, and the typed getters below then give
    // empty text, 0 or 0.0.
    return !r || m_store->isNull(r, field);
}

QStringView TMemTable::fieldText(int field) const
{
    const quint64 *r = readRecord();
    if (!r || m_store->isNull(r, field))
        return QStringView();
    return m_store->textOf(r[field]);
}

qint64 TMemTable::fieldInt(int field) const
{
    const quint64 *r = readRecord();
    return !r || m_store->isNull(r, field) ? 0 : slotInt(r[field]);
}

double TMemTable::fieldNum(int field) const
{
    const quint64 *r = readRecord();
    return !r || m_store->isNull(r, field) ? 0.0 : slotNum(r[field]);
}

void TMemTable::setFieldNull(int field)
{
    Storage &s = *m_store;
    quint64 *r = workRecord();
    if (isText(s.types[std::size_t(field)]))
        s.releaseWorkingText(r, field);
    r[field] = 0;
    s.setNull(r, field, true);
}

void TMemTable::setFieldText(int field, QStringView text)
{
    Storage &s = *m_store;
    const int size = s.sizes[std::size_t(field)];
    // Text longer than the field size is cut: for a field of size 20, a 25-character value keeps
    // its first 20 characters.
    if (text.size() > size)
        text = text.left(size);
    if (s.text.contains(text.utf16())) {
        // The text lies in the table itself, which may move as it grows.
        const QString copy = text.toString();
        // The copy lies outside s.text, so the recursive call takes the normal path.
        setFieldText(field, copy);
        return;
    }
    quint64 *r = workRecord();
    s.releaseWorkingText(r, field);
    r[field] = s.store(text);
    s.setNull(r, field, false);
}

void TMemTable::setFieldInt(int field, qint64 value)
{
    quint64 *r = workRecord();
    // Boolean fields store only 0 or 1, so setting 5 stores 1.
    r[field] = intSlot(isBool(m_store->types[std::size_t(field)]) ? (value != 0 ? 1 : 0) : value);
    m_store->setNull(r, field, false);
}

void TMemTable::setFieldNum(int field, double value)
{
    quint64 *r = workRecord();
    // Currency values pass through currencyValue before they are stored; cellMatches converts
    // search values the same way, so a lookup compares like with like.
    r[field] = numSlot(m_store->types[std::size_t(field)] == TFieldType::Currency ? currencyValue(value) : value);
    m_store->setNull(r, field, false);
}

void TMemTable::fieldChanged(int field)
{
    // Only Edit sessions track modified fields. Post uses the flags to find the texts that become
    // waste and to tell whether a sort key changed.
    if (m_state == TDataSetState::Edit)
        m_store->modified[std::size_t(field)] = 1;
    TField &f = *m_fields[std::size_t(field)];
    if (f.m_onChange) {
        // A copy: the handler may detach itself.
        const TField::ChangeHandler handler = f.m_onChange;
        handler(f);
    }
}

// ---------------------------------------------------------------------------------------------
// Cursor

int TMemTable::RecordCount() const
{
    return m_rows;
}

int TMemTable::RecNo() const
{
    // 1-based; 0 when there is no current record.
    return m_current + 1;
}

void TMemTable::setCurrent(int position)
{
    m_current = position;
    announceCurrent();
}

void TMemTable::announceCurrent()
{
    // Nothing is announced while controls are disabled; EnableControls calls this again. Setting
    // m_announcedCurrent to -2 forces the next announcement, because no position equals -2.
    if (m_disableCount > 0 || m_current == m_announcedCurrent)
        return;
    m_announcedCurrent = m_current;
    Q_EMIT CurrentChanged(m_current);
}

void TMemTable::checkBrowseMode()
{
    requireActive();
    // Every navigation step first commits a pending edit or insert.
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        Post();
}

void TMemTable::SetRecNo(int recNo)
{
    checkBrowseMode();
    // A grid that loses its current row while a merge removes it asks for another one; the merge
    // decides which record is current once it is done.
    if (m_rows == 0 || m_merging)
        return;
    m_eof = m_bof = false;
    // The number is clamped to the existing records: with 5 rows, SetRecNo(9) makes position 4
    // current and SetRecNo(0) makes position 0 current.
    setCurrent(std::clamp(recNo, 1, m_rows) - 1);
}

void TMemTable::First()
{
    checkBrowseMode();
    m_bof = true;
    m_eof = m_rows == 0;
    setCurrent(m_rows > 0 ? 0 : -1);
}

void TMemTable::Last()
{
    checkBrowseMode();
    m_eof = true;
    m_bof = m_rows == 0;
    // On an empty table this sets the current position to -1.
    setCurrent(m_rows - 1);
}

void TMemTable::Next()
{
    checkBrowseMode();
    if (m_current + 1 < m_rows) {
        m_bof = m_eof = false;
        setCurrent(m_current + 1);
    } else {
        // At the last record the position stays put and only the Eof flag is raised.
        m_eof = true;
    }
}

void TMemTable::Prior()
{
    checkBrowseMode();
    if (m_current > 0) {
        m_bof = m_eof = false;
        setCurrent(m_current - 1);
    } else {
        m_bof = true;
    }
}

void TMemTable::MoveBy(int distance)
{
    // Stops early at an end. From position 3 of 5, MoveBy(3) moves to 4, the next call raises Eof,
    // and the loop ends with one step unused.
    for (; distance > 0 && !Eof(); --distance)
        Next();
    for (; distance < 0 && !Bof(); ++distance)
        Prior();
}

bool TMemTable::Eof() const
{
    // An empty table is at both ends whatever the flags say.
    return m_rows == 0 || m_eof;
}

bool TMemTable::Bof() const
{
    return m_rows == 0 || m_bof;
}

// ---------------------------------------------------------------------------------------------
// Lookup

bool TMemTable::cellMatches(int row, int field, const QVariant &value, TLocateOptions options) const
{
    const Storage &s = *m_store;
    const quint64 *r = s.record(row);
    const TFieldType type = s.types[std::size_t(field)];
    const bool cellNull = s.isNull(r, field);
    // An invalid or null search value matches only null cells, and a null cell matches no other
    // value.
    if (!value.isValid() || value.isNull())
        return cellNull;
    if (cellNull)
        return false;
    if (isText(type)) {
        // A double searched in a text field is turned into text by FloatToStr. partialKey matches
        // a prefix, and caseInsensitive applies to both forms.
        const QString wanted = value.typeId() == QMetaType::Double ? FloatToStr(value.toDouble()) : value.toString();
        const QStringView have = s.textOf(r[field]);
        const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (options.partialKey)
            return have.startsWith(wanted, cs);
        return have.compare(wanted, cs) == 0;
    }
    double wanted = 0.0;
    // A value that cannot be read as a number never matches a numeric field.
    if (!variantToNumber(value, wanted))
        return false;
    if (isInt(type))
        return double(slotInt(r[field])) == wanted;
    // Boolean cells compare truth values, so a search for 2 matches a stored true.
    if (isBool(type))
        return (slotInt(r[field]) != 0) == (wanted != 0.0);
    const double have = slotNum(r[field]);
    return type == TFieldType::Currency ? have == currencyValue(wanted) : have == wanted;
}

// Neither moves the cursor nor posts. It returns the first matching position in the current order,
// or -1, after a linear scan over rows times key fields.
int TMemTable::Find(const QString &keyFields, const QVariantList &values, TLocateOptions options) const
{
    const QStringList names = splitFieldList(keyFields);
    if (names.isEmpty())
        throw EDatabaseError(QStringLiteral("Не заданы ключевые поля поиска"));
    if (values.size() != names.size())
        throw EDatabaseError(QStringLiteral("Число значений поиска (%1) не равно числу ключевых полей (%2)")
                                 .arg(values.size())
                                 .arg(names.size()));
    std::vector<int> fields;
    for (const QString &n : names)
        fields.push_back(FieldByName(n).Index());
    for (int pos = 0; pos < m_rows; ++pos) {
        const int row = physical(pos);
        bool all = true;
        for (std::size_t k = 0; k < fields.size() && all; ++k)
            all = cellMatches(row, fields[k], values[qsizetype(k)], options);
        if (all)
            return pos;
    }
    return -1;
}

bool TMemTable::Locate(const QString &keyFields, const QVariantList &values, TLocateOptions options)
{
    // A pending edit is posted even when the search then finds nothing.
    checkBrowseMode();
    const int pos = Find(keyFields, values, options);
    if (pos < 0)
        return false;
    m_eof = m_bof = false;
    setCurrent(pos);
    return true;
}

bool TMemTable::Locate(const QString &keyField, const QVariant &value, TLocateOptions options)
{
    return Locate(keyField, QVariantList{value}, options);
}

// ---------------------------------------------------------------------------------------------
// Editing

void TMemTable::Append()
{
    checkBrowseMode();
    if (m_fields.empty())
        throw EDatabaseError(QStringLiteral("В таблице не объявлено ни одного поля"));
    Storage &s = *m_store;
    // A null record after the last one; Post counts it in, Cancel takes it away.
    s.data.resize(std::size_t(m_rows + 1) * std::size_t(s.stride)); // new slots are zero
    quint64 *r = s.record(m_rows);
    // Filling the bitmap words with ones marks every field null, while the data slots are zero.
    std::fill(r + s.fields, r + s.stride, ~quint64(0));
    // textMark is where the text buffer ends before the session, so Cancel can cut back to it.
    // sessionGarbage counts text let go during this session.
    s.textMark = s.text.size();
    s.sessionGarbage = 0;
    m_state = TDataSetState::Insert;
    m_editRow = -1;
}

void TMemTable::Edit()
{
    requireActive();
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        return;
    // With no current record, Edit starts an insert instead.
    if (m_rows == 0 || m_current < 0) {
        Append();
        return;
    }
    Storage &s = *m_store;
    m_editRow = physical(m_current);
    const quint64 *r = s.record(m_editRow);
    // Changes go into the copy s.edit, and the stored row stays untouched until Post, so Cancel
    // only has to undo text and waste counts.
    s.edit.assign(r, r + s.stride);
    std::fill(s.modified.begin(), s.modified.end(), 0);
    s.textMark = s.text.size();
    s.sessionGarbage = 0;
    m_state = TDataSetState::Edit;
}

void TMemTable::Cancel()
{
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        return;
    Storage &s = *m_store;
    // Drops the extra row that Append added past the last record.
    if (m_state == TDataSetState::Insert)
        s.data.resize(std::size_t(m_rows) * std::size_t(s.stride));
    // Nothing but the working record wrote text since it was opened.
    s.text.truncate(s.textMark);
    // Text released during the session is still used by the unchanged row, so it is no longer
    // counted as waste.
    s.garbage -= s.sessionGarbage;
    s.sessionGarbage = 0;
    m_state = TDataSetState::Browse;
    m_editRow = -1;
}

void TMemTable::Post()
{
    requireActive();
    Storage &s = *m_store;
    if (m_state == TDataSetState::Insert) {
        // The new record already sits at physical index m_rows; the increment counts it in.
        const int row = m_rows++;
        int pos = row;
        if (m_indexed) {
            // upper_bound puts the new record after every record with an equal key, so such
            // records keep their insertion order.
            const auto it = std::upper_bound(m_order.begin(), m_order.end(), row,
                                             [this](int a, int b) { return compareRows(a, b) < 0; });
            pos = int(it - m_order.begin());
        }
        m_state = TDataSetState::Browse;
        s.sessionGarbage = 0;
        if (m_disableCount == 0) {
            // While controls are disabled, a full reset is announced later instead of the single
            // insert.
            Q_EMIT RecordsAboutToBeInserted(pos, pos);
        } else {
            m_pendingReset = true;
        }
        if (m_indexed)
            m_order.insert(m_order.begin() + pos, row);
        if (m_disableCount == 0) {
            Q_EMIT RecordsInserted(pos, pos);
        }
        m_eof = m_bof = false;
        // Positions after the new record moved on by one.
        if (m_announcedCurrent >= pos)
            ++m_announcedCurrent;
        setCurrent(pos);
        if (m_disableCount == 0)
            Q_EMIT ChangeAnnounced();
        return;
    }
    if (m_state != TDataSetState::Edit)
        return;
    const int row = m_editRow;
    quint64 *r = s.record(row);
    bool keyChanged = false;
    // A key counts as changed if any key field was assigned, even to the value it already had.
    for (const ResolvedKey &k : m_resolvedKeys)
        keyChanged = keyChanged || s.modified[std::size_t(k.field)];
    // The fields whose values the post changes: a grid repaints those cells only, or nothing.
    std::vector<int> changed;
    {
        const quint64 *e = s.edit.data();
        // Old and new values are compared by text content or by raw slot, so assigning an
        // unchanged value repaints nothing.
        for (int f = 0; f < s.fields; ++f) {
            const bool wasNull = s.isNull(r, f);
            if (wasNull != s.isNull(e, f))
                changed.push_back(f);
            else if (!wasNull && (isText(s.types[std::size_t(f)]) ? s.textOf(r[f]) != s.textOf(e[f]) : r[f] != e[f]))
                changed.push_back(f);
        }
    }
    // Runs before the copy, while r still holds the old slots that point at the texts being
    // replaced.
    for (int f : s.textFields)
        if (s.modified[std::size_t(f)] && !s.isNull(r, f))
            s.garbage += ownLength(r[f]); // the text it had
    std::copy(s.edit.begin(), s.edit.end(), r);
    s.sessionGarbage = 0;
    m_state = TDataSetState::Browse;
    m_editRow = -1;
    // Called once the row holds its new values and no working record remains.
    s.compactIfWasteful(m_rows);
    const int oldPos = positionOf(row);
    int newPos = oldPos;
    if (m_indexed && keyChanged) {
        // The row is taken out so that upper_bound searches only the other rows, then put back so
        // m_order stays as it was until the move is announced. Order [2,0,1] with row 0 moving to
        // the end: the search in [2,1] gives 2, the order is restored, and the move below turns it
        // into [2,1,0].
        m_order.erase(m_order.begin() + oldPos);
        const auto it = std::upper_bound(m_order.begin(), m_order.end(), row,
                                         [this](int a, int b) { return compareRows(a, b) < 0; });
        newPos = int(it - m_order.begin());
        m_order.insert(m_order.begin() + oldPos, row);
    }
    if (newPos == oldPos) {
        // The record keeps its position, so only the changed cells are announced.
        if (!changed.empty())
            valuesChanged(oldPos, changed);
        setCurrent(oldPos);
        if (!changed.empty() && m_disableCount == 0)
            Q_EMIT ChangeAnnounced();
        return;
    }
    // newPos is an index counted with the moved record taken out, which is the form the move
    // signals receive.
    if (m_disableCount == 0)
        Q_EMIT RecordAboutToBeMoved(oldPos, newPos);
    else
        m_pendingReset = true;
    m_order.erase(m_order.begin() + oldPos);
    m_order.insert(m_order.begin() + newPos, row);
    if (m_disableCount == 0) {
        Q_EMIT RecordMoved(oldPos, newPos);
        // The announced position now holds another record.
        m_announcedCurrent = -2;
    }
    setCurrent(newPos);
    if (m_disableCount == 0)
        Q_EMIT ChangeAnnounced();
}

int TMemTable::positionOf(int row) const
{
    // Unsorted tables have positions equal to physical rows; sorted ones need a linear search.
    if (!m_indexed)
        return row;
    const auto it = std::find(m_order.begin(), m_order.end(), row);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

void TMemTable::removePhysical(int row)
{
    Storage &s = *m_store;
    const quint64 *r = s.record(row);
    // The removed row's texts become waste in the text buffer.
    for (int f : s.textFields)
        if (!s.isNull(r, f))
            s.garbage += ownLength(r[f]);
    const auto at = s.data.begin() + std::ptrdiff_t(row) * s.stride;
    s.data.erase(at, at + s.stride);
    --m_rows;
    if (m_indexed) {
        // Later rows shift down by one slot, so order entries above the removed row shift too:
        // removing row 2 turns [3,0] into [2,0].
        for (int &o : m_order)
            if (o > row)
                --o;
    }
    s.compactIfWasteful(m_rows);
}

void TMemTable::Delete()
{
    requireActive();
    if (m_state == TDataSetState::Insert) {
        Cancel();
        return;
    }
    // An unposted edit is dropped, not posted, before the delete; during an insert only the new
    // record is dropped.
    Cancel();
    if (m_rows == 0 || m_current < 0)
        throw EDatabaseError(QStringLiteral("Нельзя удалить запись: таблица пуста"));
    const int pos = m_current;
    const int row = physical(pos);
    if (m_disableCount == 0) {
        Q_EMIT RecordsAboutToBeRemoved(pos, pos);
    } else {
        m_pendingReset = true;
    }
    if (m_indexed)
        m_order.erase(m_order.begin() + pos);
    removePhysical(row);
    if (m_disableCount == 0) {
        Q_EMIT RecordsRemoved(pos, pos);
        m_announcedCurrent = -2; // the position now holds the next record
    }
    m_bof = false;
    m_eof = m_rows == 0;
    // The cursor stays at the same position, which now holds the next record, or moves to the new
    // last one. Deleting position 2 of 3 leaves position 1 current.
    setCurrent(m_rows == 0 ? -1 : std::min(pos, m_rows - 1));
    if (m_disableCount == 0)
        Q_EMIT ChangeAnnounced();
}

void TMemTable::EmptyDataSet()
{
    requireActive();
    Cancel();
    beginReset();
    resetStorage();
    endReset();
}

void TMemTable::AppendRecord(const QVariantList &values)
{
    Append();
    try {
        // Values past the last field are ignored, and fields with no value stay null. If a
        // SetValue throws, the new record is dropped and the exception passes on.
        for (qsizetype i = 0; i < values.size() && i < qsizetype(m_fields.size()); ++i)
            m_fields[std::size_t(i)]->SetValue(values[i]);
    } catch (...) {
        Cancel();
        throw;
    }
    Post();
}

// ---------------------------------------------------------------------------------------------
// Indexes

int TMemTable::compareRows(int a, int b) const
{
    const Storage &s = *m_store;
    return compareByKeys(s, s.record(a), s.record(b), m_resolvedKeys);
}

void TMemTable::resolveSortKeys()
{
    m_resolvedKeys.clear();
    // Names that match no field are skipped here; SetSortOrder checks names before it gets this
    // far.
    for (const TSortKey &k : m_sortKeys) {
        const int f = FieldIndex(k.field);
        if (f >= 0)
            m_resolvedKeys.push_back({f, k.descending, k.caseInsensitive});
    }
}

void TMemTable::rebuildOrder()
{
    resolveSortKeys();
    // With no usable key the table is unsorted and m_order stays empty.
    m_indexed = !m_resolvedKeys.empty();
    m_order.clear();
    if (!m_indexed)
        return;
    m_order.resize(std::size_t(m_rows));
    std::iota(m_order.begin(), m_order.end(), 0);
    // stable_sort keeps records with equal keys in physical order.
    std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
}

void TMemTable::SetSortOrder(const std::vector<TSortKey> &keys)
{
    // Names are checked before any state changes, so an unknown name leaves the old order intact.
    for (const TSortKey &k : keys)
        FieldByName(k.field); // unknown fields are an error here, not a silent no-op
    if (Active())
        checkBrowseMode();
    // The current record is remembered by physical row, so the cursor stays on the same record
    // after the reorder.
    const int currentRow = m_current >= 0 ? physical(m_current) : -1;
    beginReset();
    m_sortKeys = keys;
    rebuildOrder();
    m_current = currentRow >= 0 ? positionOf(currentRow) : -1;
    endReset();
}

void TMemTable::AddIndex(const QString &name, const QString &fields, const QString &descFields, bool caseInsensitive)
{
    // Descending names are matched case-insensitively, and those not in fields are ignored. A
    // definition with an existing name replaces it. The order does not change until SetIndexName.
    const QStringList desc = splitFieldList(descFields);
    IndexDef def;
    def.name = name;
    for (const QString &f : splitFieldList(fields)) {
        bool d = false;
        for (const QString &x : desc)
            d = d || x.compare(f, Qt::CaseInsensitive) == 0;
        def.keys.push_back({f, d, caseInsensitive});
    }
    for (auto &existing : m_indexDefs) {
        if (existing.name.compare(name, Qt::CaseInsensitive) == 0) {
            existing = def;
            return;
        }
    }
    m_indexDefs.push_back(def);
}

void TMemTable::SetIndexName(const QString &name)
{
    if (name.isEmpty()) {
        m_indexName.clear();
        SetSortOrder({});
        return;
    }
    for (const IndexDef &d : m_indexDefs) {
        if (d.name.compare(name, Qt::CaseInsensitive) == 0) {
            // m_indexName is set only after SetSortOrder succeeds, so a failure keeps the previous
            // name.
            SetSortOrder(d.keys);
            m_indexName = d.name;
            return;
        }
    }
    throw EDatabaseError(QStringLiteral("Индекс «%1» не найден").arg(name));
}

void TMemTable::SetIndexFieldNames(const QString &fields)
{
    std::vector<TSortKey> keys;
    for (const QString &f : splitFieldList(fields))
        keys.push_back({f, false, false});
    m_indexName.clear();
    SetSortOrder(keys);
}

QString TMemTable::IndexFieldNames() const
{
    // While a named index is active, no field list is reported.
    if (!m_indexName.isEmpty())
        return QString();
    QStringList names;
    for (const TSortKey &k : m_sortKeys)
        names.append(k.field);
    return names.join(u';');
}

// ---------------------------------------------------------------------------------------------
// Notifications

void TMemTable::beginReset()
{
    // beginReset and endReset come in pairs; while controls are disabled, the pair only marks a
    // reset as pending.
    if (m_disableCount == 0)
        Q_EMIT AboutToReset();
}

void TMemTable::endReset()
{
    if (m_disableCount > 0) {
        m_pendingReset = true;
        return;
    }
    Q_EMIT Reset();
    m_announcedCurrent = -2;
    announceCurrent();
    Q_EMIT ChangeAnnounced();
}

void TMemTable::valuesChanged(int position, const std::vector<int> &fields)
{
    if (m_disableCount == 0) {
        Q_EMIT RangeFieldsChanged(position, position, QList<int>(fields.begin(), fields.end()));
        return;
    }
    // Beyond this many changed cells one range of rows is announced instead.
    constexpr std::size_t kMostListedCells = 1 << 16;
    // Changed cells are listed until there are too many; positions are always merged into a
    // first..last range for the wide case.
    if (!m_pendingWide) {
        for (int f : fields)
            m_pendingCells.emplace_back(position, f);
        if (m_pendingCells.size() > kMostListedCells) {
            m_pendingWide = true;
            m_pendingCells.clear();
            m_pendingCells.shrink_to_fit();
        }
    }
    if (m_pendingFirst < 0) {
        m_pendingFirst = m_pendingLast = position;
    } else {
        m_pendingFirst = std::min(m_pendingFirst, position);
        m_pendingLast = std::max(m_pendingLast, position);
    }
}

void TMemTable::DisableControls()
{
    ++m_disableCount;
}

void TMemTable::EnableControls()
{
    // Extra EnableControls calls are ignored, and only the outermost call sends what was held
    // back.
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    const bool reset = m_pendingReset;
    const int first = m_pendingFirst;
    // Records may have gone since the change was noted: a pending range 3..9 on 5 rows is cut to
    // 3..4.
    const int last = std::min(m_pendingLast, m_rows - 1);
    std::vector<std::pair<int, int>> cells;
    cells.swap(m_pendingCells);
    const bool wide = m_pendingWide;
    m_pendingReset = false;
    m_pendingWide = false;
    m_pendingFirst = m_pendingLast = -1;
    bool announced = true;
    // A pending reset covers everything, then a wide range, then the listed cells.
    if (reset) {
        Q_EMIT AboutToReset();
        Q_EMIT Reset();
        m_announcedCurrent = -2;
    } else if (wide) {
        announced = first >= 0 && first <= last;
        if (announced)
            Q_EMIT RecordsChanged(first, last);
    } else if (!cells.empty()) {
        // Sorting groups cells by row and then field, and unique drops repeats. (4,1),(2,3),(4,1)
        // yields row 2 with [3] and row 4 with [1].
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        QList<int> fields;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            fields.append(cells[i].second);
            if (i + 1 == cells.size() || cells[i + 1].first != cells[i].first) {
                // Rows that no longer exist are skipped.
                if (cells[i].first < m_rows)
                    Q_EMIT RangeFieldsChanged(cells[i].first, cells[i].first, fields);
                fields.clear();
            }
        }
    } else {
        announced = false;
    }
    announceCurrent();
    if (announced)
        Q_EMIT ChangeAnnounced();
}

// ---------------------------------------------------------------------------------------------
// TKeepCurrentByKey

TKeepCurrentByKey::TKeepCurrentByKey(TMemTable &table, const QString &keyFields) : m_table(table), m_keyFields(keyFields)
{
    // The key is read from the current record when the object is built; with no current record it
    // stays empty and Restore does nothing.
    const int pos = table.RecNo() - 1;
    if (pos < 0)
        return;
    for (const QString &name : keyFields.split(u';', Qt::SkipEmptyParts))
        m_key.append(table.ValueAt(pos, table.FieldByName(name.trimmed()).Index()));
}

TKeepCurrentByKey::~TKeepCurrentByKey()
{
    try {
        Restore();
    } catch (...) {
        // A destructor must not throw; the cursor stays where the reload left it.
    }
}

bool TKeepCurrentByKey::Restore()
{
    // Runs only once, so the destructor does nothing after an explicit Restore. Locate posts any
    // pending edit and moves the cursor only on a match.
    if (m_done)
        return false;
    m_done = true;
    if (m_key.isEmpty() || !m_table.Active())
        return false;
    return m_table.Locate(m_keyFields, m_key);
}
