#pragma once

// The rules the bid workers and the bids data module apply to a bid's values: which list call a
// request makes, how a goods name and sort are composed, the countdown of a bid's lifetime and
// its text, and the state picture of a list row. Plain functions without state.

#include "bids/BidPeriod.h"
#include "core/ClientTypes.h"
#include "ui/ClientFormat.h"

#include <QString>
#include <QStringView>

#include <optional>

// The list call of a request: all bids, the trader's own sell bids or own buy bids; None when an
// own-bid filter meets a side that is neither (then nothing is asked and the page is empty).
enum class TDemandsOperation { None, GetFilterDemandsNew, GetOwnFilterDemandsNew, GetOwnBuyFilterDemandsNew };
TDemandsOperation SelectDemandsOperation(int idTrader, TTraderSide traderSide);

// v_Naprav of the own-buy list: the buyer's in sessions of sell bids (any type but that of buy
// bids), the seller's in sessions of buy bids.
TDirection OwnBuyNaprav(TSessionType sessionType);

// The goods name of a bid: the name alone for a combined lot (baseGood > 0), otherwise name, wood,
// marka and size separated by single blanks (also around empty parts).
QString DemandGoodsName(int baseGood, QStringView name, QStringView wood, QStringView marka, QStringView size);
// The sort of a bid: "Сборный" for a combined lot, else the goods' sort.
QString DemandSort(int baseGood, QStringView sort);
// The same for a counter-bid, whose combined lots are "сборный".
QString AlterDemandSort(int baseGood, QStringView sort);

// The name of one good of a lot: field 19, field 9, field 10 and field 25 separated by ", ".
QString LotGoodName(QStringView name, QStringView part9, QStringView part10, QStringView part25);
// A start price as text: "-" when empty, else the number through the two-decimal amount mask
// (0 when it is not a number).
QString StartPriceText(QStringView text);
// A counter-bid's position in its queue: "1/3".
QString QueuePositionText(int position, QStringView count);
// The amount without VAT of a counter-bid: "-" for exactly "0", else the number (0 when it is not
// one) through the two-decimal mask.
QString AmountWithoutVatText(QStringView text);
// A counter-bid's VAT before comparison: "-" when the rate is not a number, else zero through the
// currency's mask.
QString ZeroVatText(QStringView vatRate, const QString &currencyName);

// The time a bid has left, as a day fraction (0 when it has run out), or nothing when the bid's
// countdown does not run: no post time, a period state other than 3 (active) and 2 (pause), or the
// second time stamp the state needs is missing (the server's time of the row while active, the
// bid's pause stamp while paused).
std::optional<TDateTime> DemandTimeLeft(int idState, TDateTime lifetime, TDateTime datePost, TDateTime dateRas,
                                        std::optional<TDateTime> serverTime);
// The countdown text: the bid count, "/" and the time left as "h:mm:ss" (3/0:04:59); the day
// fraction is rounded to milliseconds before it is split.
QString CountdownText(int buyCount, TDateTime timeLeft);

// The state picture of a list row, or nothing: 4 only counter-bids, 0 the trader leads, 2 another
// trader leads, 6 flagged without bids; a flagged row shows 9, 7 or 8 instead of 4, 0 or 2.
std::optional<int> DemandStateImage(int alterDemand, int buyCount, int idTraderBuy, int idTrader, int flag);
