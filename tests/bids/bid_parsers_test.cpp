// The bid workers' parsers as tables of cases: the list page, the counter-bid queue, the bid row
// and its goods, the currencies and the counter-bid's goods; rows one field short, non-numbers,
// empty answers, with and without the last line break.

#include "BidTestRows.h"

#include "bids/workers/GetAlterDemandInfoThread.h"
#include "bids/workers/GetAlterDemandsThread.h"
#include "bids/workers/GetDemandInfoThread.h"
#include "bids/workers/GetDemandsThread.h"
#include "core/ListResponse.h"
#include "core/kvrZTMisc.h"

#include <gtest/gtest.h>

using bidtest::row;

namespace {

// Sec is one second as a fraction of a day, so day-based times and lifetimes are written as second
// counts; 300 * Sec is the five-minute lifetime used throughout.
constexpr double Sec = 1.0 / 86400.0;
// Me is the own trader id passed to GetAllDemands in every list case; field 20 of the default row
// holds 1002, a different trader.
constexpr int Me = 1001;

// A list row: lot 7 of trader 2001, posted 10:00:00, the server's time 10:01:00.
QString demandRow(std::map<int, QString> changes = {})
{
    // Fields are keyed by position; positions missing from the map are left for row() to fill up
    // to the width passed below. Decimals use a comma, the only separator the list parser reads as
    // a number (see the "1.5" case). Field 27 is the total that ends up in count.
    std::map<int, QString> f = {
        {0, "3007"}, {1, "5007"}, {2, "1"}, {3, "15.04.2024 10:00:00"}, {5, "7"}, {6, "Пшеница"}, {7, "2025"},
        {8, "3 класс"}, {9, "ГОСТ"}, {10, "Мягкая"}, {12, "0"}, {13, "франко-вагон"}, {14, "75,5"}, {15, "2001"},
        {16, "BYN"}, {17, "т"}, {19, "2"}, {20, "1002"}, {21, "0"}, {22, "15.04.2024 10:01:00"}, {23, "FCA"},
        {24, "540,5"}, {25, "648,60"}, {26, "540,50"}, {27, "26"}, {32, "Нет"}, {33, "1"}, {34, "0"}, {36, "0"},
        {37, "1"}};
    // Each change replaces or adds one field by position, so a case states only how it differs
    // from the default row.
    for (auto &[k, v] : changes)
        f[k] = v;
    // 38 is the field count; BadRowsRaise keeps sections 0 to 36, one field fewer, and expects the
    // parser to raise.
    return row(f, 38);
}

// One current-period list worker per test; every parse writes into the same cdsDemandsThread and
// cdsDatePostThread tables.
class DemandsParser : public ::testing::Test
{
protected:
    TGetDemandsDataModuleThread dm{TBidPeriod::Current};
    // -1 marks that no parse has run yet; parse zeroes it before each call.
    int count = -1;
    // State 3 is the active state of the countdown cases (2 is a pause, 1 stopped), and the
    // lifetime defaults to five minutes.
    void parse(const QString &text, int state = 3, double lifetime = 300 * Sec)
    {
        // count is passed by reference; zeroing it here means a loop of cases never starts from
        // the previous case's total.
        count = 0;
        dm.GetAllDemands(text, Me, count, lifetime, state);
    }
    // The helpers below read fields of whichever record of the list table is current after the
    // parse.
    TMemTable &t() { return dm.cdsDemandsThread; }
    QString s(const char *f) { return t().FieldByName(QString::fromLatin1(f)).AsString(); }
    int i(const char *f) { return t().FieldByName(QString::fromLatin1(f)).AsInteger(); }
};

// Both tables are seeded first, so the test shows that an empty answer clears old rows rather than
// merely adding none.
TEST_F(DemandsParser, EmptyAnswerGivesAnEmptyPage)
{
    // A stale row, put in only so the empty answer has something to clear.
    dm.cdsDemandsThread.AppendRecord({1});
    dm.cdsDatePostThread.AppendRecord({1});
    parse(QString());
    EXPECT_EQ(t().RecordCount(), 0);
    EXPECT_EQ(dm.cdsDatePostThread.RecordCount(), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(DemandsParser, RowsWithAndWithoutTheLastLineBreak)
{
    // A second row for lot 8 whose field 27 holds 30 instead of 26.
    const QString second = demandRow({{5, "8"}, {27, "30"}});
    // The total is taken from field 27 of the last row parsed, so two rows give 30, not 26 or 56;
    // a trailing line break adds no empty row.
    const struct { QString text; int rows; int count; } cases[] = {
        {demandRow(), 1, 26},
        {demandRow() + QStringLiteral("\n"), 1, 26},
        {demandRow() + QStringLiteral("\n") + second, 2, 30}, // the last row's total counts
        {demandRow() + QStringLiteral("\n") + second + QStringLiteral("\n"), 2, 30},
    };
    for (const auto &c : cases) {
        parse(c.text);
        EXPECT_EQ(t().RecordCount(), c.rows);
        EXPECT_EQ(count, c.count);
        // After each parse the table is positioned on its first row, lot 7, whether or not a
        // second row follows.
        EXPECT_EQ(i("NumLot"), 7); // the first row is current
    }
}

// The name joins fields 6, 8, 9 and 7 with spaces; LotValue, Price and Cost are read from comma
// decimals, while PriceWithAct keeps field 25 as text.
TEST_F(DemandsParser, RowLayout)
{
    parse(demandRow());
    EXPECT_EQ(i("IdGood"), 3007);
    EXPECT_EQ(i("IdDemand"), 5007);
    EXPECT_EQ(s("NameGood"), QStringLiteral("Пшеница 3 класс ГОСТ 2025"));
    EXPECT_EQ(s("Sort"), QStringLiteral("Мягкая"));
    EXPECT_DOUBLE_EQ(t().FieldByName(QStringLiteral("LotValue")).AsFloat(), 75.5);
    EXPECT_DOUBLE_EQ(t().FieldByName(QStringLiteral("Price")).AsFloat(), 540.5);
    EXPECT_DOUBLE_EQ(t().FieldByName(QStringLiteral("Cost")).AsFloat(), 540.5);
    EXPECT_EQ(s("PriceWithAct"), QStringLiteral("648,60"));
    EXPECT_EQ(s("IdUslPost"), QStringLiteral("FCA"));
    EXPECT_EQ(i("IdImage"), 2);
    EXPECT_EQ(i("IS_Group_Analogues"), 1);
    // Posted at 10:00:00 with the server at 10:01:00 and a 300 s lifetime: 300 - 60 = 240 s left,
    // shown after the slash as 0:04:00.
    EXPECT_EQ(s("Time"), QStringLiteral("2/0:04:00"));
    // Only a row with a running countdown gets a post-time row, as the state cases below check
    // case by case.
    ASSERT_EQ(dm.cdsDatePostThread.RecordCount(), 1);
    EXPECT_EQ(dm.cdsDatePostThread.FieldByName(QStringLiteral("NumLot")).AsInteger(), 7);
    EXPECT_EQ(dm.cdsDatePostThread.FieldByName(QStringLiteral("NameGood")).AsString(),
              QStringLiteral("Пшеница 3 класс ГОСТ 2025"));
}

// Field 12 set to 1 marks a combined lot: the name is field 6 alone and the sort becomes
// "Сборный", as DemandGoodsName and DemandSort give for flag 1.
TEST_F(DemandsParser, CombinedLotShowsItsNameAndCollectiveSort)
{
    parse(demandRow({{12, "1"}, {6, "Сборный лот"}}));
    EXPECT_EQ(s("NameGood"), QStringLiteral("Сборный лот"));
    EXPECT_EQ(s("Sort"), QStringLiteral("Сборный"));
}

// Numeric fields that don't parse read as 0 instead of raising, "1.5" among them since only a
// comma decimal is read; an empty group field 33 stays null; an unreadable post date gives no
// countdown and no post-time row.
TEST_F(DemandsParser, NonNumbersAreZeroAndEmptyGroupFieldIsNull)
{
    parse(demandRow({{0, "x"}, {14, "1.5"}, {19, ""}, {24, "abc"}, {33, ""}, {3, "не дата"}}));
    EXPECT_EQ(i("IdGood"), 0);
    EXPECT_DOUBLE_EQ(t().FieldByName(QStringLiteral("LotValue")).AsFloat(), 0.0);
    EXPECT_DOUBLE_EQ(t().FieldByName(QStringLiteral("Price")).AsFloat(), 0.0);
    EXPECT_TRUE(t().FieldByName(QStringLiteral("IS_Group_Analogues")).IsNull());
    EXPECT_TRUE(s("Time").isEmpty()); // no post time: no countdown
    EXPECT_EQ(dm.cdsDatePostThread.RecordCount(), 0);
}

// Only shape errors raise EListFormatError: a 37-field row, a short row after a good one, and a
// group field 33 that isn't an integer, unlike other non-numbers, which read as 0.
TEST_F(DemandsParser, BadRowsRaise)
{
    const struct { const char *what; QString text; } cases[] = {
        {"one field short", demandRow().section(QLatin1Char('\t'), 0, 36)},
        {"second row short", demandRow() + QStringLiteral("\n") + demandRow().section(QLatin1Char('\t'), 0, 36)},
        {"group sign not an integer", demandRow({{33, "да"}})},
    };
    for (const auto &c : cases)
        EXPECT_THROW(parse(c.text), EListFormatError) << c.what;
}

// Active counts from the post time to the server time in field 22; a pause counts from the post
// time to the pause stamp in field 4: 10:02:30 is 150 s in, leaving 2:30, and 10:06:00 is 360 s,
// past 300, so 0:00:00. A missing or unreadable time, or state 1, leaves Time empty.
TEST_F(DemandsParser, CountdownByPeriodState)
{
    struct Case { const char *what; int state; std::map<int, QString> changes; QString time; };
    const Case cases[] = {
        {"active", 3, {}, QStringLiteral("2/0:04:00")},
        {"active without the server time", 3, {{22, ""}}, QString()},
        {"active, server time unreadable", 3, {{22, "вчера"}}, QString()},
        {"pause", 2, {{4, "15.04.2024 10:02:30"}}, QStringLiteral("2/0:02:30")},
        {"pause past the lifetime", 2, {{4, "15.04.2024 10:06:00"}}, QStringLiteral("2/0:00:00")},
        {"pause without its stamp", 2, {}, QString()},
        {"stopped", 1, {}, QString()},
    };
    for (const Case &c : cases) {
        parse(demandRow(c.changes), c.state);
        EXPECT_EQ(s("Time"), c.time) << c.what;
        // A post-time row exists exactly when a countdown text is shown.
        EXPECT_EQ(dm.cdsDatePostThread.RecordCount(), c.time.isEmpty() ? 0 : 1) << c.what;
    }
}

// The third period's list has no Time field and fills no post-time rows; rows are ordered by lot
// (field 5) and then by bid id (field 1): lots 9, 3, 3 with bids 2, 8, 4 come out as 4, 8, 2.
TEST(DemandsThirdParser, NoCountdownAndOrderedByLotThenBid)
{
    TGetDemandsDataModuleThread dm(TBidPeriod::Third);
    // FindField returns nullptr for a field the table was not defined with; FieldByName is not
    // used here.
    EXPECT_EQ(dm.cdsDemandsThread.FindField(QStringLiteral("Time")), nullptr);
    int count = 0;
    dm.GetAllDemands(demandRow({{5, "9"}, {1, "2"}}) + QStringLiteral("\n") + demandRow({{5, "3"}, {1, "8"}}) +
                         QStringLiteral("\n") + demandRow({{5, "3"}, {1, "4"}}),
                     Me, count, 300 * Sec, 3);
    EXPECT_EQ(dm.cdsDatePostThread.RecordCount(), 0);
    std::vector<int> ids;
    for (dm.cdsDemandsThread.First(); !dm.cdsDemandsThread.Eof(); dm.cdsDemandsThread.Next())
        ids.push_back(dm.cdsDemandsThread.FieldByName(QStringLiteral("IdDemand")).AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{4, 8, 2}));
}

// ---- counter-bid queue

QString alterRow(std::map<int, QString> changes = {})
{
    // A 43-field queue row: field 21 is the bid id, field 4 the price read into both Cost and
    // StartPrice, 29 the VAT text, 30 the amount without VAT, 37 the queue length and 42 the
    // status.
    std::map<int, QString> f = {{0, "8001"}, {2, "1001990000"}, {4, "530,5"}, {5, "0,5"}, {6, "Мягкая"},
                                {7, "2025"}, {8, "3 класс"}, {9, "ГОСТ"}, {14, "0"}, {17, "60"}, {18, "Пшеница"},
                                {19, "т"}, {20, "BYN"}, {21, "9001"}, {22, "1002"}, {27, "1"}, {29, "20"},
                                {30, "0"}, {37, "3"}, {38, "насыпью"}, {39, "168"}, {42, "На рассмотрении"}};
    for (auto &[k, v] : changes)
        f[k] = v;
    return row(f, 43);
}

TEST(AlterDemandsParser, QueueRows)
{
    TGetAlterDemandsDataModuleThread dm(TBidPeriod::Current);
    TMemTable &t = dm.cdsAlterDemandsThread;
    // Three rows: a plain one, a combined one (field 14 = 1) with an amount of 0,00, and one whose
    // VAT is not a number with an amount of 1500.
    dm.GetAlterDemands(alterRow() + "\n" + alterRow({{21, "9002"}, {14, "1"}, {30, "0,00"}}) + "\n" +
                       alterRow({{21, "9003"}, {29, "Без НДС"}, {30, "1500"}}));
    ASSERT_EQ(t.RecordCount(), 3);
    // sum_without_NDS follows AmountWithoutVatText, where "0" shows "-" and 1500 gets a thousands
    // space; SumAct is "-" when the VAT text is not a number and "0,00" otherwise, as ZeroVatText
    // gives. A combined row shows field 18 alone and a lower-case sort.
    const struct { int id; const char *pos; const char *name; const char *sort; const char *without; const char *vat; } want[] = {
        {9001, "1/3", "Пшеница 3 класс ГОСТ 2025", "Мягкая", "-", "0,00"},
        {9002, "2/3", "Пшеница", "сборный", "0,00", "0,00"},
        {9003, "3/3", "Пшеница 3 класс ГОСТ 2025", "Мягкая", "1 500,00", "-"},
    };
    // Rows keep their input order; the position text is the row's ordinal over field 37, as
    // QueuePositionText builds it.
    t.First();
    for (const auto &w : want) {
        EXPECT_EQ(t.FieldByName(QStringLiteral("IdDemand")).AsInteger(), w.id);
        EXPECT_EQ(t.FieldByName(QStringLiteral("NumLot1")).AsString(), QString::fromUtf8(w.pos));
        EXPECT_EQ(t.FieldByName(QStringLiteral("NameGood")).AsString(), QString::fromUtf8(w.name));
        EXPECT_EQ(t.FieldByName(QStringLiteral("Sort")).AsString(), QString::fromUtf8(w.sort));
        EXPECT_EQ(t.FieldByName(QStringLiteral("sum_without_NDS")).AsString(), QString::fromUtf8(w.without));
        EXPECT_EQ(t.FieldByName(QStringLiteral("SumAct")).AsString(), QString::fromUtf8(w.vat));
        EXPECT_DOUBLE_EQ(t.FieldByName(QStringLiteral("Cost")).AsFloat(), 530.5);
        EXPECT_DOUBLE_EQ(t.FieldByName(QStringLiteral("StartPrice")).AsFloat(), 530.5);
        EXPECT_EQ(t.FieldByName(QStringLiteral("status")).AsString(), QStringLiteral("На рассмотрении"));
        t.Next();
    }
}

// An empty answer clears earlier rows, 42 fields raise, and the third period's table lacks
// sum_without_NDS but carries fields 18, 39 and 42 under other names.
TEST(AlterDemandsParser, EmptyShortAndThirdPeriod)
{
    TGetAlterDemandsDataModuleThread dm(TBidPeriod::Current);
    // Fills one row only so that the empty answer after it has something to clear.
    dm.GetAlterDemands(alterRow());
    dm.GetAlterDemands(QString());
    EXPECT_EQ(dm.cdsAlterDemandsThread.RecordCount(), 0);
    EXPECT_THROW(dm.GetAlterDemands(alterRow().section(QLatin1Char('\t'), 0, 41)), EListFormatError);

    TGetAlterDemandsDataModuleThread third(TBidPeriod::Third);
    // A trailing line break still gives one row, and that row is current.
    third.GetAlterDemands(alterRow() + "\n");
    TMemTable &t = third.cdsAlterDemandsThread;
    EXPECT_EQ(t.FindField(QStringLiteral("sum_without_NDS")), nullptr);
    EXPECT_EQ(t.FieldByName(QStringLiteral("NameGoodRef")).AsString(), QStringLiteral("Пшеница"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("CodeEdIzm")).AsString(), QStringLiteral("168"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("StatusDemand")).AsString(), QStringLiteral("На рассмотрении"));
}

// ---- bid details

QString goodRow(std::map<int, QString> changes = {})
{
    // A 27-field goods row: 0 is the good id, 4 the start price text, 5 the offered price and 18
    // the count that becomes NumLot and multiplies the price in the totals.
    std::map<int, QString> f = {{0, "3507"}, {1, "0"}, {2, "1001"}, {3, "500"}, {4, "500"}, {5, "10"}, {6, "0,5"},
                                {7, "Мягкая"}, {8, "ГОСТ"}, {9, "3 класс"}, {10, "ГОСТ"}, {18, "3"}, {19, "Пшеница"},
                                {21, "BYN"}, {25, "2025"}, {26, "Борисов"}};
    for (auto &[k, v] : changes)
        f[k] = v;
    return row(f, 27);
}

// Buyer and seller sides carry different clients and branches, and the base VAT (20) differs from
// the trader's (10), so each case can tell which one was picked.
TDemandInfo sampleBid()
{
    TDemandInfo d;
    d.p_ID_GOOD = 3007;
    d.p_NUM_LOT = 7;
    d.p_NAME_GOOD = QStringLiteral("Пшеница");
    d.p_WOOD = QStringLiteral("3 класс");
    d.p_MARKA = QStringLiteral("ГОСТ");
    d.p_SIZE_GOOD = QStringLiteral("2025");
    d.p_SORT = QStringLiteral("Мягкая");
    d.p_PRICE = 540;
    d.p_ACT = 1;
    d.p_ACT_Value = QStringLiteral("20");
    d.p_ACT_Trader = 2;
    d.p_ACT_Trader_Value = QStringLiteral("10");
    d.p_NAME_ENG = QStringLiteral("BYN");
    d.p_RegNumClient = QStringLiteral("seller");
    d.p_ID_FIRM_BRANCH_SALER = 11;
    d.p_ID_CLIENT_BUYER = QStringLiteral("buyer");
    d.p_ID_FIRM_BRANCH_BUYER = 21;
    return d;
}

class DemandInfoParser : public ::testing::Test
{
protected:
    // The shared CurrencyList is set before each test and cleared after it, so no other test sees
    // these four values.
    void SetUp() override
    {
        CurrencyList = {QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1")};
    }
    void TearDown() override { CurrencyList.clear(); }
    QString bid(const char *f) { return dm.cdsDemandInfoThread.FieldByName(QString::fromLatin1(f)).AsString(); }
    double bidF(const char *f) { return dm.cdsDemandInfoThread.FieldByName(QString::fromLatin1(f)).AsFloat(); }
    TGetDemandInfoDataModuleThread dm{TBidPeriod::Current};
};

// Direction 1 with type 0 or direction 2 with type 7 gives the buyer; the crossed pairs give the
// seller; direction 0 or type 3 leaves the client empty and the branch 0.
TEST_F(DemandInfoParser, ClientByDirectionAndSessionType)
{
    struct Case { int naprav, type; const char *client; int branch; };
    const Case cases[] = {
        {1, 0, "buyer", 21}, {2, 7, "buyer", 21}, {2, 0, "seller", 11}, {1, 7, "seller", 11},
        {0, 7, "", 0}, {1, 3, "", 0},
    };
    for (const Case &c : cases) {
        // The same worker is reused, so each call must overwrite the client fields the previous
        // case set.
        dm.GetOwnDemandInfo(5007, TInfoPanelMode::Info, TDirection(c.naprav), TSessionType(c.type), sampleBid());
        EXPECT_EQ(bid("IdClient"), QString::fromUtf8(c.client)) << c.naprav << " " << c.type;
        EXPECT_EQ(dm.cdsDemandInfoThread.FieldByName(QStringLiteral("BranchID")).AsInteger(), c.branch);
    }
}

TEST_F(DemandInfoParser, VatOfTheModeAndTotals)
{
    // Mode 2 takes the trader's VAT and prices the bid at the lot's cost with VAT.
    dm.GetOwnDemandInfo(5007, TInfoPanelMode::BidOnLot, TDirection::Buyer, TSessionType::SellBids, sampleBid());
    EXPECT_EQ(bid("ActValue"), QStringLiteral("10"));
    EXPECT_EQ(bid("BaseActValue"), QStringLiteral("20"));
    EXPECT_EQ(bid("NameGood"), QStringLiteral("Пшеница 3 класс ГОСТ 2025"));
    // The second goods row: good 3506, price 20, count 2 and an empty start price in field 4.
    dm.GetOwnCombinedDemandInfo(TInfoPanelMode::BidOnLot, goodRow() + "\n" + goodRow({{0, "3506"}, {5, "20"}, {18, "2"}, {4, ""}}) + "\n");
    TMemTable &g = dm.cdsCombinedDemandsThread;
    ASSERT_EQ(g.RecordCount(), 2);
    g.First(); // ordered by IdGood: the second row first
    EXPECT_EQ(g.FieldByName(QStringLiteral("IdGood")).AsInteger(), 3506);
    EXPECT_EQ(g.FieldByName(QStringLiteral("NumLot")).AsInteger(), 2);
    // An empty start price shows "-", as StartPriceText gives for empty text.
    EXPECT_EQ(g.FieldByName(QStringLiteral("StartPrice1")).AsString(), QStringLiteral("-"));
    // 20 x 2 = 40 without VAT; 10 % of that is 4,00, and 44,00 with it.
    EXPECT_EQ(g.FieldByName(QStringLiteral("SumAct")).AsString(), QStringLiteral("4,00"));
    EXPECT_EQ(g.FieldByName(QStringLiteral("CostWithAct")).AsString(), QStringLiteral("44,00"));
    g.Next();
    // A goods row's name joins its name, class, standard and year with commas, as LotGoodName
    // does.
    EXPECT_EQ(g.FieldByName(QStringLiteral("NameGood")).AsString(), QStringLiteral("Пшеница, 3 класс, ГОСТ, 2025"));
    EXPECT_EQ(g.FieldByName(QStringLiteral("StartPrice1")).AsString(), QStringLiteral("500,00"));
    EXPECT_DOUBLE_EQ(g.FieldByName(QStringLiteral("PriceOffer")).AsFloat(), 10);
    EXPECT_DOUBLE_EQ(g.FieldByName(QStringLiteral("LotValueAlter")).AsFloat(), 3);
    EXPECT_DOUBLE_EQ(g.FieldByName(QStringLiteral("CurPriceAlter")).AsFloat(), 0);
    // 10 x 3 + 20 x 2 = 70 without VAT, 77 with 10 %.
    EXPECT_DOUBLE_EQ(bidF("CurPrice"), 77);
    // 7,00 is 10 % of the 70 summed over both goods rows.
    EXPECT_EQ(bid("SumAct"), QStringLiteral("7,00"));
    EXPECT_DOUBLE_EQ(bidF("Cost"), 77);
    EXPECT_DOUBLE_EQ(bidF("PriceOffer"), 77);
    EXPECT_DOUBLE_EQ(bidF("Price"), 77);
}

// In Info mode Price stays the bid's 540; the VAT "Без НДС" is not a number, so SumAct shows "-"
// in both tables and Cost is the goods sum without VAT: 10 x 3 = 30.
TEST_F(DemandInfoParser, OtherModesKeepTheBidsPriceAndVatThatIsNoNumberShowsADash)
{
    TDemandInfo d = sampleBid();
    d.p_ACT_Value = QStringLiteral("Без НДС");
    dm.GetOwnDemandInfo(5007, TInfoPanelMode::Info, TDirection::Buyer, TSessionType::SellBids, d);
    dm.GetOwnCombinedDemandInfo(TInfoPanelMode::Info, goodRow());
    EXPECT_EQ(dm.cdsCombinedDemandsThread.FieldByName(QStringLiteral("SumAct")).AsString(), QStringLiteral("-"));
    EXPECT_EQ(dm.cdsCombinedDemandsThread.FieldByName(QStringLiteral("CostWithAct")).AsString(),
              QStringLiteral("30,00"));
    EXPECT_EQ(bid("SumAct"), QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(bidF("Cost"), 30);
    EXPECT_DOUBLE_EQ(bidF("Price"), 540);
}

// An empty goods answer leaves Cost at the bid's mapped 540 and SumAct empty; a 26-field goods row
// raises.
TEST_F(DemandInfoParser, EmptyGoodsKeepTheMappedPricesAndShortGoodsRowsRaise)
{
    dm.GetOwnDemandInfo(5007, TInfoPanelMode::Info, TDirection::Buyer, TSessionType::SellBids, sampleBid());
    dm.GetOwnCombinedDemandInfo(TInfoPanelMode::Info, QString());
    EXPECT_EQ(dm.cdsCombinedDemandsThread.RecordCount(), 0);
    EXPECT_DOUBLE_EQ(bidF("Cost"), 540);
    EXPECT_TRUE(bid("SumAct").isEmpty());
    EXPECT_THROW(dm.GetOwnCombinedDemandInfo(TInfoPanelMode::Info, goodRow().section(QLatin1Char('\t'), 0, 25)), EListFormatError);
}

// Currency rows are code, tab, name; an empty answer clears the table and a row without its tab
// raises.
TEST_F(DemandInfoParser, CurrenciesAndTheThirdPeriodsFixedRules)
{
    // The first currency row is current after the parse, so Value reads BYN.
    dm.GetOwnCurrency(QStringLiteral("933\tBYN\n643\tRUB"));
    EXPECT_EQ(dm.cdsCurrencyThread.RecordCount(), 2);
    EXPECT_EQ(dm.cdsCurrencyThread.FieldByName(QStringLiteral("Value")).AsString(), QStringLiteral("BYN"));
    dm.GetOwnCurrency(QString());
    EXPECT_EQ(dm.cdsCurrencyThread.RecordCount(), 0);
    EXPECT_THROW(dm.GetOwnCurrency(QStringLiteral("933")), EListFormatError);

    TGetDemandInfoDataModuleThread third(TBidPeriod::Third);
    TDemandInfo d = sampleBid();
    d.p_Is_Original = 1;
    // In the third period ActValue stays the base 20 even in BidOnLot mode, and this direction and
    // session type pick the seller.
    third.GetOwnDemandInfo(5007, TInfoPanelMode::BidOnLot, TDirection::Buyer, TSessionType::BuyBids, d);
    EXPECT_EQ(third.cdsDemandInfoThread.FieldByName(QStringLiteral("ActValue")).AsString(), QStringLiteral("20"));
    EXPECT_EQ(third.cdsDemandInfoThread.FieldByName(QStringLiteral("IdClient")).AsString(), QStringLiteral("seller"));
    EXPECT_EQ(third.cdsDemandInfoThread.FieldByName(QStringLiteral("IsOriginal")).AsInteger(), 1);
    // The third period's goods parse leaves Price at 540 and defines no PriceOffer field.
    third.GetOwnCombinedDemandInfo(TInfoPanelMode::BidOnLot, goodRow());
    EXPECT_DOUBLE_EQ(third.cdsDemandInfoThread.FieldByName(QStringLiteral("Price")).AsFloat(), 540);
    EXPECT_EQ(third.cdsCombinedDemandsThread.FindField(QStringLiteral("PriceOffer")), nullptr);
}

// The counter-bid goods parser fills the good id, price and NumLot from fields 0, 5 and 18; rows
// of 19 and 27 fields both parse, a price that is not a number reads as 0, and rows are ordered by
// IdGood.
TEST(AlterGoodsParser, OnlyPositionGoodPriceAndQuantity)
{
    TGetAlterDemandInfoDataModuleThread dm;
    dm.GetAlterCombinedDemandInfo(row({{0, "12"}, {5, "7,5"}, {18, "4"}, {19, "Рожь"}}, 19) + "\n" +
                                  row({{0, "11"}, {5, "x"}, {18, "2"}}, 27));
    TMemTable &t = dm.cdsAlterCombinedDemandsThread;
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName(QStringLiteral("IdGood")).AsInteger(), 11);
    EXPECT_EQ(t.FieldByName(QStringLiteral("NumLot")).AsInteger(), 2);
    EXPECT_DOUBLE_EQ(t.FieldByName(QStringLiteral("CurPrice")).AsFloat(), 0);
    t.Next();
    EXPECT_DOUBLE_EQ(t.FieldByName(QStringLiteral("CurPrice")).AsFloat(), 7.5);
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NameGood")).IsNull());
    // 18 fields are one too few and raise.
    EXPECT_THROW(dm.GetAlterCombinedDemandInfo(row({{0, "1"}}, 18)), EListFormatError);
    dm.GetAlterCombinedDemandInfo(QString());
    EXPECT_EQ(t.RecordCount(), 0);
}

} // namespace
