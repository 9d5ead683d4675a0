/*
 * Tests TMemTable, an in-memory dataset. The tests cover fields declared by name and type; records
 * appended, edited, posted and cancelled through a one-based cursor; navigation, locating, indexes
 * and sort orders; copying and merging; and the range signals that views follow. They also cover
 * the bulk appenders, which copy, borrow or consume the string their texts come from. Goods is the
 * five-field table that most tests build on. TRangeListener mirrors a table from its signals
 * alone, to show that the announcements are enough to keep a view right. OwnedText drives an
 * appender that consumes its string, so the tests can watch where kept texts end up in it.
 */
#include "table/MemTable.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A small goods table: NumLot, IdGood, Name (8 characters), Price, Posted.
struct Goods
{
    // Fields are numbered in the order declared (0 NumLot to 4 Posted); several tests address them
    // by that position.
    TMemTable t;
    Goods()
    {
        t.AddField("NumLot", TFieldType::Integer);
        t.AddField("IdGood", TFieldType::Integer);
        t.AddField("Name", TFieldType::String, 8);
        t.AddField("Price", TFieldType::Float);
        t.AddField("Posted", TFieldType::DateTime);
    }
    void add(int lot, int good, const QString &name, double price)
    {
        // Four values fill NumLot, IdGood, Name and Price in field order; Posted stays null, which
        // the locate test relies on.
        t.AppendRecord({lot, good, name, price});
    }
    std::vector<int> column(const char *field)
    {
        // Reads one integer field for every record in the table's present order, which is index
        // order once an index is set.
        std::vector<int> out;
        const int f = t.FieldByName(QString::fromLatin1(field)).Index();
        for (int i = 0; i < t.RecordCount(); ++i)
            out.push_back(t.IntegerAt(i, f));
        return out;
    }
};

using V = std::vector<int>;

TEST(MemTable, DeclaredFieldsAreFoundByNameInAnyCase)
{
    Goods g;
    EXPECT_EQ(g.t.FieldCount(), 5);
    // Field names are found regardless of case, which is also why adding "numLot" next to "NumLot"
    // is refused.
    EXPECT_EQ(g.t.FieldByName("numlot").Index(), 0);
    EXPECT_EQ(g.t.FieldByName("NAME").Size(), 8);
    EXPECT_EQ(g.t.FindField("Missing"), nullptr);
    EXPECT_THROW(g.t.FieldByName("Missing"), EDatabaseError);
    EXPECT_THROW(g.t.AddField("numLot", TFieldType::Integer), EDatabaseError);
    TMemTable t;
    EXPECT_EQ(t.AddField("S", TFieldType::String).Size(), 20); // a string without a size keeps 20
}

TEST(MemTable, AppendPostStoresTypedValues)
{
    Goods g;
    g.t.Append();
    g.t.FieldByName("NumLot").SetAsInteger(7);
    g.t.FieldByName("Name").SetAsString(u"Пшеница");
    g.t.FieldByName("Price").SetAsFloat(1234.5);
    g.t.FieldByName("Posted").SetAsDateTime(EncodeDate(2024, 1, 15) + EncodeTime(13, 45, 30));
    g.t.Post();
    ASSERT_EQ(g.t.RecordCount(), 1);
    // RecNo counts from 1. The expected texts show a decimal comma for floats and day.month.year
    // with seconds for datetimes.
    EXPECT_EQ(g.t.RecNo(), 1);
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 7);
    EXPECT_EQ(g.t.FieldByName("NumLot").AsString(), "7");
    EXPECT_EQ(g.t.FieldByName("Name").AsString(), u"Пшеница");
    EXPECT_DOUBLE_EQ(g.t.FieldByName("Price").AsFloat(), 1234.5);
    EXPECT_EQ(g.t.FieldByName("Price").AsString(), "1234,5");
    EXPECT_EQ(g.t.FieldByName("Posted").AsString(), "15.01.2024 13:45:30");
    EXPECT_TRUE(g.t.FieldByName("IdGood").IsNull());
    // A null integer reads as 0 and as an empty string, and its value is an invalid QVariant.
    EXPECT_EQ(g.t.FieldByName("IdGood").AsInteger(), 0);
    EXPECT_EQ(g.t.FieldByName("IdGood").AsString(), "");
    EXPECT_FALSE(g.t.FieldByName("IdGood").Value().isValid());
}

TEST(MemTable, TextIsCutToTheDeclaredSize)
{
    Goods g;
    g.add(1, 1, "abcdefghijkl", 0);
    EXPECT_EQ(g.t.FieldByName("Name").AsString(), "abcdefgh");
    g.t.Edit();
    // A number written into a string field is turned into text and then cut like any text:
    // "1234567890" keeps "12345678".
    g.t.FieldByName("Name").SetAsInteger(1234567890);
    g.t.Post();
    EXPECT_EQ(g.t.FieldByName("Name").AsString(), "12345678");
}

TEST(MemTable, TextIntoNumberFieldsIsReadStrictlyAndEmptyMeansNull)
{
    Goods g;
    g.t.Append();
    g.t.FieldByName("Price").SetAsString(u"12,5");
    EXPECT_DOUBLE_EQ(g.t.FieldByName("Price").AsFloat(), 12.5);
    // Only the decimal comma is accepted for floats, and any stray character fails; the empty
    // string sets null instead of failing.
    EXPECT_THROW(g.t.FieldByName("Price").SetAsString(u"12.5"), EConvertError);
    EXPECT_THROW(g.t.FieldByName("NumLot").SetAsString(u"7a"), EConvertError);
    g.t.FieldByName("NumLot").SetAsString(u"");
    EXPECT_TRUE(g.t.FieldByName("NumLot").IsNull());
    // A datetime without seconds is still read, with seconds taken as 0.
    g.t.FieldByName("Posted").SetAsString(u"15.01.2024 9:05");
    EXPECT_DOUBLE_EQ(g.t.FieldByName("Posted").AsDateTime(), EncodeDate(2024, 1, 15) + EncodeTime(9, 5, 0));
    g.t.Post();
    g.t.Edit();
    g.t.FieldByName("Price").Clear();
    g.t.Post();
    EXPECT_TRUE(g.t.FieldByName("Price").IsNull());
}

TEST(MemTable, WritingOutsideEditModeIsAnError)
{
    Goods g;
    g.add(1, 1, "a", 1);
    // After AppendRecord the table is browsing again, so the write is refused and the value is
    // unchanged.
    EXPECT_THROW(g.t.FieldByName("NumLot").SetAsInteger(2), EDatabaseError);
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 1);
}

TEST(MemTable, EditCancelAndEditOnEmptyTable)
{
    Goods g;
    // Edit on an empty table has no record to edit, so it starts an insert.
    g.t.Edit(); // on an empty table: a new record
    EXPECT_EQ(g.t.State(), TDataSetState::Insert);
    g.t.FieldByName("NumLot").SetAsInteger(3);
    g.t.Post();
    g.t.Edit();
    g.t.FieldByName("NumLot").SetAsInteger(4);
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 4); // the edit buffer is read while editing
    g.t.Cancel();
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 3);
    g.t.Edit();
    g.t.FieldByName("NumLot").SetAsInteger(5);
    // Moving the cursor posts the pending edit rather than dropping it.
    g.t.Next(); // moving posts
    EXPECT_EQ(g.t.State(), TDataSetState::Browse);
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 5);
}

TEST(MemTable, NavigationVisitsEveryRecordOnce)
{
    Goods g;
    g.t.First();
    // On an empty table, First leaves both ends flagged and RecNo at 0.
    EXPECT_TRUE(g.t.Eof());
    EXPECT_TRUE(g.t.Bof());
    EXPECT_EQ(g.t.RecNo(), 0);
    for (int i = 1; i <= 4; ++i)
        g.add(i, i * 10, "x", i);
    std::vector<int> seen;
    g.t.First();
    EXPECT_TRUE(g.t.Bof());
    while (!g.t.Eof()) {
        seen.push_back(g.t.FieldByName("NumLot").AsInteger());
        g.t.Next();
    }
    EXPECT_EQ(seen, (V{1, 2, 3, 4}));
    // Next past the last record sets Eof without moving, so RecNo stays 4.
    EXPECT_EQ(g.t.RecNo(), 4); // stays on the last record
    g.t.Prior();
    EXPECT_EQ(g.t.RecNo(), 3);
    // SetRecNo clamps to the records there are: 99 gives 4 and 0 gives 1.
    g.t.SetRecNo(99);
    EXPECT_EQ(g.t.RecNo(), 4);
    g.t.SetRecNo(0);
    EXPECT_EQ(g.t.RecNo(), 1);
    g.t.Last();
    EXPECT_TRUE(g.t.Eof());
    // From record 4, moving by -2 lands on 2.
    g.t.MoveBy(-2);
    EXPECT_EQ(g.t.RecNo(), 2);
}

TEST(MemTable, DeleteMovesToTheNextRecord)
{
    Goods g;
    for (int i = 1; i <= 3; ++i)
        g.add(i, 0, "x", 0);
    g.t.SetRecNo(2);
    // Deleting record 2 of lots 1, 2, 3 makes lot 3, the next one, current.
    g.t.Delete();
    EXPECT_EQ(g.column("NumLot"), (V{1, 3}));
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 3);
    g.t.Delete(); // the last one: the new last becomes current
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 1);
    g.t.Delete();
    EXPECT_TRUE(g.t.IsEmpty());
    EXPECT_TRUE(g.t.Eof());
    // Deleting from an empty table is an error rather than doing nothing.
    EXPECT_THROW(g.t.Delete(), EDatabaseError);
}

TEST(MemTable, LocateByOneOrMoreKeys)
{
    Goods g;
    g.add(1, 10, "Рожь", 1);
    g.add(2, 20, "Пшеница", 2);
    g.add(2, 30, "Ячмень", 3);
    g.t.First();
    EXPECT_TRUE(g.t.Locate("NumLot", 2));
    EXPECT_EQ(g.t.RecNo(), 2);
    // Several key fields are separated by semicolons and take a list of values in the same order.
    EXPECT_TRUE(g.t.Locate("NumLot;IdGood", {2, 30}));
    EXPECT_EQ(g.t.RecNo(), 3);
    EXPECT_FALSE(g.t.Locate("NumLot;IdGood", {1, 30}));
    EXPECT_EQ(g.t.RecNo(), 3); // not found: the cursor stays
    // A text key is converted to the field's type, so "1" finds the integer 1.
    EXPECT_TRUE(g.t.Locate("NumLot", QStringLiteral("1"))); // a text key for a number field
    EXPECT_EQ(g.t.RecNo(), 1);
    EXPECT_FALSE(g.t.Locate("Name", QStringLiteral("пшеница")));
    // The two calls show one option flag giving a case-insensitive match and the other a match on
    // the start of the text.
    EXPECT_TRUE(g.t.Locate("Name", QStringLiteral("пшеница"), TLocateOptions{true, false}));
    EXPECT_EQ(g.t.RecNo(), 2);
    EXPECT_TRUE(g.t.Locate("Name", QStringLiteral("Яч"), TLocateOptions{false, true}));
    EXPECT_EQ(g.t.RecNo(), 3);
    EXPECT_TRUE(g.t.Locate("Posted", QVariant())); // null matches null
    EXPECT_EQ(g.t.RecNo(), 1);
    // Find returns a zero-based position: the price 3 is in the third record, position 2.
    EXPECT_EQ(g.t.Find("Price", {3.0}), 2);
    EXPECT_THROW(g.t.Locate("NumLot;IdGood", QVariantList{1}), EDatabaseError);
    EXPECT_THROW(g.t.Locate("Nope", 1), EDatabaseError);
}

TEST(MemTable, IndexOrdersRecordsAndKeepsEqualKeysInAppendOrder)
{
    Goods g;
    g.add(3, 1, "c", 0);
    g.add(1, 2, "a", 0);
    g.add(2, 3, "b", 0);
    g.add(1, 1, "a2", 0);
    // Record 3 holds lot 2; after indexing, lot 2 sits at position 2 and stays current.
    g.t.SetRecNo(3); // lot 2
    g.t.SetIndexFieldNames("NumLot");
    EXPECT_EQ(g.column("NumLot"), (V{1, 1, 2, 3}));
    // The two lot-1 records keep the order they were appended in: IdGood 2 before 1.
    EXPECT_EQ(g.column("IdGood"), (V{2, 1, 3, 1})); // equal lots in append order
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 2); // the current record is kept
    g.t.SetIndexFieldNames("NumLot;IdGood");
    EXPECT_EQ(g.column("IdGood"), (V{1, 2, 3, 1}));
    // The result shows NumLot descending and IdGood ascending, so the last argument names the
    // fields sorted in reverse.
    g.t.AddIndex("ByLotDesc", "NumLot;IdGood", "NumLot");
    g.t.SetIndexName("ByLotDesc");
    EXPECT_EQ(g.column("NumLot"), (V{3, 2, 1, 1}));
    EXPECT_EQ(g.column("IdGood"), (V{1, 3, 1, 2}));
    EXPECT_THROW(g.t.SetIndexName("Nope"), EDatabaseError);
    // An empty field list returns to append order.
    g.t.SetIndexFieldNames("");
    EXPECT_EQ(g.column("NumLot"), (V{3, 1, 2, 1}));
}

TEST(MemTable, AppendAndEditKeepTheIndexOrder)
{
    Goods g;
    g.t.SetIndexFieldNames("NumLot");
    g.add(5, 0, "x", 0);
    g.add(1, 0, "x", 0);
    g.add(3, 0, "x", 0);
    EXPECT_EQ(g.column("NumLot"), (V{1, 3, 5}));
    // With an index, each append lands at its sorted place and stays current: lot 3 is second of
    // 1, 3, 5.
    EXPECT_EQ(g.t.RecNo(), 2); // the appended record is current, in its place
    g.t.First();
    g.t.Edit();
    g.t.FieldByName("NumLot").SetAsInteger(9);
    g.t.Post();
    EXPECT_EQ(g.column("NumLot"), (V{3, 5, 9}));
    // Editing lot 1 to 9 moves the record to the end, and the cursor follows it to record 3.
    EXPECT_EQ(g.t.RecNo(), 3);
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 9);
}

TEST(MemTable, SortOrderNullsFirstDescendingAndCase)
{
    TMemTable t;
    t.AddField("S", TFieldType::String);
    for (const QVariant &v : {QVariant(QStringLiteral("b")), QVariant(), QVariant(QStringLiteral("A")), QVariant(QStringLiteral("a"))})
        t.AppendRecord({v});
    auto texts = [&] {
        QStringList out;
        for (int i = 0; i < t.RecordCount(); ++i)
            out << (t.IsNullAt(i, 0) ? QStringLiteral("<null>") : t.StringAt(i, 0));
        return out;
    };
    // Entries are field, reverse flag and a third flag. Nulls sort first ascending and last when
    // reversed; "A" comes before "a" in all three orders.
    t.SetSortOrder({{"S", false, false}});
    EXPECT_EQ(texts(), (QStringList{"<null>", "A", "a", "b"}));
    t.SetSortOrder({{"S", true, false}});
    EXPECT_EQ(texts(), (QStringList{"b", "a", "A", "<null>"}));
    t.SetSortOrder({{"S", false, true}});
    EXPECT_EQ(texts(), (QStringList{"<null>", "A", "a", "b"}));
    EXPECT_THROW(t.SetSortOrder({{"Nope", false, false}}), EDatabaseError);
}

TEST(MemTable, CopyFromTakesTheStructureWhenNoneIsDeclared)
{
    Goods g;
    g.add(1, 10, "Рожь", 1.5);
    g.add(2, 20, "Пшеница", 2.5);
    g.t.SetRecNo(2);
    TMemTable copy;
    // An empty table takes over the source's field definitions, sizes included, along with the
    // records.
    copy.CopyFrom(g.t);
    ASSERT_EQ(copy.FieldCount(), 5);
    EXPECT_EQ(copy.FieldByName("Name").Size(), 8);
    EXPECT_EQ(copy.RecordCount(), 2);
    EXPECT_EQ(copy.RecNo(), 1); // the first record is current
    EXPECT_EQ(copy.FieldByName("Name").AsString(), u"Рожь");
    EXPECT_EQ(g.t.RecNo(), 2); // the source is untouched
    // The copy is independent of the source.
    g.t.Edit();
    g.t.FieldByName("Name").SetAsString(u"Овёс");
    g.t.Post();
    copy.Last();
    EXPECT_EQ(copy.FieldByName("Name").AsString(), u"Пшеница");
}

TEST(MemTable, CopyFromBindsDeclaredFieldsByName)
{
    Goods g;
    g.add(1, 10, "abcdefgh", 1.5);
    g.add(2, 20, "xy", 2.5);
    TMemTable t;
    t.AddField("Price", TFieldType::Float);
    t.AddField("name", TFieldType::String, 3);
    t.AddField("Extra", TFieldType::Integer);
    t.AddField("NumLot", TFieldType::String);
    t.AddField("IdGood", TFieldType::Float);
    t.SetIndexFieldNames("Price");
    t.AppendRecord({99.0});
    // Declared fields are matched by name regardless of case. Integers convert to text ("1") or
    // float (10.0), text is cut to 3 ("abc"), and Extra stays null. The record appended earlier is
    // replaced, not kept.
    t.CopyFrom(g.t);
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_DOUBLE_EQ(t.FieldByName("Price").AsFloat(), 1.5);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "abc");
    EXPECT_TRUE(t.FieldByName("Extra").IsNull());
    EXPECT_EQ(t.FieldByName("NumLot").AsString(), "1");
    EXPECT_DOUBLE_EQ(t.FieldByName("IdGood").AsFloat(), 10.0);
    // Because the Price index still applies, First gives the 1.5 record.
    EXPECT_EQ(t.IndexFieldNames(), "Price"); // the index stays and is applied
}

TEST(MemTable, FailedCopyLeavesTheTableAsItWas)
{
    TMemTable src;
    src.AddField("N", TFieldType::String);
    src.AppendRecord({QStringLiteral("12")});
    src.AppendRecord({QStringLiteral("twelve")});
    TMemTable t;
    t.AddField("N", TFieldType::Integer);
    t.AppendRecord({5});
    // "twelve" cannot become an integer. The copy throws and the table keeps its one old record,
    // so a copy is all or nothing.
    EXPECT_THROW(t.CopyFrom(src), EConvertError);
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.IntegerAt(0, 0), 5);
}

TEST(MemTable, EmptyDataSetAndClose)
{
    Goods g;
    g.add(1, 1, "a", 1);
    // EmptyDataSet drops records but leaves the table active, so appending works at once.
    g.t.EmptyDataSet();
    EXPECT_TRUE(g.t.IsEmpty());
    EXPECT_TRUE(g.t.Eof());
    g.add(2, 2, "b", 2);
    EXPECT_EQ(g.t.RecordCount(), 1);
    // Close deactivates the table and drops its records; nothing can be appended until
    // CreateDataSet.
    g.t.Close();
    EXPECT_FALSE(g.t.Active());
    EXPECT_EQ(g.t.RecordCount(), 0);
    EXPECT_THROW(g.t.Append(), EDatabaseError);
    g.t.CreateDataSet();
    EXPECT_TRUE(g.t.Active());
}

TEST(MemTable, ChangeEventFiresOnEveryAssignmentAndCanBeDetached)
{
    Goods g;
    int calls = 0;
    QString lastField;
    g.t.FieldByName("Price").SetOnChange([&](TField &f) {
        ++calls;
        lastField = f.FieldName();
    });
    g.t.Append();
    g.t.FieldByName("Price").SetAsFloat(1);
    // Assigning another field does not call Price's handler, so one assignment makes one call.
    g.t.FieldByName("NumLot").SetAsInteger(1);
    g.t.Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastField, "Price");
    const TField::ChangeHandler saved = g.t.FieldByName("Price").OnChange();
    // An empty handler detaches it: the assignment of 2 is not counted, the one of 3 after
    // restoring is, making 2 calls in all.
    g.t.FieldByName("Price").SetOnChange({});
    g.t.Edit();
    g.t.FieldByName("Price").SetAsFloat(2);
    g.t.FieldByName("Price").SetOnChange(saved);
    g.t.FieldByName("Price").SetAsFloat(3);
    g.t.Post();
    EXPECT_EQ(calls, 2);
}

TEST(MemTable, RepeatedTextEditsKeepEveryValue)
{
    TMemTable t;
    t.AddField("S", TFieldType::String, 100);
    // 300 rows get 20 rounds of texts that grow by one character per round, so stored texts are
    // replaced by longer ones again and again.
    for (int i = 0; i < 300; ++i)
        t.AppendRecord({QStringLiteral("row %1").arg(i)});
    for (int round = 0; round < 20; ++round) {
        t.First();
        while (!t.Eof()) {
            t.Edit();
            t.Fields(0).SetAsString(QStringLiteral("row %1 round %2 %3").arg(t.RecNo() - 1).arg(round).arg(QString(round, u'x')));
            t.Post();
            t.Next();
        }
    }
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(t.StringAt(i, 0), QStringLiteral("row %1 round 19 %2").arg(i).arg(QString(19, u'x')));
    t.SetRecNo(10);
    // Record 10 is position 9; after it goes, position 10 holds what was position 11.
    t.Delete();
    EXPECT_EQ(t.StringAt(10, 0), QStringLiteral("row 11 round 19 %1").arg(QString(19, u'x')));
}

TEST(MemTable, SignalsAnnounceEachChange)
{
    Goods g;
    g.t.SetIndexFieldNames("NumLot");
    QSignalSpy aboutInsert(&g.t, &TMemTable::RecordsAboutToBeInserted);
    QSignalSpy inserted(&g.t, &TMemTable::RecordsInserted);
    QSignalSpy changed(&g.t, &TMemTable::RangeFieldsChanged);
    QSignalSpy moved(&g.t, &TMemTable::RecordMoved);
    QSignalSpy removed(&g.t, &TMemTable::RecordsRemoved);
    QSignalSpy reset(&g.t, &TMemTable::Reset);
    QSignalSpy current(&g.t, &TMemTable::CurrentChanged);
    // With the index on NumLot, lot 1 is announced as inserted at position 0, ahead of lot 5.
    g.add(5, 0, "a", 0);
    g.add(1, 0, "b", 0);
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(aboutInsert.at(1).at(0).toInt(), 0); // lot 1 goes before lot 5
    g.t.Edit();
    g.t.FieldByName("Name").SetAsString(u"c");
    g.t.Post();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 0);
    // Changing only the name announces field 2 for position 0.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{2}); // the name only
    g.t.Edit();
    g.t.FieldByName("NumLot").SetAsInteger(7);
    g.t.Post();
    // Changing lot 1 to 7 announces a move from position 0 to 1 rather than a change.
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 0);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 1);
    g.t.Delete();
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(g.t.RecNo(), 1);
    // After deleting the current record, the remaining one is current at position 0, announced
    // without a reset.
    EXPECT_EQ(current.last().at(0).toInt(), 0);
}

TEST(MemTable, DisabledControlsAnnounceOnceWhenEnabled)
{
    Goods g;
    for (int i = 0; i < 5; ++i)
        g.add(i, 0, "a", 0);
    QSignalSpy reset(&g.t, &TMemTable::Reset);
    QSignalSpy changed(&g.t, &TMemTable::RangeFieldsChanged);
    QSignalSpy current(&g.t, &TMemTable::CurrentChanged);
    // While disabled, the edits at positions 1 and 3 and the cursor moves are held back.
    g.t.DisableControls();
    g.t.SetRecNo(2);
    g.t.Edit();
    g.t.FieldByName("Name").SetAsString(u"b");
    g.t.Post();
    g.t.SetRecNo(4);
    g.t.Edit();
    g.t.FieldByName("Name").SetAsString(u"c");
    g.t.Post();
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(current.size(), 0);
    g.t.EnableControls();
    // Enabling replays the held value changes record by record, and only the final current
    // position, 3.
    ASSERT_EQ(changed.size(), 2); // values only: the fields changed, record by record
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 3);
    EXPECT_EQ(changed.at(1).at(1).toInt(), 3);
    EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(), QList<int>{2});
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(current.at(0).at(0).toInt(), 3);

    g.t.DisableControls();
    g.t.DisableControls();
    // Disabling nests: two enables are needed. Rows added or removed while disabled are announced
    // as one reset.
    g.add(9, 0, "z", 0);
    g.t.First();
    g.t.Delete();
    g.t.EnableControls();
    EXPECT_EQ(reset.size(), 0); // still disabled once
    g.t.EnableControls();
    EXPECT_EQ(reset.size(), 1); // rows added or removed: one reset
}

// Follows a table by its range signals alone, as a grid's model and a record's panel do: a copy of
// the rows kept up to date from what is announced, the current position carried along by the
// inserts, removals and moves as a view's current index is, and the current record read at every
// announcement (a panel refreshes then).
struct TRangeListener
{
    // A mirror of the table built only from its signals: rows holds copies of the records and
    // current a zero-based position.
    TMemTable &t;
    std::vector<QVariantList> rows;
    int current = -1;
    QStringList faults;

    explicit TRangeListener(TMemTable &table) : t(table)
    {
        copyAll();
        // The cursor is one-based, the mirror's position zero-based; -1 means no record.
        current = t.RecNo() - 1;
        QObject::connect(&t, &TMemTable::Reset, [this] { copyAll(); readCurrent("Reset"); });
        QObject::connect(&t, &TMemTable::RecordsInserted, [this](int first, int last) {
            for (int p = first; p <= last; ++p)
                rows.insert(rows.begin() + p, row(p));
            // An insert at or before the current position shifts it by the count: current 2 with
            // positions 0 to 1 inserted becomes 4.
            if (current >= first)
                current += last - first + 1;
            readCurrent("RecordsInserted");
        });
        QObject::connect(&t, &TMemTable::RecordsRemoved, [this](int first, int last) {
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            if (current > last)
                current -= last - first + 1;
            else if (current >= first)
                current = -2; // gone: the table must say which record is current now
            readCurrent("RecordsRemoved");
        });
        // A moved record is read again at its place (a post that changes a key announces the move).
        QObject::connect(&t, &TMemTable::RecordMoved, [this](int from, int to) {
            rows.erase(rows.begin() + from);
            rows.insert(rows.begin() + to, row(to));
            // Example of a move from 1 to 4: a current of 1 becomes 4, and a current of 3 slides
            // down to 2.
            if (current == from)
                current = to;
            else if (from < to && current > from && current <= to)
                --current;
            else if (to < from && current >= to && current < from)
                ++current;
            readCurrent("RecordMoved");
        });
        QObject::connect(&t, &TMemTable::RangeFieldsChanged, [this](int first, int last, const QList<int> &fields) {
            // Only the listed fields are refreshed, so a signal that lists too few leaves the
            // mirror stale.
            for (int p = first; p <= last; ++p)
                for (int f : fields)
                    rows[std::size_t(p)][f] = t.ValueAt(p, f);
            readCurrent("RangeFieldsChanged");
        });
        QObject::connect(&t, &TMemTable::RecordsChanged, [this](int first, int last) {
            for (int p = first; p <= last; ++p)
                rows[std::size_t(p)] = row(p);
            readCurrent("RecordsChanged");
        });
        QObject::connect(&t, &TMemTable::CurrentChanged, [this](int position) {
            current = position;
            readCurrent("CurrentChanged");
        });
    }
    QVariantList row(int p) const
    {
        QVariantList values;
        for (int f = 0; f < t.FieldCount(); ++f)
            values << t.ValueAt(p, f);
        return values;
    }
    void copyAll()
    {
        rows.clear();
        for (int p = 0; p < t.RecordCount(); ++p)
            rows.push_back(row(p));
    }
    // The current record reads as the record at its position, or as nothing when there is none.
    void readCurrent(const char *signal)
    {
        // At each signal, the table's field values for its current record must equal the record at
        // RecNo - 1, or be invalid when there is none. Mismatches are kept as faults named by
        // signal.
        const int p = t.RecNo() - 1;
        for (int f = 0; f < t.FieldCount(); ++f) {
            const QVariant expected = p >= 0 && p < t.RecordCount() ? t.ValueAt(p, f) : QVariant();
            if (t.Fields(f).Value() != expected)
                faults << QStringLiteral("%1: field %2 of the current record %3").arg(QLatin1String(signal)).arg(f).arg(p);
        }
    }
    void expectSameAsTable()
    {
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        faults.clear();
        // After the faults, the whole mirror and its position are compared with the table.
        ASSERT_EQ(int(rows.size()), t.RecordCount());
        for (int p = 0; p < t.RecordCount(); ++p)
            EXPECT_EQ(rows[std::size_t(p)], row(p)) << "position " << p;
        EXPECT_EQ(current, t.RecNo() - 1);
    }
};

TEST(MemTable, AListenerOfTheRangesSeesEveryChange)
{
    struct Row
    {
        int lot;
        const char *name;
        double price;
    };
    // Builds a separate table with the same field definitions, to be merged in as a reloaded page.
    const auto page = [](const TMemTable &like, const std::vector<Row> &rows) {
        auto p = std::make_unique<TMemTable>();
        p->SetFieldDefs(like.FieldDefs());
        for (const Row &r : rows)
            p->AppendRecord({r.lot, 0, QString::fromLatin1(r.name), r.price});
        return p;
    };
    const std::vector<Row> start = {{1, "a", 10}, {2, "b", 20}, {3, "c", 30}, {4, "d", 40},
                                    {5, "e", 50}, {6, "f", 60}, {7, "g", 70}, {8, "h", 80}};
    struct Step
    {
        const char *what;
        std::function<void(Goods &)> act;
    };
    const auto merge = [&](std::vector<Row> rows, int currentLot) {
        return [=](Goods &g) {
            // The current record is chosen by lot before the merge, so each merge step tests how
            // the current position is carried.
            ASSERT_TRUE(g.t.Locate("NumLot", currentLot));
            // The merge is keyed on NumLot and must report success.
            ASSERT_TRUE(g.t.MergeFrom(*page(g.t, rows), "NumLot"));
        };
    };
    // The steps run in order, each on the table the last one left. The final step locates lot 10,
    // which only the step before it adds.
    const std::vector<Step> steps = {
        {"an insert", [](Goods &g) { g.add(9, 0, "i", 90); }},
        {"an insert before the others", [](Goods &g) { g.add(0, 0, "z", 5); }},
        {"an edit", [](Goods &g) {
             g.t.SetRecNo(3);
             g.t.Edit();
             g.t.FieldByName("Name").SetAsString(u"edited");
             g.t.FieldByName("Price").SetAsFloat(33);
             g.t.Post();
         }},
        {"an edit of the key", [](Goods &g) {
             g.t.SetRecNo(2);
             g.t.Edit();
             g.t.FieldByName("NumLot").SetAsInteger(12);
             g.t.Post();
         }},
        {"a delete", [](Goods &g) {
             g.t.SetRecNo(4);
             g.t.Delete();
         }},
        {"a delete of the last record", [](Goods &g) {
             g.t.Last();
             g.t.Delete();
         }},
        // Back to the start, then reloads: runs removed (the current record among the last ones),
        // inserted, moved, and changed.
        {"a merge that restores the start", merge(start, 8)},
        {"a merge that removes the last records, the current one with them",
         merge({{1, "a", 10}, {2, "b", 20}, {3, "c", 30}, {4, "d", 40}, {5, "e", 50}, {6, "f", 60}}, 8)},
        {"a merge that inserts, moves and changes runs",
         merge({{1, "a", 11}, {2, "b", 21}, {4, "d", 40}, {10, "new", 1}, {11, "new2", 2}, {3, "c", 30},
                {5, "e", 50}, {6, "f", 60}},
               5)},
        {"a merge that removes the current record in the middle and appends",
         merge({{1, "a", 11}, {2, "b", 21}, {4, "d", 40}, {3, "c", 30}, {5, "e", 50}, {6, "f", 60},
                {7, "g", 70}, {8, "h", 80}},
               10)},
    };
    // The same steps run on an unindexed table and on one indexed by NumLot, where edits and
    // merges also move records.
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "in append order");
        Goods g;
        if (indexed)
            g.t.SetIndexFieldNames("NumLot");
        for (const Row &r : start)
            g.add(r.lot, 0, QString::fromLatin1(r.name), r.price);
        TRangeListener listener(g.t);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            step.act(g);
            listener.expectSameAsTable();
        }
    }
}

TEST(MemTable, KeepCurrentByKeyAcrossReload)
{
    Goods g;
    for (int lot : {4, 7, 9})
        g.add(lot, lot * 10, "x", 0);
    // Lot 7 is current before the reload.
    g.t.Locate("NumLot", 7);
    Goods fresh;
    for (int lot : {1, 2, 9, 7})
        fresh.add(lot, lot * 10, "y", 0);
    {
        TKeepCurrentByKey keep(g.t, "NumLot");
        g.t.CopyFrom(fresh.t);
        // Inside the scope the copy has left record 1 current; leaving the scope restores lot 7,
        // which in the fresh data is record 4.
        EXPECT_EQ(g.t.RecNo(), 1);
    }
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 7);
    EXPECT_EQ(g.t.RecNo(), 4);

    Goods other;
    other.add(3, 0, "z", 0);
    other.add(5, 0, "z", 0);
    TKeepCurrentByKey keep(g.t, "NumLot");
    g.t.CopyFrom(other.t);
    // Lot 7 is absent from the new data, so Restore reports false and record 1 stays current.
    EXPECT_FALSE(keep.Restore()); // gone: the first record stays current
    EXPECT_EQ(g.t.RecNo(), 1);
}

TEST(MemTable, LargeLoadSortAndLocate)
{
    TMemTable t;
    t.AddField("Id", TFieldType::Integer);
    t.AddField("Name", TFieldType::String, 40);
    TField &id = t.Fields(0);
    TField &name = t.Fields(1);
    for (int i = 0; i < 20000; ++i) {
        t.Append();
        // 7919 shares no factor with 20000, so the ids are a permutation of 0 to 19999. After
        // indexing, position i holds id i, and id 12345 is record 12346.
        id.SetAsInteger((i * 7919) % 20000);
        name.SetAsString(QStringLiteral("name %1").arg(i));
        t.Post();
    }
    t.SetIndexFieldNames("Id");
    for (int i = 0; i < 20000; i += 997)
        ASSERT_EQ(t.IntegerAt(i, 0), i);
    ASSERT_TRUE(t.Locate("Id", 12345));
    EXPECT_EQ(t.RecNo(), 12346);
}

// Large tables (records of several megabytes) take the record memory a table gone left behind:
// whatever its size and whoever gave it back, a table sees only its own values.
TEST(MemTable, LargeTablesSeeOnlyTheirOwnRecordsInMemoryAnotherLeft)
{
    // Four integers a record: 300 000 records are about twelve megabytes.
    auto fill = [](TMemTable &t, int rows, int seed) {
        t.SetFieldDefs({{"A", TFieldType::Integer, 0}, {"B", TFieldType::Integer, 0},
                        {"C", TFieldType::Integer, 0}, {"D", TFieldType::Integer, 0}});
        // Fields 0 to 2 are given as integers and field 3 is never set, so it must read null in
        // every record.
        auto add = TMemTableAppender::Copying(t, {}, {0, 1, 2}, {});
        add.Reserve(rows);
        for (int r = 0; r < rows; ++r) {
            const qint32 v[] = {r, seed, r ^ seed};
            // Each Append leaves a record being inserted; Post commits it before the next one.
            add.Append(nullptr, v, nullptr);
            t.Post();
        }
    };
    auto check = [](const TMemTable &t, int rows, int seed) {
        if (t.RecordCount() != rows)
            return false;
        // The step grows with r: every row up to 1000, then sparser, about every 300th row near
        // 300000. The last row is checked apart.
        for (int r = 0; r < rows; r += 1 + r / 1000)
            if (t.IntegerAt(r, 0) != r || t.IntegerAt(r, 1) != seed || t.IntegerAt(r, 2) != (r ^ seed) || !t.IsNullAt(r, 3))
                return false;
        return t.IntegerAt(rows - 1, 0) == rows - 1 && t.IsNullAt(rows - 1, 3);
    };
    // A smaller table after a larger one, a larger one after a smaller one, and after the kept
    // memory went back to the system.
    const int sizes[] = {300000, 220000, 400000, 400000, 250000};
    for (int i = 0; i < 5; ++i) {
        // Spare memory is handed back before the fourth table, so it and the ones after start from
        // fresh memory.
        if (i == 3)
            TMemTable::ReleaseSpareMemory();
        TMemTable t;
        fill(t, sizes[i], 1000 + i);
        EXPECT_TRUE(check(t, sizes[i], 1000 + i)) << "table " << i;
    }
    // Tables made and dropped in two threads at once.
    std::atomic<int> bad{0};
    auto worker = [&](int seed) {
        for (int i = 0; i < 4; ++i) {
            TMemTable t;
            // Each thread builds tables of 210000, 230000 or 250000 rows, so the two threads'
            // sizes differ and interleave.
            const int rows = 210000 + 20000 * ((seed + i) % 3);
            fill(t, rows, seed + i);
            if (!check(t, rows, seed + i))
                ++bad;
        }
    };
    std::thread a(worker, 10);
    std::thread b(worker, 20);
    a.join();
    b.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(MemTable, SetValuesConvertsLikeTheSingleSetters)
{
    Goods g;
    int priceEvents = 0;
    g.t.FieldByName("Price").SetOnChange([&](TField &f) {
        ++priceEvents;
        // Name must already be set when Price's event runs, so every value is stored before any
        // event fires.
        EXPECT_EQ(f.DataSet().FieldByName("Name").AsString(), "n"); // every value is in place first
    });
    const int fields[] = {0, 1, 2, 3};
    const TCellValue values[] = {TCellValue::Real(2.6), TCellValue::Str(u"15"), TCellValue::Str(u"n"), TCellValue::Int(7)};
    g.t.Append();
    g.t.SetValues(fields, values, 4);
    g.t.Post();
    // Each value converts to its field's type: the real 2.6 into an integer gives 3, the text "15"
    // gives 15, and the integer 7 into Price gives 7.0.
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 3);
    EXPECT_EQ(g.t.FieldByName("IdGood").AsInteger(), 15);
    EXPECT_DOUBLE_EQ(g.t.FieldByName("Price").AsFloat(), 7.0);
    EXPECT_EQ(priceEvents, 1);
    const TCellValue bad[] = {TCellValue::Str(u"x")};
    g.t.Append();
    EXPECT_THROW(g.t.SetValues(fields, bad, 1), EConvertError);
    g.t.Cancel();
    // The failing SetValues left the second append open; cancelling it leaves one record.
    EXPECT_EQ(g.t.RecordCount(), 1);
    EXPECT_THROW(g.t.SetValues(fields, values, 4), EDatabaseError); // not editing
}

TEST(MemTable, BulkSettersCheckTheFieldType)
{
    Goods g;
    const int lot[] = {0};
    const int name[] = {2};
    const qint32 ints[] = {5};
    const double reals[] = {1.5};
    const QStringView texts[] = {u"abc"};
    g.t.Append();
    // Each typed bulk setter refuses a field of another type instead of converting.
    EXPECT_THROW(g.t.SetIntegers(name, ints, 1), EDatabaseError);
    EXPECT_THROW(g.t.SetReals(lot, reals, 1), EDatabaseError);
    EXPECT_THROW(g.t.SetTexts(lot, texts, 1), EDatabaseError);
    g.t.SetIntegers(lot, ints, 1);
    g.t.SetTexts(name, texts, 1);
    g.t.Post();
    EXPECT_EQ(g.t.FieldByName("NumLot").AsInteger(), 5);
    EXPECT_EQ(g.t.FieldByName("Name").AsString(), "abc");
}

TEST(MemTable, SharedTextSurvivesEditsCopiesAndCompaction)
{
    Goods g;
    const int name[] = {2};
    QString source = QStringLiteral("alpha bravo gamma delta");
    for (int i = 0; i < 4; ++i) {
        // Offsets 0, 6, 12 and 18 with length 5 pick the four words of the source.
        const QStringView word[] = {QStringView(source).mid(i * 6, 5)};
        g.t.Append();
        g.t.SetTexts(name, word, 1, &source);
        g.t.Post();
    }
    // The table's texts stay readable after the caller overwrites its string.
    source.fill(u'#'); // the table keeps its own reference
    EXPECT_EQ(g.t.StringAt(2, 2), "gamma");
    g.t.SetRecNo(2);
    g.t.Edit();
    g.t.FieldByName("Name").SetAsString(u"changed");
    g.t.Cancel();
    EXPECT_EQ(g.t.StringAt(1, 2), "bravo");
    // Many edits of own text next to shared text: the arena is compacted, nothing is lost.
    for (int round = 0; round < 3000; ++round) {
        // Rounds alternate between records 1 and 2, so the last two rounds leave "r2998" at
        // position 0 and "r2999" at position 1.
        g.t.SetRecNo(1 + round % 2);
        g.t.Edit();
        g.t.FieldByName("Name").SetAsString(QStringLiteral("r%1").arg(round));
        g.t.Post();
    }
    EXPECT_EQ(g.t.StringAt(0, 2), "r2998");
    EXPECT_EQ(g.t.StringAt(1, 2), "r2999");
    EXPECT_EQ(g.t.StringAt(2, 2), "gamma");
    TMemTable narrow;
    narrow.AddField("Name", TFieldType::String, 3);
    // Shared text copied into a 3-character field is cut like any other.
    narrow.CopyFrom(g.t);
    EXPECT_EQ(narrow.StringAt(2, 0), "gam");
    EXPECT_EQ(narrow.StringAt(3, 0), "del");
}

TEST(MemTable, CancelledTextEditsLeaveNoTrace)
{
    TMemTable t;
    t.AddField("S", TFieldType::String, 50);
    t.AppendRecord({QStringLiteral("keep")});
    // Each round discards two edits of the stored record and one never-posted append; none may
    // change the kept record.
    for (int i = 0; i < 1000; ++i) {
        t.Edit();
        t.Fields(0).SetAsString(QStringLiteral("discarded %1").arg(i));
        t.Fields(0).SetAsString(QStringLiteral("discarded again %1").arg(i));
        t.Cancel();
        t.Append();
        t.Fields(0).SetAsString(u"never posted");
        t.Cancel();
    }
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.StringAt(0, 0), "keep");
    t.Edit();
    // The value assigned is a view into the table's own storage.
    t.Fields(0).SetAsString(t.Fields(0).AsStringView()); // a value taken from the table itself
    t.Post();
    EXPECT_EQ(t.StringAt(0, 0), "keep");
}

// Every value of every record, null marked, for comparing two tables.
QStringList dump(const TMemTable &t)
{
    QStringList out;
    // Records in table order, fields in declared order, with nulls marked so they differ from
    // empty text.
    for (int row = 0; row < t.RecordCount(); ++row)
        for (int f = 0; f < t.FieldCount(); ++f)
            out << (t.IsNullAt(row, f) ? QStringLiteral("<null>") : t.ValueAt(row, f).toString());
    return out;
}

TEST(MemTable, AppenderGivesTheRecordsOfTheSingleSetters)
{
    // Fields: 0 NumLot, 1 IdGood, 2 Name (8), 3 Price, 4 Posted.
    struct Case
    {
        const char *what;
        std::vector<int> texts, integers, reals;
        bool shared;
        bool changeEvent;
        // Each case lists the text, integer and real fields. "shared" picks Borrowing over
        // Copying, and "ok" false means every append must fail.
        bool ok; // false: each append raises EDatabaseError
    };
    const Case cases[] = {
        {"every kind", {2}, {0, 1}, {3, 4}, true, false, true},
        {"some fields left null", {2}, {1}, {4}, true, false, true},
        {"a field listed twice", {2, 2}, {0, 0}, {3}, true, false, true},
        {"text copied without a shared string", {2}, {0}, {3}, false, false, true},
        {"with a change event", {2}, {0, 1}, {3, 4}, true, true, true},
        {"no text fields", {}, {0}, {3}, true, false, true},
        {"a text listed as an integer", {}, {2}, {}, true, false, false},
        {"an integer listed as a real", {}, {}, {0}, true, false, false},
        {"an integer listed as a text", {0}, {}, {}, true, false, false},
        {"no such field", {}, {7}, {}, true, false, false},
    };
    const QString source = QStringLiteral("Пшеница озимая\tРожь");
    // The two words are the part before the tab and the part after it.
    const QStringView words[] = {QStringView(source).left(14), QStringView(source).mid(15)};
    for (const Case &c : cases) {
        Goods bulk, single;
        // Each table's IdGood event logs IdGood and Price at that moment, showing the order in
        // which the two setters store values.
        std::vector<QString> events[2];
        if (c.changeEvent) {
            for (int k = 0; k < 2; ++k) {
                Goods &g = k == 0 ? bulk : single;
                auto &log = events[k];
                g.t.FieldByName("IdGood").SetOnChange([&log](TField &f) {
                    log.push_back(f.AsString() + u'/' + f.DataSet().FieldByName("Price").AsString());
                });
            }
        }
        const QString *shared = c.shared ? &source : nullptr;
        TMemTableAppender add = c.shared ? TMemTableAppender::Borrowing(bulk.t, c.texts, c.integers, c.reals, source)
                                         : TMemTableAppender::Copying(bulk.t, c.texts, c.integers, c.reals);
        for (int row = 0; row < 3; ++row) {
            // The two texts swap each row, so records alternate.
            const QStringView texts[] = {words[row % 2], words[(row + 1) % 2]};
            const qint32 integers[] = {row * 1000 - 7, -row};
            const double reals[] = {row + 0.25, 45306.5 + row};
            if (!c.ok) {
                EXPECT_THROW(add.Append(texts, integers, reals), EDatabaseError) << c.what;
                // A failed append leaves the table browsing, with no half-made record.
                EXPECT_EQ(bulk.t.State(), TDataSetState::Browse) << c.what;
                continue;
            }
            add.Append(texts, integers, reals);
            EXPECT_EQ(bulk.t.State(), TDataSetState::Insert) << c.what;
            bulk.t.Post();
            single.t.Append();
            // The same values go through the single typed setters, and both tables must dump
            // identically.
            single.t.SetTexts(c.texts.data(), texts, int(c.texts.size()), shared);
            single.t.SetIntegers(c.integers.data(), integers, int(c.integers.size()));
            single.t.SetReals(c.reals.data(), reals, int(c.reals.size()));
            single.t.Post();
        }
        EXPECT_EQ(bulk.t.RecordCount(), c.ok ? 3 : 0) << c.what;
        EXPECT_EQ(dump(bulk.t), dump(single.t)) << c.what;
        EXPECT_EQ(events[0], events[1]) << c.what;
    }
}

TEST(MemTable, AppenderFollowsTheTableThroughChanges)
{
    Goods g;
    QString source = QStringLiteral("abcdefghijkl");
    const QStringView texts[] = {QStringView(source).left(10)};
    const qint32 integers[] = {5};
    const double reals[] = {1.5};
    auto add = TMemTableAppender::Borrowing(g.t, {2}, {0}, {3}, source);
    add.Append(texts, integers, reals);
    // Cancel removes only the record the appender started.
    g.t.Cancel(); // the new record goes, nothing else
    EXPECT_EQ(g.t.RecordCount(), 0);
    // Fields declared again between appends: the appender checks them anew.
    g.t.ClearFields();
    // The fields are declared anew, so the old appender's field 3 no longer exists.
    g.t.AddField("Name", TFieldType::String, 4);
    g.t.AddField("Id", TFieldType::Integer);
    g.t.AddField("Other", TFieldType::String);
    EXPECT_THROW(add.Append(texts, integers, reals), EDatabaseError); // field 3 is gone
    EXPECT_EQ(g.t.State(), TDataSetState::Browse);
    auto again = TMemTableAppender::Borrowing(g.t, {0}, {1}, {}, source);
    // Reserve only makes room, and a negative count is accepted.
    again.Reserve(100000); // room only: nothing is added
    again.Reserve(-1);
    EXPECT_EQ(g.t.RecordCount(), 0);
    again.Append(texts, integers, reals);
    g.t.Post();
    source.fill(u'#'); // the table keeps its own reference
    // The text is cut to the new field's 4 characters and outlives the caller's string.
    EXPECT_EQ(g.t.StringAt(0, 0), "abcd");
    EXPECT_EQ(g.t.IntegerAt(0, 1), 5);
    EXPECT_TRUE(g.t.IsNullAt(0, 2));
    // A record being edited is posted first, as Append does.
    g.t.Edit();
    // The edit of 9 is posted when the appender starts its record, so the first record keeps it.
    g.t.Fields(1).SetAsInteger(9);
    again.Append(texts, integers, reals);
    g.t.Post();
    EXPECT_EQ(g.t.RecordCount(), 2);
    EXPECT_EQ(g.t.IntegerAt(0, 1), 9);
    g.t.Close();
    EXPECT_THROW(again.Append(texts, integers, reals), EDatabaseError);
}

// A load that consumes its string: rows of texts and a number, appended in the order they are read.
struct OwnedText
{
    // A table of two text fields and an integer, loaded from one string whose owner changes when
    // an appender consumes it.
    TMemTable t;
    QString own;
    // Points at own until readFrom points it at the appender's string, since consuming moves own
    // away.
    const QString *read = &own; // the string, wherever it is

    // Built from the characters, not the QString itself, so own has a buffer not shared with the
    // argument.
    explicit OwnedText(const QString &s) : own(s.constData(), s.size()) // a string of its own
    {
        t.AddField("A", TFieldType::String, 3);
        t.AddField("B", TFieldType::String, 10);
        t.AddField("N", TFieldType::Integer);
    }
    // Hands the string over to an appender that consumes it.
    TMemTableAppender consumedBy(std::vector<int> texts, std::vector<int> integers)
    {
        // own is moved into the appender, which leaves it null.
        return TMemTableAppender::Consuming(t, std::move(texts), std::move(integers), {}, std::move(own));
    }
    void readFrom(const TMemTableAppender &add) { read = &add.Text(); }
    const QString &text() const { return *read; }
    // A view into the string wherever it now lives, so texts are taken from the buffer the
    // appender may rewrite.
    QStringView at(qsizetype from, qsizetype n) const { return QStringView(text()).mid(from, n); }
    void append(TMemTableAppender &add, QStringView a, QStringView b, int n)
    {
        const QStringView texts[] = {a, b};
        const qint32 integers[] = {n};
        add.Append(texts, integers, nullptr);
        t.Post();
    }
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < t.RecordCount(); ++row)
            out << t.StringAt(row, 0) + u'|' + t.StringAt(row, 1) + u'|' + QString::number(t.IntegerAt(row, 2));
        return out;
    }
    // Where the text of a record's field lies now.
    const char16_t *where(int row, int field)
    {
        // Moves the cursor to the record and returns where its text really lies.
        t.SetRecNo(row + 1);
        return t.Fields(field).AsStringView().utf16();
    }
    const char16_t *base() const { return reinterpret_cast<const char16_t *>(text().constData()); }
};

TEST(MemTable, AppenderGathersTheKeptTextAtTheFrontOfAnOwnedString)
{
    // Each row: A a name cut to three characters, B the name again whole or a kind (the same
    // position as A's text, or before it, sends the record the long way).
    struct Case
    {
        const char *what;
        bool sameText; // B is A's text whole
        const char16_t *front; // the string's front once every row is read
        const char16_t *rows;
    };
    const Case cases[] = {
        {"texts in the fields' order", false, u"ПшеозимаяРожяроваяОвёкормовой",
         u"Пше|озимая|12;Рож|яровая|7;Овё|кормовой|3"},
        {"one text in two fields, one cut", true, u"ПшеницаРожьОвёс", u"Пше|Пшеница|12;Рож|Рожь|7;Овё|Овёс|3"},
    };
    const QString list = QStringLiteral("Пшеница\tозимая\t12\nРожь\tяровая\t7\nОвёс\tкормовой\t3\n");
    for (const Case &c : cases) {
        OwnedText o(list);
        TMemTableAppender add = o.consumedBy({0, 1}, {2});
        o.readFrom(add);
        qsizetype row = 0;
        for (const QStringView line : QStringView(list).split(u'\n', Qt::SkipEmptyParts)) {
            const auto fields = line.split(u'\t');
            // The offset of a line is taken from the unchanged list and then used in the
            // appender's string, which holds the same text until it is rewritten.
            const qsizetype from = line.utf16() - reinterpret_cast<const char16_t *>(list.constData());
            const QStringView name = o.at(from, fields[0].size());
            const QStringView kind = o.at(from + fields[0].size() + 1, fields[1].size());
            o.append(add, name, c.sameText ? name : kind, fields[2].toInt());
            // Everything before the next line is declared read, so the appender may gather the
            // kept text over it.
            add.ReleaseRead(from + line.size() + 1); // the next row starts there
            ++row;
        }
        add.ReleaseRead(o.text().size());
        EXPECT_EQ(o.rows().join(u';'), QString::fromUtf16(c.rows)) << c.what;
        const QString front = QString::fromUtf16(c.front);
        EXPECT_EQ(QStringView(o.base(), front.size()), front) << c.what;
        // The first record's A text must lie at the very start of the string.
        EXPECT_EQ(o.where(0, 0), o.base()) << c.what;
    }
}

TEST(MemTable, AppenderStopsGatheringWhereMovingCouldOverwriteText)
{
    // Rows "aaaa\tbbbb\t...": a record's text picked at will, so that the load breaks a rule.
    const QString list = QStringLiteral("ab1\tcd2\tef3\tgh4\tij5\tkl6");
    // Each word and its tab take 4 characters, so word i starts at 4 * i.
    auto word = [](int i) { return qsizetype(i * 4); };
    struct Case
    {
        const char *what;
        std::function<void(OwnedText &, TMemTableAppender &)> run;
        const char16_t *rows; // once a last row is added after the stop
    };
    const Case cases[] = {
        {"a record removed between two calls",
         [&](OwnedText &o, TMemTableAppender &add) {
             o.append(add, o.at(word(0), 3), o.at(word(1), 3), 0);
             add.ReleaseRead(word(2));
             o.append(add, o.at(word(2), 3), o.at(word(3), 3), 1);
             o.t.First();
             o.t.Delete();
             add.ReleaseRead(word(4));
         },
         u"ef3|gh4|1;ij5|kl6|9"},
        {"a record's text before the text moved",
         [&](OwnedText &o, TMemTableAppender &add) {
             o.append(add, o.at(word(2), 3), o.at(word(3), 3), 0);
             o.append(add, o.at(word(0), 3), o.at(word(1), 3), 1);
             add.ReleaseRead(word(4));
         },
         u"ef3|gh4|0;ab1|cd2|1;ij5|kl6|9"},
        {"a record's text past where the reading stands",
         [&](OwnedText &o, TMemTableAppender &add) {
             o.append(add, o.at(word(0), 3), o.at(word(5), 3), 0);
             add.ReleaseRead(word(2));
         },
         u"ab1|kl6|0;ij5|kl6|9"},
        {"a record open",
         [&](OwnedText &o, TMemTableAppender &add) {
             o.append(add, o.at(word(0), 3), o.at(word(1), 3), 0);
             const QStringView texts[] = {o.at(word(2), 3), o.at(word(3), 3)};
             const qint32 integers[] = {1};
             add.Append(texts, integers, nullptr);
             add.ReleaseRead(word(4));
             o.t.Post();
         },
         u"ab1|cd2|0;ef3|gh4|1;ij5|kl6|9"},
    };
    for (const Case &c : cases) {
        OwnedText o(list);
        TMemTableAppender add = o.consumedBy({0, 1}, {2});
        o.readFrom(add);
        c.run(o, add);
        const QString before(o.text().constData(), o.text().size()); // a copy of its own: the appender writes in place
        // Nothing more is moved: the string stays as the stop left it, every record reads right.
        o.append(add, o.at(word(4), 3), o.at(word(5), 3), 9);
        // After the stop, one more row is appended and the whole string released. The string must
        // equal the copy taken at the stop, and every record must still read right.
        add.ReleaseRead(o.text().size());
        EXPECT_EQ(QStringView(o.text()), QStringView(before)) << c.what;
        EXPECT_EQ(o.rows().join(u';'), QString::fromUtf16(c.rows)) << c.what;
    }
}


// How the records keep their text is named where the appender is made: a borrowed string stays
// the caller's and as it was, even one nothing else refers to; a consumed one is the appender's,
// and it rewrites it as it gathers. A temporary cannot be borrowed.
template <class TText>
concept BorrowsFrom = requires(TMemTable &t, TText &&text) {
    // Holds only when Borrowing accepts the argument; the assertion below shows a QString lvalue
    // is accepted and a prvalue is not.
    TMemTableAppender::Borrowing(t, {}, {}, {}, std::forward<TText>(text));
};
static_assert(BorrowsFrom<const QString &> && BorrowsFrom<QString &> && !BorrowsFrom<QString>);

TEST(MemTable, AppenderBorrowsOrConsumesByName)
{
    const QString list = QStringLiteral("Пшеница\tозимая\t12\nРожь\tяровая\t7\n");
    const auto load = [&](OwnedText &o, TMemTableAppender &add) {
        for (const QStringView line : QStringView(o.text()).split(u'\n', Qt::SkipEmptyParts)) {
            const auto fields = line.split(u'\t');
            o.append(add, fields[0], fields[1], fields[2].toInt());
            // The offset just past the line's newline, counted from the current base, which is the
            // appender's string when consuming.
            add.ReleaseRead(line.utf16() + line.size() + 1 - o.base());
        }
        add.ReleaseRead(o.text().size());
    };

    OwnedText borrowed(list);
    // A borrowed string with a buffer of its own still stays the caller's.
    ASSERT_TRUE(borrowed.own.isDetached());
    const char16_t *chars = borrowed.base();
    {
        auto add = TMemTableAppender::Borrowing(borrowed.t, {0, 1}, {2}, {}, borrowed.own);
        EXPECT_EQ(&add.Text(), &borrowed.own);
        load(borrowed, add);
    }
    EXPECT_EQ(borrowed.own, list);
    // After the load the borrowed string is unchanged and has not moved.
    EXPECT_EQ(borrowed.base(), chars);

    OwnedText consumed(list);
    chars = consumed.base();
    {
        TMemTableAppender add = consumed.consumedBy({0, 1}, {2});
        EXPECT_TRUE(consumed.own.isNull()); // taken over, not copied
        consumed.readFrom(add);
        // Consuming takes the same buffer, not a copy.
        EXPECT_EQ(consumed.base(), chars);
        load(consumed, add);
        // The consumed string is rewritten in place: the kept texts gathered at its front.
        EXPECT_TRUE(add.Text().startsWith(QStringLiteral("ПшеозимаяРожяровая")));
    }
    // Both tables read the same, the consumed string gone with its appender but for what they keep.
    EXPECT_EQ(consumed.rows(), borrowed.rows());
    // Both ways give the same records.
    EXPECT_EQ(borrowed.rows().join(u';'), QStringLiteral("Пше|озимая|12;Рож|яровая|7"));
}

} // namespace
