/*
 * Describes every operation of the trading server's SOAP interface in one table and routes each
 * IZemoServer method through it. IZemoServerOperations() builds, on first use, an 88-entry vector
 * of descriptors. Each entry is a wire name plus an ordered parameter list whose items carry a
 * name, a type, a direction and, for records, a pointer to the class info from ZemoServerClasses.
 * Each IZemoServer method fetches its descriptor by a fixed slot number and hands it, together
 * with its own arguments in the same order, to m_rio.invoke. Beside the table sit TTraderHeader's
 * class info, lookup by name, the endpoint URL builder and the client factory.
 */
#include "core/ZemoServerIntf.h"

#include <memory>

// The class info is built by an immediately called lambda rather than by makeClassInfo. That
// helper is local to ZemoServerClasses.cpp and always uses the records' namespace, while this
// header uses the interface namespace. Like the record infos, the static is built once, on the
// first call.
const TClassInfo &TTraderHeader::staticClassInfo()
{
    static const TClassInfo info = [] {
        TClassInfo i;
        i.name = "TTraderHeader";
        i.nameSpace = ZemoServerIntfNameSpace;
        // These are the seven header fields, in wire order; each string is the element name and
        // must stay as written.
        i.props = {
            soap::prop("ID_Trader", &TTraderHeader::ID_Trader),
            soap::prop("ID_Firm", &TTraderHeader::ID_Firm),
            soap::prop("ID_Naprav", &TTraderHeader::ID_Naprav),
            soap::prop("Session_ID", &TTraderHeader::Session_ID),
            soap::prop("Section_ID", &TTraderHeader::Section_ID),
            soap::prop("Role", &TTraderHeader::Role),
            soap::prop("SessionKey", &TTraderHeader::SessionKey),
        };
        // The factory returns an empty header through the TRemotable base, so generic code can
        // create one without knowing its type.
        i.create = [] { return std::unique_ptr<TRemotable>(std::make_unique<TTraderHeader>()); };
        return i;
    }();
    return info;
}

namespace {

// In parameters appear in each invoke list below as plain values. A record In parameter is the one
// exception: it is passed as a pointer to a local copy.
constexpr TParamDir In = TParamDir::In;
// IO stands for TParamDir::Var. Every argument declared with it is passed to invoke by address, so
// the caller's variable is the one sent and the one filled.
constexpr TParamDir IO = TParamDir::Var;

// Scalar and string parameters carry a null class pointer. Only objectParam fills that last field.
TParamDesc intParam(const char *name, TParamDir io) { return {name, TParamType::Integer, io, nullptr}; }
TParamDesc doubleParam(const char *name, TParamDir io) { return {name, TParamType::Double, io, nullptr}; }
TParamDesc stringParam(const char *name, TParamDir io) { return {name, TParamType::String, io, nullptr}; }
// The class pointer stays valid for the program's life, because staticClassInfo() returns a
// function-local static.
TParamDesc objectParam(const char *name, const TClassInfo &cls, TParamDir io)
{
    return {name, TParamType::Object, io, &cls};
}

// The lookup uses plain operator[], so the slot must be below 88 and must belong to the operation
// whose parameter list the caller's arguments follow. Every method below hard-codes its slot, so
// adding an entry anywhere but the end shifts every later slot and mismatches those calls.
const TOperationDesc &operation(std::size_t slot)
{
    return IZemoServerOperations()[slot];
}

} // namespace

// The vector is built on the first call, with thread-safe static initialisation. Building it also
// builds the class info of each record named in an objectParam. The numbers in the entry comments
// are the indexes the IZemoServer methods use. The table is never changed after construction, so
// references and pointers into it stay valid.
const std::vector<TOperationDesc> &IZemoServerOperations()
{
    static const std::vector<TOperationDesc> operations{
        /*  0 */ {"ResetConnsection", {intParam("ErrCode", IO), stringParam("ErrMsg", IO)}},
        /*  1 */ {"Get_Sessions", {intParam("id_session_type", In), intParam("ErrCode", IO),
                                   stringParam("ErrMsg", IO), stringParam("Ses_Response", IO)}},
        /*  2 */ {"Check_Current_Log", {stringParam("Location", In), stringParam("ErrMsg", IO),
                                        intParam("ErrCode", IO)}},
        /*  3 */ {"User_LogOff", {intParam("ErrCode", IO), stringParam("ErrMsg", IO)}},
        /*  4 */ {"GetSalerBuyerState", {stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /*  5 */ {"DelAlterDemand", {intParam("p_ID_Demand", In), stringParam("ErrMsg", IO),
                                     intParam("ErrCode", IO)}},
        /*  6 */ {"GetPeriods", {intParam("id_type_market", In), stringParam("Response", IO),
                                 stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /*  7 */ {"GetPeriodState", {objectParam("PeriodData", TPeriodData::staticClassInfo(), IO),
                                     stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /*  8 */ {"GetSessionState", {objectParam("SessionData", TSessionData::staticClassInfo(), IO),
                                      stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /*  9 */ {"SetPeriod", {objectParam("SessionData", TSessionData::staticClassInfo(), In),
                                objectParam("PeriodData", TPeriodData::staticClassInfo(), In),
                                stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 10 */ {"SetPeriodState", {objectParam("PeriodData", TPeriodData::staticClassInfo(), In),
                                     objectParam("SessionData", TSessionData::staticClassInfo(), In),
                                     stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 11 */ {"GetIncotermDelivery", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                          intParam("ErrCode", IO)}},
        /* 12 */ {"GetZemoGroup", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                   intParam("ErrCode", IO)}},
        /* 13 */ {"GetZemoDeliv", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                   intParam("ErrCode", IO)}},
        /* 14 */ {"GetZemoDelivPeriod", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                         intParam("ErrCode", IO)}},
        /* 15 */ {"GetBuyerClients", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                      intParam("ErrCode", IO)}},
        /* 16 */ {"GetFilterDemands", {intParam("v_Size", In), intParam("v_Frame_Num", In),
                                       intParam("v_Num_Lot", In), intParam("v_OrderBy", In),
                                       intParam("v_Flt", In), doubleParam("v_Lot_Value", In),
                                       doubleParam("v_Price", In), stringParam("v_Name_Good", In),
                                       stringParam("v_Sort", In), stringParam("v_Delivery_Condition", In),
                                       stringParam("v_Unit", In), stringParam("v_Currency", In),
                                       stringParam("Response", IO), stringParam("ErrMsg", IO),
                                       intParam("ErrCode", IO)}},
        /* 17 */ {"GetOwnFilterDemands", {intParam("v_Size", In), intParam("v_ID_Trader", In),
                                          intParam("v_Frame_Num", In), intParam("v_Num_Lot", In),
                                          intParam("v_OrderBy", In), doubleParam("v_Lot_Value", In),
                                          doubleParam("v_Price", In), stringParam("v_Name_Good", In),
                                          stringParam("v_Sort", In), stringParam("v_Delivery_Condition", In),
                                          stringParam("v_Unit", In), stringParam("v_Currency", In),
                                          stringParam("Response", IO), stringParam("ErrMsg", IO),
                                          intParam("ErrCode", IO)}},
        /* 18 */ {"GetOwnBuyFilterDemands", {intParam("v_Size", In), intParam("v_Naprav", In),
                                             intParam("v_ID_Trader", In), intParam("v_Frame_Num", In),
                                             intParam("v_Num_Lot", In), intParam("v_OrderBy", In),
                                             doubleParam("v_Lot_Value", In), doubleParam("v_Price", In),
                                             stringParam("v_Name_Good", In), stringParam("v_Sort", In),
                                             stringParam("v_Delivery_Condition", In),
                                             stringParam("v_Unit", In), stringParam("v_Currency", In),
                                             stringParam("Response", IO), stringParam("ErrMsg", IO),
                                             intParam("ErrCode", IO)}},
        /* 19 */ {"GetDemandInfo", {intParam("p_ID_Demand", In),
                                    objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), IO),
                                    objectParam("v_PaymentCondition", TPaymentCondition::staticClassInfo(), IO),
                                    objectParam("v_DeliveryPeriod", TDeliveryPeriod::staticClassInfo(), IO),
                                    stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 20 */ {"GetCombDemandInfo", {intParam("p_ID_Good", In), stringParam("Response", IO),
                                        stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 21 */ {"GetBuyerFund", {intParam("p_ID_Good", In), intParam("p_ID_Trader", In),
                                   intParam("Response", IO), stringParam("ErrMsg", IO),
                                   intParam("ErrCode", IO)}},
        /* 22 */ {"EditEngDemand", {objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), In),
                                    objectParam("v_PaymentCondition", TPaymentCondition::staticClassInfo(), In),
                                    objectParam("v_DeliveryPeriod", TDeliveryPeriod::staticClassInfo(), In),
                                    intParam("p_ID_GOOD_NEW", IO), intParam("p_ID_Demand_NEW", IO),
                                    stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 23 */ {"EditEngCombinedDemand", {objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), In),
                                            objectParam("v_PaymentCondition", TPaymentCondition::staticClassInfo(), In),
                                            objectParam("v_DeliveryPeriod", TDeliveryPeriod::staticClassInfo(), In),
                                            intParam("p_ID_GOOD_NEW", IO), intParam("p_ID_Demand_NEW", IO),
                                            stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 24 */ {"AddOppositeDemand", {objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), In),
                                        intParam("p_ID_GOOD_NEW", IO), intParam("p_ID_Demand_NEW", IO),
                                        stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 25 */ {"AddOppositeCombDemand", {objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), In),
                                            intParam("p_ID_GOOD_NEW", IO), intParam("p_ID_Demand_NEW", IO),
                                            stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 26 */ {"AddAlterDemand", {objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), In),
                                     objectParam("v_PaymentCondition", TPaymentCondition::staticClassInfo(), In),
                                     objectParam("v_DeliveryPeriod", TDeliveryPeriod::staticClassInfo(), In),
                                     intParam("p_ID_GOOD_NEW", IO), intParam("p_ID_Demand_NEW", IO),
                                     stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 27 */ {"AddAlterCombDemand", {objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), In),
                                         objectParam("v_PaymentCondition", TPaymentCondition::staticClassInfo(), In),
                                         objectParam("v_DeliveryPeriod", TDeliveryPeriod::staticClassInfo(), In),
                                         intParam("p_ID_GOOD_NEW", IO), intParam("p_ID_Demand_NEW", IO),
                                         stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 28 */ {"GetBuyerDemands", {intParam("p_ID_Good", In), stringParam("Response", IO),
                                      stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 29 */ {"WithdrawDemand", {intParam("p_ID_Demand", In), stringParam("ErrMsg", IO),
                                     intParam("ErrCode", IO)}},
        /* 30 */ {"NoDemandForDeal", {stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 31 */ {"GetDealInfo", {objectParam("p_Deal", TDealInfo::staticClassInfo(), IO),
                                  stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 32 */ {"GetDealsList", {intParam("p_Own_Sign", In), stringParam("Response", IO),
                                   stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 33 */ {"GetDealsCount", {intParam("p_Own_Sign", In), stringParam("p_Code_Ed_Izm", In),
                                    stringParam("p_Code_Val_Out", In), intParam("p_Count", IO),
                                    doubleParam("p_SumDeals", IO), doubleParam("p_SumLotValue", IO),
                                    stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 34 */ {"FixedDeals", {stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 35 */ {"NoFixedDeals", {stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 36 */ {"GetFirmsParamsByDeal", {intParam("p_ID_Deal", In), stringParam("Response", IO),
                                           stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 37 */ {"GetTradersParamsByDeal", {intParam("p_ID_Deal", In), stringParam("Response", IO),
                                             stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 38 */ {"GetDealParamsByID", {intParam("p_ID_Deal", In),
                                        objectParam("p_Deal", TDealInfo::staticClassInfo(), IO),
                                        stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 39 */ {"GetActiveTradersList", {intParam("p_Frame_Num", In), intParam("p_Size", In),
                                           stringParam("Response", IO), stringParam("ErrMsg", IO),
                                           intParam("ErrCode", IO)}},
        /* 40 */ {"GetActiveTradersCount", {intParam("p_Count", IO), stringParam("ErrMsg", IO),
                                            intParam("ErrCode", IO)}},
        /* 41 */ {"SetTraderTime", {objectParam("PeriodData", TPeriodData::staticClassInfo(), IO),
                                    stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 42 */ {"SetSessionStage", {objectParam("PeriodData", TPeriodData::staticClassInfo(), IO),
                                      objectParam("SessionData", TSessionData::staticClassInfo(), IO),
                                      stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 43 */ {"Del_Deal", {intParam("p_ID_Deal", In), intParam("WithStartPrice", In),
                               stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 44 */ {"GetDopDemandInfoForMacler", {intParam("p_ID_Good", In), stringParam("p_BUYER", IO),
                                                stringParam("p_BUYER_BRANCH", IO), stringParam("ErrMsg", IO),
                                                intParam("ErrCode", IO)}},
        /* 45 */ {"GetDopDealInfoForMacler", {intParam("p_ID_Deal", In), stringParam("p_SALER", IO),
                                              stringParam("p_BUYER", IO), stringParam("ErrMsg", IO),
                                              intParam("ErrCode", IO)}},
        /* 46 */ {"GetTraderInfoForMacler", {intParam("p_ID_Demand", In), stringParam("p_TRADER", IO),
                                             stringParam("p_TRADER_BRANCH", IO), intParam("p_id_finance", IO),
                                             stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 47 */ {"DelLastBuyDemandById", {intParam("p_ID_Demand", In), stringParam("ErrMsg", IO),
                                           intParam("ErrCode", IO)}},
        /* 48 */ {"CheckDeals", {}},
        /* 49 */ {"GetCountNewMsg", {intParam("MsgID", In), intParam("CoutNewMsg", IO),
                                     stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 50 */ {"GetAllTraders", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                    intParam("ErrCode", IO)}},
        /* 51 */ {"GetActiveTraders", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                       intParam("ErrCode", IO)}},
        /* 52 */ {"SendMessage", {intParam("IDTo", In), stringParam("MsgText", In), intParam("IDMsg", IO),
                                  stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 53 */ {"ReceiveMessage", {stringParam("Response", IO), intParam("MsgID", In),
                                     stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 54 */ {"GetMessageTempl", {stringParam("Response", IO), stringParam("SoftGUID", In),
                                      stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 55 */ {"GetFunds", {intParam("p_ID_session", In), stringParam("Response", IO),
                               stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 56 */ {"GetVal", {intParam("p_Id_Good", In), stringParam("Response", IO),
                             stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 57 */ {"GetStepPrice", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                   intParam("ErrCode", IO)}},
        /* 58 */ {"GetNDS", {stringParam("Response", IO), stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 59 */ {"GetCurrencyList", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                      intParam("ErrCode", IO)}},
        /* 60 */ {"GetBranchesList", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                      intParam("ErrCode", IO)}},
        /* 61 */ {"GetLocationList", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                      intParam("ErrCode", IO)}},
        /* 62 */ {"GetDealsEdIzmList", {intParam("p_Own_Sign", In), stringParam("Response", IO),
                                        stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 63 */ {"GetPaymentMoments", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                        intParam("ErrCode", IO)}},
        /* 64 */ {"GetVolumes", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                 intParam("ErrCode", IO)}},
        /* 65 */ {"GetPaymentConditions", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                           intParam("ErrCode", IO)}},
        /* 66 */ {"GetPaymentConditionText", {objectParam("p_PaymentCondition", TPaymentCondition::staticClassInfo(), IO),
                                              stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 67 */ {"GetFirmDepositInfo", {intParam("ASessionID", In), stringParam("AFirmNameSh", In),
                                         stringParam("AClientNameSh", In), intParam("p_Frame_Num", In),
                                         intParam("p_Size", In), stringParam("Response", IO),
                                         stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 68 */ {"SetControlDeposit", {intParam("ASessionID", In), intParam("AControlDeposit", In),
                                        stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 69 */ {"SetExcludedDepositFirm", {intParam("ASessionID", In), intParam("AFrimID", In),
                                             intParam("AClientID", In), intParam("AExcluded", In),
                                             stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 70 */ {"SetControlActiveSession", {intParam("AAdmViolation", In), intParam("AAdmDeposit", In),
                                              stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 71 */ {"GetTerm", {stringParam("Response", IO), stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 72 */ {"GetDelivMethod", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                     intParam("ErrCode", IO)}},
        /* 73 */ {"GetDeliveryPeriodText", {objectParam("p_DeliveryPeriod", TDeliveryPeriod::staticClassInfo(), IO),
                                            stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 74 */ {"GetAnalogFieldsList", {intParam("p_ID_Session", In), intParam("p_ID_Demand", In),
                                          intParam("p_ID_Good", In), intParam("p_ID_Trader", In),
                                          stringParam("Response", IO), stringParam("ErrMsg", IO),
                                          intParam("ErrCode", IO)}},
        /* 75 */ {"GetAnalogFieldsListOriginal", {intParam("p_ID_Session", In), intParam("p_ID_Demand", In),
                                                  intParam("p_ID_Good", In), intParam("p_ID_Trader", In),
                                                  stringParam("Response", IO), stringParam("ErrMsg", IO),
                                                  intParam("ErrCode", IO)}},
        /* 76 */ {"GetIncotermDeliveryLink", {intParam("p_ID_Good", In), stringParam("Response", IO),
                                              stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 77 */ {"GetOwnFilterDemandsNew", {intParam("v_Size", In), intParam("v_ID_Trader", In),
                                             intParam("v_Frame_Num", In), intParam("v_Num_Lot", In),
                                             intParam("v_OrderBy", In), intParam("v_Flt", In),
                                             doubleParam("v_Lot_Value", In), doubleParam("v_Price", In),
                                             stringParam("v_Name_Good", In), stringParam("v_Sort", In),
                                             stringParam("v_Delivery_Condition", In),
                                             stringParam("v_Unit", In), stringParam("v_Currency", In),
                                             stringParam("v_Code_Val_Out", In), stringParam("Response", IO),
                                             stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 78 */ {"GetOwnBuyFilterDemandsNew", {intParam("v_Size", In), intParam("v_Naprav", In),
                                                intParam("v_ID_Trader", In), intParam("v_Frame_Num", In),
                                                intParam("v_Num_Lot", In), intParam("v_OrderBy", In),
                                                intParam("v_Flt", In), doubleParam("v_Lot_Value", In),
                                                doubleParam("v_Price", In), stringParam("v_Name_Good", In),
                                                stringParam("v_Sort", In),
                                                stringParam("v_Delivery_Condition", In),
                                                stringParam("v_Unit", In), stringParam("v_Currency", In),
                                                stringParam("v_Code_Val_Out", In),
                                                stringParam("Response", IO), stringParam("ErrMsg", IO),
                                                intParam("ErrCode", IO)}},
        /* 79 */ {"GetCurrencyListFiltr", {stringParam("Response", IO), stringParam("ErrMsg", IO),
                                           intParam("ErrCode", IO)}},
        /* 80 */ {"SetObservedDemand", {intParam("p_ID_Demand", In), intParam("p_Add_Del_Sign", In),
                                        stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 81 */ {"GetFilterDemandsNew", {intParam("v_Size", In), intParam("v_Frame_Num", In),
                                          intParam("v_Num_Lot", In), intParam("v_OrderBy", In),
                                          intParam("v_Flt", In), doubleParam("v_Lot_Value", In),
                                          doubleParam("v_Price", In), stringParam("v_Name_Good", In),
                                          stringParam("v_Sort", In), stringParam("v_Delivery_Condition", In),
                                          stringParam("v_Unit", In), stringParam("v_Currency", In),
                                          stringParam("v_Code_Val_Out", In), stringParam("Response", IO),
                                          stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 82 */ {"GetDealsListNew", {intParam("p_Own_Sign", In), stringParam("v_Code_Val_Out", In),
                                      stringParam("Response", IO), stringParam("ErrMsg", IO),
                                      intParam("ErrCode", IO)}},
        /* 83 */ {"RejectAlterDemand", {intParam("p_ID_Demand", In), stringParam("ErrMsg", IO),
                                        intParam("ErrCode", IO)}},
        /* 84 */ {"GetGoodsAnalogList", {intParam("p_ID_Session", In), intParam("p_ID_Demand", In),
                                         intParam("p_ID_Good", In), intParam("p_ID_Trader", In),
                                         stringParam("Response", IO), stringParam("ErrMsg", IO),
                                         intParam("ErrCode", IO)}},
        /* 85 */ {"GetDemandInfoAnalog", {intParam("p_ID_Demand", In),
                                          objectParam("v_DemandInfo", TDemandInfo::staticClassInfo(), IO),
                                          objectParam("v_PaymentCondition", TPaymentCondition::staticClassInfo(), IO),
                                          objectParam("v_DeliveryPeriod", TDeliveryPeriod::staticClassInfo(), IO),
                                          stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 86 */ {"GetCombDemandInfoAnalog", {intParam("p_ID_Good", In), stringParam("Response", IO),
                                              stringParam("ErrMsg", IO), intParam("ErrCode", IO)}},
        /* 87 */ {"AcceptAlterDemand", {intParam("p_ID_Demand", In), stringParam("ErrMsg", IO),
                                        intParam("ErrCode", IO)}},
    };
    // The vector is returned by reference. FindIZemoServerOperation and operation() hand out
    // pointers and references into it that stay valid until exit.
    return operations;
}

// Scans the 88 entries in order and returns the first whose wire name equals name exactly. The
// comparison is case-sensitive: "GetNDS" finds slot 58, "getnds" finds nothing. A miss returns
// nullptr, so callers must check before use.
const TOperationDesc *FindIZemoServerOperation(QAnyStringView name)
{
    for (const TOperationDesc &op : IZemoServerOperations()) {
        // op.name is viewed as Latin-1 and not copied, so the comparison allocates nothing,
        // whatever the encoding of name.
        if (QAnyStringView::equal(name, QLatin1String(op.name)))
            return &op;
    }
    return nullptr;
}

QString IZemoServerURL(const QString &baseURL)
{
    // The suffix is appended verbatim, with no slash added or removed, so the base must already
    // end the way the suffix expects.
    return baseURL + QLatin1String(IZemoServerEndpointSuffix);
}

std::unique_ptr<THTTPRIO> NewZemoServerRIO(const QString &baseURL, const TTransportOptions &options)
{
    // Each call makes a new client owned by the caller, built with the full endpoint URL, the
    // interface namespace converted from Latin-1, and the given transport options. Two callers
    // never share one client this way.
    return std::make_unique<THTTPRIO>(IZemoServerURL(baseURL), QString::fromLatin1(IZemoServerNameSpace), options);
}

// In-parameter objects are sent from a copy: the RIO takes every object by pointer, and the
// caller's object must stay as it was.

bool IZemoServer::ResetConnsection(int &ErrCode, QString &ErrMsg)
{
    // Slot 0 has no In parameter. ErrCode comes before ErrMsg here, whereas most slots put ErrMsg
    // first, so each list follows its own slot's order and not a common pattern.
    return m_rio.invoke(operation(0), {&ErrCode, &ErrMsg});
}

bool IZemoServer::Get_Sessions(int id_session_type, int &ErrCode, QString &ErrMsg, QString &Ses_Response)
{
    // The one In value is passed by value. The three IO fields follow in slot 1's order, with
    // Ses_Response last.
    return m_rio.invoke(operation(1), {id_session_type, &ErrCode, &ErrMsg, &Ses_Response});
}

bool IZemoServer::Check_Current_Log(const QString &Location, QString &ErrMsg, int &ErrCode)
{
    // Location is an In string and is passed as the QString itself. ErrMsg comes before ErrCode,
    // as in slot 2.
    return m_rio.invoke(operation(2), {Location, &ErrMsg, &ErrCode});
}

bool IZemoServer::User_LogOff(int &ErrCode, QString &ErrMsg)
{
    // Same two-field shape and order as slot 0, ErrCode first.
    return m_rio.invoke(operation(3), {&ErrCode, &ErrMsg});
}

bool IZemoServer::GetSalerBuyerState(QString &ErrMsg, int &ErrCode)
{
    // Nothing is sent but the two error fields, ErrMsg first. The outcome reaches the caller only
    // through them and the returned bool.
    return m_rio.invoke(operation(4), {&ErrMsg, &ErrCode});
}

bool IZemoServer::DelAlterDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode)
{
    // The demand id is the only input. Like the other id-only calls (slots 29, 47, 83, 87), it
    // returns no data besides the error fields.
    return m_rio.invoke(operation(5), {p_ID_Demand, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetPeriods(int id_type_market, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // id_type_market is sent as an int. The answer arrives as the Response string, whose layout is
    // left to the caller.
    return m_rio.invoke(operation(6), {id_type_market, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetPeriodState(TPeriodData &PeriodData, QString &ErrMsg, int &ErrCode)
{
    // PeriodData is IO, so the caller's own record is passed, not a copy; it is both what is sent
    // and where the reply goes. The cast to TRemotable* matches slot 7's objectParam, which names
    // TPeriodData's class info at this position.
    return m_rio.invoke(operation(7), {static_cast<TRemotable *>(&PeriodData), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetSessionState(TSessionData &SessionData, QString &ErrMsg, int &ErrCode)
{
    // Same pattern as GetPeriodState, for the session record of slot 8.
    return m_rio.invoke(operation(8), {static_cast<TRemotable *>(&SessionData), &ErrMsg, &ErrCode});
}

bool IZemoServer::SetPeriod(const TSessionData &SessionData, const TPeriodData &PeriodData, QString &ErrMsg,
                            int &ErrCode)
{
    // Both records are In, so local copies are what invoke receives. Slot 9 expects the session
    // record first and the period record second.
    TSessionData SessionDataSent(SessionData);
    TPeriodData PeriodDataSent(PeriodData);
    return m_rio.invoke(operation(9), {static_cast<TRemotable *>(&SessionDataSent),
                                       static_cast<TRemotable *>(&PeriodDataSent), &ErrMsg, &ErrCode});
}

// Slot 10 puts the period record before the session record, the reverse of SetPeriod's slot 9. The
// list here keeps that order, so swapping the two would pass each object where the other's class
// info is declared.
bool IZemoServer::SetPeriodState(const TPeriodData &PeriodData, const TSessionData &SessionData,
                                 QString &ErrMsg, int &ErrCode)
{
    TPeriodData PeriodDataSent(PeriodData);
    TSessionData SessionDataSent(SessionData);
    return m_rio.invoke(operation(10), {static_cast<TRemotable *>(&PeriodDataSent),
                                        static_cast<TRemotable *>(&SessionDataSent), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetIncotermDelivery(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Same three-IO shape (Response, ErrMsg, ErrCode) as slots 12 to 15, 50, 51, 57 to 61, 63 to
    // 65, 71, 72 and 79. Only the slot number differs, so a method copied from one of these must
    // have its number changed.
    return m_rio.invoke(operation(11), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetZemoGroup(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 12, in the shape described at GetIncotermDelivery.
    return m_rio.invoke(operation(12), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetZemoDeliv(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 13, in the same shape.
    return m_rio.invoke(operation(13), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetZemoDelivPeriod(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 14, in the same shape.
    return m_rio.invoke(operation(14), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetBuyerClients(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 15, in the same shape.
    return m_rio.invoke(operation(15), {&Response, &ErrMsg, &ErrCode});
}

// There are fifteen arguments: five ints, two doubles, five In strings, then the three IO fields.
// v_Lot_Value and v_Price must stay sixth and seventh, where slot 16 declares Double. Swapping two
// of the int arguments would still compile and would send each value under the other's name.
bool IZemoServer::GetFilterDemands(int v_Size, int v_Frame_Num, int v_Num_Lot, int v_OrderBy, int v_Flt,
                                   double v_Lot_Value, double v_Price, const QString &v_Name_Good,
                                   const QString &v_Sort, const QString &v_Delivery_Condition,
                                   const QString &v_Unit, const QString &v_Currency, QString &Response,
                                   QString &ErrMsg, int &ErrCode)
{
    return m_rio.invoke(operation(16), {v_Size, v_Frame_Num, v_Num_Lot, v_OrderBy, v_Flt, v_Lot_Value,
                                        v_Price, v_Name_Good, v_Sort, v_Delivery_Condition, v_Unit,
                                        v_Currency, &Response, &ErrMsg, &ErrCode});
}

// Unlike slot 16, slot 17 has no v_Flt and puts v_ID_Trader second, giving fifteen arguments.
bool IZemoServer::GetOwnFilterDemands(int v_Size, int v_ID_Trader, int v_Frame_Num, int v_Num_Lot,
                                      int v_OrderBy, double v_Lot_Value, double v_Price,
                                      const QString &v_Name_Good, const QString &v_Sort,
                                      const QString &v_Delivery_Condition, const QString &v_Unit,
                                      const QString &v_Currency, QString &Response, QString &ErrMsg,
                                      int &ErrCode)
{
    return m_rio.invoke(operation(17), {v_Size, v_ID_Trader, v_Frame_Num, v_Num_Lot, v_OrderBy, v_Lot_Value,
                                        v_Price, v_Name_Good, v_Sort, v_Delivery_Condition, v_Unit,
                                        v_Currency, &Response, &ErrMsg, &ErrCode});
}

// Slot 18 adds v_Naprav and v_ID_Trader after v_Size and also has no v_Flt, giving sixteen
// arguments.
bool IZemoServer::GetOwnBuyFilterDemands(int v_Size, int v_Naprav, int v_ID_Trader, int v_Frame_Num,
                                         int v_Num_Lot, int v_OrderBy, double v_Lot_Value, double v_Price,
                                         const QString &v_Name_Good, const QString &v_Sort,
                                         const QString &v_Delivery_Condition, const QString &v_Unit,
                                         const QString &v_Currency, QString &Response, QString &ErrMsg,
                                         int &ErrCode)
{
    return m_rio.invoke(operation(18), {v_Size, v_Naprav, v_ID_Trader, v_Frame_Num, v_Num_Lot, v_OrderBy,
                                        v_Lot_Value, v_Price, v_Name_Good, v_Sort, v_Delivery_Condition,
                                        v_Unit, v_Currency, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDemandInfo(int p_ID_Demand, TDemandInfo &v_DemandInfo,
                                TPaymentCondition &v_PaymentCondition, TDeliveryPeriod &v_DeliveryPeriod,
                                QString &ErrMsg, int &ErrCode)
{
    // All three records are IO, so the caller's objects are passed directly and may be overwritten
    // by the reply. Slot 19 fixes their order as demand, payment condition, delivery period, after
    // the plain demand id.
    return m_rio.invoke(operation(19), {p_ID_Demand, static_cast<TRemotable *>(&v_DemandInfo),
                                        static_cast<TRemotable *>(&v_PaymentCondition),
                                        static_cast<TRemotable *>(&v_DeliveryPeriod), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetCombDemandInfo(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // This takes a good id, not a demand id, and returns the combined lot as the Response string
    // rather than filling a record.
    return m_rio.invoke(operation(20), {p_ID_Good, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetBuyerFund(int p_ID_Good, int p_ID_Trader, int &Response, QString &ErrMsg, int &ErrCode)
{
    // Response here is an int, matching slot 21's intParam, so the parameter is int& and not a
    // QString like the other Response outputs.
    return m_rio.invoke(operation(21), {p_ID_Good, p_ID_Trader, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::EditEngDemand(const TDemandInfo &v_DemandInfo, const TPaymentCondition &v_PaymentCondition,
                                const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW,
                                int &p_ID_Demand_NEW, QString &ErrMsg, int &ErrCode)
{
    // All three records are In, so they are copied before sending. Only the two new ids and the
    // error fields come back.
    TDemandInfo v_DemandInfoSent(v_DemandInfo);
    TPaymentCondition v_PaymentConditionSent(v_PaymentCondition);
    TDeliveryPeriod v_DeliveryPeriodSent(v_DeliveryPeriod);
    return m_rio.invoke(operation(22), {static_cast<TRemotable *>(&v_DemandInfoSent),
                                        static_cast<TRemotable *>(&v_PaymentConditionSent),
                                        static_cast<TRemotable *>(&v_DeliveryPeriodSent), &p_ID_GOOD_NEW,
                                        &p_ID_Demand_NEW, &ErrMsg, &ErrCode});
}

// Slot 23 has the same parameter list as slot 22; only the slot and wire name differ.
bool IZemoServer::EditEngCombinedDemand(const TDemandInfo &v_DemandInfo,
                                        const TPaymentCondition &v_PaymentCondition,
                                        const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW,
                                        int &p_ID_Demand_NEW, QString &ErrMsg, int &ErrCode)
{
    TDemandInfo v_DemandInfoSent(v_DemandInfo);
    TPaymentCondition v_PaymentConditionSent(v_PaymentCondition);
    TDeliveryPeriod v_DeliveryPeriodSent(v_DeliveryPeriod);
    return m_rio.invoke(operation(23), {static_cast<TRemotable *>(&v_DemandInfoSent),
                                        static_cast<TRemotable *>(&v_PaymentConditionSent),
                                        static_cast<TRemotable *>(&v_DeliveryPeriodSent), &p_ID_GOOD_NEW,
                                        &p_ID_Demand_NEW, &ErrMsg, &ErrCode});
}

// Slot 24 sends only the demand record, with no payment or delivery record. The new ids come back
// in the two int IO fields.
bool IZemoServer::AddOppositeDemand(const TDemandInfo &v_DemandInfo, int &p_ID_GOOD_NEW, int &p_ID_Demand_NEW,
                                    QString &ErrMsg, int &ErrCode)
{
    TDemandInfo v_DemandInfoSent(v_DemandInfo);
    return m_rio.invoke(operation(24), {static_cast<TRemotable *>(&v_DemandInfoSent), &p_ID_GOOD_NEW,
                                        &p_ID_Demand_NEW, &ErrMsg, &ErrCode});
}

// Same list as slot 24, under slot 25.
bool IZemoServer::AddOppositeCombDemand(const TDemandInfo &v_DemandInfo, int &p_ID_GOOD_NEW,
                                        int &p_ID_Demand_NEW, QString &ErrMsg, int &ErrCode)
{
    TDemandInfo v_DemandInfoSent(v_DemandInfo);
    return m_rio.invoke(operation(25), {static_cast<TRemotable *>(&v_DemandInfoSent), &p_ID_GOOD_NEW,
                                        &p_ID_Demand_NEW, &ErrMsg, &ErrCode});
}

// Slot 26 has the same list as slot 22: three copied records followed by the new ids.
bool IZemoServer::AddAlterDemand(const TDemandInfo &v_DemandInfo, const TPaymentCondition &v_PaymentCondition,
                                 const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW,
                                 int &p_ID_Demand_NEW, QString &ErrMsg, int &ErrCode)
{
    TDemandInfo v_DemandInfoSent(v_DemandInfo);
    TPaymentCondition v_PaymentConditionSent(v_PaymentCondition);
    TDeliveryPeriod v_DeliveryPeriodSent(v_DeliveryPeriod);
    return m_rio.invoke(operation(26), {static_cast<TRemotable *>(&v_DemandInfoSent),
                                        static_cast<TRemotable *>(&v_PaymentConditionSent),
                                        static_cast<TRemotable *>(&v_DeliveryPeriodSent), &p_ID_GOOD_NEW,
                                        &p_ID_Demand_NEW, &ErrMsg, &ErrCode});
}

// Slot 27, again with slot 22's list.
bool IZemoServer::AddAlterCombDemand(const TDemandInfo &v_DemandInfo,
                                     const TPaymentCondition &v_PaymentCondition,
                                     const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW,
                                     int &p_ID_Demand_NEW, QString &ErrMsg, int &ErrCode)
{
    TDemandInfo v_DemandInfoSent(v_DemandInfo);
    TPaymentCondition v_PaymentConditionSent(v_PaymentCondition);
    TDeliveryPeriod v_DeliveryPeriodSent(v_DeliveryPeriod);
    return m_rio.invoke(operation(27), {static_cast<TRemotable *>(&v_DemandInfoSent),
                                        static_cast<TRemotable *>(&v_PaymentConditionSent),
                                        static_cast<TRemotable *>(&v_DeliveryPeriodSent), &p_ID_GOOD_NEW,
                                        &p_ID_Demand_NEW, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetBuyerDemands(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Looked up by good id; the result comes back as the Response string.
    return m_rio.invoke(operation(28), {p_ID_Good, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::WithdrawDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode)
{
    // This is an id-only call like DelAlterDemand, under slot 29.
    return m_rio.invoke(operation(29), {p_ID_Demand, &ErrMsg, &ErrCode});
}

bool IZemoServer::NoDemandForDeal(QString &ErrMsg, int &ErrCode)
{
    // Slot 30 sends nothing but the two error fields.
    return m_rio.invoke(operation(30), {&ErrMsg, &ErrCode});
}

bool IZemoServer::GetDealInfo(TDealInfo &p_Deal, QString &ErrMsg, int &ErrCode)
{
    // There is no separate id: the IO record is the whole input and also receives the reply.
    return m_rio.invoke(operation(31), {static_cast<TRemotable *>(&p_Deal), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDealsList(int p_Own_Sign, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // p_Own_Sign is the only input. Slot 82 is the same call plus a currency string.
    return m_rio.invoke(operation(32), {p_Own_Sign, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDealsCount(int p_Own_Sign, const QString &p_Code_Ed_Izm, const QString &p_Code_Val_Out,
                                int &p_Count, double &p_SumDeals, double &p_SumLotValue, QString &ErrMsg,
                                int &ErrCode)
{
    // The outputs are one int and two doubles, declared in that order in slot 33. The reference
    // types here must match those Integer and Double entries.
    return m_rio.invoke(operation(33), {p_Own_Sign, p_Code_Ed_Izm, p_Code_Val_Out, &p_Count, &p_SumDeals,
                                        &p_SumLotValue, &ErrMsg, &ErrCode});
}

bool IZemoServer::FixedDeals(QString &ErrMsg, int &ErrCode)
{
    // Slot 34 has no input, only the error fields.
    return m_rio.invoke(operation(34), {&ErrMsg, &ErrCode});
}

bool IZemoServer::NoFixedDeals(QString &ErrMsg, int &ErrCode)
{
    // Same shape as FixedDeals, under slot 35.
    return m_rio.invoke(operation(35), {&ErrMsg, &ErrCode});
}

bool IZemoServer::GetFirmsParamsByDeal(int p_ID_Deal, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Deal id in, Response string out.
    return m_rio.invoke(operation(36), {p_ID_Deal, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetTradersParamsByDeal(int p_ID_Deal, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Same shape as slot 36, under slot 37.
    return m_rio.invoke(operation(37), {p_ID_Deal, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDealParamsByID(int p_ID_Deal, TDealInfo &p_Deal, QString &ErrMsg, int &ErrCode)
{
    // Unlike GetDealInfo, the deal id is sent as its own In int, before the IO record.
    return m_rio.invoke(operation(38), {p_ID_Deal, static_cast<TRemotable *>(&p_Deal), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetActiveTradersList(int p_Frame_Num, int p_Size, QString &Response, QString &ErrMsg,
                                       int &ErrCode)
{
    // p_Frame_Num comes before p_Size here, while the demand filters put v_Size first. Both are
    // ints, so a swap would compile and send the wrong values.
    return m_rio.invoke(operation(39), {p_Frame_Num, p_Size, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetActiveTradersCount(int &p_Count, QString &ErrMsg, int &ErrCode)
{
    // The count is the only data output.
    return m_rio.invoke(operation(40), {&p_Count, &ErrMsg, &ErrCode});
}

bool IZemoServer::SetTraderTime(TPeriodData &PeriodData, QString &ErrMsg, int &ErrCode)
{
    // The record is declared IO in slot 41, so the caller's object is passed directly and the
    // reply may change it. SetPeriod and SetPeriodState, whose records are In, send copies
    // instead.
    return m_rio.invoke(operation(41), {static_cast<TRemotable *>(&PeriodData), &ErrMsg, &ErrCode});
}

bool IZemoServer::SetSessionStage(TPeriodData &PeriodData, TSessionData &SessionData, QString &ErrMsg,
                                  int &ErrCode)
{
    // Both records are IO and go uncopied, period record first as slot 42 declares.
    return m_rio.invoke(operation(42), {static_cast<TRemotable *>(&PeriodData),
                                        static_cast<TRemotable *>(&SessionData), &ErrMsg, &ErrCode});
}

bool IZemoServer::Del_Deal(int p_ID_Deal, int WithStartPrice, QString &ErrMsg, int &ErrCode)
{
    // Both inputs are plain ints, in slot 43's order.
    return m_rio.invoke(operation(43), {p_ID_Deal, WithStartPrice, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDopDemandInfoForMacler(int p_ID_Good, QString &p_BUYER, QString &p_BUYER_BRANCH,
                                            QString &ErrMsg, int &ErrCode)
{
    // Good id in; two strings come back along with the error fields.
    return m_rio.invoke(operation(44), {p_ID_Good, &p_BUYER, &p_BUYER_BRANCH, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDopDealInfoForMacler(int p_ID_Deal, QString &p_SALER, QString &p_BUYER, QString &ErrMsg,
                                          int &ErrCode)
{
    // Same shape as slot 44 but keyed by deal id; the two string outputs are p_SALER then p_BUYER.
    return m_rio.invoke(operation(45), {p_ID_Deal, &p_SALER, &p_BUYER, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetTraderInfoForMacler(int p_ID_Demand, QString &p_TRADER, QString &p_TRADER_BRANCH,
                                         int &p_id_finance, QString &ErrMsg, int &ErrCode)
{
    // This has mixed outputs, two strings then the int p_id_finance, so the IO list is not all
    // strings.
    return m_rio.invoke(operation(46), {p_ID_Demand, &p_TRADER, &p_TRADER_BRANCH, &p_id_finance, &ErrMsg,
                                        &ErrCode});
}

bool IZemoServer::DelLastBuyDemandById(int p_ID_Demand, QString &ErrMsg, int &ErrCode)
{
    // This is an id-only call, under slot 47.
    return m_rio.invoke(operation(47), {p_ID_Demand, &ErrMsg, &ErrCode});
}

bool IZemoServer::CheckDeals()
{
    // Slot 48 has an empty parameter list and no error fields. The returned bool is the only
    // result the caller sees.
    return m_rio.invoke(operation(48), {});
}

bool IZemoServer::GetCountNewMsg(int MsgID, int &CoutNewMsg, QString &ErrMsg, int &ErrCode)
{
    // MsgID is sent; CoutNewMsg is filled by the reply.
    return m_rio.invoke(operation(49), {MsgID, &CoutNewMsg, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetAllTraders(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 50 has the three-IO shape.
    return m_rio.invoke(operation(50), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetActiveTraders(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 51 has the same three-IO shape.
    return m_rio.invoke(operation(51), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::SendMessage(int IDTo, const QString &MsgText, int &IDMsg, QString &ErrMsg, int &ErrCode)
{
    // Two inputs, an int and a string, then IDMsg is filled with the new message's id.
    return m_rio.invoke(operation(52), {IDTo, MsgText, &IDMsg, &ErrMsg, &ErrCode});
}

bool IZemoServer::ReceiveMessage(QString &Response, int MsgID, QString &ErrMsg, int &ErrCode)
{
    // Here the IO Response comes first and the In MsgID second, so In and IO entries are mixed in
    // slot 53's list and the argument list mirrors that.
    return m_rio.invoke(operation(53), {&Response, MsgID, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetMessageTempl(QString &Response, const QString &SoftGUID, QString &ErrMsg, int &ErrCode)
{
    // This has the same mixed order as ReceiveMessage: Response first, then the In string
    // SoftGUID.
    return m_rio.invoke(operation(54), {&Response, SoftGUID, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetFunds(int p_ID_session, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Session id in; result in Response.
    return m_rio.invoke(operation(55), {p_ID_session, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetVal(int p_Id_Good, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Good id in; result in Response.
    return m_rio.invoke(operation(56), {p_Id_Good, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetStepPrice(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 57 has the three-IO shape.
    return m_rio.invoke(operation(57), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetNDS(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 58 has the three-IO shape.
    return m_rio.invoke(operation(58), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetCurrencyList(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 59 has the three-IO shape. Slot 79 is a separate list call with the same shape.
    return m_rio.invoke(operation(59), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetBranchesList(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 60 has the three-IO shape.
    return m_rio.invoke(operation(60), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetLocationList(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 61 has the three-IO shape.
    return m_rio.invoke(operation(61), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDealsEdIzmList(int p_Own_Sign, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 62 takes the same p_Own_Sign input as the deal list calls.
    return m_rio.invoke(operation(62), {p_Own_Sign, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetPaymentMoments(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 63 has the three-IO shape.
    return m_rio.invoke(operation(63), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetVolumes(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 64 has the three-IO shape.
    return m_rio.invoke(operation(64), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetPaymentConditions(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 65 has the three-IO shape.
    return m_rio.invoke(operation(65), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetPaymentConditionText(TPaymentCondition &p_PaymentCondition, QString &ErrMsg,
                                          int &ErrCode)
{
    // The payment record is IO and passed uncopied, so any text the reply sets lands in the
    // caller's object.
    return m_rio.invoke(operation(66), {static_cast<TRemotable *>(&p_PaymentCondition), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetFirmDepositInfo(int ASessionID, const QString &AFirmNameSh, const QString &AClientNameSh,
                                     int p_Frame_Num, int p_Size, QString &Response, QString &ErrMsg,
                                     int &ErrCode)
{
    // There are eight arguments: an int, two strings, two paging ints (frame number before size),
    // then the three IO fields.
    return m_rio.invoke(operation(67), {ASessionID, AFirmNameSh, AClientNameSh, p_Frame_Num, p_Size,
                                        &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::SetControlDeposit(int ASessionID, int AControlDeposit, QString &ErrMsg, int &ErrCode)
{
    // Two int inputs, session id first.
    return m_rio.invoke(operation(68), {ASessionID, AControlDeposit, &ErrMsg, &ErrCode});
}

bool IZemoServer::SetExcludedDepositFirm(int ASessionID, int AFrimID, int AClientID, int AExcluded,
                                         QString &ErrMsg, int &ErrCode)
{
    // Four int inputs in slot 69's order: session, firm, client, excluded.
    return m_rio.invoke(operation(69), {ASessionID, AFrimID, AClientID, AExcluded, &ErrMsg, &ErrCode});
}

bool IZemoServer::SetControlActiveSession(int AAdmViolation, int AAdmDeposit, QString &ErrMsg, int &ErrCode)
{
    // Two int inputs and no session id, unlike slots 68 and 69.
    return m_rio.invoke(operation(70), {AAdmViolation, AAdmDeposit, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetTerm(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 71 has the three-IO shape.
    return m_rio.invoke(operation(71), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDelivMethod(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 72 has the three-IO shape.
    return m_rio.invoke(operation(72), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDeliveryPeriodText(TDeliveryPeriod &p_DeliveryPeriod, QString &ErrMsg, int &ErrCode)
{
    // The delivery record is IO and passed uncopied, like GetPaymentConditionText.
    return m_rio.invoke(operation(73), {static_cast<TRemotable *>(&p_DeliveryPeriod), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetAnalogFieldsList(int p_ID_Session, int p_ID_Demand, int p_ID_Good, int p_ID_Trader,
                                      QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Four int inputs in the order session, demand, good, trader, shared with slots 75 and 84.
    return m_rio.invoke(operation(74), {p_ID_Session, p_ID_Demand, p_ID_Good, p_ID_Trader, &Response, &ErrMsg,
                                        &ErrCode});
}

bool IZemoServer::GetAnalogFieldsListOriginal(int p_ID_Session, int p_ID_Demand, int p_ID_Good,
                                              int p_ID_Trader, QString &Response, QString &ErrMsg,
                                              int &ErrCode)
{
    // This has the same list as slot 74, under slot 75.
    return m_rio.invoke(operation(75), {p_ID_Session, p_ID_Demand, p_ID_Good, p_ID_Trader, &Response, &ErrMsg,
                                        &ErrCode});
}

bool IZemoServer::GetIncotermDeliveryLink(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Good id in; result in Response.
    return m_rio.invoke(operation(76), {p_ID_Good, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetOwnFilterDemandsNew(int v_Size, int v_ID_Trader, int v_Frame_Num, int v_Num_Lot,
                                         int v_OrderBy, int v_Flt, double v_Lot_Value, double v_Price,
                                         const QString &v_Name_Good, const QString &v_Sort,
                                         const QString &v_Delivery_Condition, const QString &v_Unit,
                                         const QString &v_Currency, const QString &v_Code_Val_Out,
                                         QString &Response, QString &ErrMsg, int &ErrCode)
{
    // This is slot 17 plus v_Flt after v_OrderBy and v_Code_Val_Out after v_Currency, giving
    // seventeen arguments.
    return m_rio.invoke(operation(77), {v_Size, v_ID_Trader, v_Frame_Num, v_Num_Lot, v_OrderBy, v_Flt,
                                        v_Lot_Value, v_Price, v_Name_Good, v_Sort, v_Delivery_Condition,
                                        v_Unit, v_Currency, v_Code_Val_Out, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetOwnBuyFilterDemandsNew(int v_Size, int v_Naprav, int v_ID_Trader, int v_Frame_Num,
                                            int v_Num_Lot, int v_OrderBy, int v_Flt, double v_Lot_Value,
                                            double v_Price, const QString &v_Name_Good, const QString &v_Sort,
                                            const QString &v_Delivery_Condition, const QString &v_Unit,
                                            const QString &v_Currency, const QString &v_Code_Val_Out,
                                            QString &Response, QString &ErrMsg, int &ErrCode)
{
    // This is slot 18 plus the same two additions, giving eighteen arguments.
    return m_rio.invoke(operation(78), {v_Size, v_Naprav, v_ID_Trader, v_Frame_Num, v_Num_Lot, v_OrderBy,
                                        v_Flt, v_Lot_Value, v_Price, v_Name_Good, v_Sort,
                                        v_Delivery_Condition, v_Unit, v_Currency, v_Code_Val_Out, &Response,
                                        &ErrMsg, &ErrCode});
}

bool IZemoServer::GetCurrencyListFiltr(QString &Response, QString &ErrMsg, int &ErrCode)
{
    // Slot 79 has the three-IO shape.
    return m_rio.invoke(operation(79), {&Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::SetObservedDemand(int p_ID_Demand, int p_Add_Del_Sign, QString &ErrMsg, int &ErrCode)
{
    // Two int inputs, demand id then the sign.
    return m_rio.invoke(operation(80), {p_ID_Demand, p_Add_Del_Sign, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetFilterDemandsNew(int v_Size, int v_Frame_Num, int v_Num_Lot, int v_OrderBy, int v_Flt,
                                      double v_Lot_Value, double v_Price, const QString &v_Name_Good,
                                      const QString &v_Sort, const QString &v_Delivery_Condition,
                                      const QString &v_Unit, const QString &v_Currency,
                                      const QString &v_Code_Val_Out, QString &Response, QString &ErrMsg,
                                      int &ErrCode)
{
    // This is slot 16 plus v_Code_Val_Out after v_Currency, giving sixteen arguments.
    return m_rio.invoke(operation(81), {v_Size, v_Frame_Num, v_Num_Lot, v_OrderBy, v_Flt, v_Lot_Value,
                                        v_Price, v_Name_Good, v_Sort, v_Delivery_Condition, v_Unit,
                                        v_Currency, v_Code_Val_Out, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetDealsListNew(int p_Own_Sign, const QString &v_Code_Val_Out, QString &Response,
                                  QString &ErrMsg, int &ErrCode)
{
    // This is slot 32 with v_Code_Val_Out added as a second In parameter.
    return m_rio.invoke(operation(82), {p_Own_Sign, v_Code_Val_Out, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::RejectAlterDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode)
{
    // This is an id-only call, under slot 83.
    return m_rio.invoke(operation(83), {p_ID_Demand, &ErrMsg, &ErrCode});
}

bool IZemoServer::GetGoodsAnalogList(int p_ID_Session, int p_ID_Demand, int p_ID_Good, int p_ID_Trader,
                                     QString &Response, QString &ErrMsg, int &ErrCode)
{
    // This has the same four ints, in the same order, as slots 74 and 75.
    return m_rio.invoke(operation(84), {p_ID_Session, p_ID_Demand, p_ID_Good, p_ID_Trader, &Response, &ErrMsg,
                                        &ErrCode});
}

bool IZemoServer::GetDemandInfoAnalog(int p_ID_Demand, TDemandInfo &v_DemandInfo,
                                      TPaymentCondition &v_PaymentCondition,
                                      TDeliveryPeriod &v_DeliveryPeriod, QString &ErrMsg, int &ErrCode)
{
    // The record order and IO handling are the same as GetDemandInfo's slot 19.
    return m_rio.invoke(operation(85), {p_ID_Demand, static_cast<TRemotable *>(&v_DemandInfo),
                                        static_cast<TRemotable *>(&v_PaymentCondition),
                                        static_cast<TRemotable *>(&v_DeliveryPeriod), &ErrMsg, &ErrCode});
}

bool IZemoServer::GetCombDemandInfoAnalog(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode)
{
    // This has the same shape as slot 20, keyed by good id.
    return m_rio.invoke(operation(86), {p_ID_Good, &Response, &ErrMsg, &ErrCode});
}

bool IZemoServer::AcceptAlterDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode)
{
    // This is the last slot, 87, an id-only call; a new operation would take slot 88.
    return m_rio.invoke(operation(87), {p_ID_Demand, &ErrMsg, &ErrCode});
}
