#pragma once

// The rules of the third-period bids view that need no widget: what the trader's direction shows,
// what each information-panel mode (correcting the own bid, the counter-bid queue) shows and lets
// edit, the preselected display filter, the admit and reject decisions on a counter-bid and the
// price spin's lowest value.

#include "bids/BidModes.h"
#include "core/ClientTypes.h"

#include <QString>
#include <QVector>

#include <optional>

// ApplyTraderDirection: the view's buttons and rows by the trader's side, at initialisation.
struct TThirdDirectionLook
{
    bool crossVisible = true;   // "Очередь встречных заявок"
    bool editVisible = false;   // both "Скорректировать" and "Принять условия встречной заявки"
    bool analogVisible = false; // "Просмотреть аналоги"
    // Empty: the action columns are left as they are.
    std::optional<bool> actionColumnsVisible;
    bool clientRowsVisible = false; // client and branch rows (read-only either way)
    bool termsEditable = false;     // cost, delivery, payment, delivery period
    bool fundsVisible = false;      // funds row (read-only)
};

TThirdDirectionLook ThirdDirectionLook(TTraderSide ATraderSide, TSessionType ASessionType, bool AGroupAnalogues);

// What decides the panel's look for the bid in focus.
struct TThirdPanelInput
{
    TInfoPanelMode mode = TInfoPanelMode::Correct; // Correct or Queue
    TTraderSide side = TTraderSide::None; // the trader's
    TSessionType sessionType = TSessionType::BuyBids;
    int baseGood = 0;      // the list row's BaseGood (0: a lot of one good)
    bool prAnalog = false; // the list row's PR_ANALOG is "1"
    bool ownBid = false;   // the list row's IdTrader is the header's trader
    bool isOriginal = true; // the details' IsOriginal is 1 (or no details yet)
    bool counterBidCurrent = false; // the counter-bid list has a current record
};

// The panel's look: which parts are shown and which rows the trader may change.
struct TThirdPanelLook
{
    bool counterListVisible = false;
    bool closeAlterVisible = false;       // ">" of the own half
    bool alterGoodsColumnsVisible = false; // "Встречная цена", "Количество встречной заявки"
    bool clientRowsVisible = false;       // client and branch, always read-only
    bool fundsVisible = false;            // funds row, always read-only
    bool volumeEditable = false;
    bool costEditable = false; // the price spin's buttons and Up/Down
    bool deliveryEditable = false;
    bool paymentEditable = false;
    bool deliveryPeriodEditable = false;
    bool locationEditable = false;
    bool currencyEditable = false;
    bool vatEditable = false;
    bool priceSpinTyping = false;
    bool goodNameEditable = false; // with its button "Первоначальный товар заявки на покупку"
    bool goodsEditable = false;    // goods columns "Количество" and "Текущая цена"
    bool actionColumnsVisible = false;
    bool submitEnabled = false;    // "Скорректировать" of the panel
    bool applyEnabled = false;     // "Принять условия встречной заявки"
    bool submitVisible = false;    // both are hidden for a buyer
};

TThirdPanelLook ThirdPanelLook(const TThirdPanelInput &AInput);

// The display filter's preselected item: its index among the items of DemandFilterItems.
// ANaprav: the header's direction.
int ThirdDemandFilterPreselect(TDirection ANaprav, TSessionType ASessionType);

// Admitting and rejecting a counter-bid.
enum class TCounterBidDecision { Admit, Reject };

// The status texts the exchange gives a counter-bid on an analog good.
QString CounterBidDoneStatus(TCounterBidDecision ADecision); // "Допущена" / "Отклонена"

// What a click on "Допустить" / "Отклонить" leads to: a message and nothing sent, or the question.
struct TCounterBidDecisionStep
{
    bool ask = false; // true: ask `text` (caption "Заявки", Yes/No); false: show `text` only
    QString text;
};

TCounterBidDecisionStep CounterBidDecisionStep(TCounterBidDecision ADecision, bool AListEmpty, const QString &AStatus);

// Whether a counter-bid's cell shows the active button of the decision (otherwise the disabled one).
bool CounterBidActionActive(TCounterBidDecision ADecision, const QString &AStatus);

// The price spin's lowest value: over the lot's goods, a step's worth of each good's volume with
// the VAT of the lot's rate (0 when the rate is not a number), rounded by the currency.
double ThirdPriceSpinMinimum(double AStep, const QString &AActValue, const QString &ACurrency,
                             const QVector<double> &AGoodsLotValues);
