// The third period of the test exchange: the owner of a lot admits or rejects the counter-bids on
// it (each once; the queue shows the decision), a trader withdraws the own bid or counter-bid (all
// of them only while the third period trades), and the initial good of a bid (the analog goods and linked conditions are the bid writes' lookups).

#include "BidMarket.h"
#include "ExchangeMarket.h"
#include "ExchangeSoap.h"

namespace testexchange {

const QString kCounterBidPending = QStringLiteral("На рассмотрении");
const QString kCounterBidAdmitted = QStringLiteral("Допущена");
const QString kCounterBidRejected = QStringLiteral("Отклонена");

QString GoodVariant::toRow() const
{
    return QStringList{name, wood, marka, codeTnved, size, sort, standart, packet, edIzm, nameEdIzm}.join(u'\t');
}

namespace {

const QString kResponse = QStringLiteral("Response");
constexpr int kNoBidCode = 2;
const QString kNoBid = QStringLiteral("Заявка не найдена");
constexpr int kNotOwnCode = 3;
const QString kNotOwnLot = QStringLiteral("Лот принадлежит другому участнику");
const QString kNotOwnBid = QStringLiteral("Заявка принадлежит другому участнику");
constexpr int kDecidedCode = 4;
const QString kDecided = QStringLiteral("Встречная заявка уже рассмотрена");

QString joined(const QStringList &rows, bool endWithLineFeed)
{
    if (rows.isEmpty())
        return QString();
    return rows.join(u'\n') + (endWithLineFeed ? QStringLiteral("\n") : QString());
}

// The lot owner's decision on a counter-bid.
BidHandler decide(const QString &status)
{
    return [status](const SoapRequest &rq, Market &m) {
        const int id = rq.intParam(QStringLiteral("p_ID_Demand"));
        for (Lot &l : m.bids.lots)
            for (CounterBid &c : l.counterBids)
                if (c.idDemand == id) {
                    if (l.idTrader != rq.headerInt(QStringLiteral("ID_Trader")))
                        return SoapReply::error(kNotOwnCode, kNotOwnLot);
                    if (outsideItsPeriod(m, kCounterBidsPeriodType))
                        return SoapReply::error(kClosedPeriodCode, kClosedPeriod);
                    if (c.status != kCounterBidPending)
                        return SoapReply::error(kDecidedCode, kDecided);
                    c.status = status;
                    return SoapReply::ok().setReturn(SoapValue(true));
                }
        return SoapReply::error(kNoBidCode, kNoBid);
    };
}

// The lot of the bid a lookup names (by the bid, else by the good).
const Lot *lotOf(const Market &m, const SoapRequest &rq)
{
    if (const Lot *l = m.bids.lotByDemand(rq.intParam(QStringLiteral("p_ID_Demand"))))
        return l;
    return m.bids.lotByGood(rq.intParam(QStringLiteral("p_ID_Good")));
}

} // namespace

void addBidThirdHandlers(std::map<QString, BidHandler> &h)
{
    h[QStringLiteral("AcceptAlterDemand")] = decide(kCounterBidAdmitted);
    h[QStringLiteral("RejectAlterDemand")] = decide(kCounterBidRejected);

    h[QStringLiteral("WithdrawDemand")] = [](const SoapRequest &rq, Market &m) {
        const int id = rq.intParam(QStringLiteral("p_ID_Demand"));
        const int trader = rq.headerInt(QStringLiteral("ID_Trader"));
        auto &lots = m.bids.lots;
        for (auto lot = lots.begin(); lot != lots.end(); ++lot) {
            if (lot->idDemand == id) {
                if (lot->idTrader != trader)
                    return SoapReply::error(kNotOwnCode, kNotOwnBid);
                if (outsideItsPeriod(m, kCounterBidsPeriodType))
                    return SoapReply::error(kClosedPeriodCode, kClosedPeriod);
                lots.erase(lot);
                return SoapReply::ok().setReturn(SoapValue(true));
            }
            for (auto c = lot->counterBids.begin(); c != lot->counterBids.end(); ++c)
                if (c->idDemand == id) {
                    if (c->idTrader != trader)
                        return SoapReply::error(kNotOwnCode, kNotOwnBid);
                    if (outsideItsPeriod(m, kCounterBidsPeriodType))
                        return SoapReply::error(kClosedPeriodCode, kClosedPeriod);
                    lot->counterBids.erase(c);
                    lot->crossDemandCount = int(lot->counterBids.size());
                    return SoapReply::ok().setReturn(SoapValue(true));
                }
        }
        return SoapReply::error(kNoBidCode, kNoBid);
    };

    h[QStringLiteral("GetAnalogFieldsListOriginal")] = [](const SoapRequest &rq, Market &m) {
        const Lot *lot = lotOf(m, rq);
        if (!lot)
            return SoapReply::error(kNoBidCode, kNoBid);
        const QString rows = lot->originalGood ? joined({lot->originalGood->toRow()}, m.listsEndWithLineFeed) : QString();
        return SoapReply::ok().set(kResponse, rows).setReturn(SoapValue(true));
    };

}

} // namespace testexchange
