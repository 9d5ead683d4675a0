#include "core/ListResponse.h"

#include "table/MemTable.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using Rows = std::vector<QStringList>;

struct SplitCase
{
    const char16_t *text;
    std::vector<std::vector<const char16_t *>> rows;
};

Rows toRows(const std::vector<std::vector<const char16_t *>> &rows)
{
    Rows out;
    for (const auto &row : rows) {
        QStringList fields;
        for (const char16_t *f : row)
            fields << QString::fromUtf16(f);
        out.push_back(fields);
    }
    return out;
}

std::string show(const QString &s)
{
    QString out = s;
    out.replace(u'\t', QStringLiteral("\\t")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
    return out.toStdString();
}

TEST(ListResponse, RowsAndFieldsByTheListRules)
{
    const SplitCase cases[] = {
        {u"", {}},                                         // an empty string is an empty list
        {u"\n", {{u""}}},                                   // a single LF: one row, one empty field
        {u"a", {{u"a"}}},
        {u"a\n", {{u"a"}}},                                 // the closing LF adds no row
        {u"a\tb\n", {{u"a", u"b"}}},
        {u"text\t\n", {{u"text", u""}}},                     // the empty last field counts
        {u"1\t\t\n", {{u"1", u"", u""}}},                     // 1, two TABs, LF: three fields
        {u"a\n\nb\n", {{u"a"}, {u""}, {u"b"}}},               // an empty line is a row
        {u"a\tb", {{u"a", u"b"}}},                           // the last row without LF
        {u"a\t", {{u"a", u""}}},                             // ... keeps its empty last field too
        {u"\t", {{u"", u""}}},
        {u"\n\n", {{u""}, {u""}}},
        {u"a\r\nb\r\n", {{u"a"}, {u"b"}}},                   // CR LF is one break
        {u"a\t\r\n", {{u"a", u""}}},
        {u"a\rb", {{u"a"}, {u"b"}}},                         // a CR alone breaks a row
        {u"a\n\rb", {{u"a"}, {u""}, {u"b"}}},                 // LF then CR: two breaks
        {u"a\r\r\nb", {{u"a"}, {u""}, {u"b"}}},
        {u"Пшеница продовольственная\t12345678901234567890\tx\n",
         {{u"Пшеница продовольственная", u"12345678901234567890", u"x"}}},
        // Characters from U+8000 up next to the separators.
        {u"\uFFFD\u8000\u8009\t\u9999\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\n\u800A",
         {{u"\uFFFD\u8000\u8009", u"\u9999\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"}, {u"\u800A"}}},
    };
    for (const SplitCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(SplitListResponse(text), toRows(c.rows)) << show(text);
    }
}

TEST(ListResponse, LongRowsSplitAtEveryTab)
{
    QStringList fields;
    for (int i = 0; i < 40; ++i)
        fields << QString(i % 13, QChar(u'a' + i % 26));
    const QString row = fields.join(u'\t');
    const Rows rows = SplitListResponse(row + u'\n' + row);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], fields);
    EXPECT_EQ(rows[1], fields);
    TListFields f;
    SplitListRow(row, f);
    EXPECT_EQ(f.size(), 40u);
}

TEST(ListResponse, ReaderConversionsAndErrors)
{
    TListReader rows(u"7\t1,5\t15.01.2024 10:00\tabc\n1\n");
    ASSERT_TRUE(rows.Next());
    EXPECT_EQ(rows.RowNumber(), 1);
    EXPECT_EQ(rows.Integer(0), 7);
    EXPECT_DOUBLE_EQ(rows.Float(1), 1.5);
    EXPECT_NEAR(rows.DateTime(2), 45306.0 + 10.0 / 24, 1e-9);
    EXPECT_EQ(rows.IntegerOrZero(3), 0);
    EXPECT_DOUBLE_EQ(rows.FloatOrZero(3), 0.0);
    EXPECT_DOUBLE_EQ(rows.DateTimeOrZero(3), 0.0);
    EXPECT_EQ(rows.RowText(), u"7\t1,5\t15.01.2024 10:00\tabc");
    try {
        rows.Integer(3);
        ADD_FAILURE();
    } catch (const EListFormatError &e) {
        EXPECT_EQ(e.message(), u"Неверный формат ответа сервера: строка 1, поле 3: «abc» не является целым числом.");
    }
    ASSERT_TRUE(rows.Next());
    try {
        rows.Text(2);
        ADD_FAILURE();
    } catch (const EListFormatError &e) {
        EXPECT_EQ(e.message(), u"Неверный формат ответа сервера: строка 2 содержит полей: 1, требуется не менее 3.");
    }
    EXPECT_FALSE(rows.Next());
    EXPECT_FALSE(rows.Next());
}

struct Loaded
{
    TMemTable t;
    Loaded()
    {
        t.AddField("Id", TFieldType::Integer);
        t.AddField("Name", TFieldType::String, 5);
        t.AddField("Price", TFieldType::Float);
        t.AddField("Posted", TFieldType::DateTime);
        t.AddField("Group", TFieldType::Integer);
        t.AddField("Label", TFieldType::String, 40);
    }
    const std::vector<TListColumn> columns{
        {0, "Id", TListConv::Integer},          {1, "Name", TListConv::Text},
        {2, "Price", TListConv::FloatOrZero},   {3, "Posted", TListConv::DateTimeOrZero},
        {4, "Group", TListConv::IntegerOrNull},
    };
};

TEST(ListResponse, LoadIntoTableByPosition)
{
    Loaded l;
    LoadListIntoTable(QStringLiteral("1\tПшеница\t12,5\t15.01.2024\t3\n2\tРожь\tx\t?\t\n"), l.t, l.columns, 0,
                      [](const TListReader &row, TMemTable &t) {
                          t.FieldByName("Label").SetAsString(row.Text(1) + u'/' + row.Text(0));
                      });
    ASSERT_EQ(l.t.RecordCount(), 2);
    l.t.First();
    EXPECT_EQ(l.t.FieldByName("Id").AsInteger(), 1);
    EXPECT_EQ(l.t.FieldByName("Name").AsString(), u"Пшени"); // cut to 5
    EXPECT_DOUBLE_EQ(l.t.FieldByName("Price").AsFloat(), 12.5);
    EXPECT_DOUBLE_EQ(l.t.FieldByName("Posted").AsDateTime(), 45306.0);
    EXPECT_EQ(l.t.FieldByName("Group").AsInteger(), 3);
    EXPECT_EQ(l.t.FieldByName("Label").AsString(), u"Пшеница/1");
    l.t.Next();
    EXPECT_DOUBLE_EQ(l.t.FieldByName("Price").AsFloat(), 0.0); // lenient: not a number gives 0
    EXPECT_DOUBLE_EQ(l.t.FieldByName("Posted").AsDateTime(), 0.0);
    EXPECT_TRUE(l.t.FieldByName("Group").IsNull()); // empty leaves the field empty
}

TEST(ListResponse, LoadStopsAtTheFirstBadRowAndKeepsTheRowsBefore)
{
    struct Case { const char16_t *text; int minFields; int rowsKept; const char16_t *message; };
    const Case cases[] = {
        {u"1\ta\t1\t\t1\n2\ta\n", 0, 1, u"Неверный формат ответа сервера: строка 2 содержит полей: 2, требуется не менее 5."},
        {u"1\ta\t1\t\t1\n2\ta\t1\t\t1\n", 38, 0, u"Неверный формат ответа сервера: строка 1 содержит полей: 5, требуется не менее 38."},
        {u"x\ta\t1\t\t1\n", 0, 0, u"Неверный формат ответа сервера: строка 1, поле 0: «x» не является целым числом."},
        {u"1\ta\t1\t\t1\n2\ta\t1\t\tone\n", 0, 1, u"Неверный формат ответа сервера: строка 2, поле 4: «one» не является целым числом."},
    };
    for (const Case &c : cases) {
        Loaded l;
        try {
            LoadListIntoTable(QString::fromUtf16(c.text), l.t, l.columns, c.minFields);
            ADD_FAILURE() << show(QString::fromUtf16(c.text));
        } catch (const EListFormatError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf16(c.message));
        }
        EXPECT_EQ(l.t.RecordCount(), c.rowsKept);
        EXPECT_EQ(l.t.State(), TDataSetState::Browse);
    }
}

TEST(ListResponse, LoadEmptyResponseAddsNothing)
{
    Loaded l;
    LoadListIntoTable(QString(), l.t, l.columns);
    EXPECT_TRUE(l.t.IsEmpty());
    EXPECT_THROW(LoadListIntoTable(QStringLiteral("1"), l.t, {{0, "Nope", TListConv::Text}}), EDatabaseError);
}

TEST(ListResponse, LoadedTextOutlivesTheResponse)
{
    Loaded l;
    {
        QString response = QStringLiteral("1\tПшеница\t1\t\t1\n2\tРожь\t2\t\t2\n");
        LoadListIntoTable(response, l.t, l.columns);
        response[3] = u'X'; // the caller's string changes (a copy is made for it)
    }
    EXPECT_EQ(l.t.StringAt(0, 1), u"Пшени");
    EXPECT_EQ(l.t.StringAt(1, 1), u"Рожь");
    TMemTable copy;
    copy.CopyFrom(l.t);
    l.t.EmptyDataSet();
    EXPECT_EQ(copy.StringAt(1, 1), u"Рожь");
}

TEST(ListResponse, GridsSeeALoadAsOneReset)
{
    Loaded l;
    QSignalSpy resets(&l.t, &TMemTable::Reset);
    QSignalSpy inserts(&l.t, &TMemTable::RecordsInserted);
    LoadListIntoTable(QStringLiteral("1\ta\t1\t\t1\n2\tb\t2\t\t2\n"), l.t, l.columns);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(inserts.size(), 0);
    EXPECT_FALSE(l.t.ControlsDisabled());
    try {
        LoadListIntoTable(QStringLiteral("1\ta\n"), l.t, l.columns);
    } catch (const EListFormatError &) {
    }
    EXPECT_FALSE(l.t.ControlsDisabled()); // enabled again after a failure too
}

TEST(ListResponse, LoadReadsIntegersAsTheClientFormatDoes)
{
    // Texts around the fast forms (a sign and up to nine digits), each read where nothing comes
    // before it in the response and after rows of other lengths.
    const char16_t *texts[] = {
        u"0",          u"7",           u"-7",          u"12345678",   u"-12345678",  u"99999999",
        u"123456789",  u"-123456789",  u"1234567890",  u"2147483647", u"2147483648", u"-2147483648",
        u"-2147483649", u"+7",         u" 12",         u"12 ",        u"",           u"-",
        u"--1",        u"1-",          u"1a",          u"a1",         u"1,0",        u"00000001",
        u"0000000001", u"/",           u":",           u"\uFF11",     u"\u0661",     u"\u8030",
        u"\u0130",     u"5\u8039",     u"12\u00A0",    u"-0",
    };
    const char16_t *before[] = {u"", u"1\t1\n", u"-12345678\t87654321\r\n", u"\u0130\u0130\u0130\t5\n"};
    for (const char16_t *t : texts) {
        const QString text = QString::fromUtf16(t);
        int expected = 0;
        const bool strictOk = TryStrToInt(text, expected);
        for (const char16_t *b : before) {
            const QString response = QString::fromUtf16(b) + text + u'\t' + text + u'\n';
            TMemTable table;
            table.AddField("Lenient", TFieldType::Integer);
            table.AddField("Strict", TFieldType::Integer);
            try {
                LoadListIntoTable(response, table, {{0, "Lenient", TListConv::IntegerOrZero}, {1, "Strict", TListConv::Integer}});
                ASSERT_TRUE(strictOk) << show(response);
                table.Last();
                EXPECT_EQ(table.Fields(1).AsInteger(), expected) << show(response);
            } catch (const EListFormatError &) {
                ASSERT_FALSE(strictOk) << show(response);
                table.Last();
            }
            if (!strictOk) {
                // The row that failed the strict column is not there; read it leniently alone.
                TMemTable lenient;
                lenient.AddField("Lenient", TFieldType::Integer);
                LoadListIntoTable(response, lenient, {{0, "Lenient", TListConv::IntegerOrZero}});
                lenient.Last();
                EXPECT_EQ(lenient.Fields(0).AsInteger(), 0) << show(response);
            } else {
                EXPECT_EQ(table.Fields(0).AsInteger(), expected) << show(response);
            }
        }
    }
}

// The list rules spelled out one character at a time.
Rows splitByTheRules(const QString &text)
{
    Rows rows;
    if (text.isEmpty())
        return rows;
    QStringList fields{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\t') {
            fields << QString();
        } else if (c == u'\n' || c == u'\r') {
            rows.push_back(fields);
            fields = QStringList{QString()};
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            fields.back() += c;
        }
    }
    const QChar last = text.back();
    if (last != u'\n' && last != u'\r')
        rows.push_back(fields);
    return rows;
}

TEST(ListResponse, SplitAgreesWithTheRulesOnMixedText)
{
    // Separators among letters, other control characters and characters from U+8000 up, in rows
    // short and long (up to some hundred fields), with every kind of break.
    const char16_t alphabet[] = {u'a', u'7', u'\u042F', u'\t', u'\t', u'\t', u'\n', u'\r', u'\u0001', u'\u000B',
                                 u'\u000D', u'\u0009', u'\u8000', u'\uFFFF', u'\u8009', u'\u0109', u' '};
    std::mt19937 random(20240115);
    for (int round = 0; round < 600; ++round) {
        QString text;
        const int length = int(random() % (round < 200 ? 60 : 900));
        const int kind = round % 3; // mixed, TAB-heavy, no breaks but one (rows of many fields)
        for (int i = 0; i < length; ++i) {
            char16_t c = alphabet[random() % std::size(alphabet)];
            if ((kind == 1 && random() % 2) || (kind == 2 && (c == u'\n' || c == u'\r')))
                c = u'\t';
            text += QChar(c);
        }
        if (kind == 2 && length > 0)
            text[random() % length] = u'\n';
        ASSERT_EQ(SplitListResponse(text), splitByTheRules(text)) << show(text);
    }
}

TEST(ListResponse, LoadReadsRealsAsTheClientFormatDoes)
{
    // Texts around the fast forms (a sign, up to eight digits and commas), each read where
    // nothing comes before it in the response and after rows of other lengths; the values must
    // be the same to the bit.
    const char16_t *texts[] = {
        u"0",         u"-0",        u"7",         u"-7",         u"1,5",        u"-1,5",       u"0,1",
        u",5",        u"-,5",       u"5,",        u"-5,",        u"12345678",   u"1234567,8",  u",1234567",
        u"-1234,567", u"123456789", u"12345,6789", u"0,3",       u"2,675",      u"99999,99",   u"00000,001",
        u",",         u"-",         u"-,",        u"1,2,3",      u",,1",        u"1,,",        u"--1",
        u"+1,5",      u"1.5",       u" 1,5",      u"1,5 ",       u"1e3",        u"1,5E-2",     u"",
        u"a",         u"1a",        u"\u0661",    u"1\u8030",    u"\u0130,5",   u"5\u002C5",   u"1\uFF0C5",
    };
    const char16_t *before[] = {u"", u"1\t1\n", u"-1234,5678\t8765,4321\r\n", u"\u0130,\u0130\t5\n"};
    for (const char16_t *t : texts) {
        const QString text = QString::fromUtf16(t);
        double expected = 0.0;
        const bool strictOk = TryStrToFloat(text, expected);
        for (const char16_t *b : before) {
            const QString response = QString::fromUtf16(b) + text + u'\t' + text + u'\n';
            TMemTable table;
            table.AddField("Lenient", TFieldType::Float);
            table.AddField("Strict", TFieldType::Float);
            try {
                LoadListIntoTable(response, table, {{0, "Lenient", TListConv::FloatOrZero}, {1, "Strict", TListConv::Float}});
                ASSERT_TRUE(strictOk) << show(response);
                table.Last();
                EXPECT_EQ(std::bit_cast<quint64>(table.Fields(0).AsFloat()), std::bit_cast<quint64>(expected)) << show(response);
                EXPECT_EQ(std::bit_cast<quint64>(table.Fields(1).AsFloat()), std::bit_cast<quint64>(expected)) << show(response);
            } catch (const EListFormatError &) {
                ASSERT_FALSE(strictOk) << show(response);
                TMemTable lenient;
                lenient.AddField("Lenient", TFieldType::Float);
                LoadListIntoTable(response, lenient, {{0, "Lenient", TListConv::FloatOrZero}});
                lenient.Last();
                EXPECT_EQ(std::bit_cast<quint64>(lenient.Fields(0).AsFloat()), std::bit_cast<quint64>(0.0)) << show(response);
            }
        }
    }
}

// Every value of every record, null marked.
// The two tables hold the same values, field by field (compared in place: lists of tens of
// thousands of rows, no copy of their texts); the first difference otherwise.
::testing::AssertionResult SameValues(const TMemTable &a, const TMemTable &b)
{
    if (a.RecordCount() != b.RecordCount() || a.FieldCount() != b.FieldCount())
        return ::testing::AssertionFailure() << a.RecordCount() << " rows of " << a.FieldCount() << " fields, and "
                                             << b.RecordCount() << " of " << b.FieldCount();
    const auto text = [](const TMemTable &t, int row, int f) {
        return t.IsNullAt(row, f) ? std::string("<null>") : t.ValueAt(row, f).toString().toStdString();
    };
    for (int row = 0; row < a.RecordCount(); ++row)
        for (int f = 0; f < a.FieldCount(); ++f)
            if (a.IsNullAt(row, f) != b.IsNullAt(row, f) || a.ValueAt(row, f) != b.ValueAt(row, f))
                return ::testing::AssertionFailure() << "row " << row << ", field " << f << ": " << text(a, row, f)
                                                     << " and " << text(b, row, f);
    return ::testing::AssertionSuccess();
}

// A bid-like list: numbers, dates and codes around Russian names, `rows` rows.
QString mixedList(int rows)
{
    QString s;
    for (int r = 0; r < rows; ++r)
        s += QStringLiteral("%1\t%2\t%3,%4\t%5.01.2024 10:%6:00\t%7\tД-2024/%8\t%9\n")
                 .arg(200000 + r)
                 .arg(r % 3 == 0 ? QStringLiteral("Пшеница продовольственная") : QStringLiteral("Ячмень"))
                 .arg(r % 1000)
                 .arg(r % 100)
                 .arg(1 + r % 28)
                 .arg(r % 60, 2, 10, QChar(u'0'))
                 .arg(r % 7 == 0 ? QString() : QStringLiteral("FCA ст. Лесная"))
                 .arg(10000 + r)
                 .arg(r % 5);
    return s;
}

// The same with codes for names and places: every character ASCII.
QString codesList(int rows)
{
    QString s;
    for (int r = 0; r < rows; ++r)
        s += QStringLiteral("%1\tWHEAT-%2\t%3,%4\t%5.01.2024 10:%6:00\tFCA-%7\tD-2024/%8\t%9\n")
                 .arg(200000 + r)
                 .arg(r % 3)
                 .arg(r % 1000)
                 .arg(r % 100)
                 .arg(1 + r % 28)
                 .arg(r % 60, 2, 10, QChar(u'0'))
                 .arg(r % 7)
                 .arg(10000 + r)
                 .arg(r % 5);
    return s;
}

// A short name and a long Russian remark past the columns the table reads.
QString remarksList(int rows)
{
    QString s;
    for (int r = 0; r < rows; ++r)
        s += QStringLiteral("%1\tРожь\t%2,5\t\t\t\t%3\tпримечание к партии: зерно хранится на элеваторе в Лесной, "
                            "вывоз по графику покупателя\n")
                 .arg(r)
                 .arg(r % 1000)
                 .arg(r % 5);
    return s;
}

// Short numbers around long names, `rows` rows.
QString namesList(int rows)
{
    QString s;
    for (int r = 0; r < rows; ++r)
        s += QStringLiteral("%1\tПиловочник хвойный сорт %2, ГОСТ 9463-88\t1\t\tFCA ст. Лесная\tпартия %3 от 01.02.2024\t%4\n")
                 .arg(r)
                 .arg(r % 3)
                 .arg(r)
                 .arg(r % 2);
    return s;
}

} // namespace

// A list handed over to the load gives the table what the same list read in place gives, whatever
// the columns; where it is worth it, the texts the table keeps from the rows read first are gathered
// at the string's front, the memory between them and the rows still to read is given back, and
// those rows are read in place. It is not worth it where the string and the records together stay
// within a budget of the text's UTF-8 size (long Russian texts): the string is left as it is after
// the first look. A list of 10 000 rows of codes is worth it; a page of a few hundred rows is not
// looked at.
TEST(ListResponse, AHandedOverListLoadsAsTheSameListReadInPlace)
{
    struct Case
    {
        const char *what;
        QString text;
        std::vector<TListColumn> columns;
        bool hook;
        qsizetype releaseFrom;
        int memory = 0; // 1: memory past the kept text is given back; -1: the string's end stays
    };
    using C = TListConv;
    const std::vector<TListColumn> inOrder{{0, "Id", C::Integer}, {1, "Name", C::Text},     {2, "Price", C::FloatOrZero},
                                           {3, "Posted", C::DateTimeOrZero}, {4, "Place", C::Text}, {5, "Code", C::Text},
                                           {6, "Group", C::IntegerOrZero}};
    // Texts listed against their order in the row, one position in two fields (one cut shorter).
    const std::vector<TListColumn> mixed{{5, "Name", C::Text}, {1, "Place", C::Text}, {0, "Id", C::Integer},
                                         {1, "Code", C::Text}, {4, "Label", C::Text}};
    const QString bad = mixedList(30) + QStringLiteral("x\tЖито\n") + mixedList(5);
    const QString codes = codesList(30000);
    const Case cases[] = {
        {"texts in the row's order", mixedList(200), inOrder, false, 1},
        {"texts against the row's order, one position twice", mixedList(200), mixed, false, 1},
        {"a hook writing texts of its own", mixedList(200), inOrder, true, 1},
        {"empty texts and CR LF line ends", QStringLiteral("1\t\t0\t\t\t\t1\r\n2\tРожь\t1\t\t\t\t2\r\n3\t\t\t\tx\t\t"),
         inOrder, false, 1},
        {"a bad row midway", bad, inOrder, true, 1},
        {"a long list of codes, memory given back on the way", codes, inOrder, true, 1, 1},
        {"a list of codes of a megabyte and more, handed over as the workers do", codes, inOrder, false,
         ListReleaseFrom, 1},
        // The records keep most of its text: moved up to the first look, then left where it is.
        {"a long list of long names", namesList(20000), inOrder, false, 1},
        {"a long list of Russian remarks the table does not keep", remarksList(30000), inOrder, false, 1, -1},
        {"a list below the size worth gathering", codesList(15000), inOrder, false, ListReleaseFrom, -1},
    };
    for (const Case &c : cases) {
        if (c.releaseFrom == ListReleaseFrom) { // the size the workers' lists are weighed from
            ASSERT_EQ(c.text.size() >= ListReleaseFrom, c.memory > 0) << c.what;
        }
        TMemTable read, handed;
        for (TMemTable *t : {&read, &handed}) {
            t->AddField("Id", TFieldType::Integer);
            t->AddField("Name", TFieldType::String, 30);
            t->AddField("Price", TFieldType::Float);
            t->AddField("Posted", TFieldType::DateTime);
            t->AddField("Place", TFieldType::String, 8);
            t->AddField("Code", TFieldType::String, 12);
            t->AddField("Group", TFieldType::Integer);
            t->AddField("Label", TFieldType::String, 40);
        }
        const TListRowHook hook = [](const TListReader &row, TMemTable &t) {
            t.FieldByName("Label").SetAsString(row.Text(1) + u'/' + row.Text(0));
            if (row.RowNumber() % 4 == 0)
                t.FieldByName("Name").SetAsString(QStringLiteral("своё"));
        };
        auto load = [&](auto &&text, TMemTable &t, auto... release) -> QString {
            try {
                LoadListIntoTable(std::forward<decltype(text)>(text), t, c.columns, 7,
                                  c.hook ? hook : TListRowHook(), release...);
            } catch (const EListFormatError &e) {
                return e.message();
            }
            return QString();
        };
        const QString readError = load(c.text, read);
        QString own(c.text.constData(), c.text.size()); // a string of its own, as a reply's is
        const QString handedError = load(std::move(own), handed, c.releaseFrom);
        EXPECT_EQ(handedError, readError) << c.what;
        ASSERT_EQ(handed.RecordCount(), read.RecordCount()) << c.what;
        EXPECT_TRUE(SameValues(handed, read)) << c.what;

        if (c.memory == 0)
            continue;
        // The texts kept, by where they lie now: the first record's name opens the string
        // (gathered or not).
        std::vector<std::pair<const char16_t *, const char16_t *>> kept;
        handed.First();
        for (int row = 0; row < handed.RecordCount(); ++row, handed.Next()) {
            for (const char *field : {"Name", "Place", "Code"}) {
                const QStringView v = handed.FieldByName(field).AsStringView();
                if (!v.isEmpty() && v != u"своё")
                    kept.emplace_back(v.utf16(), v.utf16() + v.size());
            }
        }
        ASSERT_FALSE(kept.empty()) << c.what;
        std::sort(kept.begin(), kept.end());
        const char16_t *front = kept.front().first;
        const char16_t *end = front + c.text.size();
        const auto pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
        auto residentPages = [&](const char16_t *from, const char16_t *to) {
            const auto begin = (reinterpret_cast<std::uintptr_t>(from) + pageSize - 1) / pageSize * pageSize;
            const auto finish = reinterpret_cast<std::uintptr_t>(to) / pageSize * pageSize;
            std::vector<unsigned char> pages(finish > begin ? (finish - begin) / pageSize : 0);
            if (!pages.empty()) {
                EXPECT_EQ(mincore(reinterpret_cast<void *>(begin), finish - begin, pages.data()), 0);
            }
            const auto in = std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
            return std::pair{qsizetype(in), qsizetype(pages.size())};
        };
        if (c.memory < 0) {
            // Left as it is: the second half of the string is all in memory.
            const auto [in, all] = residentPages(front + c.text.size() / 2, end - 64);
            ASSERT_GT(all, 16) << c.what;
            EXPECT_EQ(in, all) << c.what;
            continue;
        }
        // Given back: the widest gap between two texts kept, which is a good part of the string
        // (the text read and not kept up to where the memory went back), holds no page in memory;
        // the rows read in place after it are there as they were.
        const char16_t *gapFrom = kept.front().second, *gapTo = gapFrom;
        const char16_t *reached = kept.front().second;
        for (const auto &[from, to] : kept) {
            if (from - reached > gapTo - gapFrom) {
                gapFrom = reached;
                gapTo = from;
            }
            reached = std::max(reached, to);
        }
        ASSERT_GT(gapTo - gapFrom, c.text.size() / 8) << c.what;
        const auto [inGap, gapPages] = residentPages(gapFrom, gapTo);
        EXPECT_EQ(inGap, 0) << c.what << ": " << gapPages << " pages given back";
        const auto [inRest, restPages] = residentPages(gapTo, std::min(reached, end - 64));
        EXPECT_EQ(inRest, restPages) << c.what;
    }
}

// Handed over but still shared (or a literal): the string is read where it stands, untouched.
TEST(ListResponse, AHandedOverListSharedElsewhereIsLeftAsItIs)
{
    Loaded l;
    const QString kept = QStringLiteral("1\tПшеница\t1\t\t1\n2\tРожь\t2\t\t2\n");
    QString copy = kept;
    const QString before(kept.constData(), kept.size());
    LoadListIntoTable(std::move(copy), l.t, l.columns, 0, {}, 1);
    EXPECT_EQ(kept, before);
    EXPECT_EQ(l.t.StringAt(1, 1), u"Рожь");
    Loaded literal;
    LoadListIntoTable(QStringLiteral("1\tПшеница\t1\t\t1\n"), literal.t, literal.columns, 0, {}, 1); // read-only memory
    EXPECT_EQ(literal.t.StringAt(0, 1), u"Пшени");
}

TEST(ListResponse, ALongListIntoANewTableKeepsEveryRecordThroughCopiesAndGrowth)
{
    // Large enough for the records' block to come from the system (several megabytes).
    constexpr int Rows = 40000, Fields = 30;
    // Long rows first: the room guessed from the first row runs out.
    auto value = [](int r, int f) { return r < 10 ? 100000000 + f : r; };
    QString text;
    for (int r = 0; r < Rows; ++r) {
        for (int f = 0; f < Fields; ++f) {
            if (f > 0)
                text += u'\t';
            text += QString::number(value(r, f));
        }
        text += u'\n';
    }
    std::vector<TFieldDef> defs;
    std::vector<TListColumn> columns;
    for (int f = 0; f < Fields; ++f) {
        defs.push_back({QStringLiteral("F%1").arg(f), TFieldType::Integer, 0});
        columns.push_back({f, QStringLiteral("F%1").arg(f), TListConv::Integer});
    }
    auto table = std::make_unique<TMemTable>();
    table->SetFieldDefs(defs);
    LoadListIntoTable(text, *table, columns);
    ASSERT_EQ(table->RecordCount(), Rows);
    TMemTable copy;
    copy.CopyFrom(*table);
    table.reset();
    copy.Append();
    copy.Fields(0).SetAsInteger(-1);
    copy.Post();
    ASSERT_EQ(copy.RecordCount(), Rows + 1);
    copy.First();
    for (int r = 0; r < Rows; ++r, copy.Next()) {
        ASSERT_EQ(copy.Fields(0).AsInteger(), value(r, 0)) << r;
        ASSERT_EQ(copy.Fields(Fields - 1).AsInteger(), value(r, Fields - 1)) << r;
    }
    EXPECT_EQ(copy.Fields(0).AsInteger(), -1);
}
