#pragma once

// The display-currency box of the bids views. Its items come from the reference list of
// currencies, which loads in the background after the views are set up; until it has arrived
// the start-up chain's currency list stands in.

class QComboBox;
class TMemTable;

// Fills `ABox` (code as item data, name as text) and keeps the chosen code chosen; signals are
// blocked. Returns true when the items came from the reference list `AValuta`.
bool FillCurrencyChoices(QComboBox *ABox, const TMemTable *AValuta);

// Whether `AValuta` holds the reference list (active, with rows).
bool CurrencyReferenceArrived(const TMemTable *AValuta);
