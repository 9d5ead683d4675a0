// The flow layout (a bar of boxes that wraps on a narrow screen) and the texts-whole check of
// grids whose cells wrap or carry their whole text as a tool tip.
#include "table/MemTableModel.h"
#include "ui/FlowLayout.h"

#include "TextsShownWhole.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

TEST(FlowLayout, KeepsOneLineWhileItFitsAndWrapsWhenNarrow)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *bar = new QWidget(&window);
    auto *flow = new TFlowLayout(bar, 4, 4);
    std::vector<QLabel *> boxes;
    for (const char *text : {"Заявки 1-10", "Всего заявок 26", "Валюта отображения", "Отображать все заявки"}) {
        auto *l = new QLabel(QString::fromUtf8(text), bar);
        l->setFrameShape(QFrame::Box);
        flow->addWidget(l);
        boxes.push_back(l);
    }
    column->addWidget(bar);
    column->addStretch(1);
    int oneLine = 0;
    for (QLabel *l : boxes)
        oneLine += l->sizeHint().width() + 4;
    window.resize(oneLine + 40, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    for (QLabel *l : boxes)
        EXPECT_EQ(l->y(), boxes[0]->y()) << l->text().toStdString();
    EXPECT_TRUE(TextsShownWhole(window));

    // Half as wide: the later boxes start a new line below, nothing is cut and the window may be
    // as narrow as its widest box.
    window.resize(oneLine / 2 + 20, 200);
    QCoreApplication::processEvents();
    EXPECT_GT(boxes.back()->y(), boxes[0]->y() + boxes[0]->height() - 1);
    EXPECT_TRUE(TextsShownWhole(window));
    EXPECT_LE(window.minimumSizeHint().width(), oneLine / 2 + 20);
}

namespace {

struct NamesGrid
{
    TMemTable table;
    TMemTableModel model{&table};
    QTableView view;
    explicit NamesGrid(bool tip)
    {
        table.AddField("Name", TFieldType::String, 200);
        table.AddField("Lot", TFieldType::Integer);
        table.AppendRecord({QStringLiteral("Пшеница продовольственная 3 класс ГОСТ 9353-2016 урожай 2025 г."), 1});
        model.SetColumns({{"Name", "Наименование", {}, {}, tip}, {"Lot", "Лот", {}, {}, false}});
        view.setModel(&model);
        view.setWordWrap(true);
        view.verticalHeader()->hide();
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
    QStringList check(int nameWidth, int lines)
    {
        view.verticalHeader()->setDefaultSectionSize(lines * view.fontMetrics().lineSpacing() + 10);
        view.horizontalHeader()->resizeSection(0, nameWidth);
        view.horizontalHeader()->resizeSection(1, 60);
        view.resize(nameWidth + 80, 200);
        view.show();
        QCoreApplication::processEvents();
        return TextsNotShownWhole(view);
    }
};

} // namespace

TEST(TextsShownWhole, GridCellsAreMeasuredOnTheLinesTheyWrapTo)
{
    const int whole = QFontMetrics(QApplication::font()).horizontalAdvance(
                          QStringLiteral("Пшеница продовольственная 3 класс ГОСТ 9353-2016 урожай 2025 г.")) + 20;
    {
        NamesGrid g(false);
        EXPECT_TRUE(g.check(whole / 2 + 40, 3).isEmpty()); // fits on the wrapped lines
        const QStringList cut = g.check(whole / 2 + 40, 1);  // one line is too few
        ASSERT_EQ(cut.size(), 1) << cut.join(u'\n').toStdString();
        EXPECT_TRUE(cut[0].contains(QLatin1String("cell 0,0")));
    }
    {
        NamesGrid g(true); // the whole text as the cell's tool tip: may be cut
        EXPECT_TRUE(g.check(whole / 2 + 40, 1).isEmpty());
    }
    {
        NamesGrid g(false); // columns wider than the grid, scroll bar off: the last one is cut
        g.check(whole + 40, 2);
        g.view.resize(whole, 200);
        QCoreApplication::processEvents();
        const QStringList cut = TextsNotShownWhole(g.view);
        ASSERT_FALSE(cut.isEmpty());
        EXPECT_TRUE(cut.join(u'\n').contains(QLatin1String("column 1 ends")));
    }
}
