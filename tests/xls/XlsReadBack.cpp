/*
 * Reads back a written .xls file for tests in two passes, returning what was found in a
 * TXlsReadBack. The first pass pulls the Workbook stream out of the OLE2 container with libgsf and
 * walks its records by hand to gather fonts, cell formats, page setup, column widths, row heights,
 * merges and the record type of each cell. The second pass reopens the file with FreeXL to read
 * cell values from the first worksheet. Ok is set only when that second pass succeeds.
 */
#include "XlsReadBack.h"

#include <QtEndian>

#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <mutex>

// Builds a one-based spreadsheet-style name using bijective base 26, so column 28 gives 'B', then
// 'A' is prepended, and row 1 makes "AB1". Column 0 or less yields only the row number.
QString CellName(int row, int col)
{
    QString name;
    for (int c = col; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name + QString::number(row);
}

// Matches only an exact rectangle in the order first row, first column, last row, last column, not
// any range that overlaps it.
bool TXlsReadBack::HasMerge(int r1, int c1, int r2, int c2) const
{
    for (const TReadRange &m : Merges)
        if (m == TReadRange{r1, c1, r2, c2})
            return true;
    return false;
}

namespace {

quint16 U16(const QByteArray &d, int at) { return qFromLittleEndian<quint16>(d.constData() + at); }
quint32 U32(const QByteArray &d, int at) { return qFromLittleEndian<quint32>(d.constData() + at); }
// Copies the bits through memcpy so the integer is reinterpreted as a double without breaking
// aliasing rules.
double F64(const QByteArray &d, int at)
{
    quint64 bits = qFromLittleEndian<quint64>(d.constData() + at);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Returns an empty array on any failure. A failed read clears the bytes but leaves error
// untouched.
QByteArray WorkbookStream(const QString &fileName, QString &error)
{
    static std::once_flag once;
    // call_once makes libgsf initialisation run a single time, even when tests call this from
    // several threads.
    std::call_once(once, [] { gsf_init(); });
    GError *err = nullptr;
    GsfInput *input = gsf_input_stdio_new(fileName.toLocal8Bit().constData(), &err);
    if (!input) {
        error = err ? QString::fromUtf8(err->message) : QStringLiteral("cannot open");
        if (err)
            g_error_free(err);
        return {};
    }
    GsfInfile *ole = gsf_infile_msole_new(input, &err);
    g_object_unref(input);
    if (!ole) {
        error = err ? QString::fromUtf8(err->message) : QStringLiteral("not an OLE2 file");
        if (err)
            g_error_free(err);
        return {};
    }
    QByteArray bytes;
    if (GsfInput *stream = gsf_infile_child_by_name(ole, "Workbook")) {
        bytes.resize(qsizetype(gsf_input_size(stream)));
        if (!gsf_input_read(stream, size_t(bytes.size()), reinterpret_cast<guint8 *>(bytes.data())))
            bytes.clear();
        g_object_unref(stream);
    } else {
        error = QStringLiteral("no Workbook stream");
    }
    g_object_unref(ole);
    return bytes;
}

// Reads a length byte, then a flag byte whose bit 0 selects 16-bit little-endian characters
// instead of 8-bit ones.
QString ShortString(const QByteArray &d, int at)
{
    const int n = quint8(d[at]);
    const bool wide = quint8(d[at + 1]) & 1;
    QString s;
    for (int i = 0; i < n; ++i)
        s += wide ? QChar(U16(d, at + 2 + 2 * i)) : QChar(quint8(d[at + 2 + i]));
    return s;
}

} // namespace

TXlsReadBack ReadXls(const QString &fileName)
{
    TXlsReadBack r;
    const QByteArray stream = WorkbookStream(fileName, r.Error);
    if (stream.isEmpty())
        return r;

    std::vector<TReadFont> fonts;
    std::vector<QByteArray> xfs;
    bool inSheet = false;
    // Each record is a 16-bit type and a 16-bit length, then the payload. The loop stops once
    // fewer than four header bytes remain.
    for (int pos = 0; pos + 4 <= stream.size();) {
        const quint16 type = U16(stream, pos);
        const int len = U16(stream, pos + 2);
        const QByteArray d = stream.mid(pos + 4, len);
        pos += 4 + len;
        switch (type) {
        case 0x0809:
            // Marks whether the records that follow belong to a sheet. Cell records are taken only
            // while this holds.
            inSheet = U16(d, 2) == 0x0010;
            break;
        case 0x0031: {
            TReadFont f;
            f.Size20 = U16(d, 0);
            f.Bold = U16(d, 6) >= 700;
            f.Name = ShortString(d, 14);
            fonts.push_back(f);
            // The placeholder keeps vector positions equal to the font indices that formats refer
            // to.
            if (fonts.size() == 4)
                fonts.push_back({}); // font index 4 does not exist
            break;
        }
        case 0x00E0:
            xfs.push_back(d);
            break;
        case 0x0085:
            ++r.SheetCount;
            // Counts every sheet-name record, but only the last name is kept.
            r.SheetName = ShortString(d, 6);
            break;
        case 0x0026: r.Setup.Left = F64(d, 0); break;
        case 0x0027: r.Setup.Right = F64(d, 0); break;
        case 0x0028: r.Setup.Top = F64(d, 0); break;
        case 0x0029: r.Setup.Bottom = F64(d, 0); break;
        case 0x00A1: {
            r.Setup.PaperSize = U16(d, 0);
            r.Setup.Scale = U16(d, 2);
            const quint16 flags = U16(d, 10);
            r.Setup.Portrait = flags & 0x02;
            r.Setup.NoPrinterSettings = flags & 0x04;
            r.Setup.Header = F64(d, 16);
            r.Setup.Footer = F64(d, 24);
            r.Setup.Copies = U16(d, 32);
            break;
        }
        case 0x007D:
            // The payload holds a zero-based first and last column, and each column is stored
            // one-based.
            for (int c = U16(d, 0); c <= U16(d, 2); ++c)
                r.ColWidths[c + 1] = U16(d, 4);
            break;
        case 0x0208: {
            const int row = U16(d, 0) + 1;
            // A height is stored only when the custom flag is set. Bit 15 of the height word is
            // masked off.
            const bool custom = U32(d, 12) & 0x40;
            r.RowCustom[row] = custom;
            if (custom)
                r.RowHeights[row] = U16(d, 6) & 0x7FFF;
            break;
        }
        case 0x00E5:
            // Each range takes 8 bytes, stored as first row, last row, first column, last column.
            // The push reorders them to match HasMerge.
            for (int i = 0, n = U16(d, 0); i < n; ++i)
                r.Merges.push_back({U16(d, 2 + 8 * i) + 1, U16(d, 6 + 8 * i) + 1, U16(d, 4 + 8 * i) + 1,
                                    U16(d, 8 + 8 * i) + 1});
            break;
        case 0x00FD: case 0x0204: case 0x0201: case 0x0203: case 0x027E: case 0x0006: case 0x00D6:
        case 0x00BD: case 0x00BE: {
            if (!inSheet)
                break;
            const QString name = CellName(U16(d, 0) + 1, U16(d, 2) + 1);
            r.CellRecordTypes[name] = type;
            const int xf = U16(d, 4);
            // The record type is kept even when the format index lies past the formats read so
            // far. Only the format is then skipped.
            if (xf < int(xfs.size())) {
                const QByteArray &x = xfs[size_t(xf)];
                TReadFormat f;
                const int font = U16(x, 0);
                if (font < int(fonts.size()))
                    f.Font = fonts[size_t(font)];
                // An alignment byte of 0x21 gives HAlign 1, no wrap, and VAlign 2.
                const quint8 align = quint8(x[6]);
                f.HAlign = align & 7;
                f.Wrap = align & 8;
                f.VAlign = (align >> 4) & 7;
                // Each border style takes a 4-bit field in the first word. The fill pattern sits
                // in bits 26 to 31 of the second word.
                const quint32 b1 = U32(x, 10), b2 = U32(x, 14);
                f.BorderLeft = b1 & 0xF;
                f.BorderRight = (b1 >> 4) & 0xF;
                f.BorderTop = (b1 >> 8) & 0xF;
                f.BorderBottom = (b1 >> 12) & 0xF;
                f.FillPattern = (b2 >> 26) & 0x3F;
                r.CellFormats[name] = f;
            }
            break;
        }
        default:
            break;
        }
    }

    const void *handle = nullptr;
    if (const int rc = freexl_open(fileName.toLocal8Bit().constData(), &handle); rc != FREEXL_OK) {
        r.Error = QStringLiteral("FreeXL cannot open the file: %1").arg(rc);
        return r;
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    // Only worksheet 0 is read. FreeXL's zero-based row and column are turned into one-based names
    // below.
    int rc = freexl_select_active_worksheet(handle, 0);
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(handle, &rows, &cols);
    if (rc == FREEXL_OK) {
        for (unsigned int row = 0; row < rows; ++row)
            for (unsigned short col = 0; col < cols; ++col) {
                FreeXL_CellValue v;
                // Cells whose value cannot be fetched are skipped, and empty cells are left out of
                // both collections.
                if (freexl_get_cell_value(handle, row, col, &v) != FREEXL_OK)
                    continue;
                const QString name = CellName(int(row) + 1, col + 1);
                if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                    r.Texts[name] = QString::fromUtf8(v.value.text_value);
                else if (v.type != FREEXL_CELL_NULL)
                    r.NonTextCells << name;
            }
        r.Ok = true;
    } else {
        r.Error = QStringLiteral("FreeXL cannot read the sheet: %1").arg(rc);
    }
    // Reached on both the success and the failure path, so the handle is closed once it has been
    // opened.
    freexl_close(handle);
    return r;
}
