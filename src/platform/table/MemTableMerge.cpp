#include "table/MemTableStorage.h"

#include <numeric>

using namespace MemTableDetail;

// ---------------------------------------------------------------------------------------------
// Reload by key: what changed is announced, record by record and field by field


namespace {

// Keys of records: a hash of their key fields and a comparison of them, between the records of
// two storages (the table's and the new page's).
template <class Store>
quint64 keyHash(const Store &st, const quint64 *r, const std::vector<int> &keys)
{
    quint64 h = 0x9E3779B97F4A7C15ull;
    for (int f : keys) {
        quint64 v = 0x5BD1E995ull; // null
        if (!st.isNull(r, f))
            v = isText(st.types[std::size_t(f)]) ? quint64(qHash(st.textOf(r[f]), 0)) ^ (quint64(1) << 63) : r[f];
        h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}

template <class Store>
bool sameKey(const Store &a, const quint64 *ra, const Store &b, const quint64 *rb, const std::vector<int> &keys)
{
    for (int f : keys) {
        const bool na = a.isNull(ra, f);
        if (na != b.isNull(rb, f))
            return false;
        if (na)
            continue;
        if (isText(a.types[std::size_t(f)]) ? a.textOf(ra[f]) != b.textOf(rb[f]) : ra[f] != rb[f])
            return false;
    }
    return true;
}

// Positions by key: open addressing over the positions' hashes.
class TKeyIndex
{
public:
    explicit TKeyIndex(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        m_slots.assign(capacity, -1);
        m_mask = capacity - 1;
    }
    // The position with an equal key, or -1.
    template <class Equal>
    int find(quint64 hash, const std::vector<quint64> &hashes, Equal equal) const
    {
        for (std::size_t i = std::size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
            const int at = m_slots[i];
            if (at < 0 || (hashes[std::size_t(at)] == hash && equal(at)))
                return at;
        }
    }
    // Adds the position unless one with an equal key is there already (returns that one, else -1).
    template <class Equal>
    int add(int position, const std::vector<quint64> &hashes, Equal equal)
    {
        const quint64 hash = hashes[std::size_t(position)];
        for (std::size_t i = std::size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
            const int at = m_slots[i];
            if (at < 0) {
                m_slots[i] = position;
                return -1;
            }
            if (hashes[std::size_t(at)] == hash && equal(at))
                return at;
        }
    }

private:
    std::vector<int> m_slots;
    std::size_t m_mask = 0;
};

} // namespace

bool TMemTable::MergeFrom(const TMemTable &source, const QString &keyFields)
{
    if (&source == this)
        return true;
    std::vector<int> keys;
    for (const QString &name : splitFieldList(keyFields))
        keys.push_back(FieldIndex(name));
    const bool keyed = !keys.empty() && std::find(keys.begin(), keys.end(), -1) == keys.end();
    // A source being edited is refused as a copy refuses it.
    if (!keyed || !Active() || m_fields.empty() || m_disableCount > 0 || source.m_state == TDataSetState::Edit ||
        source.m_state == TDataSetState::Insert) {
        CopyFrom(source);
        return false;
    }
    // The new records in this table's fields, converted as a copy converts them. A source with the
    // same fields (the usual reload) is read where it is; another one is converted first.
    const Storage &s0 = *m_store;
    bool sameLayout = source.m_store->fields == s0.fields;
    for (int f = 0; sameLayout && f < s0.fields; ++f) {
        const std::size_t i = std::size_t(f);
        sameLayout = source.FieldIndex(m_fields[i]->FieldName()) == f && source.m_store->types[i] == s0.types[i] &&
                     (!isText(s0.types[i]) || s0.sizes[i] >= source.m_store->sizes[i]);
    }
    std::unique_ptr<TMemTable> converted;
    if (!sameLayout) {
        converted = std::make_unique<TMemTable>();
        converted->SetFieldDefs(FieldDefs());
        converted->CopyFrom(source);
    }
    const TMemTable &from = converted ? *converted : source;
    const Storage &n = *from.m_store;
    const int newRows = from.m_rows;
    // The stored records of the new page in the order the table shows them: the source's, or by
    // the active index (as a copy would order them).
    std::vector<int> order(static_cast<std::size_t>(newRows));
    std::iota(order.begin(), order.end(), 0);
    if (m_indexed)
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return compareByKeys(n, n.record(a), n.record(b), m_resolvedKeys) < 0; });
    const auto newRecord = [&](int pos) { return n.record(order[std::size_t(pos)]); };
    Cancel();

    Storage &s = *m_store;
    // Each new record by its key; a key twice on either side cannot be matched.
    std::vector<quint64> newHashes(static_cast<std::size_t>(newRows));
    for (int pos = 0; pos < newRows; ++pos)
        newHashes[std::size_t(pos)] = keyHash(n, newRecord(pos), keys);
    TKeyIndex newIndex(static_cast<std::size_t>(newRows));
    for (int pos = 0; pos < newRows; ++pos) {
        if (newIndex.add(pos, newHashes, [&](int other) { return sameKey(n, newRecord(pos), n, newRecord(other), keys); }) >= 0) {
            CopyFrom(source);
            return false;
        }
    }
    std::vector<quint64> oldHashes(static_cast<std::size_t>(m_rows));
    for (int pos = 0; pos < m_rows; ++pos)
        oldHashes[std::size_t(pos)] = keyHash(s, s.record(physical(pos)), keys);
    TKeyIndex oldIndex(static_cast<std::size_t>(m_rows));
    // newAt: the new position of the record at each position (-1: gone), kept along as they move.
    std::vector<int> newAt(static_cast<std::size_t>(m_rows));
    std::vector<char> isOld(static_cast<std::size_t>(newRows), 0);
    int kept = 0;
    for (int pos = 0; pos < m_rows; ++pos) {
        const quint64 *r = s.record(physical(pos));
        if (oldIndex.add(pos, oldHashes, [&](int other) { return sameKey(s, r, s, s.record(physical(other)), keys); }) >= 0) {
            CopyFrom(source);
            return false;
        }
        const int at = newIndex.find(oldHashes[std::size_t(pos)], newHashes,
                                     [&](int other) { return sameKey(s, r, n, newRecord(other), keys); });
        newAt[std::size_t(pos)] = at;
        if (at >= 0) {
            isOld[std::size_t(at)] = 1;
            ++kept;
        }
    }
    // Another page rather than the same one reloaded: one reset says it best.
    if (kept * 2 < std::max(m_rows, newRows)) {
        CopyFrom(source);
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
        if (newAt[std::size_t(pos)] >= 0)
            continue;
        Q_EMIT RecordAboutToBeRemoved(pos);
        const int row = physical(pos);
        if (m_indexed)
            m_order.erase(m_order.begin() + pos);
        removePhysical(row);
        newAt.erase(newAt.begin() + pos);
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
        if (!(pos < m_rows && newAt[std::size_t(pos)] == pos)) {
            // The records before this position are in their places: an old record is further down.
            int from = -1;
            if (isOld[std::size_t(pos)]) {
                for (int row = pos + 1; row < m_rows && from < 0; ++row)
                    if (newAt[std::size_t(row)] == pos)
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
                std::rotate(newAt.begin() + pos, newAt.begin() + from, newAt.begin() + from + 1);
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
                newAt.insert(newAt.begin() + pos, pos);
                quint64 *r = s.record(row);
                const quint64 *nr = newRecord(pos);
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
        const quint64 *nr = newRecord(pos);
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
