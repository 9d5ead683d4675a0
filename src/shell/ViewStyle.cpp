/*
 * Gives grids and panel buttons a common look. MakePanelButton makes a bold, flat button.
 * TGridHeader paints bold titles on dark grey that wrap only in sections listed in m_wrapped, and
 * it can shrink its font to fit. TWrapDelegate draws cell text wrapped over lines and sizes rows
 * to match. SetUpStringGrid installs both on a QTableWidget and makes it a read-only grid with
 * single-row selection. Both delegate methods share LayOut, so painting and row height agree.
 */
#include "shell/ViewStyle.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

namespace {

const QColor kTitleBack(0x69, 0x69, 0x69);
const QColor kTitleText(0xF9, 0xD8, 0x73);
constexpr int kTitlePadding = 4;
constexpr int kCellPadding = 3;

// Lays the text out in lines of `width`, breaking between words or, for a longer word, inside
// it; returns the height taken.
qreal LayOut(QTextLayout &layout, qreal width, Qt::Alignment alignment)
{
    // Only the horizontal part of the alignment applies to the lines; vertical centring is left to
    // the caller.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width under 1 (a very narrow column) is raised to 1, so no line is laid out with zero
        // or negative width.
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

QPushButton *MakePanelButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    // The size is measured with the font the caption is drawn in.
    QFont bold = b->font();
    bold.setBold(true);
    b->setFont(bold);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #909090; color: white; font-weight: bold; border: none; padding: 5px 12px; }"
        "QPushButton:hover, QPushButton:focus { background: #F9D873; color: #363636; }"
        "QPushButton:disabled { background: #B4B4B4; color: #E6E6E6; }"));
    return b;
}

TGridHeader::TGridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

int TGridHeader::textFlags(int logicalIndex) const
{
    // Wrapped sections break between words; all others stay on a single centred line.
    return Qt::AlignCenter | (m_wrapped.contains(logicalIndex) ? Qt::TextWordWrap : Qt::TextSingleLine);
}

void TGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, kTitleBack);
    painter->setPen(QColor(0xD4, 0xD4, 0xD4));
    // A light line at each section's right edge separates the titles.
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QFont f = font();
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(kTitleText);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->drawText(rect.adjusted(kTitlePadding, kTitlePadding, -kTitlePadding, -kTitlePadding), textFlags(logicalIndex), text);
    painter->restore();
}

QSize TGridHeader::sectionSizeFromContents(int logicalIndex) const
{
    QFont f = font();
    f.setBold(true);
    const QFontMetrics fm(f);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // Height is measured at the section's current width less padding, so a wrapped title reports
    // as many lines as it needs there. The 10000 only bounds the height.
    const int width = std::max(sectionSize(logicalIndex), 1) - 2 * kTitlePadding;
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(width, 1), 10000), textFlags(logicalIndex), text);
    // The width is the whole title on one line, while the height follows the wrapped layout.
    return {fm.horizontalAdvance(text) + 2 * kTitlePadding, r.height() + 2 * kTitlePadding};
}

int TGridHeader::MinimumSectionWidth(int logicalIndex) const
{
    return MinimumSectionWidth(logicalIndex, font());
}

int TGridHeader::MinimumSectionWidth(int logicalIndex, const QFont &ATitleFont) const
{
    QFont f = ATitleFont;
    f.setBold(true);
    const QFontMetrics fm(f);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    int width = 0;
    // A wrapped title can narrow to its longest word, and an unwrapped one needs its whole text.
    // Padding on both sides and 2 px are added.
    if (m_wrapped.contains(logicalIndex)) {
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            width = std::max(width, fm.horizontalAdvance(word));
    } else {
        width = fm.horizontalAdvance(text);
    }
    return width + 2 * kTitlePadding + 2;
}

void TGridHeader::FitTitleFont(const QFont &AGridFont, int AAvail, const std::function<int(const QFont &)> &ALeast)
{
    // A section's least size stays the one of the grid's font (Qt derives it from the header's).
    if (!m_minimumKept) {
        // Setting the current value pins it, so later font changes leave the least section size
        // alone. This is done only on the first call.
        setMinimumSectionSize(minimumSectionSize());
        m_minimumKept = true;
    }
    QFont f = AGridFont;
    const qreal base = f.pointSizeF();
    // A font sized in pixels reports no point size and is taken as it is.
    if (base > 0)
        for (qreal size = base; size >= base * 0.75 - 0.01; size -= 0.5) {
            f.setPointSizeF(size);
            if (ALeast(f) <= AAvail)
                break;
        }
    // Set only on a change: a new font lays the header out again, and the grid fits anew.
    if (f != font())
        setFont(f);
}

void TGridHeader::FitHeight()
{
    int height = 0;
    for (int i = 0; i < count(); ++i)
        height = std::max(height, sectionSizeFromContents(i).height());
    // Never lower than one line of the header's font plus padding, even with no sections.
    setFixedHeight(std::max(height, fontMetrics().height() + 2 * kTitlePadding));
}

void TWrapDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style draws background, selection and focus with the text removed; the layout below then
    // draws the text wrapped.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect rect = opt.rect.adjusted(kCellPadding, 1, -kCellPadding, -1);
    QTextLayout layout(text, opt.font);
    const qreal height = LayOut(layout, rect.width(), opt.displayAlignment);
    qreal top = rect.top();
    if (opt.displayAlignment & Qt::AlignVCenter)
        top += std::max<qreal>(0, (rect.height() - height) / 2);
    painter->save();
    painter->setClipRect(opt.rect);
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    // Selected rows use the palette's highlighted-text colour from the Normal group.
    painter->setPen(opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(rect.left(), top));
    painter->restore();
}

QSize TWrapDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QTableView *view = qobject_cast<const QTableView *>(opt.widget);
    // In a table the column's actual width is used, so the row height matches the wrapping paint
    // will do.
    const int width = view ? view->columnWidth(index.column()) : opt.rect.width();
    QTextLayout layout(opt.text, opt.font);
    const qreal height = LayOut(layout, width - 2 * kCellPadding, opt.displayAlignment);
    // The 3 px added include the 1 px insets paint leaves above and below the text.
    return {width, int(std::ceil(height)) + 3};
}

TGridHeader *SetUpStringGrid(QTableWidget *AGrid, const QStringList &ATitles)
{
    auto *header = new TGridHeader(AGrid);
    AGrid->setHorizontalHeader(header);
    AGrid->setColumnCount(int(ATitles.size()));
    AGrid->setHorizontalHeaderLabels(ATitles);
    AGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    AGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrid->setWordWrap(true);
    AGrid->setTextElideMode(Qt::ElideNone);
    AGrid->setItemDelegate(new TWrapDelegate(AGrid));
    AGrid->setSortingEnabled(false);
    AGrid->verticalHeader()->hide();
    // Row heights follow the delegate's sizeHint, so rows with wrapped cells grow.
    AGrid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    AGrid->horizontalHeader()->setStretchLastSection(true);
    AGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return header;
}
