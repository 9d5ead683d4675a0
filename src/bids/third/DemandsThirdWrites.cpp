// The writes of the third-period bids data module: the correction of the own bid, admitting and
// rejecting a counter-bid, withdrawing a bid, observed marks; taking a counter-bid's terms over,
// the VAT rule of a currency change, the analog and original goods and the linked delivery
// conditions; the snapshot and the checks the view runs before a correction.

#include "bids/third/DemandsThirdPeriodDataModule.h"

#include "core/ClientGlobals.h"
#include "core/ListResponse.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "soap/HTTPRIO.h"

namespace {

using biddata::Empty;
using biddata::FocusedInt;
using biddata::Int;
using biddata::Num;
using biddata::Str;
using biddata::TEventDetached;

} // namespace

TDemandInfo TDemandsThirdPeriodDataModule::BuildDemandInfo(const QString &AActValue)
{
    const TMemTable &d = cdsDemandThirdInfo;
    // DetailsOfWrite(true) gives the base fields; the correction then sets price, current price
    // and lot value from the details and adds the terms, good texts, VAT and goods.
    TDemandInfo info = DetailsOfWrite(true);
    info.p_PRICE = Num(d, "Cost");
    info.p_CUR_PRICE = Num(d, "CurPrice");
    info.p_LOT_VALUE = GetLotValue();
    AddTerms(info);
    AddGoodTexts(info);
    info.p_ACT_Value = AActValue;
    info.p_Is_Original = Int(d, "IsOriginal");
    // Each good is sent with its CurPrice column as the price.
    info.p_Arr_TGoodInfo = biddata::GoodsOfWrite(d, cdsCombinedDemandsThird, QStringLiteral("CurPrice"));
    return info;
}

TBidWriteResult TDemandsThirdPeriodDataModule::UpdateEditDemand(const QString &AActValue)
{
    return Write([&](TWrite &write) { return SendCorrection(write, AActValue); });
}

// The correction is sent whatever the details worker is doing: the payment condition and the
// delivery period sent are this module's own copies, never the workers' objects.
TBidWriteResult TDemandsThirdPeriodDataModule::SendCorrection(TWrite &write, const QString &AActValue)
{
    BeginLockedWrite();
    TBidWriteResult result = TBidWriteResult::Failed;
    try {
        const TDemandInfo info = BuildDemandInfo(AActValue);
        QString errMsg;
        int errCode = 0;
        // The ids go out as copies and come back into the fields only after RaiseIf passes, so a
        // failed send leaves FIdNewGood and FIdNewDemand as they were.
        int newGood = FIdNewGood;
        int newDemand = FIdNewDemand;
        SendWithConditions(write, TBidWrite::Correction, info, newGood, newDemand, errMsg, errCode);
        RaiseIf(errCode, errMsg);
        FIdNewGood = newGood;
        FIdNewDemand = newDemand;
        result = TBidWriteResult::Sent;
    } catch (const std::exception &e) {
        // An unknown outcome leaves the view locked until the list is back.
        result = write.Failed(e);
        if (result == TBidWriteResult::Failed)
            LockView(false);
    }
    // A failed correction has unlocked the view already: the reload leaves the lock alone.
    if (result == TBidWriteResult::Failed) {
        // The list is reloaded after a failure too, so it shows what the exchange holds.
        UpdateDemandsThird(FDemands.FrameNum);
        return result;
    }
    // A zero good id after the send is replaced by the list's focused good. A focused IdGood of 15
    // gives 15; none gives -1, which is not zero.
    if (FIdNewGood == 0) {
        // -1 when the list shows no good: the list answer still unlocks the view.
        const int good = FocusedInt(cdsDemandsThird, QStringLiteral("IdGood"));
        FIdNewGood = good != 0 ? good : -1;
    }
    UpdateDemandsThird(FDemands.FrameNum);
    return result;
}

bool TDemandsThirdPeriodDataModule::DecideDemand(TWrite &write, TDecision ADecision, int AIdDemand)
{
    // CallOnBid hands the server and the error out-parameters to the lambda, which makes exactly
    // one call for the chosen decision.
    const bool ok = CallOnBid(write, [&](IZemoServer &server, QString &errMsg, int &errCode) {
        switch (ADecision) {
        case TDecision::Accept:
            server.AcceptAlterDemand(AIdDemand, errMsg, errCode);
            break;
        case TDecision::Reject:
            server.RejectAlterDemand(AIdDemand, errMsg, errCode);
            break;
        case TDecision::Withdraw:
            server.WithdrawDemand(AIdDemand, errMsg, errCode);
            break;
        }
    });
    // A decision shows in the queue; a withdrawn bid leaves the list, which its caller reloads.
    if (ADecision != TDecision::Withdraw)
        UpdateAlterDemandsThird();
    return ok;
}

bool TDemandsThirdPeriodDataModule::DopuskDemandCrossAnalog()
{
    // The id is read before Write runs, so the decision goes to the counter-bid that was focused
    // when the action started.
    const int id = FocusedInt(cdsAlterDemandsThird, QStringLiteral("IdDemand"));
    return Write([&](TWrite &write) { return DecideDemand(write, TDecision::Accept, id); });
}

bool TDemandsThirdPeriodDataModule::DeleteDemandCrossAnalog()
{
    const int id = FocusedInt(cdsAlterDemandsThird, QStringLiteral("IdDemand"));
    return Write([&](TWrite &write) { return DecideDemand(write, TDecision::Reject, id); });
}

bool TDemandsThirdPeriodDataModule::DeleteDemand()
{
    const int id = FocusedInt(cdsDemandsThird, QStringLiteral("IdDemand"));
    return Write([&](TWrite &write) {
        const bool ok = DecideDemand(write, TDecision::Withdraw, id);
        // The list reload runs inside the write whatever the outcome, since DecideDemand reloads
        // only the queue.
        UpdateDemandsThird(FDemands.FrameNum);
        return ok;
    });
}

// A good the counter-bid lacks (its comparison values are null) keeps its own price and volume.
void TDemandsThirdPeriodDataModule::ApplyAlterDemand()
{
    try {
        // Until the counter-bid's goods are in, the goods carry no terms of its own to take.
        if (!FCounterBidTermsIn || cdsDemandThirdInfo.IsEmpty() || !cdsAlterDemandsThird.Active()
            || cdsAlterDemandsThird.IsEmpty())
            return;
        // The three price events stay detached for the whole copy, so no field set below
        // recalculates on its own; the recalculation runs once at the end.
        const TEventDetached offDetails(cdsDemandThirdInfo.FieldByName(QStringLiteral("LotValue")));
        const TEventDetached offPrice(cdsCombinedDemandsThird.FieldByName(QStringLiteral("CurPrice")));
        const TEventDetached offLot(cdsCombinedDemandsThird.FieldByName(QStringLiteral("LotValue")));
        const TMemTable &c = cdsAlterDemandsThird;
        TMemTable &d = cdsDemandThirdInfo;
        d.Edit();
        // Lot value and cost come from the counter-bid's queue row, not from its goods.
        d.FieldByName(QStringLiteral("LotValue")).SetAsFloat(Num(c, "LotValue"));
        d.FieldByName(QStringLiteral("Cost")).SetAsFloat(Num(c, "Cost"));
        for (const char *f : {"Valuta", "Location", "IdUslPost", "DeliveryCondition", "UslOpl", "DeliveryPeriod",
                              "ActValue"})
            d.FieldByName(QString::fromLatin1(f)).SetAsString(Str(c, f));
        // Act is copied as the field's value rather than through its text, unlike the fields
        // above.
        d.FieldByName(QStringLiteral("Act")).SetValue(c.FieldByName(QStringLiteral("Act")).Value());
        // Copies: the counter-bid worker refills its own objects at its next request.
        FPaymentConditionThird = FAlterPaymentConditionThird;
        FDeliveryPeriodThird = FAlterDeliveryPeriodThird;
        // Posted after both copies, so the details and the records hold the same counter-bid's
        // terms.
        d.Post();

        TMemTable &g = cdsCombinedDemandsThird;
        {
            const TControlsDisabled quiet(g);
            const biddata::TGoodKept keep(g);
            for (g.First(); !g.Eof(); g.Next()) {
                const TField &price = g.FieldByName(QStringLiteral("CurPriceAlter"));
                const TField &lot = g.FieldByName(QStringLiteral("LotValueAlter"));
                if (price.IsNull() || lot.IsNull())
                    continue;
                // Price and volume are read first and then written together, with one Post per
                // good.
                const double p = price.AsFloat();
                const double v = lot.AsFloat();
                g.Edit();
                g.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(p);
                g.FieldByName(QStringLiteral("LotValue")).SetAsFloat(v);
                g.Post();
            }
        }
        // The goods are recalculated once here. The details' handler is then called directly,
        // since its event is still detached, to spread the lot value and set the new price.
        RecalcPrices(DetailsActValue());
        cdsDemandThirdInfoLotValueChange(d.FieldByName(QStringLiteral("LotValue")));
    } catch (const std::exception &e) {
        // Errors go to Forward rather than out to the caller.
        Forward(e);
    }
}

void TDemandsThirdPeriodDataModule::SetAct()
{
    try {
        if (cdsDemandThirdInfo.IsEmpty())
            return;
        TMemTable &d = cdsDemandThirdInfo;
        d.Edit();
        // The VAT rule touches only sell sessions and bids whose BaseGood is 0. The default
        // currency clears Act and sets its text to "-"; any other currency sets rate 0 and text
        // "0". Any other bid is posted unchanged.
        if (Int(d, "BaseGood") == 0 && FSessionType == TSessionType::SellBids) {
            if (Str(d, "Valuta") == GetDefaultCurrencyName()) {
                d.FieldByName(QStringLiteral("Act")).Clear();
                d.FieldByName(QStringLiteral("ActValue")).SetAsString(QStringLiteral("-"));
            } else {
                d.FieldByName(QStringLiteral("Act")).SetAsInteger(0);
                d.FieldByName(QStringLiteral("ActValue")).SetAsString(QStringLiteral("0"));
            }
        }
        d.Post();
        // The VAT text may have changed, so prices are recalculated with the current
        // DetailsActValue and the new price is taken.
        RecalcPrices(DetailsActValue());
        SetNewPrice();
    } catch (const std::exception &e) {
        Forward(e);
    }
}

void TDemandsThirdPeriodDataModule::FillGoodsList(TMemTable &ATable, const QString &AResponse, bool AWithBuyUnit)
{
    // The whole answer is read before the table changes: a malformed row loses nothing shown.
    static const char *const kFields[] = {"NameGood", "Wood",     "Marka",  "CodeTNVED", "Size_Good",
                                          "Sort",     "standart", "packet", "EdIzm",     "NameEdIzm"};
    std::vector<QStringList> rows;
    TListReader reader(AResponse);
    while (reader.Next()) {
        reader.RequireFields(10);
        QStringList row;
        // Each row has ten fields in kFields' order: Text(i) is written to kFields[i].
        for (int i = 0; i < 10; ++i)
            row << reader.Text(i);
        rows.push_back(row);
    }
    // The buy unit is the EdIzm of the list's focused bid, read once and written into every analog
    // row.
    const QString buyUnit = AWithBuyUnit ? Str(cdsDemandsThird, "EdIzm") : QString();
    Empty(ATable);
    const TControlsDisabled quiet(ATable);
    for (const QStringList &row : rows) {
        ATable.Append();
        for (int i = 0; i < 10; ++i)
            ATable.FieldByName(QString::fromLatin1(kFields[i])).SetAsString(row[i]);
        if (AWithBuyUnit)
            ATable.FieldByName(QStringLiteral("NameEdIzmBuy")).SetAsString(buyUnit);
        ATable.Post();
    }
    ATable.First();
}

TLookupResult TDemandsThirdPeriodDataModule::LoadGoodsList(TGoodsListCall AList, TMemTable &ATable, bool AWithBuyUnit)
{
    // With TLookupFailure::Kept, a failed read leaves the table as it was, because FillGoodsList
    // empties it only after the whole answer is read.
    return Lookup(ATable, TLookupFailure::Kept, [&] {
        QString response;
        AskGoodsList(AList, response);
        FillGoodsList(ATable, response, AWithBuyUnit);
    });
}

TLookupResult TDemandsThirdPeriodDataModule::GoodsAnalog()
{
    // Analogs carry the buy unit; the original-goods list doesn't.
    return LoadGoodsList(&IZemoServer::GetGoodsAnalogList, cdsGoodAnalog, true);
}

TLookupResult TDemandsThirdPeriodDataModule::GoodsOriginal()
{
    return LoadGoodsList(&IZemoServer::GetAnalogFieldsListOriginal, cdsGoodOriginal, false);
}

void TDemandsThirdPeriodDataModule::UpdateGoodOriginal()
{
    try {
        // Nothing to copy without details or a loaded original-goods list.
        if (cdsDemandThirdInfo.IsEmpty() || !cdsGoodOriginal.Active() || cdsGoodOriginal.IsEmpty())
            return;
        TakeGoodIntoDetails(cdsGoodOriginal, TGoodTaken::GoodAndUnit);
    } catch (const std::exception &e) {
        Forward(e);
    }
}

TLookupResult TDemandsThirdPeriodDataModule::GetIncotermDeliveryLinkThrid()
{
    return Lookup(cdsUslPostLinkThrid, TLookupFailure::Kept, [&] {
        QString response;
        AskDeliveryLinks(response);
        // Rows are gathered before Empty, so a failure while reading leaves the old links in
        // place.
        std::vector<std::pair<QString, QString>> rows;
        TListReader reader(response);
        while (reader.Next()) {
            reader.RequireFields(2);
            rows.emplace_back(reader.Text(0), reader.Text(1));
        }
        Empty(cdsUslPostLinkThrid);
        for (const auto &[eng, uslPost] : rows) {
            cdsUslPostLinkThrid.Append();
            cdsUslPostLinkThrid.FieldByName(QStringLiteral("IdEng")).SetAsString(eng);
            cdsUslPostLinkThrid.FieldByName(QStringLiteral("IdUslPost")).SetAsString(uslPost);
            cdsUslPostLinkThrid.Post();
        }
        cdsUslPostLinkThrid.First();
    });
}

void TDemandsThirdPeriodDataModule::SaveInfoDemand()
{
    if (cdsDemandThirdInfo.IsEmpty())
        return;
    const TMemTable &d = cdsDemandThirdInfo;
    // The snapshot CheckDemandBeforAdd compares against: the shared fields under "Price", then
    // currency, price step and VAT rate.
    SaveCommonInfo("Price");
    FDemandInfoClass.Valuta = Str(d, "Valuta");
    FDemandInfoClass.PriceStep = Num(d, "PriceStep");
    FDemandInfoClass.Act = Int(d, "Act");
}

bool TDemandsThirdPeriodDataModule::CheckDemandBeforAdd()
{
    // Empty details count as unchanged.
    if (cdsDemandThirdInfo.IsEmpty())
        return false;
    const TMemTable &d = cdsDemandThirdInfo;
    const TDemandInfoClass &s = FDemandInfoClass;
    // Any difference in the shared fields, step, currency or rate counts as a change. Only when
    // there is none are the goods compared, CurPrice against CurPriceBase. A step saved as 5 that
    // is now 10 returns true without looking at the goods.
    if (CommonInfoChanged("Price") || Num(d, "PriceStep") != s.PriceStep || Str(d, "Valuta") != s.Valuta
        || Int(d, "Act") != s.Act)
        return true;
    return GoodsChanged(QStringLiteral("CurPrice"), QStringLiteral("CurPriceBase"));
}

bool TDemandsThirdPeriodDataModule::CheckLotValueByGoods(QString &AErrorMsg)
{
    // The goods are checked by their CurPrice column, and the message names that column.
    return biddata::CheckLotValueByGoods(cdsCombinedDemandsThird, QStringLiteral("CurPrice"),
                                         QStringLiteral("Текущая цена"), AErrorMsg);
}

// The VAT rate is required here as well as the four condition texts.
bool TDemandsThirdPeriodDataModule::ChechDemandOnNull()
{
    // ConditionsFilled covers the condition texts; a null Act fails the check even when they are
    // filled.
    return ConditionsFilled() && !cdsDemandThirdInfo.FieldByName(QStringLiteral("Act")).IsNull();
}
