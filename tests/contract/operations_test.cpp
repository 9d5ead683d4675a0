// The operation table of IZemoServer: 88 operations in slot order, parameter lists in wire order.

#include "core/ZemoServerIntf.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The 88 operation names in table order, spelled exactly as the table spells them, including
// ResetConnsection and GetCurrencyListFiltr.
const std::vector<std::string> kSlotOrder = {
    "ResetConnsection", "Get_Sessions", "Check_Current_Log", "User_LogOff", "GetSalerBuyerState",
    "DelAlterDemand", "GetPeriods", "GetPeriodState", "GetSessionState", "SetPeriod", "SetPeriodState",
    "GetIncotermDelivery", "GetZemoGroup", "GetZemoDeliv", "GetZemoDelivPeriod", "GetBuyerClients",
    "GetFilterDemands", "GetOwnFilterDemands", "GetOwnBuyFilterDemands", "GetDemandInfo",
    "GetCombDemandInfo", "GetBuyerFund", "EditEngDemand", "EditEngCombinedDemand", "AddOppositeDemand",
    "AddOppositeCombDemand", "AddAlterDemand", "AddAlterCombDemand", "GetBuyerDemands", "WithdrawDemand",
    "NoDemandForDeal", "GetDealInfo", "GetDealsList", "GetDealsCount", "FixedDeals", "NoFixedDeals",
    "GetFirmsParamsByDeal", "GetTradersParamsByDeal", "GetDealParamsByID", "GetActiveTradersList",
    "GetActiveTradersCount", "SetTraderTime", "SetSessionStage", "Del_Deal", "GetDopDemandInfoForMacler",
    "GetDopDealInfoForMacler", "GetTraderInfoForMacler", "DelLastBuyDemandById", "CheckDeals",
    "GetCountNewMsg", "GetAllTraders", "GetActiveTraders", "SendMessage", "ReceiveMessage",
    "GetMessageTempl", "GetFunds", "GetVal", "GetStepPrice", "GetNDS", "GetCurrencyList", "GetBranchesList",
    "GetLocationList", "GetDealsEdIzmList", "GetPaymentMoments", "GetVolumes", "GetPaymentConditions",
    "GetPaymentConditionText", "GetFirmDepositInfo", "SetControlDeposit", "SetExcludedDepositFirm",
    "SetControlActiveSession", "GetTerm", "GetDelivMethod", "GetDeliveryPeriodText", "GetAnalogFieldsList",
    "GetAnalogFieldsListOriginal", "GetIncotermDeliveryLink", "GetOwnFilterDemandsNew",
    "GetOwnBuyFilterDemandsNew", "GetCurrencyListFiltr", "SetObservedDemand", "GetFilterDemandsNew",
    "GetDealsListNew", "RejectAlterDemand", "GetGoodsAnalogList", "GetDemandInfoAnalog",
    "GetCombDemandInfoAnalog", "AcceptAlterDemand",
};

// One expected parameter. io true means the parameter must have direction Var, and false means In.
// cls names the record class an Object parameter must carry and stays null for every other type.
struct P
{
    const char *name;
    TParamType type;
    bool io;
    const char *cls = nullptr;
};

// Short aliases keep the parameter lists below on few lines.
constexpr TParamType Int = TParamType::Integer;
constexpr TParamType Dbl = TParamType::Double;
constexpr TParamType Str = TParamType::String;
constexpr TParamType Obj = TParamType::Object;

// Looks an operation up by exact name and throws std::runtime_error when it is absent; googletest
// reports the uncaught exception as a failure of the calling test.
const TOperationDesc &op(const char *name)
{
    const TOperationDesc *d = FindIZemoServerOperation(QLatin1String(name));
    if (!d)
        throw std::runtime_error(std::string("no operation ") + name);
    return *d;
}

// Compares an operation's parameters with an expected list by position: name, type, direction and
// class name. ASSERT inside this void helper returns only from the helper, so the calling test
// goes on to its next operation.
void expectParams(const char *opName, const std::vector<P> &expected)
{
    SCOPED_TRACE(opName);
    const TOperationDesc &d = op(opName);
    ASSERT_EQ(d.params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(d.params[i].name, expected[i].name);
        EXPECT_EQ(d.params[i].type, expected[i].type);
        EXPECT_EQ(d.params[i].dir, expected[i].io ? TParamDir::Var : TParamDir::In);
        // When a class is expected, the descriptor must carry one with that name; otherwise its
        // class pointer must be null.
        if (expected[i].cls) {
            ASSERT_NE(d.params[i].cls, nullptr);
            EXPECT_STREQ(d.params[i].cls->name, expected[i].cls);
        } else {
            EXPECT_EQ(d.params[i].cls, nullptr);
        }
    }
}

// Two parameter lists match only if every position has the same name, type, direction and the same
// class info object; the class is compared by pointer, not by name.
bool sameParams(const TOperationDesc &a, const TOperationDesc &b)
{
    if (a.params.size() != b.params.size())
        return false;
    for (std::size_t i = 0; i < a.params.size(); ++i) {
        const TParamDesc &x = a.params[i];
        const TParamDesc &y = b.params[i];
        if (std::string(x.name) != y.name || x.type != y.type || x.dir != y.dir || x.cls != y.cls)
            return false;
    }
    return true;
}

} // namespace

// Checks both lengths first so the loop cannot index past either list, then compares every slot by
// name.
TEST(ContractOperations, EightyEightOperationsInSlotOrder)
{
    const auto &ops = IZemoServerOperations();
    ASSERT_EQ(kSlotOrder.size(), 88u);
    ASSERT_EQ(ops.size(), 88u);
    for (std::size_t i = 0; i < ops.size(); ++i)
        EXPECT_EQ(ops[i].name, kSlotOrder[i]) << "slot " << i;
}

// Each name must be unique, and looking it up must return that very table entry. The lookup is
// case-sensitive ("get_sessions" is not found), takes no corrected spelling ("ResetConnection" is
// not found) and returns null for an empty name.
TEST(ContractOperations, NamesAreUniqueAndFoundExactly)
{
    std::set<std::string> seen;
    for (const TOperationDesc &d : IZemoServerOperations()) {
        EXPECT_TRUE(seen.insert(d.name).second) << d.name;
        EXPECT_EQ(FindIZemoServerOperation(QLatin1String(d.name)), &d);
    }
    EXPECT_EQ(FindIZemoServerOperation(u"get_sessions"), nullptr);
    EXPECT_EQ(FindIZemoServerOperation(u"ResetConnection"), nullptr);
    EXPECT_EQ(FindIZemoServerOperation(u""), nullptr);
}

TEST(ContractOperations, ServerSpellingsAreKept)
{
    EXPECT_EQ(IZemoServerOperations()[0].name, std::string("ResetConnsection"));
    EXPECT_NE(FindIZemoServerOperation(u"GetCurrencyListFiltr"), nullptr);
    // CoutNewMsg here and AFrimID below are checked as spelled, since parameter names are sent as
    // element names.
    expectParams("GetCountNewMsg", {{"MsgID", Int, false}, {"CoutNewMsg", Int, true}, {"ErrMsg", Str, true},
                                    {"ErrCode", Int, true}});
    expectParams("SetExcludedDepositFirm", {{"ASessionID", Int, false}, {"AFrimID", Int, false},
                                            {"AClientID", Int, false}, {"AExcluded", Int, false},
                                            {"ErrMsg", Str, true}, {"ErrCode", Int, true}});
}

// Spot-checks of long or unusual lists; each entry lists every parameter, outputs included, in the
// order they must be written.
TEST(ContractOperations, ParameterListsInWireOrder)
{
    expectParams("GetFilterDemandsNew",
                 {{"v_Size", Int, false}, {"v_Frame_Num", Int, false}, {"v_Num_Lot", Int, false},
                  {"v_OrderBy", Int, false}, {"v_Flt", Int, false}, {"v_Lot_Value", Dbl, false},
                  {"v_Price", Dbl, false}, {"v_Name_Good", Str, false}, {"v_Sort", Str, false},
                  {"v_Delivery_Condition", Str, false}, {"v_Unit", Str, false}, {"v_Currency", Str, false},
                  {"v_Code_Val_Out", Str, false}, {"Response", Str, true}, {"ErrMsg", Str, true},
                  {"ErrCode", Int, true}});
    expectParams("GetDealsCount",
                 {{"p_Own_Sign", Int, false}, {"p_Code_Ed_Izm", Str, false}, {"p_Code_Val_Out", Str, false},
                  {"p_Count", Int, true}, {"p_SumDeals", Dbl, true}, {"p_SumLotValue", Dbl, true},
                  {"ErrMsg", Str, true}, {"ErrCode", Int, true}});
    expectParams("EditEngDemand",
                 {{"v_DemandInfo", Obj, false, "TDemandInfo"},
                  {"v_PaymentCondition", Obj, false, "TPaymentCondition"},
                  {"v_DeliveryPeriod", Obj, false, "TDeliveryPeriod"},
                  {"p_ID_GOOD_NEW", Int, true}, {"p_ID_Demand_NEW", Int, true}, {"ErrMsg", Str, true},
                  {"ErrCode", Int, true}});
    // ErrMsg before ErrCode here, unlike ResetConnsection and Get_Sessions.
    expectParams("Check_Current_Log", {{"Location", Str, false}, {"ErrMsg", Str, true}, {"ErrCode", Int, true}});
    // Here ErrCode comes before ErrMsg, and Get_Sessions also puts its Ses_Response output last.
    expectParams("ResetConnsection", {{"ErrCode", Int, true}, {"ErrMsg", Str, true}});
    expectParams("Get_Sessions", {{"id_session_type", Int, false}, {"ErrCode", Int, true}, {"ErrMsg", Str, true},
                                  {"Ses_Response", Str, true}});
    // CheckDeals takes no parameters at all, not even the error pair.
    expectParams("CheckDeals", {});
    // In GetPeriodState the record is Var, so it is sent and read back, while SetPeriodState
    // passes its records as In only.
    expectParams("GetPeriodState",
                 {{"PeriodData", Obj, true, "TPeriodData"}, {"ErrMsg", Str, true}, {"ErrCode", Int, true}});
    expectParams("SetPeriodState", {{"PeriodData", Obj, false, "TPeriodData"},
                                    {"SessionData", Obj, false, "TSessionData"}, {"ErrMsg", Str, true},
                                    {"ErrCode", Int, true}});
    expectParams("GetDemandInfo", {{"p_ID_Demand", Int, false}, {"v_DemandInfo", Obj, true, "TDemandInfo"},
                                   {"v_PaymentCondition", Obj, true, "TPaymentCondition"},
                                   {"v_DeliveryPeriod", Obj, true, "TDeliveryPeriod"}, {"ErrMsg", Str, true},
                                   {"ErrCode", Int, true}});
    // The integer Response and the input that follows an output.
    expectParams("GetBuyerFund", {{"p_ID_Good", Int, false}, {"p_ID_Trader", Int, false}, {"Response", Int, true},
                                  {"ErrMsg", Str, true}, {"ErrCode", Int, true}});
    // An output precedes an input here, so the order follows the declaration, not the direction;
    // GetMessageTempl does the same.
    expectParams("ReceiveMessage", {{"Response", Str, true}, {"MsgID", Int, false}, {"ErrMsg", Str, true},
                                    {"ErrCode", Int, true}});
    expectParams("GetMessageTempl", {{"Response", Str, true}, {"SoftGUID", Str, false}, {"ErrMsg", Str, true},
                                     {"ErrCode", Int, true}});
    expectParams("GetDealParamsByID", {{"p_ID_Deal", Int, false}, {"p_Deal", Obj, true, "TDealInfo"},
                                       {"ErrMsg", Str, true}, {"ErrCode", Int, true}});
    expectParams("GetFirmDepositInfo",
                 {{"ASessionID", Int, false}, {"AFirmNameSh", Str, false}, {"AClientNameSh", Str, false},
                  {"p_Frame_Num", Int, false}, {"p_Size", Int, false}, {"Response", Str, true},
                  {"ErrMsg", Str, true}, {"ErrCode", Int, true}});
}

// Each pair lists an operation that must have exactly the same parameter list as another, as
// sameParams compares it, class pointers included.
TEST(ContractOperations, RowsDeclaredAsAnotherHaveItsExactList)
{
    const std::vector<std::pair<const char *, const char *>> sameAs = {
        {"EditEngCombinedDemand", "EditEngDemand"},      {"AddAlterDemand", "EditEngDemand"},
        {"AddAlterCombDemand", "EditEngDemand"},         {"AddOppositeCombDemand", "AddOppositeDemand"},
        {"GetAnalogFieldsListOriginal", "GetAnalogFieldsList"}, {"GetGoodsAnalogList", "GetAnalogFieldsList"},
        {"GetDemandInfoAnalog", "GetDemandInfo"},        {"GetCombDemandInfoAnalog", "GetCombDemandInfo"},
    };
    for (const auto &[a, b] : sameAs)
        EXPECT_TRUE(sameParams(op(a), op(b))) << a << " vs " << b;
}

// Every operation except CheckDeals must have exactly one ErrCode, an Integer Var, and exactly one
// ErrMsg, a String Var. In every operation, a parameter carries a class exactly when it is an
// Object.
TEST(ContractOperations, EveryOperationButCheckDealsCarriesTheErrorPair)
{
    for (const TOperationDesc &d : IZemoServerOperations()) {
        SCOPED_TRACE(d.name);
        if (std::string(d.name) == "CheckDeals") {
            EXPECT_TRUE(d.params.empty());
            continue;
        }
        // Counters rather than flags, so a duplicated ErrCode or ErrMsg fails the check for
        // exactly one.
        int errCode = 0;
        int errMsg = 0;
        for (const TParamDesc &p : d.params) {
            if (std::string(p.name) == "ErrCode") {
                ++errCode;
                EXPECT_EQ(p.type, TParamType::Integer);
                EXPECT_EQ(p.dir, TParamDir::Var);
            }
            if (std::string(p.name) == "ErrMsg") {
                ++errMsg;
                EXPECT_EQ(p.type, TParamType::String);
                EXPECT_EQ(p.dir, TParamDir::Var);
            }
            EXPECT_EQ(p.type == TParamType::Object, p.cls != nullptr) << p.name;
        }
        EXPECT_EQ(errCode, 1);
        EXPECT_EQ(errMsg, 1);
    }
}

// The endpoint is the base URL with the suffix appended: ".../zt.dll" becomes
// ".../zt.dll/soap/IZemoServer".
TEST(ContractOperations, BindingConstants)
{
    EXPECT_STREQ(IZemoServerNameSpace, "urn:ZemoServerIntf-IZemoServer");
    EXPECT_STREQ(IZemoServerEndpointSuffix, "/soap/IZemoServer");
    EXPECT_EQ(IZemoServerURL(QStringLiteral("https://zemo.example/zt.dll")),
              QStringLiteral("https://zemo.example/zt.dll/soap/IZemoServer"));
}
