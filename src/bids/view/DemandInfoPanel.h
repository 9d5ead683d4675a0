#pragma once

// The information panel of a bids view: the counter-bid queue of a lot, the bid's details as a
// grid of captioned rows with the focused counter-bid's details beside them, the goods of the
// lot, and the submit button. The panel shows and edits the tables of a data module it is bound
// to; which rows are shown and editable in which mode is the view's decision (it sets them through
// the row grids), and what an action does is the view's too (the hooks below).

#include "bids/dialogs/TypedNumber.h"

#include "bids/view/EditedOnce.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSplitter;
class TMemTable;
class TMemTableModel;
class TValueWidths;
struct TReferenceData;

// How a row's value is edited.
enum class TRowEditor {
    None,         // shown only
    Lookup,       // a fixed list: the field keeps the list's key, the row shows its text
    EditableList, // a list the trader may also type into
    Spin,         // a price changed only by its up/down buttons or the Up/Down keys
    Ellipsis,     // a text with a button that opens a dialog
    Memo,         // free text
};

// The look of a row's value: editable (white), read-only (silver), a counter-bid value that
// differs from the own bid.
enum class TRowStyle { Edit, ReadOnly, Corrected };

QColor RowStyleColour(TRowStyle AStyle);

// One row of a details grid; a row with a second field shows it on a line of its own below the
// first (both belong to the row: they are shown, hidden and styled together).
struct TBidRowDef
{
    QString name;
    QString caption;
    QString field;
    TRowEditor editor = TRowEditor::None;
    QString caption2;
    QString field2;
    TRowEditor editor2 = TRowEditor::None;
    int decimals = -1; // a number shown with this many decimals
    bool money = false; // an amount of money (its first part)
};

// The list a lookup row chooses from: key and text fields of a table, optionally narrowed by a
// condition on its record (position).
struct TLookupSource
{
    const TMemTable *table = nullptr;
    QString keyField;
    QString textField;
    std::function<bool(const TMemTable &table, int position)> accept;
};

class TBidRowsModel;

// A grid of captioned rows over the current record of one table.
class TBidRowsGrid : public QTableView
{
public:
    TBidRowsGrid(QWidget *AParent, std::vector<TBidRowDef> ARows);

    void SetTable(TMemTable *ATable);
    TMemTable *Table() const;
    // The list of a lookup or editable-list field.
    void SetLookup(const QString &AField, TLookupSource ASource);
    const TLookupSource *Lookup(const QString &AField) const;

    bool HasRow(const QString &ARow) const;
    void SetRowVisible(const QString &ARow, bool AVisible);
    bool RowVisible(const QString &ARow) const;
    void SetRowEditable(const QString &ARow, bool AEditable);
    bool RowEditable(const QString &ARow) const;
    void SetRowStyle(const QString &ARow, TRowStyle AStyle);
    TRowStyle RowStyle(const QString &ARow) const;
    // E: shown, white, editable; R: shown, silver, read-only; H: hidden, read-only.
    void SetRowE(const QString &ARow);
    void SetRowR(const QString &ARow);
    void SetRowH(const QString &ARow);
    // The text the row shows (APart 1: its second line).
    QString RowText(const QString &ARow, int APart = 0) const;
    // The line of the grid that shows the row's part; -1 when there is no such row.
    int LineOf(const QString &ARow, int APart = 0) const;
    QStringList RowNames() const;

    // A spin row's button (1 up, 0 down), from its buttons or the Up/Down keys.
    std::function<void(const QString &ARow, int AButtonIndex)> OnSpinButton;
    // An ellipsis row's button.
    std::function<void(const QString &ARow)> OnEllipsis;
    // A value the trader chose or typed was written into the table.
    std::function<void(const QString &AField)> OnValueChanged;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    friend class TBidRowsDelegate;
    TBidRowsModel *m_model;
};

// The goods of a lot: a grid over a goods table whose editable columns the view chooses; an
// edited number is written into its record (the table's change events then run).
class TGoodsTableModel;
class TGoodsGrid : public TEditedOnce<QTableView>
{
public:
    explicit TGoodsGrid(QWidget *AParent);
    void SetTable(TMemTable *ATable, std::vector<std::pair<QString, QString>> AColumns);
    TMemTableModel *Model() const;
    int ColumnOf(const QString &AField) const;
    void SetColumnVisible(const QString &AField, bool AVisible);
    bool ColumnVisible(const QString &AField) const;
    void SetColumnEditable(const QString &AField, bool AEditable);
    bool ColumnEditable(const QString &AField) const;
    void SetColumnCaption(const QString &AField, const QString &ACaption);
    QString ColumnCaption(const QString &AField) const;
    // A volume cell accepts nothing above this (the bid's volume); none when unset.
    void SetVolumeMaximum(std::optional<double> AMaximum);
    std::optional<double> VolumeMaximum() const;
    void FitColumns();
    // How many times the columns have been fitted: a change of the goods fits them at most once.
    int Fits() const { return m_fits; }
    // The least width that shows every column whole (as of the last fit), and who hears when it
    // grows (longer values arrived).
    int LeastWidth() const { return m_leastWidth; }
    std::function<void()> OnLeastWidthGrew;
    // Reads what the trader typed into a cell of the good at ARow: the value to write, or why it
    // can't be written (told in an error box; the typed text stays in the cell to be corrected).
    // Unset: a number of up to 4 decimals, a volume from 0 to the maximum above.
    std::function<TTypedNumber(const QString &AField, int ARow, const QString &AText)> ReadTyped;
    TTypedNumber ReadTypedCell(const QString &AField, int ARow, const QString &AText) const;

protected:
    bool viewportEvent(QEvent *AEvent) override;
    void commitData(QWidget *AEditor) override;
    void closeEditor(QWidget *AEditor, QAbstractItemDelegate::EndEditHint AHint) override;

private:
    TGoodsTableModel *m_model = nullptr;
    TValueWidths *m_values = nullptr;
    int m_fits = 0;
    int m_leastWidth = 0;
    QWidget *m_refused = nullptr; // the editor whose text was just refused: it stays open
    bool m_telling = false;
};

// The limits of a price spin: its smallest step (the lot's price step with VAT) and, when set,
// the highest price it goes to.
struct TSpinLimits
{
    double minimum = 0;
    std::optional<double> maximum;
};

class TDemandInfoPanel : public QFrame
{
public:
    // The tables a panel shows (owned by the view's data module, which outlives the panel's
    // bindings) and the reference lists of its lookups.
    struct TSources
    {
        TMemTable *demandInfo = nullptr;    // one row: the bid's details
        TMemTable *goods = nullptr;         // the goods of its lot
        TMemTable *alterDemands = nullptr;  // the counter-bid queue (its current row beside the details)
        TMemTable *currency = nullptr;      // currencies offered for the bid (ID, Value)
        TMemTable *uslPostLink = nullptr;   // delivery conditions of the good (IdUslPost, IdEng)
        const TReferenceData *references = nullptr;
        int ownTrader = 0;                  // the trader's id: own counter-bids are marked
    };

    explicit TDemandInfoPanel(QWidget *AParent = nullptr);
    void Bind(const TSources &ASources);
    const TSources &Sources() const { return m_sources; }

    // The VAT text of a rate id: "Без НДС" for a negative rate, empty when the rate is null or
    // not in the list, otherwise the rate.
    QString VatTextForAct(int AActId) const;

    // Marks the counter-bid's rows whose values differ from the own bid's.
    void HighlightCounterBidDifferences();

    // Counter-bid queue.
    QFrame *pInfoAlterDemands = nullptr;
    QTableView *GridAlterDemandsDBTableView = nullptr;
    QPushButton *btnCloseInfo1 = nullptr;
    QSplitter *SplitterInfo = nullptr; // queue over details and goods
    // Details.
    QFrame *pInfoClient = nullptr;
    QLabel *pInfoTop = nullptr;        // the header's caption
    QLabel *lblNameInfo = nullptr;
    QPushButton *btnCloseInfo2 = nullptr;
    QFrame *pnlOther = nullptr;
    QSplitter *SplitterDemandAlter = nullptr;
    TBidRowsGrid *GridDemandInfoAlter = nullptr;
    TBidRowsGrid *GridDemandInfo = nullptr;
    QPushButton *btnEditDemandInfo = nullptr;
    // Goods.
    QFrame *pClientInfoBottom = nullptr;
    TGoodsGrid *GridCombinedDemandsDBTableView1 = nullptr;

    // The limits of the cost and offer spins (set by the view after each details delivery).
    TSpinLimits CostSpin;
    TSpinLimits OfferSpin;

    // Opens or closes the counter-bid details beside the own bid's (the queue mode).
    void SetAlterDetailsShown(bool AShown);
    bool AlterDetailsShown() const;

private:
    TSources m_sources;
    TMemTableModel *m_alterModel = nullptr;
    QObject *m_alterCursor = nullptr;
};
