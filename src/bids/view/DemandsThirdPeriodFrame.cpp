/*
 * Builds and runs the third-period bids view: the bid list and its info panel on the left, a
 * button column with a legend on the right, and the counter-bid queue and the lot's goods grids
 * bound to the data module's tables. The constructor only lays out the widgets and connects their
 * clicks. InitialisationFrame must follow: it creates the data module with callbacks that lead
 * back into this frame, puts models over its tables and connects table signals to the refreshes.
 * Moves over the list go through ListFocusChanged, which asks the server for the panel's details
 * only while the panel is open and the focused bid has really changed. RefreshBidsView runs after
 * a page of the list has arrived and sets the analog controls from the focused bid.
 */
#include "bids/view/DemandsThirdPeriodFrame.h"

#include "bids/dialogs/GoodsAnalogForm.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/DemandsThirdPeriodParts.h"
#include "bids/view/FittingGrid.h"
#include "bids/dialogs/TypedNumber.h"
#include "core/ClientGlobals.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>


using namespace thirdview;

// Mode Correct is the starting panel mode. The widgets are built here, before InitialisationFrame
// binds models and the data module to them.
TDemandsThirdPeriodFrame::TDemandsThirdPeriodFrame(QWidget *parent)
    : TDemandsViewBase(QStringLiteral("Third"), PendingDemandFilterIndex, parent)
{
    setObjectName(QStringLiteral("DemandsThirdPeriodFrame"));
    FPrButton = TInfoPanelMode::Correct;
    buildInterface();
}

TDemandsThirdPeriodFrame::~TDemandsThirdPeriodFrame() = default;

TDemandsThirdPeriodDataModule *TDemandsThirdPeriodFrame::DataModule() const
{
    // This is a plain downcast of the base's module. The handlers below check it for null before
    // use.
    return static_cast<TDemandsThirdPeriodDataModule *>(BidsDataModule());
}

void TDemandsThirdPeriodFrame::buildInterface()
{
    QVBoxLayout *root = BuildTopBar(TTopBarLayout::Inline);

    // ---- list and info panel (left), button column (right)
    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    SplitterMain2ClientInfo = NewListSplitter("SplitterMain2ClientInfo");
    GridDemandsThird = MakeGrid(SplitterMain2ClientInfo, "GridDemandsThird", QStringLiteral("<Нет данных для отображения>"));
    // The list never scrolls sideways; its columns are fitted to the grid's width instead.
    GridDemandsThird->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pMain2ClientInfo = new QFrame(SplitterMain2ClientInfo);
    pMain2ClientInfo->setObjectName(QStringLiteral("pMain2ClientInfo"));
    auto *infoLayout = new QVBoxLayout(pMain2ClientInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(buildInfoPanel(pMain2ClientInfo));
    // The info panel starts hidden and is shown when a bid's details are opened.
    pMain2ClientInfo->hide();
    body->addWidget(SplitterMain2ClientInfo, 1);

    auto *pRight = new QWidget(this);
    auto *right = new QVBoxLayout(pRight);
    right->setContentsMargins(0, 0, 0, 0);
    QFrame *gbDemandsPeriod = GroupBox(pRight, "gbDemandsPeriod");
    auto *buttons = new QVBoxLayout(gbDemandsPeriod);
    buttons->setSpacing(3);
    // Each call adds a button under the previous one, so the column's order is the order of the
    // calls.
    const auto button = [&](QPushButton *&b, const char *name, const QString &caption) {
        b = MakePanelButton(gbDemandsPeriod, name, caption);
        buttons->addWidget(b);
    };
    button(btnCrossThirdInfoDemand, "btnCrossThirdInfoDemand", QStringLiteral("Очередь встречных заявок"));
    button(btnThirdEditDemand, "btnThirdEditDemand", QStringLiteral("Скорректировать"));
    button(btnThirdGoodAnalog, "btnThirdGoodAnalog", QStringLiteral("Просмотреть аналоги"));
    button(cxBtnObserved, "cxBtnObserved", QStringLiteral("Добавить заявку в наблюдаемые"));
    cxBtnObserved->setProperty("tag", 1);
    // These two stay hidden until ApplyTraderDirection decides on them.
    btnThirdEditDemand->hide();
    btnThirdGoodAnalog->hide();
    right->addWidget(gbDemandsPeriod);

    QFrame *gbLabel = GroupBox(pRight, "gbLabelThird");
    auto *legend = new QHBoxLayout(gbLabel);
    Image1 = new QLabel(gbLabel);
    QPixmap mark(14, 14);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(90, 160, 40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    }
    Image1->setPixmap(mark);
    Image1->setFixedSize(16, 16);
    Label1 = Caption(QStringLiteral("- Есть товары-аналоги"), gbLabel);
    Label1->setWordWrap(true);
    legend->addWidget(Image1, 0, Qt::AlignTop);
    legend->addWidget(Label1, 1);
    right->addWidget(gbLabel);
    right->addStretch(1);
    // A fixed horizontal policy lets the body's stretch go to the splitter, not to the buttons.
    pRight->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // On a narrow view the captions wrap and the list and the panel have the room.
    SetListAndPanel(SplitterMain2ClientInfo, pMain2ClientInfo,
                    new TButtonColumn(pRight, this, {btnCrossThirdInfoDemand, btnThirdEditDemand, btnThirdGoodAnalog, cxBtnObserved},
                                      {Label1}));
    body->addWidget(pRight);
    root->addLayout(body, 1);

    // The items the main form binds to Dopusk and Rejected (a cell's button clicks them).
    btnDopuskUnlock = new QPushButton(QStringLiteral("Допустить"), this);
    btnDopuskUnlock->setObjectName(QStringLiteral("btnDopuskUnlock"));
    btnDopuskUnlock->setToolTip(QStringLiteral("Допустить товар-аналог к торгам по лоту"));
    btnDopuskUnlock->hide();
    btnUnRejected = new QPushButton(QStringLiteral("Отклонить"), this);
    btnUnRejected->setObjectName(QStringLiteral("btnUnRejected"));
    btnUnRejected->setToolTip(QStringLiteral("Отклонить товар-аналог"));
    btnUnRejected->hide();

    // ---- handlers: none lets an exception out
    GuardedConnect(btnThirdEditDemand, &QPushButton::clicked, this, [this] { btnThirdEditDemandClick(); });
    // Each panel's close button shares its handler with the button that opens that panel. Likewise
    // a double click in the list does what the counter-bid queue button does.
    GuardedConnect(btnCloseInfoAlter, &QPushButton::clicked, this, [this] { btnThirdEditDemandClick(); });
    GuardedConnect(btnCrossThirdInfoDemand, &QPushButton::clicked, this, [this] { btnCrossThirdInfoDemandClick(); });
    GuardedConnect(btnCloseInfo1, &QPushButton::clicked, this, [this] { btnCrossThirdInfoDemandClick(); });
    GuardedConnect(GridDemandsThird, &QTableView::doubleClicked, this, [this] { btnCrossThirdInfoDemandClick(); });
    GuardedConnect(btnAlterDemandApply, &QPushButton::clicked, this, [this] { btnAlterDemandApplyClick(); });
    GuardedConnect(btnCorrectDemandInfo, &QPushButton::clicked, this, [this] { btnCorrectDemandInfoClick(); });
    GuardedConnect(btnThirdGoodAnalog, &QPushButton::clicked, this, [this] { btnThirdGoodAnalogClick(); });
    GuardedConnect(cxBtnObserved, &QPushButton::clicked, this, [this] { cxBtnObservedClick(); });
    GuardedConnect(btnNameGood, &QToolButton::clicked, this, [this] { GoodOriginalClick(); });
    GuardedConnect(btnUslOpl, &QToolButton::clicked, this, [this] { PaymentClick(); });
    GuardedConnect(btnSrokPost, &QToolButton::clicked, this, [this] { DeliveryPeriodClick(); });
    // The volume is written when editing ends, on Enter or a focus loss, not at each keystroke.
    GuardedConnect(erForVerticalGridMaskLotValue, &QDoubleSpinBox::editingFinished, this,
                   [this] { LotValueChange(erForVerticalGridMaskLotValue->value()); });
    GuardedConnect(erForVerticalGridSpinPrice, &QDoubleSpinBox::editingFinished, this, [this] {
        // The price spin's end of editing counts only while FLook.priceSpinTyping is set;
        // otherwise nothing is written.
        if (FLook.priceSpinTyping)
            CostTyped(erForVerticalGridSpinPrice->value());
    });
    // The VAT goes by the item's data, the ID that FillDetailLists stored; the currency goes by
    // its text.
    GuardedConnect(erForVerticalGridAct, &QComboBox::activated, this,
                   [this] { VatChange(erForVerticalGridAct->currentData().toInt()); });
    GuardedConnect(cbValuta, &QComboBox::activated, this, [this] { CurrencyChange(cbValuta->currentText()); });
    GuardedConnect(cbLocation, &QComboBox::activated, this,
                   [this] { WriteDetail(QStringLiteral("Location"), cbLocation->currentText()); });
    GuardedConnect(cbLocation->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // A typed place is written only when it differs from the stored Location, so leaving the
        // box unchanged writes nothing. Choosing from the list always writes.
        if (DataModule() && TableText(DataModule()->cdsDemandThirdInfo,
                                                       QStringLiteral("Location")) != cbLocation->currentText())
            WriteDetail(QStringLiteral("Location"), cbLocation->currentText());
    });
    GuardedConnect(cbUslPost, &QComboBox::activated, this, [this] {
        // The delivery condition is written by its item data, and then the differences from the
        // counter-bid are marked again.
        WriteDetail(QStringLiteral("IdUslPost"), cbUslPost->currentData());
        HighlightCounterBidDifferences();
    });
}

void TDemandsThirdPeriodFrame::InitialisationFrame(const TViewContext &AContext)
{
    SetContext(AContext);
    // The editors and the chooser are created only once, so a second initialisation keeps them.
    if (!PaymentEditor)
        PaymentEditor = PaymentConditionDialogEditor(FContext, this);
    if (!DeliveryEditor)
        DeliveryEditor = DeliveryPeriodDialogEditor(FContext, this);
    if (!GoodsChooser)
        GoodsChooser = [this](const QString &caption, bool choose, TMemTable *source) {
            // The shared Form1 is used when it exists, else a local form. After the dialog the
            // data source is cleared and the change button shown again, so the shared form is left
            // as it was found.
            TForm1 own(this);
            TForm1 &chooser = Form1 ? *Form1 : own;
            chooser.setWindowTitle(caption);
            chooser.cxBtnGoodAnalog->setText(QStringLiteral("Изменить товар"));
            chooser.cxBtnGoodAnalog->setVisible(choose);
            chooser.SetDataSource(source);
            const bool chosen = chooser.exec() == QDialog::Accepted;
            chooser.SetDataSource(nullptr);
            chooser.cxBtnGoodAnalog->show();
            return chosen;
        };

    TDemandsThirdPeriodDataModuleCallBacks callBacks;
    callBacks.RefreshIntarface = [this] { RefreshBidsView(); };
    callBacks.SetPriceStep = [this](double step, const QString &act, const QString &currency, bool refresh) {
        OnSetPriceStep(step, act, currency, refresh);
    };
    // A write's unlock that its error has already done is not done (nor reported) again.
    callBacks.LockInterface = [this](bool lock) { LockFromDataModule(lock); };
    callBacks.GetAlterDemandInfo = [this] {
        HighlightCounterBidDifferences();
        UpdateApplyButton();
    };
    callBacks.ErrorDemandsThirdFrame = [this](const std::exception &e) { OnDemandsError(e); };
    // The callbacks lead back into this frame, so they must be set before the module is made. The
    // base takes ownership of the module through the unique_ptr.
    SetDataModule(std::make_unique<TDemandsThirdPeriodDataModule>(this, AContext, FSessionType, std::move(callBacks)));
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    WatchListRows();
    FMessage = 0;
    FNeedUpdateForFilter = false;

    // The bid list.
    FDemandsModel = new TMemTableModel(&dm.cdsDemandsThird, this);
    // The own trader is read from the SOAP header at each call and is 0 without a header. The sort
    // column is hidden for sell bids.
    BindListGrid(
        GridDemandsThird, FDemandsModel, [this] { return FContext.SOAPHeader ? FContext.SOAPHeader->ID_Trader : 0; },
        [this](const TMemTable &, int pos, int) { return DeliveryConditionText(pos); },
        FSessionType == TSessionType::SellBids);
    // The focus a page ends with is acted on when the page has come (RefreshBidsView).
    connect(&dm.cdsDemandsThird, &TMemTable::CurrentChanged, this, [this](int) {
        // While a page is loading, cursor moves are skipped.
        if (!DataModule()->ListLoading())
            Guarded([this] { ListFocusChanged(); }, this);
    });
    // A reload may keep the focused bid: its marks are read again.
    connect(&dm.cdsDemandsThird, &TMemTable::Reset, this, [this] { Guarded([this] { UpdateObservedButton(); }, this); });
    connect(&dm.cdsDemandsThird, &TMemTable::RecordsChanged, this,
            [this](int, int) { Guarded([this] { UpdateObservedButton(); }, this); });
    // A merged reload changes the focused bid's values in place.
    connect(&dm.cdsDemandsThird, &TMemTable::RangeFieldsChanged, this,
            [this, t = &dm.cdsDemandsThird](int first, int last, const QList<int> &) {
        // The focused row is RecNo-1, because RecNo counts from 1. With RecNo 5 the row is 4, so a
        // change to rows 2..6 updates the button and a change to rows 6..9 does not.
        if (first <= t->RecNo() - 1 && t->RecNo() - 1 <= last)
            Guarded([this] { UpdateObservedButton(); }, this);
    });

    // The counter-bid queue with its two decision columns.
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    FAlterModel = new TMemTableModel(&dm.cdsAlterDemandsThird, this);
    // The column order gives the indices used below: 4 is the status, and 5 and 6 are the two
    // decision columns. Their cells have empty text because their delegates paint them. Moving a
    // column here means changing those numbers.
    FAlterModel->SetColumns({
        {QStringLiteral("NumLot1"), QStringLiteral("№"), {}, right},
        {QStringLiteral("NameGood"), QStringLiteral("Наименование товара"), {}, {}, true},
        {QStringLiteral("LotValue"), QStringLiteral("Объём"), {}, right},
        {QStringLiteral("Cost"), QStringLiteral("Стоимость (с учётом НДС)"), MoneyCell, right},
        {QStringLiteral("StatusDemand"), QStringLiteral("Статус заявки"), {}, Qt::AlignCenter},
        {QStringLiteral("IdDemand"), QStringLiteral("Допустить"), [](const TMemTable &, int, int) { return QString(); }, {}},
        {QStringLiteral("IdDemand"), QStringLiteral("Отклонить"), [](const TMemTable &, int, int) { return QString(); }, {}},
    });
    GridAlterDemandsThird->setModel(FAlterModel);
    new TTableCursorLink(GridAlterDemandsThird, FAlterModel);
    auto *admit = new TCounterBidActionDelegate(
        TCounterBidDecision::Admit, FAlterModel,
        [this](int id) { ActOnCounterBidRow(TCounterBidDecision::Admit, id); }, GridAlterDemandsThird);
    auto *reject = new TCounterBidActionDelegate(
        TCounterBidDecision::Reject, FAlterModel,
        [this](int id) { ActOnCounterBidRow(TCounterBidDecision::Reject, id); }, GridAlterDemandsThird);
    GridAlterDemandsThird->setItemDelegateForColumn(5, admit);
    GridAlterDemandsThird->setItemDelegateForColumn(6, reject);
    auto *ah = static_cast<TGridHeader *>(GridAlterDemandsThird->horizontalHeader());
    ah->SetWrappedSections({1, 3, 4});
    const QFontMetrics fm(GridAlterDemandsThird->font());
    // Each queue row is one line of the grid's font plus 12 pixels.
    GridAlterDemandsThird->verticalHeader()->setDefaultSectionSize(fm.height() + 12);
    GridAlterDemandsThird->setColumnHidden(5, true);
    GridAlterDemandsThird->setColumnHidden(6, true);
    // The status column is shown only with the analog controls, in SetAnalogControlsVisible.
    GridAlterDemandsThird->setColumnHidden(4, true);
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->SetStretchColumn(1);
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->SetYielding({});
    // The queue shows three counter-bids without scrolling, however its titles wrap.
    static_cast<TEmptyTextGrid *>(GridAlterDemandsThird)->SetRowsInSight(3);
    connect(&dm.cdsAlterDemandsThird, &TMemTable::CurrentChanged, this,
            [this](int) { Guarded([this] { AlterFocusChanged(); }, this); });

    // The goods of the lot.
    auto *goods = new TGoodsModel(&dm.cdsCombinedDemandsThird, this);
    FGoodsModel = goods;
    BindGoodsGrid(GridCombinedDemandsThird, goods, FSessionType == TSessionType::SellBids);
    if (FSessionType == TSessionType::SellBids)
        FRows[QStringLiteral("GridDemandThirdInfoSort")]->visible = false;

    // Any change to the details or to the queue fills both parts of the panel again.
    for (TMemTable *t : {&dm.cdsDemandThirdInfo, &dm.cdsAlterDemandsThird}) {
        const auto refresh = [this] { Guarded([this] { RefreshDetails(); RefreshAlterDetails(); }, this); };
        connect(t, &TMemTable::Reset, this, refresh);
        connect(t, &TMemTable::RecordsChanged, this, refresh);
        connect(t, &TMemTable::RangeFieldsChanged, this, refresh);
        connect(t, &TMemTable::CurrentChanged, this, refresh);
    }

    FillDemandFilter(ThirdDemandFilterPreselect(HeaderDirection(), FSessionType));
    // The preselected display filter goes to the data module with the first list request.
    FillAnalogFilter();
    BindLookupSources();
    FillDetailLists();
    ApplyTraderDirection();
    // The analog controls as the empty list shows them: the grid has the rows it will have with
    // the first page before that page is asked.
    SetAnalogControlsVisible(FSessionType == TSessionType::SellBids && IsGroupAnalogues == 1);
    // With them this view's top bar is a pixel wider than a 1024-pixel screen allows: a narrower
    // gap between the filter's captions and boxes.
    if (auto *filter = qobject_cast<QGridLayout *>(gbDemandsFilter->layout()))
        filter->setHorizontalSpacing(4);
    // The view starts with the panel closed, and the looks are applied to that state.
    CloseInfoPanel();
    ApplyPanelLook();
}

// The VAT rates and the places the own bid's rows choose from. The reference lists load in the
// background after the views are set up, so the details fill these again once the lists arrived.
void TDemandsThirdPeriodFrame::FillDetailLists()
{
    // Signals are blocked while a box is cleared and filled, so no handler writes a detail from a
    // half-filled box. Clearing first lets the lists be filled again without duplicates. A missing
    // table, an inactive one or a missing field leaves the box empty.
    const QSignalBlocker quietAct(erForVerticalGridAct);
    erForVerticalGridAct->clear();
    if (const TMemTable *act = FContext.ReferenceData ? FContext.ReferenceData->Act : nullptr; act && act->Active()) {
        const int fId = act->FieldIndex(QStringLiteral("ID"));
        const int fText = act->FieldIndex(QStringLiteral("StrValue"));
        for (int i = 0; fId >= 0 && fText >= 0 && i < act->RecordCount(); ++i)
            erForVerticalGridAct->addItem(act->StringAt(i, fText), act->IntegerAt(i, fId));
    }
    const QSignalBlocker quietLocation(cbLocation);
    cbLocation->clear();
    if (const TMemTable *loc = FContext.ReferenceData ? FContext.ReferenceData->Location : nullptr; loc && loc->Active()) {
        const int f = loc->FieldIndex(QStringLiteral("Name"));
        for (int i = 0; f >= 0 && i < loc->RecordCount(); ++i)
            cbLocation->addItem(loc->StringAt(i, f));
    }
}

// ---- the locks, the trader's direction and the list

std::vector<QWidget *> TDemandsThirdPeriodFrame::LockedControls() const
{
    // These controls are the ones disabled while the data module holds the lock.
    return {GridDemandThirdInfo, btnCorrectDemandInfo, btnAlterDemandApply, btnCloseInfo1, btnCloseInfoAlter,
            btnCrossThirdInfoDemand};
}

void TDemandsThirdPeriodFrame::ApplyTraderDirection()
{
    // ThirdDirectionLook decides from the direction, the session type and the analog grouping. An
    // absent actionColumnsVisible leaves the decision columns as they are.
    const TThirdDirectionLook l = ThirdDirectionLook(TraderDirection, FSessionType, IsGroupAnalogues == 1);
    btnCrossThirdInfoDemand->setVisible(l.crossVisible);
    btnThirdEditDemand->setVisible(l.editVisible);
    btnCorrectDemandInfo->setVisible(l.editVisible);
    btnAlterDemandApply->setVisible(l.editVisible);
    btnThirdGoodAnalog->setVisible(l.analogVisible);
    if (l.actionColumnsVisible) {
        GridAlterDemandsThird->setColumnHidden(5, !*l.actionColumnsVisible);
        GridAlterDemandsThird->setColumnHidden(6, !*l.actionColumnsVisible);
    }
}

void TDemandsThirdPeriodFrame::ListFocusChanged()
{
    if (!DataModule())
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    UpdateObservedButton();
    // A first focus is not acted on, because FLastListId is still 0. Going from 0 to 17 only
    // records 17. Going from 17 to 23 with the panel open reloads the details. In Queue mode the
    // counter-bids are kept.
    const int id = ListInt("IdDemand");
    const bool changed = id != FLastListId;
    const bool hadPrevious = FLastListId != 0;
    FLastListId = id;
    // The linked delivery conditions are asked when the panel shows them, not at every move
    // over the list: the call waits for the server.
    if (InfoPanelOpen() && hadPrevious && changed) {
        if (FPrButton != TInfoPanelMode::Queue)
            DropCounterBids();
        HighlightCounterBidDifferences();
        dm.GetIncotermDeliveryLinkThrid();
        dm.UpdateDemandThirdInfo(FPrButton);
    }
    UpdateDestinationColumn();
    ApplyPanelLook();
}

void TDemandsThirdPeriodFrame::RefreshBidsView()
{
    if (!DataModule())
        return;
    RefreshListBar();
    ListFocusChanged();
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    const int listId = ListInt("IdDemand");
    // A list bid other than the module's current bid marks the details as stale. They are reloaded
    // only when the panel is open, and the mark is cleared either way.
    if (listId != dm.IdDemand())
        FNeedUpdateForFilter = true;
    if (InfoPanelOpen() && FNeedUpdateForFilter)
        dm.UpdateDemandThirdInfo(FPrButton);
    FNeedUpdateForFilter = false;

    // The analog controls.
    const TMemTable &t = dm.cdsDemandsThird;
    bool analog = false;
    // Only sell bids show analog controls. An inactive or empty list uses the session's
    // IsGroupAnalogues. Otherwise the focused bid's group decides. A nonzero group turns the
    // session's flag on and never off, yet shows the controls only when it is 1.
    if (FSessionType == TSessionType::SellBids) {
        if (!t.Active() || t.IsEmpty()) {
            analog = IsGroupAnalogues == 1;
        } else {
            const int group = biddata::FocusedInt(t, QStringLiteral("IS_Group_Analogues"));
            analog = group == 1;
            if (group != 0 && IsGroupAnalogues == 0)
                IsGroupAnalogues = 1;
        }
    }
    SetAnalogControlsVisible(analog);
    UpdateObservedButton();
    ApplyPanelLook();
}

// Column 1 of the list and column 4 of the queue belong to the analog view. Both grids fit their
// columns again because the shown columns fill the width.
void TDemandsThirdPeriodFrame::SetAnalogControlsVisible(bool AVisible)
{
    static_cast<TEmptyTextGrid *>(GridDemandsThird)->SetColumnShown(1, AVisible);
    cbDemandFilterThirdAnalog->setVisible(AVisible);
    cxLabel1->setVisible(AVisible);
    Label1->setVisible(AVisible);
    Image1->setVisible(AVisible);
    GridAlterDemandsThird->setColumnHidden(4, !AVisible);
    for (QTableView *g : {GridDemandsThird, GridAlterDemandsThird})
        static_cast<TEmptyTextGrid *>(g)->FitColumns();
}
