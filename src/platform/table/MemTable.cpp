#include "table/MemTable.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

// ---------------------------------------------------------------------------------------------
// Storage

namespace {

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

bool isText(TFieldType t) { return t == TFieldType::String; }
bool isInt(TFieldType t) { return t == TFieldType::Integer; }
bool isBool(TFieldType t) { return t == TFieldType::Boolean; }
bool isNum(TFieldType t) { return !isText(t) && !isInt(t) && !isBool(t); }

// A slot holds an integer, a double's bits, or a text: its offset (bits 0-31), its length (bits
// 32-55) and where it lies (bits 56-63): 0 in the table's own arena, n in the n-th shared string.
constexpr std::size_t MaxTextLength = 0xFFFFFF;
constexpr int MaxSharedSources = 255;
quint64 textSlot(std::size_t offset, std::size_t length, int source = 0)
{
    return quint64(offset) | (quint64(length) << 32) | (quint64(source) << 56);
}
std::size_t slotOffset(quint64 s) { return std::size_t(s & 0xFFFFFFFFu); }
std::size_t slotLength(quint64 s) { return std::size_t((s >> 32) & MaxTextLength); }
int slotSource(quint64 s) { return int(s >> 56); }
quint64 withLength(quint64 s, std::size_t length) { return (s & ~(quint64(MaxTextLength) << 32)) | (quint64(length) << 32); }
// Characters in the own arena that a slot holds (shared text is not the table's to reclaim).
std::size_t ownLength(quint64 s) { return slotSource(s) == 0 ? slotLength(s) : 0; }
quint64 numSlot(double d) { return std::bit_cast<quint64>(d); }
double slotNum(quint64 s) { return std::bit_cast<double>(s); }
quint64 intSlot(qint64 v) { return quint64(v); }
qint64 slotInt(quint64 s) { return qint64(s); }

constexpr std::size_t MaxTextChars = std::numeric_limits<quint32>::max();

} // namespace

struct TMemTable::Storage
{
    std::vector<TFieldType> types; // per field
    std::vector<int> sizes;
    std::vector<int> textFields;
    int fields = 0;
    int nullWords = 0;
    int stride = 0;                 // slots per record: one per field, then the null bits
    std::vector<quint64> data;      // the records, then the one being appended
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
        const int source = slotSource(slot);
        const char16_t *base = source == 0 ? text.data()
                                           : reinterpret_cast<const char16_t *>(sources[std::size_t(source - 1)].constData());
        return QStringView(base + slotOffset(slot), qsizetype(slotLength(slot)));
    }
    // The number of `shared` among the sources, adding it when it is new; 0 when there is no room.
    int sourceOf(const QString &shared)
    {
        if (!sources.empty() && sources.back().constData() == shared.constData())
            return int(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (sources[i].constData() == shared.constData())
                return int(i + 1);
        if (int(sources.size()) >= MaxSharedSources)
            return 0;
        sources.push_back(shared);
        return int(sources.size());
    }
    quint64 store(QStringView value)
    {
        if (text.size() + std::size_t(value.size()) > MaxTextChars)
            throw EDatabaseError(QStringLiteral("Слишком большой объём текста в таблице"));
        const std::size_t at = text.size();
        text.append(value.utf16(), std::size_t(value.size()));
        return textSlot(at, std::size_t(value.size()));
    }
    // The working record's text field gets a new value: its value from this session is garbage.
    void releaseWorkingText(const quint64 *r, int f)
    {
        if (ownLength(r[f]) == 0 || slotOffset(r[f]) < textMark || isNull(r, f))
            return;
        garbage += slotLength(r[f]);
        sessionGarbage += slotLength(r[f]);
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
                if (slotSource(r[f]) != 0)
                    continue;
                const std::size_t at = fresh.size();
                fresh.append(text.data() + slotOffset(r[f]), slotLength(r[f]));
                r[f] = textSlot(at, slotLength(r[f]));
            }
        }
        text.swap(fresh);
        garbage = 0;
    }
};

namespace {

QString lowerName(const QString &name)
{
    return name.toLower();
}

QStringList splitFieldList(const QString &fields)
{
    QStringList out;
    for (const QString &part : fields.split(u';', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

double currencyValue(double v)
{
    // The platform's currency type keeps four decimals.
    return std::nearbyint(v * 10000.0) / 10000.0;
}

bool variantToNumber(const QVariant &value, double &out)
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

int roundToInt(double v, const QString &fieldName)
{
    const double r = std::nearbyint(v);
    if (!(r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max())))
        throw EConvertError(QStringLiteral("Значение %1 поля «%2» не является целым числом допустимого диапазона")
                                .arg(FloatToStr(v), fieldName));
    return int(r);
}

bool textToBool(QStringView text, bool &out)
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

int compareNum(double a, double b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TField

bool TField::IsNull() const
{
    return m_table->fieldIsNull(m_index);
}

QStringView TField::AsStringView() const
{
    return m_def.type == TFieldType::String ? m_table->fieldText(m_index) : QStringView();
}

QString TField::AsString() const
{
    if (IsNull())
        return QString();
    switch (m_def.type) {
    case TFieldType::String:
        return m_table->fieldText(m_index).toString();
    case TFieldType::Integer:
        return QString::number(m_table->fieldInt(m_index));
    case TFieldType::Boolean:
        return m_table->fieldInt(m_index) ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::Float:
    case TFieldType::Currency:
        return FloatToStr(m_table->fieldNum(m_index));
    case TFieldType::Date:
        return DateToStr(m_table->fieldNum(m_index));
    case TFieldType::Time:
        return TimeToStr(m_table->fieldNum(m_index));
    case TFieldType::DateTime:
        return DateTimeToStr(m_table->fieldNum(m_index));
    }
    return QString();
}

int TField::AsInteger() const
{
    if (IsNull())
        return 0;
    switch (m_def.type) {
    case TFieldType::String:
        return StrToInt(m_table->fieldText(m_index));
    case TFieldType::Integer:
    case TFieldType::Boolean:
        return int(m_table->fieldInt(m_index));
    case TFieldType::Float:
    case TFieldType::Currency:
        return roundToInt(m_table->fieldNum(m_index), m_def.name);
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
        return roundToInt(std::trunc(m_table->fieldNum(m_index)), m_def.name);
    }
    return 0;
}

double TField::AsFloat() const
{
    if (IsNull())
        return 0.0;
    switch (m_def.type) {
    case TFieldType::String:
        return StrToFloat(m_table->fieldText(m_index));
    case TFieldType::Integer:
    case TFieldType::Boolean:
        return double(m_table->fieldInt(m_index));
    default:
        return m_table->fieldNum(m_index);
    }
}

TDateTime TField::AsDateTime() const
{
    if (IsNull())
        return 0.0;
    if (m_def.type == TFieldType::String)
        return StrToDateTime(m_table->fieldText(m_index));
    return AsFloat();
}

bool TField::AsBoolean() const
{
    if (IsNull())
        return false;
    if (m_def.type == TFieldType::String) {
        bool b = false;
        if (!textToBool(m_table->fieldText(m_index), b))
            throw EConvertError(QStringLiteral("«%1» не является логическим значением").arg(m_table->fieldText(m_index)));
        return b;
    }
    return AsFloat() != 0.0;
}

QVariant TField::Value() const
{
    if (IsNull())
        return QVariant();
    switch (m_def.type) {
    case TFieldType::String:
        return m_table->fieldText(m_index).toString();
    case TFieldType::Integer:
        return int(m_table->fieldInt(m_index));
    case TFieldType::Boolean:
        return m_table->fieldInt(m_index) != 0;
    default:
        return m_table->fieldNum(m_index);
    }
}

void TField::SetAsString(QStringView value)
{
    m_table->requireEditing(*this);
    switch (m_def.type) {
    case TFieldType::String:
        m_table->setFieldText(m_index, value);
        break;
    case TFieldType::Integer:
        if (value.isEmpty())
            m_table->setFieldNull(m_index);
        else
            m_table->setFieldInt(m_index, StrToInt(value));
        break;
    case TFieldType::Boolean: {
        bool b = false;
        if (value.isEmpty()) {
            m_table->setFieldNull(m_index);
        } else if (textToBool(value, b)) {
            m_table->setFieldInt(m_index, b ? 1 : 0);
        } else {
            throw EConvertError(QStringLiteral("«%1» не является логическим значением").arg(value));
        }
        break;
    }
    case TFieldType::Float:
    case TFieldType::Currency:
        if (value.isEmpty())
            m_table->setFieldNull(m_index);
        else
            m_table->setFieldNum(m_index, StrToFloat(value));
        break;
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
        if (value.isEmpty())
            m_table->setFieldNull(m_index);
        else
            m_table->setFieldNum(m_index, StrToDateTime(value));
        break;
    }
    m_table->fieldChanged(m_index);
}

void TField::SetAsInteger(int value)
{
    m_table->requireEditing(*this);
    switch (m_def.type) {
    case TFieldType::String:
        m_table->setFieldText(m_index, QString::number(value));
        break;
    case TFieldType::Integer:
        m_table->setFieldInt(m_index, value);
        break;
    case TFieldType::Boolean:
        m_table->setFieldInt(m_index, value != 0 ? 1 : 0);
        break;
    default:
        m_table->setFieldNum(m_index, double(value));
        break;
    }
    m_table->fieldChanged(m_index);
}

void TField::SetAsFloat(double value)
{
    m_table->requireEditing(*this);
    switch (m_def.type) {
    case TFieldType::String:
        m_table->setFieldText(m_index, FloatToStr(value));
        break;
    case TFieldType::Integer:
        m_table->setFieldInt(m_index, roundToInt(value, m_def.name));
        break;
    case TFieldType::Boolean:
        m_table->setFieldInt(m_index, value != 0.0 ? 1 : 0);
        break;
    default:
        m_table->setFieldNum(m_index, value);
        break;
    }
    m_table->fieldChanged(m_index);
}

void TField::SetAsDateTime(TDateTime value)
{
    if (m_def.type == TFieldType::String) {
        m_table->requireEditing(*this);
        m_table->setFieldText(m_index, DateTimeToStr(value));
        m_table->fieldChanged(m_index);
        return;
    }
    SetAsFloat(value);
}

void TField::SetAsBoolean(bool value)
{
    if (m_def.type == TFieldType::String) {
        m_table->requireEditing(*this);
        m_table->setFieldText(m_index, value ? u"True" : u"False");
        m_table->fieldChanged(m_index);
        return;
    }
    SetAsInteger(value ? 1 : 0);
}

void TField::SetValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        Clear();
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        SetAsString(value.toString());
        return;
    case QMetaType::Bool:
        SetAsBoolean(value.toBool());
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        SetAsInteger(value.toInt());
        return;
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        double d = 0.0;
        variantToNumber(value, d);
        SetAsDateTime(d);
        return;
    }
    default: {
        double d = 0.0;
        if (!variantToNumber(value, d))
            throw EConvertError(QStringLiteral("Значение не подходит для поля «%1»").arg(m_def.name));
        SetAsFloat(d);
        return;
    }
    }
}

void TField::SetOnChange(ChangeHandler handler)
{
    m_table->m_changeHandlers += (handler ? 1 : 0) - (m_onChange ? 1 : 0);
    m_onChange = std::move(handler);
}

void TField::Clear()
{
    m_table->requireEditing(*this);
    m_table->setFieldNull(m_index);
    m_table->fieldChanged(m_index);
}

// ---------------------------------------------------------------------------------------------
// TMemTable: structure

TMemTable::TMemTable(QObject *parent) : QObject(parent), m_store(std::make_unique<Storage>()) {}

TMemTable::~TMemTable() = default;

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
    s.data.clear();
    s.text.clear();
    s.sources.clear();
    s.garbage = 0;
    s.modified.assign(std::size_t(s.fields), 0);
    resolveSortKeys();
}

TField &TMemTable::AddField(const QString &name, TFieldType type, int size)
{
    if (m_rows > 0 || m_state == TDataSetState::Insert || m_state == TDataSetState::Edit)
        throw EDatabaseError(QStringLiteral("Поле «%1» нельзя добавить в таблицу, в которой есть записи").arg(name));
    if (name.isEmpty() || m_fieldByName.contains(lowerName(name)))
        throw EDatabaseError(QStringLiteral("Поле «%1» уже есть в таблице или имя пусто").arg(name));
    TFieldDef def{name, type, type == TFieldType::String ? (size > 0 ? int(std::min<std::size_t>(std::size_t(size), MaxTextLength)) : 20) : 0};
    const int index = int(m_fields.size());
    m_fields.push_back(std::unique_ptr<TField>(new TField(this, def, index)));
    m_fieldByName.insert(lowerName(name), index);
    relayout();
    return *m_fields.back();
}

void TMemTable::SetFieldDefs(const std::vector<TFieldDef> &defs)
{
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
    Cancel();
    beginReset();
    resetStorage();
    m_state = TDataSetState::Inactive;
    endReset();
}

void TMemTable::resetStorage()
{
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

const quint64 *TMemTable::readRecord() const
{
    switch (m_state) {
    case TDataSetState::Edit:
        return m_store->edit.data();
    case TDataSetState::Insert:
        return m_store->record(m_rows); // the new record sits after the last one
    default:
        return m_current < 0 ? nullptr : m_store->record(physical(m_current));
    }
}

quint64 *TMemTable::workRecord()
{
    return m_state == TDataSetState::Edit ? m_store->edit.data() : m_store->record(m_rows);
}

bool TMemTable::fieldIsNull(int field) const
{
    const quint64 *r = readRecord();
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
    if (text.size() > size)
        text = text.left(size);
    if (s.text.contains(text.utf16())) {
        // The text lies in the table itself, which may move as it grows.
        const QString copy = text.toString();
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
    r[field] = intSlot(isBool(m_store->types[std::size_t(field)]) ? (value != 0 ? 1 : 0) : value);
    m_store->setNull(r, field, false);
}

void TMemTable::setFieldNum(int field, double value)
{
    quint64 *r = workRecord();
    r[field] = numSlot(m_store->types[std::size_t(field)] == TFieldType::Currency ? currencyValue(value) : value);
    m_store->setNull(r, field, false);
}

void TMemTable::fieldChanged(int field)
{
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
    return m_current + 1;
}

void TMemTable::setCurrent(int position)
{
    m_current = position;
    announceCurrent();
}

void TMemTable::announceCurrent()
{
    if (m_disableCount > 0 || m_current == m_announcedCurrent)
        return;
    m_announcedCurrent = m_current;
    Q_EMIT CurrentChanged(m_current);
}

void TMemTable::checkBrowseMode()
{
    requireActive();
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        Post();
}

void TMemTable::SetRecNo(int recNo)
{
    checkBrowseMode();
    if (m_rows == 0)
        return;
    m_eof = m_bof = false;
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
    setCurrent(m_rows - 1);
}

void TMemTable::Next()
{
    checkBrowseMode();
    if (m_current + 1 < m_rows) {
        m_bof = m_eof = false;
        setCurrent(m_current + 1);
    } else {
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
    for (; distance > 0 && !Eof(); --distance)
        Next();
    for (; distance < 0 && !Bof(); ++distance)
        Prior();
}

bool TMemTable::Eof() const
{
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
    if (!value.isValid() || value.isNull())
        return cellNull;
    if (cellNull)
        return false;
    if (isText(type)) {
        const QString wanted = value.typeId() == QMetaType::Double ? FloatToStr(value.toDouble()) : value.toString();
        const QStringView have = s.textOf(r[field]);
        const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (options.partialKey)
            return have.startsWith(wanted, cs);
        return have.compare(wanted, cs) == 0;
    }
    double wanted = 0.0;
    if (!variantToNumber(value, wanted))
        return false;
    if (isInt(type))
        return double(slotInt(r[field])) == wanted;
    if (isBool(type))
        return (slotInt(r[field]) != 0) == (wanted != 0.0);
    const double have = slotNum(r[field]);
    return type == TFieldType::Currency ? have == currencyValue(wanted) : have == wanted;
}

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
    s.data.resize(std::size_t(m_rows + 1) * std::size_t(s.stride));
    s.initNullRecord(s.record(m_rows));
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
    if (m_rows == 0 || m_current < 0) {
        Append();
        return;
    }
    Storage &s = *m_store;
    m_editRow = physical(m_current);
    const quint64 *r = s.record(m_editRow);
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
    if (m_state == TDataSetState::Insert)
        s.data.resize(std::size_t(m_rows) * std::size_t(s.stride));
    // Nothing but the working record wrote text since it was opened.
    s.text.truncate(s.textMark);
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
        const int row = m_rows++;
        int pos = row;
        if (m_indexed) {
            const auto it = std::upper_bound(m_order.begin(), m_order.end(), row,
                                             [this](int a, int b) { return compareRows(a, b) < 0; });
            pos = int(it - m_order.begin());
        }
        m_state = TDataSetState::Browse;
        s.sessionGarbage = 0;
        if (m_disableCount == 0)
            Q_EMIT RecordAboutToBeInserted(pos);
        else
            m_pendingReset = true;
        if (m_indexed)
            m_order.insert(m_order.begin() + pos, row);
        if (m_disableCount == 0)
            Q_EMIT RecordInserted(pos);
        m_eof = m_bof = false;
        // Positions after the new record moved on by one.
        if (m_announcedCurrent >= pos)
            ++m_announcedCurrent;
        setCurrent(pos);
        return;
    }
    if (m_state != TDataSetState::Edit)
        return;
    const int row = m_editRow;
    quint64 *r = s.record(row);
    bool keyChanged = false;
    for (const ResolvedKey &k : m_resolvedKeys)
        keyChanged = keyChanged || s.modified[std::size_t(k.field)];
    for (int f : s.textFields)
        if (s.modified[std::size_t(f)] && !s.isNull(r, f))
            s.garbage += ownLength(r[f]); // the text it had
    std::copy(s.edit.begin(), s.edit.end(), r);
    s.sessionGarbage = 0;
    m_state = TDataSetState::Browse;
    m_editRow = -1;
    s.compactIfWasteful(m_rows);
    const int oldPos = positionOf(row);
    int newPos = oldPos;
    if (m_indexed && keyChanged) {
        m_order.erase(m_order.begin() + oldPos);
        const auto it = std::upper_bound(m_order.begin(), m_order.end(), row,
                                         [this](int a, int b) { return compareRows(a, b) < 0; });
        newPos = int(it - m_order.begin());
        m_order.insert(m_order.begin() + oldPos, row);
    }
    if (newPos == oldPos) {
        valuesChanged(oldPos);
        setCurrent(oldPos);
        return;
    }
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
}

int TMemTable::positionOf(int row) const
{
    if (!m_indexed)
        return row;
    const auto it = std::find(m_order.begin(), m_order.end(), row);
    return it == m_order.end() ? -1 : int(it - m_order.begin());
}

void TMemTable::removePhysical(int row)
{
    Storage &s = *m_store;
    const quint64 *r = s.record(row);
    for (int f : s.textFields)
        if (!s.isNull(r, f))
            s.garbage += ownLength(r[f]);
    const auto at = s.data.begin() + std::ptrdiff_t(row) * s.stride;
    s.data.erase(at, at + s.stride);
    --m_rows;
    if (m_indexed) {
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
    Cancel();
    if (m_rows == 0 || m_current < 0)
        throw EDatabaseError(QStringLiteral("Нельзя удалить запись: таблица пуста"));
    const int pos = m_current;
    const int row = physical(pos);
    if (m_disableCount == 0)
        Q_EMIT RecordAboutToBeRemoved(pos);
    else
        m_pendingReset = true;
    if (m_indexed)
        m_order.erase(m_order.begin() + pos);
    removePhysical(row);
    if (m_disableCount == 0) {
        Q_EMIT RecordRemoved(pos);
        m_announcedCurrent = -2; // the position now holds the next record
    }
    m_bof = false;
    m_eof = m_rows == 0;
    setCurrent(m_rows == 0 ? -1 : std::min(pos, m_rows - 1));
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
        for (qsizetype i = 0; i < values.size() && i < qsizetype(m_fields.size()); ++i)
            m_fields[std::size_t(i)]->SetValue(values[i]);
    } catch (...) {
        Cancel();
        throw;
    }
    Post();
}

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
// Indexes

int TMemTable::compareRows(int a, int b) const
{
    const Storage &s = *m_store;
    const quint64 *ra = s.record(a);
    const quint64 *rb = s.record(b);
    for (const ResolvedKey &k : m_resolvedKeys) {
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

void TMemTable::resolveSortKeys()
{
    m_resolvedKeys.clear();
    for (const TSortKey &k : m_sortKeys) {
        const int f = FieldIndex(k.field);
        if (f >= 0)
            m_resolvedKeys.push_back({f, k.descending, k.caseInsensitive});
    }
}

void TMemTable::rebuildOrder()
{
    resolveSortKeys();
    m_indexed = !m_resolvedKeys.empty();
    m_order.clear();
    if (!m_indexed)
        return;
    m_order.resize(std::size_t(m_rows));
    std::iota(m_order.begin(), m_order.end(), 0);
    std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
}

void TMemTable::SetSortOrder(const std::vector<TSortKey> &keys)
{
    for (const TSortKey &k : keys)
        FieldByName(k.field); // unknown fields are an error here, not a silent no-op
    if (Active())
        checkBrowseMode();
    const int currentRow = m_current >= 0 ? physical(m_current) : -1;
    beginReset();
    m_sortKeys = keys;
    rebuildOrder();
    m_current = currentRow >= 0 ? positionOf(currentRow) : -1;
    endReset();
}

void TMemTable::AddIndex(const QString &name, const QString &fields, const QString &descFields, bool caseInsensitive)
{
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
    if (!m_indexName.isEmpty())
        return QString();
    QStringList names;
    for (const TSortKey &k : m_sortKeys)
        names.append(k.field);
    return names.join(u';');
}

// ---------------------------------------------------------------------------------------------
// Values of stored records

QString TMemTable::toText(int row, int field) const
{
    const Storage &s = *m_store;
    const quint64 slot = s.record(row)[field];
    switch (s.types[std::size_t(field)]) {
    case TFieldType::String:
        return s.textOf(slot).toString();
    case TFieldType::Integer:
        return QString::number(slotInt(slot));
    case TFieldType::Boolean:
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
    return slotNum(r[field]);
}

// ---------------------------------------------------------------------------------------------
// Whole-table copy

void TMemTable::CopyFrom(const TMemTable &source)
{
    if (&source == this)
        return;
    if (source.m_state == TDataSetState::Edit || source.m_state == TDataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Таблицу нельзя скопировать, пока её запись изменяется"));
    Cancel();
    if (m_fields.empty()) {
        for (const auto &f : source.m_fields)
            AddField(f->m_def.name, f->m_def.type, f->m_def.size);
    }
    const Storage &src = *source.m_store;
    const Storage &dst = *m_store;
    const int rows = source.m_rows;

    // How each field of this table is filled: -1 stays null, else from that source field.
    enum class How { Null, Slot, Text, Convert };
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
        if (st == dt)
            how[std::size_t(f)] = isText(dt) ? How::Text : How::Slot;
        else if (isNum(st) && isNum(dt) && dt != TFieldType::Currency)
            how[std::size_t(f)] = How::Slot;
        else
            how[std::size_t(f)] = How::Convert;
        identical = identical && sf == f && st == dt && (!isText(dt) || dst.sizes[std::size_t(f)] >= src.sizes[std::size_t(sf)]);
    }

    // Build the new records first, so that a failed conversion leaves this table as it was.
    std::vector<quint64> data;
    TextArena text = src.text; // text fields keep their offsets into a copy of the source's text
    std::vector<QString> sources = src.sources;
    std::size_t garbage = src.garbage;
    if (identical) {
        data.assign(src.data.begin(), src.data.begin() + std::ptrdiff_t(rows) * src.stride);
    } else {
        data.resize(std::size_t(rows) * std::size_t(dst.stride));
        for (int row = 0; row < rows; ++row) {
            const quint64 *sr = src.record(row);
            quint64 *dr = data.data() + std::size_t(row) * std::size_t(dst.stride);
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
                        QString t = source.toText(row, sf);
                        if (t.size() > dst.sizes[std::size_t(f)])
                            t.truncate(dst.sizes[std::size_t(f)]);
                        if (text.size() + std::size_t(t.size()) > MaxTextChars)
                            throw EDatabaseError(QStringLiteral("Слишком большой объём текста в таблице"));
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
                            ok = TryStrToDateTime(t, v) || TryStrToFloat(t, v);
                        }
                        if (!ok)
                            throw EConvertError(QStringLiteral("Значение «%1» нельзя записать в поле «%2»").arg(t, name));
                    } else {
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
        if (dst.textFields.empty()) {
            text.clear();
            sources.clear();
            garbage = 0;
        }
    }

    beginReset();
    Storage &s = *m_store;
    s.data.swap(data);
    s.text.swap(text);
    s.sources.swap(sources);
    s.garbage = garbage;
    m_rows = rows;
    if (m_state == TDataSetState::Inactive)
        m_state = TDataSetState::Browse;
    s.compactIfWasteful(m_rows);
    rebuildOrder();
    m_bof = true;
    m_eof = m_rows == 0;
    m_current = m_rows > 0 ? 0 : -1;
    endReset();
}

// ---------------------------------------------------------------------------------------------
// Random access

bool TMemTable::IsNullAt(int position, int field) const
{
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
    if (isText(type))
        return StrToIntDef(m_store->textOf(slot), 0);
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

// ---------------------------------------------------------------------------------------------
// Notifications

void TMemTable::beginReset()
{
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
}

void TMemTable::valuesChanged(int position)
{
    if (m_disableCount == 0) {
        Q_EMIT RecordsChanged(position, position);
        return;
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
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    const bool reset = m_pendingReset;
    const int first = m_pendingFirst;
    const int last = std::min(m_pendingLast, m_rows - 1);
    m_pendingReset = false;
    m_pendingFirst = m_pendingLast = -1;
    if (reset) {
        Q_EMIT AboutToReset();
        Q_EMIT Reset();
        m_announcedCurrent = -2;
    } else if (first >= 0 && first <= last) {
        Q_EMIT RecordsChanged(first, last);
    }
    announceCurrent();
}

// ---------------------------------------------------------------------------------------------
// TKeepCurrentByKey

TKeepCurrentByKey::TKeepCurrentByKey(TMemTable &table, const QString &keyFields) : m_table(table), m_keyFields(keyFields)
{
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
    if (m_done)
        return false;
    m_done = true;
    if (m_key.isEmpty() || !m_table.Active())
        return false;
    return m_table.Locate(m_keyFields, m_key);
}
