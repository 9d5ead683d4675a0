#pragma once

// The session choice: a modal window listing the trading sessions the server offers, refreshed
// every 15 seconds, that refuses sessions not yet active or already completed and, on a valid
// choice, fills the shared session data and hands back the session's identifiers.

#include "core/ListResponse.h"
#include "shell/RowLayout.h"
#include "table/MemTable.h"
#include "ui/ClientFormat.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

class TAppSettings;
class TSessionData;

// The refresh: returns the server's error code, hands out its error text and the session list.
using TCallBackSessionFunction = std::function<int(QString &AResponse, QString &SessionsList)>;

// One row of the session list, by position: 0 IdSession, 1 IDSection, 2 DateReg, 3 CountTraders,
// 4 Stop, 5 IdTypeMarket, 6 IdSessionType, 7 Complete, 8 NameSession, 9 IdSessionStage,
// 10 BagsGroupBy, 11 TimeBegin, 12 DateEndStage, 13 NameSessionStage, 14 TypeSession,
// 15 ISGroupAnalogues. Integers are read strictly; the two date-times in the client format
// (0 when they are not one); texts as they are.
struct TSessionRow
{
    int IdSession = 0;
    int IDSection = 0;
    QString DateReg;
    int CountTraders = 0;
    int Stop = 0;
    int IdTypeMarket = 0;
    int IdSessionType = 0;
    int Complete = 0;
    QString NameSession;
    int IdSessionStage = 0;
    QString BagsGroupBy;
    TDateTime TimeBegin = 0.0;
    TDateTime DateEndStage = 0.0;
    QString NameSessionStage;
    int TypeSession = 0;
    int ISGroupAnalogues = 0;
};

// The session row's one description: table fields, list positions and the grid's columns.
const TRowLayout<TSessionRow> &SessionRowLayout();

// Reads the reader's current row; throws EListFormatError when a field is missing or an integer
// is not one.
TSessionRow ParseSessionRow(const TListReader &row);
// Reads the whole list; throws on the first row that does not parse.
std::vector<TSessionRow> ParseSessionsList(const QString &sessions);

// What choosing a session of a given stage does.
enum class TSessionStageVerdict { Accept, NotActive, Completed };
TSessionStageVerdict SessionStageVerdict(int stage);
// The message shown for a refused stage (empty for Accept).
QString SessionStageMessage(TSessionStageVerdict verdict);

class TSessionsForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int RefreshIntervalMs = 15000;

    // Builds the window and fills the list from `Sessions`; throws when a row does not parse.
    explicit TSessionsForm(const QString &Sessions, QWidget *parent = nullptr);
    ~TSessionsForm() override;

    // Shows the choice modally. Hands out the chosen (or, when cancelled, the current) session's
    // identifiers and returns whether a session was chosen. Throws when the list does not parse.
    static bool ShowSessionsForm(const QString &Sessions, TAppSettings *AppSettings, TSessionData *SessionData,
                                 TCallBackSessionFunction CallBackSessionFunction, int &IdSession, int &IDSection,
                                 int &ISGroupAnalogues);

    void SetAppSettings(TAppSettings *settings) { FAppSettings = settings; }
    void SetSessionData(TSessionData *sessionData) { FSessionData = sessionData; }
    void SetCallBackSessionFunction(TCallBackSessionFunction callback) { FCallBackSessionFunction = std::move(callback); }

    // Replaces the list (all rows parsed first; on a bad row the list stays as it was).
    void FillSessions(const QString &sessions);
    // The 15-second refresh.
    void TimerSessionsTimer();
    // "Выбрать" (or a double click): takes the current session when its stage allows.
    void ChooseSession();

    const TMemTable &Sessions() const { return cdsSetSessions; }
    TMemTable &Sessions() { return cdsSetSessions; }
    // The current record's IdSession; 0 when the list is empty.
    int CurrentIdSession() const;

    int IdSession() const { return FIdSession; }
    int IdSection() const { return FIdSection; }
    int IsGroupAnalogues() const { return FIsGroupAnalogues; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildInterface();
    void replaceRows(const std::vector<TSessionRow> &rows);
    void takeCurrentIdentifiers();
    void updateOkButton();

    TAppSettings *FAppSettings = nullptr;
    TSessionData *FSessionData = nullptr;
    int FIdSession = 0;
    int FIdSection = 0;
    int FIsGroupAnalogues = 0;
    TCallBackSessionFunction FCallBackSessionFunction;

    TMemTable cdsSetSessions;
    bool FRefreshErrorOpen = false;

    QLabel *lblTitle = nullptr;
    QTableView *grdSessions = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QTimer *TimerSessions = nullptr;
};
