// The information panel's grid of a bid's rows: its model, its editors and its look.
#include "bids/view/DemandInfoPanel.h"

#include "bids/view/DemandsViewRules.h"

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
#include <QSplitter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace {

// Fixed colours of the caption column; unlike the value column they do not follow the row's
// TRowStyle.
const QColor kCaptionBack(128, 128, 128);
const QColor kCaptionText(249, 216, 115);

// Lookup sources are stored and found under this lower-cased key, so SetLookup("Id_Cur") and
// Lookup("ID_CUR") reach the same entry.
QString Lower(const QString &s)
{
    return s.toLower();
}

// A price that changes only by its buttons or the Up/Down keys; the text cannot be typed into.
class TPriceSpin : public QWidget
{
public:
    // AButton gets 1 for up and 0 for down, from the tool buttons and from the Up/Down keys alike.
    // The widget never changes its own number: the callback must change the table, and the
    // read-only text only follows when setEditorData writes the refreshed value.
    TPriceSpin(QWidget *parent, std::function<void(int)> AButton) : QWidget(parent), m_button(std::move(AButton))
    {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        text = new QLineEdit(this);
        text->setReadOnly(true);
        text->setFrame(false);
        l->addWidget(text, 1);
        auto *down = new QToolButton(this);
        down->setObjectName(QStringLiteral("spinDown"));
        down->setArrowType(Qt::DownArrow);
        auto *up = new QToolButton(this);
        up->setObjectName(QStringLiteral("spinUp"));
        up->setArrowType(Qt::UpArrow);
        l->addWidget(down);
        l->addWidget(up);
        QObject::connect(up, &QToolButton::clicked, this, [this] { m_button(1); });
        QObject::connect(down, &QToolButton::clicked, this, [this] { m_button(0); });
        // Focus goes to the text so that the event filter below sees the arrow keys.
        setFocusProxy(text);
        text->installEventFilter(this);
    }
    QLineEdit *text = nullptr;

protected:
    // Up and Down are consumed here, so the table view does not also move to another line while
    // the spin has focus; every other key passes on.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == text && e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(e)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                m_button(key == Qt::Key_Up ? 1 : 0);
                return true;
            }
        }
        return QWidget::eventFilter(watched, e);
    }

private:
    std::function<void(int)> m_button;
};

// A text with a button that opens the row's dialog.
class TEllipsisEdit : public QWidget
{
public:
    // AClick runs only from the button; the text is read-only and shows the formatted cell value
    // that setEditorData writes.
    TEllipsisEdit(QWidget *parent, std::function<void()> AClick) : QWidget(parent)
    {
        // The editor covers its cell: the cell's own (wrapped) text must not show around the
        // one line of the editor.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        text = new QLineEdit(this);
        text->setReadOnly(true);
        text->setFrame(false);
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("ellipsis"));
        b->setText(QStringLiteral("…"));
        l->addWidget(text, 1);
        l->addWidget(b);
        QObject::connect(b, &QToolButton::clicked, this, std::move(AClick));
        setFocusProxy(text);
    }
    QLineEdit *text = nullptr;
};

} // namespace

// TRowStyle::ReadOnly, and any value the switch does not name, fall through to the grey default.
QColor RowStyleColour(TRowStyle AStyle)
{
    switch (AStyle) {
    case TRowStyle::Edit:
        return QColor(Qt::white);
    case TRowStyle::Corrected:
        return QColor(255, 202, 176);
    case TRowStyle::ReadOnly:
        break;
    }
    return QColor(192, 192, 192);
}

// ---------------------------------------------------------------------------------------------
// Rows model

class TBidRowsModel : public QAbstractTableModel
{
public:
    // One per definition, indexed like rows and not like lines, so both lines of a two-field row
    // share visibility, editability and style.
    struct RowState
    {
        bool visible = true;
        bool editable = false;
        TRowStyle style = TRowStyle::ReadOnly;
    };
    // One displayed line: part 0 shows the definition's field, caption and editor, part 1 its
    // field2, caption2 and editor2.
    struct Line
    {
        int row;
        int part;
    };

    TBidRowsModel(std::vector<TBidRowDef> ARows, QObject *parent) : QAbstractTableModel(parent), rows(std::move(ARows))
    {
        states.resize(rows.size());
        for (int r = 0; r < int(rows.size()); ++r) {
            lines.push_back({r, 0});
            if (!rows[std::size_t(r)].field2.isEmpty())
                lines.push_back({r, 1});
        }
    }

    // Switching tables inside a model reset makes views drop every cached value. Only this model's
    // connections to the old table are cut, and every table signal leads to a full RefreshAll
    // rather than a partial update. The QPointer reads as null once the table is destroyed.
    void SetTable(TMemTable *ATable)
    {
        beginResetModel();
        if (table)
            table->disconnect(this);
        table = ATable;
        if (table) {
            connect(table, &TMemTable::Reset, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::RecordsChanged, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::RangeFieldsChanged, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::CurrentChanged, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::RecordsInserted, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::RecordsRemoved, this, [this] { RefreshAll(); });
        }
        endResetModel();
    }

    // Cell by cell, so that an open editor shows the new value; the rows are fitted to their texts
    // once, when all of them have their new values (not once for each cell).
    void RefreshAll()
    {
        // While set, the grid's dataChanged handler skips its per-cell resize; onRefreshed then
        // fits all rows once.
        refreshing = true;
        for (int l = 0; l < int(lines.size()); ++l)
            Q_EMIT dataChanged(index(l, 1), index(l, 1));
        refreshing = false;
        if (onRefreshed)
            onRefreshed();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(lines.size()); }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }

    // Maps a line to its definition through lines[line].row; FieldOf and EditorOf choose the first
    // or second set by the line's part.
    const TBidRowDef &Def(int line) const { return rows[std::size_t(lines[std::size_t(line)].row)]; }
    QString FieldOf(int line) const
    {
        const Line &l = lines[std::size_t(line)];
        return l.part == 0 ? Def(line).field : Def(line).field2;
    }
    TRowEditor EditorOf(int line) const
    {
        const Line &l = lines[std::size_t(line)];
        return l.part == 0 ? Def(line).editor : Def(line).editor2;
    }
    // Linear search by name returning the first match, so of two definitions with one name only
    // the first is reachable; -1 when the name is absent.
    int RowIndex(const QString &name) const
    {
        for (int r = 0; r < int(rows.size()); ++r)
            if (rows[std::size_t(r)].name == name)
                return r;
        return -1;
    }
    // An unknown name gives r = -1, which matches no line, so -1 comes back; part 1 of a row
    // without field2 also gives -1.
    int LineOf(const QString &name, int part) const
    {
        const int r = RowIndex(name);
        for (int l = 0; l < int(lines.size()); ++l)
            if (lines[std::size_t(l)].row == r && lines[std::size_t(l)].part == part)
                return l;
        return -1;
    }

    // Every value is read from the table's current record, so a missing, closed or empty table
    // shows empty cells and allows no editing.
    bool HasRecord() const { return table && table->Active() && !table->IsEmpty(); }

    // Unformatted value, served as EditRole so editors compare and store keys, not display texts.
    QVariant Raw(const QString &field) const
    {
        if (field.isEmpty() || !HasRecord() || !table->FindField(field))
            return {};
        return table->FieldByName(field).Value();
    }

    // The shown text is chosen in this order: empty for a missing field or null value, the lookup
    // text, money format, fixed decimals with a comma, and otherwise the field's own string.
    QString Text(int line) const
    {
        const QString field = FieldOf(line);
        if (field.isEmpty() || !HasRecord() || !table->FindField(field))
            return {};
        const TField &f = table->FieldByName(field);
        if (f.IsNull())
            return {};
        const auto lk = lookups.find(Lower(field));
        // The lookup translation applies only while the line's editor is Lookup; the same field
        // under another editor shows its raw value.
        if (lk != lookups.end() && lk->second.table && EditorOf(line) == TRowEditor::Lookup) {
            const TLookupSource &s = lk->second;
            const int kf = s.table->FieldIndex(s.keyField);
            const int tf = s.table->FieldIndex(s.textField);
            if (kf >= 0 && tf >= 0) {
                const QString key = f.AsString();
                // The first lookup record with an equal key that the accept filter passes gives
                // the text; when none does, the cell is empty instead of showing the raw key.
                for (int p = 0; p < s.table->RecordCount(); ++p)
                    if (s.table->StringAt(p, kf) == key && (!s.accept || s.accept(*s.table, p)))
                        return s.table->StringAt(p, tf);
                return {};
            }
        }
        // Money (and the cost and offer spins) in digit groups with two decimals.
        if (EditorOf(line) == TRowEditor::Spin || (lines[std::size_t(line)].part == 0 && Def(line).money))
            return MoneyText(f.AsFloat());
        // Decimals are honoured only for part 0 and only for Float fields; part 1 gets -1 and
        // skips this step.
        const int decimals = lines[std::size_t(line)].part == 0 ? Def(line).decimals : -1;
        if (decimals >= 0 && f.DataType() == TFieldType::Float)
            return QString::number(f.AsFloat(), 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
        return f.AsString();
    }

    // Column 0 answers only with captions and their fixed colours; column 1 gives text, raw value,
    // tooltip and row-style background.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const Line &l = lines[std::size_t(index.row())];
        const RowState &st = states[std::size_t(l.row)];
        if (index.column() == 0) {
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return l.part == 0 ? Def(index.row()).caption : Def(index.row()).caption2;
            if (role == Qt::BackgroundRole)
                return kCaptionBack;
            if (role == Qt::ForegroundRole)
                return kCaptionText;
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
            return Text(index.row());
        case Qt::EditRole:
            return Raw(FieldOf(index.row()));
        case Qt::ToolTipRole: {
            const QString t = Text(index.row());
            // An empty value gives no tooltip at all rather than an empty one.
            return t.isEmpty() ? QVariant() : QVariant(t);
        }
        case Qt::BackgroundRole:
            return RowStyleColour(st.style);
        case Qt::ForegroundRole:
            return QColor(Qt::black);
        default:
            return {};
        }
    }

    // A value cell is editable only when its row is editable, its line has an editor and a record
    // exists, so no editor opens on an empty table.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const Line &l = lines[std::size_t(index.row())];
        if (index.column() == 1 && states[std::size_t(l.row)].editable && EditorOf(index.row()) != TRowEditor::None
            && HasRecord())
            f |= Qt::ItemIsEditable;
        return f;
    }

    // Refuses any cell flags() would not edit and every Spin line. An unchanged value, or null
    // written as null, returns false without Edit/Post and without onValueChanged. Because flags
    // required HasRecord, table is set here.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // A spin's price changes only by its buttons.
        if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || EditorOf(index.row()) == TRowEditor::Spin)
            return false;
        const QString field = FieldOf(index.row());
        if (!table->FindField(field))
            return false;
        TField &f = table->FieldByName(field);
        if (f.Value() == value || (f.IsNull() && !value.isValid()))
            return false;
        table->Edit();
        // Strings written into non-string fields go through SetAsString so the field converts the
        // text itself.
        if (value.typeId() == QMetaType::QString && f.DataType() != TFieldType::String)
            f.SetAsString(value.toString());
        else
            f.SetValue(value);
        table->Post();
        if (onValueChanged)
            onValueChanged(field);
        return true;
    }

    std::vector<TBidRowDef> rows;
    std::vector<Line> lines;
    std::vector<RowState> states;
    // Keyed by the lower-cased field name.
    std::map<QString, TLookupSource> lookups;
    QPointer<TMemTable> table;
    std::function<void(const QString &)> onValueChanged;
    // Runs after RefreshAll has announced every value cell.
    std::function<void()> onRefreshed; // after RefreshAll has announced every value
    bool refreshing = false;           // inside RefreshAll
};

// The editors of the rows.
class TBidRowsDelegate : public QStyledItemDelegate
{
public:
    TBidRowsDelegate(TBidRowsGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // The editor follows the line's TRowEditor. Spin and Ellipsis callbacks capture the row's
    // name, not the line index, and report to the grid's handlers. Lookup and EditableList combos
    // commit on activated, so picking an item writes at once without leaving the cell. None
    // returns nullptr, so no editor opens.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        TBidRowsModel *m = m_grid->m_model;
        const QString row = m->Def(index.row()).name;
        switch (m->EditorOf(index.row())) {
        case TRowEditor::Spin: {
            TBidRowsGrid *grid = m_grid;
            auto *e = new TPriceSpin(parent, [grid, row](int b) {
                if (grid->OnSpinButton)
                    grid->OnSpinButton(row, b);
            });
            e->setObjectName(QStringLiteral("spin"));
            return e;
        }
        case TRowEditor::Ellipsis: {
            TBidRowsGrid *grid = m_grid;
            auto *e = new TEllipsisEdit(parent, [grid, row] {
                if (grid->OnEllipsis)
                    grid->OnEllipsis(row);
            });
            return e;
        }
        case TRowEditor::Lookup: {
            auto *c = new QComboBox(parent);
            const TLookupSource *s = m_grid->Lookup(m->FieldOf(index.row()));
            if (s && s->table) {
                const int kf = s->table->FieldIndex(s->keyField), tf = s->table->FieldIndex(s->textField);
                // The loop condition holds the field checks, so a source without its key or text
                // field gives an empty list; records failing accept are left out.
                for (int p = 0; kf >= 0 && tf >= 0 && p < s->table->RecordCount(); ++p)
                    if (!s->accept || s->accept(*s->table, p))
                        c->addItem(s->table->StringAt(p, tf), s->table->ValueAt(p, kf));
            }
            connect(c, &QComboBox::activated, this, [this, c] { Q_EMIT const_cast<TBidRowsDelegate *>(this)->commitData(c); });
            return c;
        }
        case TRowEditor::EditableList: {
            auto *c = new QComboBox(parent);
            c->setEditable(true);
            const TLookupSource *s = m_grid->Lookup(m->FieldOf(index.row()));
            if (s && s->table) {
                const int tf = s->table->FieldIndex(s->textField);
                // Only texts are listed here: the typed or chosen text itself is what setModelData
                // writes.
                for (int p = 0; tf >= 0 && p < s->table->RecordCount(); ++p)
                    c->addItem(s->table->StringAt(p, tf));
            }
            connect(c, &QComboBox::activated, this, [this, c] { Q_EMIT const_cast<TBidRowsDelegate *>(this)->commitData(c); });
            return c;
        }
        case TRowEditor::Memo:
            return new QLineEdit(parent);
        case TRowEditor::None:
            break;
        }
        return nullptr;
    }

    // Spin and Ellipsis get the formatted text. A non-editable combo selects the item whose key,
    // as a string, equals the raw value; the last match wins, and no match leaves nothing
    // selected. The two composite editors are checked first since they are plain QWidgets; the
    // last branch matches only the Memo editor.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (auto *s = dynamic_cast<TPriceSpin *>(editor))
            s->text->setText(text);
        else if (auto *e = dynamic_cast<TEllipsisEdit *>(editor))
            e->text->setText(text);
        else if (auto *c = qobject_cast<QComboBox *>(editor)) {
            if (c->isEditable()) {
                c->setEditText(text);
            } else {
                const QVariant key = index.data(Qt::EditRole);
                int at = -1;
                for (int i = 0; i < c->count(); ++i)
                    if (c->itemData(i).toString() == key.toString())
                        at = i;
                c->setCurrentIndex(at);
            }
        } else if (auto *l = qobject_cast<QLineEdit *>(editor))
            l->setText(text);
    }

    // Spin and Ellipsis editors are neither a combo nor a QLineEdit, so nothing is written from
    // them; their changes arrive through the callbacks. A non-editable combo with nothing selected
    // writes nothing.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *c = qobject_cast<QComboBox *>(editor)) {
            if (c->isEditable())
                model->setData(index, c->currentText());
            else if (c->currentIndex() >= 0)
                model->setData(index, c->currentData());
        } else if (auto *l = qobject_cast<QLineEdit *>(editor)) {
            model->setData(index, l->text());
        }
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The editor covers the whole cell, including the height a wrapped row has grown to.
        editor->setGeometry(option.rect);
    }

private:
    TBidRowsGrid *m_grid;
};

// The model's onValueChanged is forwarded to the grid's OnValueChanged, so callers see each posted
// field by name.
TBidRowsGrid::TBidRowsGrid(QWidget *AParent, std::vector<TBidRowDef> ARows) : QTableView(AParent)
{
    m_model = new TBidRowsModel(std::move(ARows), this);
    setModel(m_model);
    setItemDelegate(new TBidRowsDelegate(this));
    m_model->onValueChanged = [this](const QString &f) {
        if (OnValueChanged)
            OnValueChanged(f);
    };
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Long captions and values wrap: a row grows rather than cutting its text.
    verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A single-cell change, such as after setData or SetRowStyle, refits at once; during
    // RefreshAll the fit waits for onRefreshed.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        if (!m_model->refreshing)
            resizeRowsToContents();
    });
    m_model->onRefreshed = [this] { resizeRowsToContents(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { resizeRowsToContents(); });
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // CurrentChanged opens the editor as soon as a cell becomes current, so moving onto an
    // editable value starts editing.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(true);
    // No horizontal bar: resizeEvent always sizes both columns to the viewport.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QTableView { background: grey; gridline-color: rgb(168,168,168); }"
                                 " QTableView::item:selected { background: rgb(176,176,176); color: black; }"));
}

void TBidRowsGrid::SetTable(TMemTable *ATable)
{
    m_model->SetTable(ATable);
}

TMemTable *TBidRowsGrid::Table() const
{
    return m_model->table;
}

// Replaces any earlier source for the field and refreshes, so lookup texts show at once.
void TBidRowsGrid::SetLookup(const QString &AField, TLookupSource ASource)
{
    m_model->lookups[Lower(AField)] = std::move(ASource);
    m_model->RefreshAll();
}

const TLookupSource *TBidRowsGrid::Lookup(const QString &AField) const
{
    const auto it = m_model->lookups.find(Lower(AField));
    return it == m_model->lookups.end() ? nullptr : &it->second;
}

bool TBidRowsGrid::HasRow(const QString &ARow) const
{
    return m_model->RowIndex(ARow) >= 0;
}

// Hides or shows both lines of the row; unknown names are ignored.
void TBidRowsGrid::SetRowVisible(const QString &ARow, bool AVisible)
{
    const int r = m_model->RowIndex(ARow);
    if (r < 0)
        return;
    m_model->states[std::size_t(r)].visible = AVisible;
    for (int part : {0, 1})
        if (const int l = m_model->LineOf(ARow, part); l >= 0)
            setRowHidden(l, !AVisible);
}

bool TBidRowsGrid::RowVisible(const QString &ARow) const
{
    const int r = m_model->RowIndex(ARow);
    return r >= 0 && m_model->states[std::size_t(r)].visible;
}

void TBidRowsGrid::SetRowEditable(const QString &ARow, bool AEditable)
{
    const int r = m_model->RowIndex(ARow);
    if (r < 0)
        return;
    // Only a change from editable to read-only closes the editor; flags() reads the new state on
    // its next call.
    if (m_model->states[std::size_t(r)].editable && !AEditable) {
        // An editor left open on a row that became read-only is closed.
        for (int part : {0, 1})
            if (const int l = m_model->LineOf(ARow, part); l >= 0 && currentIndex().row() == l)
                setCurrentIndex(QModelIndex());
    }
    m_model->states[std::size_t(r)].editable = AEditable;
}

bool TBidRowsGrid::RowEditable(const QString &ARow) const
{
    const int r = m_model->RowIndex(ARow);
    return r >= 0 && m_model->states[std::size_t(r)].editable;
}

// Only the value cells are repainted, since captions keep fixed colours.
void TBidRowsGrid::SetRowStyle(const QString &ARow, TRowStyle AStyle)
{
    const int r = m_model->RowIndex(ARow);
    if (r < 0)
        return;
    m_model->states[std::size_t(r)].style = AStyle;
    for (int part : {0, 1})
        if (const int l = m_model->LineOf(ARow, part); l >= 0)
            Q_EMIT m_model->dataChanged(m_model->index(l, 1), m_model->index(l, 1), {Qt::BackgroundRole});
}

TRowStyle TBidRowsGrid::RowStyle(const QString &ARow) const
{
    const int r = m_model->RowIndex(ARow);
    // Unknown rows report ReadOnly.
    return r >= 0 ? m_model->states[std::size_t(r)].style : TRowStyle::ReadOnly;
}

// Shows the row, colours it as editable and allows editing, in that order.
void TBidRowsGrid::SetRowE(const QString &ARow)
{
    SetRowVisible(ARow, true);
    SetRowStyle(ARow, TRowStyle::Edit);
    SetRowEditable(ARow, true);
}

void TBidRowsGrid::SetRowR(const QString &ARow)
{
    SetRowVisible(ARow, true);
    SetRowStyle(ARow, TRowStyle::ReadOnly);
    SetRowEditable(ARow, false);
}

// Hides the row and stops editing, but leaves its style as it was.
void TBidRowsGrid::SetRowH(const QString &ARow)
{
    SetRowVisible(ARow, false);
    SetRowEditable(ARow, false);
}

// The same formatted text the grid shows, or empty for an unknown row or part.
QString TBidRowsGrid::RowText(const QString &ARow, int APart) const
{
    const int l = m_model->LineOf(ARow, APart);
    return l >= 0 ? m_model->Text(l) : QString();
}

int TBidRowsGrid::LineOf(const QString &ARow, int APart) const
{
    return m_model->LineOf(ARow, APart);
}

QStringList TBidRowsGrid::RowNames() const
{
    QStringList out;
    for (const TBidRowDef &d : m_model->rows)
        out << d.name;
    return out;
}

// Up/Down on the current line of an editable Spin row become spin presses even while no editor is
// open; on a read-only Spin row, or any other line, the arrows move the current cell as usual.
void TBidRowsGrid::keyPressEvent(QKeyEvent *AEvent)
{
    const QModelIndex cur = currentIndex();
    if ((AEvent->key() == Qt::Key_Up || AEvent->key() == Qt::Key_Down) && cur.isValid()
        && m_model->EditorOf(cur.row()) == TRowEditor::Spin
        && m_model->states[std::size_t(m_model->lines[std::size_t(cur.row())].row)].editable) {
        if (OnSpinButton)
            OnSpinButton(m_model->Def(cur.row()).name, AEvent->key() == Qt::Key_Up ? 1 : 0);
        AEvent->accept();
        return;
    }
    QTableView::keyPressEvent(AEvent);
}

// With a 400-pixel viewport, a longest caption of 250 and a longest word of 90, caption = max(90,
// min(250, 180)) = 180 and the values get 220. At 150 pixels the word wins: max(90, 67) = 90, and
// the values get 60; they never get less than 40. Captions are split on spaces only, and hidden
// lines count too.
void TBidRowsGrid::resizeEvent(QResizeEvent *AEvent)
{
    QTableView::resizeEvent(AEvent);
    // Captions on one line where the width allows, else wrapped but never narrower than their
    // longest word; the values take the rest.
    int caption = 0, word = 0;
    for (int l = 0; l < m_model->rowCount(); ++l) {
        const QString text = m_model->index(l, 0).data().toString();
        caption = std::max(caption, fontMetrics().horizontalAdvance(text) + 12);
        for (const QString &w : text.split(QLatin1Char(' ')))
            word = std::max(word, fontMetrics().horizontalAdvance(w) + 12);
    }
    const int avail = viewport()->width();
    caption = std::max(word, std::min(caption, avail * 45 / 100));
    setColumnWidth(0, caption);
    setColumnWidth(1, std::max(40, avail - caption));
    resizeRowsToContents();
}
