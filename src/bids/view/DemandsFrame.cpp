/*
 * Builds the bids view and keeps it in step with its data module: a top bar, a splitter holding
 * the bids list and the info panel, and a right column with the bid buttons, a lot box, a legend
 * and the last refresh time. The constructor only builds widgets; InitialisationFrame must run
 * next, because it creates the TDemandsDataModule whose callbacks call back into the frame, binds
 * the list to that module's cdsDemands table, sets the session captions and binds the filters and
 * the info panel. RefreshBidsView is the module's refresh callback. ApplyPeriodState reads the
 * context's period data to set the analog controls, the one-second timer and the button
 * visibility.
 */
#include "bids/view/DemandsFrame.h"

#include "bids/BidGlobals.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/current/DemandsDataModule.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/FittingGrid.h"
#include "core/ClientGlobals.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"
#include "table/MemTableModel.h"
#include "ui/Dialogs.h"
#include "ui/WindowMessages.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>

namespace {

const QString kStoredLegendCorrect = QStringLiteral("- Скорректированная    заявка на продажу");

// Fixed 16×16 label so every legend icon takes the same room.
QLabel *LegendIcon(const QPixmap &pm, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(pm);
    l->setFixedSize(16, 16);
    return l;
}

// The border is drawn from 0 to 13 so it fits inside the 14×14 pixmap.
QPixmap SwatchPixmap(const QColor &fill, const QColor &border)
{
    QPixmap pm(14, 14);
    pm.fill(fill);
    QPainter p(&pm);
    p.setPen(border);
    p.drawRect(0, 0, 13, 13);
    return pm;
}

// A cell as the delegate last painted it: what its picture depends on.

} // namespace

// The timer is created stopped; only ApplyPeriodState starts it. DataModule() stays null until
// InitialisationFrame.
TDemandsFrame::TDemandsFrame(QWidget *parent) : TDemandsViewBase(QString(), PendingThirdFilterIndex, parent)
{
    setObjectName(QStringLiteral("DemandsFrame"));
    buildInterface();
    UpdateTimerInDemands = new QTimer(this);
    UpdateTimerInDemands->setInterval(1000);
    connect(UpdateTimerInDemands, &QTimer::timeout, this, &TDemandsFrame::UpdateTimerTick);
}

TDemandsFrame::~TDemandsFrame() = default;

TDemandsDataModule *TDemandsFrame::DataModule() const
{
    // The module set in InitialisationFrame is a TDemandsDataModule, so the cast holds once that
    // has run; before it the result is null.
    return static_cast<TDemandsDataModule *>(BidsDataModule());
}

QWidget *TDemandsFrame::GridDemands()
{
    return GridDemands_;
}

void TDemandsFrame::buildInterface()
{
    QVBoxLayout *root = BuildTopBar(TTopBarLayout::Stacked);

    // ---- list and info panel (left), button column (right)
    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    SplitterMain1ClientInfo = NewListSplitter("SplitterMain1ClientInfo");

    GridDemands_ = NewDemandsGrid(SplitterMain1ClientInfo);
    // Wheel events reach the viewport, not the grid itself, so the filter goes there.
    GridDemands_->viewport()->installEventFilter(this);

    SetUpInfoPanel();
    // The list takes three parts of the spare width and the info panel two.
    SplitterMain1ClientInfo->setStretchFactor(0, 3);
    SplitterMain1ClientInfo->setStretchFactor(1, 2);
    body->addWidget(SplitterMain1ClientInfo, 1);

    auto *pMain1Right = new QWidget(this);
    pMain1Right->setObjectName(QStringLiteral("pMain1Right"));
    auto *right = new QVBoxLayout(pMain1Right);
    right->setContentsMargins(0, 0, 0, 0);
    QFrame *gbDemandButtons = GroupBox(pMain1Right, "gbDemandButtons");
    auto *buttons = new QVBoxLayout(gbDemandButtons);
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->setSpacing(3);
    // Each button starts hidden, so only those ApplyPeriodState shows appear; cxBtnObserved alone
    // is shown here. The padding is narrowed only where the panel style holds that exact text.
    const auto button = [&](QPushButton *&b, const char *name, const QString &caption) {
        b = MakePanelButton(gbDemandButtons, name, caption);
        // Narrow side margins: the longest caption sets the column's width, which the list needs.
        b->setStyleSheet(b->styleSheet().replace(QStringLiteral("padding: 5px 12px"), QStringLiteral("padding: 5px 6px")));
        buttons->addWidget(b);
        b->hide();
    };
    button(btnEditDemand, "btnEditDemand", QStringLiteral("Скорректировать"));
    button(btnAddDemand, "btnAddDemand", QStringLiteral("Заявка на покупку"));
    button(btnAddAlterDemand, "btnAddAlterDemand", QStringLiteral("Встречная заявка на покупку"));
    button(btnInfoDemand, "btnInfoDemand", QStringLiteral("О заявке"));
    button(btnCrossDemand, "btnCrossDemand", QStringLiteral("Очередь встречных заявок"));
    button(cxBtnDelAlter, "cxBtnDelAlter", QStringLiteral("Удалить встречную заявку"));
    button(cxBtnGoodAnalog, "cxBtnGoodAnalog", QStringLiteral("Просмотреть аналоги"));
    button(cxBtnObserved, "cxBtnObserved", QStringLiteral("Добавить заявку в наблюдаемые"));
    cxBtnObserved->show();
    right->addWidget(gbDemandButtons);

    gbInfo = GroupBox(pMain1Right, "gbInfo");
    auto *gi = new QGridLayout(gbInfo);
    gi->addWidget(Caption(QStringLiteral("Лот №"), gbInfo), 0, 0);
    lblCurLot = Caption(QString(), gbInfo);
    gi->addWidget(lblCurLot, 0, 1);
    gi->addWidget(Caption(QStringLiteral("Время до сделки"), gbInfo), 1, 0);
    lblCurLotTime = Caption(QString(), gbInfo);
    gi->addWidget(lblCurLotTime, 1, 1);
    gbInfo->hide();
    right->addWidget(gbInfo);

    QFrame *gbLabel = GroupBox(pMain1Right, "gbLabel");
    auto *legend = new QGridLayout(gbLabel);
    legend->setVerticalSpacing(4);
    // Icons are top-aligned so they stay beside the first line when a caption wraps.
    const auto legendRow = [&](int r, QLabel *icon, QLabel *text) {
        text->setWordWrap(true);
        legend->addWidget(icon, r, 0, Qt::AlignTop);
        legend->addWidget(text, r, 1);
    };
    legendRow(0, LegendIcon(StatusPixmap(6), gbLabel), Caption(QStringLiteral("- Очередь\n  встречных заявок"), gbLabel));
    lblLegendSelfDemand = Caption(QStringLiteral("- Своя заявка на покупку"), gbLabel);
    legendRow(1, LegendIcon(SwatchPixmap(QColor(238, 238, 238), QColor(46, 119, 28)), gbLabel), lblLegendSelfDemand);
    lblLegendNotSelfDemand = Caption(QStringLiteral("- Чужая заявка на покупку"), gbLabel);
    legendRow(2, LegendIcon(SwatchPixmap(QColor(192, 192, 192), QColor(54, 54, 54)), gbLabel), lblLegendNotSelfDemand);
    lblLegendCorrectDemand = Caption(kStoredLegendCorrect, gbLabel);
    legendRow(3, LegendIcon(SwatchPixmap(QColor(64, 64, 192), QColor(64, 64, 192)), gbLabel), lblLegendCorrectDemand);
    Label1 = Caption(QStringLiteral("- Сформирован список       товаров-аналогов"), gbLabel);
    Image1 = LegendIcon(StatusPixmap(7), gbLabel);
    legendRow(4, Image1, Label1);
    right->addWidget(gbLabel);

    QFrame *gbRerfreshInfo = GroupBox(pMain1Right, "gbRerfreshInfo");
    auto *ri = new QVBoxLayout(gbRerfreshInfo);
    auto *refreshCaption = Caption(QStringLiteral("Время последнего обновления:"), gbRerfreshInfo);
    refreshCaption->setWordWrap(true);
    ri->addWidget(refreshCaption);
    lblRefreshTime = Caption(QString(), gbRerfreshInfo);
    lblRefreshTime->setObjectName(QStringLiteral("lblRefreshTime"));
    ri->addWidget(lblRefreshTime);
    right->addWidget(gbRerfreshInfo);
    right->addStretch(1);
    // The bid buttons set the column's width; the legend and the refresh time wrap within it.
    gbLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    gbRerfreshInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pMain1Right->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // On a narrow view the captions wrap and the list has the room.
    QList<QLabel *> legends = gbLabel->findChildren<QLabel *>();
    // Only the wrapping captions go to TButtonColumn; the icons are labels without word wrap and
    // drop out.
    legends.removeIf([](const QLabel *l) { return !l->wordWrap(); });
    SetListAndPanel(SplitterMain1ClientInfo, pMain1ClientInfo,
                    new TButtonColumn(pMain1Right, this,
                                      {btnEditDemand, btnAddDemand, btnAddAlterDemand, btnInfoDemand, btnCrossDemand,
                                       cxBtnDelAlter, cxBtnGoodAnalog, cxBtnObserved},
                                      legends));
    body->addWidget(pMain1Right);
    root->addLayout(body, 1);
}

void TDemandsFrame::InitialisationFrame(const TViewContext &AContext)
{
    SetContext(AContext);
    // Label1 and Image1 form the last legend row and show only when IsGroupAnalogues is 1.
    const bool group = IsGroupAnalogues == 1;
    Label1->setVisible(group);
    Image1->setVisible(group);

    TDemandsDataModuleCallBacks callBacks;
    callBacks.RefreshIntarface = [this] { RefreshBidsView(); };
    callBacks.SetPriceStep = [this](double step, const QString &act, const QString &currency, bool refresh) {
        OnSetPriceStep(step, act, currency, refresh);
    };
    // A write's unlock that its error has already done is not done (nor reported) again.
    callBacks.LockInterface = [this](bool lock) { LockFromDataModule(lock); };
    callBacks.GetAlterDemandInfo = [this] { HighlightCounterBidDifferences(); };
    callBacks.ErrorDemandsFrame = [this](const std::exception &e) { OnDemandsError(e); };
    SetDataModule(std::make_unique<TDemandsDataModule>(this, AContext, FSessionType, std::move(callBacks)));
    WatchListRows();
    FMessage = 0;
    FNeedUpdateForFilter = false;

    // The list's columns (the grid shows the page in the table's order).
    FDemandsModel = new TMemTableModel(&DataModule()->cdsDemands, this);
    // The trader ID reads 0 when the context has no SOAP header; the last argument is true only in
    // sell sessions.
    BindDemandsGrid(
        GridDemands_, FDemandsModel, [this] { return FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0; },
        [this](const TMemTable &, int pos, int) { return DeliveryConditionText(pos); },
        FSessionType == TSessionType::SellBids);

    // Captions by session type.
    if (FSessionType == TSessionType::BuyBids || FSessionType == TSessionType::SellBids) {
        const bool buy = FSessionType == TSessionType::BuyBids;
        lblLegendSelfDemand->setText(buy ? QStringLiteral("- Своя заявка на покупку") : QStringLiteral("- Своя заявка на продажу"));
        lblLegendNotSelfDemand->setText(buy ? QStringLiteral("- Чужая заявка на покупку")
                                            : QStringLiteral("- Чужая заявка на продажу"));
        lblLegendCorrectDemand->setText(buy ? QStringLiteral("- Скорректированная    заявка на продажу")
                                            : QStringLiteral("- Скорректированная    заявка на покупку"));
        btnAddDemand->setText(buy ? QStringLiteral("Заявка на покупку") : QStringLiteral("Заявка на продажу"));
        btnAddAlterDemand->setText(buy ? QStringLiteral("Встречная заявка на покупку")
                                       : QStringLiteral("Встречная заявка на продажу"));
    }
    FillDemandFilter(0);
    FillAnalogFilter();
    cbDemandFilterAnalog->show();
    BindLookupSources();
    BindInfoPanel();
    // The panel starts closed after its bindings are set.
    CloseInfoPanel();
}

// ---- the locks, the list and the period

std::vector<QWidget *> TDemandsFrame::LockedControls() const
{
    // cxBtnGoodAnalog and cxBtnObserved are not among these controls.
    return {btnEditDemandInfo, btnCloseInfo2, btnEditDemand, btnAddDemand, btnAddAlterDemand, cxBtnDelAlter, btnInfoDemand,
            btnCrossDemand};
}

void TDemandsFrame::UpdateTimerTick()
{
    // Ticks can arrive before a data module exists, so the null check guards them.
    if (DataModule())
        DataModule()->UpdateTimeInDemands();
}

// IdDemand of the list's current record, or 0 while the table is closed or empty.
int TDemandsFrame::ListIdDemand() const
{
    const TMemTable &t = DataModule()->cdsDemands;
    if (!t.Active() || t.IsEmpty())
        return 0;
    return t.FieldByName(QStringLiteral("IdDemand")).AsInteger();
}

void TDemandsFrame::RefreshBidsView()
{
    // A refresh callback without a module does nothing, and then FNeedUpdateForFilter keeps its
    // value.
    if (!DataModule())
        return;
    RefreshListBar();
    GridDemandsFocusChanged();
    if (FContext.GetExchangeTime) {
        // The exchange clock's time of day, written as the top frame writes it.
        TDateTime time = NoDate;
        FContext.GetExchangeTime(time);
        if (time != NoDate) {
            QString text = TimeToStr(time);
            // A time written as "9:05:07" is padded to "09:05:07". When the clock leaves NoDate,
            // the label keeps its last text.
            if (text.size() < 8)
                text.prepend(QLatin1Char('0'));
            lblRefreshTime->setText(text);
        }
    }
    // A reload may change the focused bid's mark without moving the focus.
    UpdateObservedButton();

    const int listId = ListIdDemand();
    // The list's bid differs from the one the module last loaded, so the details are stale.
    if (listId != DataModule()->IdDemand())
        FNeedUpdateForFilter = true;
    // After a write the details follow the bid the exchange named, also where the list still
    // shows the bid it replaced.
    if (InfoPanelOpen() && FNeedUpdateForFilter && !DataModule()->WrittenBidAwaited())
        DataModule()->UpdateDemandInfo(listId, FPrButton);
    // Cleared on every path past the module check, whether or not the details reloaded.
    FNeedUpdateForFilter = false;
}

int TDemandsFrame::ListCompactWidth(bool AName) const
{
    return DemandsGridCompactWidth(GridDemands_, AName);
}

void TDemandsFrame::SetAnalogControlsVisible(bool AVisible)
{
    // Column 1 of the fitting grid goes with the analog filter box and cxLabel1.
    static_cast<TFittingGrid *>(GridDemands_)->SetColumnShown(1, AVisible);
    cbDemandFilterAnalog->setVisible(AVisible);
    cxLabel1->setVisible(AVisible);
}

void TDemandsFrame::ApplyPeriodState()
{
    // Without period data, both the type and the state read as 0.
    const int periodType = FContext.PeriodData ? FContext.PeriodData->per_ID_Type_Period : 0;
    const int periodState = FContext.PeriodData ? FContext.PeriodData->per_ID_State : 0;

    if (FSessionType == TSessionType::SellBids) {
        // The analog filter is refilled only when the period type differs from the one last seen
        // in Id_period_analog.
        if (periodType != Id_period_analog) {
            FillAnalogFilter();
            cbDemandFilterAnalog->show();
            Id_period_analog = periodType;
        }
        const TMemTable *t = DataModule() ? &DataModule()->cdsDemands : nullptr;
        if (t && t->Active()) {
            if (t->IsEmpty()) {
                SetAnalogControlsVisible(IsGroupAnalogues == 1);
            } else if (t->FieldByName(QStringLiteral("IS_Group_Analogues")).AsInteger() == 1) {
                SetAnalogControlsVisible(true);
                IsGroupAnalogues = 1;
            } else {
                SetAnalogControlsVisible(false);
            }
        }
    } else {
        SetAnalogControlsVisible(false);
        Id_period_analog = periodType;
    }
    // The filter group takes the width of what it shows: narrow without the analog box.
    gbDemandsFilter->updateGeometry();

    // FCurIdPeriodState holds the period type of the previous call, so the info panel closes only
    // when the type changes.
    if (periodType != FCurIdPeriodState)
        CloseInfoPanel();
    UpdateTimerInDemands->setInterval(1000);
    // Only period state 3 runs the timer; every other state stops it.
    if (periodState == 3)
        UpdateTimerInDemands->start();
    else
        UpdateTimerInDemands->stop();

    const TDemandButtonsVisibility b = DemandButtonsFor(TraderDirection, periodType);
    // An unknown combination leaves every button as it was, and each empty optional leaves that
    // button unchanged.
    if (b.known) {
        const auto apply = [](QPushButton *button, const std::optional<bool> &v) {
            if (v)
                button->setVisible(*v);
        };
        apply(btnEditDemand, b.edit);
        apply(btnAddDemand, b.add);
        apply(btnAddAlterDemand, b.addAlter);
        apply(btnInfoDemand, b.info);
        apply(btnCrossDemand, b.cross);
        apply(cxBtnDelAlter, b.delAlter);
        using TAnalogStep = TDemandButtonsVisibility::TAnalogStep;
        if (b.analog == TAnalogStep::Hide)
            cxBtnGoodAnalog->hide();
        else if (b.analog == TAnalogStep::ByOpenMode)
            UpdateAnalogButton(lblNameInfo->text() == QStringLiteral("Встречная заявка на продажу") && InfoPanelOpen()
                                   ? FPrButton
                                   : TInfoPanelMode::Info);
        else if (b.analog == TAnalogStep::Info)
            UpdateAnalogButton(TInfoPanelMode::Info);
    }
    FCurIdPeriodState = periodType;
}

void TDemandsFrame::UpdateAnalogButton(TInfoPanelMode AMode)
{
    // The mode is remembered even when the button's visibility does not change.
    LastInfoPanelMode = AMode;
    const int periodType = FContext.PeriodData ? FContext.PeriodData->per_ID_Type_Period : 0;
    bool prAnalog = false;
    if (DataModule()) {
        const TMemTable &t = DataModule()->cdsDemands;
        // prAnalog is true only when the current record's PR_ANALOG reads "1".
        prAnalog = t.Active() && !t.IsEmpty() && t.FieldByName(QStringLiteral("PR_ANALOG")).AsString() == QLatin1String("1");
    }
    // The last argument depends on the button's current text, so the outcome also follows whatever
    // caption it was given elsewhere.
    cxBtnGoodAnalog->setVisible(AnalogButtonVisible(FSessionType, periodType, IsGroupAnalogues == 1, IsSpecialFirstPeriod,
                                                    AMode, prAnalog,
                                                    cxBtnGoodAnalog->text() == QStringLiteral("Предложить аналог")));
}

bool TDemandsFrame::eventFilter(QObject *watched, QEvent *e)
{
    // The wheel over the list moves the focused row instead of scrolling.
    if (watched == GridDemands_->viewport() && e->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(e);
        // Wheel down gives +1 and wheel up -1, so one notch moves one row.
        const int step = w->angleDelta().y() < 0 ? 1 : w->angleDelta().y() > 0 ? -1 : 0;
        const QModelIndex cur = GridDemands_->currentIndex();
        const int rows = GridDemands_->model() ? GridDemands_->model()->rowCount() : 0;
        if (step != 0 && rows > 0) {
            // With 10 rows and row 9 current, wheel down stays on row 9; with no current cell, the
            // move starts from row 0 in column 2.
            const int r = std::clamp((cur.isValid() ? cur.row() : 0) + step, 0, rows - 1);
            GridDemands_->setCurrentIndex(GridDemands_->model()->index(r, cur.isValid() ? cur.column() : 2));
        }
        // Consumed even when step is 0, so the wheel never scrolls the list.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}
