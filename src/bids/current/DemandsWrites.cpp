// The writes of the current-period bids data module: correcting the own bid, bidding on a lot,
// placing a counter-bid, withdrawing the own counter-bid, observed bids; the lookups of analog
// goods and linked delivery conditions; the snapshot and the checks the view runs before a write.
// Each write locks the view, sends once (a bid on a lot again after a confirmed answer 241) and
// reloads the list; the details of the written bid then unlock the view.

#include "bids/current/DemandsDataModule.h"

#include "shell/ClientGlobals.h"
#include "shell/ZemoServerIntf.h"
#include "shell/kvrZTMisc.h"
#include "soap/HTTPRIO.h"
#include "ui/Dialogs.h"

namespace {

QString Str(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsString();
}
double Num(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsFloat();
}
int Int(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsInteger();
}
bool IsNull(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).IsNull();
}
using biddata::FocusedInt;
using biddata::OneLine;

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
    return FocusedInt(cdsDemands, QStringLiteral("IdDemand"));
}

THTTPRIO &TDemandsDataModule::MainRIO() const
{
    if (!FOWNHTTPRIO)
        throw Exception(QStringLiteral("Нет соединения с торговым сервером"));
    return *FOWNHTTPRIO;
}

void TDemandsDataModule::SendHeader()
{
    if (FCallBacks.SendSOAPHeader)
        FCallBacks.SendSOAPHeader();
}

QString TDemandsDataModule::CurrencyIdByValue(const QString &AValue) const
{
    return biddata::CurrencyIdByValue(cdsCurrency, AValue);
}

TDemandInfo TDemandsDataModule::BuildDemandInfo(TBidWrite AWrite, const QString &AActValue)
{
    const TMemTable &d = cdsDemandInfo;
    if (d.IsEmpty())
        throw EBidInputError(QStringLiteral("Нет данных заявки"));
    TDemandInfo info;
    info.p_ID_Demand = Int(d, "IdDemand");
    info.p_ID_GOOD = Int(d, "IdGood");
    if (SessionTypeID == 0)
        info.p_ID_Naprav = AWrite == TBidWrite::Correction ? 2 : 1;
    else if (SessionTypeID == 7)
        info.p_ID_Naprav = AWrite == TBidWrite::Correction ? 1 : 2;
    info.p_BASE_GOOD = Int(d, "BaseGood");
    info.p_NUM_LOT = Int(d, "NumLot");
    info.p_PRICE = AWrite == TBidWrite::Correction ? Num(d, "Cost") : Num(d, "PriceOffer");
    info.p_PRICE_STEP = Num(d, "PriceStep");
    info.p_LOT_VALUE = AWrite == TBidWrite::Correction ? GetLotValue() : Num(d, "LotValue");
    info.p_CODE_TNVED = Str(d, "CodeTNVED");
    info.p_SORT = Str(d, "Sort");
    info.p_Location = Str(d, "Location");
    info.p_ADD_INFORMATION = Str(d, "AddInformation");
    info.p_NAME_GOOD = Str(d, "NameGoodRef");
    info.p_NAME_SH = Str(d, "EdIzm");
    info.p_NAME_ENG = Str(d, "Valuta");
    info.p_RegNumClient = Str(d, "IdClient");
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
        info.p_DELIVERY_CONDITION = OneLine(Str(d, "DeliveryCondition"));
        info.p_DELIVERY_PERIOD = OneLine(Str(d, "DeliveryPeriod"));
        info.p_USL_OPL = OneLine(Str(d, "UslOpl"));
        info.p_CUR_INCOTERM_DELIVERY = Str(d, "IdUslPost");
        info.p_CODE_VAL = CurrencyIdByValue(Str(d, "Valuta"));
        if (AWrite == TBidWrite::Correction) {
            info.p_ID_Fund = Int(d, "Fund");
            info.p_ACT_Value = AActValue;
        } else {
            info.p_ED_IZM = Str(d, "CodeEdIzm");
            info.p_ID_FIRM_BRANCH_BUYER = Int(d, "BranchID");
            info.p_ACT_Trader_Value = AActValue;
            info.p_WOOD = Str(d, "Wood");
            info.p_MARKA = Str(d, "marka");
            info.p_SIZE_GOOD = Str(d, "SizeGood");
            info.p_STANDART = Str(d, "Standart");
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
TBidWriteResult TDemandsDataModule::SendWithTerms(TBidWrite AWrite, const QString &AActValue)
{
    if (RefusedForVat(AActValue))
        return TBidWriteResult::Declined;
    const bool correction = AWrite == TBidWrite::Correction;
    // A counter-bid reloads on the lot bid on, taken before any box can move the list; a
    // correction on the bid the server names.
    const int listIdDemand = correction ? 0 : ListIdDemand();
    if (FCallBacks.LockInterface)
        FCallBacks.LockInterface(true);
    const int idGood = FocusedInt(cdsDemandInfo, QStringLiteral("IdGood"));
    TBidWriteResult result = TBidWriteResult::Failed;
    int newDemand = 0;
    bool sending = false;
    std::exception_ptr unanswered;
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
            SendHeader();
            IZemoServer server(MainRIO());
            const bool single = info.p_BASE_GOOD < 1;
            const auto send = correction ? (single ? &IZemoServer::EditEngDemand : &IZemoServer::EditEngCombinedDemand)
                                         : (single ? &IZemoServer::AddAlterDemand : &IZemoServer::AddAlterCombDemand);
            sending = true;
            (server.*send)(info, FPaymentCondition, FDeliveryPeriod, newGood, newDemand, errMsg, errCode);
            sending = false;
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
        if (sending && biddata::OutcomeUnknown(e)) {
            unanswered = std::current_exception();
            result = TBidWriteResult::Unknown;
        } else {
            Forward(e);
        }
    }
    FinishWrite(correction ? newDemand : listIdDemand, idGood);
    biddata::ShowOutcomeUnknown(unanswered);
    return result;
}

// W1
TBidWriteResult TDemandsDataModule::UpdateEditDemand(const QString &AActValue)
{
    return SendWithTerms(TBidWrite::Correction, AActValue);
}

// W2
TBidWriteResult TDemandsDataModule::UpdateAddDemand(const QString &AActValue)
{
    // The lot bid on, taken before any box can move the list.
    const int listIdDemand = ListIdDemand();
    if (FCallBacks.LockInterface)
        FCallBacks.LockInterface(true);
    const int idGood = FocusedInt(cdsDemandInfo, QStringLiteral("IdGood"));
    TBidWriteResult result = TBidWriteResult::Failed;
    bool sending = false;
    std::exception_ptr unanswered;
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
            SendHeader();
            sending = true;
            if (info.p_BASE_GOOD < 1)
                server.AddOppositeDemand(info, newGood, newDemand, errMsg, errCode);
            else
                server.AddOppositeCombDemand(info, newGood, newDemand, errMsg, errCode);
            sending = false;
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
        if (sending && biddata::OutcomeUnknown(e)) {
            unanswered = std::current_exception();
            result = TBidWriteResult::Unknown;
        } else {
            Forward(e);
        }
    }
    FinishWrite(listIdDemand, idGood);
    biddata::ShowOutcomeUnknown(unanswered);
    return result;
}

// W3
TBidWriteResult TDemandsDataModule::UpdateAddAlterDemand(const QString &AActValue)
{
    return SendWithTerms(TBidWrite::Counter, AActValue);
}

// W4
bool TDemandsDataModule::DelAlterDemand()
{
    bool sending = false;
    try {
        const int id = FocusedInt(cdsAlterDemands, QStringLiteral("IdDemand"));
        QString errMsg;
        int errCode = 0;
        SendHeader();
        IZemoServer server(MainRIO());
        sending = true;
        server.DelAlterDemand(id, errMsg, errCode);
        sending = false;
        RaiseIf(errCode, errMsg);
        UpdateDemands(FDemands.FrameNum);
        UpdateAlterDemands();
        return true;
    } catch (const std::exception &e) {
        if (!sending || !biddata::OutcomeUnknown(e)) {
            Forward(e);
            return false;
        }
        UpdateDemands(FDemands.FrameNum);
        UpdateAlterDemands();
        biddata::ShowOutcomeUnknown(std::current_exception());
        return false;
    }
}

// W5
bool TDemandsDataModule::SetObservedDemand(int p_Add_Del_Sign)
{
    bool sending = false;
    try {
        QString errMsg;
        int errCode = 0;
        SendHeader();
        IZemoServer server(MainRIO());
        sending = true;
        const bool ok = server.SetObservedDemand(ListIdDemand(), p_Add_Del_Sign, errMsg, errCode);
        sending = false;
        RaiseIf(errCode, errMsg);
        // The row shows the exchange's answer at once, not only after the reload.
        if (ok)
            biddata::SetFocusedInt(cdsDemands, QStringLiteral("PrObserved"), p_Add_Del_Sign == 1 ? 1 : 0);
        UpdateDemands(FDemands.FrameNum);
        return ok;
    } catch (const std::exception &e) {
        if (!sending || !biddata::OutcomeUnknown(e)) {
            Forward(e);
            return false;
        }
        UpdateDemands(FDemands.FrameNum);
        biddata::ShowOutcomeUnknown(std::current_exception());
        return false;
    }
}

void TDemandsDataModule::SetPaymentCondition()
{
    if (cdsDemandInfo.IsEmpty())
        return;
    cdsDemandInfo.Edit();
    cdsDemandInfo.FieldByName(QStringLiteral("UslOpl")).SetAsString(FPaymentCondition.p_P_C_TEXT);
    cdsDemandInfo.Post();
}

void TDemandsDataModule::SetDeliveryPeriod()
{
    if (cdsDemandInfo.IsEmpty())
        return;
    cdsDemandInfo.Edit();
    cdsDemandInfo.FieldByName(QStringLiteral("DeliveryPeriod")).SetAsString(FDeliveryPeriod.p_D_P_TEXT);
    cdsDemandInfo.Post();
}

void TDemandsDataModule::SaveInfoDemand()
{
    if (cdsDemandInfo.IsEmpty())
        return;
    const TMemTable &d = cdsDemandInfo;
    TDemandInfoClass &s = FDemandInfoClass;
    s.LotValue = Num(d, "LotValue");
    s.IdClient = Str(d, "IdClient");
    s.PriceOffer = Num(d, "PriceOffer");
    s.IdUslPost = Str(d, "IdUslPost");
    s.DeliveryCondition = Str(d, "DeliveryCondition");
    s.UslOpl = Str(d, "UslOpl");
    s.DeliveryPeriod = Str(d, "DeliveryPeriod");
    s.Location = Str(d, "Location");
    s.Price = Num(d, "Price");
    s.Cost = Num(d, "Cost");
    s.FundID = Int(d, "Fund");
    s.NameGood = Str(d, "NameGood");
    s.Sort = Str(d, "Sort");
    s.Standart = Str(d, "Standart");
    s.Packet = Str(d, "packet");
    s.CodeTNVED = Str(d, "CodeTNVED");
}

// C1
bool TDemandsDataModule::CheckDemandBeforAdd(int AButton)
{
    if (cdsDemandInfo.IsEmpty())
        return false;
    const TMemTable &d = cdsDemandInfo;
    const TDemandInfoClass &s = FDemandInfoClass;
    if (Num(d, "LotValue") != s.LotValue || Str(d, "IdClient") != s.IdClient || Num(d, "PriceOffer") != s.PriceOffer
        || Str(d, "IdUslPost") != s.IdUslPost || Str(d, "DeliveryCondition") != s.DeliveryCondition
        || Str(d, "UslOpl") != s.UslOpl || Str(d, "DeliveryPeriod") != s.DeliveryPeriod
        || Str(d, "Location") != s.Location || Num(d, "Price") != s.Price || Num(d, "Cost") != s.Cost
        || Int(d, "Fund") != s.FundID || Str(d, "NameGood") != s.NameGood || Str(d, "Sort") != s.Sort
        || Str(d, "Standart") != s.Standart || Str(d, "packet") != s.Packet || Str(d, "CodeTNVED") != s.CodeTNVED)
        return true;
    const TMemTable &g = cdsCombinedDemands;
    const int fA = g.FieldIndex(AButton == 1 ? QStringLiteral("CurPrice") : QStringLiteral("PriceOffer"));
    const int fB = g.FieldIndex(AButton == 1 ? QStringLiteral("CurPriceBase") : QStringLiteral("CurPrice"));
    const int fLot = g.FieldIndex(QStringLiteral("LotValue"));
    const int fLotBase = g.FieldIndex(QStringLiteral("LotValueBase"));
    for (int r = 0; r < g.RecordCount(); ++r)
        if (g.FloatAt(r, fA) != g.FloatAt(r, fB))
            return true;
    for (int r = 0; r < g.RecordCount(); ++r)
        if (g.FloatAt(r, fLot) != g.FloatAt(r, fLotBase))
            return true;
    return false;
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
    if (cdsDemandInfo.IsEmpty())
        return false;
    for (const char *f : {"DeliveryCondition", "UslOpl", "IdUslPost", "DeliveryPeriod"})
        if (Str(cdsDemandInfo, f).isEmpty())
            return false;
    return true;
}
