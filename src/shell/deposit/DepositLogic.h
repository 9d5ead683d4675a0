#pragma once

// The rules of the deposit view that need no window: the rows of the deposit list, the paging
// arithmetic on the range and total texts, and the captions and states of the two control
// switches.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// One row of the deposit list.
struct TFirmDepositInfo
{
    QString FirmID;
    QString FirmName;
    QString ClientID;
    QString ClientName;
    QString Currency;
    QString FullDeposit;
    QString FreeDeposit;
    QString LockDeposit;
    std::uint8_t State = 0; // 1: the client is excluded from the deposit control
};

// The deposit list: rows of participant name, client name, participant id, client id, currency,
// free, current free and current blocked deposit, exclusion state (lenient, kept in 8 bits) and
// the number of matching clients. `ATotal` gets the last row's count; it is "0" for an empty
// answer. A row with fewer than ten fields raises EListFormatError.
std::vector<TFirmDepositInfo> ParseFirmsDeposit(QStringView AText, QString &ATotal);

// Roles 3 and 4 see and use the deposit-control switches.
bool CanControlDeposit(int ARole);

// Where the pages stand: the first row's number, the page size, the page asked for, the range
// panel's text and the two paging buttons.
struct TDepositPaging
{
    static constexpr int DefaultPageSize = 30;

    int RecordNumber = 1; // FRecordNumber
    int PageCount = DefaultPageSize; // FPageCount
    int FrameNum = 1;     // FFrameNum
    QString Range = QStringLiteral("1-30");
    bool PreviousVisible = false;
    bool NextVisible = true;

    // Page 1 of this size, in every respect (the page-size box).
    void SetPageSize(int APageCount);
    // Page 1 of the current size (a new search).
    void Restart() { SetPageSize(PageCount); }
    // ">>" and "<<" with the total panel's text; true when the page moved and is to be loaded.
    // A total or range text that is not a number raises EConvertError.
    bool Next(const QString &ATotalText);
    bool Previous(const QString &ATotalText);
};

// The two switches as UpdateControlButtons leaves them.
struct TDepositButtons
{
    bool CurEnabled = false;
    QString CurCaption;
    bool AllEnabled = false;
    QString AllCaption;
};
// From the session's control flag, the rows shown and the selected row's index (an index outside
// the rows counts as no row); captions not decided here stay as given in `ACurrent`.
TDepositButtons DepositButtons(int AIsNeedControlDeposit, const std::vector<TFirmDepositInfo> &ARows, int AIndex,
                               const TDepositButtons &ACurrent);
// The new exclusion state the client switch sends, and the session switch's new flag.
int NewFirmState(std::uint8_t AState);
int NewSessionControl(int AIsNeedControlDeposit);
// The "Контроль задатка" cell of a row.
QString ControlCellText(int AIsNeedControlDeposit, std::uint8_t AState);
