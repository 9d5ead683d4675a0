/*
 * Checks that an Exception keeps a Cyrillic message intact, through message() and as UTF-8 bytes
 * through what().
 */
#include "Exception.h"

#include <gtest/gtest.h>

TEST(Exception, KeepsRussianMessage)
{
    const Exception e(QStringLiteral("Ошибка соединения"));
    EXPECT_EQ(e.message(), QStringLiteral("Ошибка соединения"));
    EXPECT_STREQ(e.what(), "Ошибка соединения");
}
