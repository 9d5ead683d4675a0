#include "table/MemTable.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

// ---------------------------------------------------------------------------------------------
// Storage

struct TMemTable::Column
{
    TFieldType type = TFieldType::String;
    int size = 20;
    std::vector<uint8_t> null;
    std::vector<qint32> ints;       // Integer
    std::vector<uint8_t> bools;     // Boolean
    std::vector<double> nums;       // Float, Currency, Date, Time, DateTime
    std::vector<quint32> off;       // String: slice of `text`
    std::vector<quint32> len;
    std::vector<char16_t> text;
    std::size_t garbage = 0;        // characters no row refers to any more

    bool isText() const { return type == TFieldType::String; }
    bool isInt() const { return type == TFieldType::Integer; }
    bool isBool() const { return type == TFieldType::Boolean; }
    bool isNum() const { return !isText() && !isInt() && !isBool(); }

    QStringView view(std::size_t row) const
    {
        return QStringView(text.data() + off[row], qsizetype(len[row]));
    }

    void clear()
    {
        null.clear();
        ints.clear();
        bools.clear();
        nums.clear();
        off.clear();
        len.clear();
        text.clear();
        garbage = 0;
    }

    quint32 store(QStringView value)
    {
        if (text.size() + std::size_t(value.size()) > std::numeric_limits<quint32>::max())
            throw EDatabaseError(QStringLiteral("Слишком большой объём текста в таблице"));
        const auto at = quint32(text.size());
        const auto *p = reinterpret_cast<const char16_t *>(value.utf16());
        text.insert(text.end(), p, p + value.size());
        return at;
    }
};

struct TMemTable::Cell
{
    bool null = true;
    bool modified = false;
    qint64 i = 0;
    double d = 0.0;
    quint32 off = 0;
    quint32 len = 0;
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

void TField::Clear()
{
    m_table->requireEditing(*this);
    m_table->setFieldNull(m_index);
    m_table->fieldChanged(m_index);
}

// ---------------------------------------------------------------------------------------------
// TMemTable: structure

TMemTable::TMemTable(QObject *parent) : QObject(parent) {}

TMemTable::~TMemTable() = default;

TField &TMemTable::AddField(const QString &name, TFieldType type, int size)
{
    if (m_rows > 0 || m_state == TDataSetState::Insert || m_state == TDataSetState::Edit)
        throw EDatabaseError(QStringLiteral("Поле «%1» нельзя добавить в таблицу, в которой есть записи").arg(name));
    if (name.isEmpty() || m_fieldByName.contains(lowerName(name)))
        throw EDatabaseError(QStringLiteral("Поле «%1» уже есть в таблице или имя пусто").arg(name));
    TFieldDef def{name, type, type == TFieldType::String ? (size > 0 ? size : 20) : 0};
    const int index = int(m_fields.size());
    m_fields.push_back(std::unique_ptr<TField>(new TField(this, def, index)));
    m_fieldByName.insert(lowerName(name), index);
    auto column = std::make_unique<Column>();
    column->type = type;
    column->size = def.size;
    m_columns.push_back(std::move(column));
    m_buffer.resize(m_fields.size());
    resolveSortKeys();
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
    m_columns.clear();
    m_buffer.clear();
    m_resolvedKeys.clear();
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
    beginReset();
    clearBuffer();
    resetStorage();
    m_state = TDataSetState::Inactive;
    endReset();
}

void TMemTable::resetStorage()
{
    for (auto &c : m_columns)
        c->clear();
    m_rows = 0;
    m_order.clear();
    m_current = -1;
    m_eof = m_bof = true;
    m_editRow = -1;
}

// ---------------------------------------------------------------------------------------------
// Field access on the current record or the edit buffer

void TMemTable::requireEditing(const TField &field) const
{
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Запись не открыта для изменения (поле «%1»)").arg(field.FieldName()));
}

bool TMemTable::fieldIsNull(int field) const
{
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        return m_buffer[std::size_t(field)].null;
    if (m_current < 0)
        return true;
    return m_columns[std::size_t(field)]->null[std::size_t(physical(m_current))] != 0;
}

QStringView TMemTable::fieldText(int field) const
{
    if (fieldIsNull(field))
        return QStringView();
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert) {
        const Cell &c = m_buffer[std::size_t(field)];
        return QStringView(m_bufferText.data() + c.off, qsizetype(c.len));
    }
    return m_columns[std::size_t(field)]->view(std::size_t(physical(m_current)));
}

qint64 TMemTable::fieldInt(int field) const
{
    if (fieldIsNull(field))
        return 0;
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        return m_buffer[std::size_t(field)].i;
    const Column &c = *m_columns[std::size_t(field)];
    const auto row = std::size_t(physical(m_current));
    return c.isBool() ? qint64(c.bools[row]) : qint64(c.ints[row]);
}

double TMemTable::fieldNum(int field) const
{
    if (fieldIsNull(field))
        return 0.0;
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        return m_buffer[std::size_t(field)].d;
    return m_columns[std::size_t(field)]->nums[std::size_t(physical(m_current))];
}

void TMemTable::setFieldNull(int field)
{
    Cell &c = m_buffer[std::size_t(field)];
    c.null = true;
    c.i = 0;
    c.d = 0.0;
    c.len = 0;
}

void TMemTable::setFieldText(int field, QStringView text)
{
    const Column &col = *m_columns[std::size_t(field)];
    if (text.size() > col.size)
        text = text.left(col.size);
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    if (!m_bufferText.empty() && p >= m_bufferText.data() && p < m_bufferText.data() + m_bufferText.size()) {
        // The text lies in the buffer itself, which may move as it grows.
        const QString copy = text.toString();
        setFieldText(field, copy);
        return;
    }
    Cell &c = m_buffer[std::size_t(field)];
    c.null = false;
    c.off = quint32(m_bufferText.size());
    c.len = quint32(text.size());
    m_bufferText.insert(m_bufferText.end(), p, p + text.size());
}

void TMemTable::setFieldInt(int field, qint64 value)
{
    Cell &c = m_buffer[std::size_t(field)];
    c.null = false;
    c.i = value;
}

void TMemTable::setFieldNum(int field, double value)
{
    Cell &c = m_buffer[std::size_t(field)];
    c.null = false;
    c.d = m_columns[std::size_t(field)]->type == TFieldType::Currency ? currencyValue(value) : value;
}

void TMemTable::fieldChanged(int field)
{
    m_buffer[std::size_t(field)].modified = true;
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
    const Column &c = *m_columns[std::size_t(field)];
    const auto r = std::size_t(row);
    const bool cellNull = c.null[r] != 0;
    if (!value.isValid() || value.isNull())
        return cellNull;
    if (cellNull)
        return false;
    if (c.isText()) {
        const QString wanted = value.typeId() == QMetaType::Double ? FloatToStr(value.toDouble()) : value.toString();
        const QStringView have = c.view(r);
        const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (options.partialKey)
            return have.startsWith(wanted, cs);
        return have.compare(wanted, cs) == 0;
    }
    double wanted = 0.0;
    if (!variantToNumber(value, wanted))
        return false;
    if (c.isInt())
        return double(c.ints[r]) == wanted;
    if (c.isBool())
        return (c.bools[r] != 0) == (wanted != 0.0);
    const double have = c.nums[r];
    return c.type == TFieldType::Currency ? have == currencyValue(wanted) : have == wanted;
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

void TMemTable::clearBuffer()
{
    for (Cell &c : m_buffer)
        c = Cell();
    m_bufferText.clear();
}

void TMemTable::loadBuffer(int row)
{
    clearBuffer();
    const auto r = std::size_t(row);
    for (std::size_t f = 0; f < m_columns.size(); ++f) {
        const Column &c = *m_columns[f];
        Cell &cell = m_buffer[f];
        cell.null = c.null[r] != 0;
        if (c.isText()) {
            const QStringView v = c.view(r);
            cell.off = quint32(m_bufferText.size());
            cell.len = quint32(v.size());
            const auto *p = reinterpret_cast<const char16_t *>(v.utf16());
            m_bufferText.insert(m_bufferText.end(), p, p + v.size());
        } else if (c.isInt()) {
            cell.i = c.ints[r];
        } else if (c.isBool()) {
            cell.i = c.bools[r];
        } else {
            cell.d = c.nums[r];
        }
    }
}

void TMemTable::Append()
{
    checkBrowseMode();
    if (m_fields.empty())
        throw EDatabaseError(QStringLiteral("В таблице не объявлено ни одного поля"));
    clearBuffer();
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
    m_editRow = physical(m_current);
    loadBuffer(m_editRow);
    m_state = TDataSetState::Edit;
}

void TMemTable::Cancel()
{
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        return;
    m_state = TDataSetState::Browse;
    m_editRow = -1;
    clearBuffer();
}

int TMemTable::appendFromBuffer()
{
    const std::size_t row = std::size_t(m_rows);
    for (std::size_t f = 0; f < m_columns.size(); ++f) {
        Column &c = *m_columns[f];
        const Cell &cell = m_buffer[f];
        c.null.push_back(cell.null ? 1 : 0);
        if (c.isText()) {
            if (cell.null || cell.len == 0) {
                c.off.push_back(quint32(c.text.size()));
                c.len.push_back(0);
            } else {
                c.off.push_back(c.store(QStringView(m_bufferText.data() + cell.off, qsizetype(cell.len))));
                c.len.push_back(cell.len);
            }
        } else if (c.isInt()) {
            c.ints.push_back(qint32(cell.i));
        } else if (c.isBool()) {
            c.bools.push_back(cell.i != 0 ? 1 : 0);
        } else {
            c.nums.push_back(cell.d);
        }
    }
    ++m_rows;
    return int(row);
}

void TMemTable::writeBuffer(int row)
{
    const auto r = std::size_t(row);
    for (std::size_t f = 0; f < m_columns.size(); ++f) {
        const Cell &cell = m_buffer[f];
        if (!cell.modified)
            continue;
        Column &c = *m_columns[f];
        c.null[r] = cell.null ? 1 : 0;
        if (c.isText()) {
            const quint32 newLen = cell.null ? 0 : cell.len;
            const QStringView v(m_bufferText.data() + cell.off, qsizetype(newLen));
            if (newLen <= c.len[r]) {
                std::copy(v.utf16(), v.utf16() + newLen, c.text.begin() + c.off[r]);
                c.garbage += c.len[r] - newLen;
            } else {
                c.garbage += c.len[r];
                c.off[r] = c.store(v);
            }
            c.len[r] = newLen;
            if (c.garbage > 4096 && c.garbage > c.text.size() / 2)
                compactText(c);
        } else if (c.isInt()) {
            c.ints[r] = qint32(cell.i);
        } else if (c.isBool()) {
            c.bools[r] = cell.i != 0 ? 1 : 0;
        } else {
            c.nums[r] = cell.d;
        }
    }
}

void TMemTable::compactText(Column &c)
{
    std::vector<char16_t> text;
    text.reserve(c.text.size() - c.garbage);
    for (std::size_t r = 0; r < c.off.size(); ++r) {
        const quint32 at = quint32(text.size());
        text.insert(text.end(), c.text.begin() + c.off[r], c.text.begin() + c.off[r] + c.len[r]);
        c.off[r] = at;
    }
    c.text.swap(text);
    c.garbage = 0;
}

void TMemTable::Post()
{
    requireActive();
    if (m_state == TDataSetState::Insert) {
        const int row = appendFromBuffer();
        int pos = row;
        if (m_indexed) {
            const auto it = std::upper_bound(m_order.begin(), m_order.end(), row,
                                             [this](int a, int b) { return compareRows(a, b) < 0; });
            pos = int(it - m_order.begin());
        }
        m_state = TDataSetState::Browse;
        clearBuffer();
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
    bool keyChanged = false;
    for (const ResolvedKey &k : m_resolvedKeys)
        keyChanged = keyChanged || m_buffer[std::size_t(k.field)].modified;
    writeBuffer(row);
    m_state = TDataSetState::Browse;
    m_editRow = -1;
    clearBuffer();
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
    const auto r = std::size_t(row);
    for (auto &cp : m_columns) {
        Column &c = *cp;
        c.null.erase(c.null.begin() + qsizetype(r));
        if (c.isText()) {
            c.garbage += c.len[r];
            c.off.erase(c.off.begin() + qsizetype(r));
            c.len.erase(c.len.begin() + qsizetype(r));
            if (c.garbage > 4096 && c.garbage > c.text.size() / 2)
                compactText(c);
        } else if (c.isInt()) {
            c.ints.erase(c.ints.begin() + qsizetype(r));
        } else if (c.isBool()) {
            c.bools.erase(c.bools.begin() + qsizetype(r));
        } else {
            c.nums.erase(c.nums.begin() + qsizetype(r));
        }
    }
    --m_rows;
    if (m_indexed) {
        for (int &o : m_order)
            if (o > row)
                --o;
    }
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

// ---------------------------------------------------------------------------------------------
// Indexes

int TMemTable::compareRows(int a, int b) const
{
    const auto ra = std::size_t(a);
    const auto rb = std::size_t(b);
    for (const ResolvedKey &k : m_resolvedKeys) {
        const Column &c = *m_columns[std::size_t(k.field)];
        const bool na = c.null[ra] != 0;
        const bool nb = c.null[rb] != 0;
        int r = 0;
        if (na || nb) {
            r = na == nb ? 0 : (na ? -1 : 1);
        } else if (c.isText()) {
            r = c.view(ra).compare(c.view(rb), k.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else if (c.isInt()) {
            r = c.ints[ra] < c.ints[rb] ? -1 : (c.ints[rb] < c.ints[ra] ? 1 : 0);
        } else if (c.isBool()) {
            r = int(c.bools[ra]) - int(c.bools[rb]);
        } else {
            r = compareNum(c.nums[ra], c.nums[rb]);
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
// Whole-table copy

QString TMemTable::toText(int row, int field) const
{
    const Column &c = *m_columns[std::size_t(field)];
    const auto r = std::size_t(row);
    switch (c.type) {
    case TFieldType::String:
        return c.view(r).toString();
    case TFieldType::Integer:
        return QString::number(c.ints[r]);
    case TFieldType::Boolean:
        return c.bools[r] ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldType::Float:
    case TFieldType::Currency:
        return FloatToStr(c.nums[r]);
    case TFieldType::Date:
        return DateToStr(c.nums[r]);
    case TFieldType::Time:
        return TimeToStr(c.nums[r]);
    case TFieldType::DateTime:
        return DateTimeToStr(c.nums[r]);
    }
    return QString();
}

QVariant TMemTable::toVariant(int row, int field) const
{
    const Column &c = *m_columns[std::size_t(field)];
    const auto r = std::size_t(row);
    if (c.null[r])
        return QVariant();
    if (c.isText())
        return c.view(r).toString();
    if (c.isInt())
        return int(c.ints[r]);
    if (c.isBool())
        return c.bools[r] != 0;
    return c.nums[r];
}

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
    // Build the new columns first, so that a failed conversion leaves this table as it was.
    const std::size_t rows = std::size_t(source.m_rows);
    std::vector<std::unique_ptr<Column>> columns;
    columns.reserve(m_columns.size());
    for (std::size_t f = 0; f < m_columns.size(); ++f) {
        const Column &target = *m_columns[f];
        auto col = std::make_unique<Column>();
        col->type = target.type;
        col->size = target.size;
        const int sf = source.FieldIndex(m_fields[f]->FieldName());
        if (sf < 0) {
            col->null.assign(rows, 1);
            if (col->isText()) {
                col->off.assign(rows, 0);
                col->len.assign(rows, 0);
            } else if (col->isInt()) {
                col->ints.assign(rows, 0);
            } else if (col->isBool()) {
                col->bools.assign(rows, 0);
            } else {
                col->nums.assign(rows, 0.0);
            }
        } else if (source.m_columns[std::size_t(sf)]->type == col->type
                   || (col->isNum() && source.m_columns[std::size_t(sf)]->isNum() && col->type != TFieldType::Currency)) {
            const Column &src = *source.m_columns[std::size_t(sf)];
            col->null = src.null;
            col->ints = src.ints;
            col->bools = src.bools;
            col->nums = src.nums;
            if (col->isText()) {
                col->off = src.off;
                col->len = src.len;
                col->text = src.text;
                col->garbage = src.garbage;
                const auto limit = quint32(col->size);
                for (quint32 &l : col->len) {
                    if (l > limit) {
                        col->garbage += l - limit;
                        l = limit;
                    }
                }
                if (col->garbage > 4096 && col->garbage > col->text.size() / 2)
                    compactText(*col);
            }
        } else {
            // Different types: convert value by value as an assignment would.
            const Column &src = *source.m_columns[std::size_t(sf)];
            const QString &name = m_fields[f]->FieldName();
            for (std::size_t r = 0; r < rows; ++r) {
                const bool isNull = src.null[r] != 0;
                col->null.push_back(isNull ? 1 : 0);
                if (col->isText()) {
                    QString t = isNull ? QString() : source.toText(int(r), sf);
                    if (t.size() > col->size)
                        t.truncate(col->size);
                    col->off.push_back(col->store(t));
                    col->len.push_back(quint32(t.size()));
                    continue;
                }
                double v = 0.0;
                if (!isNull) {
                    if (src.isText()) {
                        const QStringView t = src.view(r);
                        bool ok = false;
                        if (col->isBool()) {
                            bool b = false;
                            ok = textToBool(t, b);
                            v = b ? 1.0 : 0.0;
                        } else if (col->isInt()) {
                            int i = 0;
                            ok = TryStrToInt(t, i);
                            v = i;
                        } else if (col->type == TFieldType::Float || col->type == TFieldType::Currency) {
                            ok = TryStrToFloat(t, v);
                        } else {
                            ok = TryStrToDateTime(t, v) || TryStrToFloat(t, v);
                        }
                        if (!ok)
                            throw EConvertError(QStringLiteral("Значение «%1» нельзя записать в поле «%2»").arg(t, name));
                    } else {
                        v = src.isInt() ? double(src.ints[r]) : src.isBool() ? double(src.bools[r]) : src.nums[r];
                    }
                }
                if (col->isInt())
                    col->ints.push_back(isNull ? 0 : roundToInt(v, name));
                else if (col->isBool())
                    col->bools.push_back(v != 0.0 ? 1 : 0);
                else
                    col->nums.push_back(col->type == TFieldType::Currency ? currencyValue(v) : v);
            }
        }
        columns.push_back(std::move(col));
    }

    beginReset();
    m_columns.swap(columns);
    m_rows = int(rows);
    if (m_state == TDataSetState::Inactive)
        m_state = TDataSetState::Browse;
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
    return m_columns[std::size_t(field)]->null[std::size_t(physical(position))] != 0;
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
    if (IsNullAt(position, field) || !m_columns[std::size_t(field)]->isText())
        return QStringView();
    return m_columns[std::size_t(field)]->view(std::size_t(physical(position)));
}

int TMemTable::IntegerAt(int position, int field) const
{
    if (IsNullAt(position, field))
        return 0;
    const Column &c = *m_columns[std::size_t(field)];
    const auto r = std::size_t(physical(position));
    if (c.isInt())
        return c.ints[r];
    if (c.isBool())
        return c.bools[r];
    if (c.isText())
        return StrToIntDef(c.view(r), 0);
    return roundToInt(c.nums[r], m_fields[std::size_t(field)]->FieldName());
}

double TMemTable::FloatAt(int position, int field) const
{
    if (IsNullAt(position, field))
        return 0.0;
    const Column &c = *m_columns[std::size_t(field)];
    const auto r = std::size_t(physical(position));
    if (c.isInt())
        return c.ints[r];
    if (c.isBool())
        return c.bools[r];
    if (c.isText())
        return StrToFloatDef(c.view(r), 0.0);
    return c.nums[r];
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
