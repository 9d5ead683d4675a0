/*
 * Describes the test records and two operations for the SOAP codec tests. Each description is
 * built once in a function-local static and returned by reference, so every test shares one object
 * and an operation can point at a record's class info. A class info gives the type name, its
 * namespace, the elements mapped to members, and a factory that makes a fresh instance. An
 * operation lists its parameters in the order callers pass them.
 */
#include "TestRecords.h"

const TClassInfo &TTestItem::staticClassInfo()
{
    static const TClassInfo info{"TTestItem", "urn:TestClasses",
                                 {soap::prop("Id", &TTestItem::Id), soap::prop("Name", &TTestItem::Name),
                                  soap::prop("Qty", &TTestItem::Qty)},
                                 [] { return std::make_unique<TTestItem>(); }};
    return info;
}

const TClassInfo &TTestRecord::staticClassInfo()
{
    // Items is an array whose type is named on its own; Note comes after it, so one field follows
    // the array.
    static const TClassInfo info{"TTestRecord", "urn:TestClasses",
                                 {soap::prop("Count", &TTestRecord::Count), soap::prop("Price", &TTestRecord::Price),
                                  soap::prop("Title", &TTestRecord::Title), soap::prop("Active", &TTestRecord::Active),
                                  soap::arrayProp("Items", &TTestRecord::Items, "TArr_TTestItem"),
                                  soap::prop("Note", &TTestRecord::Note)},
                                 [] { return std::make_unique<TTestRecord>(); }};
    return info;
}

const TClassInfo &TTestOther::staticClassInfo()
{
    static const TClassInfo info{"TTestOther", "urn:TestClasses",
                                 {soap::prop("Code", &TTestOther::Code), soap::prop("Text", &TTestOther::Text)},
                                 [] { return std::make_unique<TTestOther>(); }};
    return info;
}

const TClassInfo &TTestHeader::staticClassInfo()
{
    // The header record uses its own namespace, apart from the other records.
    static const TClassInfo info{"TTestHeader", "urn:TestIntf",
                                 {soap::prop("ID_Trader", &TTestHeader::ID_Trader),
                                  soap::prop("ID_Naprav", &TTestHeader::ID_Naprav),
                                  soap::prop("SessionKey", &TTestHeader::SessionKey)},
                                 [] { return std::make_unique<TTestHeader>(); }};
    return info;
}

const TOperationDesc &placeOrderOp()
{
    // Entries without a direction are in-parameters, and Var entries come back in the reply;
    // object entries name their record's class info. Positions matter because tests index
    // arguments by them: 1 is Qty, 4 is Order, 8 is ErrCode.
    static const TOperationDesc op{"PlaceOrder",
                                   {{"Account", TParamType::String},
                                    {"Qty", TParamType::Integer},
                                    {"Price", TParamType::Double},
                                    {"Confirmed", TParamType::Boolean},
                                    {"Order", TParamType::Object, TParamDir::Var, &TTestRecord::staticClassInfo()},
                                    {"Other", TParamType::Object, TParamDir::In, &TTestOther::staticClassInfo()},
                                    {"Note", TParamType::String, TParamDir::Var},
                                    {"ErrMsg", TParamType::String, TParamDir::Var},
                                    {"ErrCode", TParamType::Integer, TParamDir::Var}}};
    return op;
}

const TOperationDesc &getListOp()
{
    // id is the only in-parameter; the other three are read back from the reply.
    static const TOperationDesc op{"GetList",
                                   {{"id", TParamType::Integer},
                                    {"Response", TParamType::String, TParamDir::Var},
                                    {"ErrMsg", TParamType::String, TParamDir::Var},
                                    {"ErrCode", TParamType::Integer, TParamDir::Var}}};
    return op;
}
