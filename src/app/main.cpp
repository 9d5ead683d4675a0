// ZemoTrader: the program's main block. The global data module's creation runs the start-up
// chain; the main window and the goods-analog chooser are created only while the chain left the
// main window to be shown, and the message loop runs only when the main window exists.

#include "app/GlobalDataModule.h"
#include "app/MainForm.h"
#include "bids/dialogs/GoodsAnalogForm.h"
#include "memory/PageMemory.h"
#include "ui/BackgroundThread.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"
#include "ui/TerminationSignals.h"
#include "ui/WheelRule.h"

#include <QApplication>

#include <memory>

namespace {

// The goods-analog chooser (TForm1) is created here, after the main window, once it exists.
void CreateGoodsAnalogForm(QWidget *AMainForm, std::unique_ptr<TForm1> &AForm)
{
    AForm = std::make_unique<TForm1>(AMainForm);
    Form1 = AForm.get();
}

} // namespace

int main(int argc, char **argv)
{
    pages::useReplyHeapPolicy();
    IgnoreFileSizeLimitSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZemoTrader"));
    UseRussianLocale();
    InstallRussianTranslations(app);
    InstallWheelRule();

    std::unique_ptr<TGlobalDataModule> dataModule;
    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TForm1> goodsAnalogForm;
    int exitCode = 0;

    Guarded([&] {
        if (Application().ShowMainForm()) {
            dataModule = std::make_unique<TGlobalDataModule>();
            GlobalDataModule = dataModule.get();
            dataModule->DataModuleCreate();
        }
        if (Application().ShowMainForm()) {
            mainForm = std::make_unique<TMainForm>(dataModule->MainFormContext());
            mainForm->show();
        }
        if (Application().ShowMainForm())
            CreateGoodsAnalogForm(mainForm.get(), goodsAnalogForm);
    });

    // Without a main window there is nothing to run; a quit asked for before the loop (the
    // chain's failures) ends the program here too.
    if (mainForm)
        exitCode = Application().Run();

    // Every worker ends before the objects it reports to.
    TBackgroundThread::StopAndJoinAll<TBackgroundThread>();
    goodsAnalogForm.reset();
    mainForm.reset();
    GlobalDataModule = nullptr;
    dataModule.reset();
    return exitCode;
}
