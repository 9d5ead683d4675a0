/*
 * TField reads and writes one field of a table's current row through m_table, using m_index for
 * the slot and m_def.type to pick which store (text, integer or number) holds it and how to
 * convert. Every getter checks IsNull first and then returns an empty or zero value. Every setter
 * calls requireEditing before storing and fieldChanged after, so the change notice follows the new
 * value. SetValue sorts a QVariant by its type into the typed setters, and SetOnChange keeps the
 * table's count of fields with handlers.
 */
#include "table/MemTableStorage.h"

using namespace MemTableDetail;

// ---------------------------------------------------------------------------------------------
// TField

bool TField::IsNull() const
{
    return m_table->fieldIsNull(m_index);
}

QStringView TField::AsStringView() const
{
    // Only String fields give a view; every other type gives an empty view whatever its value.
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
        // Booleans live in the integer store, so any non-zero value reads as "True".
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
    // Reached only when the type holds a value outside the enum's cases.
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
        // Date and time values are truncated before rounding, so the time of day is dropped:
        // 45000.75 gives 45000, and -1.5 gives -1.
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
        // Float, Currency and the three date and time types all share the numeric store.
        return m_table->fieldNum(m_index);
    }
}

TDateTime TField::AsDateTime() const
{
    if (IsNull())
        return 0.0;
    if (m_def.type == TFieldType::String)
        return StrToDateTime(m_table->fieldText(m_index));
    // Integer and Boolean fields become day numbers here, so 1 gives 1.0.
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
    // Any non-zero number is true, so 0.5 gives true.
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
        // Booleans come back as bool and other numeric types as double.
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
        // Empty text is stored as text and does not make a String field null, unlike the other
        // types below.
        m_table->setFieldText(m_index, value);
        break;
    case TFieldType::Integer:
        // For non-String types, empty text clears the field to null.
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
            // This throws before fieldChanged, so no change notice is sent.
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
        // The value is normalised to 0 or 1, so 5 is stored as 1.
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
        // The float is rounded by roundToInt, which also gets the field name.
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
    // String fields hold the formatted date. Other types take it as a day number through
    // SetAsFloat, so an Integer field stores it rounded.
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
        // These are the same words that AsString gives for Boolean fields.
        m_table->setFieldText(m_index, value ? u"True" : u"False");
        m_table->fieldChanged(m_index);
        return;
    }
    // Other types go through SetAsInteger, so a Float field gets 1.0 or 0.0.
    SetAsInteger(value ? 1 : 0);
}

void TField::SetValue(const QVariant &value)
{
    // An invalid or null variant clears the field.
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
    // These are converted to a number and passed through SetAsDateTime, so String fields get
    // DateTimeToStr text, not FloatToStr.
    case QMetaType::QDate: {
        double d = 0.0;
        variantToNumber(value, d);
        SetAsDateTime(d);
        return;
    }
    default: {
        double d = 0.0;
        // Any other type, such as a double or a 64-bit integer, must convert to a number, or this
        // throws and names the field.
        if (!variantToNumber(value, d))
            throw EConvertError(QStringLiteral("Значение не подходит для поля «%1»").arg(m_def.name));
        SetAsFloat(d);
        return;
    }
    }
}

void TField::SetOnChange(ChangeHandler handler)
{
    // This updates the table's count of fields that have a handler. Adding one where none was
    // counts +1, replacing one counts 0, and clearing one counts -1. It has to run before
    // m_onChange is overwritten.
    m_table->m_changeHandlers += (handler ? 1 : 0) - (m_onChange ? 1 : 0);
    m_onChange = std::move(handler);
}

void TField::Clear()
{
    // This makes the field null whatever its type, and still sends the change notice.
    m_table->requireEditing(*this);
    m_table->setFieldNull(m_index);
    m_table->fieldChanged(m_index);
}

