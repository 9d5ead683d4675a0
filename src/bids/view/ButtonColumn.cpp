#include "bids/view/ButtonColumn.h"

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

// The width of a button beyond its caption: the style's (or style sheet's) padding and frame.
int CaptionPadding(const QPushButton *AButton)
{
    return AButton->sizeHint().width() - AButton->fontMetrics().horizontalAdvance(AButton->text());
}

// The width a button's group spends around it: the group's margins and frame.
int GroupMargins(const QWidget *AWidget)
{
    const auto *group = qobject_cast<const QFrame *>(AWidget->parentWidget());
    if (!group || !group->layout())
        return 0;
    const QMargins m = group->layout()->contentsMargins();
    return m.left() + m.right() + 2 * group->frameWidth();
}

// The least width that sets a caption on at most two lines: the longer half of its best split.
int TwoLineWidth(const QFontMetrics &AMetrics, const QString &AText)
{
    const QStringList words = AText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int best = AMetrics.horizontalAdvance(AText);
    for (qsizetype i = 1; i < words.size(); ++i)
        best = std::min(best, std::max(AMetrics.horizontalAdvance(words.mid(0, i).join(QLatin1Char(' '))),
                                       AMetrics.horizontalAdvance(words.mid(i).join(QLatin1Char(' ')))));
    return best;
}

// The caption broken into the lines it takes at `AWidth` (greedy, as a label wraps).
QStringList WrappedLines(const QFontMetrics &AMetrics, const QString &AText, int AWidth)
{
    QStringList lines;
    QString line;
    for (const QString &word : AText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && AMetrics.horizontalAdvance(longer) > AWidth) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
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
            width = std::max(width, TwoLineWidth(b->fontMetrics(), b->text()) + CaptionPadding(b) + GroupMargins(b));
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
            const int room = width - GroupMargins(b) - CaptionPadding(b);
            const qsizetype lines = WrappedLines(b->fontMetrics(), b->text(), room).size();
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
    painter.drawControl(QStyle::CE_PushButton, WrappedOption(AButton));
}

QStyleOptionButton TButtonColumn::WrappedOption(const QPushButton *AButton)
{
    QStyleOptionButton option;
    option.initFrom(AButton);
    option.features = QStyleOptionButton::None;
    if (AButton->isFlat())
        option.features |= QStyleOptionButton::Flat;
    option.state |= AButton->isDown() || AButton->isChecked() ? QStyle::State_Sunken : QStyle::State_Raised;
    option.icon = AButton->icon();
    option.iconSize = AButton->iconSize();
    const int room = AButton->width() - CaptionPadding(AButton);
    const QStringList lines = WrappedLines(AButton->fontMetrics(), AButton->text(), room);
    option.text = lines.join(QLatin1Char('\n'));
    // The style sets the caption within its padding, which the wrapped button (made lower than
    // its padding would ask, so that the column fits a 768-pixel screen) does not leave for all
    // of its lines: the caption gets their height, centred on the button, and the padding what
    // is left (the button has no border to draw there).
    const int padding = AButton->sizeHint().height() - AButton->fontMetrics().height();
    const int lack = int(lines.size()) * AButton->fontMetrics().lineSpacing() - (AButton->height() - padding);
    if (lack > 0)
        option.rect.adjust(0, -(lack + 1) / 2, 0, (lack + 1) / 2);
    return option;
}
