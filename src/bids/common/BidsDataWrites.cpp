// The write path both bids data modules share: the main SOAP client, one call that may leave its
// outcome unknown, the observed marks, the request fields every bid write carries, the snapshot
// of the details before editing and the checks against it.

#include "bids/common/BidsDataModule.h"

#include "core/OutcomeUnknown.h"

#include "core/ClientGlobals.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "soap/HTTPRIO.h"

#include <span>
#include <type_traits>
#include <utility>
#include <variant>

using biddata::Int;
using biddata::Num;
using biddata::OneLine;
using biddata::Str;

// Every write and look-up reaches the exchange through this client. Inside TWrite::Send it is
// called before m_sending is set, so a missing connection is sorted by Failed as an ordinary
// failure that goes to the view, not as an unknown outcome.
THTTPRIO &TBidsDataModule::MainRIO() const
{
    if (!FOWNHTTPRIO)
        throw Exception(QStringLiteral("Нет соединения с торговым сервером"));
    return *FOWNHTTPRIO;
}

// The header goes out only when the view gave a callback for it; otherwise the call goes out with
// whatever header the client already holds.
void TBidsDataModule::SendHeader()
{
    if (FCallBacks.SendSOAPHeader)
        FCallBacks.SendSOAPHeader();
}

int TBidsDataModule::ListInt(const char *AField) const
{
    return biddata::ListInt(FList, AField);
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
    // Only a throw from ACall itself can leave the outcome unknown. A throw from the header or the
    // client lookup comes while m_sending is still false.
    m_sending = true;
    ACall(server);
    // This line is reached only when ACall returns. If ACall throws, m_sending stays true, and
    // Failed then asks whether the outcome is unknown. An error code raised after Send returns (as
    // in CallOnBid) finds it false and is forwarded.
    m_sending = false;
}

// Once any call of this write has kept an unknown outcome, every later failure of the same write
// also returns Unknown and is not forwarded. The constructor of TWrite clears the kept outcome, so
// each write starts clean.
TBidWriteResult TBidsDataModule::TWrite::Failed(const std::exception &e)
{
    if (m_sending)
        m_module.FUnknownOutcome = KeptIfOutcomeUnknown(e);
    if (m_module.FUnknownOutcome)
        return TBidWriteResult::Unknown;
    m_module.Forward(e);
    return TBidWriteResult::Failed;
}

// std::exchange hands the kept failure over and leaves null, so the notice is said once and the
// next write does not repeat it.
void TBidsDataModule::SayUnknownOutcome()
{
    ShowOutcomeUnknown(QStringLiteral("Заявки"), std::exchange(FUnknownOutcome, nullptr),
                       QStringLiteral("Биржа могла выполнить операцию. Список заявок обновляется: проверьте "
                                      "состояние заявки, прежде чем повторять операцию."));
}

// ACall fills errMsg and errCode. RaiseIf runs only after Send has returned, so an error the
// exchange answered with is a known failure that goes to the view. A failure during the call
// itself may be Unknown. Both cases return false.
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
    // A BaseGood below 1 means a single good. For example, BaseGood 0 with Correction calls
    // EditEngDemand, and with any other kind (Opposite or Counter) calls AddAlterDemand. BaseGood
    // 5 picks the combined variants.
    const bool single = AInfo.p_BASE_GOOD < 1;
    const auto send = AKind == TBidWrite::Correction
                          ? (single ? &IZemoServer::EditEngDemand : &IZemoServer::EditEngCombinedDemand)
                          : (single ? &IZemoServer::AddAlterDemand : &IZemoServer::AddAlterCombDemand);
    // The exchange's error comes back in AErrMsg/AErrCode and is left to the caller. A throw from
    // the call escapes to the caller with the outcome possibly kept as unknown.
    AWrite.Send([&](IZemoServer &server) {
        (server.*send)(AInfo, FPayment, FDelivery, ANewGood, ANewDemand, AErrMsg, AErrCode);
    });
}

bool TBidsDataModule::SetObservedDemand(int p_Add_Del_Sign)
{
    // The bid is the focused list row's IdDemand, which is 0 when the list has no focus.
    return Write([&](TWrite &write) {
        bool ok = false;
        const bool answered = CallOnBid(write, [&](IZemoServer &server, QString &errMsg, int &errCode) {
            ok = server.SetObservedDemand(ListInt("IdDemand"), p_Add_Del_Sign, errMsg, errCode);
        });
        // A known failure returns before the reload, so the list stays as it was. An unknown
        // outcome goes on to the reload, so that the list shows what the exchange did.
        if (!answered && !write.Unknown())
            return false;
        // The row shows the exchange's answer at once, not only after the reload.
        if (answered && ok)
            biddata::SetFocusedInt(FList, QStringLiteral("PrObserved"), p_Add_Del_Sign == 1 ? 1 : 0);
        // This reload is asked before Write says the unknown outcome. A window whose work was
        // stopped resumes here.
        RequestList(FDemands.FrameNum);
        return answered && ok;
    });
}

// ---- the request

TDemandInfo TBidsDataModule::DetailsOfWrite(bool AOwnBid) const
{
    const TMemTable &d = FDetails;
    // EBidInputError is thrown here, before anything is sent, when no bid is shown.
    if (d.IsEmpty())
        throw EBidInputError(QStringLiteral("Нет данных заявки"));
    TDemandInfo info;
    info.p_ID_Demand = Int(d, "IdDemand");
    info.p_ID_GOOD = Int(d, "IdGood");
    // The direction: the own bid's, or the opposite one for a bid on another trader's lot (a
    // session of another type names none).
    if (FSessionType == TSessionType::BuyBids)
        info.p_ID_Naprav = ToWire(AOwnBid ? TDirection::Seller : TDirection::Buyer);
    else if (FSessionType == TSessionType::SellBids)
        info.p_ID_Naprav = ToWire(AOwnBid ? TDirection::Buyer : TDirection::Seller);
    info.p_BASE_GOOD = Int(d, "BaseGood");
    info.p_NUM_LOT = Int(d, "NumLot");
    info.p_PRICE_STEP = Num(d, "PriceStep");
    info.p_CODE_TNVED = Str(d, "CodeTNVED");
    info.p_SORT = Str(d, "Sort");
    info.p_Location = Str(d, "Location");
    info.p_ADD_INFORMATION = Str(d, "AddInformation");
    // The name sent is NameGoodRef. NameGood holds the composed display text that
    // TakeGoodIntoDetails writes.
    info.p_NAME_GOOD = Str(d, "NameGoodRef");
    info.p_NAME_SH = Str(d, "EdIzm");
    // The currency's name is sent here; AddTerms sends its ID.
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
    // This throws EBidInputError when the details' currency is not in FCurrencies. The request is
    // then left half filled and must not be sent.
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

TLookupResult TBidsDataModule::Lookup(TMemTable &ATable, TLookupFailure AOnFailure, const std::function<void()> &AFill)
{
    try {
        AFill();
        // A table that the fill left inactive counts as Empty, not Loaded.
        return ATable.Active() && !ATable.IsEmpty() ? TLookupResult::Loaded : TLookupResult::Empty;
    } catch (const std::exception &e) {
        // With Kept, the table still shows what the previous look-up loaded. With Emptied, no rows
        // of another bid remain on display.
        if (AOnFailure == TLookupFailure::Emptied)
            biddata::Empty(ATable);
        Forward(e);
        return TLookupResult::Failed;
    }
}

void TBidsDataModule::AskGoodsList(TGoodsListCall AList, QString &AResponse)
{
    // Without a header, session and trader are sent as 0.
    const int session = FOwnSOAPHeader ? FOwnSOAPHeader->Session_ID : 0;
    const int trader = FOwnSOAPHeader ? FOwnSOAPHeader->ID_Trader : 0;
    QString errMsg;
    int errCode = 0;
    SendHeader();
    IZemoServer server(MainRIO());
    (server.*AList)(session, ListInt("IdDemand"), ListInt("IdGood"), trader, AResponse, errMsg, errCode);
    RaiseIf(errCode, errMsg);
}

void TBidsDataModule::AskDeliveryLinks(QString &AResponse)
{
    QString errMsg;
    int errCode = 0;
    SendHeader();
    IZemoServer server(MainRIO());
    server.GetIncotermDeliveryLink(ListInt("IdGood"), AResponse, errMsg, errCode);
    if (!errMsg.isEmpty())
        RaiseIf(errCode, errMsg);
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
    // Without a bid shown, the text is dropped and the table is not put into edit.
    if (d.IsEmpty())
        return;
    d.Edit();
    d.FieldByName(QString::fromLatin1(AField)).SetAsString(AText);
    d.Post();
}

void TBidsDataModule::TakeGoodIntoDetails(const TMemTable &ARow, TGoodTaken ATaken)
{
    // Each details field and the goods-list field it is taken from: the good's own, then its unit.
    using TTaken = std::pair<const char *, const char *>;
    // The names differ by case and spelling on the goods-list side (Marka, Size_Good, standart),
    // so each pair gives both names explicitly.
    static const TTaken kGood[] = {{"Wood", "Wood"},           {"marka", "Marka"},         {"SizeGood", "Size_Good"},
                                   {"Sort", "Sort"},           {"Standart", "standart"},   {"CodeTNVED", "CodeTNVED"},
                                   {"NameGoodRef", "NameGood"}, {"packet", "packet"}};
    static const TTaken kUnit[] = {{"EdIzm", "NameEdIzm"}, {"CodeEdIzm", "EdIzm"}};
    TMemTable &d = FDetails;
    d.Edit();
    // The display name is composed from four parts. For example, NameGood "Board", Wood "Pine",
    // Marka "A" and Size_Good "50x150" give "Board Pine A 50x150. ".
    d.FieldByName(QStringLiteral("NameGood"))
        .SetAsString(Str(ARow, "NameGood") + u' ' + Str(ARow, "Wood") + u' ' + Str(ARow, "Marka") + u' '
                     + Str(ARow, "Size_Good") + QStringLiteral(". "));
    const auto take = [&](std::span<const TTaken> AFields) {
        for (const auto &[field, from] : AFields)
            d.FieldByName(QString::fromLatin1(field)).SetAsString(Str(ARow, from));
    };
    take(kGood);
    // With Good only, EdIzm and CodeEdIzm keep the bid's unit.
    if (ATaken == TGoodTaken::GoodAndUnit)
        take(kUnit);
    d.Post();
}

// ---- the snapshot and the checks

namespace {

// The details' fields both periods keep in the snapshot before editing, each with the member of
// the snapshot it goes into, in the order they are compared; no name: the period's price field.
using TSnapshotMember =
    std::variant<double TDemandInfoClass::*, int TDemandInfoClass::*, QString TDemandInfoClass::*>;
struct TSnapshotField
{
    const char *field;
    TSnapshotMember member;
};
// The order only decides at which field CommonInfoChanged stops. "Fund" is stored into FundID. The
// null entry is the period's price field, stored as PriceOffer.
const TSnapshotField kCommonInfo[] = {
    {"LotValue", &TDemandInfoClass::LotValue},
    {"IdClient", &TDemandInfoClass::IdClient},
    {nullptr, &TDemandInfoClass::PriceOffer},
    {"IdUslPost", &TDemandInfoClass::IdUslPost},
    {"DeliveryCondition", &TDemandInfoClass::DeliveryCondition},
    {"UslOpl", &TDemandInfoClass::UslOpl},
    {"DeliveryPeriod", &TDemandInfoClass::DeliveryPeriod},
    {"Location", &TDemandInfoClass::Location},
    {"Cost", &TDemandInfoClass::Cost},
    {"Fund", &TDemandInfoClass::FundID},
    {"NameGood", &TDemandInfoClass::NameGood},
    {"Sort", &TDemandInfoClass::Sort},
    {"Standart", &TDemandInfoClass::Standart},
    {"packet", &TDemandInfoClass::Packet},
    {"CodeTNVED", &TDemandInfoClass::CodeTNVED},
};

// A details field read as the snapshot's member of type T keeps it.
template <class T>
T FieldAs(const TMemTable &d, const char *field)
{
    // The member's type picks the reader, so a double member is read with Num, an int with Int,
    // and a QString with Str.
    if constexpr (std::is_same_v<T, double>)
        return Num(d, field);
    else if constexpr (std::is_same_v<T, int>)
        return Int(d, field);
    else
        return Str(d, field);
}

} // namespace

// std::visit unwraps the member pointer with its own type. remove_reference turns the lvalue that
// .* yields into the value type for FieldAs. The check must later be given the same APriceField,
// or PriceOffer is compared against another field.
void TBidsDataModule::SaveCommonInfo(const char *APriceField)
{
    for (const TSnapshotField &f : kCommonInfo)
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(FDemandInfoClass.*member)>;
                FDemandInfoClass.*member = FieldAs<T>(FDetails, f.field ? f.field : APriceField);
            },
            f.member);
}

// remove_cvref is needed because the method is const, so .* yields a const lvalue. Doubles are
// compared exactly: 10.0 saved and 10.0 read count as unchanged, but any rounding difference
// counts as a change.
bool TBidsDataModule::CommonInfoChanged(const char *APriceField) const
{
    for (const TSnapshotField &f : kCommonInfo) {
        const bool changed = std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(FDemandInfoClass.*member)>;
                return FieldAs<T>(FDetails, f.field ? f.field : APriceField) != FDemandInfoClass.*member;
            },
            f.member);
        if (changed)
            return true;
    }
    return false;
}

// Field indexes are looked up once. Prices are checked on all rows before volumes, and comparisons
// are exact. An empty goods table gives false.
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
    // IdUslPost is the condition code. An empty code fails the check just as an empty text does.
    for (const char *f : {"DeliveryCondition", "UslOpl", "IdUslPost", "DeliveryPeriod"})
        if (Str(d, f).isEmpty())
            return false;
    return true;
}
