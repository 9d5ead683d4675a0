#include "TestSupport.h"

#include "table/MemTableModel.h"

#include <QAbstractItemModelTester>
#include <QScrollBar>

#include <functional>
#include <memory>
#include <random>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Collects the model tester's complaints (it reports them as warnings starting with "FAIL!").
struct TesterFailures
{
    static inline QStringList messages;
    QtMessageHandler previous;
    TesterFailures()
    {
        messages.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (msg.contains(QLatin1String("FAIL")))
                messages << msg;
        });
    }
    ~TesterFailures() { qInstallMessageHandler(previous); }
};

struct Fixture
{
    TMemTable table;
    TMemTableModel model{&table};
    Fixture()
    {
        table.AddField("NumLot", TFieldType::Integer);
        table.AddField("Name", TFieldType::String, 50);
        table.AddField("Price", TFieldType::Float);
        table.AddField("DatePost", TFieldType::DateTime);
        table.AddField("Active", TFieldType::Boolean);
        model.SetColumns({{"NumLot", "№", {}, Qt::AlignRight | Qt::AlignVCenter},
                          {"Name", "Наименование", {}, {}},
                          {"Price", "Цена", {}, {}},
                          {"DatePost", "", {}, {}},
                          {"Active", "Активна", {}, {}}});
    }
    void add(int lot, const QString &name, double price)
    {
        table.AppendRecord({lot, name, price, EncodeDate(2024, 1, 15) + EncodeTime(9, 5, 0), true});
    }
};

TEST(MemTableModel, PassesTheModelTesterThroughEveryKindOfChange)
{
    TesterFailures failures;
    Fixture f;
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Warning);
    f.table.SetIndexFieldNames("NumLot");
    for (int i : {5, 3, 8, 1})
        f.add(i, QStringLiteral("lot %1").arg(i), i * 1.5);
    EXPECT_EQ(f.model.rowCount(), 4);
    f.table.SetRecNo(2);
    f.table.Edit();
    f.table.FieldByName("Name").SetAsString(u"changed");
    f.table.Post();
    f.table.Edit();
    f.table.FieldByName("NumLot").SetAsInteger(10); // moves to the end
    f.table.Post();
    f.table.First();
    f.table.Delete();
    f.table.DisableControls();
    f.add(2, "two", 2);
    f.table.Last();
    f.table.Delete();
    f.table.EnableControls();
    TMemTable other;
    other.CopyFrom(f.table);
    other.EmptyDataSet();
    f.table.CopyFrom(other);
    EXPECT_EQ(f.model.rowCount(), 0);
    f.add(1, "one", 1);
    f.table.SetIndexFieldNames("");
    f.table.EmptyDataSet();
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join(u'\n').toStdString();
}

TEST(MemTableModel, DisplayTextIsTheClientFormatAndSortRoleTheTypedValue)
{
    Fixture f;
    f.add(7, "Пшеница", 1234.5);
    f.table.AppendRecord({8}); // the rest null
    auto cell = [&](int row, int col, int role = Qt::DisplayRole) { return f.model.data(f.model.index(row, col), role); };
    EXPECT_EQ(cell(0, 0).toString(), "7");
    EXPECT_EQ(cell(0, 1).toString(), u"Пшеница");
    EXPECT_EQ(cell(0, 2).toString(), "1234,5");
    EXPECT_EQ(cell(0, 3).toString(), "15.01.2024 9:05:00");
    EXPECT_EQ(cell(0, 4).toString(), u"Да");
    EXPECT_EQ(cell(0, 0, TMemTableModel::SortRole), QVariant(7));
    EXPECT_EQ(cell(0, 2, TMemTableModel::SortRole).typeId(), QMetaType::Double);
    EXPECT_EQ(cell(0, 0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(cell(1, 2).toString(), "");
    EXPECT_FALSE(cell(1, 2, TMemTableModel::SortRole).isValid());
    EXPECT_EQ(f.model.headerData(1, Qt::Horizontal).toString(), u"Наименование");
    EXPECT_EQ(f.model.headerData(3, Qt::Horizontal).toString(), "DatePost"); // no caption: the field name
    EXPECT_EQ(f.model.ColumnOfField("price"), 2);
}

// The server's records write "no date" as the day count -1: the grid shows nothing, not
// "29.12.1899".
TEST(MemTableModel, NoDateShowsEmpty)
{
    TMemTable table;
    table.AddField("Day", TFieldType::Date);
    table.AddField("Moment", TFieldType::DateTime);
    TMemTableModel model(&table);
    model.SetColumns({{"Day", "", {}, {}}, {"Moment", "", {}, {}}});
    table.AppendRecord({NoDate, NoDate});
    table.AppendRecord({EncodeDate(2024, 1, 15), StrToDateTime(u"29.12.1899 12:00:00")}); // the day before, not no date
    auto cell = [&](int row, int col) { return model.data(model.index(row, col)).toString(); };
    EXPECT_EQ(cell(0, 0), "");
    EXPECT_EQ(cell(0, 1), "");
    EXPECT_EQ(cell(1, 0), "15.01.2024");
    EXPECT_EQ(cell(1, 1), "29.12.1899 12:00:00");
}

TEST(MemTableModel, ColumnFormatterAndColumnsSetBeforeTheFields)
{
    TMemTable table;
    TMemTableModel model(&table);
    model.SetColumns({{"Price", "Цена",
                       [](const TMemTable &t, int pos, int field) { return FormatFloat(u"### ##0.00", t.FloatAt(pos, field)); },
                       {}}});
    TMemTable source;
    source.AddField("Price", TFieldType::Float);
    source.AppendRecord({12345.678});
    table.CopyFrom(source); // takes the structure; the column finds its field at the reset
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "12 345,68");
}

TEST(MemTableModel, CursorLinkFollowsTheTableAndTheViewThroughAProxy)
{
    Fixture f;
    for (int i : {3, 1, 2})
        f.add(i, QStringLiteral("lot %1").arg(i), i);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&f.model);
    proxy.setSortRole(TMemTableModel::SortRole);
    proxy.sort(0, Qt::DescendingOrder);
    QTableView view;
    view.setModel(&proxy);
    new TTableCursorLink(&view, &f.model);

    ASSERT_TRUE(f.table.Locate("NumLot", 1));
    EXPECT_EQ(view.currentIndex().row(), 2); // lot 1 is last in descending order
    view.setCurrentIndex(proxy.index(0, 1)); // lot 3
    EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), 3);

    // A reload puts the view on the table's current record.
    TMemTable fresh;
    fresh.CopyFrom(f.table);
    {
        TKeepCurrentByKey keep(f.table, "NumLot");
        f.table.CopyFrom(fresh);
    }
    EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), 3);
    EXPECT_EQ(proxy.mapToSource(view.currentIndex()).row(), f.table.RecNo() - 1);
}

} // namespace

// A column whose field the table lacks shows nothing: it is warned about once, by name; columns
// set before the table has any field are not.
TEST(MemTableModel, AColumnWithoutItsFieldIsWarnedAboutOnce)
{
    const testsupport::TQtWarnings heard;
    TMemTable table;
    table.setObjectName(QStringLiteral("cdsLots"));
    TMemTableModel model(&table);
    model.SetColumns({{"NumLot", "№", {}, {}}, {"NmaeGood", "Товар", {}, {}}});
    EXPECT_TRUE(heard.Texts().isEmpty()); // no fields yet
    table.AddField("NumLot", TFieldType::Integer);
    table.AddField("NameGood", TFieldType::String, 50);
    table.CreateDataSet();
    table.AppendRecord({1, QStringLiteral("Пшеница")});
    table.AppendRecord({2, QStringLiteral("Ячмень")});
    const QStringList warnings = heard.Texts();
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(QLatin1String("NmaeGood")));
    EXPECT_TRUE(warnings[0].contains(QLatin1String("cdsLots")));
    EXPECT_EQ(model.data(model.index(0, 1)), QVariant());
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("2"));
}

// The scoped guard: one reset for everything inside, also when the scope ends by an exception.
TEST(MemTableModel, ControlsDisabledGuardSendsOneResetEvenOnAnException)
{
    Fixture f;
    int resets = 0;
    QObject::connect(&f.model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    int inserts = 0;
    QObject::connect(&f.model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    try {
        TControlsDisabled quiet(f.table);
        f.add(1, "one", 1);
        f.add(2, "two", 2);
        EXPECT_TRUE(f.table.ControlsDisabled());
        throw std::runtime_error("stop");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(f.table.ControlsDisabled());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 0);
    EXPECT_EQ(f.model.rowCount(), 2);
}

namespace {

// What a model announced, one line per signal: "reset", "insert 2", "remove 0", "move 3>1",
// "cells 4:1-1" (row 4, columns 1 to 1); a range of rows as "insert 2-5", "cells 4:1-1 to row 7".
struct Announcements
{
    QStringList seen;
    explicit Announcements(QAbstractItemModel &m)
    {
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { seen << QStringLiteral("reset"); });
        const auto rows = [](int first, int last) {
            return first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
        };
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this, rows](const QModelIndex &, int first, int last) { seen << QStringLiteral("insert ") + rows(first, last); });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved,
                         [this, rows](const QModelIndex &, int first, int last) { seen << QStringLiteral("remove ") + rows(first, last); });
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
            seen << QStringLiteral("move %1>%2").arg(from).arg(to);
        });
        QObject::connect(&m, &QAbstractItemModel::dataChanged, [this](const QModelIndex &a, const QModelIndex &b) {
            seen << QStringLiteral("cells %1:%2-%3").arg(a.row()).arg(a.column()).arg(b.column());
            if (b.row() != a.row())
                seen.last() += QStringLiteral(" to row %1").arg(b.row());
        });
    }
};

std::unique_ptr<TMemTable> PageOf(const Fixture &f, const std::vector<std::pair<int, QString>> &rows)
{
    auto owned = std::make_unique<TMemTable>();
    TMemTable &page = *owned;
    page.SetFieldDefs(f.table.FieldDefs());
    for (const auto &[lot, name] : rows)
        page.AppendRecord({lot, name, lot * 1.5, EncodeDate(2024, 1, 15) + EncodeTime(9, 5, 0), true});
    return owned;
}

// A grid over the fixture's table with its cursor linked, shown at a size that scrolls.
void ShowIn(QTableView &view, Fixture &f)
{
    view.resize(400, 300);
    view.setModel(&f.model);
    new TTableCursorLink(&view, &f.model);
    view.show();
}

// Sixty lots named by `name` (with the lot's number for %1) in the fixture's table, shown in
// `view` with lot 40 focused and the list scrolled down; the rows, and the scroll position.
std::pair<std::vector<std::pair<int, QString>>, int> ShowSixtyLots(QTableView &view, Fixture &f, const QString &name)
{
    std::vector<std::pair<int, QString>> rows;
    for (int lot = 1; lot <= 60; ++lot)
        rows.emplace_back(lot, name.arg(lot));
    f.table.CopyFrom(*PageOf(f, rows));
    ShowIn(view, f);
    EXPECT_TRUE(f.table.Locate("NumLot", 40));
    view.verticalScrollBar()->setValue(25);
    return {rows, view.verticalScrollBar()->value()};
}

} // namespace

// A reload of the same page by key changes only what differs: the grid keeps its focused record
// and its scroll position, and the model announces each insert, removal, move and changed cell
// (none at all when nothing changed); another page is one reset.
TEST(MemTableModel, AMergedReloadAnnouncesOnlyWhatChangedAndKeepsFocusAndScroll)
{
    TesterFailures failures;
    Fixture f;
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QTableView view;
    const auto [rows, scroll] = ShowSixtyLots(view, f, QStringLiteral("lot %1"));
    ASSERT_EQ(f.table.FieldByName("NumLot").AsInteger(), 40);
    Announcements a(f.model);

    // The same page again: nothing.
    EXPECT_TRUE(f.table.MergeFrom(*PageOf(f, rows), "NumLot"));
    EXPECT_EQ(a.seen, QStringList());

    // One name changed, lot 3 gone, lot 61 new after lot 10, lot 50 moved to the top.
    auto changed = rows;
    changed[19].second = QStringLiteral("renamed");          // lot 20
    changed.erase(changed.begin() + 2);                        // lot 3
    changed.insert(changed.begin() + 9, {61, QStringLiteral("lot 61")}); // after lot 10
    const auto fifty = std::find_if(changed.begin(), changed.end(), [](const auto &r) { return r.first == 50; });
    const auto moved = *fifty;
    changed.erase(fifty);
    changed.insert(changed.begin(), moved);
    EXPECT_TRUE(f.table.MergeFrom(*PageOf(f, changed), "NumLot"));
    EXPECT_EQ(a.seen, (QStringList{QStringLiteral("remove 2"), QStringLiteral("move 48>0"), QStringLiteral("insert 10"),
                                   QStringLiteral("cells 20:1-1")}));
    for (int pos = 0; pos < int(changed.size()); ++pos)
        ASSERT_EQ(f.table.IntegerAt(pos, 0), changed[std::size_t(pos)].first) << pos;
    EXPECT_EQ(f.table.StringAt(20, 1), QStringLiteral("renamed"));
    EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), 40);
    EXPECT_EQ(view.currentIndex().row(), f.table.RecNo() - 1);
    EXPECT_EQ(view.verticalScrollBar()->value(), scroll);

    // The focused record gone: the one now in its place is current.
    const int place = f.table.RecNo();
    auto without = changed;
    without.erase(without.begin() + (place - 1));
    a.seen.clear();
    EXPECT_TRUE(f.table.MergeFrom(*PageOf(f, without), "NumLot"));
    EXPECT_EQ(a.seen, QStringList{QStringLiteral("remove %1").arg(place - 1)});
    EXPECT_EQ(f.table.RecNo(), place);
    EXPECT_EQ(view.currentIndex().row(), place - 1);

    // Another page: one reset, the first record current.
    std::vector<std::pair<int, QString>> other;
    for (int lot = 101; lot <= 160; ++lot)
        other.emplace_back(lot, QStringLiteral("lot %1").arg(lot));
    a.seen.clear();
    EXPECT_FALSE(f.table.MergeFrom(*PageOf(f, other), "NumLot"));
    EXPECT_EQ(a.seen, QStringList{QStringLiteral("reset")});
    EXPECT_EQ(f.table.RecNo(), 1);

    // Keys that are not unique cannot be matched: a reset.
    a.seen.clear();
    auto twice = other;
    twice[1].first = twice[0].first;
    EXPECT_FALSE(f.table.MergeFrom(*PageOf(f, twice), "NumLot"));
    EXPECT_EQ(a.seen, QStringList{QStringLiteral("reset")});
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join(u'\n').toStdString();
}

// A table in the order of an index is merged as well: the records take the places the index
// gives their new values (those a copy would give them, equal keys in the source's order), the
// grid keeps its focused record and scroll position, and nothing is reset.
TEST(MemTableModel, AMergedReloadOfAnIndexedTableKeepsTheIndexOrderFocusAndScroll)
{
    TesterFailures failures;
    Fixture f;
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Warning);
    f.table.AddIndex("ByName", "Name");
    f.table.SetIndexName("ByName");
    // Names out of the lots' order, each one twice (equal keys keep the source's order).
    const auto nameOf = [](int lot) { return QStringLiteral("n%1").arg(lot * 7 % 30, 2, 10, QLatin1Char('0')); };
    std::vector<std::pair<int, QString>> rows;
    for (int lot = 1; lot <= 60; ++lot)
        rows.emplace_back(lot, nameOf(lot));
    f.table.CopyFrom(*PageOf(f, rows));
    QTableView view;
    ShowIn(view, f);
    ASSERT_TRUE(f.table.Locate("NumLot", 40));
    view.verticalScrollBar()->setValue(20);
    const int scroll = view.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    Announcements a(f.model);

    // The same page again: nothing.
    EXPECT_TRUE(f.table.MergeFrom(*PageOf(f, rows), "NumLot"));
    EXPECT_EQ(a.seen, QStringList());

    // The positions a copy into a table with the same index gives.
    const auto copied = [&](const std::vector<std::pair<int, QString>> &page) {
        TMemTable t;
        t.SetFieldDefs(f.table.FieldDefs());
        t.SetIndexFieldNames("Name");
        t.CopyFrom(*PageOf(f, page));
        std::vector<int> lots;
        for (int pos = 0; pos < t.RecordCount(); ++pos)
            lots.push_back(t.IntegerAt(pos, 0));
        return lots;
    };
    const auto shown = [&] {
        std::vector<int> lots;
        for (int row = 0; row < f.model.rowCount(); ++row) {
            EXPECT_EQ(f.model.index(row, 0).data().toInt(), f.table.IntegerAt(row, 0)) << row;
            lots.push_back(f.table.IntegerAt(row, 0));
        }
        return lots;
    };

    struct Case
    {
        const char *what;
        std::function<void(std::vector<std::pair<int, QString>> &)> change;
    };
    const Case cases[] = {
        {"a lot gone, a new one among equal names, a name changed",
         [&](auto &page) {
             page.erase(page.begin() + 2);              // lot 3
             page.insert(page.begin() + 9, {61, nameOf(15)}); // after lot 10, among "n15"
             for (auto &[lot, name] : page)
                 if (lot == 21)
                     name = QStringLiteral("a"); // to the top
         }},
        {"names changed to the end and back among their equals",
         [&](auto &page) {
             for (auto &[lot, name] : page) {
                 if (lot == 45)
                     name = QStringLiteral("zz");
                 if (lot == 21)
                     name = nameOf(21);
             }
         }},
        {"the source in the reverse order (equal names swap places)",
         [](auto &page) { std::reverse(page.begin(), page.end()); }},
        {"the focused lot's name changed: it moves and stays focused",
         [](auto &page) {
             for (auto &[lot, name] : page)
                 if (lot == 40)
                     name = QStringLiteral("n00");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change(rows);
        a.seen.clear();
        EXPECT_TRUE(f.table.MergeFrom(*PageOf(f, rows), "NumLot"));
        EXPECT_FALSE(a.seen.contains(QStringLiteral("reset")));
        EXPECT_FALSE(a.seen.isEmpty());
        EXPECT_EQ(shown(), copied(rows));
        EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), 40);
        EXPECT_EQ(view.currentIndex().row(), f.table.RecNo() - 1);
        EXPECT_EQ(view.verticalScrollBar()->value(), scroll);
        for (int pos = 0; pos < f.table.RecordCount(); ++pos) {
            const int lot = f.table.IntegerAt(pos, 0);
            const auto it = std::find_if(rows.begin(), rows.end(), [lot](const auto &r) { return r.first == lot; });
            ASSERT_NE(it, rows.end());
            EXPECT_EQ(f.table.StringAt(pos, 1), it->second) << lot;
        }
    }

    // A lot gone and one new: exactly one removal and one insert where the index puts it.
    rows.erase(std::find_if(rows.begin(), rows.end(), [](const auto &r) { return r.first == 7; }));
    rows.emplace_back(62, QStringLiteral("n00"));
    const std::vector<int> before = shown();
    const int gone = int(std::find(before.begin(), before.end(), 7) - before.begin());
    a.seen.clear();
    EXPECT_TRUE(f.table.MergeFrom(*PageOf(f, rows), "NumLot"));
    const std::vector<int> after = copied(rows);
    const int added = int(std::find(after.begin(), after.end(), 62) - after.begin());
    EXPECT_EQ(a.seen, (QStringList{QStringLiteral("remove %1").arg(gone), QStringLiteral("insert %1").arg(added)}));
    EXPECT_EQ(shown(), after);

    // An edit after the merge still places the record by the index.
    ASSERT_TRUE(f.table.Locate("NumLot", 62));
    f.table.Edit();
    f.table.FieldByName("Name").SetAsString("zzz");
    f.table.Post();
    EXPECT_EQ(f.table.IntegerAt(f.table.RecordCount() - 1, 0), 62);
    EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join(u'\n').toStdString();
}

// Neighbouring records gone, new or changed alike are one change each for the grid (a long list
// reloaded costs a pass over it, not a pass for every record): the runs are removed and inserted
// as ranges of rows and the changed cells of a run are one range; the records end as a copy gives
// them, the focused record and the scroll position stay, and the model tester sees every step
// read as announced. With an index the new records go where it puts them.
TEST(MemTableModel, AMergedReloadAnnouncesEachRunOfRecordsOnce)
{
    struct Case
    {
        const char *what;
        QString index;
        QStringList announced;
    };
    const Case cases[] = {
        {"in the page's order", {},
         {"remove 2-4", "remove 16-17", "insert 7-9", "cells 27:1-1 to row 32", "insert 58"}},
        {"by an index on the lot", QStringLiteral("NumLot"),
         {"remove 2-4", "remove 16-17", "cells 24:1-1 to row 29", "insert 55-58"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TesterFailures failures;
        Fixture f;
        QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Warning);
        f.table.SetIndexFieldNames(c.index);
        QTableView view;
        const auto [rows, scroll] = ShowSixtyLots(view, f, QStringLiteral("Пшеница, партия %1"));
        ASSERT_EQ(f.table.FieldByName("NumLot").AsInteger(), 40);
        Announcements a(f.model);

        // Lots 3 to 5 and 20, 21 gone; 61 to 63 new after lot 10, 64 at the end; lots 30 to 35 renamed.
        std::vector<std::pair<int, QString>> page;
        for (const auto &[lot, name] : rows) {
            if ((lot >= 3 && lot <= 5) || lot == 20 || lot == 21)
                continue;
            page.emplace_back(lot, lot >= 30 && lot <= 35 ? QStringLiteral("Ячмень, партия %1").arg(lot) : name);
            if (lot == 10)
                for (int added = 61; added <= 63; ++added)
                    page.emplace_back(added, QStringLiteral("Рожь, партия %1").arg(added));
        }
        page.emplace_back(64, QStringLiteral("Рожь, партия 64"));
        const auto merged = PageOf(f, page);
        EXPECT_TRUE(f.table.MergeFrom(*merged, "NumLot"));
        EXPECT_EQ(a.seen, c.announced);

        TMemTable copied;
        copied.SetFieldDefs(f.table.FieldDefs());
        copied.SetIndexFieldNames(c.index);
        copied.CopyFrom(*merged);
        ASSERT_EQ(f.table.RecordCount(), copied.RecordCount());
        ASSERT_EQ(f.model.rowCount(), copied.RecordCount());
        for (int pos = 0; pos < copied.RecordCount(); ++pos) {
            for (int field = 0; field < copied.FieldCount(); ++field)
                ASSERT_EQ(f.table.ValueAt(pos, field), copied.ValueAt(pos, field)) << pos << " " << field;
            ASSERT_EQ(f.model.index(pos, 1).data().toString(), copied.StringAt(pos, 1)) << pos;
        }
        EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), 40);
        EXPECT_EQ(view.currentIndex().row(), f.table.RecNo() - 1);
        EXPECT_EQ(view.verticalScrollBar()->value(), scroll);

        // And back: the same runs the other way round.
        a.seen.clear();
        EXPECT_TRUE(f.table.MergeFrom(*PageOf(f, rows), "NumLot"));
        EXPECT_FALSE(a.seen.contains(QStringLiteral("reset")));
        for (int pos = 0; pos < int(rows.size()); ++pos)
            ASSERT_EQ(f.table.IntegerAt(pos, 0), rows[std::size_t(pos)].first) << pos;
        EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), 40);
        EXPECT_EQ(view.currentIndex().row(), f.table.RecNo() - 1);
        EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join(u'\n').toStdString();
    }
}

// Whatever a reload changes at once (records gone, new, moved and renamed all over the list, with
// or without an index), the table ends as a copy of the page would, the grid shows it, and every
// step reads as announced; the focused record stays focused while it is there.
TEST(MemTableModel, AMergedReloadOfManyChangesEndsAsACopy)
{
    for (const QString &index : {QString(), QStringLiteral("Name")}) {
        for (unsigned seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(QStringLiteral("index \"%1\", seed %2").arg(index).arg(seed).toStdString());
            std::mt19937 random(seed);
            const auto chance = [&](int percent) { return int(random() % 100) < percent; };
            TesterFailures failures;
            Fixture f;
            QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Warning);
            f.table.SetIndexFieldNames(index);
            std::vector<std::pair<int, QString>> rows;
            for (int lot = 1; lot <= 80; ++lot)
                if (!chance(10))
                    rows.emplace_back(lot, QStringLiteral("Пшеница %1").arg(random() % 20));
            f.table.CopyFrom(*PageOf(f, rows));
            QTableView view;
            ShowIn(view, f);
            const int focused = rows[random() % rows.size()].first;
            ASSERT_TRUE(f.table.Locate("NumLot", focused));

            std::vector<std::pair<int, QString>> page;
            int added = 100;
            for (const auto &[lot, name] : rows) {
                if (chance(15))
                    continue;
                page.emplace_back(lot, chance(20) ? QStringLiteral("Ячмень %1").arg(random() % 20) : name);
                while (chance(15))
                    page.emplace_back(++added, QStringLiteral("Рожь %1").arg(random() % 20));
            }
            for (int moves = int(random() % 4); moves > 0 && page.size() > 1; --moves) {
                const std::size_t from = random() % page.size();
                const auto record = page[from];
                page.erase(page.begin() + std::ptrdiff_t(from));
                page.insert(page.begin() + std::ptrdiff_t(random() % (page.size() + 1)), record);
            }
            const auto merged = PageOf(f, page);
            if (!f.table.MergeFrom(*merged, "NumLot"))
                continue; // most records differ: a reset, as another page
            TMemTable copied;
            copied.SetFieldDefs(f.table.FieldDefs());
            copied.SetIndexFieldNames(index);
            copied.CopyFrom(*merged);
            ASSERT_EQ(f.table.RecordCount(), copied.RecordCount());
            ASSERT_EQ(f.model.rowCount(), copied.RecordCount());
            for (int pos = 0; pos < copied.RecordCount(); ++pos) {
                for (int field = 0; field < copied.FieldCount(); ++field)
                    ASSERT_EQ(f.table.ValueAt(pos, field), copied.ValueAt(pos, field)) << pos << " " << field;
                ASSERT_EQ(f.model.index(pos, 1).data().toString(), copied.StringAt(pos, 1)) << pos;
            }
            if (std::find_if(page.begin(), page.end(), [&](const auto &r) { return r.first == focused; }) != page.end()) {
                EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), focused);
            }
            EXPECT_EQ(view.currentIndex().row(), f.table.RecNo() - 1);
            EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join(u'\n').toStdString();
        }
    }
}

// A reload is merged from the page however the page holds its records: in the table's own fields
// (read where they are), with its texts kept in the reply they came in, in fields of another order
// and type (converted as a copy converts them), or keyed by a text. The records end as a copy gives
// them, only the changes are announced, and the focused record stays.
TEST(MemTableModel, AMergedReloadReadsThePageAsACopyWouldWhateverItsLayout)
{
    struct Case
    {
        const char *what;
        const char *key;
        // The page of these lots (lot, name) in the layout of the case.
        std::function<std::unique_ptr<TMemTable>(const Fixture &, const std::vector<std::pair<int, QString>> &)> page;
    };
    const auto sameFields = [](const Fixture &f, const std::vector<std::pair<int, QString>> &rows) { return PageOf(f, rows); };
    const auto sharedTexts = [](const Fixture &f, const std::vector<std::pair<int, QString>> &rows) {
        // The reply outlives every page made from it in this test, as a worker's reply its table.
        static std::vector<std::unique_ptr<QString>> replies;
        replies.push_back(std::make_unique<QString>());
        QString &reply = *replies.back();
        for (const auto &row : rows)
            reply += row.second;
        auto page = std::make_unique<TMemTable>();
        page->SetFieldDefs(f.table.FieldDefs());
        const int nameField = page->FieldIndex("Name");
        qsizetype at = 0;
        for (const auto &[lot, name] : rows) {
            page->Append();
            page->FieldByName("NumLot").SetAsInteger(lot);
            page->FieldByName("Price").SetAsFloat(lot * 1.5);
            page->FieldByName("DatePost").SetAsDateTime(EncodeDate(2024, 1, 15) + EncodeTime(9, 5, 0));
            page->FieldByName("Active").SetAsBoolean(true);
            const QStringView text = QStringView(reply).mid(at, name.size());
            page->SetTexts(&nameField, &text, 1, &reply);
            page->Post();
            at += name.size();
        }
        return page;
    };
    const auto otherFields = [](const Fixture &, const std::vector<std::pair<int, QString>> &rows) {
        auto page = std::make_unique<TMemTable>();
        page->AddField("Active", TFieldType::Boolean);
        page->AddField("Name", TFieldType::String, 80);
        page->AddField("NumLot", TFieldType::String, 10);
        page->AddField("Price", TFieldType::Float);
        page->AddField("DatePost", TFieldType::DateTime);
        for (const auto &[lot, name] : rows)
            page->AppendRecord({true, name, QString::number(lot), lot * 1.5, EncodeDate(2024, 1, 15) + EncodeTime(9, 5, 0)});
        return page;
    };
    const Case cases[] = {
        {"the table's own fields", "NumLot", sameFields},
        {"texts kept in the reply", "NumLot", sharedTexts},
        {"fields of another order and type", "NumLot", otherFields},
        {"keyed by the name", "Name", sameFields},
        {"keyed by the name and the lot, texts in the reply", "Name;NumLot", sharedTexts},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TesterFailures failures;
        Fixture f;
        QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Warning);
        std::vector<std::pair<int, QString>> rows;
        for (int lot = 1; lot <= 40; ++lot)
            rows.emplace_back(lot, QStringLiteral("Пшеница, партия %1").arg(lot));
        f.table.CopyFrom(*c.page(f, rows));
        ASSERT_TRUE(f.table.Locate("NumLot", 20));
        Announcements a(f.model);

        EXPECT_TRUE(f.table.MergeFrom(*c.page(f, rows), c.key));
        EXPECT_EQ(a.seen, QStringList());

        // Lot 5 gone, lot 41 new after lot 10, lot 30 renamed (under a name key: gone and new).
        rows.erase(rows.begin() + 4);
        rows.insert(rows.begin() + 9, {41, QStringLiteral("Ячмень, партия 41")});
        for (auto &[lot, name] : rows)
            if (lot == 30)
                name = QStringLiteral("Рожь, партия 30");
        const auto page = c.page(f, rows);
        EXPECT_TRUE(f.table.MergeFrom(*page, c.key));
        EXPECT_FALSE(a.seen.contains(QStringLiteral("reset")));
        TMemTable copied;
        copied.SetFieldDefs(f.table.FieldDefs());
        copied.CopyFrom(*page);
        ASSERT_EQ(f.table.RecordCount(), copied.RecordCount());
        for (int pos = 0; pos < copied.RecordCount(); ++pos)
            for (int field = 0; field < copied.FieldCount(); ++field)
                ASSERT_EQ(f.table.ValueAt(pos, field), copied.ValueAt(pos, field)) << pos << " " << field;
        EXPECT_EQ(f.table.FieldByName("NumLot").AsInteger(), 20);
        EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join(u'\n').toStdString();
    }
}

// An edit announces the cells of the fields whose values it changed: nothing for the same value,
// the whole row when a changed field has no plain column of its own; the same for edits made with
// the controls disabled.
TEST(MemTableModel, AnEditAnnouncesOnlyTheCellsItChanged)
{
    Fixture f;
    f.model.SetColumns({{"NumLot", "№", {}, {}},
                        {"Name", "Наименование", {}, {}},
                        {"Price", "Цена", [](const TMemTable &t, int pos, int) { return t.StringAt(pos, 2) + QStringLiteral(" р."); }, {}}});
    for (int i = 1; i <= 5; ++i)
        f.add(i, QStringLiteral("lot %1").arg(i), i);
    Announcements a(f.model);
    const auto edit = [&](int recNo, const char *field, const QVariant &value) {
        f.table.SetRecNo(recNo);
        f.table.Edit();
        f.table.FieldByName(QString::fromLatin1(field)).SetValue(value);
        f.table.Post();
    };
    edit(2, "Name", QStringLiteral("lot 2"));
    EXPECT_EQ(a.seen, QStringList());
    edit(2, "Name", QStringLiteral("other"));
    EXPECT_EQ(a.seen, QStringList{QStringLiteral("cells 1:1-1")});
    a.seen.clear();
    edit(3, "Active", false); // not shown
    edit(4, "Price", 9.0);    // shown through a formatter
    EXPECT_EQ(a.seen, (QStringList{QStringLiteral("cells 2:0-2"), QStringLiteral("cells 3:0-2")}));
    a.seen.clear();
    {
        TControlsDisabled quiet(f.table);
        edit(5, "Name", QStringLiteral("five"));
        edit(1, "Name", QStringLiteral("one"));
        edit(5, "NumLot", 50);
        edit(3, "Name", QStringLiteral("lot 3"));
    }
    EXPECT_EQ(a.seen, (QStringList{QStringLiteral("cells 0:1-1"), QStringLiteral("cells 4:0-1")}));
}

// Every change the model passes on ends in one ChangeAnnounced, sent after the change's last
// signal, however many it took (a merged reload's runs, the edits announced as the controls come
// back); a post that changed nothing and edits while the controls are disabled send none.
TEST(MemTableModel, EveryChangeEndsInOneAnnouncementAfterItsLastSignal)
{
    const auto edit = [](Fixture &f, int recNo, const char *field, const QVariant &value) {
        f.table.SetRecNo(recNo);
        f.table.Edit();
        f.table.FieldByName(QString::fromLatin1(field)).SetValue(value);
        f.table.Post();
    };
    struct Case
    {
        const char *name;
        std::function<void(Fixture &)> change;
        int signals; // the change's signals before its announcement
        int announcements;
    };
    const Case cases[] = {
        {"an append", [](Fixture &f) { f.add(9, QStringLiteral("lot 9"), 9); }, 1, 1},
        {"an edit", [&](Fixture &f) { edit(f, 2, "Name", QStringLiteral("other")); }, 1, 1},
        {"an edit that changes nothing", [&](Fixture &f) { edit(f, 2, "Name", QStringLiteral("lot 2")); }, 0, 0},
        {"a post that moves its record",
         [&](Fixture &f) { edit(f, 1, "NumLot", 70); }, 1, 1},
        {"a delete",
         [](Fixture &f) {
             f.table.SetRecNo(3);
             f.table.Delete();
         },
         1, 1},
        {"a copy", [](Fixture &f) { f.table.CopyFrom(*PageOf(f, {{1, QStringLiteral("one")}})); }, 1, 1},
        {"a merged reload of several runs",
         [](Fixture &f) {
             f.table.MergeFrom(*PageOf(f, {{1, QStringLiteral("lot 1")}, {2, QStringLiteral("two")}, {4, QStringLiteral("four")},
                                           {5, QStringLiteral("lot 5")}, {6, QStringLiteral("lot 6")}}),
                               QStringLiteral("NumLot"));
         },
         5, 1},
        {"edits while the controls are disabled",
         [&](Fixture &f) {
             f.table.DisableControls();
             edit(f, 1, "Name", QStringLiteral("one"));
             edit(f, 4, "Name", QStringLiteral("four"));
         },
         0, 0},
        {"the edits announced as the controls come back",
         [&](Fixture &f) {
             TControlsDisabled quiet(f.table);
             edit(f, 1, "Name", QStringLiteral("one"));
             edit(f, 4, "Name", QStringLiteral("four"));
         },
         2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (int i = 1; i <= 5; ++i)
            f.add(i, QStringLiteral("lot %1").arg(i), i);
        // A post that changes the key moves its record.
        f.table.SetIndexFieldNames(QStringLiteral("NumLot"));
        Announcements a(f.model);
        QObject::connect(&f.model, &TMemTableModel::ChangeAnnounced, [&a] { a.seen << QStringLiteral("announced"); });
        c.change(f);
        EXPECT_EQ(a.seen.count(QStringLiteral("announced")), c.announcements) << a.seen.join(u',').toStdString();
        EXPECT_EQ(a.seen.size(), c.signals + c.announcements) << a.seen.join(u',').toStdString();
        if (c.announcements)
            EXPECT_EQ(a.seen.last(), QStringLiteral("announced"));
    }
}
