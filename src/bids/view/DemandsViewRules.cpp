/*
 * Computes the bids view's rules from plain values, with no widget involved. It builds the page
 * label and the paging buttons' states from a page's counts. It picks which bid buttons to show
 * for a trader side and period type, and lists the display filter's items along with the request
 * type they combine into. It also gives a row's colours and decides whether the analog button is
 * shown. Every function returns a fresh value and keeps no state, so the calls may come in any
 * order.
 */
#include "bids/view/DemandsViewRules.h"


#include <algorithm>

int RowsShownWhole(int AAreaHeight, int ARowHeight)
{
    // Integer division drops a partly visible row: an area of 250 px with 24 px rows gives 10. An
    // area shorter than one row, or a row height of zero or less, still gives 1, so callers never
    // page by zero.
    return ARowHeight > 0 ? std::max(AAreaHeight / ARowHeight, 1) : 1;
}

TPageView PageViewFor(int ATotal, int APage, int ADelivered, int ARowsPerPage)
{
    TPageView v;
    const int pages = PageCount(ATotal, ARowsPerPage);
    // Later rules overwrite earlier ones, in this order.
    if (APage == 1 && ATotal > 0) {
        v.text = QStringLiteral("1-") + QString::number(ADelivered);
        v.previousEnabled = false;
    }
    if (APage > 1 && APage < pages) {
        // Middle pages use ADelivered as the page size: page 3 with 20 rows delivered reads 41-60.
        v.text = QString::number((APage - 1) * ADelivered + 1) + QLatin1Char('-') + QString::number(APage * ADelivered);
        v.previousEnabled = true;
    }
    // This runs on any page at or past the last, including page 1 when PageCount gives 1, and it
    // replaces the 1-N text set above. Example: page 3 of 3 with 20 rows per page and 47 in total
    // reads 41-47.
    if (APage >= pages) {
        // The start counts full pages, not the rows of this (last, shorter) page.
        v.text = QString::number(ARowsPerPage * (APage - 1) + 1) + QLatin1Char('-') + QString::number(ATotal);
        v.previousEnabled = true;
    }
    // A single page or an empty list has nothing before it, so this undoes the Previous button the
    // last-page rule enabled.
    if (pages == 1 || ATotal == 0)
        v.previousEnabled = false;
    v.nextEnabled = NextPageExists(ATotal, APage, ARowsPerPage);
    // Totals of one, or of zero or less, override whatever range text the rules above produced.
    if (ATotal == 1)
        v.text = QStringLiteral("1");
    if (ATotal <= 0)
        v.text = QStringLiteral("0");
    return v;
}

TDemandButtonsVisibility DemandButtonsFor(TTraderSide ATraderSide, int APeriodType)
{
    using TAnalogStep = TDemandButtonsVisibility::TAnalogStep;
    // known marks that the side and period type matched a case. Buttons left as empty optionals
    // are not touched by the caller.
    TDemandButtonsVisibility b;
    b.known = true;
    // This sets only the five main buttons. delAlter, counterSplitter and analog stay empty unless
    // a case sets them.
    const auto set = [&b](bool edit, bool add, bool alter, bool info, bool cross) {
        b.edit = edit;
        b.add = add;
        b.addAlter = alter;
        b.info = info;
        b.cross = cross;
    };
    if (ATraderSide == TTraderSide::Buyer) {
        switch (APeriodType) {
        case 1:
            set(false, false, false, true, false);
            b.delAlter = false;
            b.counterSplitter = false;
            b.analog = TAnalogStep::Hide;
            return b;
        case 2:
            set(false, true, true, true, true);
            b.analog = TAnalogStep::ByOpenMode;
            return b;
        case 3:
            set(false, false, false, true, false);
            b.delAlter = false;
            b.analog = TAnalogStep::Hide;
            return b;
        case 4:
            set(false, true, false, true, false);
            b.delAlter = false;
            b.analog = TAnalogStep::Info;
            b.counterSplitter = false;
            return b;
        default:
            break;
        }
    } else if (ATraderSide == TTraderSide::Seller) {
        switch (APeriodType) {
        case 1:
            set(true, false, false, true, false);
            b.delAlter = false;
            b.counterSplitter = false;
            return b;
        case 2:
            set(false, false, false, true, true);
            b.delAlter = false;
            b.analog = TAnalogStep::Info;
            return b;
        case 3:
            set(false, false, false, false, false);
            b.delAlter = false;
            return b;
        case 4:
            set(false, false, false, true, false);
            b.delAlter = false;
            b.analog = TAnalogStep::Info;
            b.counterSplitter = false;
            return b;
        default:
            break;
        }
    }
    // Any other side or period type gets a default object: known is false and every optional is
    // empty, so nothing changes.
    return TDemandButtonsVisibility{};
}

QVector<TDemandFilterItem> DemandFilterItems(TDirection ANaprav, TSessionType ASessionType)
{
    // The code-0 item always comes first and the code-5 item always last. An own-bids item is
    // added only for a buyer or seller direction, and code 4 only in sell-bids sessions.
    QVector<TDemandFilterItem> items{{QStringLiteral("Все"), 0}};
    if (ANaprav == TDirection::Buyer)
        items.push_back({QStringLiteral("Свои на покупку"), 2});
    else if (ANaprav == TDirection::Seller)
        items.push_back({QStringLiteral("Свои на продажу"), 1});
    if (ASessionType == TSessionType::SellBids)
        items.push_back({QStringLiteral("За государственные средства"), 4});
    items.push_back({QStringLiteral("Наблюдаемые"), 5});
    return items;
}

int DemandFilterType(int ADisplayCode, std::optional<int> AAnalogCode)
{
    // Display code 1 with analog code 2 gives 21. With no analog box shown, the display code
    // passes through unchanged.
    return ADisplayCode + (AAnalogCode ? 10 * *AAnalogCode : 0);
}

std::optional<TRowLook> DemandRowLook(std::optional<int> AIdTrader, std::optional<int> APrCorrect, int AOwnTrader,
                                      bool AFocused)
{
    // A missing trader id never counts as own. A missing correction flag, or any value other than
    // 1, never counts as corrected.
    const bool own = AIdTrader && *AIdTrader == AOwnTrader;
    const bool corrected = APrCorrect && *APrCorrect == 1;
    if (AFocused) {
        // A focused row keeps the grid's look when either value is missing, even if the other
        // alone would mark the row.
        if (!AIdTrader || !APrCorrect)
            return std::nullopt;
        // When focused, the corrected text colour takes precedence over the own one.
        if (corrected)
            return TRowLook{QColor(10, 36, 106), QColor(192, 192, 255)};
        if (own)
            return TRowLook{QColor(10, 36, 106), QColor(255, 255, 128)};
        return TRowLook{QColor(10, 36, 106), QColor(Qt::white)};
    }
    // An unfocused row that is both own and corrected takes the corrected text colour on the own
    // background. A row that is neither own nor corrected keeps the grid's look.
    if (own && corrected)
        return TRowLook{QColor(238, 238, 238), QColor(192, 64, 64)};
    if (own)
        return TRowLook{QColor(238, 238, 238), QColor(46, 119, 28)};
    if (corrected)
        return TRowLook{QColor(192, 192, 192), QColor(192, 64, 64)};
    return std::nullopt;
}

bool AnalogButtonVisible(TSessionType ASessionType, int APeriodType, bool AGroup, bool ASpecialFirst,
                         TInfoPanelMode AMode, bool APrAnalog, bool AOfferCaption)
{
    // Buy-bids sessions never show the button, and sell-bids sessions show it only with grouping.
    // Every other session type falls through to the period checks.
    if (ASessionType == TSessionType::BuyBids)
        return false;
    if (ASessionType == TSessionType::SellBids && !AGroup)
        return false;
    if (APeriodType == 2 && !ASpecialFirst && AGroup)
        return true;
    if (AMode == TInfoPanelMode::Counter && APeriodType == 2 && ASpecialFirst && APrAnalog && AOfferCaption)
        return true;
    return APeriodType == 4 && AGroup;
}
