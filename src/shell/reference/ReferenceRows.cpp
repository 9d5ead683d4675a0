/*
 * Describes each reference table once, as an ordered list of fields: name, type, string width (0
 * for numbers), the row member it maps to and, for some, how a list answer's field is read. Each
 * layout is a function-local static, so it is built on the first call and the same object is
 * returned to every caller after that.
 */
#include "shell/reference/ReferenceRows.h"

// A list read kind is given where the answer's row holds the fields in the layout's order; the
// other rows are composed by their parsers (GetIncotermsThread.cpp).

const TRowLayout<TTraderClientRow> &TraderClientRowLayout()
{
    // No read kinds here: the parser writes CodeClient itself and composes NameClient from two
    // answer fields.
    static const TRowLayout<TTraderClientRow> layout{
        {"CodeClient", TFieldType::String, 20, &TTraderClientRow::CodeClient},
        {"NameClient", TFieldType::String, 500, &TTraderClientRow::NameClient},
    };
    return layout;
}

const TRowLayout<TClientBranchRow> &ClientBranchRowLayout()
{
    // Read straight from the answer in field order. A branch id that is not an integer becomes 0
    // rather than failing the load.
    static const TRowLayout<TClientBranchRow> layout{
        {"CodeClient", TFieldType::String, 20, &TClientBranchRow::CodeClient, TListRead::Text},
        {"BranchID", TFieldType::Integer, 0, &TClientBranchRow::BranchID, TListRead::IntegerOrZero},
        {"BranchName", TFieldType::String, 500, &TClientBranchRow::BranchName, TListRead::Text},
    };
    return layout;
}

const TRowLayout<TUslPostRow> &UslPostRowLayout()
{
    // The answer gives IdEng first and IdUslPost second, the reverse of this order, so the parser
    // fills the row itself.
    static const TRowLayout<TUslPostRow> layout{
        {"IdUslPost", TFieldType::String, 30, &TUslPostRow::IdUslPost},
        {"IdEng", TFieldType::String, 30, &TUslPostRow::IdEng},
    };
    return layout;
}

// Integer, unlike IntegerOrZero, is the strict read: one bad fund id fails the whole load.
const TRowLayout<TFundRow> &FundRowLayout()
{
    // The fund names are kept whole (the list gives them up to 250 characters).
    static const TRowLayout<TFundRow> layout{
        {"IdF", TFieldType::Integer, 0, &TFundRow::IdF, TListRead::Integer},
        {"NameF", TFieldType::String, 250, &TFundRow::NameF, TListRead::Text},
    };
    return layout;
}

const TRowLayout<TActRow> &ActRowLayout()
{
    // No read kinds: Value is a client-format real that falls back to -1, and the parser supplies
    // it itself.
    static const TRowLayout<TActRow> layout{
        {"ID", TFieldType::Integer, 0, &TActRow::ID},
        {"Value", TFieldType::Float, 0, &TActRow::Value},
        {"StrValue", TFieldType::String, 32, &TActRow::StrValue},
    };
    return layout;
}

const TRowLayout<TPriceStepRow> &PriceStepRowLayout()
{
    static const TRowLayout<TPriceStepRow> layout{
        {"Value", TFieldType::Float, 0, &TPriceStepRow::Value, TListRead::FloatOrZero},
    };
    return layout;
}

const TRowLayout<TLocationRow> &LocationRowLayout()
{
    static const TRowLayout<TLocationRow> layout{
        {"ID", TFieldType::Integer, 0, &TLocationRow::ID, TListRead::IntegerOrZero},
        {"Name", TFieldType::String, 255, &TLocationRow::Name, TListRead::Text},
    };
    return layout;
}

const TRowLayout<TValutaRow> &ValutaRowLayout()
{
    // NameVal is 20 wide, which is enough for the 13-character name the loader gives to code 000.
    static const TRowLayout<TValutaRow> layout{
        {"CodeVal", TFieldType::String, 20, &TValutaRow::CodeVal},
        {"NameVal", TFieldType::String, 20, &TValutaRow::NameVal},
    };
    return layout;
}

const TRowLayout<TCurrencyRow> &CurrencyRowLayout()
{
    static const TRowLayout<TCurrencyRow> layout{
        {"ID", TFieldType::Integer, 0, &TCurrencyRow::ID},
        {"Value", TFieldType::String, 20, &TCurrencyRow::Value},
    };
    return layout;
}
