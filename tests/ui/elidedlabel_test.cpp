// The eliding label: whole text when it fits, cut with "…" and the whole text as tool tip when it
// does not, one line, plain text.
#include "ui/ElidedLabel.h"

#include "TextsShownWhole.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

TEST(ElidedLabel, CutsWithTheWholeTextAsToolTipOnlyWhenTooNarrow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    TElidedLabel *label = MakeElidedLabel(&window, "lblName", QStringLiteral("Аналоги: особый порядок первого периода торгов"));
    layout->addWidget(label);
    EXPECT_EQ(label->objectName(), QStringLiteral("lblName"));

    window.resize(label->sizeHint().width() + 40, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->shownText(), label->text());
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_TRUE(TextsShownWhole(window));

    window.resize(120, 60);
    QCoreApplication::processEvents();
    ASSERT_LT(label->width(), label->sizeHint().width());
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->contentsRect().width());
    EXPECT_EQ(label->toolTip(), label->text());
    EXPECT_TRUE(TextsShownWhole(window)) << "cut, but whole in its tool tip";
    // A layout may make it that narrow, no narrower than a letter and the ellipsis.
    EXPECT_LT(label->minimumSizeHint().width(), 120);

    label->setText(QStringLiteral("Кратко"));
    EXPECT_FALSE(label->isElided());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

// Server texts are shown as they are, on one line: markup is not read, line breaks become blanks.
TEST(ElidedLabel, ShowsPlainTextOnOneLine)
{
    TElidedLabel label(QStringLiteral("<b>Период</b>\nвторой"), nullptr);
    label.resize(1000, 30);
    EXPECT_EQ(label.text(), QStringLiteral("<b>Период</b> второй"));
    EXPECT_EQ(label.shownText(), label.text());
}

// The check itself: a plain label cut by its width is reported with its name and text.
TEST(TextsShownWhole, ReportsACutLabel)
{
    QWidget window;
    auto *label = new QLabel(QStringLiteral("Аналоги: особый порядок первого периода торгов"), &window);
    label->setObjectName(QStringLiteral("lblCut"));
    label->setGeometry(4, 4, 60, 20);
    window.resize(200, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QStringList found = TextsNotShownWhole(window);
    ASSERT_EQ(found.size(), 1) << found.join(u'\n').toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("lblCut"))) << found[0].toStdString();
    label->setGeometry(4, 4, 190, 20);
    window.resize(150, 40); // now the window cuts it
    QCoreApplication::processEvents();
    EXPECT_FALSE(TextsShownWhole(window));
}
