#pragma once

// The field layouts of the bid tables, each written once: the bid workers create their result
// tables from them and the bids data modules their own tables, into which the workers' tables
// are copied by field name. String sizes are the most characters kept (20 where none is given).

#include "bids/workers/BidRules.h"
#include "table/MemTable.h"

#include <vector>

namespace bidtables {

// One page of the bid list (the third period's has no countdown text "Time").
std::vector<TFieldDef> Demands(TBidPeriod period);
// The rows of the page whose countdown runs.
std::vector<TFieldDef> DatePost();
// One bid's details, one row (the third period's has IsOriginal and StartPrice1 instead of
// BaseActValue, MaxCost, p_Is_First_Rate and NameGoodSaler).
std::vector<TFieldDef> DemandInfo(TBidPeriod period);
// The goods of a bid's lot (the third period's without PriceOffer and MaxCurPrice).
std::vector<TFieldDef> CombinedDemands(TBidPeriod period);
// The currencies offered for a bid.
std::vector<TFieldDef> Currency();
// The counter-bid queue of a lot (the third period's: no sum_without_NDS; NameGoodRef, CodeEdIzm
// and StatusDemand instead of status).
std::vector<TFieldDef> AlterDemands(TBidPeriod period);
// The goods of one counter-bid.
std::vector<TFieldDef> AlterCombinedDemands();
// Analog goods of a lot, and the delivery conditions linked to a good (the data modules' own).
std::vector<TFieldDef> GoodAnalog();
std::vector<TFieldDef> UslPostLink();
// The initial good of a bid placed on an analog (the analog layout without NameEdIzmBuy).
std::vector<TFieldDef> GoodOriginal();

// Replaces the table's fields by `defs` and leaves it open and empty.
void Define(TMemTable &table, const std::vector<TFieldDef> &defs);

} // namespace bidtables
