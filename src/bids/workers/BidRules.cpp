/*
 * Stateless rule functions that turn raw bid values into the list call to make, composed goods
 * names and sorts, formatted amounts, a bid's remaining lifetime with its countdown text, and a
 * row's state picture number. No state is kept between calls.
 */
#include "bids/workers/BidRules.h"

#include "core/kvrZTMisc.h"

TDemandsOperation SelectDemandsOperation(int idTrader, TTraderSide traderSide)
{
    // The trader check comes first, so idTrader 0 asks for all bids whatever the side: (0, Seller)
    // gives GetFilterDemandsNew, while (5, Seller) gives GetOwnFilterDemandsNew.
    if (idTrader == 0)
        return TDemandsOperation::GetFilterDemandsNew;
    if (traderSide == TTraderSide::Seller)
        return TDemandsOperation::GetOwnFilterDemandsNew;
    if (traderSide == TTraderSide::Buyer)
        return TDemandsOperation::GetOwnBuyFilterDemandsNew;
    return TDemandsOperation::None;
}

TDirection OwnBuyNaprav(TSessionType sessionType)
{
    return sessionType != TSessionType::BuyBids ? TDirection::Buyer : TDirection::Seller;
}

QString DemandGoodsName(int baseGood, QStringView name, QStringView wood, QStringView marka, QStringView size)
{
    if (baseGood > 0)
        return name.toString();
    QString out;
    // The 3 reserves room for the three blanks, which are added even around empty parts.
    out.reserve(name.size() + wood.size() + marka.size() + size.size() + 3);
    out += name;
    out += u' ';
    out += wood;
    out += u' ';
    out += marka;
    out += u' ';
    out += size;
    return out;
}

QString DemandSort(int baseGood, QStringView sort)
{
    return baseGood > 0 ? QStringLiteral("Сборный") : sort.toString();
}

QString AlterDemandSort(int baseGood, QStringView sort)
{
    return baseGood > 0 ? QStringLiteral("сборный") : sort.toString();
}

QString LotGoodName(QStringView name, QStringView part9, QStringView part10, QStringView part25)
{
    QString out = name.toString();
    // Every part is preceded by ", ", even an empty one: "Board" with three empty parts gives
    // "Board, , , ".
    for (QStringView part : {part9, part10, part25}) {
        out += QLatin1String(", ");
        out += part;
    }
    return out;
}

QString StartPriceText(QStringView text)
{
    // Only the empty text gives "-"; any other text that is not a number shows as a zero amount.
    if (text.isEmpty())
        return QStringLiteral("-");
    return FormatFloat(QString::fromLatin1(CurrencyMask2), StrToFloatDef(text, 0.0)).trimmed();
}

QString QueuePositionText(int position, QStringView count)
{
    QString out = QString::number(position) + u'/';
    out += count;
    return out;
}

QString AmountWithoutVatText(QStringView text)
{
    // The test is on the exact text, so "0.00" or "" is not caught here and shows as a zero amount
    // instead.
    if (text == u"0")
        return QStringLiteral("-");
    return FormatFloat(QString::fromLatin1(CurrencyMask2), StrToFloatDef(text, 0.0)).trimmed();
}

QString ZeroVatText(QStringView vatRate, const QString &currencyName)
{
    double rate = 0;
    // The rate is parsed only to test that it is a number; its value is never used, and the amount
    // shown is always zero.
    if (!TryStrToFloat(vatRate, rate))
        return QStringLiteral("-");
    return FormatCurrencyAmount(currencyName, 0.0);
}

std::optional<TDateTime> DemandTimeLeft(int idState, TDateTime lifetime, TDateTime datePost, TDateTime dateRas,
                                        std::optional<TDateTime> serverTime)
{
    if (datePost == 0)
        return std::nullopt;
    double elapsed = 0;
    if (idState == 3) {
        // Without the server's time of the row the elapsed time is unknown, not a century.
        if (!serverTime || *serverTime == 0)
            return std::nullopt;
        // While active, lifetime 0.5 (half a day), datePost 100.0 and serverTime 100.2 give an
        // elapsed time of 0.2, so 0.3 is left.
        elapsed = *serverTime - datePost;
    } else if (idState == 2) {
        if (dateRas == 0)
            return std::nullopt;
        // While paused, the elapsed time is frozen at the pause stamp, so the result stays the
        // same for as long as the bid is paused.
        elapsed = dateRas - datePost;
    } else {
        return std::nullopt;
    }
    const double left = lifetime - elapsed;
    // An overrun gives 0 rather than nothing, so a bid that ran out still gets a countdown.
    return left < 0 ? 0.0 : left;
}

QString CountdownText(int buyCount, TDateTime timeLeft)
{
    return QString::number(buyCount) + u'/' + TimeToStr(timeLeft < 0 ? 0.0 : timeLeft);
}

std::optional<int> DemandStateImage(int alterDemand, int buyCount, int idTraderBuy, int idTrader, int flag)
{
    // Later checks override earlier ones, and 6 only comes from flag 1, so the last three checks
    // touch only flagged rows: alterDemand 1, buyCount 0, flag 1 goes 4, then 6, then 9; no bids,
    // no counter-bids and no flag leave nothing.
    std::optional<int> image;
    if (alterDemand > 0 && buyCount == 0)
        image = 4;
    if (buyCount > 0 && idTraderBuy == idTrader)
        image = 0;
    if (buyCount > 0 && idTraderBuy != idTrader)
        image = 2;
    if (flag == 1)
        image = 6;
    if (buyCount > 0 && idTraderBuy == idTrader && image == 6)
        image = 7;
    if (buyCount > 0 && idTraderBuy != idTrader && image == 6)
        image = 8;
    if (alterDemand > 0 && buyCount == 0 && image == 6)
        image = 9;
    return image;
}
