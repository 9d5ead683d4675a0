#pragma once

// Every message box and question of the program goes through one dialogs service. Production
// shows a QMessageBox (plain text, Russian buttons); tests install a scripted answerer that
// answers in order and records what was shown.

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QApplication;
class QWidget;

enum class TMsgDlgType { Warning, Error, Information, Confirmation };

// Buttons, combinable.
enum TMsgDlgBtn : int {
    mbYes = 0x01,
    mbNo = 0x02,
    mbOK = 0x04,
    mbCancel = 0x08,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
};

// Results, numbered as the platform's modal results.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

struct TMessageRequest
{
    QString caption;
    QString text;
    TMsgDlgType type = TMsgDlgType::Information;
    int buttons = mbOK;
    int defaultButton = mbOK;
};

class IDialogs
{
public:
    virtual ~IDialogs() = default;
    // Shows a modal box and returns the TModalResult of the button pressed.
    virtual int messageBox(QWidget *parent, const TMessageRequest &request) = 0;
};

// The service in force (production's unless a test installed another).
IDialogs &Dialogs();
// Installs `dialogs` (nullptr restores production's). The caller keeps ownership.
void SetDialogs(IDialogs *dialogs);

// Shorthands used across the program.
int ShowMessage(const QString &caption, const QString &text, TMsgDlgType type = TMsgDlgType::Information,
                int buttons = mbOK, int defaultButton = mbOK, QWidget *parent = nullptr);
void ShowError(const QString &text, const QString &caption = QStringLiteral("Ошибка"), QWidget *parent = nullptr);
bool AskYesNo(const QString &caption, const QString &text, QWidget *parent = nullptr, int defaultButton = mbYes);

// Loads Qt's own Russian texts (qtbase_ru: button captions of the boxes, standard dialogs) from
// Qt's translations folder and installs them in `app`. False when they are not installed.
bool InstallRussianTranslations(QApplication &app);
// Makes Russian the locale of every widget made from now on (calendars' month and day names,
// spin boxes, Qt's standard dialogs), whatever the machine's locale. Called at start, before any
// widget exists.
void UseRussianLocale();

// For tests: answers boxes in order from a queue (or with a default), records every request.
class TScriptedDialogs : public IDialogs
{
public:
    TScriptedDialogs();
    ~TScriptedDialogs() override;

    int messageBox(QWidget *parent, const TMessageRequest &request) override;

    void enqueue(int answer) { m_answers.push_back(answer); }
    void setDefaultAnswer(int answer) { m_default = answer; }
    // Called for every box before it is answered (e.g. to check the state of the UI).
    std::function<void(const TMessageRequest &)> onShown;

    const std::vector<TMessageRequest> &shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }
    // Boxes opened while a background thread's step was on the main thread's stack (a fault:
    // the thread waits for the step as long as the box is open).
    int shownInsideStep() const { return m_insideStep; }

private:
    std::deque<int> m_answers;
    int m_default = mrOk;
    std::vector<TMessageRequest> m_shown;
    IDialogs *m_previous = nullptr;
    int m_insideStep = 0;
};
