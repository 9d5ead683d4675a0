// The deals workers' parsers: the deals list, the units, a deal's details and its lot's goods.
#include "core/ListResponse.h"
#include "core/ZemoServerClasses.h"
#include "shell/deals/DealsThreadData.h"
#include "core/kvrZTMisc.h"

#include <gtest/gtest.h>

namespace {

// A deals row of 24 fields with the given values at their positions.
QString DealsRow(std::initializer_list<std::pair<int, QString>> values)
{
    // Each of the 24 slots starts as an empty string, so any field not named in `values` arrives
    // as an empty field.
    QStringList f(24);
    for (const auto &[i, v] : values)
        f[i] = v;
    // Fields are joined with tabs, so 24 fields give 23 tabs; no newline is added, and callers
    // append '\n' between rows.
    return f.join(u'\t');
}

// SetUp fills the global CurrencyList before each test and TearDown clears it, so no test sees a
// list left by another.
struct DealsDataTest : ::testing::Test
{
    void SetUp() override
    {
        CurrencyList = {QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1")};
    }
    void TearDown() override { CurrencyList.clear(); }
};

TEST_F(DealsDataTest, DealsRowsIntoTheTableInLotOrder)
{
    TGetDealsDataModuleThread dm;
    // Three rows arrive in the order deal 7 (lot 12), deal 3 (lot 5), deal 2 (lot 5). The second
    // has "1" in field 12 and is a combined lot. The third fills only the deal, lot and name
    // fields.
    const QString text =
        DealsRow({{0, "7"}, {1, "12"}, {2, "01/15042024-007"}, {3, "500,5"}, {4, "415,25"}, {5, "1001"}, {6, "2040"},
                  {7, "Пшеница"}, {8, "1001990000"}, {9, "249 000"}, {10, "т"}, {11, "BYN"}, {12, "0"},
                  {13, "не читается"}, {14, "3 класс"}, {15, "урожай 2023"}, {16, ""}, {17, "навалом"},
                  {18, "20"}, {19, "415,25"}, {22, "1"}, {23, "0"}}) +
        u'\n' +
        DealsRow({{0, "3"}, {1, "5"}, {3, "x"}, {7, "Сборный лот"}, {12, "1"}, {13, "разные"}, {14, "не читается"}}) +
        u'\n' + DealsRow({{0, "2"}, {1, "5"}, {7, "Рапс"}}) + u'\n';
    dm.GetAllDeals(text);
    TMemTable &t = dm.cdsDealsThread;
    ASSERT_EQ(t.RecordCount(), 3);
    // After loading, the cursor is on the first record.
    EXPECT_EQ(t.RecNo(), 1);
    const int idDeal = t.FieldIndex(QStringLiteral("IdDeal"));
    // The expected order 2, 3, 7 puts lot 5 before lot 12 and, within lot 5, deal 2 before deal 3,
    // which is the reverse of the order they arrived in.
    EXPECT_EQ(t.IntegerAt(0, idDeal), 2); // lot 5, deal 2
    EXPECT_EQ(t.IntegerAt(1, idDeal), 3);
    EXPECT_EQ(t.IntegerAt(2, idDeal), 7);

    const auto at = [&](int pos, const char *field) { return t.StringAt(pos, t.FieldIndex(QString::fromLatin1(field))); };
    // A single good's name is fields 7, 15, 16 and 17 joined by single blanks. Field 16 is empty
    // here, so "урожай 2023" and "навалом" are separated by two blanks.
    EXPECT_EQ(at(2, "NameGood"), QStringLiteral("Пшеница урожай 2023  навалом"));
    // For a single good, Sort comes from field 14 and field 13 is ignored.
    EXPECT_EQ(at(2, "Sort"), QStringLiteral("3 класс"));
    // The comma is read as the decimal separator: "500,5" becomes 500.5.
    EXPECT_DOUBLE_EQ(t.FloatAt(2, t.FieldIndex(QStringLiteral("LotValue"))), 500.5);
    EXPECT_DOUBLE_EQ(t.FloatAt(2, t.FieldIndex(QStringLiteral("SumDeal"))), 0.0); // "249 000" is not a number
    EXPECT_EQ(at(2, "PriceWithAct"), QStringLiteral("20"));
    EXPECT_EQ(at(2, "GoodPrice"), QStringLiteral("415,25"));
    // Field 22 carries the analogue-trading flag.
    EXPECT_EQ(t.IntegerAt(2, t.FieldIndex(QStringLiteral("IS_Trade_Analogues"))), 1);
    // A combined lot: name from field 7, sort from field 13.
    EXPECT_EQ(at(1, "NameGood"), QStringLiteral("Сборный лот"));
    EXPECT_EQ(at(1, "Sort"), QStringLiteral("разные"));
    // "x" in field 3 is not a number, so LotValue falls to 0.
    EXPECT_DOUBLE_EQ(t.FloatAt(1, t.FieldIndex(QStringLiteral("LotValue"))), 0.0);
    // A single good with empty parts 15 to 17: three blanks.
    EXPECT_EQ(at(0, "NameGood"), QStringLiteral("Рапс   "));

    // An empty answer clears the rows of the previous call and raises nothing.
    dm.GetAllDeals(QString());
    EXPECT_EQ(t.RecordCount(), 0);
}

// Rows shorter than the parser's field count raise EListFormatError instead of being read with
// missing fields.
TEST_F(DealsDataTest, ShortRowsAreErrors)
{
    TGetDealsDataModuleThread dm;
    QStringList short23(23);
    // 23 empty fields is one short of a deals row's 24.
    EXPECT_THROW(dm.GetAllDeals(short23.join(u'\t')), EListFormatError);
    // The second units row "206" has only one field where two are needed.
    EXPECT_THROW(dm.GetDealUnits(QStringLiteral("168\tт\n206")), EListFormatError);
    // A trailing newline does not produce an empty third row; the cursor stays on the first unit,
    // "168".
    dm.GetDealUnits(QStringLiteral("168\tт\n206\tц\n"));
    EXPECT_EQ(dm.cdsDealUnitsThread.RecordCount(), 2);
    EXPECT_EQ(dm.cdsDealUnitsThread.FieldByName(QStringLiteral("UnitID")).AsString(), QStringLiteral("168"));

    TGetDealInfoDataModuleThread info;
    TDealInfo d;
    // The details are loaded from a default TDealInfo before the goods are parsed.
    info.GetDealInfo(d);
    QStringList short25(25);
    // 25 fields is one short of a goods row's 26.
    EXPECT_THROW(info.GetCombinedDeals(short25.join(u'\t'), 0, 0), EListFormatError);
}

// A lot-goods row of 26 fields. Fields 0, 5, 18 and 19 vary; the sort, grade, wood, size and
// standard fields are fixed.
QString GoodsRow(int id, const QString &price, const QString &quantity, const QString &name)
{
    QStringList f(26);
    f[0] = QString::number(id);
    f[1] = QStringLiteral("0");
    f[2] = QStringLiteral("1003900000");
    f[3] = QStringLiteral("35");
    f[5] = price;
    f[7] = QStringLiteral("3 класс");
    f[8] = QStringLiteral("влажность 14%");
    f[9] = QStringLiteral("урожай 2023");
    f[10] = QStringLiteral("навалом");
    f[18] = quantity;
    f[19] = name;
    f[25] = QStringLiteral("ГОСТ");
    return f.join(u'\t');
}

TEST_F(DealsDataTest, DetailsAndGoodsWithVatSums)
{
    TGetDealInfoDataModuleThread dm;
    TDealInfo d;
    d.p_NUM_DEAL = 20005;
    d.p_NAME_GOOD = QStringLiteral("Ячмень");
    d.p_WOOD = QStringLiteral("урожай 2023");
    d.p_MARKA = QString();
    d.p_SIZE_GOOD = QStringLiteral("навалом");
    d.p_SORT = QStringLiteral("1 класс");
    d.p_VALUTA = QStringLiteral("BYN");
    d.p_ACT_Value = QStringLiteral("20");
    // Price and sum start at 999 so the test can see whether the goods sums replace them.
    d.p_PRICE = 999;
    d.p_SUM_DEAL = 999;
    dm.GetDealInfo(d);
    TMemTable &info = dm.cdsDealInfoThread;
    // The details name is name, wood, mark and size joined by blanks; the empty mark leaves two
    // blanks before "навалом".
    EXPECT_EQ(info.FieldByName(QStringLiteral("NameGood")).AsString(), QStringLiteral("Ячмень урожай 2023  навалом"));
    EXPECT_EQ(info.FieldByName(QStringLiteral("Sort")).AsString(), QStringLiteral("1 класс"));
    // The wood is kept as the view's table keeps it (200 characters), not cut to 50 first.
    const QString longWood = QString(120, u'д');
    d.p_WOOD = longWood;
    dm.GetDealInfo(d);
    EXPECT_EQ(info.FieldByName(QStringLiteral("Wood")).AsString(), longWood);
    d.p_WOOD = QStringLiteral("урожай 2023");
    dm.GetDealInfo(d);

    // An empty goods answer leaves the details as received.
    dm.GetCombinedDeals(QString(), 0.5, 999);
    EXPECT_DOUBLE_EQ(info.FieldByName(QStringLiteral("PriceReal")).AsFloat(), 999);

    // Good 1 is 31.5 × 600 = 18 900 and good 2 is 29 × 300 = 8 700. At the 20 rate the VAT is 3
    // 780 and 1 740.
    dm.GetCombinedDeals(GoodsRow(1, QStringLiteral("31,5"), QStringLiteral("600"), QStringLiteral("Ячмень фуражный")) +
                            u'\n' + GoodsRow(2, QStringLiteral("29"), QStringLiteral("300"), QStringLiteral("Овёс")),
                        0.5, 999);
    TMemTable &goods = dm.cdsCombinedDealsThread;
    ASSERT_EQ(goods.RecordCount(), 2);
    // The cursor ends on the first good.
    EXPECT_EQ(goods.RecNo(), 1);
    EXPECT_EQ(goods.FieldByName(QStringLiteral("NumLot")).AsInteger(), 1);
    // The goods name joins fields 19, 9, 10 and 25 with ", "; the sort (7) and field 8 are left
    // out.
    EXPECT_EQ(goods.FieldByName(QStringLiteral("NameGood")).AsString(),
              QStringLiteral("Ячмень фуражный, урожай 2023, навалом, ГОСТ"));
    // Sums are text with a blank as thousands separator and two decimals after a comma: 18 900 + 3
    // 780 = "22 680,00".
    EXPECT_EQ(goods.FieldByName(QStringLiteral("SumAct")).AsString(), QStringLiteral("3 780,00"));
    EXPECT_EQ(goods.FieldByName(QStringLiteral("CostWithAct")).AsString(), QStringLiteral("22 680,00"));
    // 18 900 + 8 700 without VAT; 3 780 + 1 740 VAT; 22 680 + 10 440 with it.
    EXPECT_DOUBLE_EQ(info.FieldByName(QStringLiteral("PriceReal")).AsFloat(), 27600);
    // The details' VAT is the sum over the goods: 3 780 + 1 740 = 5 520.
    EXPECT_EQ(info.FieldByName(QStringLiteral("SumAct")).AsString(), QStringLiteral("5 520,00"));
    // 27 600 + 5 520 = 33 120.
    EXPECT_DOUBLE_EQ(info.FieldByName(QStringLiteral("SumDeal")).AsFloat(), 33120);

    // A VAT rate that is not a number: "-" in the details and in every good.
    d.p_ACT_Value = QStringLiteral("Без НДС");
    dm.GetDealInfo(d);
    dm.GetCombinedDeals(GoodsRow(1, QStringLiteral("31,5"), QStringLiteral("600"), QStringLiteral("Ячмень")), 0, 0);
    EXPECT_EQ(goods.FieldByName(QStringLiteral("SumAct")).AsString(), QStringLiteral("-"));
    EXPECT_EQ(info.FieldByName(QStringLiteral("SumAct")).AsString(), QStringLiteral("-"));
    // With no VAT, the deal sum is the goods sum alone: 31.5 × 600 = 18 900.
    EXPECT_DOUBLE_EQ(info.FieldByName(QStringLiteral("SumDeal")).AsFloat(), 18900);
}

} // namespace
