#include "bids/dialogs/GoodsAnalogForm.h"
#include "table/MemTable.h"

#include "TestSupport.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A goods table as the bid data modules hold it (the fields the chooser shows, and the key).
void FillGoods(TMemTable &t, int ARows)
{
    for (const char *f : {"CodeTNVED", "NameGood", "Wood", "Marka", "Size_Good", "Sort", "standart", "packet",
                          "NameEdIzm", "NameEdIzmBuy"})
        t.AddField(QString::fromLatin1(f), TFieldType::String, 200);
    t.AddField(QStringLiteral("ID_Good"), TFieldType::Integer);
    t.CreateDataSet();
    for (int i = 1; i <= ARows; ++i)
        t.AppendRecord({QStringLiteral("1001%1").arg(i), QStringLiteral("Пшеница продовольственная, класс %1").arg(i),
                        QStringLiteral("мягкая"), QStringLiteral("озимая"), QStringLiteral("натура не менее 750 г/л"),
                        QStringLiteral("1"), QStringLiteral("СТБ 1666-2006"), QStringLiteral("насыпью"),
                        QStringLiteral("т"), QStringLiteral("тонна"), 700 + i});
    t.First();
}

// Answers the modal form with a click on `button` after choosing the row at `row` (-1: none).
std::unique_ptr<testsupport::TModalDriver> AnswerWith(const char *button, int row)
{
    auto driver = std::make_unique<testsupport::TModalDriver>();
    driver->onModal<QDialog>([button, row](QDialog &form) {
        auto &f = static_cast<TForm1 &>(form);
        if (row >= 0)
            f.GridGoodAnalogDBTableView1->setCurrentIndex(f.GridGoodAnalogDBTableView1->model()->index(row, 1));
        if (QLatin1String(button) == QLatin1String("close"))
            form.close();
        else
            form.findChild<QPushButton *>(QString::fromLatin1(button))->click();
    });
    return driver;
}

TEST(GoodsAnalogForm, TheChosenRowIsTheCallersCursorAndOnlyTheChooseButtonGivesOK)
{
    TForm1 form;
    TMemTable goods;
    FillGoods(goods, 3);
    form.SetDataSource(&goods);
    EXPECT_TRUE(form.GridGoodAnalogDBTableView1->isColumnHidden(5)); // Sort
    EXPECT_TRUE(form.GridGoodAnalogDBTableView1->isColumnHidden(8)); // NameEdIzm

    auto driver = AnswerWith("cxBtnGoodAnalog", 2);
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_TRUE(driver->allDone());
    EXPECT_EQ(goods.FieldByName(QStringLiteral("ID_Good")).AsInteger(), 703);

    for (const char *cancel : {"cxBtnCancel", "close"}) {
        SCOPED_TRACE(cancel);
        driver = AnswerWith(cancel, 0);
        EXPECT_EQ(form.exec(), QDialog::Rejected);
        EXPECT_TRUE(driver->allDone());
    }
}

TEST(GoodsAnalogForm, ReboundToAnotherTableShowsThatTable)
{
    TForm1 form;
    TMemTable analogs, originals;
    FillGoods(analogs, 3);
    FillGoods(originals, 0);
    form.SetDataSource(&analogs);
    EXPECT_EQ(form.GridGoodAnalogDBTableView1->model()->rowCount(), 3);
    form.SetDataSource(&originals);
    EXPECT_EQ(form.GridGoodAnalogDBTableView1->model()->rowCount(), 0);
    // The view-only use: the choose button hidden, Cancel is the only result.
    form.cxBtnGoodAnalog->setVisible(false);
    const auto driver = AnswerWith("cxBtnCancel", -1);
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver->allDone());
    // A cursor move in the old table reaches nothing of the form any more.
    analogs.Last();
}

} // namespace
