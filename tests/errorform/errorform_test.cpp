/*
 * Tests the modal error form through a driver that runs a callback once a TErrorForm is shown
 * modally; the callback reads widgets and closes the form, and each test checks what OpenErrorForm
 * returned and what IsErrorFormOpen reports before, during and after.
 */
#include "core/ErrorForm.h"

#include "TestSupport.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

TEST(ErrorForm, RetryReturnsTrueAndShowsTheSystemError)
{
    QString shown;
    bool openWhileShown = false;
    bool cancelVisible = true;
    testsupport::TModalDriver driver;
    // The callback runs while the form is modal, so IsErrorFormOpen must already be true here.
    driver.onModal<TErrorForm>([&](TErrorForm &form) {
        openWhileShown = IsErrorFormOpen();
        shown = form.findChild<QPlainTextEdit *>(QStringLiteral("MemoSystemError"))->toPlainText();
        cancelVisible = form.findChild<QPushButton *>(QStringLiteral("btnCancel"))->isVisible();
        // Clicking btnOK is what makes OpenErrorForm return true.
        form.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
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
    testsupport::TModalDriver driver;
    // reject() closes the form by a route other than btnOK, so OpenErrorForm must return false.
    driver.onModal<TErrorForm>([](TErrorForm &form) { form.reject(); });
    EXPECT_FALSE(OpenErrorForm(QStringLiteral("(12029)")));
    EXPECT_FALSE(IsErrorFormOpen());
}
