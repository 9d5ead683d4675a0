/*
 * Builds the column layouts of the bid tables as vectors of field definitions and applies one of
 * them to a memory table. Four one-letter helpers make integer, float, date-time and string
 * definitions. Layouts that vary by period start from one base list and then erase or append
 * fields, so the shared columns keep a single order. Define is the only function that touches a
 * table: it drops the old fields and opens the table empty with the new ones.
 */
#include "bids/workers/BidTables.h"

namespace bidtables {

namespace {

TFieldDef I(const char *name)
{
    // Non-string fields carry size 0; only S gives a size, 20 when none is passed.
    return {QString::fromLatin1(name), TFieldType::Integer, 0};
}
TFieldDef F(const char *name)
{
    return {QString::fromLatin1(name), TFieldType::Float, 0};
}
TFieldDef D(const char *name)
{
    return {QString::fromLatin1(name), TFieldType::DateTime, 0};
}
TFieldDef S(const char *name, int size = 20)
{
    return {QString::fromLatin1(name), TFieldType::String, size};
}

} // namespace

std::vector<TFieldDef> Demands(TBidPeriod period)
{
    std::vector<TFieldDef> f = {I("DestinationVis"), I("IS_Group_Analogues"), S("PR_ANALOG"), I("IdImage"),
                                I("IdGood"), I("IdDemand"), I("IdStatus"), D("DatePost"), D("DateRas"), I("NumLot"),
                                S("NameGood", 400), S("Sort", 50), I("PrCorrect"), I("BaseGood"),
                                S("DeliveryCondition", 299), F("LotValue"), I("IdTrader"), S("Valuta"), S("EdIzm"),
                                I("CrossDemandCount"), I("BuyCount"), I("IdTraderBuy"), I("AlterDemand"), F("Price"),
                                F("Cost"), S("Time"), S("IdUslPost"), S("PriceWithAct"), S("GoodPrice", 32),
                                I("PrObserved")};
    // std::erase_if removes the Time entry and keeps the other fields in their order; only Third
    // is affected, and every other period keeps Time.
    if (period == TBidPeriod::Third)
        std::erase_if(f, [](const TFieldDef &d) { return d.name == QLatin1String("Time"); });
    return f;
}

std::vector<TFieldDef> DatePost()
{
    // A subset of the Demands names, with the same types and sizes.
    return {I("NumLot"), I("IdGood"), S("NameGood", 400), S("Sort", 50), F("Price"), F("LotValue")};
}

std::vector<TFieldDef> DemandInfo(TBidPeriod period)
{
    std::vector<TFieldDef> f = {
        S("marka", 100),      S("packet", 200),        S("SizeGood", 100),        S("Wood", 200),
        S("NameGoodRef", 400), I("IdDemand"),          I("IdGood"),               S("CodeTNVED"),
        F("StartPrice"),      F("CurPrice"),           F("PriceStep"),            S("Sort", 50),
        S("DeliveryCondition", 299), S("DeliveryPeriod", 300), S("UslOpl", 600), S("AddInformation", 4000),
        I("BaseGood"),        I("NumLot"),             S("NameGood", 400),        S("EdIzm"),
        F("LotValue"),        S("IdClient"),           S("IdUslPost"),            S("Valuta"),
        F("Price"),           S("Location", 255),      F("PriceOffer"),           F("Cost"),
        S("Standart", 200),   I("Fund"),               I("BranchID"),             I("Act"),
        S("ActValue", 16),    S("SumAct", 100),        S("CodeEdIzm")};
    // Only Current gets these four extra fields; any other period, not just Third, gets IsOriginal
    // and StartPrice1, appended after the shared list.
    if (period == TBidPeriod::Current) {
        f.insert(f.end(), {S("BaseActValue", 16), F("MaxCost"), S("NameGoodSaler", 400), I("p_Is_First_Rate")});
    } else {
        f.insert(f.end(), {I("IsOriginal"), S("StartPrice1")});
    }
    return f;
}

std::vector<TFieldDef> CombinedDemands(TBidPeriod period)
{
    std::vector<TFieldDef> f = {S("Destination", 200), F("PriceStep"),    I("AddGood"),       I("IdGood"),
                                I("NumLot"),           S("NameGood", 400), S("Description", 400), S("CodeTNVED"),
                                S("Sort", 50),         F("StartPrice"),   F("CurPrice"),      F("CurPriceBase"),
                                F("LotValue"),         F("LotValueBase"), F("LotValueAlter"), F("PriceOffer"),
                                F("CurPriceAlter"),    S("SumAct", 32),   S("CostWithAct", 32), F("Price"),
                                F("MaxCurPrice"),      S("StartPrice1")};
    // Unlike DemandInfo, only Third loses fields here; every other period keeps the full list.
    if (period == TBidPeriod::Third)
        std::erase_if(f, [](const TFieldDef &d) {
            return d.name == QLatin1String("PriceOffer") || d.name == QLatin1String("MaxCurPrice");
        });
    return f;
}

std::vector<TFieldDef> Currency()
{
    return {S("ID", 32), S("Value", 32)};
}

std::vector<TFieldDef> AlterDemands(TBidPeriod period)
{
    std::vector<TFieldDef> f = {
        S("packet", 200),  I("IdDemand"),   I("IdGood"),        I("AddGood"),           S("CodeTNVED"),
        F("StartPrice"),   F("CurPrice"),   F("PriceStep"),     S("Sort", 50),          S("SizeGood", 120),
        S("Wood", 200),    S("Marka", 100), S("DeliveryCondition", 299), S("DeliveryPeriod", 300),
        S("UslOpl", 600),  S("AddInformation", 4000), I("BaseGood"), I("NumLot"),       S("IdUslPost"),
        F("LotValue"),     S("NameGood", 400), S("EdIzm"),      S("Valuta"),            I("IdTrader"),
        S("Location", 200), F("Cost"),      S("Standart", 200), I("Act"),               S("ActValue", 16),
        S("SumAct", 32),   S("NumLot1")};
    // A two-way split on Current again: sum_without_NDS exists only in the current layout, so code
    // that fills it must check that the field is present.
    if (period == TBidPeriod::Current)
        f.insert(f.end(), {S("sum_without_NDS"), S("status")});
    else
        f.insert(f.end(), {S("NameGoodRef", 400), S("CodeEdIzm"), S("StatusDemand")});
    return f;
}

std::vector<TFieldDef> AlterCombinedDemands()
{
    // The CombinedDemands list without Destination, PriceStep and StartPrice1, the same for every
    // period.
    return {I("AddGood"),       I("IdGood"),       I("NumLot"),        S("NameGood", 400), S("Description", 400),
            S("CodeTNVED"),     S("Sort", 50),     F("StartPrice"),    F("CurPrice"),      F("CurPriceBase"),
            F("LotValue"),      F("LotValueBase"), F("LotValueAlter"), F("PriceOffer"),    F("CurPriceAlter"),
            S("SumAct", 32),    S("CostWithAct", 32), F("Price"),      F("MaxCurPrice")};
}

std::vector<TFieldDef> GoodAnalog()
{
    return {S("CodeTNVED"),    S("NameGood", 400), S("Wood", 200),      S("Marka", 100),
            S("Size_Good", 100), S("Sort", 100),   S("standart", 100),  S("packet", 100),
            S("EdIzm"),        S("NameEdIzm", 30), S("NameEdIzmBuy")};
}

std::vector<TFieldDef> GoodOriginal()
{
    std::vector<TFieldDef> f = GoodAnalog();
    // pop_back drops whatever comes last in GoodAnalog, which is NameEdIzmBuy; a field added at
    // the end of GoodAnalog would be dropped here instead.
    f.pop_back();
    return f;
}

std::vector<TFieldDef> UslPostLink()
{
    return {S("IdUslPost", 30), S("IdEng", 30)};
}

void Define(TMemTable &table, const std::vector<TFieldDef> &defs)
{
    // Rows are emptied only while the table is open; then the old fields are cleared before the
    // new definitions are set, and CreateDataSet opens the table with no rows.
    if (table.Active())
        table.EmptyDataSet();
    table.ClearFields();
    table.SetFieldDefs(defs);
    table.CreateDataSet();
}

} // namespace bidtables
