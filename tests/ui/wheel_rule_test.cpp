// The wheel rule on every kind of value editor: over an editor without the keyboard focus the wheel
// changes nothing, hands it no focus and scrolls what holds it; over the focused one it changes
// the value. Wheels turned as the trader's hand turns them (spontaneous, to the widget under the
// pointer).

#include "InputTestSupport.h"

#include "ui/WheelRule.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace inputtest;

namespace {

class WheelRule : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallWheelRule();
        InstallWheelRule(); // once is enough; again changes nothing
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        auto *layout = new QVBoxLayout(window.get());
        typing = new QLineEdit(window.get());
        typing->setObjectName(QStringLiteral("typing"));
        layout->addWidget(typing);
        area = new QScrollArea(window.get());
        area->setWidgetResizable(true);
        layout->addWidget(area, 1);
        auto *content = new QWidget;
        auto *rows = new QVBoxLayout(content);
        rows->addSpacing(400);
        const auto add = [&](QWidget *editor, const char *name) {
            editor->setObjectName(QString::fromLatin1(name));
            rows->addWidget(editor);
            rows->addSpacing(40);
        };
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("Лида"), QStringLiteral("Мозырь"), QStringLiteral("Барановичи")});
        combo->setCurrentIndex(1);
        add(combo, "combo");
        auto *list = new QComboBox;
        list->setEditable(true);
        list->addItems({QStringLiteral("FCA"), QStringLiteral("EXW"), QStringLiteral("DAP")});
        list->setCurrentIndex(1);
        add(list, "editableCombo");
        auto *spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        add(spin, "spin");
        auto *price = new QDoubleSpinBox;
        price->setRange(0, 1000);
        price->setValue(500);
        add(price, "doubleSpin");
        auto *date = new QDateEdit(QDate(2025, 6, 15));
        add(date, "date");
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 10);
        slider->setValue(5);
        add(slider, "slider");
        rows->addSpacing(400);
        area->setWidget(content);
        ASSERT_TRUE(ShownActive(window.get()));
        typing->setFocus();
        ASSERT_TRUE(typing->hasFocus());
    }

    QWidget *Editor(const char *name) const { return window->findChild<QWidget *>(QString::fromLatin1(name)); }
    int Scrolled() const { return area->verticalScrollBar()->value(); }

    std::unique_ptr<QWidget> window;
    QLineEdit *typing = nullptr;
    QScrollArea *area = nullptr;
};

const char *const kEditors[] = {"combo", "editableCombo", "spin", "doubleSpin", "date", "slider"};

} // namespace

TEST_F(WheelRule, AnUnfocusedEditorKeepsItsValueAndTheFocusAndThePanelScrolls)
{
    for (const char *name : kEditors) {
        SCOPED_TRACE(name);
        QWidget *editor = Editor(name);
        ASSERT_NE(editor, nullptr);
        area->ensureWidgetVisible(editor, 0, 60);
        const QString value = EditorValue(editor);
        const int scrolled = Scrolled();
        ASSERT_EQ(ValueEditorOf(WidgetUnder(editor, editor->rect().center())), editor);
        for (const int notches : {-1, 1}) {
            TurnWheel(editor, notches);
            EXPECT_EQ(EditorValue(editor), value);
            EXPECT_TRUE(typing->hasFocus()) << "the focus went to " << qPrintable(QApplication::focusWidget()->objectName());
        }
        // Down and back up: the panel under the pointer took both.
        EXPECT_EQ(Scrolled(), scrolled);
        TurnWheel(editor, -1);
        EXPECT_GT(Scrolled(), scrolled);
        EXPECT_EQ(EditorValue(editor), value);
    }
}

TEST_F(WheelRule, TheFocusedEditorChangesByTheWheel)
{
    for (const char *name : kEditors) {
        SCOPED_TRACE(name);
        QWidget *editor = Editor(name);
        area->ensureWidgetVisible(editor, 0, 60);
        editor->setFocus();
        ASSERT_TRUE(editor->hasFocus());
        const QString value = EditorValue(editor);
        const int scrolled = Scrolled();
        TurnWheel(editor, -1);
        EXPECT_NE(EditorValue(editor), value);
        EXPECT_EQ(Scrolled(), scrolled);
        typing->setFocus();
    }
}

// A cell editor of a grid is a value editor like any other: without the focus, the wheel over it
// scrolls the grid.
TEST_F(WheelRule, AnUnfocusedCellEditorKeepsItsValueAndTheGridScrolls)
{
    QStandardItemModel model(40, 2);
    for (int r = 0; r < model.rowCount(); ++r) {
        model.setData(model.index(r, 0), QStringLiteral("товар %1").arg(r + 1));
        model.setData(model.index(r, 1), r + 1);
    }
    QTableView grid(window.get());
    grid.setModel(&model);
    grid.setGeometry(0, 0, 300, 200);
    grid.show();
    grid.openPersistentEditor(model.index(1, 1));
    auto *cell = qobject_cast<QSpinBox *>(grid.indexWidget(model.index(1, 1)));
    if (!cell)
        for (QSpinBox *s : grid.viewport()->findChildren<QSpinBox *>())
            cell = s;
    ASSERT_NE(cell, nullptr);
    typing->setFocus();
    const int scrolled = grid.verticalScrollBar()->value();
    TurnWheel(cell, -1);
    EXPECT_EQ(model.data(model.index(1, 1)).toInt(), 2);
    EXPECT_EQ(cell->value(), 2);
    EXPECT_TRUE(typing->hasFocus());
    EXPECT_GT(grid.verticalScrollBar()->value(), scrolled);
}

// Scroll bars are no values: the wheel over the panel's own bar scrolls it.
TEST_F(WheelRule, AScrollBarIsNoValueEditor)
{
    QScrollBar *bar = area->verticalScrollBar();
    EXPECT_EQ(ValueEditorOf(bar), nullptr);
    const int scrolled = bar->value();
    TurnWheel(bar, -1);
    EXPECT_GT(bar->value(), scrolled);
}
