/*
 * Shows the sessions of a list answer in a grid and lets the trader pick one. SessionRowLayout
 * describes the answer's 16 fields once. The constructor defines the table cdsSetSessions from
 * that layout and fills it through replaceRows, then starts a timer that asks
 * FCallBackSessionFunction for a fresh list and swaps it in while keeping the current session.
 * ChooseSession copies the current row into the identifiers and FSessionData, and accepts only
 * when SessionStageVerdict allows. ShowSessionsForm runs the dialog and hands back the
 * identifiers, and TWrappedHeaderView sizes and paints the captions on two lines.
 */
#include "shell/SessionsForm.h"

#include "core/AppSettings.h"
#include "core/ListResponse.h"
#include "core/ZemoServerClasses.h"
#include "soap/SoapErrors.h"
#include "table/MemTableModel.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Colours of the buttons' texts, as 0xBBGGRR values of the original palette.
QColor ColorFromBGR(unsigned value)
{
    // Red sits in the value's low byte: 4539717 is 0x454545, giving (69, 69, 69).
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

const QColor OkTextColor = ColorFromBGR(4539717);       // dark grey
// 7592185 is 0x73D8F9, which gives the same colour as OkBackground.
const QColor CancelHoverColor = ColorFromBGR(7592185);  // the panels' yellow

void SetTextColor(QPushButton *button, const QColor &textColor, const QColor &background)
{
    // The whole style sheet is replaced on each call, so eventFilter's hover changes pass the
    // background again. A disabled button shows grey text whatever colour is given.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background-color: %2; font-weight: bold;"
                                         " border: none; padding: 6px 18px; }"
                                         "QPushButton:disabled { color: #B0B0B0; }")
                              .arg(textColor.name(), background.name()));
}

const QColor OkBackground(0xF9, 0xD8, 0x73);
const QColor CancelBackground(0x90, 0x90, 0x90);

// The column captions are long for their columns' contents: each is shown whole on up to two
// lines, broken between words, instead of being clipped on a line of its own.
class TWrappedHeaderView final : public QHeaderView
{
public:
    explicit TWrappedHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setDefaultAlignment(Qt::AlignCenter);
        // Selecting a row would otherwise show every caption in bold.
        setHighlightSections(false);
    }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        // The style's own size gives the one-line height that the second line is added to.
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        const QString text = caption(logicalIndex);
        if (text.isEmpty())
            return size;
        // Measured in the font the caption is painted in (never bold: sections are not highlighted).
        const QFontMetrics metrics(font());
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        // The width of the best two-line split, not the one-line width the style measured, plus
        // the margin on both sides.
        size.setWidth(twoLineWidth(metrics, text) + 2 * margin + kSlack);
        // Every section as high as two lines: the header's height is the same whatever the texts.
        size.setHeight(size.height() + metrics.lineSpacing() + kSlack);
        return size;
    }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeaderV2 option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logicalIndex);
        option.rect = rect;
        // The text is taken out before the style draws the section, so the style paints only the
        // section itself and the caption is drawn once, wrapped, below.
        const QString text = option.text;
        option.text.clear();
        style()->drawControl(QStyle::CE_Header, &option, painter, this);

        painter->save();
        painter->setClipRect(rect);
        painter->setFont(font());
        // Uses the button-text colour of the active or disabled palette, following the header's
        // enabled state.
        painter->setPen(option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
        // Falls back to the whole section when the style gives no valid label rectangle.
        painter->drawText(label.isValid() ? label : rect, int(Qt::AlignCenter | Qt::TextWordWrap), text);
        painter->restore();
    }

private:
    // Pixels beyond the measured text: rounding never pushes a word onto a third line, and the two
    // lines keep a little air above and below.
    static constexpr int kSlack = 4;

    QString caption(int logicalIndex) const
    {
        // Without a model there is no caption, and sectionSizeFromContents keeps the style's size.
        return model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
    }

    // The narrowest width at which `text` takes at most two lines. A greedy word wrap at this
    // width never needs a third line: its first line holds at least the words of the best split's
    // first line.
    static int twoLineWidth(const QFontMetrics &metrics, const QString &text)
    {
        // Starts from the one-line width, so a caption without spaces keeps it.
        int best = metrics.horizontalAdvance(text);
        for (qsizetype at = text.indexOf(u' '); at >= 0; at = text.indexOf(u' ', at + 1)) {
            // Each space is tried as the break, and the width it needs is that of the wider half.
            // At 10 px a character, "abc de fghi" needs 70 at the first space and 60 at the
            // second, so 60 is returned.
            const int width = std::max(metrics.horizontalAdvance(text.left(at)),
                                       metrics.horizontalAdvance(text.mid(at + 1)));
            best = std::min(best, width);
        }
        return best;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Parsing and stage rules

const TRowLayout<TSessionRow> &SessionRowLayout()
{
    using R = TSessionRow;
    // A function-local static, built on first use and shared by parsing, the table's fields, the
    // grid's columns and record reads. Its order is the answer's field order, so every row needs
    // at least 16 fields because ISGroupAnalogues, the last, is read strictly.
    static const TRowLayout<TSessionRow> layout{
        {"IdSession", TFieldType::Integer, 0, &R::IdSession, TListRead::Integer},
        {"IDSection", TFieldType::Integer, 0, &R::IDSection, TListRead::Integer},
        {"DateReg", TFieldType::String, 20, &R::DateReg, TListRead::Text},
        {"CountTraders", TFieldType::Integer, 0, &R::CountTraders, TListRead::Integer},
        {"Stop", TFieldType::Integer, 0, &R::Stop, TListRead::Integer},
        {"IdTypeMarket", TFieldType::Integer, 0, &R::IdTypeMarket, TListRead::Integer},
        {"IdSessionType", TFieldType::Integer, 0, &R::IdSessionType, TListRead::Integer},
        {"Complete", TFieldType::Integer, 0, &R::Complete, TListRead::Integer},
        {"NameSession", TFieldType::String, 200, &R::NameSession, TListRead::Text},
        {"IdSessionStage", TFieldType::Integer, 0, &R::IdSessionStage, TListRead::Integer},
        {"BagsGroupBy", TFieldType::String, 20, &R::BagsGroupBy, TListRead::Text},
        {"TimeBegin", TFieldType::DateTime, 0, &R::TimeBegin, TListRead::DateTimeOrZero},
        {"DateEndStage", TFieldType::DateTime, 0, &R::DateEndStage, TListRead::DateTimeOrZero},
        {"NameSessionStage", TFieldType::String, 100, &R::NameSessionStage, TListRead::Text},
        {"TypeSession", TFieldType::Integer, 0, &R::TypeSession, TListRead::Integer},
        {"ISGroupAnalogues", TFieldType::Integer, 0, &R::ISGroupAnalogues, TListRead::Integer},
    };
    return layout;
}

TSessionRow ParseSessionRow(const TListReader &row)
{
    return SessionRowLayout().Parse(row);
}

// The first row that is short or has a non-integer in a strict field throws, and no rows are
// returned.
std::vector<TSessionRow> ParseSessionsList(const QString &sessions)
{
    return SessionRowLayout().ParseList(sessions);
}

TSessionStageVerdict SessionStageVerdict(int stage)
{
    // Stages 14 and 30 refuse the session as not active and 20 as completed; every other stage,
    // unknown ones included, is accepted.
    switch (stage) {
    case 14:
    case 30:
        return TSessionStageVerdict::NotActive;
    case 20:
        return TSessionStageVerdict::Completed;
    default:
        return TSessionStageVerdict::Accept;
    }
}

QString SessionStageMessage(TSessionStageVerdict verdict)
{
    switch (verdict) {
    case TSessionStageVerdict::NotActive:
        return QStringLiteral("Сессия сформирована, но не активна. Попробуйте подключиться позже.");
    case TSessionStageVerdict::Completed:
        return QStringLiteral("Сессия завершина.");
    case TSessionStageVerdict::Accept:
        break;
    }
    // Accept has no message and gives an empty text.
    return {};
}

// ---------------------------------------------------------------------------------------------
// TSessionsForm

TSessionsForm::TSessionsForm(const QString &Sessions, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SessionsForm"));
    setWindowTitle(QStringLiteral("Сессии"));
    // The fields come from the layout, so the grid's columns and RecordAt match the table by
    // position.
    SessionRowLayout().DefineFields(cdsSetSessions);
    cdsSetSessions.CreateDataSet();
    cdsSetSessions.AddIndex(QStringLiteral("IdxIdSession"), QStringLiteral("IdSession"));
    cdsSetSessions.SetIndexName(QStringLiteral("IdxIdSession"));
    // Built before the first fill: replaceRows enables or disables btnOk, which must exist by
    // then.
    buildInterface();

    // A first list that does not parse throws out of the constructor, before the timer exists.
    FillSessions(Sessions);

    TimerSessions = new QTimer(this);
    TimerSessions->setObjectName(QStringLiteral("TimerSessions"));
    TimerSessions->setInterval(RefreshIntervalMs);
    GuardedConnect(TimerSessions, &QTimer::timeout, this, [this] { TimerSessionsTimer(); });
    // Started only after the first fill; without FCallBackSessionFunction its ticks do nothing.
    TimerSessions->start();
}

TSessionsForm::~TSessionsForm() = default;

void TSessionsForm::buildInterface()
{
    resize(820, 420);
    auto *layout = new QVBoxLayout(this);

    lblTitle = new QLabel(QStringLiteral("Выберите сессию"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    lblTitle->setFont(titleFont);
    layout->addWidget(lblTitle);

    grdSessions = new QTableView(this);
    grdSessions->setObjectName(QStringLiteral("grdSessions"));
    auto *model = new TMemTableModel(&cdsSetSessions, grdSessions);
    const TRowLayout<TSessionRow> &rowLayout = SessionRowLayout();
    model->SetColumns({
        rowLayout.Column(&TSessionRow::IdSession, QStringLiteral("Идентификатор сессии")),
        rowLayout.Column(&TSessionRow::DateReg, QStringLiteral("Дата проведения сессии")),
        rowLayout.Column(&TSessionRow::NameSession, QStringLiteral("Наименование торговой сессии")),
        rowLayout.Column(&TSessionRow::TimeBegin, QStringLiteral("Время начала торговой сессии"),
                      [](const TMemTable &table, int position, int field) {
                          // Only the time part of TimeBegin is shown, through TimeToStr of the
                          // stored real.
                          return TimeToStr(table.FloatAt(position, field));
                      }),
        rowLayout.Column(&TSessionRow::NameSessionStage, QStringLiteral("Стадия торговой сессии")),
    });
    grdSessions->setHorizontalHeader(new TWrappedHeaderView(grdSessions));
    grdSessions->setModel(model);
    grdSessions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSessions->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdSessions->setSelectionMode(QAbstractItemView::SingleSelection);
    grdSessions->setSortingEnabled(false);
    grdSessions->setWordWrap(false);
    grdSessions->verticalHeader()->setVisible(false);
    // The short columns as wide as their caption (on two lines) or their widest value; the
    // session's name takes the rest of the width.
    QHeaderView *header = grdSessions->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Section 2 is the third column set above, NameSession.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(grdSessions, 1);
    // The grid's current row is the table's current record, and back.
    new TTableCursorLink(grdSessions, model);

    // A double click on a row chooses it as OK does; an invalid index does nothing.
    GuardedConnect(grdSessions, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            ChooseSession();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("Выбрать"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // As the default button, OK is what Enter triggers in the dialog.
    btnOk->setDefault(true);
    SetTextColor(btnOk, OkTextColor, OkBackground);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    SetTextColor(btnCancel, Qt::white, CancelBackground);
    // The filter lets eventFilter swap the buttons' text colours on hover.
    btnOk->installEventFilter(this);
    btnCancel->installEventFilter(this);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    GuardedConnect(btnOk, &QPushButton::clicked, this, [this] { ChooseSession(); });
    GuardedConnect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

bool TSessionsForm::eventFilter(QObject *watched, QEvent *event)
{
    // On Enter the OK text turns white and the Cancel text yellow, and Leave restores them; no
    // event is consumed here.
    const bool enter = event->type() == QEvent::Enter;
    const bool leave = event->type() == QEvent::Leave;
    if (enter || leave) {
        if (watched == btnOk)
            SetTextColor(btnOk, enter ? QColor(Qt::white) : OkTextColor, OkBackground);
        else if (watched == btnCancel)
            SetTextColor(btnCancel, enter ? CancelHoverColor : QColor(Qt::white), CancelBackground);
    }
    return QDialog::eventFilter(watched, event);
}

void TSessionsForm::replaceRows(const std::vector<TSessionRow> &rows)
{
    // The OK button follows the list whatever happens while it is replaced.
    const std::shared_ptr<void> updateButton(nullptr, [this](void *) { updateOkButton(); });
    TControlsDisabled quiet(cdsSetSessions);
    cdsSetSessions.EmptyDataSet();
    for (const TSessionRow &r : rows)
        SessionRowLayout().Append(cdsSetSessions, r);
    // Whatever the cursor pointed at before, it now starts on the first record.
    cdsSetSessions.First();
}

void TSessionsForm::FillSessions(const QString &sessions)
{
    replaceRows(ParseSessionsList(sessions));
}

void TSessionsForm::updateOkButton()
{
    // An empty list disables choosing.
    btnOk->setEnabled(!cdsSetSessions.IsEmpty());
}

int TSessionsForm::CurrentIdSession() const
{
    // RecNo counts from 1 and 0 means no current record, so the position is recNo - 1; with no
    // record the result is 0.
    const int recNo = cdsSetSessions.RecNo();
    return recNo > 0 ? cdsSetSessions.IntegerAt(recNo - 1, SessionRowLayout().Index(&TSessionRow::IdSession)) : 0;
}

void TSessionsForm::TimerSessionsTimer()
{
    // One error box of the refresh at a time: while it is open the refresh waits.
    if (FRefreshErrorOpen || !FCallBackSessionFunction)
        return;
    Guarded(
        [this] {
            QString response;
            QString list;
            const int code = FCallBackSessionFunction(response, list);
            // A non-zero code from the callback becomes a server error carrying its response text.
            if (code != 0)
                throw EServerError(code, response);
            // A list that does not parse leaves the shown one as it was.
            const std::vector<TSessionRow> rows = ParseSessionsList(list);
            // Remembered before the rows change, since replaceRows moves the cursor to the first
            // record.
            const bool hadCurrent = cdsSetSessions.RecNo() > 0;
            const int remembered = CurrentIdSession();

            TControlsDisabled quiet(cdsSetSessions);
            replaceRows(rows);
            // The remembered session is looked up again only when there was a current record.
            if (hadCurrent)
                cdsSetSessions.Locate(SessionRowLayout().Name(&TSessionRow::IdSession), QVariant(remembered));
        },
        [this](std::exception_ptr error) {
            // The flag stays raised while ShowException runs, so ticks that arrive meanwhile
            // return at once.
            FRefreshErrorOpen = true;
            ShowException(error, this);
            FRefreshErrorOpen = false;
        });
}

void TSessionsForm::takeCurrentIdentifiers()
{
    const int recNo = cdsSetSessions.RecNo();
    // With no current record, the identifiers keep their earlier values.
    if (recNo <= 0)
        return;
    const TSessionRow row = SessionRowLayout().RecordAt(cdsSetSessions, recNo - 1);
    FIdSession = row.IdSession;
    FIdSection = row.IDSection;
    FIsGroupAnalogues = row.ISGroupAnalogues;
}

void TSessionsForm::ChooseSession()
{
    const int recNo = cdsSetSessions.RecNo();
    if (recNo <= 0)
        return;
    // The identifiers, and FSessionData below, are set before the stage is checked, so a refused
    // session still leaves them pointing at it.
    takeCurrentIdentifiers();

    const TSessionRow row = SessionRowLayout().RecordAt(cdsSetSessions, recNo - 1);
    const int stage = row.IdSessionStage;
    if (FSessionData) {
        FSessionData->s_ID_Stage_Session = stage;
        FSessionData->s_ID_Type_Market = row.IdTypeMarket;
        FSessionData->s_Stop = row.Stop;
        FSessionData->s_ID_Session_Type = row.IdSessionType;
        FSessionData->s_Complete = row.Complete;
        FSessionData->s_NameSession = row.NameSession;
    }
    // The session's day: the date part of DateReg (a text that is not a date is an error).
    const TDateTime dateReg = std::trunc(StrToDateTime(row.DateReg));
    if (FSessionData)
        FSessionData->s_Date_Reg = dateReg;

    const TSessionStageVerdict verdict = SessionStageVerdict(stage);
    // A refused stage shows its message and leaves the dialog open for another choice.
    if (verdict != TSessionStageVerdict::Accept) {
        ShowMessage(windowTitle(), SessionStageMessage(verdict), TMsgDlgType::Information, mbOK, mbOK, this);
        return;
    }
    accept();
}

bool TSessionsForm::ShowSessionsForm(const QString &Sessions, TAppSettings *AppSettings, TSessionData *SessionData,
                                     TCallBackSessionFunction CallBackSessionFunction, int &IdSession, int &IDSection,
                                     int &ISGroupAnalogues)
{
    // Without a parent: while the main window is not shown yet, the choice has its own taskbar
    // button.
    TSessionsForm form(Sessions, nullptr);
    form.SetSessionData(SessionData);
    form.SetAppSettings(AppSettings);
    form.SetCallBackSessionFunction(std::move(CallBackSessionFunction));
    const bool chosen = form.exec() == QDialog::Accepted;
    // A cancelled dialog still hands back the current row's identifiers, and only the return value
    // tells the caller whether a session was chosen.
    if (!chosen)
        form.takeCurrentIdentifiers();
    IdSession = form.FIdSession;
    IDSection = form.FIdSection;
    ISGroupAnalogues = form.FIsGroupAnalogues;
    return chosen;
}
