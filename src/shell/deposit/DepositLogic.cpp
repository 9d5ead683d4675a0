/*
 * Turns the deposit-list answer into rows and a total text, and works the view's rules on them.
 * Paging keeps its place in the Range text "first-last": Next reads the number after the dash,
 * Previous the one before it, and both compare against the total text from the list.
 * DepositButtons, NewFirmState, NewSessionControl and ControlCellText all read the session's
 * control flag and a row's exclusion State, so the switches' captions, the values sent and the
 * grid cell follow the same two values.
 */
#include "shell/deposit/DepositLogic.h"

#include "core/ListResponse.h"
#include "ui/ClientFormat.h"

namespace {

// The number of up to six characters after the first "-" of a range text, and the one before it.
int RangeEnd(const QString &ARange)
{
    // With no dash, indexOf gives -1 and the text is read from its start; for "31-60" the dash is
    // at 2 and "60" is read.
    const qsizetype dash = ARange.indexOf(QLatin1Char('-'));
    return StrToInt(QStringView(ARange).mid(dash + 1, 6));
}

int RangeStart(const QString &ARange)
{
    const qsizetype dash = ARange.indexOf(QLatin1Char('-'));
    // Without a dash the whole text is the start, so "1" gives 1; "31-60" gives 31.
    return StrToInt(dash < 0 ? QStringView(ARange) : QStringView(ARange).left(dash));
}

QString RangeText(int AFirst, int ALast)
{
    return QString::number(AFirst) + QLatin1Char('-') + QString::number(ALast);
}

} // namespace

std::vector<TFirmDepositInfo> ParseFirmsDeposit(QStringView AText, QString &ATotal)
{
    std::vector<TFirmDepositInfo> rows;
    // Starts at "0" so an answer with no rows reports zero; each row then overwrites it, so the
    // last row's count is the one kept.
    ATotal = QStringLiteral("0");
    TListReader reader(AText);
    while (reader.Next()) {
        // Checked before any field is read, so a short row raises before a partial row is added.
        reader.RequireFields(10);
        TFirmDepositInfo r;
        r.FirmName = reader.Text(0);
        r.ClientName = reader.Text(1);
        r.FirmID = reader.Text(2);
        r.ClientID = reader.Text(3);
        r.Currency = reader.Text(4);
        r.FullDeposit = reader.Text(5);
        r.FreeDeposit = reader.Text(6);
        r.LockDeposit = reader.Text(7);
        r.State = std::uint8_t(reader.IntegerOrZero(8));
        // Every row carries the count of matching clients; only the value from the last row is
        // left in ATotal.
        ATotal = reader.Text(9);
        rows.push_back(std::move(r));
    }
    return rows;
}

bool CanControlDeposit(int ARole)
{
    // Only roles 3 and 4 pass; every other value, including 0 for a missing header, does not.
    return ARole == 3 || ARole == 4;
}

void TDepositPaging::SetPageSize(int APageCount)
{
    RecordNumber = 1;
    FrameNum = 1;
    PageCount = APageCount;
    // Page 1 of size 30 gives "1-30"; the frame shows it in the range panel.
    Range = RangeText(1, APageCount);
    PreviousVisible = false;
    NextVisible = true;
}

bool TDepositPaging::Next(const QString &ATotalText)
{
    // An empty list never moves the page.
    if (ATotalText == QLatin1String("0"))
        return false;
    const int total = StrToInt(ATotalText);
    // Stays put when the current page already reaches the total: record 1, size 30, total 30 gives
    // 30 <= 30, so there is no next page.
    if (total <= RecordNumber + PageCount - 1)
        return false;
    // The new page starts right after the end of the range shown: "1-30" gives 31.
    const int first = RangeEnd(Range) + 1;
    RecordNumber = first;
    ++FrameNum;
    // With total 75: from record 31, 75 > 60 gives "31-60"; the next step gives record 61, 75 > 90
    // fails, so ">>" hides and the range becomes "61-75" from the total text.
    if (total > RecordNumber + PageCount - 1) {
        Range = RangeText(RecordNumber, RecordNumber + PageCount - 1);
    } else {
        NextVisible = false;
        Range = QString::number(RecordNumber) + QLatin1Char('-') + ATotalText;
    }
    if (RecordNumber > 1)
        PreviousVisible = true;
    return true;
}

bool TDepositPaging::Previous(const QString &ATotalText)
{
    if (ATotalText == QLatin1String("0"))
        return false;
    const int total = StrToInt(ATotalText);
    // The page before starts one page size below the current start: "61-75" with size 30 gives
    // record 31 and range "31-60", always a full page.
    RecordNumber = RangeStart(Range) - PageCount;
    --FrameNum;
    Range = RangeText(RecordNumber, RecordNumber + PageCount - 1);
    if (RecordNumber == 1)
        PreviousVisible = false;
    // Back from "61-75" with total 75: 31 + 29 = 60 < 75, so ">>" shows again.
    if (RecordNumber + PageCount - 1 < total)
        NextVisible = true;
    return true;
}

TDepositButtons DepositButtons(int AIsNeedControlDeposit, const std::vector<TFirmDepositInfo> &ARows, int AIndex,
                               const TDepositButtons &ACurrent)
{
    // Starts from the buttons as they are, so CurCaption keeps its text whenever it is not decided
    // below.
    TDepositButtons b = ACurrent;
    b.AllEnabled = true;
    // Session control off: the client switch is disabled and the session switch offers to turn
    // control on.
    if (AIsNeedControlDeposit == 0) {
        b.CurEnabled = false;
        b.AllCaption = QStringLiteral("Включить контроль всем");
        return b;
    }
    b.AllCaption = QStringLiteral("Отключить контроль всем");
    // A selection left over from an earlier list counts as none.
    if (AIndex < 0 || std::size_t(AIndex) >= ARows.size()) {
        b.CurEnabled = false;
        return b;
    }
    b.CurEnabled = true;
    // State 1 marks an excluded client, so its switch offers to turn control back on; any other
    // state offers to turn it off.
    b.CurCaption = ARows[std::size_t(AIndex)].State == 1 ? QStringLiteral("Включить контроль")
                                                         : QStringLiteral("Отключить контроль");
    return b;
}

int NewFirmState(std::uint8_t AState)
{
    // 0 becomes 1 and every other state becomes 0, so an excluded client (1) is sent 0.
    return AState == 0 ? 1 : 0;
}

int NewSessionControl(int AIsNeedControlDeposit)
{
    // Flag 0 becomes 1; any non-zero flag becomes 0.
    return AIsNeedControlDeposit == 0 ? 1 : 0;
}

QString ControlCellText(int AIsNeedControlDeposit, std::uint8_t AState)
{
    // "+" only when session control is on and the client is not excluded: flag 1 with state 0
    // gives "+", flag 1 with state 1 gives "-", and flag 0 gives "-" for every row.
    return AIsNeedControlDeposit != 0 && AState != 1 ? QStringLiteral("+") : QStringLiteral("-");
}
