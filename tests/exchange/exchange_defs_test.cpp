// The exchange's own contract tables and number/date formats.
#include "TestExchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testexchange;

// The service table must hold exactly 88 operations in declaration order, under the namespace and
// header class that replies use.
TEST(ExchangeDefs, ServesAllOperationsInDeclarationOrder)
{
    const ServiceDef s = zemoServerService();
    ASSERT_EQ(s.operations.size(), 88u);
    // Only sampled positions are checked, yet inserting, removing or reordering any operation
    // before one of these indexes moves a different name into it. So these ten checks catch order
    // changes across most of the table. Names are compared exactly as the table writes them.
    const std::vector<std::pair<size_t, QString>> spots = {
        {0, "ResetConnsection"}, {1, "Get_Sessions"}, {7, "GetPeriodState"}, {19, "GetDemandInfo"},
        {48, "CheckDeals"},      {49, "GetCountNewMsg"}, {69, "SetExcludedDepositFirm"},
        {79, "GetCurrencyListFiltr"}, {85, "GetDemandInfoAnalog"}, {87, "AcceptAlterDemand"},
    };
    for (const auto &[index, name] : spots)
        EXPECT_EQ(s.operations[index].name, name) << index;
    EXPECT_EQ(s.ns, QStringLiteral("urn:ZemoServerIntf-IZemoServer"));
    EXPECT_EQ(s.headerClass, QStringLiteral("TTraderHeader"));
}

TEST(ExchangeDefs, EveryOperationButCheckDealsCarriesErrCodeAndErrMsgAsIo)
{
    const ServiceDef s = zemoServerService();
    ClassRegistry classes;
    registerZemoServerClasses(classes);
    for (const OperationDef &op : s.operations) {
        // CheckDeals is declared with no parameters at all, so it is checked for an empty list
        // instead of the error pair.
        if (op.name == QLatin1String("CheckDeals")) {
            EXPECT_TRUE(op.params.empty());
            continue;
        }
        const ParamDef *code = op.param("ErrCode");
        const ParamDef *msg = op.param("ErrMsg");
        // param() gives a pointer looked up by name; the ASSERT stops this operation's checks
        // before a missing parameter's pointer is dereferenced below.
        ASSERT_TRUE(code && msg) << op.name.toStdString();
        EXPECT_TRUE(code->io && msg->io) << op.name.toStdString();
        EXPECT_EQ(code->type, QLatin1String(kInt));
        EXPECT_EQ(msg->type, QLatin1String(kString));
        // Every parameter type must be either a scalar or a class found in the registry filled
        // above, so a misspelt type name in any declaration fails here.
        for (const ParamDef &p : op.params)
            EXPECT_TRUE(isScalarType(p.type) || classes.find(p.type)) << op.name.toStdString() << " " << p.type.toStdString();
    }
}

// Each case compares the operation's parameter names in declared order, and separately the
// io-flagged subset in that same order. ErrCode and ErrMsg come in different orders for different
// operations (Get_Sessions puts ErrCode first), so every case spells out its own sequence.
TEST(ExchangeDefs, ParameterListsOfTheWireTable)
{
    const ServiceDef s = zemoServerService();
    struct Case { QString op; QStringList params; QStringList io; };
    const std::vector<Case> cases = {
        {"Get_Sessions", {"id_session_type", "ErrCode", "ErrMsg", "Ses_Response"}, {"ErrCode", "ErrMsg", "Ses_Response"}},
        {"Check_Current_Log", {"Location", "ErrMsg", "ErrCode"}, {"ErrMsg", "ErrCode"}},
        {"GetSalerBuyerState", {"ErrMsg", "ErrCode"}, {"ErrMsg", "ErrCode"}},
        {"GetPeriodState", {"PeriodData", "ErrMsg", "ErrCode"}, {"PeriodData", "ErrMsg", "ErrCode"}},
        {"SetPeriod", {"SessionData", "PeriodData", "ErrMsg", "ErrCode"}, {"ErrMsg", "ErrCode"}},
        {"GetBuyerFund", {"p_ID_Good", "p_ID_Trader", "Response", "ErrMsg", "ErrCode"}, {"Response", "ErrMsg", "ErrCode"}},
        {"ReceiveMessage", {"Response", "MsgID", "ErrMsg", "ErrCode"}, {"Response", "ErrMsg", "ErrCode"}},
        {"AddAlterCombDemand",
         {"v_DemandInfo", "v_PaymentCondition", "v_DeliveryPeriod", "p_ID_GOOD_NEW", "p_ID_Demand_NEW", "ErrMsg", "ErrCode"},
         {"p_ID_GOOD_NEW", "p_ID_Demand_NEW", "ErrMsg", "ErrCode"}},
        {"GetOwnBuyFilterDemandsNew",
         {"v_Size", "v_Naprav", "v_ID_Trader", "v_Frame_Num", "v_Num_Lot", "v_OrderBy", "v_Flt", "v_Lot_Value", "v_Price",
          "v_Name_Good", "v_Sort", "v_Delivery_Condition", "v_Unit", "v_Currency", "v_Code_Val_Out", "Response", "ErrMsg",
          "ErrCode"},
         {"Response", "ErrMsg", "ErrCode"}},
        {"GetOwnFilterDemands",
         {"v_Size", "v_ID_Trader", "v_Frame_Num", "v_Num_Lot", "v_OrderBy", "v_Lot_Value", "v_Price", "v_Name_Good",
          "v_Sort", "v_Delivery_Condition", "v_Unit", "v_Currency", "Response", "ErrMsg", "ErrCode"},
         {"Response", "ErrMsg", "ErrCode"}},
        {"GetGoodsAnalogList", {"p_ID_Session", "p_ID_Demand", "p_ID_Good", "p_ID_Trader", "Response", "ErrMsg", "ErrCode"},
         {"Response", "ErrMsg", "ErrCode"}},
    };
    for (const Case &c : cases) {
        const OperationDef *op = s.operation(c.op);
        ASSERT_TRUE(op) << c.op.toStdString();
        QStringList names, io;
        for (const ParamDef &p : op->params) {
            names << p.name;
            // Only io parameters are collected. Inputs such as id_session_type or MsgID stay out,
            // while outputs such as Response or p_ID_GOOD_NEW go in.
            if (p.io)
                io << p.name;
        }
        EXPECT_EQ(names, c.params) << c.op.toStdString();
        EXPECT_EQ(io, c.io) << c.op.toStdString();
    }
}

// Field count, namespace, and first and last field name together catch a field added, dropped or
// moved at either end of a record. TTraderHeader is the only one in urn:ZemoServerIntf.
TEST(ExchangeDefs, RecordClassesHaveTheirFieldCountsAndNamespaces)
{
    ClassRegistry classes;
    registerZemoServerClasses(classes);
    struct Case { QString name; size_t fields; QString ns; QString first; QString last; };
    const std::vector<Case> cases = {
        {"TTraderHeader", 7, "urn:ZemoServerIntf", "ID_Trader", "SessionKey"},
        {"TSessionData", 7, "urn:ZemoServerClasses", "s_ID_Stage_Session", "s_Date_Reg"},
        {"TPeriodData", 18, "urn:ZemoServerClasses", "per_ID_Period", "per_Number_Trading_Period"},
        {"TGoodInfo", 13, "urn:ZemoServerClasses", "p_ID_GOOD", "p_ED_IZM"},
        {"TDemandInfo", 53, "urn:ZemoServerClasses", "p_ID_Demand", "p_NAME_GOOD_LEADER"},
        {"TDealInfo", 39, "urn:ZemoServerClasses", "p_ID_Deal", "p_IS_Trade_Analogues"},
        {"TPaymentCondition", 16, "urn:ZemoServerClasses", "p_ID_GOOD", "p_P_C_TEXT"},
        {"TDeliveryPeriod", 5, "urn:ZemoServerClasses", "p_STAT_TERM", "p_D_P_TEXT"},
    };
    for (const Case &c : cases) {
        const ClassDef *def = classes.find(c.name);
        ASSERT_TRUE(def) << c.name.toStdString();
        EXPECT_EQ(def->fields.size(), c.fields) << c.name.toStdString();
        EXPECT_EQ(def->ns, c.ns);
        EXPECT_EQ(def->fields.front().name, c.first);
        EXPECT_EQ(def->fields.back().name, c.last);
    }
    // An array class names its element type through itemType; TDemandInfo embeds this goods array
    // as its field at index 42.
    const ClassDef *arr = classes.find("TArr_TGoodInfo");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->itemType, QStringLiteral("TGoodInfo"));
    EXPECT_EQ(classes.find("TDemandInfo")->fields[42].name, QStringLiteral("p_Arr_TGoodInfo"));
}

// Three malformed texts, one class declaration and two operation lines, must each make the parser
// throw std::invalid_argument.
TEST(ExchangeDefs, MalformedDeclarationIsRejected)
{
    ClassRegistry classes;
    EXPECT_THROW(classes.declare("urn:x", {"TBroken(a int)"}), std::invalid_argument);
    EXPECT_THROW(declareOperations({"Op = Missing"}), std::invalid_argument);
    EXPECT_THROW(declareOperations({"Op(a:int b:int)"}), std::invalid_argument);
}

TEST(ExchangeFormat, DoublesAsTheServerRuntimeWritesThem)
{
    // The cases show the rules: at most 15 significant digits, rounded (1/3 gives fifteen threes,
    // 2/3 ends in 7), with no trailing zeros and no decimal point for whole values. Exponent form
    // uses a capital E with no plus sign or padding. It starts below 0.00001 (0.0000099 gives
    // 9.9E-6) and at 1e15 or above (1e15 gives 1E15, while fifteen nines stay plain). Infinities
    // print as INF and -INF, and NaN prints as NaN.
    const std::vector<std::pair<double, QString>> cases = {
        {0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {101.25, "101.25"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {45292.5, "45292.5"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9E-6"},
        {1.5e-7, "1.5E-7"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {123456789012345678.0, "1.23456789012346E17"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NaN"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(formatServerDouble(value), text) << value;
}

TEST(ExchangeFormat, DelphiDateTimes)
{
    // The value counts days from the zero day of the first assertion, with the time of day as the
    // fraction. Noon two days later gives 2 + 0.5 = 2.5, and 06:00 adds a quarter day, giving
    // 45397.25.
    EXPECT_DOUBLE_EQ(toDelphiDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(toDelphiDateTime(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    EXPECT_DOUBLE_EQ(toDelphiDateTime(QDateTime(QDate(2024, 4, 15), QTime(6, 0))), 45397.25);
    EXPECT_EQ(fromDelphiDateTime(45397.25), QDateTime(QDate(2024, 4, 15), QTime(6, 0)));
    // A negative value counts back from the zero day, so -1.0 falls on the day before it.
    EXPECT_EQ(fromDelphiDateTime(-1.0).date(), QDate(1899, 12, 29));
}
