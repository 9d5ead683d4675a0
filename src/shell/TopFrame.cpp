#include "shell/TopFrame.h"

#include "shell/AppSettings.h"
#include "shell/GetPeriodStateThread.h"
#include "shell/ZemoServerClasses.h"
#include "shell/ZemoServerIntf.h"
#include "shell/kvrZTMisc.h"
#include "ui/PlainLabel.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QDateTime>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 MsPerDay = 86400000;

// The period box: one line (25 high) or, for the special first period, two lines (50 high);
// its bottom stays where the other boxes end.
constexpr int PeriodBoxTopShort = 62;
constexpr int PeriodBoxTopTall = 37;
constexpr int PeriodBoxHeightShort = 25;
constexpr int PeriodBoxHeightTall = 50;
constexpr int PeriodBoxWidth = 300;
constexpr int StateBoxesTop = 37;
constexpr int StateBoxHeight = 50;

QString WithLeadingZero(QString text)
{
    if (text.size() < 8)
        text.prepend(QLatin1Char('0'));
    return text;
}

QGroupBox *MakeBox(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    return box;
}

TDateTime LocalNowAsDateTime()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

} // namespace

TTopFrame::TTopFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TopFrame"));
    m_clock.ServerClockNow = [] { return ServerClockNow(); };
    m_clock.LocalNow = LocalNowAsDateTime;
    buildInterface();

    TimeTime = new QTimer(this);
    TimeTime->setObjectName(QStringLiteral("TimeTime"));
    TimeTime->setInterval(1000);
    GuardedConnect(TimeTime, &QTimer::timeout, this, [this] { TimeTimeTimer(); });

    m_endOfTimeTimer = new QTimer(this);
    m_endOfTimeTimer->setObjectName(QStringLiteral("tmrEndOfTime"));
    m_endOfTimeTimer->setSingleShot(true);
    m_endOfTimeTimer->setInterval(EndOfTimePollDelayMs);
    GuardedConnect(m_endOfTimeTimer, &QTimer::timeout, this, [this] { endOfTimePollDue(); });
}

TTopFrame::~TTopFrame()
{
    // The poller frees itself once it has left its loop; the frame never waits for it.
    if (FGetPeriodStateThread)
        FGetPeriodStateThread->Terminate();
}

void TTopFrame::buildInterface()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 0, 4, 0);
    outer->setSpacing(8);

    imgLogo = MakeLabel(this, "imgLogo", QString());
    imgLogo->setFixedSize(64, 64);
    outer->addWidget(imgLogo, 0, Qt::AlignVCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    kvrLogo = MakeLabel(this, "kvrLogo", QStringLiteral("ZemoTrader"));
    QFont logoFont = kvrLogo->font();
    logoFont.setBold(true);
    logoFont.setPointSizeF(logoFont.pointSizeF() * 1.3);
    kvrLogo->setFont(logoFont);
    lblVersion = MakeLabel(this, "lblVersion", QStringLiteral("В е р с и я - "));
    lblSessionName = MakeLabel(this, "lblSessionName", QStringLiteral("С е с с и я: "));
    lblNameNaprav = MakeLabel(this, "lblNameNaprav", QStringLiteral("[НАПРАВЛЕННОСТЬ]"));
    QFont bold = lblNameNaprav->font();
    bold.setBold(true);
    lblNameNaprav->setFont(bold);
    names->addWidget(kvrLogo);
    names->addWidget(lblVersion);
    names->addWidget(lblSessionName);
    names->addWidget(lblNameNaprav);
    names->addStretch();
    outer->addLayout(names, 1);

    // The period boxes keep fixed places, as the period box changes its height and top.
    auto *strip = new QWidget(this);
    const int x1 = PeriodBoxWidth + 5, x2 = x1 + 135, x3 = x2 + 135, width = x3 + 130;
    strip->setFixedSize(width, PeriodBoxTopShort + PeriodBoxHeightShort + 3);
    outer->addWidget(strip, 0, Qt::AlignBottom);

    gbNamePeriod = MakeBox(strip, "gbNamePeriod", QRect(0, PeriodBoxTopShort, PeriodBoxWidth, PeriodBoxHeightShort));
    lblNamePeriod = MakeLabel(gbNamePeriod, "lblNamePeriod", QStringLiteral("Период не определен"));
    lblNamePeriod->setGeometry(6, 4, PeriodBoxWidth - 12, 17);
    lblNamePeriod->setFont(bold);
    lblAnalogPeriod =
        MakeLabel(gbNamePeriod, "lblAnalogPeriod", QStringLiteral("Аналоги: особый порядок первого периода торгов"));
    lblAnalogPeriod->setGeometry(6, 27, PeriodBoxWidth - 12, 17);
    lblAnalogPeriod->setVisible(false);

    gbPeriodState = MakeBox(strip, "gbPeriodState", QRect(x1, StateBoxesTop, 130, StateBoxHeight));
    lblPeriodState = MakeLabel(gbPeriodState, "lblPeriodState", QStringLiteral("..."));
    lblPeriodState->setGeometry(4, 4, 122, StateBoxHeight - 8);
    lblPeriodState->setAlignment(Qt::AlignCenter);
    lblPeriodState->setFont(bold);

    gbTime = MakeBox(strip, "gbTime", QRect(x2, StateBoxesTop, 130, StateBoxHeight));
    lblNameExchangeTime = MakeLabel(gbTime, "lblNameExchangeTime", QStringLiteral("Биржевое время"));
    lblNameExchangeTime->setGeometry(4, 4, 122, 17);
    lblNameExchangeTime->setAlignment(Qt::AlignHCenter);
    lblExchangeTime = MakeLabel(gbTime, "lblExchangeTime", QStringLiteral("00:00:00"));
    lblExchangeTime->setGeometry(4, 24, 122, 20);
    lblExchangeTime->setAlignment(Qt::AlignHCenter);
    lblExchangeTime->setFont(bold);

    gbRemainTime = MakeBox(strip, "gbRemainTime", QRect(x3, StateBoxesTop, 125, StateBoxHeight));
    lblRemainder = MakeLabel(gbRemainTime, "lblRemainder", QStringLiteral("Осталось "));
    lblRemainder->setGeometry(4, 4, 117, 17);
    lblRemainder->setAlignment(Qt::AlignHCenter);
    lblRemaindTime = MakeLabel(gbRemainTime, "lblRemaindTime", QStringLiteral("00:00:00"));
    lblRemaindTime->setGeometry(4, 24, 117, 20);
    lblRemaindTime->setAlignment(Qt::AlignHCenter);
    lblRemaindTime->setFont(bold);

    lblInterval = MakeLabel(strip, "lblInterval", QString());
    lblInterval->setGeometry(0, 0, PeriodBoxWidth, 17);
    lblInterval->setVisible(false);

    setFixedHeight(strip->height() + 4);
}

void TTopFrame::SetClock(TClock clock)
{
    if (clock.ServerClockNow)
        m_clock.ServerClockNow = std::move(clock.ServerClockNow);
    if (clock.LocalNow)
        m_clock.LocalNow = std::move(clock.LocalNow);
}

void TTopFrame::InitialisationFrame(const TViewContext &AContext)
{
    FOwnAppSettings = AContext.AppSettings;
    FOwnSOAPHeader = AContext.SOAPHeader;
    FOwnPeriodData = AContext.PeriodData;
    FOwnSessionData = AContext.SessionData;
    FErrorProcedure = AContext.ErrorProcedure;

    CreatePeriodStatePoller();

    if (FOwnAppSettings)
        lblVersion->setText(lblVersion->text() + FOwnAppSettings->VersionString());
    if (FOwnSOAPHeader) {
        lblSessionName->setText(lblSessionName->text() + QStringLiteral("№") + QString::number(FOwnSOAPHeader->Session_ID)
                                + QLatin1Char(' ') + (FOwnSessionData ? FOwnSessionData->s_NameSession : QString()));
        if (FOwnSOAPHeader->ID_Naprav == 1)
            lblNameNaprav->setText(QStringLiteral("П о к у п а т е л ь"));
        else if (FOwnSOAPHeader->ID_Naprav == 2)
            lblNameNaprav->setText(QStringLiteral("П р о д а в е ц"));
    }
}

void TTopFrame::CreatePeriodStatePoller()
{
    FEventPeriodState = std::make_shared<TEvent>();
    FGetPeriodStateThread = StartThread<TGetPeriodStateThread>(
        FEventPeriodState, TWorkerConnection::From(FOwnAppSettings, FOwnSOAPHeader), FOwnPeriodData, FOwnSessionData,
        [this] { ReceivePeriodData(); }, [this](int running) { SetPeriodIsRunning(running); },
        [this](const std::exception &e) { ReportPeriodError(e); }, this);
}

void TTopFrame::RequestPoll()
{
    if (FEventPeriodState)
        FEventPeriodState->SetEvent();
    Q_EMIT PollRequested();
}

bool TTopFrame::event(QEvent *e)
{
    if (e->type() == static_cast<QEvent::Type>(WM_GETPERIODSTATE)) {
        Guarded([this] { RequestPoll(); });
        return true;
    }
    return QWidget::event(e);
}

void TTopFrame::SetPeriodIsRunning(int APeriodIsRunning)
{
    FPeriodIsRunning = APeriodIsRunning;
}

void TTopFrame::ReportPeriodError(const std::exception &ErrorExc)
{
    if (FErrorProcedure)
        FErrorProcedure(ErrorExc);
}

void TTopFrame::ReceivePeriodData()
{
    PostMessage(m_ownerWindow ? m_ownerWindow.data() : window(), WM_REFRESHDATA);
    if (!FOwnPeriodData)
        return;
    const TPeriodData &period = *FOwnPeriodData;

    // This answer settles any poll asked for because the time ran out.
    m_endOfTimeTimer->stop();
    m_endOfTimePollPending = false;

    if (period.per_ID_State == 3) {
        if (IsSpecialFirstPeriodOf(period)) {
            gbNamePeriod->setGeometry(gbNamePeriod->x(), PeriodBoxTopTall, gbNamePeriod->width(), PeriodBoxHeightTall);
            gbNamePeriod->setVisible(true);
            lblAnalogPeriod->setVisible(true);
        } else {
            gbNamePeriod->setGeometry(gbNamePeriod->x(), PeriodBoxTopShort, gbNamePeriod->width(), PeriodBoxHeightShort);
            lblAnalogPeriod->setVisible(false);
        }
        lblNamePeriod->setText(period.per_Name_Type_Period);
    }

    switch (period.per_ID_State) {
    case 0: lblPeriodState->setText(QStringLiteral("НЕ АКТИВЕН")); break;
    case 1: lblPeriodState->setText(QStringLiteral("ОСТАНОВЛЕН")); break;
    case 2: lblPeriodState->setText(QStringLiteral("ПАУЗА")); break;
    case 3: lblPeriodState->setText(QStringLiteral("АКТИВЕН")); break;
    case 4: lblPeriodState->setText(QStringLiteral("ЗАВЕРШЕН")); break;
    default: break;
    }

    const double remaindMs = period.per_Time_Remaind * double(MsPerDay);
    FTimeRemaind = std::isfinite(remaindMs) ? std::llround(std::clamp(remaindMs, -1e15, 1e15)) : 0;

    // The answer's remaining time shows at once rather than a second later, less one second.
    if (period.per_ID_State == 3)
        showRemaindTime(FTimeRemaind);
    else if (period.per_ID_State == 0 || period.per_ID_State == 1 || period.per_ID_State == 4)
        lblRemaindTime->setText(QStringLiteral("00:00:00"));

    if (FOwnAppSettings)
        FOwnAppSettings->setDeltaTime(period.per_Cur_Time - m_clock.ServerClockNow());

    if (!TimeTime->isActive())
        TimeTime->start();
}

void TTopFrame::showRemaindTime(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay));
    lblRemaindTime->setText(WithLeadingZero(time.toString(QString::fromLatin1(ClientFormat::LongTimeFormat))));
}

void TTopFrame::TimeTimeTimer()
{
    if (!FOwnPeriodData)
        return;
    const TPeriodData &period = *FOwnPeriodData;

    const TDateTime now = period.per_Cur_Time != 0
        ? m_clock.ServerClockNow() + (FOwnAppSettings ? FOwnAppSettings->DeltaTime() : 0.0)
        : m_clock.LocalNow();
    lblExchangeTime->setText(WithLeadingZero(TimeToStr(now)));

    if (period.per_ID_State == 3) {
        if (FTimeRemaind > 0) {
            FTimeRemaind -= 1000;
            if (FTimeRemaind < 0)
                FTimeRemaind = 0;
            showRemaindTime(FTimeRemaind);
        } else if (!m_endOfTimePollPending) {
            // The period's time is up: ask once, after a pause, for the state that follows it,
            // and not again until an answer has come.
            m_endOfTimePollPending = true;
            m_endOfTimeTimer->start();
        }
    } else if (period.per_ID_State == 0 || period.per_ID_State == 1 || period.per_ID_State == 4) {
        lblRemaindTime->setText(QStringLiteral("00:00:00"));
    }
}

void TTopFrame::endOfTimePollDue()
{
    RequestPoll();
}

QString TTopFrame::ExchangeTimeText() const
{
    return lblExchangeTime->text();
}

void TTopFrame::SetIntervalText(const QString &text)
{
    lblInterval->setText(text);
}
