#pragma once

// The BIFF8 "Workbook" stream of a one-sheet workbook: the workbook globals (fonts, cell formats,
// the sheet's entry, the shared strings) followed by the sheet (page set-up, column widths, rows,
// cells, window, merged ranges). TXlsWorkbook puts it into an OLE2 compound file.

#include "xls/XlsWorkbook.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <vector>

namespace BiffStream {

// Record types written.
enum : quint16 {
    rtEOF = 0x000A,
    rtDateMode = 0x0022,
    rtLeftMargin = 0x0026,
    rtRightMargin = 0x0027,
    rtTopMargin = 0x0028,
    rtBottomMargin = 0x0029,
    rtFont = 0x0031,
    rtWindow1 = 0x003D,
    rtContinue = 0x003C,
    rtCodePage = 0x0042,
    rtDefColWidth = 0x0055,
    rtColInfo = 0x007D,
    rtWsBool = 0x0081,
    rtBoundSheet = 0x0085,
    rtSetup = 0x00A1,
    rtXF = 0x00E0,
    rtMergeCells = 0x00E5,
    rtSST = 0x00FC,
    rtLabelSST = 0x00FD,
    rtExtSST = 0x00FF,
    rtDimensions = 0x0200,
    rtBlank = 0x0201,
    rtRow = 0x0208,
    rtDefaultRowHeight = 0x0225,
    rtWindow2 = 0x023E,
    rtStyle = 0x0293,
    rtBOF = 0x0809,
};

// The most data bytes of one record; longer data goes on in CONTINUE records.
inline constexpr int MaxRecordData = 8224;
// Cell formats 0 to 14 are style formats, 15 the default cell format; ours follow.
inline constexpr int FirstUserXF = 16;
// Font indexes 0 to 3 are the default font; index 4 does not exist in BIFF; ours start at 5.
inline constexpr int FirstUserFont = 5;

struct TCellData
{
    int Row, Col; // from 1
    bool HasText;
    QString Text;
    int Format; // -1: default
};

struct TRangeData
{
    int FirstRow, FirstCol, LastRow, LastCol; // from 1
};

struct TSheetData
{
    QString Name;
    TXlsPrintSetup PrintSetup;
    std::vector<TXlsCellFormat> Formats;
    QMap<int, int> ColWidths;
    QMap<int, int> RowHeights;
    int DefaultRowHeight = 255;
    std::vector<TCellData> Cells; // ordered by row, then column
    std::vector<TRangeData> Merges;
};

QByteArray Workbook(const TSheetData &sheet);

} // namespace BiffStream
