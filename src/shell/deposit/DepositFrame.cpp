/*
 * Builds and runs the deposit view: a filter bar with paging and page size, a grid of clients'
 * deposits, and, for roles that may use it, a panel with two control switches. LoadPage fetches
 * one page synchronously through TDepositDataModule, parses it into FFirmsDepositInfo, refills the
 * grid, reselects the client that was selected before, and refits the columns. The switches ask
 * for confirmation, write through the module, then reload the page. A refresh event carries the
 * session's control flag and reloads the page with it. FFilling keeps the grid's own selection
 * signal from updating the buttons while the grid is being rebuilt.
 */
#include "shell/deposit/DepositFrame.h"

#include "core/OutcomeUnknown.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerIntf.h"
#include "shell/deposit/DepositDataModule.h"

#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/PlainLabel.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QString kCaption = QStringLiteral("Задаток");
constexpr int kActionsWidth = 180;

QString PlainToolTip(const QString &AText)
{
    // The text is escaped and wrapped as rich text, so markup characters in a name show literally
    // and long names wrap.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + AText.toHtmlEscaped() + QStringLiteral("</p>");
}

// A framed group of controls, on one line unless told otherwise.
QFrame *MakeGroup(QWidget *parent, const char *name, QBoxLayout *&layout,
                  QBoxLayout::Direction direction = QBoxLayout::LeftToRight)
{
    auto *group = new QFrame(parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setFrameShape(QFrame::StyledPanel);
    // The layout goes back to the caller through the reference, so the caller can add widgets to
    // the group.
    layout = new QBoxLayout(direction, group);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(6);
    return group;
}

// A panel showing a number, sunken.
QLabel *MakeValuePanel(QWidget *parent, const char *name, const QString &text)
{
    QLabel *panel = MakeLabel(parent, name, text);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    // The minimum width fits the text "00000-00000" plus 8 pixels, so a range of two five-digit
    // numbers fits without the panel growing.
    panel->setMinimumWidth(QFontMetrics(panel->font()).horizontalAdvance(QStringLiteral("00000-00000")) + 8);
    return panel;
}

// The paging buttons keep their place while hidden, so the range does not jump.
void KeepPlaceWhenHidden(QWidget *w)
{
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

int Percent(int AWidth, double AShare)
{
    // The result is rounded to the nearest pixel: 999 × 0.06 = 59.94 gives 60.
    return int(std::lround(AWidth * AShare));
}

} // namespace

TDepositFrame::TDepositFrame(QWidget *parent) : TSyncViewFrame(parent)
{
    setObjectName(QStringLiteral("DepositFrame"));
    buildInterface();
}

TDepositFrame::~TDepositFrame() = default;

void TDepositFrame::buildInterface()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(4);

    pnDepositFilter = new QWidget(this);
    pnDepositFilter->setObjectName(QStringLiteral("pnDepositFilter"));
    auto *filter = new QVBoxLayout(pnDepositFilter);
    filter->setContentsMargins(0, 0, 0, 0);
    filter->setSpacing(4);

    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    QBoxLayout *g = nullptr;
    gbCurFirm = MakeGroup(pnDepositFilter, "gbCurFirm", g);
    g->addWidget(MakeLabel(gbCurFirm, "lblCurFirm", QStringLiteral("Клиенты")));
    btnPreviousPage = MakePanelButton(gbCurFirm, "btnPreviousPage", QStringLiteral("<<"));
    KeepPlaceWhenHidden(btnPreviousPage);
    // The view starts on the first page, which matches the "1-30" range and the first page size of
    // 30.
    btnPreviousPage->hide();
    rpPanCurFirm = MakeValuePanel(gbCurFirm, "rpPanCurFirm", QStringLiteral("1-30"));
    btnNextPage = MakePanelButton(gbCurFirm, "btnNextPage", QStringLiteral(">>"));
    KeepPlaceWhenHidden(btnNextPage);
    g->addWidget(btnPreviousPage);
    g->addWidget(rpPanCurFirm);
    g->addWidget(btnNextPage);
    first->addWidget(gbCurFirm);

    gbNumFirm = MakeGroup(pnDepositFilter, "gbNumFirm", g);
    g->addWidget(MakeLabel(gbNumFirm, "lblNumFirm", QStringLiteral("Всего клиентов")));
    rpPanNumFirm = MakeValuePanel(gbNumFirm, "rpPanNumFirm", QStringLiteral("0"));
    g->addWidget(rpPanNumFirm);
    first->addWidget(gbNumFirm);

    gbNumberFirms = MakeGroup(pnDepositFilter, "gbNumberFirms", g);
    g->addWidget(MakeLabel(gbNumberFirms, "lblNumberFirms", QStringLiteral("Выводить по")));
    cbFirmsCount = new QComboBox(gbNumberFirms);
    cbFirmsCount->setObjectName(QStringLiteral("cbFirmsCount"));
    cbFirmsCount->addItems({QStringLiteral("30"), QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("60")});
    cbFirmsCount->setCurrentIndex(0);
    g->addWidget(cbFirmsCount);
    first->addWidget(gbNumberFirms);
    first->addStretch(1);
    filter->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(0);
    lblFilter = MakeLabel(pnDepositFilter, "lblFilter", QStringLiteral("Поиск"));
    edFirmName = new QLineEdit(pnDepositFilter);
    edFirmName->setObjectName(QStringLiteral("edFirmName"));
    edClientName = new QLineEdit(pnDepositFilter);
    edClientName->setObjectName(QStringLiteral("edClientName"));
    btnFirmsSetFilter = MakePanelButton(pnDepositFilter, "btnFirmsSetFilter", QStringLiteral("Применить"));
    btnFirmsClearFilter = MakePanelButton(pnDepositFilter, "btnFirmsClearFilter", QStringLiteral("Очистить"));
    second->addWidget(lblFilter);
    second->addSpacing(5);
    second->addWidget(edFirmName);
    second->addWidget(edClientName);
    second->addSpacing(4);
    second->addWidget(btnFirmsSetFilter);
    second->addSpacing(4);
    second->addWidget(btnFirmsClearFilter);
    second->addStretch(1);
    filter->addLayout(second);
    root->addWidget(pnDepositFilter);

    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    sgFirms = new QTableWidget(this);
    sgFirms->setObjectName(QStringLiteral("sgFirms"));
    sgFirmsHeader = SetUpStringGrid(sgFirms, {QStringLiteral("№ п\\п"), QStringLiteral("Участник"), QStringLiteral("Клиент"),
                                              QStringLiteral("Свободный задаток"), QStringLiteral("Текущий свободный задаток"),
                                              QStringLiteral("Текущий заблокированный задаток"), QStringLiteral("Валюта"),
                                              QStringLiteral("Контроль задатка")});
    sgFirmsHeader->SetWrappedSections({3, 4, 5, 7});
    // The last column takes the rest (sized with the others), down to what its title needs.
    sgFirmsHeader->setStretchLastSection(false);
    sgFirmsHeader->setMinimumSectionSize(20);
    sgFirms->setStyleSheet(QStringLiteral(
        "QTableWidget { background: #D4D4D4; gridline-color: #D4D4D4; color: #363636; font-weight: bold; }"
        "QTableWidget::item:selected { background: #F9D873; color: #363636; }"));
    // One row from the start, just as LoadPage always keeps at least one row.
    sgFirms->setRowCount(1);
    // The viewport's own resize: its width is the one the columns share.
    sgFirms->viewport()->installEventFilter(this);
    body->addWidget(sgFirms, 1);

    pnDepositActions = new QWidget(this);
    pnDepositActions->setObjectName(QStringLiteral("pnDepositActions"));
    pnDepositActions->setFixedWidth(kActionsWidth);
    auto *actions = new QVBoxLayout(pnDepositActions);
    actions->setContentsMargins(0, 0, 0, 0);
    QBoxLayout *buttons = nullptr;
    auto *gbDepositButtons = MakeGroup(pnDepositActions, "gbDepositButtons", buttons, QBoxLayout::TopToBottom);
    buttons->setContentsMargins(6, 6, 6, 6);
    // The captions wrap within the panel's 180 pixels, which the grid beside it needs.
    btnCurFirm = MakePanelButton(gbDepositButtons, "btnCurFirm", QStringLiteral("Включить контроль"), true);
    btnAllFirm = MakePanelButton(gbDepositButtons, "btnAllFirm", QStringLiteral("Включить контроль всем"), true);
    // Both switches stay off until UpdateControlButtons enables them once a list has loaded.
    btnCurFirm->setEnabled(false);
    btnAllFirm->setEnabled(false);
    buttons->addWidget(btnCurFirm);
    buttons->addWidget(btnAllFirm);
    actions->addWidget(gbDepositButtons);
    actions->addStretch(1);
    body->addWidget(pnDepositActions);
    root->addLayout(body, 1);

    GuardedConnect(btnPreviousPage, &QPushButton::clicked, this, [this] { btnPreviousPageClick(); });
    GuardedConnect(btnNextPage, &QPushButton::clicked, this, [this] { btnNextPageClick(); });
    GuardedConnect(cbFirmsCount, &QComboBox::currentIndexChanged, this, [this] { cbFirmsCountChange(); });
    GuardedConnect(btnFirmsSetFilter, &QPushButton::clicked, this, [this] { btnFirmsSetFilterClick(); });
    GuardedConnect(btnFirmsClearFilter, &QPushButton::clicked, this, [this] { btnFirmsClearFilterClick(); });
    GuardedConnect(btnCurFirm, &QPushButton::clicked, this, [this] { btnCurFirmClick(); });
    GuardedConnect(btnAllFirm, &QPushButton::clicked, this, [this] { btnAllFirmClick(); });
    GuardedConnect(sgFirms, &QTableWidget::itemSelectionChanged, this, [this] {
        // While LoadPage is refilling the grid, FFilling is above zero and this is skipped;
        // LoadPage updates the buttons itself once the fill is done.
        if (FFilling == 0)
            UpdateControlButtons(SelectedIndex());
    });
}

void TDepositFrame::InitialisationFrame(const TViewContext &AContext)
{
    TTraderHeader *ASoapHeader = AContext.SOAPHeader;
    TAppSettings *AAppSettings = AContext.AppSettings;
    // Without a header, both the role and the session become 0.
    FRole = ASoapHeader ? ASoapHeader->Role : 0;
    FSessionID = ASoapHeader ? ASoapHeader->Session_ID : 0;
    // No refresh callback is given, and module errors go to StopWorkOnError.
    FDepositDataModule = std::make_unique<TDepositDataModule>(ASoapHeader, AAppSettings,
                                                              TCallBackRefreshInterfaceProcedure(),
                                                              [this](const std::exception &E) { StopWorkOnError(E); });
    // For roles without deposit control the panel stays hidden, and UpdateControlButtons then does
    // nothing.
    pnDepositActions->setVisible(CanControlDeposit(FRole));
}

int TDepositFrame::SelectedIndex() const
{
    const QModelIndexList rows = sgFirms->selectionModel()->selectedRows();
    // The first selected row, or -1 when nothing is selected.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TDepositFrame::GetFirmsDeposit(int AIsNeedControlDeposit)
{
    // Stored because ControlCellText and DepositButtons read this flag.
    FIsNeedControlDeposit = AIsNeedControlDeposit;
    LoadPage();
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::LoadPage()
{
    // Before InitialisationFrame there is no module, so nothing is loaded.
    if (!FDepositDataModule)
        return;
    const QString answer = FDepositDataModule->GetFirmsDeposit(FSessionID, edFirmName->text(), edClientName->text(),
                                                               FPaging.FrameNum, FPaging.PageCount);
    // The ids of the selected client are saved before the list is replaced, so the same client can
    // be selected again after the reload. With nothing selected, the ids saved earlier stay.
    const int selected = SelectedIndex();
    if (selected >= 0 && std::size_t(selected) < FFirmsDepositInfo.size()) {
        FFirmID = FFirmsDepositInfo[std::size_t(selected)].FirmID;
        FClientID = FFirmsDepositInfo[std::size_t(selected)].ClientID;
    }
    QString total;
    std::vector<TFirmDepositInfo> rows = ParseFirmsDeposit(answer, total); // a malformed list changes nothing
    FFirmsDepositInfo = std::move(rows);

    // A counter rather than a flag, so nested fills stay guarded until the outermost fill ends.
    ++FFilling;
    int select = -1;
    {
        const TStringGridFill fill(sgFirms);
        sgFirms->clearSelection();
        // An empty answer still leaves one row, filled below with items that cannot be selected.
        sgFirms->setRowCount(std::max<int>(int(FFirmsDepositInfo.size()), 1));
        if (FFirmsDepositInfo.empty()) {
            // One empty row that cannot be selected.
            for (int col = 0; col < sgFirms->columnCount(); ++col) {
                auto *cell = new QTableWidgetItem;
                cell->setFlags(Qt::NoItemFlags);
                sgFirms->setItem(0, col, cell);
            }
        }
        for (std::size_t i = 0; i < FFirmsDepositInfo.size(); ++i) {
            const TFirmDepositInfo &r = FFirmsDepositInfo[i];
            // The numbering goes on from the page's first record: with RecordNumber 31, the rows
            // show 31, 32, and so on.
            const QString texts[] = {QString::number(FPaging.RecordNumber + int(i)),
                                     r.FirmName,
                                     r.ClientName,
                                     r.FullDeposit,
                                     r.FreeDeposit,
                                     r.LockDeposit,
                                     r.Currency,
                                     ControlCellText(FIsNeedControlDeposit, r.State)};
            for (int col = 0; col < 8; ++col) {
                auto *cell = new QTableWidgetItem(texts[col]);
                // The two name columns are left-aligned and carry tooltips; every other column is
                // centred.
                cell->setTextAlignment(col == 1 || col == 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
                if (col == 1 || col == 2)
                    cell->setToolTip(PlainToolTip(texts[col]));
                sgFirms->setItem(int(i), col, cell);
            }
            // The first row matching both saved ids is selected again after the fill.
            if (select < 0 && r.FirmID == FFirmID && r.ClientID == FClientID)
                select = int(i);
        }
    }
    // The total from the answer is also what FPaging.Next and FPaging.Previous read from this
    // panel.
    rpPanNumFirm->setText(total);
    if (select >= 0)
        sgFirms->selectRow(select);
    // The columns follow the names and amounts shown.
    sgFirmsResize();
    // The counter drops before the final update, so later selection changes update the buttons
    // again.
    --FFilling;
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::UpdateControlButtons(int AIndex)
{
    if (pnDepositActions->isHidden())
        return;
    const TDepositButtons now{btnCurFirm->isEnabled(), btnCurFirm->text(), btnAllFirm->isEnabled(), btnAllFirm->text()};
    TDepositButtons b = DepositButtons(FIsNeedControlDeposit, FFirmsDepositInfo, AIndex, now);
    // After a write with an unknown outcome, the switch for all stays off until a refresh clears
    // FSessionControlUnknown.
    if (FSessionControlUnknown)
        b.AllEnabled = false;
    btnCurFirm->setEnabled(b.CurEnabled);
    btnCurFirm->setText(b.CurCaption);
    btnAllFirm->setEnabled(b.AllEnabled);
    btnAllFirm->setText(b.AllCaption);
}

bool TDepositFrame::AskControl(const QString &ACaption)
{
    // The question is the button's caption followed by a question mark, with Yes as the default
    // answer.
    return ShowMessage(kCaption, ACaption + QLatin1Char('?'), TMsgDlgType::Information, mbYes | mbNo, mbYes, this) == mrYes;
}

void TDepositFrame::btnCurFirmClick()
{
    if (!CanControlDeposit(FRole) || !FDepositDataModule)
        return;
    if (AskControl(btnCurFirm->text())) {
        // The row selected when the answer was given; a selection without a row switches nothing.
        const int index = SelectedIndex();
        if (index >= 0 && std::size_t(index) < FFirmsDepositInfo.size()) {
            // The row is copied because the reload below replaces FFirmsDepositInfo.
            const TFirmDepositInfo info = FFirmsDepositInfo[std::size_t(index)];
            const int firm = StrToInt(info.FirmID);
            const int client = StrToInt(info.ClientID);
            // A non-null result means the write's outcome is not known; the page reloads in either
            // case.
            const std::exception_ptr unknown = TryOwnWrite([&] {
                FDepositDataModule->SetFirmDepositControlState(FSessionID, firm, client, NewFirmState(info.State));
            });
            LoadPageAfterWrite(unknown,
                               QStringLiteral("Биржа могла переключить контроль задатка клиента. Список клиентов "
                                              "обновлён: проверьте состояние контроля, прежде чем повторять операцию."));
        }
    }
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::btnAllFirmClick()
{
    if (!CanControlDeposit(FRole) || !FDepositDataModule)
        return;
    if (AskControl(btnAllFirm->text())) {
        // The new state is worked out from the session's current flag.
        const int state = NewSessionControl(FIsNeedControlDeposit);
        bool switched = false;
        const std::exception_ptr unknown =
            TryOwnWrite([&] { switched = FDepositDataModule->SetSessionDepositControlState(FSessionID, state); });
        // The flag changes only when the server confirmed the switch.
        if (switched)
            FIsNeedControlDeposit = state;
        // Whether the session's control is on now is known again with the next refresh, which
        // brings the period's flag; until then the switch for all stays off.
        if (unknown)
            FSessionControlUnknown = true;
        LoadPageAfterWrite(unknown,
                           QStringLiteral("Биржа могла переключить контроль задатка для всех клиентов. Список клиентов "
                                          "обновлён. Переключатель для всех станет доступен, когда биржа сообщит "
                                          "состояние контроля сессии."));
    }
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::LoadPageAfterWrite(const std::exception_ptr &AUnknown, const QString &AWhatNow)
{
    ReloadAfterWrite(AUnknown, [this] { LoadPage(); }, kCaption, AWhatNow, this);
}

void TDepositFrame::ShowPaging()
{
    rpPanCurFirm->setText(FPaging.Range);
    btnPreviousPage->setVisible(FPaging.PreviousVisible);
    btnNextPage->setVisible(FPaging.NextVisible);
}

void TDepositFrame::btnNextPageClick()
{
    // Next works from the total shown in rpPanNumFirm; when it returns false, the page and panel
    // stay as they are.
    if (!FPaging.Next(rpPanNumFirm->text()))
        return;
    ShowPaging();
    LoadPage();
}

void TDepositFrame::btnPreviousPageClick()
{
    if (!FPaging.Previous(rpPanNumFirm->text()))
        return;
    ShowPaging();
    LoadPage();
}

void TDepositFrame::cbFirmsCountChange()
{
    // The page size is taken from the combo's text, for example "40" gives 40. GetFirmsDeposit
    // then reloads and updates the buttons.
    FPaging.SetPageSize(StrToInt(cbFirmsCount->currentText()));
    ShowPaging();
    GetFirmsDeposit(FIsNeedControlDeposit);
}

void TDepositFrame::RestartPaging()
{
    // A new filter always starts from the first page.
    FPaging.Restart();
    ShowPaging();
}

void TDepositFrame::btnFirmsSetFilterClick()
{
    RestartPaging();
    LoadPage();
}

void TDepositFrame::btnFirmsClearFilterClick()
{
    // Clearing the filter empties both search fields, then reloads from the first page like
    // applying a filter.
    edFirmName->clear();
    edClientName->clear();
    RestartPaging();
    LoadPage();
}

void TDepositFrame::sgFirmsResize()
{
    // The number column is 40 pixels, the others shares of the grid; the last takes the rest. No
    // column is narrower than its title, the names than their longest words (they wrap between
    // words only) or the other values than their texts on one line.
    // Measured per font: the names' longest words, the other values on one line, the titles.
    const auto valuesOf = [&](const QFont &ACellFont) {
        const QFontMetrics fm(ACellFont);
        std::array<int, 8> values{};
        for (int row = 0; row < sgFirms->rowCount(); ++row)
            for (int col = 0; col < 8; ++col)
                if (const QTableWidgetItem *item = sgFirms->item(row, col); item && !item->text().isEmpty())
                    values[std::size_t(col)] = std::max(values[std::size_t(col)], col == 1 || col == 2
                                                                                      ? TWrapDelegate::LeastWidth(fm, item->text())
                                                                                      : TWrapDelegate::OneLineWidth(fm, item->text()));
        return values;
    };
    const auto leastOf = [&](const std::array<int, 8> &AValues, const QFont &ATitleFont) {
        std::array<int, 8> least{};
        for (int col = 0; col < 8; ++col)
            least[std::size_t(col)] = std::max(AValues[std::size_t(col)], sgFirmsHeader->MinimumSectionWidth(col, ATitleFont));
        return least;
    };
    const auto total = [](const std::array<int, 8> &ALeast) {
        // Column 0 counts at least 40 pixels, plus the same 8 pixels that the final layout keeps
        // back.
        int sum = std::max(40, ALeast[0]) + 8;
        for (int col = 1; col < 8; ++col)
            sum += ALeast[std::size_t(col)];
        return sum;
    };
    // Room for the vertical scroll bar when the rows will need it and it does not show yet.
    const bool scrollBarComing = !sgFirms->verticalScrollBar()->isVisible()
                                 && sgFirms->verticalHeader()->length() > sgFirms->viewport()->height();
    const int width = sgFirms->viewport()->width()
                      - (scrollBarComing ? sgFirms->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    // On a narrow grid the titles take a smaller font (down to three quarters), then, should the
    // values still not fit whole, the whole grid (down to 85 %), rather than break a word or cut
    // a value.
    QFont cellFont = font();
    cellFont.setBold(true);
    QFont titleFont = cellFont;
    std::array<int, 8> values{};
    const qreal base = cellFont.pointSizeF();
    // For a 10-point base, cell sizes go 10, 9.5, 9, 8.5. At 8.5 the loop stops, because 8 < 8.5 −
    // 0.01. For each cell size, titles try sizes down to three quarters, for example 10 down to
    // 7.5.
    for (qreal size = base;; size -= 0.5) {
        // A font without a point size (pointSizeF returns -1) is left as it is; the inner loop
        // then never runs, and the loop ends after one pass.
        if (base > 0)
            cellFont.setPointSizeF(size);
        values = valuesOf(cellFont);
        bool fits = false;
        titleFont = cellFont;
        for (qreal title = size; base > 0 && title >= size * 0.75 - 0.01; title -= 0.5) {
            titleFont.setPointSizeF(title);
            if (total(leastOf(values, titleFont)) <= width) {
                fits = true;
                break;
            }
        }
        // The loop stops once the grid fits, when the font has no point size, or when the next
        // step would go below 85 %.
        if (fits || base <= 0 || size - 0.5 < base * 0.85 - 0.01)
            break;
    }
    // Set only on a change: a new font lays the grid out again.
    if (sgFirms->font().pointSizeF() != cellFont.pointSizeF()) {
        QFont f = sgFirms->font();
        f.setPointSizeF(cellFont.pointSizeF());
        sgFirms->setFont(f);
    }
    if (sgFirmsHeader->font().pointSizeF() != titleFont.pointSizeF()) {
        QFont f = sgFirmsHeader->font();
        f.setPointSizeF(titleFont.pointSizeF());
        sgFirmsHeader->setFont(f);
    }
    const std::array<int, 8> least = leastOf(values, titleFont);
    // For a width of 1000, the shares are 40, 250, 250, 100, 100, 120 and 60, which total 920;
    // column 7 gets the rest, less 8.
    const int shares[] = {40,
                          Percent(width, 0.25),
                          Percent(width, 0.25),
                          Percent(width, 0.10),
                          Percent(width, 0.10),
                          Percent(width, 0.12),
                          Percent(width, 0.06)};
    std::array<int, 7> sizes{};
    int sum = 0;
    for (int col = 0; col < 7; ++col)
        sum += sizes[std::size_t(col)] = std::max(shares[col], least[std::size_t(col)]);
    // What the least widths took beyond the shares comes out of the two name columns first, then
    // out of the amounts and the currency, none below its least width.
    int lack = sum + least[7] + 8 - width;
    for (const int col : {1, 2, 3, 4, 5, 6}) {
        if (lack <= 0)
            break;
        const int give = std::min(lack, sizes[std::size_t(col)] - least[std::size_t(col)]);
        if (col == 1) {
            // The two names give way alike.
            const int half = std::min((lack + 1) / 2, give);
            sizes[1] -= half;
            lack -= half;
            continue;
        }
        sizes[std::size_t(col)] -= give;
        lack -= give;
    }
    QHeaderView *h = sgFirms->horizontalHeader();
    int used = 0;
    for (int col = 0; col < 7; ++col) {
        h->resizeSection(col, sizes[std::size_t(col)]);
        used += sizes[std::size_t(col)];
    }
    // Column 7 takes what is left, but never less than its least width. When the other columns
    // could not give enough, the total is wider than the viewport.
    h->resizeSection(7, std::max(least[7], width - used - 8));
    sgFirmsHeader->FitHeight();
    sgFirms->resizeRowsToContents();

    // The search line follows the participant and client columns.
    const int label = lblFilter->sizeHint().width();
    // The first search field lines up with the participant column, less the label plus 30 pixels,
    // and is never narrower than 60.
    edFirmName->setFixedWidth(std::max(h->sectionSize(1) - label + 30, 60));
    edClientName->setFixedWidth(std::max(h->sectionSize(2), 60));
}

bool TDepositFrame::eventFilter(QObject *watched, QEvent *e)
{
    // Only the viewport's resize triggers a refit, and every event still goes on to the base
    // filter.
    if (watched == sgFirms->viewport() && e->type() == QEvent::Resize)
        sgFirmsResize();
    return QWidget::eventFilter(watched, e);
}

void TDepositFrame::resizeEvent(QResizeEvent *e)
{
    // The base handler runs first, so the refit uses the new size.
    QWidget::resizeEvent(e);
    sgFirmsResize();
}

bool TDepositFrame::event(QEvent *e)
{
    // A handled refresh clears the unknown session state and reloads with the flag it carries;
    // other events go to the base handler.
    if (HandleRefresh(e, [this](std::intptr_t flag) {
            FSessionControlUnknown = false;
            GetFirmsDeposit(int(flag));
        }))
        return true;
    return QWidget::event(e);
}
