// The bids' button column on a narrow view: its buttons' captions wrap by the one rule of a
// wrapping caption (at blanks and after a hyphen, in the room the style's padding leaves), and the
// column is as narrow as the widest caption set on two lines.
#include "bids/view/ButtonColumn.h"
#include "core/ViewStyle.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ButtonColumn, WrapsCaptionsAfterAHyphenAsWellAsAtBlanks)
{
    QWidget view;
    auto *column = new QWidget(&view);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    auto *group = new QFrame(column);
    group->setFrameShape(QFrame::StyledPanel);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(6, 6, 6, 6);
    columnLayout->addWidget(group);
    QList<QPushButton *> buttons;
    for (const QString &caption :
         {QStringLiteral("Прогресс-Вертилишки"), QStringLiteral("Заявка"), QStringLiteral("Скорректировать")}) {
        QPushButton *b = MakePanelButton(group, "btnCaption", caption);
        // As the bids' views make them: narrow side margins.
        b->setStyleSheet(b->styleSheet().replace(QStringLiteral("padding: 5px 12px"), QStringLiteral("padding: 5px 6px")));
        groupLayout->addWidget(b);
        buttons << b;
    }
    // A button hidden until a bid is chosen still sets the column's width, with its style sheet's
    // padding (it was never polished).
    buttons[2]->hide();
    auto *fit = new TButtonColumn(column, &view, buttons, {});
    view.resize(TButtonColumn::kNarrowBelow - 200, 700);
    fit->Fit();
    view.show();
    columnLayout->activate();
    ASSERT_TRUE(fit->Narrow());

    QPushButton *hyphenated = buttons[0];
    const int around = 12 + 2 * group->frameWidth();
    int twoLines = 0;
    for (const QPushButton *b : buttons)
        twoLines = std::max(twoLines, wrapcaption::TwoLineWidth(b));
    EXPECT_EQ(column->width(), twoLines + around);
    // Narrower than the caption on one line: it wraps after the hyphen.
    EXPECT_LT(column->width(), hyphenated->fontMetrics().horizontalAdvance(hyphenated->text())
                                   + wrapcaption::Padding(hyphenated).width() + around);
    EXPECT_TRUE(hyphenated->property("wrapsCaption").toBool());
    EXPECT_EQ(wrapcaption::Lines(hyphenated, hyphenated->width()),
              QStringList({QStringLiteral("Прогресс-"), QStringLiteral("Вертилишки")}));
    EXPECT_EQ(wrapcaption::Option(hyphenated).text, QStringLiteral("Прогресс-\nВертилишки"));
    // A caption that fits stays on one line, at its usual height.
    EXPECT_EQ(wrapcaption::Lines(buttons[1], buttons[1]->width()).size(), 1);
    EXPECT_EQ(buttons[1]->minimumHeight(), 0);
    EXPECT_GE(hyphenated->height(), 2 * hyphenated->fontMetrics().lineSpacing());
    QPushButton *hidden = buttons[2];
    hidden->show();
    columnLayout->activate();
    EXPECT_GE(hidden->width(), hidden->fontMetrics().horizontalAdvance(hidden->text()) + 2 * 6);
    EXPECT_EQ(wrapcaption::Lines(hidden, hidden->width()).size(), 1);

    // Wide again: the column as wide as its longest caption on one line.
    view.resize(TButtonColumn::kNarrowBelow + 100, 700);
    fit->Fit();
    EXPECT_FALSE(fit->Narrow());
    EXPECT_FALSE(hyphenated->property("wrapsCaption").toBool());
}

} // namespace
