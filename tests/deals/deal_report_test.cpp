// The deal report: its cell map read back from the written workbook, its folder and file, the
// open through the desktop, and the run over the deals against the test exchange.
#include "XlsReadBack.h"

#include "TestExchange.h"
#include "core/ZemoServerIntf.h"
#include "shell/deals/DealReport.h"
#include "shell/deals/DealsThreadData.h"
#include "core/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "ui/Dialogs.h"
#include "ui/TerminationSignals.h"
#include "files/SaveBatch.h"
#include "xls/XlsWorkbook.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace testexchange;

namespace {

// Each row is a kind number and its fields, separated by tabs. As CellMapFormatsAndSheet reads
// them back, kind 2 fills B10–B11, kind 1 fills F10–F11, kind 4 fills B12–B13 and kind 5 fills
// F14. Kind 3 repeats the buyer's number, which leaves F12–F13 as runs of spaces.
const QString Firms = QStringLiteral(
    "1\t100234567\tПокупатель ОАО\n"
    "2\t200876543\tПродавец СПК\n"
    "3\t100234567\tПокупатель ОАО\n"       // the buyer's client is the buyer itself: blanks
    "4\t700234567\tКлиент продавца КСУП\n"
    "5\tФилиал покупателя\n"
    "9\tчужой\tвид\n"                      // an unknown kind is skipped
    "2\t200876543\tПродавец СПК (уточнено)\n"); // the later row of a kind wins
// Each trader row holds a number, a name and a code; the report writes them as the name, a comma,
// two spaces and the code (B15 and F15).
const QString Traders = QStringLiteral("1\tКовалёв А. П.\tT-1001\n2\tСидоренко О. И.\tT-2040\n");

// The values are picked so each formatting rule shows: 500.5 keeps one decimal with its unit,
// 1234.5 gains a thousands space and two decimals with the currency, and deal number 20001 names
// both the sheet and the file.
TDealInfo SampleDeal()
{
    TDealInfo d;
    d.p_NUM_DEAL = 20001;
    d.p_REG_NUMBER = QStringLiteral("01/15042024-001");
    d.p_FULL_NAME = QStringLiteral("Пшеница продовольственная, код ТН ВЭД ТС 1001990000");
    d.p_STANDART = QStringLiteral("СТБ 1666-2006");
    d.p_LOCATION = QStringLiteral("г. Жодино, элеватор");
    d.p_LOT_VALUE = 500.5;
    d.p_NAME_ED_IZM = QStringLiteral("т");
    d.p_PRICE = 1234.5;
    d.p_VALUTA = QStringLiteral("BYN");
    d.p_ACT_Value = QStringLiteral("20");
    d.p_SUM_ACT = 123569.89;
    d.p_SUM_DEAL = 741419.37;
    d.p_DELIVERY_CONDITION = QStringLiteral("франко-вагон");
    d.p_USL_OPL = QStringLiteral("предоплата 100%");
    d.p_DELIVERY_PERIOD = QStringLiteral("май 2024");
    d.p_ADD_INFORMATION = QStringLiteral("=HYPERLINK(\"http://x\")"); // stays a text
    d.p_NAME_FINANCE = QStringLiteral("Собственные средства");
    return d;
}

// While it lives, the process may write files only up to `bytes`, with the signal a larger write
// raises set as the program sets it at start (without that, the write would end the test program).
class TFileSizeLimit
{
public:
    // The current handler is saved by swapping in the default, then replaced at once as the
    // program would replace it. Only the soft limit is lowered and the hard one is kept, so the
    // destructor can raise it back.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_DFL);
        IgnoreFileSizeLimitSignal();
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the saved handler comes back, so no write can cross the small
    // limit once that handler is in force again.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    // Copies are barred because each copy would restore the saved limit and handler again when
    // destroyed.
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    // This holds the limit and handler in force before the constructor ran; the destructor puts
    // both back.
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};

// Each test gets its own temporary folder. The desktop hooks point the report at that folder, fix
// the day and record each open instead of launching a program.
struct DealReportTest : ::testing::Test
{
    // It is removed with all it holds when the fixture ends, so no report outlives a test.
    QTemporaryDir dir;
    // Tests check that it stays empty, because the report returns its failures instead of showing
    // them.
    TScriptedDialogs dialogs;
    TDealReportDesktop desktop;
    // This records every path passed to the desktop's Open, in call order.
    QStringList opened;
    bool openable = true; // the desktop has a program for .xls files

    void SetUp() override
    {
        // The report reads the currency from this global list; it is set before each test and
        // cleared in TearDown, so none of it leaks into the next test.
        CurrencyList = {QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1")};
        // The documents folder is only named, not made, so writing a report must create it and the
        // dated folder under it.
        desktop.DocumentsFolder = [this] { return dir.filePath(QStringLiteral("Документы")); };
        // A fixed day keeps the name of the dated folder known to FolderOf.
        desktop.Today = [] { return QDate(2024, 8, 29); };
        // It records the attempt and answers as openable says, so a test can play a desktop that
        // has no program for the file.
        desktop.Open = [this](const QString &f) {
            opened << f;
            return openable;
        };
        // This hook is global, so TearDown resets it to null before the fixture, and with it the
        // desktop, is destroyed.
        SetDealReportDesktop(&desktop);
    }
    void TearDown() override
    {
        // This removes any fault that FailAt installed, so a later test saves normally.
        TSaveBatch::SetFaultForTests({});
        SetDealReportDesktop(nullptr);
        CurrencyList.clear();
    }
    // Every entry of the report folder, hidden ones (temporary files) too.
    QStringList Entries(int session) const
    {
        // Hidden entries are listed too, so a leftover temporary file shows up; names are sorted
        // so they can be compared with fixed lists.
        return QDir(FolderOf(session)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Makes `step` fail with `error` for the file `file` (any file or folder when empty).
    static void FailAt(TSaveStep step, int error, const QString &file = QString())
    {
        // The hook returns the error to inject, or 0 for none. Matching on "/" plus the name keeps
        // 20001.xls from matching a longer name that ends the same way. Captures are by value
        // because the hook outlives this call.
        TSaveBatch::SetFaultForTests([=](TSaveStep s, const QString &path) {
            return s == step && (file.isEmpty() || path.endsWith(u'/' + file)) ? error : 0;
        });
    }
    QString FolderOf(int session) const
    {
        // This must match DealReportFolder for the fixed day: year, day and month, then the
        // session and the section.
        return dir.filePath(QStringLiteral("Документы/2024.29.08_%1_Сельхозпродукция").arg(session));
    }
    TXlsReadBack Write(const TDealInfo &deal, const QString &firms = Firms, const QString &traders = Traders)
    {
        // It writes with session 123 and opens nothing. value(0) gives an empty path rather than
        // failing when nothing was saved, so the check below reports the problem.
        const QString file = WriteDealReport(firms, traders, deal, 123, false).Saved.value(0);
        EXPECT_FALSE(file.isEmpty());
        TXlsReadBack r = ReadXls(file);
        // A failed read still returns and prints its error, so the caller's checks run and fail
        // one by one.
        EXPECT_TRUE(r.Ok) << r.Error.toStdString();
        return r;
    }
};

// Presets 1 to 8 all use the same font and wrap their text; they differ only in size, weight,
// alignment and borders.
TEST(DealReportFormat, PresetsAsTabled)
{
    struct Case
    {
        int preset, size20;
        bool bold;
        TXlsHAlign h;
        TXlsVAlign v;
        bool borders;
    };
    const Case cases[] = {
        {1, 200, true, TXlsHAlign::Centre, TXlsVAlign::Centre, false},
        {2, 140, false, TXlsHAlign::Centre, TXlsVAlign::Centre, true},
        {3, 160, false, TXlsHAlign::Centre, TXlsVAlign::Centre, true},
        {4, 180, false, TXlsHAlign::Centre, TXlsVAlign::Centre, true},
        {5, 140, false, TXlsHAlign::Left, TXlsVAlign::Top, false},
        {6, 180, false, TXlsHAlign::Left, TXlsVAlign::Top, false},
        {7, 200, true, TXlsHAlign::Centre, TXlsVAlign::Centre, true},
        {8, 180, false, TXlsHAlign::Centre, TXlsVAlign::Centre, false},
    };
    for (const Case &c : cases) {
        TXlsCellFormat f;
        SetDealReportFormat(c.preset, f);
        EXPECT_EQ(f.FontName, QStringLiteral("Times New Roman")) << c.preset;
        EXPECT_EQ(f.FontSize20, c.size20) << c.preset;
        EXPECT_EQ(f.Bold, c.bold) << c.preset;
        EXPECT_EQ(f.HAlign, c.h) << c.preset;
        EXPECT_EQ(f.VAlign, c.v) << c.preset;
        EXPECT_TRUE(f.WrapText) << c.preset;
        // Together with the OR check below, this proves a preset sets all four borders or none,
        // never a mix.
        EXPECT_EQ(f.BorderLeft && f.BorderTop && f.BorderRight && f.BorderBottom, c.borders) << c.preset;
        EXPECT_EQ(f.BorderLeft || f.BorderTop || f.BorderRight || f.BorderBottom, c.borders) << c.preset;
    }
    // 333 is a marker: presets 9 and 0 lie outside the table and must leave the format as it was.
    TXlsCellFormat untouched;
    untouched.FontSize20 = 333;
    SetDealReportFormat(9, untouched);
    SetDealReportFormat(0, untouched);
    EXPECT_EQ(untouched.FontSize20, 333);
}

TEST(DealReportFolder, YearDayMonthSessionAndSection)
{
    // The path is the base folder, then year.day.month, then session 123 and the section, joined
    // by underscores.
    EXPECT_EQ(DealReportFolder(QStringLiteral("/home/u/Documents"), QDate(2024, 8, 29), 123),
              QStringLiteral("/home/u/Documents/2024.29.08_123_Сельхозпродукция"));
}

TEST_F(DealReportTest, CellMapFormatsAndSheet)
{
    const TXlsReadBack r = Write(SampleDeal());
    // Every cell is written as text, numbers included, so the formula-like extra conditions are
    // never evaluated.
    EXPECT_TRUE(r.NonTextCells.isEmpty());
    // The sheet takes its name from the deal number.
    EXPECT_EQ(r.SheetName, QStringLiteral("20001"));

    // Money shows space-separated thousands, a comma and two decimals, followed by the currency.
    // The lot value keeps its own decimals and its unit. F12 and F13 are runs of spaces, and B14
    // is empty.
    const QMap<QString, QString> texts = {
        {"A2", "Открытое акционерное общество \"Кедровская вольная рыночная ассоциация\""},
        {"A4", "ИНФОРМАЦИЯ О СОВЕРШЕННОЙ БИРЖЕВОЙ СДЕЛКЕ"},
        {"A6", "Сельхозпродукция"},
        {"C6", "Торговая сессия №123"},
        {"E6", "29.08.2024"},
        {"A8", "На биржевых торгах в ОАО \"Кедровская вольная рыночная ассоциация\" совершена следующая сделка:"},
        {"B9", "Продавец"},
        {"F9", "Покупатель"},
        {"A10", "Рег. номер участника"},
        {"B10", "200876543 "},
        {"F10", "100234567 "},
        {"B11", "Продавец СПК (уточнено)"},
        {"F11", "Покупатель ОАО"},
        {"B12", "700234567 "},
        {"F12", "         "},
        {"B13", "Клиент продавца КСУП"},
        {"F13", "           "},
        {"B14", ""},
        {"F14", "Филиал покупателя"},
        {"B15", "Сидоренко О. И.,  T-2040"},
        {"F15", "Ковалёв А. П.,  T-1001"},
        {"A17", "Регистрационный номер сделки (xx/dddddddd-nnn)"},
        {"J17", "Условия поставки"},
        {"A18", "01/15042024-001"},
        {"B18", "Пшеница продовольственная, код ТН ВЭД ТС 1001990000"},
        {"E18", "500,5 т"},
        {"F18", "1 234,50 BYN"},
        {"G18", "20%"},
        {"H18", "123 569,89 BYN"},
        {"I18", "741 419,37 BYN"},
        {"J18", "франко-вагон"},
        {"A19", "Условия оплаты: предоплата 100%"},
        {"A20", "Срок поставки : май 2024"},
        {"A21", "Дополнительные условия : =HYPERLINK(\"http://x\")"},
        {"A22", "Источник финансирования : Собственные средства"},
        {"A25", "xx-код секции; dddddddd-дата торгов, nnn-порядковый номер регистрации сделки"},
    };
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        EXPECT_EQ(r.Text(it.key()), it.value()) << it.key().toStdString();
    // Only the end of this long note is checked, with its double space and trailing space.
    EXPECT_TRUE(r.Text(QStringLiteral("A23")).endsWith(QStringLiteral("должны соответствовать  существу совершенной биржевой сделки. ")));

    // Each range is first row, first column, last row, last column, counting from 1, so {2, 1, 2,
    // 10} is A2:J2. Rows 21 and 22 reach column 11; every other range stops at column 10 or
    // before.
    const std::vector<TReadRange> merges = {
        {2, 1, 2, 10}, {4, 1, 4, 10}, {6, 1, 6, 2}, {6, 3, 6, 4}, {6, 5, 6, 6}, {8, 1, 8, 8},
        {9, 2, 9, 5}, {9, 6, 9, 10}, {10, 2, 10, 5}, {15, 6, 15, 10}, {19, 1, 19, 10}, {20, 1, 20, 10},
        {21, 1, 21, 11}, {22, 1, 22, 11}, {23, 1, 23, 10}, {25, 1, 25, 10}};
    for (const TReadRange &m : merges)
        EXPECT_TRUE(r.HasMerge(m.FirstRow, m.FirstCol, m.LastRow, m.LastCol))
            << m.FirstRow << ":" << m.FirstCol << "-" << m.LastCol;

    // Cells and the preset whose font size, weight, alignment and borders they must show.
    struct Fmt
    {
        const char *cell;
        int size20;
        bool bold;
        int h, v;
        bool borders;
    };
    // h and v are the codes read from the file: h 2 with v 1 where the presets centre, and h 1
    // with v 0 where they place text left and top. By that reading, A19 and A25 carry preset 6 and
    // A23 carries preset 5.
    const Fmt formats[] = {
        {"A2", 200, true, 2, 1, false},  {"A4", 200, true, 2, 1, false},  {"B6", 200, true, 2, 1, true},
        {"F6", 200, true, 2, 1, true},   {"A8", 180, false, 2, 1, false}, {"A10", 140, false, 2, 1, true},
        {"J9", 180, false, 2, 1, true},  {"C15", 180, false, 2, 1, true}, {"A17", 180, false, 2, 1, true},
        {"J18", 180, false, 2, 1, true}, {"A19", 180, false, 1, 0, false}, {"A23", 140, false, 1, 0, false},
        {"A25", 180, false, 1, 0, false},
    };
    for (const Fmt &f : formats) {
        const TReadFormat got = r.CellFormats.value(QString::fromLatin1(f.cell));
        EXPECT_EQ(got.Font.Name, QStringLiteral("Times New Roman")) << f.cell;
        EXPECT_EQ(got.Font.Size20, f.size20) << f.cell;
        EXPECT_EQ(got.Font.Bold, f.bold) << f.cell;
        EXPECT_EQ(got.HAlign, f.h) << f.cell;
        EXPECT_EQ(got.VAlign, f.v) << f.cell;
        EXPECT_TRUE(got.Wrap) << f.cell;
        // Border code 1 on all four sides counts as bordered; any other mix counts as not
        // bordered.
        EXPECT_EQ(got.BorderLeft == 1 && got.BorderTop == 1 && got.BorderRight == 1 && got.BorderBottom == 1,
                  f.borders) << f.cell;
        // No cell carries a fill.
        EXPECT_EQ(got.FillPattern, 0) << f.cell;
    }
    // A9 is never written, so it has no format of its own.
    EXPECT_FALSE(r.CellFormats.contains(QStringLiteral("A9")));

    // These are the widths of columns A to K, in the units the read-back gives.
    const int widths[11] = {4608, 4608, 4608, 3840, 3328, 3072, 2304, 3584, 3584, 3840, 2304};
    for (int c = 1; c <= 11; ++c)
        EXPECT_EQ(r.ColWidths.value(c), widths[c - 1]) << c;

    // Rows 4 to 22 with text are fitted (and fixed); a row outside them is not.
    for (int row : {4, 6, 8, 10, 11, 15, 17, 18, 19, 21, 22})
        EXPECT_TRUE(r.RowCustom.value(row)) << row;
    // Row 2 lies before the fitted block and row 23 after it, so neither row is marked custom.
    EXPECT_FALSE(r.RowCustom.value(2));
    EXPECT_FALSE(r.RowCustom.value(23));
    // The wrapped headings of row 17 need more height than the single title line of row 4.
    EXPECT_GT(r.RowHeights.value(17), r.RowHeights.value(4)); // the headings wrap

    // The page is landscape at 83 percent with three copies. The bottom margin is narrower than
    // the others, and no space is kept for a header or footer.
    EXPECT_EQ(r.Setup.Scale, 83);
    EXPECT_EQ(r.Setup.Copies, 3);
    EXPECT_FALSE(r.Setup.Portrait);
    EXPECT_FALSE(r.Setup.NoPrinterSettings);
    EXPECT_DOUBLE_EQ(r.Setup.Left, 0.4);
    EXPECT_DOUBLE_EQ(r.Setup.Top, 0.4);
    EXPECT_DOUBLE_EQ(r.Setup.Right, 0.4);
    EXPECT_DOUBLE_EQ(r.Setup.Bottom, 0.04);
    EXPECT_DOUBLE_EQ(r.Setup.Header, 0);
    EXPECT_DOUBLE_EQ(r.Setup.Footer, 0);
}

// Row 18 depends on the VAT text and the combined-lot flag. A numeric rate gets a percent sign and
// the VAT amount. The no-VAT text is copied as is and the amount becomes "-". A combined lot shows
// "-" for the price.
TEST_F(DealReportTest, RowEighteenRules)
{
    struct Case
    {
        QString vat;
        int combined;
        QString price, rate, vatAmount;
    };
    const Case cases[] = {
        {QStringLiteral("20"), 0, QStringLiteral("1 234,50 BYN"), QStringLiteral("20%"), QStringLiteral("123 569,89 BYN")},
        {QStringLiteral("Без НДС"), 0, QStringLiteral("1 234,50 BYN"), QStringLiteral("Без НДС"), QStringLiteral("-")},
        {QStringLiteral("10"), 1, QStringLiteral("-"), QStringLiteral("10%"), QStringLiteral("123 569,89 BYN")},
    };
    for (const Case &c : cases) {
        TDealInfo d = SampleDeal();
        d.p_ACT_Value = c.vat;
        d.p_COMBINED_LOT = c.combined;
        const TXlsReadBack r = Write(d);
        EXPECT_EQ(r.Text(QStringLiteral("F18")), c.price) << c.vat.toStdString();
        EXPECT_EQ(r.Text(QStringLiteral("G18")), c.rate) << c.vat.toStdString();
        EXPECT_EQ(r.Text(QStringLiteral("H18")), c.vatAmount) << c.vat.toStdString();
    }
}

TEST_F(DealReportTest, FolderFileOpenAndReplace)
{
    TDealInfo d = SampleDeal();
    // With open set to true, the saved path is handed to the desktop once.
    const QString file = WriteDealReport(Firms, Traders, d, 123, true).Saved.value(0);
    EXPECT_EQ(file, FolderOf(123) + QStringLiteral("/20001.xls"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(opened, QStringList{file});

    // The same deal again replaces the file; not asked to open, nothing opens.
    d.p_REG_NUMBER = QStringLiteral("01/15042024-999");
    // The same deal number means the same file, so the new registration number replaces the old
    // workbook. With open false, the open list stays at one entry.
    EXPECT_EQ(WriteDealReport(Firms, Traders, d, 123, false).Saved, QStringList{file});
    EXPECT_EQ(ReadXls(file).Text(QStringLiteral("A18")), QStringLiteral("01/15042024-999"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(dialogs.shown().empty());
}

// The report opens no box: what failed comes back for the deals frame to say.
TEST_F(DealReportTest, FailedSaveIsSaidWithItsReasonAndNothingIsOpened)
{
    // A folder stands where the new file must go.
    ASSERT_TRUE(QDir().mkpath(FolderOf(123) + QStringLiteral("/20001.xls")));
    // The folder in the way makes the save fail. The outcome holds the reason, while Saved and
    // OpenFailure stay empty.
    const TDealReportOutcome outcome = WriteDealReport(Firms, Traders, SampleDeal(), 123, true);
    EXPECT_TRUE(outcome.Saved.isEmpty());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(outcome.OpenFailure.isEmpty());
    EXPECT_EQ(outcome.SaveFailure, QStringLiteral("Ошибка при сохранении информации о сделке в файл!\n"
                                                      "Возможно информация о данной сделке уже открыта в Excel!\n"
                                                      "Причина: на месте файла находится папка с тем же именем."));
    EXPECT_TRUE(opened.isEmpty());
    // Nothing of the attempt is left in the folder.
    EXPECT_EQ(Entries(123), QStringList{QStringLiteral("20001.xls")});
}

// A save that the system cuts short (here the process may write no more than a few kilobytes into a
// file, as a full disk would stop it) leaves no cut workbook, and the report of the deal written
// before stays whole; the outcome says why.
TEST_F(DealReportTest, ACutSaveKeepsTheEarlierReportWhole)
{
    // The first save runs without the limit and gives a whole earlier report to compare against.
    const QString file = WriteDealReport(Firms, Traders, SampleDeal(), 123, false).Saved.value(0);
    ASSERT_FALSE(file.isEmpty());
    QFile earlier(file);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    const QByteArray before = earlier.readAll();
    earlier.close();
    // The workbook must be larger than the 4096-byte limit, or the second save would fit and
    // nothing would be cut.
    ASSERT_GT(before.size(), 4096);

    TDealInfo changed = SampleDeal();
    changed.p_REG_NUMBER = QStringLiteral("01/15042024-999");
    TDealReportOutcome result;
    {
        // The limit is scoped so that the limit and handler are back before the file is read and
        // checked.
        const TFileSizeLimit limit(4096);
        result = WriteDealReport(Firms, Traders, changed, 123, true);
    }
    EXPECT_TRUE(result.Saved.isEmpty());
    EXPECT_TRUE(result.SaveFailure.endsWith(QStringLiteral("\nПричина: файл больше, чем разрешено записывать.")))
        << result.SaveFailure.toStdString();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    // The file is the same byte for byte, so the cut save did not touch the earlier report.
    EXPECT_EQ(earlier.readAll(), before);
    EXPECT_EQ(ReadXls(file).Text(QStringLiteral("A18")), QStringLiteral("01/15042024-001"));
    // Only the report itself is in the folder; the cut attempt left no temporary file.
    EXPECT_EQ(Entries(123), QStringList{QStringLiteral("20001.xls")});
}

// The dated folder that cannot be made is named with the system's answer to mkdir.
TEST_F(DealReportTest, AFolderThatCannotBeMadeIsSaidWithTheSystemsReason)
{
    struct Case
    {
        int error; // injected into mkdir; 0: a file stands where the folder goes
        QString reason;
    };
    const Case cases[] = {
        {ENOSPC, QStringLiteral("недостаточно места на диске")},
        {EACCES, QStringLiteral("нет прав на запись в папку или файл")},
        {EROFS, QStringLiteral("диск доступен только для чтения")},
        {0, QStringLiteral("на месте папки находится файл с тем же именем")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        dialogs.clear();
        // No folders have been made yet, so the first missing level is the documents folder, and
        // the injected mkdir error hits it there.
        QString level = dir.filePath(QStringLiteral("Документы")); // the first level missing
        if (c.error) {
            FailAt(TSaveStep::MakeFolder, c.error);
        } else {
            // The file case comes last in the table because it makes the documents folder, which
            // would change the first missing level for any case after it.
            TSaveBatch::SetFaultForTests({});
            ASSERT_TRUE(QDir().mkpath(level));
            // A plain file takes the dated folder's path, so that level is the one the message
            // names.
            QFile file(FolderOf(123));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            level = FolderOf(123);
        }
        const TDealReportOutcome outcome = WriteDealReport(Firms, Traders, SampleDeal(), 123, true);
        EXPECT_TRUE(outcome.Saved.isEmpty());
        // The wording is fixed; only the level that failed and the system's reason change.
        EXPECT_EQ(outcome.SaveFailure, QStringLiteral("Ошибка при сохранении информации о сделке в файл!\n"
                                                      "Не удалось создать папку «%1».\nПричина: %2.")
                                           .arg(level, c.reason));
        EXPECT_TRUE(opened.isEmpty());
    }
}

// A folder that is there but refuses files (a read-only disk, no rights) is named, as one that
// cannot be made is.
TEST_F(DealReportTest, AFolderThatRefusesTheFileIsNamedWithTheReason)
{
    struct Case
    {
        TSaveStep step;
        int error;
        QString reason;
    };
    const Case cases[] = {
        {TSaveStep::Create, EROFS, QStringLiteral("диск доступен только для чтения")},
        {TSaveStep::Create, EACCES, QStringLiteral("нет прав на запись в папку или файл")},
        {TSaveStep::Rename, EROFS, QStringLiteral("диск доступен только для чтения")},
        {TSaveStep::Rename, EPERM, QStringLiteral("нет прав на запись в папку или файл")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        dialogs.clear();
        // The step fails for any file, so the first report of the run hits it.
        FailAt(c.step, c.error);
        const TDealReportOutcome outcome = WriteDealReport(Firms, Traders, SampleDeal(), 123, true);
        EXPECT_TRUE(outcome.Saved.isEmpty());
        // A refused create and a refused rename both name the dated folder; EPERM is given the
        // same reason as EACCES.
        EXPECT_EQ(outcome.SaveFailure, QStringLiteral("Ошибка при сохранении информации о сделке в файл!\n"
                                                      "Не удалось записать файл в папку «%1».\nПричина: %2.")
                                           .arg(FolderOf(123), c.reason));
        EXPECT_TRUE(opened.isEmpty());
    }
}

// "Да" to opening the report on a desktop that has no program for .xls files: said, naming the file.
TEST_F(DealReportTest, ADesktopWithoutAProgramForTheFileIsSaidNamingIt)
{
    // Saving still succeeds here; only the open fails.
    openable = false;
    const TDealReportOutcome outcome = WriteDealReport(Firms, Traders, SampleDeal(), 123, true);
    const QString file = outcome.Saved.value(0);
    EXPECT_EQ(file, FolderOf(123) + QStringLiteral("/20001.xls"));
    // The open was tried once, with the saved path.
    EXPECT_EQ(opened, QStringList{file});
    EXPECT_TRUE(outcome.SaveFailure.isEmpty());
    // The open failure names the saved file, so the user can find it.
    EXPECT_EQ(outcome.OpenFailure, QStringLiteral("Открыть отчёт о сделке не удалось: не найдена программа для "
                                                  "просмотра файлов Excel (.xls).\nОтчёт сохранён в файл:\n")
                                       + file);
}

// The run over the deals table against the test exchange.
struct DealReportRunTest : DealReportTest
{
    // This test exchange serves the SOAP calls of the run and is started in SetUp.
    TestExchange ex;
    // It is declared before server, which is built over it, so server is destroyed first.
    std::unique_ptr<THTTPRIO> rio;
    std::unique_ptr<IZemoServer> server;
    // It is sent with each call through SendHeader, and tests change its fields between runs.
    TTraderHeader header;
    // Its cdsDealsThread table holds the deals the run goes over.
    TGetDealsDataModuleThread list;

    void SetUp() override
    {
        DealReportTest::SetUp();
        // Nothing else can run without the exchange, so ASSERT ends the test here.
        ASSERT_TRUE(ex.start());
        rio = std::make_unique<THTTPRIO>(ex.serviceUrl(), QString::fromLatin1(IZemoServerNameSpace));
        server = std::make_unique<IZemoServer>(*rio);
        header.ID_Trader = 1001;
        header.ID_Naprav = 2; // the demo trader bids: he sells
        header.Session_ID = kActiveSession;
        QString deals;
        // The list is filled from the exchange's own deals, one row each, so the table and the
        // server agree.
        ex.withMarket([&](Market &m) {
            for (const DealRow &d : m.deals.deals)
                deals += d.toRow() + QLatin1Char('\n');
        });
        list.GetAllDeals(deals);
    }
    std::function<void()> SendHeader()
    {
        // The header is taken by address, so any change to its fields before a run is what that
        // run sends.
        return [this] { rio->addOutgoingHeader(&header); };
    }
    QStringList Written() const
    {
        // Only .xls files that are not hidden are listed, which gives the written reports, sorted
        // by name.
        QStringList names = QDir(FolderOf(kActiveSession)).entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name);
        return names;
    }
    TDealReportOutcome AllDeals(bool open = false)
    {
        TMemTable &t = list.cdsDealsThread;
        // The run goes from row 1 through the last row, as if "all deals" were chosen.
        return PrepareDealAccountList(t, 1, t.RecordCount(), true, open, header, *server, SendHeader());
    }
};

// The demo trader's own deals, in the order of the list.
const QStringList OwnReports = {"20001.xls", "20002.xls", "20003.xls", "20005.xls", "20006.xls"};

TEST_F(DealReportRunTest, AllDealsOfATraderAreThoseOfHisOwnSide)
{
    // Deal 4 is other traders'; the others the demo trader sold to the lots' owner 2001.
    struct Case
    {
        int idTrader, naprav;
    };
    // The seller side (1001, direction 2) and the buyer side (2001, direction 1) of the same five
    // deals each get all five. The folder is emptied between sides, so Written counts only that
    // run.
    for (const Case c : {Case{1001, 2}, Case{2001, 1}}) {
        SCOPED_TRACE(c.idTrader);
        QDir(FolderOf(kActiveSession)).removeRecursively();
        header.ID_Trader = c.idTrader;
        header.ID_Naprav = c.naprav;
        TMemTable &t = list.cdsDealsThread;
        EXPECT_EQ(PrepareDealAccountList(t, 1, t.RecordCount(), true, false, header, *server, SendHeader()).OwnDeals,
                  5);
        EXPECT_EQ(Written(), OwnReports);
        // Record 1, where the run started, is current again afterwards.
        EXPECT_EQ(t.RecNo(), 1); // the grid's focus stays
    }
    EXPECT_TRUE(dialogs.shown().empty());

    // Another direction takes every listed deal.
    QDir(FolderOf(kActiveSession)).removeRecursively();
    header.ID_Trader = 1001;
    // With direction 0, all six listed deals are written, deal 4 included.
    header.ID_Naprav = 0;
    TMemTable &t = list.cdsDealsThread;
    PrepareDealAccountList(t, 1, t.RecordCount(), true, false, header, *server, SendHeader());
    EXPECT_EQ(Written().size(), 6);
    // The last request still carried this trader in its header.
    EXPECT_EQ(ex.calls().back().headerInt(QStringLiteral("ID_Trader")), 1001);
}

// A trader none of whose deals is among the chosen gets 0: nothing is asked, written or shown (the
// deals frame tells him so).
TEST_F(DealReportRunTest, NoOwnDealAmongTheChosenIsZeroAndNothingElse)
{
    TMemTable &t = list.cdsDealsThread;
    // Trader 1003 owns none of the listed deals.
    header.ID_Trader = 1003;
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all);
        dialogs.clear();
        // With all set to false the last row is 1, so only the current deal is covered.
        EXPECT_EQ(PrepareDealAccountList(t, 1, all ? t.RecordCount() : 1, all, true, header, *server, SendHeader())
                      .OwnDeals,
                  0);
        EXPECT_TRUE(dialogs.shown().empty());
    }
    EXPECT_TRUE(Written().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    // Ownership is settled before any firm data is asked for.
    EXPECT_FALSE(ex.operations().contains(QStringLiteral("GetFirmsParamsByDeal")));
}

TEST_F(DealReportRunTest, CurrentDealThatIsNotOwnWritesNothing)
{
    TMemTable &t = list.cdsDealsThread;
    // Deal 4 belongs to other traders, so it gives no request, file or message.
    ASSERT_TRUE(t.Locate(QStringLiteral("IdDeal"), 4));
    EXPECT_EQ(PrepareDealAccountList(t, 1, 1, false, true, header, *server, SendHeader()).OwnDeals, 0);
    EXPECT_TRUE(Written().isEmpty());
    EXPECT_FALSE(ex.operations().contains(QStringLiteral("GetFirmsParamsByDeal")));
    EXPECT_TRUE(dialogs.texts().isEmpty());
    ASSERT_TRUE(t.Locate(QStringLiteral("IdDeal"), 2));
    // Deal 2 is the trader's own, so it gives one report, which is opened because open is true.
    EXPECT_EQ(PrepareDealAccountList(t, 1, 1, false, true, header, *server, SendHeader()).OwnDeals, 1);
    EXPECT_EQ(Written(), QStringList{"20002.xls"});
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(DealReportRunTest, EachDealGetsAFreshRecord)
{
    // The second deal's answer lacks its place and payment terms: they must not be the first's.
    ex.on("GetDealParamsByID", [](const SoapRequest &rq, Market &) {
        // Every other deal gets the usual answer.
        if (rq.intParam(QStringLiteral("p_ID_Deal")) != 2)
            return SoapReply::standard();
        SoapValue deal = SoapValue::object(QStringLiteral("TDealInfo"));
        deal.set(QStringLiteral("p_ID_Deal"), 2);
        deal.set(QStringLiteral("p_NUM_DEAL"), 20002);
        // Only the id and the number are set; place and payment terms are left out.
        return SoapReply::ok().set(QStringLiteral("p_Deal"), deal);
    });
    TMemTable &t = list.cdsDealsThread;
    PrepareDealAccountList(t, 1, 2, true, false, header, *server, SendHeader());
    const TXlsReadBack first = ReadXls(FolderOf(kActiveSession) + QStringLiteral("/20001.xls"));
    // The first deal's D18 is filled, so an empty D18 in the second report shows that nothing was
    // carried over.
    ASSERT_FALSE(first.Text(QStringLiteral("D18")).isEmpty());
    const TXlsReadBack second = ReadXls(FolderOf(kActiveSession) + QStringLiteral("/20002.xls"));
    EXPECT_EQ(second.Text(QStringLiteral("D18")), QString());
    // Only the label remains, with nothing after it.
    EXPECT_EQ(second.Text(QStringLiteral("A19")), QStringLiteral("Условия оплаты: "));
}

TEST_F(DealReportRunTest, ServerErrorEndsTheRunEvenWithATrueResult)
{
    // The first call answers plainly, and the second carries error 9 with a true result; the error
    // alone must stop the run.
    ex.queue("GetTradersParamsByDeal", SoapReply::ok(), 1);
    ex.queue("GetTradersParamsByDeal", SoapReply::ok().setError(9, QStringLiteral("Нет прав")).setReturn(true), 1);
    TMemTable &t = list.cdsDealsThread;
    const TDealReportOutcome outcome =
        PrepareDealAccountList(t, 1, t.RecordCount(), true, false, header, *server, SendHeader());
    ASSERT_TRUE(outcome.Failure);
    try {
        // The stored exception is rethrown to check its type and contents; an exception of another
        // type escapes the catch and fails the test.
        std::rethrow_exception(outcome.Failure);
    } catch (const EServerError &e) {
        EXPECT_EQ(e.ErrCode(), 9);
        EXPECT_EQ(e.message(), QStringLiteral("Нет прав"));
    }
    // The first deal's report was written before the failing call, and it is kept.
    EXPECT_EQ(Written(), QStringList{"20001.xls"}); // the report already written stays
    EXPECT_EQ(outcome.Saved.size(), 1);
}

// "All deals" on a full disk: the run stops at the first report that cannot be written, and one text
// says why and how many reports were saved.
TEST_F(DealReportRunTest, AFullDiskStopsTheRunAtTheFirstReportAndSaysHowManyWereSaved)
{
    // 20003 is the third own deal, and its write fails as it would on a full disk.
    FailAt(TSaveStep::Write, ENOSPC, QStringLiteral("20003.xls"));
    const TDealReportOutcome outcome = AllDeals(true);
    EXPECT_EQ(outcome.OwnDeals, 5);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(outcome.SaveFailure, QStringLiteral("Ошибка при сохранении информации о сделке в файл!\n"
                                                      "Возможно информация о данной сделке уже открыта в Excel!\n"
                                                      "Причина: недостаточно места на диске.\n"
                                                      "Сохранено отчётов о сделках: 2 из 5, не сохранено: 3."));
    // Only the two reports before it are in the folder, with no temporary file.
    EXPECT_EQ(Entries(kActiveSession), OwnReports.mid(0, 2));
    EXPECT_EQ(opened.size(), 2); // what was saved is opened
    // Firm data was asked for the third deal and for none after it, so the run stopped there.
    EXPECT_EQ(ex.operations().count(QStringLiteral("GetFirmsParamsByDeal")), 3); // nothing asked past it
}

// A save cut at any of its steps keeps every earlier report whole and leaves no temporary file.
TEST_F(DealReportRunTest, ASaveCutAtEachStepKeepsTheEarlierReports)
{
    struct Case
    {
        TSaveStep step;
        QString file; // the report the step fails for (empty: a step of the whole save)
        int saved;    // reports that are new, from the first
    };
    // Flush and SyncFolder fail for any file. A failed Flush leaves all five reports old. A failed
    // SyncFolder comes only after all five are new, yet the run still reports the failure.
    const Case cases[] = {
        {TSaveStep::Create, QStringLiteral("20002.xls"), 1},  {TSaveStep::Write, QStringLiteral("20001.xls"), 0},
        {TSaveStep::Close, QStringLiteral("20006.xls"), 4},   {TSaveStep::Flush, QString(), 0},
        {TSaveStep::Rename, QStringLiteral("20003.xls"), 2},  {TSaveStep::SyncFolder, QString(), 5},
    };
    // The placeholder content marks the reports the run did not replace.
    const QByteArray earlier = "an earlier report, whole";
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.step));
        dialogs.clear();
        TSaveBatch::SetFaultForTests({});
        QDir(FolderOf(kActiveSession)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(FolderOf(kActiveSession)));
        // Every own report exists beforehand, so a kept old file can be told apart from a new one.
        for (const QString &name : OwnReports) {
            QFile f(FolderOf(kActiveSession) + u'/' + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        // EIO is injected for the chosen step and file, or for every file when the name is empty.
        FailAt(c.step, EIO, c.file);
        const QString failure = AllDeals().SaveFailure;
        // For example, Rename failing at 20003 leaves 2 reports saved and 3 not saved.
        EXPECT_TRUE(failure.endsWith(
            QStringLiteral("Причина: ошибка ввода-вывода.\nСохранено отчётов о сделках: %1 из 5, не сохранено: %2.")
                .arg(c.saved)
                .arg(5 - c.saved)))
            << failure.toStdString();
        // All five names are there, and no temporary file is left beside them.
        EXPECT_EQ(Entries(kActiveSession), OwnReports);
        for (int i = 0; i < OwnReports.size(); ++i) {
            const QString file = FolderOf(kActiveSession) + u'/' + OwnReports[i];
            // Reports before the failing one read as whole workbooks; the rest still hold the
            // placeholder bytes.
            if (i < c.saved) {
                EXPECT_TRUE(ReadXls(file).Ok) << i;
            } else {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), earlier) << i;
            }
        }
    }
}

TEST_F(DealReportRunTest, ADesktopWithoutAProgramForTheFilesIsSaidOnce)
{
    // Saving succeeds, but every open would fail.
    openable = false;
    const TDealReportOutcome outcome = AllDeals(true);
    EXPECT_EQ(outcome.OwnDeals, 5);
    EXPECT_EQ(Written(), OwnReports);
    // After the first open fails, no other open is tried.
    EXPECT_EQ(opened.size(), 1); // the others would fail alike
    EXPECT_TRUE(dialogs.shown().empty());
    // One text names the first file and counts the four other reports left in the same folder.
    EXPECT_EQ(outcome.OpenFailure, QStringLiteral("Открыть отчёт о сделке не удалось: не найдена программа для "
                                                      "просмотра файлов Excel (.xls).\nОтчёт сохранён в файл:\n%1/20001.xls\n"
                                                      "Не открыты и остальные отчёты (4), сохранённые в той же папке.")
                                           .arg(FolderOf(kActiveSession)));
}

} // namespace
