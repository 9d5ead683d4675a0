// The records' element names, types and order, checked against tables written out by hand: these
// names are the wire format, so any drift breaks the exchange with the server.

#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTClasses.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One row of a hand-written table: the element name as sent on the wire and the property type it
// must have. The rows are in the order the class info must list its properties.
struct ExpectedProp
{
    const char *name;
    TPropType type;
};

// One-letter aliases keep the tables short; they are local to this test's anonymous namespace.
constexpr TPropType I = TPropType::Integer;
constexpr TPropType D = TPropType::Double;
constexpr TPropType S = TPropType::String;
constexpr TPropType A = TPropType::ObjectArray;

// TTraderHeader is the only record checked here that lives in urn:ZemoServerIntf; see classCases.
const std::vector<ExpectedProp> kTTraderHeader = {
    {"ID_Trader", I}, {"ID_Firm", I}, {"ID_Naprav", I}, {"Session_ID", I}, {"Section_ID", I}, {"Role", I},
    {"SessionKey", S},
};

const std::vector<ExpectedProp> kTSessionData = {
    {"s_ID_Stage_Session", I}, {"s_ID_Type_Market", I}, {"s_Stop", I}, {"s_ID_Session_Type", I},
    {"s_Complete", I}, {"s_NameSession", S}, {"s_Date_Reg", D},
};

const std::vector<ExpectedProp> kTPeriodData = {
    {"per_ID_Period", I}, {"per_ID_Type_Period", I}, {"per_ID_State", I}, {"per_Time_Begin", D},
    {"per_Time_Length", D}, {"per_Time_Remaind", D}, {"per_Time_Pause", D}, {"per_Time_Period", D},
    {"per_Cur_Time", D}, {"per_Trade_Time", D}, {"per_Sound_Time_Begin", D}, {"per_Name_Type_Period", S},
    {"per_NCD_Sign", I}, {"per_Admission_Violation", I}, {"per_Admission_Deposit", I},
    {"per_Is_Special_Trading_Period", I}, {"per_Price_Step", D}, {"per_Number_Trading_Period", I},
};

const std::vector<ExpectedProp> kTGoodInfo = {
    {"p_ID_GOOD", I}, {"p_PRICE", D}, {"p_LOT_VALUE", D}, {"p_NAME_GOOD", S}, {"p_OKSMT_MADE", S},
    {"p_SIZE_GOOD", S}, {"p_WOOD", S}, {"p_MARKA", S}, {"p_SORT", S}, {"p_STANDART", S}, {"p_PACKET", S},
    {"p_CODE_TNVED", S}, {"p_ED_IZM", S},
};

// Holds 53 rows, the count PropertyCountsMatchTheDeclaredSizes pins. Counting from zero,
// p_Arr_TGoodInfo is row 42, the index GoodsArrayIsAnArrayOfTGoodInfo reads directly, so a row
// inserted before it moves that index too. p_ID_CLIENT is an integer but p_ID_CLIENT_BUYER is a
// string.
const std::vector<ExpectedProp> kTDemandInfo = {
    {"p_ID_Demand", I}, {"p_ID_GOOD", I}, {"p_ID_Naprav", I}, {"p_BASE_GOOD", I}, {"p_Divide", I},
    {"p_ID_CLIENT", I}, {"p_NUM_LOT", I}, {"p_START_PRICE", D}, {"p_PRICE", D}, {"p_CUR_PRICE", D},
    {"p_PRICE_STEP", D}, {"p_LOT_VALUE", D}, {"p_Remaind", D}, {"p_CODE_TNVED", S}, {"p_SORT", S},
    {"p_SIZE_GOOD", S}, {"p_MARKA", S}, {"p_WOOD", S}, {"p_Location", S}, {"p_DELIVERY_CONDITION", S},
    {"p_DELIVERY_PERIOD", S}, {"p_USL_OPL", S}, {"p_ADD_INFORMATION", S}, {"p_NAME_GOOD", S},
    {"p_NAME_SH", S}, {"p_ED_IZM", S}, {"p_NAME_ENG", S}, {"p_RegNumClient", S},
    {"p_CUR_INCOTERM_DELIVERY", S}, {"p_STANDART", S}, {"p_ID_Fund", I}, {"p_CODE_VAL", S}, {"p_ACT", I},
    {"p_Leading", I}, {"p_ID_FIRM_BRANCH_SALER", I}, {"p_ID_FIRM_BRANCH_BUYER", I},
    {"p_NAME_FIRM_BRANCH_SALER", S}, {"p_NAME_FIRM_BRANCH_BUYER", S}, {"p_ID_CLIENT_BUYER", S},
    {"p_ACT_Value", S}, {"p_ACT_Trader", I}, {"p_ACT_Trader_Value", S}, {"p_Arr_TGoodInfo", A},
    {"p_OKSMT_MADE", S}, {"p_START_RATE_BONUS_DISCOUNT", D}, {"p_CUR_RATE_BONUS_DISCOUNT", D},
    {"p_PRICE_QUOTA", D}, {"p_CODE_VAL_QUOTA", S}, {"p_NAME_VAL_QUOTA", S}, {"p_PACKET", S},
    {"p_Is_Original", I}, {"p_Is_First_Rate", I}, {"p_NAME_GOOD_LEADER", S},
};

// Holds 39 rows. Note p_LOCATION here against p_Location in TDemandInfo: names are compared byte
// for byte, so their case is part of the format.
const std::vector<ExpectedProp> kTDealInfo = {
    {"p_ID_Deal", I}, {"p_ID_GOOD", I}, {"p_NUM_DEAL", I}, {"p_ACT", I}, {"p_COMBINED_LOT", I},
    {"p_LOT_VALUE", D}, {"p_PRICE", D}, {"p_SUM_DEAL", D}, {"p_PRICE_STEP", D}, {"p_PRICE_ED_IZM", S},
    {"p_REG_NUMBER", S}, {"p_ADD_INFORMATION", S}, {"p_STANDART", S}, {"p_LOCATION", S}, {"p_NAME_GOOD", S},
    {"p_CODE_TNVED", S}, {"p_MARKA", S}, {"p_DELIVERY_CONDITION", S}, {"p_SIZE_GOOD", S},
    {"p_DELIVERY_PERIOD", S}, {"p_USL_OPL", S}, {"p_NAME_ED_IZM", S}, {"p_ED_IZM", S}, {"p_WOOD", S},
    {"p_DIAMETER", S}, {"p_COMBINED_SORT", S}, {"p_SORT", S}, {"p_VALUTA", S}, {"p_INCOTERM_DELIVERY", S},
    {"p_FULL_NAME", S}, {"p_Name_Fund", S}, {"p_ACT_Value", S}, {"p_SUM_ACT", D}, {"p_NAME_FINANCE", S},
    {"p_OKSMT_MADE", S}, {"p_RATE_BONUS_DISCOUNT", D}, {"p_PRICE_QUOTA", D}, {"p_NAME_VAL_QUOTA", S},
    {"p_IS_Trade_Analogues", I},
};

const std::vector<ExpectedProp> kTPaymentCondition = {
    {"p_ID_GOOD", I}, {"p_DELIVERIES", I}, {"p_PREPAYMENT", I}, {"p_PREPAYMENT_TERM", I},
    {"p_PREPAYMENT_MOMENT", I}, {"p_PREPAYMENT_DAY", I}, {"p_DEFERRED_1", I}, {"p_DEFERRED_TERM_1", I},
    {"p_DEFERRED_2", I}, {"p_DEFERRED_TERM_2", I}, {"p_DEFERRED_MOMENT", I}, {"p_DEFERRED_DAY", I},
    {"p_PREPAYMENT_DATE", D}, {"p_DEFERRED_DATE", D}, {"p_ID_APPLICATION", I}, {"p_P_C_TEXT", S},
};

// The two dates are doubles, although fillEditEngDemandSample assigns them whole numbers.
const std::vector<ExpectedProp> kTDeliveryPeriod = {
    {"p_STAT_TERM", I}, {"p_DELIVERY_METHOD", I}, {"p_DELIVERY_DATE_BEGIN", D}, {"p_DELIVERY_DATE_END", D},
    {"p_D_P_TEXT", S},
};

// Binds one record's live class info to its expected name, namespace and table. The tables are
// namespace-scope objects, so the reference to them stays valid for the whole run.
struct ClassCase
{
    const TClassInfo &info;
    const char *name;
    const char *nameSpace;
    const std::vector<ExpectedProp> &props;
};

// Builds the list anew on each call; the three tests that loop over it all see the same eight
// records in the same order.
std::vector<ClassCase> classCases()
{
    return {
        {TTraderHeader::staticClassInfo(), "TTraderHeader", "urn:ZemoServerIntf", kTTraderHeader},
        {TSessionData::staticClassInfo(), "TSessionData", "urn:ZemoServerClasses", kTSessionData},
        {TPeriodData::staticClassInfo(), "TPeriodData", "urn:ZemoServerClasses", kTPeriodData},
        {TGoodInfo::staticClassInfo(), "TGoodInfo", "urn:ZemoServerClasses", kTGoodInfo},
        {TDemandInfo::staticClassInfo(), "TDemandInfo", "urn:ZemoServerClasses", kTDemandInfo},
        {TDealInfo::staticClassInfo(), "TDealInfo", "urn:ZemoServerClasses", kTDealInfo},
        {TPaymentCondition::staticClassInfo(), "TPaymentCondition", "urn:ZemoServerClasses", kTPaymentCondition},
        {TDeliveryPeriod::staticClassInfo(), "TDeliveryPeriod", "urn:ZemoServerClasses", kTDeliveryPeriod},
    };
}

} // namespace

// For each record it checks the name, the namespace, the property count and then each row's name
// and type by index. ASSERT_EQ on the count returns from the whole test, so a count mismatch also
// skips the records after it.
TEST(ContractClasses, ElementNamesTypesAndOrderAreTheWireFormat)
{
    for (const ClassCase &c : classCases()) {
        // The trace adds the class name, and the index trace below adds the row, to every failure
        // message.
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.info.name, c.name);
        EXPECT_STREQ(c.info.nameSpace, c.nameSpace);
        ASSERT_EQ(c.info.props.size(), c.props.size());
        for (std::size_t i = 0; i < c.props.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_STREQ(c.info.props[i].name, c.props[i].name);
            EXPECT_EQ(c.info.props[i].type, c.props[i].type);
        }
    }
}

// Pins the two longest records by count alone, independent of the hand tables, so a table edited
// together with the class still has to agree with these numbers.
TEST(ContractClasses, PropertyCountsMatchTheDeclaredSizes)
{
    EXPECT_EQ(TDemandInfo::staticClassInfo().props.size(), 53u);
    EXPECT_EQ(TDealInfo::staticClassInfo().props.size(), 39u);
}

// create() must return an object whose classInfo() is the very same object, compared by address.
// Each property must then resolve to a non-null address, and no two properties may resolve to the
// same member.
TEST(ContractClasses, EveryPropertyAddressesItsOwnMember)
{
    for (const ClassCase &c : classCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TRemotable> obj = c.info.create();
        ASSERT_TRUE(obj);
        EXPECT_EQ(&obj->classInfo(), &c.info);
        std::set<void *> seen;
        for (const TPropInfo &p : c.info.props) {
            void *a = p.address(*obj);
            ASSERT_NE(a, nullptr) << p.name;
            // set::insert reports false in .second when the address is already present, which
            // flags two properties that share one member.
            EXPECT_TRUE(seen.insert(a).second) << p.name << " shares a member with another property";
        }
    }
}

TEST(ContractClasses, SpotChecksOfPropertyToMemberMapping)
{
    // Linear search by element name. It returns nullptr when no property has that name, so a
    // misspelled name makes the comparison fail instead of dereferencing anything.
    auto addressOf = [](TRemotable &r, const char *name) -> void * {
        for (const TPropInfo &p : r.classInfo().props) {
            if (std::string(p.name) == name)
                return p.address(r);
        }
        return nullptr;
    };
    TPeriodData period;
    // Property addresses are compared with real member addresses, so a table that lists the right
    // names but points them at the wrong members fails here.
    EXPECT_EQ(addressOf(period, "per_NCD_Sign"), &period.per_NCD_Sign);
    EXPECT_EQ(addressOf(period, "per_Time_Remaind"), &period.per_Time_Remaind);
    TDemandInfo demand;
    EXPECT_EQ(addressOf(demand, "p_Arr_TGoodInfo"), &demand.p_Arr_TGoodInfo);
    EXPECT_EQ(addressOf(demand, "p_NAME_GOOD_LEADER"), &demand.p_NAME_GOOD_LEADER);
    EXPECT_EQ(addressOf(demand, "p_ID_CLIENT_BUYER"), &demand.p_ID_CLIENT_BUYER);
    TDealInfo deal;
    EXPECT_EQ(addressOf(deal, "p_SUM_ACT"), &deal.p_SUM_ACT);
    EXPECT_EQ(addressOf(deal, "p_IS_Trade_Analogues"), &deal.p_IS_Trade_Analogues);
    TTraderHeader header;
    EXPECT_EQ(addressOf(header, "ID_Naprav"), &header.ID_Naprav);
    EXPECT_EQ(addressOf(header, "SessionKey"), &header.SessionKey);
}

// Reads each property of a freshly created object through its address, cast by the property's
// declared type. Integers and doubles must be 0, strings empty, booleans false and arrays of size
// 0, which the array accessor reports rather than the member itself.
TEST(ContractClasses, NewObjectsAreZeroAndEmpty)
{
    for (const ClassCase &c : classCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TRemotable> obj = c.info.create();
        for (const TPropInfo &p : c.info.props) {
            void *a = p.address(*obj);
            switch (p.type) {
            case TPropType::Integer:
                EXPECT_EQ(*static_cast<int *>(a), 0) << p.name;
                break;
            case TPropType::Double:
                EXPECT_EQ(*static_cast<double *>(a), 0.0) << p.name;
                break;
            case TPropType::String:
                EXPECT_TRUE(static_cast<QString *>(a)->isEmpty()) << p.name;
                break;
            case TPropType::Boolean:
                EXPECT_FALSE(*static_cast<bool *>(a)) << p.name;
                break;
            case TPropType::ObjectArray:
                // An ObjectArray is measured through p.array.size with the member's address, the
                // same type-erased route the serializer uses.
                EXPECT_EQ(p.array.size(a), 0u) << p.name;
                break;
            }
        }
    }
}

// Reads the property at index 42 directly; the ASSERT on its name stops the test if that index no
// longer holds the goods array.
TEST(ContractClasses, GoodsArrayIsAnArrayOfTGoodInfo)
{
    const TPropInfo &p = TDemandInfo::staticClassInfo().props[42];
    ASSERT_STREQ(p.name, "p_Arr_TGoodInfo");
    EXPECT_EQ(p.itemClass, &TGoodInfo::staticClassInfo());
    EXPECT_STREQ(p.arrayTypeName, "TArr_TGoodInfo");

    TDemandInfo demand;
    void *arr = p.address(demand);
    // Resizing through the type-erased accessor must change the real vector: after resize to 2 the
    // member has two items, and at(arr, 1) returns the address of the second one.
    p.array.resize(arr, 2);
    ASSERT_EQ(demand.p_Arr_TGoodInfo.size(), 2u);
    TRemotable *second = p.array.at(arr, 1);
    EXPECT_EQ(second, &demand.p_Arr_TGoodInfo[1]);
    EXPECT_EQ(&second->classInfo(), &TGoodInfo::staticClassInfo());
}

// The copy must hold its own items. Clearing the original's second name after copying leaves the
// copy with "Брус", and the copy keeps two items.
TEST(ContractClasses, CopiesCarryTheGoods)
{
    TDemandInfo demand;
    demand.p_ID_Demand = 5;
    demand.p_Arr_TGoodInfo.resize(2);
    demand.p_Arr_TGoodInfo[1].p_NAME_GOOD = QStringLiteral("Брус");
    TDemandInfo copy(demand);
    demand.p_Arr_TGoodInfo[1].p_NAME_GOOD.clear();
    EXPECT_EQ(copy.p_ID_Demand, 5);
    ASSERT_EQ(copy.p_Arr_TGoodInfo.size(), 2u);
    EXPECT_EQ(copy.p_Arr_TGoodInfo[1].p_NAME_GOOD, QStringLiteral("Брус"));
}

TEST(ContractClasses, BidSnapshotHasItsPropertiesInOrder)
{
    // Designated initialisers must follow declaration order, so this also pins the order.
    const TDemandInfoClass c{.LotValue = 1.5,
                             .IdClient = QStringLiteral("7"),
                             .PriceOffer = 2.5,
                             .IdUslPost = QStringLiteral("u"),
                             .DeliveryCondition = QStringLiteral("FCA"),
                             .UslOpl = QStringLiteral("o"),
                             .DeliveryPeriod = QStringLiteral("p"),
                             .Price = 3.0,
                             .Cost = 4.0,
                             .FundID = 5,
                             .Act = 6,
                             .Valuta = QStringLiteral("933"),
                             .PriceStep = 0.5,
                             .Location = QStringLiteral("l"),
                             .NameGood = QStringLiteral("n"),
                             .Sort = QStringLiteral("s"),
                             .Standart = QStringLiteral("st"),
                             .Packet = QStringLiteral("pk"),
                             .CodeTNVED = QStringLiteral("44"),
                             .p_Is_First_Rate = 1,
                             .p_NAME_GOOD_LEADER = QStringLiteral("L")};
    EXPECT_EQ(c.FundID, 5);
    EXPECT_EQ(c.p_NAME_GOOD_LEADER, QStringLiteral("L"));

    // A default-constructed TDemandInfoClass has zero numbers and empty strings; three members are
    // checked as samples.
    const TDemandInfoClass empty;
    EXPECT_EQ(empty.LotValue, 0.0);
    EXPECT_EQ(empty.Act, 0);
    EXPECT_TRUE(empty.IdClient.isEmpty());
}
