// The test exchange's bids: the list calls' filters (SQL LIKE patterns), order and paging, the
// post times by period state, the details, goods and counter-bid answers.

#include "ExchangeMarket.h"
#include "TestExchange.h"

#include <gtest/gtest.h>

using namespace testexchange;

namespace {

const QDateTime kNow(QDate(2024, 4, 15), QTime(8, 0), Qt::UTC);

QStringList fieldsOf(const QString &row)
{
    return row.split(QLatin1Char('\t'));
}

QStringList rowsOf(const QString &list)
{
    return list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::vector<int> lotsOf(const QString &list)
{
    std::vector<int> out;
    for (const QString &r : rowsOf(list))
        out.push_back(fieldsOf(r)[5].toInt());
    return out;
}

class ExchangeBids : public ::testing::Test
{
protected:
    ExchangeBids()
    {
        period.idState = 3;
        period.timeBegin = kNow.addSecs(-200);
        for (const CurrencyRow &c : market.currencies)
            names[c.code] = c.name;
    }
    QString list(BidQuery q) { return market.bids.list(q, period, kNow, names, true); }
    BidQuery demo() const
    {
        BidQuery q;
        q.idSession = 1051;
        q.size = 10;
        return q;
    }

    Market market{kNow};
    PeriodState period;
    std::map<QString, QString> names;
};

TEST(LikeMatch, Patterns)
{
    struct Case { const char *pattern, *text; bool match; };
    const Case cases[] = {
        {"%%", "", true},          {"%%", "Пшеница", true},      {"%пшен%", "Пшеница твёрдая", true},
        {"%рожь%", "Пшеница", false}, {"П_еница", "Пшеница", true}, {"Пшеница", "Пшеница 3", false},
        {"%3 класс", "Пшеница 3 класс", true}, {"", "x", false}, {"%a%b%", "xaxxbx", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(likeMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match) << c.pattern << " " << c.text;
}

TEST_F(ExchangeBids, PagesOfTheDemoSession)
{
    BidQuery q = demo();
    const QString first = list(q);
    ASSERT_EQ(rowsOf(first).size(), 10);
    for (const QString &r : rowsOf(first)) {
        ASSERT_EQ(fieldsOf(r).size(), 38);
        EXPECT_EQ(fieldsOf(r)[27], QStringLiteral("26"));
    }
    EXPECT_EQ(lotsOf(first).front(), 1);
    q.frame = 3;
    EXPECT_EQ(lotsOf(list(q)), (std::vector<int>{21, 22, 23, 24, 25, 26}));
    q.frame = 4;
    EXPECT_TRUE(list(q).isEmpty()); // beyond the last page
    q.frame = 0;
    EXPECT_TRUE(list(q).isEmpty());
    q.idSession = 1053;
    q.frame = 1;
    EXPECT_EQ(lotsOf(list(q)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(fieldsOf(rowsOf(list(q))[0])[6], QStringLiteral("Кукуруза на зерно"));
}

TEST_F(ExchangeBids, FiltersAndOrder)
{
    BidQuery q = demo();
    q.size = 50;
    q.nameGood = QStringLiteral("%рожь%");
    EXPECT_EQ(lotsOf(list(q)), (std::vector<int>{4, 10, 22})); // lot 16 is a combined lot
    q.nameGood = QStringLiteral("%%");
    q.numLot = 7;
    EXPECT_EQ(lotsOf(list(q)), std::vector<int>{7});
    q.numLot = 0;
    q.flt = 4; // state funds
    EXPECT_EQ(lotsOf(list(q)), (std::vector<int>{1, 6, 11, 16, 21, 26}));
    q.flt = 20; // analogs
    EXPECT_EQ(lotsOf(list(q)), (std::vector<int>{1, 7, 13, 19, 25}));
    q.flt = 0;
    q.ownTrader = 1001; // leading on lots 2, 6, ... or a counter-bid on lots 4, 8, ...
    const std::vector<int> own = lotsOf(list(q));
    EXPECT_EQ(own.size(), 13u);
    q.ownTrader = 0;
    q.orderBy = 3; // the price without VAT the list shows
    const QStringList rows = rowsOf(list(q));
    double last = 0;
    for (const QString &r : rows) {
        const double price = fieldsOf(r)[26].replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        EXPECT_GE(price, last);
        last = price;
    }
}

TEST_F(ExchangeBids, PostTimesFollowThePeriodState)
{
    BidQuery q = demo();
    QStringList f = fieldsOf(rowsOf(list(q))[0]);
    EXPECT_EQ(f[3], QStringLiteral("15.04.2024 09:56:45")); // posted 5 s after the begin (UTC+2)
    EXPECT_TRUE(f[4].isEmpty());
    EXPECT_EQ(f[22], QStringLiteral("15.04.2024 10:00:00"));
    // Lot 10 was posted 185 s after the begin; lot 11 is to be posted after 205 s: not yet.
    EXPECT_FALSE(fieldsOf(rowsOf(list(q))[9])[3].isEmpty());
    q.frame = 2;
    EXPECT_TRUE(fieldsOf(rowsOf(list(q))[0])[3].isEmpty());

    period.idState = 2;
    period.timePause = kNow.addSecs(-100);
    q.frame = 1;
    f = fieldsOf(rowsOf(list(q))[0]);
    EXPECT_EQ(f[4], QStringLiteral("15.04.2024 09:58:20"));
    EXPECT_TRUE(fieldsOf(rowsOf(list(q))[6])[3].isEmpty()); // posted after the pause began

    period.idState = 4;
    EXPECT_TRUE(fieldsOf(rowsOf(list(q))[0])[3].isEmpty());
}

// A row's money: the lot's cost with VAT (24), its VAT (25) and its price without VAT (26), in
// the display currency. Lot 1: 50 t at 540 BYN, VAT 20 %.
TEST_F(ExchangeBids, DisplayCurrency)
{
    BidQuery q = demo();
    QStringList f = fieldsOf(rowsOf(list(q))[0]);
    EXPECT_EQ(f[16], QStringLiteral("BYN"));
    EXPECT_EQ(f[24], QStringLiteral("32400,00"));
    EXPECT_EQ(f[25], QStringLiteral("5400,00"));
    EXPECT_EQ(f[26], QStringLiteral("540,00"));
    q.codeValOut = QStringLiteral("840");
    f = fieldsOf(rowsOf(list(q))[0]);
    EXPECT_EQ(f[16], QStringLiteral("USD"));
    EXPECT_EQ(f[24], QStringLiteral("10125,00")); // at 3.2
    EXPECT_EQ(f[25], QStringLiteral("1687,50"));
    EXPECT_EQ(f[26], QStringLiteral("168,75"));
}

TEST_F(ExchangeBids, GoodsAndCounterBids)
{
    const BidMarket &b = market.bids;
    const QStringList goods = rowsOf(*b.combinedGoods(3005, false, true)); // lot 5: combined of two
    ASSERT_EQ(goods.size(), 2);
    EXPECT_EQ(fieldsOf(goods[0]).size(), 27);
    EXPECT_EQ(rowsOf(*b.combinedGoods(3001, true, true)).size(), 1);
    EXPECT_NE(*b.combinedGoods(3001, true, true), *b.combinedGoods(3001, false, true));
    const QStringList queue = rowsOf(*b.counterBidList(3004, true));
    ASSERT_EQ(queue.size(), 3);
    const QStringList c = fieldsOf(queue[0]);
    ASSERT_EQ(c.size(), 43);
    EXPECT_EQ(c[37], QStringLiteral("3"));
    EXPECT_EQ(c[21], QStringLiteral("9001"));
    EXPECT_EQ(rowsOf(*b.combinedGoods(9001 - 1000, false, true)).size(), 1); // the counter-bid's own good
    EXPECT_TRUE(b.counterBidList(3001, true)->isEmpty());
    EXPECT_FALSE(b.counterBidList(1, true).has_value());
    EXPECT_FALSE(b.combinedGoods(1, false, true).has_value());
}

} // namespace
