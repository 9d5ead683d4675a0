// The information panel's grid of a lot's goods.
#include "bids/view/DemandInfoPanel.h"

#include "bids/view/DemandsGrid.h"
#include "bids/view/ValueWidths.h"

#include "core/FrameInterface.h"
#include "core/ViewStyle.h"
#include "table/MemTable.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace {

QString Lower(const QString &s)
{
    return s.toLower();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Goods grid

class TGoodsTableModel : public TMemTableModel
{
public:
    using TMemTableModel::TMemTableModel;

    std::set<QString> editable;
    std::map<QString, QString> captions;
    std::optional<double> volumeMax;
    const TGoodsGrid *grid = nullptr;

    QString FieldOfColumn(int c) const { return c >= 0 && c < int(Columns().size()) ? Columns()[std::size_t(c)].fieldName : QString(); }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = TMemTableModel::flags(index);
        if (index.isValid() && editable.count(Lower(FieldOfColumn(index.column()))))
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole) {
            const auto it = captions.find(Lower(FieldOfColumn(section)));
            if (it != captions.end())
                return it->second;
        }
        return TMemTableModel::headerData(section, o, role);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::BackgroundRole && index.isValid())
            return editable.count(Lower(FieldOfColumn(index.column()))) ? QColor(Qt::white) : QColor(192, 192, 192);
        // A price reads as money; its editor starts from the plain number.
        if (role == Qt::EditRole && index.isValid() && Table() && IsGoodsPriceField(FieldOfColumn(index.column()))) {
            const int f = Table()->FieldIndex(FieldOfColumn(index.column()));
            return index.row() < Table()->RecordCount() && f >= 0 ? DefaultCellText(*Table(), index.row(), f) : QString();
        }
        if (role == Qt::EditRole || role == Qt::ToolTipRole)
            return TMemTableModel::data(index, Qt::DisplayRole);
        return TMemTableModel::data(index, role);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !Table() || !grid)
            return false;
        const QString field = FieldOfColumn(index.column());
        // The grid refuses, with the reason, a text that is no value for the cell before it gets here.
        const TTypedNumber typed = grid->ReadTypedCell(field, index.row(), value.toString());
        if (!typed.ok)
            return false;
        const double v = typed.value;
        TMemTable &t = *Table();
        t.SetRecNo(index.row() + 1);
        if (t.FieldByName(field).AsFloat() == v && !t.FieldByName(field).IsNull())
            return false;
        t.Edit();
        t.FieldByName(field).SetAsFloat(v);
        t.Post();
        return true;
    }
};

TGoodsGrid::TGoodsGrid(QWidget *AParent) : TEditedOnce(AParent)
{
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    auto *h = new TGridHeader(this);
    setHorizontalHeader(h);
    h->setSectionResizeMode(QHeaderView::Interactive);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(212,212,212); background: rgb(212,212,212); color: rgb(54,54,54); }"));
}

void TGoodsGrid::SetTable(TMemTable *ATable, std::vector<std::pair<QString, QString>> AColumns)
{
    m_model = new TGoodsTableModel(ATable, this);
    m_model->grid = this;
    std::vector<TMemTableColumn> cols;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    for (const auto &[field, caption] : AColumns)
        cols.push_back({field, caption, IsGoodsPriceField(field) ? TCellFormatter(MoneyCell) : TCellFormatter(), field == QLatin1String("NumLot") || field.contains(QLatin1String("Price"))
                                                     || field.contains(QLatin1String("LotValue")) || field.contains(QLatin1String("Act"))
                                                 ? Qt::Alignment(right)
                                                 : Qt::Alignment()});
    m_model->SetColumns(std::move(cols));
    setModel(m_model);
    new TTableCursorLink(this, m_model);
    QSet<int> wrapped;
    for (int c = 0; c < m_model->columnCount(); ++c)
        wrapped.insert(c);
    static_cast<TGridHeader *>(horizontalHeader())->SetWrappedSections(wrapped);
    // A reload and the values the trader types or the panel computes may bring wider values: the
    // columns follow once the change has been passed on whole, as does the grid's height when
    // the goods in sight change.
    delete m_values;
    m_values = new TValueWidths(m_model, wrapped, {}, font(), this);
    m_values->OnChanged = [this](const TValueWidths::TChange &AChange) {
        const auto inSight = [](int ARows) { return std::clamp(ARows, 1, 5); };
        if (AChange.reset || !AChange.widths.isEmpty() || inSight(AChange.rows) != inSight(AChange.rowsBefore))
            FitColumns();
    };
    FitColumns();
}

TMemTableModel *TGoodsGrid::Model() const
{
    return m_model;
}

int TGoodsGrid::ColumnOf(const QString &AField) const
{
    return m_model ? m_model->ColumnOfField(AField) : -1;
}

void TGoodsGrid::SetColumnVisible(const QString &AField, bool AVisible)
{
    if (const int c = ColumnOf(AField); c >= 0) {
        setColumnHidden(c, !AVisible);
        FitColumns();
    }
}

bool TGoodsGrid::ColumnVisible(const QString &AField) const
{
    const int c = ColumnOf(AField);
    return c >= 0 && !isColumnHidden(c);
}

void TGoodsGrid::SetColumnEditable(const QString &AField, bool AEditable)
{
    if (!m_model)
        return;
    if (AEditable)
        m_model->editable.insert(Lower(AField));
    else
        m_model->editable.erase(Lower(AField));
    viewport()->update();
}

bool TGoodsGrid::ColumnEditable(const QString &AField) const
{
    return m_model && m_model->editable.count(Lower(AField));
}

void TGoodsGrid::SetColumnCaption(const QString &AField, const QString &ACaption)
{
    if (!m_model)
        return;
    m_model->captions[Lower(AField)] = ACaption;
    if (const int c = ColumnOf(AField); c >= 0)
        Q_EMIT m_model->headerDataChanged(Qt::Horizontal, c, c);
    FitColumns();
}

QString TGoodsGrid::ColumnCaption(const QString &AField) const
{
    const int c = ColumnOf(AField);
    return c >= 0 ? m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

void TGoodsGrid::SetVolumeMaximum(std::optional<double> AMaximum)
{
    if (m_model)
        m_model->volumeMax = AMaximum;
}

std::optional<double> TGoodsGrid::VolumeMaximum() const
{
    return m_model ? m_model->volumeMax : std::nullopt;
}

TTypedNumber TGoodsGrid::ReadTypedCell(const QString &AField, int ARow, const QString &AText) const
{
    if (ReadTyped)
        return ReadTyped(AField, ARow, AText);
    const bool volume = AField.compare(QLatin1String("LotValue"), Qt::CaseInsensitive) == 0;
    const int c = ColumnOf(AField);
    const QString name = c >= 0 ? m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() : AField;
    return ReadTypedNumber(AText, {name, 4, volume ? std::optional<double>(0) : std::nullopt,
                                   volume ? VolumeMaximum() : std::nullopt});
}

// Every way an edit ends in a write comes here (Enter, Tab, leaving the cell, another cell
// chosen): a text that is no value for the cell is refused with the reason and its editor kept.
void TGoodsGrid::commitData(QWidget *AEditor)
{
    // A value being written, or an editor closed, is not read again.
    if (EditorDone(AEditor))
        return;
    auto *line = qobject_cast<QLineEdit *>(AEditor);
    const QModelIndex at = line ? indexAt(AEditor->geometry().center()) : QModelIndex();
    if (m_model && at.isValid()) {
        const TTypedNumber typed = ReadTypedCell(m_model->FieldOfColumn(at.column()), at.row(), line->text());
        if (!typed.ok) {
            m_refused = AEditor;
            // Telling opens a box, which takes the focus from the editor and so commits again.
            if (!m_telling) {
                m_telling = true;
                ShowError(typed.message, QStringLiteral("Ошибка"), this);
                m_telling = false;
                if (currentIndex() != at)
                    setCurrentIndex(at);
                AEditor->setFocus(Qt::OtherFocusReason);
            }
            return;
        }
    }
    TEditedOnce::commitData(AEditor);
}

void TGoodsGrid::closeEditor(QWidget *AEditor, QAbstractItemDelegate::EndEditHint AHint)
{
    // Escape gives the text up; after a refusal the editor stays.
    if (AEditor == m_refused && AHint != QAbstractItemDelegate::RevertModelCache) {
        if (!m_telling)
            m_refused = nullptr;
        return;
    }
    m_refused = nullptr;
    TEditedOnce::closeEditor(AEditor, AHint);
}

void TGoodsGrid::FitColumns()
{
    if (!m_model || !m_values)
        return;
    ++m_fits;
    m_values->SetFont(font());
    auto *h = static_cast<TGridHeader *>(horizontalHeader());
    // Every column fits the grid's width: each as wide as its widest value and its title's
    // longest word; when that is too wide the texts of the name columns give way first (they
    // show whole in their hints), then every column down to its title.
    std::vector<int> cols, widest;
    std::vector<bool> text;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        const QString field = m_model->FieldOfColumn(c);
        text.push_back(field == QLatin1String("NameGood") || field == QLatin1String("Description")
                       || field == QLatin1String("Destination"));
        const int value = m_values->Widest(c);
        cols.push_back(c);
        widest.push_back(value < 0 ? 0 : value + 12);
    }
    // At the least a title's longest word, and an amount's widest value with the cell's
    // margins; never below what the header lets a section be.
    const auto minimumOf = [&](std::size_t i, int title) {
        return std::max(h->minimumSectionSize(), text[i] ? std::max(title - 10, 70) : std::max(title - 10, widest[i] - 4));
    };
    const auto leastFor = [&](const QFont &ATitleFont) {
        int least = 2 * frameWidth();
        for (std::size_t i = 0; i < cols.size(); ++i)
            least += minimumOf(i, h->MinimumSectionWidth(cols[i], ATitleFont) + 10);
        return least;
    };
    // The width asked of the panel is the one with titles in the grid's own font; where the
    // panel can't give it, the titles take a smaller one.
    const int least = leastFor(font());
    const int avail = viewport()->width();
    h->FitTitleFont(font(), avail + 2 * frameWidth(), leastFor);
    std::vector<int> natural, minimum;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const int title = h->MinimumSectionWidth(cols[i]) + 10;
        natural.push_back(std::max(title, text[i] ? std::max(widest[i], 120) : widest[i]));
        minimum.push_back(minimumOf(i, title));
    }
    int total = 0;
    for (int w : natural)
        total += w;
    const bool grew = least > m_leastWidth;
    m_leastWidth = least;
    std::vector<int> width = natural;
    if (total > avail) {
        for (int pass = 0; pass < 2 && total > avail; ++pass)
            for (std::size_t i = 0; i < cols.size() && total > avail; ++i) {
                if (text[i] != (pass == 0))
                    continue;
                const int give = std::min(width[i] - minimum[i], total - avail);
                width[i] -= give;
                total -= give;
            }
    } else {
        int texts = 0;
        for (bool t : text)
            texts += t ? 1 : 0;
        for (std::size_t i = 0; i < cols.size() && texts > 0; ++i)
            if (text[i])
                width[i] += (avail - total) / texts;
    }
    for (std::size_t i = 0; i < cols.size(); ++i)
        h->resizeSection(cols[i], width[i]);
    h->FitHeight();
    // As tall as its titles and goods (up to five, then it scrolls): the bid's details above
    // take the rest.
    const int rows = std::clamp(m_model->rowCount(), 1, 5);
    setFixedHeight(h->height() + rows * verticalHeader()->defaultSectionSize() + 2 * frameWidth()
                   + (total > avail ? horizontalScrollBar()->sizeHint().height() : 0));
    if (grew && least > avail + 2 * frameWidth() && OnLeastWidthGrew)
        OnLeastWidthGrew();
}

bool TGoodsGrid::viewportEvent(QEvent *AEvent)
{
    // The room changed (the grid's width, a frame the style sheet gave, a scroll bar): fit again.
    // A change of its height alone (the titles' row grown with the widths a fit gave, the grid's
    // own height following its goods) fits nothing.
    const bool done = QTableView::viewportEvent(AEvent);
    if (AEvent->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(AEvent);
        if (resize->size().width() != resize->oldSize().width())
            FitColumns();
    }
    return done;
}
