// The writes of the current-period bids data module: correcting the own bid, bidding on a lot,
// placing a counter-bid, withdrawing the own counter-bid, observed bids; the lookups of analog
// goods and linked delivery conditions; the snapshot and the checks the view runs before a write.
// Each write locks the view, sends once (a bid on a lot again after a confirmed answer 241) and
// reloads the list (an answer that never came is said then); the list asked after the write, and
// the details of the written bid it asks for, then unlock the view.

#include "bids/current/DemandsDataModule.h"

#include "core/ClientGlobals.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "soap/HTTPRIO.h"
#include "ui/Dialogs.h"

namespace {

using biddata::FocusedInt;
using biddata::Int;
using biddata::IsNull;
using biddata::Num;
using biddata::Str;

struct TBidNotSent
{
};

const QString kNoVatRate = QStringLiteral("Неверное значение ставки НДС");

// A correction or a counter-bid without a VAT rate (a rate the list does not know) is not sent.
bool RefusedForVat(const QString &AActValue)
{
    if (!AActValue.isEmpty())
        return false;
    ShowMessage(QStringLiteral("Ошибка"), kNoVatRate, TMsgDlgType::Error);
    return true;
}

} // namespace

int TDemandsDataModule::ListIdDemand() const
{
    return ListInt("IdDemand");
}

TDemandInfo TDemandsDataModule::BuildDemandInfo(TBidWrite AWrite, const QString &AActValue)
{
    const TMemTable &d = cdsDemandInfo;
    TDemandInfo info = DetailsOfWrite(AWrite == TBidWrite::Correction);
    info.p_PRICE = AWrite == TBidWrite::Correction ? Num(d, "Cost") : Num(d, "PriceOffer");
    info.p_LOT_VALUE = AWrite == TBidWrite::Correction ? GetLotValue() : Num(d, "LotValue");
    if (AWrite == TBidWrite::Opposite) {
        // Checked by the caller (a missing field stays unset).
        if (!IsNull(d, "DeliveryCondition"))
            info.p_DELIVERY_CONDITION = Str(d, "DeliveryCondition");
        if (!IsNull(d, "DeliveryPeriod"))
            info.p_DELIVERY_PERIOD = Str(d, "DeliveryPeriod");
        if (!IsNull(d, "UslOpl"))
            info.p_USL_OPL = Str(d, "UslOpl");
        if (!IsNull(d, "IdUslPost"))
            info.p_CUR_INCOTERM_DELIVERY = Str(d, "IdUslPost");
        if (!AActValue.isEmpty())
            info.p_ACT_Trader_Value = AActValue;
        bool ok = false;
        const QString client = Str(d, "IdClient");
        info.p_ID_CLIENT = client.isEmpty() ? 0 : client.toInt(&ok);
        if (!client.isEmpty() && !ok)
            throw EBidInputError(QStringLiteral("Неверный код клиента: %1").arg(client));
        info.p_ID_FIRM_BRANCH_BUYER = Int(d, "BranchID");
        info.p_ID_Fund = Int(d, "Fund");
    } else {
        AddTerms(info);
        if (AWrite == TBidWrite::Correction) {
            info.p_ID_Fund = Int(d, "Fund");
            info.p_ACT_Value = AActValue;
        } else {
            AddGoodTexts(info);
            info.p_ID_FIRM_BRANCH_BUYER = Int(d, "BranchID");
            info.p_ACT_Trader_Value = AActValue;
        }
    }
    info.p_Arr_TGoodInfo = biddata::GoodsOfWrite(
        d, cdsCombinedDemands, AWrite == TBidWrite::Correction ? QStringLiteral("CurPrice") : QStringLiteral("PriceOffer"));
    return info;
}

void TDemandsDataModule::FinishWrite(int AIdNewDemand, int AIdGood)
{
    if (AIdNewDemand > 0)
        FIdNewDemand = AIdNewDemand;
    if (FIdNewGood == 0)
        FIdNewGood = AIdGood != 0 ? AIdGood : -1;
    UpdateDemands(FDemands.FrameNum);
}

// W1 and W3: the writes that carry the edited payment condition and delivery period; not sent
// while the bid's details are still loading.
TBidWriteResult TDemandsDataModule::SendWithTerms(TWrite &write, TBidWrite AWrite, const QString &AActValue)
{
    if (RefusedForVat(AActValue))
        return TBidWriteResult::Declined;
    const bool correction = AWrite == TBidWrite::Correction;
    // A counter-bid reloads on the lot bid on, taken before any box can move the list; a
    // correction on the bid the server names.
    const int listIdDemand = correction ? 0 : ListIdDemand();
    BeginLockedWrite();
    const int idGood = FocusedInt(cdsDemandInfo, QStringLiteral("IdGood"));
    TBidWriteResult result = TBidWriteResult::Failed;
    int newDemand = 0;
    try {
        TDemandInfo info = BuildDemandInfo(AWrite, AActValue);
        if (FDemandInfoIsRunning != 0) {
            ShowMessage(QStringLiteral("Заявки"),
                        correction ? QStringLiteral("Заявка не отправлена: данные заявки ещё загружаются. Повторите попытку.")
                                   : QStringLiteral("Встречная заявка не отправлена: данные заявки ещё загружаются. Повторите попытку."),
                        TMsgDlgType::Warning);
            result = TBidWriteResult::Skipped;
        } else {
            QString errMsg;
            int errCode = 0;
            int newGood = FIdNewGood;
            newDemand = FIdNewDemand;
            SendWithConditions(write, AWrite, info, newGood, newDemand, errMsg, errCode);
            if (!correction && errCode == 385) {
                ShowMessage(QStringLiteral("Предупреждение"), errMsg, TMsgDlgType::Warning);
                result = TBidWriteResult::Declined;
            } else {
                RaiseIf(errCode, errMsg);
                result = TBidWriteResult::Sent;
            }
            FIdNewGood = newGood;
        }
    } catch (const std::exception &e) {
        result = write.Failed(e);
    }
    FinishWrite(correction ? newDemand : listIdDemand, idGood);
    return result;
}

// W1
TBidWriteResult TDemandsDataModule::UpdateEditDemand(const QString &AActValue)
{
    return Write([&](TWrite &write) { return SendWithTerms(write, TBidWrite::Correction, AActValue); });
}

// W2
TBidWriteResult TDemandsDataModule::UpdateAddDemand(const QString &AActValue)
{
    return Write([&](TWrite &write) { return SendBidOnLot(write, AActValue); });
}

TBidWriteResult TDemandsDataModule::SendBidOnLot(TWrite &write, const QString &AActValue)
{
    // The lot bid on, taken before any box can move the list.
    const int listIdDemand = ListIdDemand();
    BeginLockedWrite();
    const int idGood = FocusedInt(cdsDemandInfo, QStringLiteral("IdGood"));
    TBidWriteResult result = TBidWriteResult::Failed;
    try {
        QString message;
        if (!cdsDemandInfo.IsEmpty()) {
            if (IsNull(cdsDemandInfo, "DeliveryCondition"))
                message = QStringLiteral("Неверное значение условия поставки");
            if (IsNull(cdsDemandInfo, "DeliveryPeriod"))
                message = QStringLiteral("Неверное значение срока поставки");
            if (IsNull(cdsDemandInfo, "UslOpl"))
                message = QStringLiteral("Неверное значение условия оплаты");
            if (IsNull(cdsDemandInfo, "IdUslPost"))
                message = QStringLiteral("Неверное значение условия поставки (стд.)");
        }
        if (AActValue.isEmpty())
            message = kNoVatRate;
        TDemandInfo info = BuildDemandInfo(TBidWrite::Opposite, AActValue);
        if (!message.isEmpty())
            ShowMessage(QStringLiteral("Ошибка"), message, TMsgDlgType::Error);
        // Without a VAT rate the bid would be placed on terms nobody chose: it is not sent.
        if (AActValue.isEmpty())
            throw TBidNotSent();

        QString errMsg;
        int errCode = 0;
        TPeriodData period;
        SendHeader();
        IZemoServer server(MainRIO());
        server.GetPeriodState(period, errMsg, errCode);
        RaiseIf(errCode, errMsg);
        int newGood = FIdNewGood;
        int newDemand = FIdNewDemand;
        bool declined = false;
        do {
            errMsg.clear();
            errCode = 0;
            write.Send([&](IZemoServer &opposite) {
                if (info.p_BASE_GOOD < 1)
                    opposite.AddOppositeDemand(info, newGood, newDemand, errMsg, errCode);
                else
                    opposite.AddOppositeCombDemand(info, newGood, newDemand, errMsg, errCode);
            });
            if (errCode == 241) {
                if (ShowMessage(QStringLiteral("Заявки"), errMsg, TMsgDlgType::Information, mbYes | mbNo, mbNo) == mrYes) {
                    info.p_Leading = 1;
                } else {
                    errCode = 0;
                    errMsg.clear();
                    declined = true;
                }
            }
        } while (errCode == 241);
        if (errCode == 375) {
            ShowMessage(QStringLiteral("Предупреждение"), errMsg, TMsgDlgType::Warning);
            result = TBidWriteResult::Declined;
        } else {
            RaiseIf(errCode, errMsg);
            result = declined ? TBidWriteResult::Declined : TBidWriteResult::Sent;
        }
        FIdNewGood = newGood;
    } catch (const TBidNotSent &) {
        result = TBidWriteResult::Declined;
    } catch (const std::exception &e) {
        result = write.Failed(e);
    }
    FinishWrite(listIdDemand, idGood);
    return result;
}

// W3
TBidWriteResult TDemandsDataModule::UpdateAddAlterDemand(const QString &AActValue)
{
    return Write([&](TWrite &write) { return SendWithTerms(write, TBidWrite::Counter, AActValue); });
}

// W4
bool TDemandsDataModule::DelAlterDemand()
{
    return Write([this](TWrite &write) { return WithdrawCounterBid(write); });
}

bool TDemandsDataModule::WithdrawCounterBid(TWrite &write)
{
    const int id = FocusedInt(cdsAlterDemands, QStringLiteral("IdDemand"));
    const bool ok = CallOnBid(write, [id](IZemoServer &server, QString &errMsg, int &errCode) {
        server.DelAlterDemand(id, errMsg, errCode);
    });
    if (!ok && !write.Unknown())
        return false;
    UpdateDemands(FDemands.FrameNum);
    UpdateAlterDemands();
    return ok;
}

void TDemandsDataModule::SaveInfoDemand()
{
    if (cdsDemandInfo.IsEmpty())
        return;
    SaveCommonInfo("PriceOffer");
    FDemandInfoClass.Price = Num(cdsDemandInfo, "Price");
}

// C1
bool TDemandsDataModule::CheckDemandBeforAdd(TInfoPanelMode AButton)
{
    if (cdsDemandInfo.IsEmpty())
        return false;
    if (CommonInfoChanged("PriceOffer") || Num(cdsDemandInfo, "Price") != FDemandInfoClass.Price)
        return true;
    return AButton == TInfoPanelMode::Correct ? GoodsChanged(QStringLiteral("CurPrice"), QStringLiteral("CurPriceBase"))
                        : GoodsChanged(QStringLiteral("PriceOffer"), QStringLiteral("CurPrice"));
}

// C2
bool TDemandsDataModule::CheckLotValueByGoods(const QString &APriceField, const QString &AFieldCaption,
                                              QString &AErrorMsg)
{
    return biddata::CheckLotValueByGoods(cdsCombinedDemands, APriceField, AFieldCaption, AErrorMsg);
}

// C3
bool TDemandsDataModule::ChechDemandOnNull()
{
    return ConditionsFilled();
}
