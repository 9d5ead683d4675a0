// The third-period bids view's delegates and editors.
#include "bids/view/DemandsThirdPeriodParts.h"

#include "bids/dialogs/GoodsAnalogForm.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/DemandsThirdPeriodParts.h"
#include "bids/view/FittingGrid.h"
#include "bids/dialogs/TypedNumber.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"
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

namespace thirdview {

// The step callback is kept for stepBy; with an empty one the arrows and keys change nothing.
TPriceSpin::TPriceSpin(std::function<void(int)> AStep, QWidget *parent)
    : TTypedNumberSpin(QStringLiteral("Стоимость (с уч. НДС)"), parent), m_step(std::move(AStep))
{
}

// The value is never stepped here: only the direction goes to the callback. A page step of +10
// therefore arrives as +1.
void TPriceSpin::stepBy(int steps)
{
    // Zero steps are ignored. The callback runs guarded, with this spin as its widget, so an
    // exception it throws does not leave the slot.
    if (steps != 0 && m_step)
        Guarded([&] { m_step(steps > 0 ? 1 : -1); }, this);
}

void TPriceSpin::wheelEvent(QWheelEvent *e)
{
    // Ignoring the wheel passes it on to the parent, which scrolls, so the price cannot change
    // while the user scrolls past it.
    e->ignore();
}

// The row look needs the painted row's trader and correction mark, and the image column draws its
// own mark, so each cell is painted from a copy of the option.
void TThirdRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool focused = opt.state & QStyle::State_Selected;
    const TMemTable *t = m_model->Table();
    // Reads a named integer of the painted row. It gives nullopt when there is no table or no such
    // field, when the row is past RecordCount, or when the value is null. With no table, f is -1,
    // so t is never dereferenced.
    const auto intAt = [t, &index](const char *name) -> std::optional<int> {
        const int f = t ? t->FieldIndex(QString::fromLatin1(name)) : -1;
        if (f < 0 || index.row() >= t->RecordCount() || t->IsNullAt(index.row(), f))
            return std::nullopt;
        return t->IntegerAt(index.row(), f);
    };
    // DemandRowLook chooses from the row's trader, its correction mark, the own trader and the
    // selection. A look is painted only when it returns one.
    if (const auto look = DemandRowLook(intAt("IdTrader"), intAt("PrCorrect"), m_ownTrader(), focused))
        PaintRowLook(painter, opt, *look);
    // The image column shows no text. Its background is painted through an empty index, so no
    // model data is drawn, and then an 11-pixel circle is drawn. The hue is image*36 mod 360:
    // image 3 gives 108, and image 10 gives 0, the same as image 0. A null image leaves the
    // background alone.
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
    // Every other cell goes straight to the widget's style with the changed option, so the look
    // set in opt is kept. Without a widget nothing is drawn.
    const QWidget *w = opt.widget;
    if (QStyle *style = w ? w->style() : nullptr)
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
}

// The fitter is a child of the area, so it is deleted with it. It watches the viewport because
// that widget's width decides the room.
TCaptionColumnFit::TCaptionColumnFit(QScrollArea *AArea, QGridLayout *AGrid) : QObject(AArea), m_area(AArea), m_grid(AGrid)
{
    AArea->viewport()->installEventFilter(this);
}

bool TCaptionColumnFit::eventFilter(QObject *, QEvent *AEvent)
{
    // Every viewport resize fits again. Returning false lets the resize go on.
    if (AEvent->type() == QEvent::Resize)
        Fit();
    return false;
}

// Column 0 gets the width of its widest caption plus 2, but only as much as leaves 260 pixels for
// the values. With a viewport of 500, margins of 10 and 10 and a spacing of 6, room is 214, so a
// 250-pixel caption gets 214. A negative room gives 0. Setting the width only when it changes
// keeps the layout from running again for nothing.
void TCaptionColumnFit::Fit()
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

// The editor takes the column title and four decimals and shows no buttons. Its range is 0 to
// kMaxLotCost. Only the volume column is capped by the row's LotValueBase, when that value is not
// null. A text the editor refuses is reported through Tell.
QWidget *TGoodsDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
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

void TGoodsDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const TMemTable *t = m_model->Table();
    const int f = t->FieldIndex(m_model->Columns().at(std::size_t(index.column())).fieldName);
    // A missing field or a null value starts the editor at 0.
    static_cast<QDoubleSpinBox *>(editor)->setValue(f >= 0 && !t->IsNullAt(index.row(), f) ? t->FloatAt(index.row(), f) : 0);
}

void TGoodsDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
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
            // RecNo counts from 1, so view row 4 is record 5. The cursor moves there before Edit,
            // so the change goes to that row.
            t->SetRecNo(index.row() + 1);
            t->Edit();
            t->FieldByName(m_model->Columns().at(std::size_t(index.column())).fieldName)
                .SetAsFloat(static_cast<QDoubleSpinBox *>(editor)->value());
            // The post runs guarded with the view as its widget, so a failed write is reported
            // there and does not leave the delegate.
            t->Post();
        },
        m_view);
}

bool TGoodsDelegate::eventFilter(QObject *object, QEvent *event)
{
    // Return, Enter, Tab, Backtab and a focus loss would all commit the edit. While the text has a
    // problem, or while a message is showing, they are swallowed so the editor stays open.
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
            // The message box itself takes the focus with ActiveWindowFocusReason or
            // PopupFocusReason. Those focus losses are swallowed without telling the problem
            // again, and so is every ending event while the message is open. Otherwise the problem
            // is told once and the focus goes back to the spin.
            if (!m_telling && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                Tell(spin->Problem());
                spin->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void TGoodsDelegate::Tell(const QString &AProblem) const
{
    // While ShowError's dialog is open, the editor loses its focus and would call Tell again. The
    // flag makes those inner calls return, so one problem opens one dialog.
    if (m_telling)
        return;
    m_telling = true;
    ShowError(AProblem, QStringLiteral("Ошибка"), m_view);
    m_telling = false;
}

} // namespace thirdview
