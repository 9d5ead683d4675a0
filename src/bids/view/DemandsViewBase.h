#pragma once

// What the two bids views (TDemandsFrame, the current period's, and TDemandsThirdPeriodFrame, the
// third period's) do alike: the top bar over the list (navigation, count, display currency,
// display filter, search and sort order) and its handlers, the page and count texts, the display
// filter sent to the data module, the delivery-condition text of the list, the panel's share of
// the width beside the list, the observed mark, the error and unlock rules, and the window
// messages that reload or clear the page. Each view keeps what is its own: its list's grid, its
// panel and modes, its buttons and action columns, and a typed pointer to its period's data
// module for the calls only that period has. What the list and the top bar ask of the data
// module, both periods' modules answer alike through their common base.

#include "bids/BidModes.h"
#include "core/ClientTypes.h"
#include "core/FrameInterface.h"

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
class QSplitter;
class QTableView;
class QVBoxLayout;
class TBidsDataModule;
class TButtonColumn;

class TDemandsViewBase : public QWidget
{
    Q_OBJECT

public:
    // Where WM_STOPWORK and WM_DEMANDSTATUS go; the window the view sits in unless set.
    void SetOwnerWindow(QObject *AOwner) { FOwnerWindow = AOwner; }

    // --- The data module's callbacks (public for the tests).
    void LockInterface(bool Lock);
    void OnDemandsError(const std::exception &E);

    // --- The top bar's handlers (public for the tests; the program reaches them through the
    // controls).
    void DemandFilterChange();
    void btnApplyFilterClick();
    void btnClearFilterClick();
    void cbbOrderClick();
    void LCBValutaFiltrChange();
    void btnNextLotClick();
    void btnPreviousLotClick();
    // Asks, then marks the focused bid observed or no longer observed.
    void cxBtnObservedClick();
    bool InfoPanelOpen() const;

    int Message() const { return FMessage; }
    TInfoPanelMode PrButton() const { return FPrButton; }

    // The top bar's controls (the tests read them).
    QLabel *pCurDemands = nullptr;
    QLabel *pCountDemands = nullptr;
    QPushButton *btnPreviousLot = nullptr;
    QPushButton *btnNextLot = nullptr;
    QComboBox *LCBValutaFiltr = nullptr;
    QComboBox *cbDemandFilter = nullptr;
    QLabel *cxLabel1 = nullptr;
    QComboBox *cbDemandFilterAnalog = nullptr;
    QLineEdit *meFilterNumLot = nullptr;
    QLineEdit *meFilterNameGood = nullptr;
    QLineEdit *meFilterSort = nullptr;
    QLineEdit *meFilterUslPost = nullptr;
    QLineEdit *meFilterLotValue = nullptr;
    QLineEdit *meFilterUnit = nullptr;
    QLineEdit *meFilterCurrency = nullptr;
    QLineEdit *meFilterPrice = nullptr;
    QComboBox *cbbOrder = nullptr;
    QPushButton *btnApplyFilter = nullptr;
    QPushButton *btnClearFilter = nullptr;
    QPushButton *cxBtnObserved = nullptr;
    QLabel *Label1 = nullptr;

protected:
    // How a view lays out its top bar: the current view's groups with their captions above their
    // controls, wrapping to a second line on a narrow screen; the third view's in one row with
    // their captions beside their controls.
    enum class TTopBarLayout { Stacked, Inline };
    // AName: the suffix of the top bar's object names ("Third" in the third view). AOtherFilter:
    // the display filter's item the other period's view opens with.
    TDemandsViewBase(const QString &AName, int &AOtherFilter, QWidget *parent);

    // Frees the data module (a view's own destructor has nothing to do for it).
    ~TDemandsViewBase() override;

    // The context of InitialisationFrame, and the session's type read from it once.
    void SetContext(const TViewContext &AContext);
    // The direction the shared header names (None without one). Not the trader's side
    // (TraderDirection), which is the other one in a session of sell bids.
    TDirection HeaderDirection() const;

    // The period's data module, which the view owns, as the list and the top bar use it: none
    // until the view's InitialisationFrame builds it and hands it over here.
    void SetDataModule(std::unique_ptr<TBidsDataModule> ADataModule);
    TBidsDataModule *BidsDataModule() const { return FDataModule.get(); }

    // --- What each view adds to the shared rules.
    // The grid of the list: its page is the rows it shows whole.
    virtual QTableView *ListGrid() const = 0;
    // The bid controls a write locks.
    virtual std::vector<QWidget *> LockedControls() const = 0;
    // After the unlock, before WM_DEMANDSTATUS.
    virtual void Unlocked() {}
    // Before the page is asked again on WM_REFRESHDATA.
    virtual void BeforeRefresh() {}
    // The panel's preferred width beside the list of AAvailable pixels; the list's width for its
    // status, lot and (with AName) name.
    virtual int PanelPreferredWidth(int AAvailable) const = 0;
    virtual int ListCompactWidth(bool AName) const = 0;

    bool event(QEvent *e) override;

    // A flat group box of the bars and the button column; a plain-text caption.
    static QFrame *GroupBox(QWidget *parent, const char *name);
    static QLabel *Caption(const QString &text, QWidget *parent);
    // The view's font, colours and layout, with the top bar on top; the layout for the rest.
    QVBoxLayout *BuildTopBar(TTopBarLayout ALayout);
    // The splitter of the list and the panel beside it.
    QSplitter *NewListSplitter(const char *AName);
    // The list's splitter with the panel's frame beside it, and the button column that wraps its
    // captions when the panel needs the room.
    void SetListAndPanel(QSplitter *ASplitter, QFrame *APanel, TButtonColumn *AColumn);
    // The data module's lock and unlock: a write's unlock that its error has already done is not
    // done (nor reported) again.
    void LockFromDataModule(bool ALock);
    // The list's page follows the rows its own grid shows whole, whatever the other view's grid
    // shows: after every change of its rows area (the first layout of a page shown late, a
    // resize, titles that wrap again) the page holding the first bid shown is asked again with
    // the new number of rows. Called once the data module exists.
    void WatchListRows();
    // The display filter's items of the trader's direction and the session, APreselect chosen.
    void FillDemandFilter(int APreselect);
    // "Все" and "Аналоги"; the plain display code goes to the data module (the analog part is
    // not sent after a refill).
    void FillAnalogFilter();
    int SelectedDisplayCode() const;
    void FilterOwnDemands(int AType);
    // The display currencies of the reference list (the fixed ones until it arrived), the
    // exchange's own chosen.
    void BindLookupSources();
    void ChooseCurrency(const QString &ACodeVal);
    // The display filter's item AItemIndex, sent as the trader's choice.
    void ChooseDemandFilter(int AItemIndex);
    // The count, the page's text and the paging buttons; the display currencies once the
    // reference list arrived.
    void RefreshListBar();
    // The list's delivery condition: the code of its basis and the bid's own text.
    QString DeliveryConditionText(int APosition) const;
    // An integer of the list's focused bid; 0 when none.
    int ListInt(const char *AField) const;
    // The observed button asks what the focused bid's mark allows.
    void UpdateObservedButton();
    // The panel's share of the width: on opening its preferred width or what its goods (AGoods
    // pixels) need; later it only grows for them.
    void FitPanelShare(bool AOpening, int AGoods);
    void HidePanel();
    QObject *Owner() const;

    TViewContext FContext;
    TSessionType FSessionType = TSessionType::BuyBids; // the session's, from the context
    int FMessage = 0;
    TInfoPanelMode FPrButton = TInfoPanelMode::None; // the panel's mode; kept while it is closed
    bool FNeedUpdateForFilter = false;
    bool FLocked = false;  // the bid controls are locked for a write
    bool FPanelNeedsRoom = false;
    bool FCurrencyFromReference = false; // the display currencies are the reference list's
    QFrame *gbDemandsFilter = nullptr;
    QLabel *lblDemandFilter = nullptr;
    QLabel *Image1 = nullptr;
    TButtonColumn *FButtonColumn = nullptr;

private:
    void ListRowsChanged();
    // The base's destructor frees the data module: the view's own part is gone by then, its grids
    // and panels (child widgets) are not, so the workers stop while the grids they feed are there.
    // From the moment the delete begins the view hands the module out no more and the module calls
    // none of the view's callbacks: nothing its teardown sets off reaches the module half gone, nor
    // the part of the view that has gone.
    void FreeDataModule();

    std::unique_ptr<TBidsDataModule> FDataModule; // from InitialisationFrame on
    QString FName;
    int FRowsInSight = 0; // rows the list's grid showed whole at its last change
    // The bid kept in sight over a change of the list's rows: its place in the whole list, and the
    // page and page size asked for it.
    struct TRowsAnchor
    {
        int index = 0;
        int page = 0;
        int rows = 0;
    } FRowsAnchor;
    int &FOtherFilter;
    QPointer<QObject> FOwnerWindow;
    QSplitter *FListSplitter = nullptr;
    QFrame *FPanelFrame = nullptr;
};
