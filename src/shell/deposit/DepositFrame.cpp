#include "shell/deposit/DepositFrame.h"

#include "shell/ViewStyle.h"
#include "shell/ZemoServerIntf.h"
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
#include <cmath>

namespace {

const QString kCaption = QStringLiteral("Задаток");
constexpr int kActionsWidth = 180;

QString PlainToolTip(const QString &AText)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + AText.toHtmlEscaped() + QStringLiteral("</p>");
}

// A framed group of controls, on one line unless told otherwise.
QFrame *MakeGroup(QWidget *parent, const char *name, QBoxLayout *&layout,
                  QBoxLayout::Direction direction = QBoxLayout::LeftToRight)
{
    auto *group = new QFrame(parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setFrameShape(QFrame::StyledPanel);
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
    sgFirms->setStyleSheet(QStringLiteral(
        "QTableWidget { background: #D4D4D4; gridline-color: #D4D4D4; color: #363636; font-weight: bold; }"
        "QTableWidget::item:selected { background: #F9D873; color: #363636; }"));
    sgFirms->setRowCount(1);
    // The viewport's own resize: its width is the one the columns share.
    sgFirms->viewport()->installEventFilter(this);
    body->addWidget(sgFirms, 1);

    pnDepositActions = new QWidget(this);
    pnDepositActions->setObjectName(QStringLiteral("pnDepositActions"));
    pnDepositActions->setMinimumWidth(kActionsWidth);
    auto *actions = new QVBoxLayout(pnDepositActions);
    actions->setContentsMargins(0, 0, 0, 0);
    QBoxLayout *buttons = nullptr;
    auto *gbDepositButtons = MakeGroup(pnDepositActions, "gbDepositButtons", buttons, QBoxLayout::TopToBottom);
    buttons->setContentsMargins(6, 6, 6, 6);
    btnCurFirm = MakePanelButton(gbDepositButtons, "btnCurFirm", QStringLiteral("Включить контроль"));
    btnAllFirm = MakePanelButton(gbDepositButtons, "btnAllFirm", QStringLiteral("Включить контроль всем"));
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
        if (m_filling == 0)
            UpdateControlButtons(SelectedIndex());
    });
}

void TDepositFrame::InitialisationFrame(const TViewContext &AContext)
{
    TTraderHeader *ASoapHeader = AContext.SOAPHeader;
    TAppSettings *AAppSettings = AContext.AppSettings;
    FRole = ASoapHeader ? ASoapHeader->Role : 0;
    FSessionID = ASoapHeader ? ASoapHeader->Session_ID : 0;
    FDepositDataModule = std::make_unique<TDepositDataModule>(ASoapHeader, AAppSettings,
                                                              TCallBackRefreshInterfaceProcedure(),
                                                              [this](const std::exception &E) { StopWorkOnError(E); });
    pnDepositActions->setVisible(CanControlDeposit(FRole));
}

int TDepositFrame::SelectedIndex() const
{
    const QModelIndexList rows = sgFirms->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TDepositFrame::GetFirmsDeposit(int AIsNeedControlDeposit)
{
    FIsNeedControlDeposit = AIsNeedControlDeposit;
    LoadPage();
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::LoadPage()
{
    if (!FDepositDataModule)
        return;
    const QString answer = FDepositDataModule->GetFirmsDeposit(FSessionID, edFirmName->text(), edClientName->text(),
                                                               FPaging.FrameNum, FPaging.PageCount);
    const int selected = SelectedIndex();
    if (selected >= 0 && std::size_t(selected) < FFirmsDepositInfo.size()) {
        FFirmID = FFirmsDepositInfo[std::size_t(selected)].FirmID;
        FClientID = FFirmsDepositInfo[std::size_t(selected)].ClientID;
    }
    QString total;
    std::vector<TFirmDepositInfo> rows = ParseFirmsDeposit(answer, total); // a malformed list changes nothing
    FFirmsDepositInfo = std::move(rows);

    ++m_filling;
    sgFirms->clearSelection();
    sgFirms->setRowCount(std::max<int>(int(FFirmsDepositInfo.size()), 1));
    if (FFirmsDepositInfo.empty()) {
        // One empty row that cannot be selected.
        for (int col = 0; col < sgFirms->columnCount(); ++col) {
            auto *cell = new QTableWidgetItem;
            cell->setFlags(Qt::NoItemFlags);
            sgFirms->setItem(0, col, cell);
        }
    }
    int select = -1;
    for (std::size_t i = 0; i < FFirmsDepositInfo.size(); ++i) {
        const TFirmDepositInfo &r = FFirmsDepositInfo[i];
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
            cell->setTextAlignment(col == 1 || col == 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            if (col == 1 || col == 2)
                cell->setToolTip(PlainToolTip(texts[col]));
            sgFirms->setItem(int(i), col, cell);
        }
        if (select < 0 && r.FirmID == FFirmID && r.ClientID == FClientID)
            select = int(i);
    }
    rpPanNumFirm->setText(total);
    if (select >= 0)
        sgFirms->selectRow(select);
    --m_filling;
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::UpdateControlButtons(int AIndex)
{
    if (pnDepositActions->isHidden())
        return;
    const TDepositButtons now{btnCurFirm->isEnabled(), btnCurFirm->text(), btnAllFirm->isEnabled(), btnAllFirm->text()};
    const TDepositButtons b = DepositButtons(FIsNeedControlDeposit, FFirmsDepositInfo, AIndex, now);
    btnCurFirm->setEnabled(b.CurEnabled);
    btnCurFirm->setText(b.CurCaption);
    btnAllFirm->setEnabled(b.AllEnabled);
    btnAllFirm->setText(b.AllCaption);
}

bool TDepositFrame::AskControl(const QString &ACaption)
{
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
            const TFirmDepositInfo info = FFirmsDepositInfo[std::size_t(index)];
            {
                TWriteScope writing(*this);
                FDepositDataModule->SetFirmDepositControlState(FSessionID, StrToInt(info.FirmID),
                                                               StrToInt(info.ClientID), NewFirmState(info.State));
            }
            LoadPage();
        }
    }
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::btnAllFirmClick()
{
    if (!CanControlDeposit(FRole) || !FDepositDataModule)
        return;
    if (AskControl(btnAllFirm->text())) {
        const int state = NewSessionControl(FIsNeedControlDeposit);
        bool switched = false;
        {
            TWriteScope writing(*this);
            switched = FDepositDataModule->SetSessionDepositControlState(FSessionID, state);
        }
        if (switched)
            FIsNeedControlDeposit = state;
        LoadPage();
    }
    UpdateControlButtons(SelectedIndex());
}

void TDepositFrame::ShowPaging()
{
    rpPanCurFirm->setText(FPaging.Range);
    btnPreviousPage->setVisible(FPaging.PreviousVisible);
    btnNextPage->setVisible(FPaging.NextVisible);
}

void TDepositFrame::btnNextPageClick()
{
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
    FPaging.SetPageSize(StrToInt(cbFirmsCount->currentText()));
    ShowPaging();
    GetFirmsDeposit(FIsNeedControlDeposit);
}

void TDepositFrame::RestartPaging()
{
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
    edFirmName->clear();
    edClientName->clear();
    RestartPaging();
    LoadPage();
}

void TDepositFrame::sgFirmsResize()
{
    // The number column is 40 pixels, the others shares of the grid; the last takes the rest. A
    // column is never narrower than its title needs.
    // Room for the vertical scroll bar, which may not show yet.
    const int scrollBar = sgFirms->verticalScrollBar()->isVisible() ? 0 : sgFirms->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int width = sgFirms->viewport()->width() - scrollBar;
    const int widths[] = {40,
                          Percent(width, 0.25),
                          Percent(width, 0.25),
                          Percent(width, 0.10),
                          Percent(width, 0.10),
                          Percent(width, 0.12),
                          Percent(width, 0.06)};
    int sizes[7];
    int sum = 0;
    for (int col = 0; col < 7; ++col)
        sum += sizes[col] = std::max(widths[col], sgFirmsHeader->MinimumSectionWidth(col));
    // What the titles took beyond their shares comes out of the two name columns, which wrap.
    const int lack = sum + sgFirmsHeader->MinimumSectionWidth(7) + 8 - width;
    if (lack > 0)
        for (int col : {1, 2})
            sizes[col] = std::max(sizes[col] - (lack + 1) / 2, sgFirmsHeader->MinimumSectionWidth(col));
    QHeaderView *h = sgFirms->horizontalHeader();
    for (int col = 0; col < 7; ++col)
        h->resizeSection(col, sizes[col]);
    sgFirmsHeader->FitHeight();

    // The search line follows the participant and client columns.
    const int label = lblFilter->sizeHint().width();
    edFirmName->setFixedWidth(std::max(h->sectionSize(1) - label + 30, 60));
    edClientName->setFixedWidth(std::max(h->sectionSize(2), 60));
}

bool TDepositFrame::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == sgFirms->viewport() && e->type() == QEvent::Resize)
        sgFirmsResize();
    return QWidget::eventFilter(watched, e);
}

void TDepositFrame::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    sgFirmsResize();
}

bool TDepositFrame::event(QEvent *e)
{
    if (HandleRefresh(e, [this](std::intptr_t flag) { GetFirmsDeposit(int(flag)); }))
        return true;
    return QWidget::event(e);
}
