#include "app/MainForm.h"

#include "app/GlobalDataModule.h"
#include "core/AppSettings.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "shell/TopFrame.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"

#include "Exception.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"
#include "ui/PlainLabel.h"
#include "ui/SlotGuard.h"
#include "ui/TerminationSignals.h"
#include "ui/WindowMessages.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScreen>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

const QString kTimeoutText = QStringLiteral("Превышен интервал ожидания");
const QString kCloseCaption = QStringLiteral("Завершение работы");
const QString kMessagesCaption = QStringLiteral("Сообщения");
const QColor kNewMessagesColour(255, 0, 0);

QWidget *MakePage(QTabWidget *pages, const char *name, const QString &caption)
{
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    pages->addTab(page, caption);
    return page;
}

// Puts a view on its page; the page owns it.
template <typename View>
View *PlaceView(QWidget *page, const std::function<View *(QWidget *)> &create)
{
    if (!create)
        return nullptr;
    View *view = create(page);
    if (view && view->Widget())
        page->layout()->addWidget(view->Widget());
    return view;
}

QString MessageOf(const std::exception &e)
{
    if (const auto *transport = dynamic_cast<const ESOAPHTTPException *>(&e))
        return TransportMessageText(transport->StatusCode(), transport->message());
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// The tab widget lays its tab bar and pages out again and repaints itself whole at every layout
// request, and every text that changes on a page (the time of the last answer, a count) sends one
// up to it. A request that finds what it lays them out by unchanged (its size and the tab bar's
// wishes) would leave them where they are: it only passes on up, as the tab widget would pass it,
// without the repaint.
class TTabLayoutRequests : public QObject
{
public:
    explicit TTabLayoutRequests(QTabWidget *ATabs) : QObject(ATabs), m_tabs(ATabs) { ATabs->installEventFilter(this); }

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AWatched != m_tabs || AEvent->type() != QEvent::LayoutRequest)
            return false;
        const QTabBar *bar = m_tabs->tabBar();
        const std::array<QSize, 4> basis{m_tabs->size(), bar->sizeHint(), bar->minimumSizeHint(),
                                         QSize(m_tabs->count(), bar->isVisibleTo(m_tabs))};
        if (m_known && basis == m_basis) {
            m_tabs->updateGeometry();
            return true;
        }
        m_basis = basis;
        m_known = true;
        return false;
    }

private:
    QTabWidget *m_tabs;
    std::array<QSize, 4> m_basis;
    bool m_known = false;
};

} // namespace

int GrownPollInterval(int AInterval)
{
    return AInterval + AInterval / 10;
}

int NextPollInterval(int AInterval, const TRandomFunction &ARandom)
{
    const int next = ARandom(AInterval) + 1 + ARandom(AInterval / 10);
    return std::max(next, MinPollInterval);
}

int RowsPerPageForHeight(int AHeight)
{
    return std::max(AHeight / 19 - 1, 1);
}

int RowsPerPageForRows(int AViewportHeight, int ARowHeight)
{
    return ARowHeight > 0 ? std::max(AViewportHeight / ARowHeight, 1) : 1;
}

TRandomFunction DefaultRandomFunction()
{
    return [](int ARange) { return ARange > 0 ? int(QRandomGenerator::global()->bounded(ARange)) : 0; };
}

TMainForm::TMainForm(TMainFormContext AContext, TMainFormViews AViews, TRandomFunction ARandom, QWidget *parent)
    : QMainWindow(parent), FContext(std::move(AContext)), FViews(std::move(AViews)), FRandom(std::move(ARandom))
{
    if (!FRandom)
        FRandom = DefaultRandomFunction();
    setObjectName(QStringLiteral("MainForm"));
    // Maximised; the size of the work area too, for desktops without a window manager to do it.
    setWindowState(Qt::WindowMaximized);
    const QScreen *screen = QGuiApplication::primaryScreen();
    resize(screen ? screen->availableGeometry().size() : QSize(1024, 700));
    buildInterface();
    FormCreate();
    FTerminationSignals = new TTerminationSignals([this] { Guarded([this] { EndSession(); }, this); }, this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        Guarded([this] { EndSession(); }, this);
    });
}

TMainForm::~TMainForm()
{
    // The views and the top frame go with their pages; nothing may refresh them meanwhile.
    GlobalTimer->stop();
    TimerMessage->stop();
}

void TMainForm::buildInterface()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("MainFormClient"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    FTopFrame = FViews.CreateTopFrame ? FViews.CreateTopFrame(central) : new TTopFrame(central);
    if (FTopFrame) {
        FTopFrame->setObjectName(QStringLiteral("TopFrame"));
        layout->addWidget(FTopFrame);
    }

    // The panel shows through while no tab is visible.
    ClientArea = new QStackedWidget(central);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    PanelClient = new QWidget(ClientArea);
    PanelClient->setObjectName(QStringLiteral("PanelClient"));
    auto *panelLayout = new QVBoxLayout(PanelClient);
    lblPanelClient = MakeLabel(PanelClient, "lblPanelClient", QStringLiteral("Торговый период не определен"));
    lblPanelClient->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(lblPanelClient);
    ClientArea->addWidget(PanelClient);

    pcMain = new QTabWidget(ClientArea);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    new TTabLayoutRequests(pcMain);
    tsMain1 = MakePage(pcMain, "tsMain1", QStringLiteral("Заявки"));
    tsMain2 = MakePage(pcMain, "tsMain2", QStringLiteral("Заявки - 3 период"));
    tsMain3 = MakePage(pcMain, "tsMain3", QStringLiteral("Сделки"));
    tsDeposit = MakePage(pcMain, "tsDeposit", QStringLiteral("Задаток"));
    tsMain4 = MakePage(pcMain, "tsMain4", kMessagesCaption);
    ClientArea->addWidget(pcMain);
    ClientArea->setCurrentWidget(PanelClient);
    layout->addWidget(ClientArea, 1);

    PanelBottom = new QWidget(central);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    auto *bottom = new QHBoxLayout(PanelBottom);
    bottom->setContentsMargins(6, 2, 6, 2);
    lblCurrentInfo = MakeLabel(PanelBottom, "lblCurrentInfo", QStringLiteral("Строка состояния"));
    lblCurrentState = MakeLabel(PanelBottom, "lblCurrentState", QStringLiteral("..."));
    QFont bold = lblCurrentState->font();
    bold.setBold(true);
    lblCurrentState->setFont(bold);
    bottom->addWidget(lblCurrentInfo);
    bottom->addSpacing(12);
    bottom->addWidget(lblCurrentState, 1);
    layout->addWidget(PanelBottom);

    StatusBarMain = new QStatusBar(this);
    StatusBarMain->setObjectName(QStringLiteral("StatusBarMain"));
    setStatusBar(StatusBarMain);

    GlobalTimer = new QTimer(this);
    GlobalTimer->setObjectName(QStringLiteral("GlobalTimer"));
    GlobalTimer->setInterval(FirstTickInterval);
    GuardedConnect(GlobalTimer, &QTimer::timeout, this, [this] { GlobalTimerTimer(); });

    TimerMessage = new QTimer(this);
    TimerMessage->setObjectName(QStringLiteral("TimerMessage"));
    TimerMessage->setInterval(StatusLineMs);
    GuardedConnect(TimerMessage, &QTimer::timeout, this, [this] { TimerMessageTimer(); });

    GuardedConnect(pcMain, &QTabWidget::currentChanged, this, [this] {
        if (FProgramPageChange == 0)
            pcMainChange();
    });
}

void TMainForm::FormCreate()
{
    CreateDepositFrame();
    CreateViews();

    NewMessageCount = 0;
    ErrorStop = false;
    if (FContext.AppSettings)
        setWindowTitle(FContext.AppSettings->AppCaption());

    InitialiseViews();

    FInterval = FContext.AppSettings ? FContext.AppSettings->DataRefreshTime() : 15000;
    if (FTopFrame)
        SendMessage(FTopFrame, WM_GETPERIODSTATE);
    HideAllTabs();

    FRowsSource = FDemandsFrame && FDemandsFrame->GridDemands() ? FDemandsFrame->GridDemands() : tsMain1;
    FRowsSource->installEventFilter(this);
    if (auto *grid = qobject_cast<QTableView *>(FRowsSource.data()))
        grid->viewport()->installEventFilter(this);
}

void TMainForm::CreateDepositFrame()
{
    Guarded([this] { FDepositFrame = PlaceView(tsDeposit, FViews.CreateDepositFrame); });
}

void TMainForm::CreateViews()
{
    // One view that cannot be built leaves its page empty; the others still come.
    Guarded([this] { FDemandsFrame = PlaceView(tsMain1, FViews.CreateDemandsFrame); });
    Guarded([this] {
        FDemandsThirdPeriodFrame = PlaceView(tsMain2, FViews.CreateDemandsThirdPeriodFrame);
        if (!FDemandsThirdPeriodFrame || !FDemandsThirdPeriodFrame->Widget())
            return;
        QWidget *view = FDemandsThirdPeriodFrame->Widget();
        if (auto *b = view->findChild<QAbstractButton *>(QStringLiteral("btnDopuskUnlock")))
            GuardedConnect(b, &QAbstractButton::clicked, this, [this] { FDemandsThirdPeriodFrame->Dopusk(); });
        if (auto *b = view->findChild<QAbstractButton *>(QStringLiteral("btnUnRejected")))
            GuardedConnect(b, &QAbstractButton::clicked, this, [this] { FDemandsThirdPeriodFrame->Rejected(); });
    });
    Guarded([this] { FDealsFrame = PlaceView(tsMain3, FViews.CreateDealsFrame); });
    Guarded([this] { FMessageFrame = PlaceView(tsMain4, FViews.CreateMessageFrame); });
}

void TMainForm::InitialiseViews()
{
    TViewContext context = FContext;
    context.ErrorProcedure = [this](const std::exception &e) { ShowConnectionError(e); };
    context.GetExchangeTime = [this](TDateTime &time) { GetExchangeTime(time); };
    context.ResumeWork = [this] { ResumeWork(); };
    TViewContext topContext = context;
    topContext.ErrorProcedure = [this](const std::exception &e) { ErrorTopFrame(e); };

    // Each view on its own: a failing one does not keep the others, the first poll or the tabs
    // from being set up.
    if (FTopFrame)
        Guarded([&] { FTopFrame->InitialisationFrame(topContext); });
    for (IFrameView *view : std::initializer_list<IFrameView *>{FDemandsFrame, FDemandsThirdPeriodFrame, FDealsFrame,
                                                                 FDepositFrame, FMessageFrame})
        if (view)
            Guarded([&] { view->InitialisationFrame(context); });
}

void TMainForm::HideAllTabs()
{
    for (int page = 0; page < pcMain->count(); ++page)
        SetTabVisible(page, false);
    // Hiding moved the current page along the tabs; until the first answer it is the first page.
    SetActivePage(pgDemands);
}

void TMainForm::SetTabVisible(int APage, bool AVisible)
{
    // Every answer of the poll says which tabs show; the tab widget lays itself out and repaints
    // whole at each call, so only a change reaches it.
    if (pcMain->isTabVisible(APage) == AVisible)
        return;
    // Hiding the current tab moves the current page; that is not the user's choice.
    ++FProgramPageChange;
    pcMain->setTabVisible(APage, AVisible);
    --FProgramPageChange;
    UpdateClientPanel();
}

void TMainForm::SetActivePage(int APage)
{
    ++FProgramPageChange;
    pcMain->setCurrentIndex(APage);
    --FProgramPageChange;
}

void TMainForm::UpdateClientPanel()
{
    bool anyVisible = false;
    for (int page = 0; page < pcMain->count(); ++page)
        anyVisible = anyVisible || pcMain->isTabVisible(page);
    ClientArea->setCurrentWidget(anyVisible ? static_cast<QWidget *>(pcMain) : PanelClient);
}

void TMainForm::Refresh(IFrameView *AView, std::intptr_t AWParam)
{
    // After a stop by a server-side error no view asks the server again.
    if (FServerStop)
        return;
    if (AView && AView->Widget())
        SendMessage(AView->Widget(), WM_REFRESHDATA, AWParam);
}

void TMainForm::ClearData(IFrameView *AView)
{
    if (AView && AView->Widget())
        SendMessage(AView->Widget(), WM_CLEARDATA);
}

void TMainForm::StartPolling()
{
    if (!GlobalTimer->isActive())
        GlobalTimer->start();
}

void TMainForm::StopPolling()
{
    GlobalTimer->stop();
}

void TMainForm::GlobalTimerTimer()
{
    StopPolling();
    if (!FTopFrame)
        return;

    if (FTopFrame->PeriodIsRunning() >= 1) {
        FInterval = GrownPollInterval(FInterval);
        if (FInterval > MaxBasePollInterval) {
            FTopFrame->SetIntervalText(kTimeoutText);
            ShowConnectionError(Exception(kTimeoutText));
            return;
        }
    } else {
        SendMessage(FTopFrame, WM_GETPERIODSTATE);
    }

    const int next = NextPollInterval(FInterval, FRandom);
    FTopFrame->SetIntervalText(QString::number(FInterval) + QStringLiteral(" / ") + QString::number(next));
    GlobalTimer->setInterval(next);
    GlobalTimer->start();
}

void TMainForm::WMRefreshData()
{
    // After the end of the session nothing more is asked of the server. After a stop by a
    // server-side error the window stays as the stop left it until the trader acts (a page
    // change, a view's own request, the connection dialog's retry): a poll answer already on its
    // way and the top frame's own poll at the end of the period's time still come here, and ask
    // no view again.
    if (FSessionEnded || FServerStop || !FContext.PeriodData || !FContext.SessionData)
        return;
    const TPeriodData &period = *FContext.PeriodData;
    const TSessionData &session = *FContext.SessionData;

    // An open connection-error dialog decides itself.
    if (!IsErrorFormOpen())
        StartPolling();

    switch (session.s_ID_Stage_Session) {
    case 15:
        FInterval = 60000;
        FCanRefreshFrames = true;
        break;
    case 20:
        StopPolling();
        FCanRefreshFrames = false;
        ErrorStop = true;
        FSessionEnded = true;
        if (FContext.LogOff)
            FContext.LogOff();
        ShowMessage(kCloseCaption, QStringLiteral("Торговая сессия завершена. Приложение будет закрыто."),
                    TMsgDlgType::Information, mbOK, mbOK, this);
        close();
        return;
    case 24:
        FInterval = 15000;
        FCanRefreshFrames = true;
        break;
    case 25:
        FInterval = 60000;
        FCanRefreshFrames = false;
        break;
    default:
        break;
    }

    const int typePeriod = period.per_ID_Type_Period;
    switch (typePeriod) {
    case 1:
        if (FCanRefreshFrames)
            Refresh(FDemandsFrame);
        ApplyPendingDemandFilter();
        SetTabVisible(pgDemands, true);
        SetTabVisible(pgDemandsThird, false);
        SetTabVisible(pgDeals, false);
        break;
    case 2:
    case 4:
        if (FCanRefreshFrames) {
            if (pcMain->currentIndex() == pgDemands)
                Refresh(FDemandsFrame);
            else if (pcMain->currentIndex() == pgDeals)
                Refresh(FDealsFrame);
        }
        ApplyPendingDemandFilter();
        SetTabVisible(pgDemands, true);
        SetTabVisible(pgDemandsThird, false);
        SetTabVisible(pgDeals, true);
        break;
    case 3:
        if (FCanRefreshFrames) {
            if (pcMain->currentIndex() == pgDemandsThird)
                Refresh(FDemandsThirdPeriodFrame);
            else if (pcMain->currentIndex() == pgDeals)
                Refresh(FDealsFrame);
        }
        ApplyPendingThirdFilter();
        SetTabVisible(pgDemands, false);
        SetTabVisible(pgDemandsThird, true);
        SetTabVisible(pgDeals, true);
        break;
    default:
        break;
    }

    SetTabVisible(pgDeposit, true);
    SetTabVisible(pgMessages, true);
    Refresh(FMessageFrame);

    if (typePeriod != FIDTypePeriod) {
        if (typePeriod == 1 || typePeriod == 2 || typePeriod == 4) {
            SetActivePage(pgDemands);
            Refresh(FDemandsFrame);
            if (FDemandsFrame)
                FDemandsFrame->SetCurrencyFilter(QStringLiteral("000"));
            CodeValOut = QStringLiteral("000");
        } else if (typePeriod == 3) {
            SetActivePage(pgDemandsThird);
            Refresh(FDemandsThirdPeriodFrame);
            if (FDemandsThirdPeriodFrame)
                FDemandsThirdPeriodFrame->SetCurrencyFilter(QStringLiteral("000"));
            CodeValOut = QStringLiteral("000");
        }
    }

    if (pcMain->currentIndex() == pgDeposit)
        Refresh(FDepositFrame, period.per_NCD_Sign);

    FIDTypePeriod = typePeriod;
}

void TMainForm::ApplyPendingDemandFilter()
{
    if (PendingDemandFilterIndex == 0)
        return;
    if (FDemandsFrame)
        FDemandsFrame->SetDemandFilterIndex(PendingDemandFilterIndex);
    PendingDemandFilterIndex = 0;
}

void TMainForm::ApplyPendingThirdFilter()
{
    if (PendingThirdFilterIndex == 0)
        return;
    if (FDemandsThirdPeriodFrame)
        FDemandsThirdPeriodFrame->SetDemandFilterIndex(PendingThirdFilterIndex);
    PendingThirdFilterIndex = 0;
}

void TMainForm::WMStopWork()
{
    StopPolling();
    ErrorStop = true;
    FServerStop = true;
    const int typePeriod = FContext.PeriodData ? FContext.PeriodData->per_ID_Type_Period : 0;
    switch (typePeriod) {
    case 1:
        ClearData(FDemandsFrame);
        break;
    case 2:
    case 4:
        ClearData(FDemandsFrame);
        ClearData(FDealsFrame);
        break;
    case 3:
        ClearData(FDemandsThirdPeriodFrame);
        ClearData(FDealsFrame);
        break;
    default:
        break;
    }
}

void TMainForm::WMDemandStatus(int AStatus)
{
    switch (AStatus) {
    case 1: lblCurrentState->setText(QStringLiteral("Заявка скорректирована")); break;
    case 2: lblCurrentState->setText(QStringLiteral("Заявка принята")); break;
    case 3: lblCurrentState->setText(QStringLiteral("Встречная заявка принята")); break;
    default: break;
    }
    TimerMessage->start();
}

void TMainForm::TimerMessageTimer()
{
    lblCurrentState->setText(QStringLiteral("..."));
    TimerMessage->stop();
}

void TMainForm::WMNewMessages(int ACount)
{
    if (ACount == 0 || pcMain->currentIndex() == pgMessages)
        return;
    NewMessageCount += ACount;
    pcMain->setTabText(pgMessages, kMessagesCaption + QStringLiteral(" (") + QString::number(NewMessageCount)
                                       + QLatin1Char(')'));
    pcMain->tabBar()->setTabTextColor(pgMessages, kNewMessagesColour);
}

void TMainForm::pcMainChange()
{
    if (pcMain->currentIndex() == pgMessages) {
        pcMain->setTabText(pgMessages, kMessagesCaption);
        // Back to the tab's ordinary colour.
        pcMain->tabBar()->setTabTextColor(pgMessages, QColor());
        NewMessageCount = 0;
    }
    // The trader's page change also ends a stop by a server-side error: its refresh switches the
    // polling on and asks the views again.
    LeaveServerStop();
    PostMessage(this, WM_REFRESHDATA);
}

bool TMainForm::LeaveServerStop()
{
    if (!FServerStop || FSessionEnded)
        return false;
    FServerStop = false;
    return true;
}

void TMainForm::ResumeWork()
{
    if (LeaveServerStop())
        PostMessage(this, WM_REFRESHDATA);
}

void TMainForm::GetExchangeTime(TDateTime &AExchangeTime) const
{
    AExchangeTime = FTopFrame ? FTopFrame->ExchangeTime() : NoDate;
}

void TMainForm::ShowPollerError(const QString &AText)
{
    // One box at a time: polls go on while it is open and may fail again.
    if (FPollerBoxOpen)
        return;
    FPollerBoxOpen = true;
    ShowMessage(QStringLiteral("Ошибка"), AText, TMsgDlgType::Error, mbOK, mbOK, this);
    FPollerBoxOpen = false;
}

void TMainForm::ErrorTopFrame(const std::exception &ErrorExc)
{
    if (dynamic_cast<const ESOAPHTTPException *>(&ErrorExc)) {
        ShowConnectionError(ErrorExc);
        return;
    }
    const QString text = MessageOf(ErrorExc);
    if (dynamic_cast<const ERemotableException *>(&ErrorExc)) {
        StopPolling();
        ErrorStop = true;
        FServerStop = true;
        ShowPollerError(text);
        close();
        return;
    }
    ShowPollerError(text);
}

void TMainForm::ShowConnectionError(const std::exception &ErrorExc)
{
    StopPolling();
    if (IsErrorFormOpen())
        return;
    if (OpenErrorForm(MessageOf(ErrorExc))) {
        // The trader's retry resumes also work a server-side error stopped meanwhile (the next
        // poll's answer asks the views again); the end of the session still holds.
        if (!FSessionEnded) {
            LeaveServerStop();
            StartPolling();
        }
    } else {
        ErrorStop = true;
        close();
    }
}

void TMainForm::UpdateRowsPerPage()
{
    if (!FRowsSource)
        return;
    // A grid's page is the rows it shows whole (its rows are taller than one line of text);
    // anything else counts rows of 19 pixels under a title.
    if (const auto *grid = qobject_cast<const QTableView *>(FRowsSource.data()))
        RowsPerPage = RowsPerPageForRows(grid->viewport()->height(), grid->verticalHeader()->defaultSectionSize());
    else
        RowsPerPage = RowsPerPageForHeight(FRowsSource->height());
}

bool TMainForm::eventFilter(QObject *watched, QEvent *e)
{
    // The real height after every resize of the grid (or its page), not the one before it; a
    // grid's rows area also changes when its titles grow or shrink.
    const auto *grid = qobject_cast<const QTableView *>(FRowsSource.data());
    if ((watched == FRowsSource || (grid && watched == grid->viewport())) && e->type() == QEvent::Resize)
        UpdateRowsPerPage();
    return QMainWindow::eventFilter(watched, e);
}

bool TMainForm::event(QEvent *e)
{
    const int type = int(e->type());
    if (type < WM_GETPERIODSTATE || type > WM_NEWMESSAGES)
        return QMainWindow::event(e);
    const auto *message = static_cast<const TWindowMessage *>(e);
    switch (type) {
    case WM_REFRESHDATA:
        Guarded([this] { WMRefreshData(); });
        return true;
    case WM_STOPWORK:
        Guarded([this] { WMStopWork(); });
        return true;
    case WM_DEMANDSTATUS:
        Guarded([this, message] { WMDemandStatus(int(message->WParam)); });
        return true;
    case WM_NEWMESSAGES:
        Guarded([this, message] { WMNewMessages(int(message->WParam)); });
        return true;
    default:
        return QMainWindow::event(e);
    }
}

void TMainForm::EndSession()
{
    if (!ErrorStop) {
        StopPolling();
        ErrorStop = true;
        if (FContext.LogOffAtExit)
            FContext.LogOffAtExit();
    }
    close();
    // A box or dialog open now runs a loop of its own: every loop of the main thread ends.
    Application().Terminate();
}

void TMainForm::closeEvent(QCloseEvent *e)
{
    if (ErrorStop) {
        e->accept();
        return;
    }
    // An error here keeps the window open.
    e->ignore();
    Guarded([this, e] {
        if (AskYesNo(kCloseCaption, QStringLiteral("Завершить программу?"), this)) {
            StopPolling();
            if (FContext.LogOff)
                FContext.LogOff();
            e->accept();
        }
    }, [](std::exception_ptr) {});
}
