#pragma once

// Reads a written .xls back for tests: cell values through FreeXL (an independent reader), and
// what FreeXL does not report (fonts and cell formats of each cell, merged ranges, column widths,
// row heights, page set-up, the record types used for values) from the workbook stream's records,
// opened with libgsf's OLE2 reader.

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct TReadFont
{
    QString Name;
    int Size20 = 0;
    bool Bold = false;
};

struct TReadFormat
{
    TReadFont Font;
    int HAlign = 0; // 0 general, 1 left, 2 centre, 3 right
    int VAlign = 0; // 0 top, 1 centre, 2 bottom
    bool Wrap = false;
    int BorderLeft = 0, BorderRight = 0, BorderTop = 0, BorderBottom = 0; // 1: thin
    int FillPattern = 0;
};

struct TReadRange
{
    int FirstRow, FirstCol, LastRow, LastCol; // from 1
    bool operator==(const TReadRange &) const = default;
};

struct TReadSetup
{
    int PaperSize = 0, Scale = 0, Copies = 0;
    bool Portrait = true, NoPrinterSettings = true;
    double Left = -1, Right = -1, Top = -1, Bottom = -1, Header = -1, Footer = -1;
};

struct TXlsReadBack
{
    bool Ok = false;
    QString Error;
    QString SheetName;
    int SheetCount = 0;
    // Cell values as FreeXL reads them, keyed by "A1" names; only text cells are listed.
    QMap<QString, QString> Texts;
    // Cells FreeXL read as something other than text (numbers, dates), keyed as above.
    QStringList NonTextCells;
    // The record type of every cell (0x00FD LABELSST, 0x0204 LABEL, 0x0201 BLANK, 0x0203 NUMBER...).
    QMap<QString, int> CellRecordTypes;
    QMap<QString, TReadFormat> CellFormats;
    std::vector<TReadRange> Merges;
    QMap<int, int> ColWidths;   // column (from 1) -> 1/256 of a character
    QMap<int, int> RowHeights;  // row (from 1) -> twips, only rows with a height set
    QMap<int, bool> RowCustom;  // row -> its height is fixed
    TReadSetup Setup;

    QString Text(const QString &cell) const { return Texts.value(cell); }
    bool HasMerge(int r1, int c1, int r2, int c2) const;
};

TXlsReadBack ReadXls(const QString &fileName);
QString CellName(int row, int col); // (1, 1) -> "A1"
