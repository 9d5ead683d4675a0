#include "bids/view/DemandsThirdPeriodFrame.h"

#include "bids/dialogs/GoodsAnalogForm.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/FittingGrid.h"
#include "bids/view/TypedNumber.h"
#include "shell/ClientGlobals.h"
#include "shell/ErrorForm.h"
#include "shell/ViewStyle.h"
#include "shell/ZemoServerClasses.h"
#include "shell/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <numeric>

namespace {

const QColor kCorrected(255, 202, 176);

QFrame *GroupBox(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

QLabel *Caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A value of a read-only row: plain text, wrapped, selectable.
QLabel *ValueLabel(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name + QStringLiteral("Value"));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(40);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

// The price spin: its buttons and Up/Down step the lot's prices through the view, never the
// value itself; the wheel does nothing.
class TPriceSpin : public TTypedNumberSpin
{
public:
    TPriceSpin(std::function<void(int)> AStep, QWidget *parent)
        : TTypedNumberSpin(QStringLiteral("Стоимость (с уч. НДС)"), parent), m_step(std::move(AStep))
    {
    }
    void stepBy(int steps) override
    {
        if (steps != 0 && m_step)
            Guarded([&] { m_step(steps > 0 ? 1 : -1); }, this);
    }

protected:
    StepEnabled stepEnabled() const override { return isEnabled() ? StepUpEnabled | StepDownEnabled : StepNone; }
    void wheelEvent(QWheelEvent *e) override { e->ignore(); }

private:
    std::function<void(int)> m_step;
};

// The look of the list's rows (own, corrected, focused) and the status marks.
class TThirdRowDelegate : public QStyledItemDelegate
{
public:
    TThirdRowDelegate(TMemTableModel *AModel, std::function<int()> AOwnTrader, QObject *parent)
        : QStyledItemDelegate(parent), m_model(AModel), m_ownTrader(std::move(AOwnTrader))
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const bool focused = opt.state & QStyle::State_Selected;
        const TMemTable *t = m_model->Table();
        const auto intAt = [t, &index](const char *name) -> std::optional<int> {
            const int f = t ? t->FieldIndex(QString::fromLatin1(name)) : -1;
            if (f < 0 || index.row() >= t->RecordCount() || t->IsNullAt(index.row(), f))
                return std::nullopt;
            return t->IntegerAt(index.row(), f);
        };
        if (const auto look = DemandRowLook(intAt("IdTrader"), intAt("PrCorrect"), m_ownTrader(), focused)) {
            painter->fillRect(opt.rect, look->background);
            opt.backgroundBrush = look->background;
            opt.palette.setColor(QPalette::Text, look->text);
            opt.palette.setColor(QPalette::HighlightedText, look->text);
            opt.palette.setColor(QPalette::Highlight, look->background);
            opt.font.setBold(look->bold);
        }
        if (index.column() == m_model->ColumnOfField(QStringLiteral("IdImage"))) {
            opt.text.clear();
            QStyledItemDelegate::paint(painter, opt, QModelIndex());
            if (const auto image = intAt("IdImage")) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setBrush(QColor::fromHsv((*image * 36) % 360, 160, 190));
                painter->setPen(Qt::NoPen);
                const QPoint c = opt.rect.center();
                painter->drawEllipse(QRect(c.x() - 5, c.y() - 5, 11, 11));
                painter->restore();
            }
            return;
        }
        const QWidget *w = opt.widget;
        if (QStyle *style = w ? w->style() : nullptr)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

private:
    TMemTableModel *m_model;
    std::function<int()> m_ownTrader;
};

// Keeps the captions of a half of the bid's details on one line while the half has room for
// them and a value column of at least 260 px; a narrower half wraps them. One-line captions keep
// the rows low, so more of the details are in sight.
class TCaptionColumnFit : public QObject
{
public:
    TCaptionColumnFit(QScrollArea *AArea, QGridLayout *AGrid) : QObject(AArea), m_area(AArea), m_grid(AGrid)
    {
        AArea->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Resize)
            Fit();
        return false;
    }

private:
    void Fit()
    {
        constexpr int kValueRoom = 260;
        int widest = 0;
        for (int r = 0; r < m_grid->rowCount(); ++r)
            if (QLayoutItem *item = m_grid->itemAtPosition(r, 0))
                if (auto *caption = qobject_cast<QLabel *>(item->widget()))
                    widest = std::max(widest, caption->fontMetrics().horizontalAdvance(caption->text()) + 2);
        const QMargins m = m_grid->contentsMargins();
        const int room = m_area->viewport()->width() - m.left() - m.right() - m_grid->horizontalSpacing() - kValueRoom;
        const int width = std::clamp(room, 0, widest);
        if (width != m_grid->columnMinimumWidth(0))
            m_grid->setColumnMinimumWidth(0, width);
    }

    QScrollArea *m_area;
    QGridLayout *m_grid;
};

// A grid that shows an empty text while it has no rows. Its columns fill its width: each at
// least as wide as its title's longest word and its widest value (up to a limit), the stretch
// column takes what is left. When that does not fit, the text columns give up width down to
// their titles' longest words (their values end in "…"), the amounts down to their widest values
// and titles, and then, where the grid has an order
// for it, the columns of least use are set aside until the rest fit whole. Only what still
// does not fit scrolls sideways.
class TEmptyTextGrid : public TFittingGrid
{
public:
    TEmptyTextGrid(const QString &AEmptyText, QWidget *parent) : TFittingGrid(AEmptyText, parent) {}

    void SetStretchColumn(int AColumn)
    {
        m_stretch = AColumn;
        if (model() && !m_fitConnected) {
            connect(model(), &QAbstractItemModel::modelReset, this, [this] { FitColumns(); });
            m_fitConnected = true;
        }
        FitColumns();
    }
    // Columns whose texts may give up width (whole in the cell's hint), and the order in which
    // columns are set aside on a narrow grid (none: they stay).
    void SetYielding(QSet<int> ATexts, std::vector<int> ASetAsideOrder = {})
    {
        m_texts = std::move(ATexts);
        m_setAsideOrder = std::move(ASetAsideOrder);
        FitColumns();
    }
    // The grid is at least as tall as its titles and this many rows.
    void SetRowsInSight(int ARows)
    {
        m_rowsInSight = ARows;
        FitColumns();
    }
    // The least width that shows every column whole (as of the last fit).
    int LeastWidth() const { return m_leastWidth; }
    // The width that shows the status and the lot whole, with AName the name too.
    int CompactWidth(bool AName) const
    {
        return m_floors.value(0) + m_floors.value(2) + (AName ? m_floors.value(m_stretch) : 0) + 2 * frameWidth()
               + verticalScrollBar()->sizeHint().width();
    }
    void FitColumns() override
    {
        auto *h = dynamic_cast<TGridHeader *>(horizontalHeader());
        if (!h || !model() || m_stretch < 0)
            return;
        RestoreSetAside();
        const QFontMetrics fm(font());
        const int avail = viewport()->width();
        // Per column what its cells ask: a delegate's button, and the widest value (capped).
        std::vector<int> cols, hints, values;
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (c == m_stretch || isColumnHidden(c))
                continue;
            int hint = 0;
            if (auto *d = itemDelegateForColumn(c))
                hint = d->sizeHint(viewOptions(), model()->index(0, c)).width();
            int text = -1;
            for (int r = 0; r < std::min(model()->rowCount(), 50); ++r)
                text = std::max(text, fm.horizontalAdvance(model()->index(r, c).data().toString()));
            cols.push_back(c);
            hints.push_back(hint);
            values.push_back(text);
        }
        // A column's width with room to spare: its title's longest word (with margins), its
        // button, its widest value up to 120.
        const auto naturalOf = [&](std::size_t i, int title) {
            return std::max({title + 12, hints[i], values[i] < 0 ? 0 : std::min(120, values[i] + 12)});
        };
        // The least width: the title's longest word, and for an amount its widest value with
        // the cell's margins (a delegate's button as it asks). A text gives up width down to its
        // title's longest word; an amount stays whole.
        const auto floorOf = [&](std::size_t i, int title) {
            const int least = std::max({title, hints[i], values[i] < 0 ? 0 : values[i] + 8});
            return std::max(h->minimumSectionSize(), m_texts.contains(cols[i]) ? title : std::min(naturalOf(i, title), least));
        };
        const auto leastFor = [&](const QFont &ATitleFont) {
            int least = h->MinimumSectionWidth(m_stretch, ATitleFont) + 2 * frameWidth();
            for (std::size_t i = 0; i < cols.size(); ++i)
                least += floorOf(i, h->MinimumSectionWidth(cols[i], ATitleFont));
            return least;
        };
        // The width asked of the panel is the one with titles in the grid's own font; where the
        // panel can't give it, the titles of a grid that sets no columns aside take a smaller
        // one.
        m_leastWidth = leastFor(font());
        if (m_setAsideOrder.empty())
            h->FitTitleFont(font(), avail + 2 * frameWidth(), leastFor);
        std::vector<int> natural, floor;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const int title = h->MinimumSectionWidth(cols[i]);
            natural.push_back(naturalOf(i, title));
            floor.push_back(floorOf(i, title));
        }
        const int stretchFloor = h->MinimumSectionWidth(m_stretch);
        const int stretchWant = h->MinimumSectionWidth(m_stretch) + 12;
        m_floors.clear();
        for (std::size_t i = 0; i < cols.size(); ++i)
            m_floors.insert(cols[i], floor[i]);
        m_floors.insert(m_stretch, stretchFloor);
        const auto total = [](const std::vector<int> &w) { return std::accumulate(w.begin(), w.end(), 0); };
        std::vector<int> width = natural;
        for (;;) {
            width = natural;
            int over = total(width) + stretchWant - avail;
            // The texts give way first, then the amounts down to their values.
            for (const bool texts : {true, false})
                for (std::size_t i = 0; i < cols.size() && over > 0; ++i) {
                    if (m_texts.contains(cols[i]) != texts)
                        continue;
                    const int give = std::min(width[i] - floor[i], over);
                    width[i] -= give;
                    over -= give;
                }
            if (over <= stretchWant - stretchFloor)
                break;
            const auto next = std::find_if(m_setAsideOrder.begin(), m_setAsideOrder.end(),
                                           [&](int c) { return std::find(cols.begin(), cols.end(), c) != cols.end(); });
            if (next == m_setAsideOrder.end())
                break;
            const std::size_t i = std::size_t(std::find(cols.begin(), cols.end(), *next) - cols.begin());
            SetAside(*next);
            cols.erase(cols.begin() + std::ptrdiff_t(i));
            natural.erase(natural.begin() + std::ptrdiff_t(i));
            floor.erase(floor.begin() + std::ptrdiff_t(i));
        }
        const int rest = avail - total(width);
        if (rest < stretchFloor && !m_setAsideOrder.empty() && !cols.empty()) {
            // Too narrow even for the stretch column's title: it is set aside too, the last
            // column taking what is left.
            SetAside(m_stretch);
            width.back() += std::max(0, rest);
        } else {
            h->resizeSection(m_stretch, std::max(stretchFloor, rest));
        }
        for (std::size_t i = 0; i < cols.size(); ++i)
            h->resizeSection(cols[i], width[i]);
        h->FitHeight();
        if (m_rowsInSight > 0)
            setMinimumHeight(h->height() + m_rowsInSight * verticalHeader()->defaultSectionSize() + 2 * frameWidth()
                             + (total(width) + stretchFloor > avail ? horizontalScrollBar()->sizeHint().height() : 0));
    }

protected:
    QStyleOptionViewItem viewOptions() const
    {
        QStyleOptionViewItem o;
        initViewItemOption(&o);
        return o;
    }

private:
    int m_stretch = -1;
    bool m_fitConnected = false;
    QSet<int> m_texts;
    std::vector<int> m_setAsideOrder;
    QHash<int, int> m_floors;
    int m_leastWidth = 0;
    int m_rowsInSight = 0;
};

// The goods of the lot: "Количество" and "Текущая цена" take typed numbers for an own bid.
class TGoodsModel : public TMemTableModel
{
public:
    using TMemTableModel::TMemTableModel;
    bool editable = false;
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = TMemTableModel::flags(index);
        const QString field = index.isValid() ? Columns().at(std::size_t(index.column())).fieldName : QString();
        if (editable && (field == QLatin1String("LotValue") || field == QLatin1String("CurPrice")))
            f |= Qt::ItemIsEditable;
        return f;
    }
};

class TGoodsDelegate : public QStyledItemDelegate
{
public:
    TGoodsDelegate(TMemTableModel *AModel, QWidget *AView) : QStyledItemDelegate(AView), m_model(AModel), m_view(AView) {}

    // A good's volume goes from 0 up to its own as delivered; a price from 0. What is typed stays
    // as typed; a text the cell can't take is refused with the reason (below), never cut to fit.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const QString field = m_model->Columns().at(std::size_t(index.column())).fieldName;
        const bool volume = field == QLatin1String("LotValue");
        auto *spin = new TTypedNumberSpin(m_model->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString(), parent);
        spin->setDecimals(4);
        double maximum = kMaxLotCost;
        const TMemTable *t = m_model->Table();
        const int fBase = t->FieldIndex(QStringLiteral("LotValueBase"));
        if (volume && fBase >= 0 && !t->IsNullAt(index.row(), fBase))
            maximum = t->FloatAt(index.row(), fBase);
        spin->setRange(0, maximum);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->OnRefused = [this](const QString &AProblem) { Tell(AProblem); };
        return spin;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const TMemTable *t = m_model->Table();
        const int f = t->FieldIndex(m_model->Columns().at(std::size_t(index.column())).fieldName);
        static_cast<QDoubleSpinBox *>(editor)->setValue(f >= 0 && !t->IsNullAt(index.row(), f) ? t->FloatAt(index.row(), f) : 0);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // Another cell chosen ends the edit without asking the editor: a text it can't take is
        // told and not written.
        if (const QString problem = static_cast<TTypedNumberSpin *>(editor)->Problem(); !problem.isEmpty()) {
            Tell(problem);
            return;
        }
        // The good's own change event recalculates the lot (the data module's).
        Guarded(
            [&] {
                TMemTable *t = m_model->Table();
                t->SetRecNo(index.row() + 1);
                t->Edit();
                t->FieldByName(m_model->Columns().at(std::size_t(index.column())).fieldName)
                    .SetAsFloat(static_cast<QDoubleSpinBox *>(editor)->value());
                t->Post();
            },
            m_view);
    }

protected:
    // Enter, Tab or leaving the cell with a text it can't take: told, and the editor stays.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *spin = dynamic_cast<TTypedNumberSpin *>(object);
        if (spin && (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusOut)) {
            bool ending = false;
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                ending = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
            } else {
                ending = true;
            }
            if (ending && (m_telling || !spin->Problem().isEmpty())) {
                const auto reason = event->type() == QEvent::FocusOut ? static_cast<QFocusEvent *>(event)->reason()
                                                                       : Qt::OtherFocusReason;
                if (!m_telling && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                    Tell(spin->Problem());
                    spin->setFocus(Qt::OtherFocusReason);
                }
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    void Tell(const QString &AProblem) const
    {
        if (m_telling)
            return;
        m_telling = true;
        ShowError(AProblem, QStringLiteral("Ошибка"), m_view);
        m_telling = false;
    }
    TMemTableModel *m_model;
    QWidget *m_view;
    mutable bool m_telling = false;
};

QTableView *MakeGrid(QWidget *parent, const char *name, const QString &emptyText)
{
    auto *g = new TEmptyTextGrid(emptyText, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    g->setTextElideMode(Qt::ElideRight);
    g->verticalHeader()->hide();
    g->setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(212,212,212); background: rgb(212,212,212);"
                                    " alternate-background-color: silver; color: rgb(54,54,54); }"));
    auto *h = new TGridHeader(g);
    g->setHorizontalHeader(h);
    h->setSectionsMovable(false);
    return g;
}

QString TableText(const TMemTable &t, const QString &field)
{
    if (!t.Active() || t.IsEmpty())
        return QString();
    const int f = t.FieldIndex(field);
    if (f < 0)
        return QString();
    const int pos = t.RecNo() - 1;
    return pos >= 0 ? DefaultCellText(t, pos, f) : QString();
}

// The text of `displayField` in the row of `table` whose `keyField` holds `key`; empty when none.
QString LookupText(const TMemTable *table, const QString &keyField, const QVariant &key, const QString &displayField)
{
    if (!table || !table->Active() || !key.isValid() || table->FieldIndex(displayField) < 0)
        return QString();
    const int at = table->Find(keyField, {key});
    return at >= 0 ? table->StringAt(at, table->FieldIndex(displayField)) : QString();
}

} // namespace

// One row of the own-bid grid: its caption, the value shown while it is read-only, the editor
// shown while it may be changed, and the ellipsis button of the rows that have one.
struct TDemandsThirdPeriodFrame::TRow
{
    QString name;
    QString field;
    QLabel *caption = nullptr;
    QLabel *value = nullptr;
    QWidget *editor = nullptr;
    QToolButton *button = nullptr;
    std::function<QString(const TMemTable &)> text; // the shown text; the field's own when empty
    bool visible = true;
    bool editable = false;
};

TDemandsThirdPeriodFrame::TDemandsThirdPeriodFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DemandsThirdPeriodFrame"));
    buildInterface();
    cbbOrderThird->setCurrentIndex(0);
}

TDemandsThirdPeriodFrame::~TDemandsThirdPeriodFrame()
{
    // The data module goes first: its workers stop before the grids it feeds.
    delete FDemandsThirdPeriodDataModule;
    FDemandsThirdPeriodDataModule = nullptr;
}

QObject *TDemandsThirdPeriodFrame::Owner() const
{
    return m_ownerWindow ? m_ownerWindow.data() : static_cast<QObject *>(window());
}

void TDemandsThirdPeriodFrame::buildInterface()
{
    setAutoFillBackground(true);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    // ---- top bar
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    QFrame *gbNavigationThird = GroupBox(this, "gbNavigationThird");
    auto *nav = new QHBoxLayout(gbNavigationThird);
    nav->addWidget(Caption(QStringLiteral("Заявки"), gbNavigationThird));
    btnPreviousLotThird = MakePanelButton(gbNavigationThird, "btnPreviousLotThird", QStringLiteral("<<"));
    pCurDemandsThird = Caption(QStringLiteral("0-100"), gbNavigationThird);
    pCurDemandsThird->setObjectName(QStringLiteral("pCurDemandsThird"));
    pCurDemandsThird->setAlignment(Qt::AlignCenter);
    pCurDemandsThird->setMinimumWidth(pCurDemandsThird->fontMetrics().horizontalAdvance(QStringLiteral("00000-00000")) + 8);
    btnNextLotThird = MakePanelButton(gbNavigationThird, "btnNextLotThird", QStringLiteral(">>"));
    btnPreviousLotThird->setEnabled(false);
    btnNextLotThird->setEnabled(false);
    nav->addWidget(btnPreviousLotThird);
    nav->addWidget(pCurDemandsThird);
    nav->addWidget(btnNextLotThird);
    row->addWidget(gbNavigationThird);

    QFrame *gbDemandsCountThird = GroupBox(this, "gbDemandsCountThird");
    auto *cnt = new QHBoxLayout(gbDemandsCountThird);
    cnt->addWidget(Caption(QStringLiteral("Всего заявок"), gbDemandsCountThird));
    pCoundDemandsThird = Caption(QStringLiteral("0"), gbDemandsCountThird);
    pCoundDemandsThird->setObjectName(QStringLiteral("pCoundDemandsThird"));
    pCoundDemandsThird->setMinimumWidth(pCoundDemandsThird->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
    cnt->addWidget(pCoundDemandsThird);
    row->addWidget(gbDemandsCountThird);

    QFrame *GrBCurrValThird = GroupBox(this, "GrBCurrValThird");
    auto *cur = new QHBoxLayout(GrBCurrValThird);
    cur->addWidget(Caption(QStringLiteral("Валюта отображения"), GrBCurrValThird));
    LCBValutaFiltrThird = new QComboBox(GrBCurrValThird);
    LCBValutaFiltrThird->setObjectName(QStringLiteral("LCBValutaFiltrThird"));
    LCBValutaFiltrThird->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cur->addWidget(LCBValutaFiltrThird);
    row->addWidget(GrBCurrValThird);

    gbDemandsFilterThird = GroupBox(this, "gbDemandsFilterThird");
    // The analog box goes under the display box: the bar then fits a 1024-pixel screen.
    auto *flt = new QGridLayout(gbDemandsFilterThird);
    flt->setVerticalSpacing(2);
    lblDemandFilter = Caption(QStringLiteral("Отображать"), gbDemandsFilterThird);
    cbDemandFilterThird = new QComboBox(gbDemandsFilterThird);
    cbDemandFilterThird->setObjectName(QStringLiteral("cbDemandFilterThird"));
    cbDemandFilterThird->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cxLabel1 = Caption(QStringLiteral("Закупка аналогов"), gbDemandsFilterThird);
    cbDemandFilterThirdAnalog = new QComboBox(gbDemandsFilterThird);
    cbDemandFilterThirdAnalog->setObjectName(QStringLiteral("cbDemandFilterThirdAnalog"));
    flt->addWidget(lblDemandFilter, 0, 0);
    flt->addWidget(cbDemandFilterThird, 0, 1);
    flt->addWidget(cxLabel1, 1, 0);
    flt->addWidget(cbDemandFilterThirdAnalog, 1, 1);
    cxLabel1->hide();
    cbDemandFilterThirdAnalog->hide();
    row->addWidget(gbDemandsFilterThird);
    row->addStretch(1);
    root->addLayout(row);

    QFrame *gbFilterThird = GroupBox(this, "gbFilterThird");
    auto *search = new QGridLayout(gbFilterThird);
    search->setHorizontalSpacing(6);
    search->setVerticalSpacing(2);
    search->addWidget(Caption(QStringLiteral("Поиск"), gbFilterThird), 1, 0);
    const auto edit = [&](QLineEdit *&e, const char *name, const QString &caption, int column, const char *regexp,
                          int stretch) {
        e = new QLineEdit(gbFilterThird);
        e->setObjectName(QString::fromLatin1(name));
        if (regexp)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(regexp)), e));
        search->addWidget(Caption(caption, gbFilterThird), 0, column);
        search->addWidget(e, 1, column);
        search->setColumnStretch(column, stretch);
    };
    edit(meFilterNumLot, "meFilterNumLot", QStringLiteral("Лот"), 1, "\\d+", 1);
    edit(meFilterNameGood, "meFilterNameGood", QStringLiteral("Наименование"), 2, nullptr, 3);
    edit(meFilterSort, "meFilterSort", QStringLiteral("Сорт"), 3, nullptr, 1);
    edit(meFilterUslPost, "meFilterUslPost", QStringLiteral("Усл. поставки"), 4, nullptr, 2);
    edit(meFilterLotValue, "meFilterLotValue", QStringLiteral("Объём"), 5, "\\d+(,)?(\\d+)?", 1);
    edit(meFilterUnit, "meFilterUnit", QStringLiteral("Ед. изм."), 6, nullptr, 1);
    edit(meFilterCurrency, "meFilterCurrency", QStringLiteral("Валюта"), 7, nullptr, 1);
    edit(meFilterPrice, "meFilterPrice", QStringLiteral("Цена"), 8, "\\d+(,)?(\\d+)?", 1);
    search->addWidget(Caption(QStringLiteral("Сортировать по"), gbFilterThird), 0, 9);
    cbbOrderThird = new QComboBox(gbFilterThird);
    cbbOrderThird->setObjectName(QStringLiteral("cbbOrderThird"));
    cbbOrderThird->addItems({QStringLiteral("Номер лота"), QStringLiteral("Наименование"), QStringLiteral("Сорт"),
                             QStringLiteral("Цена без НДС"), QStringLiteral("Объём")});
    cbbOrderThird->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    search->addWidget(cbbOrderThird, 1, 9);
    btnClearFilter = MakePanelButton(gbFilterThird, "btnClearFilterThird", QStringLiteral("Очистить"));
    btnApplyFilter = MakePanelButton(gbFilterThird, "btnApplyFilterThird", QStringLiteral("Применить"));
    search->addWidget(btnClearFilter, 1, 10);
    search->addWidget(btnApplyFilter, 1, 11);
    root->addWidget(gbFilterThird);

    // ---- list and info panel (left), button column (right)
    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    SplitterMain2ClientInfo = new QSplitter(Qt::Horizontal, this);
    SplitterMain2ClientInfo->setObjectName(QStringLiteral("SplitterMain2ClientInfo"));
    SplitterMain2ClientInfo->setChildrenCollapsible(false);
    GridDemandsThird = MakeGrid(SplitterMain2ClientInfo, "GridDemandsThird", QStringLiteral("<Нет данных для отображения>"));
    GridDemandsThird->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pMain2ClientInfo = new QFrame(SplitterMain2ClientInfo);
    pMain2ClientInfo->setObjectName(QStringLiteral("pMain2ClientInfo"));
    auto *infoLayout = new QVBoxLayout(pMain2ClientInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(buildInfoPanel(pMain2ClientInfo));
    pMain2ClientInfo->hide();
    body->addWidget(SplitterMain2ClientInfo, 1);

    auto *pRight = new QWidget(this);
    auto *right = new QVBoxLayout(pRight);
    right->setContentsMargins(0, 0, 0, 0);
    QFrame *gbDemandsPeriod = GroupBox(pRight, "gbDemandsPeriod");
    auto *buttons = new QVBoxLayout(gbDemandsPeriod);
    buttons->setSpacing(3);
    const auto button = [&](QPushButton *&b, const char *name, const QString &caption) {
        b = MakePanelButton(gbDemandsPeriod, name, caption);
        buttons->addWidget(b);
    };
    button(btnCrossThirdInfoDemand, "btnCrossThirdInfoDemand", QStringLiteral("Очередь встречных заявок"));
    button(btnThirdEditDemand, "btnThirdEditDemand", QStringLiteral("Скорректировать"));
    button(btnThirdGoodAnalog, "btnThirdGoodAnalog", QStringLiteral("Просмотреть аналоги"));
    button(cxBtnObserved, "cxBtnObserved", QStringLiteral("Добавить заявку в наблюдаемые"));
    cxBtnObserved->setProperty("tag", 1);
    btnThirdEditDemand->hide();
    btnThirdGoodAnalog->hide();
    right->addWidget(gbDemandsPeriod);

    QFrame *gbLabel = GroupBox(pRight, "gbLabelThird");
    auto *legend = new QHBoxLayout(gbLabel);
    Image1 = new QLabel(gbLabel);
    QPixmap mark(14, 14);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(90, 160, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    }
    Image1->setPixmap(mark);
    Image1->setFixedSize(16, 16);
    Label1 = Caption(QStringLiteral("- Есть товары-аналоги"), gbLabel);
    Label1->setWordWrap(true);
    legend->addWidget(Image1, 0, Qt::AlignTop);
    legend->addWidget(Label1, 1);
    right->addWidget(gbLabel);
    right->addStretch(1);
    pRight->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // On a narrow view the captions wrap and the list and the panel have the room.
    m_buttonColumn =
        new TButtonColumn(pRight, this, {btnCrossThirdInfoDemand, btnThirdEditDemand, btnThirdGoodAnalog, cxBtnObserved}, {Label1});
    m_buttonColumn->NeedsRoom = [this] { return m_panelNeedsRoom; };
    body->addWidget(pRight);
    root->addLayout(body, 1);

    // The items the main form binds to Dopusk and Rejected (a cell's button clicks them).
    btnDopuskUnlock = new QPushButton(QStringLiteral("Допустить"), this);
    btnDopuskUnlock->setObjectName(QStringLiteral("btnDopuskUnlock"));
    btnDopuskUnlock->setToolTip(QStringLiteral("Допустить товар-аналог к торгам по лоту"));
    btnDopuskUnlock->hide();
    btnUnRejected = new QPushButton(QStringLiteral("Отклонить"), this);
    btnUnRejected->setObjectName(QStringLiteral("btnUnRejected"));
    btnUnRejected->setToolTip(QStringLiteral("Отклонить товар-аналог"));
    btnUnRejected->hide();

    // ---- handlers: none lets an exception out
    GuardedConnect(cbDemandFilterThird, &QComboBox::activated, this, [this] { DemandFilterChange(); });
    GuardedConnect(cbDemandFilterThirdAnalog, &QComboBox::activated, this, [this] { DemandFilterChange(); });
    GuardedConnect(btnApplyFilter, &QPushButton::clicked, this, [this] { btnApplyFilterClick(); });
    GuardedConnect(btnClearFilter, &QPushButton::clicked, this, [this] { btnClearFilterClick(); });
    GuardedConnect(cbbOrderThird, &QComboBox::activated, this, [this] { cbbOrderClick(); });
    GuardedConnect(LCBValutaFiltrThird, &QComboBox::activated, this, [this] { LCBValutaFiltrChange(); });
    GuardedConnect(btnNextLotThird, &QPushButton::clicked, this, [this] { btnNextLotClick(); });
    GuardedConnect(btnPreviousLotThird, &QPushButton::clicked, this, [this] { btnPreviousLotClick(); });
    GuardedConnect(btnThirdEditDemand, &QPushButton::clicked, this, [this] { btnThirdEditDemandClick(); });
    GuardedConnect(btnCloseInfoAlter, &QPushButton::clicked, this, [this] { btnThirdEditDemandClick(); });
    GuardedConnect(btnCrossThirdInfoDemand, &QPushButton::clicked, this, [this] { btnCrossThirdInfoDemandClick(); });
    GuardedConnect(btnCloseInfo1, &QPushButton::clicked, this, [this] { btnCrossThirdInfoDemandClick(); });
    GuardedConnect(GridDemandsThird, &QTableView::doubleClicked, this, [this] { btnCrossThirdInfoDemandClick(); });
    GuardedConnect(btnAlterDemandApply, &QPushButton::clicked, this, [this] { btnAlterDemandApplyClick(); });
    GuardedConnect(btnCorrectDemandInfo, &QPushButton::clicked, this, [this] { btnCorrectDemandInfoClick(); });
    GuardedConnect(btnThirdGoodAnalog, &QPushButton::clicked, this, [this] { btnThirdGoodAnalogClick(); });
    GuardedConnect(cxBtnObserved, &QPushButton::clicked, this, [this] { cxBtnObservedClick(); });
    GuardedConnect(btnNameGood, &QToolButton::clicked, this, [this] { GoodOriginalClick(); });
    GuardedConnect(btnUslOpl, &QToolButton::clicked, this, [this] { PaymentClick(); });
    GuardedConnect(btnSrokPost, &QToolButton::clicked, this, [this] { DeliveryPeriodClick(); });
    GuardedConnect(erForVerticalGridMaskLotValue, &QDoubleSpinBox::editingFinished, this,
                   [this] { LotValueChange(erForVerticalGridMaskLotValue->value()); });
    GuardedConnect(erForVerticalGridSpinPrice, &QDoubleSpinBox::editingFinished, this, [this] {
        if (m_look.priceSpinTyping)
            CostTyped(erForVerticalGridSpinPrice->value());
    });
    GuardedConnect(erForVerticalGridAct, &QComboBox::activated, this,
                   [this] { VatChange(erForVerticalGridAct->currentData().toInt()); });
    GuardedConnect(cbValuta, &QComboBox::activated, this, [this] { CurrencyChange(cbValuta->currentText()); });
    GuardedConnect(cbLocation, &QComboBox::activated, this,
                   [this] { WriteDetail(QStringLiteral("Location"), cbLocation->currentText()); });
    GuardedConnect(cbLocation->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (FDemandsThirdPeriodDataModule && TableText(FDemandsThirdPeriodDataModule->cdsDemandThirdInfo,
                                                       QStringLiteral("Location")) != cbLocation->currentText())
            WriteDetail(QStringLiteral("Location"), cbLocation->currentText());
    });
    GuardedConnect(cbUslPost, &QComboBox::activated, this, [this] {
        WriteDetail(QStringLiteral("IdUslPost"), cbUslPost->currentData());
        HighlightCounterBidDifferences();
    });
}

TDemandsThirdPeriodFrame::TRow &TDemandsThirdPeriodFrame::AddRow(const QString &AName, const QString &ACaption,
                                                                 const QString &AField, QWidget *AEditor)
{
    auto *grid = static_cast<QGridLayout *>(GridDemandThirdInfo->layout());
    const int r = int(m_rowOrder.size());
    m_rowOrder.push_back(std::make_unique<TRow>());
    TRow *row = m_rowOrder.back().get();
    row->name = AName;
    row->field = AField;
    row->caption = Caption(ACaption, GridDemandThirdInfo);
    row->caption->setObjectName(AName + QStringLiteral("Caption"));
    row->caption->setWordWrap(true);
    row->value = ValueLabel(GridDemandThirdInfo, AName);
    row->editor = AEditor;
    grid->addWidget(row->caption, r, 0, Qt::AlignTop);
    auto *cell = new QHBoxLayout;
    cell->setSpacing(2);
    cell->addWidget(row->value, 1);
    if (AEditor) {
        AEditor->setObjectName(AName);
        AEditor->setParent(GridDemandThirdInfo);
        // As low as its text allows: the details have many rows to show.
        AEditor->setMaximumHeight(AEditor->fontMetrics().height() + 7);
        // A long item (a place's full name) must not widen the details past their half.
        if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
            //X combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            combo->setMinimumContentsLength(6);
        }
        cell->addWidget(AEditor, 1);
        AEditor->hide();
    }
    grid->addLayout(cell, r, 1);
    m_rows[AName] = row;
    return *row;
}

QWidget *TDemandsThirdPeriodFrame::buildInfoPanel(QWidget *parent)
{
    SplitterInfo = new QSplitter(Qt::Vertical, parent);
    SplitterInfo->setObjectName(QStringLiteral("SplitterInfo"));
    SplitterInfo->setChildrenCollapsible(false);
    const auto header = [](QWidget *p, const QString &text, QPushButton **close, const char *closeName) {
        auto *top = new QFrame(p);
        top->setObjectName(QStringLiteral("pHeader"));
        top->setStyleSheet(QStringLiteral("QFrame#pHeader { background: grey; } QLabel { color: white; font-weight: bold; }"));
        auto *l = new QHBoxLayout(top);
        l->setContentsMargins(4, 2, 4, 2);
        l->addWidget(Caption(text, top), 1);
        if (close) {
            *close = MakePanelButton(top, closeName, QStringLiteral(">"));
            l->addWidget(*close);
        }
        return top;
    };

    // The counter-bid queue.
    pInfo2AlterDemands = new QFrame(SplitterInfo);
    pInfo2AlterDemands->setObjectName(QStringLiteral("pInfo2AlterDemands"));
    auto *alter = new QVBoxLayout(pInfo2AlterDemands);
    alter->setContentsMargins(0, 0, 0, 0);
    alter->setSpacing(0);
    alter->addWidget(header(pInfo2AlterDemands, QStringLiteral("   Встречные заявки"), &btnCloseInfo1, "btnCloseInfo1"));
    GridAlterDemandsThird = MakeGrid(pInfo2AlterDemands, "GridAlterDemandsThird", QStringLiteral("<Нет данных>"));
    alter->addWidget(GridAlterDemandsThird, 1);

    // The counter-bid (left) and the own bid (right), always halves.
    auto *pInfoDemands = new QWidget(SplitterInfo);
    pInfoDemands->setObjectName(QStringLiteral("pInfoDemands"));
    auto *halves = new QHBoxLayout(pInfoDemands);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(4);

    pnlDemandAlter = new QFrame(pInfoDemands);
    pnlDemandAlter->setObjectName(QStringLiteral("pnlDemandAlter"));
    auto *left = new QVBoxLayout(pnlDemandAlter);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(2);
    left->addWidget(header(pnlDemandAlter, QStringLiteral("    Встречная"), nullptr, nullptr));
    auto *alterScroll = new QScrollArea(pnlDemandAlter);
    alterScroll->setWidgetResizable(true);
    alterScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridDemandThirdInfoAlter = new QWidget(alterScroll);
    GridDemandThirdInfoAlter->setObjectName(QStringLiteral("GridDemandThirdInfoAlter"));
    auto *alterGrid = new QGridLayout(GridDemandThirdInfoAlter);
    alterGrid->setContentsMargins(6, 4, 6, 4);
    alterGrid->setVerticalSpacing(1);
    alterGrid->setColumnStretch(1, 1);
    m_alterFields = {{QStringLiteral("NumLot"), QStringLiteral("NumLot1")},
                     {QStringLiteral("NameGood"), QStringLiteral("NameGood")},
                     {QStringLiteral("NameTNVED"), QStringLiteral("CodeTNVED")},
                     {QStringLiteral("Sort"), QStringLiteral("Sort")},
                     {QStringLiteral("LotValue"), QStringLiteral("LotValue")},
                     {QStringLiteral("StartPrice"), QStringLiteral("StartPrice")},
                     {QStringLiteral("CurPrice"), QStringLiteral("CurPrice")},
                     {QStringLiteral("PriceStep"), QStringLiteral("PriceStep")},
                     {QStringLiteral("NameVal"), QStringLiteral("Valuta")},
                     {QStringLiteral("Act"), QStringLiteral("ActValue")},
                     {QStringLiteral("SumAct"), QStringLiteral("SumAct")},
                     {QStringLiteral("Cost"), QStringLiteral("Cost")},
                     {QStringLiteral("Location"), QStringLiteral("Location")},
                     {QStringLiteral("UslPost"), QStringLiteral("DeliveryCondition")},
                     {QStringLiteral("UslOpl"), QStringLiteral("UslOpl")},
                     {QStringLiteral("SrokPost"), QStringLiteral("DeliveryPeriod")},
                     {QStringLiteral("Standart"), QStringLiteral("Standart")},
                     {QStringLiteral("AddInformation"), QStringLiteral("AddInformation")},
                     {QStringLiteral("DBPacket"), QStringLiteral("packet")}};
    const QStringList alterCaptions = {
        QStringLiteral("№"), QStringLiteral("Наименование"), QStringLiteral("Код ТНВЭД"), QStringLiteral("Сорт"),
        QStringLiteral("Объём лота"), QStringLiteral("Стартовая стоимость (с уч. НДС)"),
        QStringLiteral("Текущая стоимость (с уч. НДС)"), QStringLiteral("Шаг цены"), QStringLiteral("Валюта"),
        QStringLiteral("Ставка НДС"), QStringLiteral("Сумма НДС"), QStringLiteral("Стоимость (с уч. НДС)"),
        QStringLiteral("Местонахождение"), QStringLiteral("Условия поставки"), QStringLiteral("Условия оплаты"),
        QStringLiteral("Срок поставки"), QStringLiteral("Качество товара"), QStringLiteral("Доп. информация"),
        QStringLiteral("Упаковка и маркировка")};
    for (int i = 0; i < int(m_alterFields.size()); ++i) {
        const QString name = QStringLiteral("GridDemandThirdInfoAlter") + m_alterFields[std::size_t(i)].first;
        auto *c = Caption(alterCaptions.at(i), GridDemandThirdInfoAlter);
        c->setWordWrap(true);
        QLabel *v = ValueLabel(GridDemandThirdInfoAlter, name);
        v->setAutoFillBackground(true);
        alterGrid->addWidget(c, i, 0, Qt::AlignTop);
        alterGrid->addWidget(v, i, 1);
        m_alterRows[name] = v;
    }
    alterGrid->setRowStretch(int(m_alterFields.size()), 1);
    alterScroll->setWidget(GridDemandThirdInfoAlter);
    new TCaptionColumnFit(alterScroll, alterGrid);
    left->addWidget(alterScroll, 1);
    btnAlterDemandApply = MakePanelButton(pnlDemandAlter, "btnAlterDemandApply", QStringLiteral("Принять условия встречной заявки"));
    left->addWidget(btnAlterDemandApply);
    halves->addWidget(pnlDemandAlter, 1);

    pnlDemandOwn = new QFrame(pInfoDemands);
    pnlDemandOwn->setObjectName(QStringLiteral("pnlDemandOwn"));
    auto *own = new QVBoxLayout(pnlDemandOwn);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(2);
    own->addWidget(header(pnlDemandOwn, QStringLiteral("    Своя заявка "), &btnCloseInfoAlter, "btnCloseInfoAlter"));
    auto *ownScroll = new QScrollArea(pnlDemandOwn);
    ownScroll->setWidgetResizable(true);
    ownScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridDemandThirdInfo = new QWidget(ownScroll);
    GridDemandThirdInfo->setObjectName(QStringLiteral("GridDemandThirdInfo"));
    auto *ownGrid = new QGridLayout(GridDemandThirdInfo);
    ownGrid->setContentsMargins(6, 4, 6, 4);
    ownGrid->setVerticalSpacing(1);
    ownGrid->setColumnStretch(1, 1);

    const auto ellipsis = [](QWidget *p, const char *name, const QString &hint) {
        auto *b = new QToolButton(p);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("…"));
        b->setToolTip(hint);
        return b;
    };
    const QString P = QStringLiteral("GridDemandThirdInfo");
    AddRow(P + QStringLiteral("NumLot"), QStringLiteral("Лот №"), QStringLiteral("NumLot"));
    TRow &name = AddRow(P + QStringLiteral("NameGood"), QStringLiteral("Наименование"), QStringLiteral("NameGood"));
    btnNameGood = ellipsis(GridDemandThirdInfo, "btnNameGood", QStringLiteral("Первоначальный товар заявки на покупку"));
    name.button = btnNameGood;
    static_cast<QHBoxLayout *>(static_cast<QGridLayout *>(GridDemandThirdInfo->layout())->itemAtPosition(1, 1)->layout())
        ->addWidget(btnNameGood, 0, Qt::AlignTop);
    AddRow(P + QStringLiteral("NameTNVED"), QStringLiteral("Код ТНВЭД"), QStringLiteral("CodeTNVED"));
    AddRow(P + QStringLiteral("Sort"), QStringLiteral("Сорт"), QStringLiteral("Sort"));
    erForVerticalGridMaskLotValue = new TTypedNumberSpin(QStringLiteral("Объём лота"));
    erForVerticalGridMaskLotValue->setDecimals(4);
    erForVerticalGridMaskLotValue->setButtonSymbols(QAbstractSpinBox::NoButtons);
    AddRow(P + QStringLiteral("LotValue"), QStringLiteral("Объём лота"), QStringLiteral("LotValue"),
           erForVerticalGridMaskLotValue);
    AddRow(P + QStringLiteral("EdIzm"), QStringLiteral("Ед. изм."), QStringLiteral("EdIzm"));
    AddRow(P + QStringLiteral("CodeClient"), QStringLiteral("Клиент"), QStringLiteral("IdClient")).text =
        [this](const TMemTable &t) {
            const QString code = TableText(t, QStringLiteral("IdClient"));
            const QString name = LookupText(FContext.ReferenceData ? FContext.ReferenceData->TraderClients : nullptr,
                                            QStringLiteral("CodeClient"), code, QStringLiteral("NameClient"));
            return name.isEmpty() ? code : name;
        };
    AddRow(P + QStringLiteral("Branch"), QStringLiteral("Подразделение"), QStringLiteral("BranchID")).text =
        [this](const TMemTable &t) {
            const int f = t.FieldIndex(QStringLiteral("BranchID"));
            if (f < 0 || t.IsEmpty() || t.IsNullAt(t.RecNo() - 1, f))
                return QString();
            return LookupText(FContext.ReferenceData ? FContext.ReferenceData->ClientBranches : nullptr,
                              QStringLiteral("BranchID"), t.IntegerAt(t.RecNo() - 1, f), QStringLiteral("BranchName"));
        };
    // The costs are written as the cost's box writes them: an amount in digit groups.
    const auto amount = [](const QString &AField) {
        return [AField](const TMemTable &t) {
            const int f = t.FieldIndex(AField);
            if (f < 0 || !t.Active() || t.IsEmpty() || t.IsNullAt(t.RecNo() - 1, f))
                return QString();
            return FormatFloat(u",0.00;-,0.00", t.FloatAt(t.RecNo() - 1, f));
        };
    };
    AddRow(P + QStringLiteral("StartPrice"), QStringLiteral("Стартовая стоимость (с уч. НДС)"), QStringLiteral("StartPrice")).text =
        amount(QStringLiteral("StartPrice"));
    AddRow(P + QStringLiteral("CurPrice"), QStringLiteral("Текущая стоимость (с уч. НДС)"), QStringLiteral("CurPrice")).text =
        amount(QStringLiteral("CurPrice"));
    cbValuta = new QComboBox;
    AddRow(P + QStringLiteral("NameVal"), QStringLiteral("Валюта"), QStringLiteral("Valuta"), cbValuta);
    erForVerticalGridAct = new QComboBox;
    AddRow(P + QStringLiteral("Act"), QStringLiteral("Ставка НДС"), QStringLiteral("Act"), erForVerticalGridAct).text =
        [this](const TMemTable &t) {
            const int f = t.FieldIndex(QStringLiteral("Act"));
            if (f < 0 || t.IsEmpty() || t.IsNullAt(t.RecNo() - 1, f))
                return TableText(t, QStringLiteral("ActValue"));
            const QString s = LookupText(FContext.ReferenceData ? FContext.ReferenceData->Act : nullptr,
                                         QStringLiteral("ID"), t.IntegerAt(t.RecNo() - 1, f), QStringLiteral("StrValue"));
            return s.isEmpty() ? TableText(t, QStringLiteral("ActValue")) : s;
        };
    AddRow(P + QStringLiteral("SumAct"), QStringLiteral("Сумма НДС"), QStringLiteral("SumAct"));
    erForVerticalGridSpinPrice = new TPriceSpin([this](int ratio) { CostStep(ratio); }, nullptr);
    erForVerticalGridSpinPrice->setDecimals(2);
    erForVerticalGridSpinPrice->setRange(0, kMaxLotCost);
    erForVerticalGridSpinPrice->setKeyboardTracking(false);
    // Amounts as the client writes them (decimal comma).
    erForVerticalGridSpinPrice->setLocale(QLocale(QLocale::Russian, QLocale::Belarus));
    // Amounts in digit groups, as the client writes money.
    static_cast<TTypedNumberSpin *>(erForVerticalGridSpinPrice)->SetDisplayMask(QStringLiteral(",0.00;-,0.00"));
    erForVerticalGridMaskLotValue->setLocale(QLocale(QLocale::Russian, QLocale::Belarus));
    AddRow(P + QStringLiteral("Cost"), QStringLiteral("Стоимость (с уч. НДС)"), QStringLiteral("Cost"),
           erForVerticalGridSpinPrice).text = amount(QStringLiteral("Cost"));
    AddRow(P + QStringLiteral("PriceStep"), QStringLiteral("Шаг цены"), QStringLiteral("PriceStep"));
    cbLocation = new QComboBox;
    cbLocation->setEditable(true);
    AddRow(P + QStringLiteral("Location"), QStringLiteral("Местонахождение"), QStringLiteral("Location"), cbLocation);
    cbUslPost = new QComboBox;
    AddRow(P + QStringLiteral("UslPost"), QStringLiteral("Условия поставки (стд.)"), QStringLiteral("IdUslPost"), cbUslPost)
        .text = [this](const TMemTable &t) {
        const QString code = TableText(t, QStringLiteral("IdUslPost"));
        QString eng;
        if (FDemandsThirdPeriodDataModule)
            eng = LookupText(&FDemandsThirdPeriodDataModule->cdsUslPostLinkThrid, QStringLiteral("IdUslPost"), code,
                             QStringLiteral("IdEng"));
        if (eng.isEmpty())
            eng = LookupText(FContext.ReferenceData ? FContext.ReferenceData->UslPost : nullptr,
                             QStringLiteral("IdUslPost"), code, QStringLiteral("IdEng"));
        return eng.isEmpty() ? code : eng;
    };
    AddRow(P + QStringLiteral("DeliveryCondition"), QStringLiteral("Условия поставки"), QStringLiteral("DeliveryCondition"));
    TRow &pay = AddRow(P + QStringLiteral("UslOpl"), QStringLiteral("Условия оплаты"), QStringLiteral("UslOpl"));
    btnUslOpl = ellipsis(GridDemandThirdInfo, "btnUslOpl", QStringLiteral("Условия оплаты"));
    pay.button = btnUslOpl;
    TRow &period = AddRow(P + QStringLiteral("SrokPost"), QStringLiteral("Срок поставки"), QStringLiteral("DeliveryPeriod"));
    btnSrokPost = ellipsis(GridDemandThirdInfo, "btnSrokPost", QStringLiteral("Срок поставки"));
    period.button = btnSrokPost;
    for (TRow *r : {&pay, &period}) {
        auto *cell = static_cast<QHBoxLayout *>(
            static_cast<QGridLayout *>(GridDemandThirdInfo->layout())
                ->itemAtPosition(int(std::find_if(m_rowOrder.begin(), m_rowOrder.end(),
                                                  [r](const std::unique_ptr<TRow> &x) { return x.get() == r; }) -
                                     m_rowOrder.begin()),
                                 1)
                ->layout());
        cell->addWidget(r->button, 0, Qt::AlignTop);
    }
    AddRow(P + QStringLiteral("Standart"), QStringLiteral("Качество товара"), QStringLiteral("Standart"));
    AddRow(P + QStringLiteral("AddInformation"), QStringLiteral("Доп. информация"), QStringLiteral("AddInformation"));
    AddRow(P + QStringLiteral("Funds"), QStringLiteral("Источник финансирования"), QStringLiteral("Fund")).text =
        [this](const TMemTable &t) {
            const int f = t.FieldIndex(QStringLiteral("Fund"));
            if (f < 0 || t.IsEmpty() || t.IsNullAt(t.RecNo() - 1, f))
                return QString();
            return LookupText(FContext.ReferenceData ? FContext.ReferenceData->Funds : nullptr, QStringLiteral("IdF"),
                              t.IntegerAt(t.RecNo() - 1, f), QStringLiteral("NameF"));
        };
    AddRow(P + QStringLiteral("DBPacket"), QStringLiteral("Упаковка и маркировка"), QStringLiteral("packet"));
    ownGrid->setRowStretch(int(m_rowOrder.size()), 1);
    ownScroll->setWidget(GridDemandThirdInfo);
    new TCaptionColumnFit(ownScroll, ownGrid);
    own->addWidget(ownScroll, 1);
    btnCorrectDemandInfo = new QPushButton(QStringLiteral("Скорректировать"), pnlDemandOwn);
    btnCorrectDemandInfo->setObjectName(QStringLiteral("btnCorrectDemandInfo"));
    btnCorrectDemandInfo->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(249,216,115); color: black; font-weight: bold; font-size: 10pt;"
        " border: none; padding: 6px; } QPushButton:disabled { color: grey; }"));
    own->addWidget(btnCorrectDemandInfo);
    halves->addWidget(pnlDemandOwn, 1);

    // The goods of the lot.
    GridCombinedDemandsThird = MakeGrid(SplitterInfo, "GridCombinedDemandsThird", QStringLiteral("<Нет данных>"));
    GridCombinedDemandsThird->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                              QAbstractItemView::AnyKeyPressed);
    // The bid's details take what the queue and the goods leave.
    SplitterInfo->setStretchFactor(0, 0);
    SplitterInfo->setStretchFactor(1, 1);
    SplitterInfo->setStretchFactor(2, 0);
    return SplitterInfo;
}

void TDemandsThirdPeriodFrame::InitialisationFrame(const TViewContext &AContext)
{
    FContext = AContext;
    if (!PaymentEditor)
        PaymentEditor = PaymentConditionDialogEditor(FContext, this);
    if (!DeliveryEditor)
        DeliveryEditor = DeliveryPeriodDialogEditor(FContext, this);
    if (!GoodsChooser)
        GoodsChooser = [this](const QString &caption, bool choose, TMemTable *source) {
            TForm1 own(this);
            TForm1 &chooser = Form1 ? *Form1 : own;
            chooser.setWindowTitle(caption);
            chooser.cxBtnGoodAnalog->setText(QStringLiteral("Изменить товар"));
            chooser.cxBtnGoodAnalog->setVisible(choose);
            chooser.SetDataSource(source);
            const bool chosen = chooser.exec() == QDialog::Accepted;
            chooser.SetDataSource(nullptr);
            chooser.cxBtnGoodAnalog->show();
            return chosen;
        };

    TDemandsThirdPeriodDataModuleCallBacks callBacks;
    callBacks.RefreshIntarface = [this] { RefreshBidsView(); };
    callBacks.SetPriceStep = [this](double step, const QString &act, const QString &currency, bool refresh) {
        OnSetPriceStep(step, act, currency, refresh);
    };
    // A write's unlock that its error has already done is not done (nor reported) again.
    callBacks.LockInterface = [this](bool lock) {
        if (lock || m_locked)
            LockInterface(lock);
    };
    callBacks.GetAlterDemandInfo = [this] { HighlightCounterBidDifferences(); };
    callBacks.ErrorDemandsThirdFrame = [this](const std::exception &e) { OnDemandsError(e); };
    FDemandsThirdPeriodDataModule = new TDemandsThirdPeriodDataModule(this, AContext, std::move(callBacks));
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    FMessage = 0;
    FNeedUpdateForFilter = false;

    // The bid list: the current view's columns without the countdown.
    m_demandsModel = new TMemTableModel(&dm.cdsDemandsThird, this);
    const auto deliveryText = [this](const TMemTable &, int pos, int) { return DeliveryConditionText(pos); };
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    m_demandsModel->SetColumns({
        {QStringLiteral("IdImage"), QStringLiteral("Сост."), [](const TMemTable &, int, int) { return QString(); }, {}},
        {QStringLiteral("PR_ANALOG"), QStringLiteral("Аналоги"), AnalogCellText, Qt::AlignCenter},
        {QStringLiteral("NumLot"), QStringLiteral("Лот"), {}, right},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование"), {}, {}, true},
        {QStringLiteral("Sort"), QStringLiteral("Сорт"), {}, {}, true},
        {QStringLiteral("DeliveryCondition"), QStringLiteral("Усл. поставки"), deliveryText, {}, true},
        {QStringLiteral("LotValue"), QStringLiteral("Объем"), {}, right},
        {QStringLiteral("EdIzm"), QStringLiteral("Ед. изм."), {}, {}, true},
        {QStringLiteral("GoodPrice"), QStringLiteral("Цена (без НДС)"), {}, right},
        {QStringLiteral("PriceWithAct"), QStringLiteral("НДС"), {}, right},
        {QStringLiteral("Valuta"), QStringLiteral("Валюта"), {}, {}, true},
        {QStringLiteral("Cost"), QStringLiteral("Стоимость (с учётом НДС)"), {}, right},
    });
    GridDemandsThird->setModel(m_demandsModel);
    new TTableCursorLink(GridDemandsThird, m_demandsModel);
    GridDemandsThird->setItemDelegate(new TThirdRowDelegate(
        m_demandsModel, [this] { return FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0; }, GridDemandsThird));
    auto *h = static_cast<TGridHeader *>(GridDemandsThird->horizontalHeader());
    h->SetWrappedSections({3, 5, 7, 8, 11});
    auto *list = static_cast<TEmptyTextGrid *>(GridDemandsThird);
    list->SetColumnShown(1, false); // "Аналоги": shown when analogs apply
    list->SetColumnShown(4, SessionTypeID != 7);
    // Beside the open panel the list keeps the status, the lot and the name: the unit, currency,
    // VAT, sort, analogs, volume, delivery, cost and price give way in that order.
    list->SetYielding({5}, {7, 10, 9, 4, 1, 6, 5, 11, 8});
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->SetStretchColumn(3);
    connect(&dm.cdsDemandsThird, &TMemTable::CurrentChanged, this, [this](int) { Guarded([this] { ListFocusChanged(); }, this); });
    // A reload may keep the focused bid: its marks are read again.
    connect(&dm.cdsDemandsThird, &TMemTable::Reset, this, [this] { Guarded([this] { UpdateObservedButton(); }, this); });
    connect(&dm.cdsDemandsThird, &TMemTable::RecordsChanged, this,
            [this](int, int) { Guarded([this] { UpdateObservedButton(); }, this); });
    // A merged reload changes the focused bid's values in place.
    connect(&dm.cdsDemandsThird, &TMemTable::FieldsChanged, this, [this, t = &dm.cdsDemandsThird](int pos, const QList<int> &) {
        if (pos == t->RecNo() - 1)
            Guarded([this] { UpdateObservedButton(); }, this);
    });

    // The counter-bid queue with its two decision columns.
    m_alterModel = new TMemTableModel(&dm.cdsAlterDemandsThird, this);
    m_alterModel->SetColumns({
        {QStringLiteral("NumLot1"), QStringLiteral("№"), {}, right},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование товара"), {}, {}, true},
        {QStringLiteral("LotValue"), QStringLiteral("Объём"), {}, right},
        {QStringLiteral("Cost"), QStringLiteral("Стоимость (с учётом НДС)"), {}, right},
        {QStringLiteral("StatusDemand"), QStringLiteral("Статус заявки"), {}, Qt::AlignCenter},
        {QStringLiteral("IdDemand"), QStringLiteral("Допустить"), [](const TMemTable &, int, int) { return QString(); }, {}},
        {QStringLiteral("IdDemand"), QStringLiteral("Отклонить"), [](const TMemTable &, int, int) { return QString(); }, {}},
    });
    GridAlterDemandsThird->setModel(m_alterModel);
    new TTableCursorLink(GridAlterDemandsThird, m_alterModel);
    auto *admit = new TCounterBidActionDelegate(
        TCounterBidDecision::Admit, m_alterModel,
        [this](int id) { ActOnCounterBidRow(TCounterBidDecision::Admit, id); }, GridAlterDemandsThird);
    auto *reject = new TCounterBidActionDelegate(
        TCounterBidDecision::Reject, m_alterModel,
        [this](int id) { ActOnCounterBidRow(TCounterBidDecision::Reject, id); }, GridAlterDemandsThird);
    GridAlterDemandsThird->setItemDelegateForColumn(5, admit);
    GridAlterDemandsThird->setItemDelegateForColumn(6, reject);
    auto *ah = static_cast<TGridHeader *>(GridAlterDemandsThird->horizontalHeader());
    ah->SetWrappedSections({1, 3, 4});
    const QFontMetrics fm(GridAlterDemandsThird->font());
    GridAlterDemandsThird->verticalHeader()->setDefaultSectionSize(fm.height() + 12);
    GridAlterDemandsThird->setColumnHidden(5, true);
    GridAlterDemandsThird->setColumnHidden(6, true);
    GridAlterDemandsThird->setColumnHidden(4, true);
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->SetStretchColumn(1);
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->SetYielding({});
    // The queue shows three counter-bids without scrolling, however its titles wrap.
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->SetRowsInSight(3);
    connect(&dm.cdsAlterDemandsThird, &TMemTable::CurrentChanged, this,
            [this](int) { Guarded([this] { AlterFocusChanged(); }, this); });

    // The goods of the lot.
    auto *goods = new TGoodsModel(&dm.cdsCombinedDemandsThird, this);
    m_goodsModel = goods;
    goods->SetColumns({
        {QStringLiteral("NumLot"), QStringLiteral("№"), {}, right},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование"), {}, {}, true},
        {QStringLiteral("Description"), QStringLiteral("Характеристика товара"), {}, {}, true},
        {QStringLiteral("Sort"), QStringLiteral("Сорт"), {}, {}},
        {QStringLiteral("LotValue"), QStringLiteral("Количество"), {}, right},
        {QStringLiteral("LotValueAlter"), QStringLiteral("Количество встречной заявки"), {}, right},
        {QStringLiteral("StartPrice1"), QStringLiteral("Цена начала торгов"), {}, right},
        {QStringLiteral("CurPrice"), QStringLiteral("Текущая цена (без НДС)"), {}, right},
        {QStringLiteral("CurPriceAlter"), QStringLiteral("Встречная цена (без НДС)"), {}, right},
        {QStringLiteral("SumAct"), QStringLiteral("Сумма НДС"), {}, right},
        {QStringLiteral("CostWithAct"), QStringLiteral("Стоимость (с учётом НДС)"), {}, right},
        {QStringLiteral("Destination"), QStringLiteral("Место назначения"), {}, {}, true},
    });
    GridCombinedDemandsThird->setModel(goods);
    new TTableCursorLink(GridCombinedDemandsThird, goods);
    GridCombinedDemandsThird->setItemDelegate(new TGoodsDelegate(goods, GridCombinedDemandsThird));
    auto *gh = static_cast<TGridHeader *>(GridCombinedDemandsThird->horizontalHeader());
    gh->SetWrappedSections({1, 2, 4, 5, 6, 7, 8, 9, 10, 11});

    gh->FitHeight();
    GridCombinedDemandsThird->setColumnHidden(3, SessionTypeID == 7);
    for (int c : {5, 8, 11})
        GridCombinedDemandsThird->setColumnHidden(c, true);
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->SetStretchColumn(1);
    // The characteristic and the place of destination give way as the name does.
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->SetYielding({2, 11});
    // A good stays in sight under the titles (and the sideways scroll bar, where one remains).
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->SetRowsInSight(1);
    if (SessionTypeID == 7)
        m_rows[QStringLiteral("GridDemandThirdInfoSort")]->visible = false;

    for (TMemTable *t : {&dm.cdsDemandThirdInfo, &dm.cdsAlterDemandsThird}) {
        const auto refresh = [this] { Guarded([this] { RefreshDetails(); RefreshAlterDetails(); }, this); };
        connect(t, &TMemTable::Reset, this, refresh);
        connect(t, &TMemTable::RecordsChanged, this, refresh);
        connect(t, &TMemTable::FieldsChanged, this, refresh);
        connect(t, &TMemTable::CurrentChanged, this, refresh);
    }

    FillDemandFilter();
    FillAnalogFilter();
    BindLookupSources();
    ApplyTraderDirection();
    CloseInfoPanel();
    ApplyPanelLook();
}

QString TDemandsThirdPeriodFrame::DeliveryConditionText(int APosition) const
{
    const TMemTable &t = FDemandsThirdPeriodDataModule->cdsDemandsThird;
    const int fCond = t.FieldIndex(QStringLiteral("DeliveryCondition"));
    const int fCode = t.FieldIndex(QStringLiteral("IdUslPost"));
    const QString own = fCond >= 0 ? t.StringAt(APosition, fCond) : QString();
    const QString code = fCode >= 0 ? LookupText(FContext.ReferenceData ? FContext.ReferenceData->UslPost : nullptr,
                                                 QStringLiteral("IdUslPost"), t.StringAt(APosition, fCode),
                                                 QStringLiteral("IdEng"))
                                    : QString();
    return code + QLatin1Char(' ') + own;
}

void TDemandsThirdPeriodFrame::FillDemandFilter()
{
    const QSignalBlocker quiet(cbDemandFilterThird);
    cbDemandFilterThird->clear();
    const int naprav = FContext.SOAPHeader ? FContext.SOAPHeader->ID_Naprav : 0;
    for (const TDemandFilterItem &item : DemandFilterItems(naprav, SessionTypeID))
        cbDemandFilterThird->addItem(item.caption, item.code);
    cbDemandFilterThird->setCurrentIndex(ThirdDemandFilterPreselect(naprav, SessionTypeID));
}

void TDemandsThirdPeriodFrame::FillAnalogFilter()
{
    const QSignalBlocker quiet(cbDemandFilterThirdAnalog);
    cbDemandFilterThirdAnalog->clear();
    cbDemandFilterThirdAnalog->addItem(QStringLiteral("Все"), 1);
    cbDemandFilterThirdAnalog->addItem(QStringLiteral("Аналоги"), 2);
    cbDemandFilterThirdAnalog->setCurrentIndex(0);
    // The preselected display filter goes to the data module with the first list request.
    FilterOwnDemands(SelectedDisplayCode());
}

int TDemandsThirdPeriodFrame::SelectedDisplayCode() const
{
    return cbDemandFilterThird->currentIndex() >= 0 ? cbDemandFilterThird->currentData().toInt() : 0;
}

void TDemandsThirdPeriodFrame::FilterOwnDemands(int AType)
{
    int idTrader = 0;
    if (IsOwnFilter(SelectedDisplayCode())) {
        FNeedUpdateForFilter = true;
        idTrader = FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0;
    }
    if (FDemandsThirdPeriodDataModule)
        FDemandsThirdPeriodDataModule->FilterOwnDemands(idTrader, AType);
}

void TDemandsThirdPeriodFrame::DemandFilterChange()
{
    // The current-period view opens with the same item at the next change to its periods.
    PendingDemandFilterIndex = cbDemandFilterThird->currentIndex();
    std::optional<int> analog;
    if (cbDemandFilterThirdAnalog->isVisibleTo(this))
        analog = cbDemandFilterThirdAnalog->currentData().toInt();
    FilterOwnDemands(DemandFilterType(SelectedDisplayCode(), analog));
}

void TDemandsThirdPeriodFrame::SetDemandFilterIndex(int AItemIndex)
{
    if (AItemIndex < 0 || AItemIndex >= cbDemandFilterThird->count())
        return;
    cbDemandFilterThird->setCurrentIndex(AItemIndex);
    DemandFilterChange();
}

void TDemandsThirdPeriodFrame::BindLookupSources()
{
    m_currencyFromReference =
        FillCurrencyChoices(LCBValutaFiltrThird, FContext.ReferenceData ? FContext.ReferenceData->Valuta : nullptr);
    SetCurrencyFilter(QStringLiteral("000"));
    FillDetailLists();
}

// The VAT rates and the places the own bid's rows choose from. The reference lists load in the
// background after the views are set up, so the details fill these again once the lists arrived.
void TDemandsThirdPeriodFrame::FillDetailLists()
{
    const QSignalBlocker quietAct(erForVerticalGridAct);
    erForVerticalGridAct->clear();
    if (const TMemTable *act = FContext.ReferenceData ? FContext.ReferenceData->Act : nullptr; act && act->Active()) {
        const int fId = act->FieldIndex(QStringLiteral("ID"));
        const int fText = act->FieldIndex(QStringLiteral("StrValue"));
        for (int i = 0; fId >= 0 && fText >= 0 && i < act->RecordCount(); ++i)
            erForVerticalGridAct->addItem(act->StringAt(i, fText), act->IntegerAt(i, fId));
    }
    const QSignalBlocker quietLocation(cbLocation);
    cbLocation->clear();
    if (const TMemTable *loc = FContext.ReferenceData ? FContext.ReferenceData->Location : nullptr; loc && loc->Active()) {
        const int f = loc->FieldIndex(QStringLiteral("Name"));
        for (int i = 0; f >= 0 && i < loc->RecordCount(); ++i)
            cbLocation->addItem(loc->StringAt(i, f));
    }
}

void TDemandsThirdPeriodFrame::SetCurrencyFilter(const QString &ACodeVal)
{
    const QSignalBlocker quiet(LCBValutaFiltrThird);
    const int at = LCBValutaFiltrThird->findData(ACodeVal);
    if (at >= 0)
        LCBValutaFiltrThird->setCurrentIndex(at);
}

void TDemandsThirdPeriodFrame::LCBValutaFiltrChange()
{
    CodeValOut = LCBValutaFiltrThird->currentData().toString();
    if (FDemandsThirdPeriodDataModule)
        FDemandsThirdPeriodDataModule->SetFiltrCodeVal();
}

void TDemandsThirdPeriodFrame::btnApplyFilterClick()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    const auto number = [](const QLineEdit *e) {
        bool ok = false;
        const double v = QString(e->text()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok ? v : 0.0;
    };
    const int numLot = meFilterNumLot->text().isEmpty() ? 0 : meFilterNumLot->text().toInt();
    FDemandsThirdPeriodDataModule->FiltringData(numLot, meFilterNameGood->text(), meFilterSort->text(),
                                                meFilterUslPost->text(), meFilterUnit->text(), meFilterCurrency->text(),
                                                number(meFilterLotValue), number(meFilterPrice),
                                                cbbOrderThird->currentIndex());
}

void TDemandsThirdPeriodFrame::btnClearFilterClick()
{
    for (QLineEdit *e : {meFilterNumLot, meFilterNameGood, meFilterSort, meFilterUslPost, meFilterLotValue, meFilterUnit,
                         meFilterCurrency, meFilterPrice})
        e->clear();
    if (FDemandsThirdPeriodDataModule)
        FDemandsThirdPeriodDataModule->FiltringData(0, QString(), QString(), QString(), QString(), QString(), 0, 0, 0);
}

void TDemandsThirdPeriodFrame::cbbOrderClick()
{
    if (FDemandsThirdPeriodDataModule)
        FDemandsThirdPeriodDataModule->SetOrderBy(cbbOrderThird->currentIndex());
}

void TDemandsThirdPeriodFrame::btnNextLotClick()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    const int pages = PageCount(FDemandsThirdPeriodDataModule->FDemandsThirdCount, RowsPerPage);
    const int page = FDemandsThirdPeriodDataModule->FrameNum();
    if (pages >= page)
        FDemandsThirdPeriodDataModule->UpdateDemandsThird(page + 1);
}

void TDemandsThirdPeriodFrame::btnPreviousLotClick()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    const int page = FDemandsThirdPeriodDataModule->FrameNum();
    if (page > 1)
        FDemandsThirdPeriodDataModule->UpdateDemandsThird(page - 1);
}

int TDemandsThirdPeriodFrame::ListInt(const char *AField) const
{
    if (!FDemandsThirdPeriodDataModule)
        return 0;
    return biddata::FocusedInt(FDemandsThirdPeriodDataModule->cdsDemandsThird, QString::fromLatin1(AField));
}

void TDemandsThirdPeriodFrame::ApplyTraderDirection()
{
    const TThirdDirectionLook l = ThirdDirectionLook(TraderDirection, SessionTypeID, IsGroupAnalogues == 1);
    btnCrossThirdInfoDemand->setVisible(l.crossVisible);
    btnThirdEditDemand->setVisible(l.editVisible);
    btnCorrectDemandInfo->setVisible(l.editVisible);
    btnAlterDemandApply->setVisible(l.editVisible);
    btnThirdGoodAnalog->setVisible(l.analogVisible);
    if (l.actionColumnsVisible) {
        GridAlterDemandsThird->setColumnHidden(5, !*l.actionColumnsVisible);
        GridAlterDemandsThird->setColumnHidden(6, !*l.actionColumnsVisible);
    }
}

void TDemandsThirdPeriodFrame::SetInfoPanelMode(int AMode)
{
    FPrButton = AMode;
    ApplyPanelLook();
}

// Every visibility and editability of the panel, from the mode, the direction and the bid in
// focus (the mode, the own-bid and the name-editing rules of the view in one place).
void TDemandsThirdPeriodFrame::ApplyPanelLook()
{
    TThirdPanelInput in;
    in.mode = FPrButton;
    in.direction = TraderDirection;
    in.sessionType = SessionTypeID;
    in.baseGood = ListInt("BaseGood");
    in.ownBid = FContext.SOAPHeader && ListInt("IdTrader") != 0 && ListInt("IdTrader") == FContext.SOAPHeader->ID_Trader;
    if (FDemandsThirdPeriodDataModule) {
        const TMemTable &list = FDemandsThirdPeriodDataModule->cdsDemandsThird;
        in.prAnalog = TableText(list, QStringLiteral("PR_ANALOG")) == QLatin1String("1");
        const TMemTable &d = FDemandsThirdPeriodDataModule->cdsDemandThirdInfo;
        in.isOriginal = !d.Active() || d.IsEmpty() || biddata::FocusedInt(d, QStringLiteral("IsOriginal")) == 1;
        const TMemTable &a = FDemandsThirdPeriodDataModule->cdsAlterDemandsThird;
        in.counterBidCurrent = a.Active() && !a.IsEmpty();
    }
    m_look = ThirdPanelLook(in);
    const TThirdPanelLook &l = m_look;

    pInfo2AlterDemands->setVisible(l.counterListVisible);
    btnCloseInfoAlter->setVisible(l.closeAlterVisible);
    GridCombinedDemandsThird->setColumnHidden(5, !l.alterGoodsColumnsVisible);
    GridCombinedDemandsThird->setColumnHidden(8, !l.alterGoodsColumnsVisible);
    GridAlterDemandsThird->setColumnHidden(5, !l.actionColumnsVisible);
    GridAlterDemandsThird->setColumnHidden(6, !l.actionColumnsVisible);
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->FitColumns();
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->FitColumns();
    if (InfoPanelOpen())
        FitPanelWidth(false);
    for (QTableView *g : {GridAlterDemandsThird, GridCombinedDemandsThird})
        static_cast<TEmptyTextGrid *>(g)->FitColumns();
    btnCorrectDemandInfo->setVisible(l.submitVisible);
    btnAlterDemandApply->setVisible(l.submitVisible);
    btnCorrectDemandInfo->setEnabled(l.submitEnabled);
    btnAlterDemandApply->setEnabled(l.applyEnabled);
    if (TraderDirection == 2 && FDemandsThirdPeriodDataModule) {
        const QString lot = TableText(FDemandsThirdPeriodDataModule->cdsDemandThirdInfo, QStringLiteral("NumLot"));
        btnCorrectDemandInfo->setText(lot.isEmpty() ? QStringLiteral("Скорректировать")
                                                    : QStringLiteral("Скорректировать лот №") + lot);
    }
    if (auto *goods = dynamic_cast<TGoodsModel *>(m_goodsModel))
        goods->editable = l.goodsEditable;
    erForVerticalGridSpinPrice->setReadOnly(!l.priceSpinTyping);

    const auto set = [this](const char *row, bool visible, bool editable) {
        TRow &r = *m_rows.at(QStringLiteral("GridDemandThirdInfo") + QString::fromLatin1(row));
        r.visible = visible;
        r.editable = editable;
    };
    const bool sortShown = SessionTypeID != 7;
    set("Sort", sortShown, false);
    set("CodeClient", l.clientRowsVisible, false);
    set("Branch", l.clientRowsVisible, false);
    set("Funds", l.fundsVisible, false);
    set("LotValue", true, l.volumeEditable);
    set("Cost", true, l.costEditable);
    set("UslPost", true, l.deliveryEditable);
    set("UslOpl", true, l.paymentEditable);
    set("SrokPost", true, l.deliveryPeriodEditable);
    set("Location", true, l.locationEditable);
    set("NameVal", true, l.currencyEditable);
    set("Act", true, l.vatEditable);
    set("NameGood", true, l.goodNameEditable);
    for (const auto &r : m_rowOrder) {
        r->caption->setVisible(r->visible);
        const bool withEditor = r->editor && r->editable;
        r->value->setVisible(r->visible && !withEditor);
        if (r->editor) {
            r->editor->setVisible(r->visible && withEditor);
            r->editor->setEnabled(withEditor);
        }
        if (r->button) {
            r->button->setVisible(r->visible && r->editable);
            r->button->setEnabled(r->editable);
        }
    }
    RefreshDetails();
}

bool TDemandsThirdPeriodFrame::RowVisible(const QString &ARow) const
{
    const auto it = m_rows.find(ARow);
    return it != m_rows.end() && it->second->visible;
}

bool TDemandsThirdPeriodFrame::RowEditable(const QString &ARow) const
{
    const auto it = m_rows.find(ARow);
    return it != m_rows.end() && it->second->visible && it->second->editable;
}

bool TDemandsThirdPeriodFrame::ActionColumnsVisible() const
{
    return !GridAlterDemandsThird->isColumnHidden(5) && !GridAlterDemandsThird->isColumnHidden(6);
}

double TDemandsThirdPeriodFrame::PriceSpinMinimum() const
{
    return m_priceMinimum;
}

void TDemandsThirdPeriodFrame::RefreshDetails()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    const TMemTable &d = FDemandsThirdPeriodDataModule->cdsDemandThirdInfo;
    for (const auto &r : m_rowOrder) {
        const QString text = r->text ? r->text(d) : TableText(d, r->field);
        r->value->setText(text);
        r->value->setToolTip(text.size() > 60 ? text : QString());
    }
    const auto number = [&d](const char *field) {
        const int f = d.FieldIndex(QString::fromLatin1(field));
        return f >= 0 && d.Active() && !d.IsEmpty() && !d.IsNullAt(d.RecNo() - 1, f) ? d.FloatAt(d.RecNo() - 1, f) : 0.0;
    };
    const auto rows = [](const TMemTable *t) { return t && t->Active() ? t->RecordCount() : 0; };
    if (FContext.ReferenceData
        && (erForVerticalGridAct->count() != rows(FContext.ReferenceData->Act)
            || cbLocation->count() != rows(FContext.ReferenceData->Location)))
        FillDetailLists();
    {
        const QSignalBlocker q1(erForVerticalGridSpinPrice), q2(erForVerticalGridMaskLotValue), q3(cbValuta),
            q4(erForVerticalGridAct), q5(cbLocation), q6(cbUslPost);
        erForVerticalGridSpinPrice->setValue(number("Cost"));
        erForVerticalGridMaskLotValue->setValue(number("LotValue"));
        cbValuta->setCurrentIndex(cbValuta->findText(TableText(d, QStringLiteral("Valuta"))));
        erForVerticalGridAct->setCurrentIndex(erForVerticalGridAct->findData(
            TableText(d, QStringLiteral("Act")).isEmpty() ? QVariant() : QVariant(biddata::FocusedInt(d, QStringLiteral("Act")))));
        cbLocation->setCurrentText(TableText(d, QStringLiteral("Location")));
        cbLocation->lineEdit()->setCursorPosition(0);
        cbLocation->setToolTip(cbLocation->currentText());
        cbUslPost->setCurrentIndex(cbUslPost->findData(TableText(d, QStringLiteral("IdUslPost"))));
    }
}

void TDemandsThirdPeriodFrame::RefreshAlterDetails()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    const TMemTable &a = FDemandsThirdPeriodDataModule->cdsAlterDemandsThird;
    for (const auto &[row, field] : m_alterFields) {
        QLabel *v = m_alterRows.at(QStringLiteral("GridDemandThirdInfoAlter") + row);
        QString text = TableText(a, field);
        if (row == QLatin1String("UslPost")) {
            const QString code = TableText(a, QStringLiteral("IdUslPost"));
            const QString eng = LookupText(FContext.ReferenceData ? FContext.ReferenceData->UslPost : nullptr,
                                           QStringLiteral("IdUslPost"), code, QStringLiteral("IdEng"));
            text = ((eng.isEmpty() ? code : eng) + QLatin1Char(' ') + text).trimmed();
        }
        // Money as the own half writes it.
        double amount = 0;
        if ((row == QLatin1String("StartPrice") || row == QLatin1String("CurPrice") || row == QLatin1String("Cost"))
            && TryStrToFloat(text, amount))
            text = FormatFloat(u",0.00;-,0.00", amount);
        v->setText(text);
    }
}

void TDemandsThirdPeriodFrame::HighlightCounterBidDifferences()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    m_marked.clear();
    const TMemTable &d = FDemandsThirdPeriodDataModule->cdsDemandThirdInfo;
    const TMemTable &a = FDemandsThirdPeriodDataModule->cdsAlterDemandsThird;
    const bool compare = a.Active() && !a.IsEmpty() && d.Active() && !d.IsEmpty();
    const auto num = [](const TMemTable &t, const char *field) {
        const int f = t.FieldIndex(QString::fromLatin1(field));
        return f >= 0 && !t.IsNullAt(t.RecNo() - 1, f) ? std::optional<double>(t.FloatAt(t.RecNo() - 1, f)) : std::nullopt;
    };
    const auto text = [](const TMemTable &t, const char *field) { return TableText(t, QString::fromLatin1(field)); };
    const auto differs = [&](const char *ownField, const char *alterField, bool numeric) {
        if (numeric)
            return num(d, ownField) != num(a, alterField);
        return text(d, ownField) != text(a, alterField);
    };
    if (compare) {
        const auto mark = [this](const char *row) { m_marked << QStringLiteral("GridDemandThirdInfoAlter") + QString::fromLatin1(row); };
        if (differs("LotValue", "LotValue", true) || differs("EdIzm", "EdIzm", false))
            mark("LotValue");
        if (differs("Cost", "Cost", true))
            mark("Cost");
        if (differs("CurPrice", "CurPrice", true))
            mark("CurPrice");
        if (differs("Valuta", "Valuta", false))
            mark("NameVal");
        if (differs("UslOpl", "UslOpl", false))
            mark("UslOpl");
        if (differs("IdUslPost", "IdUslPost", false) || differs("DeliveryCondition", "DeliveryCondition", false))
            mark("UslPost");
        if (differs("DeliveryPeriod", "DeliveryPeriod", false))
            mark("SrokPost");
        if (differs("Location", "Location", false))
            mark("Location");
        if (differs("ActValue", "ActValue", false))
            mark("Act");
        if (differs("NameGood", "NameGood", false))
            mark("NameGood");
        if (differs("CodeTNVED", "CodeTNVED", false))
            mark("NameTNVED");
        if (differs("Standart", "Standart", false))
            mark("Standart");
        if (differs("packet", "packet", false))
            mark("DBPacket");
        if (differs("AddInformation", "AddInformation", false))
            mark("AddInformation");
        if (differs("Sort", "Sort", false))
            mark("Sort");
    }
    for (const auto &[name, label] : m_alterRows) {
        QPalette p = label->palette();
        p.setColor(QPalette::Window, m_marked.contains(name) ? kCorrected : QColor(238, 238, 238));
        label->setPalette(p);
    }
    RefreshAlterDetails();
}

QStringList TDemandsThirdPeriodFrame::MarkedAlterRows() const
{
    return m_marked;
}

bool TDemandsThirdPeriodFrame::InfoPanelOpen() const
{
    return pMain2ClientInfo->isVisibleTo(const_cast<TDemandsThirdPeriodFrame *>(this));
}

bool TDemandsThirdPeriodFrame::CounterListOpen() const
{
    return InfoPanelOpen() && pInfo2AlterDemands->isVisibleTo(const_cast<TDemandsThirdPeriodFrame *>(this));
}

void TDemandsThirdPeriodFrame::OpenPanel(bool)
{
    if (InfoPanelOpen())
        return;
    pMain2ClientInfo->show();
    FitPanelWidth(true);
    const int h = SplitterInfo->height();
    const int queue = pInfo2AlterDemands->minimumSizeHint().height();
    const int goods = GridCombinedDemandsThird->minimumHeight();
    SplitterInfo->setSizes({queue, std::max(0, h - queue - goods), goods});
}

void TDemandsThirdPeriodFrame::FitPanelWidth(bool AOpening)
{
    // Three quarters of the view's width, more when the goods need it to show every column
    // whole. The list keeps its status, lot and name; when the goods need still more, the button
    // column wraps its captions, and then the list gives up the name.
    auto *goodsGrid = static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird);
    auto *list = static_cast<TEmptyTextGrid *>(GridDemandsThird);
    const int goods = goodsGrid->LeastWidth() + 2 * pMain2ClientInfo->frameWidth();
    const int handle = SplitterMain2ClientInfo->handleWidth();
    // Measured against the room with the column at its one-line width.
    const QWidget *column = m_buttonColumn->Column();
    const int wide = SplitterMain2ClientInfo->width() - (column->sizeHint().width() - column->width());
    m_panelNeedsRoom = goods > wide - handle - list->CompactWidth(true);
    if (m_panelNeedsRoom && !m_buttonColumn->Narrow()) {
        m_buttonColumn->Fit();
        layout()->activate();
    }
    const int w = SplitterMain2ClientInfo->width() - handle;
    const int keep = goods > w - list->CompactWidth(true) ? list->CompactWidth(false) : list->CompactWidth(true);
    const int panel = std::max(std::min(width() * 75 / 100, w - 120), std::min(goods, w - keep));
    if (!AOpening) {
        const QList<int> sizes = SplitterMain2ClientInfo->sizes();
        if (sizes.size() < 2 || sizes[1] >= panel)
            return;
    }
    SplitterMain2ClientInfo->setSizes({w - panel, panel});
}

void TDemandsThirdPeriodFrame::DropCounterBids()
{
    // Outside mode 5 the queue is not reloaded with the bid: what it holds may be another lot's,
    // whose terms must not be taken over into this bid.
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    biddata::Empty(dm.cdsAlterDemandsThird);
    biddata::Empty(dm.cdsAlterCombinedDemandsThird);
    m_lastAlterId = 0;
}

void TDemandsThirdPeriodFrame::btnThirdEditDemandClick()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    const bool open = InfoPanelOpen();
    const int was = FPrButton;
    SetInfoPanelMode(1);
    if (open && was == 1) {
        CloseInfoPanel();
        return;
    }
    if (!open) {
        OpenPanel(false);
        dm.GetIncotermDeliveryLinkThrid();
    }
    DropCounterBids();
    dm.UpdateDemandThirdInfo(1);
    UpdateDestinationColumn();
    ApplyPanelLook();
}

void TDemandsThirdPeriodFrame::btnCrossThirdInfoDemandClick()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    const bool open = InfoPanelOpen();
    const int was = FPrButton;
    SetInfoPanelMode(5);
    if (open && was == 5) {
        CloseInfoPanel();
        return;
    }
    if (!open) {
        dm.GetIncotermDeliveryLinkThrid();
        OpenPanel(true);
    }
    dm.UpdateDemandThirdInfo(5);
    UpdateDestinationColumn();
    ApplyPanelLook();
}

void TDemandsThirdPeriodFrame::CloseInfoPanel()
{
    const bool wasOpen = InfoPanelOpen();
    pMain2ClientInfo->hide();
    m_panelNeedsRoom = false;
    m_buttonColumn->Fit();
    if (!FDemandsThirdPeriodDataModule || !wasOpen)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    dm.SetDefaultDemandId();
    dm.ClearDemandInfo();
    biddata::Empty(dm.cdsAlterDemandsThird);
    biddata::Empty(dm.cdsCombinedDemandsThird);
    m_lastAlterId = 0;
}

void TDemandsThirdPeriodFrame::UpdateDestinationColumn()
{
    GridCombinedDemandsThird->setColumnHidden(11, ListInt("DestinationVis") != 1);
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->FitColumns();
    static_cast<TEmptyTextGrid *>(GridCombinedDemandsThird)->FitColumns();
}

void TDemandsThirdPeriodFrame::UpdateObservedButton()
{
    const bool observed = ListInt("PrObserved") == 1;
    cxBtnObserved->setText(observed ? QStringLiteral("Удалить из наблюдаемых заявок")
                                    : QStringLiteral("Добавить заявку в наблюдаемые"));
    cxBtnObserved->setProperty("tag", observed ? 0 : 1);
}

void TDemandsThirdPeriodFrame::ListFocusChanged()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    UpdateObservedButton();
    const int id = ListInt("IdDemand");
    const bool changed = id != m_lastListId;
    const bool hadPrevious = m_lastListId != 0;
    m_lastListId = id;
    // The linked delivery conditions are asked when the panel shows them, not at every move
    // over the list: the call waits for the server.
    if (InfoPanelOpen() && hadPrevious && changed) {
        if (FPrButton != 5)
            DropCounterBids();
        HighlightCounterBidDifferences();
        dm.GetIncotermDeliveryLinkThrid();
        dm.UpdateDemandThirdInfo(FPrButton);
    }
    UpdateDestinationColumn();
    ApplyPanelLook();
}

void TDemandsThirdPeriodFrame::AlterFocusChanged()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    const int id = biddata::FocusedInt(FDemandsThirdPeriodDataModule->cdsAlterDemandsThird, QStringLiteral("IdDemand"));
    if (id == m_lastAlterId)
        return;
    m_lastAlterId = id;
    // The goods of the counter-bid now in focus, then its values beside the own goods.
    if (CounterListOpen() && id > 0)
        FDemandsThirdPeriodDataModule->UpdateAlterDemandThirdInfo();
    ApplyPanelLook();
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::RefreshBidsView()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    if (const TMemTable *valuta = FContext.ReferenceData ? FContext.ReferenceData->Valuta : nullptr;
        !m_currencyFromReference && CurrencyReferenceArrived(valuta))
        m_currencyFromReference = FillCurrencyChoices(LCBValutaFiltrThird, valuta);
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    const int total = dm.FDemandsThirdCount;
    pCoundDemandsThird->setText(QString::number(total));
    const TPageView v = PageViewFor(total, dm.FrameNum(), dm.FGetDemandsThirdCount, RowsPerPage);
    pCurDemandsThird->setText(v.text);
    btnPreviousLotThird->setEnabled(v.previousEnabled);
    btnNextLotThird->setEnabled(v.nextEnabled);
    const int listId = ListInt("IdDemand");
    if (listId != dm.IdDemand())
        FNeedUpdateForFilter = true;
    if (InfoPanelOpen() && FNeedUpdateForFilter)
        dm.UpdateDemandThirdInfo(FPrButton);
    FNeedUpdateForFilter = false;

    // The analog controls.
    const TMemTable &t = dm.cdsDemandsThird;
    bool analog = false;
    if (SessionTypeID == 7) {
        if (!t.Active() || t.IsEmpty()) {
            analog = IsGroupAnalogues == 1;
        } else {
            const int group = biddata::FocusedInt(t, QStringLiteral("IS_Group_Analogues"));
            analog = group == 1;
            if (group != 0 && IsGroupAnalogues == 0)
                IsGroupAnalogues = 1;
        }
    }
    SetAnalogControlsVisible(analog);
    UpdateObservedButton();
    ApplyPanelLook();
}

void TDemandsThirdPeriodFrame::SetAnalogControlsVisible(bool AVisible)
{
    static_cast<TEmptyTextGrid *>(GridDemandsThird)->SetColumnShown(1, AVisible);
    cbDemandFilterThirdAnalog->setVisible(AVisible);
    cxLabel1->setVisible(AVisible);
    Label1->setVisible(AVisible);
    Image1->setVisible(AVisible);
    GridAlterDemandsThird->setColumnHidden(4, !AVisible);
    for (QTableView *g : {GridDemandsThird, GridAlterDemandsThird})
        static_cast<TEmptyTextGrid *>(g)->FitColumns();
}

void TDemandsThirdPeriodFrame::OnDemandsError(const std::exception &E)
{
    FMessage = 0;
    ++m_errorCount;
    if (dynamic_cast<const ESOAPHTTPException *>(&E)) {
        if (!IsErrorFormOpen() && FContext.ErrorProcedure)
            FContext.ErrorProcedure(E);
    } else {
        if (dynamic_cast<const ERemotableException *>(&E))
            PostMessage(Owner(), WM_STOPWORK);
        ::ShowMessage(QStringLiteral("Ошибка"), QString::fromUtf8(E.what()), TMsgDlgType::Error, mbOK, mbOK, this);
    }
    LockInterface(false);
}

void TDemandsThirdPeriodFrame::LockInterface(bool Lock)
{
    for (QWidget *w : std::initializer_list<QWidget *>{GridDemandThirdInfo, btnCorrectDemandInfo, btnAlterDemandApply,
                                                        btnCloseInfo1, btnCloseInfoAlter, btnCrossThirdInfoDemand})
        w->setEnabled(!Lock);
    m_locked = Lock;
    if (!Lock) {
        ApplyPanelLook(); // the submit and apply buttons follow the bid again
        PostMessage(Owner(), WM_DEMANDSTATUS, FMessage);
    }
}

void TDemandsThirdPeriodFrame::OnSetPriceStep(double AStep, const QString &AActValue, const QString &ACurrency,
                                              bool ANeedRefreshDemandInfo)
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    // The currencies of the bid for its currency row.
    {
        const QSignalBlocker quiet(cbValuta);
        cbValuta->clear();
        const TMemTable &c = dm.cdsCurrencyThird;
        const int f = c.FieldIndex(QStringLiteral("Value"));
        for (int i = 0; c.Active() && f >= 0 && i < c.RecordCount(); ++i)
            cbValuta->addItem(c.StringAt(i, f));
        const QSignalBlocker quietUsl(cbUslPost);
        cbUslPost->clear();
        const TMemTable &u = dm.cdsUslPostLinkThrid;
        const int fId = u.FieldIndex(QStringLiteral("IdUslPost"));
        const int fEng = u.FieldIndex(QStringLiteral("IdEng"));
        for (int i = 0; u.Active() && fId >= 0 && fEng >= 0 && i < u.RecordCount(); ++i)
            cbUslPost->addItem(u.StringAt(i, fEng), u.StringAt(i, fId));
    }
    if (AStep != 0) {
        QVector<double> volumes;
        const TMemTable &g = dm.cdsCombinedDemandsThird;
        const int f = g.FieldIndex(QStringLiteral("LotValue"));
        for (int i = 0; g.Active() && f >= 0 && i < g.RecordCount(); ++i)
            volumes << (g.IsNullAt(i, f) ? 0.0 : g.FloatAt(i, f));
        m_priceMinimum = ThirdPriceSpinMinimum(AStep, AActValue, ACurrency, volumes);
        erForVerticalGridSpinPrice->setMinimum(m_priceMinimum);
    }
    const TMemTable &d = dm.cdsDemandThirdInfo;
    const int fLot = d.FieldIndex(QStringLiteral("LotValue"));
    const double lotValue = fLot >= 0 && d.Active() && !d.IsEmpty() && !d.IsNullAt(d.RecNo() - 1, fLot)
                                ? d.FloatAt(d.RecNo() - 1, fLot) : 0.0;
    erForVerticalGridMaskLotValue->setMinimum(0);
    erForVerticalGridMaskLotValue->setMaximum(lotValue);
    ApplyPanelLook();
    if (ANeedRefreshDemandInfo && d.Active() && !d.IsEmpty())
        dm.SaveInfoDemand();
}

QString TDemandsThirdPeriodFrame::VatTextForAct(const QVariant &AActId) const
{
    const TMemTable *act = FContext.ReferenceData ? FContext.ReferenceData->Act : nullptr;
    if (!act || !act->Active() || !AActId.isValid() || AActId.isNull())
        return QString();
    const int at = act->Find(QStringLiteral("ID"), {AActId});
    const int f = act->FieldIndex(QStringLiteral("Value"));
    // An unknown rate gives no text: the checks refuse an empty rate.
    if (at < 0 || f < 0 || act->IsNullAt(at, f))
        return QString();
    if (act->FloatAt(at, f) < 0)
        return QStringLiteral("Без НДС");
    return act->StringAt(at, f);
}

QString TDemandsThirdPeriodFrame::DetailsVatText() const
{
    const TMemTable &d = FDemandsThirdPeriodDataModule->cdsDemandThirdInfo;
    const int f = d.FieldIndex(QStringLiteral("Act"));
    if (f < 0 || !d.Active() || d.IsEmpty() || d.IsNullAt(d.RecNo() - 1, f))
        return QString();
    return VatTextForAct(d.IntegerAt(d.RecNo() - 1, f));
}

void TDemandsThirdPeriodFrame::WriteDetail(const QString &AField, const QVariant &AValue)
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    TMemTable &d = FDemandsThirdPeriodDataModule->cdsDemandThirdInfo;
    if (!d.Active() || d.IsEmpty())
        return;
    d.Edit();
    d.FieldByName(AField).SetValue(AValue);
    d.Post();
}

void TDemandsThirdPeriodFrame::CostStep(int ARatio)
{
    if (!FDemandsThirdPeriodDataModule || !m_look.costEditable)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    if (dm.cdsDemandThirdInfo.IsEmpty())
        return;
    dm.cdsCombinedDemandsThird.DisableControls();
    struct TEnable
    {
        TMemTable &t;
        ~TEnable() { t.EnableControls(); }
    } enable{dm.cdsCombinedDemandsThird};
    dm.ChangeCurPriceInCombinedLot(ARatio);
    dm.RecalcPrices(DetailsVatText());
}

void TDemandsThirdPeriodFrame::CostTyped(double ACost)
{
    // A lot of one good: the good's price is the typed cost without its VAT, per unit.
    if (!FDemandsThirdPeriodDataModule || !m_look.priceSpinTyping)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    TMemTable &g = dm.cdsCombinedDemandsThird;
    if (g.RecordCount() != 1)
        return;
    const TMemTable &d = dm.cdsDemandThirdInfo;
    double vat = 0;
    if (!TryStrToFloat(DetailsVatText(), vat))
        vat = 0;
    g.First();
    const double volume = g.FieldByName(QStringLiteral("LotValue")).AsFloat();
    if (volume <= 0)
        return;
    const QString currency = TableText(d, QStringLiteral("Valuta"));
    const double price = RoundByCurrency(currency, static_cast<long double>(ACost) / (1 + vat / 100) / volume);
    g.Edit();
    g.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(price);
    g.Post();
}

void TDemandsThirdPeriodFrame::LotValueChange(double AValue)
{
    if (!FDemandsThirdPeriodDataModule || !m_look.volumeEditable)
        return;
    const TMemTable &d = FDemandsThirdPeriodDataModule->cdsDemandThirdInfo;
    if (d.IsEmpty() || std::abs(d.FieldByName(QStringLiteral("LotValue")).AsFloat() - AValue) < 1e-9)
        return;
    WriteDetail(QStringLiteral("LotValue"), AValue);
    FDemandsThirdPeriodDataModule->RecalcPrices(DetailsVatText());
}

void TDemandsThirdPeriodFrame::VatChange(int AActId)
{
    if (!FDemandsThirdPeriodDataModule || !m_look.vatEditable)
        return;
    WriteDetail(QStringLiteral("Act"), AActId);
    FDemandsThirdPeriodDataModule->RecalcPrices(DetailsVatText());
    FDemandsThirdPeriodDataModule->SetNewPrice();
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::CurrencyChange(const QString &AValuta)
{
    if (!FDemandsThirdPeriodDataModule || !m_look.currencyEditable)
        return;
    WriteDetail(QStringLiteral("Valuta"), AValuta);
    FDemandsThirdPeriodDataModule->SetAct();
    ApplyPanelLook();
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::PaymentClick()
{
    if (!FDemandsThirdPeriodDataModule || !m_look.paymentEditable || !PaymentEditor)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    if (const auto result = PaymentEditor(dm.FPaymentConditionThird)) {
        dm.FPaymentConditionThird = *result;
        dm.SetPaymentCondition();
    }
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::DeliveryPeriodClick()
{
    if (!FDemandsThirdPeriodDataModule || !m_look.deliveryPeriodEditable || !DeliveryEditor)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    if (const auto result = DeliveryEditor(dm.FDeliveryPeriodThird)) {
        dm.FDeliveryPeriodThird = *result;
        dm.SetDeliveryPeriod();
    }
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::btnAlterDemandApplyClick()
{
    if (!FDemandsThirdPeriodDataModule || !m_look.applyEnabled)
        return;
    FDemandsThirdPeriodDataModule->ApplyAlterDemand();
    ApplyPanelLook();
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::ShowError(const QString &AText)
{
    ::ShowMessage(QStringLiteral("Ошибка"), AText, TMsgDlgType::Error, mbOK, mbOK, this);
}

void TDemandsThirdPeriodFrame::btnCorrectDemandInfoClick()
{
    if (!FDemandsThirdPeriodDataModule || FDemandsThirdPeriodDataModule->cdsDemandThirdInfo.IsEmpty())
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    const TMemTable &d = dm.cdsDemandThirdInfo;
    if (!FContext.PeriodData || FContext.PeriodData->per_ID_State != 3)
        return ShowError(QStringLiteral("Период не активен"));
    if (d.FieldByName(QStringLiteral("LotValue")).AsFloat() <= 0)
        return ShowError(QStringLiteral("Объем лота не может быть отрицательным либо нулевым"));
    if (d.FieldByName(QStringLiteral("Cost")).AsFloat() <= 0)
        return ShowError(QStringLiteral("Стоимость лота не может быть отрицательной либо нулевой"));
    if (!dm.CheckDemandBeforAdd())
        return ShowError(QStringLiteral("Данные не изменились, заявка не принята"));
    if (!dm.ChechDemandOnNull())
        return ShowError(QStringLiteral("Поля должны быть заполнеными"));
    QString msg;
    if (!dm.CheckLotValueByGoods(msg))
        return ShowError(msg);
    // The status is set before the write: a failed write resets it through the error path.
    FMessage = 1;
    if (dm.UpdateEditDemand(DetailsVatText()) != TBidWriteResult::Sent)
        FMessage = 0;
}

void TDemandsThirdPeriodFrame::GoodOriginalClick()
{
    if (!FDemandsThirdPeriodDataModule || !m_look.goodNameEditable)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    const int errors = m_errorCount;
    dm.GoodsOriginal();
    if (m_errorCount != errors)
        return;
    if (!dm.cdsGoodOriginal.Active() || dm.cdsGoodOriginal.IsEmpty()) {
        ::ShowMessage(QStringLiteral("ZemoTrader"), QStringLiteral("Отсутствует первоначальный товар заявки на покупку"));
        return;
    }
    if (!GoodsChooser || !GoodsChooser(QStringLiteral("Первоначальный товар заявки на покупку"), true, dm.dsGoodOriginal()))
        return;
    TMemTable &d = dm.cdsDemandThirdInfo;
    const QString oldCode = TableText(d, QStringLiteral("CodeTNVED"));
    const QString oldPacket = TableText(d, QStringLiteral("packet"));
    dm.UpdateGoodOriginal();
    const QString newCode = TableText(d, QStringLiteral("CodeTNVED"));
    const QString newPacket = TableText(d, QStringLiteral("packet"));
    QString info = TableText(d, QStringLiteral("AddInformation"));
    // An empty old value would match everywhere: nothing is replaced then.
    if (!oldCode.isEmpty())
        info.replace(QStringLiteral("Код ТНВЭД: ") + oldCode, QStringLiteral("Код ТНВЭД: ") + newCode);
    if (!oldPacket.isEmpty())
        info.replace(QStringLiteral("Упаковка: ") + oldPacket, QStringLiteral("Упаковка: ") + newPacket);
    WriteDetail(QStringLiteral("AddInformation"), info);
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::btnThirdGoodAnalogClick()
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    const int errors = m_errorCount;
    dm.GoodsAnalog();
    if (m_errorCount != errors)
        return;
    if (!dm.cdsGoodAnalog.Active() || dm.cdsGoodAnalog.RecordCount() < 2) {
        ::ShowMessage(QStringLiteral("ZemoTrader"), QStringLiteral("Отсутствуют товары-аналоги, допущенные к торгам по лоту"));
        return;
    }
    // Only to look at: this view has no bid to put an analog into.
    if (GoodsChooser)
        GoodsChooser(QStringLiteral("Аналоги"), false, dm.dsGoodAnalog());
}

void TDemandsThirdPeriodFrame::cxBtnObservedClick()
{
    if (!FDemandsThirdPeriodDataModule || ListInt("IdDemand") <= 0)
        return;
    if (::ShowMessage(QStringLiteral("Заявки"), cxBtnObserved->text(), TMsgDlgType::Confirmation, mbYes | mbNo, mbYes,
                      this) != mrYes)
        return;
    FDemandsThirdPeriodDataModule->SetObservedDemand(cxBtnObserved->property("tag").toInt());
}

void TDemandsThirdPeriodFrame::ActOnCounterBidRow(TCounterBidDecision ADecision, int AIdDemand)
{
    Guarded(
        [&] {
            if (!FDemandsThirdPeriodDataModule)
                return;
            // The clicked row becomes the current record; the bound item then decides on it.
            if (!FDemandsThirdPeriodDataModule->cdsAlterDemandsThird.Locate(QStringLiteral("IdDemand"), AIdDemand))
                return;
            (ADecision == TCounterBidDecision::Admit ? btnDopuskUnlock : btnUnRejected)->click();
        },
        this);
}

void TDemandsThirdPeriodFrame::Dopusk()
{
    Decide(TCounterBidDecision::Admit);
}

void TDemandsThirdPeriodFrame::Rejected()
{
    Decide(TCounterBidDecision::Reject);
}

void TDemandsThirdPeriodFrame::Decide(TCounterBidDecision ADecision)
{
    if (!FDemandsThirdPeriodDataModule)
        return;
    TDemandsThirdPeriodDataModule &dm = *FDemandsThirdPeriodDataModule;
    TMemTable &queue = dm.cdsAlterDemandsThird;
    const bool empty = !queue.Active() || queue.IsEmpty();
    const TCounterBidDecisionStep step =
        CounterBidDecisionStep(ADecision, empty, empty ? QString() : TableText(queue, QStringLiteral("StatusDemand")));
    if (!step.ask) {
        ::ShowMessage(QStringLiteral("ZemoTrader"), step.text);
        return;
    }
    const int id = biddata::FocusedInt(queue, QStringLiteral("IdDemand"));
    if (::ShowMessage(QStringLiteral("Заявки"), step.text, TMsgDlgType::Confirmation, mbYes | mbNo, mbYes, this) != mrYes)
        return;
    // The queue may have been reloaded while the question was open: decide on the bid asked about.
    if (id <= 0 || !queue.Locate(QStringLiteral("IdDemand"), id))
        return;
    if (ADecision == TCounterBidDecision::Admit)
        dm.DopuskDemandCrossAnalog();
    else
        dm.DeleteDemandCrossAnalog();
}

bool TDemandsThirdPeriodFrame::event(QEvent *e)
{
    if (auto *m = dynamic_cast<TWindowMessage *>(e)) {
        if (m->Msg() == WM_REFRESHDATA) {
            Guarded([this] {
                if (FDemandsThirdPeriodDataModule)
                    FDemandsThirdPeriodDataModule->UpdateDemandsThird(FDemandsThirdPeriodDataModule->FrameNum());
            }, this);
            return true;
        }
        if (m->Msg() == WM_CLEARDATA) {
            Guarded([this] {
                if (FDemandsThirdPeriodDataModule)
                    FDemandsThirdPeriodDataModule->ClearAllDataSets();
            }, this);
            return true;
        }
    }
    return QWidget::event(e);
}
