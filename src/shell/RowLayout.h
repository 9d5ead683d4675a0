#pragma once

// A row layout described once: a struct and one table of its fields (name, type, size, the
// struct's member and how a list answer's field is read), from which the in-memory table's field
// definitions, a record's values in field order, the struct read back from a record, the parse of
// a list answer's row (field i of the row is field i of the layout) and the grid's columns are all
// built. Columns name their field by member, so a column cannot name a field the table lacks.
//
//   const TRowLayout<TSessionRow> &SessionRowLayout()
//   {
//       static const TRowLayout<TSessionRow> layout{
//           {"IdSession", TFieldType::Integer, 0, &TSessionRow::IdSession, TListRead::Integer},
//           {"NameSession", TFieldType::String, 200, &TSessionRow::NameSession, TListRead::Text},
//           ...};
//       return layout;
//   }

#include "core/ListResponse.h"
#include "table/MemTable.h"
#include "table/MemTableModel.h"

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <stdexcept>
#include <variant>
#include <vector>

// How a field is read from a list answer's row.
enum class TListRead
{
    Text,
    Integer,        // strict: a row whose field is not an integer fails
    IntegerOrZero,  // 0 when not an integer
    FloatOrZero,    // client-format real, 0 when not one
    DateTimeOrZero, // client-format date-time, 0 when not one
    None,           // not in the list answer (filled by the client)
};

template <class Row>
class TRowLayout
{
public:
    using TMember = std::variant<int Row::*, double Row::*, QString Row::*>;

    struct TField
    {
        const char *name;
        TFieldType type;
        int size; // String only
        TMember member;
        TListRead read = TListRead::None;
    };

    TRowLayout(std::initializer_list<TField> fields) : m_fields(fields) {}

    int FieldCount() const { return int(m_fields.size()); }
    const std::vector<TField> &Fields() const { return m_fields; }

    std::vector<TFieldDef> FieldDefs() const
    {
        std::vector<TFieldDef> defs;
        defs.reserve(m_fields.size());
        for (const TField &f : m_fields)
            defs.push_back({QString::fromLatin1(f.name), f.type, f.size});
        return defs;
    }

    // Gives `table` exactly this layout's fields, open and empty.
    void DefineFields(TMemTable &table) const
    {
        table.ClearFields();
        table.SetFieldDefs(FieldDefs());
        table.CreateDataSet();
    }

    // The record of `row`, in field order.
    QVariantList Values(const Row &row) const
    {
        QVariantList values;
        values.reserve(qsizetype(m_fields.size()));
        for (const TField &f : m_fields)
            std::visit([&](auto member) { values.push_back(QVariant::fromValue(row.*member)); }, f.member);
        return values;
    }

    void Append(TMemTable &table, const Row &row) const { table.AppendRecord(Values(row)); }

    // The struct back from the record at `position` (null fields give 0 or an empty text).
    Row RecordAt(const TMemTable &table, int position) const
    {
        Row row{};
        for (int i = 0; i < FieldCount(); ++i) {
            const QVariant value = table.ValueAt(position, i);
            std::visit(
                [&](auto member) {
                    using T = std::remove_reference_t<decltype(row.*member)>;
                    row.*member = value.isNull() ? T{} : value.template value<T>();
                },
                m_fields[std::size_t(i)].member);
        }
        return row;
    }

    // The struct from the reader's current row: field i from the row's field i. Throws
    // EListFormatError (naming row and field) when a read field is missing or not of its kind.
    Row Parse(const TListReader &reader) const
    {
        int last = -1;
        for (int i = 0; i < FieldCount(); ++i)
            if (m_fields[std::size_t(i)].read != TListRead::None)
                last = i;
        reader.RequireFields(last + 1);
        Row row{};
        for (int i = 0; i < FieldCount(); ++i) {
            const TField &f = m_fields[std::size_t(i)];
            std::visit([&](auto member) { Read(reader, i, f.read, row.*member); }, f.member);
        }
        return row;
    }

    // Every row of a list answer; throws on the first row that does not parse.
    std::vector<Row> ParseList(const QString &answer) const
    {
        std::vector<Row> rows;
        TListReader reader(answer);
        while (reader.Next())
            rows.push_back(Parse(reader));
        return rows;
    }

    // The field index of `member`; throws std::logic_error when the layout does not hold it.
    template <class T>
    int Index(T Row::*member) const
    {
        for (int i = 0; i < FieldCount(); ++i)
            if (const auto *m = std::get_if<T Row::*>(&m_fields[std::size_t(i)].member); m && *m == member)
                return i;
        throw std::logic_error("row layout: member not described");
    }
    template <class T>
    QString Name(T Row::*member) const
    {
        return QString::fromLatin1(m_fields[std::size_t(Index(member))].name);
    }

    // A grid column showing `member`'s field.
    template <class T>
    TMemTableColumn Column(T Row::*member, QString caption, TCellFormatter formatter = {},
                           Qt::Alignment alignment = {}) const
    {
        return TMemTableColumn{Name(member), std::move(caption), std::move(formatter), alignment};
    }

private:
    static void Read(const TListReader &reader, int i, TListRead how, int &out)
    {
        if (how == TListRead::Integer)
            out = reader.Integer(i);
        else if (how == TListRead::IntegerOrZero)
            out = reader.IntegerOrZero(i);
        else if (how != TListRead::None)
            throw std::logic_error("row layout: an integer field read as another kind");
    }
    static void Read(const TListReader &reader, int i, TListRead how, double &out)
    {
        if (how == TListRead::FloatOrZero)
            out = reader.FloatOrZero(i);
        else if (how == TListRead::DateTimeOrZero)
            out = reader.DateTimeOrZero(i);
        else if (how != TListRead::None)
            throw std::logic_error("row layout: a real field read as another kind");
    }
    static void Read(const TListReader &reader, int i, TListRead how, QString &out)
    {
        if (how == TListRead::Text)
            out = reader.Text(i);
        else if (how != TListRead::None)
            throw std::logic_error("row layout: a text field read as another kind");
    }

    std::vector<TField> m_fields;
};
