/*
 * Builds a fixed-size sign-in dialog with three modes (signature certificate, ID card, user name
 * and password), each in its own panel with a radio button the form checks itself. On first show
 * it picks signature mode and lists certificates on a background thread, whose answer comes back
 * through ReceiveCertificates or ReceiveCertificatesError. CheckIsEnoughDataToLogin enables the
 * login button; FIsInEditMode holds it off while the form changes its own inputs. A login click
 * starts one worker per mode, which pulls its inputs through a Supply method and answers through
 * ReceiveData, which accepts the form, or ReceiveError, which keeps it open. ShowClientLogin
 * checks its inputs, fills the form, runs it and copies the results.
 */
#include "services/login/ClientLoginForm.h"

#include "crypto/Secrets.h"
#include "services/login/ClientLoginThread.h"
#include "services/signing/CryptoClassesKVRE.h"
#include "services/signing/kvrSSVCore.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTextLayout>
#include <QAbstractItemView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#ifndef ZT_VERSION
#define ZT_VERSION "0.0.0"
#endif

namespace {

// The colour given to the edits, the certificate box and the ID-card labels of every mode that is
// not chosen.
const QColor kSilver(192, 192, 192);
const QColor kMaroon(128, 0, 0);
const QColor kPasswordPanel(248, 236, 215);
const QColor kSignaturePanels(192, 220, 192);
// The provider type carried by certificate entries of the local signing service; choosing one of
// them shows the container password field.
constexpr int kLocalSigningServiceProvider = 99999;

// Placeholder texts for the certificate box: while listing, when nothing was found, and after an
// error. They are added without item data, so CertificateSelected never counts them as a choice.
QString waitItemText() { return QStringLiteral("Подождите, мы выбираем подходящие сертификаты..."); }
QString noCertificateText() { return QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить "); }
QString listErrorText() { return QStringLiteral("При поиске сертификатов возникла ошибка :("); }

// A frame that paints its own Window colour, so each mode shows as a coloured band. The height is
// only a minimum, and the layout may make the panel taller.
QFrame *newPanel(QWidget *parent, const char *name, const QColor &colour, int height)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, colour);
    panel->setPalette(p);
    panel->setMinimumHeight(height);
    return panel;
}

QRadioButton *newModeRadio(QWidget *parent, const char *name, const QString &text)
{
    auto *radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    radio->setAutoExclusive(false); // the three sit in separate panels; the form checks them
    QPalette p = radio->palette();
    p.setColor(QPalette::WindowText, kMaroon);
    radio->setPalette(p);
    return radio;
}

// Plain text, so a label never reads its text as markup.
QLabel *newLabel(QWidget *parent, const char *name, const QString &text, bool bold)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

QLineEdit *newEdit(QWidget *parent, const char *name, bool masked)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    edit->setAutoFillBackground(true);
    return edit;
}

// An active edit gets the application's Base colour and an inactive one silver. Enabling is set
// separately, by CorrectInterface.
void setEditColour(QLineEdit *edit, bool active)
{
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, active ? QApplication::palette().color(QPalette::Base) : kSilver);
    edit->setPalette(p);
}

void setComboColour(QComboBox *box, bool active)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, active ? QApplication::palette().color(QPalette::Base) : kSilver);
    p.setColor(QPalette::Button, active ? QApplication::palette().color(QPalette::Button) : kSilver);
    box->setPalette(p);
}

void setLabelColour(QLabel *label, bool active)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, active ? QApplication::palette().color(QPalette::WindowText) : kSilver);
    label->setPalette(p);
}

// Only the chosen mode's panel is raised; the other two are drawn flat.
void setBevel(QFrame *panel, bool bevelled)
{
    panel->setFrameShape(bevelled ? QFrame::StyledPanel : QFrame::NoFrame);
    panel->setFrameShadow(bevelled ? QFrame::Raised : QFrame::Plain);
}

// A card reader with a card in it, in colour or grey.
QPixmap cardReaderPicture(bool colour)
{
    // Drawn in code at 64 by 56 pixels on a transparent background; the coloured and grey versions
    // sit in the same layout slot.
    QPixmap pm(64, 56);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = colour ? QColor(60, 60, 70) : QColor(150, 150, 150);
    const QColor card = colour ? QColor(40, 110, 200) : QColor(200, 200, 200);
    const QColor chip = colour ? QColor(230, 190, 60) : QColor(170, 170, 170);
    p.setPen(Qt::NoPen);
    p.setBrush(card);
    p.drawRoundedRect(QRectF(14, 2, 36, 30), 3, 3);
    p.setBrush(chip);
    p.drawRect(QRectF(20, 8, 9, 7));
    // The body is painted after the card and covers it from y 24 to 32, so the card looks pushed
    // into the reader's slot.
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4, 24, 56, 28), 5, 5);
    // The reader's light: green in the coloured picture, grey in the disabled one.
    p.setBrush(colour ? QColor(80, 200, 90) : QColor(120, 120, 120));
    p.drawEllipse(QPointF(50, 44), 3, 3);
    return pm;
}

// The certificate box's open list is as wide as its longest item (never narrower than the box,
// never wider than the screen); an item wider than that is word-wrapped and centred, as high as
// its wrapped text plus 5 pixels, so every certificate name is read in full.
class TCertificateComboBox final : public QComboBox
{
public:
    using QComboBox::QComboBox;

    // The width the items are laid out in: the open list's, else the box's.
    int ItemWidth() const { return m_listWidth > 0 ? m_listWidth : std::max(40, width()); }

    // Sizes the list before it opens. Example: longest item 500 px and a list frame of 1 px, with
    // no scroll bar, give chrome 2 + 8 + 4 = 14 and wanted = max(box width, 514). On a 400 px
    // screen wanted becomes 400, so m_listWidth = 400 - 14 + 8 = 394, and the delegate wraps text
    // in 394 - 8 = 386 px.
    void showPopup() override
    {
        // With no screen the rectangle is invalid, and the width and position are then left
        // unclamped.
        const QRect screenArea = screen() ? screen()->availableGeometry() : QRect();
        const QFontMetrics metrics(view()->font());
        int longest = 0;
        for (int i = 0; i < count(); ++i)
            longest = std::max(longest, metrics.horizontalAdvance(itemText(i)));
        // The list's frame and scroll bar around the items, and their own 4 pixels a side.
        const int chrome = 2 * view()->frameWidth() + 2 * 4 + 4
                           + (count() > maxVisibleItems() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
        int wanted = std::max(width(), longest + chrome);
        if (screenArea.isValid())
            wanted = std::min(wanted, screenArea.width());
        m_listWidth = wanted - chrome + 2 * 4;
        // This must run before QComboBox::showPopup, which sizes the list from these new item
        // heights.
        view()->doItemsLayout(); // the items' heights for that width
        QComboBox::showPopup();
        QWidget *list = view()->window();
        // If the list has no window of its own, it has no geometry of its own to widen.
        if (!list || list == window())
            return;
        QRect g = list->geometry();
        g.setWidth(wanted);
        // wanted is never wider than the screen, so after these two moves the list lies wholly on
        // it.
        if (screenArea.isValid()) {
            if (g.right() > screenArea.right())
                g.moveRight(screenArea.right());
            if (g.left() < screenArea.left())
                g.moveLeft(screenArea.left());
        }
        list->setGeometry(g);
    }

    void hidePopup() override
    {
        QComboBox::hidePopup();
        // Once the list is closed, ItemWidth falls back to the box's own width.
        m_listWidth = 0;
    }

protected:
    // The chosen item on as many lines as the box has room for, word-wrapped and centred; a name
    // longer than that ends in "…" (the box's tool tip has it whole).
    void paintEvent(QPaintEvent *) override
    {
        // The style draws the frame and arrow with an empty label, and then the chosen item's text
        // is drawn here on wrapped lines.
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QString text = option.currentText;
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        const QRect field =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).adjusted(2, 0, -2, 0);
        const QFontMetrics metrics = fontMetrics();
        // The number of lines that fit, at least 1. Example: a 30 px field with 14 px line spacing
        // gives 2.
        const int room = std::max(1, field.height() / std::max(1, metrics.lineSpacing()));
        const QStringList lines = CertificateBoxLines(text, font(), field.width(), room);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        const int height = int(lines.size()) * metrics.lineSpacing();
        // The lines are centred vertically. Example: two 14 px lines in a 30 px field start 1 px
        // below the field's top.
        int top = field.top() + (field.height() - height) / 2;
        for (const QString &line : lines) {
            painter.drawText(QRect(field.left(), top, field.width(), metrics.lineSpacing()), Qt::AlignCenter, line);
            top += metrics.lineSpacing();
        }
    }

private:
    int m_listWidth = 0;
};

// The items of the certificate box's list, word-wrapped to the list's width and centred.
class TCertificateItemDelegate final : public QStyledItemDelegate
{
public:
    explicit TCertificateItemDelegate(TCertificateComboBox *box) : QStyledItemDelegate(box), m_box(box) {}

    // Items are wrapped in the list's width minus 4 px a side, matching paint's margins. The
    // measuring height of 100000 stands for no limit. Example: a name wrapping to 3 lines of 13 px
    // gets a row 44 px high.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = m_box->ItemWidth();
        const QRect r = option.fontMetrics.boundingRect(QRect(0, 0, width - 8, 100000), Qt::TextWordWrap | Qt::AlignCenter,
                                                        index.data(Qt::DisplayRole).toString());
        return {width, r.height() + 5};
    }

    // The style draws the row's background and selection with the text removed, and then the text
    // is drawn here, wrapped and centred, in the selection's text colour when the row is selected.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        const QWidget *w = option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
        painter->save();
        painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(o.rect.adjusted(4, 0, -4, 0), Qt::TextWordWrap | Qt::AlignCenter, text);
        painter->restore();
    }

private:
    // The delegate is a child of this box, so the box outlives it.
    TCertificateComboBox *m_box;
};

} // namespace

// Flattens the name with CertNameOnOneLine and wraps it at word boundaries, or anywhere when a
// word is too long. Empty text, a width of 0 or less, or a maxLines of 0 or less gives no lines.
// Each line is trimmed of the blank left at its break.
QStringList CertificateBoxLines(const QString &text, const QFont &font, int width, int maxLines)
{
    const QString oneLine = CertNameOnOneLine(text);
    const QFontMetrics metrics(font);
    QStringList lines;
    if (oneLine.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QTextLayout layout(oneLine, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Example: with maxLines 2, the first line is laid out normally, and the second takes the
        // whole rest, elided to the width. With maxLines 1 the whole name is elided onto one line.
        if (lines.size() == maxLines - 1) {
            // The last line there is room for takes the rest, cut with "…" when it does not fit.
            lines << metrics.elidedText(oneLine.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << oneLine.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Nothing is enough while a request runs. Password mode needs a user name and a password that are
// not blank after trimming. Signature mode needs a real certificate, plus a non-blank password
// when its field is shown. ID-card mode needs nothing typed.
bool IsEnoughDataToLogin(const TLoginInputsState &state)
{
    if (state.LoginInProcess)
        return false;
    switch (state.Mode) {
    case lmPassword:
        return !Trim(state.UserName).isEmpty() && !Trim(state.Password).isEmpty();
    case lmEDS:
        return state.CertificateSelected && (state.ContainerPasswordHidden || !Trim(state.ContainerPassword).isEmpty());
    case lmIDCard:
        return true;
    case lmUndefined:
        return false;
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// Every defined mode counts as available; only lmUndefined does not.
bool LoginModeAvailable(TLoginMode mode)
{
    return mode != lmUndefined;
}

// The panels are stacked top to bottom: signature, ID card, password, a stretch, then the buttons.
TfmClientLogin::TfmClientLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmClientLogin"));
    // Removes the title bar's help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont tahoma = font();
    tahoma.setFamily(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The dialog always takes its layout's size, so it grows and shrinks as the container password
    // row appears and disappears.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // Signature.
    PanelLoginByEDS = newPanel(this, "PanelLoginByEDS", kSignaturePanels, 139);
    RadioButtonLoginByEDS = newModeRadio(PanelLoginByEDS, "RadioButtonLoginByEDS",
                                         QStringLiteral("Вход с использованием средств ЭЦП (рекомендовано)"));
    // Only the radio is checked here; FLoginMode stays lmUndefined until FormActivate sets it.
    RadioButtonLoginByEDS->setChecked(true);
    LabelLoginByEDSCertificateID =
        newLabel(PanelLoginByEDS, "LabelLoginByEDSCertificateID", QStringLiteral("Выберите сертификат из списка:"), true);
    auto *certificateBox = new TCertificateComboBox(PanelLoginByEDS);
    ComboBoxLoginByEDSCertificateID = certificateBox;
    ComboBoxLoginByEDSCertificateID->setObjectName(QStringLiteral("ComboBoxLoginByEDSCertificateID"));
    ComboBoxLoginByEDSCertificateID->setMaxVisibleItems(20);
    // Two lines of the item's text.
    ComboBoxLoginByEDSCertificateID->setMinimumHeight(std::max(40, 2 * fontMetrics().lineSpacing() + 12));
    ComboBoxLoginByEDSCertificateID->setItemDelegate(new TCertificateItemDelegate(certificateBox));
    // The delegate wraps long names, so the view must not cut them short itself.
    ComboBoxLoginByEDSCertificateID->view()->setTextElideMode(Qt::ElideNone);
    // The box does not widen to fit its longest name; only its open list does, in showPopup.
    ComboBoxLoginByEDSCertificateID->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ButtonRefreshCertificateList = new QToolButton(PanelLoginByEDS);
    ButtonRefreshCertificateList->setObjectName(QStringLiteral("ButtonRefreshCertificateList"));
    ButtonRefreshCertificateList->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ButtonRefreshCertificateList->setToolTip(QStringLiteral("Обновить список сертификатов"));
    LabelLoginByEDSCertificatePassword = newLabel(PanelLoginByEDS, "LabelLoginByEDSCertificatePassword",
                                                  QStringLiteral("Пароль доступа к личному ключу:"), true);
    // Stays hidden until a certificate that needs a password is chosen, in
    // ComboBoxLoginByEDSCertificateIDChange.
    LabelLoginByEDSCertificatePassword->setVisible(false);
    EditLoginByEDSCertificatePassword = newEdit(PanelLoginByEDS, "EditLoginByEDSCertificatePassword", true);
    EditLoginByEDSCertificatePassword->setVisible(false);
    EditLoginByEDSCertificatePassword->setEnabled(false);
    {
        auto *l = new QVBoxLayout(PanelLoginByEDS);
        l->setContentsMargins(8, 6, 8, 6);
        l->addWidget(RadioButtonLoginByEDS);
        l->addWidget(LabelLoginByEDSCertificateID);
        auto *row = new QHBoxLayout;
        row->addWidget(ComboBoxLoginByEDSCertificateID, 1);
        row->addWidget(ButtonRefreshCertificateList);
        l->addLayout(row);
        l->addWidget(LabelLoginByEDSCertificatePassword);
        l->addWidget(EditLoginByEDSCertificatePassword);
        l->addStretch(1);
    }

    // Identity card.
    PanelLoginByIDCard = newPanel(this, "PanelLoginByIDCard", kSignaturePanels, 126);
    RadioButtonLoginByIDCard =
        newModeRadio(PanelLoginByIDCard, "RadioButtonLoginByIDCard", QStringLiteral("Вход по ЭЦП ID-карты (рекомендовано)"));
    LabelLoginByIDCardHeader = newLabel(PanelLoginByIDCard, "LabelLoginByIDCardHeader", QStringLiteral("Убедитесь, что:"), true);
    LabelLoginByIDCardUL1 =
        newLabel(PanelLoginByIDCard, "LabelLoginByIDCardUL1", QStringLiteral("- считывающее устройство подключено;"), false);
    LabelLoginByIDCardUL2 = newLabel(PanelLoginByIDCard, "LabelLoginByIDCardUL2",
                                     QStringLiteral("- ID-карта вставлена или находится рядом со считывателем"), false);
    LabelLoginByIDCardUL2->setWordWrap(true);
    // Indented with 25 blanks so it sits under the list items above it.
    LabelLoginByIDCardUL2Desc =
        newLabel(PanelLoginByIDCard, "LabelLoginByIDCardUL2Desc",
                 QString(25, QLatin1Char(' ')) + QStringLiteral("(при поддержке бесконтактного способа обмена информацией)"),
                 false);
    {
        QFont f = LabelLoginByIDCardUL2Desc->font();
        f.setItalic(true);
        LabelLoginByIDCardUL2Desc->setFont(f);
    }
    ImageCardReader = new QLabel(PanelLoginByIDCard);
    ImageCardReader->setObjectName(QStringLiteral("ImageCardReader"));
    ImageCardReader->setPixmap(cardReaderPicture(true));
    ImageCardReaderDisabled = new QLabel(PanelLoginByIDCard);
    ImageCardReaderDisabled->setObjectName(QStringLiteral("ImageCardReaderDisabled"));
    ImageCardReaderDisabled->setPixmap(cardReaderPicture(false));
    {
        auto *l = new QVBoxLayout(PanelLoginByIDCard);
        l->setContentsMargins(8, 6, 8, 6);
        l->addWidget(RadioButtonLoginByIDCard);
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->addWidget(LabelLoginByIDCardHeader);
        texts->addWidget(LabelLoginByIDCardUL1);
        texts->addWidget(LabelLoginByIDCardUL2);
        texts->addWidget(LabelLoginByIDCardUL2Desc);
        row->addLayout(texts, 1);
        // The two pictures share one place; the mode shows one of them.
        auto *pictures = new QVBoxLayout;
        pictures->addWidget(ImageCardReader);
        pictures->addWidget(ImageCardReaderDisabled);
        row->addLayout(pictures);
        l->addLayout(row);
        l->addStretch(1);
    }
    // The grey picture shows first; CorrectInterface swaps in the coloured one when ID-card mode
    // is chosen.
    ImageCardReader->setVisible(false);

    // Password.
    PanelLoginByPassword = newPanel(this, "PanelLoginByPassword", kPasswordPanel, 67);
    RadioButtonLoginByPassword = newModeRadio(PanelLoginByPassword, "RadioButtonLoginByPassword",
                                              QStringLiteral("Вход по логину и паролю (устаревший метод)"));
    LabelLoginByPasswordUserName =
        newLabel(PanelLoginByPassword, "LabelLoginByPasswordUserName", QStringLiteral("Имя пользователя:"), true);
    EditLoginByPasswordUserName = newEdit(PanelLoginByPassword, "EditLoginByPasswordUserName", false);
    LabelLoginByPasswordUserPassword =
        newLabel(PanelLoginByPassword, "LabelLoginByPasswordUserPassword", QStringLiteral("Пароль:"), true);
    EditLoginByPasswordUserPassword = newEdit(PanelLoginByPassword, "EditLoginByPasswordUserPassword", true);
    {
        auto *l = new QVBoxLayout(PanelLoginByPassword);
        l->setContentsMargins(8, 6, 8, 6);
        l->addWidget(RadioButtonLoginByPassword);
        auto *row = new QHBoxLayout;
        row->addWidget(LabelLoginByPasswordUserName);
        row->addWidget(EditLoginByPasswordUserName, 1);
        row->addWidget(LabelLoginByPasswordUserPassword);
        row->addWidget(EditLoginByPasswordUserPassword, 1);
        l->addLayout(row);
    }

    // Buttons.
    PanelDecision = new QFrame(this);
    PanelDecision->setObjectName(QStringLiteral("PanelDecision"));
    PanelDecision->setMinimumHeight(54);
    ButtonCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Отмена"), PanelDecision);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Cancel never becomes the default button when it has focus, so Enter stays with the login
    // button.
    ButtonCancel->setAutoDefault(false);
    ButtonLogin = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("Войти в торговую систему"),
                                  PanelDecision);
    ButtonLogin->setObjectName(QStringLiteral("ButtonLogin"));
    ButtonLogin->setLayoutDirection(Qt::RightToLeft); // icon on the right
    ButtonLogin->setDefault(true);
    // Stays disabled until CheckIsEnoughDataToLogin finds enough input.
    ButtonLogin->setEnabled(false);
    {
        auto *l = new QHBoxLayout(PanelDecision);
        l->setContentsMargins(8, 8, 8, 8);
        l->addStretch(1);
        l->addWidget(ButtonCancel);
        l->addWidget(ButtonLogin);
    }

    root->addWidget(PanelLoginByEDS);
    root->addWidget(PanelLoginByIDCard);
    root->addWidget(PanelLoginByPassword);
    root->addStretch(1);
    root->addWidget(PanelDecision);
    PanelDecision->setMinimumWidth(408);

    // clicked fires only on the user's clicks, so SelectMode's own setChecked calls do not come
    // back here.
    GuardedConnect(RadioButtonLoginByPassword, &QRadioButton::clicked, this, [this] { SelectMode(lmPassword); });
    GuardedConnect(RadioButtonLoginByEDS, &QRadioButton::clicked, this, [this] { SelectMode(lmEDS); });
    GuardedConnect(RadioButtonLoginByIDCard, &QRadioButton::clicked, this, [this] { SelectMode(lmIDCard); });
    // textChanged also fires when the form clears or wipes these fields itself; FIsInEditMode
    // holds back the check then.
    GuardedConnect(EditLoginByPasswordUserName, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });
    GuardedConnect(EditLoginByPasswordUserPassword, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });
    GuardedConnect(EditLoginByEDSCertificatePassword, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });
    // activated fires only on the user's choice. When the form sets the index itself, it calls the
    // handler directly.
    GuardedConnect(ComboBoxLoginByEDSCertificateID, &QComboBox::activated, this,
                   [this] { ComboBoxLoginByEDSCertificateIDChange(); });
    GuardedConnect(ButtonRefreshCertificateList, &QToolButton::clicked, this, [this] { RefreshCertificatesList(); });
    GuardedConnect(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(); });
    // Goes through reject, which abandons a sign-in in progress.
    GuardedConnect(ButtonCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfmClientLogin::~TfmClientLogin()
{
    // A running sign-in is stopped and its state reset before the list thread and any remaining
    // threads of this form are stopped.
    AbandonLogin();
    if (FListThread)
        FListThread->Stop();
    // Also those whose answer came already and that are still on their way out.
    TBackgroundThread::StopThreadsOf(this);
    // Done last. The edits' signals are blocked there, so no input check runs on a form being
    // destroyed.
    WipePasswordEdits();
}

void TfmClientLogin::WipePasswordEdits()
{
    // Blocked so that wiping does not trigger CheckIsEnoughDataToLogin through textChanged.
    const QSignalBlocker blockUser(EditLoginByPasswordUserPassword);
    const QSignalBlocker blockContainer(EditLoginByEDSCertificatePassword);
    Secrets::WipeLineEdit(EditLoginByPasswordUserPassword);
    Secrets::WipeLineEdit(EditLoginByEDSCertificatePassword);
}

void TfmClientLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FActivated limits this to the first show. The queued call runs only after this show event
    // has returned.
    if (!FActivated) {
        FActivated = true;
        // After the form has been painted, as at its first activation.
        QMetaObject::invokeMethod(this, [this] { Guarded([this] { FormActivate(); }, this); }, Qt::QueuedConnection);
    }
}

void TfmClientLogin::FormActivate()
{
    // Runs only while no mode has been set yet; a later call leaves the trader's mode and inputs
    // as they are.
    if (FLoginMode != lmUndefined)
        return;
    FLoginMode = lmEDS;
    CorrectInterface();
    RefreshCertificatesList();
}

// The radios are not auto-exclusive, so this method keeps exactly one of them checked. Example:
// with signature mode chosen, a click on its own radio unchecks it; the mode is unchanged, so the
// radio is re-checked and the inputs are kept.
void TfmClientLogin::SelectMode(TLoginMode mode)
{
    QRadioButton *radios[] = {RadioButtonLoginByPassword, RadioButtonLoginByEDS, RadioButtonLoginByIDCard};
    const TLoginMode modes[] = {lmPassword, lmEDS, lmIDCard};
    if (FLoginMode == mode) {
        radios[int(std::find(modes, modes + 3, mode) - modes)]->setChecked(true); // the click unchecked it
        return;
    }
    for (int i = 0; i < 3; ++i)
        radios[i]->setChecked(modes[i] == mode);
    FLoginMode = mode;
    CorrectInterface();
}

// Called on every mode change. It enables only the chosen mode's inputs, clears the user name,
// password and certificate choice, and then checks the login button once.
void TfmClientLogin::CorrectInterface()
{
    const bool password = FLoginMode == lmPassword;
    const bool eds = FLoginMode == lmEDS;
    const bool idCard = FLoginMode == lmIDCard;

    EditLoginByPasswordUserName->setEnabled(password);
    EditLoginByPasswordUserPassword->setEnabled(password);
    EditLoginByEDSCertificatePassword->setEnabled(eds);
    ButtonRefreshCertificateList->setEnabled(eds);
    // While the certificates are being listed the box holds only the placeholder.
    ComboBoxLoginByEDSCertificateID->setEnabled(eds && !IsListingCertificates());

    // The form changes its own inputs here; the button is checked once, at the end.
    FIsInEditMode = true;
    EditLoginByPasswordUserName->clear();
    Secrets::WipeLineEdit(EditLoginByPasswordUserPassword);
    ComboBoxLoginByEDSCertificateID->setCurrentIndex(-1);
    ComboBoxLoginByEDSCertificateIDChange();
    FIsInEditMode = false;
    CheckIsEnoughDataToLogin();

    setEditColour(EditLoginByPasswordUserName, password);
    setEditColour(EditLoginByPasswordUserPassword, password);
    setEditColour(EditLoginByEDSCertificatePassword, eds);
    setComboColour(ComboBoxLoginByEDSCertificateID, eds);
    for (QLabel *label : {LabelLoginByIDCardHeader, LabelLoginByIDCardUL1, LabelLoginByIDCardUL2, LabelLoginByIDCardUL2Desc})
        setLabelColour(label, idCard);
    ImageCardReader->setVisible(idCard);
    ImageCardReaderDisabled->setVisible(!idCard);
    setBevel(PanelLoginByPassword, password);
    setBevel(PanelLoginByEDS, eds);
    setBevel(PanelLoginByIDCard, idCard);
    // Only password mode moves the focus; in signature mode the certificate handler sets focus
    // when a password is needed.
    if (password)
        EditLoginByPasswordUserName->setFocus();
}

// Each real item's data is its index into FCertificatesList. Placeholders and index -1 give an
// invalid QVariant. The range check also rejects an index left over after the list was cleared.
bool TfmClientLogin::CertificateSelected() const
{
    const QVariant entry = ComboBoxLoginByEDSCertificateID->currentData();
    return entry.isValid() && entry.toInt() >= 0 && entry.toInt() < int(FCertificatesList.size());
}

void TfmClientLogin::CheckIsEnoughDataToLogin()
{
    if (FIsInEditMode)
        return;
    TLoginInputsState state;
    state.Mode = FLoginMode;
    state.LoginInProcess = FIsLoginInProcess;
    state.UserName = EditLoginByPasswordUserName->text();
    state.Password = EditLoginByPasswordUserPassword->text();
    state.CertificateSelected = CertificateSelected();
    // isHidden reports an explicit hide, so the answer is right even before the form has been
    // shown.
    state.ContainerPasswordHidden = EditLoginByEDSCertificatePassword->isHidden();
    state.ContainerPassword = EditLoginByEDSCertificatePassword->text();
    ButtonLogin->setEnabled(IsEnoughDataToLogin(state) && LoginModeAvailable(FLoginMode));
}

// The lister is built from FSigningSettings and handed by value to the listing thread.
TCertificateLister TfmClientLogin::GetContainerList()
{
    return SigningCoreCertificateLister(FSigningSettings);
}

void TfmClientLogin::ClearCertificatesList()
{
    FCertificatesList.clear();
}

// The old list is dropped and the box shows the wait text until the thread answers. Any exception
// while preparing or starting the listing shows the error text instead.
void TfmClientLogin::RefreshCertificatesList()
{
    QComboBox *box = ComboBoxLoginByEDSCertificateID;
    try {
        // One listing at a time (each talks to the signing service over its own connection): a
        // refresh asked for while one runs is made once it has answered.
        if (FListThread) {
            FRelistAsked = true;
            return;
        }
        ClearCertificatesList();
        FIsInEditMode = true;
        // The container password belongs to a certificate that is about to be replaced, so it is
        // wiped.
        Secrets::WipeLineEdit(EditLoginByEDSCertificatePassword);
        box->clear();
        box->addItem(waitItemText());
        box->setCurrentIndex(0);
        box->setEnabled(false);
        // No real certificate is current, so this hides the password row.
        ComboBoxLoginByEDSCertificateIDChange();
        FIsInEditMode = false;
        CheckIsEnoughDataToLogin();
        // The local signing service may take minutes to answer: the list is made on a thread of
        // its own and handed back here.
        FListThread = StartThread<TCertificateListThread>(
            this, GetContainerList(),
            [this](TCertificateList &List) { Guarded([&] { ReceiveCertificates(List); }, this); },
            [this](const QString &) { Guarded([&] { ReceiveCertificatesError(); }, this); });
    } catch (...) {
        FListThread = nullptr;
        ReceiveCertificatesError();
    }
}

// Returns true when a refresh was asked for during the listing that has just answered; the caller
// then drops that answer. The new listing starts at once if no thread is recorded, else when the
// old thread object is destroyed.
bool TfmClientLogin::RelistIfAsked()
{
    if (!FRelistAsked)
        return false;
    FRelistAsked = false;
    if (!FListThread) {
        RefreshCertificatesList();
        return true;
    }
    // The listing still counts as running until it has gone, so no other one starts meanwhile.
    connect(FListThread.data(), &QObject::destroyed, this,
            [this] { Guarded([this] { RefreshCertificatesList(); }, this); });
    return true;
}

// Each item shows the name on one line and carries its list index as data. The flags are reset
// before the tool tips and current index are set.
void TfmClientLogin::ReceiveCertificates(TCertificateList &List)
{
    if (RelistIfAsked())
        return;
    FListThread = nullptr;
    QComboBox *box = ComboBoxLoginByEDSCertificateID;
    try {
        FIsInEditMode = true;
        FCertificatesList = std::move(List);
        box->clear();
        for (std::size_t i = 0; i < FCertificatesList.size(); ++i)
            box->addItem(CertNameOnOneLine(FCertificatesList[i].ContainerName), int(i));
        FIsInEditMode = false;

        for (int i = 0; i < box->count(); ++i)
            box->setItemData(i, box->itemText(i), Qt::ToolTipRole);
        if (!FCertificatesList.empty()) {
            // The mode may have changed while the list was being made.
            box->setEnabled(FLoginMode == lmEDS);
            // A single certificate is chosen for the trader. Example: with 1 entry, index 0 is
            // current and its password row appears if needed; with 3 entries nothing is chosen
            // until the trader picks one.
            box->setCurrentIndex(FCertificatesList.size() == 1 ? 0 : -1);
            ComboBoxLoginByEDSCertificateIDChange();
        } else {
            // With no certificates the box shows the hint text, disabled, and in signature mode
            // the focus goes to the refresh button.
            box->addItem(noCertificateText());
            box->setCurrentIndex(0);
            box->setEnabled(false);
            if (FLoginMode == lmEDS)
                ButtonRefreshCertificateList->setFocus();
        }
    } catch (...) {
        // A failure while filling the box leaves the error text in it instead.
        ReceiveCertificatesError();
        return;
    }
    CheckIsEnoughDataToLogin();
}

// Also the catch path of RefreshCertificatesList and ReceiveCertificates.
void TfmClientLogin::ReceiveCertificatesError()
{
    if (RelistIfAsked())
        return;
    FListThread = nullptr;
    // An exception may have left FIsInEditMode set.
    FIsInEditMode = false;
    ClearCertificatesList();
    QComboBox *box = ComboBoxLoginByEDSCertificateID;
    box->clear();
    box->addItem(listErrorText());
    box->setCurrentIndex(0);
    box->setEnabled(false);
    ComboBoxLoginByEDSCertificateIDChange();
    CheckIsEnoughDataToLogin();
}

// The box's tool tip always follows the current text, placeholders included. Only a real
// certificate can show the password row. The else branch does not check the login button; each
// caller does that itself.
void TfmClientLogin::ComboBoxLoginByEDSCertificateIDChange()
{
    ComboBoxLoginByEDSCertificateID->setToolTip(ComboBoxLoginByEDSCertificateID->currentText());
    // Only an item that stands for a list entry counts as a choice: the placeholders never do.
    if (CertificateSelected()) {
        FIsInEditMode = true;
        const TCertificateListEntry &entry = FCertificatesList[std::size_t(ComboBoxLoginByEDSCertificateID->currentData().toInt())];
        // The local signing service's certificates have a container password; a token key that
        // signs only after a login without a PIN pad has its PIN asked here (where Windows has the
        // token's provider ask for it).
        const bool needPassword = entry.Info.ProviderType == kLocalSigningServiceProvider || entry.Info.PinRequired;
        // Example: moving from a certificate that needs a password to one that does not wipes the
        // typed password before its row is hidden.
        if (!EditLoginByEDSCertificatePassword->isHidden() && !needPassword)
            Secrets::WipeLineEdit(EditLoginByEDSCertificatePassword);
        EditLoginByEDSCertificatePassword->setVisible(needPassword);
        EditLoginByEDSCertificatePassword->setEnabled(needPassword);
        LabelLoginByEDSCertificatePassword->setVisible(needPassword);
        if (needPassword)
            EditLoginByEDSCertificatePassword->setFocus();
        FIsInEditMode = false;
        CheckIsEnoughDataToLogin();
    } else {
        EditLoginByEDSCertificatePassword->setVisible(false);
        EditLoginByEDSCertificatePassword->setEnabled(false);
        LabelLoginByEDSCertificatePassword->setVisible(false);
    }
}

// While a request runs, all three panels and the login button are disabled. Cancel stays enabled,
// so the trader can abandon the request.
void TfmClientLogin::SetLoginInProcess(bool Value)
{
    FIsLoginInProcess = Value;
    PanelLoginByEDS->setEnabled(!Value);
    PanelLoginByIDCard->setEnabled(!Value);
    PanelLoginByPassword->setEnabled(!Value);
    ButtonLogin->setEnabled(!Value);
    if (!Value)
        CheckIsEnoughDataToLogin();
}

void TfmClientLogin::ButtonLoginClick()
{
    // A second click while a request runs, or a click with no mode set, does nothing.
    if (FIsLoginInProcess || !LoginModeAvailable(FLoginMode))
        return;
    SetLoginInProcess(true);
    // Results of an earlier attempt are cleared, so only this request's answer can fill them.
    FSessionKey.clear();
    FTraderID = 0;
    FFirmID = 0;
    FRole = 0;
    // Each mode has its own worker class. The worker pulls its inputs through the Supply callback
    // and answers through ReceiveData or ReceiveError.
    switch (FLoginMode) {
    case lmPassword:
        FLoginThread = StartThread<TClienLoginThread>(
            this,
            [this](QString &Login, QString &Password, QString &SoftwareID, QString &Version, QString &LoginURL,
                   QString &Proxy, QString &ProxyUserName, QString &ProxyPassword) {
                SupplyPasswordInputs(Login, Password, SoftwareID, Version, LoginURL, Proxy, ProxyUserName, ProxyPassword);
            },
            [this](const QString &SessionKey, int TraderID, int FirmID, int Role) {
                Guarded([&] { ReceiveData(SessionKey, TraderID, FirmID, Role); }, this);
            },
            [this](const Exception &ErrorObject, int ErrorCode) {
                Guarded([&] { ReceiveError(ErrorObject, ErrorCode); }, this);
            },
            FTransportOptions, FSystemProxy);
        break;
    case lmEDS:
        FLoginThread = StartThread<TClienLoginThreadDS>(
            this,
            [this](TContainerInfo &ContainerInfo, QString &Password, QString &SoftwareID, QString &Version,
                   QString &LoginURL, QString &Proxy, QString &ProxyUserName, QString &ProxyPassword) {
                SupplyEDSInputs(ContainerInfo, Password, SoftwareID, Version, LoginURL, Proxy, ProxyUserName,
                                ProxyPassword);
            },
            [this](const QString &SessionKey, int TraderID, int FirmID, int Role) {
                Guarded([&] { ReceiveData(SessionKey, TraderID, FirmID, Role); }, this);
            },
            [this](const Exception &ErrorObject, int ErrorCode) {
                Guarded([&] { ReceiveError(ErrorObject, ErrorCode); }, this);
            },
            FSigningSettings, FTransportOptions, FSystemProxy);
        break;
    case lmIDCard:
        FLoginThread = StartThread<TClienLoginThreadIDCard>(
            this,
            [this](QString &SoftwareID, QString &Version, QString &LoginURL, QString &Proxy, QString &ProxyUserName,
                   QString &ProxyPassword) {
                SupplyIDCardInputs(SoftwareID, Version, LoginURL, Proxy, ProxyUserName, ProxyPassword);
            },
            [this](const QString &SessionKey, int TraderID, int FirmID, int Role) {
                Guarded([&] { ReceiveData(SessionKey, TraderID, FirmID, Role); }, this);
            },
            [this](const Exception &ErrorObject, int ErrorCode) {
                Guarded([&] { ReceiveError(ErrorObject, ErrorCode); }, this);
            },
            FSigningSettings, FTransportOptions, FSystemProxy);
        break;
    case lmUndefined:
        // With no mode there is no worker, so the form is unlocked at once.
        SetLoginInProcess(false);
        break;
    }
}

void TfmClientLogin::SupplyPasswordInputs(QString &Login, QString &Password, QString &SoftwareID, QString &Version,
                                          QString &LoginURL, QString &Proxy, QString &ProxyUserName,
                                          QString &ProxyPassword)
{
    // Here the password is trimmed, unlike the container password in SupplyEDSInputs.
    Login = Trim(EditLoginByPasswordUserName->text());
    Password = Trim(EditLoginByPasswordUserPassword->text());
    SoftwareID = FSoftwareID;
    Version = FVersion;
    LoginURL = FLoginURL;
    Proxy = FProxy;
    ProxyUserName = FProxyUserName;
    ProxyPassword = FProxyPassword;
}

void TfmClientLogin::SupplyEDSInputs(TContainerInfo &ContainerInfo, QString &Password, QString &SoftwareID,
                                     QString &Version, QString &LoginURL, QString &Proxy, QString &ProxyUserName,
                                     QString &ProxyPassword)
{
    // The worker gets copies: the form may be closed while it signs.
    if (CertificateSelected())
        ContainerInfo = FCertificatesList[std::size_t(ComboBoxLoginByEDSCertificateID->currentData().toInt())].Info;
    // Sent as typed: blanks at either end may be part of the password (only the emptiness check
    // ignores them). The worker gets a buffer of its own, which it wipes once it has signed.
    Password = Secrets::OwnCopy(EditLoginByEDSCertificatePassword->text());
    SoftwareID = FSoftwareID;
    Version = FVersion;
    LoginURL = FLoginURL;
    Proxy = FProxy;
    ProxyUserName = FProxyUserName;
    ProxyPassword = FProxyPassword;
}

void TfmClientLogin::SupplyIDCardInputs(QString &SoftwareID, QString &Version, QString &LoginURL, QString &Proxy,
                                        QString &ProxyUserName, QString &ProxyPassword)
{
    SoftwareID = FSoftwareID;
    Version = FVersion;
    LoginURL = FLoginURL;
    Proxy = FProxy;
    ProxyUserName = FProxyUserName;
    ProxyPassword = FProxyPassword;
}

// The results are stored before accept, so ShowClientLogin can read them after exec returns. Both
// password edits are wiped.
void TfmClientLogin::ReceiveData(const QString &SessionKey, int TraderID, int FirmID, int Role)
{
    FLoginThread = nullptr;
    SetLoginInProcess(false);
    FSessionKey = SessionKey;
    FTraderID = TraderID;
    FFirmID = FirmID;
    FRole = Role;
    WipePasswordEdits();
    accept();
}

// The form stays open for another try.
void TfmClientLogin::ReceiveError(const Exception &ErrorObject, int ErrorCode)
{
    FLoginThread = nullptr;
    SetLoginInProcess(false);
    QString text = ErrorObject.message();
    if (ErrorCode > 0)
        text = QStringLiteral("(%1) ").arg(ErrorCode) + text;
    if (FLoginMode == lmPassword) {
        // The user name is kept and only the password is wiped for retyping.
        Secrets::WipeLineEdit(EditLoginByPasswordUserPassword);
        EditLoginByPasswordUserPassword->setFocus();
    } else if (FLoginMode == lmEDS && !EditLoginByEDSCertificatePassword->isHidden()) {
        // A wrong PIN is not tried again by itself: the field is emptied for the trader to retype.
        Secrets::WipeLineEdit(EditLoginByEDSCertificatePassword);
        EditLoginByEDSCertificatePassword->setFocus();
    }
    ShowMessage(windowTitle(), text, TMsgDlgType::Information, mbOK, mbOK, this);
}

// Does nothing unless a request runs. Otherwise it stops the worker, forgets it and unlocks the
// form.
void TfmClientLogin::AbandonLogin()
{
    if (!FIsLoginInProcess)
        return;
    if (FLoginThread)
        FLoginThread->Stop();
    FLoginThread = nullptr;
    SetLoginInProcess(false);
}

// Esc, the Cancel button and closing the window all end here.
void TfmClientLogin::reject()
{
    // Guarded, so a failure while abandoning still lets the dialog close.
    Guarded([this] { AbandonLogin(); }, this);
    QDialog::reject();
}

bool ShowClientLogin(const QString &Caption, const QString &SoftwareID, const QString &LoginURL, const QString &Proxy,
                     const QString &ProxyUserName, const QString &ProxyPassword, QString &SessionKey, int &TraderID,
                     int &FirmID, int &Role, const TTransportOptions &options, const QString &systemProxy)
{
    // The outputs are cleared first, so a refusal or a cancel leaves them empty and zero.
    SessionKey.clear();
    TraderID = 0;
    FirmID = 0;
    Role = 0;
    // A blank address or product identifier is reported and returns false without showing the
    // form.
    if (LoginURL.trimmed().isEmpty()) {
        ShowMessage(Caption, QStringLiteral("Не задан путь подключения"), TMsgDlgType::Information);
        return false;
    }
    if (SoftwareID.trimmed().isEmpty()) {
        ShowMessage(Caption, QStringLiteral("Не задан идентификатор приложения"), TMsgDlgType::Information);
        return false;
    }
    TfmClientLogin form;
    form.setWindowTitle(Caption);
    form.FSoftwareID = SoftwareID;
    // The version sent to the service is the application file's own version.
    form.FVersion = GetAppFileVersion();
    form.FLoginURL = LoginURL;
    form.FProxy = Proxy;
    form.FProxyUserName = ProxyUserName;
    form.FProxyPassword = ProxyPassword;
    form.FTransportOptions = options;
    form.FSystemProxy = systemProxy;
    // The results are copied only when ReceiveData accepted the form.
    if (form.exec() != QDialog::Accepted)
        return false;
    SessionKey = form.SessionKey();
    TraderID = form.TraderID();
    FirmID = form.FirmID();
    Role = form.Role();
    return true;
}
