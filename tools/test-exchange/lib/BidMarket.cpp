/*
 * Builds the text lists and SOAP values the bid operations answer with, all from the lots and
 * counter-bids held in a BidMarket. LotAmounts sums a bid's goods into amount, VAT and cost,
 * rounded to cents. matching() filters and sorts a session's lots, and list() pages them into
 * tab-separated rows. demandInfo(), paymentCondition() and deliveryPeriod() fill class-registry
 * structures for one bid id, whether a lot's or a counter-bid's. standard() builds the fixed demo
 * market. addBidHandlers() wires each operation to these methods, reading its ids and filters from
 * the request.
 */
#include "BidMarket.h"

#include "ExchangeDefs.h"
#include "ExchangeMarket.h"
#include "ExchangeSoap.h"
#include "TestExchange.h"

#include <algorithm>
#include <cmath>

namespace testexchange {

namespace {

// The field separator of every row built here; rows themselves are separated by LF in joinRows.
const QString kTab = QStringLiteral("\t");

// Numbers as the server writes them into lists: decimal comma, no digit groups.
QString num(double v)
{
    // Always two decimals with a comma, e.g. 540 gives "540,00" and 1234.5 gives "1234,50";
    // QString::number never inserts group separators.
    return QString::number(v, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

// Up to 15 significant digits without trailing zeros, for volumes: 75 gives "75" and 62.5 gives
// "62,5".
QString numShort(double v)
{
    QString s = QString::number(v, 'g', 15);
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString integer(int v)
{
    return QString::number(v);
}

// A date-time of the exchange's clock as the lists write it.
QString listDateTime(const QDateTime &moment)
{
    return exchangeDateTime(moment).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// An empty row list yields an empty string whatever endWithLineFeed says, so an empty answer never
// consists of a lone LF.
QString joinRows(const QStringList &rows, bool endWithLineFeed)
{
    QString text = rows.join(QLatin1Char('\n'));
    if (endWithLineFeed && !rows.isEmpty())
        text += QLatin1Char('\n');
    return text;
}

// Rounds to cents, halves away from zero through std::round: 0.125 becomes 0.13 and 12.344 becomes
// 12.34.
double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

// A LIKE-style match: "%" stands for any run of characters and "_" for exactly one, compared after
// case folding. An empty pattern matches only empty text, so a filter meant to let every lot
// through has to be "%".
bool likeMatch(const QString &pattern, const QString &text)
{
    // Classic two-pointer wildcard match with backtracking to the last "%".
    const QString p = pattern.toCaseFolded();
    const QString t = text.toCaseFolded();
    // star is the pattern position of the last "%" seen (-1 for none); mark is the text position
    // up to which that "%" currently absorbs characters.
    qsizetype pi = 0, ti = 0, star = -1, mark = 0;
    while (ti < t.size()) {
        // A literal or "_" consumes one character on each side.
        if (pi < p.size() && (p[pi] == u'_' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == u'%') {
            // A "%" first tries to match nothing; the pattern goes on after it while the text
            // stays put.
            star = pi++;
            mark = ti;
        } else if (star >= 0) {
            // After a mismatch, the last "%" swallows one more text character and the rest of the
            // pattern is retried from there. For "%а" against "ба": "а" fails on "б", the star
            // takes "б", then "а" matches.
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // Trailing "%" signs match the empty remainder of the text.
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

// Clients read these rows by position, so blank fields keep the later ones in place across the 27
// fields. Start price fills fields 3 and 4, unit field 11, quantity 18, name 19, currency 21,
// origin 25 and destination 26.
QString LotGood::toRow() const
{
    QStringList f;
    f << integer(idGood) << integer(addGood) << codeTnved << num(startPrice) << num(startPrice) << num(curPrice)
      << num(priceStep) << sort << description << grade << marka;
    f << unit << QString() << QString() << QString() << QString() << QString() << QString(); // 11..17
    f << numShort(quantity) << name << QString() << currency << QString() << QString() << QString() << origin
      << destination;
    return f.join(kTab);
}

// A combined lot (baseGood > 0) is named as it stands. A single-good lot joins name, grade, mark
// and size with spaces, e.g. "Пшеница твёрдая 2 класс ГОСТ 9353-2016 урожай 2025 г.".
QString Lot::goodsName() const
{
    if (baseGood > 0)
        return name;
    return name + u' ' + wood + u' ' + marka + u' ' + size;
}

// Once a leading bid has set its VAT text, the lot shows that rate instead of its own.
QString Lot::currentVatText() const
{
    return leaderActValue.isEmpty() ? actValue : leaderActValue;
}

// Keyed on the same leaderActValue test as the text, so the VAT id and VAT text always come from
// the same side.
int Lot::currentVatId() const
{
    return leaderActValue.isEmpty() ? act : leaderAct;
}

// A single-good lot is reduced to exactly one good carrying the lot's current price and volume. A
// default good is made if none is stored, and extra goods are dropped. Combined lots return their
// goods unchanged.
std::vector<LotGood> Lot::currentGoods() const
{
    std::vector<LotGood> out = goods;
    if (baseGood <= 0) {
        if (out.empty())
            out.emplace_back();
        out.resize(1);
        out.front().curPrice = price;
        out.front().quantity = lotValue;
    }
    return out;
}

// The VAT text is parsed with a comma accepted as the decimal mark ("20" or "10,5"). Text that
// does not parse, such as "-" or an empty string, leaves hasVat false and counts at rate 0.
// Example: one good at 545 for 50 units with "20" gives amount 27250, VAT 5450 and cost 32700.
LotAmounts LotAmounts::of(const std::vector<LotGood> &goods, const QString &vatText, double volume)
{
    LotAmounts a;
    bool ok = false;
    const double rate = QString(vatText).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    a.hasVat = ok;
    for (const LotGood &g : goods) {
        // Each good is rounded on its own before summing, so the totals equal the sum of per-good
        // cents and then get rounded once more.
        const double base = round2(g.curPrice * g.quantity);
        a.amount += base;
        a.vat += round2(base * (ok ? rate : 0) / 100.0);
        a.cost += round2(base + base * (ok ? rate : 0) / 100.0);
    }
    a.amount = round2(a.amount);
    a.vat = round2(a.vat);
    a.cost = round2(a.cost);
    // One good: its own price. Several goods: amount over volume, e.g. 60150 over 100 gives 601.5.
    // A volume of zero or less gives 0, which avoids dividing by zero.
    a.unitPrice = goods.size() == 1 ? goods.front().curPrice : volume > 0 ? round2(a.amount / volume) : 0;
    return a;
}

// Scales every money field by one factor and rounds each to cents; hasVat stays as it was. For
// example, 32700 at factor 1.0/3.2 becomes 10218.75.
LotAmounts LotAmounts::converted(double rate) const
{
    LotAmounts a = *this;
    for (double *v : {&a.amount, &a.vat, &a.cost, &a.unitPrice})
        *v = round2(*v * rate);
    return a;
}

// There are three cases. A combined lot whose counter-bid lists goods keeps them as listed. A
// single-good lot puts the counter-bid's price and volume on the first of its own or the lot's
// goods. A combined lot without own goods offers the lot's goods at the counter-bid's price, with
// volumes scaled to its quantity.
std::vector<LotGood> CounterBid::offeredGoods(const Lot &lot) const
{
    const bool single = lot.baseGood <= 0;
    if (!single && !goods.empty())
        return goods;
    std::vector<LotGood> out = goods.empty() ? lot.goods : goods;
    if (single) {
        if (!out.empty()) {
            out.front().curPrice = price;
            out.front().quantity = quantity;
        }
        return out;
    }
    // A combined lot's goods at the counter-bid's price, each with its share of the volume.
    const double share = lot.lotValue > 0 ? quantity / lot.lotValue : 1.0;
    double left = quantity;
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k].curPrice = price;
        // Every good but the last is scaled and rounded, and the last takes what is left, so the
        // volumes sum exactly to the counter-bid's quantity. For example, goods of 40 and 60 with
        // a quantity of 90 become 36 and 54.
        out[k].quantity = k + 1 < out.size() ? round2(out[k].quantity * share) : round2(left);
        left -= out[k].quantity;
    }
    return out;
}

LotAmounts CounterBid::amounts(const Lot &lot) const
{
    // The counter-bid's quantity is the volume here, so the unit price of several goods is the
    // amount per offered unit.
    return LotAmounts::of(offeredGoods(lot), vatText(lot), quantity);
}

// Each of these falls back to the lot's value when the counter-bid leaves its own empty. The VAT
// id follows the VAT text's emptiness, so a counter-bid's act is used only when it also names its
// rate.
QString CounterBid::vatText(const Lot &lot) const
{
    return actValue.isEmpty() ? lot.actValue : actValue;
}

int CounterBid::vatId(const Lot &lot) const
{
    return actValue.isEmpty() ? lot.act : act;
}

QString CounterBid::deliveryConditionOn(const Lot &lot) const
{
    return deliveryCondition.isEmpty() ? lot.deliveryCondition : deliveryCondition;
}

QString CounterBid::idUslPostOn(const Lot &lot) const
{
    return idUslPost.isEmpty() ? lot.idUslPost : idUslPost;
}

QString CounterBid::toRow(const Lot &lot, int position, int count) const
{
    Q_UNUSED(position);
    // A counter-bid on a single good that offers a good of its own (an analog) names that good.
    const bool ownGood = lot.baseGood == 0 && goods.size() == 1;
    const QString &sortText = ownGood ? goods.front().sort : lot.sort;
    const QString &grade = ownGood ? goods.front().grade : lot.wood;
    const QString &name = ownGood ? goods.front().name : lot.name;
    // The counter-bid's cost with its VAT, as a bid's details give a lot's cost (its goods at the
    // offered prices and volumes); the amount without VAT further on.
    const LotAmounts money = amounts(lot);
    QStringList f;
    // Thirty-one positional fields: cost with VAT in field 4, volume in 17, VAT id 27, VAT text 29
    // and the amount without VAT 30. They are then padded with blanks to 37 so the count lands in
    // field 37 and the status in field 42.
    f << integer(idGood) << QStringLiteral("0") << lot.codeTnved << QString() << num(money.cost) << num(lot.priceStep)
      << sortText << lot.size << grade << lot.marka << deliveryConditionOn(lot) << deliveryPeriod
      << paymentCondition << addInformation << integer(lot.baseGood) << QString() << idUslPostOn(lot)
      << numShort(quantity) << name << lot.edIzm << lot.valuta << integer(idDemand) << integer(idTrader)
      << QString() << lot.location << QString() << lot.standart << integer(vatId(lot)) << QString() << vatText(lot)
      << num(money.amount); // the amount without VAT
    while (f.size() < 37)
        f << QString();
    f << integer(count) << lot.packet << lot.codeEdIzm << QString() << QString() << status;
    return f.join(kTab);
}

// Linear search for the first lot with this id. The pointers returned by the lookups point into
// lots and stay valid only while that vector is not changed.
const Lot *BidMarket::lotByDemand(int idDemand) const
{
    for (const Lot &l : lots)
        if (l.idDemand == idDemand)
            return &l;
    return nullptr;
}

const Lot *BidMarket::lotByGood(int idGood) const
{
    for (const Lot &l : lots)
        if (l.idGood == idGood)
            return &l;
    return nullptr;
}

// Searches every lot's counter-bids in order; when lot is given, it receives the lot that holds
// the match.
const CounterBid *BidMarket::counterBid(int idDemand, const Lot **lot) const
{
    for (const Lot &l : lots)
        for (const CounterBid &c : l.counterBids)
            if (c.idDemand == idDemand) {
                if (lot)
                    *lot = &l;
                return &c;
            }
    return nullptr;
}

// With no display currency, a price filter compares unit prices in each lot's own currency.
std::vector<const Lot *> BidMarket::matching(const BidQuery &q) const
{
    return matching(q, QString());
}

// Converts through BYN: the lot's rate divided by the display currency's rate, with 1.0 for any
// currency missing from ratesToByn. For example, RUB at 0.035 shown in USD at 3.2 scales by
// 0.0109375.
LotAmounts BidMarket::listAmounts(const Lot &l, const QString &displayName) const
{
    const LotAmounts own = LotAmounts::of(l.currentGoods(), l.currentVatText(), l.lotValue);
    if (displayName.isEmpty() || displayName == l.valuta)
        return own;
    const double from = ratesToByn.count(l.valuta) ? ratesToByn.at(l.valuta) : 1.0;
    const double to = ratesToByn.count(displayName) ? ratesToByn.at(displayName) : 1.0;
    return own.converted(from / to);
}

std::vector<const Lot *> BidMarket::matching(const BidQuery &q, const QString &displayName) const
{
    // v_Flt holds two filters: the units digit selects state-funded lots (4) or observed lots (5),
    // and the tens digit 2 keeps analog lots only. So 24 keeps analog lots with state funds, and 0
    // filters nothing.
    const int display = q.flt % 10;
    const int analogFilter = q.flt / 10;
    std::vector<const Lot *> out;
    for (const Lot &l : lots) {
        if (l.idSession != q.idSession)
            continue;
        // A nonzero own-trader filter keeps lots the trader owns, leads, or has a counter-bid on.
        if (q.ownTrader != 0) {
            const bool own = l.idTrader == q.ownTrader || l.idTraderBuy == q.ownTrader
                || std::any_of(l.counterBids.begin(), l.counterBids.end(),
                               [&](const CounterBid &c) { return c.idTrader == q.ownTrader; });
            if (!own)
                continue;
        }
        if (display == 4 && l.stateFunds == 0)
            continue;
        if (display == 5 && l.prObserved == 0)
            continue;
        if (analogFilter == 2 && !l.analog)
            continue;
        // Zero in any numeric filter switches that filter off; volumes and prices match within
        // 1e-9.
        if (q.numLot != 0 && l.numLot != q.numLot)
            continue;
        if (q.lotValue != 0 && std::abs(l.lotValue - q.lotValue) > 1e-9)
            continue;
        // The price asked for is the one the list shows: without VAT, in the display currency.
        if (q.price != 0 && std::abs(listAmounts(l, displayName).unitPrice - q.price) > 1e-9)
            continue;
        // A combined lot is matched on an empty sort, so any sort pattern other than "%" or ""
        // leaves combined lots out.
        if (!likeMatch(q.nameGood, l.name) || !likeMatch(q.sort, l.baseGood > 0 ? QString() : l.sort)
            || !likeMatch(q.deliveryCondition, l.deliveryCondition) || !likeMatch(q.unit, l.edIzm)
            || !likeMatch(q.currency, l.valuta))
            continue;
        out.push_back(&l);
    }
    // Sort orders: 1 by name, 2 by sort, 3 by the listed unit price, 4 by volume; other values
    // order by lot number alone. Ties always fall back to the lot number.
    const auto key = [&](const Lot *a, const Lot *b) {
        switch (q.orderBy) {
        case 1:
            if (a->name != b->name)
                return a->name < b->name;
            break;
        case 2:
            if (a->sort != b->sort)
                return a->sort < b->sort;
            break;
        case 3: {
            const double pa = listAmounts(*a, displayName).unitPrice, pb = listAmounts(*b, displayName).unitPrice;
            if (pa != pb)
                return pa < pb;
            break;
        }
        case 4:
            if (a->lotValue != b->lotValue)
                return a->lotValue < b->lotValue;
            break;
        default:
            break;
        }
        return a->numLot < b->numLot;
    };
    // A stable sort keeps lots with equal keys and equal lot numbers in their stored order.
    std::stable_sort(out.begin(), out.end(), key);
    return out;
}

QString BidMarket::list(const BidQuery &q, const PeriodState &period, const QDateTime &now,
                        const std::map<QString, QString> &currencyNames, bool endWithLineFeed) const
{
    // The display currency: each bid's own for "000" or a code the exchange does not know.
    QString displayName;
    if (q.codeValOut != QLatin1String("000"))
        if (const auto it = currencyNames.find(q.codeValOut); it != currencyNames.end())
            displayName = it->second;

    const std::vector<const Lot *> all = matching(q, displayName);
    if (q.frame < 1 || q.size < 1)
        return QString();
    // Frames count from 1. With 26 lots and 10 per frame, frame 3 starts at index 20 and ends at
    // 26, giving 6 rows, while frame 4 is empty.
    const qsizetype first = qsizetype(q.frame - 1) * q.size;
    if (first >= qsizetype(all.size()))
        return QString();
    const qsizetype last = std::min<qsizetype>(all.size(), first + q.size);

    QStringList rows;
    for (qsizetype i = first; i < last; ++i) {
        const Lot &l = *all[std::size_t(i)];
        QString datePost, dateRas;
        // Post and pause times are shown only in period states 2 and 3, for lots with a post
        // offset of zero or more, and only when the period has a start time.
        const bool running = period.idState == 2 || period.idState == 3;
        if (running && l.postOffsetSeconds >= 0 && period.timeBegin.isValid()) {
            const QDateTime posted = period.timeBegin.addSecs(l.postOffsetSeconds);
            // In state 2 a lot counts as posted only if its time does not pass the pause, when one
            // is set; otherwise up to now. For example, a start of 10:00:00 with offset 45 s shows
            // "10:00:45" once the clock passes it.
            const QDateTime until = period.idState == 2 && period.timePause.isValid() ? period.timePause : now;
            if (posted <= until) {
                datePost = listDateTime(posted);
                if (period.idState == 2)
                    dateRas = listDateTime(period.timePause);
            }
        }
        // The currency column names the display currency when one applies, so it agrees with the
        // converted amounts beside it.
        const QString valuta = displayName.isEmpty() ? l.valuta : displayName;
        // The lot's price is its current cost with VAT (field 24), beside its VAT (25) and its
        // price per unit without VAT (26), each as its details sum them up: the leading bid's
        // once there is one, at that bid's VAT rate.
        const LotAmounts money = listAmounts(l, displayName);
        QStringList f;
        // Field 21 is the number of counter-bids, field 22 the list time, and field 27 the number
        // of matching lots across all frames, not the rows on this page. Field 25 reads "-" when
        // the VAT text does not parse.
        f << integer(l.idGood) << integer(l.idDemand) << integer(l.idStatus) << datePost << dateRas
          << integer(l.numLot) << l.name << l.size << l.wood << l.marka << l.sort << integer(l.prCorrect)
          << integer(l.baseGood) << l.deliveryCondition << numShort(l.lotValue) << integer(l.idTrader) << valuta
          << l.edIzm << integer(l.crossDemandCount) << integer(l.buyCount) << integer(l.idTraderBuy)
          << integer(int(l.counterBids.size())) << listDateTime(now) << l.idUslPost << num(money.cost)
          << (money.hasVat ? num(money.vat) : QStringLiteral("-")) << num(money.unitPrice) << integer(int(all.size()))
          << integer(l.idClient) << l.codeTnved << l.location << l.standart << l.prAnalog
          << integer(l.isGroupAnalogues) << integer(l.prObserved) << l.packet << integer(l.flagged)
          << integer(l.destinationVis);
        rows << f.join(kTab);
    }
    return joinRows(rows, endWithLineFeed);
}

std::optional<SoapValue> BidMarket::demandInfo(const ClassRegistry &classes, int idDemand, bool analog) const
{
    // The id may name a lot or a counter-bid. Lots are searched first, and the counter-bid search
    // also yields the lot that holds it. An id found in neither gives no value at all.
    const Lot *lot = lotByDemand(idDemand);
    const CounterBid *cb = nullptr;
    if (!lot)
        cb = counterBid(idDemand, &lot);
    if (!lot)
        return std::nullopt;
    // Starts from the class's default field values, so fields not set below keep them.
    SoapValue v = SoapValue::defaults(classes, QStringLiteral("TDemandInfo"));
    const bool single = lot->baseGood == 0;
    // A counter-bid that offers a good of its own (an analog) describes that good.
    const bool counterOwnGood = cb && single && !cb->goods.empty();
    // Forcing analog on also marks the bid as not original further down.
    if (counterOwnGood)
        analog = true;
    // A counter-bid's own goods come first. Otherwise analog goods are used when asked for and
    // present, and the lot's own goods in every other case.
    const std::vector<LotGood> &goods = counterOwnGood                             ? cb->goods
                                        : analog && !lot->analogGoods.empty() ? lot->analogGoods
                                                                               : lot->goods;
    v.set(QStringLiteral("p_ID_Demand"), cb ? cb->idDemand : lot->idDemand);
    v.set(QStringLiteral("p_ID_GOOD"), cb ? cb->idGood : lot->idGood);
    // A counter-bid stands on the other side of its lot, so 1 becomes 2 and 2 becomes 1.
    v.set(QStringLiteral("p_ID_Naprav"), cb ? 3 - lot->naprav : lot->naprav);
    v.set(QStringLiteral("p_BASE_GOOD"), lot->baseGood);
    v.set(QStringLiteral("p_ID_CLIENT"), lot->idClient);
    v.set(QStringLiteral("p_NUM_LOT"), lot->numLot);
    v.set(QStringLiteral("p_START_PRICE"), lot->startPrice);
    // The bid's cost with VAT: a counter-bid's goods at its prices and volumes; a lot's goods at
    // their current prices (the leading bid's once there is one, at its VAT rate), as the list
    // gives it.
    const double cost = cb ? cb->amounts(*lot).cost
                           : LotAmounts::of(lot->currentGoods(), lot->currentVatText(), lot->lotValue).cost;
    // Price and current price both carry the cost with VAT, so they equal the list's field 24 for
    // the same lot.
    v.set(QStringLiteral("p_PRICE"), cost);
    v.set(QStringLiteral("p_CUR_PRICE"), cost);
    v.set(QStringLiteral("p_PRICE_STEP"), lot->priceStep);
    v.set(QStringLiteral("p_LOT_VALUE"), cb ? cb->quantity : lot->lotValue);
    v.set(QStringLiteral("p_CODE_TNVED"), lot->codeTnved);
    v.set(QStringLiteral("p_SORT"), single && analog && !goods.empty() ? goods.front().sort : lot->sort);
    v.set(QStringLiteral("p_SIZE_GOOD"), lot->size);
    v.set(QStringLiteral("p_MARKA"), lot->marka);
    v.set(QStringLiteral("p_WOOD"), counterOwnGood ? goods.front().grade : lot->wood);
    v.set(QStringLiteral("p_Location"), lot->location);
    v.set(QStringLiteral("p_DELIVERY_CONDITION"), cb ? cb->deliveryConditionOn(*lot) : lot->deliveryCondition);
    v.set(QStringLiteral("p_DELIVERY_PERIOD"), cb ? cb->deliveryPeriod : lot->deliveryPeriod);
    v.set(QStringLiteral("p_USL_OPL"), cb ? cb->paymentCondition : lot->paymentCondition);
    v.set(QStringLiteral("p_ADD_INFORMATION"), cb ? cb->addInformation : lot->addInformation);
    v.set(QStringLiteral("p_NAME_GOOD"), single && analog && !goods.empty() ? goods.front().name : lot->name);
    v.set(QStringLiteral("p_NAME_SH"), lot->edIzm);
    v.set(QStringLiteral("p_ED_IZM"), lot->codeEdIzm);
    v.set(QStringLiteral("p_NAME_ENG"), lot->valuta);
    v.set(QStringLiteral("p_RegNumClient"), lot->regNumClient);
    v.set(QStringLiteral("p_CUR_INCOTERM_DELIVERY"), cb ? cb->idUslPostOn(*lot) : lot->idUslPost);
    v.set(QStringLiteral("p_STANDART"), lot->standart);
    v.set(QStringLiteral("p_ID_Fund"), lot->idFund);
    v.set(QStringLiteral("p_CODE_VAL"), lot->codeVal);
    // A counter-bid's VAT comes from itself or its lot; a lot's comes from the leading bid once
    // there is one.
    v.set(QStringLiteral("p_ACT"), cb ? cb->vatId(*lot) : lot->currentVatId());
    v.set(QStringLiteral("p_ACT_Value"), cb ? cb->vatText(*lot) : lot->currentVatText());
    // These trader-side and branch fields are fixed values, the same for every bid.
    v.set(QStringLiteral("p_ACT_Trader"), 2);
    v.set(QStringLiteral("p_ACT_Trader_Value"), QStringLiteral("10"));
    v.set(QStringLiteral("p_ID_FIRM_BRANCH_SALER"), 11);
    v.set(QStringLiteral("p_ID_FIRM_BRANCH_BUYER"), 21);
    v.set(QStringLiteral("p_ID_CLIENT_BUYER"), QStringLiteral("290123456"));
    v.set(QStringLiteral("p_PACKET"), lot->packet);
    v.set(QStringLiteral("p_Is_Original"), analog ? 0 : 1);
    // First-rate while nobody has bought yet; from the first buy on, the leader's good name is
    // filled in.
    v.set(QStringLiteral("p_Is_First_Rate"), lot->buyCount == 0 ? 1 : 0);
    v.set(QStringLiteral("p_NAME_GOOD_LEADER"), lot->buyCount > 0 ? lot->name : QString());
    return v;
}

// Fields at -1 are unused. The whole sum (100) is deferred for the given number of days, counted
// from the given moment code.
PaymentTerms PaymentTerms::deferral(int days, int moment)
{
    PaymentTerms t;
    t.prepayment = -1;
    t.prepaymentTerm = -1;
    t.prepaymentMoment = -1;
    t.prepaymentDay = -1;
    t.deferred = 100;
    t.deferredTerm = days;
    t.deferredMoment = moment;
    t.deferredDay = -1;
    return t;
}

// Unlike demandInfo, an unknown id still answers, with the class defaults. The counter-bid search
// runs only when no lot has this id.
SoapValue BidMarket::paymentCondition(const ClassRegistry &classes, int idDemand) const
{
    SoapValue v = SoapValue::defaults(classes, QStringLiteral("TPaymentCondition"));
    const Lot *lot = lotByDemand(idDemand);
    const CounterBid *cb = lot ? nullptr : counterBid(idDemand, &lot);
    if (!lot)
        return v;
    // A counter-bid's own payment terms apply, and the lot's terms only for lot ids. The second
    // deferral and both dates are always -1.
    const PaymentTerms &t = cb ? cb->paymentTerms : lot->paymentTerms;
    v.set(QStringLiteral("p_ID_GOOD"), cb ? cb->idGood : lot->idGood);
    v.set(QStringLiteral("p_DELIVERIES"), t.deliveries);
    v.set(QStringLiteral("p_PREPAYMENT"), t.prepayment);
    v.set(QStringLiteral("p_PREPAYMENT_TERM"), t.prepaymentTerm);
    v.set(QStringLiteral("p_PREPAYMENT_MOMENT"), t.prepaymentMoment);
    v.set(QStringLiteral("p_PREPAYMENT_DAY"), t.prepaymentDay);
    v.set(QStringLiteral("p_DEFERRED_1"), t.deferred);
    v.set(QStringLiteral("p_DEFERRED_TERM_1"), t.deferredTerm);
    v.set(QStringLiteral("p_DEFERRED_2"), -1);
    v.set(QStringLiteral("p_DEFERRED_TERM_2"), -1);
    v.set(QStringLiteral("p_DEFERRED_MOMENT"), t.deferredMoment);
    v.set(QStringLiteral("p_DEFERRED_DAY"), t.deferredDay);
    v.set(QStringLiteral("p_PREPAYMENT_DATE"), -1.0);
    v.set(QStringLiteral("p_DEFERRED_DATE"), -1.0);
    v.set(QStringLiteral("p_ID_APPLICATION"), 6);
    v.set(QStringLiteral("p_P_C_TEXT"), cb ? cb->paymentCondition : lot->paymentCondition);
    return v;
}

SoapValue BidMarket::deliveryPeriod(const ClassRegistry &classes, int idDemand) const
{
    SoapValue v = SoapValue::defaults(classes, QStringLiteral("TDeliveryPeriod"));
    const Lot *lot = lotByDemand(idDemand);
    const CounterBid *cb = lot ? nullptr : counterBid(idDemand, &lot);
    if (!lot)
        return v;
    // The term status tells the two apart: 3 for a counter-bid, 2 for a lot.
    v.set(QStringLiteral("p_STAT_TERM"), cb ? 3 : 2);
    v.set(QStringLiteral("p_DELIVERY_METHOD"), 1);
    v.set(QStringLiteral("p_DELIVERY_DATE_BEGIN"), -1.0);
    v.set(QStringLiteral("p_DELIVERY_DATE_END"), -1.0);
    v.set(QStringLiteral("p_D_P_TEXT"), cb ? cb->deliveryPeriod : lot->deliveryPeriod);
    return v;
}

// The good id is looked up first among lots, then among counter-bids. A counter-bid's rows come
// from offeredGoods, so a combined lot's goods show at its price and share of the volume. A lot
// with no goods gives an empty string, while an unknown id gives no value.
std::optional<QString> BidMarket::combinedGoods(int idGood, bool analog, bool endWithLineFeed) const
{
    QStringList rows;
    if (const Lot *lot = lotByGood(idGood)) {
        for (const LotGood &g : analog && !lot->analogGoods.empty() ? lot->analogGoods : lot->goods)
            rows << g.toRow();
        return joinRows(rows, endWithLineFeed);
    }
    for (const Lot &l : lots)
        for (const CounterBid &c : l.counterBids) {
            if (c.idGood != idGood)
                continue;
            for (const LotGood &g : c.offeredGoods(l))
                rows << g.toRow();
            return joinRows(rows, endWithLineFeed);
        }
    return std::nullopt;
}

// Only a lot's good id opens its queue. A lot without counter-bids gives an empty string, while an
// unknown id gives no value.
std::optional<QString> BidMarket::counterBidList(int idGood, bool endWithLineFeed) const
{
    const Lot *lot = lotByGood(idGood);
    if (!lot)
        return std::nullopt;
    QStringList rows;
    const int count = int(lot->counterBids.size());
    for (int i = 0; i < count; ++i)
        rows << lot->counterBids[std::size_t(i)].toRow(*lot, i + 1, count);
    return joinRows(rows, endWithLineFeed);
}

// One "code<TAB>name" row per offered currency, in the container's order.
QString BidMarket::currencyOffer(bool endWithLineFeed) const
{
    QStringList rows;
    for (const auto &[code, name] : offerCurrencies)
        rows << code + kTab + name;
    return joinRows(rows, endWithLineFeed);
}

// Session 1051 holds 26 lots cycling through six grains, three sellers, four places and three
// conditions. For example, lot 2 is 4 класс wheat at 510 for 75 units, sold by 2002. The first 14
// lots post at 5, 25, … 265 seconds into a period, and the rest never show a post time. Session
// 1053 holds three corn lots.
BidMarket BidMarket::standard()
{
    BidMarket b;
    b.offerCurrencies = {{QStringLiteral("933"), QStringLiteral("BYN")}, {QStringLiteral("643"), QStringLiteral("RUB")},
                         {QStringLiteral("840"), QStringLiteral("USD")}};
    b.ratesToByn = {{QStringLiteral("BYN"), 1.0}, {QStringLiteral("RUB"), 0.035}, {QStringLiteral("USD"), 3.2},
                    {QStringLiteral("EUR"), 3.5}};

    struct Grain
    {
        const char *name, *grade, *marka, *sort, *tnved;
        double price;
    };
    // Name, grade, mark, sort, TN VED code and start price of each grain; lot i takes grain i % 6.
    const Grain grains[] = {
        {"Пшеница продовольственная", "3 класс", "ГОСТ 9353-2016", "Мягкая", "1001990000", 540},
        {"Пшеница продовольственная", "4 класс", "ГОСТ 9353-2016", "Мягкая", "1001990000", 505},
        {"Пшеница твёрдая", "2 класс", "ГОСТ 9353-2016", "Твёрдая", "1001190000", 610},
        {"Рожь продовольственная", "2 класс", "ГОСТ 16990-2017", "Озимая", "1002900000", 430},
        {"Тритикале", "1 класс", "ГОСТ 34023-2016", "Фуражная", "1008600000", 395},
        {"Ячмень пивоваренный", "1 класс", "ГОСТ 5060-2021", "Двурядный", "1003900000", 470},
    };
    const char *const places[] = {"Минская обл., г. Борисов, элеватор ОАО «Борисовский КХП»",
                                  "Гомельская обл., г. Мозырь, склад напольного хранения зерна",
                                  "Брестская обл., г. Барановичи, элеватор ст. Барановичи-Полесские",
                                  "Гродненская обл., г. Лида, элеватор"};
    const char *const conditions[] = {"франко-вагон ст. отправления", "франко-элеватор продавца",
                                      "франко-склад покупателя"};
    const char *const incoterms[] = {"FCA", "EXW", "DAP"};
    const int sellers[] = {2001, 2002, 2003};
    const char *const sellerClients[] = {"190512345", "590876543", "700234567"};

    // Counter-bid ids are handed out in lot order. The six lots with i % 4 == 3 take three each,
    // which uses 9001–9018 and 8001–8018.
    int nextCounter = 9001;
    int nextCounterGood = 8001;
    for (int i = 0; i < 26; ++i) {
        const Grain &g = grains[i % 6];
        Lot l;
        l.idSession = 1051;
        l.numLot = i + 1;
        l.idDemand = 5001 + i;
        l.idGood = 3001 + i;
        l.naprav = 1; // a purchase: the bidders sell to the lot's owner
        l.idTrader = sellers[i % 3];
        l.idClient = 100 + i % 3;
        l.regNumClient = QString::fromUtf8(sellerClients[i % 3]);
        l.idStatus = 1;
        l.location = QString::fromUtf8(places[i % 4]);
        l.deliveryCondition = QString::fromUtf8(conditions[i % 3]);
        l.idUslPost = QString::fromUtf8(incoterms[i % 3]);
        l.deliveryPeriod = QStringLiteral("в течение 30 календарных дней с даты заключения договора");
        l.paymentCondition = QStringLiteral("100% предоплата на весь объём в течение 5 банковских дней");
        l.standart = QString::fromUtf8(g.marka);
        l.packet = QStringLiteral("насыпью");
        l.codeTnved = QString::fromUtf8(g.tnved);
        // The volume cycles 50, 75, 100, 125, 150, and the price rises by 5 over the start price
        // in steps of four lots.
        l.lotValue = 50 + 25 * (i % 5);
        l.startPrice = g.price;
        l.price = g.price + 5 * (i % 4);
        l.priceStep = 0.5;
        l.isGroupAnalogues = 1;
        // State-funded lots are 1, 6, 11, 16, 21 and 26, so display filter 4 has six lots to show
        // in this session.
        l.stateFunds = i % 5 == 0 ? 1 : 0;
        l.idFund = l.stateFunds ? 3 : 2; // state support for those lots, a bank's credit for the rest
        // Observed lots (display filter 5) are 3, 9, 15 and 21; flagged lots are 4, 11, 18 and 25.
        l.prObserved = i % 6 == 2 ? 1 : 0;
        l.flagged = i % 7 == 3 ? 1 : 0;
        // Staggered post times in the first minutes of a period: countdowns start one by one.
        l.postOffsetSeconds = i < 14 ? 5 + 20 * i : -1;
        // These are lots 5, 12, 16 and 20.
        if (i == 4 || i == 11 || i == 15 || i == 19) {
            // A combined lot of two or three goods (lot 16 the owner 2001's).
            l.baseGood = 1;
            l.name = QStringLiteral("Сборный лот продовольственного зерна");
            l.sort = QStringLiteral("Сборный");
            // Lot 12 gets three goods, and the other combined lots get two.
            const int parts = i == 11 ? 3 : 2;
            double total = 0;
            for (int k = 0; k < parts; ++k) {
                const Grain &pg = grains[(i + k) % 6];
                LotGood good;
                // Each part's id is derived from the lot index, e.g. 3611, 3612 and 3613 for lot
                // 12, away from the lots' 3001–3026.
                good.idGood = 3501 + i * 10 + k;
                good.codeTnved = QString::fromUtf8(pg.tnved);
                good.startPrice = pg.price;
                good.curPrice = pg.price + 5 * k;
                good.sort = QString::fromUtf8(pg.sort);
                good.description = QString::fromUtf8(pg.marka);
                good.grade = QString::fromUtf8(pg.grade);
                good.marka = QString::fromUtf8(pg.marka);
                // Part volumes are 40, 60 and 80, so the lot's volume becomes 100, or 180 for lot
                // 12.
                good.quantity = 40 + 20 * k;
                good.name = QString::fromUtf8(pg.name);
                good.origin = QStringLiteral("урожай 2025 г.");
                good.destination = l.location;
                total += good.quantity;
                l.goods.push_back(good);
            }
            l.lotValue = total;
        } else {
            l.name = QString::fromUtf8(g.name);
            l.wood = QString::fromUtf8(g.grade);
            l.marka = QString::fromUtf8(g.marka);
            l.size = QStringLiteral("урожай 2025 г.");
            l.sort = QString::fromUtf8(g.sort);
            LotGood good;
            good.idGood = l.idGood;
            good.codeTnved = l.codeTnved;
            good.startPrice = l.startPrice;
            good.curPrice = l.price;
            good.sort = l.sort;
            good.description = l.standart;
            good.grade = l.wood;
            good.marka = l.marka;
            good.quantity = l.lotValue;
            good.name = l.name;
            good.origin = l.size;
            good.destination = l.location;
            l.goods.push_back(good);
            // The lot's description as first posted, held apart from fields that later corrections
            // change.
            l.originalGood = GoodVariant{l.name, l.wood, l.marka, l.codeTnved, l.size, l.sort, l.standart,
                                         l.packet, l.codeEdIzm, l.edIzm};
            // This covers lots 1, 7, 13, 19 and 25; lots 5 and 12 would also qualify but are
            // combined.
            if (i % 6 == 0) {
                // Analog goods a buyer may bid for instead.
                l.analog = true;
                l.prAnalog = QStringLiteral("1");
                LotGood alt = good;
                // The analog gets its own good id (original plus 400) and a price 20 below the
                // lot's.
                alt.idGood = l.idGood + 400;
                alt.name = QStringLiteral("Пшеница продовольственная");
                alt.grade = QStringLiteral("4 класс");
                alt.sort = QStringLiteral("Мягкая яровая");
                alt.curPrice = l.price - 20;
                l.analogGoods.push_back(alt);
            }
        }
        // Bids on the lot: none, the demo trader leads, another buyer leads, counter-bids only.
        switch (i % 4) {
        case 1:
            l.buyCount = 2;
            l.idTraderBuy = 1001;
            l.crossDemandCount = 1;
            break;
        case 2:
            l.buyCount = 1;
            l.idTraderBuy = 1002;
            break;
        // Here i is always odd, so n is 3 and every such lot gets three counter-bids. Each is 5
        // cheaper and 10 units smaller than the one before, starting 10 below the lot's price. On
        // combined lots 12, 16 and 20 these carry no goods of their own, so offeredGoods splits
        // the lot's goods.
        case 3: {
            const int buyers[] = {1002, 1001, 1003};
            const int n = 2 + i % 2;
            for (int k = 0; k < n; ++k) {
                CounterBid c;
                c.idDemand = nextCounter++;
                c.idGood = nextCounterGood++;
                c.idTrader = buyers[k % 3];
                c.price = l.price - 10 - 5 * k;
                c.quantity = l.lotValue - 10 * k;
                c.deliveryPeriod = QStringLiteral("в течение 60 календарных дней с даты заключения договора");
                c.paymentCondition = QStringLiteral("отсрочка платежа 30 дней с даты получения товара");
                c.addInformation = QStringLiteral("Встречная заявка покупателя");
                l.counterBids.push_back(c);
            }
            break;
        }
        default:
            break;
        }
        if (i == 12) {
            // The seller's analog lot 13: one buyer offers the analog good, another the lot's own,
            // both waiting for the seller's decision in the third period. Their ids stand apart from
            // the other counter-bids' so that those keep theirs.
            CounterBid analogOffer;
            // This relies on lot 13 being an analog lot (12 % 6 == 0); analogGoods.front() needs
            // that good to exist.
            analogOffer.idDemand = 9101;
            analogOffer.idGood = 8101;
            analogOffer.idTrader = 1003;
            // Lot 13's price is 540, so the analog is offered at 520 for the full 100 units.
            analogOffer.price = l.analogGoods.front().curPrice;
            analogOffer.quantity = l.lotValue;
            analogOffer.deliveryPeriod = QStringLiteral("в течение 45 календарных дней с даты заключения договора");
            analogOffer.paymentCondition = QStringLiteral("отсрочка платежа 15 дней с даты получения товара");
            analogOffer.addInformation = QStringLiteral("Встречная заявка на товар-аналог");
            LotGood offered = l.analogGoods.front();
            offered.idGood = analogOffer.idGood;
            analogOffer.goods.push_back(offered);
            analogOffer.paymentTerms = PaymentTerms::deferral(15, 3);
            l.counterBids.push_back(analogOffer);

            CounterBid sameGood;
            sameGood.idDemand = 9102;
            sameGood.idGood = 8102;
            sameGood.idTrader = 1002;
            // The same good at 535 for 75 of the 100 units, with split prepayment terms instead of
            // the lot's.
            sameGood.price = l.price - 5;
            sameGood.quantity = l.lotValue - 25;
            sameGood.deliveryPeriod = QStringLiteral("в течение 30 календарных дней с даты заключения договора");
            sameGood.paymentCondition = QStringLiteral("50% предоплата в течение 5 банковских дней с даты заключения "
                                                       "договора, остаток в течение 10 банковских дней с даты отгрузки товара");
            sameGood.paymentTerms = {.prepayment = 50, .deferred = 50, .deferredTerm = 10, .deferredMoment = 2, .deferredDay = 1};
            sameGood.addInformation = QStringLiteral("Встречная заявка покупателя");
            l.counterBids.push_back(sameGood);
            // Lot 13 has no other bids (12 % 4 == 0), so the count becomes 2.
            l.crossDemandCount = int(l.counterBids.size());
        }
        b.lots.push_back(l);
    }

    // A session of buy bids: corn wanted by two buyers, offered against by sellers.
    const int buyers[] = {1002, 1003, 1002};
    // Volumes are 200, 300 and 400, and prices 380, 375 and 370. The first lot has no buys; the
    // other two are led by 2001 with one and two buys.
    for (int i = 0; i < 3; ++i) {
        Lot l;
        l.idSession = 1053;
        l.numLot = i + 1;
        l.idDemand = 6001 + i;
        l.idGood = 4001 + i;
        l.naprav = 1;
        l.idTrader = buyers[i];
        l.regNumClient = QStringLiteral("290123456");
        l.name = QStringLiteral("Кукуруза на зерно");
        l.wood = QStringLiteral("%1 класс").arg(i + 1);
        l.marka = QStringLiteral("ГОСТ 13634-90");
        l.size = QStringLiteral("урожай 2025 г.");
        l.sort = QStringLiteral("Фуражная");
        l.standart = l.marka;
        l.codeTnved = QStringLiteral("1005900000");
        l.location = QString::fromUtf8(places[i]);
        l.deliveryCondition = QString::fromUtf8(conditions[2]);
        l.idUslPost = QStringLiteral("DAP");
        l.lotValue = 200 + 100 * i;
        l.startPrice = 380;
        l.price = 380 - 5 * i;
        l.buyCount = i;
        l.idTraderBuy = i > 0 ? 2001 : 0;
        LotGood good;
        good.idGood = l.idGood;
        good.startPrice = l.startPrice;
        good.curPrice = l.price;
        good.sort = l.sort;
        good.grade = l.wood;
        good.marka = l.marka;
        good.quantity = l.lotValue;
        good.name = l.name;
        good.origin = l.size;
        l.goods.push_back(good);
        b.lots.push_back(l);
    }
    return b;
}

} // namespace testexchange

// ---- handlers ----

namespace testexchange {

namespace {

// The result field that list-like answers fill, and the refusal (code 2 with its text) for ids
// that match no bid.
const QString kResponse = QStringLiteral("Response");
const QString kNoBid = QStringLiteral("Заявка не найдена");
constexpr int kNoBidCode = 2;

// The session and the viewer come from the SOAP header; everything else, including the filters of
// matching(), comes from the call's parameters.
BidQuery queryOf(const SoapRequest &rq)
{
    BidQuery q;
    q.idSession = rq.headerInt(QStringLiteral("Session_ID"));
    q.viewer = rq.headerInt(QStringLiteral("ID_Trader"));
    q.size = rq.intParam(QStringLiteral("v_Size"));
    q.frame = rq.intParam(QStringLiteral("v_Frame_Num"));
    q.numLot = rq.intParam(QStringLiteral("v_Num_Lot"));
    q.orderBy = rq.intParam(QStringLiteral("v_OrderBy"));
    q.flt = rq.intParam(QStringLiteral("v_Flt"));
    q.lotValue = rq.doubleParam(QStringLiteral("v_Lot_Value"));
    q.price = rq.doubleParam(QStringLiteral("v_Price"));
    q.nameGood = rq.text(QStringLiteral("v_Name_Good"));
    q.sort = rq.text(QStringLiteral("v_Sort"));
    q.deliveryCondition = rq.text(QStringLiteral("v_Delivery_Condition"));
    q.unit = rq.text(QStringLiteral("v_Unit"));
    q.currency = rq.text(QStringLiteral("v_Currency"));
    q.codeValOut = rq.text(QStringLiteral("v_Code_Val_Out"));
    q.ownTrader = rq.intParam(QStringLiteral("v_ID_Trader"));
    q.naprav = rq.intParam(QStringLiteral("v_Naprav"));
    return q;
}

SoapReply listReply(const SoapRequest &rq, Market &m)
{
    // Maps the market's currency codes to names, so the requested output code resolves to a name
    // that ratesToByn can convert to.
    std::map<QString, QString> names;
    for (const CurrencyRow &c : m.currencies)
        names[c.code] = c.name;
    return SoapReply::ok().set(kResponse,
                               m.bids.list(queryOf(rq), m.currentPeriod(), m.now(), names, m.listsEndWithLineFeed));
}

} // namespace

void addBidHandlers(std::map<QString, BidHandler> &h, const ClassRegistry &classes)
{
    // The three list operations share one handler and differ only in the filters their requests
    // carry, such as v_ID_Trader.
    for (const char *op : {"GetFilterDemandsNew", "GetOwnFilterDemandsNew", "GetOwnBuyFilterDemandsNew"})
        h[QString::fromLatin1(op)] = listReply;

    for (const bool analog : {false, true}) {
        // The registered lambdas keep a reference to classes, which must therefore outlive the
        // handler map. The payment and delivery parts are looked up with the same id as the bid.
        h[analog ? QStringLiteral("GetDemandInfoAnalog") : QStringLiteral("GetDemandInfo")] =
            [&classes, analog](const SoapRequest &rq, Market &m) {
                const int id = rq.intParam(QStringLiteral("p_ID_Demand"));
                const std::optional<SoapValue> info = m.bids.demandInfo(classes, id, analog);
                if (!info)
                    return SoapReply::error(kNoBidCode, kNoBid);
                return SoapReply::ok()
                    .set(QStringLiteral("v_DemandInfo"), *info)
                    .set(QStringLiteral("v_PaymentCondition"), m.bids.paymentCondition(classes, id))
                    .set(QStringLiteral("v_DeliveryPeriod"), m.bids.deliveryPeriod(classes, id));
            };
        h[analog ? QStringLiteral("GetCombDemandInfoAnalog") : QStringLiteral("GetCombDemandInfo")] =
            [analog](const SoapRequest &rq, Market &m) {
                const std::optional<QString> goods =
                    m.bids.combinedGoods(rq.intParam(QStringLiteral("p_ID_Good")), analog, m.listsEndWithLineFeed);
                if (!goods)
                    return SoapReply::error(kNoBidCode, kNoBid);
                return SoapReply::ok().set(kResponse, *goods);
            };
    }

    // The offered currencies as "code<TAB>name" rows.
    h[QStringLiteral("GetVal")] = [](const SoapRequest &, Market &m) {
        return SoapReply::ok().set(kResponse, m.bids.currencyOffer(m.listsEndWithLineFeed));
    };
    h[QStringLiteral("GetBuyerFund")] = [](const SoapRequest &rq, Market &m) {
        // The lot's own funding source, which its owner's bid and corrections name.
        const Lot *lot = m.bids.lotByGood(rq.intParam(QStringLiteral("p_ID_Good")));
        // An id that matches no lot's good falls back to the market-wide buyerFund.
        return SoapReply::ok().set(kResponse, lot ? lot->idFund : m.bids.buyerFund);
    };
    // Answers with the lot's counter-bid rows, or refuses with code 2 when no lot has this good
    // id.
    h[QStringLiteral("GetBuyerDemands")] = [](const SoapRequest &rq, Market &m) {
        const std::optional<QString> queue =
            m.bids.counterBidList(rq.intParam(QStringLiteral("p_ID_Good")), m.listsEndWithLineFeed);
        if (!queue)
            return SoapReply::error(kNoBidCode, kNoBid);
        return SoapReply::ok().set(kResponse, *queue);
    };
}

} // namespace testexchange
