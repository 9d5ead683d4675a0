// The BIFF8 writer, read back by FreeXL (values) and by the records (everything else).
#include "XlsReadBack.h"

#include "xls/XlsWorkbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder, which is removed together with its contents when the
// fixture is destroyed.
struct XlsWorkbookTest : ::testing::Test
{
    QTemporaryDir dir;
    QString Path(const QString &name = QStringLiteral("book.xls")) const { return dir.filePath(name); }

    TXlsReadBack SaveAndRead(const TXlsWorkbook &book)
    {
        book.SaveAs(Path());
        TXlsReadBack r = ReadXls(Path());
        // EXPECT rather than ASSERT lets the test go on with an empty read-back so its own checks
        // also report, while the reader's error text is printed.
        EXPECT_TRUE(r.Ok) << r.Error.toStdString();
        return r;
    }
};

// Texts that look like a formula or a number must still be written as shared-string records
// (0x00FD). An empty NonTextCells proves FreeXL did not turn any of them into a number.
TEST_F(XlsWorkbookTest, EveryValueIsATextRecordReadBackUnchanged)
{
    TXlsWorkbook book;
    const QStringList values = {
        QStringLiteral("Сельхозпродукция"),
        QStringLiteral("=1+2"),                   // a formula's look stays a text
        QStringLiteral("123,45"),
        QStringLiteral("42"),
        QStringLiteral("Zürich"),                 // Latin-1, stored one byte a character
        QStringLiteral("строка 1\nстрока 2"),
    };
    for (int i = 0; i < values.size(); ++i)
        book.SetCellText(i + 1, 1, values[i]);
    book.SetCellText(2, 3, values[0]); // a repeated text is one shared string
    book.SetCellText(9, 1, QString());  // an empty text is an empty cell

    TXlsReadBack r = SaveAndRead(book);
    EXPECT_TRUE(r.NonTextCells.isEmpty()) << r.NonTextCells.join(u' ').toStdString();
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(r.Text(CellName(i + 1, 1)), values[i]) << i;
    EXPECT_EQ(r.Text(QStringLiteral("C2")), values[0]);
    // take both checks A9 and removes it, so the loop below sees only the text cells. A missing A9
    // would give 0, not 0x0201.
    EXPECT_EQ(r.CellRecordTypes.take(QStringLiteral("A9")), 0x0201);
    for (auto it = r.CellRecordTypes.cbegin(); it != r.CellRecordTypes.cend(); ++it)
        EXPECT_EQ(it.value(), 0x00FD) << it.key().toStdString();
}

TEST_F(XlsWorkbookTest, LongAndManyStringsCrossRecordBoundaries)
{
    // Texts running into the next record, and many strings (several index buckets). FreeXL reads
    // no string spread over more than two records, so none is longer here.
    TXlsWorkbook book;
    QMap<QString, QString> expected;
    // 'Ж' is outside Latin-1, so each character takes two bytes. 4200 characters make 8400 bytes,
    // more than the 8224-byte data limit of a BIFF8 record, so this string runs into a second
    // record.
    const QString oneBoundary = QString(QStringLiteral("Ж")).repeated(4200);
    book.SetCellText(1, 1, oneBoundary);
    expected[QStringLiteral("A1")] = oneBoundary;
    for (int row = 2; row <= 1500; ++row) {
        // Odd rows get Cyrillic text and even rows Latin, giving 1499 distinct strings that
        // alternate between two-byte and one-byte storage.
        const QString text = (row % 2 ? QStringLiteral("сделка ") : QStringLiteral("deal ")) + QString::number(row);
        book.SetCellText(row, 1, text);
        expected[CellName(row, 1)] = text;
    }
    const QString latin = QString(QStringLiteral("x")).repeated(3000);
    book.SetCellText(1501, 2, latin);
    expected[QStringLiteral("B1501")] = latin;
    // A short text placed after the long Latin one checks that the reader finds the next string at
    // the right place after a crossing.
    book.SetCellText(1502, 2, QStringLiteral("после"));
    expected[QStringLiteral("B1502")] = QStringLiteral("после");

    const TXlsReadBack r = SaveAndRead(book);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        ASSERT_EQ(r.Text(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(XlsWorkbookTest, FormatsMergesWidthsHeightsAndPageSetup)
{
    TXlsWorkbook book;
    book.SetSheetName(QStringLiteral("12345"));
    TXlsCellFormat bold;
    bold.FontName = QStringLiteral("Times New Roman");
    bold.FontSize20 = 200;
    bold.Bold = true;
    bold.HAlign = TXlsHAlign::Centre;
    bold.VAlign = TXlsVAlign::Centre;
    bold.WrapText = true;
    TXlsCellFormat boxed = bold;
    boxed.Bold = false;
    boxed.FontSize20 = 140;
    boxed.HAlign = TXlsHAlign::Left;
    boxed.VAlign = TXlsVAlign::Top;
    boxed.BorderLeft = boxed.BorderTop = boxed.BorderRight = boxed.BorderBottom = true;
    const int fBold = book.AddFormat(bold);
    const int fBoxed = book.AddFormat(boxed);
    // Adding an identical format again returns the index it already has rather than making a new
    // one.
    EXPECT_EQ(book.AddFormat(bold), fBold);

    book.SetCellText(2, 1, QStringLiteral("Заголовок"));
    book.SetCellFormat(2, 1, fBold);
    book.MergeCells(2, 1, 2, 10);
    // B3 has no text, so only a written BLANK record can carry its format, and both the record
    // type and the format are checked below.
    book.SetCellFormat(3, 2, fBoxed); // a formatted empty cell
    // 4608 / 256 = 18 characters and 2304 / 256 = 9. Column 11 lies outside the merged range
    // A2:J2.
    book.SetColWidth(1, 4608);
    book.SetColWidth(11, 2304);
    // 600 twips is 30 points.
    book.SetRowHeight(5, 600);

    TXlsPrintSetup &p = book.PrintSetup();
    p.Scale = 83;
    p.Copies = 3;
    p.Landscape = true;
    p.LeftMargin = 0.4;
    p.TopMargin = 0.4;
    p.RightMargin = 0.4;
    p.BottomMargin = 0.04;
    p.HeaderMargin = 0;
    p.FooterMargin = 0;

    const TXlsReadBack r = SaveAndRead(book);
    EXPECT_EQ(r.SheetCount, 1);
    EXPECT_EQ(r.SheetName, QStringLiteral("12345"));

    const TReadFormat a2 = r.CellFormats.value(QStringLiteral("A2"));
    EXPECT_EQ(a2.Font.Name, QStringLiteral("Times New Roman"));
    EXPECT_EQ(a2.Font.Size20, 200);
    EXPECT_TRUE(a2.Font.Bold);
    // The read-back numbering is used here: HAlign 2 is centre and VAlign 1 is centre. For B3
    // below, 1 is left and 0 is top.
    EXPECT_EQ(a2.HAlign, 2);
    EXPECT_EQ(a2.VAlign, 1);
    EXPECT_TRUE(a2.Wrap);
    // The bold format sets no border, so all four sides must read back as 0.
    EXPECT_EQ(a2.BorderLeft + a2.BorderTop + a2.BorderRight + a2.BorderBottom, 0);

    EXPECT_EQ(r.CellRecordTypes.value(QStringLiteral("B3")), 0x0201);
    const TReadFormat b3 = r.CellFormats.value(QStringLiteral("B3"));
    EXPECT_EQ(b3.Font.Size20, 140);
    EXPECT_FALSE(b3.Font.Bold);
    EXPECT_EQ(b3.HAlign, 1);
    EXPECT_EQ(b3.VAlign, 0);
    EXPECT_EQ(b3.BorderLeft, 1);
    EXPECT_EQ(b3.BorderTop, 1);
    EXPECT_EQ(b3.BorderRight, 1);
    EXPECT_EQ(b3.BorderBottom, 1);
    EXPECT_EQ(b3.FillPattern, 0);

    EXPECT_TRUE(r.HasMerge(2, 1, 2, 10));
    EXPECT_EQ(r.ColWidths.value(1), 4608);
    EXPECT_EQ(r.ColWidths.value(11), 2304);
    EXPECT_EQ(r.RowHeights.value(5), 600);

    EXPECT_EQ(r.Setup.Scale, 83);
    EXPECT_EQ(r.Setup.Copies, 3);
    EXPECT_FALSE(r.Setup.Portrait);
    // With scale, copies and orientation set, the setup record must not be marked as having no
    // printer settings.
    EXPECT_FALSE(r.Setup.NoPrinterSettings);
    EXPECT_DOUBLE_EQ(r.Setup.Left, 0.4);
    EXPECT_DOUBLE_EQ(r.Setup.Top, 0.4);
    EXPECT_DOUBLE_EQ(r.Setup.Right, 0.4);
    EXPECT_DOUBLE_EQ(r.Setup.Bottom, 0.04);
    EXPECT_DOUBLE_EQ(r.Setup.Header, 0);
    EXPECT_DOUBLE_EQ(r.Setup.Footer, 0);
}

TEST_F(XlsWorkbookTest, AutofitGivesLongWrappedTextMoreHeightAndKeepsSetHeights)
{
    TXlsWorkbook book;
    TXlsCellFormat wrap;
    wrap.FontName = QStringLiteral("Times New Roman");
    wrap.FontSize20 = 180;
    wrap.WrapText = true;
    const int f = book.AddFormat(wrap);
    // All ten columns are 3000/256, about 11.7 characters, wide, so a long text wraps into many
    // lines within one column.
    for (int col = 1; col <= 10; ++col)
        book.SetColWidth(col, 3000);
    const QString words = QStringLiteral("Условия оплаты: предоплата в размере ста процентов ");
    book.SetCellText(1, 1, words);
    book.SetCellText(2, 1, words.repeated(8));
    book.SetCellText(3, 1, words.repeated(8)); // the same text across ten columns
    book.MergeCells(3, 1, 3, 10);
    book.SetCellText(4, 1, words.repeated(8));
    book.SetRowHeight(4, 300);
    for (int row = 1; row <= 4; ++row)
        book.SetCellFormat(row, 1, f);
    // Rows 1 to 6 are fitted. Row 4 has a set height, while rows 5 and 6 hold nothing.
    book.AutofitRows(1, 6, 1.1);

    const TXlsReadBack r = SaveAndRead(book);
    const int one = r.RowHeights.value(1), many = r.RowHeights.value(2), wide = r.RowHeights.value(3);
    EXPECT_GE(one, 200);
    // Eight repetitions in one narrow column need more than three times the height of a single
    // phrase.
    EXPECT_GT(many, 3 * one);
    // The same text spread across a merge ten columns wide wraps into fewer lines than in one
    // column, so its row is lower.
    EXPECT_LT(wide, many);
    // A height set with SetRowHeight survives autofit unchanged.
    EXPECT_EQ(r.RowHeights.value(4), 300);
    EXPECT_FALSE(r.RowCustom.value(6)); // nothing to fit
}

TEST_F(XlsWorkbookTest, ReplacesAnExistingFileAndReportsAFolderThatIsNotThere)
{
    {
        // A file already at the path, holding bytes that are not a workbook, must be replaced so
        // that the read-back finds only the new text.
        QFile old(Path());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    TXlsWorkbook book;
    book.SetCellText(1, 1, QStringLiteral("новый"));
    EXPECT_EQ(SaveAndRead(book).Text(QStringLiteral("A1")), QStringLiteral("новый"));

    // A missing folder is reported as an exception rather than created.
    EXPECT_THROW(book.SaveAs(dir.filePath(QStringLiteral("missing/book.xls"))), EXlsError);
}

TEST_F(XlsWorkbookTest, SheetNameAndCellRangeRules)
{
    TXlsWorkbook book;
    book.SetSheetName(QStringLiteral("a/b:c*d?e[f]g\\h") + QString(40, u'x'));
    EXPECT_EQ(book.SheetName(), (QStringLiteral("a_b_c_d_e_f_g_h") + QString(40, u'x')).left(31));
    EXPECT_THROW(book.SetCellText(0, 1, QStringLiteral("x")), EXlsError);
    // Rows count from 1 and columns run from 1 to 256, so row 0 and column 257 are both rejected.
    EXPECT_THROW(book.SetCellText(1, 257, QStringLiteral("x")), EXlsError);
    // This book has had no AddFormat call, so no index is valid in it.
    EXPECT_THROW(book.SetCellFormat(1, 1, 0), EXlsError); // no such format
}

} // namespace
