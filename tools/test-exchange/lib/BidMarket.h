// The bids of the test exchange: lots of the sessions (single goods and combined lots, with analog
// goods), the bids on them of several traders in both directions, counter-bids with their goods,
// and the list, details and goods answers the trading server gives for them.
//
// Tests reach it through the market:
//   ex.withMarket([](Market &m) { m.bids.lots[0].buyCount = 0; m.bids.lots.push_back(...); });
//
// Times: a lot's post time is an offset from the begin of the period it is listed in; the list
// shows it while that period trades or pauses, and in a pause the second time stamp is the
// moment the pause began. The bid lifetime is the period's.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace testexchange {

class ClassRegistry;
class SoapValue;
struct PeriodState;
struct Lot;
struct LotAmounts;

// One good of a lot: a row of GetCombDemandInfo (27 fields).
struct LotGood
{
    int idGood = 0;
    int addGood = 0;
    QString codeTnved;
    double startPrice = 0;
    double curPrice = 0;
    double priceStep = 0.5;
    QString sort;
    QString description;
    QString grade;  // the goods' class, a part of the name
    QString marka;  // a part of the name
    double quantity = 0;
    QString name;
    QString currency = QStringLiteral("BYN");
    QString origin; // a part of the name
    QString destination;
    QString unit = QStringLiteral("т");

    QString toRow() const;
};

// The initial good of a lot placed on an analog: a row of the analog lists (10 fields).
struct GoodVariant
{
    QString name;
    QString wood;
    QString marka;
    QString codeTnved;
    QString size;
    QString sort;
    QString standart;
    QString packet;
    QString edIzm;     // the unit's code
    QString nameEdIzm; // the unit's name

    QString toRow() const;
};

// A bid's payment condition as the payment dialog edits it (the fields of TPaymentCondition; -1
// where there is none). It says what the bid's payment text says: the default is the lots' "100%
// предоплата на весь объём в течение 5 банковских дней" (with the contract's date as its moment).
struct PaymentTerms
{
    int deliveries = 1;       // the volume list's id: 1 the whole volume, 2 an agreed consignment
    int prepayment = 100;     // percent
    int prepaymentTerm = 5;   // bank days
    int prepaymentMoment = 1; // the payment-moment list's id
    int prepaymentDay = 1;    // 1: bank days, -1 otherwise
    int deferred = -1;
    int deferredTerm = -1;
    int deferredMoment = -1;
    int deferredDay = -1;

    // The whole amount deferred by `days` from a moment (no prepayment).
    static PaymentTerms deferral(int days, int moment);
};

// The states of a counter-bid in the third period: the lot's owner admits or rejects it.
extern const QString kCounterBidPending;
extern const QString kCounterBidAdmitted;
extern const QString kCounterBidRejected;

// A counter-bid on a lot: a row of GetBuyerDemands (43 fields); its goods answer GetCombDemandInfo
// for its own idGood.
struct CounterBid
{
    int idDemand = 0;
    int idGood = 0;
    int idTrader = 0;
    double price = 0;
    double quantity = 0;
    QString deliveryPeriod;
    QString paymentCondition;
    QString addInformation;
    // Its delivery condition and the condition's code where it named them; empty: the lot's.
    QString deliveryCondition;
    QString idUslPost;
    PaymentTerms paymentTerms = PaymentTerms::deferral(30, 3); // as paymentCondition says
    QString status = kCounterBidPending;
    // Its goods where it named them: a combined lot's goods at the prices and volumes it offers,
    // or the good of its own it offers on a single lot (an analog). Empty: the lot's goods.
    std::vector<LotGood> goods;
    // Its VAT rate as the bidder sent it (p_ACT_Trader_Value); empty: the lot's.
    QString actValue;
    int act = 0;

    // The goods it offers, each at its price and volume: a combined lot's as it sent them; else
    // the lot's goods (or its own analog good) at its price, each good of a combined lot taking
    // its share of the volume (the last one what the rounding leaves).
    std::vector<LotGood> offeredGoods(const Lot &lot) const;
    // Its money as a bid's details sum it up (LotAmounts): the offered goods' prices times their
    // volumes, each good's VAT and cost rounded, then summed.
    LotAmounts amounts(const Lot &lot) const;
    QString vatText(const Lot &lot) const;
    int vatId(const Lot &lot) const;
    QString deliveryConditionOn(const Lot &lot) const;
    QString idUslPostOn(const Lot &lot) const;

    QString toRow(const Lot &lot, int position, int count) const;
};

// A lot with the bid that placed it.
struct Lot
{
    int idSession = 1051;
    int idDemand = 0;     // the bid that placed the lot
    int idGood = 0;       // the lot's good (of a combined lot: the lot's own id for its goods)
    int numLot = 0;
    int naprav = 1;       // the owner's side: 1 he buys (the sell-bid sessions' lots), 2 he sells
    int idTrader = 0;     // who placed it
    int idClient = 0;
    QString regNumClient;
    int idStatus = 1;
    int baseGood = 0;     // 1: a combined lot
    QString name;
    QString size;
    QString wood;
    QString marka;
    QString sort;
    QString standart;
    QString packet;
    QString codeTnved;
    QString location;
    QString deliveryCondition;
    QString idUslPost = QStringLiteral("FCA");
    QString deliveryPeriod;
    QString paymentCondition;
    PaymentTerms paymentTerms; // as paymentCondition says
    QString addInformation;
    QString valuta = QStringLiteral("BYN");
    QString codeVal = QStringLiteral("933");
    QString edIzm = QStringLiteral("т");
    QString codeEdIzm = QStringLiteral("168");
    double lotValue = 0;
    double startPrice = 0;
    double price = 0;
    double priceStep = 0.5;
    QString actValue = QStringLiteral("20");
    int act = 1;
    int idFund = 3;           // the bid's funding source (p_ID_Fund)
    int prCorrect = 0;
    int crossDemandCount = 0;
    int buyCount = 0;
    int idTraderBuy = 0;      // the bidder who leads (field 20)
    // The leading bid's VAT rate, the bidder's own (a bid on a lot sends it); empty: the lot's.
    QString leaderActValue;
    int leaderAct = 0;
    int prObserved = 0;
    int flagged = 0;          // field 36
    int destinationVis = 1;
    int stateFunds = 0;       // offered for state funds (display filter 4)
    bool analog = false;      // a bid for analog goods (analog filter 2)
    QString prAnalog = QStringLiteral("0"); // "1" when the lot has analogs
    int isGroupAnalogues = 0;
    int postOffsetSeconds = -1; // from the period's begin; -1: no post time
    std::vector<LotGood> goods;       // one for a single lot
    std::vector<LotGood> analogGoods; // the analog variant's goods (GetCombDemandInfoAnalog)
    std::vector<CounterBid> counterBids;
    std::optional<GoodVariant> originalGood;  // GetAnalogFieldsListOriginal

    QString goodsName() const; // name, wood, marka, size with single blanks (as the client builds it)

    // The lot's VAT rate now: the leading bid's once there is one, else the lot's own.
    QString currentVatText() const;
    int currentVatId() const;
    // The goods at their current prices and volumes (a single lot's good at the lot's price
    // and volume).
    std::vector<LotGood> currentGoods() const;
};

// The money of a bid as its details sum it up: each good's amount (price times volume), its
// VAT and its cost with VAT rounded to kopecks, then summed. The one rule of every figure of the
// exchange: list rows, details, queues and deals alike, so that a combined lot's VAT is the sum of
// its goods' VAT as its goods grid shows them.
struct LotAmounts
{
    double amount = 0;    // without VAT
    double vat = 0;
    double cost = 0;      // with VAT
    bool hasVat = false;  // the rate is a number ("Без НДС" is not)
    double unitPrice = 0; // the amount per unit of volume (a single good's own price)

    static LotAmounts of(const std::vector<LotGood> &goods, const QString &vatText, double volume);
    // The same amounts in another currency, at `rate` of this one's units to one of the other.
    LotAmounts converted(double rate) const;
};

// What a list call asks.
struct BidQuery
{
    int idSession = 0;
    int size = 20;
    int frame = 1;
    int numLot = 0;
    int orderBy = 0;
    int flt = 0;
    double lotValue = 0;
    double price = 0;
    QString nameGood = QStringLiteral("%%");
    QString sort = QStringLiteral("%%");
    QString deliveryCondition = QStringLiteral("%%");
    QString unit = QStringLiteral("%%");
    QString currency = QStringLiteral("%%");
    QString codeValOut = QStringLiteral("000");
    int ownTrader = 0;  // the own-bid lists: the trader asked for
    int naprav = 0;     // GetOwnBuyFilterDemandsNew's direction
    int viewer = 0;     // the calling trader (header)
};

// SQL LIKE: "%" any run of characters, "_" one character; letters compared without case.
bool likeMatch(const QString &pattern, const QString &text);

class BidMarket
{
public:
    std::vector<Lot> lots;
    // Currencies a good may be offered in (GetVal): code, name.
    std::vector<std::pair<QString, QString>> offerCurrencies;
    // The fund GetBuyerFund answers.
    int buyerFund = 2;
    // Display-currency rates to BYN by currency name (v_Code_Val_Out other than "000").
    std::map<QString, double> ratesToByn;

    // The standard market: the demo session's grain lots and a buy session's lots.
    static BidMarket standard();

    // The list page as the three list calls answer it (38 fields per row; field 27 the number of
    // bids that match). `period` and `now` date the countdown fields. Empty beyond the last page.
    QString list(const BidQuery &query, const PeriodState &period, const QDateTime &now,
                 const std::map<QString, QString> &currencyNames, bool endWithLineFeed) const;
    // The lots that match the query, in the query's order.
    std::vector<const Lot *> matching(const BidQuery &query) const;

    const Lot *lotByDemand(int idDemand) const;
    const Lot *lotByGood(int idGood) const;
    // A bid id no lot or counter-bid has had before: one above every id given so far, so that an
    // id freed by a withdrawal is never given again.
    int newDemandId();
    // A lot or counter-bid's bid (GetDemandInfo): nullptr when there is no such bid.
    std::optional<SoapValue> demandInfo(const ClassRegistry &classes, int idDemand, bool analog) const;
    SoapValue paymentCondition(const ClassRegistry &classes, int idDemand) const;
    SoapValue deliveryPeriod(const ClassRegistry &classes, int idDemand) const;
    // The goods of a lot or counter-bid by its good id; nullopt when unknown.
    std::optional<QString> combinedGoods(int idGood, bool analog, bool endWithLineFeed) const;
    // The counter-bid queue of a lot's good; nullopt when no lot has it.
    std::optional<QString> counterBidList(int idGood, bool endWithLineFeed) const;
    QString currencyOffer(bool endWithLineFeed) const;

private:
    const CounterBid *counterBid(int idDemand, const Lot **lot = nullptr) const;

    int m_lastDemandId = 0;
    std::vector<const Lot *> matching(const BidQuery &query, const QString &displayName) const;
    // A lot's money as its list row gives it, in the display currency (empty: the lot's own).
    LotAmounts listAmounts(const Lot &lot, const QString &displayName) const;
};

class SoapReply;
struct SoapRequest;
class Market;

// A bid write outside its period is refused with the text the client shows for a closed period.
inline constexpr int kClosedPeriodCode = 5;
extern const QString kClosedPeriod;
// True when a running schedule's current period is not an active one of `periodType` (0: any
// type). Without a schedule the period is the test's own and every write goes through.
bool outsideItsPeriod(const Market &m, int periodType);

using BidHandler = std::function<SoapReply(const SoapRequest &, Market &)>;

// Adds the default handlers of the bid operations: the three list calls, the bid (and its analog
// variant), the goods of a lot or counter-bid (and the analog variant), the offered currencies,
// the buyer's fund and the counter-bid queue.
void addBidHandlers(std::map<QString, BidHandler> &handlers, const ClassRegistry &classes);
// The writes: corrections, bids on lots (241 asks to confirm a bid on a lot that has another
// trader's bid), counter-bids, withdrawing a counter-bid, observed marks.
void addBidWriteHandlers(std::map<QString, BidHandler> &handlers);
// The third period's calls: admitting and rejecting a counter-bid (the lot's owner only, once),
// withdrawing a bid, the original good of a bid.
void addBidThirdHandlers(std::map<QString, BidHandler> &handlers);

} // namespace testexchange
