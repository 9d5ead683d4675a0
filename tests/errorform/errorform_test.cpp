#include "shell/ErrorForm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TErrorForm *findOpenForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TErrorForm *>(w); form && form->isVisible())
            return form;
    return nullptr;
}

} // namespace

TEST(ErrorForm, RetryReturnsTrueAndShowsTheSystemError)
{
    QString shown;
    bool openWhileShown = false;
    bool cancelVisible = true;
    QTimer::singleShot(0, [&] {
        TErrorForm *form = findOpenForm();
        ASSERT_NE(form, nullptr);
        openWhileShown = IsErrorFormOpen();
        shown = form->findChild<QPlainTextEdit *>(QStringLiteral("MemoSystemError"))->toPlainText();
        cancelVisible = form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->isVisible();
        form->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    EXPECT_FALSE(IsErrorFormOpen());
    EXPECT_TRUE(OpenErrorForm(QStringLiteral("Невозможно установить соединение с сервером")));
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(cancelVisible);
    EXPECT_EQ(shown, QStringLiteral("Невозможно установить соединение с сервером"));
    EXPECT_FALSE(IsErrorFormOpen());
}

TEST(ErrorForm, ClosingAnyOtherWayIsNotARetry)
{
    QTimer::singleShot(0, [] {
        TErrorForm *form = findOpenForm();
        ASSERT_NE(form, nullptr);
        form->reject();
    });
    EXPECT_FALSE(OpenErrorForm(QStringLiteral("(12029)")));
    EXPECT_FALSE(IsErrorFormOpen());
}
