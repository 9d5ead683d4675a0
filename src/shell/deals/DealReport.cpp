/*
 * Builds deal reports as .xls spreadsheets, one file per deal, saves them in a dated folder and
 * can open them afterwards. ReadDealParties parses the server's firm and trader lists, and
 * FillDealReport lays out the sheet from these and the deal record. TDealReportRun gathers the
 * files of one run in a save batch, commits it in Finish and turns failures into a message for the
 * user. PrepareDealAccountList picks the trader's own deals among the chosen table rows, asks the
 * server for each deal's parties and parameters, and feeds them to one run. The documents folder,
 * today's date and opening a file go through a replaceable table, so a different one can be
 * installed.
 */
#include "shell/deals/DealReport.h"

#include "files/SaveBatch.h"
#include "core/ClientTypes.h"
#include "core/ListResponse.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "table/MemTable.h"
#include "xls/XlsWorkbook.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

// Used both in the header cell and in the folder name, so the two always match.
const QString SectionName = QStringLiteral("Сельхозпродукция");

// Registered in this order; preset 3 is registered and never used.
constexpr int PresetOrder[] = {1, 7, 2, 5, 3, 4, 6, 8};

// Widths for columns A to K, in order, in the units TXlsWorkbook::SetColWidth takes.
constexpr int ColumnWidths[11] = {4608, 4608, 4608, 3840, 3328, 3072, 2304, 3584, 3584, 3840, 2304};

TDealReportDesktop ProductionDesktop()
{
    TDealReportDesktop d;
    d.DocumentsFolder = [] { return GetMyDocumentsFolder(); };
    d.Today = [] { return QDate::currentDate(); };
    // False when the desktop finds no program for the file (Qt then only writes a warning).
    d.Open = [](const QString &fileName) { return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)); };
    return d;
}

// When null, DealReportDesktop falls back to the production table. SetDealReportDesktop only
// stores the pointer, so the installed table must outlive its use.
const TDealReportDesktop *InstalledDesktop = nullptr;

bool IsNumber(const QString &text)
{
    double value;
    // The parsed value is thrown away; only whether the text parses as a number matters.
    return TryStrToFloat(text, value);
}

// An amount through the currency's mask, as the VAT texts are written, without trimming.
QString Amount(double value, const QString &currency)
{
    // The value is rounded to four decimals first by formatting and parsing it back, e.g.
    // 12.345678 becomes 12.3457, and only then written through the currency's mask.
    const double fixed4 = StrToFloat(FormatFloat(u"0.0000", value));
    return FormatFloat(GetCurrencyMask(currency), fixed4);
}

// The client's number when it is given and is not the participant itself; blanks otherwise.
QString ClientOrBlanks(const QString &client, const QString &participant, const QString &suffix, int blanks)
{
    // Example: client "0123", participant "0456" and suffix " " give "0123 ". An empty client, or
    // one equal to the participant, gives `blanks` spaces instead.
    if (!client.isEmpty() && client != participant)
        return client + suffix;
    return QString(blanks, u' ');
}

const QString SaveFailedText = QStringLiteral("Ошибка при сохранении информации о сделке в файл!");

} // namespace

TDealParties ReadDealParties(const QString &firms, const QString &traders)
{
    TDealParties p;
    // Firm kinds 1 to 4 carry a number and details, while 5 and 6 carry only a number.
    // FillDealReport puts the even kinds in the seller column and the odd ones in the buyer
    // column. Any other kind, including a first field read as zero, is skipped, and a later row of
    // the same kind overwrites an earlier one.
    TListReader rows(firms);
    while (rows.Next()) {
        const int kind = rows.IntegerOrZero(0);
        if (kind >= 1 && kind <= 4) {
            p.RegNumber[kind] = rows.Text(1);
            p.Details[kind] = rows.Text(2);
        } else if (kind == 5 || kind == 6) {
            p.RegNumber[kind] = rows.Text(1);
        }
    }
    TListReader t(traders);
    while (t.Next()) {
        const int kind = t.IntegerOrZero(0);
        // Only trader kinds 1 (buyer) and 2 (seller) are kept, going by where FillDealReport shows
        // them.
        if (kind == 1 || kind == 2) {
            p.TraderName[kind] = t.Text(1);
            p.TraderNumber[kind] = t.Text(2);
        }
    }
    return p;
}

void SetDealReportFormat(int preset, TXlsCellFormat &format)
{
    struct TPreset
    {
        int size20;
        bool bold;
        TXlsHAlign h;
        TXlsVAlign v;
        bool borders;
    };
    static const TPreset presets[] = {
        {200, true, TXlsHAlign::Centre, TXlsVAlign::Centre, false},  // 1
        {140, false, TXlsHAlign::Centre, TXlsVAlign::Centre, true},  // 2
        {160, false, TXlsHAlign::Centre, TXlsVAlign::Centre, true},  // 3
        {180, false, TXlsHAlign::Centre, TXlsVAlign::Centre, true},  // 4
        {140, false, TXlsHAlign::Left, TXlsVAlign::Top, false},      // 5
        {180, false, TXlsHAlign::Left, TXlsVAlign::Top, false},      // 6
        {200, true, TXlsHAlign::Centre, TXlsVAlign::Centre, true},   // 7
        {180, false, TXlsHAlign::Centre, TXlsVAlign::Centre, false}, // 8
    };
    // Any other number leaves the format untouched. This includes 0, which the merged helper uses
    // to mean no format.
    if (preset < 1 || preset > 8)
        return;
    const TPreset &p = presets[preset - 1];
    // The format is reset first, so nothing from an earlier preset carries over.
    format = TXlsCellFormat();
    format.FontName = QStringLiteral("Times New Roman");
    format.FontSize20 = p.size20;
    format.Bold = p.bold;
    format.HAlign = p.h;
    format.VAlign = p.v;
    format.WrapText = true;
    format.BorderLeft = format.BorderTop = format.BorderRight = format.BorderBottom = p.borders;
}

void FillDealReport(TXlsWorkbook &book, const QString &firms, const QString &traders, const TDealInfo &deal,
                    int sessionId, const QDate &today)
{
    const TDealParties p = ReadDealParties(firms, traders);

    book.SetSheetName(QString::number(deal.p_NUM_DEAL));
    TXlsPrintSetup &setup = book.PrintSetup();
    setup.Scale = 83;
    setup.Copies = 3;
    setup.Landscape = true;
    setup.LeftMargin = 0.4;
    setup.TopMargin = 0.4;
    setup.RightMargin = 0.4;
    setup.BottomMargin = 0.04;
    setup.HeaderMargin = 0;
    setup.FooterMargin = 0;

    // Indexed by preset number. Slot 0 is never filled, and the helpers only read it if a caller
    // passes preset 0.
    int fmt[9] = {};
    // Each preset is added to the book once, in PresetOrder, and its book index is kept under its
    // preset number.
    for (int preset : PresetOrder) {
        TXlsCellFormat f;
        SetDealReportFormat(preset, f);
        fmt[preset] = book.AddFormat(f);
    }
    for (int col = 1; col <= 11; ++col)
        book.SetColWidth(col, ColumnWidths[col - 1]);

    // A range shown as one cell, its text and format in the first cell.
    const auto merged = [&](int row, int firstCol, int lastCol, const QString &text, int preset = 0) {
        // Only the first cell of the range gets the text and format. The loops further down give
        // the rest of the range its format, e.g. row 6 with preset 7 and rows 9 to 15 with preset
        // 4.
        book.MergeCells(row, firstCol, row, lastCol);
        book.SetCellText(row, firstCol, text);
        if (preset)
            book.SetCellFormat(row, firstCol, fmt[preset]);
    };
    const auto cell = [&](int row, int col, const QString &text, int preset) {
        book.SetCellText(row, col, text);
        book.SetCellFormat(row, col, fmt[preset]);
    };

    merged(2, 1, 10, QStringLiteral("Открытое акционерное общество \"Кедровская вольная рыночная ассоциация\""), 1);
    merged(4, 1, 10, QStringLiteral("ИНФОРМАЦИЯ О СОВЕРШЕННОЙ БИРЖЕВОЙ СДЕЛКЕ"), 1);

    merged(6, 1, 2, SectionName);
    merged(6, 3, 4, QStringLiteral("Торговая сессия №") + QString::number(sessionId));
    merged(6, 5, 6, today.toString(QStringLiteral("dd.MM.yyyy")));
    // Row 6 is formatted here, after the merges, which is why the three merged calls above pass no
    // preset.
    for (int col = 1; col <= 6; ++col)
        book.SetCellFormat(6, col, fmt[7]);

    merged(8, 1, 8,
           QStringLiteral("На биржевых торгах в ОАО \"Кедровская вольная рыночная ассоциация\" совершена следующая сделка:"),
           8);

    // Seller in B:E, buyer in F:J.
    merged(9, 2, 5, QStringLiteral("Продавец"));
    merged(9, 6, 10, QStringLiteral("Покупатель"));
    const auto sides = [&](int row, const QString &caption, const QString &seller, const QString &buyer) {
        cell(row, 1, caption, 2);
        merged(row, 2, 5, seller);
        merged(row, 6, 10, buyer);
    };
    const QString blank = QStringLiteral(" ");
    // Participant numbers get a trailing blank, so an empty number still yields a cell holding one
    // space.
    sides(10, QStringLiteral("Рег. номер участника"), p.RegNumber[2] + blank, p.RegNumber[1] + blank);
    sides(11, QStringLiteral("Сведения об участнике биржевой торговли"), p.Details[2], p.Details[1]);
    // A client row shows the client only when it differs from the participant; otherwise the
    // number cell gets nine blanks and the details cell eleven.
    sides(12, QStringLiteral("Регистр. номер клиента"), ClientOrBlanks(p.RegNumber[4], p.RegNumber[2], blank, 9),
          ClientOrBlanks(p.RegNumber[3], p.RegNumber[1], blank, 9));
    sides(13, QStringLiteral("Сведения о клиенте, в интересах которого совершена сделка"),
          ClientOrBlanks(p.Details[4], p.Details[2], QString(), 11),
          ClientOrBlanks(p.Details[3], p.Details[1], QString(), 11));
    sides(14, QStringLiteral("Сведения о структурном подразделении"), p.RegNumber[6], p.RegNumber[5]);
    sides(15, QStringLiteral("Трейдер (Ф.И.О.), регистрационный номер"),
          p.TraderName[2] + QStringLiteral(",  ") + p.TraderNumber[2],
          p.TraderName[1] + QStringLiteral(",  ") + p.TraderNumber[1]);
    // This sets preset 4 on B:J of rows 9 to 15, over the merged seller and buyer cells. Column A
    // keeps the preset 2 that sides gave its captions.
    for (int row = 9; row <= 15; ++row)
        for (int col = 2; col <= 10; ++col)
            book.SetCellFormat(row, col, fmt[4]);

    static const QString headings[10] = {
        QStringLiteral("Регистрационный номер сделки (xx/dddddddd-nnn)"),
        QStringLiteral("Наименование товара, код ТН ВЭД ТС"),
        QStringLiteral("Соответствие качества товара стандартам и другим документам"),
        QStringLiteral("Местонахождение товара"),
        QStringLiteral("Количество товара"),
        QStringLiteral("Цена (без НДС)"),
        QStringLiteral("Ставка НДС"),
        QStringLiteral("Сумма НДС"),
        QStringLiteral("Стоимость (с учётом НДС)"),
        QStringLiteral("Условия поставки"),
    };
    const QString &currency = deal.p_VALUTA;
    // When the VAT rate text is not a number, the rate is shown as it stands and the VAT amount as
    // a dash.
    const bool vatIsNumber = IsNumber(deal.p_ACT_Value);
    // One value per heading, in the same order. A combined lot shows a dash instead of a price.
    const QString values[10] = {
        deal.p_REG_NUMBER,
        deal.p_FULL_NAME,
        deal.p_STANDART,
        deal.p_LOCATION,
        FloatToStr(deal.p_LOT_VALUE) + blank + deal.p_NAME_ED_IZM,
        deal.p_COMBINED_LOT == 1 ? QStringLiteral("-") : Amount(deal.p_PRICE, currency) + blank + currency,
        vatIsNumber ? deal.p_ACT_Value + QStringLiteral("%") : deal.p_ACT_Value,
        vatIsNumber ? Amount(deal.p_SUM_ACT, currency) + blank + currency : QStringLiteral("-"),
        Amount(deal.p_SUM_DEAL, currency) + blank + currency,
        deal.p_DELIVERY_CONDITION,
    };
    // Headings go in row 17 and values in row 18, one per column from A to J, both with preset 4.
    for (int col = 1; col <= 10; ++col) {
        cell(17, col, headings[col - 1], 4);
        cell(18, col, values[col - 1], 4);
    }

    merged(19, 1, 10, QStringLiteral("Условия оплаты: ") + deal.p_USL_OPL, 6);
    merged(20, 1, 10, QStringLiteral("Срок поставки : ") + deal.p_DELIVERY_PERIOD, 6);
    // These two rows span up to column K, while the others stop at J.
    merged(21, 1, 11, QStringLiteral("Дополнительные условия : ") + deal.p_ADD_INFORMATION, 6);
    merged(22, 1, 11, QStringLiteral("Источник финансирования : ") + deal.p_NAME_FINANCE, 6);
    merged(23, 1, 10,
           QStringLiteral("Совершенная биржевая сделка оформляется биржевым договором. Условия, содержащиеся в "
                          "биржевом договоре, должны соответствовать  существу совершенной биржевой сделки. "),
           5);
    merged(25, 1, 10, QStringLiteral("xx-код секции; dddddddd-дата торгов, nnn-порядковый номер регистрации сделки"), 6);

    // Rows 4 to 22 are fitted to their wrapped text, while rows 23 and 25 lie outside that range.
    book.AutofitRows(4, 22, 1.1);
}

QString DealReportFolder(const QString &documentsFolder, const QDate &today, int sessionId)
{
    // The folder name is the date written year, day, month, then the session number and the
    // section name, joined by underscores.
    return QDir(documentsFolder)
        .filePath(today.toString(QStringLiteral("yyyy.dd.MM")) + u'_' + QString::number(sessionId) + u'_' + SectionName);
}

const TDealReportDesktop &DealReportDesktop()
{
    // Built on the first call; later calls reuse it unless a table has been installed.
    static const TDealReportDesktop production = ProductionDesktop();
    return InstalledDesktop ? *InstalledDesktop : production;
}

void SetDealReportDesktop(const TDealReportDesktop *desktop)
{
    InstalledDesktop = desktop;
}

TDealReportRun::TDealReportRun(int total, bool open) : m_total(total), m_open(open) {}

TDealReportRun::~TDealReportRun() = default;

bool TDealReportRun::Add(const QString &firms, const QString &traders, const TDealInfo &deal, int sessionId)
{
    // After the first failure every later Add is refused, so no file is written after one that
    // failed.
    if (m_failed)
        return false;
    const TDealReportDesktop &desktop = DealReportDesktop();
    // The date, folder and batch are fixed on the first Add, so a run that adds nothing creates no
    // folder.
    if (!m_batch) {
        // One date and one folder for the whole run, even one that passes midnight.
        m_today = desktop.Today();
        const QString folder = DealReportFolder(desktop.DocumentsFolder(), m_today, sessionId);
        // A documents folder that does not exist yet is made too: a new Linux account may have none.
        if (const int error = TSaveBatch::MakeFolder(folder, &m_folderFailed)) {
            m_folderError = error;
            m_failed = true;
            return false;
        }
        m_batch = std::make_unique<TSaveBatch>(folder);
    }
    TXlsWorkbook book;
    FillDealReport(book, firms, traders, deal, sessionId, m_today);
    // Each file is named after the deal number, e.g. deal 152 gives 152.xls. A nonzero result from
    // the batch marks the whole run failed.
    if (m_batch->Add(QString::number(deal.p_NUM_DEAL) + QStringLiteral(".xls"), book.FileBytes()) != 0) {
        m_failed = true;
        return false;
    }
    return true;
}

TDealReportOutcome TDealReportRun::Finish()
{
    TDealReportOutcome outcome;
    // A second Finish returns an empty outcome, so the batch is committed and its files opened
    // only once.
    if (m_finished)
        return outcome;
    m_finished = true;
    if (m_batch) {
        m_batch->Commit();
        outcome.Saved = m_batch->Saved();
    }
    // The failure text comes from either the folder error or the batch's error. Files saved before
    // the failure still count and are still opened below.
    if (m_folderError || (m_batch && m_batch->Error()))
        outcome.SaveFailure = FailureText(outcome.Saved.size());
    // Only what this run saved is opened, never an older file of the same name.
    if (m_open)
        outcome.OpenFailure = OpenAll(outcome.Saved);
    return outcome;
}

QString TDealReportRun::FailureText(qsizetype saved) const
{
    QString text = SaveFailedText + u'\n';
    if (m_folderError) {
        text += QStringLiteral("Не удалось создать папку «%1».\nПричина: ").arg(m_folderFailed)
              + SaveErrorText(m_folderError, m_folderFailed) + u'.';
    } else if (const int error = m_batch->Error(); error == EROFS || error == EACCES || error == EPERM) {
        // The folder itself refuses the files (a read-only disk, no rights): it is named, and an
        // open spreadsheet is no likely cause.
        text += QStringLiteral("Не удалось записать файл в папку «%1».\nПричина: ").arg(m_batch->Folder())
              + SaveErrorText(error, m_batch->Folder()) + u'.';
    } else {
        // Any other error, most often a file held by an open spreadsheet, gets the Excel hint.
        text += QStringLiteral("Возможно информация о данной сделке уже открыта в Excel!\nПричина: ")
              + SaveErrorText(m_batch->Error(), m_batch->Folder()) + u'.';
    }
    // The tally is added only for a run of several; e.g. a total of 5 with 3 saved reads 3 of 5, 2
    // not saved.
    if (m_total > 1)
        text += QStringLiteral("\nСохранено отчётов о сделках: %1 из %2, не сохранено: %3.")
                    .arg(saved)
                    .arg(m_total)
                    .arg(m_total - saved);
    return text;
}

// A desktop without a program for .xls files opens nothing: that is said once, naming the file.
QString TDealReportRun::OpenAll(const QStringList &files)
{
    // The loop stops at the first file that cannot be opened and says how many are left; with 4
    // files and the second failing, rest is 2.
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (DealReportDesktop().Open(files[i]))
            continue;
        QString text = QStringLiteral("Открыть отчёт о сделке не удалось: не найдена программа для просмотра "
                                      "файлов Excel (.xls).\nОтчёт сохранён в файл:\n")
                     + files[i];
        if (const qsizetype rest = files.size() - i - 1)
            text += QStringLiteral("\nНе открыты и остальные отчёты (%1), сохранённые в той же папке.").arg(rest);
        return text;
    }
    // An empty text means every file opened, which includes the case of no files at all.
    return QString();
}

TDealReportOutcome WriteDealReport(const QString &firms, const QString &traders, const TDealInfo &deal,
                                   int sessionId, bool open)
{
    // A run of one, so its failure text never carries a tally.
    TDealReportRun run(1, open);
    run.Add(firms, traders, deal, sessionId);
    return run.Finish();
}

const QString &NoOwnDealsText()
{
    static const QString text = QStringLiteral("Среди выбранных сделок нет Ваших. Информация о сделке формируется "
                                               "только по сделкам, в которых Вы участвуете.");
    return text;
}

TDealReportOutcome PrepareDealAccountList(TMemTable &deals, int beginRow, int lastRow, bool allRows, bool open,
                                          const TTraderHeader &header, IZemoServer &server,
                                          const std::function<void()> &sendHeader)
{
    if (deals.IsEmpty())
        return TDealReportOutcome();
    // Field indices are looked up once and then used for every row.
    const int fIdDeal = deals.FieldByName(QStringLiteral("IdDeal")).Index();
    const int fBuyer = deals.FieldByName(QStringLiteral("IdTraderBuy")).Index();
    const int fSeller = deals.FieldByName(QStringLiteral("IdTraderSale")).Index();

    // The trader's own deals among the chosen, known before the first is asked for, so that a run
    // that stops can say how many it did not write.
    std::vector<int> own;
    // For a buyer, only rows whose buying trader is this trader count, and for a seller only rows
    // whose selling trader is. Any other direction keeps every row.
    const TDirection naprav = DirectionFromWire(header.ID_Naprav);
    // With allRows the walk starts at the first record; otherwise it starts at the current one,
    // RecNo minus one as a position.
    int position = allRows ? 0 : deals.RecNo() - 1;
    // The walk covers lastRow - beginRow + 1 records from that start and stops early at the
    // table's end; e.g. beginRow 3 and lastRow 5 take three records.
    for (int n = lastRow - beginRow + 1; n > 0 && position >= 0 && position < deals.RecordCount(); --n, ++position) {
        if ((naprav == TDirection::Buyer && deals.IntegerAt(position, fBuyer) != header.ID_Trader) ||
            (naprav == TDirection::Seller && deals.IntegerAt(position, fSeller) != header.ID_Trader))
            continue;
        own.push_back(deals.IntegerAt(position, fIdDeal));
    }
    if (own.empty())
        return TDealReportOutcome();

    TDealReportRun run(int(own.size()), open);
    // Holds any exception thrown by the server calls. It is returned rather than rethrown, so the
    // caller can report it alongside the saved reports.
    std::exception_ptr failure;
    try {
        for (const int idDeal : own) {
            QString errMsg;
            int errCode = 0;

            QString firms;
            // The header is handed over again before each call, since it applies to the client's
            // next call only.
            sendHeader();
            server.GetFirmsParamsByDeal(idDeal, firms, errMsg, errCode);
            RaiseIf(errCode, errMsg);

            QString traders;
            sendHeader();
            server.GetTradersParamsByDeal(idDeal, traders, errMsg, errCode);
            RaiseIf(errCode, errMsg);

            // A fresh record per deal: a field one answer lacks must not show another deal's value.
            TDealInfo deal;
            deal.p_ID_Deal = idDeal;
            sendHeader();
            server.GetDealParamsByID(idDeal, deal, errMsg, errCode);
            RaiseIf(errCode, errMsg);

            // A failed save ends the loop, and the deals not reached are counted as not saved in
            // the failure text.
            if (!run.Add(firms, traders, deal, header.Session_ID))
                break;
        }
    } catch (...) {
        // The reports written before the failure are kept, as they would be one by one.
        failure = std::current_exception();
    }
    // Finish runs on every path, after a failure too, so the reports already written are committed
    // and opened.
    TDealReportOutcome outcome = run.Finish();
    // OwnDeals is set only here; the two early returns leave it at its default.
    outcome.OwnDeals = int(own.size());
    outcome.Failure = failure;
    return outcome;
}
