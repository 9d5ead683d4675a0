// Shared set-up of the start-up chain's tests: the test exchange with all the services the chain
// reaches, a program INI that points at it, an environment that keeps the machine's own settings
// out, and a driver that answers the chain's modal windows like a trader would.
#pragma once

#include "services/ServiceThread.h"
#include "services/login/ClientLoginForm.h"
#include "services/pathloader/PathLoaderForm.h"
#include "shell/ClientGlobals.h"
#include "shell/GlobalDataModule.h"
#include "shell/SessionsForm.h"
#include "shell/WorkerThread.h"
#include "shell/kvrZTMisc.h"
#include "ui/Dialogs.h"

#include "LoginService.h"
#include "MessageBoardService.h"
#include "PathLoaderService.h"
#include "TestExchange.h"
#include "TestSupport.h"
#include "UpdateService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <set>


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
};

// Answers the modal windows of the chain on a timer that runs inside their event loops. Every
// window is acted on once; `seen` lists the windows in the order they first appeared. Past the
// deadline every dialog is closed, so a test that misses a step fails instead of hanging.
class TChainDriver : public QObject
{
public:
    explicit TChainDriver(TChainScript script, int deadlineMs = 60000) : m_script(std::move(script))
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this, deadlineMs] { tick(deadlineMs); });
        m_timer.start(5);
        // A window that shows is a new appearance, even when a new dialog takes the address of
        // the one before (the chain's forms live on the stack).
        qApp->installEventFilter(this);
    }
    ~TChainDriver() override { qApp->removeEventFilter(this); }

    TChainScript &script() { return m_script; }
    QStringList seen;
    int pathLoaderRounds = 0;
    bool expired = false;
    // The connection dialog showed an error this text (it is then closed).
    QStringList pathLoaderErrors;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow()) {
                seen << dialog->objectName();
                if (dialog->objectName() == QLatin1String("fmPathLoaderConnection"))
                    ++pathLoaderRounds;
                m_done.erase(dialog);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void tick(int deadlineMs)
    {
        if (m_clock.elapsed() > deadlineMs) {
            expired = true;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                    d->reject();
            return;
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || m_done.count(dialog))
                continue;
            if (act(dialog, dialog->objectName()))
                m_done.insert(dialog);
        }
    }

    // True once the window has had its answer.
    bool act(QDialog *dialog, const QString &name)
    {
        if (name == QLatin1String("fmPathLoaderConnection")) {
            auto *connection = static_cast<TfmPathLoaderConnection *>(dialog);
            if (m_script.closePathLoaderAtRound > 0 && pathLoaderRounds >= m_script.closePathLoaderAtRound) {
                connection->reject();
                return true;
            }
            if (connection->ShowMode() == 2) {
                pathLoaderErrors << connection->ErrorMessage();
                connection->reject();
                return true;
            }
            return false; // it closes itself once connected
        }
        if (name == QLatin1String("fmPathLoaderMenu")) {
            if (auto *b = dialog->findChild<QPushButton *>(QStringLiteral("btnChoice1"))) {
                b->click();
                return true;
            }
            return false;
        }
        if (name == QLatin1String("fmClientLogin")) {
            auto *form = static_cast<TfmClientLogin *>(dialog);
            if (form->LoginMode() == lmUndefined)
                return false; // not activated yet
            if (m_script.cancelSignIn) {
                form->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
                return true;
            }
            form->findChild<QRadioButton *>(QStringLiteral("RadioButtonLoginByPassword"))->click();
            form->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserName"))->setText(m_script.login);
            form->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserPassword"))->setText(m_script.password);
            form->findChild<QPushButton *>(QStringLiteral("ButtonLogin"))->click();
            return true;
        }
        if (name == QLatin1String("fmMessageBoard")) {
            dialog->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
            return true;
        }
        if (name == QLatin1String("SessionsForm")) {
            auto *form = static_cast<TSessionsForm *>(dialog);
            if (m_script.cancelSession) {
                form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
                return true;
            }
            form->Sessions().Locate(QStringLiteral("IdSession"), QVariant(m_script.session));
            form->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            return true;
        }
        return false; // waiting forms close themselves
    }

    TChainScript m_script;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::set<QDialog *> m_done;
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
        TWorkerThread::TerminateAndJoinAll();
        TServiceThread::CancelAndJoinAll();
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
        EXPECT_FALSE(driver.expired) << "windows still open: " << driver.seen.join(u',').toStdString();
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
