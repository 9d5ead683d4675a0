/*
 * Checks how TAppSettings handles the proxy password. The password lives in the secret store and
 * never in the per-user INI. A clear-text INI value is read and then moved to the store on save.
 * When the store is unavailable, a new password is kept in memory and the user gets a single
 * warning. Each ProxyPassword test sets up a temporary installation and builds settings with
 * make() over a shared TMemorySecretStore and scripted dialogs. It then changes and saves values
 * and inspects the INI bytes, the store's map and the dialogs shown. Two last tests pin down how
 * the memory and keychain stores answer.
 */
#include "core/AppSettings.h"

#include "core/Keychain.h"
#include "ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The one store key that every test plants or looks up, taken from TAppSettings so the tests and
// the code agree on it.
const QString kKey = TAppSettings::ProxyPasswordKey();

// The proxy password's way between the per-user INI, the secret store and memory. Users may set
// the proxy (the program INI exists and does not forbid it).
class ProxyPassword : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This program INI lacks AllowSetProxy, so the proxy values come from the per-user INI and
        // the store; the last test rewrites it to forbid that.
        writeFile(dir.filePath(QStringLiteral("app/ZemoTrader.ini")), "[PathLoader]\nMenuID=KVRA\n");
    }

    // Path of the per-user INI under the temporary config root, where SaveUserSettings writes.
    QString userIni() const { return dir.filePath(QStringLiteral("config/KVRA/ZemoTrader/ZemoTrader.ini")); }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // Parent folders are created first, so a test can place a per-user INI before any settings
        // object has made its folder.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QByteArray userIniBytes() const
    {
        QFile f(userIni());
        // A missing or unopenable file reads as empty bytes, so byte comparisons work whether or
        // not a save wrote anything.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TAppSettings make()
    {
        // Every call builds a new TAppSettings over the same folder and store, so a second make()
        // stands for the next program start and shows only what was persisted.
        TAppSettingsEnvironment env;
        env.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.secretStore = store;
        env.versionString = QStringLiteral("1.0.0");
        return TAppSettings(dir.filePath(QStringLiteral("app/ZemoTrader")), env);
    }

    // No dialog, and none that carries the password.
    void expectNoPasswordShown(const QString &password)
    {
        // Goes through the text of every dialog shown; an empty list passes.
        for (const QString &t : dialogs.texts())
            EXPECT_FALSE(t.contains(password)) << t.toStdString();
    }

    QTemporaryDir dir;
    // Shared with every settings object that make() builds, so values written by one object are
    // seen by the next and by the test's checks of secrets, available and calls.
    std::shared_ptr<TMemorySecretStore> store = std::make_shared<TMemorySecretStore>();
    TScriptedDialogs dialogs;
};

TEST_F(ProxyPassword, SaveKeepsThePasswordOutOfTheIni)
{
    TAppSettings s = make();
    s.setProxyServer(QStringLiteral("proxy.local:3128"));
    s.setProxyUser(QStringLiteral("ivanov"));
    s.setProxyPassword(QStringLiteral("Pa;ss=word"));
    s.SaveUserSettings();

    // Exact bytes: the server and user are written, and no ProxyPassword key appears, even for a
    // value holding ';' and '='.
    EXPECT_EQ(userIniBytes(), "[Proxy]\nProxyServer=proxy.local:3128\nProxyUser=ivanov\n");
    EXPECT_EQ(store->secrets.value(kKey), QStringLiteral("Pa;ss=word"));
    EXPECT_TRUE(dialogs.shown().empty());

    const TAppSettings again = make();
    EXPECT_EQ(again.ProxyServer(), QStringLiteral("proxy.local:3128"));
    EXPECT_EQ(again.ProxyUser(), QStringLiteral("ivanov"));
    EXPECT_EQ(again.ProxyPassword(), QStringLiteral("Pa;ss=word"));
}

// The INI holds a comment line, a clear-text password and another section; only the password line
// may disappear on save.
TEST_F(ProxyPassword, OldClearTextPasswordIsReadAndMovedToTheStoreOnSave)
{
    writeFile(userIni(), "; kept\n[Proxy]\nProxyServer=old:8080\nProxyUser=u\nProxyPassword=legacy\n[Other]\nX=1\n");
    TAppSettings s = make();
    EXPECT_EQ(s.ProxyPassword(), QStringLiteral("legacy"));
    s.SaveUserSettings();
    EXPECT_EQ(store->secrets.value(kKey), QStringLiteral("legacy"));
    // The comment and the [Other] section keep their place and text; only the ProxyPassword line
    // is removed once the value is in the store.
    EXPECT_EQ(userIniBytes(), "; kept\n[Proxy]\nProxyServer=old:8080\nProxyUser=u\n[Other]\nX=1\n");
    EXPECT_EQ(make().ProxyPassword(), QStringLiteral("legacy"));
}

// When both the INI and the store hold a value, the store's value is used and the INI copy is
// deleted on save.
TEST_F(ProxyPassword, StoreWinsOverAStaleIniPasswordWhichSaveRemoves)
{
    writeFile(userIni(), "[Proxy]\nProxyPassword=stale\n");
    store->secrets.insert(kKey, QStringLiteral("current"));
    TAppSettings s = make();
    EXPECT_EQ(s.ProxyPassword(), QStringLiteral("current"));
    s.SaveUserSettings();
    EXPECT_FALSE(userIniBytes().contains("stale"));
    EXPECT_EQ(store->secrets.value(kKey), QStringLiteral("current"));
}

TEST_F(ProxyPassword, EmptiedPasswordIsRemovedFromTheStore)
{
    store->secrets.insert(kKey, QStringLiteral("p"));
    TAppSettings s = make();
    // Setting an empty password and saving deletes the key rather than storing an empty string,
    // and shows no dialog.
    s.setProxyPassword(QString());
    s.SaveUserSettings();
    EXPECT_FALSE(store->secrets.contains(kKey));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ProxyPassword, WithoutStoreTheNewPasswordLivesInMemoryAndTheUserIsToldOnce)
{
    store->available = false;
    TAppSettings s = make();
    s.setProxyServer(QStringLiteral("h:1"));
    s.setProxyPassword(QStringLiteral("only-in-memory"));
    // Two saves with the store unavailable: the warning must come once per settings object, not
    // once per save.
    s.SaveUserSettings();
    s.SaveUserSettings();

    EXPECT_EQ(s.ProxyPassword(), QStringLiteral("only-in-memory"));
    EXPECT_EQ(s.TransportOptions().proxyPassword, QStringLiteral("only-in-memory"));
    EXPECT_FALSE(userIniBytes().contains("only-in-memory"));
    EXPECT_FALSE(userIniBytes().contains("ProxyPassword"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Warning);
    EXPECT_EQ(dialogs.shown()[0].text,
              QStringLiteral("Хранилище паролей недоступно: пароль прокси-сервера не сохранён и будет действовать "
                             "только до закрытия программы."));
    expectNoPasswordShown(QStringLiteral("only-in-memory"));
    // Nothing was persisted anywhere, so the next start has no password.
    EXPECT_TRUE(make().ProxyPassword().isEmpty());
}

// A clear-text password loaded from the INI and left unchanged is kept in the INI when the store
// cannot take it, and no warning is shown.
TEST_F(ProxyPassword, WithoutStoreAnOldPasswordStillInUseStaysWhereItWas)
{
    store->available = false;
    writeFile(userIni(), "[Proxy]\nProxyServer=h:1\nProxyPassword=legacy\n");
    TAppSettings s = make();
    EXPECT_EQ(s.ProxyPassword(), QStringLiteral("legacy"));
    s.SaveUserSettings();
    EXPECT_TRUE(userIniBytes().contains("ProxyPassword=legacy")) << "nothing the user had is lost";
    EXPECT_TRUE(dialogs.shown().empty());
}

// Once the user changes the password, the old clear-text value is dropped from the INI even though
// the new one can only be kept in memory, and the warning is shown.
TEST_F(ProxyPassword, WithoutStoreAChangedPasswordDropsTheStaleClearText)
{
    store->available = false;
    writeFile(userIni(), "[Proxy]\nProxyServer=h:1\nProxyPassword=old\n");
    TAppSettings s = make();
    s.setProxyPassword(QStringLiteral("new"));
    s.SaveUserSettings();
    EXPECT_FALSE(userIniBytes().contains("ProxyPassword"));
    EXPECT_EQ(s.ProxyPassword(), QStringLiteral("new"));
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

TEST_F(ProxyPassword, PasswordThatCouldNotBeReadIsNotErasedLater)
{
    store->secrets.insert(kKey, QStringLiteral("kept"));
    store->available = false; // e.g. the keyring did not answer in time at start
    TAppSettings s = make();
    // A failed read leaves the password empty in memory.
    EXPECT_TRUE(s.ProxyPassword().isEmpty());
    store->available = true;
    // The save must not treat that empty value as an emptied password: the stored secret survives.
    s.SaveUserSettings();
    EXPECT_EQ(store->secrets.value(kKey), QStringLiteral("kept"));
}

TEST_F(ProxyPassword, SaveFailureIsShownWithoutThePassword)
{
    TAppSettingsEnvironment env;
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // A plain file where the configuration folder should be makes folder creation fail on save.
    writeFile(blocked, "a file where the configuration folder should be");
    env.userSettingsRoot = blocked;
    env.secretStore = store;
    TAppSettings s(dir.filePath(QStringLiteral("app/ZemoTrader")), env);
    s.setProxyPassword(QStringLiteral("top-secret"));
    s.SaveUserSettings();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(QStringLiteral("Не удалось создать папку настроек")))
        << dialogs.shown()[0].text.toStdString();
    // The error text names the failure, but the password must not appear in any dialog.
    expectNoPasswordShown(QStringLiteral("top-secret"));
}

TEST_F(ProxyPassword, ProgramIniPasswordIsUsedWhenUsersMayNotSetTheProxy)
{
    writeFile(dir.filePath(QStringLiteral("app/ZemoTrader.ini")),
              "[PathLoader]\nAllowSetProxy=0\n[Proxy]\nProxyServer=corp:3128\nProxyPassword=admin-set\n");
    EXPECT_EQ(make().ProxyPassword(), QStringLiteral("admin-set"));
    // When users may not set the proxy, the password comes from the program INI and the secret
    // store is never called.
    EXPECT_EQ(store->calls, 0);
}

TEST(MemorySecretStore, AnswersAsTheSecretServiceDoes)
{
    TMemorySecretStore s;
    QString v;
    // Reading a missing key gives NotFound, not an error.
    EXPECT_EQ(s.read(QStringLiteral("k"), v), ISecretStore::TStatus::NotFound);
    EXPECT_EQ(s.write(QStringLiteral("k"), QStringLiteral("x")), ISecretStore::TStatus::Ok);
    EXPECT_EQ(s.read(QStringLiteral("k"), v), ISecretStore::TStatus::Ok);
    EXPECT_EQ(v, QStringLiteral("x"));
    EXPECT_EQ(s.remove(QStringLiteral("k")), ISecretStore::TStatus::Ok);
    // Removing a key that is already gone still answers Ok, so a repeated delete is not a failure.
    EXPECT_EQ(s.remove(QStringLiteral("k")), ISecretStore::TStatus::Ok);
    s.available = false;
    // With available false, read and write both answer Unavailable.
    EXPECT_EQ(s.read(QStringLiteral("k"), v), ISecretStore::TStatus::Unavailable);
    EXPECT_EQ(s.write(QStringLiteral("k"), QStringLiteral("x")), ISecretStore::TStatus::Unavailable);
}

// Without a session bus (CI, containers) the desktop's store must answer Unavailable instead of
// blocking the start of the program: it answers at once, not by its time-out (an hour here, so
// that a store that waited for it never answers within the test's run, however fast the machine).
// On a desktop the test would touch the user's real keyring, so it does not run there.
TEST(QtKeychainStore, WithoutSessionBusAnswersUnavailableAtOnce)
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is present";
    // A fresh UUID in the service name keeps this test's entry apart from any other; the last
    // argument is the time-out in milliseconds.
    TQtKeychainStore s(QStringLiteral("KVRA/zt-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces), 3600 * 1000);
    QString v;
    EXPECT_EQ(s.read(QStringLiteral("ProxyPassword"), v), ISecretStore::TStatus::Unavailable);
    EXPECT_EQ(s.write(QStringLiteral("ProxyPassword"), QStringLiteral("x")), ISecretStore::TStatus::Unavailable);
    EXPECT_EQ(s.remove(QStringLiteral("ProxyPassword")), ISecretStore::TStatus::Unavailable);
}

} // namespace
