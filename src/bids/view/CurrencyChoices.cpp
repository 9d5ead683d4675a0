/*
 * Fills the display-currency combo box either from the reference currency table or, until that
 * table has rows, from the four-values-per-currency CurrencyList, and keeps the previously chosen
 * code selected.
 */
#include "bids/view/CurrencyChoices.h"

#include "core/kvrZTMisc.h"
#include "table/MemTable.h"

#include <QComboBox>
#include <QSignalBlocker>

bool CurrencyReferenceArrived(const TMemTable *AValuta)
{
    // All four conditions must hold; an active table with no rows still counts as not arrived.
    return AValuta && AValuta->Active() && AValuta->FieldIndex(QStringLiteral("CodeVal")) >= 0
        && AValuta->RecordCount() > 0;
}

bool FillCurrencyChoices(QComboBox *ABox, const TMemTable *AValuta)
{
    const QSignalBlocker quiet(ABox);
    // The chosen code is read before clear(), which empties the box and its current data.
    const QVariant chosen = ABox->currentData();
    ABox->clear();
    const bool reference = CurrencyReferenceArrived(AValuta);
    if (reference) {
        const int fCode = AValuta->FieldIndex(QStringLiteral("CodeVal"));
        const int fName = AValuta->FieldIndex(QStringLiteral("NameVal"));
        // When NameVal is missing, the code itself is shown as the item's text.
        for (int i = 0; i < AValuta->RecordCount(); ++i)
            ABox->addItem(fName >= 0 ? AValuta->StringAt(i, fName) : AValuta->StringAt(i, fCode),
                          AValuta->StringAt(i, fCode));
    } else {
        // The start-up chain's currency list: code, name, digits, kind.
        for (int i = 0; i + 1 < CurrencyList.size(); i += 4)
            ABox->addItem(CurrencyList.at(i + 1), CurrencyList.at(i));
    }
    if (chosen.isValid())
        ABox->setCurrentIndex(ABox->findData(chosen));
    return reference;
}
