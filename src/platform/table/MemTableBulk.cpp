#include "table/MemTableStorage.h"

#include "memory/PageMemory.h"

#include <utility>

using namespace MemTableDetail;

void TMemTable::ReleaseSpareMemory()
{
    pages::releaseSpare();
}

// ---------------------------------------------------------------------------------------------
// Bulk assignment (list loading)

void TMemTable::SetValues(const int *fields, const TCellValue *values, int count)
{
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Запись не открыта для изменения"));
    Storage &s = *m_store;
    quint64 *r = workRecord();
    for (int i = 0; i < count; ++i) {
        const int f = fields[i];
        if (f < 0 || f >= s.fields)
            throw EDatabaseError(QStringLiteral("Нет поля с номером %1").arg(f));
        const TCellValue &v = values[i];
        const TFieldType type = s.types[std::size_t(f)];
        if (m_state == TDataSetState::Edit)
            s.modified[std::size_t(f)] = 1;
        // The usual cases written in place; the rest as the single-field setters do it.
        if (v.kind == TCellValue::Kind::Integer && type == TFieldType::Integer) {
            r[f] = intSlot(qint32(v.integer));
            s.setNull(r, f, false);
        } else if (v.kind == TCellValue::Kind::Float && isNum(type) && type != TFieldType::Currency) {
            r[f] = numSlot(v.number);
            s.setNull(r, f, false);
        } else if (v.kind == TCellValue::Kind::Text && isText(type) && !s.text.contains(v.text.utf16())) {
            const QStringView text = v.text.left(s.sizes[std::size_t(f)]);
            s.releaseWorkingText(r, f);
            r[f] = s.store(text);
            s.setNull(r, f, false);
        } else {
            switch (v.kind) {
            case TCellValue::Kind::Null:
                setFieldNull(f);
                break;
            case TCellValue::Kind::Integer:
                if (isInt(type) || isBool(type))
                    setFieldInt(f, isInt(type) ? qint64(qint32(v.integer)) : v.integer);
                else if (isText(type))
                    setFieldText(f, QString::number(v.integer));
                else
                    setFieldNum(f, double(v.integer));
                break;
            case TCellValue::Kind::Float:
                if (isNum(type))
                    setFieldNum(f, v.number);
                else if (isInt(type))
                    setFieldInt(f, roundToInt(v.number, m_fields[std::size_t(f)]->FieldName()));
                else if (isBool(type))
                    setFieldInt(f, v.number != 0.0 ? 1 : 0);
                else
                    setFieldText(f, FloatToStr(v.number));
                break;
            case TCellValue::Kind::Text:
                if (isText(type)) {
                    setFieldText(f, v.text);
                } else {
                    // The strict way, without running the event twice.
                    TField &field = *m_fields[std::size_t(f)];
                    TField::ChangeHandler handler;
                    handler.swap(field.m_onChange);
                    try {
                        field.SetAsString(v.text);
                    } catch (...) {
                        handler.swap(field.m_onChange);
                        throw;
                    }
                    handler.swap(field.m_onChange);
                }
                break;
            }
        }
    }
    runChangeEvents(fields, count);
}

void TMemTable::runChangeEvents(const int *fields, int count)
{
    if (m_changeHandlers == 0)
        return;
    for (int i = 0; i < count; ++i) {
        TField &field = *m_fields[std::size_t(fields[i])];
        if (field.m_onChange) {
            const TField::ChangeHandler handler = field.m_onChange;
            handler(field);
        }
    }
}

quint64 *TMemTable::bulkRecord(const int *fields, int count)
{
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Запись не открыта для изменения"));
    if (m_state == TDataSetState::Edit)
        for (int i = 0; i < count; ++i)
            m_store->modified[std::size_t(fields[i])] = 1;
    return workRecord();
}

[[noreturn]] static void wrongBulkField(int field)
{
    throw EDatabaseError(QStringLiteral("Поле с номером %1 не того типа").arg(field));
}

void TMemTable::SetIntegers(const int *fields, const qint32 *values, int count)
{
    const Storage &s = *m_store;
    for (int i = 0; i < count; ++i)
        if (fields[i] < 0 || fields[i] >= s.fields || s.types[std::size_t(fields[i])] != TFieldType::Integer)
            wrongBulkField(fields[i]);
    quint64 *r = bulkRecord(fields, count);
    for (int i = 0; i < count; ++i)
        r[fields[i]] = intSlot(values[i]);
    s.clearNulls(r, fields, count);
    runChangeEvents(fields, count);
}

void TMemTable::SetReals(const int *fields, const double *values, int count)
{
    const Storage &s = *m_store;
    for (int i = 0; i < count; ++i)
        if (fields[i] < 0 || fields[i] >= s.fields || !isNum(s.types[std::size_t(fields[i])])
            || s.types[std::size_t(fields[i])] == TFieldType::Currency)
            wrongBulkField(fields[i]);
    quint64 *r = bulkRecord(fields, count);
    for (int i = 0; i < count; ++i)
        r[fields[i]] = numSlot(values[i]);
    s.clearNulls(r, fields, count);
    runChangeEvents(fields, count);
}

void TMemTable::SetTexts(const int *fields, const QStringView *values, int count, const QString *shared)
{
    Storage &s = *m_store;
    for (int i = 0; i < count; ++i)
        if (fields[i] < 0 || fields[i] >= s.fields || !isText(s.types[std::size_t(fields[i])]))
            wrongBulkField(fields[i]);
    quint64 *r = bulkRecord(fields, count);
    const int source = shared ? s.sourceOf(*shared) : 0;
    const auto *sharedBase = source ? reinterpret_cast<const char16_t *>(shared->constData()) : nullptr;
    for (int i = 0; i < count; ++i) {
        const int f = fields[i];
        const QStringView text = values[i].left(s.sizes[std::size_t(f)]);
        s.releaseWorkingText(r, f);
        if (source)
            r[f] = textSlot(std::size_t(text.utf16() - sharedBase), std::size_t(text.size()), source); // no copy
        else if (s.text.contains(text.utf16()))
            r[f] = s.store(text.toString()); // the text lies in the table, which may move as it grows
        else
            r[f] = s.store(text);
    }
    s.clearNulls(r, fields, count);
    runChangeEvents(fields, count);
}


// ---------------------------------------------------------------------------------------------
// TMemTableAppender

TMemTableAppender::TMemTableAppender(TMemTable &table, std::vector<int> textFields, std::vector<int> integerFields,
                                     std::vector<int> realFields, const QString *shared)
    : m_table(table), m_texts(std::move(textFields)), m_integers(std::move(integerFields)), m_reals(std::move(realFields)),
      m_shared(shared)
{
    m_gather.firstRow = table.m_rows;
    m_gather.rowsDone = table.m_rows;
    prepare();
}

TMemTableAppender::TMemTableAppender(TMemTable &table, std::vector<int> textFields, std::vector<int> integerFields,
                                     std::vector<int> realFields, QString &&owned)
    : TMemTableAppender(table, std::move(textFields), std::move(integerFields), std::move(realFields), nullptr)
{
    m_consumed = std::move(owned);
    m_shared = &m_consumed;
    // Moving text inside a string that another shares would change the other's text too: the
    // load hands over only a string of its own, and one that is not stays as it is.
    Q_ASSERT(m_consumed.isDetached());
    if (m_consumed.isDetached()) {
        m_owned = reinterpret_cast<char16_t *>(m_consumed.data()); // no copy: nothing else refers to it
        m_gather.on = true;
    }
}

TMemTableAppender TMemTableAppender::Copying(TMemTable &table, std::vector<int> textFields,
                                             std::vector<int> integerFields, std::vector<int> realFields)
{
    return TMemTableAppender(table, std::move(textFields), std::move(integerFields), std::move(realFields), nullptr);
}

TMemTableAppender TMemTableAppender::Borrowing(TMemTable &table, std::vector<int> textFields,
                                               std::vector<int> integerFields, std::vector<int> realFields,
                                               const QString &shared)
{
    return TMemTableAppender(table, std::move(textFields), std::move(integerFields), std::move(realFields), &shared);
}

TMemTableAppender TMemTableAppender::Consuming(TMemTable &table, std::vector<int> textFields,
                                               std::vector<int> integerFields, std::vector<int> realFields,
                                               QString &&owned)
{
    return TMemTableAppender(table, std::move(textFields), std::move(integerFields), std::move(realFields),
                             std::move(owned));
}

const QString &TMemTableAppender::Text() const
{
    return m_shared ? *m_shared : m_consumed;
}

void TMemTableAppender::prepare()
{
    const TMemTable::Storage &s = *m_table.m_store;
    m_layout = s.layout;
    auto all = [&s](const std::vector<int> &fields, auto kindOk) {
        for (int f : fields)
            if (f < 0 || f >= s.fields || !kindOk(s.types[std::size_t(f)]))
                return false;
        return true;
    };
    // Anything else goes the way of the single setters, which report it.
    m_direct = s.fields > 0 && all(m_texts, isText) && all(m_integers, isInt)
               && all(m_reals, [](TFieldType t) { return isNum(t) && t != TFieldType::Currency; });
    if (!m_direct)
        return;
    m_textSizes.clear();
    for (int f : m_texts)
        m_textSizes.push_back(s.sizes[std::size_t(f)]);
    m_work.assign(std::size_t(s.stride), 0);
    s.initNullRecord(m_work.data());
    s.clearNulls(m_work.data(), m_texts.data(), int(m_texts.size()));
    s.clearNulls(m_work.data(), m_integers.data(), int(m_integers.size()));
    s.clearNulls(m_work.data(), m_reals.data(), int(m_reals.size()));
}

void TMemTableAppender::appendOneByOne(const QStringView *texts, const qint32 *integers, const double *reals)
{
    m_table.Append();
    try {
        m_table.SetTexts(m_texts.data(), texts, int(m_texts.size()), m_shared);
        m_table.SetIntegers(m_integers.data(), integers, int(m_integers.size()));
        m_table.SetReals(m_reals.data(), reals, int(m_reals.size()));
    } catch (...) {
        m_table.Cancel();
        throw;
    }
    ++m_gather.appended;
}

void TMemTableAppender::Append(const QStringView *texts, const qint32 *integers, const double *reals)
{
    TMemTable &t = m_table;
    TMemTable::Storage &s = *t.m_store;
    if (s.layout != m_layout)
        prepare();
    // Change events see the fields set in order, as the setters set them.
    if (!m_direct || t.m_changeHandlers != 0) {
        appendOneByOne(texts, integers, reals);
        return;
    }
    t.checkBrowseMode();
    // Text is kept by reference while the table has room for another shared string.
    const int source = m_shared ? s.sourceOf(*m_shared) : 0;
    if (source == 0 && !m_texts.empty()) {
        appendOneByOne(texts, integers, reals);
        return;
    }
    // As Append does, with the record made aside (in the cache) and added in one copy: only the
    // listed fields differ from record to record.
    quint64 *w = m_work.data();
    if (!m_texts.empty()) {
        const auto *base = reinterpret_cast<const char16_t *>(m_shared->constData());
        for (std::size_t i = 0; i < m_texts.size(); ++i) {
            const std::size_t length = std::min(std::size_t(texts[i].size()), std::size_t(m_textSizes[i]));
            w[m_texts[i]] = textSlot(std::size_t(texts[i].utf16() - base), length, source);
        }
    }
    for (std::size_t i = 0; i < m_integers.size(); ++i)
        w[m_integers[i]] = intSlot(integers[i]);
    for (std::size_t i = 0; i < m_reals.size(); ++i)
        w[m_reals[i]] = numSlot(reals[i]);
    const std::size_t at = std::size_t(t.m_rows) * std::size_t(s.stride);
    s.data.insert(s.data.begin() + std::ptrdiff_t(at), m_work.begin(), m_work.end());
    s.textMark = s.text.size();
    s.sessionGarbage = 0;
    t.m_state = TDataSetState::Insert;
    t.m_editRow = -1;
    ++m_gather.appended;
}

void TMemTableAppender::Reserve(qsizetype records)
{
    TMemTable::Storage &s = *m_table.m_store;
    if (records > 0)
        s.data.reserve(s.data.size() + std::size_t(records) * std::size_t(s.stride));
}

// Moves [from, end) of the string to the cursor, which is not after `from`: a forward copy reads
// each character before anything overwrites it.
void TMemTableAppender::moveRun(char16_t *base, std::size_t from, std::size_t end)
{
    const std::size_t n = end - from;
    char16_t *to = base + m_gather.cursor;
    if (n <= 16) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = base[from + i];
    } else {
        std::memmove(to, base + from, n * sizeof(char16_t));
    }
    m_gather.movedFrom = from;
    m_gather.movedEnd = end;
    m_gather.movedTo = m_gather.cursor;
    m_gather.cursor += n;
}

// Whether the texts of the shared string that the records appended since the last call keep can be
// moved in the records' order: each record's texts start after the texts before them (the previous
// record's, or those moved by an earlier call) and end before `readTo`. Otherwise moving one could
// overwrite another before it is moved.
bool TMemTableAppender::sharedTextInOrder(int source, qsizetype readTo) const
{
    const TMemTable::Storage &s = *m_table.m_store;
    const std::size_t readEnd = std::size_t(readTo);
    std::size_t lastStart = m_gather.movedFrom;
    for (int row = m_gather.rowsDone; row < m_table.m_rows; ++row) {
        const quint64 *r = s.record(row);
        std::size_t first = std::numeric_limits<std::size_t>::max();
        std::size_t last = 0;
        for (int f : s.textFields) {
            const quint64 slot = r[f];
            if (slotSource(slot) != source || slotLength(slot) == 0)
                continue;
            if (slotOffset(slot) + slotLength(slot) > readEnd)
                return false;
            first = std::min(first, slotOffset(slot));
            last = std::max(last, slotOffset(slot));
        }
        if (first > last)
            continue; // no text of the string
        if (first < lastStart)
            return false;
        lastStart = last;
    }
    return true;
}

// Moves those texts to the cursor, record by record, each record's by offset. A text that starts
// inside the one moved before it (a field cut to its size, or two fields of one position) shares
// its characters.
void TMemTableAppender::moveSharedText(int source)
{
    TMemTable::Storage &s = *m_table.m_store;
    char16_t *const base = m_owned;
    for (; m_gather.rowsDone < m_table.m_rows; ++m_gather.rowsDone) {
        quint64 *r = s.record(m_gather.rowsDone);
        // Mostly each text lies after the one before, in the order of the fields, and texts with
        // only a separator between them are moved as one run, separators and all.
        bool inOrder = true;
        std::size_t end = m_gather.movedEnd;
        for (int f : s.textFields) {
            const quint64 slot = r[f];
            if (slotSource(slot) != source || slotLength(slot) == 0)
                continue;
            if (slotOffset(slot) < end) {
                inOrder = false;
                break;
            }
            end = slotOffset(slot) + slotLength(slot);
        }
        if (inOrder) {
            std::size_t runFrom = 0, runEnd = 0;
            bool open = false;
            for (int f : s.textFields) {
                const quint64 slot = r[f];
                if (slotSource(slot) != source || slotLength(slot) == 0)
                    continue;
                const std::size_t offset = slotOffset(slot);
                if (!open || offset > runEnd + 1) {
                    if (open)
                        moveRun(base, runFrom, runEnd);
                    open = true;
                    runFrom = offset;
                }
                runEnd = offset + slotLength(slot);
                r[f] = textSlot(m_gather.cursor + (offset - runFrom), slotLength(slot), source);
            }
            if (open)
                moveRun(base, runFrom, runEnd);
            continue;
        }
        m_gather.moves.clear();
        for (int f : s.textFields) {
            if (slotSource(r[f]) != source || slotLength(r[f]) == 0)
                continue;
            // Insertion by offset: a record has a few text fields.
            m_gather.moves.push_back({&r[f], slotOffset(r[f]), slotLength(r[f])});
            for (std::size_t k = m_gather.moves.size() - 1; k > 0 && m_gather.moves[k - 1].offset > m_gather.moves[k].offset; --k)
                std::swap(m_gather.moves[k - 1], m_gather.moves[k]);
        }
        for (const MovedText &m : m_gather.moves) {
            const std::size_t textEnd = m.offset + m.length;
            if (m.offset >= m_gather.movedEnd)
                moveRun(base, m.offset, textEnd);
            else if (textEnd > m_gather.movedEnd) {
                // The rest of the text joins the run moved last.
                const std::size_t from = m_gather.movedFrom, to = m_gather.movedTo;
                moveRun(base, m_gather.movedEnd, textEnd);
                m_gather.movedFrom = from;
                m_gather.movedTo = to;
            }
            *m.slot = textSlot(m_gather.movedTo + (m.offset - m_gather.movedFrom), m.length, source);
        }
    }
}

// The string's and the records' bytes, foreseen for the whole list from the part read, against
// GatherBudget times the UTF-8 size of its text, foreseen from the characters read that are not
// written over (from the cursor on: a slice of the list as it came). Keeps the budget's bytes.
bool TMemTableAppender::worthGathering(qsizetype readTo)
{
    const TMemTable::Storage &s = *m_table.m_store;
    const auto read = std::size_t(readTo);
    const auto rows = std::size_t(m_table.m_rows - m_gather.firstRow);
    if (rows == 0 || read <= m_gather.cursor)
        return true;
    const auto *text = reinterpret_cast<const char16_t *>(m_shared->constData());
    std::size_t utf8 = 0;
    for (std::size_t i = m_gather.cursor; i < read; ++i)
        utf8 += 1 + std::size_t(text[i] >= 0x80) + std::size_t(text[i] >= 0x800);
    const double size = double(m_shared->size());
    const double replyBytes = size * double(utf8) / double(read - m_gather.cursor);
    const double recordBytes = double(rows) * double(s.stride) * double(sizeof(quint64)) * size / double(read);
    m_gather.budgetBytes = GatherBudget * replyBytes;
    return size * double(sizeof(char16_t)) + recordBytes > m_gather.budgetBytes;
}

// Where the memory goes back: the string's characters read by then. Until that point the string is
// held whole beside the growing records; after it, the string less the part given back beside all
// the records. From the share of the text the records keep so far, and their bytes per character
// read: the first point where the second stays within the budget, or where the two are equal when
// nothing can (the less is moved, the less time the load takes).
qsizetype TMemTableAppender::releasePoint(qsizetype readTo) const
{
    const TMemTable::Storage &s = *m_table.m_store;
    const double size = double(m_shared->size());
    const auto rows = double(m_table.m_rows - m_gather.firstRow);
    if (rows <= 0 || readTo <= 0)
        return m_shared->size();
    const double read = double(readTo);
    const double stringBytes = size * double(sizeof(char16_t));
    const double recordBytes = rows * double(s.stride) * double(sizeof(quint64)) * size / read;
    const double notKept = std::max(1e-3, 1.0 - double(m_gather.cursor) / read);
    // stringBytes + recordBytes * p == stringBytes * (1 - p * notKept) + recordBytes
    const double even = recordBytes / (recordBytes + stringBytes * notKept);
    // stringBytes * (1 - p * notKept) + recordBytes == the budget
    const double withinBudget = (stringBytes + recordBytes - m_gather.budgetBytes) / (stringBytes * notKept);
    const double p = std::clamp(std::min(even, withinBudget), 0.0, 1.0);
    return std::max(readTo, std::min(m_shared->size(), qsizetype(p * size)));
}

// The whole pages between the gathered text and `readTo` go back to the system.
void TMemTableAppender::giveBackRead(qsizetype readTo)
{
    const std::size_t page = pages::pageSize();
    const auto start = reinterpret_cast<std::uintptr_t>(m_owned);
    const std::uintptr_t from = pages::roundUp(start + m_gather.cursor * sizeof(char16_t), page);
    const std::uintptr_t to = (start + std::size_t(readTo) * sizeof(char16_t)) / page * page;
    if (to > from)
        pages::giveBack(reinterpret_cast<void *>(from), to - from);
}

void TMemTableAppender::ReleaseRead(qsizetype readTo)
{
    TMemTable &t = m_table;
    TMemTable::Storage &s = *t.m_store;
    Gathering &g = m_gather;
    if (!g.on || !m_owned)
        return;
    if (t.m_state == TDataSetState::Insert || t.m_state == TDataSetState::Edit || t.m_rows != g.rowsDone + g.appended
        || readTo < g.readTo || readTo > m_shared->size()) {
        g.on = false;
        return;
    }
    if (g.source == 0 || g.source > int(s.sources.size()) || s.sources[std::size_t(g.source - 1)].constData() != m_shared->constData()) {
        g.source = 0;
        for (std::size_t i = 0; i < s.sources.size() && g.source == 0; ++i)
            if (s.sources[i].constData() == m_shared->constData())
                g.source = int(i + 1);
    }
    const bool weighNow = !g.weighed && readTo >= GatherWeighFrom;
    if (weighNow) {
        g.weighed = true;
        if (g.source != 0 && !worthGathering(readTo)) {
            // The text moved so far stays where it went.
            g.on = false;
            return;
        }
    }
    // Without a source the records copied their text: nothing of the string is kept.
    if (g.source != 0) {
        if (!sharedTextInOrder(g.source, readTo)) {
            g.on = false;
            return;
        }
        moveSharedText(g.source);
    }
    g.rowsDone = t.m_rows;
    g.appended = 0;
    g.readTo = readTo;
    if (weighNow) {
        if (g.cursor * KeptShareLimit::den > std::size_t(readTo) * KeptShareLimit::num) {
            // The text moved so far stays where it went.
            g.on = false;
            return;
        }
        g.releaseAt = releasePoint(readTo);
    }
    // A list too short to be weighed is gathered to its end.
    if (readTo < m_shared->size() && (!g.weighed || readTo < g.releaseAt))
        return;
    giveBackRead(readTo);
    g.on = false; // the rows still to come are read in place
}
