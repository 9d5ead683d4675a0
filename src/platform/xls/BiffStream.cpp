#include "xls/BiffStream.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace BiffStream {
namespace {

// Little-endian record data.
class TData
{
public:
    void u8(quint8 v) { FBytes.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        FBytes.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        FBytes.append(b, 4);
    }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        FBytes.append(b, 8);
    }
    void bytes(const QByteArray &b) { FBytes.append(b); }
    const QByteArray &data() const { return FBytes; }
    int size() const { return int(FBytes.size()); }

private:
    QByteArray FBytes;
};

class TStream
{
public:
    void Record(quint16 type, const QByteArray &data)
    {
        char head[4];
        qToLittleEndian(type, head);
        qToLittleEndian(quint16(data.size()), head + 2);
        FBytes.append(head, 4);
        FBytes.append(data);
    }
    void Record(quint16 type, const TData &data) { Record(type, data.data()); }
    int Position() const { return int(FBytes.size()); }
    QByteArray &Bytes() { return FBytes; }

private:
    QByteArray FBytes;
};

// A text is stored compressed (one byte a character) when every character fits in Latin-1.
bool IsCompressible(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}

void AppendChars(QByteArray &out, QStringView text, bool compressed)
{
    if (compressed) {
        for (QChar c : text)
            out.append(char(c.unicode()));
    } else {
        for (QChar c : text) {
            char b[2];
            qToLittleEndian(c.unicode(), b);
            out.append(b, 2);
        }
    }
}

// A short text (sheet and font names): 8-bit length, flags, characters.
void ShortString(TData &data, const QString &text)
{
    const QString t = text.left(255);
    const bool compressed = IsCompressible(t);
    data.u8(quint8(t.size()));
    data.u8(compressed ? 0x00 : 0x01);
    QByteArray chars;
    AppendChars(chars, t, compressed);
    data.bytes(chars);
}

void BOF(TStream &s, quint16 kind)
{
    TData d;
    d.u16(0x0600); // BIFF8
    d.u16(kind);
    d.u16(0x0DBB); // build
    d.u16(0x07CC); // year
    d.u32(0x00000041);
    d.u32(0x00000006);
    s.Record(rtBOF, d);
}

void EndOfFile(TStream &s) { s.Record(rtEOF, QByteArray()); }

struct TFontKey
{
    QString Name;
    int Size20;
    bool Bold;
    bool operator==(const TFontKey &) const = default;
};

void Font(TStream &s, const TFontKey &font)
{
    TData d;
    d.u16(quint16(font.Size20));
    d.u16(0);      // not italic, not struck out
    d.u16(0x7FFF); // automatic text colour
    d.u16(font.Bold ? 700 : 400);
    d.u16(0);  // no super- or subscript
    d.u8(0);   // no underline
    d.u8(0);   // family not given
    d.u8(204); // Cyrillic character set
    d.u8(0);
    ShortString(d, font.Name);
    s.Record(rtFont, d);
}

quint8 HAlignCode(TXlsHAlign a)
{
    switch (a) {
    case TXlsHAlign::General: return 0;
    case TXlsHAlign::Left: return 1;
    case TXlsHAlign::Centre: return 2;
    case TXlsHAlign::Right: return 3;
    }
    return 0;
}

quint8 VAlignCode(TXlsVAlign a)
{
    switch (a) {
    case TXlsVAlign::Top: return 0;
    case TXlsVAlign::Centre: return 1;
    case TXlsVAlign::Bottom: return 2;
    }
    return 2;
}

constexpr quint32 AutoColour = 64; // the window's text colour
constexpr quint32 AutoBackground = 65;

void StyleXF(TStream &s, bool cellFormat)
{
    TData d;
    d.u16(0); // font 0
    d.u16(0); // General number format
    d.u16(cellFormat ? 0x0001 : 0xFFF5); // locked; a style format has no parent
    d.u8(0x20); // general alignment, bottom
    d.u8(0);
    d.u8(0);
    d.u8(cellFormat ? 0x00 : 0xF4);
    d.u32(0);
    d.u32(0);
    d.u16(quint16(AutoColour | AutoBackground << 7));
    s.Record(rtXF, d);
}

void CellXF(TStream &s, const TXlsCellFormat &f, int fontIndex)
{
    TData d;
    d.u16(quint16(fontIndex));
    d.u16(0);
    d.u16(0x0001); // locked, parent: the Normal style
    d.u8(quint8(HAlignCode(f.HAlign) | (f.WrapText ? 0x08 : 0) | VAlignCode(f.VAlign) << 4));
    d.u8(0); // no rotation
    d.u8(0); // no indent
    d.u8(0x78); // font, alignment, borders and fill are this format's own
    constexpr quint32 thin = 1;
    const quint32 left = f.BorderLeft ? thin : 0, right = f.BorderRight ? thin : 0;
    const quint32 top = f.BorderTop ? thin : 0, bottom = f.BorderBottom ? thin : 0;
    d.u32(left | right << 4 | top << 8 | bottom << 12 | (left ? AutoColour : 0) << 16 |
          (right ? AutoColour : 0) << 23);
    d.u32((top ? AutoColour : 0) | (bottom ? AutoColour : 0) << 7); // no diagonal, no fill
    d.u16(quint16(AutoColour | AutoBackground << 7));
    s.Record(rtXF, d);
}

// The shared-string table with its CONTINUE records, and the index (EXTSST) that points into it
// every `perBucket` strings (stream positions: the globals come first in the stream).
void SharedStrings(TStream &s, const QStringList &strings, int total)
{
    const int perBucket = std::max(8, (int(strings.size()) + 127) / 128);
    struct TBucket
    {
        quint32 Position;
        quint16 Offset;
    };
    std::vector<TBucket> buckets;

    QByteArray record;
    quint16 recordType = rtSST;
    int recordStart = s.Position();
    auto flush = [&] {
        s.Record(recordType, record);
        record.clear();
        recordType = rtContinue;
        recordStart = s.Position();
    };
    {
        TData head;
        head.u32(quint32(total));
        head.u32(quint32(strings.size()));
        record = head.data();
    }
    // Strings are stored as UTF-16 throughout: one form to continue across records, which every
    // reader handles (some mishandle one-byte texts that run over several CONTINUE records).
    for (int i = 0; i < int(strings.size()); ++i) {
        const QString &text = strings[i];
        // The length and flags of a string are never split from its first character.
        if (record.size() + 3 + 2 > MaxRecordData)
            flush();
        if (i % perBucket == 0)
            buckets.push_back({quint32(recordStart + 4 + record.size()), quint16(4 + record.size())});
        char head[3];
        qToLittleEndian(quint16(text.size()), head);
        head[2] = 0x01;
        record.append(head, 3);
        QStringView rest(text);
        while (!rest.isEmpty()) {
            const int room = (MaxRecordData - int(record.size())) / 2;
            if (room <= 0) {
                flush();
                record.append(char(0x01)); // the rest's own flags
                continue;
            }
            const qsizetype n = std::min<qsizetype>(room, rest.size());
            AppendChars(record, rest.first(n), false);
            rest = rest.sliced(n);
        }
    }
    flush();

    TData ext;
    ext.u16(quint16(perBucket));
    for (const TBucket &b : buckets) {
        ext.u32(b.Position);
        ext.u16(b.Offset);
        ext.u16(0);
    }
    s.Record(rtExtSST, ext);
}

QByteArray Sheet(const TSheetData &sheet, const QHash<QString, int> &stringIndex, const std::vector<int> &xfOfFormat)
{
    TStream s;
    BOF(s, 0x0010);

    {
        TData d;
        d.u16(0x04C1); // show automatic page breaks, outline symbols
        s.Record(rtWsBool, d);
    }
    {
        TData d;
        d.u16(0);
        d.u16(quint16(sheet.DefaultRowHeight));
        s.Record(rtDefaultRowHeight, d);
    }

    const TXlsPrintSetup &p = sheet.PrintSetup;
    auto margin = [&](quint16 type, double inches) {
        TData d;
        d.f64(inches);
        s.Record(type, d);
    };
    margin(rtLeftMargin, p.LeftMargin);
    margin(rtRightMargin, p.RightMargin);
    margin(rtTopMargin, p.TopMargin);
    margin(rtBottomMargin, p.BottomMargin);
    {
        TData d;
        d.u16(quint16(p.PaperSize));
        d.u16(quint16(std::clamp(p.Scale, 10, 400)));
        d.u16(1); // first page number
        d.u16(1); // fit to one page wide
        d.u16(1); // and one page tall (not used: no fit-to-page)
        // Print settings are given (no "no printer settings"), orientation as set.
        d.u16(p.Landscape ? 0x0000 : 0x0002);
        d.u16(600);
        d.u16(600);
        d.f64(p.HeaderMargin);
        d.f64(p.FooterMargin);
        d.u16(quint16(std::clamp(p.Copies, 1, 32767)));
        s.Record(rtSetup, d);
    }
    {
        TData d;
        d.u16(8);
        s.Record(rtDefColWidth, d);
    }
    for (auto it = sheet.ColWidths.cbegin(); it != sheet.ColWidths.cend(); ++it) {
        TData d;
        d.u16(quint16(it.key() - 1));
        d.u16(quint16(it.key() - 1));
        d.u16(quint16(it.value()));
        d.u16(15);
        d.u16(0x0002); // width set by hand
        d.u16(0);
        s.Record(rtColInfo, d);
    }

    // Rows that carry cells or a height of their own.
    struct TRowInfo
    {
        int FirstCol = 1 << 30, LastCol = 0;
    };
    QMap<int, TRowInfo> rows;
    for (const TCellData &c : sheet.Cells) {
        TRowInfo &r = rows[c.Row];
        r.FirstCol = std::min(r.FirstCol, c.Col);
        r.LastCol = std::max(r.LastCol, c.Col);
    }
    for (auto it = sheet.RowHeights.cbegin(); it != sheet.RowHeights.cend(); ++it)
        rows[it.key()];

    {
        TData d;
        int firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
        if (!sheet.Cells.empty()) {
            firstRow = sheet.Cells.front().Row;
            lastRow = sheet.Cells.back().Row;
            firstCol = 1 << 30;
            for (const TCellData &c : sheet.Cells) {
                firstCol = std::min(firstCol, c.Col);
                lastCol = std::max(lastCol, c.Col);
            }
            --firstRow;
            --firstCol;
        }
        d.u32(quint32(firstRow));
        d.u32(quint32(lastRow));
        d.u16(quint16(firstCol));
        d.u16(quint16(lastCol));
        d.u16(0);
        s.Record(rtDimensions, d);
    }

    // Rows and their cells in blocks of 32 rows, as Excel writes them.
    auto cell = sheet.Cells.cbegin();
    for (auto it = rows.cbegin(); it != rows.cend();) {
        const int block = (it.key() - 1) / 32;
        auto blockEnd = it;
        while (blockEnd != rows.cend() && (blockEnd.key() - 1) / 32 == block) {
            TData d;
            const bool fixed = sheet.RowHeights.contains(blockEnd.key());
            d.u16(quint16(blockEnd.key() - 1));
            d.u16(quint16(blockEnd->LastCol ? blockEnd->FirstCol - 1 : 0));
            d.u16(quint16(blockEnd->LastCol));
            d.u16(quint16(fixed ? sheet.RowHeights.value(blockEnd.key()) : sheet.DefaultRowHeight));
            d.u16(0);
            d.u16(0);
            d.u32(0x000F0100 | (fixed ? 0x40 : 0)); // a set height is kept when the text changes
            s.Record(rtRow, d);
            ++blockEnd;
        }
        const int lastRowOfBlock = (block + 1) * 32;
        for (; cell != sheet.Cells.cend() && cell->Row <= lastRowOfBlock; ++cell) {
            const quint16 xf = quint16(cell->Format >= 0 ? xfOfFormat[size_t(cell->Format)] : 15);
            TData d;
            d.u16(quint16(cell->Row - 1));
            d.u16(quint16(cell->Col - 1));
            d.u16(xf);
            if (cell->HasText) {
                d.u32(quint32(stringIndex.value(cell->Text)));
                s.Record(rtLabelSST, d);
            } else {
                s.Record(rtBlank, d);
            }
        }
        it = blockEnd;
    }

    {
        TData d;
        d.u16(0x06B6); // gridlines, headings, zeros, selected, page view off
        d.u16(0);
        d.u16(0);
        d.u16(quint16(AutoColour));
        d.u16(0);
        d.u16(0);
        d.u16(0);
        d.u16(0);
        d.u16(0);
        s.Record(rtWindow2, d);
    }

    // At most 1026 ranges a record.
    for (size_t i = 0; i < sheet.Merges.size(); i += 1026) {
        const size_t n = std::min<size_t>(1026, sheet.Merges.size() - i);
        TData d;
        d.u16(quint16(n));
        for (size_t k = i; k < i + n; ++k) {
            const TRangeData &m = sheet.Merges[k];
            d.u16(quint16(m.FirstRow - 1));
            d.u16(quint16(m.LastRow - 1));
            d.u16(quint16(m.FirstCol - 1));
            d.u16(quint16(m.LastCol - 1));
        }
        s.Record(rtMergeCells, d);
    }
    EndOfFile(s);
    return s.Bytes();
}

} // namespace

QByteArray Workbook(const TSheetData &sheet)
{
    // Fonts: four default ones (Arial 10), then one per distinct font of the formats.
    std::vector<TFontKey> fonts;
    std::vector<int> fontOfFormat;
    for (const TXlsCellFormat &f : sheet.Formats) {
        const TFontKey key{f.FontName, f.FontSize20, f.Bold};
        auto it = std::find(fonts.begin(), fonts.end(), key);
        if (it == fonts.end())
            it = fonts.insert(fonts.end(), key);
        fontOfFormat.push_back(FirstUserFont + int(it - fonts.begin()));
    }
    std::vector<int> xfOfFormat;
    for (size_t i = 0; i < sheet.Formats.size(); ++i)
        xfOfFormat.push_back(FirstUserXF + int(i));

    QStringList strings;
    QHash<QString, int> stringIndex;
    int total = 0;
    for (const TCellData &c : sheet.Cells) {
        if (!c.HasText)
            continue;
        ++total;
        if (!stringIndex.contains(c.Text)) {
            stringIndex.insert(c.Text, int(strings.size()));
            strings.append(c.Text);
        }
    }

    TStream g;
    BOF(g, 0x0005);
    {
        TData d;
        d.u16(0x04B0); // UTF-16
        g.Record(rtCodePage, d);
    }
    {
        TData d;
        d.u16(0x0168);
        d.u16(0x001E);
        d.u16(0x3A5C);
        d.u16(0x2328);
        d.u16(0x0038); // horizontal and vertical scroll bars, sheet tabs
        d.u16(0);      // active sheet
        d.u16(0);      // first tab shown
        d.u16(1);      // one sheet selected
        d.u16(0x0258);
        g.Record(rtWindow1, d);
    }
    {
        TData d;
        d.u16(0); // dates count from 1900
        g.Record(rtDateMode, d);
    }
    for (int i = 0; i < 4; ++i)
        Font(g, {QStringLiteral("Arial"), 200, false});
    for (const TFontKey &f : fonts)
        Font(g, f);
    for (int i = 0; i < 15; ++i)
        StyleXF(g, false);
    StyleXF(g, true);
    for (size_t i = 0; i < sheet.Formats.size(); ++i)
        CellXF(g, sheet.Formats[i], fontOfFormat[i]);
    {
        TData d;
        d.u16(0x8000); // built-in style on format 0: Normal
        d.u8(0);
        d.u8(0xFF);
        g.Record(rtStyle, d);
    }
    const int boundSheetAt = g.Position();
    {
        TData d;
        d.u32(0); // the sheet's position, set below
        d.u8(0);  // visible
        d.u8(0);  // worksheet
        ShortString(d, sheet.Name);
        g.Record(rtBoundSheet, d);
    }
    SharedStrings(g, strings, total);
    EndOfFile(g);

    QByteArray stream = g.Bytes();
    qToLittleEndian(quint32(stream.size()), stream.data() + boundSheetAt + 4);
    stream += Sheet(sheet, stringIndex, xfOfFormat);
    return stream;
}

} // namespace BiffStream
