/*
 * Builds the SOAP class info for each trading-server record declared in ZemoServerClasses.h: its
 * element name, its namespace, its property table and a factory that makes an empty instance.
 * makeClassInfo fills in the parts every record shares. Each staticClassInfo() supplies the
 * record's name and an ordered table of soap::prop entries, each pairing a wire element name with
 * a member pointer, and keeps the result in a function-local static built on the first call. The
 * operation table in ZemoServerIntf.cpp stores pointers to these statics for every record
 * parameter. TDemandInfo's table alone describes a nested list, through an array property.
 */
#include "core/ZemoServerClasses.h"

#include <memory>

namespace {

// T must be default-constructible and derived from TRemotable, or the factory's conversion from
// unique_ptr<T> to unique_ptr<TRemotable> does not compile. The namespace is always
// ZemoServerClassesNameSpace, so a record of another namespace, such as TTraderHeader in
// ZemoServerIntf.cpp, builds its info by hand instead. The props vector is taken by value and
// moved in, so the braced table at each call site is never copied a second time.
template <class T>
TClassInfo makeClassInfo(const char *name, std::vector<TPropInfo> props)
{
    TClassInfo info;
    info.name = name;
    info.nameSpace = ZemoServerClassesNameSpace;
    info.props = std::move(props);
    // The lambda captures nothing, so each call makes a fresh default-constructed T. Its fields
    // hold the header's initialisers (0, 0.0, empty strings, an empty vector) until the SOAP layer
    // fills them.
    info.create = [] { return std::unique_ptr<TRemotable>(std::make_unique<T>()); };
    return info;
}

} // namespace

// The static is built once, on the first call from any thread; C++ makes that initialisation
// thread-safe. Each entry's string is the element name on the wire and here equals the member's
// own name, so renaming a member must leave the string unchanged. The table lists the seven
// members in their declaration order.
const TClassInfo &TSessionData::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TSessionData>("TSessionData", {
        soap::prop("s_ID_Stage_Session", &TSessionData::s_ID_Stage_Session),
        soap::prop("s_ID_Type_Market", &TSessionData::s_ID_Type_Market),
        soap::prop("s_Stop", &TSessionData::s_Stop),
        soap::prop("s_ID_Session_Type", &TSessionData::s_ID_Session_Type),
        soap::prop("s_Complete", &TSessionData::s_Complete),
        soap::prop("s_NameSession", &TSessionData::s_NameSession),
        soap::prop("s_Date_Reg", &TSessionData::s_Date_Reg),
    });
    // The returned reference points to the static, which lives until program exit, so the
    // operation table can keep a pointer to it.
    return info;
}

// 18 entries, in the header's declaration order. The time fields are doubles because of the
// header's day-count rule. The per_ prefix is part of each wire name.
const TClassInfo &TPeriodData::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TPeriodData>("TPeriodData", {
        soap::prop("per_ID_Period", &TPeriodData::per_ID_Period),
        soap::prop("per_ID_Type_Period", &TPeriodData::per_ID_Type_Period),
        soap::prop("per_ID_State", &TPeriodData::per_ID_State),
        soap::prop("per_Time_Begin", &TPeriodData::per_Time_Begin),
        soap::prop("per_Time_Length", &TPeriodData::per_Time_Length),
        soap::prop("per_Time_Remaind", &TPeriodData::per_Time_Remaind),
        soap::prop("per_Time_Pause", &TPeriodData::per_Time_Pause),
        soap::prop("per_Time_Period", &TPeriodData::per_Time_Period),
        soap::prop("per_Cur_Time", &TPeriodData::per_Cur_Time),
        soap::prop("per_Trade_Time", &TPeriodData::per_Trade_Time),
        soap::prop("per_Sound_Time_Begin", &TPeriodData::per_Sound_Time_Begin),
        soap::prop("per_Name_Type_Period", &TPeriodData::per_Name_Type_Period),
        soap::prop("per_NCD_Sign", &TPeriodData::per_NCD_Sign),
        soap::prop("per_Admission_Violation", &TPeriodData::per_Admission_Violation),
        soap::prop("per_Admission_Deposit", &TPeriodData::per_Admission_Deposit),
        soap::prop("per_Is_Special_Trading_Period", &TPeriodData::per_Is_Special_Trading_Period),
        soap::prop("per_Price_Step", &TPeriodData::per_Price_Step),
        soap::prop("per_Number_Trading_Period", &TPeriodData::per_Number_Trading_Period),
    });
    return info;
}

// Besides being a record in its own right, TGoodInfo is the element type of TDemandInfo's
// p_Arr_TGoodInfo list.
const TClassInfo &TGoodInfo::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TGoodInfo>("TGoodInfo", {
        soap::prop("p_ID_GOOD", &TGoodInfo::p_ID_GOOD),
        soap::prop("p_PRICE", &TGoodInfo::p_PRICE),
        soap::prop("p_LOT_VALUE", &TGoodInfo::p_LOT_VALUE),
        soap::prop("p_NAME_GOOD", &TGoodInfo::p_NAME_GOOD),
        soap::prop("p_OKSMT_MADE", &TGoodInfo::p_OKSMT_MADE),
        soap::prop("p_SIZE_GOOD", &TGoodInfo::p_SIZE_GOOD),
        soap::prop("p_WOOD", &TGoodInfo::p_WOOD),
        soap::prop("p_MARKA", &TGoodInfo::p_MARKA),
        soap::prop("p_SORT", &TGoodInfo::p_SORT),
        soap::prop("p_STANDART", &TGoodInfo::p_STANDART),
        soap::prop("p_PACKET", &TGoodInfo::p_PACKET),
        soap::prop("p_CODE_TNVED", &TGoodInfo::p_CODE_TNVED),
        soap::prop("p_ED_IZM", &TGoodInfo::p_ED_IZM),
    });
    return info;
}

// The only table here with an arrayProp. The list goes on the wire between p_ACT_Trader_Value and
// p_OKSMT_MADE, which is where it sits in the table, and TArr_TGoodInfoTypeName gives its array
// type name. Every other entry is a scalar or a string.
const TClassInfo &TDemandInfo::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TDemandInfo>("TDemandInfo", {
        soap::prop("p_ID_Demand", &TDemandInfo::p_ID_Demand),
        soap::prop("p_ID_GOOD", &TDemandInfo::p_ID_GOOD),
        soap::prop("p_ID_Naprav", &TDemandInfo::p_ID_Naprav),
        soap::prop("p_BASE_GOOD", &TDemandInfo::p_BASE_GOOD),
        soap::prop("p_Divide", &TDemandInfo::p_Divide),
        soap::prop("p_ID_CLIENT", &TDemandInfo::p_ID_CLIENT),
        soap::prop("p_NUM_LOT", &TDemandInfo::p_NUM_LOT),
        soap::prop("p_START_PRICE", &TDemandInfo::p_START_PRICE),
        soap::prop("p_PRICE", &TDemandInfo::p_PRICE),
        soap::prop("p_CUR_PRICE", &TDemandInfo::p_CUR_PRICE),
        soap::prop("p_PRICE_STEP", &TDemandInfo::p_PRICE_STEP),
        soap::prop("p_LOT_VALUE", &TDemandInfo::p_LOT_VALUE),
        soap::prop("p_Remaind", &TDemandInfo::p_Remaind),
        soap::prop("p_CODE_TNVED", &TDemandInfo::p_CODE_TNVED),
        soap::prop("p_SORT", &TDemandInfo::p_SORT),
        soap::prop("p_SIZE_GOOD", &TDemandInfo::p_SIZE_GOOD),
        soap::prop("p_MARKA", &TDemandInfo::p_MARKA),
        soap::prop("p_WOOD", &TDemandInfo::p_WOOD),
        soap::prop("p_Location", &TDemandInfo::p_Location),
        soap::prop("p_DELIVERY_CONDITION", &TDemandInfo::p_DELIVERY_CONDITION),
        soap::prop("p_DELIVERY_PERIOD", &TDemandInfo::p_DELIVERY_PERIOD),
        soap::prop("p_USL_OPL", &TDemandInfo::p_USL_OPL),
        soap::prop("p_ADD_INFORMATION", &TDemandInfo::p_ADD_INFORMATION),
        soap::prop("p_NAME_GOOD", &TDemandInfo::p_NAME_GOOD),
        soap::prop("p_NAME_SH", &TDemandInfo::p_NAME_SH),
        soap::prop("p_ED_IZM", &TDemandInfo::p_ED_IZM),
        soap::prop("p_NAME_ENG", &TDemandInfo::p_NAME_ENG),
        soap::prop("p_RegNumClient", &TDemandInfo::p_RegNumClient),
        soap::prop("p_CUR_INCOTERM_DELIVERY", &TDemandInfo::p_CUR_INCOTERM_DELIVERY),
        soap::prop("p_STANDART", &TDemandInfo::p_STANDART),
        soap::prop("p_ID_Fund", &TDemandInfo::p_ID_Fund),
        soap::prop("p_CODE_VAL", &TDemandInfo::p_CODE_VAL),
        soap::prop("p_ACT", &TDemandInfo::p_ACT),
        soap::prop("p_Leading", &TDemandInfo::p_Leading),
        soap::prop("p_ID_FIRM_BRANCH_SALER", &TDemandInfo::p_ID_FIRM_BRANCH_SALER),
        soap::prop("p_ID_FIRM_BRANCH_BUYER", &TDemandInfo::p_ID_FIRM_BRANCH_BUYER),
        soap::prop("p_NAME_FIRM_BRANCH_SALER", &TDemandInfo::p_NAME_FIRM_BRANCH_SALER),
        soap::prop("p_NAME_FIRM_BRANCH_BUYER", &TDemandInfo::p_NAME_FIRM_BRANCH_BUYER),
        soap::prop("p_ID_CLIENT_BUYER", &TDemandInfo::p_ID_CLIENT_BUYER),
        soap::prop("p_ACT_Value", &TDemandInfo::p_ACT_Value),
        soap::prop("p_ACT_Trader", &TDemandInfo::p_ACT_Trader),
        soap::prop("p_ACT_Trader_Value", &TDemandInfo::p_ACT_Trader_Value),
        soap::arrayProp("p_Arr_TGoodInfo", &TDemandInfo::p_Arr_TGoodInfo, TArr_TGoodInfoTypeName),
        soap::prop("p_OKSMT_MADE", &TDemandInfo::p_OKSMT_MADE),
        soap::prop("p_START_RATE_BONUS_DISCOUNT", &TDemandInfo::p_START_RATE_BONUS_DISCOUNT),
        soap::prop("p_CUR_RATE_BONUS_DISCOUNT", &TDemandInfo::p_CUR_RATE_BONUS_DISCOUNT),
        soap::prop("p_PRICE_QUOTA", &TDemandInfo::p_PRICE_QUOTA),
        soap::prop("p_CODE_VAL_QUOTA", &TDemandInfo::p_CODE_VAL_QUOTA),
        soap::prop("p_NAME_VAL_QUOTA", &TDemandInfo::p_NAME_VAL_QUOTA),
        soap::prop("p_PACKET", &TDemandInfo::p_PACKET),
        soap::prop("p_Is_Original", &TDemandInfo::p_Is_Original),
        soap::prop("p_Is_First_Rate", &TDemandInfo::p_Is_First_Rate),
        soap::prop("p_NAME_GOOD_LEADER", &TDemandInfo::p_NAME_GOOD_LEADER),
    });
    return info;
}

// The table has no id-only shortcut: GetDealInfo (slot 31) sends and receives this whole record,
// while GetDealParamsByID (slot 38) sends an id alongside it.
const TClassInfo &TDealInfo::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TDealInfo>("TDealInfo", {
        soap::prop("p_ID_Deal", &TDealInfo::p_ID_Deal),
        soap::prop("p_ID_GOOD", &TDealInfo::p_ID_GOOD),
        soap::prop("p_NUM_DEAL", &TDealInfo::p_NUM_DEAL),
        soap::prop("p_ACT", &TDealInfo::p_ACT),
        soap::prop("p_COMBINED_LOT", &TDealInfo::p_COMBINED_LOT),
        soap::prop("p_LOT_VALUE", &TDealInfo::p_LOT_VALUE),
        soap::prop("p_PRICE", &TDealInfo::p_PRICE),
        soap::prop("p_SUM_DEAL", &TDealInfo::p_SUM_DEAL),
        soap::prop("p_PRICE_STEP", &TDealInfo::p_PRICE_STEP),
        soap::prop("p_PRICE_ED_IZM", &TDealInfo::p_PRICE_ED_IZM),
        soap::prop("p_REG_NUMBER", &TDealInfo::p_REG_NUMBER),
        soap::prop("p_ADD_INFORMATION", &TDealInfo::p_ADD_INFORMATION),
        soap::prop("p_STANDART", &TDealInfo::p_STANDART),
        soap::prop("p_LOCATION", &TDealInfo::p_LOCATION),
        soap::prop("p_NAME_GOOD", &TDealInfo::p_NAME_GOOD),
        soap::prop("p_CODE_TNVED", &TDealInfo::p_CODE_TNVED),
        soap::prop("p_MARKA", &TDealInfo::p_MARKA),
        soap::prop("p_DELIVERY_CONDITION", &TDealInfo::p_DELIVERY_CONDITION),
        soap::prop("p_SIZE_GOOD", &TDealInfo::p_SIZE_GOOD),
        soap::prop("p_DELIVERY_PERIOD", &TDealInfo::p_DELIVERY_PERIOD),
        soap::prop("p_USL_OPL", &TDealInfo::p_USL_OPL),
        soap::prop("p_NAME_ED_IZM", &TDealInfo::p_NAME_ED_IZM),
        soap::prop("p_ED_IZM", &TDealInfo::p_ED_IZM),
        soap::prop("p_WOOD", &TDealInfo::p_WOOD),
        soap::prop("p_DIAMETER", &TDealInfo::p_DIAMETER),
        soap::prop("p_COMBINED_SORT", &TDealInfo::p_COMBINED_SORT),
        soap::prop("p_SORT", &TDealInfo::p_SORT),
        soap::prop("p_VALUTA", &TDealInfo::p_VALUTA),
        soap::prop("p_INCOTERM_DELIVERY", &TDealInfo::p_INCOTERM_DELIVERY),
        soap::prop("p_FULL_NAME", &TDealInfo::p_FULL_NAME),
        soap::prop("p_Name_Fund", &TDealInfo::p_Name_Fund),
        soap::prop("p_ACT_Value", &TDealInfo::p_ACT_Value),
        soap::prop("p_SUM_ACT", &TDealInfo::p_SUM_ACT),
        soap::prop("p_NAME_FINANCE", &TDealInfo::p_NAME_FINANCE),
        soap::prop("p_OKSMT_MADE", &TDealInfo::p_OKSMT_MADE),
        soap::prop("p_RATE_BONUS_DISCOUNT", &TDealInfo::p_RATE_BONUS_DISCOUNT),
        soap::prop("p_PRICE_QUOTA", &TDealInfo::p_PRICE_QUOTA),
        soap::prop("p_NAME_VAL_QUOTA", &TDealInfo::p_NAME_VAL_QUOTA),
        soap::prop("p_IS_Trade_Analogues", &TDealInfo::p_IS_Trade_Analogues),
    });
    return info;
}

// The two date fields are doubles that follow the header's day-count rule. Every other field
// except p_P_C_TEXT is an int.
const TClassInfo &TPaymentCondition::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TPaymentCondition>("TPaymentCondition", {
        soap::prop("p_ID_GOOD", &TPaymentCondition::p_ID_GOOD),
        soap::prop("p_DELIVERIES", &TPaymentCondition::p_DELIVERIES),
        soap::prop("p_PREPAYMENT", &TPaymentCondition::p_PREPAYMENT),
        soap::prop("p_PREPAYMENT_TERM", &TPaymentCondition::p_PREPAYMENT_TERM),
        soap::prop("p_PREPAYMENT_MOMENT", &TPaymentCondition::p_PREPAYMENT_MOMENT),
        soap::prop("p_PREPAYMENT_DAY", &TPaymentCondition::p_PREPAYMENT_DAY),
        soap::prop("p_DEFERRED_1", &TPaymentCondition::p_DEFERRED_1),
        soap::prop("p_DEFERRED_TERM_1", &TPaymentCondition::p_DEFERRED_TERM_1),
        soap::prop("p_DEFERRED_2", &TPaymentCondition::p_DEFERRED_2),
        soap::prop("p_DEFERRED_TERM_2", &TPaymentCondition::p_DEFERRED_TERM_2),
        soap::prop("p_DEFERRED_MOMENT", &TPaymentCondition::p_DEFERRED_MOMENT),
        soap::prop("p_DEFERRED_DAY", &TPaymentCondition::p_DEFERRED_DAY),
        soap::prop("p_PREPAYMENT_DATE", &TPaymentCondition::p_PREPAYMENT_DATE),
        soap::prop("p_DEFERRED_DATE", &TPaymentCondition::p_DEFERRED_DATE),
        soap::prop("p_ID_APPLICATION", &TPaymentCondition::p_ID_APPLICATION),
        soap::prop("p_P_C_TEXT", &TPaymentCondition::p_P_C_TEXT),
    });
    return info;
}

// This is the smallest record, at five entries. Its two dates use the same day-count doubles as
// the other records.
const TClassInfo &TDeliveryPeriod::staticClassInfo()
{
    static const TClassInfo info = makeClassInfo<TDeliveryPeriod>("TDeliveryPeriod", {
        soap::prop("p_STAT_TERM", &TDeliveryPeriod::p_STAT_TERM),
        soap::prop("p_DELIVERY_METHOD", &TDeliveryPeriod::p_DELIVERY_METHOD),
        soap::prop("p_DELIVERY_DATE_BEGIN", &TDeliveryPeriod::p_DELIVERY_DATE_BEGIN),
        soap::prop("p_DELIVERY_DATE_END", &TDeliveryPeriod::p_DELIVERY_DATE_END),
        soap::prop("p_D_P_TEXT", &TDeliveryPeriod::p_D_P_TEXT),
    });
    return info;
}
