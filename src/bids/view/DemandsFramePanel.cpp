// The information panel of the current-period bids view: its five modes (correct the own bid,
// bid on a lot, counter-bid, bid information, counter-bid queue), what each shows and lets the
// trader edit, the reactions to the focused bid and counter-bid, the price spinning, the VAT,
// client, payment and delivery inputs, the submit of modes 1 to 3 with their checks, the analog
// choice, withdrawing a counter-bid, observed bids and the marks of a counter-bid's differences.

#include "bids/view/DemandsFrame.h"

#include "bids/BidGlobals.h"
#include "bids/current/DemandsDataModule.h"
#include "bids/dialogs/GoodsAnalogForm.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/DemandInfoPanel.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/dialogs/TypedNumber.h"
#include "core/ClientGlobals.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"

#include <algorithm>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>

namespace {

// The analog button's two captions. The caption also carries state: ShowAnalogChooser compares the
// button's text with kOfferAnalog to decide whether the chooser shows its choose button.
const QString kViewAnalogs = QStringLiteral("Просмотреть аналоги");
const QString kOfferAnalog = QStringLiteral("Предложить аналог");

// Str and Num read a field of the table's current record by name.
QString Str(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsString();
}
double Num(const TMemTable &t, const char *field)
{
    return t.FieldByName(QString::fromLatin1(field)).AsFloat();
}
// A null field reads as 0, so callers can treat an id of 0 as "no value".
int Int(const TMemTable &t, const char *field)
{
    const TField &f = t.FieldByName(QString::fromLatin1(field));
    return f.IsNull() ? 0 : f.AsInteger();
}
// A table counts as having a record only when it is open and not empty. The handlers below check
// this before they read the bid's current record.
bool HasRecord(const TMemTable &t)
{
    return t.Active() && !t.IsEmpty();
}

// What the trader typed into the cell AField of the good at ARow: a volume from 0 up to the
// good's own as delivered (a volume lowered, even to 0, can be raised again), a price with no
// more decimals than the bid's currency has; neither may take the lot's cost with VAT past what
// the cost fields hold. APriceField is the price the lot's cost is reckoned with.
TTypedNumber ReadTypedGood(const TMemTable &AGoods, const TMemTable &ADetails, const TGoodsGrid &AGrid,
                           const QString &AVatText, const QString &APriceField, const QString &AField, int ARow,
                           const QString &AText)
{
    // The field name is compared case-insensitively: LotValue is the volume, and any other field
    // is a price.
    const bool volume = AField.compare(QLatin1String("LotValue"), Qt::CaseInsensitive) == 0;
    const QString valuta = HasRecord(ADetails) ? Str(ADetails, "Valuta") : QString();
    // A volume takes up to 4 decimals. A price takes the bid currency's decimals, clamped to 0..4,
    // and the currency is empty when the details have no record. The minimum is 0 and a price has
    // no maximum.
    TNumberField field{AGrid.ColumnCaption(AField), volume ? 4 : std::clamp(GetCurrencyDecimals(valuta), 0, 4), 0.0,
                       std::nullopt};
    if (volume) {
        const int fBase = AGoods.FieldIndex(QStringLiteral("LotValueBase"));
        // The maximum is the row's own LotValueBase when that column exists and the cell is not
        // null. Otherwise it is the grid-wide maximum, which OnSetPriceStep sets from the bid's
        // LotValue.
        if (fBase >= 0 && ARow >= 0 && ARow < AGoods.RecordCount() && !AGoods.IsNullAt(ARow, fBase))
            field.maximum = AGoods.FloatAt(ARow, fBase);
        else
            field.maximum = AGrid.VolumeMaximum();
    }
    TTypedNumber typed = ReadTypedNumber(AText, field);
    // A value that does not parse is returned as it is, and the cost check is skipped.
    if (!typed.ok)
        return typed;
    // The lot's cost with the value typed in place of the good's.
    const int fPrice = AGoods.FieldIndex(volume ? APriceField : AField);
    const int fVolume = AGoods.FieldIndex(QStringLiteral("LotValue"));
    // Without a price or volume column the typed value passes with no cost check.
    if (fPrice < 0 || fVolume < 0)
        return typed;
    long double cost = 0;
    // Each good's cost with VAT is summed, and the typed value replaces the stored one only at
    // ARow. Example: goods priced 10 × 3 and 5 × 2, with 4 typed as row 0's volume, give
    // GetCostWithVat(10, 4) plus GetCostWithVat(5, 2). A cost string that does not parse counts as
    // 0.
    for (int r = 0; r < AGoods.RecordCount(); ++r) {
        const double price = !volume && r == ARow ? typed.value : AGoods.FloatAt(r, fPrice);
        const double quantity = volume && r == ARow ? typed.value : AGoods.FloatAt(r, fVolume);
        cost += StrToFloatDef(GetCostWithVat(price, quantity, AVatText, valuta, false), 0);
    }
    // When the total passes kMaxLotCost the value is refused. The message names the column caption
    // and the limit, with thousands grouping and two decimals.
    if (cost > kMaxLotCost) {
        typed.ok = false;
        typed.message = QStringLiteral("Стоимость лота при этом значении поля \"%1\" больше %2")
                            .arg(field.name, FormatFloat(u",0.00", kMaxLotCost));
    }
    return typed;
}

// Mode captions of the panel's title.
QString ModeTitle(TInfoPanelMode AMode, TSessionType AType)
{
    // Only sell-bid sessions get the sale captions; every other session type gets the purchase
    // captions.
    const bool sell = AType == TSessionType::SellBids;
    switch (AMode) {
    case TInfoPanelMode::Correct:
        return QStringLiteral("Корректировка заявки");
    case TInfoPanelMode::BidOnLot:
        return sell ? QStringLiteral("Заявка на продажу") : QStringLiteral("Заявка на покупку");
    case TInfoPanelMode::Counter:
        return sell ? QStringLiteral("Встречная заявка на продажу") : QStringLiteral("Встречная заявка на покупку");
    // None, Info and Queue share the generic information title.
    case TInfoPanelMode::None:
    case TInfoPanelMode::Info:
    case TInfoPanelMode::Queue:
        break;
    }
    return QStringLiteral("Информация по заявке");
}

// The modes in which the trader offers a price of his own (the goods show the offer).
bool OffersPrice(TInfoPanelMode AMode)
{
    // In these two modes the goods grid shows the PriceOffer column and the submit button is
    // visible.
    return AMode == TInfoPanelMode::BidOnLot || AMode == TInfoPanelMode::Counter;
}

// How a row of the bid's details looks in a mode: E visible, editable and in the edit style;
// R visible and read-only; H hidden; '-' left as it is.
struct TModeRow
{
    // The row's name after the "GridDemandInfo" prefix that the mode setter adds.
    const char *row;
    // One state character per mode, in the order RowStateIn reads them.
    char correct, bidOnLot, counter, info, queue;
};

// The rows every mode sets alike, in the panel's order.
constexpr TModeRow kModeRows[] = {
    {"CodeClient", 'R', 'E', 'E', 'H', 'H'},
    {"Branch", 'R', 'E', 'E', 'H', 'H'},
    {"Cost", 'E', 'H', 'H', 'R', 'R'},
    {"PriceOffer", 'H', 'E', 'E', 'H', 'H'},
    {"Act", 'R', 'R', 'R', 'R', 'R'},
    {"MultiEditorUslPost", 'R', 'R', 'E', 'R', 'R'},
    {"UslOpl", 'R', 'R', 'E', 'R', 'R'},
    {"SrokPost", 'R', 'R', 'E', 'R', 'R'},
    {"Location", 'E', 'R', 'E', 'R', 'R'},
};

// Picks the mode's character. None yields '-', so every row keeps the state it had.
char RowStateIn(const TModeRow &ARow, TInfoPanelMode AMode)
{
    switch (AMode) {
    case TInfoPanelMode::Correct:
        return ARow.correct;
    case TInfoPanelMode::BidOnLot:
        return ARow.bidOnLot;
    case TInfoPanelMode::Counter:
        return ARow.counter;
    case TInfoPanelMode::Info:
        return ARow.info;
    case TInfoPanelMode::Queue:
        return ARow.queue;
    case TInfoPanelMode::None:
        break;
    }
    return '-';
}

} // namespace

// ---- building and binding

void TDemandsFrame::SetUpInfoPanel()
{
    // The panel is a child of the main splitter and starts hidden, with a width of at least 250.
    FInfoPanel = new TDemandInfoPanel(SplitterMain1ClientInfo);
    FInfoPanel->setMinimumWidth(250);
    // When the goods grid needs more width while the panel is open, the panel's share grows. The
    // call passes false because this is not an opening.
    FInfoPanel->GridCombinedDemandsDBTableView1->OnLeastWidthGrew = [this] {
        if (InfoPanelOpen())
            FitInfoPanelWidth(false);
    };
    // pMain1ClientInfo is the panel itself; the other members alias controls that the panel owns.
    pMain1ClientInfo = FInfoPanel;
    lblNameInfo = FInfoPanel->lblNameInfo;
    btnCloseInfo2 = FInfoPanel->btnCloseInfo2;
    btnEditDemandInfo = FInfoPanel->btnEditDemandInfo;
    pMain1ClientInfo->hide();


    // Every detail row starts read-only and the two analog rows start hidden. Mode switches then
    // change only the rows they name.
    TBidRowsGrid *g = FInfoPanel->GridDemandInfo;
    for (const QString &row : g->RowNames())
        g->SetRowR(row);
    g->SetRowH(QStringLiteral("GridDemandInfoGoodAnalog"));
    g->SetRowH(QStringLiteral("GridDemandInfoNameGoodSAler"));
    for (const QString &row : FInfoPanel->GridDemandInfoAlter->RowNames())
        FInfoPanel->GridDemandInfoAlter->SetRowR(row);
    // The Cost row's spin buttons go to the cost handler; any other spinning row goes to the
    // price-offer handler. Exceptions are routed to OnDemandsError so they do not propagate out of
    // the grid's callback.
    g->OnSpinButton = [this](const QString &row, int button) {
        try {
            if (row == QLatin1String("GridDemandInfoCost"))
                OnCostButtonClickHandler(nullptr, button);
            else
                OnPriceOfferButtonClickHandler(nullptr, button);
        } catch (const std::exception &e) {
            OnDemandsError(e);
        }
    };
    // The UslOpl ellipsis edits the payment condition; any other row's ellipsis edits the delivery
    // period. The editors return the current value when cancelled, so that value is written back
    // unchanged.
    g->OnEllipsis = [this](const QString &row) {
        if (!DataModule())
            return;
        if (row == QLatin1String("GridDemandInfoUslOpl")) {
            DataModule()->FPaymentCondition = EditPaymentCondition();
            DataModule()->SetPaymentCondition();
        } else {
            DataModule()->FDeliveryPeriod = EditDeliveryPeriod();
            DataModule()->SetDeliveryPeriod();
        }
    };
    // Only Act and IdClient, compared case-insensitively, trigger a reaction.
    g->OnValueChanged = [this](const QString &field) {
        try {
            if (field.compare(QLatin1String("Act"), Qt::CaseInsensitive) == 0)
                ActEditValueChanged();
            else if (field.compare(QLatin1String("IdClient"), Qt::CaseInsensitive) == 0)
                ClientEditValueChanged();
        } catch (const std::exception &e) {
            OnDemandsError(e);
        }
    };
}

void TDemandsFrame::BindInfoPanel()
{
    // The data module is dereferenced without a check, so the panel is bound only once the module
    // exists.
    TDemandsDataModule &dm = *DataModule();
    TDemandInfoPanel::TSources s;
    s.demandInfo = &dm.cdsDemandInfo;
    s.goods = &dm.cdsCombinedDemands;
    s.alterDemands = &dm.cdsAlterDemands;
    s.currency = &dm.cdsCurrency;
    s.uslPostLink = &dm.cdsUslPostLink;
    s.references = FContext.ReferenceData;
    // Without a SOAP header the own trader is 0.
    s.ownTrader = FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0;
    FInfoPanel->Bind(s);
    // Each typed goods cell is checked against the bid's currency, VAT and cost limit. In Correct
    // mode the lot cost is reckoned with CurPrice, the price that mode edits; in the other modes
    // it uses PriceOffer.
    FInfoPanel->GridCombinedDemandsDBTableView1->ReadTyped = [this](const QString &AField, int ARow, const QString &AText) {
        const TMemTable &d = DataModule()->cdsDemandInfo;
        return ReadTypedGood(DataModule()->cdsCombinedDemands, d, *FInfoPanel->GridCombinedDemandsDBTableView1,
                             HasRecord(d) ? VatTextForAct(Int(d, "Act")) : QString(),
                             FPrButton == TInfoPanelMode::Correct ? QStringLiteral("CurPrice") : QStringLiteral("PriceOffer"),
                             AField, ARow, AText);
    };
    // The buttons of the view's column exist only now that the whole view is built.
    connect(btnEditDemand, &QPushButton::clicked, this, [this] { btnEditDemandClick(); });
    connect(btnAddDemand, &QPushButton::clicked, this, [this] { btnAddDemandClick(); });
    connect(btnAddAlterDemand, &QPushButton::clicked, this, [this] { btnAddAlterDemandClick(); });
    connect(btnInfoDemand, &QPushButton::clicked, this, [this] { btnInfoDemandClick(); });
    connect(btnCrossDemand, &QPushButton::clicked, this, [this] { btnCrossDemandClick(); });
    connect(FInfoPanel->btnCloseInfo1, &QPushButton::clicked, this, [this] { btnCloseInfo(); });
    connect(btnCloseInfo2, &QPushButton::clicked, this, [this] { btnCloseInfo(); });
    connect(btnEditDemandInfo, &QPushButton::clicked, this, [this] { btnEditDemandInfoClick(); });
    connect(cxBtnDelAlter, &QPushButton::clicked, this, [this] { cxBtnDelAlterClick(); });
    connect(cxBtnObserved, &QPushButton::clicked, this, [this] { cxBtnObservedClick(); });
    connect(cxBtnGoodAnalog, &QPushButton::clicked, this, [this] { cxBtnGoodAnalogClick(); });
    connect(GridDemands_, &QAbstractItemView::doubleClicked, this, [this] { btnInfoDemandClick(); });
    cxBtnObserved->setProperty("tag", 1);
    // The Sort rows and column are hidden in sell-bid sessions.
    const bool sell = FSessionType == TSessionType::SellBids;
    FInfoPanel->GridDemandInfo->SetRowVisible(QStringLiteral("GridDemandInfoSort"), !sell);
    FInfoPanel->GridDemandInfoAlter->SetRowVisible(QStringLiteral("GridDemandInfoAlterSort"), !sell);
    FInfoPanel->GridCombinedDemandsDBTableView1->SetColumnVisible(QStringLiteral("Sort"), !sell);
    // Column 7 of the counter-bid grid is shown only when IsGroupAnalogues is 1.
    FInfoPanel->GridAlterDemandsDBTableView->setColumnHidden(7, IsGroupAnalogues != 1);
    // The focus a page ends with is acted on when the page has come (RefreshBidsView).
    connect(&dm.cdsDemands, &TMemTable::CurrentChanged, this, [this] {
        // Focus moves during a page load are skipped here.
        if (!DataModule()->ListLoading())
            GridDemandsFocusChanged();
    });
    // Every counter-bid focus move is passed on; the handler decides itself whether anything
    // changed.
    connect(&dm.cdsAlterDemands, &TMemTable::CurrentChanged, this, [this] { GridAlterDemandsFocusChanged(); });
    // The dialogs by default; tests put their own editors in.
    if (!FPaymentConditionEditor)
        FPaymentConditionEditor = PaymentConditionDialogEditor(FContext, this);
    if (!FDeliveryPeriodEditor)
        FDeliveryPeriodEditor = DeliveryPeriodDialogEditor(FContext, this);
    if (!FAnalogChooser)
        FAnalogChooser = [](TMemTable *goods, bool chooseShown) {
            if (!Form1)
                return false;
            Form1->setWindowTitle(QStringLiteral("Аналоги"));
            Form1->cxBtnGoodAnalog->setText(QStringLiteral("Изменить товар"));
            Form1->cxBtnGoodAnalog->setVisible(chooseShown);
            Form1->SetDataSource(goods);
            return Form1->exec() == QDialog::Accepted;
        };
}

// ---- opening and closing

void TDemandsFrame::ShowInfoPanel()
{
    // The panel is shown before it is fitted, and it is fitted as an opening so it takes its
    // opening share.
    pMain1ClientInfo->show();
    FitInfoPanelWidth(true);
}

// The width asked for is the goods grid's least width plus both side frames of the panel and of
// its bottom pane. Example: a least width of 600 with frame widths 1 and 2 gives 600 + 2 + 4 =
// 606.
void TDemandsFrame::FitInfoPanelWidth(bool AOpening)
{
    // The panel takes 70 % of the width, more when its goods need it to show every column whole.
    FitPanelShare(AOpening, FInfoPanel->GridCombinedDemandsDBTableView1->LeastWidth() + 2 * FInfoPanel->frameWidth()
                                + 2 * FInfoPanel->pClientInfoBottom->frameWidth());
}

void TDemandsFrame::HideInfoPanel()
{
    HidePanel();
}

void TDemandsFrame::OpenInfoPanel(TInfoPanelMode AMode)
{
    // Without a data module nothing opens.
    if (!DataModule())
        return;
    // The mode is applied before the panel shows, so its rows are set when it appears. FPrButton
    // is assigned only afterwards, because SetInfoPanelMode restores the value it found.
    SetInfoPanelMode(AMode);
    ShowInfoPanel();
    FPrButton = AMode;
    // Queue loads the counter-bids; every other mode loads the focused bid's details for that
    // mode.
    if (AMode == TInfoPanelMode::Queue)
        DataModule()->UpdateAlterDemands();
    else
        DataModule()->UpdateDemandInfo(ListIdDemand(), AMode);
}

void TDemandsFrame::CloseInfoPanel()
{
    // Open state is captured before hiding: a panel that was already closed resets nothing.
    const bool wasOpen = InfoPanelOpen();
    HideInfoPanel();
    if (!DataModule() || !wasOpen)
        return;
    // The bid id returns to its default and the details are cleared. The counter-bid and currency
    // tables are emptied only when they are open.
    DataModule()->SetDefaultDemandId();
    DataModule()->ClearDemandInfo();
    for (TMemTable *t : {&DataModule()->cdsAlterDemands, &DataModule()->cdsCurrency})
        if (t->Active())
            t->EmptyDataSet();
}

void TDemandsFrame::btnCloseInfo()
{
    // Closed, the panel forgets the bid it showed: opened again it loads it afresh, not what
    // was left edited.
    CloseInfoPanel();
    // After closing, the withdraw button is hidden and the analog button goes back to its view
    // caption and Info state.
    cxBtnDelAlter->hide();
    cxBtnGoodAnalog->setText(kViewAnalogs);
    UpdateAnalogButton(TInfoPanelMode::Info);
}

void TDemandsFrame::btnEditDemandClick()
{
    // Each mode button goes through ModeButtonClick, which toggles the panel for that mode.
    ModeButtonClick(TInfoPanelMode::Correct);
}
void TDemandsFrame::btnAddDemandClick()
{
    ModeButtonClick(TInfoPanelMode::BidOnLot);
}
void TDemandsFrame::btnAddAlterDemandClick()
{
    ModeButtonClick(TInfoPanelMode::Counter);
}
void TDemandsFrame::btnInfoDemandClick()
{
    ModeButtonClick(TInfoPanelMode::Info);
}
void TDemandsFrame::btnCrossDemandClick()
{
    ModeButtonClick(TInfoPanelMode::Queue);
}

// Pressing the button of the mode already shown on an open panel closes it; any other press opens
// the panel or switches it.
void TDemandsFrame::ModeButtonClick(TInfoPanelMode AMode)
{
    using enum TInfoPanelMode;
    if (!DataModule())
        return;
    TDemandsDataModule &dm = *DataModule();
    TBidRowsGrid *g = FInfoPanel->GridDemandInfo;
    const bool open = InfoPanelOpen();
    const bool closing = open && FPrButton == AMode;
    // The focused bid is read before any reload, so every load below asks for the same bid.
    const int id = ListIdDemand();
    // Before.
    if (AMode == Correct) {
        dm.PrAnalog = false;
        cxBtnGoodAnalog->hide();
    } else if (AMode == Info) {
        dm.PrAnalog = false;
        UpdateAnalogButton(Info);
        cxBtnGoodAnalog->setText(kViewAnalogs);
    } else if (AMode == Queue) {
        dm.PrAnalog = false;
        UpdateAnalogButton(Queue);
        cxBtnGoodAnalog->setText(kViewAnalogs);
        g->SetRowH(QStringLiteral("GridDemandInfoFunds"));
    }
    // The mode is applied even when the press closes the panel.
    SetInfoPanelMode(AMode);
    if (closing) {
        CloseInfoPanel();
    } else {
        // A switch between modes keeps the panel open at its width; only a closed panel is shown
        // and fitted.
        if (!open)
            ShowInfoPanel();
        if (AMode == Queue) {
            dm.UpdateAlterDemands();
        } else {
            // BidOnLot and Counter always fetch the incoterm delivery link. Correct fetches it
            // only when the panel was closed. Info fetches it in the switch below.
            dm.UpdateDemandInfoForBtn(id, AMode);
            if (AMode != Info && (AMode != Correct || !open))
                dm.GetIncotermDeliveryLink();
        }
    }
    // FPrButton follows the press even when it closed the panel. The next press then opens the
    // panel, because the panel is no longer open.
    FPrButton = AMode;
    // After.
    switch (AMode) {
    case Correct:
        UpdateDestinationColumn();
        FInfoPanel->SetAlterDetailsShown(false);
        break;
    case BidOnLot:
        // The Funds row is shown for a bid on a lot only in buy-bid sessions.
        g->SetRowVisible(QStringLiteral("GridDemandInfoFunds"), FSessionType == TSessionType::BuyBids);
        cxBtnGoodAnalog->setText(closing ? kViewAnalogs : kOfferAnalog);
        UpdateAnalogButton(BidOnLot);
        FInfoPanel->SetAlterDetailsShown(false);
        UpdateDestinationColumn();
        break;
    case Counter:
        g->SetRowH(QStringLiteral("GridDemandInfoFunds"));
        UpdateDestinationColumn();
        if (closing) {
            cxBtnGoodAnalog->setText(kViewAnalogs);
            UpdateAnalogButton(Counter);
            // A closed counter-bid leaves the analog button acting as in Info mode, since
            // cxBtnGoodAnalogClick looks analogs up by LastInfoPanelMode.
            LastInfoPanelMode = Info;
        } else {
            cxBtnGoodAnalog->setText(kOfferAnalog);
            UpdateAnalogButton(Counter);
        }
        FInfoPanel->SetAlterDetailsShown(false);
        break;
    case Info:
        // Info mode fetches the link and then loads the bid with UpdateDemandInfo after the
        // button's own load.
        dm.GetIncotermDeliveryLink();
        dm.UpdateDemandInfo(id, Info);
        FInfoPanel->SetAlterDetailsShown(false);
        break;
    case Queue:
        FInfoPanel->SetAlterDetailsShown(true);
        // Closing the queue also hides the withdraw button that SetInfoPanelMode may have shown.
        if (closing)
            cxBtnDelAlter->hide();
        break;
    case None:
        break;
    }
}

void TDemandsFrame::UpdateDestinationColumn()
{
    // The Destination column is shown only while the focused list row's DestinationVis is 1.
    FInfoPanel->GridCombinedDemandsDBTableView1->SetColumnVisible(QStringLiteral("Destination"), ListInt("DestinationVis") == 1);
}

// The caption is chosen from FPrButton, and only Correct and BidOnLot are captioned here. For
// example, NumLot 15 ends the caption with "№15". Other modes keep the text they have.
void TDemandsFrame::UpdateSubmitCaption()
{
    const QString lot = QString::number(ListInt("NumLot"));
    if (FPrButton == TInfoPanelMode::Correct)
        btnEditDemandInfo->setText(QStringLiteral("Скорректировать лот №") + lot);
    else if (FPrButton == TInfoPanelMode::BidOnLot)
        btnEditDemandInfo->setText(FSessionType == TSessionType::SellBids ? QStringLiteral("Подать заявку на лот №") + lot
                                                                          : QStringLiteral("Купить лот №") + lot);
}

// ---- the mode table

void TDemandsFrame::SetInfoPanelMode(TInfoPanelMode AMode)
{
    using enum TInfoPanelMode;
    TDemandInfoPanel &p = *FInfoPanel;
    TBidRowsGrid *g = p.GridDemandInfo;
    TGoodsGrid *goods = p.GridCombinedDemandsDBTableView1;
    const bool sell = FSessionType == TSessionType::SellBids;
    // Without period data the period type is 0, so the withdraw button stays hidden.
    const int periodType = FContext.PeriodData ? FContext.PeriodData->per_ID_Type_Period : 0;
    const bool buyerHeader = HeaderDirection() == TDirection::Buyer;
    const int ownTrader = FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0;
    // AddDemandMode is true only for a bid on a lot.
    AddDemandMode = AMode == BidOnLot;
    // Counter-bid details are hidden first, and only the queue shows them again below.
    p.SetAlterDetailsShown(false);

    lblNameInfo->setText(ModeTitle(AMode, FSessionType));
    const bool queue = AMode == Queue;
    p.pInfoTop->setText(queue ? QStringLiteral("ВСТРЕЧНАЯ   ") : QString());
    p.pInfoAlterDemands->setVisible(queue);
    p.btnCloseInfo1->setVisible(queue);
    // The second part of the panel, its splitter handle and the inner close button exist only in
    // the queue; every other mode uses the outer close button.
    p.SplitterDemandAlter->handle(1)->setVisible(queue);
    btnCloseInfo2->setVisible(!queue);
    if (queue)
        p.SetAlterDetailsShown(true);
    // The withdraw button appears only in the queue, for period type 2, for a buyer trader.
    cxBtnDelAlter->setVisible(queue && periodType == 2 && TraderDirection == TTraderSide::Buyer);

    // Adds the "GridDemandInfo" prefix; '-' and any other character leave the row as it is.
    const auto rows = [g](const char *row, char state) {
        const QString name = QStringLiteral("GridDemandInfo") + QString::fromLatin1(row);
        if (state == 'E')
            g->SetRowE(name);
        else if (state == 'R')
            g->SetRowR(name);
        else if (state == 'H')
            g->SetRowH(name);
    };
    // The shared table goes first, then each mode's own rows.
    for (const TModeRow &row : kModeRows)
        rows(row.row, RowStateIn(row, AMode));
    switch (AMode) {
    case Correct:
        // In Correct mode Funds is editable in sell sessions and hidden otherwise.
        // SetOwnBidEditable below may still make it read-only.
        rows("Funds", sell ? 'E' : 'H');
        break;
    case BidOnLot:
        rows("Funds", FSessionType == TSessionType::BuyBids ? 'E' : 'H');
        rows("NameVal", 'R');
        break;
    case Counter:
        // The counter-bid's good name is editable only in sell sessions and only when the focused
        // row's BaseGood is 0.
        rows("NameVal", ListInt("BaseGood") == 0 && sell ? 'E' : 'R');
        break;
    case Info:
        // Info shows Funds read-only only in sell sessions seen from a buyer header. The seller's
        // good name is shown only when, in addition, the bid is the trader's own.
        rows("Funds", sell && buyerHeader ? 'R' : 'H');
        rows("NameVal", 'R');
        g->SetRowVisible(QStringLiteral("GridDemandInfoNameGoodSAler"),
                         ListInt("IdTrader") == ownTrader && buyerHeader && sell);
        break;
    case Queue:
        rows("NameVal", 'R');
        break;
    case None:
        break;
    }
    // The price step row is hidden only in the queue.
    g->SetRowVisible(QStringLiteral("GridDemandInfoPriceStep"), !queue);

    // The goods show the start price where the trader offers none of his own.
    goods->SetColumnVisible(QStringLiteral("StartPrice1"), AMode != None && !OffersPrice(AMode));
    goods->SetColumnVisible(QStringLiteral("PriceOffer"), OffersPrice(AMode));
    goods->SetColumnVisible(QStringLiteral("LotValueAlter"), queue);
    goods->SetColumnVisible(QStringLiteral("CurPriceAlter"), queue);
    // Every editable goods column is reset to read-only. Counter then opens volume and offer, and
    // Correct's CurPrice follows SetOwnBidEditable.
    for (const char *f : {"LotValue", "PriceOffer", "CurPrice"})
        goods->SetColumnEditable(QString::fromLatin1(f), false);
    if (AMode == Counter) {
        goods->SetColumnEditable(QStringLiteral("LotValue"), true);
        goods->SetColumnEditable(QStringLiteral("PriceOffer"), true);
    }
    goods->SetColumnCaption(QStringLiteral("CostWithAct"), OffersPrice(AMode)
                                                               ? QStringLiteral("Стоимость предложения (с учётом НДС)")
                                                               : QStringLiteral("Стоимость (с учётом НДС)"));
    // FPrButton is switched to the new mode only so that UpdateSubmitCaption reads it, and the old
    // value is put back. Callers assign FPrButton themselves.
    const TInfoPanelMode previous = FPrButton;
    FPrButton = AMode;
    // Only correcting, a bid on a lot and a counter-bid are sent from the panel.
    btnEditDemandInfo->setVisible(AMode == Correct || OffersPrice(AMode));
    btnEditDemandInfo->setEnabled(true);
    if (AMode == Counter)
        btnEditDemandInfo->setText(QStringLiteral("Подать заявку"));
    else
        UpdateSubmitCaption();
    FPrButton = previous;
    // A bid can be corrected only when its trader is the own trader.
    if (AMode == Correct)
        SetOwnBidEditable(ListInt("IdTrader") == ownTrader);
}

// The three rows, the CurPrice column and the submit button all follow ownership together: edit
// style and editable for the own bid, read-only and disabled otherwise.
void TDemandsFrame::SetOwnBidEditable(bool AOwn)
{
    TBidRowsGrid *g = FInfoPanel->GridDemandInfo;
    for (const char *row : {"GridDemandInfoLocation", "GridDemandInfoCost", "GridDemandInfoFunds"}) {
        const QString name = QString::fromLatin1(row);
        g->SetRowStyle(name, AOwn ? TRowStyle::Edit : TRowStyle::ReadOnly);
        g->SetRowEditable(name, AOwn);
    }
    btnEditDemandInfo->setEnabled(AOwn);
    FInfoPanel->GridCombinedDemandsDBTableView1->SetColumnEditable(QStringLiteral("CurPrice"), AOwn);
}

// ---- focus changes

void TDemandsFrame::GridDemandsFocusChanged()
{
    if (!DataModule())
        return;
    TDemandsDataModule &dm = *DataModule();
    const int id = ListIdDemand();
    // "changed" needs both the old and the new id to be non-zero and different; "moved" is any
    // difference. Example: 0 → 7 gives changed false and moved true; 7 → 9 gives both true; 7 → 7
    // gives both false.
    const bool changed = FFocusedListId != 0 && id != 0 && id != FFocusedListId;
    const bool moved = id != FFocusedListId;
    // The id is stored before the early return, so it is tracked even while the panel is closed.
    FFocusedListId = id;
    UpdateDestinationColumn();
    UpdateObservedButton();
    lblCurLot->setText(HasRecord(dm.cdsDemands) ? QString::number(ListInt("NumLot")) : QString());
    // A closed panel or an empty focus reloads nothing.
    if (!InfoPanelOpen() || id == 0)
        return;
    switch (FPrButton) {
    case TInfoPanelMode::Correct:
        // Ownership is rechecked on every focus event, even one that stays on the same bid.
        SetOwnBidEditable(ListInt("IdTrader") == (FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0));
        if (changed) {
            dm.GetIncotermDeliveryLink();
            dm.UpdateDemandInfo(id, TInfoPanelMode::Correct);
        }
        UpdateSubmitCaption();
        break;
    case TInfoPanelMode::BidOnLot:
        if (changed) {
            // A bid on a lot reloads the button's details and looks the analogs up again for the
            // new lot.
            dm.UpdateDemandInfoForBtn(id, TInfoPanelMode::BidOnLot);
            dm.GoodsAnalog(TInfoPanelMode::BidOnLot);
            UpdateAnalogButton(TInfoPanelMode::BidOnLot);
            cxBtnGoodAnalog->setText(kOfferAnalog);
        }
        UpdateSubmitCaption();
        break;
    case TInfoPanelMode::Counter:
        if (changed) {
            // The mode is applied again because the counter-bid's NameVal state depends on the
            // focused row's BaseGood.
            SetInfoPanelMode(TInfoPanelMode::Counter);
            dm.GetIncotermDeliveryLink();
            dm.UpdateDemandInfo(id, TInfoPanelMode::Counter);
            UpdateAnalogButton(TInfoPanelMode::Counter);
            cxBtnGoodAnalog->setText(kOfferAnalog);
        }
        break;
    case TInfoPanelMode::Info:
        // Every move to another bid (a reload that keeps the bid asks nothing again).
        if (moved) {
            dm.GetIncotermDeliveryLink();
            dm.UpdateDemandInfo(id, TInfoPanelMode::Info);
            cxBtnGoodAnalog->setText(kViewAnalogs);
            UpdateAnalogButton(TInfoPanelMode::Info);
        }
        break;
    case TInfoPanelMode::Queue:
        if (changed) {
            // The queue is re-moded and its counter-bids are reloaded for the new bid.
            SetInfoPanelMode(TInfoPanelMode::Queue);
            dm.UpdateAlterDemands();
            UpdateAnalogButton(TInfoPanelMode::Queue);
            cxBtnGoodAnalog->setText(kViewAnalogs);
        }
        break;
    case TInfoPanelMode::None:
        break;
    }
}

void TDemandsFrame::GridAlterDemandsFocusChanged()
{
    if (!DataModule())
        return;
    const TMemTable &a = DataModule()->cdsAlterDemands;
    const int id = HasRecord(a) ? Int(a, "IdDemand") : 0;
    // The same "changed" rule as the list's focus: a first focus from 0 loads nothing.
    const bool changed = FFocusedAlterId != 0 && id != 0 && id != FFocusedAlterId;
    FFocusedAlterId = id;
    // Only an open queue loads the focused counter-bid's details and marks its differences.
    if (!InfoPanelOpen() || FPrButton != TInfoPanelMode::Queue || !changed)
        return;
    DataModule()->UpdateAlterDemandInfo(id);
    HighlightCounterBidDifferences();
}

void TDemandsFrame::HighlightCounterBidDifferences()
{
    if (FInfoPanel)
        FInfoPanel->HighlightCounterBidDifferences();
}

// ---- price step, spinning, VAT, client

QString TDemandsFrame::VatTextForAct(int AActId) const
{
    return FInfoPanel->VatTextForAct(AActId);
}

void TDemandsFrame::OnSetPriceStep(double AStep, const QString &AActValue, const QString &ACurrency,
                                   bool ANeedRefreshDemandInfo)
{
    // The data module calls this back with the price step, the VAT rate as text and the currency.
    if (!DataModule())
        return;
    TDemandsDataModule &dm = *DataModule();
    TMemTable &d = dm.cdsDemandInfo;
    if (!HasRecord(d))
        return;
    try {
        TDemandInfoPanel &p = *FInfoPanel;
        const bool sell = FSessionType == TSessionType::SellBids;
        // A VAT text that does not parse counts as 0 %.
        const double vat = StrToFloatDef(AActValue, 0);
        // FStepDown is reset on every call and becomes true only for a sell session with a
        // non-zero step.
        FStepDown = false;
        if (AStep != 0) {
            p.CostSpin.minimum = p.OfferSpin.minimum = AStep;
            // The smallest change of the whole lot's price, VAT included.
            const TMemTable &g = dm.cdsCombinedDemands;
            const int fLot = g.FieldIndex(QStringLiteral("LotValue"));
            long double sum = 0;
            // Each good adds step × volume plus its VAT, each part rounded by RoundByCurrency for
            // the currency. Example: step 0.5, volumes 10 and 4, VAT 20 %: 5 + 1 plus 2 + 0.4
            // gives a minimum of 8.4. Without a LotValue column the sum, and so the minimum, stays
            // 0.
            for (int r = 0; fLot >= 0 && r < g.RecordCount(); ++r) {
                const long double step = (long double)AStep * g.FloatAt(r, fLot);
                sum += RoundByCurrency(ACurrency, step)
                       + RoundByCurrency(ACurrency, RoundByCurrency(ACurrency, step * vat / 100));
            }
            p.CostSpin.minimum = p.OfferSpin.minimum = double(sum);
            FStepDown = sell;
        }
        // The lot's volume as delivered: a volume the trader lowered is no bound.
        if (ANeedRefreshDemandInfo)
            p.GridCombinedDemandsDBTableView1->SetVolumeMaximum(Num(d, "LotValue"));
        double base = 0;
        // A BaseActValue that parses as a number marks the bid as base-rated.
        const bool baseRated = TryStrToFloat(Str(d, "BaseActValue"), base);
        // For a bid on a lot the offer's maximum is cleared. When the lot has buys, the offer is
        // spun one step, down in sell sessions and up otherwise, so it starts one step past the
        // current price.
        if (FPrButton == TInfoPanelMode::BidOnLot) {
            p.OfferSpin.maximum.reset();
            if (ListInt("BuyCount") > 0) {
                OnPriceOfferButtonClickHandler(nullptr, FStepDown ? 0 : 1);
                dm.RecalcPrices(false, VatTextForAct(Int(d, "Act")));
            }
            // In sell sessions the offer after that step becomes the spin's maximum, and the VAT
            // row becomes editable.
            if (sell) {
                p.OfferSpin.maximum = Num(d, "PriceOffer");
                p.GridDemandInfo->SetRowE(QStringLiteral("GridDemandInfoAct"));
            }
            dm.SaveMaxCurPrice();
            // A sell bid without a base rate also takes its maximum cost and new price from the
            // data module.
            if (sell && !baseRated) {
                dm.SetMaxCost(VatTextForAct(Int(d, "Act")));
                dm.SetNewPrice();
            }
        } else if (FPrButton == TInfoPanelMode::Counter) {
            p.OfferSpin.maximum.reset();
            if (sell) {
                // A sell counter-bid has no lower bound on the offer, and its VAT row is editable.
                p.OfferSpin.minimum = 0;
                p.GridDemandInfo->SetRowE(QStringLiteral("GridDemandInfoAct"));
            }
        } else if (FPrButton == TInfoPanelMode::Queue) {
            HighlightCounterBidDifferences();
        }
        // For a buyer trader, an IdClient of "0" is replaced by the first of the trader's clients
        // and that client's branch is filled in. Otherwise the branch is only filled in when it is
        // still empty.
        if (TraderDirection == TTraderSide::Buyer) {
            if (Str(d, "IdClient") == QLatin1String("0")) {
                const TMemTable *clients = FContext.ReferenceData ? FContext.ReferenceData->TraderClients : nullptr;
                if (clients && HasRecord(*clients)) {
                    const QString code = Str(*clients, "CodeClient");
                    d.Edit();
                    d.FieldByName(QStringLiteral("IdClient")).SetAsString(code);
                    d.Post();
                    ApplyClientBranch(code, false);
                }
            } else {
                ApplyClientBranch(Str(d, "IdClient"), false);
            }
        }
        // The submit compares the offer against FOldPrice, taken after the adjustments above.
        FOldPrice = Num(d, "PriceOffer");
        // The bid's details are saved only when they were refreshed.
        if (ANeedRefreshDemandInfo)
            dm.SaveInfoDemand();
    } catch (const std::exception &e) {
        // Failures are shown in an error box rather than passed on.
        ShowMessage(QStringLiteral("Ошибка"), QString::fromUtf8(e.what()), TMsgDlgType::Error, mbOK, mbOK, this);
    }
}

// Button index 0 steps the current price down and any other index steps it up. Repaints of the
// goods grid are suspended while the rows change.
void TDemandsFrame::OnCostButtonClickHandler(QObject *, int AButtonIndex)
{
    if (!DataModule() || !HasRecord(DataModule()->cdsDemandInfo))
        return;
    TDemandsDataModule &dm = *DataModule();
    const QString vat = VatTextForAct(Int(dm.cdsDemandInfo, "Act"));
    FInfoPanel->GridCombinedDemandsDBTableView1->setUpdatesEnabled(false);
    dm.ChangeCurPriceInCombinedLot(AButtonIndex != 0 ? 1 : -1);
    dm.RecalcPrices(true, vat);
    FInfoPanel->GridCombinedDemandsDBTableView1->setUpdatesEnabled(true);
}

void TDemandsFrame::OnPriceOfferButtonClickHandler(QObject *, int AButtonIndex)
{
    if (!DataModule() || !HasRecord(DataModule()->cdsDemandInfo))
        return;
    TDemandsDataModule &dm = *DataModule();
    const TMemTable &d = dm.cdsDemandInfo;
    double base = 0;
    // The data module's check flag is set only for a bid on a lot in a sell session without a base
    // rate.
    const bool check = FPrButton == TInfoPanelMode::BidOnLot && FSessionType == TSessionType::SellBids
                       && !TryStrToFloat(Str(d, "BaseActValue"), base);
    dm.ChangePriceOfferInCombinedLot(AButtonIndex != 0 ? 1 : -1, Num(d, "PriceOffer"), check);
    dm.RecalcPrices(false, VatTextForAct(Int(d, "Act")));
}

void TDemandsFrame::ActEditValueChanged()
{
    if (!DataModule() || !HasRecord(DataModule()->cdsDemandInfo))
        return;
    TDemandsDataModule &dm = *DataModule();
    const TMemTable &d = dm.cdsDemandInfo;
    const QString vat = VatTextForAct(Int(d, "Act"));
    double base = 0;
    // A bid on a lot without a base rate recalculates twice: once for the new VAT, then again
    // after the maximum price is set from it. The offer maximum and FOldPrice follow the result.
    const bool maxCheck = FPrButton == TInfoPanelMode::BidOnLot && !TryStrToFloat(Str(d, "BaseActValue"), base);
    dm.RecalcPrices(false, vat);
    if (maxCheck) {
        dm.SetMaxCurPrice();
        dm.RecalcPrices(false, vat);
        dm.SetMaxCost(vat);
        FInfoPanel->OfferSpin.maximum = Num(d, "PriceOffer");
        FOldPrice = Num(d, "PriceOffer");
    } else if (FPrButton == TInfoPanelMode::BidOnLot) {
        // A base-rated bid on a lot only moves the offer's maximum.
        FInfoPanel->OfferSpin.maximum = Num(d, "PriceOffer");
    }
    dm.SetNewPrice();
}

void TDemandsFrame::ClientEditValueChanged()
{
    // A client chosen by hand always rewrites the branch.
    if (DataModule() && HasRecord(DataModule()->cdsDemandInfo))
        ApplyClientBranch(Str(DataModule()->cdsDemandInfo, "IdClient"), true);
}

// The branch is that of the first ClientBranches row whose code string equals ACodeClient, and 0
// when there is none. Without AForce, a non-zero branch is kept and a 0 is never written. Example:
// branch 5 with AForce false keeps 5; with AForce true and no match, the branch becomes 0.
void TDemandsFrame::ApplyClientBranch(const QString &ACodeClient, bool AForce)
{
    if (!DataModule() || !HasRecord(DataModule()->cdsDemandInfo))
        return;
    TMemTable &d = DataModule()->cdsDemandInfo;
    const TMemTable *branches = FContext.ReferenceData ? FContext.ReferenceData->ClientBranches : nullptr;
    // The client's first branch, found by comparing the code as a value.
    int branch = 0;
    if (branches && branches->Active()) {
        const int fCode = branches->FieldIndex(QStringLiteral("CodeClient"));
        const int fBranch = branches->FieldIndex(QStringLiteral("BranchID"));
        for (int r = 0; fCode >= 0 && fBranch >= 0 && r < branches->RecordCount(); ++r)
            if (branches->StringAt(r, fCode) == ACodeClient) {
                branch = branches->IsNullAt(r, fBranch) ? 0 : branches->IntegerAt(r, fBranch);
                break;
            }
    }
    if (!AForce && (Int(d, "BranchID") != 0 || branch == 0))
        return;
    d.Edit();
    d.FieldByName(QStringLiteral("BranchID")).SetAsInteger(branch);
    d.Post();
}

// ---- payment condition, delivery period

TPaymentCondition TDemandsFrame::EditPaymentCondition()
{
    // With no editor, or an editor that returns nothing, the current value comes back unchanged.
    const TPaymentCondition current = DataModule() ? DataModule()->FPaymentCondition : TPaymentCondition();
    if (!FPaymentConditionEditor)
        return current;
    const std::optional<TPaymentCondition> edited = FPaymentConditionEditor(current);
    return edited ? *edited : current;
}

TDeliveryPeriod TDemandsFrame::EditDeliveryPeriod()
{
    const TDeliveryPeriod current = DataModule() ? DataModule()->FDeliveryPeriod : TDeliveryPeriod();
    if (!FDeliveryPeriodEditor)
        return current;
    const std::optional<TDeliveryPeriod> edited = FDeliveryPeriodEditor(current);
    return edited ? *edited : current;
}

// ---- analogs

bool TDemandsFrame::ShowAnalogChooser()
{
    // The chooser gets the analog table, and shows its choose button only while the analog button
    // reads kOfferAnalog.
    if (!FAnalogChooser || !DataModule())
        return false;
    const bool confirmed = FAnalogChooser(&DataModule()->cdsGoodAnalog, cxBtnGoodAnalog->text() == kOfferAnalog);
    if (confirmed)
        RewriteGoodsAfterChoice();
    return confirmed;
}

void TDemandsFrame::RewriteGoodsAfterChoice()
{
    TDemandsDataModule &dm = *DataModule();
    TMemTable &d = dm.cdsDemandInfo;
    if (!HasRecord(d))
        return;
    // The old code and packing are read before UpdateGoodAnalog overwrites them. The labelled text
    // in AddInformation is then rewritten, e.g. "Код ТНВЭД: " followed by the old code becomes the
    // same label followed by the new one.
    const QString oldCode = Str(d, "CodeTNVED");
    const QString oldPacket = Str(d, "packet");
    dm.UpdateGoodAnalog();
    QString info = Str(d, "AddInformation");
    // An empty old value would put the new one in front of every character: nothing to replace.
    if (!oldCode.isEmpty())
        info.replace(QStringLiteral("Код ТНВЭД: ") + oldCode, QStringLiteral("Код ТНВЭД: ") + Str(d, "CodeTNVED"));
    if (!oldPacket.isEmpty())
        info.replace(QStringLiteral("Упаковка: ") + oldPacket, QStringLiteral("Упаковка: ") + Str(d, "packet"));
    d.Edit();
    d.FieldByName(QStringLiteral("AddInformation")).SetAsString(info);
    d.Post();
}

bool TDemandsFrame::ChooseAnalogForBid()
{
    TDemandsDataModule &dm = *DataModule();
    // A non-zero p_Is_First_Rate skips the choice, and the bid is sent.
    if (Int(dm.cdsDemandInfo, "p_Is_First_Rate") != 0)
        return true;
    if (dm.GoodsAnalog(TInfoPanelMode::BidOnLot) == TLookupResult::Failed)
        return false; // the failure was shown; nothing is sent on an unknown choice
    // The chooser opens only when there is more than one analog; otherwise the bid is sent as it
    // stands.
    if (dm.cdsGoodAnalog.RecordCount() > 1)
        return ShowAnalogChooser();
    return true;
}

void TDemandsFrame::cxBtnGoodAnalogClick()
{
    if (!DataModule())
        return;
    TDemandsDataModule &dm = *DataModule();
    // The lookup follows LastInfoPanelMode, not FPrButton.
    const bool counter = LastInfoPanelMode == TInfoPanelMode::Counter;
    if (dm.GoodsAnalog(LastInfoPanelMode) == TLookupResult::Failed)
        return;
    const int n = dm.cdsGoodAnalog.RecordCount();
    // A counter-bid needs at least one record. Every other mode needs at least two before the
    // chooser opens.
    if (counter && n == 0) {
        ShowMessage(QStringLiteral("ZemoTrader"), QStringLiteral("Отсутствуют заявки на продажу на данную заявку на покупку"),
                    TMsgDlgType::Information, mbOK, mbOK, this);
        return;
    }
    if (!counter && n < 2) {
        ShowMessage(QStringLiteral("ZemoTrader"), QStringLiteral("Отсутствуют товары-аналоги, допущенные к торгам по лоту"),
                    TMsgDlgType::Information, mbOK, mbOK, this);
        return;
    }
    ShowAnalogChooser();
}

// ---- counter-bid withdrawal, observed

void TDemandsFrame::cxBtnDelAlterClick()
{
    if (!DataModule())
        return;
    // Only Yes withdraws the counter-bid; PrAnalog is cleared either way.
    if (ShowMessage(QStringLiteral("Заявки"), QStringLiteral("Снять встречную заявку"), TMsgDlgType::Confirmation,
                    mbYes | mbNo, mbYes, this) == mrYes)
        DataModule()->DelAlterDemand();
    DataModule()->PrAnalog = false;
}

// ---- submit

void TDemandsFrame::btnEditDemandInfoClick()
{
    // Nothing is sent without bid details, and only period state 3 allows a submit.
    if (!DataModule() || DataModule()->cdsDemandInfo.IsEmpty())
        return;
    TDemandsDataModule &dm = *DataModule();
    const TMemTable &d = dm.cdsDemandInfo;
    const auto fail = [this](const QString &text) {
        ShowMessage(QStringLiteral("Ошибка"), text, TMsgDlgType::Error, mbOK, mbOK, this);
    };
    if (!FContext.PeriodData || FContext.PeriodData->per_ID_State != 3)
        return fail(QStringLiteral("Период не активен"));
    const QString vat = VatTextForAct(Int(d, "Act"));
    QString msg;
    TBidWriteResult result = TBidWriteResult::Failed;
    // The status the unlock reports: none while the write runs (the box of an unknown outcome
    // lets the reload, and so the unlock, through), the write's own once it was sent, set as it
    // returns and so before its reload can unlock.
    int status = 0;
    // FMessage is reset first, so a failed check or a write not sent leaves it at 0.
    FMessage = 0;
    switch (FPrButton) {
    case TInfoPanelMode::Correct:
        // Correct needs a positive volume and cost, changed data and goods that pass the volume
        // check at the current price.
        if (Num(d, "LotValue") <= 0)
            return fail(QStringLiteral("Объем лота не может быть отрицательным либо нулевым"));
        if (Num(d, "Cost") <= 0)
            return fail(QStringLiteral("Стоимость лота не может быть отрицательной либо нулевой"));
        if (!dm.CheckDemandBeforAdd(TInfoPanelMode::Correct))
            return fail(QStringLiteral("Данные не изменились, заявка не принята"));
        if (!dm.CheckLotValueByGoods(QStringLiteral("CurPrice"), QStringLiteral("Текущая цена"), msg))
            return fail(msg);
        status = 1;
        result = dm.UpdateEditDemand(vat);
        break;
    case TInfoPanelMode::BidOnLot: {
        const TSessionType type = FSessionType;
        // A buy offer may not fall below FOldPrice. A sell offer without a base rate may not rise
        // above it, and a sell bid must then pass the analog choice.
        if (type == TSessionType::BuyBids && Num(d, "PriceOffer") < FOldPrice)
            return fail(QStringLiteral("Цена должна быть больше текущей"));
        if (type == TSessionType::SellBids) {
            double rate = 0;
            if (!TryStrToFloat(Str(d, "BaseActValue"), rate) && Num(d, "PriceOffer") > FOldPrice)
                return fail(QStringLiteral("Цена должна быть меньше текущей"));
            if (!ChooseAnalogForBid())
                return;
        }
        // Session types other than buy and sell bids send nothing.
        if (type != TSessionType::BuyBids && type != TSessionType::SellBids)
            return;
        status = 2;
        result = dm.UpdateAddDemand(vat);
        break;
    }
    case TInfoPanelMode::Counter:
        // Counter needs a positive volume and offer, changed and filled data, and goods that pass
        // the volume check at the offer price.
        if (Num(d, "LotValue") <= 0)
            return fail(QStringLiteral("Объем лота не может быть отрицательным либо нулевым"));
        if (Num(d, "PriceOffer") <= 0)
            return fail(QStringLiteral("Цена предложения не может быть отрицательной либо нулевой"));
        if (!dm.CheckDemandBeforAdd(TInfoPanelMode::Counter))
            return fail(QStringLiteral("Данные не изменились, заявка не принята"));
        if (!dm.ChechDemandOnNull())
            return fail(QStringLiteral("Поля должны быть заполнеными"));
        if (!dm.CheckLotValueByGoods(QStringLiteral("PriceOffer"), QStringLiteral("Цена предложения"), msg))
            return fail(msg);
        status = 3;
        result = dm.UpdateAddAlterDemand(vat);
        break;
    case TInfoPanelMode::None:
    case TInfoPanelMode::Info:
    case TInfoPanelMode::Queue:
        return;
    }
    // A bid declined at the exchange's question, or not sent at all, is reported as nothing.
    if (result == TBidWriteResult::Sent)
        FMessage = status;
}
