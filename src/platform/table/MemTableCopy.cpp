/*
 * Reads stored field values as text or variants, copies a whole table from another table, and
 * reads values by position. toText and toVariant take a stored row index, while the *At accessors
 * take a position and map it to a stored row through physical(). CopyFrom matches fields by name
 * and leaves unmatched ones null. It builds the new records, text arena and sources in local
 * variables and swaps them into the storage only after every conversion has succeeded.
 */
#include "table/MemTableStorage.h"

using namespace MemTableDetail;

// ---------------------------------------------------------------------------------------------
// Values of stored records

QString TMemTable::toText(int row, int field) const
{
    const Storage &s = *m_store;
    // The slot is read without a null check; callers check for null first (StringAt through
    // IsNullAt, CopyFrom at its skip of null source fields).
    const quint64 slot = s.record(row)[field];
    switch (s.types[std::size_t(field)]) {
    case TFieldType::String:
        return s.textOf(slot).toString();
    case TFieldType::Integer:
        return QString::number(slotInt(slot));
    case TFieldType::Boolean:
        // Booleans are stored as integers, and any nonzero value reads as True.
        return slotInt(slot) ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::Float:
    case TFieldType::Currency:
        return FloatToStr(slotNum(slot));
    case TFieldType::Date:
        return DateToStr(slotNum(slot));
    case TFieldType::Time:
        return TimeToStr(slotNum(slot));
    case TFieldType::DateTime:
        return DateTimeToStr(slotNum(slot));
    }
    // Reached only for a type outside the enumerators handled above.
    return QString();
}

QVariant TMemTable::toVariant(int row, int field) const
{
    const Storage &s = *m_store;
    const quint64 *r = s.record(row);
    if (s.isNull(r, field))
        return QVariant();
    const TFieldType type = s.types[std::size_t(field)];
    if (isText(type))
        return s.textOf(r[field]).toString();
    if (isInt(type))
        return int(slotInt(r[field]));
    if (isBool(type))
        return slotInt(r[field]) != 0;
    // What remains (float, currency, date and time types) is returned as the stored double.
    return slotNum(r[field]);
}

// ---------------------------------------------------------------------------------------------
// Whole-table copy

void TMemTable::CopyFrom(const TMemTable &source)
{
    // Copying a table onto itself changes nothing.
    if (&source == this)
        return;
    // The throw comes before Cancel, so a refused copy leaves this table and its pending edit
    // untouched.
    if (source.m_state == TDataSetState::Edit || source.m_state == TDataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Таблицу нельзя скопировать, пока её запись изменяется"));
    Cancel();
    // A table without fields takes the source's names, types and sizes, in the source's order.
    if (m_fields.empty()) {
        for (const auto &f : source.m_fields)
            AddField(f->m_def.name, f->m_def.type, f->m_def.size);
    }
    const Storage &src = *source.m_store;
    const Storage &dst = *m_store;
    const int rows = source.m_rows;

    // How each field of this table is filled: -1 stays null, else from that source field.
    enum class How { Null, Slot, Text, Convert };
    // from holds the source index for each field of this table (-1: none), and how holds the way
    // that field is filled.
    std::vector<int> from(std::size_t(dst.fields), -1);
    std::vector<How> how(std::size_t(dst.fields), How::Null);
    bool identical = dst.fields == src.fields;
    for (int f = 0; f < dst.fields; ++f) {
        const int sf = source.FieldIndex(m_fields[std::size_t(f)]->FieldName());
        from[std::size_t(f)] = sf;
        if (sf < 0) {
            identical = false;
            continue;
        }
        const TFieldType st = src.types[std::size_t(sf)];
        const TFieldType dt = dst.types[std::size_t(f)];
        // Text of the same type still takes the Text path, so it can be cut to this field's size.
        if (st == dt)
            how[std::size_t(f)] = isText(dt) ? How::Text : How::Slot;
        else if (isNum(st) && isNum(dt) && dt != TFieldType::Currency)
            how[std::size_t(f)] = How::Slot;
        else
            how[std::size_t(f)] = How::Convert;
        // identical lets whole records be copied as one block: the same field count, each field at
        // the same index with the same type, and no text field narrower than its source.
        identical = identical && sf == f && st == dt && (!isText(dt) || dst.sizes[std::size_t(f)] >= src.sizes[std::size_t(sf)]);
    }

    // Build the new records first, so that a failed conversion leaves this table as it was.
    MemTableDetail::RecordVector data;
    // Copied slots keep offsets into the source's arena, so the arena, sources and garbage count
    // are copied with them, and converted texts are appended to this copy.
    TextArena text = src.text; // text fields keep their offsets into a copy of the source's text
    std::vector<QString> sources = src.sources;
    std::size_t garbage = src.garbage;
    if (identical) {
        // Takes exactly rows records of src.stride values each.
        data.assign(src.data.begin(), src.data.begin() + std::ptrdiff_t(rows) * src.stride);
    } else {
        data.resize(std::size_t(rows) * std::size_t(dst.stride));
        for (int row = 0; row < rows; ++row) {
            const quint64 *sr = src.record(row);
            quint64 *dr = data.data() + std::size_t(row) * std::size_t(dst.stride);
            // Each record starts all null, so fields skipped below stay null.
            dst.initNullRecord(dr);
            for (int f = 0; f < dst.fields; ++f) {
                const int sf = from[std::size_t(f)];
                if (sf < 0 || src.isNull(sr, sf))
                    continue;
                const TFieldType dt = dst.types[std::size_t(f)];
                switch (how[std::size_t(f)]) {
                case How::Null:
                    break;
                case How::Slot:
                    dr[f] = sr[sf];
                    dst.setNull(dr, f, false);
                    break;
                case How::Text: {
                    const std::size_t limit = std::size_t(dst.sizes[std::size_t(f)]);
                    // Example: with a limit of 10 and a source text of 25 characters, the slot is
                    // cut to 10. If the slot owns its text, the other 15 characters are added to
                    // garbage.
                    std::size_t len = slotLength(sr[sf]);
                    if (len > limit) {
                        garbage += ownLength(sr[sf]) ? len - limit : 0;
                        len = limit;
                    }
                    dr[f] = withLength(sr[sf], len);
                    dst.setNull(dr, f, false);
                    break;
                }
                case How::Convert: {
                    const QString name = m_fields[std::size_t(f)]->FieldName();
                    if (isText(dt)) {
                        // Converted text is cut to this field's size and checked against
                        // MaxTextChars before it is appended.
                        QString t = source.toText(row, sf);
                        if (t.size() > dst.sizes[std::size_t(f)])
                            t.truncate(dst.sizes[std::size_t(f)]);
                        if (text.size() + std::size_t(t.size()) > MaxTextChars)
                            throw EDatabaseError(QStringLiteral("Слишком большой объём текста в таблице"));
                        // The slot points at the arena's current end, where the characters are
                        // appended next.
                        dr[f] = textSlot(text.size(), std::size_t(t.size()));
                        text.append(reinterpret_cast<const char16_t *>(t.utf16()), std::size_t(t.size()));
                        dst.setNull(dr, f, false);
                        break;
                    }
                    const TFieldType st = src.types[std::size_t(sf)];
                    double v = 0.0;
                    if (isText(st)) {
                        const QStringView t = src.textOf(sr[sf]);
                        bool ok = false;
                        if (isBool(dt)) {
                            bool b = false;
                            ok = textToBool(t, b);
                            v = b ? 1.0 : 0.0;
                        } else if (isInt(dt)) {
                            int i = 0;
                            ok = TryStrToInt(t, i);
                            v = i;
                        } else if (dt == TFieldType::Float || dt == TFieldType::Currency) {
                            ok = TryStrToFloat(t, v);
                        } else {
                            // Date and time fields accept a date-time string, or else a plain
                            // number.
                            ok = TryStrToDateTime(t, v) || TryStrToFloat(t, v);
                        }
                        // A failed parse throws before anything is swapped in, so this table keeps
                        // its old records.
                        if (!ok)
                            throw EConvertError(QStringLiteral("Значение «%1» нельзя записать в поле «%2»").arg(t, name));
                    } else {
                        // Numeric sources are read as doubles; integer and boolean sources are
                        // read as integers.
                        v = isNum(st) ? slotNum(sr[sf]) : double(slotInt(sr[sf]));
                    }
                    if (isInt(dt))
                        dr[f] = intSlot(roundToInt(v, name));
                    else if (isBool(dt))
                        dr[f] = intSlot(v != 0.0 ? 1 : 0);
                    else
                        dr[f] = numSlot(dt == TFieldType::Currency ? currencyValue(v) : v);
                    dst.setNull(dr, f, false);
                    break;
                }
                }
            }
        }
        // Without text fields the copied arena is not needed, so it is dropped along with its
        // sources and garbage.
        if (dst.textFields.empty()) {
            text.clear();
            sources.clear();
            garbage = 0;
        }
    }

    // The storage is replaced only between beginReset and endReset; the old buffers end up in the
    // locals and are freed with them.
    beginReset();
    Storage &s = *m_store;
    s.data.swap(data);
    s.text.swap(text);
    s.sources.swap(sources);
    s.garbage = garbage;
    m_rows = rows;
    // An inactive table becomes browsable; any other state is kept.
    if (m_state == TDataSetState::Inactive)
        m_state = TDataSetState::Browse;
    // Truncated texts may have raised garbage, so the storage may be compacted here.
    s.compactIfWasteful(m_rows);
    rebuildOrder();
    // The cursor goes to the first record, or to -1 with eof set when there are no rows.
    m_bof = true;
    m_eof = m_rows == 0;
    m_current = m_rows > 0 ? 0 : -1;
    endReset();
}

// ---------------------------------------------------------------------------------------------
// Random access

bool TMemTable::IsNullAt(int position, int field) const
{
    // An out-of-range position or field counts as null, so every accessor returns its default
    // instead of reading.
    if (position < 0 || position >= m_rows || field < 0 || field >= FieldCount())
        return true;
    return m_store->isNull(m_store->record(physical(position)), field);
}

QVariant TMemTable::ValueAt(int position, int field) const
{
    if (IsNullAt(position, field))
        return QVariant();
    return toVariant(physical(position), field);
}

QString TMemTable::StringAt(int position, int field) const
{
    if (IsNullAt(position, field))
        return QString();
    return toText(physical(position), field);
}

QStringView TMemTable::StringViewAt(int position, int field) const
{
    // A field that is not text gives an empty view rather than a converted value.
    if (IsNullAt(position, field) || !isText(m_store->types[std::size_t(field)]))
        return QStringView();
    return m_store->textOf(m_store->record(physical(position))[field]);
}

int TMemTable::IntegerAt(int position, int field) const
{
    if (IsNullAt(position, field))
        return 0;
    const quint64 slot = m_store->record(physical(position))[field];
    const TFieldType type = m_store->types[std::size_t(field)];
    if (isInt(type) || isBool(type))
        return int(slotInt(slot));
    // Unparseable text gives 0.
    if (isText(type))
        return StrToIntDef(m_store->textOf(slot), 0);
    // Float and date values are rounded through roundToInt, which receives the field name.
    return roundToInt(slotNum(slot), m_fields[std::size_t(field)]->FieldName());
}

double TMemTable::FloatAt(int position, int field) const
{
    if (IsNullAt(position, field))
        return 0.0;
    const quint64 slot = m_store->record(physical(position))[field];
    const TFieldType type = m_store->types[std::size_t(field)];
    if (isInt(type) || isBool(type))
        return double(slotInt(slot));
    if (isText(type))
        return StrToFloatDef(m_store->textOf(slot), 0.0);
    return slotNum(slot);
}

