// The bid rules as tables of cases: request selection, names and sorts, the countdown and its
// text, and the state pictures.

#include "bids/BidDataOps.h"
#include "bids/BidPaging.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/workers/BidRules.h"
#include "bids/workers/BidTables.h"

#include <gtest/gtest.h>

namespace {

// One second as a fraction of a day, the unit DemandTimeLeft and CountdownText work in.
constexpr double Sec = 1.0 / 86400.0;

// Trader 0 selects the general filter whatever the side; an own trader id selects by side, and
// with no side no request is made.
TEST(BidRules, RequestSelection)
{
    struct Case { int idTrader; TTraderSide side; TDemandsOperation op; };
    using enum TTraderSide;
    const Case cases[] = {
        {0, None, TDemandsOperation::GetFilterDemandsNew},
        {0, Buyer, TDemandsOperation::GetFilterDemandsNew},
        {0, Seller, TDemandsOperation::GetFilterDemandsNew},
        {1001, Seller, TDemandsOperation::GetOwnFilterDemandsNew},
        {1001, Buyer, TDemandsOperation::GetOwnBuyFilterDemandsNew},
        {1001, None, TDemandsOperation::None}, // own filter, side not known yet (or of no name): no call
    };
    for (const Case &c : cases)
        EXPECT_EQ(SelectDemandsOperation(c.idTrader, c.side), c.op) << c.idTrader << " " << int(c.side);
    // OwnBuyNaprav maps SellBids to the Buyer direction and BuyBids to the Seller direction.
    EXPECT_EQ(OwnBuyNaprav(TSessionType::SellBids), TDirection::Buyer);
    EXPECT_EQ(OwnBuyNaprav(TSessionType::BuyBids), TDirection::Seller);
}

// DemandGoodsName joins all four parts with single spaces, so empty parts leave three spaces
// between name and year, and flag 1 returns the name alone; LotGoodName joins with ", " and keeps
// empty parts.
TEST(BidRules, NamesAndSorts)
{
    EXPECT_EQ(DemandGoodsName(0, u"Пшеница", u"3 класс", u"ГОСТ", u"2025"), QStringLiteral("Пшеница 3 класс ГОСТ 2025"));
    EXPECT_EQ(DemandGoodsName(0, u"Пшеница", u"", u"", u"2025"), QStringLiteral("Пшеница   2025"));
    EXPECT_EQ(DemandGoodsName(1, u"Сборный лот", u"3 класс", u"ГОСТ", u"2025"), QStringLiteral("Сборный лот"));
    EXPECT_EQ(DemandSort(1, u"Мягкая"), QStringLiteral("Сборный"));
    EXPECT_EQ(DemandSort(0, u"Мягкая"), QStringLiteral("Мягкая"));
    EXPECT_EQ(AlterDemandSort(2, u"Мягкая"), QStringLiteral("сборный"));
    EXPECT_EQ(LotGoodName(u"Рожь", u"2 класс", u"", u"2025"), QStringLiteral("Рожь, 2 класс, , 2025"));
    EXPECT_EQ(QueuePositionText(2, u"3"), QStringLiteral("2/3"));
}

// StartPriceText shows "-" for empty text; AmountWithoutVatText shows "-" only for exactly "0".
// Otherwise both give two decimals with a space before thousands, and 0,00 for text that is not a
// number.
TEST(BidRules, AmountTexts)
{
    struct Case { const char16_t *in; const char16_t *startPrice; const char16_t *withoutVat; };
    const Case cases[] = {
        {u"", u"-", u"0,00"},
        {u"0", u"0,00", u"-"},
        {u"0,00", u"0,00", u"0,00"},
        {u"1234,5", u"1 234,50", u"1 234,50"},
        {u"abc", u"0,00", u"0,00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StartPriceText(c.in), QString::fromUtf16(c.startPrice)) << QString::fromUtf16(c.in).toStdString();
        EXPECT_EQ(AmountWithoutVatText(c.in), QString::fromUtf16(c.withoutVat)) << QString::fromUtf16(c.in).toStdString();
    }
    EXPECT_EQ(ZeroVatText(u"Без НДС", QStringLiteral("BYN")), QStringLiteral("-"));
    EXPECT_EQ(ZeroVatText(u"20", QStringLiteral("BYN")), QStringLiteral("0,00"));
}

TEST(BidRules, TimeLeft)
{
    // A day number with a fraction: the .5 puts the post time at noon.
    const double post = 45000.5;
    const double life = 300 * Sec;
    struct Case
    {
        const char *what;
        int state;
        double datePost, dateRas;
        std::optional<double> server;
        std::optional<double> left; // seconds
    };
    // Active: lifetime - (server - post) = 300 - 61 = 239 s, floored at 0. Pause: lifetime -
    // (pause stamp - post) = 300 - 100 = 200 s, whatever the server time. A zero or missing time,
    // or states 1 and 4, give no value.
    const Case cases[] = {
        {"active", 3, post, 0, post + 61 * Sec, 239},
        {"active, run out", 3, post, 0, post + 400 * Sec, 0},
        {"active without the server's time", 3, post, 0, std::nullopt, std::nullopt},
        {"active with an empty server time", 3, post, 0, 0.0, std::nullopt},
        {"pause", 2, post, post + 100 * Sec, post + 5000 * Sec, 200},
        {"pause past the lifetime", 2, post, post + 301 * Sec, std::nullopt, 0},
        {"pause without its stamp", 2, post, 0, post + 10 * Sec, std::nullopt},
        {"no post time", 3, 0, 0, post, std::nullopt},
        {"stopped", 1, post, post, post, std::nullopt},
        {"finished", 4, post, post, post, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<double> left = DemandTimeLeft(c.state, life, c.datePost, c.dateRas, c.server);
        ASSERT_EQ(left.has_value(), c.left.has_value()) << c.what;
        if (left) {
            // Compared in seconds with a tolerance of a thousandth, since the day fractions are
            // not exact.
            EXPECT_NEAR(*left / Sec, *c.left, 1e-3) << c.what;
        }
    }
}

// The text is the first argument, a slash, then h:mm:ss; a negative time shows 0:00:00, and 3725 s
// is 1 h 2 min 5 s.
TEST(BidRules, CountdownTextInTheClientFormat)
{
    EXPECT_EQ(CountdownText(3, 299 * Sec), QStringLiteral("3/0:04:59"));
    EXPECT_EQ(CountdownText(2, 0), QStringLiteral("2/0:00:00"));
    EXPECT_EQ(CountdownText(0, -5 * Sec), QStringLiteral("0/0:00:00"));
    EXPECT_EQ(CountdownText(1, 3725 * Sec), QStringLiteral("1/1:02:05"));
    // The day fraction is rounded to milliseconds first: a hair under five minutes is five minutes.
    EXPECT_EQ(CountdownText(3, 299.9996 * Sec), QStringLiteral("3/0:05:00"));
}

// With flag 0, any bid beats counter-bids: picture 0 when the last bidder is me, 2 otherwise, 4
// for counter-bids alone, none with neither. Flag 1 gives 6, 7, 8 and 9 in the same order.
TEST(BidRules, StatePictures)
{
    constexpr int me = 1001, other = 1002;
    struct Case { int alter, buyCount, traderBuy, flag; std::optional<int> image; };
    const Case cases[] = {
        {0, 0, 0, 0, std::nullopt},
        {2, 0, 0, 0, 4},
        {2, 1, me, 0, 0}, // a bid wins over the counter-bids
        {0, 3, me, 0, 0},
        {0, 3, other, 0, 2},
        {0, 0, 0, 1, 6},
        {0, 3, me, 1, 7},
        {0, 3, other, 1, 8},
        {2, 0, 0, 1, 9},
        {0, 0, 0, 2, std::nullopt}, // only flag 1 selects the flagged pictures
    };
    for (const Case &c : cases)
        EXPECT_EQ(DemandStateImage(c.alter, c.buyCount, c.traderBuy, me, c.flag), c.image)
            << c.alter << " " << c.buyCount << " " << c.traderBuy << " " << c.flag;
}

// The next-page step, on the button and in its click alike: only from a page shown that is not
// the last.
TEST(BidPaging, NextPageOnlyFromAShownPageBeforeTheLast)
{
    struct Case { const char *name; int total, page, rows; bool next; };
    const Case cases[] = {
        {"no bids", 0, 1, 10, false},
        {"cleared: no page, no bids", 0, 0, 10, false},
        {"no page shown yet", 26, 0, 10, false},
        {"one bid", 1, 1, 10, false},
        {"exactly one page", 10, 1, 10, false},
        {"one row over a page", 11, 1, 10, true},
        {"the last, shorter page", 11, 2, 10, false},
        {"first of three", 26, 1, 10, true},
        {"middle of three", 26, 2, 10, true},
        {"last of three", 26, 3, 10, false},
        {"past the last (asked again as the last)", 26, 4, 10, false},
        {"pages of no rows hold one", 3, 2, 0, true},
        {"pages of no rows: the last", 3, 3, 0, false},
        {"a count below zero", -5, 1, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // True only from a page numbered 1 or more that is below PageCount; a row count of 0 is
        // treated as one row per page, so 3 bids make 3 pages.
        EXPECT_EQ(NextPageExists(c.total, c.page, c.rows), c.next);
        // The paging button the trader sees.
        EXPECT_EQ(PageViewFor(c.total, c.page, 10, c.rows).nextEnabled, c.next);
    }
    // PageCount rounds up: 26 bids at 10 a page make 3 pages, no bids make none.
    static_assert(PageCount(26, 10) == 3 && PageCount(0, 10) == 0 && PageCount(3, 0) == 3);
}

// The list's focused integers, as both views read them: none without a focused row or field.
TEST(BidDataOps, ListIntOfTheFocusedBid)
{
    TMemTable list;
    EXPECT_EQ(biddata::ListInt(list, "IdDemand"), 0); // never opened
    // Define gives the table the current period's list fields, so IdDemand, PrObserved and
    // BuyCount exist from here on.
    bidtables::Define(list, bidtables::Demands(TBidPeriod::Current));
    EXPECT_EQ(biddata::ListInt(list, "IdDemand"), 0); // empty
    list.Append();
    list.FieldByName(QStringLiteral("IdDemand")).SetAsInteger(5004);
    list.FieldByName(QStringLiteral("PrObserved")).SetAsInteger(1);
    list.Post();
    struct Case { const char *field; int value; };
    const Case cases[] = {
        {"IdDemand", 5004}, {"PrObserved", 1},
        {"BuyCount", 0},    // null
        {"NoSuchField", 0}, // a field of the other period's list
    };
    for (const Case &c : cases)
        EXPECT_EQ(biddata::ListInt(list, c.field), c.value) << c.field;
}

} // namespace
