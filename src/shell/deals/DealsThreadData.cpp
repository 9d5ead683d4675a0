/*
 * Fills the memory tables of the two deals workers: the deals list and unit list from server list
 * strings, and the details of one deal with the goods of its lot. The deals list keeps a composite
 * order of lot, then deal. Each list row is written through a column map, and a per-row callback
 * then builds the good's name and sort. GetDealInfo writes a single info row. GetCombinedDeals
 * then adds the goods and overwrites that row's price, VAT and sum totals, so it must run after
 * GetDealInfo for the same deal.
 */
#include "shell/deals/DealsThreadData.h"

#include "core/ListResponse.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"

namespace {

// Field definitions for the layouts below. Numeric fields carry a size of 0; only strings give a
// width.
TFieldDef Int(const char *name) { return {QString::fromLatin1(name), TFieldType::Integer, 0}; }
TFieldDef Real(const char *name) { return {QString::fromLatin1(name), TFieldType::Float, 0}; }
TFieldDef Str(const char *name, int size) { return {QString::fromLatin1(name), TFieldType::String, size}; }

// Names the table, sets its fields and creates the dataset. Each table passes through here before
// any EmptyDataSet, Append or index call.
void Prepare(TMemTable &table, const char *name, const std::vector<TFieldDef> &defs)
{
    table.setObjectName(QString::fromLatin1(name));
    table.SetFieldDefs(defs);
    table.CreateDataSet();
}

// Always puts exactly three blanks between the four parts, even when parts are empty. For example,
// "Board", "", "A", "" gives "Board  A ". The reserve is the four lengths plus those 3 blanks.
QString JoinWithBlanks(QStringView a, QStringView b, QStringView c, QStringView d)
{
    QString s;
    s.reserve(a.size() + b.size() + c.size() + d.size() + 3);
    s += a;
    s += u' ';
    s += b;
    s += u' ';
    s += c;
    s += u' ';
    s += d;
    return s;
}

} // namespace

// The deals grid layout. NameGood and Sort are never in the column map of GetAllDeals; only its
// row callback fills them.
std::vector<TFieldDef> DealsFieldDefs()
{
    return {Int("IdDeal"),       Int("NumLot"),         Str("RegNumber", 20),   Real("LotValue"),
            Real("PriceReal"),   Int("IdTraderBuy"),    Int("IdTraderSale"),    Str("NameGood", 400),
            Str("CodeTNVED", 20), Real("SumDeal"),      Str("EdIzm", 20),       Str("Valuta", 20),
            Int("BaseGood"),     Str("Sort", 50),       Str("PriceWithAct", 20), Str("GoodPrice", 32),
            Int("IS_Trade_Analogues"), Int("IS_Group_Analogues")};
}

// The unit list layout: list position 0 goes to UnitID and position 1 to UnitName.
std::vector<TFieldDef> DealUnitsFieldDefs()
{
    return {Str("UnitID", 4), Str("UnitName", 15)};
}

// Wood: the view's 200 characters for the workers' table too (it kept 50, which the view's copy
// could never fill).
std::vector<TFieldDef> DealInfoFieldDefs()
{
    // The details layout uses NumDeal where the deals layout has IdDeal. SumAct is text and only
    // GetCombinedDeals writes it.
    return {Int("NumDeal"),          Str("RegNumber", 20),      Real("LotValue"),         Real("PriceReal"),
            Str("AddInformation", 4000), Str("Standart", 200),  Str("Location", 200),     Str("NameGood", 400),
            Str("CodeTNVED", 20),    Str("Marka", 100),         Str("DeliveryCondition", 400),
            Str("SizeGood", 120),    Str("DeliveryPeriod", 300), Str("UslOpl", 600),      Real("SumDeal"),
            Str("EdIzm", 20),        Str("Valuta", 20),         Real("PriceWithAct"),     Str("CodeEdIzm", 20),
            Str("PriceEdIzm", 20),   Int("BaseGood"),           Str("Wood", 200),         Str("Diameter", 200),
            Str("CombinedSort", 200), Str("Sort", 50),          Int("IdGood"),            Str("IdUslPost", 20),
            Real("PriceStep"),       Str("NameFund", 250),      Int("Act"),               Str("ActValue", 16),
            Str("SumAct", 32)};
}

// The goods of a combined lot. Here NumLot holds each good's running position 1, 2, … as
// GetCombinedDeals appends it.
std::vector<TFieldDef> CombinedDealsFieldDefs()
{
    return {Int("AddGood"),       Int("IdGood"),         Int("NumLot"),      Str("NameGood", 400),
            Str("Description", 400), Str("CodeTNVED", 20), Str("Sort", 50),   Real("StartPrice"),
            Real("CurPrice"),     Real("LotValue"),      Str("SumAct", 32),  Str("CostWithAct", 32)};
}

// Index1 and Index2 are registered, but the active order is the composite NumLot;IdDeal. Deals of
// one lot therefore sit together, sorted by deal id.
void SetDealsOrder(TMemTable &deals)
{
    deals.AddIndex(QStringLiteral("Index1"), QStringLiteral("NumLot"));
    deals.AddIndex(QStringLiteral("Index2"), QStringLiteral("IdDeal"));
    deals.SetIndexFieldNames(QStringLiteral("NumLot;IdDeal"));
}

// The order is set before any row arrives, so loaded deals come out sorted.
TGetDealsDataModuleThread::TGetDealsDataModuleThread()
{
    Prepare(cdsDealsThread, "cdsDealsThread", DealsFieldDefs());
    SetDealsOrder(cdsDealsThread);
    Prepare(cdsDealUnitsThread, "cdsDealUnitsThread", DealUnitsFieldDefs());
}

void TGetDealsDataModuleThread::GetAllDeals(QString ADealsString)
{
    // The table is emptied first, so an empty string leaves no deals rather than the previous
    // list.
    cdsDealsThread.EmptyDataSet();
    if (ADealsString.isEmpty())
        return;
    using C = TListConv;
    // Maps list positions to fields and conversions, built once. Positions 7 and 13 to 17 are
    // absent because the row callback reads them directly.
    static const std::vector<TListColumn> columns = {
        {0, QStringLiteral("IdDeal"), C::IntegerOrZero},
        {1, QStringLiteral("NumLot"), C::IntegerOrZero},
        {2, QStringLiteral("RegNumber"), C::Text},
        {3, QStringLiteral("LotValue"), C::FloatOrZero},
        {4, QStringLiteral("PriceReal"), C::FloatOrZero},
        {5, QStringLiteral("IdTraderBuy"), C::IntegerOrZero},
        {6, QStringLiteral("IdTraderSale"), C::IntegerOrZero},
        {8, QStringLiteral("CodeTNVED"), C::Text},
        {9, QStringLiteral("SumDeal"), C::FloatOrZero},
        {10, QStringLiteral("EdIzm"), C::Text},
        {11, QStringLiteral("Valuta"), C::Text},
        {12, QStringLiteral("BaseGood"), C::IntegerOrZero},
        {18, QStringLiteral("PriceWithAct"), C::Text},
        {19, QStringLiteral("GoodPrice"), C::Text},
        {22, QStringLiteral("IS_Trade_Analogues"), C::IntegerOrZero},
        {23, QStringLiteral("IS_Group_Analogues"), C::IntegerOrZero},
    };
    // Field indexes are looked up once and captured by value, so the callback does no name lookups
    // per row.
    const int fNameGood = cdsDealsThread.FieldIndex(QStringLiteral("NameGood"));
    const int fSort = cdsDealsThread.FieldIndex(QStringLiteral("Sort"));
    const int fBaseGood = cdsDealsThread.FieldIndex(QStringLiteral("BaseGood"));
    // A combined lot names its goods in field 7 and its sorts in field 13; a single good adds the
    // further name parts 15 to 17 and takes its sort from field 14.
    LoadListIntoTable(std::move(ADealsString), cdsDealsThread, columns, 24, [=](const TListReader &row, TMemTable &table) {
        // The callback reads BaseGood back from the table, so it relies on the mapped columns
        // being already written. A value above 0 marks a combined lot; zero or less is a single
        // good.
        const bool combined = table.Fields(fBaseGood).AsInteger() > 0;
        const int fields[2] = {fNameGood, fSort};
        if (combined) {
            const QStringView texts[2] = {row.Field(7), row.Field(13)};
            table.SetTexts(fields, texts, 2);
        } else {
            // For example, fields "Board", "pine", "A", "25x100" give the name "Board pine A
            // 25x100", and the sort comes from field 14.
            const QString name = JoinWithBlanks(row.Field(7), row.Field(15), row.Field(16), row.Field(17));
            const QStringView texts[2] = {name, row.Field(14)};
            table.SetTexts(fields, texts, 2);
        }
    });
    // Leaves the cursor on the first deal of the NumLot;IdDeal order.
    cdsDealsThread.First();
}

void TGetDealsDataModuleThread::GetDealUnits(const QString &ADealUnitsString)
{
    // As with deals, an empty string leaves the unit table empty.
    cdsDealUnitsThread.EmptyDataSet();
    if (ADealUnitsString.isEmpty())
        return;
    LoadListIntoTable(ADealUnitsString, cdsDealUnitsThread,
                      {{0, QStringLiteral("UnitID"), TListConv::Text}, {1, QStringLiteral("UnitName"), TListConv::Text}},
                      2);
    cdsDealUnitsThread.First();
}

TGetDealInfoDataModuleThread::TGetDealInfoDataModuleThread()
{
    Prepare(cdsDealInfoThread, "cdsDealInfoThread", DealInfoFieldDefs());
    Prepare(cdsCombinedDealsThread, "cdsCombinedDealsThread", CombinedDealsFieldDefs());
}

void TGetDealInfoDataModuleThread::GetDealInfo(const TDealInfo &d)
{
    // Both tables are cleared, so a deal without goods does not show the goods of the previously
    // focused deal.
    cdsDealInfoThread.EmptyDataSet();
    cdsCombinedDealsThread.EmptyDataSet();
    TMemTable &t = cdsDealInfoThread;
    t.Append();
    const auto set = [&t](const char *field, const QString &value) {
        t.FieldByName(QString::fromLatin1(field)).SetAsString(value);
    };
    // Numbers are set with typed setters; all other fields go through the set lambda as strings.
    t.FieldByName(QStringLiteral("NumDeal")).SetAsInteger(d.p_NUM_DEAL);
    set("RegNumber", d.p_REG_NUMBER);
    t.FieldByName(QStringLiteral("LotValue")).SetAsFloat(d.p_LOT_VALUE);
    t.FieldByName(QStringLiteral("PriceReal")).SetAsFloat(d.p_PRICE);
    set("AddInformation", d.p_ADD_INFORMATION);
    set("Standart", d.p_STANDART);
    set("Location", d.p_LOCATION);
    set("CodeTNVED", d.p_CODE_TNVED);
    set("Marka", d.p_MARKA);
    set("DeliveryCondition", d.p_DELIVERY_CONDITION);
    set("SizeGood", d.p_SIZE_GOOD);
    set("DeliveryPeriod", d.p_DELIVERY_PERIOD);
    set("UslOpl", d.p_USL_OPL);
    t.FieldByName(QStringLiteral("SumDeal")).SetAsFloat(d.p_SUM_DEAL);
    set("EdIzm", d.p_NAME_ED_IZM);
    set("Valuta", d.p_VALUTA);
    t.FieldByName(QStringLiteral("BaseGood")).SetAsInteger(d.p_COMBINED_LOT);
    set("Wood", d.p_WOOD);
    set("Diameter", d.p_DIAMETER);
    set("CombinedSort", d.p_COMBINED_SORT);
    set("IdUslPost", d.p_INCOTERM_DELIVERY);
    t.FieldByName(QStringLiteral("PriceStep")).SetAsFloat(d.p_PRICE_STEP);
    set("NameFund", d.p_Name_Fund);
    t.FieldByName(QStringLiteral("Act")).SetAsInteger(d.p_ACT);
    set("ActValue", d.p_ACT_Value);
    // The same combined rule as the deals list. A single good's name joins name, wood, marka and
    // size with blanks; a combined lot keeps the bare name and its combined sort.
    if (d.p_COMBINED_LOT > 0) {
        set("NameGood", d.p_NAME_GOOD);
        set("Sort", d.p_COMBINED_SORT);
    } else {
        set("NameGood", JoinWithBlanks(d.p_NAME_GOOD, d.p_WOOD, d.p_MARKA, d.p_SIZE_GOOD));
        set("Sort", d.p_SORT);
    }
    // Commits the single info row. SumAct stays unset here, and the totals are those the record
    // carried.
    t.Post();
}

// The two double parameters are ignored.
void TGetDealInfoDataModuleThread::GetCombinedDeals(const QString &ACombinedDeals, double, double)
{
    // An empty string leaves the goods table empty and the info row's totals as GetDealInfo wrote
    // them.
    if (ACombinedDeals.isEmpty())
        return;
    TMemTable &info = cdsDealInfoThread;
    TMemTable &goods = cdsCombinedDealsThread;
    // The deal's act value and currency come from the info row, which is why GetDealInfo must run
    // first.
    const QString actValue = info.FieldByName(QStringLiteral("ActValue")).AsString();
    const QString valuta = info.FieldByName(QStringLiteral("Valuta")).AsString();

    TListReader rows(ACombinedDeals);
    int number = 0;
    while (rows.Next()) {
        // Each good row must have at least 26 fields; position 25 is the last one read.
        rows.RequireFields(26);
        const double price = rows.FloatOrZero(5);
        const double quantity = rows.FloatOrZero(18);
        // Price is position 5 and quantity is position 18. They feed both the goods fields and the
        // per-good VAT and cost below.
        goods.Append();
        goods.FieldByName(QStringLiteral("IdGood")).SetAsInteger(rows.IntegerOrZero(0));
        goods.FieldByName(QStringLiteral("AddGood")).SetAsInteger(rows.IntegerOrZero(1));
        goods.FieldByName(QStringLiteral("CodeTNVED")).SetAsString(rows.Field(2));
        goods.FieldByName(QStringLiteral("StartPrice")).SetAsFloat(rows.FloatOrZero(3));
        goods.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(price);
        goods.FieldByName(QStringLiteral("Sort")).SetAsString(rows.Field(7));
        goods.FieldByName(QStringLiteral("Description")).SetAsString(rows.Field(8));
        goods.FieldByName(QStringLiteral("LotValue")).SetAsFloat(quantity);
        goods.FieldByName(QStringLiteral("NumLot")).SetAsInteger(++number);
        // The displayed name joins positions 19, 9, 10 and 25 with ", ".
        goods.FieldByName(QStringLiteral("NameGood"))
            .SetAsString(rows.Text(19) + QStringLiteral(", ") + rows.Text(9) + QStringLiteral(", ") + rows.Text(10) +
                         QStringLiteral(", ") + rows.Text(25));
        // Per-good VAT and cost with VAT are stored as text, computed from that good's price and
        // quantity at the deal's act value and currency.
        goods.FieldByName(QStringLiteral("SumAct")).SetAsString(GetVat(price, quantity, actValue, valuta, true));
        goods.FieldByName(QStringLiteral("CostWithAct"))
            .SetAsString(GetCostWithVat(price, quantity, actValue, valuta, true));
        goods.Post();
    }

    double rate = 0;
    // The parsed rate is unused; only whether ActValue reads as a number matters. If it does not,
    // the deal's SumAct shows "-".
    const bool vatIsNumber = TryStrToFloat(actValue, rate);
    // PriceReal is summed over CurPrice with "0" passed in place of the act value.
    const double priceReal = SumOverDataSet(QStringLiteral("CurPrice"), goods, QStringLiteral("0"), valuta);
    const QString sumAct = vatIsNumber
                               ? FormatCurrencyAmount(valuta, SumOverDataSet(QStringLiteral("SumAct"), goods, actValue, valuta))
                               : QStringLiteral("-");
    const double sumDeal = SumOverDataSet(QStringLiteral("CostWithAct"), goods, actValue, valuta);
    // Overwrites the totals of the single info row with the sums over the lot's goods.
    info.Edit();
    info.FieldByName(QStringLiteral("PriceReal")).SetAsFloat(priceReal);
    info.FieldByName(QStringLiteral("SumAct")).SetAsString(sumAct);
    info.FieldByName(QStringLiteral("SumDeal")).SetAsFloat(sumDeal);
    info.Post();
    // Leaves the goods cursor on the first good.
    goods.First();
}
