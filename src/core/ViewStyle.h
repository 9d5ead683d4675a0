#pragma once

// The look the shell's views share: panels used as buttons (#909090 with white bold text,
// #F9D873 with text #363636 while hovered or focused) and string grids whose title row is drawn
// in #F9D873 on #696969, some titles wrapped over several lines.

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QPushButton;
class QTableWidget;
class QWidget;

// With AWrapsCaption, a caption wider than the button wraps between words onto more lines.
QPushButton *MakePanelButton(QWidget *parent, const char *name, const QString &caption, bool AWrapsCaption = false);

// A push button's caption wrapped onto lines: the one rule of every button whose caption wraps
// (MakePanelButton's and the bids' button column). The text layout breaks the lines, at blanks and
// after a hyphen ("Прогресс-Вертилишки"); the room around the caption is the button's style's (or
// style sheet's) padding and frame, asked of the style. Widths are the button's.
namespace wrapcaption {
// The width and height the style adds around a button's caption.
QSize Padding(const QPushButton *AButton);
// The caption's lines on a button AWidth wide.
QStringList Lines(const QPushButton *AButton, int AWidth);
// The narrowest button that shows the caption's longest piece between two breaks whole.
int LeastWidth(const QPushButton *AButton);
// The narrowest button that sets the caption on at most two lines.
int TwoLineWidth(const QPushButton *AButton);
// How the button is drawn: its caption on the lines it wraps to at its width. Where the button is
// lower than its lines and its padding (the bids' column squeezes its buttons onto a 768-pixel
// screen), the caption keeps the height of its lines, centred, and the padding gets what is left.
QStyleOptionButton Option(const QPushButton *AButton);
} // namespace wrapcaption

// A grid's title row: bold #F9D873 on #696969, centred; the sections in `wrapped` break their
// title between words and the row grows to hold them.
class TGridHeader : public QHeaderView
{
public:
    explicit TGridHeader(QWidget *parent = nullptr);
    void SetWrappedSections(QSet<int> ASections) { m_wrapped = std::move(ASections); }
    // The row's height for the titles at the present section widths (call after setting them).
    void FitHeight();
    // The narrowest width that shows the section's title whole: its longest word when wrapped,
    // the whole title otherwise.
    int MinimumSectionWidth(int logicalIndex) const;
    int MinimumSectionWidth(int logicalIndex, const QFont &ATitleFont) const;
    // Titles in the grid's font AGridFont, or, on a grid too narrow for their longest words, in
    // the largest smaller size (down to three quarters of it) at which ALeast, the grid's least
    // width for a titles' font, fits AAvail.
    void FitTitleFont(const QFont &AGridFont, int AAvail, const std::function<int(const QFont &)> &ALeast);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    int textFlags(int logicalIndex) const;

    QSet<int> m_wrapped;
    bool m_minimumKept = false;
};

// Cells whose texts wrap between words (a word wider than the cell, which its column should not
// allow, breaks inside with a hyphen, so that no part of it is cut off); rows are as high as their
// texts.
class TWrapDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The narrowest column that wraps the text between words only: its widest word.
    static int LeastWidth(const QFontMetrics &AMetrics, const QString &AText);
    // The column that shows the text on one line.
    static int OneLineWidth(const QFontMetrics &AMetrics, const QString &AText);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A read-only string grid of whole-row, single selection with plain-text cells, no row numbers,
// rows as high as their wrapped texts and the title row above.
TGridHeader *SetUpStringGrid(QTableWidget *AGrid, const QStringList &ATitles);

// Filling a string grid: while it lives, a cell set does not fit every row above it to its texts
// again (which made a page's fill grow with the square of its rows); the rows are fitted once,
// when it ends.
class TStringGridFill
{
public:
    explicit TStringGridFill(QTableWidget *AGrid);
    ~TStringGridFill();
    TStringGridFill(const TStringGridFill &) = delete;
    TStringGridFill &operator=(const TStringGridFill &) = delete;

private:
    QTableWidget *m_grid;
};
