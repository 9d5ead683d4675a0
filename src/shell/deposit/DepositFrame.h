#pragma once

// The deposit view, page "Задаток" of the main window: the participants of the session and their
// clients with their deposits, page by page and searchable by name, and for the broker's roles
// the deposit-control switches (per client and for the whole session), each confirmed first.
// It loads nothing by itself: WM_REFRESHDATA (WParam: the period's per_NCD_Sign) reloads the page
// shown. Every call is made synchronously in the main thread on the view's data module; after a
// SOAP Fault it posts WM_STOPWORK to its owner window.

#include "core/FrameInterface.h"
#include "shell/SyncViewFrame.h"
#include "shell/deposit/DepositLogic.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDepositDataModule;
class TGridHeader;

class TDepositFrame : public TSyncViewFrame, public IDepositFrame
{
    Q_OBJECT

public:
    explicit TDepositFrame(QWidget *parent = nullptr);
    ~TDepositFrame() override;

    QWidget *Widget() override { return this; }
    // Takes the header and the settings of the context.
    void InitialisationFrame(const TViewContext &AContext) override;


    // Takes the session's control flag and reloads the page.
    void GetFirmsDeposit(int AIsNeedControlDeposit);
    void LoadPage();
    void UpdateControlButtons(int AIndex);

    // --- Handlers (public for the tests; the program reaches them through the controls).
    void btnCurFirmClick();
    void btnAllFirmClick();
    void btnNextPageClick();
    void btnPreviousPageClick();
    void cbFirmsCountChange();
    void btnFirmsSetFilterClick();
    void btnFirmsClearFilterClick();

    // --- State.
    int Role() const { return FRole; }
    int SessionID() const { return FSessionID; }
    int IsNeedControlDeposit() const { return FIsNeedControlDeposit; }
    const TDepositPaging &Paging() const { return FPaging; }
    const std::vector<TFirmDepositInfo> &FirmsDepositInfo() const { return FFirmsDepositInfo; }
    TDepositDataModule *DataModule() const { return FDepositDataModule.get(); }
    // The index of the selected row in FirmsDepositInfo, -1 when none.
    int SelectedIndex() const;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildInterface();
    void ShowPaging();
    void RestartPaging();
    void sgFirmsResize();
    bool AskControl(const QString &ACaption);
    // Reloads the page after a switch; after one whose answer never came (AUnknown), the trader
    // is told so once the page is in.
    void LoadPageAfterWrite(const std::exception_ptr &AUnknown, const QString &AWhatNow);

    std::unique_ptr<TDepositDataModule> FDepositDataModule;
    int FRole = 0;
    int FSessionID = 0;
    QString FFirmID;
    QString FClientID;
    TDepositPaging FPaging; // FRecordNumber, FPageCount, FFrameNum, the range and the paging buttons
    int FIsNeedControlDeposit = 0;
    // A session switch went without an answer: its flag is not known until the next refresh.
    bool FSessionControlUnknown = false;
    std::vector<TFirmDepositInfo> FFirmsDepositInfo;
    // The grid is being filled by the view itself.
    int FFilling = 0;

    QWidget *pnDepositFilter = nullptr;
    QFrame *gbCurFirm = nullptr;
    QPushButton *btnPreviousPage = nullptr;
    QLabel *rpPanCurFirm = nullptr;
    QPushButton *btnNextPage = nullptr;
    QFrame *gbNumFirm = nullptr;
    QLabel *rpPanNumFirm = nullptr;
    QFrame *gbNumberFirms = nullptr;
    QComboBox *cbFirmsCount = nullptr;
    QLabel *lblFilter = nullptr;
    QLineEdit *edFirmName = nullptr;
    QLineEdit *edClientName = nullptr;
    QPushButton *btnFirmsSetFilter = nullptr;
    QPushButton *btnFirmsClearFilter = nullptr;
    QWidget *pnDepositActions = nullptr;
    QPushButton *btnCurFirm = nullptr;
    QPushButton *btnAllFirm = nullptr;
    QTableWidget *sgFirms = nullptr;
    TGridHeader *sgFirmsHeader = nullptr;
};
