#pragma once

// The deal report: the exchange's information sheet on one concluded deal, one Excel 97-2003
// workbook per deal in a dated folder under the user's documents folder, optionally opened with
// the desktop's program for .xls files.

#include <QDate>
#include <QString>

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class TDealInfo;
class TMemTable;
class TTraderHeader;
class IZemoServer;
class TSaveBatch;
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
    // With the desktop's program; false when the desktop has none for the file (nothing opened).
    std::function<bool(const QString &fileName)> Open;
};
// The desktop in force (production's unless a test installed another).
const TDealReportDesktop &DealReportDesktop();
void SetDealReportDesktop(const TDealReportDesktop *desktop); // nullptr restores production's

// What the reports of one command did, for the deals frame to say: the files saved, in order;
// why the saving stopped (empty when nothing failed); the file the desktop had no program for
// (empty when every file opened, or none was to be opened); and the failure of the server or the
// desktop that ended the run (null when none did; what was written before it is saved).
struct TDealReportOutcome
{
    int OwnDeals = 0; // the trader's own deals among the chosen (PrepareDealAccountList)
    QStringList Saved;
    QString SaveFailure;
    QString OpenFailure;
    std::exception_ptr Failure;
};

// The reports of one command over `total` deals: each built and written as its deal comes, all
// saved together at the end (TSaveBatch: whole or not at all, one flush to the disk for all),
// then opened when `open` is set. The first report that cannot be written (its folder included)
// stops the run; Finish then says why in one text, for several deals with how many reports were
// saved and how many not. A desktop with no program for the files is said in a text naming the
// file.
class TDealReportRun
{
public:
    TDealReportRun(int total, bool open);
    ~TDealReportRun(); // what was written and not saved is removed
    TDealReportRun(const TDealReportRun &) = delete;
    TDealReportRun &operator=(const TDealReportRun &) = delete;

    // Builds and writes one report; false when it could not be written (the run stops here). The
    // desktop's documents folder raising ends the run by that exception.
    bool Add(const QString &firms, const QString &traders, const TDealInfo &deal, int sessionId);
    // Saves what was written, opens what was saved when asked to, and says what failed. Once only
    // (then an empty outcome).
    TDealReportOutcome Finish();

private:
    QString FailureText(qsizetype saved) const;
    static QString OpenAll(const QStringList &files);

    const int m_total;
    const bool m_open;
    QDate m_today;
    std::unique_ptr<TSaveBatch> m_batch;
    bool m_failed = false;
    bool m_finished = false;
    int m_folderError = 0;
    QString m_folderFailed;
};

// Builds and saves one report; opens it when `open` is set and the save succeeded. The file is
// written whole under a temporary name in its folder and then takes its name, so a failed save
// leaves no cut workbook and an earlier report of the deal as it was (TSaveBatch). The outcome
// holds the file saved, or why the save failed with the system's reason; a file the desktop has no
// program to open is named in its OpenFailure.
TDealReportOutcome WriteDealReport(const QString &firms, const QString &traders, const TDealInfo &deal,
                                   int sessionId, bool open);

// What the report says when the chosen deals hold none of the trader's own.
const QString &NoOwnDealsText();

// The run over the deals table (fields IdDeal, IdTraderBuy, IdTraderSale): the current deal, or
// every deal when `allRows`; with a buyer's or seller's header only the trader's own side is
// written, and when that leaves nothing, nothing is asked or written (OwnDeals is 0; the caller
// tells the trader so, NoOwnDealsText). Asks the server through `server` (the header handed over
// by `sendHeader` before each call). The reports of the run are saved together once all are
// written (one flush to the disk for all of them), and then opened when `open` is set. A report
// that cannot be written stops the run (SaveFailure says why and, for several deals, how many
// reports were saved and how many not). A server error, fault or transport failure ends the run
// as the outcome's Failure, once the reports already written are saved. The table's cursor does
// not move. Opens no box: the caller says the outcome.
TDealReportOutcome PrepareDealAccountList(TMemTable &deals, int beginRow, int lastRow, bool allRows, bool open,
                                          const TTraderHeader &header, IZemoServer &server,
                                          const std::function<void()> &sendHeader);
