/*
 * Builds a one-sheet workbook in memory and turns it into file bytes. The setters store the sheet
 * name, deduplicated formats, column widths, row heights, cells and merged ranges, with cells
 * keyed by row and column. AutofitRows measures each row's texts and fixes heights from them.
 * FileBytes copies everything into BiffStream's sheet description, takes the BIFF stream and wraps
 * it as the "Workbook" stream of an OLE2 compound file made with libgsf. SaveAs writes those bytes
 * to a file.
 */
#include "xls/XlsWorkbook.h"

#include "xls/BiffStream.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

// Width of the default font's "0" in pixels at 96 dpi (Arial 10): column widths count in it.
constexpr double DigitWidthPixels = 7.0;
// Text is inset from the cell's edges on both sides.
constexpr double CellPaddingPixels = 4.0;
// 255 twips are 12.75 points.
constexpr int DefaultRowHeightTwips = 255;

} // namespace

TXlsWorkbook::TXlsWorkbook() = default;

// Replaces before truncating to 31 UTF-16 units. Example: "Q1/Q2" becomes "Q1_Q2", and a name left
// empty becomes "Sheet1".
void TXlsWorkbook::SetSheetName(const QString &name)
{
    QString clean;
    clean.reserve(name.size());
    for (QChar c : name)
        clean += QStringLiteral(":\\/?*[]").contains(c) ? QChar(u'_') : c;
    clean.truncate(31);
    FSheetName = clean.isEmpty() ? QStringLiteral("Sheet1") : clean;
}

// Linear search with operator==, so equal formats share one index, their position in FFormats.
int TXlsWorkbook::AddFormat(const TXlsCellFormat &format)
{
    auto it = std::find(FFormats.begin(), FFormats.end(), format);
    if (it != FFormats.end())
        return int(it - FFormats.begin());
    FFormats.push_back(format);
    return int(FFormats.size()) - 1;
}

// Rows 1 to 65536 and columns 1 to 256; anything else throws EXlsError.
static void CheckCell(int row, int col)
{
    if (row < 1 || row > TXlsWorkbook::MaxRows || col < 1 || col > TXlsWorkbook::MaxCols)
        throw EXlsError(QStringLiteral("Ячейка за пределами листа: строка %1, столбец %2").arg(row).arg(col));
}

// Clamped to 0 to 65280, that is at most 255 characters.
void TXlsWorkbook::SetColWidth(int col, int width256)
{
    CheckCell(1, col);
    FColWidths[col] = std::clamp(width256, 0, 255 * 256);
}

// 8 * 256 + 200 = 2248 for a column never set.
int TXlsWorkbook::ColWidth(int col) const
{
    return FColWidths.value(col, 8 * 256 + 200); // Excel's default: 8 characters and padding
}

// Clamped to 2 to 8192 twips; the row now counts as fixed, so AutofitRows passes it over.
void TXlsWorkbook::SetRowHeight(int row, int twips)
{
    CheckCell(row, 1);
    FRowHeights[row] = std::clamp(twips, 2, 8192);
}

// The map's operator[] creates a default cell (no text, format -1) on first touch, so setting only
// a format still makes a cell.
TXlsWorkbook::TCell &TXlsWorkbook::CellAt(int row, int col)
{
    CheckCell(row, col);
    return FCells[Key(row, col)];
}

void TXlsWorkbook::SetCellText(int row, int col, const QString &text)
{
    TCell &cell = CellAt(row, col);
    // Cut to MaxTextLength UTF-16 units before the emptiness test.
    cell.Text = text.left(MaxTextLength);
    // An empty text is an empty cell (a blank record keeps its format).
    cell.HasText = !cell.Text.isEmpty();
}

void TXlsWorkbook::SetCellFormat(int row, int col, int formatIndex)
{
    // The index must be one returned by AddFormat.
    if (formatIndex < 0 || formatIndex >= int(FFormats.size()))
        throw EXlsError(QStringLiteral("Неизвестный формат ячейки: %1").arg(formatIndex));
    CellAt(row, col).Format = formatIndex;
}

// Corners may come in any order. Example: (5, 3, 2, 1) is stored as rows 2 to 5, columns 1 to 3.
// Overlapping or repeated ranges are stored as given.
void TXlsWorkbook::MergeCells(int firstRow, int firstCol, int lastRow, int lastCol)
{
    CheckCell(firstRow, firstCol);
    CheckCell(lastRow, lastCol);
    if (lastRow < firstRow)
        std::swap(firstRow, lastRow);
    if (lastCol < firstCol)
        std::swap(firstCol, lastCol);
    FMerges.push_back({firstRow, firstCol, lastRow, lastCol});
}

// Widens the cell to a merge that starts at it and stays on its row; if several match, the last
// wins. Each column is floored separately: 2248 * 7 / 256 = 61.47 gives 61 pixels.
int TXlsWorkbook::RangeWidthPixels(int row, int col) const
{
    int lastCol = col;
    for (const TRange &m : FMerges)
        if (m.FirstRow == row && m.FirstCol == col && m.LastRow == row)
            lastCol = m.LastCol;
    double pixels = 0;
    for (int c = col; c <= lastCol; ++c)
        pixels += std::floor(ColWidth(c) * DigitWidthPixels / 256.0);
    return int(pixels);
}

double TXlsWorkbook::TextHeightPoints(const QString &text, const TXlsCellFormat &format, int widthPixels) const
{
    // FontSize20 200 gives 10 points.
    const double points = format.FontSize20 / 20.0;
    // Padding is taken off, leaving at least 1 pixel.
    const double width = std::max(1.0, widthPixels - CellPaddingPixels);
    // Example of the estimate: 10 points and 57 pixels give 6.67-pixel characters and 8 per line;
    // a wrapped 20-character paragraph takes 3 lines, 3 * 10 * 1.2 = 36 points. Unwrapped, each
    // paragraph is one line.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // No font database without a GUI application: half an em per character, 1.2 em a line.
        const double charsPerLine = std::max(1.0, std::floor(width / (points * 96.0 / 72.0 * 0.5)));
        double lines = 0;
        for (const QString &paragraph : text.split(u'\n'))
            lines += format.WrapText ? std::max(1.0, std::ceil(paragraph.size() / charsPerLine)) : 1.0;
        return lines * points * 1.2;
    }
    // Measured at 96 dpi whatever the screen: column widths are counted in 96-dpi pixels. A report
    // of many deals measures the same captions again and again: fonts and heights are kept.
    struct TFontCache
    {
        QImage device{1, 1, QImage::Format_ARGB32};
        QHash<QString, std::shared_ptr<QFontMetricsF>> metrics;
        QHash<QString, double> heights;
        TFontCache()
        {
            // 3780 dots per metre is about 96 dpi.
            device.setDotsPerMeterX(3780);
            device.setDotsPerMeterY(3780);
        }
    };
    // thread_local: each thread keeps its own metrics and heights.
    thread_local TFontCache cache;
    const QString fontKey = format.FontName + u'/' + QString::number(format.FontSize20) + (format.Bold ? u'b' : u'n');
    // A change in font, wrapping, width or text gives a new key and a new measurement.
    const QString key = fontKey + (format.WrapText ? u'w' : u'l') + QString::number(int(width)) + u'/' + text;
    if (const auto it = cache.heights.constFind(key); it != cache.heights.cend())
        return it.value();
    std::shared_ptr<QFontMetricsF> &metrics = cache.metrics[fontKey];
    if (!metrics) {
        QFont font(format.FontName);
        font.setPointSizeF(points);
        font.setBold(format.Bold);
        metrics = std::make_shared<QFontMetricsF>(font, &cache.device);
    }
    const int flags = Qt::AlignLeft | Qt::AlignTop | (format.WrapText ? Qt::TextWordWrap : 0);
    // The 1e6-pixel height keeps the bounding box from cutting off the text.
    const QRectF rect = metrics->boundingRect(QRectF(0, 0, width, 1e6), flags, text);
    // At least one line high, then 96-dpi pixels to points: 32 pixels give 24 points.
    const double height = std::max(rect.height(), metrics->height()) * 72.0 / 96.0;
    // The whole cache is dropped once it passes 20000 entries.
    if (cache.heights.size() > 20000)
        cache.heights.clear();
    cache.heights.insert(key, height);
    return height;
}

// Keeps each row's tallest text and converts it to twips: 24 points with factor 1.1 give lround(24
// * 1.1 * 20) = 528. Rows fixed before, including by an earlier call, are skipped.
void TXlsWorkbook::AutofitRows(int firstRow, int lastRow, double factor)
{
    QMap<int, double> tallest;
    for (auto it = FCells.cbegin(); it != FCells.cend(); ++it) {
        const int row = int(it.key() >> 8);
        const int col = int(it.key() & 0xFF);
        const TCell &cell = it.value();
        if (row < firstRow || row > lastRow || !cell.HasText || cell.Text.isEmpty() || FRowHeights.contains(row))
            continue;
        // A range over several rows shares its height among them: not fitted, as Excel does.
        const bool spansRows = std::any_of(FMerges.cbegin(), FMerges.cend(), [&](const TRange &m) {
            return m.FirstRow == row && m.FirstCol == col && m.LastRow > row;
        });
        if (spansRows)
            continue;
        // A cell with format -1 is measured with a default-constructed format.
        const TXlsCellFormat format = cell.Format >= 0 ? FFormats[size_t(cell.Format)] : TXlsCellFormat();
        const double height = TextHeightPoints(cell.Text, format, RangeWidthPixels(row, col));
        tallest[row] = std::max(tallest.value(row), height);
    }
    for (auto it = tallest.cbegin(); it != tallest.cend(); ++it)
        SetRowHeight(it.key(), int(std::lround(it.value() * factor * 20.0)));
}

// The cells are copied in the map's order and the key is split back into row and column.
QByteArray TXlsWorkbook::FileBytes() const
{
    BiffStream::TSheetData sheet;
    sheet.Name = FSheetName;
    sheet.PrintSetup = FPrintSetup;
    sheet.Formats = FFormats;
    sheet.ColWidths = FColWidths;
    sheet.RowHeights = FRowHeights;
    sheet.DefaultRowHeight = DefaultRowHeightTwips;
    for (auto it = FCells.cbegin(); it != FCells.cend(); ++it) {
        const TCell &c = it.value();
        sheet.Cells.push_back({int(it.key() >> 8), int(it.key() & 0xFF), c.HasText, c.Text, c.Format});
    }
    for (const TRange &m : FMerges)
        sheet.Merges.push_back({m.FirstRow, m.FirstCol, m.LastRow, m.LastCol});
    const QByteArray stream = BiffStream::Workbook(sheet);

    static std::once_flag gsfInit;
    // call_once runs gsf_init once per process, even with several threads.
    std::call_once(gsfInit, [] { gsf_init(); });

    // The container is made in memory and written with one call: a report of many deals writes
    // many small files, and the file system's round trips are most of their cost.
    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    GsfOutput *child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    // The child and the container are closed whatever the write returned, so both objects are
    // always released; ok keeps the first failure.
    bool ok = child && gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData()));
    if (child) {
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    QByteArray file;
    // Bytes are copied out of the memory sink before it is released.
    if (ok)
        file = QByteArray(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                          qsizetype(gsf_output_size(sink)));
    g_object_unref(sink);
    if (!ok)
        throw EXlsError(QStringLiteral("Не удалось составить файл книги"));
    return file;
}

void TXlsWorkbook::SaveAs(const QString &fileName) const
{
    // The file is opened with Truncate, so an existing one is replaced in place; failure to open,
    // a short write or a failed flush throws with Qt's error text.
    const QByteArray file = FileBytes();
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size() || !out.flush())
        throw EXlsError(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, out.errorString()));
}
