// The bid writes of the test exchange: a correction replaces the own bid (a new bid id, the lot
// marked corrected; one in the third period that takes over a waiting counter-bid's volume and
// prices admits it), a
// bid on a lot becomes the lot's leading bid (a lot that already has another trader's bid asks
// for a confirmation with answer 241 first), a counter-bid joins the lot's queue, the own
// counter-bid can be withdrawn, and observed marks persist; each only in its period while a
// schedule runs. The lookups beside them: the analog goods of a lot, and the delivery conditions
// a lot's good may be delivered on.

#include "BidMarket.h"
#include "ExchangeMarket.h"
#include "ExchangeSoap.h"

#include <cmath>

namespace testexchange {

namespace {

const QString kResponseParam = QStringLiteral("Response");
constexpr int kNoBidCode = 2;
const QString kNoBid = QStringLiteral("Заявка не найдена");
constexpr int kNotOwnCode = 3;
const QString kNotOwn = QStringLiteral("Заявка принадлежит другому участнику");
constexpr int kConfirmCode = 241;
const QString kConfirm = QStringLiteral("На лот уже подана заявка другого участника. Подать заявку с лучшими условиями?");

Lot *lotOf(Market &m, int idDemand)
{
    for (Lot &l : m.bids.lots)
        if (l.idDemand == idDemand)
            return &l;
    return nullptr;
}


// The goods' prices of the request on the lot's goods (by IdGood); the lot's price is the first's.
void applyGoods(Lot &lot, const SoapNode &info, bool prices)
{
    const SoapNode *arr = info.child(QStringLiteral("p_Arr_TGoodInfo"));
    if (!arr)
        return;
    for (const SoapNode &g : arr->children) {
        const int id = g.childInt(QStringLiteral("p_ID_GOOD"));
        for (LotGood &good : lot.goods)
            if (good.idGood == id || lot.goods.size() == 1) {
                if (prices)
                    good.curPrice = g.childDouble(QStringLiteral("p_PRICE"));
                good.quantity = g.childDouble(QStringLiteral("p_LOT_VALUE"));
            }
    }
    if (prices && !lot.goods.empty())
        lot.price = lot.goods.front().curPrice;
}

QString listText(const Market &m, const QStringList &rows)
{
    QString text = rows.join(u'\n');
    if (m.listsEndWithLineFeed && !rows.isEmpty())
        text += u'\n';
    return text;
}

// The payment condition a write sends, kept with the bid so that it opens again as saved.
PaymentTerms termsOf(const SoapNode &pay)
{
    PaymentTerms t;
    t.deliveries = pay.childInt(QStringLiteral("p_DELIVERIES"));
    t.prepayment = pay.childInt(QStringLiteral("p_PREPAYMENT"));
    t.prepaymentTerm = pay.childInt(QStringLiteral("p_PREPAYMENT_TERM"));
    t.prepaymentMoment = pay.childInt(QStringLiteral("p_PREPAYMENT_MOMENT"));
    t.prepaymentDay = pay.childInt(QStringLiteral("p_PREPAYMENT_DAY"));
    t.deferred = pay.childInt(QStringLiteral("p_DEFERRED_1"));
    t.deferredTerm = pay.childInt(QStringLiteral("p_DEFERRED_TERM_1"));
    t.deferredMoment = pay.childInt(QStringLiteral("p_DEFERRED_MOMENT"));
    t.deferredDay = pay.childInt(QStringLiteral("p_DEFERRED_DAY"));
    return t;
}

// The VAT list's id of a rate text as the client sends it ("20", "Без НДС"); 0 when unknown.
int vatIdOf(const Market &m, const QString &text)
{
    const auto it = m.references.rows.find(QStringLiteral("GetNDS"));
    if (it != m.references.rows.end())
        for (const QStringList &row : it->second)
            if (row.size() > 1 && row[1] == text)
                return row[0].toInt();
    return 0;
}

// A text field of the request, when it carries one.
void take(QString &field, const SoapNode &info, const char *name)
{
    if (const SoapNode *n = info.child(QString::fromLatin1(name)))
        field = n->text;
}
// The same for the fields a write leaves empty when it does not set them (the good's
// description, which only some corrections send).
void takeSet(QString &field, const SoapNode &info, const char *name)
{
    if (const SoapNode *n = info.child(QString::fromLatin1(name)); n && !n->text.isEmpty())
        field = n->text;
}

// Everything a correction sends, on the lot: its terms, its VAT rate, its funding, its client,
// its currency and unit, and the description of its good (an analog the trader chose), the
// lot's single good describing the same.
void applyCorrection(Lot &lot, const SoapNode &info, const Market &m)
{
    lot.lotValue = info.childDouble(QStringLiteral("p_LOT_VALUE"), lot.lotValue);
    take(lot.location, info, "p_Location");
    take(lot.deliveryCondition, info, "p_DELIVERY_CONDITION");
    take(lot.deliveryPeriod, info, "p_DELIVERY_PERIOD");
    take(lot.paymentCondition, info, "p_USL_OPL");
    take(lot.addInformation, info, "p_ADD_INFORMATION");
    takeSet(lot.idUslPost, info, "p_CUR_INCOTERM_DELIVERY");
    takeSet(lot.regNumClient, info, "p_RegNumClient");
    takeSet(lot.valuta, info, "p_NAME_ENG");
    takeSet(lot.codeVal, info, "p_CODE_VAL");
    takeSet(lot.edIzm, info, "p_NAME_SH");
    takeSet(lot.codeEdIzm, info, "p_ED_IZM");
    takeSet(lot.name, info, "p_NAME_GOOD");
    takeSet(lot.sort, info, "p_SORT");
    takeSet(lot.codeTnved, info, "p_CODE_TNVED");
    takeSet(lot.wood, info, "p_WOOD");
    takeSet(lot.marka, info, "p_MARKA");
    takeSet(lot.size, info, "p_SIZE_GOOD");
    takeSet(lot.standart, info, "p_STANDART");
    takeSet(lot.packet, info, "p_PACKET");
    if (const QString vat = info.childText(QStringLiteral("p_ACT_Value")); !vat.isEmpty()) {
        lot.actValue = vat;
        if (const int id = vatIdOf(m, vat))
            lot.act = id;
    }
    if (const int fund = info.childInt(QStringLiteral("p_ID_Fund")); fund > 0)
        lot.idFund = fund;
    if (const double step = info.childDouble(QStringLiteral("p_PRICE_STEP")); step > 0)
        lot.priceStep = step;
    for (LotGood &g : lot.goods) {
        g.currency = lot.valuta;
        g.destination = lot.location;
    }
    if (lot.baseGood <= 0 && !lot.goods.empty()) {
        LotGood &g = lot.goods.front();
        g.name = lot.name;
        g.sort = lot.sort;
        g.codeTnved = lot.codeTnved;
        g.grade = lot.wood;
        g.marka = lot.marka;
        g.origin = lot.size;
        g.unit = lot.edIzm;
    }
}

// A correction in the third period that takes over a waiting counter-bid's terms, its volume and
// the prices of its goods (as "Принять условия встречной заявки" copies them), admits it: the first
// such one in the queue. So a counter-bid can end as a deal also on a lot where the client offers
// no decision. Only the third period decides on counter-bids, and only its end makes deals of
// them: in any other period a correction changes the bid alone.
void admitTakenOver(Lot &lot, const Market &m)
{
    if (m.currentPeriod().idTypePeriod != kCounterBidsPeriodType)
        return;
    constexpr double kCent = 0.005;
    for (CounterBid &c : lot.counterBids) {
        if (c.status != kCounterBidPending || std::abs(c.quantity - lot.lotValue) > kCent)
            continue;
        const std::vector<LotGood> offered = c.offeredGoods(lot);
        if (offered.size() != lot.goods.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < offered.size() && same; ++k)
            same = std::abs(offered[k].curPrice - lot.goods[k].curPrice) <= kCent;
        if (same) {
            c.status = kCounterBidAdmitted;
            return;
        }
    }
}

SoapReply newIds(int idGood, int idDemand)
{
    return SoapReply::ok().set(QStringLiteral("p_ID_GOOD_NEW"), SoapValue(idGood)).set(QStringLiteral("p_ID_Demand_NEW"), SoapValue(idDemand));
}

SoapReply closedPeriod()
{
    return SoapReply::error(kClosedPeriodCode, kClosedPeriod);
}

} // namespace

const QString kClosedPeriod = QStringLiteral("Период не активен");

bool outsideItsPeriod(const Market &m, int periodType)
{
    if (!m.schedule())
        return false;
    const PeriodState p = m.currentPeriod();
    return p.idState != 3 || (periodType != 0 && p.idTypePeriod != periodType);
}

int BidMarket::newDemandId()
{
    for (const Lot &l : lots) {
        m_lastDemandId = std::max(m_lastDemandId, l.idDemand);
        for (const CounterBid &c : l.counterBids)
            m_lastDemandId = std::max(m_lastDemandId, c.idDemand);
    }
    return ++m_lastDemandId;
}

void addBidWriteHandlers(std::map<QString, BidHandler> &h)
{
    const BidHandler correct = [](const SoapRequest &rq, Market &m) {
        const SoapNode *info = rq.param(QStringLiteral("v_DemandInfo"));
        Lot *lot = info ? lotOf(m, info->childInt(QStringLiteral("p_ID_Demand"))) : nullptr;
        if (!lot)
            return SoapReply::error(kNoBidCode, kNoBid);
        if (lot->idTrader != rq.headerInt(QStringLiteral("ID_Trader")))
            return SoapReply::error(kNotOwnCode, kNotOwn);
        // A lot is corrected in any trading period while it trades.
        if (outsideItsPeriod(m, 0))
            return closedPeriod();
        lot->idDemand = m.bids.newDemandId();
        lot->prCorrect = 1;
        applyCorrection(*lot, *info, m);
        if (const SoapNode *pay = rq.param(QStringLiteral("v_PaymentCondition")))
            lot->paymentTerms = termsOf(*pay);
        applyGoods(*lot, *info, true);
        admitTakenOver(*lot, m);
        return newIds(lot->idGood, lot->idDemand);
    };
    h[QStringLiteral("EditEngDemand")] = correct;
    h[QStringLiteral("EditEngCombinedDemand")] = correct;

    const BidHandler opposite = [](const SoapRequest &rq, Market &m) {
        const SoapNode *info = rq.param(QStringLiteral("v_DemandInfo"));
        Lot *lot = info ? lotOf(m, info->childInt(QStringLiteral("p_ID_Demand"))) : nullptr;
        if (!lot)
            return SoapReply::error(kNoBidCode, kNoBid);
        if (outsideItsPeriod(m, kBidsPeriodType))
            return closedPeriod();
        const int trader = rq.headerInt(QStringLiteral("ID_Trader"));
        if (lot->buyCount > 0 && lot->idTraderBuy != trader && info->childInt(QStringLiteral("p_Leading")) != 1)
            return SoapReply::error(kConfirmCode, kConfirm);
        lot->buyCount += 1;
        lot->idTraderBuy = trader;
        // The bidder's own VAT rate: the client sends it as the trader's.
        lot->leaderActValue = info->childText(QStringLiteral("p_ACT_Trader_Value"));
        lot->leaderAct = vatIdOf(m, lot->leaderActValue);
        applyGoods(*lot, *info, true);
        return newIds(lot->idGood, lot->idDemand);
    };
    h[QStringLiteral("AddOppositeDemand")] = opposite;
    h[QStringLiteral("AddOppositeCombDemand")] = opposite;

    const BidHandler alter = [](const SoapRequest &rq, Market &m) {
        const SoapNode *info = rq.param(QStringLiteral("v_DemandInfo"));
        Lot *lot = info ? lotOf(m, info->childInt(QStringLiteral("p_ID_Demand"))) : nullptr;
        if (!lot)
            return SoapReply::error(kNoBidCode, kNoBid);
        if (outsideItsPeriod(m, kBidsPeriodType))
            return closedPeriod();
        CounterBid c;
        c.idDemand = m.bids.newDemandId();
        c.idGood = c.idDemand + 100000;
        c.idTrader = rq.headerInt(QStringLiteral("ID_Trader"));
        // The queue lists a counter-bid's unit price: the first good's offer, as a lot's price is
        // its first good's (p_PRICE of the request is the whole cost with VAT).
        c.price = info->childDouble(QStringLiteral("p_PRICE"));
        if (const SoapNode *goods = info->child(QStringLiteral("p_Arr_TGoodInfo")); goods && !goods->children.empty())
            c.price = goods->children.front().childDouble(QStringLiteral("p_PRICE"), c.price);
        c.quantity = info->childDouble(QStringLiteral("p_LOT_VALUE"));
        c.actValue = info->childText(QStringLiteral("p_ACT_Trader_Value"));
        c.act = vatIdOf(m, c.actValue);
        if (lot->baseGood > 0) {
            // A combined lot: each good at the price and volume offered for it.
            const SoapNode *arr = info->child(QStringLiteral("p_Arr_TGoodInfo"));
            for (const LotGood &own : lot->goods) {
                LotGood g = own;
                if (arr)
                    for (const SoapNode &sent : arr->children)
                        if (sent.childInt(QStringLiteral("p_ID_GOOD")) == own.idGood) {
                            g.curPrice = sent.childDouble(QStringLiteral("p_PRICE"), g.curPrice);
                            g.quantity = sent.childDouble(QStringLiteral("p_LOT_VALUE"), g.quantity);
                        }
                c.goods.push_back(g);
            }
            c.quantity = 0;
            for (const LotGood &g : c.goods)
                c.quantity += g.quantity;
        }
        if (const SoapNode *pay = rq.param(QStringLiteral("v_PaymentCondition")))
            c.paymentTerms = termsOf(*pay);
        c.deliveryPeriod = info->childText(QStringLiteral("p_DELIVERY_PERIOD"));
        c.paymentCondition = info->childText(QStringLiteral("p_USL_OPL"));
        c.addInformation = info->childText(QStringLiteral("p_ADD_INFORMATION"));
        c.deliveryCondition = info->childText(QStringLiteral("p_DELIVERY_CONDITION"));
        c.idUslPost = info->childText(QStringLiteral("p_CUR_INCOTERM_DELIVERY"));
        lot->counterBids.push_back(c);
        lot->crossDemandCount = int(lot->counterBids.size());
        return newIds(c.idGood, c.idDemand);
    };
    h[QStringLiteral("AddAlterDemand")] = alter;
    h[QStringLiteral("AddAlterCombDemand")] = alter;

    h[QStringLiteral("DelAlterDemand")] = [](const SoapRequest &rq, Market &m) {
        const int id = rq.intParam(QStringLiteral("p_ID_Demand"));
        const int trader = rq.headerInt(QStringLiteral("ID_Trader"));
        for (Lot &l : m.bids.lots)
            for (auto it = l.counterBids.begin(); it != l.counterBids.end(); ++it)
                if (it->idDemand == id) {
                    if (it->idTrader != trader)
                        return SoapReply::error(kNotOwnCode, kNotOwn);
                    if (outsideItsPeriod(m, kBidsPeriodType))
                        return closedPeriod();
                    l.counterBids.erase(it);
                    l.crossDemandCount = int(l.counterBids.size());
                    return SoapReply::ok().setReturn(SoapValue(true));
                }
        return SoapReply::error(kNoBidCode, kNoBid);
    };
    h[QStringLiteral("SetObservedDemand")] = [](const SoapRequest &rq, Market &m) {
        Lot *lot = lotOf(m, rq.intParam(QStringLiteral("p_ID_Demand")));
        if (!lot)
            return SoapReply::error(kNoBidCode, kNoBid);
        lot->prObserved = rq.intParam(QStringLiteral("p_Add_Del_Sign")) == 1 ? 1 : 0;
        return SoapReply::ok().setReturn(SoapValue(true));
    };

    // A lot's analog goods (the lot's own good first), one row each: name, grade, marka, code,
    // size, sort, standard, packing, unit code, unit name. The counter-bid variants answer the
    // same list.
    const BidHandler analogs = [](const SoapRequest &rq, Market &m) {
        const Lot *lot = lotOf(m, rq.intParam(QStringLiteral("p_ID_Demand")));
        if (!lot)
            return SoapReply::error(kNoBidCode, kNoBid);
        QStringList rows;
        if (!lot->analogGoods.empty()) {
            rows << QStringList{lot->name,     lot->wood,     lot->marka,  lot->codeTnved, lot->size,
                                lot->sort,     lot->standart, lot->packet, lot->codeEdIzm, lot->edIzm}
                        .join(u'\t');
            for (const LotGood &g : lot->analogGoods)
                rows << QStringList{g.name, g.grade,       g.marka,     g.codeTnved,    g.origin,
                                    g.sort, g.description, lot->packet, lot->codeEdIzm, g.unit}
                            .join(u'\t');
        }
        return SoapReply::ok().set(kResponseParam, SoapValue(listText(m, rows)));
    };
    h[QStringLiteral("GetGoodsAnalogList")] = analogs;
    h[QStringLiteral("GetAnalogFieldsList")] = analogs;

    // The delivery conditions of a good: its lot's own first, then the other standard ones
    // (code and code).
    h[QStringLiteral("GetIncotermDeliveryLink")] = [](const SoapRequest &rq, Market &m) {
        const Lot *lot = m.bids.lotByGood(rq.intParam(QStringLiteral("p_ID_Good")));
        QStringList rows;
        if (lot) {
            rows << lot->idUslPost + u'\t' + lot->idUslPost;
            for (const QString &code : {QStringLiteral("EXW"), QStringLiteral("FCA"), QStringLiteral("CPT"), QStringLiteral("DAP")})
                if (code != lot->idUslPost)
                    rows << code + u'\t' + code;
        }
        return SoapReply::ok().set(kResponseParam, SoapValue(listText(m, rows)));
    };
}

} // namespace testexchange
