/*
 * Keeps the test exchange's deals and answers the SOAP calls about them. standard() fills canned
 * rows. settle() and conclude() add session deals from the bid market's lots as trading periods
 * end, and the handlers from addDealHandlers read both kinds. DealRow, DealGoodRow and
 * DealPartyRow each turn into one tab-separated row, and joinRows makes the list text. select()
 * narrows concluded() by kind, trader, currency and unit, then sorts by lot and deal id. The
 * settled set records each session and period type that has made deals, so no period end makes
 * deals twice. addDealHandlers wraps any GetCombDemandInfo handler already in the map, so it must
 * run after that handler is added.
 */
#include "DealsArea.h"

#include "TestExchange.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace testexchange {

namespace {

const QString kResponse = QStringLiteral("Response");
const QString kNoDeal = QStringLiteral("Сделка не найдена");
// Error code that the detail, firm and trader handlers return, together with kNoDeal, when no deal
// has the requested id.
constexpr int kNoDealCode = 3;

// The deals a session makes are numbered apart from the canned ones, and their goods' keys apart
// from the lots' goods: a deal's number is this base plus its id, its first good's key that base
// plus its id, and each further good of any deal takes the next key of a range of its own, so
// that no two goods share one however many a deal has.
constexpr int kSessionDealNumberBase = 30000;
// Example: session deal 7 gets number 30007 and first good key 700007. These ranges lie above the
// canned deals' 20000+id numbers and 5000+id keys.
constexpr int kSessionDealGoodKeyBase = 700000;
// conclude starts further keys at this base, or at the largest good key already held if that is
// higher. With no larger key, a deal's second and third goods get 7000001 and 7000002.
constexpr int kSessionDealFurtherGoodKeyBase = 7000000;
// A counter-bid's volume that exceeds what is left of the lot by no more than rounding still fits.
constexpr double kVolumeRounding = 1e-9;

// Reals as the server lists them: decimal comma, no digit groups.
QString num(double v)
{
    // Uses 15 significant digits in 'g' form, so 415.5 becomes "415,5" and 500 becomes "500", with
    // no trailing zeros or exponent at these sizes.
    return QString::number(v, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString joinRows(const QStringList &rows, bool endWithLineFeed)
{
    QString text = rows.join(QLatin1Char('\n'));
    // Adds the trailing line feed only to a non-empty list, so an empty list gives an empty string
    // whatever the flag says.
    if (endWithLineFeed && !rows.isEmpty())
        text += QLatin1Char('\n');
    return text;
}

// Turns firm or trader rows into one list text, one toRow() line each.
QString partyList(const std::vector<DealPartyRow> &rows, bool endWithLineFeed)
{
    QStringList lines;
    for (const DealPartyRow &r : rows)
        lines << r.toRow();
    return joinRows(lines, endWithLineFeed);
}

SoapValue dealInfo(const ClassRegistry &classes, const DealRow &d)
{
    // Starts from the registry's TDealInfo defaults, so any field not set below keeps its default
    // value.
    SoapValue v = SoapValue::defaults(classes, QStringLiteral("TDealInfo"));
    v.set(QStringLiteral("p_ID_Deal"), d.idDeal);
    v.set(QStringLiteral("p_ID_GOOD"), d.idGood);
    v.set(QStringLiteral("p_NUM_DEAL"), d.numDeal);
    v.set(QStringLiteral("p_ACT"), d.vatId);
    v.set(QStringLiteral("p_COMBINED_LOT"), d.combined);
    v.set(QStringLiteral("p_LOT_VALUE"), d.lotValue);
    v.set(QStringLiteral("p_PRICE"), d.price);
    v.set(QStringLiteral("p_SUM_DEAL"), d.sumDeal);
    // The price step is the same fixed 0.5 for every deal, whatever the lot.
    v.set(QStringLiteral("p_PRICE_STEP"), 0.5);
    v.set(QStringLiteral("p_REG_NUMBER"), d.regNumber);
    v.set(QStringLiteral("p_ADD_INFORMATION"), d.addInformation);
    v.set(QStringLiteral("p_STANDART"), d.standart);
    v.set(QStringLiteral("p_LOCATION"), d.location);
    v.set(QStringLiteral("p_NAME_GOOD"), d.nameGood);
    v.set(QStringLiteral("p_CODE_TNVED"), d.codeTnved);
    // The nameParts slots map as [0] to p_WOOD, [1] to p_MARKA and [2] to p_SIZE_GOOD. conclude
    // fills them the same way: grade, marka, size.
    v.set(QStringLiteral("p_MARKA"), d.nameParts[1]);
    v.set(QStringLiteral("p_WOOD"), d.nameParts[0]);
    v.set(QStringLiteral("p_SIZE_GOOD"), d.nameParts[2]);
    v.set(QStringLiteral("p_DELIVERY_CONDITION"), d.deliveryCondition);
    v.set(QStringLiteral("p_DELIVERY_PERIOD"), d.deliveryPeriod);
    v.set(QStringLiteral("p_USL_OPL"), d.paymentTerms);
    v.set(QStringLiteral("p_NAME_ED_IZM"), d.unitName);
    v.set(QStringLiteral("p_ED_IZM"), d.unitCode);
    v.set(QStringLiteral("p_SORT"), d.sort);
    v.set(QStringLiteral("p_COMBINED_SORT"), d.combinedSort);
    v.set(QStringLiteral("p_VALUTA"), d.currencyName);
    v.set(QStringLiteral("p_INCOTERM_DELIVERY"), d.incoterm);
    v.set(QStringLiteral("p_FULL_NAME"), d.fullName);
    v.set(QStringLiteral("p_Name_Fund"), d.nameFund);
    v.set(QStringLiteral("p_ACT_Value"), d.vatText);
    v.set(QStringLiteral("p_SUM_ACT"), d.sumAct);
    v.set(QStringLiteral("p_NAME_FINANCE"), d.nameFinance);
    v.set(QStringLiteral("p_IS_Trade_Analogues"), d.tradeAnalogues);
    return v;
}

} // namespace

QString DealGoodRow::toRow() const
{
    // Builds 26 empty slots, and unset ones stay empty, so the row always has 25 tabs and each
    // value stays at its fixed column.
    QStringList f(26);
    f[0] = QString::number(idGood);
    f[1] = QString::number(addGood);
    f[2] = codeTnved;
    f[3] = num(startPrice);
    f[5] = num(price);
    f[7] = sort;
    f[8] = description;
    f[9] = nameParts[0];
    f[10] = nameParts[1];
    f[18] = num(lotValue);
    f[19] = name;
    f[25] = nameParts[2];
    return f.join(QLatin1Char('\t'));
}

QString DealPartyRow::toRow() const
{
    // Three tab-separated columns: the kind number, then the two texts.
    return QString::number(kind) + QLatin1Char('\t') + first + QLatin1Char('\t') + second;
}

QString DealRow::rowName() const
{
    // A combined lot shows only its name. Otherwise the non-empty parts are appended after the
    // name, so name "X" with parts {"a", "", "c"} gives "X a c".
    if (combined)
        return nameGood;
    QStringList parts{nameGood};
    for (const QString &part : nameParts)
        if (!part.isEmpty())
            parts << part;
    return parts.join(QLatin1Char(' '));
}

QString DealRow::priceText() const
{
    // Unlike num(), always shows two decimals: 415.5 becomes "415,50" and 432 becomes "432,00".
    return QString::number(price, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString DealRow::toRow() const
{
    // 24 slots, of which 20 and 21 are never set and stay empty in the joined row.
    QStringList f(24);
    f[0] = QString::number(idDeal);
    f[1] = QString::number(numLot);
    f[2] = regNumber;
    f[3] = num(lotValue);
    f[4] = num(price);
    f[5] = QString::number(idTraderBuy);
    f[6] = QString::number(idTraderSale);
    f[7] = nameGood;
    f[8] = codeTnved;
    f[9] = num(sumDeal);
    f[10] = unitName;
    f[11] = currencyName;
    f[12] = QString::number(combined);
    f[13] = combinedSort;
    f[14] = sort;
    f[15] = nameParts[0];
    f[16] = nameParts[1];
    f[17] = nameParts[2];
    f[18] = vatText;
    f[19] = priceText();
    f[22] = QString::number(tradeAnalogues);
    f[23] = QString::number(groupAnalogues);
    return f.join(QLatin1Char('\t'));
}

std::vector<const DealRow *> DealsArea::concluded(const Market &m) const
{
    std::vector<const DealRow *> out;
    // While a schedule runs, only deals made from session bids count; otherwise every deal counts,
    // canned or not. The pointers point into `deals` and become invalid once the vector grows, for
    // example in conclude.
    const bool running = m.scheduleRunning();
    for (const DealRow &d : deals)
        if (d.fromSession || !running)
            out.push_back(&d);
    return out;
}

std::vector<const DealRow *> DealsArea::select(const Market &m, int kind, int idTrader, const QString &currencyCode,
                                               const QString &unitCode) const
{
    // The kind splits into two digits: kind 21 gives display 1 (only deals where idTrader is buyer
    // or seller) and analog 2 (only analog trades). Display 2 keeps state-fund deals, and other
    // digits filter nothing.
    const int display = kind % 10;
    const int analog = kind / 10;
    std::vector<const DealRow *> out;
    for (const DealRow *d : concluded(m)) {
        if (display == 1 && d->idTraderBuy != idTrader && d->idTraderSale != idTrader)
            continue;
        if (display == 2 && !d->stateFunds)
            continue;
        if (analog == 2 && !d->tradeAnalogues)
            continue;
        // An empty currency or "000" means every currency. The unit code is compared without
        // regard to case.
        if (!currencyCode.isEmpty() && currencyCode != QLatin1String("000") && d->currencyCode != currencyCode)
            continue;
        if (!unitCode.isEmpty() && d->unitCode.compare(unitCode, Qt::CaseInsensitive) != 0)
            continue;
        out.push_back(d);
    }
    // Sorted by lot number, and by deal id within a lot, so several counter-bid deals on one lot
    // keep the order they were made in.
    std::sort(out.begin(), out.end(), [](const DealRow *a, const DealRow *b) {
        return a->numLot != b->numLot ? a->numLot < b->numLot : a->idDeal < b->idDeal;
    });
    return out;
}

const DealRow *DealsArea::find(int idDeal) const
{
    // Linear search that returns the first deal with this id, or null if none has it.
    for (const DealRow &d : deals)
        if (d.idDeal == idDeal)
            return &d;
    return nullptr;
}

const DealRow *DealsArea::findByGood(int idGood) const
{
    // Matches only a deal's own idGood, its first good's key. Keys of further goods (e.g. 5105 or
    // 7000001) find no deal here.
    for (const DealRow &d : deals)
        if (d.idGood == idGood)
            return &d;
    return nullptr;
}

DealParticipant dealParticipant(int idTrader)
{
    // Fixed details for the traders the canned data and tests use. The comments inside separate
    // lot owners (buyers) from bidders (sellers).
    static const std::map<int, DealParticipant> known = {
        // The lots' owners: they buy.
        {2001, {QStringLiteral("190512345"),
                QStringLiteral("ОАО «Борисовский комбинат хлебопродуктов», г. Борисов, ул. Чапаева, 40"),
                QStringLiteral("Борисевич Павел Андреевич"), QStringLiteral("T-2001"),
                QStringLiteral("Филиал «Жодинский элеватор»")}},
        {2002, {QStringLiteral("590876543"), QStringLiteral("ЗАО «Неманский маслоэкстракционный завод», г. Мосты"),
                QStringLiteral("Неманович Елена Сергеевна"), QStringLiteral("T-2002"), QString()}},
        {2003, {QStringLiteral("700234567"), QStringLiteral("КСУП «Полесская нива», Брестская обл., д. Дубое"),
                QStringLiteral("Сидоренко Ольга Ивановна"), QStringLiteral("T-2003"),
                QStringLiteral("Зерносушильный комплекс в д. Дубое")}},
        // The bidders: they sell.
        {1001, {QStringLiteral("290123456"), QStringLiteral("ООО «АгроЗерноТрейд», Минская обл., г. Молодечно, ул. Заводская, 7"),
                QStringLiteral("Демонстрационный трейдер"), QStringLiteral("T-1001"),
                QStringLiteral("Зерносклад в г. Молодечно")}},
        {1002, {QStringLiteral("290123456"), QStringLiteral("ООО «АгроЗерноТрейд», Минская обл., г. Молодечно, ул. Заводская, 7"),
                QStringLiteral("Ковалёв Андрей Петрович"), QStringLiteral("T-1002"), QString()}},
        {1003, {QStringLiteral("200876543"), QStringLiteral("СПК «Колос-Агро», Минская обл., д. Заречье"),
                QStringLiteral("Громов Илья Сергеевич"), QStringLiteral("T-1003"), QString()}},
    };
    if (const auto it = known.find(idTrader); it != known.end())
        return it->second;
    // Any other id gets a made-up firm: "9" and the id padded to eight digits, so 2050 gives
    // "900002050". It gets no branch, so fillParties adds no branch row for it.
    return {QStringLiteral("9%1").arg(idTrader, 8, 10, QLatin1Char('0')),
            QStringLiteral("Участник торгов №%1").arg(idTrader), QStringLiteral("Трейдер №%1").arg(idTrader),
            QStringLiteral("T-%1").arg(idTrader), QString()};
}

namespace {

// The papers of a deal between a buyer and a seller, each possibly for a client of his own
// (empty: for himself).
void fillParties(DealRow &d, const QString &buyerClient = QString(), const QString &buyerClientDetails = QString())
{
    const DealParticipant buyer = dealParticipant(d.idTraderBuy);
    const DealParticipant seller = dealParticipant(d.idTraderSale);
    // A client that is the participant's own firm is the participant itself.
    const bool ownFirm = buyerClient.isEmpty() || buyerClient == buyer.firmNumber;
    // Replaces every firm row and trader row, so calling this again after changing traders drops
    // the old ones. Row 4 repeats the seller's firm.
    d.firms = {
        {1, buyer.firmNumber, buyer.firmDetails},
        {2, seller.firmNumber, seller.firmDetails},
        {3, ownFirm ? buyer.firmNumber : buyerClient, ownFirm ? buyer.firmDetails : buyerClientDetails},
        {4, seller.firmNumber, seller.firmDetails},
    };
    // Branch rows 5 and 6 appear only for participants that have a branch.
    if (!buyer.branch.isEmpty())
        d.firms.push_back({5, buyer.branch, QString()});
    if (!seller.branch.isEmpty())
        d.firms.push_back({6, seller.branch, QString()});
    d.traders = {{1, buyer.traderName, buyer.traderNumber}, {2, seller.traderName, seller.traderNumber}};
}

// The amounts of a deal from its goods' prices and volumes (without VAT) and its VAT rate, as a
// bid's details sum them up (LotAmounts): each good's VAT and cost rounded, then summed, so that
// the deal's VAT and cost are those its goods grid adds up.
void setAmounts(DealRow &d)
{
    std::vector<LotGood> goods;
    for (const DealGoodRow &g : d.goods) {
        LotGood good;
        good.curPrice = g.price;
        good.quantity = g.lotValue;
        goods.push_back(good);
    }
    // A deal with no goods is priced as one good at the deal's own price and volume.
    if (goods.empty()) {
        LotGood whole;
        whole.curPrice = d.price;
        whole.quantity = d.lotValue;
        goods.push_back(whole);
    }
    const LotAmounts money = LotAmounts::of(goods, d.vatText, d.lotValue);
    // A combined lot's price is its amount spread over its volume: an amount of 27600 over 900
    // gives about 30.67. A single good keeps its first good's price, and a combined lot with zero
    // volume also falls back to it.
    d.price = d.combined && d.lotValue > 0 ? money.amount / d.lotValue : goods.front().curPrice;
    d.sumAct = money.vat;
    d.sumDeal = money.cost;
}

QString clientName(const Market &m, const QString &code)
{
    // Looks the client up in the GetBuyerClients reference by its first column. Without that list
    // or a match it returns an empty name, which becomes row 3's details.
    const auto it = m.references.rows.find(QStringLiteral("GetBuyerClients"));
    if (it != m.references.rows.end())
        for (const QStringList &row : it->second)
            if (row.size() > 1 && row[0] == code)
                return row[1];
    return QString();
}

} // namespace

DealsArea DealsArea::standard()
{
    DealsArea a;
    // Builds one canned deal: number 20000+id and good key 5000+id, so deal 1 is number 20001 with
    // key 5001. The buyer is always 2001 and the seller 1001.
    auto deal = [&](int id, int lot, const QString &name, const QString &sort, double value, double price,
                    const QString &vat) {
        DealRow d;
        d.idDeal = id;
        d.numDeal = 20000 + id;
        d.numLot = lot;
        d.idGood = 5000 + id;
        d.regNumber = QStringLiteral("01/%1-%2").arg(QStringLiteral("15042024")).arg(id, 3, 10, QLatin1Char('0'));
        d.lotValue = value;
        d.price = price;
        // The lot's owner buys, the demo trader sold.
        d.idTraderBuy = 2001;
        d.idTraderSale = 1001;
        d.nameGood = name;
        d.codeTnved = QStringLiteral("1001990000");
        d.unitCode = QStringLiteral("168");
        d.unitName = QStringLiteral("т");
        d.currencyCode = QStringLiteral("933");
        d.currencyName = QStringLiteral("BYN");
        d.sort = sort;
        d.nameParts[0] = QStringLiteral("урожай 2023 г.");
        d.nameParts[1] = QStringLiteral("навалом");
        d.nameParts[2] = QString();
        d.vatText = vat;
        // Maps the VAT text to its list id: "20" gives 1, "10" gives 2, anything else gives 4.
        d.vatId = vat == QLatin1String("20") ? 1 : vat == QLatin1String("10") ? 2 : 4;
        d.standart = QStringLiteral("СТБ 1666-2006 «Пшеница. Технические условия»");
        d.location = QStringLiteral("Минская обл., г. Жодино, элеватор");
        d.deliveryCondition = QStringLiteral("франко-вагон ст. отправления");
        d.incoterm = QStringLiteral("FCA");
        d.deliveryPeriod = QStringLiteral("с 01.05.2024 по 31.05.2024");
        d.paymentTerms = QStringLiteral("предоплата 100% в течение 5 банковских дней");
        d.addInformation = QStringLiteral("Погрузка силами продавца");
        d.nameFund = QStringLiteral("Собственные средства");
        d.nameFinance = QStringLiteral("Собственные средства");
        d.fullName = d.rowName() + QStringLiteral(", код ТН ВЭД ТС ") + d.codeTnved;
        DealGoodRow g;
        g.idGood = d.idGood;
        g.codeTnved = d.codeTnved;
        // The canned start price is always 10 above the deal price.
        g.startPrice = price + 10;
        g.price = price;
        g.sort = sort;
        g.description = QStringLiteral("влажность не более 14%");
        g.name = name;
        g.nameParts[0] = d.nameParts[0];
        g.nameParts[1] = d.nameParts[1];
        g.nameParts[2] = QStringLiteral("ГОСТ");
        g.lotValue = value;
        d.goods = {g};
        // Amounts come after the single good is set, because setAmounts reads the goods. Parties
        // come last and name the buyer's client.
        setAmounts(d);
        fillParties(d, QStringLiteral("700234567"), QStringLiteral("КСУП «Полесская нива», Брестская обл., д. Дубое"));
        return d;
    };

    a.deals.push_back(deal(1, 3, QStringLiteral("Пшеница продовольственная"), QStringLiteral("3 класс"), 500, 415.5,
                           QStringLiteral("20")));
    a.deals.push_back(deal(2, 5, QStringLiteral("Пшеница продовольственная"), QStringLiteral("2 класс"), 250, 432,
                           QStringLiteral("20")));
    {
        // This deal's customs code changes after deal() built fullName, so fullName is rebuilt
        // with the new code.
        DealRow d = deal(3, 7, QStringLiteral("Ячмень пивоваренный"), QStringLiteral("1 класс"), 300, 398,
                         QStringLiteral("10"));
        d.codeTnved = QStringLiteral("1003900000");
        d.goods[0].codeTnved = d.codeTnved;
        d.fullName = d.rowName() + QStringLiteral(", код ТН ВЭД ТС ") + d.codeTnved;
        // Marked as state funds, so it passes select()'s display 2.
        d.stateFunds = 1;
        d.nameFund = QStringLiteral("Республиканский фонд продовольствия");
        d.nameFinance = QStringLiteral("Средства республиканского бюджета");
        a.deals.push_back(d);
    }
    {
        // Other traders' deal: shown under "Все", not under "Свои".
        DealRow d = deal(4, 8, QStringLiteral("Рапс озимый"), QStringLiteral("1 класс"), 120, 1120,
                         QStringLiteral("Без НДС"));
        d.codeTnved = QStringLiteral("1205109000");
        d.goods[0].codeTnved = d.codeTnved;
        d.fullName = d.rowName() + QStringLiteral(", код ТН ВЭД ТС ") + d.codeTnved;
        // New traders need the party rows rebuilt. fillParties without a client puts the buyer's
        // own made-up firm in row 3. The RUB code excludes this deal when a query names BYN's
        // code.
        d.idTraderBuy = 2050;
        d.idTraderSale = 1077;
        d.currencyCode = QStringLiteral("643");
        d.currencyName = QStringLiteral("RUB");
        fillParties(d);
        a.deals.push_back(d);
    }
    {
        // A combined lot of two goods, sold as an analog.
        DealRow d = deal(5, 11, QStringLiteral("Зерно фуражное (сборный лот)"), QString(), 900, 0,
                         QStringLiteral("20"));
        // combined is set before rowName runs, so fullName uses the lot name alone.
        d.combined = 1;
        d.combinedSort = QStringLiteral("разные");
        d.fullName = d.rowName() + QStringLiteral(", код ТН ВЭД ТС ") + d.codeTnved;
        d.tradeAnalogues = 1;
        d.unitCode = QStringLiteral("206");
        d.unitName = QStringLiteral("ц");
        DealGoodRow barley = d.goods[0];
        barley.name = QStringLiteral("Ячмень фуражный");
        barley.sort = QStringLiteral("3 класс");
        barley.price = 31.5;
        barley.startPrice = 33;
        barley.lotValue = 600;
        barley.idGood = d.idGood;
        DealGoodRow oats = barley;
        oats.name = QStringLiteral("Овёс фуражный");
        oats.addGood = 1;
        oats.price = 29;
        oats.startPrice = 30;
        oats.lotValue = 300;
        // The second good's key is 100 above the first, which keeps it apart from the canned keys
        // 5001 to 5006.
        oats.idGood = d.idGood + 100;
        d.goods = {barley, oats};
        setAmounts(d);
        a.deals.push_back(d);
    }
    a.deals.push_back(deal(6, 14, QStringLiteral("Пшеница продовольственная"), QStringLiteral("3 класс"), 1000, 409,
                           QStringLiteral("20")));
    return a;
}

void DealsArea::settle(Market &m)
{
    // Without a schedule, settle does nothing.
    const SessionSchedule *schedule = m.schedule();
    if (!schedule)
        return;
    const MarketClock::Position pos = m.clock.positionAt(m.now());
    for (int k = 0; k < int(schedule->periods.size()); ++k) {
        const int type = schedule->periods[std::size_t(k)].idTypePeriod;
        if (type != kBidsPeriodType && type != kCounterBidsPeriodType)
            continue;
        // A period has ended once the clock is at a later index, or at its own index in state 4.
        // At index 3, periods 0 to 2 have ended.
        const bool ended = pos.index > k || (pos.index == k && pos.state == 4);
        // Checking settled here avoids a call, but conclude checks it again, so a repeated end
        // makes nothing either way.
        if (ended && !settled.count({schedule->idSession, type}))
            conclude(m, schedule->idSession, type);
    }
}

namespace {

// A fund's name in the session's list of funds (GetFunds); the first fund's for an unknown id.
QString fundName(const Market &m, int idFund)
{
    // Without a GetFunds list, or with an empty one, the name is the fixed own-funds text.
    const auto list = m.references.rows.find(QStringLiteral("GetFunds"));
    if (list == m.references.rows.end() || list->second.empty())
        return QStringLiteral("Собственные средства");
    for (const QStringList &row : list->second)
        if (row.size() > 1 && row[0].toInt() == idFund)
            return row[1];
    // An unknown id gets the first row's name. value(1) gives an empty string if that row has
    // fewer than two columns.
    return list->second.front().value(1);
}

} // namespace

int DealsArea::conclude(Market &m, int idSession, int periodType)
{
    // Recording the period end before doing anything makes a second call for the same session and
    // type return 0, including a test's direct call after settle.
    if (!settled.insert({idSession, periodType}).second)
        return 0;
    // The registration number is dated on the exchange's clock. An unknown session gives section
    // 0.
    const QDate today = exchangeDateTime(m.now()).date();
    const SessionRow *session = m.session(idSession);
    const int section = session ? session->IDSection : 0;
    int nextId = 0;
    int sequence = 0;
    int furtherGoodKey = kSessionDealFurtherGoodKeyBase;
    // Ids continue after the largest existing deal id, canned deals included. The sequence counts
    // this session's deals, so registration numbers go on from them.
    for (const DealRow &d : deals) {
        nextId = std::max(nextId, d.idDeal);
        if (d.fromSession && d.idSession == idSession)
            ++sequence;
        for (const DealGoodRow &g : d.goods)
            furtherGoodKey = std::max(furtherGoodKey, g.idGood);
    }
    // True when this session already has a deal on the lot. A lot dealt at the second period's end
    // is therefore skipped at the third.
    const auto hasDeal = [&](const Lot &lot) {
        return std::any_of(deals.begin(), deals.end(), [&](const DealRow &d) {
            return d.fromSession && d.idSession == idSession && d.numLot == lot.numLot;
        });
    };

    // A deal on a lot between its owner (the buyer) and a bidder (the seller), at the bidder's
    // volume and price, on the goods offered.
    const auto make = [&](const Lot &lot, int seller, double volume, const std::vector<LotGood> &goods,
                          const CounterBid *counter) {
        DealRow d;
        d.fromSession = true;
        d.idSession = idSession;
        d.idDeal = ++nextId;
        d.numDeal = kSessionDealNumberBase + d.idDeal;
        d.numLot = lot.numLot;
        d.idGood = kSessionDealGoodKeyBase + d.idDeal;
        // Section padded to two digits, the date, then the sequence padded to three: section 5 and
        // the first deal give "05/ddMMyyyy-001".
        d.regNumber = QStringLiteral("%1/%2-%3")
                          .arg(section, 2, 10, QLatin1Char('0'))
                          .arg(today.toString(QStringLiteral("ddMMyyyy")))
                          .arg(++sequence, 3, 10, QLatin1Char('0'));
        d.lotValue = volume;
        d.idTraderBuy = lot.idTrader;
        d.idTraderSale = seller;
        // A lot without a base good counts as single. An analog is named only when a counter-bid
        // on a single lot carries goods of its own.
        const bool single = lot.baseGood <= 0;
        const bool ownGood = counter && single && !counter->goods.empty(); // an analog offered
        // What the deal names: the analog offered, or else the lot's own good.
        struct NamedGood
        {
            QString name, codeTnved, sort, grade;
        };
        // The analog's first offered good names the deal; otherwise the lot's name, code, sort and
        // wood do.
        const NamedGood named = ownGood && !goods.empty()
                                    ? NamedGood{goods.front().name, goods.front().codeTnved, goods.front().sort,
                                                goods.front().grade}
                                    : NamedGood{lot.name, lot.codeTnved, lot.sort, lot.wood};
        d.nameGood = named.name;
        d.codeTnved = named.codeTnved;
        d.unitCode = lot.codeEdIzm;
        d.unitName = lot.edIzm;
        d.currencyCode = lot.codeVal;
        d.currencyName = lot.valuta;
        d.combined = single ? 0 : 1;
        d.combinedSort = single ? QString() : lot.sort;
        d.sort = named.sort;
        d.nameParts[0] = named.grade;
        d.nameParts[1] = lot.marka;
        d.nameParts[2] = lot.size;
        d.stateFunds = lot.stateFunds;
        d.tradeAnalogues = ownGood ? 1 : 0;
        d.groupAnalogues = lot.isGroupAnalogues;
        d.standart = lot.standart;
        d.location = lot.location;
        // The terms are the counter-bid's for its deal, else the lot's; the VAT is the seller's
        // either way: the rate his bid sent, else the lot's.
        if (counter) {
            d.vatText = counter->vatText(lot);
            d.vatId = counter->vatId(lot);
            d.deliveryCondition = counter->deliveryConditionOn(lot);
            d.incoterm = counter->idUslPostOn(lot);
            d.deliveryPeriod = counter->deliveryPeriod;
            d.paymentTerms = counter->paymentCondition;
            d.addInformation = counter->addInformation;
        } else {
            // With no counter-bid, the leading bidder's VAT is used when the lot holds one, else
            // the lot's VAT.
            const bool bidderVat = !lot.leaderActValue.isEmpty();
            d.vatText = bidderVat ? lot.leaderActValue : lot.actValue;
            d.vatId = bidderVat ? lot.leaderAct : lot.act;
            d.deliveryCondition = lot.deliveryCondition;
            d.incoterm = lot.idUslPost;
            d.deliveryPeriod = lot.deliveryPeriod;
            d.paymentTerms = lot.paymentCondition;
            d.addInformation = lot.addInformation;
        }
        // The buyer's funding source, as his bid names it (a correction may have changed it).
        d.nameFund = fundName(m, lot.idFund);
        d.nameFinance = d.nameFund;
        d.fullName = d.rowName() + QStringLiteral(", код ТН ВЭД ТС ") + d.codeTnved;
        int k = 0;
        for (const LotGood &g : goods) {
            DealGoodRow r;
            // The first good takes the deal's idGood. Each later good takes the next further key,
            // so numbering continues across deals and sessions.
            r.idGood = k == 0 ? d.idGood : ++furtherGoodKey;
            r.addGood = g.addGood;
            r.codeTnved = g.codeTnved;
            r.startPrice = g.startPrice;
            r.price = g.curPrice;
            r.sort = g.sort;
            r.description = g.description;
            r.name = g.name;
            r.nameParts[0] = g.grade;
            r.nameParts[1] = g.marka;
            r.nameParts[2] = g.origin;
            r.lotValue = g.quantity;
            d.goods.push_back(r);
            ++k;
        }
        // Amounts need the goods just added, and parties need the lot's client. The push_back can
        // move `deals`, so earlier pointers into it are no longer valid afterwards.
        setAmounts(d);
        fillParties(d, lot.regNumClient, clientName(m, lot.regNumClient));
        deals.push_back(d);
    };

    int made = 0;
    for (const Lot &lot : m.bids.lots) {
        // Only lots of this session that have no session deal yet are dealt.
        if (lot.idSession != idSession || hasDeal(lot))
            continue;
        if (periodType == kBidsPeriodType) {
            // Skips lots with no bids, with no leading bidder, or whose leading bidder is the
            // lot's owner.
            if (lot.buyCount <= 0 || lot.idTraderBuy == 0 || lot.idTraderBuy == lot.idTrader)
                continue;
            std::vector<LotGood> goods = lot.goods;
            // On a single lot the one good takes the lot's current price and volume, so the deal
            // carries the leading bid's price. Combined lots keep their goods' own prices.
            if (lot.baseGood <= 0 && !goods.empty()) {
                goods.front().curPrice = lot.price;
                goods.front().quantity = lot.lotValue;
            }
            make(lot, lot.idTraderBuy, lot.lotValue, goods, nullptr);
            ++made;
        } else if (periodType == kCounterBidsPeriodType) {
            // Admitted counter-bids are taken in queue order while volume lasts. For a lot of 100
            // with bids of 60, 50 and 40, the 60 is taken (40 left), the 50 is skipped and the 40
            // is taken.
            double left = lot.lotValue;
            for (const CounterBid &c : lot.counterBids) {
                if (c.status != kCounterBidAdmitted || c.quantity <= 0 || c.quantity > left + kVolumeRounding)
                    continue;
                left -= c.quantity;
                // The goods at the counter-bid's prices and volumes, as its queue row and its
                // goods showed them.
                make(lot, c.idTrader, c.quantity, c.offeredGoods(lot), &c);
                ++made;
            }
        }
    }
    return made;
}

void addDealHandlers(std::map<QString, DealHandler> &h, const ClassRegistry &classes)
{
    // Lists each unit once, in the order the sorted deals first show it. This list filters by
    // neither currency nor unit.
    h[QStringLiteral("GetDealsEdIzmList")] = [](const SoapRequest &rq, Market &m) {
        const auto list = m.deals.select(m, rq.intParam(QStringLiteral("p_Own_Sign")),
                                         rq.headerInt(QStringLiteral("ID_Trader")), QString(), QString());
        QStringList rows;
        std::set<QString> seen;
        for (const DealRow *d : list)
            if (seen.insert(d->unitCode).second)
                rows << d->unitCode + QLatin1Char('\t') + d->unitName;
        return SoapReply::ok().set(kResponse, joinRows(rows, m.listsEndWithLineFeed));
    };

    // Sums deal amounts and volumes over the filtered deals. Currency comes from p_Code_Val_Out
    // here, but from v_Code_Val_Out in GetDealsListNew.
    h[QStringLiteral("GetDealsCount")] = [](const SoapRequest &rq, Market &m) {
        const auto list = m.deals.select(m, rq.intParam(QStringLiteral("p_Own_Sign")),
                                         rq.headerInt(QStringLiteral("ID_Trader")),
                                         rq.text(QStringLiteral("p_Code_Val_Out")),
                                         rq.text(QStringLiteral("p_Code_Ed_Izm")));
        double sum = 0, value = 0;
        for (const DealRow *d : list) {
            sum += d->sumDeal;
            value += d->lotValue;
        }
        return SoapReply::ok()
            .set(QStringLiteral("p_Count"), int(list.size()))
            .set(QStringLiteral("p_SumDeals"), sum)
            .set(QStringLiteral("p_SumLotValue"), value);
    };

    // Filters by currency only, with no unit filter, and sends one 24-field row per deal.
    h[QStringLiteral("GetDealsListNew")] = [](const SoapRequest &rq, Market &m) {
        const auto list = m.deals.select(m, rq.intParam(QStringLiteral("p_Own_Sign")),
                                         rq.headerInt(QStringLiteral("ID_Trader")),
                                         rq.text(QStringLiteral("v_Code_Val_Out")), QString());
        QStringList rows;
        for (const DealRow *d : list)
            rows << d->toRow();
        return SoapReply::ok().set(kResponse, joinRows(rows, m.listsEndWithLineFeed));
    };

    // Makes a detail handler that reads the deal id either from the p_Deal object or from a plain
    // int parameter. Without a p_Deal object the id stays 0. It captures `classes` by reference,
    // so the registry must outlive the handlers.
    const auto details = [&classes](const QString &idParam, bool idInObject) {
        return [&classes, idParam, idInObject](const SoapRequest &rq, Market &m) {
            int id = 0;
            if (idInObject) {
                if (const SoapNode *deal = rq.param(QStringLiteral("p_Deal")))
                    id = deal->childInt(QStringLiteral("p_ID_Deal"));
            } else {
                id = rq.intParam(idParam);
            }
            const DealRow *d = m.deals.find(id);
            if (!d)
                return SoapReply::error(kNoDealCode, kNoDeal);
            return SoapReply::ok().set(QStringLiteral("p_Deal"), dealInfo(classes, *d));
        };
    };
    h[QStringLiteral("GetDealInfo")] = details(QString(), true);
    h[QStringLiteral("GetDealParamsByID")] = details(QStringLiteral("p_ID_Deal"), false);

    // The goods of a deal's lot; any other good is a lot's on the bid market (its ids are apart).
    DealHandler lotGoods = h[QStringLiteral("GetCombDemandInfo")];
    h[QStringLiteral("GetCombDemandInfo")] = [lotGoods](const SoapRequest &rq, Market &m) {
        const DealRow *d = m.deals.findByGood(rq.intParam(QStringLiteral("p_ID_Good")));
        if (!d && lotGoods)
            return lotGoods(rq, m);
        QStringList rows;
        if (d)
            for (const DealGoodRow &g : d->goods)
                rows << g.toRow();
        return SoapReply::ok().set(kResponse, joinRows(rows, m.listsEndWithLineFeed));
    };

    // Firm rows of a deal, or the no-deal error when the id matches none.
    h[QStringLiteral("GetFirmsParamsByDeal")] = [](const SoapRequest &rq, Market &m) {
        const DealRow *d = m.deals.find(rq.intParam(QStringLiteral("p_ID_Deal")));
        if (!d)
            return SoapReply::error(kNoDealCode, kNoDeal);
        return SoapReply::ok().set(kResponse, partyList(d->firms, m.listsEndWithLineFeed));
    };

    // The deal's two trader rows, buyer's then seller's, or the same no-deal error.
    h[QStringLiteral("GetTradersParamsByDeal")] = [](const SoapRequest &rq, Market &m) {
        const DealRow *d = m.deals.find(rq.intParam(QStringLiteral("p_ID_Deal")));
        if (!d)
            return SoapReply::error(kNoDealCode, kNoDeal);
        return SoapReply::ok().set(kResponse, partyList(d->traders, m.listsEndWithLineFeed));
    };
}

} // namespace testexchange
