/*
 * Draws and measures the widgets the views share: panel buttons whose captions may wrap, a grid
 * header with bold coloured titles, and a cell delegate that wraps text. The wrapcaption functions
 * derive a caption's lines from the button's width minus the style's padding. TWrapButton uses
 * them for its height-for-width, its size hints and its painting, so what is measured is what is
 * drawn. TGridHeader sizes each section from its title and from whether the section is in
 * m_wrapped, and FitTitleFont shrinks the title font until a caller-given width fits.
 * TStringGridFill turns row fitting off for a fill and fits the rows once when it ends.
 */
#include "core/ViewStyle.h"

#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTableWidget>

#include <cmath>

namespace {

const QColor kTitleBack(0x69, 0x69, 0x69);
const QColor kTitleText(0xF9, 0xD8, 0x73);
// The inset on every side of a title; sectionSizeFromContents and MinimumSectionWidth add it
// twice, so they agree with paintSection only while all use this value.
constexpr int kTitlePadding = 4;
// The horizontal inset of a cell's text; LeastWidth and OneLineWidth add it twice plus 2 pixels,
// and sizeHint subtracts it twice from the column width.
constexpr int kCellPadding = 3;

// Letters, digits and combining marks; a line end between two such characters falls inside a word.
bool InsideWord(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// Lays the text out in lines of `width`, breaking between words; a word longer than a line is
// broken inside, with a hyphen at the end of the line (its index goes to `hyphenated`). Returns
// the height taken.
qreal LayOut(QTextLayout &layout, qreal width, Qt::Alignment alignment, QList<int> *hyphenated = nullptr)
{
    // Only the horizontal part of the alignment goes to the layout; the caller centres vertically
    // from the returned height.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    // This mode breaks at word boundaries first, and inside a word only when the word alone
    // overflows the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QString &text = layout.text();
    // A zero or negative width would give lines that hold nothing, so one pixel is the floor.
    const qreal lineWidth = std::max<qreal>(width, 1);
    const qreal hyphen = QFontMetricsF(layout.font()).horizontalAdvance(QLatin1Char('-'));
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        const auto brokenInWord = [&] {
            const int end = line.textStart() + line.textLength();
            // A one-character line does not count, and the check on end excludes the text's last
            // line, which ends at the text's end and so is never broken inside a word.
            return line.textLength() > 1 && end < text.size() && InsideWord(text.at(end - 1)) && InsideWord(text.at(end));
        };
        // A line that ends inside a word is laid out again one hyphen narrower, so that the drawn
        // hyphen fits: e.g. a 60-pixel line with a 5-pixel hyphen becomes 55. Lines at most two
        // hyphens wide are left alone, since they would keep almost no room for text.
        if (brokenInWord() && lineWidth > 2 * hyphen) {
            line.setLineWidth(lineWidth - hyphen);
            // The narrower line may now end between words, and then no hyphen is recorded.
            if (brokenInWord() && hyphenated)
                hyphenated->append(line.lineNumber());
        }
        // Lines are stacked from the top at their own heights, and the sum is the block's height.
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WidestWord(const QFontMetrics &AMetrics, const QString &AText)
{
    // Splits at whitespace and just after each hyphen, the lookbehind keeping the hyphen with the
    // word before it, and returns the widest piece in pixels; an empty text gives 0.
    int widest = 0;
    // A line may also break after a hyphen ("Прогресс-Вертилишки").
    static const QRegularExpression breaks(QStringLiteral("\\s+|(?<=-)"));
    for (const QString &word : AText.split(breaks, Qt::SkipEmptyParts))
        widest = std::max(widest, AMetrics.horizontalAdvance(word));
    return widest;
}

} // namespace

namespace wrapcaption {

namespace {

// A width no caption reaches: the line of a text laid out on one line.
constexpr qreal kOneLine = 1e6;

// The text laid out in lines of `width` (none: one line), breaking where the text layout breaks.
QStringList LaidOut(const QFont &AFont, const QString &AText, qreal width, qreal *widest = nullptr)
{
    QTextLayout layout(AText, AFont);
    QTextOption option;
    // A width of zero or less means no wrapping at all: one line, which OneLine uses to measure
    // the natural width.
    option.setWrapMode(width > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    QStringList lines;
    qreal most = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width > 0 ? width : kOneLine);
        // Each line's text is trimmed, so the blanks at a break are left out of the caption shown.
        lines << AText.mid(line.textStart(), line.textLength()).trimmed();
        most = std::max(most, line.naturalTextWidth());
    }
    layout.endLayout();
    if (widest)
        *widest = most;
    // Callers count these lines for heights, so at least one entry is returned even when the
    // layout made no line.
    return lines.isEmpty() ? QStringList{QString()} : lines;
}

// The width the text takes on one line, whole pixels.
int OneLine(const QFont &AFont, const QString &AText)
{
    qreal width = 0;
    LaidOut(AFont, AText, 0, &width);
    // Rounding up keeps a fractional width from cutting the caption by a pixel: e.g. 57.2 becomes
    // 58.
    return int(std::ceil(width));
}

// Where a line may break in the caption (the text layout's rule).
QList<qsizetype> Breaks(const QString &AText)
{
    QList<qsizetype> breaks;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, AText);
    // Boundaries at the text's start and end are skipped, since a cut there gives an empty piece;
    // only boundaries marked as break opportunities are kept.
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < AText.size(); at = finder.toNextBoundary())
        if (finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity)
            breaks << at;
    return breaks;
}

} // namespace

QSize Padding(const QPushButton *AButton)
{
    // A button not shown yet has its style sheet (and the font it sets) once polished, as the
    // button's own size hint sees it.
    AButton->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(AButton);
    option.text = AButton->text();
    option.icon = AButton->icon();
    option.iconSize = AButton->iconSize();
    const QSize caption = AButton->fontMetrics().size(Qt::TextShowMnemonic, AButton->text());
    // The style's size for the caption minus the caption itself leaves what the style adds: its
    // padding, its frame and any room for the icon.
    return AButton->style()->sizeFromContents(QStyle::CT_PushButton, &option, caption, AButton) - caption;
}

QStringList Lines(const QPushButton *AButton, int AWidth)
{
    // The room for the caption is the button's width minus the style's horizontal padding, passed
    // as at least 1, since a width of 0 or less would make LaidOut set the caption on a single
    // line.
    const int room = AWidth - Padding(AButton).width();
    return LaidOut(AButton->font(), AButton->text(), std::max(1, room));
}

int LeastWidth(const QPushButton *AButton)
{
    const int padding = Padding(AButton).width();
    const QString &text = AButton->text();
    int widest = 0;
    qsizetype from = 0;
    // The caption is cut at every break opportunity, with the text's end as the last cut, and each
    // piece is measured trimmed: e.g. "Save all changes" gives the pieces "Save", "all" and
    // "changes".
    QList<qsizetype> ends = Breaks(text);
    ends << text.size();
    for (const qsizetype end : ends) {
        widest = std::max(widest, OneLine(AButton->font(), text.mid(from, end - from).trimmed()));
        from = end;
    }
    return widest + padding;
}

int TwoLineWidth(const QPushButton *AButton)
{
    const int padding = Padding(AButton).width();
    const QString &text = AButton->text();
    // Starts from the one-line width and tries each break as the only split, keeping the least
    // width of the wider half: e.g. halves of 40 and 70 pixels at one break and of 60 and 50 at
    // another give 60.
    int best = OneLine(AButton->font(), text);
    for (const qsizetype at : Breaks(text))
        best = std::min(best, std::max(OneLine(AButton->font(), text.left(at).trimmed()),
                                       OneLine(AButton->font(), text.mid(at).trimmed())));
    return best + padding;
}

QStyleOptionButton Option(const QPushButton *AButton)
{
    QStyleOptionButton option;
    option.initFrom(AButton);
    // Features start from none, so only Flat, when the button is flat, reaches the style.
    option.features = QStyleOptionButton::None;
    if (AButton->isFlat())
        option.features |= QStyleOptionButton::Flat;
    // A pressed or checked button is drawn sunken; any other is drawn raised.
    option.state |= AButton->isDown() || AButton->isChecked() ? QStyle::State_Sunken : QStyle::State_Raised;
    option.icon = AButton->icon();
    option.iconSize = AButton->iconSize();
    // The caption is wrapped anew on every paint, at the current width and by the same rule as
    // heightForWidth, and the lines are joined by new lines for the style to draw.
    const QStringList lines = Lines(AButton, AButton->width());
    option.text = lines.join(QLatin1Char('\n'));
    // The style sets the caption within its padding, which a squeezed button does not leave for
    // all of its lines: the caption gets their height, centred on the button, and the padding what
    // is left (a wrapping button has no border to draw there).
    const int lack = int(lines.size()) * AButton->fontMetrics().lineSpacing()
                     - (AButton->height() - Padding(AButton).height());
    if (lack > 0)
        option.rect.adjust(0, -(lack + 1) / 2, 0, (lack + 1) / 2);
    return option;
}

} // namespace wrapcaption

namespace {

// A panel button whose caption wraps when its width is less than the caption's.
class TWrapButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    QSize minimumSizeHint() const override
    {
        // The least width is that of the longest piece between two breaks plus padding, and the
        // height is what the caption's lines need at that width.
        const int width = wrapcaption::LeastWidth(this);
        return {width, heightForWidth(width)};
    }
    // The height of its lines at the width it has (a fixed-width panel gives it that width).
    QSize sizeHint() const override
    {
        const QSize line = QPushButton::sizeHint();
        // The width stays the plain push button's one-line width; before the button has a width,
        // the one-line height is used.
        return {line.width(), width() > 0 ? heightForWidth(width()) : line.height()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Each line past the first adds one line spacing to the plain one-line height: e.g. a
        // 30-pixel button with three lines at a 16-pixel spacing gives 62.
        return QPushButton::sizeHint().height() + (int(wrapcaption::Lines(this, w).size()) - 1) * fontMetrics().lineSpacing();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QPushButton::resizeEvent(e);
        // A new width that keeps the same number of lines leaves the geometry as it is; only a
        // change in the line count makes the layout ask the height again.
        if (heightForWidth(e->size().width()) != heightForWidth(e->oldSize().width()))
            updateGeometry();
    }
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        // Drawing goes through wrapcaption::Option, so the caption shows the same lines that
        // heightForWidth measured.
        painter.drawControl(QStyle::CE_PushButton, wrapcaption::Option(this));
    }
};

} // namespace

QPushButton *MakePanelButton(QWidget *parent, const char *name, const QString &caption, bool AWrapsCaption)
{
    auto *b = AWrapsCaption ? new TWrapButton(caption, parent) : new QPushButton(caption, parent);
    if (AWrapsCaption) {
        // The check of a window's texts measures it on the lines it shows.
        b->setProperty("wrapsCaption", true);
        QSizePolicy policy = b->sizePolicy();
        policy.setHeightForWidth(true);
        // A push button's height is fixed at one line's; this one takes its lines'.
        policy.setVerticalPolicy(QSizePolicy::Minimum);
        // Preferred lets a panel narrower than the one-line width squeeze the button down to its
        // minimumSizeHint, where the caption wraps.
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
        b->setSizePolicy(policy);
    }
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    // The size is measured with the font the caption is drawn in.
    QFont bold = b->font();
    bold.setBold(true);
    b->setFont(bold);
    // Padding reads back the sheet's 5-by-12-pixel padding through the style once the button is
    // polished.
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
    // Both paintSection and sectionSizeFromContents take their flags from here, so a title is
    // measured as it is drawn.
    return Qt::AlignCenter | (m_wrapped.contains(logicalIndex) ? Qt::TextWordWrap : Qt::TextSingleLine);
}

void TGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // save and restore keep this section's pen and font changes away from the painting of the next
    // section.
    painter->save();
    painter->fillRect(rect, kTitleBack);
    painter->setPen(QColor(0xD4, 0xD4, 0xD4));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QFont f = font();
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(kTitleText);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // The text is inset by kTitlePadding on every side, the amount sectionSizeFromContents adds
    // back.
    painter->drawText(rect.adjusted(kTitlePadding, kTitlePadding, -kTitlePadding, -kTitlePadding), textFlags(logicalIndex), text);
    painter->restore();
}

QSize TGridHeader::sectionSizeFromContents(int logicalIndex) const
{
    QFont f = font();
    f.setBold(true);
    const QFontMetrics fm(f);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // A wrapped title is measured at the section's present width, so the height depends on the
    // widths set before; the 10000-pixel height only keeps the box from limiting the wrap.
    const int width = std::max(sectionSize(logicalIndex), 1) - 2 * kTitlePadding;
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(width, 1), 10000), textFlags(logicalIndex), text);
    // The width asked is the whole title on one line, while the height is that of the title as it
    // wraps at the present width.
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
    if (m_wrapped.contains(logicalIndex)) {
        // Here a wrapped title is split at spaces only, and it needs just its widest word, plus
        // the padding on both sides and 2 more pixels.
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
        // Setting the present minimum explicitly fixes the value derived from the grid's font;
        // m_minimumKept makes this happen on the first call only, before any smaller title font is
        // set.
        setMinimumSectionSize(minimumSectionSize());
        m_minimumKept = true;
    }
    QFont f = AGridFont;
    const qreal base = f.pointSizeF();
    // A font given in pixels has no point size (pointSizeF gives -1), so it is used unchanged.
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
    // The row takes the tallest title, but at least one line of the header's font plus padding, so
    // a header with no sections still has a visible row.
    setFixedHeight(std::max(height, fontMetrics().height() + 2 * kTitlePadding));
}

void TWrapDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style draws the background, the selection and the focus without the text, so only the
    // layout below draws it.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // One pixel is kept above and below and kCellPadding at each side; sizeHint lays the text out
    // at the same inner width.
    const QRect rect = opt.rect.adjusted(kCellPadding, 1, -kCellPadding, -1);
    QTextLayout layout(text, opt.font);
    QList<int> hyphenated;
    const qreal height = LayOut(layout, rect.width(), opt.displayAlignment, &hyphenated);
    qreal top = rect.top();
    // Only vertical centring is done here; any other vertical alignment starts at the top.
    if (opt.displayAlignment & Qt::AlignVCenter)
        top += std::max<qreal>(0, (rect.height() - height) / 2);
    painter->save();
    // Clipping to the cell keeps text that overflows from painting over the neighbouring cells.
    painter->setClipRect(opt.rect);
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    // The pen follows the selection, taken from the normal palette group.
    painter->setPen(opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(rect.left(), top));
    // A hyphen is drawn after the last glyph of each line that LayOut broke inside a word; LayOut
    // narrowed those lines by a hyphen's width, so the hyphen stays inside the cell.
    for (const int n : hyphenated) {
        const QTextLine line = layout.lineAt(n);
        painter->setFont(opt.font);
        painter->drawText(QPointF(rect.left() + line.x() + line.naturalTextWidth(), top + line.y() + line.ascent()),
                          QStringLiteral("-"));
    }
    painter->restore();
}

QSize TWrapDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QTableView *view = qobject_cast<const QTableView *>(opt.widget);
    // A table gives the column's present width; any other view gives the option's rectangle.
    const int width = view ? view->columnWidth(index.column()) : opt.rect.width();
    QTextLayout layout(opt.text, opt.font);
    const qreal height = LayOut(layout, width - 2 * kCellPadding, opt.displayAlignment);
    // The height is rounded up, and 3 pixels are added, 2 of which are paint's top and bottom
    // insets.
    return {width, int(std::ceil(height)) + 3};
}

int TWrapDelegate::LeastWidth(const QFontMetrics &AMetrics, const QString &AText)
{
    // The same extra room as a cell's layout: e.g. a 50-pixel widest word gives 50 + 6 + 2 = 58.
    return WidestWord(AMetrics, AText) + 2 * kCellPadding + 2;
}

int TWrapDelegate::OneLineWidth(const QFontMetrics &AMetrics, const QString &AText)
{
    return AMetrics.horizontalAdvance(AText) + 2 * kCellPadding + 2;
}

TGridHeader *SetUpStringGrid(QTableWidget *AGrid, const QStringList &ATitles)
{
    // The header and the delegate are parented to the grid, so both are freed with it.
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
    // Rows fit their texts through the delegate's sizeHint; TStringGridFill switches this off
    // while it fills.
    AGrid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The last column takes the width left over, and with the horizontal scroll bar off, the
    // columns have to fit the grid's width.
    AGrid->horizontalHeader()->setStretchLastSection(true);
    AGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return header;
}

TStringGridFill::TStringGridFill(QTableWidget *AGrid) : m_grid(AGrid)
{
    // Fixed mode stops every cell change from fitting the rows again.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

TStringGridFill::~TStringGridFill()
{
    // Restoring ResizeToContents and one explicit resize fits all rows once.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_grid->resizeRowsToContents();
}
