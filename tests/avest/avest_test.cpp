/*
 * Exercises the reference-counted binding to the signing library against a fake that logs each
 * call it receives. The first holder loads the library, binds its entry points and calls
 * AvCmInit(1). Later holders share that binding whatever file they name, and the last release
 * calls AvCmInit(2). The fake's control entry points, reached through a second dlopen of the same
 * file, reset it, set result codes and error texts, and read its log. Each test starts and must
 * end with no holder alive, so a leaked holder fails the test that leaked it.
 */
#include "services/signing/AvestLibrary.h"

#include "Exception.h"
#include "FakeAvestControl.h"
#include "LastError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The fake's control calls, reached through our own handle on the same library.
struct FakeControl {
    // dlopen of a file that is already loaded returns the same library, so these controls and the
    // binding act on one copy of the fake's state.
    void *handle = dlopen(ZT_FAKE_AVEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F get(const char *name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    void reset() const { get<void (*)()>("FakeAvCm_Reset")(); }
    std::string log() const { return get<const char *(*)()>("FakeAvCm_Log")(); }
    void setResult(const char *entry, std::uint32_t code) const
    {
        get<void (*)(const char *, std::uint32_t)>("FakeAvCm_SetResult")(entry, code);
    }
    void setErrorText(const char *text) const { get<void (*)(const char *)>("FakeAvCm_SetErrorText")(text); }
    int openHandles() const { return get<int (*)()>("FakeAvCm_OpenHandles")(); }
    ~FakeControl() { dlclose(handle); }
};

class AvestBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(fake.handle, nullptr) << dlerror();
        fake.reset();
        ASSERT_EQ(TAvestLibrary::ReferenceCount(), 0);
    }
    void TearDown() override { EXPECT_EQ(TAvestLibrary::ReferenceCount(), 0); }

    static QString fakePath() { return QStringLiteral(ZT_FAKE_AVEST_LIBRARY); }

    static QString raised(const QString &fileName)
    {
        // The holder lives only inside the try, so a successful acquire is released before the
        // function returns.
        try {
            TAvestLibrary lib = TAvestLibrary::Acquire(fileName);
            return QStringLiteral("<loaded>");
        } catch (const Exception &e) {
            return e.message();
        }
    }

    FakeControl fake;
};

TEST_F(AvestBinding, BindsAllEntryPointsAndInitialisesOnce)
{
    {
        TAvestLibrary lib = TAvestLibrary::Acquire(fakePath());
        ASSERT_TRUE(lib.IsLoaded());
        const AvestEntryPoints &ep = lib.EntryPoints();
        const void *all[] = {
            reinterpret_cast<void *>(ep.AvCmGetErrorInfo), reinterpret_cast<void *>(ep.AvCmCloseHandle),
            reinterpret_cast<void *>(ep.AvCmInit), reinterpret_cast<void *>(ep.AvCmLogin),
            reinterpret_cast<void *>(ep.AvCmLogout), reinterpret_cast<void *>(ep.AvCmOpenMsg),
            reinterpret_cast<void *>(ep.AvCmMsgSetAttribute), reinterpret_cast<void *>(ep.AvCmMsgSign),
            reinterpret_cast<void *>(ep.AvCmGetMsg), reinterpret_cast<void *>(ep.AvCmOpenCertEnum),
            reinterpret_cast<void *>(ep.AvCmGetCertAttr), reinterpret_cast<void *>(ep.AvCmVerifyCertStatus),
            reinterpret_cast<void *>(ep.AvCmEnumGet), reinterpret_cast<void *>(ep.AvCmGetMsgParam),
            reinterpret_cast<void *>(ep.AvCmGetMsgSign), reinterpret_cast<void *>(ep.AvCmFindCertBySign),
            reinterpret_cast<void *>(ep.AvCmMsgVerifySign), reinterpret_cast<void *>(ep.AvCmGetSignAttr),
            reinterpret_cast<void *>(ep.AvCmSetMsgContent), reinterpret_cast<void *>(ep.AvCmImport)};
        for (const void *p : all)
            EXPECT_NE(p, nullptr);
        // Equal addresses show the binding resolved its symbols in the same loaded library the
        // controls reach.
        EXPECT_EQ(reinterpret_cast<void *>(ep.AvCmLogin), fake.get<void *>("AvCmLogin"));
        EXPECT_EQ(fake.log(), "AvCmInit(1)\n");
    }
    // Leaving the scope destroys the only holder, which adds the finalising AvCmInit(2).
    EXPECT_EQ(fake.log(), "AvCmInit(1)\nAvCmInit(2)\n");
}

// The binding outlives the holder that made it while another one still uses it.
TEST_F(AvestBinding, TwoHoldersShareOneBindingReleasedWithTheLast)
{
    TAvestLibrary first = TAvestLibrary::Acquire(fakePath());
    // The path names no file, yet the holder is loaded: while a binding exists, a later acquire
    // joins it and ignores its file name.
    TAvestLibrary second = TAvestLibrary::Acquire(QStringLiteral("/nonexistent/other.so"));
    ASSERT_TRUE(second.IsLoaded());
    EXPECT_EQ(TAvestLibrary::ReferenceCount(), 2);
    first.Release();
    EXPECT_FALSE(first.IsLoaded());
    // Only one holder is gone, so no AvCmInit(2) has been logged yet.
    EXPECT_EQ(fake.log(), "AvCmInit(1)\n");

    AvCmHandle session = 0;
    EXPECT_EQ(second->AvCmLogin(nullptr, nullptr, &session, 1), 0U);
    EXPECT_EQ(second->AvCmLogout(session, 0), 0U);

    TAvestLibrary copy = second;
    TAvestLibrary moved = std::move(second);
    EXPECT_FALSE(second.IsLoaded());
    // The copy raised the count to 2; the move only transferred second's share and left second
    // empty.
    EXPECT_EQ(TAvestLibrary::ReferenceCount(), 2);
    copy.Release();
    moved.Release();
    // 0x1000 is the session the fake handed back from AvCmLogin. Finalisation comes only after
    // both remaining holders release.
    EXPECT_EQ(fake.log(), "AvCmInit(1)\nAvCmLogin(0x0,0x0,1)\nAvCmLogout(0x1000,0)\nAvCmInit(2)\n");
}

TEST_F(AvestBinding, HoldersOnManyThreads)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads each acquire and drop a holder 200 times, so the count can fall to zero and
    // rise again while other threads are acquiring.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                TAvestLibrary lib = TAvestLibrary::Acquire(fakePath());
                AvCmHandle session = 0;
                if (!lib || lib->AvCmLogin(nullptr, nullptr, &session, 1) != 0 || lib->AvCmLogout(session, 0) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Every initialisation is matched by exactly one finalisation, never two in a row.
    const std::string log = fake.log();
    int depth = 0;
    for (std::size_t pos = 0; (pos = log.find("AvCmInit(", pos)) != std::string::npos; ++pos) {
        // The character after the nine-character prefix "AvCmInit(" is the call's argument: 1
        // opens, anything else closes. A depth outside 0..1 would mean two initialisations or two
        // finalisations in a row.
        depth += log[pos + 9] == '1' ? 1 : -1;
        ASSERT_TRUE(depth == 0 || depth == 1) << log;
    }
    EXPECT_EQ(depth, 0);
}

TEST_F(AvestBinding, MissingLibraryIsNoLibrary)
{
    // Cleared first, so the check shows that the acquire itself set the code. A missing file
    // yields an unloaded holder, not an exception, even for an empty name.
    SetLastError(0);
    for (const QString &name : {QStringLiteral("/nonexistent/libAvCryptMail.so"), QStringLiteral("libNoSuchVendor.so"),
                                QString()}) {
        TAvestLibrary lib = TAvestLibrary::Acquire(name);
        EXPECT_FALSE(lib.IsLoaded()) << name.toStdString();
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
}

TEST_F(AvestBinding, FileThatIsNotALibraryRaisesTheLoadFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("libAvCryptMail.so"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a shared object, just text\n");
    f.close();
    // A file that exists but cannot be loaded throws instead, and the message carries the loader's
    // error code.
    EXPECT_EQ(raised(path), QStringLiteral("сбой при обращении к AvestCSP : код ошибки 193"));
}

TEST_F(AvestBinding, MissingEntryPointRaisesItsTextAndUnloads)
{
    EXPECT_EQ(raised(QStringLiteral(ZT_FAKE_AVEST_NO_ERRORINFO)), QStringLiteral("AVEST CSPотсутствует функция обработки ошибок"));
    EXPECT_EQ(raised(QStringLiteral(ZT_FAKE_AVEST_NO_GETMSG)),
              QStringLiteral("AVEST CSPотсутствует функция получения подписанного сообщения"));
    // A later binding of a complete library is not disturbed.
    TAvestLibrary lib = TAvestLibrary::Acquire(fakePath());
    // This succeeds because a failed bind leaves no binding behind for a later acquire to join.
    EXPECT_TRUE(lib.IsLoaded());
}

TEST_F(AvestBinding, FailingInitialisationRaisesTheVendorTextAndUnloads)
{
    fake.setResult("AvCmInit", AVCM_ERROR_BASE + 1);
    fake.setErrorText("Библиотека не инициализирована");
    // The number after the entry name is the code minus AVCM_ERROR_BASE, here 1.
    EXPECT_EQ(raised(fakePath()), QStringLiteral("Библиотека не инициализирована (AvCmInit) 1"));
    EXPECT_EQ(TAvestLibrary::ReferenceCount(), 0);
    // Not initialised, so not finalised either.
    EXPECT_EQ(fake.log().find("AvCmInit(2)"), std::string::npos);
}

TEST_F(AvestBinding, CheckAvestResultText)
{
    TAvestLibrary lib = TAvestLibrary::Acquire(fakePath());
    EXPECT_NO_THROW(lib.CheckAvestResult(QStringLiteral("AvCmLogin"), 0, 0));
    fake.setErrorText("Неверный пароль");
    struct Case {
        AvCmResult code;
        const char *expected;
    };
    // The trailing number is the code minus AVCM_ERROR_BASE in unsigned arithmetic:
    // AVCM_E_NO_ATTR_CERTS gives 38, and 5, which is below the base, wraps around to 399900421.
    const Case cases[] = {
        {AVCM_ERROR_BASE + 1, "Неверный пароль (AvCmMsgSign) 1"},
        {AVCM_E_NO_ATTR_CERTS, "Неверный пароль (AvCmMsgSign) 38"},
        // Below the base: the unsigned difference.
        {5, "Неверный пароль (AvCmMsgSign) 399900421"},
    };
    for (const Case &c : cases) {
        try {
            // 0x77 is the session passed on to AvCmGetErrorInfo, as the log check below shows; the
            // 0xE82A0101 there is AVCM_ERROR_BASE + 1 from the first case.
            lib.CheckAvestResult(QStringLiteral("AvCmMsgSign"), c.code, 0x77);
            ADD_FAILURE() << "no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.expected));
        }
    }
    // The length is asked first, then the text, for the operation's session.
    EXPECT_NE(fake.log().find("AvCmGetErrorInfo(0x77,0xE82A0101,1,nil,0,8)\nAvCmGetErrorInfo(0x77,0xE82A0101,1,buffer,"),
              std::string::npos) << fake.log();
}

} // namespace
