#include "table/MemTableStorage.h"

#include <QHash>
#include <QSet>

using namespace MemTableDetail;

// ---------------------------------------------------------------------------------------------
// Reload by key: what changed is announced, record by record and field by field


bool TMemTable::MergeFrom(const TMemTable &source, const QString &keyFields)
{
    if (&source == this)
        return true;
    std::vector<int> keys;
    for (const QString &name : splitFieldList(keyFields))
        keys.push_back(FieldIndex(name));
    const bool keyed = !keys.empty() && std::find(keys.begin(), keys.end(), -1) == keys.end();
    if (!keyed || !Active() || m_fields.empty() || m_disableCount > 0) {
        CopyFrom(source);
        return false;
    }
    // The new records in this table's fields, converted as a copy converts them, and in the order
    // the table shows them: the source's, or by the active index (as a copy would order them).
    TMemTable fresh;
    fresh.SetFieldDefs(FieldDefs());
    if (m_indexed)
        fresh.SetSortOrder(m_sortKeys);
    fresh.CopyFrom(source);
    Cancel();

    Storage &s = *m_store;
    const Storage &n = *fresh.m_store;
    // The key of a record as bytes: each key field's null mark and its slot, or its text.
    const auto recordKey = [](const Storage &st, const quint64 *r, const std::vector<int> &keyList) {
        QByteArray key;
        for (int f : keyList) {
            const bool null = st.isNull(r, f);
            key.append(null ? '\0' : '\1');
            if (null)
                continue;
            if (isText(st.types[std::size_t(f)])) {
                const QStringView t = st.textOf(r[f]);
                const qsizetype length = t.size();
                key.append(reinterpret_cast<const char *>(&length), sizeof length);
                key.append(reinterpret_cast<const char *>(t.utf16()), length * qsizetype(sizeof(char16_t)));
            } else {
                key.append(reinterpret_cast<const char *>(&r[f]), sizeof(quint64));
            }
        }
        return key;
    };
    const int newRows = fresh.m_rows;
    QHash<QByteArray, int> newPos;
    newPos.reserve(newRows);
    std::vector<QByteArray> newKeys(static_cast<std::size_t>(newRows));
    for (int row = 0; row < newRows; ++row) {
        newKeys[std::size_t(row)] = recordKey(n, n.record(fresh.physical(row)), keys);
        if (newPos.contains(newKeys[std::size_t(row)])) {
            CopyFrom(fresh); // a key that is not one: the records cannot be matched
            return false;
        }
        newPos.insert(newKeys[std::size_t(row)], row);
    }
    QSet<QByteArray> oldKeys;
    oldKeys.reserve(m_rows);
    std::vector<QByteArray> keyAt; // the key of each record, by position, kept along as they change
    keyAt.reserve(std::size_t(std::max(m_rows, newRows)));
    int kept = 0;
    for (int row = 0; row < m_rows; ++row) {
        QByteArray key = recordKey(s, s.record(physical(row)), keys);
        kept += newPos.contains(key) ? 1 : 0;
        if (oldKeys.contains(key)) {
            CopyFrom(fresh);
            return false;
        }
        oldKeys.insert(key);
        keyAt.push_back(std::move(key));
    }
    // Another page rather than the same one reloaded: one reset says it best.
    if (kept * 2 < std::max(m_rows, newRows)) {
        CopyFrom(fresh);
        return false;
    }

    // The focus follows its record; when that record is gone, the place where it was.
    const auto shifted = [](int &position, int from, int by) {
        if (position >= from)
            position += by;
    };
    bool currentGone = false;
    struct Merging
    {
        bool &flag;
        explicit Merging(bool &f) : flag(f) { flag = true; }
        ~Merging() { flag = false; }
    } merging(m_merging);

    // 1. Records that are gone, from the last one up.
    for (int pos = m_rows - 1; pos >= 0; --pos) {
        if (newPos.contains(keyAt[std::size_t(pos)]))
            continue;
        Q_EMIT RecordAboutToBeRemoved(pos);
        const int row = physical(pos);
        if (m_indexed)
            m_order.erase(m_order.begin() + pos);
        removePhysical(row);
        keyAt.erase(keyAt.begin() + pos);
        if (m_current == pos)
            currentGone = true;
        if (m_current > pos)
            --m_current;
        if (m_announcedCurrent > pos)
            --m_announcedCurrent;
        else if (m_announcedCurrent == pos)
            m_announcedCurrent = -2; // the position now holds another record
        Q_EMIT RecordRemoved(pos);
    }

    // 2. In the new order: a record in its place is compared field by field, one further down
    // moves up, a new one is inserted. With an index the records stay where they are stored and
    // only the order of their positions changes.
    std::vector<int> changed;
    for (int pos = 0; pos < newRows; ++pos) {
        const QByteArray &key = newKeys[std::size_t(pos)];
        if (!(pos < m_rows && keyAt[std::size_t(pos)] == key)) {
            int from = -1;
            if (oldKeys.contains(key)) {
                for (int row = pos + 1; row < m_rows && from < 0; ++row)
                    if (keyAt[std::size_t(row)] == key)
                        from = row;
            }
            if (from > pos) {
                Q_EMIT RecordAboutToBeMoved(from, pos);
                if (m_indexed) {
                    std::rotate(m_order.begin() + pos, m_order.begin() + from, m_order.begin() + from + 1);
                } else {
                    const auto base = s.data.begin();
                    std::rotate(base + std::ptrdiff_t(pos) * s.stride, base + std::ptrdiff_t(from) * s.stride,
                                base + std::ptrdiff_t(from + 1) * s.stride);
                }
                std::rotate(keyAt.begin() + pos, keyAt.begin() + from, keyAt.begin() + from + 1);
                if (m_current == from)
                    m_current = pos;
                else if (m_current >= pos && m_current < from)
                    ++m_current;
                if (m_announcedCurrent == from)
                    m_announcedCurrent = pos;
                else if (m_announcedCurrent >= pos && m_announcedCurrent < from)
                    ++m_announcedCurrent;
                Q_EMIT RecordMoved(from, pos);
            } else {
                Q_EMIT RecordAboutToBeInserted(pos);
                int row = pos;
                if (m_indexed) {
                    row = m_rows; // stored last, placed by its position
                    s.data.resize(s.data.size() + std::size_t(s.stride), quint64(0));
                    m_order.insert(m_order.begin() + pos, row);
                } else {
                    s.data.insert(s.data.begin() + std::ptrdiff_t(pos) * s.stride, std::size_t(s.stride), quint64(0));
                }
                keyAt.insert(keyAt.begin() + pos, key);
                quint64 *r = s.record(row);
                const quint64 *nr = n.record(fresh.physical(pos));
                s.initNullRecord(r);
                for (int f = 0; f < s.fields; ++f) {
                    if (n.isNull(nr, f))
                        continue;
                    r[f] = isText(s.types[std::size_t(f)]) ? s.store(n.textOf(nr[f])) : nr[f];
                    s.setNull(r, f, false);
                }
                ++m_rows;
                shifted(m_current, pos, 1);
                shifted(m_announcedCurrent, pos, 1);
                Q_EMIT RecordInserted(pos);
                continue;
            }
        }
        // The values, field by field.
        quint64 *r = s.record(physical(pos));
        const quint64 *nr = n.record(fresh.physical(pos));
        changed.clear();
        for (int f = 0; f < s.fields; ++f) {
            const bool wasNull = s.isNull(r, f);
            const bool isNullNow = n.isNull(nr, f);
            const bool text = isText(s.types[std::size_t(f)]);
            if (wasNull && isNullNow)
                continue;
            if (!wasNull && !isNullNow && (text ? s.textOf(r[f]) == n.textOf(nr[f]) : r[f] == nr[f]))
                continue;
            if (text && !wasNull)
                s.garbage += ownLength(r[f]);
            if (isNullNow)
                r[f] = 0;
            else
                r[f] = text ? s.store(n.textOf(nr[f])) : nr[f];
            s.setNull(r, f, isNullNow);
            changed.push_back(f);
        }
        if (!changed.empty())
            valuesChanged(pos, changed);
    }
    Q_ASSERT(m_rows == newRows);
    s.compactIfWasteful(m_rows);
    if (m_rows == 0) {
        m_current = -1;
    } else if (currentGone || m_current < 0) {
        m_current = std::clamp(m_current, 0, m_rows - 1);
    }
    m_bof = m_current <= 0;
    m_eof = m_rows == 0;
    m_merging = false;
    announceCurrent();
    return true;
}
