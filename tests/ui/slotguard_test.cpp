/*
 * Tests Guarded and GuardedConnect. Guarded runs a callable, catches whatever it throws and
 * returns false; by default it shows one Error message through the current dialogs object, with
 * caption "Ошибка" and an OK button. GuardedConnect wraps a connected slot in the same guard. A
 * parameter table maps each exception kind to the text shown, falling back to a fixed generic text
 * when no usable message exists. The other tests cover a custom handler taking the exception
 * instead, a handler that itself throws, a display that throws, slots taking fewer arguments than
 * the signal, and disconnection with the context.
 */
#include "ui/SlotGuard.h"

#include "Exception.h"
#include "ui/Dialogs.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>

namespace {

// Expected text for a thrown value the guard reads no message from, or one whose message is empty
// or only blanks.
const QString kGeneric = QStringLiteral("Произошла непредвиденная ошибка.");

struct GuardCase
{
    const char *name;
    // body always throws; shown is the text the single recorded message must carry.
    std::function<void()> body;
    QString shown;
};

void PrintTo(const GuardCase &c, std::ostream *os) { *os << c.name; }

class SlotGuard : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(SlotGuard, ShowsEachExceptionKindAsAnError)
{
    TScriptedDialogs dialogs;
    // false means the body threw and the guard caught it; the one recorded request is then
    // inspected.
    EXPECT_FALSE(Guarded(GetParam().body));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, GetParam().shown);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
    EXPECT_EQ(dialogs.shown()[0].buttons, mbOK);
}

// Any std::exception is shown by its what(), including logic errors such as out_of_range. A what()
// of two spaces counts as no message and gets kGeneric, the same as an empty program Exception or
// a thrown int.
INSTANTIATE_TEST_SUITE_P(
    Table, SlotGuard,
    ::testing::Values(
        GuardCase{"program_exception", [] { throw Exception(QStringLiteral("Заявка не найдена")); },
                  QStringLiteral("Заявка не найдена")},
        GuardCase{"std_exception", [] { throw std::runtime_error("Списки не загружены"); },
                  QStringLiteral("Списки не загружены")},
        GuardCase{"std_logic_error", [] { throw std::out_of_range("index 3"); }, QStringLiteral("index 3")},
        GuardCase{"anything_else", [] { throw 42; }, kGeneric},
        GuardCase{"empty_message", [] { throw Exception(QString()); }, kGeneric},
        GuardCase{"blank_what", [] { throw std::runtime_error("  "); }, kGeneric}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SlotGuard, NormalRunShowsNothing)
{
    TScriptedDialogs dialogs;
    int runs = 0;
    // A body that returns normally runs exactly once, makes Guarded return true and shows nothing.
    EXPECT_TRUE(Guarded([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(SlotGuard, CustomHandlerGetsTheExceptionInstead)
{
    TScriptedDialogs dialogs;
    QString handled;
    Guarded([] { throw Exception(QStringLiteral("Ошибка связи")); },
            [&](std::exception_ptr e) {
                try {
                    std::rethrow_exception(e);
                } catch (const Exception &ex) {
                    handled = ex.message();
                }
            });
    EXPECT_EQ(handled, QStringLiteral("Ошибка связи"));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(SlotGuard, FailingHandlerFallsBackToThePlainDisplayOfTheOriginal)
{
    TScriptedDialogs dialogs;
    EXPECT_FALSE(Guarded([] { throw Exception(QStringLiteral("исходная")); },
                         [](std::exception_ptr) { throw std::runtime_error("handler"); }));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("исходная")});
}

class TThrowingDialogs : public IDialogs
{
public:
    // Registers itself with SetDialogs and clears the registration on destruction. messageBox
    // always throws, so the guard's own error display fails.
    TThrowingDialogs() { SetDialogs(this); }
    ~TThrowingDialogs() override { SetDialogs(nullptr); }
    int messageBox(QWidget *, const TMessageRequest &) override { throw std::runtime_error("no display"); }
};

TEST(SlotGuard, NothingEscapesEvenWhenTheDisplayFails)
{
    TThrowingDialogs dialogs;
    // Passing at all shows that the display's exception did not leave Guarded.
    EXPECT_FALSE(Guarded([] { throw 1; }));
}

class TReceiver : public QObject
{
public:
    void onName(const QString &name)
    {
        names << name;
        // Records the name before throwing, so the test can tell the slot ran even though it
        // failed.
        throw Exception(QStringLiteral("член: ") + name);
    }
    QStringList names;
};

TEST(GuardedConnect, SlotsTakeTheLeadingArgumentsAndTheirExceptionsStopInTheGuard)
{
    TScriptedDialogs dialogs;
    QObject sender;
    TReceiver receiver;
    int noArgs = 0;
    // objectNameChanged carries a QString, but this lambda takes none; the guard passes a slot
    // only the leading arguments it accepts.
    GuardedConnect(&sender, &QObject::objectNameChanged, &receiver, [&] {
        ++noArgs;
        throw std::runtime_error("без аргументов");
    });
    GuardedConnect(&sender, &QObject::objectNameChanged, &receiver,
                   [](const QString &name) { throw Exception(QStringLiteral("лямбда: ") + name); });
    GuardedConnect(&sender, &QObject::objectNameChanged, &receiver, &TReceiver::onName);

    sender.setObjectName(QStringLiteral("x")); // emits to all three; none of them may throw out of here
    EXPECT_EQ(noArgs, 1);
    EXPECT_EQ(receiver.names, QStringList{QStringLiteral("x")});
    // Qt calls the slots in connection order, so the three messages arrive in that order, each
    // from its own guard.
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("без аргументов"), QStringLiteral("лямбда: x"),
                                            QStringLiteral("член: x")}));
}

TEST(GuardedConnect, CustomHandlerAndQueuedTimerCallback)
{
    TScriptedDialogs dialogs;
    QTimer timer;
    timer.setSingleShot(true);
    QObject context;
    int handled = 0;
    // The handler replaces the message box; ExceptionMessage reads the text out of the
    // exception_ptr.
    GuardedConnect(&timer, &QTimer::timeout, &context, [] { throw Exception(QStringLiteral("таймер")); },
                   [&](std::exception_ptr e) {
                       ++handled;
                       EXPECT_EQ(ExceptionMessage(e), QStringLiteral("таймер"));
                   });
    // A zero interval still fires from the event loop, so qWaitFor spins the loop until the
    // handler has run, for up to 5000 ms.
    timer.start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handled == 1; }, 5000));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(GuardedConnect, DisconnectsWithTheContext)
{
    TScriptedDialogs dialogs;
    QObject sender;
    int calls = 0;
    {
        QObject context;
        // Destroying the context at the end of this block breaks the connection, so renaming to
        // "b" reaches no slot and calls stays at 1.
        GuardedConnect(&sender, &QObject::objectNameChanged, &context, [&] { ++calls; });
        sender.setObjectName(QStringLiteral("a"));
    }
    sender.setObjectName(QStringLiteral("b"));
    EXPECT_EQ(calls, 1);
}

} // namespace
