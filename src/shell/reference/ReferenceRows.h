#pragma once

// The rows of the reference tables the bid views and dialogs choose from, each described once:
// the reference-data loader's tables and the global data module's copies of them are built from
// these layouts, and the loader's parsers fill them through the rows.

#include "shell/RowLayout.h"

#include <QString>

struct TTraderClientRow
{
    QString CodeClient;
    QString NameClient; // the code, two blanks and the name
};

struct TClientBranchRow
{
    QString CodeClient;
    int BranchID = 0;
    QString BranchName;
};

// A delivery condition: its code and its wording.
struct TUslPostRow
{
    QString IdUslPost;
    QString IdEng;
};

struct TFundRow
{
    int IdF = 0;
    QString NameF;
};

// A VAT rate: its id, its value (-1 when the text is no number) and its text.
struct TActRow
{
    int ID = 0;
    double Value = 0;
    QString StrValue;
};

struct TPriceStepRow
{
    double Value = 0;
};

struct TLocationRow
{
    int ID = 0;
    QString Name;
};

struct TValutaRow
{
    QString CodeVal;
    QString NameVal;
};

// The loader's currency table: declared with the others, never filled.
struct TCurrencyRow
{
    int ID = 0;
    QString Value;
};

const TRowLayout<TTraderClientRow> &TraderClientRowLayout();
const TRowLayout<TClientBranchRow> &ClientBranchRowLayout();
const TRowLayout<TUslPostRow> &UslPostRowLayout();
const TRowLayout<TFundRow> &FundRowLayout();
const TRowLayout<TActRow> &ActRowLayout();
const TRowLayout<TPriceStepRow> &PriceStepRowLayout();
const TRowLayout<TLocationRow> &LocationRowLayout();
const TRowLayout<TValutaRow> &ValutaRowLayout();
const TRowLayout<TCurrencyRow> &CurrencyRowLayout();
