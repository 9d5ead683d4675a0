#pragma once

// Private to the table's sources: how records and their text are stored, and the conversions
// the table and its fields share.

#include "memory/PageMemory.h"
#include "table/MemTable.h"

#include <QDateTime>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Storage

namespace MemTableDetail {

// The records' allocator. Blocks of a few megabytes and more (a list of a hundred thousand
// records) come from the system in huge pages where it offers them, so that a new table is not
// paid for one small page at a time, nor given back that way.
template <class T>
struct RecordAllocator
{
    using value_type = T;
    static constexpr std::size_t HugePage = pages::HugePage;
    static constexpr std::size_t Large = pages::HugeFrom;

    RecordAllocator() = default;
    template <class U>
    RecordAllocator(const RecordAllocator<U> &) noexcept
    {
    }

    static std::size_t mappedSize(std::size_t n) { return (n * sizeof(T) + HugePage - 1) / HugePage * HugePage; }

    T *allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) - HugePage)
            throw std::bad_alloc();
        if (n * sizeof(T) < Large)
            return static_cast<T *>(::operator new(n * sizeof(T)));
        return static_cast<T *>(pages::mapHuge(mappedSize(n)));
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < Large)
            ::operator delete(p);
        else
            pages::unmapHuge(p, mappedSize(n));
    }
    friend bool operator==(const RecordAllocator &, const RecordAllocator &) { return true; }
};

using RecordVector = std::vector<quint64, RecordAllocator<quint64>>;

// Characters of all records' text, back to back: appending is a memcpy, clearing keeps the memory.
class TextArena
{
public:
    TextArena() = default;
    TextArena(const TextArena &other) { *this = other; }
    TextArena &operator=(const TextArena &other)
    {
        if (this != &other) {
            m_size = 0;
            reserve(other.m_size);
            if (other.m_size)
                std::memcpy(m_data.get(), other.m_data.get(), other.m_size * sizeof(char16_t));
            m_size = other.m_size;
        }
        return *this;
    }
    TextArena(TextArena &&) noexcept = default;
    TextArena &operator=(TextArena &&) noexcept = default;

    const char16_t *data() const { return m_data.get(); }
    char16_t *data() { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool contains(const char16_t *p) const { return m_data && p >= m_data.get() && p < m_data.get() + m_capacity; }

    void reserve(std::size_t wanted)
    {
        if (wanted <= m_capacity)
            return;
        const std::size_t capacity = std::max({wanted, m_capacity * 2, std::size_t(256)});
        auto data = std::make_unique_for_overwrite<char16_t[]>(capacity);
        if (m_size)
            std::memcpy(data.get(), m_data.get(), m_size * sizeof(char16_t));
        m_data = std::move(data);
        m_capacity = capacity;
    }
    void append(const char16_t *p, std::size_t n)
    {
        if (m_size + n > m_capacity)
            reserve(m_size + n);
        char16_t *to = m_data.get() + m_size;
        if (n <= 16) {
            // Most fields are short: a call to memcpy costs more than the copy.
            for (std::size_t i = 0; i < n; ++i)
                to[i] = p[i];
        } else {
            std::memcpy(to, p, n * sizeof(char16_t));
        }
        m_size += n;
    }
    void truncate(std::size_t size) { m_size = std::min(size, m_size); }
    void clear() { m_size = 0; }
    void swap(TextArena &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    std::unique_ptr<char16_t[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

inline bool isText(TFieldType t) { return t == TFieldType::String; }
inline bool isInt(TFieldType t) { return t == TFieldType::Integer; }
inline bool isBool(TFieldType t) { return t == TFieldType::Boolean; }
inline bool isNum(TFieldType t) { return !isText(t) && !isInt(t) && !isBool(t); }

// A slot holds an integer, a double's bits, or a text: its offset (bits 0-31), its length (bits
// 32-55) and where it lies (bits 56-63): 0 in the table's own arena, n in the n-th shared string.
inline constexpr std::size_t MaxTextLength = 0xFFFFFF;
inline constexpr int MaxSharedSources = 255;
inline quint64 textSlot(std::size_t offset, std::size_t length, int source = 0)
{
    return quint64(offset) | (quint64(length) << 32) | (quint64(source) << 56);
}
inline std::size_t slotOffset(quint64 s) { return std::size_t(s & 0xFFFFFFFFu); }
inline std::size_t slotLength(quint64 s) { return std::size_t((s >> 32) & MaxTextLength); }
inline int slotSource(quint64 s) { return int(s >> 56); }
inline quint64 withLength(quint64 s, std::size_t length) { return (s & ~(quint64(MaxTextLength) << 32)) | (quint64(length) << 32); }
// Characters in the own arena that a slot holds (shared text is not the table's to reclaim).
inline std::size_t ownLength(quint64 s) { return slotSource(s) == 0 ? slotLength(s) : 0; }
inline quint64 numSlot(double d) { return std::bit_cast<quint64>(d); }
inline double slotNum(quint64 s) { return std::bit_cast<double>(s); }
inline quint64 intSlot(qint64 v) { return quint64(v); }
inline qint64 slotInt(quint64 s) { return qint64(s); }

inline constexpr std::size_t MaxTextChars = std::numeric_limits<quint32>::max();

} // namespace MemTableDetail

struct TMemTable::Storage
{
    using TextArena = MemTableDetail::TextArena;
    std::vector<TFieldType> types; // per field
    std::vector<int> sizes;
    std::vector<int> textFields;
    int fields = 0;
    int nullWords = 0;
    int stride = 0;                 // slots per record: one per field, then the null bits
    unsigned layout = 0;            // counts the changes of the fields (bulk appenders check it)
    MemTableDetail::RecordVector data; // the records, then the one being appended
    TextArena text;
    std::vector<QString> sources;   // shared strings that text slots point into (a loaded list)
    std::size_t garbage = 0;        // characters no record refers to any more
    std::size_t textMark = 0;       // end of the text when the working record was opened
    std::size_t sessionGarbage = 0; // garbage made while the working record was open
    std::vector<quint64> edit;      // the working copy of the record being edited
    std::vector<uint8_t> modified;  // fields assigned while editing

    quint64 *record(int row) { return data.data() + std::size_t(row) * std::size_t(stride); }
    const quint64 *record(int row) const { return data.data() + std::size_t(row) * std::size_t(stride); }
    bool isNull(const quint64 *r, int f) const { return (r[fields + f / 64] >> (f % 64)) & 1u; }
    void setNull(quint64 *r, int f, bool null) const
    {
        quint64 &w = r[fields + f / 64];
        const quint64 bit = quint64(1) << (f % 64);
        w = null ? (w | bit) : (w & ~bit);
    }
    // Marks the fields not null, one write per null word (setting the bits one by one makes each
    // wait for the previous write of the same word).
    void clearNulls(quint64 *r, const int *fieldList, int count) const
    {
        if (nullWords == 1) {
            quint64 mask = 0;
            for (int i = 0; i < count; ++i)
                mask |= quint64(1) << fieldList[i];
            r[fields] &= ~mask;
            return;
        }
        for (int i = 0; i < count; ++i)
            setNull(r, fieldList[i], false);
    }
    void initNullRecord(quint64 *r) const
    {
        std::fill(r, r + fields, quint64(0));
        std::fill(r + fields, r + stride, ~quint64(0));
    }
    QStringView textOf(quint64 slot) const
    {
        const int source = MemTableDetail::slotSource(slot);
        const char16_t *base = source == 0 ? text.data()
                                           : reinterpret_cast<const char16_t *>(sources[std::size_t(source - 1)].constData());
        return QStringView(base + MemTableDetail::slotOffset(slot), qsizetype(MemTableDetail::slotLength(slot)));
    }
    // The number of `shared` among the sources, adding it when it is new; 0 when there is no room.
    int sourceOf(const QString &shared)
    {
        if (!sources.empty() && sources.back().constData() == shared.constData())
            return int(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (sources[i].constData() == shared.constData())
                return int(i + 1);
        if (int(sources.size()) >= MemTableDetail::MaxSharedSources)
            return 0;
        sources.push_back(shared);
        return int(sources.size());
    }
    quint64 store(QStringView value)
    {
        if (text.size() + std::size_t(value.size()) > MemTableDetail::MaxTextChars)
            throw EDatabaseError(QStringLiteral("Слишком большой объём текста в таблице"));
        const std::size_t at = text.size();
        text.append(value.utf16(), std::size_t(value.size()));
        return MemTableDetail::textSlot(at, std::size_t(value.size()));
    }
    // The working record's text field gets a new value: its value from this session is garbage.
    void releaseWorkingText(const quint64 *r, int f)
    {
        if (MemTableDetail::ownLength(r[f]) == 0 || MemTableDetail::slotOffset(r[f]) < textMark || isNull(r, f))
            return;
        garbage += MemTableDetail::slotLength(r[f]);
        sessionGarbage += MemTableDetail::slotLength(r[f]);
    }
    void compactIfWasteful(int rows)
    {
        if (garbage < 65536 || garbage * 2 < text.size())
            return;
        TextArena fresh;
        fresh.reserve(text.size() - garbage);
        for (int row = 0; row < rows; ++row) {
            quint64 *r = record(row);
            for (int f : textFields) {
                if (MemTableDetail::slotSource(r[f]) != 0)
                    continue;
                const std::size_t at = fresh.size();
                fresh.append(text.data() + MemTableDetail::slotOffset(r[f]), MemTableDetail::slotLength(r[f]));
                r[f] = MemTableDetail::textSlot(at, MemTableDetail::slotLength(r[f]));
            }
        }
        text.swap(fresh);
        garbage = 0;
    }
};

namespace MemTableDetail {

inline QString lowerName(const QString &name)
{
    return name.toLower();
}

inline QStringList splitFieldList(const QString &fields)
{
    QStringList out;
    for (const QString &part : fields.split(u';', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

inline double currencyValue(double v)
{
    // The platform's currency type keeps four decimals.
    return std::nearbyint(v * 10000.0) / 10000.0;
}

inline bool variantToNumber(const QVariant &value, double &out)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return TryStrToFloat(value.toString(), out);
    case QMetaType::QDateTime:
        out = QDateTimeToDateTime(value.toDateTime());
        return true;
    case QMetaType::QDate:
        out = QDateTimeToDateTime(QDateTime(value.toDate(), QTime(0, 0), Qt::UTC));
        return true;
    case QMetaType::Bool:
        out = value.toBool() ? 1.0 : 0.0;
        return true;
    default: {
        bool ok = false;
        out = value.toDouble(&ok);
        return ok;
    }
    }
}

inline int roundToInt(double v, const QString &fieldName)
{
    const double r = std::nearbyint(v);
    if (!(r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max())))
        throw EConvertError(QStringLiteral("Значение %1 поля «%2» не является целым числом допустимого диапазона")
                                .arg(FloatToStr(v), fieldName));
    return int(r);
}

inline bool textToBool(QStringView text, bool &out)
{
    if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1" || text.compare(u"да", Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0" || text.compare(u"нет", Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    return false;
}

inline int compareNum(double a, double b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The order of two records of a storage by the keys of an index (each with field, descending and
// caseInsensitive): -1, 0 or 1.
template <class Store, class Keys>
int compareByKeys(const Store &s, const quint64 *ra, const quint64 *rb, const Keys &keys)
{
    for (const auto &k : keys) {
        const int f = k.field;
        const bool na = s.isNull(ra, f);
        const bool nb = s.isNull(rb, f);
        int r = 0;
        const TFieldType type = s.types[std::size_t(f)];
        if (na || nb) {
            r = na == nb ? 0 : (na ? -1 : 1);
        } else if (isText(type)) {
            r = s.textOf(ra[f]).compare(s.textOf(rb[f]), k.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else if (isInt(type) || isBool(type)) {
            const qint64 x = slotInt(ra[f]);
            const qint64 y = slotInt(rb[f]);
            r = x < y ? -1 : (y < x ? 1 : 0);
        } else {
            r = compareNum(slotNum(ra[f]), slotNum(rb[f]));
        }
        if (r != 0)
            return k.descending ? -r : r;
    }
    return 0;
}

} // namespace MemTableDetail

inline const quint64 *TMemTable::readRecord() const
{
    switch (m_state) {
    case TDataSetState::Edit:
        return m_store->edit.data();
    case TDataSetState::Insert:
        return m_store->record(m_rows); // the new record sits after the last one
    default:
        // A merged reload may announce a removal while the current position lies past the
        // records left (see the notifications in MemTable.h).
        return m_current < 0 || m_current >= m_rows ? nullptr : m_store->record(physical(m_current));
    }
}

inline quint64 *TMemTable::workRecord()
{
    return m_state == TDataSetState::Edit ? m_store->edit.data() : m_store->record(m_rows);
}
