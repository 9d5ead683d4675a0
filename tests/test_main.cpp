// Test entry point: a QApplication exists for every test (widgets, timers, queued calls).
#include "crypto/CryptoApi.h"
#include "services/login/ClientLoginThreadDS.h"
#include "core/ClientGlobals.h"
#include "ui/BackgroundThread.h"
#include "ui/Dialogs.h"

#include "TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Every test starts from the client-wide state of a program start, and runs against its limit.
class TCaseStart : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        testsupport::caseclock::Start(std::string(info.test_suite_name()) + '.' + info.name());
        ResetClientGlobals();
    }
    void OnTestEnd(const ::testing::TestInfo &) override { testsupport::caseclock::Stop(); }
};

} // namespace

// A case the watchdog stops is aborted: the sanitizers then print the main thread's stack.
extern "C" const char *__asan_default_options() { return "handle_abort=1"; }
extern "C" const char *__tsan_default_options() { return "handle_abort=1"; }

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program starts: Qt's widgets speak Russian whatever the machine's locale.
    UseRussianLocale();
    // No test signs with the machine's own tokens or services: the sign-in form lists only what a
    // test gives it (port 0 reaches no signing service).
    Crypto::TProviderSettings providers;
    providers.UseRegistry = false;
    Crypto::SetProviderSettings(providers);
    TSigningServiceSettings signing;
    signing.CryptoPort = 0;
    signing.CryptoSendTimeOut = signing.CryptoReciveTimeOut = 5;
    signing.IdCardReaderURL = QStringLiteral("http://127.0.0.1:0/sign_kta_cms");
    SetDefaultSigningServiceSettings(signing);
    // Every owner of a background thread keeps the teardown rule in every test: a test that breaks
    // it on purpose installs its own check.
    TBackgroundThread::SetTeardownCheck([](const QObject *owner, const TBackgroundThread *) {
        ADD_FAILURE() << "an owner (" << (owner ? owner->objectName().toStdString() : std::string("?"))
                      << ") was destroyed before it stopped its background thread";
    });
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TCaseStart);
    testsupport::caseclock::StartWatchdog();
    return RUN_ALL_TESTS();
}
