// The deals of the test exchange, with each deal's goods, participants and traders.
//
// In the sell-bid sessions the lots are purchases: the lot's owner buys (ID_Naprav 1) and the
// bidder sells to him (ID_Naprav 2), so a deal's buyer is the lot's owner and its seller the
// bidder. Deals come from the session's bids as its trading periods end (settle(), called before
// every answer while a schedule runs): the second period's end makes each lot's leading bid a
// deal (one per lot), the third period's end each counter-bid the lot's owner admitted (so one
// lot can make several). A deal carries the bid's own terms: the leading bid's goods at its
// prices and the lot's volume, or a counter-bid's goods at its prices and volumes (its price on
// every good of a combined lot that it named no goods of), the VAT rate the bidder sent (else the
// lot's) and the bid's terms, dated on the exchange's clock.
//
// The standard area also holds a few canned deals (dated 15.04.2024) for tests that set a fixed
// period: they are answered only while no schedule runs. Tests change the deals through
// TestExchange::withMarket:
//
//   ex.withMarket([](Market &m) { m.deals.deals[0].vatText = "Без НДС"; });
//   ex.withMarket([](Market &m) { m.deals.deals.clear(); });
//   ex.withMarket([](Market &m) { m.deals.conclude(m, kActiveSession, 2); }); // the second period's outcome now
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace testexchange {

class ClassRegistry;
class Market;
class SoapReply;
class SoapValue;
struct SoapRequest;

// One good of a deal's lot (GetCombDemandInfo: 26 fields).
struct DealGoodRow
{
    int idGood = 0;
    int addGood = 0;
    QString codeTnved;
    double startPrice = 0;
    double price = 0;
    QString sort;
    QString description;
    QString name;       // field 19
    QString nameParts[3]; // fields 9, 10 and 25
    double lotValue = 0;

    QString toRow() const;
};

// A participant row (GetFirmsParamsByDeal): kind 1 buyer, 2 seller, 3/4 their clients, 5/6 their
// branches; or a trader row (GetTradersParamsByDeal): kind 1 buyer's, 2 seller's.
struct DealPartyRow
{
    int kind = 0;
    QString first;
    QString second;

    QString toRow() const;
};

// One concluded deal (GetDealsListNew: 24 fields) with its details.
struct DealRow
{
    int idDeal = 0;
    int numDeal = 0;     // the deal's number (p_NUM_DEAL), the report's file name
    int numLot = 0;
    int idGood = 0;      // p_ID_GOOD: the key of the lot's goods
    QString regNumber;   // xx/dddddddd-nnn
    double lotValue = 0;
    double price = 0;
    int idTraderBuy = 0;
    int idTraderSale = 0;
    QString nameGood;
    QString codeTnved;
    double sumDeal = 0;
    QString unitCode;    // of the unit list
    QString unitName;
    QString currencyCode;
    QString currencyName;
    int combined = 0;    // a combined lot: several goods
    QString combinedSort;
    QString sort;
    QString nameParts[3]; // fields 15 to 17
    QString vatText;     // "20", "Без НДС"
    int vatId = 1;       // the VAT list's id
    int stateFunds = 0;  // bought for state funds (kind 2)
    int tradeAnalogues = 0; // the good was changed for an analog (analog kind 2)
    int groupAnalogues = 0;
    int idSession = 1051;
    bool fromSession = false; // made from the session's bids (else canned)
    QString incoterm = QStringLiteral("FCA"); // the delivery condition's code (p_INCOTERM_DELIVERY)

    QString standart;
    QString location;
    QString deliveryCondition;
    QString deliveryPeriod;
    QString paymentTerms;
    QString addInformation;
    QString nameFund;
    QString nameFinance;
    QString fullName;    // the goods' name as the row shows it with the customs code, for the report
    double sumAct = 0;

    std::vector<DealGoodRow> goods;
    std::vector<DealPartyRow> firms;
    std::vector<DealPartyRow> traders;

    QString toRow() const;
    // The goods' name as the deals list shows it: a combined lot's name; a single good's name with
    // its class, standard and harvest (the parts that are there, single blanks between them).
    QString rowName() const;
    // The price and amount as text, in the client's format.
    QString priceText() const;
};

// Who a trader is in the deals' papers: his firm (registration number and details), his own name
// and number, his firm's branch.
struct DealParticipant
{
    QString firmNumber;
    QString firmDetails;
    QString traderName;
    QString traderNumber;
    QString branch;
};
// The participant of a trader id (an unknown trader gets a made-up firm of his own).
DealParticipant dealParticipant(int idTrader);

// The types of the periods whose ends make deals.
inline constexpr int kBidsPeriodType = 2;        // the second period: each lot's leading bid
inline constexpr int kCounterBidsPeriodType = 3; // the third period: the admitted counter-bids

struct DealsArea
{
    std::vector<DealRow> deals;
    // The period ends already made deals: (session, period type).
    std::set<std::pair<int, int>> settled;

    // Deals concluded in the market as it stands now: the session's, and the canned ones while no
    // schedule runs.
    std::vector<const DealRow *> concluded(const Market &m) const;
    // Those of a kind (display code + 10 x analog code) seen by `idTrader`, in a currency
    // ("000": every currency) and a unit (empty: every unit).
    std::vector<const DealRow *> select(const Market &m, int kind, int idTrader, const QString &currencyCode,
                                        const QString &unitCode) const;
    const DealRow *find(int idDeal) const;
    const DealRow *findByGood(int idGood) const;

    // Makes the deals of the schedule's periods that have ended since the last call (each period
    // end once): the second period's (kBidsPeriodType) and the third's (kCounterBidsPeriodType).
    void settle(Market &m);
    // The outcome of a period of kBidsPeriodType (each lot's leading bid: one deal) or
    // kCounterBidsPeriodType (the counter-bids the lots' owners admitted, by the decision or by
    // a correction that took over their terms, in queue order while the lot's volume lasts: one
    // deal each) in a session, now. A lot that made a deal at the second period's end makes none at the third's;
    // each period's end is made once. Returns the number of deals made.
    int conclude(Market &m, int idSession, int periodType);

    // Canned grain deals: the demo trader (1001) sold most of them to the lots' owner 2001.
    static DealsArea standard();
};

using DealHandler = std::function<SoapReply(const SoapRequest &, Market &)>;

// The default answers of the deals list, count, units, details, goods and the report's calls.
// Add them after the bid market's: a good that is no deal's is answered by its handler.
void addDealHandlers(std::map<QString, DealHandler> &handlers, const ClassRegistry &classes);

} // namespace testexchange
