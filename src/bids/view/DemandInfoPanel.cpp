#include "bids/view/DemandInfoPanel.h"

#include "shell/FrameInterface.h"
#include "shell/ViewStyle.h"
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

const QColor kCaptionBack(128, 128, 128);
const QColor kCaptionText(249, 216, 115);

QString Lower(const QString &s)
{
    return s.toLower();
}

// A price that changes only by its buttons or the Up/Down keys; the text cannot be typed into.
class TPriceSpin : public QWidget
{
public:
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
        setFocusProxy(text);
        text->installEventFilter(this);
    }
    QLineEdit *text = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == text && e->type() == QEvent::Wheel)
            return true; // the wheel changes no price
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
    struct RowState
    {
        bool visible = true;
        bool editable = false;
        TRowStyle style = TRowStyle::ReadOnly;
    };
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

    void SetTable(TMemTable *ATable)
    {
        beginResetModel();
        if (table)
            table->disconnect(this);
        table = ATable;
        if (table) {
            connect(table, &TMemTable::Reset, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::RecordsChanged, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::FieldsChanged, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::CurrentChanged, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::RecordInserted, this, [this] { RefreshAll(); });
            connect(table, &TMemTable::RecordRemoved, this, [this] { RefreshAll(); });
        }
        endResetModel();
    }

    // Cell by cell, so that an open editor shows the new value; the rows are fitted to their texts
    // once, when all of them have their new values (not once for each cell).
    void RefreshAll()
    {
        refreshing = true;
        for (int l = 0; l < int(lines.size()); ++l)
            Q_EMIT dataChanged(index(l, 1), index(l, 1));
        refreshing = false;
        if (onRefreshed)
            onRefreshed();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(lines.size()); }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }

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
    int RowIndex(const QString &name) const
    {
        for (int r = 0; r < int(rows.size()); ++r)
            if (rows[std::size_t(r)].name == name)
                return r;
        return -1;
    }
    int LineOf(const QString &name, int part) const
    {
        const int r = RowIndex(name);
        for (int l = 0; l < int(lines.size()); ++l)
            if (lines[std::size_t(l)].row == r && lines[std::size_t(l)].part == part)
                return l;
        return -1;
    }

    bool HasRecord() const { return table && table->Active() && !table->IsEmpty(); }

    QVariant Raw(const QString &field) const
    {
        if (field.isEmpty() || !HasRecord() || !table->FindField(field))
            return {};
        return table->FieldByName(field).Value();
    }

    QString Text(int line) const
    {
        const QString field = FieldOf(line);
        if (field.isEmpty() || !HasRecord() || !table->FindField(field))
            return {};
        const TField &f = table->FieldByName(field);
        if (f.IsNull())
            return {};
        const auto lk = lookups.find(Lower(field));
        if (lk != lookups.end() && lk->second.table && EditorOf(line) == TRowEditor::Lookup) {
            const TLookupSource &s = lk->second;
            const int kf = s.table->FieldIndex(s.keyField);
            const int tf = s.table->FieldIndex(s.textField);
            if (kf >= 0 && tf >= 0) {
                const QString key = f.AsString();
                for (int p = 0; p < s.table->RecordCount(); ++p)
                    if (s.table->StringAt(p, kf) == key && (!s.accept || s.accept(*s.table, p)))
                        return s.table->StringAt(p, tf);
                return {};
            }
        }
        // The cost and offer spins write amounts in digit groups with two decimals.
        if (EditorOf(line) == TRowEditor::Spin)
            return FormatFloat(u",0.00;-,0.00", f.AsFloat());
        const int decimals = lines[std::size_t(line)].part == 0 ? Def(line).decimals : -1;
        if (decimals >= 0 && f.DataType() == TFieldType::Float)
            return QString::number(f.AsFloat(), 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
        return f.AsString();
    }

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
    std::map<QString, TLookupSource> lookups;
    QPointer<TMemTable> table;
    std::function<void(const QString &)> onValueChanged;
    std::function<void()> onRefreshed; // after RefreshAll has announced every value
    bool refreshing = false;           // inside RefreshAll
};

// The editors of the rows.
class TBidRowsDelegate : public QStyledItemDelegate
{
public:
    TBidRowsDelegate(TBidRowsGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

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
        editor->setGeometry(option.rect);
    }

private:
    TBidRowsGrid *m_grid;
};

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
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        if (!m_model->refreshing)
            resizeRowsToContents();
    });
    m_model->onRefreshed = [this] { resizeRowsToContents(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { resizeRowsToContents(); });
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(true);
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
    return r >= 0 ? m_model->states[std::size_t(r)].style : TRowStyle::ReadOnly;
}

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

void TBidRowsGrid::SetRowH(const QString &ARow)
{
    SetRowVisible(ARow, false);
    SetRowEditable(ARow, false);
}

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

TGoodsGrid::TGoodsGrid(QWidget *AParent) : QTableView(AParent)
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
        cols.push_back({field, caption, {}, field == QLatin1String("NumLot") || field.contains(QLatin1String("Price"))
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
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { FitColumns(); });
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
    QTableView::commitData(AEditor);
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
    QTableView::closeEditor(AEditor, AHint);
}

void TGoodsGrid::FitColumns()
{
    if (!m_model)
        return;
    auto *h = static_cast<TGridHeader *>(horizontalHeader());
    // Every column fits the grid's width: each as wide as its widest value and its title's
    // longest word; when that is too wide the texts of the name columns give way first (they
    // show whole in their hints), then every column down to its title.
    const QFontMetrics fm(font());
    std::vector<int> cols, widest;
    std::vector<bool> text;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        const QString field = m_model->FieldOfColumn(c);
        text.push_back(field == QLatin1String("NameGood") || field == QLatin1String("Description")
                       || field == QLatin1String("Destination"));
        int w = 0;
        for (int r = 0; r < m_model->rowCount(); ++r)
            w = std::max(w, fm.horizontalAdvance(m_model->index(r, c).data().toString()) + 12);
        cols.push_back(c);
        widest.push_back(w);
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

void TGoodsGrid::resizeEvent(QResizeEvent *AEvent)
{
    QTableView::resizeEvent(AEvent);
    FitColumns();
}

bool TGoodsGrid::viewportEvent(QEvent *AEvent)
{
    // The room itself changed (a frame the style sheet gave, a scroll bar): fit again.
    const bool done = QTableView::viewportEvent(AEvent);
    if (AEvent->type() == QEvent::Resize)
        FitColumns();
    return done;
}

// ---------------------------------------------------------------------------------------------
// Counter-bid list: own rows and the focused row in their colours

namespace {

class TAlterRowsDelegate : public QStyledItemDelegate
{
public:
    TAlterRowsDelegate(TMemTableModel *model, std::function<int()> own, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_own(std::move(own))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const TMemTable *t = m_model->Table();
        const int f = t ? t->FieldIndex(QStringLiteral("IdTrader")) : -1;
        const bool own = f >= 0 && index.row() < t->RecordCount() && !t->IsNullAt(index.row(), f)
                         && t->IntegerAt(index.row(), f) == m_own();
        const bool focused = opt.state & QStyle::State_Selected;
        QColor back, text;
        if (focused) {
            back = QColor(10, 36, 106);
            text = own ? QColor(255, 255, 128) : QColor(Qt::white);
        } else if (own) {
            back = QColor(238, 238, 238);
            text = QColor(46, 119, 28);
        }
        if (back.isValid()) {
            painter->fillRect(opt.rect, back);
            opt.backgroundBrush = back;
            opt.palette.setColor(QPalette::Text, text);
            opt.palette.setColor(QPalette::HighlightedText, text);
            opt.palette.setColor(QPalette::Highlight, back);
            opt.font.setBold(true);
        }
        if (const QWidget *w = opt.widget)
            w->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

private:
    TMemTableModel *m_model;
    std::function<int()> m_own;
};

TBidRowDef R(const char *name, const QString &caption, const char *field, TRowEditor editor = TRowEditor::None)
{
    TBidRowDef d;
    d.name = QString::fromLatin1(name);
    d.caption = caption;
    d.field = QString::fromLatin1(field);
    d.editor = editor;
    return d;
}

TBidRowDef R2(const char *name, const QString &caption, const char *field, TRowEditor editor, const QString &caption2,
              const char *field2, TRowEditor editor2, int decimals = -1)
{
    TBidRowDef d = R(name, caption, field, editor);
    d.caption2 = caption2;
    d.field2 = QString::fromLatin1(field2);
    d.editor2 = editor2;
    d.decimals = decimals;
    return d;
}

std::vector<TBidRowDef> DetailsRows()
{
    using E = TRowEditor;
    return {
        R("GridDemandInfoNumLot", QStringLiteral("Лот №"), "NumLot"),
        R("GridDemandInfoNameGood", QStringLiteral("Наименование"), "NameGood"),
        R("GridDemandInfoNameTNVED", QStringLiteral("Код ТНВЭД"), "CodeTNVED"),
        R("GridDemandInfoSort", QStringLiteral("Сорт"), "Sort"),
        R2("GridDemandInfoMultiEditorLotValue", QStringLiteral("Объём лота"), "LotValue", E::None, QStringLiteral("Ед. изм."), "EdIzm", E::None, 4),
        R("GridDemandInfoCodeClient", QStringLiteral("Клиент"), "IdClient", E::Lookup),
        R("GridDemandInfoBranch", QStringLiteral("Подразделение"), "BranchID", E::Lookup),
        R("GridDemandInfoStartPrice", QStringLiteral("Стартовая стоимость (с уч. НДС)"), "StartPrice"),
        R("GridDemandInfoCurPrice", QStringLiteral("Текущая стоимость (с уч. НДС)"), "CurPrice"),
        R("GridDemandInfoNameVal", QStringLiteral("Валюта"), "Valuta", E::Lookup),
        R("GridDemandInfoAct", QStringLiteral("Ставка НДС"), "Act", E::Lookup),
        R("GridDemandInfoSumAct", QStringLiteral("Сумма НДС"), "SumAct"),
        R("GridDemandInfoCost", QStringLiteral("Стоимость (с уч. НДС)"), "Cost", E::Spin),
        R("GridDemandInfoPriceOffer", QStringLiteral("Стоимость предложения (с уч. НДС)"), "PriceOffer", E::Spin),
        R("GridDemandInfoPriceStep", QStringLiteral("Шаг цены"), "PriceStep"),
        R("GridDemandInfoLocation", QStringLiteral("Местонахождение"), "Location", E::EditableList),
        R2("GridDemandInfoMultiEditorUslPost", QStringLiteral("Условия поставки (стд.)"), "IdUslPost", E::Lookup, QStringLiteral("Условия поставки"), "DeliveryCondition", E::Memo),
        R("GridDemandInfoUslOpl", QStringLiteral("Условия оплаты"), "UslOpl", E::Ellipsis),
        R("GridDemandInfoSrokPost", QStringLiteral("Срок поставки"), "DeliveryPeriod", E::Ellipsis),
        R("GridDemandInfoStandart", QStringLiteral("Качество товара"), "Standart"),
        R("GridDemandInfoAddInformation", QStringLiteral("Доп. информация"), "AddInformation"),
        R("GridDemandInfoFunds", QStringLiteral("Источник финансирования"), "Fund", E::Lookup),
        R("GridDemandInfoGoodAnalog", QStringLiteral("Заявки аналоги"), ""),
        R("GridDemandInfoDBPacket", QStringLiteral("Упаковка и маркировка"), "packet"),
        R("GridDemandInfoNameGoodSAler", QStringLiteral("Лидирующий товар"), "NameGoodSaler"),
    };
}

std::vector<TBidRowDef> AlterRows()
{
    using E = TRowEditor;
    return {
        R("GridDemandInfoAlterNumLot", QStringLiteral("Лот №"), "NumLot"),
        R("GridDemandInfoAlterNameGood", QStringLiteral("Наименование"), "NameGood"),
        R("GridDemandInfoAlterNameTNVED", QStringLiteral("Код ТНВЭД"), "CodeTNVED"),
        R("GridDemandInfoAlterSort", QStringLiteral("Сорт"), "Sort"),
        R2("GridDemandInfoAlterMultiEditorLotValue", QStringLiteral("Объём лота"), "LotValue", E::None, QStringLiteral("Ед. изм."), "EdIzm", E::None, 4),
        R("GridDemandInfoAlterStartPrice", QStringLiteral("Стартовая стоимость (с уч. НДС)"), "StartPrice"),
        R("GridDemandInfoAlterCurPrice", QStringLiteral("Текущая стоимость (с уч. НДС)"), "CurPrice"),
        R("GridDemandInfoAlterNameVal", QStringLiteral("Валюта"), "Valuta"),
        R("GridDemandInfoAlterAct", QStringLiteral("Ставка НДС"), "Act", E::Lookup),
        R("GridDemandInfoAlterSumAct", QStringLiteral("Сумма НДС"), "SumAct"),
        R("GridDemandInfoAlterCost", QStringLiteral("Стоимость (с уч. НДС)"), "Cost"),
        R("GridDemandInfoAlterLocation", QStringLiteral("Местонахождение"), "Location"),
        R2("GridDemandInfoAlterMultiEditorUslPost", QStringLiteral("Условия поставки (стд.)"), "IdUslPost", E::None, QStringLiteral("Условия поставки"), "DeliveryCondition", E::None),
        R("GridDemandInfoAlterUslOpl", QStringLiteral("Условия оплаты"), "UslOpl"),
        R("GridDemandInfoAlterSrokPost", QStringLiteral("Срок поставки"), "DeliveryPeriod"),
        R("GridDemandInfoAlterStandart", QStringLiteral("Качество товара"), "Standart"),
        R("GridDemandInfoAlterAddInformation", QStringLiteral("Доп. информация"), "AddInformation"),
        R("GridDemandInfoAlterDBPacket", QStringLiteral("Упаковка и маркировка"), "packet"),
    };
}

QLabel *HeaderLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

TDemandInfoPanel::TDemandInfoPanel(QWidget *AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("pMain1ClientInfo"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    SplitterInfo = new QSplitter(Qt::Vertical, this);
    SplitterInfo->setObjectName(QStringLiteral("SplitterInfo"));
    SplitterInfo->setChildrenCollapsible(false);
    root->addWidget(SplitterInfo);

    const QString headerSheet = QStringLiteral(
        "QFrame#%1 { background: grey; } QLabel { color: white; font-weight: bold; font-size: 10pt; }");

    // ---- counter-bid queue
    pInfoAlterDemands = new QFrame(SplitterInfo);
    pInfoAlterDemands->setObjectName(QStringLiteral("pInfoAlterDemands"));
    auto *alter = new QVBoxLayout(pInfoAlterDemands);
    alter->setContentsMargins(0, 0, 0, 0);
    alter->setSpacing(0);
    auto *alterTop = new QFrame(pInfoAlterDemands);
    alterTop->setObjectName(QStringLiteral("pInfoAlterTop"));
    alterTop->setStyleSheet(headerSheet.arg(QStringLiteral("pInfoAlterTop")));
    auto *at = new QHBoxLayout(alterTop);
    at->setContentsMargins(4, 2, 4, 2);
    at->addWidget(HeaderLabel(QStringLiteral("   Встречные заявки"), alterTop), 1);
    btnCloseInfo1 = MakePanelButton(alterTop, "btnCloseInfo1", QStringLiteral(">"));
    at->addWidget(btnCloseInfo1);
    alter->addWidget(alterTop);
    GridAlterDemandsDBTableView = new QTableView(pInfoAlterDemands);
    GridAlterDemandsDBTableView->setObjectName(QStringLiteral("GridAlterDemandsDBTableView"));
    GridAlterDemandsDBTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAlterDemandsDBTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    GridAlterDemandsDBTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridAlterDemandsDBTableView->verticalHeader()->hide();
    GridAlterDemandsDBTableView->setWordWrap(false);
    GridAlterDemandsDBTableView->setHorizontalHeader(new TGridHeader(GridAlterDemandsDBTableView));
    alter->addWidget(GridAlterDemandsDBTableView, 1);

    // ---- details and goods
    auto *lower = new QWidget(SplitterInfo);
    auto *low = new QVBoxLayout(lower);
    low->setContentsMargins(0, 0, 0, 0);
    low->setSpacing(0);
    pInfoClient = new QFrame(lower);
    pInfoClient->setObjectName(QStringLiteral("pInfoClient"));
    auto *client = new QVBoxLayout(pInfoClient);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    auto *top = new QFrame(pInfoClient);
    top->setObjectName(QStringLiteral("pInfoTopFrame"));
    top->setStyleSheet(headerSheet.arg(QStringLiteral("pInfoTopFrame")));
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(4, 2, 4, 2);
    pInfoTop = HeaderLabel(QString(), top);
    pInfoTop->setObjectName(QStringLiteral("pInfoTop"));
    lblNameInfo = HeaderLabel(QString(), top);
    lblNameInfo->setObjectName(QStringLiteral("lblNameInfo"));
    btnCloseInfo2 = MakePanelButton(top, "btnCloseInfo2", QStringLiteral(">"));
    tl->addWidget(pInfoTop);
    tl->addStretch(1);
    tl->addWidget(lblNameInfo);
    tl->addWidget(btnCloseInfo2);
    client->addWidget(top);

    SplitterDemandAlter = new QSplitter(Qt::Horizontal, pInfoClient);
    SplitterDemandAlter->setObjectName(QStringLiteral("SplitterDemandAlter"));
    pnlOther = new QFrame(SplitterDemandAlter);
    pnlOther->setObjectName(QStringLiteral("pnlOther"));
    auto *other = new QVBoxLayout(pnlOther);
    other->setContentsMargins(0, 0, 0, 0);
    GridDemandInfoAlter = new TBidRowsGrid(pnlOther, AlterRows());
    GridDemandInfoAlter->setObjectName(QStringLiteral("GridDemandInfoAlter"));
    GridDemandInfoAlter->setEditTriggers(QAbstractItemView::NoEditTriggers);
    other->addWidget(GridDemandInfoAlter);
    GridDemandInfo = new TBidRowsGrid(SplitterDemandAlter, DetailsRows());
    GridDemandInfo->setObjectName(QStringLiteral("GridDemandInfo"));
    SplitterDemandAlter->setCollapsible(0, true);
    SplitterDemandAlter->setCollapsible(1, false);
    SplitterDemandAlter->setStretchFactor(0, 1);
    SplitterDemandAlter->setStretchFactor(1, 1);
    client->addWidget(SplitterDemandAlter, 1);
    btnEditDemandInfo = new QPushButton(QString(), pInfoClient);
    btnEditDemandInfo->setObjectName(QStringLiteral("btnEditDemandInfo"));
    btnEditDemandInfo->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(249,216,115); color: black; font-weight: bold; font-size: 10pt;"
        " border: none; padding: 6px; } QPushButton:disabled { color: grey; }"));
    client->addWidget(btnEditDemandInfo);
    low->addWidget(pInfoClient, 1);

    pClientInfoBottom = new QFrame(lower);
    pClientInfoBottom->setObjectName(QStringLiteral("pClientInfoBottom"));
    auto *bottom = new QVBoxLayout(pClientInfoBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    GridCombinedDemandsDBTableView1 = new TGoodsGrid(pClientInfoBottom);
    GridCombinedDemandsDBTableView1->setObjectName(QStringLiteral("GridCombinedDemandsDBTableView1"));
    bottom->addWidget(GridCombinedDemandsDBTableView1);
    low->addWidget(pClientInfoBottom);

    SplitterInfo->setStretchFactor(0, 1);
    SplitterInfo->setStretchFactor(1, 3);
    pInfoAlterDemands->hide();
    SetAlterDetailsShown(false);
}

void TDemandInfoPanel::SetAlterDetailsShown(bool AShown)
{
    pnlOther->setVisible(AShown);
    SplitterDemandAlter->handle(1)->setVisible(AShown);
    if (AShown) {
        // The counter-bid beside the own bid, half and half (35 % of the view each, the panel
        // having 70 %); the queue as low as its least height. Proportions, since the panel may
        // not be laid out yet.
        SplitterDemandAlter->setSizes({1000, 1000});
        SplitterInfo->setSizes({1, 100000});
    }
}

bool TDemandInfoPanel::AlterDetailsShown() const
{
    return pnlOther->isVisibleTo(const_cast<TDemandInfoPanel *>(this));
}

void TDemandInfoPanel::Bind(const TSources &ASources)
{
    m_sources = ASources;
    GridDemandInfo->SetTable(ASources.demandInfo);
    GridDemandInfoAlter->SetTable(ASources.alterDemands);
    const TReferenceData *ref = ASources.references;
    if (ref) {
        GridDemandInfo->SetLookup(QStringLiteral("IdClient"), {ref->TraderClients, QStringLiteral("CodeClient"), QStringLiteral("NameClient"), {}});
        // Only the branches of the bid's client, compared as values (never as a filter text).
        TMemTable *details = ASources.demandInfo;
        GridDemandInfo->SetLookup(QStringLiteral("BranchID"),
                                  {ref->ClientBranches, QStringLiteral("BranchID"), QStringLiteral("BranchName"),
                                   [details](const TMemTable &t, int p) {
                                       const int f = t.FieldIndex(QStringLiteral("CodeClient"));
                                       return details && details->Active() && !details->IsEmpty() && f >= 0
                                              && t.StringAt(p, f) == details->FieldByName(QStringLiteral("IdClient")).AsString();
                                   }});
        GridDemandInfo->SetLookup(QStringLiteral("Act"), {ref->Act, QStringLiteral("ID"), QStringLiteral("StrValue"), {}});
        GridDemandInfoAlter->SetLookup(QStringLiteral("Act"), {ref->Act, QStringLiteral("ID"), QStringLiteral("StrValue"), {}});
        GridDemandInfo->SetLookup(QStringLiteral("Fund"), {ref->Funds, QStringLiteral("IdF"), QStringLiteral("NameF"), {}});
        GridDemandInfo->SetLookup(QStringLiteral("Location"), {ref->Location, QStringLiteral("Name"), QStringLiteral("Name"), {}});
    }
    GridDemandInfo->SetLookup(QStringLiteral("Valuta"), {ASources.currency, QStringLiteral("Value"), QStringLiteral("Value"), {}});
    GridDemandInfo->SetLookup(QStringLiteral("IdUslPost"), {ASources.uslPostLink, QStringLiteral("IdUslPost"), QStringLiteral("IdEng"), {}});

    GridCombinedDemandsDBTableView1->SetTable(
        ASources.goods, {{QStringLiteral("NumLot"), QStringLiteral("№")},
                         {QStringLiteral("NameGood"), QStringLiteral("Наименование")},
                         {QStringLiteral("Description"), QStringLiteral("Характеристика товара")},
                         {QStringLiteral("Sort"), QStringLiteral("Сорт")},
                         {QStringLiteral("LotValue"), QStringLiteral("Количество")},
                         {QStringLiteral("LotValueAlter"), QStringLiteral("Количество встречной заявки")},
                         {QStringLiteral("StartPrice1"), QStringLiteral("Цена начала торгов")},
                         {QStringLiteral("CurPrice"), QStringLiteral("Текущая цена (без НДС)")},
                         {QStringLiteral("PriceOffer"), QStringLiteral("Цена предложения (без НДС)")},
                         {QStringLiteral("CurPriceAlter"), QStringLiteral("Встречная цена (без НДС)")},
                         {QStringLiteral("SumAct"), QStringLiteral("Сумма НДС")},
                         {QStringLiteral("CostWithAct"), QStringLiteral("Стоимость (с учётом НДС)")},
                         {QStringLiteral("Destination"), QStringLiteral("Место назначения")}});
    for (const char *f : {"LotValueAlter", "CurPriceAlter", "Destination"})
        GridCombinedDemandsDBTableView1->SetColumnVisible(QString::fromLatin1(f), false);

    // The queue's columns; the VAT rate by its text.
    delete m_alterCursor;
    m_alterModel = new TMemTableModel(ASources.alterDemands, this);
    const TMemTable *act = ref ? ref->Act : nullptr;
    const auto vatText = [act](const TMemTable &t, int pos, int field) {
        const QString id = t.StringAt(pos, field);
        if (act && act->FieldIndex(QStringLiteral("ID")) >= 0 && act->FieldIndex(QStringLiteral("StrValue")) >= 0)
            for (int p = 0; p < act->RecordCount(); ++p)
                if (act->StringAt(p, act->FieldIndex(QStringLiteral("ID"))) == id)
                    return act->StringAt(p, act->FieldIndex(QStringLiteral("StrValue")));
        return QString();
    };
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    m_alterModel->SetColumns({{QStringLiteral("NumLot1"), QStringLiteral("№"), {}, right},
                              {QStringLiteral("NameGood"), QStringLiteral("Наименование товара"), {}, {}, true},
                              {QStringLiteral("LotValue"), QStringLiteral("Объём"), {}, right},
                              {QStringLiteral("Act"), QStringLiteral("Ставка НДС"), vatText, {}},
                              {QStringLiteral("sum_without_NDS"), QStringLiteral("Цена (без НДС)"), {}, right},
                              {QStringLiteral("Cost"), QStringLiteral("Стоимость (с учётом НДС)"), {}, right},
                              {QStringLiteral("Valuta"), QStringLiteral("Валюта"), {}, {}},
                              {QStringLiteral("status"), QStringLiteral("Статус"), {}, {}}});
    GridAlterDemandsDBTableView->setModel(m_alterModel);
    m_alterCursor = new TTableCursorLink(GridAlterDemandsDBTableView, m_alterModel);
    const int own = ASources.ownTrader;
    GridAlterDemandsDBTableView->setItemDelegate(
        new TAlterRowsDelegate(m_alterModel, [own] { return own; }, GridAlterDemandsDBTableView));
    auto *h = static_cast<TGridHeader *>(GridAlterDemandsDBTableView->horizontalHeader());
    h->SetWrappedSections({0, 1, 2, 3, 4, 5, 6, 7});
    // The name takes what the others leave.
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setStretchLastSection(false);
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    // The other columns as wide as their titles' longest word and their widest value.
    const auto fit = [this, view = GridAlterDemandsDBTableView, model = m_alterModel, h] {
        const QFontMetrics fm(view->font());
        QFont bold = view->font();
        bold.setBold(true);
        const QFontMetrics fb(bold);
        for (int c = 0; c < model->columnCount(); ++c) {
            if (c == 1)
                continue;
            int w = h->MinimumSectionWidth(c) + 10;
            for (int r = 0; r < model->rowCount(); ++r)
                w = std::max(w, fb.horizontalAdvance(model->index(r, c).data().toString()) + 12);
            h->resizeSection(c, w);
        }
        h->FitHeight();
        // The queue shows three counter-bids under its titles, however they wrap; the bid's
        // details take the rest.
        pInfoAlterDemands->setMinimumHeight(pInfoAlterDemands->layout()->itemAt(0)->sizeHint().height() + h->height()
                                            + 3 * view->verticalHeader()->defaultSectionSize() + 2 * view->frameWidth());
    };
    connect(m_alterModel, &QAbstractItemModel::modelReset, GridAlterDemandsDBTableView, fit);
    connect(m_alterModel, &QAbstractItemModel::dataChanged, GridAlterDemandsDBTableView, fit);
    fit();
    GridAlterDemandsDBTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString TDemandInfoPanel::VatTextForAct(int AActId) const
{
    const TMemTable *act = m_sources.references ? m_sources.references->Act : nullptr;
    if (!act || !act->Active())
        return {};
    const int fId = act->FieldIndex(QStringLiteral("ID"));
    const int fValue = act->FieldIndex(QStringLiteral("Value"));
    if (fId < 0 || fValue < 0)
        return {};
    // No guess: a rate the list does not hold gives no text, never another row's rate.
    const int at = act->Find(QStringLiteral("ID"), {AActId});
    if (at < 0 || act->IsNullAt(at, fValue))
        return {};
    if (act->FloatAt(at, fValue) < 0)
        return QStringLiteral("Без НДС");
    return act->StringAt(at, fValue);
}

void TDemandInfoPanel::HighlightCounterBidDifferences()
{
    TBidRowsGrid *g = GridDemandInfoAlter;
    const QStringList rows{QStringLiteral("GridDemandInfoAlterMultiEditorLotValue"), QStringLiteral("GridDemandInfoAlterCurPrice"),
                           QStringLiteral("GridDemandInfoAlterCost"),  QStringLiteral("GridDemandInfoAlterUslOpl"),
                           QStringLiteral("GridDemandInfoAlterMultiEditorUslPost"), QStringLiteral("GridDemandInfoAlterSrokPost"),
                           QStringLiteral("GridDemandInfoAlterNameVal"), QStringLiteral("GridDemandInfoAlterLocation"),
                           QStringLiteral("GridDemandInfoAlterAct"),  QStringLiteral("GridDemandInfoAlterNameGood"),
                           QStringLiteral("GridDemandInfoAlterNameTNVED"), QStringLiteral("GridDemandInfoAlterStandart"),
                           QStringLiteral("GridDemandInfoAlterDBPacket"), QStringLiteral("GridDemandInfoAlterAddInformation"),
                           QStringLiteral("GridDemandInfoAlterSort")};
    for (const QString &r : rows)
        g->SetRowStyle(r, TRowStyle::ReadOnly);
    const TMemTable *a = m_sources.alterDemands;
    const TMemTable *d = m_sources.demandInfo;
    if (!a || !d || !a->Active() || a->IsEmpty() || !d->Active() || d->IsEmpty())
        return;
    const auto num = [](const TMemTable *t, const char *f) { return t->FieldByName(QString::fromLatin1(f)).AsFloat(); };
    const auto str = [](const TMemTable *t, const char *f) { return t->FieldByName(QString::fromLatin1(f)).AsString(); };
    const auto numDiff = [&](const char *f) { return num(d, f) != num(a, f); };
    const auto strDiff = [&](const char *f) { return str(d, f) != str(a, f); };
    const auto mark = [&](const char *row, bool differs) {
        if (differs)
            g->SetRowStyle(QStringLiteral("GridDemandInfoAlter") + QString::fromLatin1(row), TRowStyle::Corrected);
    };
    mark("MultiEditorLotValue", numDiff("LotValue") || strDiff("EdIzm"));
    mark("Cost", numDiff("Cost"));
    mark("CurPrice", numDiff("CurPrice"));
    mark("NameVal", strDiff("Valuta"));
    mark("UslOpl", strDiff("UslOpl"));
    mark("MultiEditorUslPost", strDiff("IdUslPost") || strDiff("DeliveryCondition"));
    mark("SrokPost", strDiff("DeliveryPeriod"));
    mark("Location", strDiff("Location"));
    mark("Act", strDiff("ActValue"));
    mark("NameGood", strDiff("NameGood"));
    mark("NameTNVED", strDiff("CodeTNVED"));
    mark("Standart", strDiff("Standart"));
    mark("DBPacket", strDiff("packet"));
    mark("AddInformation", strDiff("AddInformation"));
    mark("Sort", strDiff("Sort"));
}
