// The flow every write on the exchange shares: which failures leave the outcome unknown and are
// kept, and the reload that comes before the box.
#include "core/OutcomeUnknown.h"

#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

TEST(OutcomeUnknownFlow, OnlyAFailureAfterWhichTheExchangeMayHaveActedIsKept)
{
    struct Case
    {
        const char *name;
        std::function<void()> write;
        bool kept; // else it escapes
    };
    const Case cases[] = {
        {"no answer within the idle time", [] { throw ESOAPHTTPException(12002, QStringLiteral("timed out")); }, true},
        {"an answer that cannot be read", [] { throw ESOAPHTTPException(12152, QStringLiteral("bad")); }, true},
        {"a connection reset", [] { throw ESOAPHTTPException(12031, QStringLiteral("reset")); }, true},
        {"the client's own cancel", [] { throw ESOAPHTTPException(12031, QStringLiteral("Cancelled")); }, false},
        {"no connection at all", [] { throw ESOAPHTTPException(12029, QStringLiteral("refused")); }, false},
        {"the server's error code", [] { throw EServerError(9, QStringLiteral("Нет прав")); }, false},
        {"a fault", [] { throw ERemotableException(QStringLiteral("Сбой")); }, false},
        {"not the exchange's", [] { throw std::runtime_error("x"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kept) {
            const std::exception_ptr kept = TryWrite(c.write);
            ASSERT_TRUE(kept);
            EXPECT_TRUE(OutcomeUnknownText(kept, QStringLiteral("Проверьте.")).startsWith(QStringLiteral("Ответ биржи не получен: ")));
        } else {
            EXPECT_ANY_THROW(TryWrite(c.write));
        }
    }
    EXPECT_FALSE(TryWrite([] {}));
}

struct ReloadAfterWriteTest : ::testing::Test
{
    TScriptedDialogs dialogs;
    QStringList steps; // the reload and the box, in the order they came

    void Reload(const std::exception_ptr &unknown, bool reloadFails)
    {
        ReloadAfterWrite(
            unknown,
            [&] {
                steps << QStringLiteral("reload");
                if (reloadFails)
                    throw EServerError(5, QStringLiteral("Список не загружен"));
            },
            QStringLiteral("Сообщения"), QStringLiteral("Проверьте список."), nullptr);
    }
    static std::exception_ptr Unknown()
    {
        return TryWrite([] { throw ESOAPHTTPException(12002, QStringLiteral("timed out")); });
    }
};

TEST_F(ReloadAfterWriteTest, AKnownOutcomeOnlyReloads)
{
    Reload(nullptr, false);
    EXPECT_EQ(steps, QStringList{QStringLiteral("reload")});
    EXPECT_TRUE(dialogs.shown().empty());
    // A reload that fails is the caller's at once.
    EXPECT_THROW(Reload(nullptr, true), EServerError);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ReloadAfterWriteTest, AnUnknownOutcomeIsSaidAfterTheReloadEvenOneThatFailed)
{
    // What the exchange did shows when the trader reads the box.
    dialogs.onShown = [&](const TMessageRequest &) { EXPECT_EQ(steps, QStringList{QStringLiteral("reload")}); };
    Reload(Unknown(), false);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Warning);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Сообщения"));
    EXPECT_TRUE(dialogs.shown()[0].text.endsWith(QStringLiteral("\nПроверьте список."))) << dialogs.shown()[0].text.toStdString();

    // The reload's failure escapes only once the trader has been told.
    dialogs.clear();
    steps.clear();
    bool escaped = false;
    try {
        Reload(Unknown(), true);
    } catch (const EServerError &) {
        escaped = true;
        EXPECT_EQ(dialogs.shown().size(), 1u);
    }
    EXPECT_TRUE(escaped);
    EXPECT_EQ(steps, QStringList{QStringLiteral("reload")});
}

} // namespace
