// The write path both bids data modules share: the main SOAP client, one call that may leave its
// outcome unknown, the observed marks, the request fields every bid write carries, the snapshot
// of the details before editing and the checks against it.

#include "bids/common/BidsDataModule.h"

#include "shell/OutcomeUnknown.h"

#include "shell/ClientGlobals.h"
#include "shell/ZemoServerIntf.h"
#include "shell/kvrZTMisc.h"
#include "soap/HTTPRIO.h"

using biddata::Int;
using biddata::Num;
using biddata::OneLine;
using biddata::Str;

THTTPRIO &TBidsDataModule::MainRIO() const
{
    if (!FOWNHTTPRIO)
        throw Exception(QStringLiteral("Нет соединения с торговым сервером"));
    return *FOWNHTTPRIO;
}

void TBidsDataModule::SendHeader()
{
    if (FCallBacks.SendSOAPHeader)
        FCallBacks.SendSOAPHeader();
}

int TBidsDataModule::ListInt(const char *AField) const
{
    return biddata::FocusedInt(FList, QString::fromLatin1(AField));
}

QString TBidsDataModule::CurrencyIdByValue(const QString &AValue) const
{
    return biddata::CurrencyIdByValue(FCurrencies, AValue);
}

// ---- one write

void TBidsDataModule::TWrite::Send(const std::function<void(IZemoServer &)> &ACall)
{
    m_module.SendHeader();
    IZemoServer server(m_module.MainRIO());
    m_sending = true;
    ACall(server);
    m_sending = false;
}

TBidWriteResult TBidsDataModule::TWrite::Failed(const std::exception &e)
{
    if (m_sending && ::OutcomeUnknown(e)) {
        m_unknown = std::current_exception();
        return TBidWriteResult::Unknown;
    }
    m_module.Forward(e);
    return TBidWriteResult::Failed;
}

void TBidsDataModule::TWrite::ShowUnknown() const
{
    biddata::ShowOutcomeUnknown(m_unknown);
}

bool TBidsDataModule::CallOnBid(TWrite &AWrite, const std::function<void(IZemoServer &, QString &, int &)> &ACall)
{
    try {
        QString errMsg;
        int errCode = 0;
        AWrite.Send([&](IZemoServer &server) { ACall(server, errMsg, errCode); });
        RaiseIf(errCode, errMsg);
        return true;
    } catch (const std::exception &e) {
        AWrite.Failed(e);
        return false;
    }
}

void TBidsDataModule::SendWithConditions(TWrite &AWrite, TBidWrite AKind, const TDemandInfo &AInfo, int &ANewGood,
                                         int &ANewDemand, QString &AErrMsg, int &AErrCode)
{
    const bool single = AInfo.p_BASE_GOOD < 1;
    const auto send = AKind == TBidWrite::Correction
                          ? (single ? &IZemoServer::EditEngDemand : &IZemoServer::EditEngCombinedDemand)
                          : (single ? &IZemoServer::AddAlterDemand : &IZemoServer::AddAlterCombDemand);
    AWrite.Send([&](IZemoServer &server) {
        (server.*send)(AInfo, FPayment, FDelivery, ANewGood, ANewDemand, AErrMsg, AErrCode);
    });
}

bool TBidsDataModule::SetObservedDemand(int p_Add_Del_Sign)
{
    TWrite write(*this);
    bool ok = false;
    const bool answered = CallOnBid(write, [&](IZemoServer &server, QString &errMsg, int &errCode) {
        ok = server.SetObservedDemand(ListInt("IdDemand"), p_Add_Del_Sign, errMsg, errCode);
    });
    if (!answered && !write.Unknown())
        return false;
    // The row shows the exchange's answer at once, not only after the reload.
    if (answered && ok)
        biddata::SetFocusedInt(FList, QStringLiteral("PrObserved"), p_Add_Del_Sign == 1 ? 1 : 0);
    RequestList(FDemands.FrameNum);
    write.ShowUnknown();
    return answered && ok;
}

// ---- the request

TDemandInfo TBidsDataModule::DetailsOfWrite(bool AOwnBid) const
{
    const TMemTable &d = FDetails;
    if (d.IsEmpty())
        throw EBidInputError(QStringLiteral("Нет данных заявки"));
    TDemandInfo info;
    info.p_ID_Demand = Int(d, "IdDemand");
    info.p_ID_GOOD = Int(d, "IdGood");
    // The direction: the own bid's, or the opposite one for a bid on another trader's lot (a
    // session of another type names none).
    if (FSessionType == TSessionType::BuyBids)
        info.p_ID_Naprav = int(AOwnBid ? TDirection::Seller : TDirection::Buyer);
    else if (FSessionType == TSessionType::SellBids)
        info.p_ID_Naprav = int(AOwnBid ? TDirection::Buyer : TDirection::Seller);
    info.p_BASE_GOOD = Int(d, "BaseGood");
    info.p_NUM_LOT = Int(d, "NumLot");
    info.p_PRICE_STEP = Num(d, "PriceStep");
    info.p_CODE_TNVED = Str(d, "CodeTNVED");
    info.p_SORT = Str(d, "Sort");
    info.p_Location = Str(d, "Location");
    info.p_ADD_INFORMATION = Str(d, "AddInformation");
    info.p_NAME_GOOD = Str(d, "NameGoodRef");
    info.p_NAME_SH = Str(d, "EdIzm");
    info.p_NAME_ENG = Str(d, "Valuta");
    info.p_RegNumClient = Str(d, "IdClient");
    return info;
}

void TBidsDataModule::AddTerms(TDemandInfo &AInfo) const
{
    const TMemTable &d = FDetails;
    AInfo.p_DELIVERY_CONDITION = OneLine(Str(d, "DeliveryCondition"));
    AInfo.p_DELIVERY_PERIOD = OneLine(Str(d, "DeliveryPeriod"));
    AInfo.p_USL_OPL = OneLine(Str(d, "UslOpl"));
    AInfo.p_CUR_INCOTERM_DELIVERY = Str(d, "IdUslPost");
    AInfo.p_CODE_VAL = CurrencyIdByValue(Str(d, "Valuta"));
}

void TBidsDataModule::AddGoodTexts(TDemandInfo &AInfo) const
{
    const TMemTable &d = FDetails;
    AInfo.p_ED_IZM = Str(d, "CodeEdIzm");
    AInfo.p_WOOD = Str(d, "Wood");
    AInfo.p_MARKA = Str(d, "marka");
    AInfo.p_SIZE_GOOD = Str(d, "SizeGood");
    AInfo.p_STANDART = Str(d, "Standart");
}

// ---- look-ups

bool TBidsDataModule::AskGoodsList(TGoodsListCall AList, QString &AResponse)
{
    const int session = FOwnSOAPHeader ? FOwnSOAPHeader->Session_ID : 0;
    const int trader = FOwnSOAPHeader ? FOwnSOAPHeader->ID_Trader : 0;
    QString errMsg;
    int errCode = 0;
    SendHeader();
    IZemoServer server(MainRIO());
    const bool ok = (server.*AList)(session, ListInt("IdDemand"), ListInt("IdGood"), trader, AResponse, errMsg, errCode);
    RaiseIf(errCode, errMsg);
    return ok;
}

bool TBidsDataModule::AskDeliveryLinks(QString &AResponse)
{
    QString errMsg;
    int errCode = 0;
    SendHeader();
    IZemoServer server(MainRIO());
    const bool ok = server.GetIncotermDeliveryLink(ListInt("IdGood"), AResponse, errMsg, errCode);
    if (!errMsg.isEmpty())
        RaiseIf(errCode, errMsg);
    return ok;
}

// ---- the details' texts

void TBidsDataModule::SetPaymentCondition()
{
    SetDetailsText("UslOpl", FPayment.p_P_C_TEXT);
}

void TBidsDataModule::SetDeliveryPeriod()
{
    SetDetailsText("DeliveryPeriod", FDelivery.p_D_P_TEXT);
}

void TBidsDataModule::SetDetailsText(const char *AField, const QString &AText)
{
    TMemTable &d = FDetails;
    if (d.IsEmpty())
        return;
    d.Edit();
    d.FieldByName(QString::fromLatin1(AField)).SetAsString(AText);
    d.Post();
}

void TBidsDataModule::TakeGoodIntoDetails(const TMemTable &ARow, bool AWithUnit)
{
    // Each details field and the goods-list field it is taken from; the unit's two last.
    static const std::pair<const char *, const char *> kTaken[] = {
        {"Wood", "Wood"},       {"marka", "Marka"},         {"SizeGood", "Size_Good"}, {"Sort", "Sort"},
        {"Standart", "standart"}, {"CodeTNVED", "CodeTNVED"}, {"NameGoodRef", "NameGood"}, {"packet", "packet"},
        {"EdIzm", "NameEdIzm"}, {"CodeEdIzm", "EdIzm"}};
    TMemTable &d = FDetails;
    d.Edit();
    d.FieldByName(QStringLiteral("NameGood"))
        .SetAsString(Str(ARow, "NameGood") + u' ' + Str(ARow, "Wood") + u' ' + Str(ARow, "Marka") + u' '
                     + Str(ARow, "Size_Good") + QStringLiteral(". "));
    const int taken = AWithUnit ? int(std::size(kTaken)) : int(std::size(kTaken)) - 2;
    for (int i = 0; i < taken; ++i)
        d.FieldByName(QString::fromLatin1(kTaken[i].first)).SetAsString(Str(ARow, kTaken[i].second));
    d.Post();
}

// ---- the snapshot and the checks

void TBidsDataModule::SaveCommonInfo(const char *APriceField)
{
    const TMemTable &d = FDetails;
    TDemandInfoClass &s = FDemandInfoClass;
    s.LotValue = Num(d, "LotValue");
    s.IdClient = Str(d, "IdClient");
    s.PriceOffer = Num(d, APriceField);
    s.IdUslPost = Str(d, "IdUslPost");
    s.DeliveryCondition = Str(d, "DeliveryCondition");
    s.UslOpl = Str(d, "UslOpl");
    s.DeliveryPeriod = Str(d, "DeliveryPeriod");
    s.Location = Str(d, "Location");
    s.Cost = Num(d, "Cost");
    s.FundID = Int(d, "Fund");
    s.NameGood = Str(d, "NameGood");
    s.Sort = Str(d, "Sort");
    s.Standart = Str(d, "Standart");
    s.Packet = Str(d, "packet");
    s.CodeTNVED = Str(d, "CodeTNVED");
}

bool TBidsDataModule::CommonInfoChanged(const char *APriceField) const
{
    const TMemTable &d = FDetails;
    const TDemandInfoClass &s = FDemandInfoClass;
    return Num(d, "LotValue") != s.LotValue || Str(d, "IdClient") != s.IdClient || Num(d, APriceField) != s.PriceOffer
           || Str(d, "IdUslPost") != s.IdUslPost || Str(d, "DeliveryCondition") != s.DeliveryCondition
           || Str(d, "UslOpl") != s.UslOpl || Str(d, "DeliveryPeriod") != s.DeliveryPeriod
           || Str(d, "Location") != s.Location || Num(d, "Cost") != s.Cost || Int(d, "Fund") != s.FundID
           || Str(d, "NameGood") != s.NameGood || Str(d, "Sort") != s.Sort || Str(d, "Standart") != s.Standart
           || Str(d, "packet") != s.Packet || Str(d, "CodeTNVED") != s.CodeTNVED;
}

bool TBidsDataModule::GoodsChanged(const QString &APriceField, const QString &ABaseField) const
{
    const TMemTable &g = FGoods;
    const int fPrice = g.FieldIndex(APriceField);
    const int fBase = g.FieldIndex(ABaseField);
    const int fLot = g.FieldIndex(QStringLiteral("LotValue"));
    const int fLotBase = g.FieldIndex(QStringLiteral("LotValueBase"));
    for (int r = 0; r < g.RecordCount(); ++r)
        if (g.FloatAt(r, fPrice) != g.FloatAt(r, fBase))
            return true;
    for (int r = 0; r < g.RecordCount(); ++r)
        if (g.FloatAt(r, fLot) != g.FloatAt(r, fLotBase))
            return true;
    return false;
}

bool TBidsDataModule::ConditionsFilled() const
{
    const TMemTable &d = FDetails;
    if (d.IsEmpty())
        return false;
    for (const char *f : {"DeliveryCondition", "UslOpl", "IdUslPost", "DeliveryPeriod"})
        if (Str(d, f).isEmpty())
            return false;
    return true;
}
