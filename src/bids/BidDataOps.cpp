/*
 * Implements the table work the bids modules of both periods share. The field readers act on the
 * current row. TPageClamp keeps one flag between answers so that a page is asked again at most
 * once in a row. The goods routines walk the goods with First, Next, Edit and Post; TGoodKept puts
 * the cursor back on the same good afterwards, and TEventDetached keeps a field's change handler
 * from firing on every written row. The checks and GoodsOfWrite instead read rows by index, which
 * leaves the cursor where it is.
 */
#include "bids/BidDataOps.h"

#include "core/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

bool TPageClamp::AskAgain(int &AFrameNum, int &ACount, int AAnswerCount, bool AEmptyPage, int ARowsPerPage)
{
    const int asked = AFrameNum;
    // Dividing by the rows per page below needs at least 1, even when the grid reports 0 rows.
    const int rowsPerPage = std::max(1, ARowsPerPage);
    // An empty page carries no total; past the last page, the total known so far tells where the
    // last page is.
    const int total = AEmptyPage && asked > 1 && !m_askedAgain ? ACount : AAnswerCount;
    // The caller always gets the answer's own count, even when the earlier total chose the page.
    ACount = AAnswerCount;
    // Rounds up: with 23 bids and 10 rows a page there are 3 pages. Asking for page 5 clamps to 3,
    // so AFrameNum becomes 3 and the answer is asked again. The answer for page 3 then matches and
    // clears the flag.
    const int pages = total / rowsPerPage + (total % rowsPerPage ? 1 : 0);
    int page = asked;
    if (pages < page)
        page = pages;
    // No bids at all still shows page 1, never page 0.
    if (total == 0)
        page = 1;
    AFrameNum = page;
    // A second mismatch in a row, such as a page that is empty again, is accepted as it stands,
    // and the flag is cleared for the next answer.
    if (!m_askedAgain && (page != asked || (asked > 1 && AEmptyPage))) {
        m_askedAgain = true;
        return true;
    }
    m_askedAgain = false;
    return false;
}

namespace biddata {

double Num(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsFloat();
}

QString Str(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsString();
}

int Int(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsInteger();
}

bool IsNull(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).IsNull();
}

void Empty(TMemTable &table)
{
    // Either way the table ends up open and without rows.
    if (table.Active())
        table.EmptyDataSet();
    else
        table.CreateDataSet();
}

int FocusedInt(const TMemTable &table, const QString &field)
{
    if (!table.Active() || table.IsEmpty())
        return 0;
    return table.FieldByName(field).AsInteger();
}

int ListInt(const TMemTable &list, const char *field)
{
    if (!list.Active() || list.IsEmpty())
        return 0;
    // FindField lets a field that only one period's list has read as 0 instead of failing.
    const TField *f = list.FindField(QString::fromLatin1(field));
    return f ? f->AsInteger() : 0;
}

void SetFocusedInt(TMemTable &table, const QString &field, int value)
{
    if (!table.Active() || table.IsEmpty())
        return;
    table.Edit();
    table.FieldByName(field).SetAsInteger(value);
    table.Post();
}

double AmountOf(const QString &AText)
{
    QString plain = AText;
    // Spaces and no-break spaces used as digit groups are dropped, so "12 345" reads as 12345.
    plain.remove(QLatin1Char(' '));
    plain.remove(QChar(0x00A0));
    return StrToFloatDef(plain, 0.0);
}

QString OneLine(QString text)
{
    // Only CR LF pairs are joined; a lone CR or LF stays in the text.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

TGoodKept::TGoodKept(TMemTable &AGoods) : m_goods(AGoods)
{
    // An empty table stores no key, and then the destructor does not try to find a row.
    if (!m_goods.IsEmpty()) {
        m_numLot = m_goods.FieldByName(QStringLiteral("NumLot")).Value();
        m_idGood = m_goods.FieldByName(QStringLiteral("IdGood")).Value();
    }
}

TGoodKept::~TGoodKept()
{
    if (m_numLot.isValid() || m_idGood.isValid())
        m_goods.Locate(QStringLiteral("NumLot;IdGood"), QVariantList{m_numLot, m_idGood});
}

double LotValueOf(TMemTable &goods)
{
    // A volume being edited counts: the row is posted first, as moving over the goods would.
    if (goods.State() == TDataSetState::Edit || goods.State() == TDataSetState::Insert)
        goods.Post();
    double sum = 0;
    // Summing by row index leaves the cursor alone; it is then set on the first row as the header
    // promises.
    const int f = goods.FieldIndex(QStringLiteral("LotValue"));
    for (int row = 0; row < goods.RecordCount(); ++row)
        sum += goods.FloatAt(row, f);
    goods.First();
    return sum;
}

void RecostGoods(TMemTable &goods, const QString &priceField, const QString &act, const QString &valuta)
{
    const TGoodKept keep(goods);
    // The walk takes at most as many steps as there were rows at the start, and it also stops at
    // Eof.
    const int rows = goods.RecordCount();
    goods.First();
    for (int i = 0; i < rows && !goods.Eof(); ++i) {
        const double price = goods.FieldByName(priceField).AsFloat();
        const double volume = Num(goods, "LotValue");
        goods.Edit();
        goods.FieldByName(QStringLiteral("SumAct")).SetAsString(GetVat(price, volume, act, valuta, true));
        goods.FieldByName(QStringLiteral("CostWithAct")).SetAsString(GetCostWithVat(price, volume, act, valuta, true));
        goods.Post();
        goods.Next();
    }
}

void RecalcTotals(TMemTable &details, TMemTable &goods, const QString &act, bool curPriceTotal,
                  const QString &totalField)
{
    // Without a details row there is nothing to total.
    if (details.IsEmpty())
        return;
    const QString valuta = Str(details, "Valuta");
    details.Edit();
    details.FieldByName(QStringLiteral("ActValue")).SetAsString(act);
    const TField &actField = details.FieldByName(QStringLiteral("ActValue"));
    // The rate is read back from the field after it is written, so a null ActValue gives an empty
    // rate.
    const QString rate = actField.IsNull() ? QString() : actField.AsString();
    if (curPriceTotal)
        details.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(SumOverDataSet(QStringLiteral("CurPrice"), goods, rate, valuta));
    double vat = 0;
    // A rate that is not a number shows SumAct as "-", while the cost totals are still summed.
    const bool rated = TryStrToFloat(rate, vat);
    const double vatTotal = SumOverDataSet(QStringLiteral("SumAct"), goods, rate, valuta);
    details.FieldByName(QStringLiteral("SumAct"))
        .SetAsString(rated ? FormatFloat(GetCurrencyMask(valuta), vatTotal).trimmed() : QStringLiteral("-"));
    details.FieldByName(totalField).SetAsFloat(SumOverDataSet(QStringLiteral("CostWithAct"), goods, rate, valuta));
    details.Post();
}

void StepCurPrices(TMemTable &goods, const QString &valuta, const QString &act, int ratio)
{
    // While the loop writes each row's CurPrice, the field's change handler is off so it does not
    // run once per row; it comes back when the scope ends, even on an exception.
    const TEventDetached off(goods.FieldByName(QStringLiteral("CurPrice")));
    const TGoodKept keep(goods);
    for (goods.First(); !goods.Eof(); goods.Next()) {
        // The sum is taken in long double and then rounded by currency: a CurPrice of 100 with a
        // PriceStep of 2.5 and a ratio of -2 gives 95.
        const double price =
            RoundByCurrency(valuta, (long double)Num(goods, "CurPrice") + (long double)Num(goods, "PriceStep") * ratio);
        const double volume = Num(goods, "LotValue");
        goods.Edit();
        goods.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(price);
        goods.FieldByName(QStringLiteral("SumAct")).SetAsString(GetVat(price, volume, act, valuta, true));
        goods.FieldByName(QStringLiteral("CostWithAct")).SetAsString(GetCostWithVat(price, volume, act, valuta, true));
        goods.Post();
    }
}

// A good the counter-bid lacks gets no comparison values (null), so nothing of another good is
// shown or copied for it, except on a lot of one good: a counter-bid of one good of another id
// (an analog) offers it in the lot's good's place, so its price and volume stand beside that
// good's and are what taking its terms over takes. The counter-bid's totals are its own goods'.
void FillCounterBidComparison(TMemTable &goods, const TMemTable &alterGoods, TMemTable &alterRow)
{
    // There is a counter-bid only when its row table is open and holds a row.
    const bool counterBid = alterRow.Active() && !alterRow.IsEmpty();
    {
        const TControlsDisabled quiet(goods);
        // Writing LotValueAlter must not trigger LotValue's change handling, so that handler is
        // off for the walk.
        const TEventDetached offLot(goods.FieldByName(QStringLiteral("LotValue")));
        const int fId = alterGoods.FieldIndex(QStringLiteral("IdGood"));
        const int fPrice = alterGoods.FieldIndex(QStringLiteral("CurPrice"));
        const int fLot = alterGoods.FieldIndex(QStringLiteral("LotValue"));
        for (goods.First(); !goods.Eof(); goods.Next()) {
            const QVariant id = goods.FieldByName(QStringLiteral("IdGood")).Value();
            // No counter-bid (the queue is empty): no counter-bid's values either.
            int at = counterBid && alterGoods.Active() && fId >= 0
                         ? alterGoods.Find(QStringLiteral("IdGood"), QVariantList{id})
                         : -1;
            // On a lot of one good, a one-good counter-bid whose id differs (an analog) still
            // lines up with row 0.
            if (at < 0 && counterBid && alterGoods.Active() && goods.RecordCount() == 1
                && alterGoods.RecordCount() == 1)
                at = 0;
            goods.Edit();
            TField &price = goods.FieldByName(QStringLiteral("CurPriceAlter"));
            TField &lot = goods.FieldByName(QStringLiteral("LotValueAlter"));
            if (at < 0) {
                price.Clear();
                lot.Clear();
            } else {
                price.SetValue(alterGoods.ValueAt(at, fPrice));
                lot.SetValue(alterGoods.ValueAt(at, fLot));
            }
            goods.Post();
        }
    }
    // With no counter-bid the goods only had their comparison values cleared; the counter-bid row
    // is left untouched.
    if (!counterBid)
        return;
    const QString rate = Str(alterRow, "ActValue");
    const QString valuta = Str(alterRow, "Valuta");
    double r = 0;
    const bool rated = TryStrToFloat(rate, r);
    // Cost with VAT and VAT of each of the counter-bid's goods, as the lot's own are reckoned.
    long double sum = 0.0L;
    double vatSum = 0;
    const int fPrice = alterGoods.FieldIndex(QStringLiteral("CurPrice"));
    const int fLot = alterGoods.FieldIndex(QStringLiteral("LotValue"));
    for (int row = 0; alterGoods.Active() && fPrice >= 0 && fLot >= 0 && row < alterGoods.RecordCount(); ++row) {
        const double price = alterGoods.FloatAt(row, fPrice);
        const double volume = alterGoods.FloatAt(row, fLot);
        // Each good is rounded as cost, then as cost with VAT. For example, a price of 10, a
        // volume of 3 and a rate of 20 give a cost of 30 and 30 + 30·20/100 = 36. A rate that is
        // not a number adds nothing.
        const long double cost = RoundByCurrency(valuta, (long double)price * volume);
        sum += RoundByCurrency(valuta, cost + cost * (rated ? r : 0.0) / 100.0L);
        const QString vat = GetVat(price, volume, rate, valuta, false);
        // A VAT of "-" counts as 0; any other VAT is its formatted amount read back.
        vatSum += vat == QLatin1String("-") ? 0.0 : AmountOf(vat);
    }
    alterRow.Edit();
    // The start price and the current price both get the same sum over the counter-bid's goods.
    alterRow.FieldByName(QStringLiteral("StartPrice")).SetAsFloat(double(sum));
    alterRow.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(double(sum));
    alterRow.FieldByName(QStringLiteral("SumAct"))
        .SetAsString(rated ? FormatFloat(GetCurrencyMask(valuta), vatSum).trimmed() : QStringLiteral("-"));
    alterRow.Post();
}

QString CurrencyIdByValue(const TMemTable &currency, const QString &value)
{
    // No guess: a currency the bid's list does not hold is refused, not replaced by another.
    const int fId = currency.FieldIndex(QStringLiteral("ID"));
    const int fValue = currency.FieldIndex(QStringLiteral("Value"));
    // The first row whose Value matches, in any letter case, gives the ID. If either field is
    // missing the loop does not run, and the currency is refused.
    for (int r = 0; r < currency.RecordCount() && fId >= 0 && fValue >= 0; ++r)
        if (currency.StringAt(r, fValue).compare(value, Qt::CaseInsensitive) == 0)
            return currency.StringAt(r, fId);
    throw EBidInputError(QStringLiteral("Валюта «%1» не найдена в списке валют заявки").arg(value));
}

bool CheckLotValueByGoods(const TMemTable &goods, const QString &priceField, const QString &caption,
                          QString &AErrorMsg)
{
    AErrorMsg.clear();
    const int fLot = goods.FieldIndex(QStringLiteral("LotValue"));
    const int fLotBase = goods.FieldIndex(QStringLiteral("LotValueBase"));
    const int fPrice = goods.FieldIndex(priceField);
    // Checks run row by row, and within a row in a fixed order. The first failure is returned, so
    // a row with volume 0 and base 5 gets the "больше 0" volume message. An empty goods table
    // passes.
    for (int r = 0; r < goods.RecordCount(); ++r) {
        if (goods.FloatAt(r, fLot) > goods.FloatAt(r, fLotBase)) {
            AErrorMsg = QStringLiteral("Количество товара больше допустимого");
            return false;
        }
        if (goods.FloatAt(r, fLot) <= 0) {
            AErrorMsg = QStringLiteral("Количество товара должно быть больше 0");
            return false;
        }
        // If the price field is missing, any row fails the price check.
        if (fPrice < 0 || goods.FloatAt(r, fPrice) <= 0) {
            AErrorMsg = caption + QStringLiteral(" должна быть больше 0");
            return false;
        }
    }
    return true;
}

std::vector<TGoodInfo> GoodsOfWrite(const TMemTable &details, const TMemTable &goods, const QString &priceField)
{
    std::vector<TGoodInfo> result;
    const int fId = goods.FieldIndex(QStringLiteral("IdGood"));
    const int fLot = goods.FieldIndex(QStringLiteral("LotValue"));
    const int fPrice = goods.FieldIndex(priceField);
    for (int r = 0; r < goods.RecordCount(); ++r) {
        TGoodInfo good;
        good.p_ID_GOOD = goods.IntegerAt(r, fId);
        good.p_LOT_VALUE = goods.FloatAt(r, fLot);
        good.p_PRICE = goods.FloatAt(r, fPrice);
        // The goods' text fields come from the details' current row, so every entry carries the
        // same texts. An empty goods table gives an empty vector.
        good.p_NAME_GOOD = Str(details, "NameGoodRef");
        good.p_WOOD = Str(details, "Wood");
        good.p_MARKA = Str(details, "marka");
        good.p_SIZE_GOOD = Str(details, "SizeGood");
        good.p_SORT = Str(details, "Sort");
        good.p_STANDART = Str(details, "Standart");
        good.p_PACKET = Str(details, "packet");
        good.p_CODE_TNVED = Str(details, "CodeTNVED");
        good.p_ED_IZM = Str(details, "CodeEdIzm");
        result.push_back(good);
    }
    return result;
}

} // namespace biddata
