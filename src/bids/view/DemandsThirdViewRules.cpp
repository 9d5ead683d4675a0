/*
 * Pure rules that turn the trader's side, the session type and facts about the focused bid into
 * show and edit flags for the third-period view. The same file gives the preselected display
 * filter, the counter-bid decision texts and the price spin's minimum. The frame reads these
 * results: Decide takes CounterBidDecisionStep, and OnSetPriceStep takes ThirdPriceSpinMinimum.
 */
#include "bids/view/DemandsThirdViewRules.h"

#include "bids/view/DemandsViewRules.h"
#include "core/kvrZTMisc.h"
#include "ui/ClientFormat.h"

TThirdDirectionLook ThirdDirectionLook(TTraderSide ATraderSide, TSessionType ASessionType, bool AGroupAnalogues)
{
    TThirdDirectionLook l;
    if (ATraderSide == TTraderSide::Seller) {
        const bool sell = ASessionType == TSessionType::SellBids;
        l.editVisible = true;
        // Analogs show only in a sell session that groups analogues.
        l.analogVisible = sell && AGroupAnalogues;
        l.clientRowsVisible = true;
        l.termsEditable = true;
        l.fundsVisible = sell;
    } else {
        // A buyer reads only: every change and every decision is the seller's.
        l.actionColumnsVisible = false;
    }
    return l;
}

TThirdPanelLook ThirdPanelLook(const TThirdPanelInput &in)
{
    TThirdPanelLook l;
    // Queue mode shows the counter-bid list and hides the own half's close button; correct mode
    // does the opposite.
    const bool counterMode = in.mode == TInfoPanelMode::Queue;
    l.counterListVisible = counterMode;
    l.closeAlterVisible = !counterMode;
    l.alterGoodsColumnsVisible = counterMode;
    if (in.side != TTraderSide::Seller)
        return l; // a buyer: client and branch hidden, every row read-only, no decisions
    l.clientRowsVisible = true;
    l.submitVisible = true;
    const bool sell = in.sessionType == TSessionType::SellBids;
    l.fundsVisible = sell;
    // Only the owner changes a bid: another trader's bid is shown read-only.
    const bool own = in.ownBid;
    l.volumeEditable = own;
    l.costEditable = own;
    l.deliveryEditable = own;
    l.paymentEditable = own;
    l.deliveryPeriodEditable = own;
    l.locationEditable = own;
    l.goodsEditable = own;
    l.submitEnabled = own;
    // Applying needs both the own bid and a current counter-bid record.
    l.applyEnabled = own && in.counterBidCurrent;
    // Currency, VAT and typing a price only for a lot of one good in a sell session.
    const bool singleSell = in.baseGood == 0 && sell;
    l.currencyEditable = own && singleSell;
    l.vatEditable = own && singleSell;
    l.priceSpinTyping = own && singleSell;
    if (counterMode) {
        l.goodNameEditable = false;
        // In queue mode the name is fixed, and the action columns need an own, single-good sell
        // lot placed on an analog.
        l.actionColumnsVisible = own && singleSell && in.prAnalog;
    } else {
        // A bid placed on an analog may go back to the buy bid's first good.
        l.goodNameEditable = own && !in.isOriginal && in.prAnalog;
    }
    return l;
}

int ThirdDemandFilterPreselect(TDirection ANaprav, TSessionType ASessionType)
{
    const QVector<TDemandFilterItem> items = DemandFilterItems(ANaprav, ASessionType);
    // Example: a BuyBids session with direction Seller searches for code 1 and returns that item's
    // index. Any other pairing keeps -1, matches no item, and gives index 0.
    int wanted = -1;
    if (ASessionType == TSessionType::BuyBids && ANaprav == TDirection::Seller)
        wanted = 1; // "Свои на продажу"
    else if (ASessionType == TSessionType::SellBids && ANaprav == TDirection::Buyer)
        wanted = 2; // "Свои на покупку"
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).code == wanted)
            return i;
    return 0;
}

QString CounterBidDoneStatus(TCounterBidDecision ADecision)
{
    return ADecision == TCounterBidDecision::Admit ? QStringLiteral("Допущена") : QStringLiteral("Отклонена");
}

TCounterBidDecisionStep CounterBidDecisionStep(TCounterBidDecision ADecision, bool AListEmpty, const QString &AStatus)
{
    const bool admit = ADecision == TCounterBidDecision::Admit;
    if (AListEmpty)
        return {false, admit ? QStringLiteral("Нет встречных заявок для допуска")
                             : QStringLiteral("Нет встречных заявок для отклонения")};
    // Only a repeat of the same decision is refused: rejecting a bid marked "Допущена" still asks
    // the question.
    if (AStatus == CounterBidDoneStatus(ADecision))
        return {false, admit ? QStringLiteral("Данная встречная заявка уже допущена.")
                             : QStringLiteral("Данная встречная заявка уже отклонена.")};
    return {true, admit ? QStringLiteral("Допустить встречную заявку?") : QStringLiteral("Отклонить встречную заявку?")};
}

bool CounterBidActionActive(TCounterBidDecision ADecision, const QString &AStatus)
{
    // Active unless the status already matches the decision's done status.
    return AStatus != CounterBidDoneStatus(ADecision);
}

double ThirdPriceSpinMinimum(double AStep, const QString &AActValue, const QString &ACurrency,
                             const QVector<double> &AGoodsLotValues)
{
    double vat = 0;
    if (!TryStrToFloat(AActValue, vat))
        vat = 0;
    double sum = 0;
    for (double lotValue : AGoodsLotValues) {
        // Each good is rounded on its own, and its VAT part is rounded twice. Example: step 0.5,
        // VAT "20", volumes 10 and 4 give 5 + 1 + 2 + 0.4 = 8.4 before any rounding changes.
        const long double base = static_cast<long double>(AStep) * lotValue;
        sum += RoundByCurrency(ACurrency, base);
        sum += RoundByCurrency(ACurrency, RoundByCurrency(ACurrency, base * vat / 100));
    }
    return sum;
}
