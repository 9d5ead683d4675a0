#pragma once

// The deal report: the exchange's information sheet on one concluded deal, one Excel 97-2003
// workbook per deal in a dated folder under the user's documents folder, optionally opened with
// the desktop's program for .xls files.

#include <QDate>
#include <QString>

#include <functional>

class TDealInfo;
class TMemTable;
class TTraderHeader;
class IZemoServer;
class TXlsWorkbook;
struct TXlsCellFormat;

// Participants and traders of a deal as the report reads them from GetFirmsParamsByDeal and
// GetTradersParamsByDeal. Kinds: 1 buyer, 2 seller, 3 buyer's client, 4 seller's client,
// 5 buyer's branch, 6 seller's branch; traders 1 buyer's, 2 seller's. The later row of a kind wins.
struct TDealParties
{
    QString RegNumber[7]; // field 1 of each kind (kinds 5 and 6: the branch's details)
    QString Details[7];   // field 2 of kinds 1 to 4
    QString TraderName[3];
    QString TraderNumber[3];
};

// EListFormatError when a row of a known kind lacks a field the report reads.
TDealParties ReadDealParties(const QString &firms, const QString &traders);

// Fills `format` from a preset (1 to 8); other numbers leave it as it is.
void SetDealReportFormat(int preset, TXlsCellFormat &format);

// The sheet of one deal (cells, formats, widths, heights, page set-up) dated `today`.
void FillDealReport(TXlsWorkbook &book, const QString &firms, const QString &traders, const TDealInfo &deal,
                    int sessionId, const QDate &today);

// <documents>/yyyy.dd.MM_<session>_Сельхозпродукция (year, day, month).
QString DealReportFolder(const QString &documentsFolder, const QDate &today, int sessionId);

// What the report takes from the desktop; tests replace it.
struct TDealReportDesktop
{
    std::function<QString()> DocumentsFolder; // raises when there is none
    std::function<QDate()> Today;
    std::function<void(const QString &fileName)> Open; // with the desktop's program
};
// The desktop in force (production's unless a test installed another).
const TDealReportDesktop &DealReportDesktop();
void SetDealReportDesktop(const TDealReportDesktop *desktop); // nullptr restores production's

// Builds and saves one report; opens it when `open` is set and the save succeeded. The file is
// written whole under a temporary name in its folder and then takes its name, so a failed save
// leaves no cut workbook and an earlier report of the deal as it was. A failed save is shown in a
// message box with the system's reason and the result is empty; otherwise the file written.
QString WriteDealReport(const QString &firms, const QString &traders, const TDealInfo &deal, int sessionId,
                        bool open);

// The Russian reason added to the failed save's message for an errno value.
QString DealReportSaveReason(int errorCode);

// What the report says when the chosen deals hold none of the trader's own.
const QString &NoOwnDealsText();

// The run over the deals table (fields IdDeal, IdTraderBuy, IdTraderSale): the current deal, or
// every deal when `allRows`; with a buyer's or seller's header only the trader's own side is
// written, and when that leaves nothing the trader is told so (NoOwnDealsText). Asks the server
// through `server` (the header handed over by `sendHeader` before each call). A server error,
// fault or transport failure ends the run with an exception; reports already written stay. The
// table's cursor does not move. Returns the number of the trader's own deals among the chosen.
int PrepareDealAccountList(TMemTable &deals, int beginRow, int lastRow, bool allRows, bool open,
                            const TTraderHeader &header, IZemoServer &server,
                            const std::function<void()> &sendHeader);
