#pragma once

// A one-sheet Excel 97-2003 workbook (BIFF8 in an OLE2 compound file), written from scratch:
// cell texts with their formats, merged ranges, column widths, row heights (set or fitted to
// wrapped text) and the page set-up. Every cell value is stored as a text (shared string), never
// as a number or a formula, so a text beginning with "=" stays a text.
//
// Rows and columns count from 1 (column 1 is A), as a spreadsheet shows them.

#include "Exception.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <vector>

// A workbook that cannot be written (folder missing, file locked or not writable).
class EXlsError : public Exception
{
public:
    using Exception::Exception;
};

enum class TXlsHAlign { General, Left, Centre, Right };
enum class TXlsVAlign { Top, Centre, Bottom };

// A cell format: font, alignment, wrapping and thin borders per side. No fill, no number format.
struct TXlsCellFormat
{
    QString FontName = QStringLiteral("Arial");
    int FontSize20 = 200; // twentieths of a point
    bool Bold = false;
    TXlsHAlign HAlign = TXlsHAlign::General;
    TXlsVAlign VAlign = TXlsVAlign::Bottom;
    bool WrapText = false;
    bool BorderLeft = false;
    bool BorderTop = false;
    bool BorderRight = false;
    bool BorderBottom = false;

    bool operator==(const TXlsCellFormat &) const = default;
};

struct TXlsPrintSetup
{
    int PaperSize = 9; // A4
    int Scale = 100;   // per cent
    int Copies = 1;
    bool Landscape = false;
    // Inches.
    double LeftMargin = 0.75;
    double RightMargin = 0.75;
    double TopMargin = 1.0;
    double BottomMargin = 1.0;
    double HeaderMargin = 0.5;
    double FooterMargin = 0.5;
};

class TXlsWorkbook
{
public:
    // The most rows and columns a BIFF8 sheet has, and the longest cell text it keeps.
    static constexpr int MaxRows = 65536;
    static constexpr int MaxCols = 256;
    static constexpr int MaxTextLength = 32767;

    TXlsWorkbook();

    // Characters a sheet name cannot hold ( : \ / ? * [ ] ) become "_"; at most 31 are kept.
    void SetSheetName(const QString &name);
    QString SheetName() const { return FSheetName; }

    TXlsPrintSetup &PrintSetup() { return FPrintSetup; }

    // Registers a format and returns its index for SetCellFormat; the same format registered
    // twice gets the same index.
    int AddFormat(const TXlsCellFormat &format);

    // Width in 1/256 of the width of a character "0" of the default font.
    void SetColWidth(int col, int width256);
    int ColWidth(int col) const;
    // Height in twentieths of a point; fixes the row's height.
    void SetRowHeight(int row, int twips);

    // An empty text leaves the cell empty (with its format, if any).
    void SetCellText(int row, int col, const QString &text);
    void SetCellFormat(int row, int col, int formatIndex);
    // A rectangular range shown as one cell (its text and format stand in the first cell).
    void MergeCells(int firstRow, int firstCol, int lastRow, int lastCol);

    // Rows whose height is not fixed get the height of their tallest wrapped text (cells of
    // several columns measured across their merged width) times `factor`; the heights found
    // are then fixed. Rows without a wrapped text keep the default height.
    void AutofitRows(int firstRow, int lastRow, double factor);

    // Writes the workbook, replacing an existing file. EXlsError when it cannot.
    void SaveAs(const QString &fileName) const;
    // The file's bytes, for a caller that writes them its own way. EXlsError when the container
    // cannot be made.
    QByteArray FileBytes() const;

private:
    struct TCell
    {
        QString Text;
        bool HasText = false;
        int Format = -1; // -1: the default cell format
    };
    struct TRange
    {
        int FirstRow, FirstCol, LastRow, LastCol;
    };

    static quint32 Key(int row, int col) { return quint32(row) << 8 | quint32(col); }
    TCell &CellAt(int row, int col);
    double TextHeightPoints(const QString &text, const TXlsCellFormat &format, int widthPixels) const;
    int RangeWidthPixels(int row, int col) const;

    QString FSheetName = QStringLiteral("Sheet1");
    TXlsPrintSetup FPrintSetup;
    std::vector<TXlsCellFormat> FFormats;
    QMap<quint32, TCell> FCells; // ordered by row, then column: the order BIFF wants them in
    QMap<int, int> FColWidths;
    QMap<int, int> FRowHeights;
    std::vector<TRange> FMerges;
};
