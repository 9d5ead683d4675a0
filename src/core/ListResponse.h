#pragma once

// Lists from the trading server arrive as one string: rows end at a line feed, fields within a
// row are separated by TAB. The rules the parsers rely on:
//   - a row has one field more than it has TABs, so an empty last field counts ("a\t" has two);
//   - an empty string is an empty list; the last row may or may not end with a line break;
//   - an empty line is a row with one empty field ("\n" is one row);
//   - a CR also ends a row, as a CR LF pair does: "a\r\nb" and "a\rb" are the rows a and b.
// Fields are views into the response text; nothing is copied until a parser keeps a value.

#include "Exception.h"
#include "ui/ClientFormat.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <span>
#include <vector>

class TMemTable;

// A list that does not have the layout its parser reads. Row numbers in the message count from 1,
// field numbers are the positions of the row layout (from 0).
class EListFormatError : public Exception
{
public:
    using Exception::Exception;
};

using TListFields = std::vector<QStringView>;

// Fields of one row (a text without line breaks) into `fields`, which is reused.
void SplitListRow(QStringView row, TListFields &fields);

// Walks the rows of a response in order.
//   TListReader rows(response);
//   while (rows.Next()) { int id = rows.Integer(0); QString name = rows.Text(1); ... }
class TListReader
{
public:
    explicit TListReader(QStringView text) : m_text(text) {}

    bool Next();                              // the next row; false after the last
    qsizetype RowNumber() const { return m_row; } // from 1
    QStringView RowText() const { return m_rowText; }
    std::span<const QStringView> Fields() const { return {m_fields.data(), std::size_t(m_count)}; }
    qsizetype FieldCount() const { return m_count; }

    // The field at `position`; EListFormatError when the row is shorter.
    QStringView Field(qsizetype position) const;
    QString Text(qsizetype position) const { return Field(position).toString(); }
    // EListFormatError when the row has fewer fields.
    void RequireFields(qsizetype count) const;

    // Conversions in the client format. The plain forms raise EListFormatError naming the row
    // and the field; the OrZero forms give 0 for a text that is not a number (or date).
    int Integer(qsizetype position) const;
    int IntegerOrZero(qsizetype position) const;
    double Float(qsizetype position) const;
    double FloatOrZero(qsizetype position) const;
    TDateTime DateTime(qsizetype position) const;
    TDateTime DateTimeOrZero(qsizetype position) const;

private:
    [[noreturn]] void notA(qsizetype position, const QString &what) const;

    QStringView m_text;
    qsizetype m_pos = 0;
    qsizetype m_row = 0;
    QStringView m_rowText;
    TListFields m_fields; // the row's fields, then room for more
    qsizetype m_count = 0;
};

// All rows with their fields as strings: for the small reference lists.
std::vector<QStringList> SplitListResponse(QStringView text);

// --- Loading a list into a table by position.

enum class TListConv {
    Text,           // as it stands (cut to the field's size)
    Integer,        // strict: a text that is not an integer is an error
    IntegerOrZero,  // 0 when not an integer
    IntegerOrNull,  // empty leaves the field null; otherwise strict
    Float,          // strict, decimal comma
    FloatOrZero,    // 0 when not a number
    DateTime,       // strict "dd.MM.yyyy[ h:mm[:ss]]"
    DateTimeOrZero, // 0 when not a date
};

struct TListColumn
{
    int position = 0;  // field of the row
    QString fieldName; // field of the table
    TListConv conv = TListConv::Text;
};

// Called for each row after the columns are set and before the record is posted: derived fields.
using TListRowHook = std::function<void(const TListReader &row, TMemTable &table)>;

// Appends one record per row. A row with fewer than `minFieldCount` fields (at least one more
// than the highest position read) or a strict conversion that fails raises EListFormatError;
// the records of the rows before it stay in the table, the failing one is not added.
// Text fields refer to the response (the table keeps a reference to it) instead of copying it.
// The table's controls are disabled meanwhile: a grid sees one reset.
void LoadListIntoTable(const QString &response, TMemTable &table, const std::vector<TListColumn> &columns,
                       int minFieldCount = 0, const TListRowHook &hook = {});

// The same for a response handed over to the load. When nothing else refers to its text and it has
// at least `releaseFrom` characters, the text the records keep is gathered at its front as the rows
// are read, and about halfway the memory of what was read and is not kept goes back: a long list is
// not held whole beside its records. The table then refers to the gathered text and to the rows
// read after that point. Gathering costs time, so it is kept for lists where the memory it gives
// back is worth it: lists of a megabyte of text and more (a list of 10 000 rows and up) whose string
// and records would outweigh the reply (TMemTableAppender::ReleaseRead weighs them), not the pages
// of a few hundred rows a session mostly loads.
inline constexpr qsizetype ListReleaseFrom = qsizetype(1) << 20;
void LoadListIntoTable(QString &&response, TMemTable &table, const std::vector<TListColumn> &columns,
                       int minFieldCount = 0, const TListRowHook &hook = {}, qsizetype releaseFrom = ListReleaseFrom);
