// Writing the deal report of 1,000 deals: one .xls workbook each in the dated folder, as the
// command "О сделке в Excel формате" does for all deals (the server's answers already at hand).
// Every file written is a new one, as the trader's are: each round writes into a documents folder
// of its own (the previous round's files are removed untimed).
//   BM_DealReports1000   1,000 reports of one command (TDealReportRun): sheet, formats, row
//                        fitting, BIFF8 records, OLE2 container, each file written under a
//                        temporary name, all flushed to the disk together, renamed, the folder
//                        flushed (the target: under a second of CPU and under two of wall time)
//   BM_FillDealReport    one sheet built, nothing written: what the row fitting and cell map cost
//   BM_SaveDealReport    one built sheet saved as a new file, not flushed: what the records,
//                        container and file cost (with BM_FillDealReport, the reference for a
//                        report without any flush to the disk)

#include "core/ZemoServerClasses.h"
#include "shell/deals/DealReport.h"
#include "core/kvrZTMisc.h"
#include "xls/XlsWorkbook.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString Firms = QStringLiteral(
    "1\t100234567\tОАО «Борисовский комбинат хлебопродуктов», г. Борисов, ул. Чапаева, 40\n"
    "2\t200876543\tСПК «Колос-Агро», Минская обл., д. Заречье\n"
    "3\t100234567\tОАО «Борисовский комбинат хлебопродуктов»\n"
    "4\t700234567\tКСУП «Полесская нива», Брестская обл., д. Дубое\n"
    "5\tФилиал «Жодинский элеватор»\n");
const QString Traders = QStringLiteral("1\tКовалёв Андрей Петрович\tT-1001\n2\tСидоренко Ольга Ивановна\tT-2040\n");

TDealInfo Deal(int n)
{
    TDealInfo d;
    d.p_ID_Deal = n;
    d.p_NUM_DEAL = 20000 + n;
    d.p_REG_NUMBER = QStringLiteral("01/15042024-%1").arg(n, 3, 10, QLatin1Char('0'));
    d.p_FULL_NAME = QStringLiteral("Пшеница продовольственная 3 класса урожая 2023 г., код ТН ВЭД ТС 1001990000");
    d.p_STANDART = QStringLiteral("СТБ 1666-2006 «Пшеница. Технические условия»");
    d.p_LOCATION = QStringLiteral("Минская обл., г. Жодино, элеватор");
    d.p_LOT_VALUE = 500;
    d.p_NAME_ED_IZM = QStringLiteral("т");
    d.p_PRICE = 415.5;
    d.p_VALUTA = QStringLiteral("BYN");
    d.p_ACT_Value = QStringLiteral("20");
    d.p_SUM_ACT = 41550;
    d.p_SUM_DEAL = 249300;
    d.p_DELIVERY_CONDITION = QStringLiteral("франко-вагон ст. отправления");
    d.p_USL_OPL = QStringLiteral("предоплата 100% в течение 5 банковских дней с даты заключения договора");
    d.p_DELIVERY_PERIOD = QStringLiteral("с 01.05.2024 по 31.05.2024");
    d.p_ADD_INFORMATION = QStringLiteral("Погрузка силами и за счёт продавца; качество по удостоверению лаборатории элеватора");
    d.p_NAME_FINANCE = QStringLiteral("Собственные средства");
    return d;
}

struct Desktop
{
    QTemporaryDir dir;
    TDealReportDesktop desktop;
    int round = 0;
    QString Documents() const { return dir.filePath(QStringLiteral("round-%1").arg(round)); }
    // A new, empty documents folder; the previous one and its files are removed (untimed).
    void NextRound(benchmark::State &state)
    {
        state.PauseTiming();
        QDir(Documents()).removeRecursively();
        ++round;
        state.ResumeTiming();
    }
    Desktop()
    {
        CurrencyList = {QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1")};
        desktop.DocumentsFolder = [this] { return Documents(); };
        desktop.Today = [] { return QDate(2024, 4, 15); };
        desktop.Open = [](const QString &) { return true; };
        SetDealReportDesktop(&desktop);
    }
    ~Desktop() { SetDealReportDesktop(nullptr); }
};

void BM_DealReports1000(benchmark::State &state)
{
    Desktop desktop;
    std::vector<TDealInfo> deals;
    for (int n = 1; n <= 1000; ++n)
        deals.push_back(Deal(n));
    for (auto _ : state) {
        desktop.NextRound(state);
        TDealReportRun run(int(deals.size()), false);
        for (const TDealInfo &d : deals)
            run.Add(Firms, Traders, d, 1051);
        if (run.Finish().Saved.size() != qsizetype(deals.size()))
            state.SkipWithError("not written");
    }
}
BENCHMARK(BM_DealReports1000)->Unit(benchmark::kMillisecond);

void BM_FillDealReport(benchmark::State &state)
{
    Desktop desktop;
    const TDealInfo d = Deal(1);
    for (auto _ : state) {
        TXlsWorkbook book;
        FillDealReport(book, Firms, Traders, d, 1051, QDate(2024, 4, 15));
        benchmark::DoNotOptimize(book);
    }
}
BENCHMARK(BM_FillDealReport)->Unit(benchmark::kMicrosecond);

void BM_SaveDealReport(benchmark::State &state)
{
    Desktop desktop;
    TXlsWorkbook book;
    FillDealReport(book, Firms, Traders, Deal(1), 1051, QDate(2024, 4, 15));
    QDir().mkpath(desktop.Documents());
    int n = 0;
    for (auto _ : state) {
        if (++n % 1000 == 0) {
            desktop.NextRound(state);
            state.PauseTiming();
            QDir().mkpath(desktop.Documents());
            state.ResumeTiming();
        }
        book.SaveAs(QDir(desktop.Documents()).filePath(QStringLiteral("%1.xls").arg(n)));
    }
}
BENCHMARK(BM_SaveDealReport)->Unit(benchmark::kMicrosecond);

} // namespace
