// The one rule of a button whose caption wraps (wrapcaption, behind MakePanelButton's wrapping
// buttons and the bids' button column): where the lines break, and the room the style gives.
#include "core/ViewStyle.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A panel button, wrapping or not, with the horizontal padding its style sheet gives.
std::unique_ptr<QPushButton> Button(const QString &ACaption, bool AWraps, int APaddingX)
{
    std::unique_ptr<QPushButton> b(MakePanelButton(nullptr, "btnTest", ACaption, AWraps));
    if (APaddingX != 12)
        b->setStyleSheet(b->styleSheet().replace(QStringLiteral("padding: 5px 12px"),
                                                 QStringLiteral("padding: 5px %1px").arg(APaddingX)));
    return b; // never shown: the rule polishes it to see its style sheet
}

int OneLine(const QPushButton &AButton, const QString &AText)
{
    return AButton.fontMetrics().horizontalAdvance(AText);
}

TEST(WrapCaption, BreaksAtBlanksAndAfterAHyphenWithTheStylesPadding)
{
    struct Case
    {
        const char *caption;
        bool wraps;   // made as a wrapping button (else as the bids' column makes its buttons)
        int paddingX; // each side, as the style sheet gives it
        QStringList twoLines; // at the narrowest width for two lines
        QString widest;       // the longest piece between two breaks
    };
    const Case cases[] = {
        {"Включить контроль всем", true, 12, {"Включить", "контроль всем"}, "Включить"},
        {"Прогресс-Вертилишки", true, 12, {"Прогресс-", "Вертилишки"}, "Вертилишки"},
        {"Прогресс-Вертилишки", false, 6, {"Прогресс-", "Вертилишки"}, "Вертилишки"},
        {"Встречная заявка", false, 6, {"Встречная", "заявка"}, "Встречная"},
        {"Аналог", true, 20, {"Аналог"}, "Аналог"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        const auto b = Button(QString::fromUtf8(c.caption), c.wraps, c.paddingX);
        // The style's padding, not a number of its own: the sheet's on either side (no border).
        EXPECT_EQ(wrapcaption::Padding(b.get()).width(), 2 * c.paddingX);
        const int two = wrapcaption::TwoLineWidth(b.get());
        EXPECT_EQ(wrapcaption::Lines(b.get(), two), c.twoLines);
        // The narrowest such: its longer line fills it.
        int longer = 0;
        for (const QString &line : c.twoLines)
            longer = std::max(longer, OneLine(*b, line));
        EXPECT_LE(two - 2 * c.paddingX - longer, 1);
        // One line where the caption fits.
        EXPECT_EQ(wrapcaption::Lines(b.get(), OneLine(*b, b->text()) + 2 * c.paddingX + 1).size(), 1);
        const int least = wrapcaption::LeastWidth(b.get());
        EXPECT_GE(least, OneLine(*b, c.widest) + 2 * c.paddingX);
        for (const QString &line : wrapcaption::Lines(b.get(), least))
            EXPECT_LE(OneLine(*b, line), least - 2 * c.paddingX) << line.toStdString();
    }
}

// A wrapping panel button asks for its least width and its lines' height with its style's
// padding: a sheet with other padding than the usual keeps every line within it.
TEST(WrapCaption, APanelButtonSizesItselfWithItsStylesPadding)
{
    for (const int paddingX : {12, 20}) {
        SCOPED_TRACE(paddingX);
        const auto b = Button(QStringLiteral("Включить контроль всем"), true, paddingX);
        EXPECT_TRUE(b->property("wrapsCaption").toBool());
        const QSize least = b->minimumSizeHint();
        EXPECT_GE(least.width(), OneLine(*b, QStringLiteral("контроль")) + 2 * paddingX);
        const qsizetype lines = wrapcaption::Lines(b.get(), least.width()).size();
        EXPECT_EQ(lines, 3);
        EXPECT_EQ(b->heightForWidth(least.width()),
                  b->QPushButton::sizeHint().height() + int(lines - 1) * b->fontMetrics().lineSpacing());
        // Drawn on its lines, in the room its height gives them.
        b->resize(least);
        const QStyleOptionButton o = wrapcaption::Option(b.get());
        EXPECT_EQ(o.text, wrapcaption::Lines(b.get(), least.width()).join(u'\n'));
        EXPECT_TRUE(o.rect.contains(b->rect()));
    }
}

// A button lower than its lines and its padding (the bids' column on a small screen): the caption
// keeps its lines' height, centred on the button.
TEST(WrapCaption, ASqueezedButtonKeepsItsLinesHeight)
{
    const auto b = Button(QStringLiteral("Встречная заявка"), false, 6);
    const int width = wrapcaption::TwoLineWidth(b.get());
    const int lines = 2 * b->fontMetrics().lineSpacing();
    b->resize(width, lines + 2);
    const QStyleOptionButton o = wrapcaption::Option(b.get());
    EXPECT_EQ(o.text, QStringLiteral("Встречная\nзаявка"));
    EXPECT_GE(o.rect.height() - wrapcaption::Padding(b.get()).height(), lines);
    EXPECT_EQ(o.rect.center().y(), b->rect().center().y());
}

// Filling a shown string grid asks each cell's size a few times, not once for every row above it
// at each cell set (a page of 100 rows asked 160,000 times, and a deposit page of 75 clients took
// seconds to show).
TEST(StringGrid, AFillLaysTheRowsOutOnceItIsDone)
{
    struct TCountingDelegate : TWrapDelegate
    {
        using TWrapDelegate::TWrapDelegate;
        QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            ++hints;
            return TWrapDelegate::sizeHint(option, index);
        }
        mutable int hints = 0;
    };
    QTableWidget grid;
    SetUpStringGrid(&grid, {QStringLiteral("№"), QStringLiteral("Участник"), QStringLiteral("Клиент"), QStringLiteral("Сумма")});
    auto *delegate = new TCountingDelegate(&grid);
    grid.setItemDelegate(delegate);
    grid.resize(800, 600);
    grid.show();
    QCoreApplication::processEvents();
    constexpr int rows = 100;
    // A page, then the same page again (a reload, or the next page of as many rows), with a row
    // chosen in between, as the deposit view fills its grid.
    const auto fillPage = [&](const QString &page) {
        const TStringGridFill fill(&grid);
        grid.clearSelection();
        grid.setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < grid.columnCount(); ++c)
                grid.setItem(r, c, new QTableWidgetItem(QStringLiteral("ООО «Нива-%1» Agro %2 %3").arg(r).arg(c).arg(page)));
    };
    fillPage(QStringLiteral("первая"));
    grid.selectRow(rows / 2);
    QCoreApplication::processEvents();
    delegate->hints = 0;
    fillPage(QStringLiteral("вторая"));
    QCoreApplication::processEvents();
    const int cells = rows * grid.columnCount();
    EXPECT_LE(delegate->hints, 4 * cells) << "size hints asked for " << cells << " cells";
    // The rows are fitted to their texts all the same.
    EXPECT_GE(grid.rowHeight(0), grid.fontMetrics().height());
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
}

} // namespace
