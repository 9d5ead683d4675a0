/*
 * Declares the records carried as parameters by the trading server's operations. Each is a
 * TRemotable with public fields whose defaults are 0, 0.0 or an empty string.
 * ZemoServerClasses.cpp reaches those fields through member pointers when it builds each record's
 * class info. Only TDemandInfo holds a nested list, a vector of TGoodInfo.
 */
#pragma once

// The records the trading server's operations carry. Member names and the order of each class's
// property table are the wire's element names and order; keep them exactly as they are.
// Dates and times are Double day counts from 30.12.1899 (-1.0: no date).

#include "soap/Remotable.h"

#include <QString>

#include <vector>

// Every record here takes this namespace through makeClassInfo. The header record in
// ZemoServerIntf uses a namespace of its own.
inline constexpr const char *ZemoServerClassesNameSpace = "urn:ZemoServerClasses";

// The SOAP_RECORD line goes before the public fields in each record. The staticClassInfo() that
// each record defines in the .cpp belongs to it.
class TSessionData : public TRemotable
{
    SOAP_RECORD(TSessionData)

public:
    int s_ID_Stage_Session = 0;
    int s_ID_Type_Market = 0;
    int s_Stop = 0;
    int s_ID_Session_Type = 0;
    int s_Complete = 0;
    QString s_NameSession;
    // Under the day-count rule the default 0.0 is the epoch day itself, not the -1.0 that means no
    // date, so an unfilled record does not read as dateless.
    double s_Date_Reg = 0.0;
};

class TPeriodData : public TRemotable
{
    SOAP_RECORD(TPeriodData)

public:
    int per_ID_Period = 0;
    int per_ID_Type_Period = 0;
    int per_ID_State = 0;
    // Like every per_Time_ and per_ time field, this is a day-count double; a span of one hour is
    // 1/24, about 0.0417.
    double per_Time_Begin = 0.0;
    double per_Time_Length = 0.0;
    double per_Time_Remaind = 0.0;
    double per_Time_Pause = 0.0;
    double per_Time_Period = 0.0;
    double per_Cur_Time = 0.0;
    double per_Trade_Time = 0.0;
    double per_Sound_Time_Begin = 0.0;
    QString per_Name_Type_Period;
    int per_NCD_Sign = 0;
    int per_Admission_Violation = 0;
    int per_Admission_Deposit = 0;
    int per_Is_Special_Trading_Period = 0;
    double per_Price_Step = 0.0;
    int per_Number_Trading_Period = 0;
};

class TGoodInfo : public TRemotable
{
    SOAP_RECORD(TGoodInfo)

public:
    int p_ID_GOOD = 0;
    double p_PRICE = 0.0;
    double p_LOT_VALUE = 0.0;
    QString p_NAME_GOOD;
    QString p_OKSMT_MADE;
    QString p_SIZE_GOOD;
    QString p_WOOD;
    QString p_MARKA;
    QString p_SORT;
    QString p_STANDART;
    QString p_PACKET;
    QString p_CODE_TNVED;
    QString p_ED_IZM;
};

// The goods of a combined lot; sent as a SOAP-encoded array of TGoodInfo.
using TArr_TGoodInfo = std::vector<TGoodInfo>;
// The .cpp passes this to soap::arrayProp as the array's type name for p_Arr_TGoodInfo.
inline constexpr const char *TArr_TGoodInfoTypeName = "TArr_TGoodInfo";

class TDemandInfo : public TRemotable
{
    SOAP_RECORD(TDemandInfo)

public:
    int p_ID_Demand = 0;
    int p_ID_GOOD = 0;
    int p_ID_Naprav = 0;
    int p_BASE_GOOD = 0; // 1 or more: a combined lot whose goods are in p_Arr_TGoodInfo
    int p_Divide = 0;
    int p_ID_CLIENT = 0;
    int p_NUM_LOT = 0;
    double p_START_PRICE = 0.0;
    double p_PRICE = 0.0;
    double p_CUR_PRICE = 0.0;
    double p_PRICE_STEP = 0.0;
    double p_LOT_VALUE = 0.0;
    double p_Remaind = 0.0;
    QString p_CODE_TNVED;
    QString p_SORT;
    QString p_SIZE_GOOD;
    QString p_MARKA;
    QString p_WOOD;
    QString p_Location;
    QString p_DELIVERY_CONDITION;
    QString p_DELIVERY_PERIOD;
    QString p_USL_OPL;
    QString p_ADD_INFORMATION;
    QString p_NAME_GOOD;
    QString p_NAME_SH;
    QString p_ED_IZM;
    QString p_NAME_ENG;
    QString p_RegNumClient;
    QString p_CUR_INCOTERM_DELIVERY;
    QString p_STANDART;
    int p_ID_Fund = 0;
    QString p_CODE_VAL;
    int p_ACT = 0;
    int p_Leading = 0;
    int p_ID_FIRM_BRANCH_SALER = 0;
    int p_ID_FIRM_BRANCH_BUYER = 0;
    QString p_NAME_FIRM_BRANCH_SALER;
    QString p_NAME_FIRM_BRANCH_BUYER;
    QString p_ID_CLIENT_BUYER;
    QString p_ACT_Value;
    int p_ACT_Trader = 0;
    QString p_ACT_Trader_Value;
    // This is empty by default. It is the only member in the records that is neither a scalar nor
    // a string.
    TArr_TGoodInfo p_Arr_TGoodInfo;
    QString p_OKSMT_MADE;
    double p_START_RATE_BONUS_DISCOUNT = 0.0;
    double p_CUR_RATE_BONUS_DISCOUNT = 0.0;
    double p_PRICE_QUOTA = 0.0;
    QString p_CODE_VAL_QUOTA;
    QString p_NAME_VAL_QUOTA;
    QString p_PACKET;
    int p_Is_Original = 0;
    int p_Is_First_Rate = 0;
    QString p_NAME_GOOD_LEADER;
};

class TDealInfo : public TRemotable
{
    SOAP_RECORD(TDealInfo)

public:
    int p_ID_Deal = 0;
    int p_ID_GOOD = 0;
    int p_NUM_DEAL = 0;
    int p_ACT = 0;
    int p_COMBINED_LOT = 0;
    double p_LOT_VALUE = 0.0;
    double p_PRICE = 0.0;
    double p_SUM_DEAL = 0.0;
    double p_PRICE_STEP = 0.0;
    QString p_PRICE_ED_IZM;
    QString p_REG_NUMBER;
    QString p_ADD_INFORMATION;
    QString p_STANDART;
    QString p_LOCATION;
    QString p_NAME_GOOD;
    QString p_CODE_TNVED;
    QString p_MARKA;
    QString p_DELIVERY_CONDITION;
    QString p_SIZE_GOOD;
    QString p_DELIVERY_PERIOD;
    QString p_USL_OPL;
    QString p_NAME_ED_IZM;
    QString p_ED_IZM;
    QString p_WOOD;
    QString p_DIAMETER;
    QString p_COMBINED_SORT;
    QString p_SORT;
    QString p_VALUTA;
    QString p_INCOTERM_DELIVERY;
    QString p_FULL_NAME;
    QString p_Name_Fund;
    QString p_ACT_Value;
    double p_SUM_ACT = 0.0;
    QString p_NAME_FINANCE;
    QString p_OKSMT_MADE;
    double p_RATE_BONUS_DISCOUNT = 0.0;
    double p_PRICE_QUOTA = 0.0;
    QString p_NAME_VAL_QUOTA;
    int p_IS_Trade_Analogues = 0;
};

class TPaymentCondition : public TRemotable
{
    SOAP_RECORD(TPaymentCondition)

public:
    int p_ID_GOOD = 0;
    int p_DELIVERIES = 0;
    int p_PREPAYMENT = 0;
    int p_PREPAYMENT_TERM = 0;
    int p_PREPAYMENT_MOMENT = 0;
    int p_PREPAYMENT_DAY = 0;
    int p_DEFERRED_1 = 0;
    int p_DEFERRED_TERM_1 = 0;
    int p_DEFERRED_2 = 0;
    int p_DEFERRED_TERM_2 = 0;
    int p_DEFERRED_MOMENT = 0;
    int p_DEFERRED_DAY = 0;
    // The two dates here are day-count doubles and default to 0.0, like s_Date_Reg.
    double p_PREPAYMENT_DATE = 0.0;
    double p_DEFERRED_DATE = 0.0;
    int p_ID_APPLICATION = 0;
    QString p_P_C_TEXT;
};

class TDeliveryPeriod : public TRemotable
{
    SOAP_RECORD(TDeliveryPeriod)

public:
    int p_STAT_TERM = 0;
    int p_DELIVERY_METHOD = 0;
    // The begin and end dates are day-count doubles with the same 0.0 default.
    double p_DELIVERY_DATE_BEGIN = 0.0;
    double p_DELIVERY_DATE_END = 0.0;
    QString p_D_P_TEXT;
};
