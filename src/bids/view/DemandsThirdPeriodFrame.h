#pragma once

// The view of the third trading period's bids, page "Заявки - 3 период" of the main window. In
// that period no bid is placed: the seller corrects the own bid, takes over a counter-bid's terms
// and, in sell sessions with goods analogs, admits or rejects counter-bids offering an analog. One
// page of the bid list with its display filter, search, sort order and display currency; the bid
// buttons; and the information panel with two modes: 1 correct the own bid, 5 the counter-bid
// queue (the queue on top, the focused counter-bid beside the own bid, the lot's goods below).
// Buyers only read. Driven by WM_REFRESHDATA / WM_CLEARDATA; posts WM_STOPWORK after a server
// Fault and WM_DEMANDSTATUS each time it unlocks its bid controls.

#include "bids/dialogs/TermsEditors.h"
#include "bids/view/DemandsThirdViewRules.h"
#include "bids/view/DemandsViewBase.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;
class TDemandsThirdPeriodDataModule;
class TMemTable;
class TMemTableModel;

class TDemandsThirdPeriodFrame : public TDemandsViewBase, public IDemandsThirdPeriodFrame
{
    Q_OBJECT

public:
    explicit TDemandsThirdPeriodFrame(QWidget *parent = nullptr);
    ~TDemandsThirdPeriodFrame() override;

    QWidget *Widget() override { return this; }
    void InitialisationFrame(const TViewContext &AContext) override;
    void SetDemandFilterIndex(int AItemIndex) override { ChooseDemandFilter(AItemIndex); }
    void SetCurrencyFilter(const QString &ACodeVal) override { ChooseCurrency(ACodeVal); }
    // Admit / reject the counter-bid list's current record (the main form binds the cell buttons'
    // items btnDopuskUnlock and btnUnRejected to these).
    void Dopusk() override;
    void Rejected() override;

    // The payment-condition and delivery-period editors; the dialogs unless a test set others
    // before InitialisationFrame.
    TPaymentConditionEditor PaymentEditor;
    TDeliveryPeriodEditor DeliveryEditor;
    // The goods chooser over one of the data module's goods tables, with its caption; AChoose:
    // with the choose button "Изменить товар". True when the trader chose (the row chosen is then
    // the table's current record). The program's chooser unless a test set another.
    std::function<bool(const QString &ACaption, bool AChoose, TMemTable *ASource)> GoodsChooser;

    // --- The data module's callbacks (public for the tests).
    void RefreshBidsView();
    void HighlightCounterBidDifferences();
    void OnSetPriceStep(double AStep, const QString &AActValue, const QString &ACurrency, bool ANeedRefreshDemandInfo);

    // --- Handlers (public for the tests; the program reaches them through the controls).
    void btnThirdEditDemandClick();     // "Скорректировать", also ">" of the own half
    void btnCrossThirdInfoDemandClick(); // "Очередь встречных заявок", also ">" of the queue
    void btnAlterDemandApplyClick();    // "Принять условия встречной заявки"
    void btnCorrectDemandInfoClick();   // the panel's "Скорректировать": checks, then the correction
    void GoodOriginalClick();           // the good-name row's button
    void btnThirdGoodAnalogClick();     // "Просмотреть аналоги"
    void CostStep(int ARatio);          // the price spin's buttons and Up/Down on the cost row
    void CostTyped(double ACost);       // a cost typed (a lot of one good in a sell session)
    void LotValueChange(double AValue);
    void VatChange(int AActId);
    void CurrencyChange(const QString &AValuta);
    void PaymentClick();
    void DeliveryPeriodClick();
    // A cell button of the counter-bid list: acts on that row's counter-bid.
    void ActOnCounterBidRow(TCounterBidDecision ADecision, int AIdDemand);
    void CloseInfoPanel();
    bool CounterListOpen() const;

    // The VAT rate's text of a VAT id ("Без НДС" for a negative rate; empty when unknown).
    QString VatTextForAct(const QVariant &AActId) const;

    // --- State.
    TDemandsThirdPeriodDataModule *DataModule() const;
    const TThirdPanelLook &PanelLook() const { return FLook; }
    // A row of the own-bid grid by its name (GridDemandThirdInfoCost, ...): shown / changeable.
    bool RowVisible(const QString &ARow) const;
    bool RowEditable(const QString &ARow) const;
    bool ActionColumnsVisible() const;
    double PriceSpinMinimum() const;
    QTableView *DemandsGrid() const { return GridDemandsThird; }
    QTableView *AlterDemandsGrid() const { return GridAlterDemandsThird; }
    QTableView *GoodsGrid() const { return GridCombinedDemandsThird; }
    // The counter-bid half's rows marked as differing from the own bid.
    QStringList MarkedAlterRows() const;

    // Controls the tests read; the top bar's by the names of this view (the base's controls).
    QLabel *&pCurDemandsThird = pCurDemands;
    QLabel *&pCoundDemandsThird = pCountDemands;
    QPushButton *&btnPreviousLotThird = btnPreviousLot;
    QPushButton *&btnNextLotThird = btnNextLot;
    QComboBox *&LCBValutaFiltrThird = LCBValutaFiltr;
    QComboBox *&cbDemandFilterThird = cbDemandFilter;
    QComboBox *&cbDemandFilterThirdAnalog = cbDemandFilterAnalog;
    QComboBox *&cbbOrderThird = cbbOrder;
    QPushButton *btnCrossThirdInfoDemand = nullptr;
    QPushButton *btnThirdEditDemand = nullptr;
    QPushButton *btnThirdGoodAnalog = nullptr;
    QPushButton *btnAlterDemandApply = nullptr;
    QPushButton *btnCorrectDemandInfo = nullptr;
    QPushButton *btnCloseInfo1 = nullptr;
    QPushButton *btnCloseInfoAlter = nullptr;
    // The cell buttons' items, bound by the main form; a cell's click makes its row current and
    // clicks them.
    QPushButton *btnDopuskUnlock = nullptr;
    QPushButton *btnUnRejected = nullptr;

protected:
    std::vector<QWidget *> LockedControls() const override;
    // The submit and apply buttons follow the bid again.
    void Unlocked() override { ApplyPanelLook(); }
    int PanelPreferredWidth(int AAvailable) const override;
    int ListCompactWidth(bool AName) const override;
    QTableView *ListGrid() const override { return GridDemandsThird; }

private:
    struct TRow;
    void buildInterface();
    QWidget *buildInfoPanel(QWidget *parent);
    TRow &AddRow(const QString &AName, const QString &ACaption, const QString &AField, QWidget *AEditor = nullptr);
    void FillDetailLists();
    void ApplyTraderDirection();
    void SetInfoPanelMode(TInfoPanelMode AMode);
    void ApplyPanelLook();
    // "Принять условия встречной заявки" may act: the look allows it and the counter-bid's goods
    // are in.
    bool CanApplyCounterBid() const;
    void UpdateApplyButton();
    void SetAnalogControlsVisible(bool AVisible);
    void ListFocusChanged();
    void AlterFocusChanged();
    void RefreshDetails();
    void RefreshAlterDetails();
    // A bid's VAT rate by its name in the rates list ("20%"), else the text it came with.
    QString VatRateText(const TMemTable &ATable) const;
    void UpdateDestinationColumn();
    void OpenPanel(bool ACounterList);
    // The panel's share of the width: on opening three quarters or what its goods need, the
    // list keeping its status and lot (and name when there is room); later it only grows.
    void FitPanelWidth(bool AOpening);
    void Decide(TCounterBidDecision ADecision);
    void DropCounterBids();
    void WriteDetail(const QString &AField, const QVariant &AValue);
    void ShowError(const QString &AText);
    QString DetailsVatText() const;

    int FLastListId = 0;
    int FLastAlterId = 0;
    double FPriceMinimum = 0;
    TThirdPanelLook FLook;
    std::map<QString, TRow *> FRows;
    std::vector<std::unique_ptr<TRow>> FRowOrder;
    std::map<QString, QLabel *> FAlterRows;
    std::vector<std::pair<QString, QString>> FAlterFields; // row name, field
    QStringList FMarked;

    TMemTableModel *FDemandsModel = nullptr;
    TMemTableModel *FAlterModel = nullptr;
    TMemTableModel *FGoodsModel = nullptr;
    QTableView *GridDemandsThird = nullptr;
    QTableView *GridAlterDemandsThird = nullptr;
    QTableView *GridCombinedDemandsThird = nullptr;
    QSplitter *SplitterMain2ClientInfo = nullptr;
    QSplitter *SplitterInfo = nullptr; // the counter-bid list above the details
    QFrame *pMain2ClientInfo = nullptr;
    QFrame *pInfo2AlterDemands = nullptr;
    QFrame *pnlDemandAlter = nullptr;
    QFrame *pnlDemandOwn = nullptr;
    QWidget *GridDemandThirdInfo = nullptr;
    QWidget *GridDemandThirdInfoAlter = nullptr;
    QDoubleSpinBox *erForVerticalGridSpinPrice = nullptr;
    QDoubleSpinBox *erForVerticalGridMaskLotValue = nullptr;
    QComboBox *cbValuta = nullptr;
    QComboBox *erForVerticalGridAct = nullptr;
    QComboBox *cbLocation = nullptr;
    QComboBox *cbUslPost = nullptr;
    QToolButton *btnNameGood = nullptr;
    QToolButton *btnUslOpl = nullptr;
    QToolButton *btnSrokPost = nullptr;
};
