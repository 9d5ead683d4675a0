// Shared set-up of the start-up chain's tests: the test exchange with all the services the chain
// reaches, a program INI that points at it, an environment that keeps the machine's own settings
// out, and a driver that answers the chain's modal windows like a trader would.
#pragma once

#include "services/ServiceThread.h"
#include "services/login/ClientLoginForm.h"
#include "services/pathloader/PathLoaderForm.h"
#include "core/ClientGlobals.h"
#include "app/GlobalDataModule.h"
#include "shell/SessionsForm.h"
#include "core/WorkerThread.h"
#include "core/kvrZTMisc.h"
#include "ui/Dialogs.h"

#include "LoginService.h"
#include "MessageBoardService.h"
#include "PathLoaderService.h"
#include "TestExchange.h"
#include "TestSupport.h"
#include "UpdateService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <memory>


namespace chaintest {

using namespace testexchange;

// How the driver answers the chain's windows.
struct TChainScript
{
    // The connection dialog of this round (from 1) and later ones are closed; 0: never.
    int closePathLoaderAtRound = 0;
    bool cancelSignIn = false;
    QString login = LoginService::demoAccount().login;
    QString password = LoginService::demoAccount().password;
    bool cancelSession = false;
    int session = 1051;
    // The window that gets SIGTERM instead of an answer ("" none).
    QString terminateAt;
};

// Answers the modal windows of the chain like a trader would, through the modal driver: every
// window is acted on once per appearance; `seen()` lists the windows in the order they appeared.
// Past the deadline every dialog is closed, so a test that misses a step fails instead of hanging.
class TChainDriver
{
public:
    explicit TChainDriver(TChainScript script, int deadlineMs = 60000)
        : m_driver(deadlineMs), m_script(std::move(script))
    {
        m_driver.answer(QStringLiteral("fmPathLoaderConnection"), [this](QDialog *dialog) {
            auto *connection = static_cast<TfmPathLoaderConnection *>(dialog);
            if (m_script.closePathLoaderAtRound > 0 && pathLoaderRounds() >= m_script.closePathLoaderAtRound) {
                connection->reject();
                return true;
            }
            if (connection->ShowMode() == 2) {
                pathLoaderErrors << connection->ErrorMessage();
                connection->reject();
                return true;
            }
            return false; // it closes itself once connected
        });
        m_driver.answer(QStringLiteral("fmPathLoaderMenu"), [](QDialog *dialog) {
            if (auto *b = dialog->findChild<QPushButton *>(QStringLiteral("btnChoice1"))) {
                b->click();
                return true;
            }
            return false;
        });
        m_driver.answer(QStringLiteral("fmClientLogin"), [this](QDialog *dialog) {
            auto *form = static_cast<TfmClientLogin *>(dialog);
            if (form->LoginMode() == lmUndefined)
                return false; // not activated yet
            if (m_script.terminateAt == dialog->objectName()) {
                ::raise(SIGTERM);
                return true;
            }
            if (m_script.cancelSignIn) {
                form->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
                return true;
            }
            form->findChild<QRadioButton *>(QStringLiteral("RadioButtonLoginByPassword"))->click();
            form->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserName"))->setText(m_script.login);
            form->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserPassword"))->setText(m_script.password);
            form->findChild<QPushButton *>(QStringLiteral("ButtonLogin"))->click();
            return true;
        });
        m_driver.answer(QStringLiteral("fmMessageBoard"), [](QDialog *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
            return true;
        });
        m_driver.answer(QStringLiteral("SessionsForm"), [this](QDialog *dialog) {
            auto *form = static_cast<TSessionsForm *>(dialog);
            if (m_script.terminateAt == dialog->objectName()) {
                ::raise(SIGTERM);
                return true;
            }
            if (m_script.cancelSession) {
                form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
                return true;
            }
            form->Sessions().Locate(QStringLiteral("IdSession"), QVariant(m_script.session));
            form->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            return true;
        });
        // Waiting forms close themselves.
    }

    TChainScript &script() { return m_script; }
    const QStringList &seen() const { return m_driver.seen(); }
    int pathLoaderRounds() const { return int(seen().count(QStringLiteral("fmPathLoaderConnection"))); }
    bool expired() const { return m_driver.timedOut(); }
    // The connection dialog showed an error this text (it is then closed).
    QStringList pathLoaderErrors;

private:
    testsupport::TModalDriver m_driver;
    TChainScript m_script;
};

// The exchange with the connection-path, update, sign-in and message-board services, a program
// INI beside a program path in a temporary folder, and the client-wide state reset.
class ChainFixture : public testing::Test
{
public:
    void SetUp() override
    {
        ResetClientState();
        addPathLoaderService(ex);
        update = UpdateService::install(ex);
        login = LoginService::install(ex);
        board = MessageBoardService::install(ex);
        ASSERT_TRUE(ex.start());
        TWorkerThread::SetDelayProvider([](int) { return 0; });
        WriteProgramIni(QStringLiteral("[PathLoader]\nPathLoaderURLType=2\nPathLoaderURL=%1\nAllowSetProxy=0\n"
                                       "[Global]\nLocation=Минск, рабочее место 2\n")
                            .arg(ex.baseUrl()));
    }

    void TearDown() override
    {
        module.reset();
        TBackgroundThread::StopAndJoinAll<TWorkerThread>();
        TBackgroundThread::StopAndJoinAll<TServiceThread>();
        TWorkerThread::SetDelayProvider(nullptr);
        ex.stop();
        ResetClientState();
    }

    static void ResetClientState()
    {
        Application().Reset();
        GlobalDataModule = nullptr;
        ResetClientGlobals();
    }

    QString ExePath() const { return dir.filePath(QStringLiteral("app/ZemoTrader")); }

    void WriteProgramIni(const QString &text)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("app")));
        QFile ini(dir.filePath(QStringLiteral("app/ZemoTrader.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toUtf8());
    }

    TGlobalDataModuleEnvironment Environment()
    {
        TGlobalDataModuleEnvironment env;
        env.exePath = ExePath();
        env.settings.userSettingsRoot = dir.filePath(QStringLiteral("config"));
        env.settings.secretStore = std::make_shared<TMemorySecretStore>();
        env.settings.versionString = QStringLiteral("1.0.0");
        env.pathLoader.browser.homeDir = dir.filePath(QStringLiteral("home"));
        env.pathLoader.browser.env.clear();
        env.pathLoader.openURL = [](const QUrl &) {};
        env.update.userAppDir = dir.filePath(QStringLiteral("appdata"));
        env.update.internalName = QStringLiteral("ZemoTrader");
        env.update.fileVersion = QStringLiteral("1.0.0");
        env.update.launcher = [this](const QString &program, const QStringList &) {
            updaterStarted << program;
            return true;
        };
        env.update.systemProxy = [] { return QString(); };
        env.systemProxy = [] { return QString(); };
        return env;
    }

    // Creates the module and runs the chain with the driver answering its windows.
    void RunChain(TChainDriver &driver)
    {
        module = std::make_unique<TGlobalDataModule>(nullptr, Environment());
        GlobalDataModule = module.get();
        module->DataModuleCreate();
        EXPECT_FALSE(driver.expired()) << "windows still open: " << driver.seen().join(u',').toStdString();
    }

    int Calls(const QString &operation) const { return ex.callCount(operation); }

    TestExchange ex;
    std::shared_ptr<UpdateService> update;
    std::shared_ptr<LoginService> login;
    std::shared_ptr<MessageBoardService> board;
    QTemporaryDir dir;
    TScriptedDialogs dialogs;
    QStringList updaterStarted;
    std::unique_ptr<TGlobalDataModule> module;
};

} // namespace chaintest
