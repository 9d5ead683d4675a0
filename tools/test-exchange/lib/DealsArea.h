// The deals of the test exchange: lots of the active session whose trading concludes a deal, with
// each deal's goods, participants and traders. A deal exists from the end of the period its lot
// trades in (with a running schedule; without one every deal exists). Tests change them through
// TestExchange::withMarket:
//
//   ex.withMarket([](Market &m) { m.deals.deals[0].vatText = "Без НДС"; });
//   ex.withMarket([](Market &m) { m.deals.deals.clear(); });
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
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
    int periodIndex = 0; // the schedule period whose end concludes the deal

    QString standart;
    QString location;
    QString deliveryCondition;
    QString deliveryPeriod;
    QString paymentTerms;
    QString addInformation;
    QString nameFund;
    QString nameFinance;
    QString fullName;    // the goods' name with the customs code, for the report
    double sumAct = 0;

    std::vector<DealGoodRow> goods;
    std::vector<DealPartyRow> firms;
    std::vector<DealPartyRow> traders;

    QString toRow() const;
    // The price and amount as text, in the client's format.
    QString priceText() const;
};

struct DealsArea
{
    std::vector<DealRow> deals;

    // Deals concluded in the market as it stands now.
    std::vector<const DealRow *> concluded(const Market &m) const;
    // Those of a kind (display code + 10 x analog code) seen by `idTrader`, in a currency
    // ("000": every currency) and a unit (empty: every unit).
    std::vector<const DealRow *> select(const Market &m, int kind, int idTrader, const QString &currencyCode,
                                        const QString &unitCode) const;
    const DealRow *find(int idDeal) const;
    const DealRow *findByGood(int idGood) const;

    // Grain deals of the active session, most of them the demo trader's (1001, a buyer).
    static DealsArea standard();
};

using DealHandler = std::function<SoapReply(const SoapRequest &, Market &)>;

// The default answers of the deals list, count, units, details, goods and the report's calls.
// Add them after the bid market's: a good that is no deal's is answered by its handler.
void addDealHandlers(std::map<QString, DealHandler> &handlers, const ClassRegistry &classes);

} // namespace testexchange
