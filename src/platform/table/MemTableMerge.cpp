#include "table/MemTableStorage.h"

#include <cstring>
#include <numeric>

using namespace MemTableDetail;

// ---------------------------------------------------------------------------------------------
// Reload by key: what changed is announced, by runs of neighbouring records and field by field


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

// Texts compared where they are (most are short and equal: a call per field of every record
// costs more than the comparison).
inline bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.utf16() == b.utf16() || std::memcmp(a.utf16(), b.utf16(), std::size_t(a.size()) * sizeof(char16_t)) == 0);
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
    // newAt: the new position of the record at each position (-1: gone).
    std::vector<int> newAt(static_cast<std::size_t>(m_rows));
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
        if (at >= 0)
            ++kept;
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
    const int stride = s.stride;

    // 1. Records that are gone, run by run from the first. The records kept between two runs
    // move down once, over the gap the runs before left (see slotOf), so that the whole pass moves
    // each record at most once; each run is announced as one range while the positions read as
    // the grid knows them.
    const int oldRows = m_rows;
    std::vector<char> deadRow; // with an index: the stored records that are gone
    if (m_indexed)
        deadRow.assign(static_cast<std::size_t>(oldRows), 0);
    m_gapAt = 0;
    m_gapSize = 0;
    int removed = 0;
    for (int first0 = 0; first0 < oldRows; ++first0) {
        if (newAt[std::size_t(first0)] >= 0)
            continue;
        int last0 = first0;
        while (last0 + 1 < oldRows && newAt[std::size_t(last0 + 1)] < 0)
            ++last0;
        const int first = first0 - removed;
        const int last = last0 - removed;
        const int count = last - first + 1;
        moveGapTo(first);
        Q_EMIT RecordsAboutToBeRemoved(first, last);
        for (int pos = first; pos <= last; ++pos) {
            const int row = physical(pos);
            const quint64 *r = s.record(row);
            for (int f : s.textFields)
                if (!s.isNull(r, f))
                    s.garbage += ownLength(r[f]);
            if (m_indexed)
                deadRow[std::size_t(row)] = 1;
        }
        m_gapSize += count;
        m_rows -= count;
        removed += count;
        if (m_current >= first && m_current <= last) {
            currentGone = true;
            m_current = first;
        } else if (m_current > last) {
            m_current -= count;
        }
        if (m_announcedCurrent > last)
            m_announcedCurrent -= count;
        else if (m_announcedCurrent >= first)
            m_announcedCurrent = -2; // the position now holds another record
        Q_EMIT RecordsRemoved(first, last);
        first0 = last0;
    }
    closeGap();
    if (m_indexed && removed > 0) {
        // The stored records kept, moved down over those gone in one pass.
        std::vector<int> storedAt(static_cast<std::size_t>(oldRows), -1);
        int to = 0;
        for (int row = 0; row < oldRows; ++row) {
            if (deadRow[std::size_t(row)])
                continue;
            if (to != row)
                std::memcpy(s.record(to), s.record(row), std::size_t(stride) * sizeof(quint64));
            storedAt[std::size_t(row)] = to++;
        }
        s.data.resize(std::size_t(to) * std::size_t(stride));
        for (int &row : m_order)
            row = storedAt[std::size_t(row)];
    }
    s.compactIfWasteful(m_rows);

    // The records kept, in their order: the new position of each, and for each new position the
    // kept record that goes there (-1: a new record).
    std::vector<int> keptNewAt;
    keptNewAt.reserve(static_cast<std::size_t>(m_rows));
    for (int at : newAt)
        if (at >= 0)
            keptNewAt.push_back(at);
    newAt = {};
    std::vector<int> keptFor(static_cast<std::size_t>(newRows), -1);
    for (int i = 0; i < int(keptNewAt.size()); ++i)
        keptFor[std::size_t(keptNewAt[std::size_t(i)])] = i;
    std::vector<char> placed(keptNewAt.size(), 0);

    // 2. In the new order: a record in its place is compared field by field, one further down
    // moves up, a run of new ones is inserted at once. The room for the new records is a gap
    // that moves along with the position, so that the records after it move once in all. With
    // an index the new records are stored last and only the order of the positions changes.
    const int inserts = newRows - m_rows;
    int stored = m_rows; // with an index: the stored records
    if (inserts > 0) {
        s.data.resize(std::size_t(m_rows + inserts) * std::size_t(stride));
        if (m_indexed)
            m_order.resize(std::size_t(m_rows + inserts));
    }
    m_gapAt = m_rows;
    m_gapSize = std::max(0, inserts);

    // Changed values are announced by runs of neighbouring records that changed the same fields
    // (a grid repaints just those cells).
    std::vector<int> runFields;
    int runFirst = -1;
    int runLast = -1;
    const auto flushRun = [&] {
        if (runFirst < 0)
            return;
        const int first = runFirst;
        const int last = runLast;
        runFirst = runLast = -1;
        Q_EMIT RangeFieldsChanged(first, last, QList<int>(runFields.begin(), runFields.end()));
    };
    // A changed text takes the place of the one it replaces when that is its own and no shorter
    // (a countdown, a price: mostly as long as before), so that reloads do not fill the arena
    // with what they replaced, each to be compacted away later.
    const auto replaceText = [&](quint64 &slot, bool had, QStringView value) {
        const std::size_t length = std::size_t(value.size());
        if (had && slotSource(slot) == 0 && length <= slotLength(slot)) {
            std::copy(value.utf16(), value.utf16() + length, s.text.data() + slotOffset(slot));
            s.garbage += slotLength(slot) - length;
            slot = withLength(slot, length);
            return;
        }
        if (had)
            s.garbage += ownLength(slot);
        slot = s.store(value);
    };
    std::vector<quint64> moving(static_cast<std::size_t>(stride));
    std::vector<int> changed;
    int next = 0; // the first kept record not placed yet: the one at the position
    for (int pos = 0; pos < newRows; ++pos) {
        while (next < int(placed.size()) && placed[std::size_t(next)])
            ++next;
        const int at = keptFor[std::size_t(pos)];
        if (at < 0) {
            // A run of new records.
            int count = 1;
            while (pos + count < newRows && keptFor[std::size_t(pos + count)] < 0)
                ++count;
            flushRun();
            moveGapTo(pos);
            Q_EMIT RecordsAboutToBeInserted(pos, pos + count - 1);
            for (int k = 0; k < count; ++k) {
                const int slot = pos + k;
                int row = slot;
                if (m_indexed) {
                    row = stored++;
                    m_order[std::size_t(slot)] = row;
                }
                quint64 *r = s.record(row);
                const quint64 *nr = newRecord(pos + k);
                s.initNullRecord(r);
                for (int f = 0; f < s.fields; ++f) {
                    if (n.isNull(nr, f))
                        continue;
                    r[f] = isText(s.types[std::size_t(f)]) ? s.store(n.textOf(nr[f])) : nr[f];
                    s.setNull(r, f, false);
                }
            }
            m_gapAt = pos + count;
            m_gapSize -= count;
            m_rows += count;
            shifted(m_current, pos, count);
            shifted(m_announcedCurrent, pos, count);
            Q_EMIT RecordsInserted(pos, pos + count - 1);
            pos += count - 1;
            continue;
        }
        if (at != next) {
            // A kept record further down moves up: it is after the records not placed yet
            // that come before it.
            int from = pos;
            for (int i = next; i < at; ++i)
                from += placed[std::size_t(i)] ? 0 : 1;
            flushRun();
            if (m_gapAt > pos && m_gapAt <= from)
                moveGapTo(pos); // the positions from `pos` to `from` in neighbouring slots
            Q_EMIT RecordAboutToBeMoved(from, pos);
            const int to = slotOf(pos);
            const int slot = slotOf(from);
            if (m_indexed) {
                std::rotate(m_order.begin() + to, m_order.begin() + slot, m_order.begin() + slot + 1);
            } else {
                std::memcpy(moving.data(), s.record(slot), std::size_t(stride) * sizeof(quint64));
                std::memmove(s.record(to + 1), s.record(to), std::size_t(slot - to) * std::size_t(stride) * sizeof(quint64));
                std::memcpy(s.record(to), moving.data(), std::size_t(stride) * sizeof(quint64));
            }
            if (m_current == from)
                m_current = pos;
            else if (m_current >= pos && m_current < from)
                ++m_current;
            if (m_announcedCurrent == from)
                m_announcedCurrent = pos;
            else if (m_announcedCurrent >= pos && m_announcedCurrent < from)
                ++m_announcedCurrent;
            Q_EMIT RecordMoved(from, pos);
        }
        placed[std::size_t(at)] = 1;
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
            if (!wasNull && !isNullNow && (text ? sameText(s.textOf(r[f]), n.textOf(nr[f])) : r[f] == nr[f]))
                continue;
            if (isNullNow) {
                if (text)
                    s.garbage += ownLength(r[f]);
                r[f] = 0;
            } else if (text) {
                replaceText(r[f], !wasNull, n.textOf(nr[f]));
            } else {
                r[f] = nr[f];
            }
            s.setNull(r, f, isNullNow);
            changed.push_back(f);
        }
        if (changed.empty())
            continue;
        if (runFirst < 0 || runLast != pos - 1 || changed != runFields) {
            flushRun();
            runFirst = pos;
            runFields = changed;
        }
        runLast = pos;
    }
    flushRun();
    Q_ASSERT(m_rows == newRows && m_gapSize == 0);
    m_gapAt = std::numeric_limits<int>::max();
    m_gapSize = 0;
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
    Q_EMIT ChangeAnnounced();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The gap a merge keeps in the slots (the records, or with an index the order of positions)

void TMemTable::moveSlots(int from, int to, int count)
{
    if (count <= 0 || from == to)
        return;
    if (m_indexed) {
        std::memmove(m_order.data() + to, m_order.data() + from, std::size_t(count) * sizeof(int));
        return;
    }
    Storage &s = *m_store;
    std::memmove(s.record(to), s.record(from), std::size_t(count) * std::size_t(s.stride) * sizeof(quint64));
}

void TMemTable::moveGapTo(int position)
{
    if (position > m_gapAt)
        moveSlots(m_gapAt + m_gapSize, m_gapAt, position - m_gapAt);
    else if (position < m_gapAt)
        moveSlots(position, position + m_gapSize, m_gapAt - position);
    m_gapAt = position;
}

void TMemTable::closeGap()
{
    moveSlots(m_gapAt + m_gapSize, m_gapAt, m_rows - m_gapAt);
    if (m_indexed)
        m_order.resize(std::size_t(m_rows));
    else
        m_store->data.resize(std::size_t(m_rows) * std::size_t(m_store->stride));
    m_gapAt = std::numeric_limits<int>::max();
    m_gapSize = 0;
}
