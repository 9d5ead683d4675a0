/*
 * Draws one push button in every cell of a counter-bid action column and turns a left click on it
 * into a call of the row action with that row's IdDemand. The decision chosen at construction
 * fixes the caption, the hint and, through CounterBidActionActive with the row's StatusDemand,
 * whether each row's button is enabled. paint, editorEvent and helpEvent all read the row directly
 * from the model's table by index, and m_pressedRow is the only state they share: a press records
 * it, and a release acts only when it lands on the same row.
 */
#include "bids/view/CounterBidActionDelegate.h"

#include "table/MemTableModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

TCounterBidActionDelegate::TCounterBidActionDelegate(TCounterBidDecision ADecision, TMemTableModel *AModel,
                                                     TRowAction AAction, QObject *parent)
    : QStyledItemDelegate(parent), m_decision(ADecision), m_model(AModel), m_action(std::move(AAction))
{
}

// The caption depends only on the decision, so every row of one column shows the same text.
QString TCounterBidActionDelegate::Caption() const
{
    return m_decision == TCounterBidDecision::Admit ? QStringLiteral("Допустить") : QStringLiteral("Отклонить");
}

QString TCounterBidActionDelegate::Hint() const
{
    return m_decision == TCounterBidDecision::Admit ? QStringLiteral("Допустить товар-аналог к торгам по лоту")
                                                    : QStringLiteral("Отклонить товар-аналог");
}

// Reads from the row given, not from the table's current record, so a click acts on the row under
// the mouse. Returns an empty string when there is no model or table, the row is out of range, the
// field is absent or its value is null.
QString TCounterBidActionDelegate::FieldText(int ARow, const char *AField) const
{
    const TMemTable *t = m_model ? m_model->Table() : nullptr;
    if (!t || ARow < 0 || ARow >= t->RecordCount())
        return QString();
    const int f = t->FieldIndex(QString::fromLatin1(AField));
    return f >= 0 && !t->IsNullAt(ARow, f) ? t->StringAt(ARow, f) : QString();
}

int TCounterBidActionDelegate::FieldInt(int ARow, const char *AField, bool *AOk) const
{
    bool ok = false;
    // An empty or non-numeric text gives 0 with *AOk false; for example a null IdDemand yields 0
    // and no action.
    const int v = FieldText(ARow, AField).toInt(&ok);
    if (AOk)
        *AOk = ok;
    return ok ? v : 0;
}

bool TCounterBidActionDelegate::RowActive(int ARow) const
{
    // A missing row gives an empty status, and the decision rule then decides on that empty text.
    return CounterBidActionActive(m_decision, FieldText(ARow, "StatusDemand"));
}

QRect TCounterBidActionDelegate::ButtonRect(const QRect &ACell)
{
    // Insets the cell by 2 pixels on every side; a 100×30 cell at (0,0) gives a button at (2,2) of
    // 96×26.
    return ACell.adjusted(2, 2, -2, -2);
}

void TCounterBidActionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    // The cell's selection and background are drawn, but not its text, so the model's value does
    // not show through the button.
    cell.text.clear();
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, w);

    QStyleOptionButton button;
    button.rect = ButtonRect(option.rect);
    button.text = Caption();
    button.fontMetrics = option.fontMetrics;
    // A button's own colours: the grid's style sheet gives its cells one text colour for every state.
    button.palette = QApplication::palette();
    button.state = QStyle::State_Raised;
    if (RowActive(index.row()))
        button.state |= QStyle::State_Enabled;
    else
        button.palette.setCurrentColorGroup(QPalette::Disabled); // greyed as a disabled button is
    // Sunken only while a press made on this row has not yet been released.
    if (m_pressedRow == index.row())
        button.state |= QStyle::State_Sunken;
    // Drawn without the grid as its widget, so that the grid's style sheet does not colour it.
    style->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
}

QSize TCounterBidActionDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int text = option.fontMetrics.horizontalAdvance(Caption());
    // Caption width plus 16 and the font height plus 10; a 60-pixel caption at a 14-pixel font
    // asks for 76×24.
    return QSize(text + 16, option.fontMetrics.height() + 10);
}

bool TCounterBidActionDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                            const QModelIndex &index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Any other mouse button, or a left click outside the button's rectangle, forgets a pending
    // press, so a press that is released outside the button does nothing.
    if (mouse->button() != Qt::LeftButton || !ButtonRect(option.rect).contains(mouse->position().toPoint())) {
        m_pressedRow = -1;
        return false;
    }
    if (type != QEvent::MouseButtonRelease) {
        m_pressedRow = index.row();
        // A double click also counts as a press, so it records the row but fires nothing until a
        // release follows.
        return true; // the button takes the press; the row stays as it was
    }
    const bool pressedHere = m_pressedRow == index.row();
    m_pressedRow = -1;
    // A release on another row than the one pressed, or on a disabled button, is still consumed,
    // so the view does not select the row.
    if (!pressedHere || !RowActive(index.row()))
        return true; // the disabled button does nothing
    bool ok = false;
    const int idDemand = FieldInt(index.row(), "IdDemand", &ok);
    // Nothing is called when IdDemand is absent, not a number, zero or negative, or when no action
    // was given.
    if (ok && idDemand > 0 && m_action)
        m_action(idDemand);
    return true;
}

bool TCounterBidActionDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only enabled buttons show the hint; on disabled rows the base delegate's tooltip, if any, is
    // shown.
    if (event->type() == QEvent::ToolTip && index.isValid() && RowActive(index.row())) {
        QToolTip::showText(event->globalPos(), Hint(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
