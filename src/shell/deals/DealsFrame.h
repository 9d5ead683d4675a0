#pragma once

// The deals view, page "Сделки" of the main window: the deals of the session with filters for
// their kind, currency and unit, the count and two totals, a details panel for the focused deal
// with the goods of its lot, and the deal report.

#include "core/FrameInterface.h"
#include "shell/deals/DealsDataModule.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;
class TDealsGridFooter;

class TDealsFrame : public QWidget, public IDealsFrame
{
    Q_OBJECT

public:
    explicit TDealsFrame(QWidget *AOwner = nullptr);
    ~TDealsFrame() override;

    QWidget *Widget() override { return this; }
    // Creates the data module and its workers, fills the filter and currency boxes (the currency
    // list of the context's reference data), closes the details and, in a session of type 7,
    // hides the sorts.
    void InitialisationFrame(const TViewContext &AContext) override;

    TDealsDataModule *DataModule() const { return FDealsDataModule; }
    // Where the view posts WM_STOPWORK (the main window unless set; tests set their own).
    void SetOwnerWindow(QObject *AOwner) { FOwnerWindow = AOwner; }
    // Composes the request from the filters and asks for the deals.
    void RequestDeals();
    // The trader changed a filter: in a window whose work was stopped the work resumes first.
    void DealsFilterChanged();
    void RefreshInterface();
    void RefreshDealInfo();
    // "О сделке", ">" and a double click: open or close the details panel.
    void ToggleDealInfo();
    bool DealInfoOpen() const;
    // "О сделке в Excel формате".
    void CreateListDeal();
    // Whether a deal of the deals table is the trader's own.
    bool IsOwnDeal(int APosition) const;
    // The sum the footer shows under a column of the deals grid (empty: none).
    QString FooterSum(int AColumn) const;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void buildInterface();
    void ErrorDealsFrame(const std::exception &ErrorExc, TDealsErrorSource ASource);
    void FillFilterBoxes();
    void HideSortForSessionType();
    void CurrentDealChanged();

    // Top bar.
    QLabel *pCountDeal = nullptr;
    QGroupBox *gbDealsFilter = nullptr;
    QComboBox *cbDealFilter = nullptr;
    QLabel *lblDealFilterAnalog = nullptr;
    QComboBox *cbDealFilterAnalog = nullptr;
    QGroupBox *gbCurrencyDeals = nullptr;
    QComboBox *cbCurrencyDeals = nullptr;
    QLineEdit *ceSumDeal = nullptr;
    QGroupBox *gbUnitDeals = nullptr;
    QComboBox *lcbUnitDeals = nullptr;
    QLineEdit *ceSumLotValue = nullptr;
    QPushButton *btnDealInfo = nullptr;
    QPushButton *btnCreateListDeal = nullptr;
    // Grids.
    QSplitter *SplitterMain3ClientInfo = nullptr;
    QTableView *GridDeals = nullptr;
    TDealsGridFooter *GridDealsFooter = nullptr;
    QWidget *pMain3ClientInfo = nullptr;
    QLabel *lblRegNumber = nullptr;
    QPushButton *btnCloseInfo = nullptr;
    QTableWidget *GridDealsInfo = nullptr;
    QTableView *GridCombinedDeals = nullptr;

    TTraderHeader *FOwnSOAPHeader = nullptr;
    const TMemTable *FVatTable = nullptr;
    TCallBackErrorProcedure FCallBackErrorDealsProcedure;
    TCallBackResumeWork FResumeWork;
    TDealsDataModule *FDealsDataModule = nullptr;
    bool FAnalogShown = false;
    int FLastIdDeal = -1;
    // One box at a time per worker: a repeating error does not stack boxes.
    bool FErrorBoxOpen[2] = {false, false};
    // The last error of a source that came while its box was open: shown when it closes.
    std::optional<QString> FPendingError[2];
    QPointer<QObject> FOwnerWindow;
};
