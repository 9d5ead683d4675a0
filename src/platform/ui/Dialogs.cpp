/*
 * Implements the dialogs service. Dialogs() hands out the production QMessageBox answerer unless
 * SetDialogs installed another, and the shorthands build a TMessageRequest and send it to
 * whichever is in force. The button table turns the combinable mb flags into Qt standard buttons
 * on the way in, and turns Qt's pressed button back into an mr result on the way out.
 * TScriptedDialogs installs itself on construction and puts the previous service back on
 * destruction. The Russian translation and locale helpers are set up once at start.
 */
#include "ui/Dialogs.h"
#include "ui/MainThreadSteps.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

struct TButtonMap
{
    int button;
    QMessageBox::StandardButton standard;
    int result;
};

// Order matters: when defaultButton has several bits, the first matching shown entry wins, e.g.
// mbYes|mbNo makes Yes the default.
constexpr TButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

QMessageBox::Icon iconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::Warning:
        return QMessageBox::Warning;
    case TMsgDlgType::Error:
        return QMessageBox::Critical;
    case TMsgDlgType::Information:
        return QMessageBox::Information;
    case TMsgDlgType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

class TQtDialogs : public IDialogs
{
public:
    int messageBox(QWidget *parent, const TMessageRequest &request) override
    {
        QMessageBox box(parent);
        box.setObjectName(QStringLiteral("MessageBox"));
        // Server and user texts are never interpreted as markup.
        box.setTextFormat(Qt::PlainText);
        box.setWindowTitle(request.caption);
        box.setText(request.text);
        box.setIcon(iconOf(request.type));

        QMessageBox::StandardButtons buttons;
        for (const TButtonMap &b : kButtons)
            if (request.buttons & b.button)
                buttons |= b.standard;
        // A request with no known button bits still gets OK, so the box can always be closed.
        if (!buttons)
            buttons = QMessageBox::Ok;
        box.setStandardButtons(buttons);
        for (const TButtonMap &b : kButtons)
            if ((request.defaultButton & b.button) && (buttons & b.standard)) {
                box.setDefaultButton(b.standard);
                break;
            }

        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        // A box closed without a standard button yields NoButton, which matches no entry, so the
        // result falls back to mrCancel.
        const QMessageBox::StandardButton standard = clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
        for (const TButtonMap &b : kButtons)
            if (b.standard == standard)
                return b.result;
        return mrCancel;
    }
};

TQtDialogs &production()
{
    // Built on first use and shared by every call that finds no installed service.
    static TQtDialogs dialogs;
    return dialogs;
}

// Null means production's service is in force.
IDialogs *g_installed = nullptr;

} // namespace

IDialogs &Dialogs()
{
    return g_installed ? *g_installed : production();
}

void SetDialogs(IDialogs *dialogs)
{
    g_installed = dialogs;
}

int ShowMessage(const QString &caption, const QString &text, TMsgDlgType type, int buttons, int defaultButton,
                QWidget *parent)
{
    TMessageRequest request;
    request.caption = caption;
    request.text = text;
    request.type = type;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return Dialogs().messageBox(parent, request);
}

void ShowError(const QString &text, const QString &caption, QWidget *parent)
{
    ShowMessage(caption, text, TMsgDlgType::Error, mbOK, mbOK, parent);
}

bool AskYesNo(const QString &caption, const QString &text, QWidget *parent, int defaultButton)
{
    return ShowMessage(caption, text, TMsgDlgType::Confirmation, mbYes | mbNo, defaultButton, parent) == mrYes;
}

bool InstallRussianTranslations(QApplication &app)
{
    // Parented to app, so the application owns it once loaded; a failed load deletes it here
    // instead.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void UseRussianLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Remembers the service in force, so scripted answerers nest and each one restores its
// predecessor.
TScriptedDialogs::TScriptedDialogs() : m_previous(g_installed)
{
    SetDialogs(this);
}

TScriptedDialogs::~TScriptedDialogs()
{
    // Restores only if still installed; if a later answerer replaced it, that one is left in
    // force.
    if (g_installed == this)
        SetDialogs(m_previous);
}

int TScriptedDialogs::messageBox(QWidget *, const TMessageRequest &request)
{
    m_shown.push_back(request);
    // Counts boxes opened while a background step runs on the main thread, for shownInsideStep().
    if (TMainThreadSteps::StepsOnStack() > 0)
        ++m_insideStep;
    if (onShown)
        onShown(request);
    // An empty queue answers with m_default, which is mrOk unless setDefaultAnswer changed it.
    if (m_answers.empty())
        return m_default;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QStringList TScriptedDialogs::texts() const
{
    QStringList result;
    for (const TMessageRequest &r : m_shown)
        result << r.text;
    return result;
}
