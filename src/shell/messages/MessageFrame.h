#pragma once

// The messages view, page "Сообщения" of the main window: the messages received since the
// client started, the traders to write to (filtered by firm), a text of at most 400 characters
// sent to one trader, to all or to the broker, replies by double click and the broker's
// templates. Every call is made synchronously in the main thread on the view's data module.
// WM_REFRESHDATA reloads it; after each reload it posts WM_NEWMESSAGES with the number of
// messages received to its owner window, and WM_STOPWORK after a SOAP Fault.

#include "core/FrameInterface.h"
#include "shell/SyncViewFrame.h"
#include "shell/messages/MessageLogic.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TGridHeader;
class TMessageDataModule;

class TMessageFrame : public TSyncViewFrame, public IMessageFrame
{
    Q_OBJECT

public:
    explicit TMessageFrame(QWidget *parent = nullptr);
    ~TMessageFrame() override;

    QWidget *Widget() override { return this; }
    // Takes the header, the settings and the product's identifier of the context.
    void InitialisationFrame(const TViewContext &AContext) override;


    void SetTraders(const std::vector<QStringList> &ATraders, bool ARefreshLists);
    void SetMessages(const std::vector<QStringList> &AMessages);
    void GetAllTradersMsg(bool ARefreshLists);
    void GetTemplates();
    void GetMessages();

    // --- Handlers (public for the tests; the program reaches them through the controls).
    void btnSendClick();
    void btnRefreshClick() { GetAllTradersMsg(true); }
    void cbFirmsChange() { ShowTraders(); }
    void sgMessagesDblClick(int ARow);
    void miCopyTextClick();
    void SortMessages(int ACol);
    void SortTraders(int ACol);
    void TemplateChosen(const QString &AText);

    // --- State.
    int Role() const { return FRole; }
    int CurTrader() const { return FCurTrader; }
    std::uint32_t LastMessageID() const { return FMessages.LastMessageID(); }
    const QStringList &Traders() const { return FTraders; }
    const QStringList &Firms() const { return FFirms; }
    const TMessageLog &Messages() const { return FMessages; }
    TMessageDataModule *DataModule() const { return FMessageDataModule.get(); }
    QMenu *Templates() const { return pmTemplates; }
    // The reply id kept with a row of the messages grid.
    int ReplyIdOfRow(int ARow) const;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildInterface();
    void ApplyRoleLayout();
    // The messages grid's column widths for its viewport's width, and its rows' heights.
    void FitMessageColumns();
    void FillFirms(const std::vector<QStringList> &ARows);
    void ShowTraders();
    void AppendMessages();
    void TradersSelectionChanged();
    void UpdateMessageSize();

    std::unique_ptr<TMessageDataModule> FMessageDataModule;
    TAppSettings *FAppSettings = nullptr; // kept for the data module only
    int FRole = 0;
    int FCurTrader = 0;
    int FOrderColMsg = -1;
    int FOrderColTr = -1;
    int FOrderDivisionMsg = 1;
    int FOrderDivisionTr = 1;
    QString FSoftwareID;
    QStringList FFirms;
    QStringList FTraders;
    TMessageLog FMessages;
    // The text of the last send whose answer never came; sending it again asks first.
    QString FUnansweredText;
    // The firm box and the traders grid are being filled by the view itself.
    int FFilling = 0;

    QTableWidget *sgMessages = nullptr;
    TGridHeader *sgMessagesHeader = nullptr;
    QWidget *pnlTraders = nullptr;
    QLabel *lblTradersTitle = nullptr;
    QLabel *lblFirm = nullptr;
    QComboBox *cbFirms = nullptr;
    QPushButton *btnRefresh = nullptr;
    QTableWidget *sgTraders = nullptr;
    QPlainTextEdit *mMessage = nullptr;
    QPushButton *btnSend = nullptr;
    QCheckBox *chbSendAll = nullptr;
    QLabel *pnMessageSize = nullptr;
    QMenu *pmTemplates = nullptr;
    QMenu *pmMessages = nullptr;
    QAction *miCopyText = nullptr;
};
