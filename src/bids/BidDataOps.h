#pragma once

// What the bids data modules of both periods do alike on their tables: emptying, the focused
// row's values, the page answer's clamp, the goods' VAT and cost, price steps, a counter-bid's
// comparison values, the goods of a write and the checks before it. Each module passes its own
// tables; nothing here keeps state except the page clamp.

#include "Exception.h"
#include "core/ZemoServerClasses.h"
#include "table/MemTable.h"

#include <QString>
#include <QVariant>

#include <exception>
#include <vector>

// A write refused before the exchange was asked (a value the request cannot carry).
class EBidInputError : public Exception
{
public:
    using Exception::Exception;
};

// The page of a list answer. The rows are those of the page asked: when that page is past the
// end, or a later page came back empty, the page shown is asked once more (once, should the
// server keep answering so).
class TPageClamp
{
public:
    // AFrameNum: the page asked, set to the page shown; ACount: the number of bids known before,
    // set to the answer's. True when AFrameNum is to be asked again (the answer is dropped).
    bool AskAgain(int &AFrameNum, int &ACount, int AAnswerCount, bool AEmptyPage, int ARowsPerPage);
    // A new page asked by the view starts afresh.
    void Reset() { m_askedAgain = false; }

private:
    bool m_askedAgain = false;
};

namespace biddata {

// The current row's field by its name.
double Num(const TMemTable &t, const char *field);
QString Str(const TMemTable &t, const char *field);
int Int(const TMemTable &t, const char *field);
bool IsNull(const TMemTable &t, const char *field);
// Empty the table (create it empty when it is not open).
void Empty(TMemTable &table);
// The focused row's integer field; 0 when the table is closed or empty.
int FocusedInt(const TMemTable &table, const QString &field);
// An integer of the list's focused bid, as the list's reader typed it: 0 when the list is closed
// or empty, or has no such field (a field a view asks of either period's list).
int ListInt(const TMemTable &list, const char *field);
// Writes the focused row's integer (nothing on an empty table).
void SetFocusedInt(TMemTable &table, const QString &field, int value);
// A formatted amount read back: digit groups removed; 0 when it is no number.
double AmountOf(const QString &AText);
// CR LF pairs as one blank each (the exchange takes these texts on one line).
QString OneLine(QString text);

// A field's change event is off in this scope and back afterwards, also on failure.
class TEventDetached
{
public:
    explicit TEventDetached(TField &AField) : m_field(AField), m_handler(AField.OnChange()) { m_field.SetOnChange(nullptr); }
    ~TEventDetached() { m_field.SetOnChange(m_handler); }
    TEventDetached(const TEventDetached &) = delete;
    TEventDetached &operator=(const TEventDetached &) = delete;

private:
    TField &m_field;
    TField::ChangeHandler m_handler;
};

// The current good again after a walk over the goods: by its key on the active index.
class TGoodKept
{
public:
    explicit TGoodKept(TMemTable &AGoods);
    ~TGoodKept();
    TGoodKept(const TGoodKept &) = delete;
    TGoodKept &operator=(const TGoodKept &) = delete;

private:
    TMemTable &m_goods;
    QVariant m_numLot, m_idGood;
};

// Sum of LotValue over the goods (a row being edited is posted first); the goods end on their
// first row.
double LotValueOf(TMemTable &goods);
// Every good's SumAct and CostWithAct from its price field, volume, the VAT text and currency.
void RecostGoods(TMemTable &goods, const QString &priceField, const QString &act, const QString &valuta);
// The lot's totals in the details row: ActValue := act; with curPriceTotal, CurPrice := the sum
// of the goods' price times volume with VAT; SumAct := the goods' VAT ("-" without a rate);
// totalField := the sum of the goods' CostWithAct.
void RecalcTotals(TMemTable &details, TMemTable &goods, const QString &act, bool curPriceTotal,
                  const QString &totalField);
// Every good's CurPrice moved by ratio price steps, rounded by currency, re-costed; the current
// good kept.
void StepCurPrices(TMemTable &goods, const QString &valuta, const QString &act, int ratio);
// The focused counter-bid's price and volume beside each own good (null for a good the
// counter-bid lacks, and for every good when there is no counter-bid), and the counter-bid
// row's start and current cost with VAT and its VAT sum over the counter-bid's own goods.
void FillCounterBidComparison(TMemTable &goods, const TMemTable &alterGoods, TMemTable &alterRow);
// The currency's ID by its name in any letter case; EBidInputError when there is none.
QString CurrencyIdByValue(const TMemTable &currency, const QString &value);
// The per-good limits before a write: volume above the delivered one, volume not above 0, price
// field not above 0 (caption + " должна быть больше 0"). True when every good passes.
bool CheckLotValueByGoods(const TMemTable &goods, const QString &priceField, const QString &caption,
                          QString &AErrorMsg);
// The goods of a write in table order, with the details' goods texts.
std::vector<TGoodInfo> GoodsOfWrite(const TMemTable &details, const TMemTable &goods, const QString &priceField);

} // namespace biddata
