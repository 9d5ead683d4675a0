// The writes of the third-period bids data module: the correction of the own bid, admitting and
// rejecting a counter-bid, withdrawing a bid, observed marks; taking a counter-bid's terms over,
// the VAT rule of a currency change, the analog and original goods and the linked delivery
// conditions; the snapshot and the checks the view runs before a correction.

#include "bids/third/DemandsThirdPeriodDataModule.h"

#include "shell/ClientGlobals.h"
#include "shell/ListResponse.h"
#include "shell/ZemoServerIntf.h"
#include "shell/kvrZTMisc.h"
#include "soap/HTTPRIO.h"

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
void Set(TMemTable &t, const char *field, const QVariant &value)
{
    t.FieldByName(QString::fromLatin1(field)).SetValue(value);
}
QVariant Val(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).Value();
}

using biddata::Empty;
using biddata::FocusedInt;
using biddata::OneLine;
using biddata::TEventDetached;

} // namespace

THTTPRIO &TDemandsThirdPeriodDataModule::MainRIO() const
{
    if (!FOWNHTTPRIO)
        throw Exception(QStringLiteral("Нет соединения с торговым сервером"));
    return *FOWNHTTPRIO;
}

void TDemandsThirdPeriodDataModule::SendHeader()
{
    if (FCallBacks.SendSOAPHeader)
        FCallBacks.SendSOAPHeader();
}

QString TDemandsThirdPeriodDataModule::CurrencyIdByValue(const QString &AValue) const
{
    return biddata::CurrencyIdByValue(cdsCurrencyThird, AValue);
}

TDemandInfo TDemandsThirdPeriodDataModule::BuildDemandInfo(const QString &AActValue)
{
    const TMemTable &d = cdsDemandThirdInfo;
    if (d.IsEmpty())
        throw EBidInputError(QStringLiteral("Нет данных заявки"));
    TDemandInfo info;
    info.p_ID_Demand = Int(d, "IdDemand");
    info.p_ID_GOOD = Int(d, "IdGood");
    if (SessionTypeID == 0)
        info.p_ID_Naprav = 2;
    else if (SessionTypeID == 7)
        info.p_ID_Naprav = 1;
    info.p_BASE_GOOD = Int(d, "BaseGood");
    info.p_NUM_LOT = Int(d, "NumLot");
    info.p_PRICE = Num(d, "Cost");
    info.p_CUR_PRICE = Num(d, "CurPrice");
    info.p_PRICE_STEP = Num(d, "PriceStep");
    info.p_LOT_VALUE = GetLotValue();
    info.p_CODE_TNVED = Str(d, "CodeTNVED");
    info.p_SORT = Str(d, "Sort");
    info.p_Location = Str(d, "Location");
    info.p_DELIVERY_CONDITION = OneLine(Str(d, "DeliveryCondition"));
    info.p_DELIVERY_PERIOD = OneLine(Str(d, "DeliveryPeriod"));
    info.p_USL_OPL = OneLine(Str(d, "UslOpl"));
    info.p_ADD_INFORMATION = Str(d, "AddInformation");
    info.p_NAME_GOOD = Str(d, "NameGoodRef");
    info.p_NAME_SH = Str(d, "EdIzm");
    info.p_ED_IZM = Str(d, "CodeEdIzm");
    info.p_NAME_ENG = Str(d, "Valuta");
    info.p_CODE_VAL = CurrencyIdByValue(Str(d, "Valuta"));
    info.p_RegNumClient = Str(d, "IdClient");
    info.p_CUR_INCOTERM_DELIVERY = Str(d, "IdUslPost");
    info.p_ACT_Value = AActValue;
    info.p_WOOD = Str(d, "Wood");
    info.p_MARKA = Str(d, "marka");
    info.p_SIZE_GOOD = Str(d, "SizeGood");
    info.p_STANDART = Str(d, "Standart");
    info.p_Is_Original = Int(d, "IsOriginal");
    info.p_Arr_TGoodInfo = biddata::GoodsOfWrite(d, cdsCombinedDemandsThird, QStringLiteral("CurPrice"));
    return info;
}

// The correction is sent whatever the details worker is doing: the payment condition and the
// delivery period sent are this module's own copies, never the workers' objects.
TBidWriteResult TDemandsThirdPeriodDataModule::UpdateEditDemand(const QString &AActValue)
{
    if (FCallBacks.LockInterface)
        FCallBacks.LockInterface(true);
    TBidWriteResult result = TBidWriteResult::Failed;
    bool sending = false;
    std::exception_ptr unanswered;
    try {
        const TDemandInfo info = BuildDemandInfo(AActValue);
        QString errMsg;
        int errCode = 0;
        int newGood = FIdNewGood;
        int newDemand = FIdNewDemand;
        SendHeader();
        IZemoServer server(MainRIO());
        sending = true;
        if (info.p_BASE_GOOD < 1)
            server.EditEngDemand(info, FPaymentConditionThird, FDeliveryPeriodThird, newGood, newDemand, errMsg,
                                 errCode);
        else
            server.EditEngCombinedDemand(info, FPaymentConditionThird, FDeliveryPeriodThird, newGood, newDemand,
                                         errMsg, errCode);
        sending = false;
        RaiseIf(errCode, errMsg);
        FIdNewGood = newGood;
        FIdNewDemand = newDemand;
        result = TBidWriteResult::Sent;
    } catch (const std::exception &e) {
        if (sending && biddata::OutcomeUnknown(e)) {
            // The view stays locked until the list is back.
            unanswered = std::current_exception();
            result = TBidWriteResult::Unknown;
        } else {
            Forward(e);
            if (FCallBacks.LockInterface)
                FCallBacks.LockInterface(false);
        }
    }
    // A failed correction has unlocked the view already: the reload leaves the lock alone.
    if (result == TBidWriteResult::Failed) {
        UpdateDemandsThird(FDemands.FrameNum);
        return result;
    }
    if (FIdNewGood == 0) {
        // -1 when the list shows no good: the list answer still unlocks the view.
        const int good = FocusedInt(cdsDemandsThird, QStringLiteral("IdGood"));
        FIdNewGood = good != 0 ? good : -1;
    }
    UpdateDemandsThird(FDemands.FrameNum);
    biddata::ShowOutcomeUnknown(unanswered);
    return result;
}

bool TDemandsThirdPeriodDataModule::DecideDemand(TDecision ADecision, int AIdDemand)
{
    bool ok = false;
    bool sending = false;
    std::exception_ptr unanswered;
    try {
        QString errMsg;
        int errCode = 0;
        SendHeader();
        IZemoServer server(MainRIO());
        sending = true;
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
        sending = false;
        RaiseIf(errCode, errMsg);
        ok = true;
    } catch (const std::exception &e) {
        if (sending && biddata::OutcomeUnknown(e))
            unanswered = std::current_exception();
        else
            Forward(e);
    }
    // A decision shows in the queue; a withdrawn bid leaves the list, which its caller reloads.
    if (ADecision != TDecision::Withdraw)
        UpdateAlterDemandsThird();
    biddata::ShowOutcomeUnknown(unanswered);
    return ok;
}

bool TDemandsThirdPeriodDataModule::DopuskDemandCrossAnalog()
{
    return DecideDemand(TDecision::Accept, FocusedInt(cdsAlterDemandsThird, QStringLiteral("IdDemand")));
}

bool TDemandsThirdPeriodDataModule::DeleteDemandCrossAnalog()
{
    return DecideDemand(TDecision::Reject, FocusedInt(cdsAlterDemandsThird, QStringLiteral("IdDemand")));
}

bool TDemandsThirdPeriodDataModule::DeleteDemand()
{
    const bool ok = DecideDemand(TDecision::Withdraw, FocusedInt(cdsDemandsThird, QStringLiteral("IdDemand")));
    UpdateDemandsThird(FDemands.FrameNum);
    return ok;
}

bool TDemandsThirdPeriodDataModule::SetObservedDemand(int p_Add_Del_Sign)
{
    bool sending = false;
    try {
        QString errMsg;
        int errCode = 0;
        SendHeader();
        IZemoServer server(MainRIO());
        sending = true;
        const bool ok = server.SetObservedDemand(FocusedInt(cdsDemandsThird, QStringLiteral("IdDemand")),
                                                 p_Add_Del_Sign, errMsg, errCode);
        sending = false;
        RaiseIf(errCode, errMsg);
        // The row shows the exchange's answer at once, not only after the reload.
        if (ok)
            biddata::SetFocusedInt(cdsDemandsThird, QStringLiteral("PrObserved"), p_Add_Del_Sign == 1 ? 1 : 0);
        UpdateDemandsThird(FDemands.FrameNum);
        return ok;
    } catch (const std::exception &e) {
        if (!sending || !biddata::OutcomeUnknown(e)) {
            Forward(e);
            return false;
        }
        UpdateDemandsThird(FDemands.FrameNum);
        biddata::ShowOutcomeUnknown(std::current_exception());
        return false;
    }
}

// A good the counter-bid lacks (its comparison values are null) keeps its own price and volume.
void TDemandsThirdPeriodDataModule::ApplyAlterDemand()
{
    try {
        if (cdsDemandThirdInfo.IsEmpty() || !cdsAlterDemandsThird.Active() || cdsAlterDemandsThird.IsEmpty())
            return;
        const TEventDetached offDetails(cdsDemandThirdInfo.FieldByName(QStringLiteral("LotValue")));
        const TEventDetached offPrice(cdsCombinedDemandsThird.FieldByName(QStringLiteral("CurPrice")));
        const TEventDetached offLot(cdsCombinedDemandsThird.FieldByName(QStringLiteral("LotValue")));
        const TMemTable &c = cdsAlterDemandsThird;
        TMemTable &d = cdsDemandThirdInfo;
        d.Edit();
        d.FieldByName(QStringLiteral("LotValue")).SetAsFloat(Num(c, "LotValue"));
        d.FieldByName(QStringLiteral("Cost")).SetAsFloat(Num(c, "Cost"));
        for (const char *f : {"Valuta", "Location", "IdUslPost", "DeliveryCondition", "UslOpl", "DeliveryPeriod",
                              "ActValue"})
            d.FieldByName(QString::fromLatin1(f)).SetAsString(Str(c, f));
        Set(d, "Act", Val(c, "Act"));
        // Copies: the counter-bid worker refills its own objects at its next request.
        FPaymentConditionThird = FAlterPaymentConditionThird;
        FDeliveryPeriodThird = FAlterDeliveryPeriodThird;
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
                const double p = price.AsFloat();
                const double v = lot.AsFloat();
                g.Edit();
                g.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(p);
                g.FieldByName(QStringLiteral("LotValue")).SetAsFloat(v);
                g.Post();
            }
        }
        RecalcPrices(DetailsActValue());
        cdsDemandThirdInfoLotValueChange(d.FieldByName(QStringLiteral("LotValue")));
    } catch (const std::exception &e) {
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
        if (Int(d, "BaseGood") == 0 && SessionTypeID == 7) {
            if (Str(d, "Valuta") == GetDefaultCurrencyName()) {
                d.FieldByName(QStringLiteral("Act")).Clear();
                d.FieldByName(QStringLiteral("ActValue")).SetAsString(QStringLiteral("-"));
            } else {
                d.FieldByName(QStringLiteral("Act")).SetAsInteger(0);
                d.FieldByName(QStringLiteral("ActValue")).SetAsString(QStringLiteral("0"));
            }
        }
        d.Post();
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
        for (int i = 0; i < 10; ++i)
            row << reader.Text(i);
        rows.push_back(row);
    }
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

bool TDemandsThirdPeriodDataModule::GoodsAnalog()
{
    try {
        QString response, errMsg;
        int errCode = 0;
        SendHeader();
        IZemoServer server(MainRIO());
        const bool ok = server.GetGoodsAnalogList(FOwnSOAPHeader ? FOwnSOAPHeader->Session_ID : 0,
                                                  FocusedInt(cdsDemandsThird, QStringLiteral("IdDemand")),
                                                  FocusedInt(cdsDemandsThird, QStringLiteral("IdGood")),
                                                  FOwnSOAPHeader ? FOwnSOAPHeader->ID_Trader : 0, response, errMsg,
                                                  errCode);
        RaiseIf(errCode, errMsg);
        FillGoodsList(cdsGoodAnalog, response, true);
        return ok;
    } catch (const std::exception &e) {
        Forward(e);
        return false;
    }
}

bool TDemandsThirdPeriodDataModule::GoodsOriginal()
{
    try {
        QString response, errMsg;
        int errCode = 0;
        SendHeader();
        IZemoServer server(MainRIO());
        const bool ok = server.GetAnalogFieldsListOriginal(FOwnSOAPHeader ? FOwnSOAPHeader->Session_ID : 0,
                                                           FocusedInt(cdsDemandsThird, QStringLiteral("IdDemand")),
                                                           FocusedInt(cdsDemandsThird, QStringLiteral("IdGood")),
                                                           FOwnSOAPHeader ? FOwnSOAPHeader->ID_Trader : 0, response,
                                                           errMsg, errCode);
        RaiseIf(errCode, errMsg);
        FillGoodsList(cdsGoodOriginal, response, false);
        return ok;
    } catch (const std::exception &e) {
        Forward(e);
        return false;
    }
}

void TDemandsThirdPeriodDataModule::UpdateGoodOriginal()
{
    try {
        if (cdsDemandThirdInfo.IsEmpty() || !cdsGoodOriginal.Active() || cdsGoodOriginal.IsEmpty())
            return;
        const TMemTable &o = cdsGoodOriginal;
        TMemTable &d = cdsDemandThirdInfo;
        d.Edit();
        d.FieldByName(QStringLiteral("NameGood"))
            .SetAsString(Str(o, "NameGood") + u' ' + Str(o, "Wood") + u' ' + Str(o, "Marka") + u' '
                         + Str(o, "Size_Good") + QStringLiteral(". "));
        d.FieldByName(QStringLiteral("Wood")).SetAsString(Str(o, "Wood"));
        d.FieldByName(QStringLiteral("marka")).SetAsString(Str(o, "Marka"));
        d.FieldByName(QStringLiteral("SizeGood")).SetAsString(Str(o, "Size_Good"));
        d.FieldByName(QStringLiteral("Sort")).SetAsString(Str(o, "Sort"));
        d.FieldByName(QStringLiteral("Standart")).SetAsString(Str(o, "standart"));
        d.FieldByName(QStringLiteral("EdIzm")).SetAsString(Str(o, "NameEdIzm"));
        d.FieldByName(QStringLiteral("CodeEdIzm")).SetAsString(Str(o, "EdIzm"));
        d.FieldByName(QStringLiteral("CodeTNVED")).SetAsString(Str(o, "CodeTNVED"));
        d.FieldByName(QStringLiteral("NameGoodRef")).SetAsString(Str(o, "NameGood"));
        d.FieldByName(QStringLiteral("packet")).SetAsString(Str(o, "packet"));
        d.Post();
    } catch (const std::exception &e) {
        Forward(e);
    }
}

bool TDemandsThirdPeriodDataModule::GetIncotermDeliveryLinkThrid()
{
    try {
        QString response, errMsg;
        int errCode = 0;
        SendHeader();
        IZemoServer server(MainRIO());
        const bool ok =
            server.GetIncotermDeliveryLink(FocusedInt(cdsDemandsThird, QStringLiteral("IdGood")), response, errMsg, errCode);
        if (!errMsg.isEmpty())
            RaiseIf(errCode, errMsg);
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
        return ok;
    } catch (const std::exception &e) {
        Forward(e);
        return false;
    }
}

void TDemandsThirdPeriodDataModule::SetPaymentCondition()
{
    if (cdsDemandThirdInfo.IsEmpty())
        return;
    cdsDemandThirdInfo.Edit();
    cdsDemandThirdInfo.FieldByName(QStringLiteral("UslOpl")).SetAsString(FPaymentConditionThird.p_P_C_TEXT);
    cdsDemandThirdInfo.Post();
}

void TDemandsThirdPeriodDataModule::SetDeliveryPeriod()
{
    if (cdsDemandThirdInfo.IsEmpty())
        return;
    cdsDemandThirdInfo.Edit();
    cdsDemandThirdInfo.FieldByName(QStringLiteral("DeliveryPeriod")).SetAsString(FDeliveryPeriodThird.p_D_P_TEXT);
    cdsDemandThirdInfo.Post();
}

void TDemandsThirdPeriodDataModule::SaveInfoDemand()
{
    if (cdsDemandThirdInfo.IsEmpty())
        return;
    const TMemTable &d = cdsDemandThirdInfo;
    TDemandInfoClass &s = FDemandInfoClass;
    s.LotValue = Num(d, "LotValue");
    s.IdClient = Str(d, "IdClient");
    s.PriceOffer = Num(d, "Price");
    s.IdUslPost = Str(d, "IdUslPost");
    s.DeliveryCondition = Str(d, "DeliveryCondition");
    s.UslOpl = Str(d, "UslOpl");
    s.DeliveryPeriod = Str(d, "DeliveryPeriod");
    s.Valuta = Str(d, "Valuta");
    s.PriceStep = Num(d, "PriceStep");
    s.Act = Int(d, "Act");
    s.Location = Str(d, "Location");
    s.Cost = Num(d, "Cost");
    s.FundID = Int(d, "Fund");
    s.NameGood = Str(d, "NameGood");
    s.Sort = Str(d, "Sort");
    s.Standart = Str(d, "Standart");
    s.Packet = Str(d, "packet");
    s.CodeTNVED = Str(d, "CodeTNVED");
}

bool TDemandsThirdPeriodDataModule::CheckDemandBeforAdd()
{
    if (cdsDemandThirdInfo.IsEmpty())
        return false;
    const TMemTable &d = cdsDemandThirdInfo;
    const TDemandInfoClass &s = FDemandInfoClass;
    if (Num(d, "LotValue") != s.LotValue || Str(d, "IdClient") != s.IdClient || Num(d, "Price") != s.PriceOffer
        || Str(d, "IdUslPost") != s.IdUslPost || Str(d, "DeliveryCondition") != s.DeliveryCondition
        || Str(d, "UslOpl") != s.UslOpl || Num(d, "PriceStep") != s.PriceStep || Str(d, "Valuta") != s.Valuta
        || Str(d, "Location") != s.Location || Int(d, "Act") != s.Act || Str(d, "DeliveryPeriod") != s.DeliveryPeriod
        || Int(d, "Fund") != s.FundID || Str(d, "NameGood") != s.NameGood || Str(d, "Sort") != s.Sort
        || Str(d, "Standart") != s.Standart || Str(d, "packet") != s.Packet || Str(d, "CodeTNVED") != s.CodeTNVED)
        return true;
    const TMemTable &g = cdsCombinedDemandsThird;
    const int fPrice = g.FieldIndex(QStringLiteral("CurPrice"));
    const int fPriceBase = g.FieldIndex(QStringLiteral("CurPriceBase"));
    const int fLot = g.FieldIndex(QStringLiteral("LotValue"));
    const int fLotBase = g.FieldIndex(QStringLiteral("LotValueBase"));
    for (int r = 0; r < g.RecordCount(); ++r)
        if (g.FloatAt(r, fPrice) != g.FloatAt(r, fPriceBase))
            return true;
    for (int r = 0; r < g.RecordCount(); ++r)
        if (g.FloatAt(r, fLot) != g.FloatAt(r, fLotBase))
            return true;
    return false;
}

bool TDemandsThirdPeriodDataModule::CheckLotValueByGoods(QString &AErrorMsg)
{
    return biddata::CheckLotValueByGoods(cdsCombinedDemandsThird, QStringLiteral("CurPrice"),
                                         QStringLiteral("Текущая цена"), AErrorMsg);
}

// The VAT rate is required here as well as the four condition texts.
bool TDemandsThirdPeriodDataModule::ChechDemandOnNull()
{
    if (cdsDemandThirdInfo.IsEmpty())
        return false;
    for (const char *f : {"DeliveryCondition", "IdUslPost", "UslOpl", "DeliveryPeriod"})
        if (Str(cdsDemandThirdInfo, f).isEmpty())
            return false;
    return !cdsDemandThirdInfo.FieldByName(QStringLiteral("Act")).IsNull();
}
