/*
 * Lists every text a shown window does not show whole, one readable line per finding, and turns
 * that list into a gtest assertion result. TextsNotShownWhole first checks the window itself:
 * whether it is visible and, when a valid screen size is given, whether it fits that screen. It
 * then walks the window and all its descendants that are visible to it, and keeps only the widgets
 * that showsText accepts. Each kept widget, other than the window, is tested for an ancestor whose
 * rectangle cuts it off, then handed to one type-specific check. Every check measures the widget
 * at its current geometry and font, so the window must be shown and laid out first. All checks
 * append to one shared QStringList; an empty list means every text is whole.
 */
#include "TextsShownWhole.h"

#include "ui/ElidedLabel.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace {

bool HintHoldsText(const QString &hint, const QString &text)
{
    // An exact match needs no parsing.
    if (hint == text)
        return true;
    // A plain-text hint that differs from the text cannot hold it, so only a hint that looks like
    // rich text is parsed.
    if (!Qt::mightBeRichText(hint))
        return false;
    QTextDocument document;
    document.setHtml(hint);
    // Both sides are simplified, so line breaks and runs of blanks from the markup do not matter:
    // the hint "<b>long  name</b>" holds the text "long name".
    return document.toPlainText().simplified() == text.simplified();
}

QString nameOf(const QWidget *w)
{
    // Gives the class name and the object name, or "(unnamed)", to tell widgets apart in a failure
    // message, e.g. "QLabel (unnamed)".
    const QString name = w->objectName().isEmpty() ? QStringLiteral("(unnamed)") : w->objectName();
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), name);
}

QString sizeText(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// The ancestor (up to `window`) that does not hold the whole of `w`, or null.
const QWidget *cuttingParent(const QWidget *w, const QWidget *window, QRect &cut)
{
    // The rectangle starts in the widget's own coordinates and is moved into each parent's
    // coordinates in turn. Example: a 100x20 label at 50,10 in a 120 px wide parent becomes 50,10
    // 100x20; its right edge 149 lies beyond the parent's 119, so that parent is returned and the
    // rectangle is reported as the cut.
    QRect r = w->rect();
    const QWidget *child = w;
    for (const QWidget *p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        // The containment test comes before the window test, so the window itself can cut a
        // widget, but no ancestor beyond the window is consulted.
        if (!p->rect().contains(r)) {
            cut = r;
            return p;
        }
        if (p == window)
            break;
    }
    return nullptr;
}

void checkLabel(const QLabel *label, QStringList &found)
{
    // Labels without text, or with a picture or movie, have nothing to measure here.
    if (label->text().isEmpty() || !label->pixmap().isNull() || label->movie())
        return;
    QSize needed;
    QSize has = label->size();
    if (label->wordWrap()) {
        // Wrapped: no word wider than the label, and every line within its height.
        const QRect room = label->contentsRect();
        // The measure uses the label's own alignment plus word wrap, as the label lays itself out.
        // The frame and margins, the label's width minus its contents width, are added back so the
        // result compares with the whole label. The height is what the label needs at its present
        // width.
        const int flags = int(label->alignment()) | int(Qt::TextWordWrap);
        needed = QSize(QFontMetrics(label->font()).boundingRect(room, flags, label->text()).width() + label->width() - room.width(),
                       label->heightForWidth(label->width()));
    } else {
        // One line (or the text's own lines): the label's own measure of its text.
        needed = label->sizeHint();
    }
    // Either dimension too small is a finding.
    if (needed.width() > has.width() || needed.height() > has.height())
        found << QStringLiteral("%1 \"%2\" needs %3, has %4").arg(nameOf(label), label->text(), sizeText(needed), sizeText(has));
}

void checkElided(const TElidedLabel *label, QStringList &found)
{
    // An elided label passes only when its tool tip is exactly its text; a tool tip that is merely
    // similar does not count.
    if (label->isElided() && label->toolTip() != label->text())
        found << QStringLiteral("%1 \"%2\" is cut without the whole text as tool tip").arg(nameOf(label), label->text());
    // A contents rectangle lower than one line of the font cuts the glyphs, elided or not.
    if (label->contentsRect().height() < QFontMetrics(label->font()).height())
        found << QStringLiteral("%1 \"%2\" is cut in height").arg(nameOf(label), label->text());
}

void checkButton(const QAbstractButton *button, QStringList &found)
{
    if (button->text().isEmpty())
        return;
    QSize needed;
    // For check and radio boxes, the size hint already includes the indicator and its spacing from
    // the style, so it is used as it stands.
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button)) {
        needed = button->sizeHint();
    } else {
        // The caption and icon with the style's margins, without the minimum width some styles
        // give a push button.
        const QFontMetrics fm(button->font());
        const QStyle *style = button->style();
        // The icon takes its width plus 4 px between icon and caption; without an icon it takes
        // nothing.
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // A button that wraps its caption (property "wrapsCaption") is measured on its lines.
        const QSize text = button->property("wrapsCaption").toBool()
                               ? fm.boundingRect(QRect(0, 0, button->width() - icon - frame - margin, 10000),
                                                 int(Qt::TextShowMnemonic | Qt::TextWordWrap), button->text())
                                     .size()
                               : fm.size(Qt::TextShowMnemonic, button->text());
        // Example: a 60x16 caption with a 16 px icon (20), a 1 px frame (2) and a 6 px margin
        // needs 88x18.
        needed = QSize(text.width() + icon + frame + margin, text.height() + frame);
    }
    if (needed.width() > button->width() || needed.height() > button->height())
        found << QStringLiteral("%1 \"%2\" needs %3, has %4")
                     .arg(nameOf(button), button->text(), sizeText(needed), sizeText(button->size()));
}

void checkGroupBox(const QGroupBox *box, QStringList &found)
{
    if (box->title().isEmpty())
        return;
    // The option is filled as the group box would fill it, so the style gives the title rectangle
    // it really uses.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int needed = QFontMetrics(box->font()).size(Qt::TextShowMnemonic, box->title()).width();
    // A title fails when its rectangle is narrower than the text or reaches past the box's right
    // edge. The room reported is the smaller of the rectangle's width and the space left to that
    // edge.
    if (label.width() < needed || label.right() >= box->width())
        found << QStringLiteral("%1 title \"%2\" needs %3 px, has %4")
                     .arg(nameOf(box), box->title())
                     .arg(needed)
                     .arg(std::min(label.width(), box->width() - label.left()));
}

void checkTextBox(const QTextEdit *edit, QStringList &found)
{
    // An empty document cannot be cut.
    if (edit->document()->isEmpty())
        return;
    const QScrollBar *v = edit->verticalScrollBar();
    const QScrollBar *h = edit->horizontalScrollBar();
    // A vertical range means the text is taller than the viewport; its length is the number of
    // pixels hidden.
    if (v->maximum() > v->minimum())
        found << QStringLiteral("%1 needs scrolling to show its text (%2 px more)").arg(nameOf(edit)).arg(v->maximum() - v->minimum());
    // Text that is all shown but scrolled away from its top line still counts as not read from the
    // top.
    if (v->value() != v->minimum())
        found << QStringLiteral("%1 does not show the start of its text").arg(nameOf(edit));
    if (h->maximum() > h->minimum())
        found << QStringLiteral("%1 scrolls sideways").arg(nameOf(edit));
}

void checkTable(const QTableView *grid, TGridCells cells, QStringList &found)
{
    // The checks run in this order: the sideways scroll bar, then for each shown column its end,
    // its header caption, and each shown cell.
    const QAbstractItemModel *model = grid->model();
    if (!model)
        return;
    if (grid->horizontalScrollBar()->isVisible())
        found << QStringLiteral("%1 scrolls sideways").arg(nameOf(grid));
    const QHeaderView *header = grid->horizontalHeader();
    const QFontMetrics captionMetrics(header->font());
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int column = 0; column < model->columnCount(); ++column) {
        if (grid->isColumnHidden(column))
            continue;
        // With its scroll bar turned off, a grid too narrow for its columns cuts the last ones.
        if (grid->columnViewportPosition(column) + grid->columnWidth(column) > grid->viewport()->width())
            found << QStringLiteral("%1 column %2 ends %3 px beyond the grid")
                         .arg(nameOf(grid))
                         .arg(column)
                         .arg(grid->columnViewportPosition(column) + grid->columnWidth(column) - grid->viewport()->width());
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        // The caption gets the section minus the header margin on each side, and is measured
        // wrapped and centred in that width.
        const int room = header->sectionSize(column) - 2 * margin;
        const QRect needed = captionMetrics.boundingRect(QRect(0, 0, room, 10000), int(Qt::AlignCenter | Qt::TextWordWrap), caption);
        // Captions count only while the header is shown; their height is compared with the
        // header's height less both margins.
        if (header->isVisible() && (needed.width() > room || needed.height() > header->height() - 2 * margin))
            found << QStringLiteral("%1 caption \"%2\" needs %3, has %4x%5")
                         .arg(nameOf(grid), caption, sizeText(needed.size()))
                         .arg(room)
                         .arg(header->height() - 2 * margin);
        for (int row = 0; row < model->rowCount(); ++row) {
            // Hidden rows and zero-height rows are not on screen, so they are skipped.
            if (grid->isRowHidden(row) || grid->rowHeight(row) == 0)
                continue; // a row the grid does not show
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            // A long text may be cut when the cell's hint holds it whole (as it is, or as rich
            // text that reads the same).
            if (cells == TGridCells::HintMayCut && !text.isEmpty() && HintHoldsText(index.data(Qt::ToolTipRole).toString(), text))
                continue;
            // One pixel of the section goes to the grid line when the grid draws lines.
            const int width = header->sectionSize(column) - (grid->showGrid() ? 1 : 0);
            if (cells == TGridCells::Whole && grid->wordWrap()) {
                // A word wider than the column's text room is broken inside.
                const QFontMetrics metrics(index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>() : grid->font());
                // The text room takes the focus frame margin plus one pixel off each side.
                // Example: a 100 px column with a 2 px margin leaves 94 px.
                const int room = width - 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
                // A line may break at a blank or after a hyphen.
                for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+|(?<=-)")), Qt::SkipEmptyParts))
                    if (metrics.horizontalAdvance(word) > room)
                        found << QStringLiteral("%1 cell %2,%3 breaks the word \"%4\" (%5 px, the column has %6)")
                                     .arg(nameOf(grid))
                                     .arg(row)
                                     .arg(column)
                                     .arg(word)
                                     .arg(metrics.horizontalAdvance(word))
                                     .arg(room);
            }
            QSize needed;
            if (grid->wordWrap()) {
                // Measured on the lines the text wraps to at the column's width.
                QStyleOptionViewItem option;
                // The option mirrors the grid, with wrapping on and the cell's rectangle, so the
                // delegate's size hint gives the height of the wrapped lines.
                option.initFrom(grid);
                option.font = grid->font();
                option.features = QStyleOptionViewItem::WrapText;
                option.textElideMode = grid->textElideMode();
                option.rect = QRect(0, 0, width, grid->rowHeight(row));
                needed = grid->itemDelegateForIndex(index)->sizeHint(option, index);
            } else {
                // Without wrapping only the width is compared; the height of 0 can never exceed
                // the row.
                needed = QSize(grid->sizeHintForIndex(index).width(), 0);
            }
            // The width is compared with the full section, not with the width less the grid line
            // used for wrapping.
            if (needed.width() > header->sectionSize(column) || needed.height() > grid->rowHeight(row))
                found << QStringLiteral("%1 cell %2,%3 \"%4\" needs %5, has %6x%7")
                             .arg(nameOf(grid))
                             .arg(row)
                             .arg(column)
                             .arg(text, grid->wordWrap() ? sizeText(needed) : QStringLiteral("%1 px").arg(needed.width()))
                             .arg(header->sectionSize(column))
                             .arg(grid->rowHeight(row));
        }
    }
}

void checkTabBar(const QTabBar *bar, QStringList &found)
{
    // Only the caption width is measured, not icons or close buttons. A tab fails when its
    // rectangle is narrower than the caption or reaches past the bar's right edge.
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        const int needed = QFontMetrics(bar->font()).size(Qt::TextShowMnemonic, bar->tabText(i)).width();
        if (bar->tabRect(i).width() < needed || bar->tabRect(i).right() >= bar->width())
            found << QStringLiteral("%1 tab \"%2\" needs %3 px, has %4")
                         .arg(nameOf(bar), bar->tabText(i))
                         .arg(needed)
                         .arg(bar->tabRect(i).width());
    }
}

bool showsText(const QWidget *w)
{
    // Decides which widgets are looked at. Labels need text and no pixmap, buttons need text, and
    // group boxes need a title. The remaining four kinds are always taken, and their checks deal
    // with emptiness themselves.
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return !label->text().isEmpty() && label->pixmap().isNull();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return !button->text().isEmpty();
    if (const auto *box = qobject_cast<const QGroupBox *>(w))
        return !box->title().isEmpty();
    return qobject_cast<const TElidedLabel *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QTableView *>(w) || qobject_cast<const QTabBar *>(w);
}

} // namespace

QStringList TextsNotShownWhole(const QWidget &window, QSize screen, TGridCells cells)
{
    QStringList found;
    // A hidden window is reported but still examined, so the other findings appear as well.
    if (!window.isVisible())
        found << QStringLiteral("%1 is not shown").arg(nameOf(&window));
    if (screen.isValid()) {
        // The larger of the frame size and the inner size is taken in each dimension before
        // comparing with the screen.
        const QSize outer = window.frameGeometry().size().expandedTo(window.size());
        if (outer.width() > screen.width() || outer.height() > screen.height())
            found << QStringLiteral("%1 is %2, larger than the screen %3").arg(nameOf(&window), sizeText(outer), sizeText(screen));
    }
    // The window comes first; findChildren adds every descendant, not only direct children.
    QList<const QWidget *> widgets{&window};
    for (const QWidget *w : window.findChildren<QWidget *>())
        widgets << w;
    for (const QWidget *w : widgets) {
        // Widgets hidden themselves, or under a hidden ancestor below the window, are skipped.
        if (w != &window && !w->isVisibleTo(&window))
            continue;
        if (!showsText(w))
            continue;
        QRect cut;
        // The window has no parent inside itself to be cut by, so it skips this test.
        if (const QWidget *parent = w != &window ? cuttingParent(w, &window, cut) : nullptr)
            found << QStringLiteral("%1 at %2,%3 %4 is cut off by %5 of %6")
                         .arg(nameOf(w))
                         .arg(cut.x())
                         .arg(cut.y())
                         .arg(sizeText(cut.size()), nameOf(parent), sizeText(parent->size()));
        // The eliding label is tested before QLabel so it gets its own rule. The else-if chain
        // gives each widget exactly one type check.
        if (const auto *elided = qobject_cast<const TElidedLabel *>(w))
            checkElided(elided, found);
        else if (const auto *label = qobject_cast<const QLabel *>(w))
            checkLabel(label, found);
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            checkButton(button, found);
        else if (const auto *box = qobject_cast<const QGroupBox *>(w))
            checkGroupBox(box, found);
        else if (const auto *edit = qobject_cast<const QTextEdit *>(w))
            checkTextBox(edit, found);
        else if (const auto *grid = qobject_cast<const QTableView *>(w))
            checkTable(grid, cells, found);
        else if (const auto *bar = qobject_cast<const QTabBar *>(w))
            checkTabBar(bar, found);
    }
    return found;
}

::testing::AssertionResult TextsShownWhole(const QWidget &window, QSize screen, TGridCells cells)
{
    const QStringList found = TextsNotShownWhole(window, screen, cells);
    if (found.isEmpty())
        return ::testing::AssertionSuccess();
    // Each finding goes on its own indented line after the heading.
    return ::testing::AssertionFailure() << "texts not shown whole:\n  " << found.join(QStringLiteral("\n  ")).toStdString();
}
