#include "bids/view/ButtonColumn.h"

#include "core/ViewStyle.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// The width a button's group spends around it: the group's margins and frame.
int GroupMargins(const QWidget *AWidget)
{
    const auto *group = qobject_cast<const QFrame *>(AWidget->parentWidget());
    if (!group || !group->layout())
        return 0;
    const QMargins m = group->layout()->contentsMargins();
    return m.left() + m.right() + 2 * group->frameWidth();
}

} // namespace

TButtonColumn::TButtonColumn(QWidget *AColumn, QWidget *AView, QList<QPushButton *> AButtons, QList<QLabel *> ALegends)
    : QObject(AColumn), m_column(AColumn), m_view(AView)
{
    for (QPushButton *b : AButtons) {
        m_buttons << b;
        b->installEventFilter(this);
        if (b->parentWidget())
            b->parentWidget()->installEventFilter(this);
    }
    for (QLabel *l : ALegends)
        m_legends << l;
    m_view->installEventFilter(this);
}

int TButtonColumn::NarrowWidth() const
{
    int width = 0;
    for (const QPushButton *b : m_buttons)
        if (b)
            width = std::max(width, wrapcaption::TwoLineWidth(b) + GroupMargins(b));
    for (const QLabel *l : m_legends) {
        if (!l)
            continue;
        int word = 0;
        for (const QString &w : l->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            word = std::max(word, l->fontMetrics().horizontalAdvance(w));
        // The icon beside the text with the layout's spacing.
        int spacing = -1;
        if (const auto *grid = qobject_cast<const QGridLayout *>(l->parentWidget()->layout()))
            spacing = grid->horizontalSpacing();
        else if (const auto *box = qobject_cast<const QBoxLayout *>(l->parentWidget()->layout()))
            spacing = box->spacing();
        if (spacing < 0)
            spacing = l->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
        width = std::max(width, word + 2 * l->margin() + 16 + spacing + GroupMargins(l) + 2);
    }
    return width;
}

void TButtonColumn::Fit()
{
    const bool narrow = m_view->width() < kNarrowBelow || (NeedsRoom && NeedsRoom());
    const int width = narrow ? NarrowWidth() : -1;
    if (narrow != m_narrow || width != m_appliedWidth) {
        m_narrow = narrow;
        m_appliedWidth = width;
        if (narrow) {
            m_column->setFixedWidth(width);
        } else {
            m_column->setMinimumWidth(0);
            m_column->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
    bool changed = false;
    for (QPushButton *b : m_buttons) {
        if (!b)
            continue;
        b->setProperty("wrapsCaption", narrow);
        int height = 0;
        if (narrow) {
            const qsizetype lines = wrapcaption::Lines(b, width - GroupMargins(b)).size();
            // Two lines take the room of the padding above and below but three pixels each: the
            // column then fits beside the list on a 768-pixel screen.
            if (lines > 1)
                height = int(lines) * b->fontMetrics().lineSpacing() + 6;
        }
        if (b->minimumHeight() != height) {
            b->setMinimumHeight(height);
            b->update();
            changed = true;
        }
    }
    if (changed) {
        // The groups and the column take the new heights now, not a few passes of the event
        // loop later (a check of the window right after a resize sees them).
        for (QPushButton *b : m_buttons)
            if (b && b->parentWidget() && b->parentWidget()->layout())
                b->parentWidget()->layout()->activate();
        if (m_column->layout()) {
            m_column->layout()->invalidate();
            m_column->layout()->activate();
        }
    }
}

bool TButtonColumn::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == m_view && AEvent->type() == QEvent::Resize) {
        Fit();
    } else if (m_narrow && AEvent->type() == QEvent::Paint) {
        if (auto *b = qobject_cast<QPushButton *>(AWatched)) {
            PaintWrapped(b);
            return true;
        }
    } else if (AEvent->type() == QEvent::LayoutRequest) {
        // A caption changed (the observed button's does): widths and heights again.
        Fit();
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TButtonColumn::PaintWrapped(QPushButton *AButton)
{
    // The button as the style draws it, its caption on the lines it wraps to.
    QStylePainter painter(AButton);
    painter.drawControl(QStyle::CE_PushButton, wrapcaption::Option(AButton));
}
