#pragma once

// The view of the current period's bids, page "Заявки" of the main window: one page of the bid
// list with its display filter, search, sort order and display currency, the paging, the
// counters and the legend, the bid buttons the trader's direction and the period type give, and
// the information panel beside the list. Its data module loads everything in the background; the
// view is driven by WM_REFRESHDATA / WM_CLEARDATA and posts WM_STOPWORK after a server Fault and
// WM_DEMANDSTATUS each time it unlocks its bid controls.

#include "bids/dialogs/TermsEditors.h"
#include "bids/view/DemandsViewBase.h"

#include <exception>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;
class TDemandInfoPanel;
class TDemandsDataModule;
class TMemTable;
class TMemTableModel;

class TDemandsFrame : public TDemandsViewBase, public IDemandsFrame
{
    Q_OBJECT

public:
    explicit TDemandsFrame(QWidget *parent = nullptr);
    ~TDemandsFrame() override;

    QWidget *Widget() override { return this; }
    void InitialisationFrame(const TViewContext &AContext) override;
    void SetDemandFilterIndex(int AItemIndex) override { ChooseDemandFilter(AItemIndex); }
    void SetCurrencyFilter(const QString &ACodeVal) override { ChooseCurrency(ACodeVal); }
    QWidget *GridDemands() override;

    // --- The data module's callbacks (public for the tests).
    void RefreshBidsView();
    void HighlightCounterBidDifferences();
    void OnSetPriceStep(double AStep, const QString &AActValue, const QString &ACurrency, bool ANeedRefreshDemandInfo);

    // --- Handlers (public for the tests; the program reaches them through the controls).
    void ApplyPeriodState();
    void UpdateTimerTick();
    void UpdateAnalogButton(TInfoPanelMode AMode);
    // Shows the panel in a mode and loads the focused bid for it (no toggling).
    void OpenInfoPanel(TInfoPanelMode AMode);
    // The info panel's submit (modes 1 to 3): the checks, then the write of the mode.
    void btnEditDemandInfoClick();
    // Closes the panel and forgets the bid it showed (a period change).
    void CloseInfoPanel();

    // --- The info panel's modes and actions (DemandsFramePanel.cpp).
    // Shows a chosen analog list and tells whether the trader confirmed a choice (the table's
    // current record is then the choice).
    using TAnalogChooser = std::function<bool(TMemTable *AGoods, bool AChooseShown)>;
    void SetPaymentConditionEditor(TPaymentConditionEditor AEditor) { FPaymentConditionEditor = std::move(AEditor); }
    void SetDeliveryPeriodEditor(TDeliveryPeriodEditor AEditor) { FDeliveryPeriodEditor = std::move(AEditor); }
    void SetAnalogChooser(TAnalogChooser AChooser) { FAnalogChooser = std::move(AChooser); }
    TDemandInfoPanel *InfoPanel() const { return FInfoPanel; }
    void SetInfoPanelMode(TInfoPanelMode AMode);
    void SetOwnBidEditable(bool AOwn);
    void btnEditDemandClick();
    void btnAddDemandClick();
    void btnAddAlterDemandClick();
    void btnInfoDemandClick();
    void btnCrossDemandClick();
    void btnCloseInfo();
    void cxBtnDelAlterClick();
    void cxBtnGoodAnalogClick();
    void OnCostButtonClickHandler(QObject *Sender, int AButtonIndex);
    void OnPriceOfferButtonClickHandler(QObject *Sender, int AButtonIndex);
    // The VAT row's and the client row's edit value changed.
    void ActEditValueChanged();
    void ClientEditValueChanged();
    void ApplyClientBranch(const QString &ACodeClient, bool AForce);
    QString VatTextForAct(int AActId) const;
    TPaymentCondition EditPaymentCondition();
    TDeliveryPeriod EditDeliveryPeriod();
    // False when the trader left the chooser: the bid is then not sent.
    bool ChooseAnalogForBid();
    void GridDemandsFocusChanged();
    void GridAlterDemandsFocusChanged();
    double OldPrice() const { return FOldPrice; }
    bool StepDown() const { return FStepDown; }

    // --- State.
    TDemandsDataModule *DataModule() const;
    void SetMessage(int AMessage) { FMessage = AMessage; }
    int CurIdPeriodState() const { return FCurIdPeriodState; }
    QTableView *DemandsGrid() const { return GridDemands_; }
    QTimer *UpdateTimer() const { return UpdateTimerInDemands; }

    // Controls the tests read.
    QPushButton *btnEditDemand = nullptr;
    QPushButton *btnAddDemand = nullptr;
    QPushButton *btnAddAlterDemand = nullptr;
    QPushButton *btnInfoDemand = nullptr;
    QPushButton *btnCrossDemand = nullptr;
    QPushButton *cxBtnDelAlter = nullptr;
    QPushButton *cxBtnGoodAnalog = nullptr;
    QLabel *lblLegendSelfDemand = nullptr;
    QLabel *lblLegendNotSelfDemand = nullptr;
    QLabel *lblLegendCorrectDemand = nullptr;
    QLabel *lblRefreshTime = nullptr;
    QLabel *lblNameInfo = nullptr;
    QPushButton *btnEditDemandInfo = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

    std::vector<QWidget *> LockedControls() const override;
    // The period's state before the page is asked again.
    void BeforeRefresh() override { ApplyPeriodState(); }
    int PanelPreferredWidth(int AAvailable) const override { return AAvailable * 70 / 100; }
    // The list's width for its status, lot and (with AName) name beside the open panel.
    int ListCompactWidth(bool AName) const override;
    QTableView *ListGrid() const override { return GridDemands_; }

private:
    void buildInterface();
    void SetAnalogControlsVisible(bool AVisible);
    int ListIdDemand() const;
    void SetUpInfoPanel();
    void BindInfoPanel();
    void ModeButtonClick(TInfoPanelMode AMode);
    void ShowInfoPanel();
    void HideInfoPanel();
    // The panel's share of the width: on opening 70 % or what its goods need; later it only grows
    // for them.
    void FitInfoPanelWidth(bool AOpening);
    bool ShowAnalogChooser();
    void RewriteGoodsAfterChoice();
    void UpdateDestinationColumn();
    void UpdateSubmitCaption();

    TMemTableModel *FDemandsModel = nullptr;
    int FCurIdPeriodState = 0;
    double FOldPrice = 0.0;
    int Id_period_analog = 0;
    TDemandInfoPanel *FInfoPanel = nullptr;
    TPaymentConditionEditor FPaymentConditionEditor;
    TDeliveryPeriodEditor FDeliveryPeriodEditor;
    TAnalogChooser FAnalogChooser;
    int FFocusedListId = 0;
    int FFocusedAlterId = 0;
    bool FStepDown = false;

    QFrame *gbInfo = nullptr;
    QLabel *lblCurLot = nullptr;
    QLabel *lblCurLotTime = nullptr;
    QTableView *GridDemands_ = nullptr;
    QSplitter *SplitterMain1ClientInfo = nullptr;
    QFrame *pMain1ClientInfo = nullptr;
    QPushButton *btnCloseInfo2 = nullptr;
    QTimer *UpdateTimerInDemands = nullptr;
};
