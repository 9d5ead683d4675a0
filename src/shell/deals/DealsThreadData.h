#pragma once

// The result tables of the two deals workers and the parsers that fill them: the deals list with
// its units of measure (TGetDealsDataModuleThread), and one deal's details with the goods of its
// lot (TGetDealInfoDataModuleThread). The deals view's own tables have the same fields.

#include "table/MemTable.h"

#include <vector>

class TDealInfo;

// Field layouts, shared by the workers' tables and the view's.
std::vector<TFieldDef> DealsFieldDefs();
std::vector<TFieldDef> DealUnitsFieldDefs();
std::vector<TFieldDef> DealInfoFieldDefs();
std::vector<TFieldDef> CombinedDealsFieldDefs();
// The deals' order: lot number, then deal id.
void SetDealsOrder(TMemTable &deals);

class TGetDealsDataModuleThread
{
public:
    TGetDealsDataModuleThread();

    TMemTable cdsDealsThread;
    TMemTable cdsDealUnitsThread;

    // The deals list (rows of at least 24 fields); EListFormatError for a shorter row.
    void GetAllDeals(QString ADealsString); // the load takes the text over
    // The units list (code, name); EListFormatError for a row of one field.
    void GetDealUnits(const QString &ADealUnitsString);
};

class TGetDealInfoDataModuleThread
{
public:
    TGetDealInfoDataModuleThread();

    TMemTable cdsDealInfoThread;
    TMemTable cdsCombinedDealsThread;

    // Empties both tables and fills the details row from the answer.
    void GetDealInfo(const TDealInfo &ADealInfo);
    // The lot's goods (rows of at least 26 fields) with their VAT and cost; then the details
    // row's price, VAT and amount become the sums over the goods. An empty answer leaves both
    // tables as they are. APriceStep and APrice take no part.
    void GetCombinedDeals(const QString &ACombinedDeals, double APriceStep, double APrice);
};
