// A deal carries the bid's own terms, through the client's own calls against the test exchange:
// the bid is written by the bids data modules as the view sends it, the period's end makes the
// deal, the deals worker's parsers read the list and the deal's goods, and the deal report is
// written and read back. Each bid is compared with its deal and with the report, cell by cell:
// a bid at its own VAT rate, a counter-bid on a combined lot with a price and a volume of its own
// for each good, and a correction whose edited fields all stay.

#include "BidTestSupport.h"
#include "XlsReadBack.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "shell/deals/DealReport.h"
#include "shell/deals/DealsThreadData.h"
#include "soap/HTTPRIO.h"
#include "ui/Dialogs.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

using namespace bidtest;
using namespace testexchange;
using testsupport::Money;

namespace {

constexpr int kBidder = 1001;       // the demo trader: he bids, so he sells
constexpr int kLeadLot = 2;         // owner 2002; wheat of 4th class, the demo trader leads
constexpr int kCombinedLot = 12;    // owner 2003; three goods
constexpr int kCorrectedLot = 10;   // owner 2001; the demo trader leads
const QDate kToday(2026, 3, 2);

QString Str(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsString();
}
double Num(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsFloat();
}

// An amount text of the client's tables ("3 821,25") as a number.
double Amount(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (!c.isSpace())
            digits += c == u',' ? u'.' : c;
    return digits.toDouble();
}

// One good of a bid as the client sent it.
struct TBidGood
{
    double price = 0;
    double volume = 0;
};

// A bid as the client's details showed it when it was sent.
struct TSentBid
{
    QString name, code, standard, location, deliveryCondition, paymentTerms, deliveryPeriod, addInformation;
    QString vat;
    double cost = 0; // with VAT
    double vatSum = 0;
    double volume = 0;
    std::vector<TBidGood> goods;
};

class DealTerms : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        RowsPerPage = 30; // every lot of the session on one page
        desktop.DocumentsFolder = [this] { return dir.filePath(QStringLiteral("Документы")); };
        desktop.Today = [] { return kToday; };
        desktop.Open = [](const QString &) { return true; };
        SetDealReportDesktop(&desktop);
        server = std::make_unique<IZemoServer>(*rio);
    }
    void TearDown() override
    {
        bids.reset();
        third.reset();
        SetDealReportDesktop(nullptr);
        server.reset();
        ExchangeFixture::TearDown();
    }

    // The trader's side: a lot's owner buys, the bidder sells.
    void As(int trader)
    {
        header.ID_Trader = trader;
        header.ID_Naprav = trader == kBidder ? 2 : 1;
        TraderDirection = trader == kBidder ? TTraderSide::Seller : TTraderSide::Buyer;
    }

    // ---- the current-period bids, as the bids view drives them ----
    void MakeBids(int trader)
    {
        bids.reset();
        As(trader);
        bids = std::make_unique<TDemandsDataModule>(nullptr, ViewContext(), SessionTypeID,
                                                    ViewCallBacks<TDemandsDataModuleCallBacks>());
        const int before = refreshes;
        bids->UpdateDemands(1);
        ASSERT_TRUE(waitUntil([&] { return refreshes > before && bids->FDemandsIsRunning == 0; }));
    }
    // The details of a lot in a panel mode (1 correction, 2 bid on the lot, 3 counter-bid).
    void OpenBid(int numLot, int mode)
    {
        ASSERT_TRUE(bids->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(numLot)));
        const int id = bids->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        bids->UpdateDemandInfo(id, TInfoPanelMode(mode));
        ASSERT_TRUE(waitUntil([&] {
            return bids->FDemandInfoIsRunning == 0 && !bids->cdsDemandInfo.IsEmpty()
                && bids->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id
                && bids->cdsCombinedDemands.RecordCount() > 0;
        }));
    }
    bool WriteDone()
    {
        return waitUntil([&] { return !locks.empty() && !locks.back() && bids->FIdNewGood == 0 && bids->FDemandInfoIsRunning == 0; });
    }
    // The bid the details and goods show, with the price field the write sends.
    TSentBid Shown(const char *priceField) const
    {
        const TMemTable &d = bids->cdsDemandInfo;
        TSentBid b;
        b.name = Str(d, "NameGood");
        b.code = Str(d, "CodeTNVED");
        b.standard = Str(d, "Standart");
        b.location = Str(d, "Location");
        b.deliveryCondition = Str(d, "DeliveryCondition");
        b.paymentTerms = Str(d, "UslOpl");
        b.deliveryPeriod = Str(d, "DeliveryPeriod");
        b.addInformation = Str(d, "AddInformation");
        b.vat = Str(d, "ActValue");
        b.cost = Num(d, "PriceOffer");
        b.vatSum = Amount(Str(d, "SumAct"));
        const TMemTable &g = bids->cdsCombinedDemands;
        for (int r = 0; r < g.RecordCount(); ++r) {
            const TBidGood good{g.FloatAt(r, g.FieldIndex(QString::fromLatin1(priceField))),
                                g.FloatAt(r, g.FieldIndex(QStringLiteral("LotValue")))};
            b.goods.push_back(good);
            b.volume += good.volume;
        }
        return b;
    }

    // ---- the deals, as the deals workers read them ----
    void Conclude(int periodType)
    {
        ASSERT_GT(ex.withMarket([&](Market &m) { return m.deals.conclude(m, kActiveSession, periodType); }), 0);
    }
    // The deals list as the deals worker parses it, focused on the session's deal of the lot.
    TMemTable &DealOf(int numLot)
    {
        QString list, errMsg;
        int errCode = 0;
        rio->addOutgoingHeader(&header);
        server->GetDealsListNew(0, QStringLiteral("000"), list, errMsg, errCode);
        EXPECT_EQ(errCode, 0) << errMsg.toStdString();
        dealList.GetAllDeals(list);
        TMemTable &t = dealList.cdsDealsThread;
        const int id = ex.withMarket([&](Market &m) {
            for (const DealRow &d : m.deals.deals)
                if (d.fromSession && d.numLot == numLot)
                    return d.idDeal;
            return 0;
        });
        EXPECT_TRUE(t.Locate(QStringLiteral("IdDeal"), QVariant(id))) << "no deal of lot " << numLot;
        return t;
    }
    // The deal's details and its goods, as the deal-info worker reads them.
    void ReadDealInfo(int idDeal)
    {
        TDealInfo deal;
        deal.p_ID_Deal = idDeal;
        QString errMsg, goods;
        int errCode = 0;
        rio->addOutgoingHeader(&header);
        server->GetDealInfo(deal, errMsg, errCode);
        ASSERT_EQ(errCode, 0) << errMsg.toStdString();
        dealInfo.GetDealInfo(deal);
        rio->addOutgoingHeader(&header);
        server->GetCombDemandInfo(deal.p_ID_GOOD, goods, errMsg, errCode);
        ASSERT_EQ(errCode, 0) << errMsg.toStdString();
        dealInfo.GetCombinedDeals(goods, deal.p_PRICE_STEP, deal.p_PRICE);
    }
    // The report of the focused deal, written by the seller's client and read back.
    TXlsReadBack Report(TMemTable &deals)
    {
        As(kBidder);
        const int numDeal = ex.withMarket([&](Market &m) {
            const DealRow *d = m.deals.find(Str(deals, "IdDeal").toInt());
            return d ? d->numDeal : 0;
        });
        const TDealReportOutcome outcome = PrepareDealAccountList(deals, 1, 1, false, false, header, *server,
                                                                  [this] { rio->addOutgoingHeader(&header); });
        EXPECT_FALSE(outcome.Failure);
        EXPECT_TRUE(outcome.SaveFailure.isEmpty()) << outcome.SaveFailure.toStdString();
        return ReadXls(DealReportFolder(dir.filePath(QStringLiteral("Документы")), kToday, kActiveSession)
                       + QStringLiteral("/%1.xls").arg(numDeal));
    }
    // Row 18 and the terms under it against the bid.
    void ExpectReportOf(const TXlsReadBack &r, const TSentBid &bid, bool combined)
    {
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        const struct
        {
            const char *cell;
            QString text;
        } cells[] = {
            {"B18", bid.name + QStringLiteral(", код ТН ВЭД ТС ") + bid.code},
            {"C18", bid.standard},
            {"D18", bid.location},
            {"E18", QString::number(bid.volume) + QStringLiteral(" т")},
            {"F18", combined ? QStringLiteral("-") : Money(bid.goods.front().price) + QStringLiteral(" BYN")},
            {"G18", bid.vat + u'%'},
            {"H18", Money(bid.vatSum) + QStringLiteral(" BYN")},
            {"I18", Money(bid.cost) + QStringLiteral(" BYN")},
            {"J18", bid.deliveryCondition},
            {"A19", QStringLiteral("Условия оплаты: ") + bid.paymentTerms},
            {"A20", QStringLiteral("Срок поставки : ") + bid.deliveryPeriod},
            {"A21", QStringLiteral("Дополнительные условия : ") + bid.addInformation},
        };
        for (const auto &c : cells)
            EXPECT_EQ(r.Text(QString::fromLatin1(c.cell)), c.text) << c.cell;
    }

    TDealReportDesktop desktop;
    TScriptedDialogs dialogs;
    std::unique_ptr<IZemoServer> server;
    std::unique_ptr<TDemandsDataModule> bids;
    std::unique_ptr<TDemandsThirdPeriodDataModule> third;
    TGetDealsDataModuleThread dealList;
    TGetDealInfoDataModuleThread dealInfo;
};

// The bidder bids on a lot at his own VAT rate (10 %, the lot's is 20 %), one price step under the
// leading bid as the view offers it: the deal, its row and its report are at 10 %, at his price,
// with his amounts, and name the goods with their class and grade as the row does.
TEST_F(DealTerms, ALeadingBidsOwnVatRateAndPriceMakeTheDealAndItsReport)
{
    MakeBids(kBidder);
    OpenBid(kLeadLot, 2);
    const TMemTable &d = bids->cdsDemandInfo;
    ASSERT_EQ(Str(d, "ActValue"), QStringLiteral("10")); // the trader's rate, not the lot's
    ASSERT_EQ(Str(d, "BaseActValue"), QStringLiteral("20"));
    // As the view does when the details of a lot with bids arrive: a step under the leading
    // price, the costs at the trader's rate.
    bids->ChangePriceOfferInCombinedLot(-1, Num(d, "PriceOffer"), false);
    bids->RecalcPrices(false, Str(d, "ActValue"));
    const TSentBid bid = Shown("PriceOffer");
    ASSERT_EQ(bid.goods.size(), 1u);
    EXPECT_EQ(bids->UpdateAddDemand(bid.vat), TBidWriteResult::Sent);
    ASSERT_TRUE(WriteDone());
    ASSERT_TRUE(errors.empty());
    EXPECT_NEAR(bid.cost, std::round(bid.goods[0].price * bid.volume * 110) / 100, 0.006);

    // The list shows the lot at the leading bid's price, and its cost and VAT at his rate.
    const int before = refreshes;
    bids->UpdateDemands(1);
    ASSERT_TRUE(waitUntil([&] { return refreshes > before && bids->FDemandsIsRunning == 0; }));
    ASSERT_TRUE(bids->cdsDemands.Locate(QStringLiteral("NumLot"), QVariant(kLeadLot)));
    EXPECT_NEAR(Num(bids->cdsDemands, "Price"), bid.cost, 0.006);
    EXPECT_NEAR(Amount(Str(bids->cdsDemands, "GoodPrice")), bid.goods[0].price, 0.006);
    EXPECT_NEAR(Amount(Str(bids->cdsDemands, "PriceWithAct")),
                std::round(std::round(bid.goods[0].price * bid.volume * 100) / 100 * 10) / 100, 0.006);

    Conclude(2);
    TMemTable &row = DealOf(kLeadLot);
    EXPECT_EQ(Str(row, "NameGood"), QStringLiteral("Пшеница продовольственная 4 класс ГОСТ 9353-2016 урожай 2025 г."));
    EXPECT_EQ(Str(row, "NameGood"), bid.name);
    EXPECT_EQ(Str(row, "PriceWithAct"), bid.vat);
    EXPECT_DOUBLE_EQ(Num(row, "PriceReal"), bid.goods[0].price);
    EXPECT_DOUBLE_EQ(Num(row, "LotValue"), bid.volume);
    EXPECT_NEAR(Num(row, "SumDeal"), bid.cost, 0.001);
    EXPECT_EQ(Str(row, "IdTraderSale").toInt(), kBidder);

    ExpectReportOf(Report(row), bid, false);
}

// The bidder's counter-bid on a combined lot names a price and a volume of its own for each good
// and its own VAT rate; the owner admits it in the third period. The queue, the deal's goods, its
// row and its report all carry those prices, volumes and that rate.
TEST_F(DealTerms, ACounterBidsOwnPricesOnACombinedLotMakeTheDeal)
{
    MakeBids(kBidder);
    OpenBid(kCombinedLot, 3);
    TMemTable &g = bids->cdsCombinedDemands;
    ASSERT_EQ(g.RecordCount(), 3);
    // Each good at a price of its own, the second also at a smaller volume, as the trader edits
    // the goods' cells; then his VAT rate.
    const double cuts[] = {7.5, 12, 20.5};
    for (int r = 0; r < g.RecordCount(); ++r) {
        g.SetRecNo(r + 1);
        g.Edit();
        g.FieldByName(QStringLiteral("PriceOffer")).SetAsFloat(g.FieldByName(QStringLiteral("PriceOffer")).AsFloat() - cuts[r]);
        g.Post();
    }
    g.SetRecNo(2);
    g.Edit();
    g.FieldByName(QStringLiteral("LotValue")).SetAsFloat(g.FieldByName(QStringLiteral("LotValue")).AsFloat() - 15);
    g.Post();
    bids->RecalcPrices(false, QStringLiteral("10"));
    const TSentBid bid = Shown("PriceOffer");
    const std::vector<Lot> lots = ex.withMarket([](Market &m) { return m.bids.lots; });
    const Lot &lot = *std::find_if(lots.begin(), lots.end(), [](const Lot &l) { return l.numLot == kCombinedLot; });
    for (std::size_t k = 0; k < bid.goods.size(); ++k)
        ASSERT_NE(bid.goods[k].price, lot.goods[k].curPrice);
    EXPECT_EQ(bids->UpdateAddAlterDemand(QStringLiteral("10")), TBidWriteResult::Sent);
    ASSERT_TRUE(WriteDone());
    ASSERT_TRUE(errors.empty());
    const int counterId = ex.withMarket([](Market &m) {
        for (const Lot &l : m.bids.lots)
            if (l.numLot == kCombinedLot && l.idSession == kActiveSession)
                return l.counterBids.back().idDemand;
        return 0;
    });
    bids.reset();

    // The owner sees the counter-bid's cost in his queue and admits it.
    As(lot.idTrader);
    auto c = ViewCallBacks<TDemandsThirdPeriodDataModuleCallBacks>();
    int panels = 0;
    c.GetAlterDemandInfo = [&panels] { ++panels; };
    third = std::make_unique<TDemandsThirdPeriodDataModule>(nullptr, ViewContext(), SessionTypeID, c);
    const auto idle = [&] {
        return third->FDemandsThirdIsRunning == 0 && third->FDemandThirdInfoIsRunning == 0
            && third->FAlterDemansThirdIsRunning == 0 && third->FAlterDemandThirdInfoIsRunning == 0;
    };
    int before = refreshes;
    third->UpdateDemandsThird(1);
    ASSERT_TRUE(waitUntil([&] { return refreshes > before && idle(); }));
    ASSERT_TRUE(third->cdsDemandsThird.Locate(QStringLiteral("NumLot"), QVariant(kCombinedLot)));
    before = panels;
    third->UpdateDemandThirdInfo(TInfoPanelMode::Queue);
    ASSERT_TRUE(waitUntil([&] { return panels > before && idle(); }));
    ASSERT_TRUE(third->cdsAlterDemandsThird.Locate(QStringLiteral("IdDemand"), QVariant(counterId)));
    EXPECT_NEAR(Num(third->cdsAlterDemandsThird, "Cost"), bid.cost, 0.001);
    before = panels;
    EXPECT_TRUE(third->DopuskDemandCrossAnalog());
    ASSERT_TRUE(waitUntil([&] { return panels > before && idle(); }));
    ASSERT_TRUE(errors.empty());
    third.reset();

    Conclude(3);
    As(kBidder);
    TMemTable &row = DealOf(kCombinedLot);
    EXPECT_EQ(Str(row, "IdTraderSale").toInt(), kBidder);
    EXPECT_EQ(Str(row, "PriceWithAct"), QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(Num(row, "LotValue"), bid.volume);
    EXPECT_NEAR(Num(row, "SumDeal"), bid.cost, 0.001);
    // The deal's goods, as the deals view lists them: the counter-bid's price and volume each.
    ReadDealInfo(Str(row, "IdDeal").toInt());
    const TMemTable &goods = dealInfo.cdsCombinedDealsThread;
    ASSERT_EQ(goods.RecordCount(), int(bid.goods.size()));
    for (int r = 0; r < goods.RecordCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_DOUBLE_EQ(goods.FloatAt(r, goods.FieldIndex(QStringLiteral("CurPrice"))), bid.goods[std::size_t(r)].price);
        EXPECT_DOUBLE_EQ(goods.FloatAt(r, goods.FieldIndex(QStringLiteral("LotValue"))), bid.goods[std::size_t(r)].volume);
    }
    EXPECT_NEAR(Num(dealInfo.cdsDealInfoThread, "SumDeal"), bid.cost, 0.001);

    ExpectReportOf(Report(row), bid, true);
}

// The owner corrects his lot: a new place of the goods and new additional terms. Every field the
// correction sends comes back in the reloaded bid, and the deal the leading bid makes later
// carries them into its report.
TEST_F(DealTerms, ACorrectionKeepsEveryFieldItSends)
{
    const QString place = QStringLiteral("Витебская обл., г. Орша, склад комбикормового завода");
    const QString extra = QStringLiteral("Погрузка в вагоны покупателя");
    const int owner = ex.withMarket([](Market &m) {
        for (const Lot &l : m.bids.lots)
            if (l.numLot == kCorrectedLot && l.idSession == kActiveSession)
                return l.idTrader;
        return 0;
    });
    MakeBids(owner);
    OpenBid(kCorrectedLot, 1);
    TMemTable &d = bids->cdsDemandInfo;
    ASSERT_NE(Str(d, "Location"), place);
    d.Edit();
    d.FieldByName(QStringLiteral("Location")).SetAsString(place);
    d.FieldByName(QStringLiteral("AddInformation")).SetAsString(extra);
    // The owner's own funds instead of the bank's credit his lot names.
    ASSERT_EQ(Str(d, "Fund"), QStringLiteral("2"));
    d.FieldByName(QStringLiteral("Fund")).SetAsInteger(1);
    d.Post();
    EXPECT_EQ(bids->UpdateEditDemand(Str(d, "ActValue")), TBidWriteResult::Sent);
    ASSERT_TRUE(WriteDone());
    ASSERT_TRUE(errors.empty());

    // The reloaded bid shows what the correction sent, field by field.
    std::optional<SoapRequest> sent;
    for (const SoapRequest &rq : ex.calls())
        if (rq.operation == QLatin1String("EditEngDemand"))
            sent = rq;
    ASSERT_TRUE(sent.has_value());
    const SoapNode *info = sent->param(QStringLiteral("v_DemandInfo"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->childText(QStringLiteral("p_Location")), place);
    EXPECT_NE(Str(d, "IdDemand").toInt(), info->childInt(QStringLiteral("p_ID_Demand"))); // the new bid's details
    const struct
    {
        const char *sent;
        const char *shown;
    } fields[] = {
        {"p_Location", "Location"},
        {"p_ADD_INFORMATION", "AddInformation"},
        {"p_DELIVERY_CONDITION", "DeliveryCondition"},
        {"p_DELIVERY_PERIOD", "DeliveryPeriod"},
        {"p_USL_OPL", "UslOpl"},
        {"p_CUR_INCOTERM_DELIVERY", "IdUslPost"},
        {"p_ACT_Value", "ActValue"},
        {"p_NAME_GOOD", "NameGoodRef"},
        {"p_SORT", "Sort"},
        {"p_CODE_TNVED", "CodeTNVED"},
        {"p_NAME_SH", "EdIzm"},
        {"p_NAME_ENG", "Valuta"},
        {"p_RegNumClient", "IdClient"},
        {"p_ID_Fund", "Fund"},
        {"p_LOT_VALUE", "LotValue"},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.sent);
        const QString value = info->childText(QString::fromLatin1(f.sent));
        if (f.shown == std::string_view("LotValue"))
            EXPECT_DOUBLE_EQ(Num(d, f.shown), value.toDouble());
        else
            EXPECT_EQ(Str(d, f.shown), value);
    }
    const TSentBid corrected = Shown("CurPrice");
    bids.reset();

    // The leading bid becomes a deal on the corrected terms.
    Conclude(2);
    As(kBidder);
    TMemTable &row = DealOf(kCorrectedLot);
    const TXlsReadBack report = Report(row);
    EXPECT_EQ(report.Text(QStringLiteral("A22")), QStringLiteral("Источник финансирования : Собственные средства"));
    ExpectReportOf(report, [&] {
        TSentBid b = corrected;
        // The deal is the leading bid's: its price and VAT, on the owner's terms.
        const Lot lot = ex.withMarket([](Market &m) {
            for (const Lot &l : m.bids.lots)
                if (l.numLot == kCorrectedLot && l.idSession == kActiveSession)
                    return l;
            return Lot{};
        });
        const double base = std::round(lot.price * lot.lotValue * 100) / 100;
        b.goods = {{lot.price, lot.lotValue}};
        b.vatSum = std::round(base * lot.actValue.toDouble()) / 100;
        b.cost = base + b.vatSum;
        b.vat = lot.actValue;
        return b;
    }(), false);
    EXPECT_EQ(corrected.location, place);
    EXPECT_EQ(corrected.addInformation, extra);
}

} // namespace
