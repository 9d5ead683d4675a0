/*
 * Shows the message log in a grid, a trader picker with a firm filter for roles whose layout has
 * one, and a text box with a send button. InitialisationFrame creates the data module, loads the
 * templates for broker roles, lays the view out for the role, then loads the traders and the
 * messages. A refresh event loads the traders only when none are held, and then appends the
 * messages that follow the last id held. FFilling is raised while the view fills its own combo box
 * and trader grid, so that their change handlers ignore those changes. When a send gets no answer,
 * its text is kept so that sending it again asks first.
 */
#include "shell/messages/MessageFrame.h"

#include "core/ListResponse.h"
#include "core/OutcomeUnknown.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerIntf.h"
#include "shell/messages/MessageDataModule.h"

#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/PlainLabel.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// Item 0 of the firm box; ShowTraders treats index 0 (or no item) as showing every trader.
const QString kAllFirms = QStringLiteral("ВСЕ");
const QString kCaption = QStringLiteral("Сообщения");
// Each message row keeps its reply id in column 0's item under this role; ReplyIdOfRow reads it
// back.
constexpr int kReplyIdRole = Qt::UserRole;

// Column widths of the messages grid: the names at most 170 pixels, the time at least 60 and as
// wide as the widest time shown (a server that writes the date with the time gets it on one
// line); the message takes the rest, at least kLeastMessageWidth or two fifths of the grid,
// which the names give way to down to their longest words.
constexpr int kNameWidth = 170;
constexpr int kLeastTimeWidth = 60;
constexpr int kLeastMessageWidth = 240;
// ApplyRoleLayout sets it again each time the panel is shown.
constexpr int kTradersPanelWidth = 400;

// A cell's hint shows the whole text as plain text, whatever it looks like.
QString PlainToolTip(const QString &AText)
{
    // Escaping makes markup in a message display as literal text; pre-wrap keeps its spaces and
    // line breaks.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + AText.toHtmlEscaped() + QStringLiteral("</p>");
}

QTableWidgetItem *Cell(const QString &AText, Qt::Alignment AAlign = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(AText);
    item->setTextAlignment(AAlign);
    return item;
}

// Picture 0 of the traders' image list: the mark of every trader row.
QIcon TraderPicture()
{
    // 16x16, the icon size set on sgTraders.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0x7D, 0x3C));
    p.drawEllipse(QRectF(5, 1, 6, 6));
    p.drawRoundedRect(QRectF(2.5, 8, 11, 7), 3, 3);
    return QIcon(pm);
}

// Keys that put a character into the text; Backspace, Delete and the shortcuts do not.
bool KeyInserts(const QKeyEvent &AKey)
{
    const QString text = AKey.text();
    // Ctrl and Meta combinations count as shortcuts even when they carry text, so they stay
    // allowed at the limit.
    if (text.isEmpty() || AKey.modifiers().testFlag(Qt::ControlModifier) || AKey.modifiers().testFlag(Qt::MetaModifier))
        return false;
    const QChar c = text.front();
    // Return, newline and Tab add characters, so they are blocked at the limit too; Backspace and
    // Delete give non-printable text and pass.
    return c.isPrint() || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t');
}

} // namespace

TMessageFrame::TMessageFrame(QWidget *parent) : TSyncViewFrame(parent)
{
    setObjectName(QStringLiteral("MessageFrame"));
    buildInterface();
}

TMessageFrame::~TMessageFrame() = default;

void TMessageFrame::buildInterface()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    sgMessages = new QTableWidget(this);
    sgMessages->setObjectName(QStringLiteral("sgMessages"));
    sgMessagesHeader = SetUpStringGrid(sgMessages, {QStringLiteral("От кого"), QStringLiteral("Кому"),
                                                    QStringLiteral("Время"), QStringLiteral("Сообщение")});
    sgMessagesHeader->SetWrappedSections({0, 1, 3});
    sgMessages->setMouseTracking(true);
    sgMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport's own resize: its width is the one the columns share.
    sgMessages->viewport()->installEventFilter(this);
    top->addWidget(sgMessages, 1);

    pnlTraders = new QWidget(this);
    pnlTraders->setObjectName(QStringLiteral("pnlTraders"));
    pnlTraders->setFixedWidth(kTradersPanelWidth);
    auto *traders = new QVBoxLayout(pnlTraders);
    traders->setContentsMargins(0, 0, 0, 0);
    traders->setSpacing(4);
    lblTradersTitle = MakeLabel(pnlTraders, "lblTradersTitle", QStringLiteral("Выбор Трейдера"));
    QFont bold = lblTradersTitle->font();
    bold.setBold(true);
    lblTradersTitle->setFont(bold);
    lblTradersTitle->setAlignment(Qt::AlignCenter);
    traders->addWidget(lblTradersTitle);
    auto *firmLine = new QHBoxLayout;
    lblFirm = MakeLabel(pnlTraders, "lblFirm", QStringLiteral("Фирма:"));
    cbFirms = new QComboBox(pnlTraders);
    cbFirms->setObjectName(QStringLiteral("cbFirms"));
    cbFirms->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbFirms->setMinimumContentsLength(12);
    btnRefresh = MakePanelButton(pnlTraders, "btnRefresh", QStringLiteral("Обновить"));
    firmLine->addWidget(lblFirm);
    firmLine->addWidget(cbFirms, 1);
    firmLine->addWidget(btnRefresh);
    traders->addLayout(firmLine);
    sgTraders = new QTableWidget(pnlTraders);
    sgTraders->setObjectName(QStringLiteral("sgTraders"));
    SetUpStringGrid(sgTraders, {QString(), QStringLiteral("ID"), QStringLiteral("ФИО Трейдера")});
    sgTraders->setIconSize(QSize(16, 16));
    traders->addWidget(sgTraders, 1);
    top->addWidget(pnlTraders);
    root->addLayout(top, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    mMessage = new QPlainTextEdit(this);
    mMessage->setObjectName(QStringLiteral("mMessage"));
    mMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mMessage->setFixedHeight(76);
    // eventFilter swallows the key presses that would push the text past MaxMessageLength.
    mMessage->installEventFilter(this);
    bottom->addWidget(mMessage, 1);
    auto *sendColumn = new QVBoxLayout;
    sendColumn->setSpacing(4);
    btnSend = MakePanelButton(this, "btnSend", QStringLiteral("Отправить"));
    chbSendAll = new QCheckBox(QStringLiteral("Отправить всем"), this);
    chbSendAll->setObjectName(QStringLiteral("chbSendAll"));
    pnMessageSize = MakeLabel(this, "pnMessageSize", QStringLiteral("0/400"));
    pnMessageSize->setAlignment(Qt::AlignCenter);
    pnMessageSize->setFrameShape(QFrame::StyledPanel);
    sendColumn->addWidget(btnSend);
    sendColumn->addWidget(chbSendAll);
    sendColumn->addWidget(pnMessageSize);
    sendColumn->addStretch(1);
    bottom->addLayout(sendColumn);
    root->addLayout(bottom);

    pmTemplates = new QMenu(this);
    pmTemplates->setObjectName(QStringLiteral("pmTemplates"));
    pmMessages = new QMenu(this);
    pmMessages->setObjectName(QStringLiteral("pmMessages"));
    miCopyText = pmMessages->addAction(QStringLiteral("Скопировать текст сообщения"));
    miCopyText->setObjectName(QStringLiteral("miCopyText"));

    GuardedConnect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
    GuardedConnect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    // FillFirms clears and refills this box, which changes its index; the FFilling check keeps
    // cbFirmsChange from running during that refill.
    GuardedConnect(cbFirms, &QComboBox::currentIndexChanged, this, [this] {
        if (FFilling == 0)
            cbFirmsChange();
    });
    GuardedConnect(sgTraders, &QTableWidget::itemSelectionChanged, this, [this] { TradersSelectionChanged(); });
    GuardedConnect(sgMessages, &QTableWidget::cellDoubleClicked, this, [this](int row) { sgMessagesDblClick(row); });
    GuardedConnect(sgMessages->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { SortMessages(col); });
    GuardedConnect(sgTraders->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { SortTraders(col); });
    GuardedConnect(sgMessages, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The menu only copies the current row, so with no current row it is not offered.
        if (sgMessages->currentRow() >= 0)
            pmMessages->popup(sgMessages->viewport()->mapToGlobal(at));
    });
    GuardedConnect(miCopyText, &QAction::triggered, this, [this] { miCopyTextClick(); });
    GuardedConnect(mMessage, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The menu stays empty unless GetTemplates filled it, which is done for broker roles only.
        if (!pmTemplates->isEmpty())
            pmTemplates->popup(mMessage->mapToGlobal(at));
    });
    GuardedConnect(mMessage, &QPlainTextEdit::textChanged, this, [this] { UpdateMessageSize(); });
}

void TMessageFrame::InitialisationFrame(const TViewContext &AContext)
{
    TTraderHeader *ASoapHeader = AContext.SOAPHeader;
    TAppSettings *AAppSettings = AContext.AppSettings;
    const QString &ASoftwareID = AContext.SoftwareID;
    // A missing header gives role 0.
    FRole = ASoapHeader ? ASoapHeader->Role : 0;
    // -1 means no column is sorted yet, so the first header click sorts that column with direction
    // 1.
    FOrderColMsg = FOrderColTr = -1;
    FOrderDivisionMsg = FOrderDivisionTr = 1;
    FSoftwareID = ASoftwareID;
    FAppSettings = AAppSettings;
    // Faults go to StopWorkOnError; no refresh callback is given.
    FMessageDataModule = std::make_unique<TMessageDataModule>(ASoapHeader, AAppSettings,
                                                              TCallBackRefreshInterfaceProcedure(),
                                                              [this](const std::exception &E) { StopWorkOnError(E); });
    // Runs before the layout and the lists are set up; GetTemplates loads the menu at most once.
    if (IsBrokerRole(FRole))
        GetTemplates();
    ApplyRoleLayout();
    // true: the trader list is taken even if one is already held.
    GetAllTradersMsg(true);
    GetMessages();
}

void TMessageFrame::ApplyRoleLayout()
{
    // The role decides whether the trader panel and the send-all box appear, whether templates
    // open from the text box, and whether sending is enabled at all.
    const TMessageRoleLayout layout = MessageRoleLayout(FRole);
    if (layout.TradersList) {
        pnlTraders->setFixedWidth(kTradersPanelWidth);
        pnlTraders->show();
        chbSendAll->show();
        // Fixed widths for the icon (20) and ID (40) columns.
        sgTraders->horizontalHeader()->resizeSection(0, 20);
        sgTraders->horizontalHeader()->resizeSection(1, 40);
        mMessage->setContextMenuPolicy(Qt::CustomContextMenu);
    } else {
        pnlTraders->hide();
        chbSendAll->hide();
        mMessage->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
    mMessage->setEnabled(layout.CanSend);
    btnSend->setEnabled(layout.CanSend);

    // Showing or hiding the panel changes the grid's width, so the columns are fitted again.
    FitMessageColumns();
}

void TMessageFrame::FitMessageColumns()
{
    const QFontMetrics fm(sgMessages->font());
    // The time column takes the widest of 60, the header's own least width and every time text
    // measured on one line.
    int time = std::max(kLeastTimeWidth, sgMessagesHeader->MinimumSectionWidth(2));
    std::array<int, 2> leastName{sgMessagesHeader->MinimumSectionWidth(0), sgMessagesHeader->MinimumSectionWidth(1)};
    for (int row = 0; row < sgMessages->rowCount(); ++row) {
        for (int col : {0, 1})
            if (const QTableWidgetItem *item = sgMessages->item(row, col))
                leastName[std::size_t(col)] = std::max(leastName[std::size_t(col)], TWrapDelegate::LeastWidth(fm, item->text()));
        if (const QTableWidgetItem *item = sgMessages->item(row, 2))
            time = std::max(time, TWrapDelegate::OneLineWidth(fm, item->text()));
    }
    const int width = sgMessages->viewport()->width();
    // Viewport 900 with time 60: message = max(240, 840*2/5 = 336) = 336 and names = min(170,
    // (900-60-336)/2 = 252) = 170. Viewport 500: message = 240 and names = 100. Viewport 300:
    // names = 0, so each name column falls back to its least width.
    const int message = std::max(kLeastMessageWidth, (width - time) * 2 / 5);
    const int names = std::min(kNameWidth, (width - time - message) / 2);
    QHeaderView *h = sgMessages->horizontalHeader();
    // Neither name column goes below the width its longest word needs.
    h->resizeSection(0, std::max(names, leastName[0]));
    h->resizeSection(1, std::max(names, leastName[1]));
    h->resizeSection(2, time);
    sgMessagesHeader->FitHeight();
    // Each row as high as its texts at the new widths; the chosen message stays in sight.
    sgMessages->resizeRowsToContents();
    if (sgMessages->currentIndex().isValid())
        sgMessages->scrollTo(sgMessages->currentIndex());
}

void TMessageFrame::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Resizes that come before InitialisationFrame are skipped, because the layout depends on
    // FRole, which is set there.
    if (FMessageDataModule)
        ApplyRoleLayout();
}

void TMessageFrame::GetAllTradersMsg(bool ARefreshLists)
{
    const QString answer = FMessageDataModule->GetAllTraders();
    // The answer is split into rows, and SetTraders decides whether they replace the list held.
    SetTraders(SplitListResponse(answer), ARefreshLists);
}

void TMessageFrame::SetTraders(const std::vector<QStringList> &ATraders, bool ARefreshLists)
{
    // The refresh path passes false and keeps a list it already holds; the list is only taken when
    // none is held yet.
    if (!ARefreshLists && !FTraders.isEmpty())
        return;
    QStringList traders;
    FillTraders(traders, ATraders); // a malformed list changes nothing
    FillFirms(ATraders);
    // FTraders is flat, TradersStride entries per trader: name at +0, id at +1 and firm at +2, as
    // ShowTraders reads them.
    FTraders = traders;
    ShowTraders();
}

void TMessageFrame::FillFirms(const std::vector<QStringList> &ARows)
{
    ++FFilling;
    FFirms = FirmsOf(ARows);
    cbFirms->clear();
    cbFirms->addItem(kAllFirms);
    cbFirms->addItems(FFirms);
    // Back on "ВСЕ", so the firm filter starts from all traders after every refill.
    cbFirms->setCurrentIndex(0);
    --FFilling;
}

void TMessageFrame::ShowTraders()
{
    ++FFilling;
    // Static, so the picture is drawn once and shared by every row.
    static const QIcon picture = TraderPicture();
    const bool all = cbFirms->currentIndex() <= 0;
    const QString firm = cbFirms->currentText();
    // The selection is cleared while FFilling is raised, so TradersSelectionChanged ignores it and
    // FCurTrader keeps the last trader chosen.
    sgTraders->clearSelection();
    const TStringGridFill fill(sgTraders);
    sgTraders->setRowCount(0);
    // The bound skips a trailing group shorter than TradersStride.
    for (qsizetype i = 0; i + TradersStride <= FTraders.size(); i += TradersStride) {
        // A firm is matched by comparing its text with the firm field.
        if (!all && FTraders[i + 2] != firm)
            continue;
        const int row = sgTraders->rowCount();
        sgTraders->insertRow(row);
        auto *mark = new QTableWidgetItem;
        mark->setIcon(picture);
        sgTraders->setItem(row, 0, mark);
        sgTraders->setItem(row, 1, Cell(FTraders[i + 1]));
        QTableWidgetItem *name = Cell(FTraders[i]);
        name->setToolTip(PlainToolTip(FTraders[i]));
        sgTraders->setItem(row, 2, name);
    }
    --FFilling;
}

void TMessageFrame::TradersSelectionChanged()
{
    if (FFilling != 0)
        return;
    // Only the ID column counts, and the first such cell ends the search; an empty ID leaves
    // FCurTrader as it was.
    const QList<QTableWidgetItem *> selected = sgTraders->selectedItems();
    for (QTableWidgetItem *item : selected) {
        if (item->column() != 1)
            continue;
        if (!item->text().isEmpty())
            FCurTrader = StrToInt(item->text());
        return;
    }
}

void TMessageFrame::GetTemplates()
{
    // A menu that already has items means the templates were loaded, so the server is not asked
    // again.
    if (!pmTemplates->isEmpty())
        return;
    const std::vector<QStringList> rows = SplitListResponse(FMessageDataModule->GetMessageTempl(FSoftwareID));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The template text is the first field; value(0) gives an empty text for an empty row.
        const QString text = rows[i].value(0);
        // A menu caption would take "&" for a shortcut mark.
        QAction *item = pmTemplates->addAction(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setObjectName(QStringLiteral("miTemplate") + QString::number(i));
        // The data keeps the text without the doubled "&".
        item->setData(text);
        // The text is captured by value, so each action holds its own copy.
        GuardedConnect(item, &QAction::triggered, this, [this, text] { TemplateChosen(text); });
    }
}

void TMessageFrame::TemplateChosen(const QString &AText)
{
    mMessage->setPlainText(AText);
    // A chosen template is ticked to go to everyone.
    chbSendAll->setChecked(true);
}

void TMessageFrame::GetMessages()
{
    const std::vector<QStringList> rows =
        SplitListResponse(FMessageDataModule->ReceiveMessage(int(FMessages.LastMessageID())));
    SetMessages(rows);
    // The owner is posted the number of rows received, even when it is 0.
    PostMessage(Owner(), WM_NEWMESSAGES, std::intptr_t(rows.size()));
}

void TMessageFrame::SetMessages(const std::vector<QStringList> &AMessages)
{
    // An empty batch leaves both the log and the grid untouched.
    if (AMessages.empty())
        return;
    if (!FMessages.ParseMessages(AMessages, FTraders, FRole)) {
        // A participant the list does not know yet: the traders are taken anew, and the batch,
        // which left nothing behind, is resolved once more.
        GetAllTradersMsg(true);
        // If the batch still does not resolve, it is dropped.
        if (!FMessages.ParseMessages(AMessages, FTraders, FRole))
            return;
    }
    AppendMessages();
}

void TMessageFrame::AppendMessages()
{
    const QStringList &entries = FMessages.Entries();
    // Rows already in the grid are kept; only log entries from that count onward are added.
    const int shown = sgMessages->rowCount();
    {
        const TStringGridFill fill(sgMessages);
        for (int k = shown; k < FMessages.Count(); ++k) {
            // Each message takes TMessageLog::Stride entries: +1 to +4 are the from, to, time and
            // text shown, and +5 is the reply id.
            const qsizetype at = qsizetype(k) * TMessageLog::Stride;
            sgMessages->insertRow(k);
            const std::array<QString, 4> texts{entries[at + 1], entries[at + 2], entries[at + 3], entries[at + 4]};
            for (int col = 0; col < 4; ++col) {
                QTableWidgetItem *cell = Cell(texts[std::size_t(col)], col == 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
                cell->setToolTip(PlainToolTip(texts[std::size_t(col)]));
                sgMessages->setItem(k, col, cell);
            }
            // A reply id that is not a number becomes 0, and a double-click on that row does
            // nothing.
            sgMessages->item(k, 0)->setData(kReplyIdRole, StrToIntDef(entries[at + 5], 0));
        }
    }
    // New texts can widen the time column or the names' least widths, so the columns are refitted
    // after adding.
    FitMessageColumns();
    if (sgMessages->rowCount() > 0) {
        // The newest message is selected and scrolled into view.
        sgMessages->selectRow(sgMessages->rowCount() - 1);
        sgMessages->scrollToBottom();
    }
}

int TMessageFrame::ReplyIdOfRow(int ARow) const
{
    const QTableWidgetItem *item = sgMessages->item(ARow, 0);
    return item ? item->data(kReplyIdRole).toInt() : 0;
}

void TMessageFrame::sgMessagesDblClick(int ARow)
{
    // The reply id is turned into a participant name from FTraders, and the trader row is found by
    // that name.
    const int reply = ReplyIdOfRow(ARow);
    if (reply == 0)
        return;
    const QString name = GetParticipantName(FTraders, QString::number(reply));
    // The firm filter is set back to kAllFirms before the trader rows are searched.
    cbFirms->setCurrentIndex(0);
    for (int row = 0; row < sgTraders->rowCount(); ++row) {
        // The first row whose name matches is selected; with no match the selection stays as it
        // was.
        if (sgTraders->item(row, 2) && sgTraders->item(row, 2)->text() == name) {
            sgTraders->selectRow(row);
            sgTraders->scrollToItem(sgTraders->item(row, 2));
            return;
        }
    }
}

void TMessageFrame::miCopyTextClick()
{
    const int row = sgMessages->currentRow();
    // With no current row or no text cell, nothing is copied.
    if (row < 0 || !sgMessages->item(row, 3))
        return;
    QGuiApplication::clipboard()->setText(sgMessages->item(row, 3)->text());
}

namespace {

// Takes the rows out of a grid, sorts them with the ordinal exchange sort on one column and puts
// them back; items carry their data (the reply id) along.
void SortGrid(QTableWidget *AGrid, int ACol, int ADirection)
{
    using Row = std::vector<QTableWidgetItem *>;
    // takeItem takes each item out without deleting it, so the item goes back into the grid with
    // its data.
    std::vector<Row> rows;
    for (int r = 0; r < AGrid->rowCount(); ++r) {
        Row row;
        for (int c = 0; c < AGrid->columnCount(); ++c)
            row.push_back(AGrid->takeItem(r, c));
        rows.push_back(std::move(row));
    }
    // The sort key is the column's text; a missing item sorts as empty text.
    OrdinalSortRows(rows, ADirection, [ACol](const Row &row) {
        return row[std::size_t(ACol)] ? row[std::size_t(ACol)]->text() : QString();
    });
    const TStringGridFill fill(AGrid);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < AGrid->columnCount(); ++c)
            AGrid->setItem(r, c, rows[std::size_t(r)][std::size_t(c)]);
}

void NextOrder(int ACol, int &AOrderCol, int &ADivision)
{
    // A click on the same column flips the direction (1, -1, 1, ...); a click on a new column
    // starts it at 1.
    if (ACol == AOrderCol) {
        ADivision = -ADivision;
    } else {
        AOrderCol = ACol;
        ADivision = 1;
    }
}

} // namespace

void TMessageFrame::SortMessages(int ACol)
{
    NextOrder(ACol, FOrderColMsg, FOrderDivisionMsg);
    SortGrid(sgMessages, ACol, FOrderDivisionMsg);
    // Row heights belong to row positions, not to items, so they are recomputed after the reorder.
    sgMessages->resizeRowsToContents();
}

void TMessageFrame::SortTraders(int ACol)
{
    NextOrder(ACol, FOrderColTr, FOrderDivisionTr);
    // Taking items out and putting them back changes the selection; raising FFilling keeps
    // FCurTrader from being read off a half-sorted grid.
    ++FFilling;
    SortGrid(sgTraders, ACol, FOrderDivisionTr);
    --FFilling;
}

void TMessageFrame::UpdateMessageSize()
{
    // Counts the characters of the plain text: "Hello" gives "5/400".
    pnMessageSize->setText(QString::number(mMessage->toPlainText().size()) + QStringLiteral("/400"));
}

void TMessageFrame::btnSendClick()
{
    const TMessageRoleLayout layout = MessageRoleLayout(FRole);
    // Also returns before InitialisationFrame, when no module has been created yet.
    if (!layout.CanSend || !FMessageDataModule)
        return;
    const QString text = PreparedMessageText(mMessage->toPlainText());
    // A text that is only whitespace is refused.
    if (text.trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("Ошибка"), QStringLiteral("Введите текст сообщения."), TMsgDlgType::Error, mbOK, mbOK, this);
        return;
    }
    const int recipient = MessageRecipient(layout.SendAll, chbSendAll->isChecked(), FCurTrader);
    // MessageRecipient gives 0 when neither a trader nor send-all is set, from the role's send-all
    // rule, the check box and FCurTrader.
    if (recipient == 0) {
        ShowMessage(QStringLiteral("Ошибка"),
                    QStringLiteral("Выберите в списке трейдера, которому адресовано сообщение, или отметьте «Отправить всем»."),
                    TMsgDlgType::Error, mbOK, mbOK, this);
        return;
    }
    // The same text again after a send whose answer never came: the exchange may have it.
    if (!FUnansweredText.isEmpty() && text == FUnansweredText
        && ShowMessage(kCaption,
                       QStringLiteral("Ответ биржи на это сообщение не был получен, и биржа могла его принять. "
                                      "Проверьте список сообщений.\nОтправить сообщение ещё раз?"),
                       TMsgDlgType::Confirmation, mbYes | mbNo, mbNo, this) != mrYes)
        return;
    // Receives the new message's id; the view does not use it afterwards.
    int id = 0;
    bool sent = false;
    // A non-null pointer marks a send whose answer never came, so its outcome is not known.
    const std::exception_ptr unknown =
        TryOwnWrite([&] { sent = FMessageDataModule->SendMessage(recipient, text, id); });
    // A message the server did not take stays in the field.
    if (!sent && !unknown)
        return;
    if (unknown) {
        // The text stays (it may not have arrived), and sending it once more asks first.
        FUnansweredText = text;
    } else {
        // Only after a confirmed send are the remembered text, the field and the check box
        // cleared.
        FUnansweredText.clear();
        mMessage->clear();
        chbSendAll->setChecked(false);
    }
    // After an unknown outcome the log is reloaded before the trader is told, so that he can look
    // for the message there.
    ReloadAfterWrite(unknown, [this] { GetMessages(); }, kCaption,
                     QStringLiteral("Биржа могла принять сообщение. Список сообщений обновлён: проверьте, есть ли "
                                    "в нём это сообщение, прежде чем отправлять его снова."),
                     this);
}

bool TMessageFrame::eventFilter(QObject *watched, QEvent *e)
{
    // The width shared by the columns is the viewport's, so every resize of it refits them.
    if (watched == sgMessages->viewport() && e->type() == QEvent::Resize)
        FitMessageColumns();
    // At or above MaxMessageLength only keys that insert text are swallowed, so deleting, moving
    // and shortcuts still work.
    if (watched == mMessage && e->type() == QEvent::KeyPress
        && mMessage->toPlainText().size() >= MaxMessageLength && KeyInserts(*static_cast<QKeyEvent *>(e)))
        return true;
    return QWidget::eventFilter(watched, e);
}

bool TMessageFrame::event(QEvent *e)
{
    // On a refresh, the traders are taken only if none are held (false), and then the new messages
    // are appended.
    if (HandleRefresh(e, [this](std::intptr_t) {
            // Refreshes that arrive before InitialisationFrame created the module are ignored.
            if (!FMessageDataModule)
                return;
            GetAllTradersMsg(false);
            GetMessages();
        }))
        return true;
    return QWidget::event(e);
}
