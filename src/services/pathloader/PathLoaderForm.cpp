/*
 * Runs the connection dialog, which fetches the service's menu and path lists on a background
 * thread and, when that fails, shows the error, recommendations and proxy fields for another try.
 * ShowPathLoaderConnection fills the dialog's fields, sets mode 0 and starts the delay timer. The
 * timer's tick starts the thread, which takes its inputs through SupplyInputs and reports through
 * ReceiveData, which accepts the dialog, or ReceiveError, which switches to the error mode.
 * SetShowMode swaps pictures, buttons, status text and panels for modes 0 (connecting), 1
 * (aborted) and 2 (error) and resizes the dialog around them. Closing passes through done, which
 * stops the timer and the thread.
 */
#include "services/pathloader/PathLoaderForm.h"

#include "services/pathloader/PathLoaderText.h"
#include "services/pathloader/PathLoaderThread.h"
#include "services/pathloader/RichEditURL.h"

#include "Exception.h"
#include "ui/SlotGuard.h"

#include <QAction>
#include <QBuffer>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#ifndef ZT_PATHLOADER_SUPPORT_MAIL
#define ZT_PATHLOADER_SUPPORT_MAIL "support@kvra.example"
#endif

namespace {

// The dialog is as wide as about this many average letters of its font, so that the error and the
// recommendations read as lines rather than as a column of words.
constexpr int kTextColumns = 64;
// Hints stay up while the pointer rests on the control.
constexpr int kHintHidePause = 999999;
// The title's word that the proxy group's hint explains.
const QString kProxyTitleLead = QStringLiteral("Настройка ");
// Both must match the start of gbProxy's title exactly, because eventFilter measures the lead's
// width to find where the word begins; changing the title means changing these too.
const QString kProxyTitleWord = QStringLiteral("прокси");

// %MAIL% and %URL% are placeholders that ShowTips replaces before showing the text, and the values
// put in are what become links.
const QString kRecommendSupport = QStringLiteral("* Свяжитесь со службой технической поддержки. (%MAIL%)");
const QString kRecommendProxy = QStringLiteral("* Проверьте настройки прокси-сервера");
const QString kRecommendLater = QStringLiteral("* Повторите попытку через несколько минут");
const QString kRecommendNetwork = QStringLiteral(
    "* Проверьте Ваше соединение с Интернет\r\n"
    "* Если соединение с Интернет осуществляется через прокси-сервер, проверьте настройки прокси-сервера "
    "(обратитесь к Вашему техническому специалисту)\r\n"
    "* Проверьте из браузера доступность адреса %URL%\r\n"
    "* Если у Вас включен файрвол(брандмауэр) или установлен антивирус, проверьте, не блокируют ли они соединение "
    "данного приложения с адресом %URL% (обратитесь к Вашему техническому специалисту)");
// This text has no %MAIL% placeholder, so when ShowTips uses it, which it does when proxy editing
// is not allowed, no mail link appears in the text.
const QString kRecommendSupportPlain = QStringLiteral("* Свяжитесь со службой технической поддержки.");

// The two still pictures of the status panel: a stop sign for "aborted", an exclamation mark for
// "error".
QPixmap statusPicture(bool error)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(error ? QColor(200, 40, 40) : QColor(120, 120, 120));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setBrush(Qt::white);
    // Error: a red disc with a white bar and dot. Aborted: a grey disc with a flat white bar.
    if (error) {
        p.drawRoundedRect(QRectF(14, 7, 4, 12), 1.5, 1.5);
        p.drawEllipse(QRectF(14, 21, 4, 4));
    } else {
        p.drawRect(QRectF(8, 14, 16, 4));
    }
    return pixmap;
}

// Every picture slot is 32x32, the size statusPicture draws, so switching which picture is visible
// does not shift the status text.
QLabel *pictureLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(32, 32);
    return label;
}

// Prefers Exception's own message; for any other std::exception it falls back to what(), read as
// UTF-8.
QString errorText(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Exception *>(&error))
        return e->message();
    return QString::fromUtf8(error.what());
}

} // namespace

// BuildControls must run first, because FormCreate uses the menu items, the proxy edit and the
// tips panel that BuildControls creates.
TfmPathLoaderConnection::TfmPathLoaderConnection(TPathLoaderEnvironment environment, QWidget *parent)
    : QDialog(parent), FEnvironment(std::move(environment))
{
    setObjectName(QStringLiteral("fmPathLoaderConnection"));
    BuildControls();
    FormCreate();
}

TfmPathLoaderConnection::~TfmPathLoaderConnection()
{
    KillConnectionThread();
    // Also an attempt whose answer came already and that is still on its way out.
    TBackgroundThread::StopThreadsOf(this);
}

QString TfmPathLoaderConnection::SupportMail()
{
    return QStringLiteral(ZT_PATHLOADER_SUPPORT_MAIL);
}

void TfmPathLoaderConnection::BuildControls()
{
    // The dialog has a fixed size, and its title bar offers only a close box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);

    // The dialog takes the size its visible panels need: it grows and shrinks with the mode.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    pnlInfo = new QWidget(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    auto *info = new QVBoxLayout(pnlInfo);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(0);
    layout->addWidget(pnlInfo);

    pnlStatus = new QWidget(pnlInfo);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    auto *status = new QHBoxLayout(pnlStatus);
    status->setContentsMargins(16, 16, 16, 16);
    status->setSpacing(16);
    info->addWidget(pnlStatus);
    imgConnection = pictureLabel(pnlStatus, "imgConnection");
    // The animation plays only in mode 0, where SetShowMode starts it; the other modes stop it.
    FMovie = new QMovie(QStringLiteral(":/pathloader/connecting.gif"), QByteArray(), this);
    imgConnection->setMovie(FMovie);
    imgAbort = pictureLabel(pnlStatus, "imgAbort");
    imgAbort->setPixmap(statusPicture(false));
    imgError = pictureLabel(pnlStatus, "imgError");
    imgError->setPixmap(statusPicture(true));
    lblStatus = new QLabel(pnlStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    // SetShowMode makes exactly one of the three pictures visible for modes 0, 1 and 2, so they
    // share the slot to the left of the status text.
    for (QLabel *picture : {imgConnection, imgAbort, imgError})
        status->addWidget(picture, 0, Qt::AlignVCenter);
    status->addWidget(lblStatus, 1);

    pnlTips = new QWidget(pnlInfo);
    pnlTips->setObjectName(QStringLiteral("pnlTips"));
    auto *tips = new QVBoxLayout(pnlTips);
    tips->setContentsMargins(8, 0, 8, 0);
    info->addWidget(pnlTips);

    pnlAction = new QWidget(pnlInfo);
    pnlAction->setObjectName(QStringLiteral("pnlAction"));
    auto *action = new QHBoxLayout(pnlAction);
    action->setContentsMargins(8, 8, 8, 8);
    info->addWidget(pnlAction);
    btnAbort = new QPushButton(QStringLiteral("Прервать"), pnlAction);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnTryAgain = new QPushButton(QStringLiteral("Попробовать снова"), pnlAction);
    btnTryAgain->setObjectName(QStringLiteral("btnTryAgain"));
    // Both as wide as the wider caption needs, so the button keeps its place between the modes.
    const int buttonWidth = std::max(btnAbort->sizeHint().width(), btnTryAgain->sizeHint().width());
    btnAbort->setMinimumWidth(buttonWidth);
    btnTryAgain->setMinimumWidth(buttonWidth);
    action->addStretch();
    action->addWidget(btnAbort);
    action->addWidget(btnTryAgain);
    action->addStretch();

    pnlProxy = new QWidget(this);
    pnlProxy->setObjectName(QStringLiteral("pnlProxy"));
    auto *proxy = new QVBoxLayout(pnlProxy);
    proxy->setContentsMargins(8, 4, 8, 8);
    layout->addWidget(pnlProxy);
    gbProxy = new QGroupBox(QStringLiteral("Настройка прокси для доступа в Интернет"), pnlProxy);
    gbProxy->setObjectName(QStringLiteral("gbProxy"));
    proxy->addWidget(gbProxy);
    auto *grid = new QGridLayout(gbProxy);
    grid->setHorizontalSpacing(8);
    grid->setColumnStretch(1, 1);

    // Labels go in column 0 and edits in column 1 of the same row, and only column 1 stretches.
    const auto label = [this, grid](const QString &text, const char *name, int row) {
        auto *l = new QLabel(text, gbProxy);
        l->setObjectName(QLatin1String(name));
        grid->addWidget(l, row, 0);
        return l;
    };
    const auto edit = [this, grid](const char *name, int row) {
        auto *e = new QLineEdit(gbProxy);
        e->setObjectName(QLatin1String(name));
        e->setFrame(true);
        grid->addWidget(e, row, 1);
        return e;
    };
    lblProxyServer = label(QStringLiteral("Сервер:порт"), "lblProxyServer", 0);
    edtProxyServer = edit("edtProxyServer", 0);
    edtProxyServer->setToolTip(QStringLiteral("Если не заполнено, берется системный прокси (из Internet Explorer)"));
    edtProxyServer->setToolTipDuration(kHintHidePause);
    lblProxyUser = label(QStringLiteral("Пользователь"), "lblProxyUser", 1);
    edtProxyUser = edit("edtProxyUser", 1);
    lblProxyPassword = label(QStringLiteral("Пароль"), "lblProxyPassword", 2);
    edtProxyPassword = edit("edtProxyPassword", 2);
    edtProxyPassword->setEchoMode(QLineEdit::Password);

    // The import button sits to the right of the server field, in row 0, column 2.
    btnImportProxy = new QToolButton(gbProxy);
    btnImportProxy->setObjectName(QStringLiteral("btnImportProxy"));
    btnImportProxy->setText(QStringLiteral("..."));
    btnImportProxy->setToolTip(QStringLiteral("Импорт настроек прокси из браузера"));
    btnImportProxy->setToolTipDuration(kHintHidePause);
    grid->addWidget(btnImportProxy, 0, 2);

    // The text column's width, and no less than the proxy group needs.
    const int textWidth = std::max(fontMetrics().averageCharWidth() * kTextColumns,
                                   gbProxy->sizeHint().width() + proxy->contentsMargins().left() + proxy->contentsMargins().right());
    // Both panels get the same fixed width, so the dialog keeps its width when pnlProxy is shown
    // or hidden.
    pnlInfo->setFixedWidth(textWidth);
    pnlProxy->setFixedWidth(textWidth);

    tmrDelay = new QTimer(this);
    tmrDelay->setObjectName(QStringLiteral("tmrDelay"));
    // 100 ms is only a default; ShowPathLoaderConnection sets the real first delay before starting
    // the timer.
    tmrDelay->setInterval(100);

    pmnuProxy = new QMenu(this);
    pmnuProxy->setObjectName(QStringLiteral("pmnuProxy"));
    // Each item's data holds its browser tag, which FormCreate reads to decide visibility and
    // miBrowserClick reads to decide which proxy to fill in.
    const auto item = [this](const char *name, int tag, const QString &caption, const char *icon) {
        QAction *a = pmnuProxy->addAction(QIcon::fromTheme(QLatin1String(icon)), caption);
        a->setObjectName(QLatin1String(name));
        a->setData(tag);
        return a;
    };
    miFirefox = item("miFirefox", bkFirefox, QStringLiteral("Mozilla Firefox"), "firefox");
    miOpera = item("miOpera", bkOpera, QStringLiteral("Opera"), "opera");
    miChrome = item("miChrome", bkChrome, QStringLiteral("Google Chrome"), "google-chrome");
    miSafari = item("miSafari", bkSafari, QStringLiteral("Apple Safari"), "safari");
    miIE = item("miIE", bkInternetExplorer, QStringLiteral("Internet Explorer"), "preferences-system-network-proxy");

    GuardedConnect(btnAbort, &QPushButton::clicked, this, [this] { btnAbortClick(); });
    GuardedConnect(btnTryAgain, &QPushButton::clicked, this, [this] { btnTryAgainClick(); });
    GuardedConnect(btnImportProxy, &QToolButton::clicked, this, [this] { btnImportProxyClick(); });
    GuardedConnect(pmnuProxy, &QMenu::triggered, this, [this](QAction *a) { miBrowserClick(a); });
    GuardedConnect(tmrDelay, &QTimer::timeout, this, [this] { tmrDelayTimer(); });
}

void TfmPathLoaderConnection::FormCreate()
{
    // InProcess tells btnAbortClick whether an attempt is running that must be stopped.
    InProcess = false;

    gbProxy->setToolTip(QStringLiteral(
        "Прокси – промежуточный компьютер, который является посредником между\n"
        "Вашим компьютером и Интернетом. Через него проходят все Ваши обращения\n"
        "в Интернет. Прокси их обрабатывает, и результаты передает Вам."));
    gbProxy->setMouseTracking(true);
    // The filter lets eventFilter show the group's tooltip only over one word of the title instead
    // of over the whole box.
    gbProxy->installEventFilter(this);

    ClearResults();
    // The browser environment is read once here: the default browser's kind decides which menu
    // item shows, and both proxies are kept for the comparisons in SupplyInputs and
    // ShowPathLoaderConnection.
    const int kind = GetDefaultBrowserKind(FEnvironment.browser);
    FSystemProxy = GetIEProxy(FEnvironment.browser);
    FDefaultProxy = GetDefaultBrowserProxy(FEnvironment.browser);

    for (QAction *a : {miFirefox, miOpera, miChrome, miSafari, miIE}) {
        const int tag = a->data().toInt();
        // An item with tag 0 is always shown and offers the system proxy. Any other item shows
        // only when its tag equals the default browser's kind, and then offers that browser's
        // proxy. With a kind matching none of them, only tag-0 items remain.
        const bool visible = tag == 0 || tag == kind;
        a->setVisible(visible);
        if (visible) {
            const QString proxy = tag != 0 ? FDefaultProxy : FSystemProxy;
            // An empty proxy gets a fixed caption, so the item is never blank.
            a->setText(proxy.isEmpty() ? QStringLiteral("без прокси") : proxy);
        }
    }

    redtTips = new TRichEditURL(pnlTips);
    redtTips->setObjectName(QStringLiteral("redtTips"));
    redtTips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    redtTips->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // FitTips sets the box's height; the Ignored horizontal policy lets the fixed panel width
    // decide its width.
    redtTips->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The tips box has a frame only when the line edits have one, so the two look alike.
    redtTips->setFrameShape(edtProxyServer->hasFrame() ? QFrame::StyledPanel : QFrame::NoFrame);
    pnlTips->layout()->addWidget(redtTips);
    GuardedConnect(redtTips, &TRichEditURL::OnURLClick, this, [this](const QString &url) { redtTipsURLClick(url); });
}

void TfmPathLoaderConnection::ClearResults()
{
    // Runs before each attempt, so nothing from an earlier failed attempt carries over.
    FMenuList.clear();
    FPathList.clear();
    FErrorMessage.clear();
    FErrorCode = 0;
}

void TfmPathLoaderConnection::SetStatusMessage(const QString &Value)
{
    FStatusMessage = Value;
    lblStatus->setText(Value);
}

void TfmPathLoaderConnection::SetShowMode(quint8 Mode)
{
    FShowMode = Mode;
    // Any mode other than 0 and 1 takes the error branch below, but shows none of the three
    // pictures; the calls here pass only 0, 1 and 2.
    imgConnection->setVisible(Mode == 0);
    imgAbort->setVisible(Mode == 1);
    imgError->setVisible(Mode == 2);
    if (Mode == 0)
        FMovie->start();
    else
        FMovie->stop();
    btnAbort->setVisible(Mode == 0);
    // Abort is offered only while connecting; Try again is offered after an abort or an error.
    btnTryAgain->setVisible(Mode == 1 || Mode == 2);

    // The proxy fields are editable only once an attempt has ended, the caller allows proxy
    // settings and the error code is not -1. For example, mode 2 with code 407 enables them, while
    // mode 2 with -1 leaves them greyed.
    const bool editable = Mode != 0 && FAllowSetProxy && FErrorCode != -1;
    for (QWidget *w : std::initializer_list<QWidget *>{edtProxyServer, edtProxyUser, edtProxyPassword, btnImportProxy,
                                                       lblProxyServer, lblProxyUser, lblProxyPassword})
        w->setEnabled(editable);

    switch (Mode) {
    case 0:
        SetStatusMessage(QStringLiteral("Идет соединение с КВРА"));
        break;
    case 1:
        SetStatusMessage(QStringLiteral("Соединение прервано пользователем"));
        break;
    default:
        // ShowTips must fill the tips before FitTips below measures them.
        ShowTips();
        SetStatusMessage(FErrorCode == -1 ? QStringLiteral("Ошибка обработки запроса на подключение")
                                          : QStringLiteral("Ошибка соединения"));
        break;
    }

    const bool proxyShown = Mode != 0 && FAllowSetProxy;
    pnlTips->setVisible(Mode == 2);
    // The proxy panel shows in modes 1 and 2 whenever proxy settings are allowed, even while its
    // fields are disabled after a -1 error.
    pnlProxy->setVisible(proxyShown);
    if (Mode == 2)
        FitTips();

    const int oldHeight = height();
    // frameExtra is the height the window frame adds, so the clamping below keeps the whole
    // window, not only the client area, inside the work area.
    const int frameExtra = frameGeometry().height() - oldHeight;
    // Lay the panels out now, inner ones first, so the dialog has its new size at once.
    for (QWidget *panel : {pnlTips, pnlStatus, pnlAction, pnlInfo, pnlProxy}) {
        panel->layout()->invalidate();
        panel->layout()->activate();
    }
    layout()->invalidate();
    layout()->activate();
    const int newHeight = height();
    // Before the first show there is no position to keep; showEvent centres the dialog then.
    if (!isVisible())
        return;
    // Keep the dialog centred where it was, within the work area.
    int top = y() + (oldHeight - newHeight) / 2;
    const QRect area = GetWorkArea();
    if (!area.isEmpty()) {
        const int bottom = area.top() + area.height();
        if (top + newHeight + frameExtra > bottom)
            top = bottom - newHeight - frameExtra;
        if (top < area.top())
            top = area.top();
    }
    move(x(), top);
}

void TfmPathLoaderConnection::FitTips()
{
    // The tips box is as high as its text at the dialog's width, so that the error and every
    // recommendation show whole from the top; only when the screen has no room for that does it
    // scroll.
    const QMargins margins = pnlTips->layout()->contentsMargins();
    const int frame = 2 * redtTips->frameWidth();
    // The width left for text inside the tips box: the info panel's fixed width minus the tips
    // margins and both sides of the frame.
    const int width = pnlInfo->width() - margins.left() - margins.right() - frame;
    const auto textHeight = [this](int textWidth) {
        // A clone is measured, so the shown document's own text width is left unchanged.
        std::unique_ptr<QTextDocument> document(redtTips->document()->clone());
        document->setTextWidth(textWidth);
        return int(std::ceil(document->size().height()));
    };
    int height = textHeight(width);
    const QRect area = GetWorkArea();
    if (!area.isEmpty()) {
        // What the rest of the dialog and the window frame take.
        const int rest = pnlStatus->sizeHint().height() + pnlAction->sizeHint().height()
                         + (pnlProxy->isVisibleTo(this) ? pnlProxy->sizeHint().height() : 0) + 64;
        // The box is never given less room than three lines, however small the work area is.
        const int room = std::max(area.height() - rest - frame, 3 * fontMetrics().lineSpacing());
        if (height > room)
            height = std::min(textHeight(width - redtTips->verticalScrollBar()->sizeHint().width()), room);
    }
    redtTips->setFixedHeight(height + frame);
    redtTips->verticalScrollBar()->setValue(0);
}

void TfmPathLoaderConnection::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred only on its first show; after that, SetShowMode keeps it centred while
    // it resizes.
    if (FCentred)
        return;
    FCentred = true;
    const QRect area = GetWorkArea();
    if (!area.isEmpty()) {
        // Centres the whole window, using at least the client size when the frame size is smaller.
        const QSize frame = frameGeometry().size().expandedTo(size());
        move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
    }
}

QString TfmPathLoaderConnection::FirstAddress() const
{
    // The recommendations name the first non-blank address, trimmed. When there is none, the
    // result is an empty string and no %URL% link is added.
    for (const QString &line : FPathLoaderURL)
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return QString();
}

void TfmPathLoaderConnection::ShowTips()
{
    redtTips->Clear();
    redtTips->AddLine(QStringLiteral("Ошибка:"), true);
    redtTips->AddLine(FErrorMessage);
    redtTips->AddLine();
    redtTips->AddLine(QStringLiteral("Рекомендации по устранению:"), true);

    QString recommendation;
    // When proxy settings are not allowed, every error gets the plain support hint, whatever its
    // code.
    if (!FAllowSetProxy) {
        recommendation = kRecommendSupportPlain;
    } else {
        // Codes 400, 403, 404, 500 and -1 point the user to support, 407 to the proxy settings and
        // 503 to trying later. Any other code, including 0, gets the network checklist.
        switch (FErrorCode) {
        case 400:
        case 403:
        case 404:
        case 500:
        case -1: recommendation = kRecommendSupport; break;
        case 407: recommendation = kRecommendProxy; break;
        case 503: recommendation = kRecommendLater; break;
        default: recommendation = kRecommendNetwork; break;
        }
    }
    // Only the two addresses put in here become links; the error text above stays plain.
    const QString url = FirstAddress();
    const QString mail = QStringLiteral("mailto:") + SupportMail();
    recommendation.replace(QLatin1String("%URL%"), url);
    recommendation.replace(QLatin1String("%MAIL%"), mail);
    // The mail link is always passed, but the address only when one exists, so an empty string is
    // never turned into a link.
    QStringList links{mail};
    if (!url.isEmpty())
        links << url;
    redtTips->AddLinesWithLinks(recommendation, links);
    // Read from the top.
    redtTips->moveCursor(QTextCursor::Start);
    redtTips->verticalScrollBar()->setValue(0);
}

void TfmPathLoaderConnection::redtTipsURLClick(const QString &URL)
{
    // A link that does not start with mailto:, compared without case, is opened as it is.
    if (URL.left(7).toLower() != QLatin1String("mailto:")) {
        OpenURL(QUrl(URL));
        return;
    }
    // Every value is percent-encoded whole, so an error text with '&', '#', '%' or line breaks
    // reaches the mail as it was shown.
    const QString crlf = QStringLiteral("\r\n");
    // The body holds the error, local time, program path, window title, software and menu IDs, and
    // every address numbered from 0, blank lines included.
    QString body = QStringLiteral("Error message: ") + FErrorMessage + crlf
                   + QStringLiteral("Time = ")
                   + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + crlf
                   + QStringLiteral("Application = ") + GetModulePath(false) + crlf + QStringLiteral("Title = ")
                   + windowTitle() + crlf + QStringLiteral("ID = ") + FSoftwareID;
    if (!FMenuID.isEmpty())
        body += QStringLiteral(" : ") + FMenuID;
    body += crlf;
    for (int i = 0; i < FPathLoaderURL.size(); ++i)
        body += QStringLiteral("URL[%1] = ").arg(i) + FPathLoaderURL[i] + crlf;

    // The query is built as already-encoded bytes and parsed with fromEncoded instead of being
    // encoded again. URL itself already holds the mailto: prefix and the support address.
    const QByteArray encoded = URL.toUtf8() + "?subject=" + QUrl::toPercentEncoding(QStringLiteral("PathLoader Error"))
                               + "&Body=" + QUrl::toPercentEncoding(body);
    OpenURL(QUrl::fromEncoded(encoded));
}

void TfmPathLoaderConnection::OpenURL(const QUrl &url)
{
    // A link the desktop cannot open is ignored.
    if (FEnvironment.openURL)
        FEnvironment.openURL(url);
    else
        QDesktopServices::openUrl(url);
}

bool TfmPathLoaderConnection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == gbProxy && event->type() == QEvent::ToolTip) {
        // The group box explains "прокси" only while the pointer is on that word of its title.
        const QPoint pos = static_cast<QHelpEvent *>(event)->pos();
        // The title's rectangle comes from the style, just as the group box paints it, so the
        // word's position follows the current style and alignment.
        QStyleOptionGroupBox option;
        option.initFrom(gbProxy);
        option.text = gbProxy->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.lineWidth = 1;
        option.textAlignment = gbProxy->alignment();
        const QRect title = gbProxy->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, gbProxy);
        const QFontMetrics metrics(gbProxy->font());
        // The word starts after the lead text's advance. For example, a title starting at x=10
        // with a 60-pixel lead puts the hot spot's left edge at x=70.
        const int wordLeft = title.left() + metrics.horizontalAdvance(kProxyTitleLead);
        const QRect word(wordLeft, title.top(), metrics.horizontalAdvance(kProxyTitleWord), title.height());
        if (word.contains(pos))
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), gbProxy->toolTip(), gbProxy, QRect(),
                               kHintHidePause);
        else
            QToolTip::hideText();
        // Every tooltip event for gbProxy is consumed, so the default tooltip never appears, not
        // even outside the word.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfmPathLoaderConnection::keyPressEvent(QKeyEvent *event)
{
    // Escape would end the start-up chain by accident; the dialog closes only by its close box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmPathLoaderConnection::done(int result)
{
    // Accept from ReceiveData, the close box and reject all pass through here, so no timer tick or
    // attempt outlives the modal run.
    tmrDelay->stop();
    KillConnectionThread();
    QDialog::done(result);
}

void TfmPathLoaderConnection::tmrDelayTimer()
{
    // The timer acts as a single shot: it starts only the first attempt, and later attempts come
    // only from Try again.
    tmrDelay->stop();
    StartConnection();
}

void TfmPathLoaderConnection::StartConnection()
{
    // Any earlier attempt is stopped first, so StartConnection never leaves two running.
    KillConnectionThread();
    ClearResults();
    InProcess = true;
    // The thread takes its inputs through SupplyInputs and reports through ReceiveData or
    // ReceiveError. It also gets the transport options and the system proxy.
    FThread = StartThread<TPathLoaderThread>(
        this,
        [this](QString &urls, QString &proxy, QString &user, QString &password, QString &softwareID, QString &menuID) {
            SupplyInputs(urls, proxy, user, password, softwareID, menuID);
        },
        [this](const QString &menu, const QString &paths) { ReceiveData(menu, paths); },
        [this](const std::exception &error, int code) { ReceiveError(error, code); },
        FEnvironment.transportOptions, FSystemProxy);
}

void TfmPathLoaderConnection::KillConnectionThread()
{
    if (FThread)
        FThread->Stop();
    FThread = nullptr;
    InProcess = false;
}

void TfmPathLoaderConnection::SupplyInputs(QString &APathLoaderURL, QString &AProxy, QString &AProxyUserName,
                                           QString &AProxyPassword, QString &SoftwareID, QString &MenuID)
{
    APathLoaderURL = FPathLoaderURL.join(QStringLiteral("\r\n"));
    // A field that still holds the system proxy is sent as empty, because the thread already
    // receives the system proxy separately.
    AProxy = edtProxyServer->text() == FSystemProxy ? QString() : edtProxyServer->text();
    AProxyUserName = edtProxyUser->text();
    AProxyPassword = edtProxyPassword->text();
    SoftwareID = FSoftwareID;
    MenuID = FMenuID;
}

void TfmPathLoaderConnection::ReceiveData(const QString &MenuList, const QString &PathList)
{
    // The thread has already delivered its answer, so it is only forgotten here, not stopped;
    // accept then ends exec in ShowPathLoaderConnection.
    InProcess = false;
    FThread = nullptr;
    FMenuList = MenuList;
    FPathList = PathList;
    accept();
}

void TfmPathLoaderConnection::ReceiveError(const std::exception &ErrorObject, int ErrorCode)
{
    InProcess = false;
    FThread = nullptr;
    FErrorMessage = errorText(ErrorObject);
    FErrorCode = ErrorCode;
    // Positive codes prefix the message, so 407 puts "(407) " before the text; 0 and -1 leave the
    // message bare.
    if (ErrorCode > 0)
        FErrorMessage = QStringLiteral("(%1) ").arg(ErrorCode) + FErrorMessage;
    SetShowMode(2);
}

void TfmPathLoaderConnection::btnAbortClick()
{
    tmrDelay->stop();
    // An abort during the first delay stops the timer before any thread exists, so only the mode
    // changes.
    if (InProcess)
        KillConnectionThread();
    SetShowMode(1);
}

void TfmPathLoaderConnection::btnTryAgainClick()
{
    // Switching to mode 0 first disables the proxy fields and restarts the animation, so the new
    // attempt runs in the connecting view.
    SetShowMode(0);
    StartConnection();
}

void TfmPathLoaderConnection::btnImportProxyClick()
{
    pmnuProxy->popup(QCursor::pos());
}

void TfmPathLoaderConnection::miBrowserClick(QAction *item)
{
    // Tag 0 fills in the system proxy; any other tag fills in the default browser's proxy.
    edtProxyServer->setText(item->data().toInt() == 0 ? FSystemProxy : FDefaultProxy);
}

// Returns true only when the service answered. Menu, Paths and ErrorMessage are cleared first, and
// the proxy values are written back only on success.
bool ShowPathLoaderConnection(const QString &Caption, const QString &URLs, int ConnectionDelay,
                              const QString &SoftwareID, const QString &MenuID, bool AllowSetProxy, QString &Proxy,
                              QString &ProxyUserName, QString &ProxyPassword, QString &Menu, QString &Paths,
                              QString &ErrorMessage, const TPathLoaderEnvironment &environment)
{
    Menu.clear();
    Paths.clear();
    ErrorMessage.clear();

    // No owner: the dialog may open before the main window exists and then needs its own taskbar
    // entry, which a top-level dialog has.
    TfmPathLoaderConnection dialog(environment);
    dialog.setWindowTitle(Caption);
    dialog.FAllowSetProxy = AllowSetProxy;
    dialog.FSoftwareID = SoftwareID;
    dialog.FMenuID = MenuID;
    // The lines may include blanks: FirstAddress skips them, while SupplyInputs and the support
    // mail keep them.
    dialog.FPathLoaderURL = SplitTextLines(URLs);

    // An empty Proxy shows the system proxy in the field. Because that value is turned back into
    // empty on the way out, an unchanged field returns empty.
    dialog.edtProxyServer->setText(!Proxy.isEmpty() ? Proxy : dialog.FSystemProxy);
    dialog.edtProxyUser->setText(ProxyUserName);
    dialog.edtProxyPassword->setText(ProxyPassword);

    dialog.SetShowMode(0);
    // The delay is given in seconds and capped at 86400. For example, 3 waits 3000 ms before the
    // first attempt, while a delay of 0 or less, or no proxy permission, waits 100 ms.
    dialog.tmrDelay->setInterval(AllowSetProxy && ConnectionDelay > 0 ? std::min(ConnectionDelay, 86400) * 1000 : 100);
    dialog.tmrDelay->start();
    if (dialog.exec() == QDialog::Accepted) {
        Menu = dialog.FMenuList;
        Paths = dialog.FPathList;
        const QString server = dialog.edtProxyServer->text();
        Proxy = server == dialog.FSystemProxy ? QString() : server;
        ProxyUserName = dialog.edtProxyUser->text();
        ProxyPassword = dialog.edtProxyPassword->text();
        return true;
    }
    // Only the error mode hands back its message; an abort, or a close while connecting, returns
    // false with ErrorMessage empty.
    if (dialog.FShowMode == 2)
        ErrorMessage = dialog.FErrorMessage;
    return false;
}
