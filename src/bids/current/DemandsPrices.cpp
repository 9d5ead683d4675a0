// The lot's price arithmetic of the current-period bids data module: VAT and cost of every good
// and the lot's totals, prices moved by whole steps, the offer held under the lot's maximum cost,
// and the comparison values of a counter-bid.

#include "bids/current/DemandsDataModule.h"

#include "core/AppSettings.h"
#include "core/kvrZTMisc.h"
#include "ui/Dialogs.h"

namespace {

using biddata::AmountOf;
using biddata::Num;
using biddata::TEventDetached;
using biddata::TGoodKept;

} // namespace

// Called once from the constructor, before the workers start, so every price handler is attached
// before the workers begin filling the tables.
void TDemandsDataModule::AttachPriceEvents()
{
    AttachPriceHandlers([this](TField &f) { cdsCombinedDemandsCurPriceChange(f); },
                        [this](TField &f) { cdsCombinedDemandsLotValueChange(f); },
                        [this](TField &f) { cdsDemandInfoLotValueChange(f); });
    // The offer of a bid on a lot.
    cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer"))
        .SetOnChange(KeepingTheGood([this](TField &f) { cdsCombinedDemandsPriceOfferChange(f); }));
}

void TDemandsDataModule::ShowPriceMessage(const QString &AText) const
{
    // Without a settings object the message box gets an empty caption rather than failing.
    ShowMessage(FOwnAppSettings ? FOwnAppSettings->AppCaption() : QString(), AText, TMsgDlgType::Information);
}

// R1
void TDemandsDataModule::RecalcPrices(bool AEdit, const QString &AActValue)
{
    // A correction (AEdit) costs the goods on CurPrice and totals on Cost; a bid costs both on
    // PriceOffer. The goods are recosted first because the totals are summed from them.
    biddata::RecostGoods(cdsCombinedDemands, AEdit ? QStringLiteral("CurPrice") : QStringLiteral("PriceOffer"), AActValue,
                         DetailsValuta());
    biddata::RecalcTotals(cdsDemandInfo, cdsCombinedDemands, AActValue, AEdit,
                          AEdit ? QStringLiteral("Cost") : QStringLiteral("PriceOffer"));
}

// R3
void TDemandsDataModule::ChangePriceOfferInCombinedLot(int ARatio, double Price, bool ACheckMaxCost)
{
    // Only a raise (ARatio > 0) is refused, and only when the check is asked for: with MaxCost
    // 1000 and Price 1200, one step up returns with nothing changed, while steps down always pass.
    if (ACheckMaxCost && !cdsDemandInfo.IsEmpty() && Num(cdsDemandInfo, "MaxCost") < Price && ARatio > 0)
        return;
    // The offer's change event stays detached while this loop posts each good, so RecalcPrices
    // does not run once per good; the lot's VAT total is set once at the end instead.
    const TEventDetached off(cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")));
    const TGoodKept keep(cdsCombinedDemands);
    const QString valuta = DetailsValuta();
    const QString act = DetailsActValue();
    for (cdsCombinedDemands.First(); !cdsCombinedDemands.Eof(); cdsCombinedDemands.Next()) {
        // The new offer is the old one plus ARatio whole steps, rounded by the currency. For
        // example, offer 100, step 5 and ARatio -2 give 90.
        const double offer = RoundByCurrency(valuta, (long double)Num(cdsCombinedDemands, "PriceOffer")
                                                         + (long double)Num(cdsCombinedDemands, "PriceStep") * ARatio);
        // One good reaching 0 or less ends the whole pass. Goods already posted in this pass are
        // reset by SetMaxCurPrice, so no lot is left half moved.
        if (offer <= 0) {
            ShowPriceMessage(QStringLiteral("Цена одного или нескольких товаров в лоте становится меньше либо равна 0. "
                                            "Заявка не может быть подана"));
            SetMaxCurPrice();
            return;
        }
        const double volume = Num(cdsCombinedDemands, "LotValue");
        cdsCombinedDemands.Edit();
        cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).SetAsFloat(offer);
        cdsCombinedDemands.FieldByName(QStringLiteral("SumAct")).SetAsString(GetVat(offer, volume, act, valuta, true));
        cdsCombinedDemands.FieldByName(QStringLiteral("CostWithAct")).SetAsString(GetCostWithVat(offer, volume, act, valuta, true));
        cdsCombinedDemands.Post();
    }
    // Without a details row the goods keep their new offers, but the lot's VAT total is not
    // touched.
    if (cdsDemandInfo.IsEmpty())
        return;
    double rate = 0;
    // When the act value is not a number, the lot's VAT total shows "-" instead of a sum.
    const bool rated = TryStrToFloat(act, rate);
    const double vatTotal = SumOverDataSet(QStringLiteral("SumAct"), cdsCombinedDemands, act, valuta);
    cdsDemandInfo.Edit();
    cdsDemandInfo.FieldByName(QStringLiteral("SumAct"))
        .SetAsString(rated ? FormatFloat(GetCurrencyMask(valuta), vatTotal).trimmed() : QStringLiteral("-"));
    cdsDemandInfo.Post();
}

// R4
void TDemandsDataModule::SaveMaxCurPrice()
{
    // Every good's CurPrice is remembered as MaxCurPrice; SetMaxCurPrice later rebuilds the offers
    // from these values, so this must run before it.
    const TControlsDisabled quiet(cdsCombinedDemands);
    for (cdsCombinedDemands.First(); !cdsCombinedDemands.Eof(); cdsCombinedDemands.Next()) {
        const double price = Num(cdsCombinedDemands, "CurPrice");
        cdsCombinedDemands.Edit();
        cdsCombinedDemands.FieldByName(QStringLiteral("MaxCurPrice")).SetAsFloat(price);
        cdsCombinedDemands.Post();
    }
}

// R5
void TDemandsDataModule::SetMaxCurPrice()
{
    double step = 0;
    // The step is read once, from the focused good before the loop, and taken off every good. It
    // applies only in the bid-on-lot mode when the lot already has bids.
    const bool lotHasBids = cdsDemands.Active() && !cdsDemands.IsEmpty()
                            && cdsDemands.FieldByName(QStringLiteral("BuyCount")).AsInteger() > 0;
    if (lotHasBids && FDemandInfo.BtnID == TInfoPanelMode::BidOnLot && !cdsCombinedDemands.IsEmpty())
        step = Num(cdsCombinedDemands, "PriceStep");
    const TEventDetached off(cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")));
    const TControlsDisabled quiet(cdsCombinedDemands);
    for (cdsCombinedDemands.First(); !cdsCombinedDemands.Eof(); cdsCombinedDemands.Next()) {
        const double remembered = Num(cdsCombinedDemands, "MaxCurPrice");
        // A remembered price that one step would bring to 0 or below is kept as it is. For
        // example, 100 with step 5 gives 95, but 3 with step 5 stays 3.
        const double offer = remembered - step > 0 ? remembered - step : remembered;
        cdsCombinedDemands.Edit();
        cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).SetAsFloat(offer);
        cdsCombinedDemands.FieldByName(QStringLiteral("Price")).SetAsFloat(offer);
        cdsCombinedDemands.Post();
    }
}

// R6. A pass that lowers no price could never bring the total under the maximum: a step of 0 or
// less, or one the currency's rounding gives back (99,5 rounds to 100 in a currency without
// decimals). It ends the loop like a price below 0 does, so the trader is told and nothing freezes.
void TDemandsDataModule::SetMaxCost(const QString &AActValue)
{
    // Without details there is no MaxCost to meet, and the final recalculation is skipped too.
    if (cdsDemandInfo.IsEmpty())
        return;
    {
        const TEventDetached off(cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")));
        const TControlsDisabled quiet(cdsCombinedDemands);
        const QString valuta = DetailsValuta();
        const double maxCost = Num(cdsDemandInfo, "MaxCost");
        double total = Num(cdsDemandInfo, "PriceOffer");
        const QString belowZero = QStringLiteral("При указанном значении ставки НДС цена одного или нескольких товаров в "
                                                 "лоте становится меньше 0. Заявка не может быть подана");
        // The step gives back the same price once rounded to the currency's decimals.
        const QString sameAtRounding =
            QStringLiteral("При указанном значении ставки НДС цену товаров в лоте нельзя изменить дальше: при "
                           "округлении по валюте заявки шаг цены оставляет её прежней. Заявка не может быть подана");
        // Each pass lowers every good by its own step and sums the rounded costs again. For
        // example, a total of 1050 against a MaxCost of 1000 ends after one pass if the new costs
        // sum to 990.
        while (total > maxCost) {
            total = 0;
            bool lowered = false;
            bool stop = false;
            for (cdsCombinedDemands.First(); !cdsCombinedDemands.Eof(); cdsCombinedDemands.Next()) {
                const double before = Num(cdsCombinedDemands, "PriceOffer");
                // Each lowered price is rounded by the currency, as the step buttons do.
                const double offer =
                    RoundByCurrency(valuta, (long double)before - (long double)Num(cdsCombinedDemands, "PriceStep"));
                // Only a negative price stops the pass here; a price of exactly 0 passes this
                // check.
                if (offer < 0) {
                    stop = true;
                    break;
                }
                lowered = lowered || offer < before;
                const double volume = Num(cdsCombinedDemands, "LotValue");
                const QString cost = GetCostWithVat(offer, volume, AActValue, valuta, true);
                cdsCombinedDemands.Edit();
                cdsCombinedDemands.FieldByName(QStringLiteral("PriceOffer")).SetAsFloat(offer);
                cdsCombinedDemands.FieldByName(QStringLiteral("Price")).SetAsFloat(offer);
                cdsCombinedDemands.FieldByName(QStringLiteral("SumAct")).SetAsString(GetVat(offer, volume, AActValue, valuta, true));
                cdsCombinedDemands.FieldByName(QStringLiteral("CostWithAct")).SetAsString(cost);
                cdsCombinedDemands.Post();
                // The total adds up the formatted cost strings, so the amount compared with
                // MaxCost is the rounded one the grid shows.
                total += AmountOf(cost);
            }
            // On either stop, goods lowered earlier in this pass are reset together with all the
            // others by SetMaxCurPrice; the totals are still recalculated below.
            if (stop || !lowered) {
                ShowPriceMessage(stop ? belowZero : sameAtRounding);
                SetMaxCurPrice();
                break;
            }
        }
    }
    // The inner block ends the event detach and the disabled controls first, so the totals are
    // recomputed with both restored.
    RecalcPrices(false, AActValue);
}

// R7
void TDemandsDataModule::SetNewPrice()
{
    if (cdsDemandInfo.IsEmpty())
        return;
    // The lot's total offer becomes its Price, the value SaveInfoDemand remembers and
    // CheckDemandBeforAdd compares against.
    const double offer = Num(cdsDemandInfo, "PriceOffer");
    cdsDemandInfo.Edit();
    cdsDemandInfo.FieldByName(QStringLiteral("Price")).SetAsFloat(offer);
    cdsDemandInfo.Post();
}

void TDemandsDataModule::SetNewPriceOffer()
{
    // Each good's Price follows its PriceOffer; the focused good is held by the guard around the
    // loop.
    const TControlsDisabled quiet(cdsCombinedDemands);
    const TGoodKept keep(cdsCombinedDemands);
    for (cdsCombinedDemands.First(); !cdsCombinedDemands.Eof(); cdsCombinedDemands.Next()) {
        const double offer = Num(cdsCombinedDemands, "PriceOffer");
        cdsCombinedDemands.Edit();
        cdsCombinedDemands.FieldByName(QStringLiteral("Price")).SetAsFloat(offer);
        cdsCombinedDemands.Post();
    }
}

void TDemandsDataModule::SetNewCost()
{
    TakeCurPrices();
}

// R8
void TDemandsDataModule::cdsCombinedDemandsCurPriceChange(TField &)
{
    // A current-price edit belongs to a correction: it recosts on CurPrice before the goods'
    // prices are taken.
    RecalcPrices(true, DetailsActValue());
    SetNewCost();
    ReportPriceChange();
}

void TDemandsDataModule::cdsCombinedDemandsLotValueChange(TField &)
{
    // The new volume is applied before the recosting, so costs and VAT use it.
    SetNewLotValue();
    RecalcPrices(false, DetailsActValue());
    SetNewPriceOffer();
    ReportPriceChange();
}

void TDemandsDataModule::cdsCombinedDemandsPriceOfferChange(TField &)
{
    RecalcPrices(false, DetailsActValue());
    SetNewPriceOffer();
    ReportPriceChange();
}

void TDemandsDataModule::cdsDemandInfoLotValueChange(TField &Sender)
{
    // The goods' LotValue event stays detached while the lot's single value is spread over them,
    // so cdsCombinedDemandsLotValueChange does not fire for each good. If nothing is spread,
    // nothing is recomputed.
    const TEventDetached off(cdsCombinedDemands.FieldByName(QStringLiteral("LotValue")));
    if (!SpreadSingleLotValue(Sender.AsFloat()))
        return;
    RecalcPrices(false, DetailsActValue());
    SetNewPrice();
    SetNewPriceOffer();
}

// R9. A good the counter-bid lacks gets no comparison values (null), so nothing of another good
// is shown or copied for it.
void TDemandsDataModule::FillCounterBidComparison()
{
    biddata::FillCounterBidComparison(cdsCombinedDemands, cdsAlterCombinedDemands, cdsAlterDemands);
}
