/*
 * Builds the top strip and drives its clocks. ReceivePeriodData takes each poller answer, forwards
 * WM_REFRESHDATA to the owner and updates the period labels. It also turns the answer's remaining
 * time into an end moment on the steady clock. The single-shot TimeTime timer then calls
 * TimeTimeTimer, which redraws the exchange time and countdown and re-arms itself through
 * scheduleTick, so ticks land just after each whole second of the countdown. When an active period
 * reaches zero, one delayed poll is requested, and the next answer cancels it.
 */
#include "shell/TopFrame.h"

#include "core/AppSettings.h"
#include "core/ClientTypes.h"
#include "shell/GetPeriodStateThread.h"
#include "core/ZemoServerClasses.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "ui/ElidedLabel.h"
#include "ui/PlainLabel.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// TDateTime values here are day counts, so a fraction of a day is multiplied by this to get
// milliseconds.
constexpr qint64 MsPerDay = 86400000;
// A tick comes this long after the shown second has run out, so that a tick a little late or
// early still shows the second it is meant for.
constexpr int TickAfterSecondMs = 20;

// Indexed by per_ID_State 0 to 4. ReceivePeriodData checks the range before indexing, and
// buildInterface sizes the state label to the widest entry.
const char *const PeriodStateTexts[] = {"НЕ АКТИВЕН", "ОСТАНОВЛЕН", "ПАУЗА", "АКТИВЕН", "ЗАВЕРШЕН"};

// Pads a one-digit hour: "9:05:03" (7 characters) becomes "09:05:03", and texts of 8 characters or
// more stay as they are.
QString WithLeadingZero(QString text)
{
    if (text.size() < 8)
        text.prepend(QLatin1Char('0'));
    return text;
}

QGroupBox *MakeBox(QWidget *parent, const char *name)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

TDateTime LocalNowAsDateTime()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

// Only differences between two readings of this clock are used, never its absolute value.
qint64 SteadyNowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

TTopFrame::TTopFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TopFrame"));
    // Default clocks; SetClock can replace each one separately.
    FClock.ServerClockNow = [] { return ServerClockNow(); };
    FClock.LocalNow = LocalNowAsDateTime;
    FClock.SteadyNowMs = SteadyNowMs;
    buildInterface();

    // Re-armed after every tick and answer so that ticks fall just after the countdown's seconds.
    TimeTime = new QTimer(this);
    TimeTime->setObjectName(QStringLiteral("TimeTime"));
    // PreciseTimer keeps the wake-up close to the delay scheduleTick computes, which aims 20 ms
    // past a second boundary.
    TimeTime->setTimerType(Qt::PreciseTimer);
    // Single shot: scheduleTick restarts it with a fresh delay every time, so the interval of 1000
    // is only a starting value. It first runs after the first answer.
    TimeTime->setSingleShot(true);
    TimeTime->setInterval(1000);
    GuardedConnect(TimeTime, &QTimer::timeout, this, [this] { TimeTimeTimer(); });

    FEndOfTimeTimer = new QTimer(this);
    FEndOfTimeTimer->setObjectName(QStringLiteral("tmrEndOfTime"));
    // Single shot, so one running-out of time yields at most one poll. ReceivePeriodData stops it
    // when an answer comes during the delay.
    FEndOfTimeTimer->setSingleShot(true);
    FEndOfTimeTimer->setInterval(EndOfTimePollDelayMs);
    GuardedConnect(FEndOfTimeTimer, &QTimer::timeout, this, [this] { endOfTimePollDue(); });
}

TTopFrame::~TTopFrame()
{
    // The poller frees itself once it has left its loop; the frame never waits for it.
    if (FGetPeriodStateThread)
        FGetPeriodStateThread->Stop();
}

void TTopFrame::buildInterface()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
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
    // The session's name comes from the server and may be long.
    lblSessionName = MakeElidedLabel(this, "lblSessionName", QStringLiteral("С е с с и я: "));
    lblNameNaprav = MakeLabel(this, "lblNameNaprav", QStringLiteral("[НАПРАВЛЕННОСТЬ]"));
    QFont bold = lblNameNaprav->font();
    bold.setBold(true);
    lblNameNaprav->setFont(bold);
    lblInterval = MakeLabel(this, "lblInterval", QString());
    lblInterval->setVisible(false);
    names->addWidget(kvrLogo);
    names->addWidget(lblVersion);
    names->addWidget(lblSessionName);
    names->addWidget(lblNameNaprav);
    names->addWidget(lblInterval);
    names->addStretch();
    outer->addLayout(names, 2);

    // The period boxes stand on one line at the bottom; the period box is one line high, or two
    // for the special first period, and takes the width the others leave.
    auto *stripColumn = new QVBoxLayout;
    // The stretch above the strip pushes the period boxes to the bottom of their column.
    stripColumn->addStretch();
    auto *strip = new QHBoxLayout;
    strip->setSpacing(5);
    stripColumn->addLayout(strip);
    outer->addLayout(stripColumn, 3);

    gbNamePeriod = MakeBox(this, "gbNamePeriod");
    auto *periodLines = new QVBoxLayout(gbNamePeriod);
    periodLines->setContentsMargins(6, 3, 6, 3);
    periodLines->setSpacing(2);
    lblNamePeriod = MakeElidedLabel(gbNamePeriod, "lblNamePeriod", QStringLiteral("Период не определен"));
    lblNamePeriod->setFont(bold);
    lblAnalogPeriod = MakeElidedLabel(gbNamePeriod, "lblAnalogPeriod", QStringLiteral("Аналоги: особый порядок первого периода торгов"));
    lblAnalogPeriod->setVisible(false);
    periodLines->addWidget(lblNamePeriod);
    periodLines->addWidget(lblAnalogPeriod);
    // Stretch 1: the period box takes the width the fixed-size boxes leave.
    strip->addWidget(gbNamePeriod, 1, Qt::AlignBottom);

    // Builds a caption-over-value box and hands its two labels back through the reference
    // parameters.
    const auto twoLineBox = [&](const char *boxName, const char *captionName, const QString &caption,
                                const char *valueName, QLabel *&captionLabel, QLabel *&valueLabel) {
        QGroupBox *box = MakeBox(this, boxName);
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(6, 3, 6, 3);
        lines->setSpacing(2);
        captionLabel = MakeLabel(box, captionName, caption);
        captionLabel->setAlignment(Qt::AlignHCenter);
        valueLabel = MakeLabel(box, valueName, QStringLiteral("00:00:00"));
        valueLabel->setAlignment(Qt::AlignHCenter);
        valueLabel->setFont(bold);
        // The clock changes every second: a label of a fixed size takes its new text without a
        // layout pass of the whole window. Sized for the widest digits a time can show.
        {
            const QFontMetrics metrics(bold);
            // The label's padding beyond its text: its size hint minus the advance of the
            // placeholder "00:00:00", never below 0.
            const int margins = std::max(valueLabel->sizeHint().width() - metrics.horizontalAdvance(valueLabel->text()), 0);
            int width = 0;
            // Digit widths can differ in a proportional font, so each digit is tried repeated
            // (e.g. "88:88:88") and the widest result sets the width.
            for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
                const QString pair(2, digit);
                width = std::max(width, metrics.horizontalAdvance(pair + u':' + pair + u':' + pair));
            }
            valueLabel->setFixedSize(width + margins + 1, valueLabel->sizeHint().height());
        }
        lines->addWidget(captionLabel);
        lines->addWidget(valueLabel, 0, Qt::AlignHCenter);
        return box;
    };

    gbPeriodState = MakeBox(this, "gbPeriodState");
    auto *stateLines = new QVBoxLayout(gbPeriodState);
    stateLines->setContentsMargins(6, 3, 6, 3);
    lblPeriodState = MakeLabel(gbPeriodState, "lblPeriodState", QStringLiteral("..."));
    lblPeriodState->setAlignment(Qt::AlignCenter);
    lblPeriodState->setFont(bold);
    // As wide as the widest state, so that the boxes do not move when the state changes.
    int stateWidth = 0;
    for (const char *text : PeriodStateTexts)
        stateWidth = std::max(stateWidth, QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(text)));
    lblPeriodState->setMinimumWidth(stateWidth);
    stateLines->addWidget(lblPeriodState);
    strip->addWidget(gbPeriodState);

    gbTime = twoLineBox("gbTime", "lblNameExchangeTime", QStringLiteral("Биржевое время"), "lblExchangeTime",
                        lblNameExchangeTime, lblExchangeTime);
    strip->addWidget(gbTime);
    gbRemainTime = twoLineBox("gbRemainTime", "lblRemainder", QStringLiteral("Осталось "), "lblRemaindTime", lblRemainder,
                              lblRemaindTime);
    strip->addWidget(gbRemainTime);

    // Fixed height: the strip keeps its layout height however the main window is resized.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TTopFrame::SetClock(TClock clock)
{
    // Only the clocks given are replaced; an empty function keeps the current one, so a test can
    // override just the steady clock.
    if (clock.ServerClockNow)
        FClock.ServerClockNow = std::move(clock.ServerClockNow);
    if (clock.LocalNow)
        FClock.LocalNow = std::move(clock.LocalNow);
    if (clock.SteadyNowMs)
        FClock.SteadyNowMs = std::move(clock.SteadyNowMs);
}

void TTopFrame::InitialisationFrame(const TViewContext &AContext)
{
    FOwnAppSettings = AContext.AppSettings;
    FOwnSOAPHeader = AContext.SOAPHeader;
    FOwnPeriodData = AContext.PeriodData;
    FOwnSessionData = AContext.SessionData;
    FErrorProcedure = AContext.ErrorProcedure;

    // Must follow the assignments above, since the poller is built from the settings, header,
    // period and session data just stored.
    CreatePeriodStatePoller();

    if (FOwnAppSettings)
        lblVersion->setText(lblVersion->text() + FOwnAppSettings->VersionString());
    if (FOwnSOAPHeader) {
        // With Session_ID 42 this gives "С е с с и я: №42 " followed by the session's name, or
        // nothing after the space when there is no session data.
        lblSessionName->setText(lblSessionName->text() + QStringLiteral("№") + QString::number(FOwnSOAPHeader->Session_ID)
                                + QLatin1Char(' ') + (FOwnSessionData ? FOwnSessionData->s_NameSession : QString()));
        // Any other direction leaves the "[НАПРАВЛЕННОСТЬ]" placeholder in place.
        const TDirection naprav = DirectionFromWire(FOwnSOAPHeader->ID_Naprav);
        if (naprav == TDirection::Buyer)
            lblNameNaprav->setText(QStringLiteral("П о к у п а т е л ь"));
        else if (naprav == TDirection::Seller)
            lblNameNaprav->setText(QStringLiteral("П р о д а в е ц"));
    }
}

void TTopFrame::CreatePeriodStatePoller()
{
    // The event is shared with the poller; RequestPoll sets it to wake the poller. The callbacks
    // capture this, and the destructor stops the poller.
    FEventPeriodState = std::make_shared<TEvent>();
    FGetPeriodStateThread = StartThread<TGetPeriodStateThread>(
        FEventPeriodState, TWorkerConnection::From(FOwnAppSettings, FOwnSOAPHeader), FOwnPeriodData, FOwnSessionData,
        [this] { ReceivePeriodData(); }, [this](int running) { SetPeriodIsRunning(running); },
        [this](const std::exception &e) { ReportPeriodError(e); }, this);
}

void TTopFrame::RequestPoll()
{
    // Before InitialisationFrame there is no event, and only the signal is emitted.
    if (FEventPeriodState)
        FEventPeriodState->SetEvent();
    Q_EMIT PollRequested();
}

bool TTopFrame::event(QEvent *e)
{
    // WM_GETPERIODSTATE is consumed here and never reaches QWidget::event.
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
    // The owner is told of every answer, even when there is no period data to show.
    PostMessage(FOwnerWindow ? FOwnerWindow.data() : window(), WM_REFRESHDATA);
    if (!FOwnPeriodData)
        return;
    const TPeriodData &period = *FOwnPeriodData;

    // This answer settles any poll asked for because the time ran out.
    FEndOfTimeTimer->stop();
    FEndOfTimePollPending = false;

    // State 3 is the active one (PeriodStateTexts[3]). The name and the first-period line change
    // only then, so the other states keep the last active period's name.
    if (period.per_ID_State == 3) {
        // The special first period shows its second line; the box grows upwards.
        lblAnalogPeriod->setVisible(IsSpecialFirstPeriodOf(period));
        gbNamePeriod->setVisible(true);
        lblNamePeriod->setText(period.per_Name_Type_Period);
    }

    // A state outside 0 to 4 leaves the previous state text.
    if (period.per_ID_State >= 0 && period.per_ID_State <= 4)
        lblPeriodState->setText(QString::fromUtf8(PeriodStateTexts[period.per_ID_State]));

    // per_Time_Remaind is a fraction of a day: 0.5 gives 43,200,000 ms. NaN or infinity becomes 0,
    // and the clamp to ±1e15 ms keeps llround within qint64.
    const double remaindMs = period.per_Time_Remaind * double(MsPerDay);
    FTimeRemaind = std::isfinite(remaindMs) ? std::llround(std::clamp(remaindMs, -1e15, 1e15)) : 0;
    // Anchors the countdown. If the steady clock reads 1,000,000 and 90,500 ms remain, the period
    // ends at 1,090,500, however late later ticks come.
    FPeriodEndMs = FClock.SteadyNowMs() + FTimeRemaind;
    // From here on ExchangeTime returns a time instead of NoDate.
    FAnswered = true;

    // The answer's remaining time shows at once. In a pause it is the time the pause leaves the
    // period (as the poller computes it), and it stays until trading resumes.
    if (period.per_ID_State == 3 || period.per_ID_State == 2)
        showRemaindTime(FTimeRemaind);
    else if (period.per_ID_State == 0 || period.per_ID_State == 1 || period.per_ID_State == 4)
        lblRemaindTime->setText(QStringLiteral("00:00:00"));

    if (FOwnAppSettings)
        FOwnAppSettings->setDeltaTime(period.per_Cur_Time - FClock.ServerClockNow());

    // Restarts the tick with a delay aligned to the new end moment, replacing any tick still
    // pending.
    scheduleTick();
}

qint64 TTopFrame::TimeRemaindMs() const
{
    // Only in the active state is the time worked out from the end moment, never below 0. Other
    // states return the answer's value as stored.
    if (FOwnPeriodData && FOwnPeriodData->per_ID_State == 3)
        return std::max<qint64>(FPeriodEndMs - FClock.SteadyNowMs(), 0);
    return FTimeRemaind;
}

void TTopFrame::showRemaindTime(qint64 ms)
{
    // Whole seconds, rounded up: the countdown shows 0 when the time has run out, not before.
    ms = ms <= 0 ? 0 : (ms + 999) / 1000 * 1000;
    // Rounded up first, so 1,001 ms becomes 2,000 and shows 00:00:02. The modulo wraps at a day,
    // so 25 hours shows as 01:00:00.
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay));
    // WithLeadingZero covers a format whose hour may have a single digit.
    lblRemaindTime->setText(WithLeadingZero(time.toString(QString::fromLatin1(ClientFormat::LongTimeFormat))));
}

void TTopFrame::scheduleTick()
{
    // Outside an active period, or once its time is up, ticks simply come every second.
    int delay = 1000;
    if (FOwnPeriodData && FOwnPeriodData->per_ID_State == 3) {
        const qint64 left = FPeriodEndMs - FClock.SteadyNowMs();
        // Delay to the next whole-second boundary plus 20 ms. With 3,250 ms left, (3249 % 1000) +
        // 1 = 250, so the tick comes in 270 ms and shows 00:00:03. With exactly 3,000 left the
        // delay is 1,020.
        if (left > 0)
            delay = int((left - 1) % 1000) + 1 + TickAfterSecondMs;
    }
    TimeTime->start(delay);
}

TDateTime TTopFrame::ExchangeTime() const
{
    // NoDate until the first answer, so a caller can tell that no time is known yet.
    if (!FAnswered || !FOwnPeriodData)
        return NoDate;
    // A per_Cur_Time of 0 means the answer carried no exchange time, and the local clock is used.
    return FOwnPeriodData->per_Cur_Time != 0
        ? FClock.ServerClockNow() + (FOwnAppSettings ? FOwnAppSettings->DeltaTime() : 0.0)
        : FClock.LocalNow();
}

void TTopFrame::TimeTimeTimer()
{
    if (!FOwnPeriodData)
        return;
    const TPeriodData &period = *FOwnPeriodData;

    // Same choice as ExchangeTime. There is no NoDate case, since the tick only runs after an
    // answer has started it.
    const TDateTime now = period.per_Cur_Time != 0
        ? FClock.ServerClockNow() + (FOwnAppSettings ? FOwnAppSettings->DeltaTime() : 0.0)
        : FClock.LocalNow();
    lblExchangeTime->setText(WithLeadingZero(TimeToStr(now)));

    if (period.per_ID_State == 3) {
        const qint64 left = FPeriodEndMs - FClock.SteadyNowMs();
        showRemaindTime(left);
        if (left <= 0 && !FEndOfTimePollPending) {
            // The period's time is up: ask once, after a pause, for the state that follows it,
            // and not again until an answer has come.
            FEndOfTimePollPending = true;
            // Fires after EndOfTimePollDelayMs (2,000 ms) and calls RequestPoll through
            // endOfTimePollDue.
            FEndOfTimeTimer->start();
        }
    } else if (period.per_ID_State == 2) {
        // Paused: the answer's value is shown unchanged on every tick, so the countdown stands
        // still.
        showRemaindTime(FTimeRemaind);
    } else if (period.per_ID_State == 0 || period.per_ID_State == 1 || period.per_ID_State == 4) {
        lblRemaindTime->setText(QStringLiteral("00:00:00"));
    }
    // Re-armed on every tick, so the exchange clock keeps running in every state.
    scheduleTick();
}

void TTopFrame::endOfTimePollDue()
{
    RequestPoll();
}

void TTopFrame::SetIntervalText(const QString &text)
{
    lblInterval->setText(text);
}
