#pragma once

// The rules of the current-period bids view that do not need a widget: the page label and the
// paging buttons, which bid buttons a trader gets by direction and period type, the items of the
// display filter, the list request's type and the colours of a row.

#include "bids/BidModes.h"
#include "bids/BidPaging.h"
#include "core/ClientTypes.h"

#include <QColor>
#include <QString>
#include <QVector>

#include <optional>

// What the page label and the two paging buttons show after a list page arrived.
struct TPageView
{
    QString text;
    bool previousEnabled = false;
    bool nextEnabled = false;
};

// ATotal bids match the filter, page APage is shown, it holds ADelivered rows, ARowsPerPage rows
// make a page.
TPageView PageViewFor(int ATotal, int APage, int ADelivered, int ARowsPerPage);
// The rows of ARowHeight pixels a grid's rows area of AAreaHeight pixels shows whole; at least 1.
int RowsShownWhole(int AAreaHeight, int ARowHeight);

// Visibility of the bid buttons and of the counter-bid splitter; empty: left as it is.
struct TDemandButtonsVisibility
{
    std::optional<bool> edit, add, addAlter, info, cross, delAlter, counterSplitter;
    // The analog button: empty leaves it; otherwise hidden, or UpdateAnalogButton with the mode
    // the view is open in (see the view) or with the information mode.
    enum class TAnalogStep { Hide, ByOpenMode, Info };
    std::optional<TAnalogStep> analog;
    bool known = false; // false: the side or period type changes no button
};

TDemandButtonsVisibility DemandButtonsFor(TTraderSide ATraderSide, int APeriodType);

// One item of the display filter: caption and the filter code sent to the data module.
struct TDemandFilterItem
{
    QString caption;
    int code = 0;
};

// ANaprav: the header's direction.
QVector<TDemandFilterItem> DemandFilterItems(TDirection ANaprav, TSessionType ASessionType);

// The list request's type for the display code and, when the analog box is shown, its code
// (1 "Все", 2 "Аналоги"): the analog code times ten is added.
int DemandFilterType(int ADisplayCode, std::optional<int> AAnalogCode);
// Whether a display code asks for the trader's own bids (the trader's id goes with it).
inline bool IsOwnFilter(int ADisplayCode) { return ADisplayCode == 1 || ADisplayCode == 2; }

// The look of a bid row: the background, text colour and bold font of the list's styles, or
// nothing (the grid's own look).
struct TRowLook
{
    QColor background;
    QColor text;
    bool bold = true;
};

// AIdTrader / APrCorrect: the row's values (empty when not integers); AOwnTrader the header's
// trader; AFocused the row has the focus.
std::optional<TRowLook> DemandRowLook(std::optional<int> AIdTrader, std::optional<int> APrCorrect, int AOwnTrader,
                                      bool AFocused);

// Whether "Просмотреть аналоги" is shown: ASessionType the session's type, APeriodType the
// period's, AGroup the session groups analogues, ASpecialFirst the special first period, AMode
// the info panel's mode, APrAnalog the list row's PR_ANALOG is "1", AOfferCaption the button
// reads "Предложить аналог".
bool AnalogButtonVisible(TSessionType ASessionType, int APeriodType, bool AGroup, bool ASpecialFirst, TInfoPanelMode AMode,
                         bool APrAnalog, bool AOfferCaption);
