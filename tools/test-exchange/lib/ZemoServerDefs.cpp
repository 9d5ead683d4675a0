// The trading server's contract as the exchange serves it: 88 operations in declaration order and
// the record classes. Every operation returns Boolean; "io" parameters are read back by the client.
#include "ExchangeDefs.h"

namespace testexchange {

namespace {

// Seven filter fields shared by every filterOp declaration. They always follow the operation's own
// leading parameters, and none is marked io, so the client only sends them.
const char *const kFilterIn = "v_Lot_Value:double, v_Price:double, v_Name_Good:string, v_Sort:string, "
                              "v_Delivery_Condition:string, v_Unit:string, v_Currency:string";

// Builds "name(head, filter fields[, v_Code_Val_Out], io Response, io ErrMsg, io ErrCode)". The
// comma before v_Code_Val_Out sits inside the optional text, so passing false leaves no empty
// slot. The comma after head is always written, so head must not be empty, and every call here
// passes a non-empty head. For example, filterOp("GetFilterDemandsNew", "v_Size:int, …,
// v_Flt:int", true) ends in "v_Currency:string, v_Code_Val_Out:string, io Response:string, io
// ErrMsg:string, io ErrCode:int". Despite its name, v_Code_Val_Out is declared without io, so it
// is an input.
QString filterOp(const char *name, const char *head, bool codeValOut)
{
    // The multi-argument QString::arg fills %1 to %4 in a single pass, so any "%" inside head or
    // the filter text is not substituted again. The Response, ErrMsg, ErrCode tail is written out
    // here in the same order as R.
    return QString::fromLatin1("%1(%2, %3%4, io Response:string, io ErrMsg:string, io ErrCode:int)")
        .arg(QLatin1String(name), QLatin1String(head), QLatin1String(kFilterIn),
             codeValOut ? QLatin1String(", v_Code_Val_Out:string") : QLatin1String(""));
}

// Parameter order inside each declaration is part of the contract, so E and R are used only where
// their order fits. The first four entries put ErrCode before ErrMsg. Get_Sessions puts
// Ses_Response after both. ReceiveMessage and GetMessageTempl place io Response before their
// inputs and so take E instead of R. CheckDeals has no parameters at all. No entry carries a
// result type.
QStringList operationDeclarations()
{
    const QString E = QStringLiteral("io ErrMsg:string, io ErrCode:int");      // the usual tail
    const QString R = QStringLiteral("io Response:string, ") + E;            // list answer + tail
    // The list order is the service's operation order. Each record type named in a parameter, such
    // as TPeriodData or TDemandInfo, is declared in registerZemoServerClasses. In every "A = B"
    // entry, B is a name declared earlier in this list: EditEngDemand, AddOppositeDemand,
    // GetAnalogFieldsList, GetDemandInfo or GetCombDemandInfo. Four of these aliases point at
    // EditEngDemand, including AddAlterDemand and AddAlterCombDemand. The "New" filter variants
    // differ from the older ones by the trailing v_Code_Val_Out input. GetFilterDemandsNew and
    // GetOwnBuyFilterDemandsNew also take v_Flt, which GetOwnBuyFilterDemands lacks.
    return {
        QStringLiteral("ResetConnsection(io ErrCode:int, io ErrMsg:string)"),
        QStringLiteral("Get_Sessions(id_session_type:int, io ErrCode:int, io ErrMsg:string, io Ses_Response:string)"),
        QStringLiteral("Check_Current_Log(Location:string, io ErrMsg:string, io ErrCode:int)"),
        QStringLiteral("User_LogOff(io ErrCode:int, io ErrMsg:string)"),
        QStringLiteral("GetSalerBuyerState(%1)").arg(E),
        QStringLiteral("DelAlterDemand(p_ID_Demand:int, %1)").arg(E),
        QStringLiteral("GetPeriods(id_type_market:int, %1)").arg(R),
        QStringLiteral("GetPeriodState(io PeriodData:TPeriodData, %1)").arg(E),
        QStringLiteral("GetSessionState(io SessionData:TSessionData, %1)").arg(E),
        QStringLiteral("SetPeriod(SessionData:TSessionData, PeriodData:TPeriodData, %1)").arg(E),
        QStringLiteral("SetPeriodState(PeriodData:TPeriodData, SessionData:TSessionData, %1)").arg(E),
        QStringLiteral("GetIncotermDelivery(%1)").arg(R),
        QStringLiteral("GetZemoGroup(%1)").arg(R),
        QStringLiteral("GetZemoDeliv(%1)").arg(R),
        QStringLiteral("GetZemoDelivPeriod(%1)").arg(R),
        QStringLiteral("GetBuyerClients(%1)").arg(R),
        filterOp("GetFilterDemands", "v_Size:int, v_Frame_Num:int, v_Num_Lot:int, v_OrderBy:int, v_Flt:int", false),
        filterOp("GetOwnFilterDemands", "v_Size:int, v_ID_Trader:int, v_Frame_Num:int, v_Num_Lot:int, v_OrderBy:int", false),
        filterOp("GetOwnBuyFilterDemands",
                 "v_Size:int, v_Naprav:int, v_ID_Trader:int, v_Frame_Num:int, v_Num_Lot:int, v_OrderBy:int", false),
        QStringLiteral("GetDemandInfo(p_ID_Demand:int, io v_DemandInfo:TDemandInfo, "
                       "io v_PaymentCondition:TPaymentCondition, io v_DeliveryPeriod:TDeliveryPeriod, %1)").arg(E),
        QStringLiteral("GetCombDemandInfo(p_ID_Good:int, %1)").arg(R),
        QStringLiteral("GetBuyerFund(p_ID_Good:int, p_ID_Trader:int, io Response:int, %1)").arg(E),
        QStringLiteral("EditEngDemand(v_DemandInfo:TDemandInfo, v_PaymentCondition:TPaymentCondition, "
                       "v_DeliveryPeriod:TDeliveryPeriod, io p_ID_GOOD_NEW:int, io p_ID_Demand_NEW:int, %1)").arg(E),
        QStringLiteral("EditEngCombinedDemand = EditEngDemand"),
        QStringLiteral("AddOppositeDemand(v_DemandInfo:TDemandInfo, io p_ID_GOOD_NEW:int, io p_ID_Demand_NEW:int, %1)")
            .arg(E),
        QStringLiteral("AddOppositeCombDemand = AddOppositeDemand"),
        QStringLiteral("AddAlterDemand = EditEngDemand"),
        QStringLiteral("AddAlterCombDemand = EditEngDemand"),
        QStringLiteral("GetBuyerDemands(p_ID_Good:int, %1)").arg(R),
        QStringLiteral("WithdrawDemand(p_ID_Demand:int, %1)").arg(E),
        QStringLiteral("NoDemandForDeal(%1)").arg(E),
        QStringLiteral("GetDealInfo(io p_Deal:TDealInfo, %1)").arg(E),
        QStringLiteral("GetDealsList(p_Own_Sign:int, %1)").arg(R),
        QStringLiteral("GetDealsCount(p_Own_Sign:int, p_Code_Ed_Izm:string, p_Code_Val_Out:string, io p_Count:int, "
                       "io p_SumDeals:double, io p_SumLotValue:double, %1)").arg(E),
        QStringLiteral("FixedDeals(%1)").arg(E),
        QStringLiteral("NoFixedDeals(%1)").arg(E),
        QStringLiteral("GetFirmsParamsByDeal(p_ID_Deal:int, %1)").arg(R),
        QStringLiteral("GetTradersParamsByDeal(p_ID_Deal:int, %1)").arg(R),
        QStringLiteral("GetDealParamsByID(p_ID_Deal:int, io p_Deal:TDealInfo, %1)").arg(E),
        QStringLiteral("GetActiveTradersList(p_Frame_Num:int, p_Size:int, %1)").arg(R),
        QStringLiteral("GetActiveTradersCount(io p_Count:int, %1)").arg(E),
        QStringLiteral("SetTraderTime(io PeriodData:TPeriodData, %1)").arg(E),
        QStringLiteral("SetSessionStage(io PeriodData:TPeriodData, io SessionData:TSessionData, %1)").arg(E),
        QStringLiteral("Del_Deal(p_ID_Deal:int, WithStartPrice:int, %1)").arg(E),
        QStringLiteral("GetDopDemandInfoForMacler(p_ID_Good:int, io p_BUYER:string, io p_BUYER_BRANCH:string, %1)")
            .arg(E),
        QStringLiteral("GetDopDealInfoForMacler(p_ID_Deal:int, io p_SALER:string, io p_BUYER:string, %1)").arg(E),
        QStringLiteral("GetTraderInfoForMacler(p_ID_Demand:int, io p_TRADER:string, io p_TRADER_BRANCH:string, "
                       "io p_id_finance:int, %1)").arg(E),
        QStringLiteral("DelLastBuyDemandById(p_ID_Demand:int, %1)").arg(E),
        QStringLiteral("CheckDeals()"),
        QStringLiteral("GetCountNewMsg(MsgID:int, io CoutNewMsg:int, %1)").arg(E),
        QStringLiteral("GetAllTraders(%1)").arg(R),
        QStringLiteral("GetActiveTraders(%1)").arg(R),
        QStringLiteral("SendMessage(IDTo:int, MsgText:string, io IDMsg:int, %1)").arg(E),
        QStringLiteral("ReceiveMessage(io Response:string, MsgID:int, %1)").arg(E),
        QStringLiteral("GetMessageTempl(io Response:string, SoftGUID:string, %1)").arg(E),
        QStringLiteral("GetFunds(p_ID_session:int, %1)").arg(R),
        QStringLiteral("GetVal(p_Id_Good:int, %1)").arg(R),
        QStringLiteral("GetStepPrice(%1)").arg(R),
        QStringLiteral("GetNDS(%1)").arg(R),
        QStringLiteral("GetCurrencyList(%1)").arg(R),
        QStringLiteral("GetBranchesList(%1)").arg(R),
        QStringLiteral("GetLocationList(%1)").arg(R),
        QStringLiteral("GetDealsEdIzmList(p_Own_Sign:int, %1)").arg(R),
        QStringLiteral("GetPaymentMoments(%1)").arg(R),
        QStringLiteral("GetVolumes(%1)").arg(R),
        QStringLiteral("GetPaymentConditions(%1)").arg(R),
        QStringLiteral("GetPaymentConditionText(io p_PaymentCondition:TPaymentCondition, %1)").arg(E),
        QStringLiteral("GetFirmDepositInfo(ASessionID:int, AFirmNameSh:string, AClientNameSh:string, "
                       "p_Frame_Num:int, p_Size:int, %1)").arg(R),
        QStringLiteral("SetControlDeposit(ASessionID:int, AControlDeposit:int, %1)").arg(E),
        QStringLiteral("SetExcludedDepositFirm(ASessionID:int, AFrimID:int, AClientID:int, AExcluded:int, %1)").arg(E),
        QStringLiteral("SetControlActiveSession(AAdmViolation:int, AAdmDeposit:int, %1)").arg(E),
        QStringLiteral("GetTerm(%1)").arg(R),
        QStringLiteral("GetDelivMethod(%1)").arg(R),
        QStringLiteral("GetDeliveryPeriodText(io p_DeliveryPeriod:TDeliveryPeriod, %1)").arg(E),
        QStringLiteral("GetAnalogFieldsList(p_ID_Session:int, p_ID_Demand:int, p_ID_Good:int, p_ID_Trader:int, %1)")
            .arg(R),
        QStringLiteral("GetAnalogFieldsListOriginal = GetAnalogFieldsList"),
        QStringLiteral("GetIncotermDeliveryLink(p_ID_Good:int, %1)").arg(R),
        filterOp("GetOwnFilterDemandsNew",
                 "v_Size:int, v_ID_Trader:int, v_Frame_Num:int, v_Num_Lot:int, v_OrderBy:int, v_Flt:int", true),
        filterOp("GetOwnBuyFilterDemandsNew",
                 "v_Size:int, v_Naprav:int, v_ID_Trader:int, v_Frame_Num:int, v_Num_Lot:int, v_OrderBy:int, v_Flt:int",
                 true),
        QStringLiteral("GetCurrencyListFiltr(%1)").arg(R),
        QStringLiteral("SetObservedDemand(p_ID_Demand:int, p_Add_Del_Sign:int, %1)").arg(E),
        filterOp("GetFilterDemandsNew", "v_Size:int, v_Frame_Num:int, v_Num_Lot:int, v_OrderBy:int, v_Flt:int", true),
        QStringLiteral("GetDealsListNew(p_Own_Sign:int, v_Code_Val_Out:string, %1)").arg(R),
        QStringLiteral("RejectAlterDemand(p_ID_Demand:int, %1)").arg(E),
        QStringLiteral("GetGoodsAnalogList = GetAnalogFieldsList"),
        QStringLiteral("GetDemandInfoAnalog = GetDemandInfo"),
        QStringLiteral("GetCombDemandInfoAnalog = GetCombDemandInfo"),
        QStringLiteral("AcceptAlterDemand(p_ID_Demand:int, %1)").arg(E),
    };
}

} // namespace

// Combines the operation list with fixed naming. The request header class is TTraderHeader, which
// is registered under kZemoServerIntfNs and not with the data records.
ServiceDef zemoServerService()
{
    ServiceDef s;
    s.interfaceName = QStringLiteral("IZemoServer");
    s.ns = kZemoServerNs;
    // The path is the interface name itself, whereas UpdateService takes its path from a separate
    // kPathName constant.
    s.pathName = s.interfaceName;
    s.headerClass = QStringLiteral("TTraderHeader");
    // The declarations give no result type, so whatever declareOperations leaves in each result is
    // replaced in the loop below, including for the "A = B" entries.
    s.operations = declareOperations(operationDeclarations());
    for (OperationDef &op : s.operations)
        op.result = QLatin1String(kBoolean); // every operation is a Boolean function
    return s;
}

// Declares records as "Name(field:type, …)" and arrays as "Name = array of Element". Fields use
// only int, double, string or another record name. Time and date fields such as s_Date_Reg and
// per_Time_Begin are typed double. Two namespaces are used: the interface namespace holds only the
// request header, and the classes namespace holds every record that appears in operation
// parameters.
void registerZemoServerClasses(ClassRegistry &registry)
{
    // TTraderHeader is the headerClass set in zemoServerService. Its seven fields carry the
    // trader, firm, direction, session, section, role and the SessionKey string.
    registry.declare(kZemoServerIntfNs, {
        QStringLiteral("TTraderHeader(ID_Trader:int, ID_Firm:int, ID_Naprav:int, Session_ID:int, Section_ID:int, "
                       "Role:int, SessionKey:string)"),
    });
    // TArr_TGoodInfo comes after TGoodInfo and before TDemandInfo, whose p_Arr_TGoodInfo field has
    // that array type. TGoodInfo appears in no operation except through this array. TSessionData
    // and TPeriodData travel together in SetPeriod, SetPeriodState and SetSessionStage.
    // TDemandInfo, TPaymentCondition and TDeliveryPeriod together form the GetDemandInfo and
    // EditEngDemand parameter sets. TDealInfo is the io record of GetDealInfo and
    // GetDealParamsByID. Field order and types within each record are kept exactly as listed. For
    // example, TDemandInfo has p_ID_CLIENT as int but p_ID_CLIENT_BUYER as string.
    registry.declare(kZemoClassesNs, {
        QStringLiteral("TSessionData(s_ID_Stage_Session:int, s_ID_Type_Market:int, s_Stop:int, s_ID_Session_Type:int, "
                       "s_Complete:int, s_NameSession:string, s_Date_Reg:double)"),
        QStringLiteral("TPeriodData(per_ID_Period:int, per_ID_Type_Period:int, per_ID_State:int, "
                       "per_Time_Begin:double, per_Time_Length:double, per_Time_Remaind:double, per_Time_Pause:double, "
                       "per_Time_Period:double, per_Cur_Time:double, per_Trade_Time:double, "
                       "per_Sound_Time_Begin:double, per_Name_Type_Period:string, per_NCD_Sign:int, "
                       "per_Admission_Violation:int, per_Admission_Deposit:int, per_Is_Special_Trading_Period:int, "
                       "per_Price_Step:double, per_Number_Trading_Period:int)"),
        QStringLiteral("TGoodInfo(p_ID_GOOD:int, p_PRICE:double, p_LOT_VALUE:double, p_NAME_GOOD:string, "
                       "p_OKSMT_MADE:string, p_SIZE_GOOD:string, p_WOOD:string, p_MARKA:string, p_SORT:string, "
                       "p_STANDART:string, p_PACKET:string, p_CODE_TNVED:string, p_ED_IZM:string)"),
        QStringLiteral("TArr_TGoodInfo = array of TGoodInfo"),
        QStringLiteral("TDemandInfo(p_ID_Demand:int, p_ID_GOOD:int, p_ID_Naprav:int, p_BASE_GOOD:int, p_Divide:int, "
                       "p_ID_CLIENT:int, p_NUM_LOT:int, p_START_PRICE:double, p_PRICE:double, p_CUR_PRICE:double, "
                       "p_PRICE_STEP:double, p_LOT_VALUE:double, p_Remaind:double, p_CODE_TNVED:string, "
                       "p_SORT:string, p_SIZE_GOOD:string, p_MARKA:string, p_WOOD:string, p_Location:string, "
                       "p_DELIVERY_CONDITION:string, p_DELIVERY_PERIOD:string, p_USL_OPL:string, "
                       "p_ADD_INFORMATION:string, p_NAME_GOOD:string, p_NAME_SH:string, p_ED_IZM:string, "
                       "p_NAME_ENG:string, p_RegNumClient:string, p_CUR_INCOTERM_DELIVERY:string, p_STANDART:string, "
                       "p_ID_Fund:int, p_CODE_VAL:string, p_ACT:int, p_Leading:int, p_ID_FIRM_BRANCH_SALER:int, "
                       "p_ID_FIRM_BRANCH_BUYER:int, p_NAME_FIRM_BRANCH_SALER:string, p_NAME_FIRM_BRANCH_BUYER:string, "
                       "p_ID_CLIENT_BUYER:string, p_ACT_Value:string, p_ACT_Trader:int, p_ACT_Trader_Value:string, "
                       "p_Arr_TGoodInfo:TArr_TGoodInfo, p_OKSMT_MADE:string, p_START_RATE_BONUS_DISCOUNT:double, "
                       "p_CUR_RATE_BONUS_DISCOUNT:double, p_PRICE_QUOTA:double, p_CODE_VAL_QUOTA:string, "
                       "p_NAME_VAL_QUOTA:string, p_PACKET:string, p_Is_Original:int, p_Is_First_Rate:int, "
                       "p_NAME_GOOD_LEADER:string)"),
        QStringLiteral("TDealInfo(p_ID_Deal:int, p_ID_GOOD:int, p_NUM_DEAL:int, p_ACT:int, p_COMBINED_LOT:int, "
                       "p_LOT_VALUE:double, p_PRICE:double, p_SUM_DEAL:double, p_PRICE_STEP:double, "
                       "p_PRICE_ED_IZM:string, p_REG_NUMBER:string, p_ADD_INFORMATION:string, p_STANDART:string, "
                       "p_LOCATION:string, p_NAME_GOOD:string, p_CODE_TNVED:string, p_MARKA:string, "
                       "p_DELIVERY_CONDITION:string, p_SIZE_GOOD:string, p_DELIVERY_PERIOD:string, p_USL_OPL:string, "
                       "p_NAME_ED_IZM:string, p_ED_IZM:string, p_WOOD:string, p_DIAMETER:string, "
                       "p_COMBINED_SORT:string, p_SORT:string, p_VALUTA:string, p_INCOTERM_DELIVERY:string, "
                       "p_FULL_NAME:string, p_Name_Fund:string, p_ACT_Value:string, p_SUM_ACT:double, "
                       "p_NAME_FINANCE:string, p_OKSMT_MADE:string, p_RATE_BONUS_DISCOUNT:double, "
                       "p_PRICE_QUOTA:double, p_NAME_VAL_QUOTA:string, p_IS_Trade_Analogues:int)"),
        QStringLiteral("TPaymentCondition(p_ID_GOOD:int, p_DELIVERIES:int, p_PREPAYMENT:int, p_PREPAYMENT_TERM:int, "
                       "p_PREPAYMENT_MOMENT:int, p_PREPAYMENT_DAY:int, p_DEFERRED_1:int, p_DEFERRED_TERM_1:int, "
                       "p_DEFERRED_2:int, p_DEFERRED_TERM_2:int, p_DEFERRED_MOMENT:int, p_DEFERRED_DAY:int, "
                       "p_PREPAYMENT_DATE:double, p_DEFERRED_DATE:double, p_ID_APPLICATION:int, p_P_C_TEXT:string)"),
        QStringLiteral("TDeliveryPeriod(p_STAT_TERM:int, p_DELIVERY_METHOD:int, p_DELIVERY_DATE_BEGIN:double, "
                       "p_DELIVERY_DATE_END:double, p_D_P_TEXT:string)"),
    });
}

} // namespace testexchange
