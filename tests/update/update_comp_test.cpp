// TUpdateComp against the test exchange's update service: the check's outcomes, the question, the
// download link, where the updater is copied and looked for, and the ten arguments it is started
// with (by a recording launcher, and once for real with the fake updater).
#include "services/update/NfUpdate.h"
#include "services/update/NfUpdateSplashForm.h"

#include "../pathloader/FakeProxy.h"

#include "TestExchange.h"
#include "UpdateService.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <optional>

using namespace testexchange;

// Readable QStrings in failure messages.

namespace {

// The software ID that makeComp sets on every component; CurrentVersionGoesOnWithoutAWord checks
// that the service received exactly this value.
const QString kSoftwareID = QStringLiteral("{6F1C2B0E-3D4A-4E55-9A77-0B1C2D3E4F50}");
// SetUp gives the service this download link. The launch tests expect it unchanged as the
// updater's ninth argument, so its query string must pass through as one argument.
const QString kLink = QStringLiteral("https://upd.example.invalid/ZemoTrader/2.0.0/zt.tar.gz?from=1.0.0&os=linux");

// One call seen by the recording launcher. Tests compare it with perUserUpdater() and
// expectedArgs().
struct TLaunch
{
    QString program;
    QStringList arguments;
};

// Returns true only when the file opened and every byte was written. Truncate makes a rewrite
// replace older content instead of appending to it.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// An unreadable or missing file gives an empty array, which never equals the non-empty contents
// the tests expect.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a fresh temporary root and a started exchange with the update service installed.
// It also gets a program folder holding both the program file and "_NfUpdate". The per-user folder
// under userDir is left for the component to make.
class UpdateCompTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The service is installed and given its link before the exchange starts. Tests change its
        // version or answers afterwards, before they run Execute.
        service = UpdateService::install(exchange);
        service->setDownloadLink(kLink);
        ASSERT_TRUE(exchange.start());
        // A blank in the folder: the arguments go to the updater as a list, never through a shell.
        programDir = root.path() + QStringLiteral("/opt/Zemo Trader");
        ASSERT_TRUE(QDir().mkpath(programDir));
        // This folder is not created here. PrepareFilesNeverFails relies on putting a plain file
        // at this path instead.
        userDir = root.path() + QStringLiteral("/config");
        setProgram(QStringLiteral("ZemoTrader"));
        // The source copy of the updater. Its content "updater v2" lets the PrepareFiles tests
        // tell a fresh copy from an older "updater v1".
        ASSERT_TRUE(writeFile(programDir + QStringLiteral("/_NfUpdate"), "updater v2"));
    }

    void TearDown() override { exchange.stop(); }

    // Points appPath at a new program file in programDir. The file name decides the per-user
    // folder, which UpdaterLaunch uses for renamed programs.
    void setProgram(const QString &fileName)
    {
        appPath = programDir + u'/' + fileName;
        ASSERT_TRUE(writeFile(appPath, "program"));
    }

    // Builds the environment the component reads: user folder, internal name, own version 1.0.0,
    // and a system proxy lookup that finds nothing. With recordLaunches the launcher records the
    // call and returns launchSucceeds instead of starting a process. With false the launcher stays
    // unset, and the component starts the updater for real. The component points at the test
    // exchange and asks in Russian, which gives the "ru" last argument.
    std::unique_ptr<TUpdateComp> makeComp(bool recordLaunches = true)
    {
        TUpdateEnvironment env;
        env.userAppDir = userDir;
        env.internalName = internalName;
        env.fileVersion = QStringLiteral("1.0.0");
        env.systemProxy = [] { return QString(); };
        if (recordLaunches)
            env.launcher = [this](const QString &program, const QStringList &arguments) {
                launches.push_back({program, arguments});
                return launchSucceeds;
            };
        auto comp = std::make_unique<TUpdateComp>(nullptr, env);
        comp->SoftwareID = kSoftwareID;
        comp->ServerPath = exchange.baseUrl();
        comp->Language = TLanguage::ru;
        comp->AppPath = appPath;
        // SilentServiceIsEndedByTheIdleTimeOut lowers the idle limit to 1 after this, so the
        // 5-second delayed answer outlasts it.
        comp->TransportOptions.connectTimeoutSec = 10;
        comp->TransportOptions.idleTimeoutSec = 20;
        return comp;
    }

    // Where the per-user copy is expected: userDir/KVRA/<name>/NfUpdate. For a program file
    // "zt.bin" the name is "zt".
    QString perUserUpdater(const QString &name = QStringLiteral("ZemoTrader")) const
    {
        return userDir + QStringLiteral("/KVRA/") + name + QStringLiteral("/NfUpdate");
    }

    // The ten updater arguments in order: internal name, own version, server's version, proxy
    // host, port, user, password, program folder with a trailing slash, link, language. Without a
    // proxy they are " ", "0", " ", " ". The third is "2.0.0" because every launching test sets
    // that server version.
    QStringList expectedArgs(const QString &host = QStringLiteral(" "), const QString &port = QStringLiteral("0"),
                             const QString &user = QStringLiteral(" "), const QString &pass = QStringLiteral(" ")) const
    {
        return {QStringLiteral("ZemoTrader"), QStringLiteral("1.0.0"), QStringLiteral("2.0.0"), host, port, user, pass,
                programDir + u'/', kLink, QStringLiteral("ru")};
    }

    QTemporaryDir root;
    TestExchange exchange;
    std::shared_ptr<UpdateService> service;
    TScriptedDialogs dialogs;
    QString programDir;
    QString userDir;
    QString appPath;
    // MissingParam clears this before makeComp to model a program file that carries no internal
    // name.
    QString internalName = QStringLiteral("ZemoTrader");
    std::vector<TLaunch> launches;
    // UpdaterThatDoesNotStartIsNoSuccess sets this false so that the recorded launch reports
    // failure.
    bool launchSucceeds = true;
};

// When the server's version equals the component's own, Execute goes on with no dialog and no
// launch. Exactly one operation reaches the exchange, carrying the ID and version sent.
TEST_F(UpdateCompTest, CurrentVersionGoesOnWithoutAWord)
{
    service->setCurrentVersion(QStringLiteral("1.0.0"));
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    EXPECT_EQ(comp->Execute(), urContinue);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(exchange.operations(), QStringList{QStringLiteral("CheckVersionNew")});
    EXPECT_EQ(service->lastSoftwareID(), kSoftwareID);
    EXPECT_EQ(service->lastVersion(), QStringLiteral("1.0.0"));
}

// Internal name, version and AppPath are all left unset. The component then falls back to the
// running test binary: its version ZT_VERSION, its module name, and its folder. On failure the
// shown dialog texts are printed.
TEST_F(UpdateCompTest, RunningProgramSendsItsOwnVersion)
{
    TUpdateEnvironment env;
    env.userAppDir = userDir;
    env.systemProxy = [] { return QString(); };
    TUpdateComp comp(nullptr, env);
    comp.SoftwareID = kSoftwareID;
    comp.ServerPath = exchange.baseUrl();
    EXPECT_EQ(comp.Execute(), urContinue) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(service->lastVersion(), QStringLiteral(ZT_VERSION));
    EXPECT_EQ(comp.ModuleName(), QStringLiteral("ZemoTrader"));
    EXPECT_EQ(comp.InitialDir(), QCoreApplication::applicationDirPath() + u'/');
}

TEST_F(UpdateCompTest, UnknownAnswerCodeCountsAsCurrent)
{
    // Answer code 5 is handled as "current": no box is shown.
    exchange.on(UpdateService::kInterface, QStringLiteral("CheckVersionNew"), UpdateService::checkAnswer(5, QStringLiteral("?")));
    auto comp = makeComp();
    EXPECT_EQ(comp->Execute(), urContinue);
    EXPECT_TRUE(dialogs.shown().empty());
}

// An outdated version asks one Yes/No question. Yes fetches the link, then starts the per-user
// copy. ActVersion then reports the server's version.
TEST_F(UpdateCompTest, OutdatedAndAcceptedStartsTheUpdaterAndEnds)
{
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    dialogs.enqueue(mrYes);
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    EXPECT_EQ(comp->Execute(), urUpdaterStarted);

    ASSERT_EQ(dialogs.shown().size(), 1u);
    const TMessageRequest &question = dialogs.shown()[0];
    EXPECT_EQ(question.text, QStringLiteral("Версия программы устарела. Обновить программу?"));
    EXPECT_EQ(question.caption, QStringLiteral("ZemoTrader"));
    EXPECT_EQ(question.type, TMsgDlgType::Confirmation);
    EXPECT_EQ(question.buttons, mbYes | mbNo);

    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, perUserUpdater());
    EXPECT_EQ(launches[0].arguments, expectedArgs());
    // The link is asked only after the check, and only once.
    EXPECT_EQ(exchange.operations(), (QStringList{"CheckVersionNew", "GetDownloadLinkNew"}));
    EXPECT_EQ(comp->ActVersion(), QStringLiteral("2.0.0"));
}

// Answering No ends with urStop before the link is ever asked, so no launch is possible.
TEST_F(UpdateCompTest, OutdatedAndDeclinedEndsWithoutTheLink)
{
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    dialogs.enqueue(mrNo);
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    EXPECT_EQ(comp->Execute(), urStop);
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(exchange.callCount(QStringLiteral("GetDownloadLinkNew")), 0);
}

// A way for the version check to fail, with the exact error text expected.
struct FailedCheckCase
{
    const char *name;
    SoapReply reply;
    const char *text; // nullptr: any non-empty text
};
// A test's listing names the case, not its bytes.
void PrintTo(const FailedCheckCase &c, std::ostream *os) { *os << c.name; }

class FailedCheck : public UpdateCompTest, public ::testing::WithParamInterface<FailedCheckCase>
{
};

// Every failed check shows exactly one Error box, captioned with the internal name. It ends with
// urStop and never reaches the link operation.
TEST_P(FailedCheck, ShowsTheErrorAndEnds)
{
    exchange.on(UpdateService::kInterface, QStringLiteral("CheckVersionNew"), GetParam().reply);
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    EXPECT_EQ(comp->Execute(), urStop);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const TMessageRequest &box = dialogs.shown()[0];
    EXPECT_EQ(box.type, TMsgDlgType::Error);
    EXPECT_EQ(box.caption, QStringLiteral("ZemoTrader"));
    if (GetParam().text) {
        EXPECT_EQ(box.text, QString::fromUtf8(GetParam().text));
    } else {
        EXPECT_FALSE(box.text.trimmed().isEmpty());
    }
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(exchange.callCount(QStringLiteral("GetDownloadLinkNew")), 0);
}

// A service error code and a SOAP fault show the server's own text. HTTP statuses map to fixed
// Russian texts. Malformed and dropped replies only need some non-blank text. The last lambda
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Check, FailedCheck,
    ::testing::Values(
        FailedCheckCase{"ServiceError", UpdateService::checkAnswer(1, QStringLiteral("Приложение не зарегистрировано")),
                        "Приложение не зарегистрировано"},
        FailedCheckCase{"Status400", SoapReply::httpStatus(400), "Некорректный запрос"},
        FailedCheckCase{"Status404", SoapReply::httpStatus(404), "Ресурс не найден"},
        FailedCheckCase{"Status502", SoapReply::httpStatus(502), "Некорректный шлюз"},
        FailedCheckCase{"Status503", SoapReply::httpStatus(503), "Сервис недоступен"},
        FailedCheckCase{"Fault", SoapReply::fault(QStringLiteral("Access violation at address 0040A1B2")),
                        "Access violation at address 0040A1B2"},
        FailedCheckCase{"Malformed", SoapReply::malformed(), nullptr},
        FailedCheckCase{"Dropped", SoapReply::drop(), nullptr}),
    [](const ::testing::TestParamInfo<FailedCheckCase> &info) { return std::string(info.param.name); });

// The address of an exchange that was started and then stopped, so nothing answers there. The
// connection failure takes the same one-box path with its own text.
TEST_F(UpdateCompTest, UnreachableServiceTakesTheErrorPath)
{
    TestExchange closed;
    ASSERT_TRUE(closed.start());
    const QString url = closed.baseUrl();
    closed.stop();
    auto comp = makeComp();
    comp->ServerPath = url;
    EXPECT_EQ(comp->Execute(), urStop);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Невозможно установить соединение с сервером"));
}

TEST_F(UpdateCompTest, SilentServiceIsEndedByTheIdleTimeOut)
{
    exchange.on(UpdateService::kInterface, QStringLiteral("CheckVersionNew"),
                UpdateService::checkAnswer(0, QString()).after(std::chrono::seconds(5)));
    auto comp = makeComp();
    comp->TransportOptions.idleTimeoutSec = 1;
    // Had the late "current" answer been waited for, the result would be urContinue.
    EXPECT_EQ(comp->Execute(), urStop);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Error);
}

// The check's answer is delayed 600 ms. A 10 ms timer finds the modal splash, reads its label,
// then tries Escape, close() and reject(), and records whether it is still visible. Execute must
// run events while waiting, or the assertion that a value was recorded fails.
TEST_F(UpdateCompTest, SplashCannotBeDismissedWhileTheCheckRuns)
{
    exchange.on(UpdateService::kInterface, QStringLiteral("CheckVersionNew"),
                UpdateService::checkAnswer(0, QString()).after(std::chrono::milliseconds(600)));
    auto comp = makeComp();
    std::optional<bool> visibleAfterEscAndClose;
    QString label;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto *splash = qobject_cast<TFormSplashNfUpdate *>(QApplication::activeModalWidget());
        // Acts on the first splash seen only, so the attempts are made once.
        if (!splash || visibleAfterEscAndClose)
            return;
        label = splash->findChild<QLabel *>(QStringLiteral("lbBackgroundMessage"))->text();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(splash, &esc);
        splash->close();
        splash->reject();
        visibleAfterEscAndClose = splash->isVisible();
    });
    probe.start();
    EXPECT_EQ(comp->Execute(), urContinue);
    ASSERT_TRUE(visibleAfterEscAndClose.has_value());
    EXPECT_TRUE(*visibleAfterEscAndClose);
    EXPECT_EQ(label, QStringLiteral("Ожидайте, идет проверка обновлений..."));
    EXPECT_TRUE(dialogs.shown().empty());
}

// A link refusal carrying a service code does not produce a box. It leaves Execute as an Exception
// carrying the service's text, and no launch happens.
TEST_F(UpdateCompTest, RefusedLinkLeavesExecuteWithTheServiceText)
{
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    exchange.on(UpdateService::kInterface, QStringLiteral("GetDownloadLinkNew"),
                UpdateService::linkAnswer(QString(), 3, QStringLiteral("Обновление временно недоступно")));
    dialogs.enqueue(mrYes);
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    try {
        comp->Execute();
        FAIL() << "the refusal did not leave Execute";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Обновление временно недоступно"));
    }
    EXPECT_TRUE(launches.empty());
}

// A transport failure of the link request also leaves Execute, as ESOAPHTTPException. It carries
// the status and the Russian text for 502.
TEST_F(UpdateCompTest, LinkTransportFailureLeavesExecuteInRussian)
{
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    exchange.on(UpdateService::kInterface, QStringLiteral("GetDownloadLinkNew"), SoapReply::httpStatus(502));
    dialogs.enqueue(mrYes);
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    try {
        comp->Execute();
        FAIL() << "the failure did not leave Execute";
    } catch (const ESOAPHTTPException &e) {
        EXPECT_EQ(e.StatusCode(), 502);
        EXPECT_EQ(e.message(), QStringLiteral("Некорректный шлюз"));
    }
    EXPECT_TRUE(launches.empty());
}

class UnacceptableLink : public UpdateCompTest, public ::testing::WithParamInterface<const char *>
{
};

// After the Yes question, a second dialog is an Error that quotes the refused link. Execute
// returns urStop without launching.
TEST_P(UnacceptableLink, IsRefusedWithTheErrorBox)
{
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    service->setDownloadLink(QString::fromUtf8(GetParam()));
    dialogs.enqueue(mrYes);
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    EXPECT_EQ(comp->Execute(), urStop);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].type, TMsgDlgType::Error);
    EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("Служба обновлений выдала недопустимую ссылку для загрузки: ")
                                           + QString::fromUtf8(GetParam()));
    EXPECT_TRUE(launches.empty());
}

// A file URL, an ftp URL, a bare path and a host without a scheme are each refused.
INSTANTIATE_TEST_SUITE_P(Links, UnacceptableLink,
                         ::testing::Values("file:///tmp/zt-update.sh", "ftp://upd.example.invalid/zt.tar.gz",
                                           "/tmp/zt-update.sh", "upd.example.invalid/zt.tar.gz"));

// Without PrepareFiles the per-user copy does not exist. The second box names its full path, and
// the launcher is never called.
TEST_F(UpdateCompTest, MissingUpdaterIsNamed)
{
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    dialogs.enqueue(mrYes);
    auto comp = makeComp();
    // No PrepareFiles: nothing was copied.
    EXPECT_EQ(comp->Execute(), urStop);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("Невозможно найти файл: ") + perUserUpdater());
    EXPECT_EQ(dialogs.shown()[1].type, TMsgDlgType::Error);
    EXPECT_TRUE(launches.empty());
}

// The launch is attempted once. When the launcher reports failure, the result is urStop and an
// Error naming the updater's path.
TEST_F(UpdateCompTest, UpdaterThatDoesNotStartIsNoSuccess)
{
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    dialogs.enqueue(mrYes);
    launchSucceeds = false;
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    EXPECT_EQ(comp->Execute(), urStop);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("Не удалось запустить программу обновления: ") + perUserUpdater());
    EXPECT_EQ(launches.size(), 1u);
}

struct MissingParamCase
{
    const char *name;
    // Applied to the built component before Execute, to clear the parameter under test.
    std::function<void(TUpdateComp &)> change;
    bool ownProgram; // false: the program file carries no internal name
    const char *text;
};
// A test's listing names the case, not its bytes.
void PrintTo(const MissingParamCase &c, std::ostream *os) { *os << c.name; }

class MissingParam : public UpdateCompTest, public ::testing::WithParamInterface<MissingParamCase>
{
};

// Each missing parameter is reported by one box, before any request reaches the exchange, so the
// call count stays 0.
TEST_P(MissingParam, IsNamedAndNothingIsAsked)
{
    if (!GetParam().ownProgram)
        internalName.clear();
    auto comp = makeComp();
    GetParam().change(*comp);
    EXPECT_EQ(comp->Execute(), urStop);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromUtf8(GetParam().text));
    EXPECT_EQ(exchange.callCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Params, MissingParam,
    ::testing::Values(MissingParamCase{"InternalName", [](TUpdateComp &) {}, false, "Не задан параметр \"InternalName\""},
                      MissingParamCase{"SoftwareID", [](TUpdateComp &c) { c.SoftwareID.clear(); }, true,
                                       "Не задан параметр \"SoftwareID\""},
                      MissingParamCase{"ServerPath", [](TUpdateComp &c) { c.ServerPath.clear(); }, true,
                                       "Не задан параметр \"ServerPath\""}),
    [](const ::testing::TestParamInfo<MissingParamCase> &info) { return std::string(info.param.name); });

// ---- where the updater is copied, where it is looked for, and its ten arguments ----

struct LaunchCase
{
    const char *name;
    // When true, a FakeProxy is started and the component is given its address and these
    // credentials.
    bool proxy;
    const char *proxyUser;
    const char *proxyPass;
    bool localFlag;         // a ".loc" file beside the program
    const char *programFile; // the program's file name (its internal name stays ZemoTrader)
    const char *folder;      // the per-user folder it gets: the file name without its extension
};
// A test's listing names the case, not its bytes.
void PrintTo(const LaunchCase &c, std::ostream *os) { *os << c.name; }

class UpdaterLaunch : public UpdateCompTest, public ::testing::WithParamInterface<LaunchCase>
{
};

// Runs a full accepted update for each case. It checks which updater is started, whether the copy
// was made, and the ten arguments.
TEST_P(UpdaterLaunch, RightProgramWithTheTenArguments)
{
    const LaunchCase &c = GetParam();
    setProgram(QString::fromUtf8(c.programFile));
    const QString programName = QString::fromUtf8(c.folder);
    if (c.localFlag) {
        // The ".loc" file is named after the program name without extension, not the internal
        // name.
        ASSERT_TRUE(writeFile(programDir + u'/' + programName + QStringLiteral(".loc"), ""));
    }
    std::unique_ptr<FakeProxy> proxy;
    if (c.proxy) {
        // The proxy forwards to the exchange's port and is given the credentials under test.
        proxy = std::make_unique<FakeProxy>(exchange.port(), QString::fromUtf8(c.proxyUser), QString::fromUtf8(c.proxyPass));
        ASSERT_TRUE(proxy->start());
    }
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    dialogs.enqueue(mrYes);
    auto comp = makeComp();
    comp->PrepareFiles(appPath);
    if (proxy) {
        // The proxy settings are given after PrepareFiles and before Execute.
        comp->ProxyServer = proxy->address();
        comp->ProxyUser = QString::fromUtf8(c.proxyUser);
        comp->ProxyPass = QString::fromUtf8(c.proxyPass);
    }
    ASSERT_EQ(comp->Execute(), urUpdaterStarted) << dialogs.texts().join(u'\n').toStdString();

    // With a ".loc" file nothing is copied, and the updater beside the program runs.
    const QString expectedProgram =
        c.localFlag ? programDir + QStringLiteral("/_NfUpdate") : perUserUpdater(programName);
    EXPECT_EQ(QFileInfo::exists(perUserUpdater(programName)), !c.localFlag);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, expectedProgram);
    // An empty user or password is passed as a single blank, the same placeholder expectedArgs
    // uses with no proxy.
    const auto orBlank = [](const char *v) { return *v ? QString::fromUtf8(v) : QStringLiteral(" "); };
    const QStringList expected =
        c.proxy ? expectedArgs(QStringLiteral("127.0.0.1"), proxy->address().section(u':', 1), orBlank(c.proxyUser),
                               orBlank(c.proxyPass))
                : expectedArgs();
    EXPECT_EQ(launches[0].arguments, expected);
    if (proxy) {
        // The checks themselves went through the proxy too.
        EXPECT_EQ(proxy->forwarded().size(), 2);
    }
    // The settings are left as they were.
    EXPECT_EQ(comp->ProxyUser, QString::fromUtf8(c.proxyUser));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UpdaterLaunch,
    ::testing::Values(LaunchCase{"NoProxy", false, "", "", false, "ZemoTrader", "ZemoTrader"},
                      LaunchCase{"Proxy", true, "", "", false, "ZemoTrader", "ZemoTrader"},
                      LaunchCase{"ProxyAndUser", true, "ivanov", "", false, "ZemoTrader", "ZemoTrader"},
                      LaunchCase{"ProxyUserAndPassword", true, "ivanov", "p@ss word", false, "ZemoTrader", "ZemoTrader"},
                      LaunchCase{"LocalFlag", false, "", "", true, "ZemoTrader", "ZemoTrader"},
                      LaunchCase{"LocalFlagWithProxy", true, "ivanov", "secret", true, "ZemoTrader", "ZemoTrader"},
                      LaunchCase{"RenamedProgram", false, "", "", false, "MyTrader", "MyTrader"},
                      LaunchCase{"RenamedProgramWithDot", false, "", "", false, "zt.bin", "zt"}),
    [](const ::testing::TestParamInfo<LaunchCase> &info) { return std::string(info.param.name); });

// Puts the built fake updater in place of "_NfUpdate" and lets the component start it. The fake
// writes what it received to "<updater>.args", each argument followed by a NUL.
TEST_F(UpdateCompTest, TheRealFakeUpdaterGetsTheTenArguments)
{
    ASSERT_TRUE(QFile::remove(programDir + QStringLiteral("/_NfUpdate")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_FAKE_UPDATER), programDir + QStringLiteral("/_NfUpdate")));
    service->setCurrentVersion(QStringLiteral("2.0.0"));
    dialogs.enqueue(mrYes);
    auto comp = makeComp(false); // the production launcher
    comp->PrepareFiles(appPath);
    // PrepareFiles must leave the per-user copy executable, or the real start fails.
    ASSERT_TRUE(QFileInfo(perUserUpdater()).isExecutable());
    ASSERT_EQ(comp->Execute(), urUpdaterStarted);

    const QString record = perUserUpdater() + QStringLiteral(".args");
    // The updater runs on its own, so the record is waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(record); }));
    // Splitting "a\0b\0" gives "a", "b" and an empty last part, which removeLast drops.
    QList<QByteArray> parts = readFile(record).split('\0');
    ASSERT_FALSE(parts.isEmpty());
    parts.removeLast(); // after the last terminator
    QStringList received;
    for (const QByteArray &p : parts)
        received << QString::fromUtf8(p);
    EXPECT_EQ(received, expectedArgs());
}

// ---- PrepareFiles ----

TEST_F(UpdateCompTest, PrepareFilesReplacesAnOlderCopy)
{
    // An existing "updater v1" copy is overwritten with the v2 source, and the copy is made
    // executable. PrepareFiles returns 0.
    auto comp = makeComp();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(perUserUpdater()).absolutePath()));
    ASSERT_TRUE(writeFile(perUserUpdater(), "updater v1"));
    EXPECT_EQ(comp->PrepareFiles(appPath), 0);
    EXPECT_EQ(readFile(perUserUpdater()), QByteArray("updater v2"));
    EXPECT_TRUE(QFileInfo(perUserUpdater()).isExecutable());
}

// When the source beside the program is gone, the old per-user copy stays, and the result is still
// 0.
TEST_F(UpdateCompTest, PrepareFilesWithoutASourceKeepsTheOldCopy)
{
    auto comp = makeComp();
    ASSERT_TRUE(QFile::remove(programDir + QStringLiteral("/_NfUpdate")));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(perUserUpdater()).absolutePath()));
    ASSERT_TRUE(writeFile(perUserUpdater(), "updater v1"));
    EXPECT_EQ(comp->PrepareFiles(appPath), 0);
    EXPECT_EQ(readFile(perUserUpdater()), QByteArray("updater v1"));
}

// A file at userDir blocks the per-user folder. PrepareFiles still returns 0 and creates nothing.
TEST_F(UpdateCompTest, PrepareFilesNeverFails)
{
    // The per-user folder cannot be made: a file stands where it would be.
    ASSERT_TRUE(writeFile(userDir, "not a folder"));
    auto comp = makeComp();
    EXPECT_EQ(comp->PrepareFiles(appPath), 0);
    EXPECT_FALSE(QFileInfo::exists(perUserUpdater()));
}

// IsKVRATrader is true only when "<program name>.loc" is beside the program. GetUpdaterPath then
// picks the updater beside the program, and otherwise the per-user copy named after the program.
TEST_F(UpdateCompTest, LocalFlagFollowsTheProgramsName)
{
    auto comp = makeComp();
    EXPECT_FALSE(comp->IsKVRATrader(appPath));
    ASSERT_TRUE(writeFile(programDir + QStringLiteral("/ZemoTrader.loc"), ""));
    EXPECT_TRUE(comp->IsKVRATrader(appPath));
    EXPECT_FALSE(comp->IsKVRATrader(programDir + QStringLiteral("/MyTrader")));
    EXPECT_EQ(comp->GetUpdaterPath(appPath), programDir + QStringLiteral("/_NfUpdate"));
    EXPECT_EQ(comp->GetUpdaterPath(programDir + QStringLiteral("/MyTrader")), perUserUpdater(QStringLiteral("MyTrader")));
}

} // namespace
