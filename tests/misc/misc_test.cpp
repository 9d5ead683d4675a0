/*
 * Tests the client's shared helpers. These are currency lookups and rounding read from the global
 * CurrencyList, VAT and cost text, version parsing, server errors, the server clock, folders,
 * dataset sums, and the resets of payment, delivery and client-wide state. CurrencyList is read as
 * flat groups of four strings: code, name, decimal count and default flag. Tests built on Misc run
 * against a fixed five-currency list that the fixture swaps in and then restores. The other tests
 * use the globals as they stand.
 */
#include "core/ClientGlobals.h"
#include "core/kvrZTMisc.h"

#include "core/ZemoServerClasses.h"
#include "soap/SoapErrors.h"
#include "table/MemTable.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <gtest/gtest.h>

namespace {

// Sets CurrencyList for a test and restores it afterwards.
struct CurrencyFixture : ::testing::Test
{
    // Holds CurrencyList as it was before SetUp, so TearDown can put it back and later tests see
    // the globals unchanged.
    QStringList saved;
    void SetUp() override
    {
        saved = CurrencyList;
        // BYN is the only entry flagged "1", which makes it the default. THREE has three decimals
        // to reach the mask and rounding cases that two decimals cannot.
        CurrencyList = {"933", "BYN", "2", "1",   //
                        "840", "USD", "2", "0",   //
                        "000", "Валюта сделки", "2", "0", //
                        "398", "KZT", "0", "0",   //
                        "999", "THREE", "3", "0"};
    }
    void TearDown() override { CurrencyList = saved; }
};

using Misc = CurrencyFixture;

TEST_F(Misc, GlobalListsStartEmpty)
{
    // saved is the list found before SetUp, so this holds only if no earlier test left
    // CurrencyList or the other reference lists filled.
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(VolumeList.isEmpty());
    EXPECT_TRUE(PaymentMomentList.isEmpty());
    EXPECT_TRUE(PaymentConditionList.isEmpty());
    EXPECT_TRUE(DeliveryMethodList.isEmpty());
    EXPECT_TRUE(DeliveryTermList.isEmpty());
}

TEST_F(Misc, CurrencyDecimalsByName)
{
    // Names match regardless of case, so "byn" gives 2. Anything that is not a name gets two
    // decimals, including entries in the code or decimals position.
    const std::pair<const char16_t *, int> cases[] = {
        {u"BYN", 2}, {u"byn", 2}, {u"KZT", 0}, {u"THREE", 3}, {u"Валюта сделки", 2},
        {u"EUR", 2},   // not in the list: two decimals
        {u"933", 2},   // a code is not a name
        {u"2", 2},     // nor is a decimals entry (it would have read the flag "1")
        {u"0", 2},
    };
    for (const auto &[name, decimals] : cases)
        EXPECT_EQ(GetCurrencyDecimals(QString::fromUtf16(name)), decimals) << QString::fromUtf16(name).toStdString();
}

TEST_F(Misc, RoundByCurrency)
{
    struct Case { const char *currency; long double value; double expected; };
    // Rounding takes two steps: first to six decimals, then to the currency's count. So
    // 2.3449999999 becomes 2.345000 and then 2.35, while 2.3449 stays 2.34. With zero decimals,
    // halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    const Case cases[] = {
        {"BYN", 2.345, 2.35},
        {"BYN", -2.345, -2.35},
        {"BYN", 2.3449999999, 2.35}, // 2.345000 after the first rounding at six decimals
        {"BYN", 2.3449, 2.34},
        {"BYN", 2.344, 2.34},
        {"BYN", 1.005, 1.01},
        {"BYN", 0.0, 0.0},
        {"BYN", -0.001, 0.0},
        {"BYN", 0.1L * 3, 0.3},
        {"BYN", 1000000000000.005L, 1000000000000.01},
        {"BYN", 1e25L, 1e25},
        {"KZT", 2.5, 3.0},
        {"KZT", -2.5, -3.0},
        {"KZT", 2.49995, 3.0},       // 2.4999|5 -> 2.5000 (even) -> 3
        {"THREE", 1.2345, 1.235},
        {"EUR", 2.345, 2.35},        // unknown: two decimals
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundByCurrency(QString::fromUtf8(c.currency), c.value), c.expected)
            << c.currency << " " << double(c.value);
}

TEST_F(Misc, CurrencyMask)
{
    // Zero decimals drops the fraction from the mask, and every other count gets the two-decimal
    // mask. The formatted text uses a blank between thousands and a comma before the decimals.
    EXPECT_EQ(GetCurrencyMask("BYN"), "### ### ### ### ### ##0.00");
    EXPECT_EQ(GetCurrencyMask("KZT"), "### ### ### ### ### ##0");
    EXPECT_EQ(GetCurrencyMask("THREE"), "### ### ### ### ### ##0.00"); // three decimals: the two-decimal mask
    EXPECT_EQ(FormatCurrencyAmount("BYN", 1234567.5), "1 234 567,50");
    EXPECT_EQ(FormatCurrencyAmount("KZT", 1234567.5), "1 234 568");
    EXPECT_EQ(FormatCurrencyAmount("THREE", 1.235), "1,24"); // fixed to four decimals first
}

TEST_F(Misc, VatAndCostWithVat)
{
    struct Case { double price; double qty; const char16_t *rate; const char *currency; bool format; const char16_t *vat; const char16_t *cost; };
    // VAT is cost times rate over 100 and is rounded by currency, where cost is price times qty.
    // For example, 1234.5 × 2 gives 2469, VAT at 20 is 493.8, and the total is 2962.8. A rate that
    // is empty, not numeric, or written with a point instead of the client's comma gives "-" and
    // the bare cost. With format false the mask is dropped, so "6" is returned rather than "6,00".
    const Case cases[] = {
        {10, 3, u"20", "BYN", true, u"6,00", u"36,00"},
        {10, 3, u"20", "BYN", false, u"6", u"36"},
        {10, 3, u"Без НДС", "BYN", true, u"-", u"30,00"},
        {10, 3, u"", "BYN", true, u"-", u"30,00"},
        {1234.5, 2, u"20", "BYN", true, u"493,80", u"2 962,80"},
        {100, 1, u"20,5", "BYN", false, u"20,5", u"120,5"},  // the rate in the client format
        {100, 1, u"20.5", "BYN", false, u"-", u"100"},       // not a number in the client format
        {0.1, 3, u"20", "BYN", false, u"0,06", u"0,36"},
        {10.5, 3, u"12", "KZT", true, u"4", u"36"},          // 31.5 -> 32; 3.84 -> 4; 35.84 -> 36
        {2.345, 1, u"10", "BYN", true, u"0,24", u"2,59"},    // 2.35 -> VAT 0.235 -> 0.24
    };
    for (const Case &c : cases) {
        const QString rate = QString::fromUtf16(c.rate);
        const QString cur = QString::fromUtf8(c.currency);
        EXPECT_EQ(GetVat(c.price, c.qty, rate, cur, c.format), QString::fromUtf16(c.vat)) << c.price << " " << rate.toStdString();
        EXPECT_EQ(GetCostWithVat(c.price, c.qty, rate, cur, c.format), QString::fromUtf16(c.cost)) << c.price << " " << rate.toStdString();
    }
}

TEST_F(Misc, DefaultCurrencyName)
{
    // Under the fixture list, BYN is the single flagged currency.
    EXPECT_EQ(GetDefaultCurrencyName(), "BYN");
    CurrencyList = {"933", "BYN", "2", "1", "840", "USD", "2", "1", "398", "KZT", "0", "0"};
    EXPECT_EQ(GetDefaultCurrencyName(), "USD"); // the last flagged entry wins
    CurrencyList = {"933", "BYN", "2", "0"};
    EXPECT_EQ(GetDefaultCurrencyName(), "");
    CurrencyList = {"933", "BYN", "2"};
    // A trailing group with fewer than four strings is ignored. A flag that is not an integer,
    // such as "yes", throws EConvertError rather than being treated as unflagged.
    EXPECT_EQ(GetDefaultCurrencyName(), "");
    CurrencyList.clear();
    EXPECT_EQ(GetDefaultCurrencyName(), "");
    CurrencyList = {"933", "BYN", "2", "yes"};
    EXPECT_THROW(GetDefaultCurrencyName(), EConvertError);
}

TEST(MiscVersion, VersionNumber)
{
    // The result is major × 100 plus minor, and only when there are at least three parts. So
    // "2.5.1" gives 205 and parts past the second add nothing, while two parts or an empty string
    // give 0. Any empty or non-numeric part throws.
    EXPECT_EQ(GetVersionNumber("2.5"), 0);
    EXPECT_EQ(GetVersionNumber("2.5.1"), 205);
    EXPECT_EQ(GetVersionNumber("1.11.0.0"), 111);
    EXPECT_EQ(GetVersionNumber("1.0.0"), 100);
    EXPECT_EQ(GetVersionNumber(""), 0);
    EXPECT_THROW(GetVersionNumber("a.5.1"), EConvertError);
    EXPECT_THROW(GetVersionNumber("2..1"), EConvertError);
}

TEST(MiscVersion, FileVersionIsTheBuildsForTheProgramOnly)
{
    // The test binary's own version is 1.0.0. Files without version data, an empty path and a
    // missing file all give an empty string, never an error.
    EXPECT_EQ(GetFileVersion(QCoreApplication::applicationFilePath()), "1.0.0");
    EXPECT_EQ(GetVersionNumber(GetFileVersion(QCoreApplication::applicationFilePath())), 100);
    EXPECT_EQ(GetFileVersion("/bin/sh"), "");
    EXPECT_EQ(GetFileVersion(""), "");
    EXPECT_EQ(GetFileVersion("/no/such/file"), "");
}

TEST(MiscRaiseIf, RaisesTheServerErrorWithItsExactMessage)
{
    // Code 0 never raises. Any other code, including -1, raises EServerError that carries that
    // code and the message unchanged, even when the message is empty.
    EXPECT_NO_THROW(RaiseIf(0, "не важно"));
    try {
        RaiseIf(37, QStringLiteral("Период ещё не начался"));
        ADD_FAILURE();
    } catch (const EServerError &e) {
        EXPECT_EQ(e.ErrCode(), 37);
        EXPECT_EQ(e.message(), u"Период ещё не начался");
    }
    try {
        RaiseIf(-1, QString());
        ADD_FAILURE();
    } catch (const EServerError &e) {
        EXPECT_EQ(e.message(), "");
    }
}

// 22:30 UTC on 15 January is chosen so that adding two hours crosses into the next day.
QDateTime fixedUtc()
{
    return QDateTime(QDate(2024, 1, 15), QTime(22, 30), Qt::UTC);
}

TEST(MiscClock, ServerClockIsUtcPlusTwoHours)
{
    // The source replaces the wall clock. ServerClockNow counts days with a fraction, so 00:30 on
    // 16 January is that day's number plus 0.5/24.
    SetServerClockSource(&fixedUtc);
    EXPECT_EQ(ServerClockNowDateTime(), QDateTime(QDate(2024, 1, 16), QTime(0, 30), Qt::UTC));
    EXPECT_NEAR(ServerClockNow(), 45307.0 + 0.5 / 24, 1e-9);
    // Passing nullptr goes back to the machine clock, so later tests do not see the fixed time.
    SetServerClockSource(nullptr);
    const double now = QDateTimeToDateTime(QDateTime::currentDateTimeUtc()) + 2.0 / 24;
    // One minute is 1/24/60 of a day, allowing for the time between the two reads.
    EXPECT_NEAR(ServerClockNow(), now, 1.0 / 24 / 60); // within a minute of the machine's clock
}

TEST(MiscFolders, TempDocumentsAndAddress)
{
    const QString temp = GetTempFolder();
    EXPECT_FALSE(temp.isEmpty());
    EXPECT_TRUE(temp.endsWith(u'/'));
    EXPECT_FALSE(GetMyDocumentsFolder().isEmpty());
    // The address may be empty on a host without a network. When present, it must parse as IPv4.
    const QString ip = GetLocalIPAddress();
    if (!ip.isEmpty()) {
        QHostAddress a;
        EXPECT_TRUE(a.setAddress(ip));
        EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol);
    }
}

// Goods rows: CurPrice, LotValue, CurPriceAlter, LotValueAlter, PriceOffer, SumAct (text).
struct GoodsTable
{
    // AppendRecord takes values in the order these fields are added, and QVariant() stores a null.
    TMemTable t;
    GoodsTable()
    {
        t.AddField("CurPrice", TFieldType::Float);
        t.AddField("LotValue", TFieldType::Float);
        t.AddField("CurPriceAlter", TFieldType::Float);
        t.AddField("LotValueAlter", TFieldType::Float);
        t.AddField("PriceOffer", TFieldType::Float);
        t.AddField("SumAct", TFieldType::String, 32);
    }
};

TEST_F(Misc, SumOverDataSet)
{
    GoodsTable g;
    g.t.AppendRecord({10.0, 3.0, 1.0, 5.0, 2.0, QStringLiteral("1 234,50")});
    g.t.AppendRecord({2.345, 2.0, 2.0, 1.5, 0.125, QStringLiteral("6,00")});
    // Null prices count as 0, and "-" in SumAct adds nothing.
    g.t.AppendRecord({QVariant(), 1.0, QVariant(), 0.0, QVariant(), QStringLiteral("-")});
    // CurPrice at 20 %: 30 + 6 = 36; 4.69 + 0.938 -> 5.63; null counts 0.
    EXPECT_DOUBLE_EQ(SumOverDataSet("CurPrice", g.t, "20", "BYN"), 41.63);
    // Summing walks every record and leaves the cursor past the last one, at record 3.
    EXPECT_TRUE(g.t.Eof());
    EXPECT_EQ(g.t.RecNo(), 3);
    // Without VAT text: no VAT.
    EXPECT_DOUBLE_EQ(SumOverDataSet("CurPrice", g.t, QStringLiteral("Без НДС"), "BYN"), 34.69);
    // CurPriceAlter uses LotValueAlter: 5 * 1.2 = 6; 3 * 1.2 = 3.6.
    EXPECT_DOUBLE_EQ(SumOverDataSet("CurPriceAlter", g.t, "20", "BYN"), 9.6);
    // PriceOffer: lot cost without VAT: 6 + 0.25.
    EXPECT_DOUBLE_EQ(SumOverDataSet("PriceOffer", g.t, "20", "BYN"), 6.25);
    // Any other field: its text with blanks removed, read as a number.
    EXPECT_DOUBLE_EQ(SumOverDataSet("SumAct", g.t, "20", "BYN"), 1240.5);
    // With KZT each SumAct value is rounded to zero decimals before adding: 1234.5 becomes 1235,
    // plus 6.
    EXPECT_DOUBLE_EQ(SumOverDataSet("SumAct", g.t, "20", "KZT"), 1241.0); // 1235 + 6
}

TEST_F(Misc, SumOverEmptyTableIsZero)
{
    GoodsTable g;
    // With no rows, both the priced-field path and the text path give 0.
    EXPECT_EQ(SumOverDataSet("CurPrice", g.t, "20", "BYN"), 0.0);
    EXPECT_EQ(SumOverDataSet("SumAct", g.t, "20", "BYN"), 0.0);
    TMemTable noLot;
    noLot.AddField("Total", TFieldType::Float);
    noLot.AppendRecord({2.5});
    // Only the summed field has to exist, and an empty rate leaves the value as it is.
    EXPECT_EQ(SumOverDataSet("Total", noLot, "", "BYN"), 2.5); // a table without LotValue can be summed
}

TEST(MiscReset, PaymentConditionAndDeliveryPeriod)
{
    TPaymentCondition c;
    c.p_ID_GOOD = 5;
    c.p_DELIVERIES = 2;
    c.p_PREPAYMENT = 50;
    c.p_PREPAYMENT_TERM = 10;
    c.p_PREPAYMENT_MOMENT = 3;
    c.p_PREPAYMENT_DAY = 1;
    c.p_DEFERRED_1 = 20;
    c.p_DEFERRED_TERM_1 = 30;
    c.p_DEFERRED_2 = 4;
    c.p_DEFERRED_TERM_2 = 4;
    c.p_DEFERRED_MOMENT = 2;
    c.p_DEFERRED_DAY = 1;
    c.p_PREPAYMENT_DATE = 45306.0;
    c.p_DEFERRED_DATE = 45307.0;
    c.p_ID_APPLICATION = 1;
    c.p_P_C_TEXT = QStringLiteral("предоплата 50%");
    // The reset sets every integer field to -1 except p_ID_APPLICATION, which becomes 6. It clears
    // the text and leaves both dates as they were.
    ResetPaymentCondition(c);
    for (int v : {c.p_ID_GOOD, c.p_DELIVERIES, c.p_PREPAYMENT, c.p_PREPAYMENT_TERM, c.p_PREPAYMENT_MOMENT, c.p_PREPAYMENT_DAY,
                  c.p_DEFERRED_1, c.p_DEFERRED_TERM_1, c.p_DEFERRED_2, c.p_DEFERRED_TERM_2, c.p_DEFERRED_MOMENT, c.p_DEFERRED_DAY})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(c.p_ID_APPLICATION, 6);
    EXPECT_TRUE(c.p_P_C_TEXT.isEmpty());
    EXPECT_EQ(c.p_PREPAYMENT_DATE, 45306.0); // the dates are kept
    EXPECT_EQ(c.p_DEFERRED_DATE, 45307.0);

    TDeliveryPeriod p;
    p.p_STAT_TERM = 3;
    p.p_DELIVERY_METHOD = 2;
    p.p_DELIVERY_DATE_BEGIN = 45306.0;
    p.p_DELIVERY_DATE_END = 45310.0;
    p.p_D_P_TEXT = QStringLiteral("в течение 10 дней");
    // Unlike the payment condition, the delivery period's dates are also reset, to -1.0.
    ResetDeliveryPeriod(p);
    EXPECT_EQ(p.p_STAT_TERM, -1);
    EXPECT_EQ(p.p_DELIVERY_METHOD, -1);
    EXPECT_EQ(p.p_DELIVERY_DATE_BEGIN, -1.0);
    EXPECT_EQ(p.p_DELIVERY_DATE_END, -1.0);
    EXPECT_TRUE(p.p_D_P_TEXT.isEmpty());
}

} // namespace

// One reset brings every client-wide variable and reference list back to the program's start.
TEST(ClientGlobals, OneResetBringsBackTheProgramStart)
{
    // Every global is set away from its start value, so each check below proves that the reset
    // changed it.
    CurrentSessionID = 1051;
    SessionTypeID = TSessionType::SellBids;
    TraderDirection = TTraderSide::Seller;
    RowsPerPage = 25;
    CodeValOut = QStringLiteral("933");
    IsGroupAnalogues = 1;
    IsSpecialFirstPeriod = true;
    PendingDemandFilterIndex = 3;
    PendingThirdFilterIndex = 2;
    NewMessageCount = 4;
    for (QStringList *list :
         {&CurrencyList, &VolumeList, &PaymentMomentList, &PaymentConditionList, &DeliveryMethodList, &DeliveryTermList})
        *list = QStringList{QStringLiteral("1"), QStringLiteral("x")};
    // Start values are session 0, BuyBids, no trader side, one row per page, and all six reference
    // lists empty.
    ResetClientGlobals();
    EXPECT_EQ(CurrentSessionID, 0);
    EXPECT_EQ(SessionTypeID, TSessionType::BuyBids);
    EXPECT_EQ(TraderDirection, TTraderSide::None);
    EXPECT_EQ(RowsPerPage, 1);
    EXPECT_TRUE(CodeValOut.isEmpty());
    EXPECT_EQ(IsGroupAnalogues, 0);
    EXPECT_FALSE(IsSpecialFirstPeriod);
    EXPECT_EQ(PendingDemandFilterIndex, 0);
    EXPECT_EQ(PendingThirdFilterIndex, 0);
    EXPECT_EQ(NewMessageCount, 0);
    for (const QStringList *list :
         {&CurrencyList, &VolumeList, &PaymentMomentList, &PaymentConditionList, &DeliveryMethodList, &DeliveryTermList})
        EXPECT_TRUE(list->isEmpty());
}
