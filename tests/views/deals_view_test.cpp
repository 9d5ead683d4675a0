// The deals view against the test exchange: the request kinds of the filters, the currency code
// sent as listed, the count and totals, the own deals' style, the details of the focused deal,
// clearing, error routing (one box per source), the report command and the look at two sizes.
#include "TextsShownWhole.h"
#include "ViewTestSupport.h"
#include "shell/reference/ReferenceRows.h"

#include "core/ClientGlobals.h"
#include "shell/deals/DealReport.h"
#include "shell/deals/DealsFrame.h"
#include "files/SaveBatch.h"
#include "core/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "table/MemTable.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace testexchange;
using namespace viewtest;

namespace {

class DealsView : public ViewFixture
{
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        header.ID_Trader = 1001;
        header.ID_Naprav = 2; // the demo trader bids: he sells
        currencies = {QStringLiteral("000"), QStringLiteral("Валюта сделки"), QStringLiteral("2"), QStringLiteral("0"),
                      QStringLiteral("933"), QStringLiteral("BYN"), QStringLiteral("2"), QStringLiteral("1"),
                      QStringLiteral("036"), QStringLiteral("AUD"), QStringLiteral("2"), QStringLiteral("0")};
        CurrencyList = currencies;
        ActRowLayout().DefineFields(vat);
        ActRowLayout().Append(vat, {1, 20.0, QStringLiteral("20%")});
        ActRowLayout().Append(vat, {2, 10.0, QStringLiteral("10%")});
        references.CurrencyList = &currencies;
        references.Act = &vat;
        SessionTypeID = TSessionType::BuyBids;
        IsGroupAnalogues = 0;
        rio.setURL(ex.serviceUrl());
    }
    void TearDown() override
    {
        frame.reset();
        CurrencyList.clear();
        SessionTypeID = TSessionType::BuyBids;
        IsGroupAnalogues = 0;
        ViewFixture::TearDown();
    }

    void Create()
    {
        frame = std::make_unique<TDealsFrame>();
        frame->SetOwnerWindow(&owner);
        frame->resize(1200, 700);
        TViewContext context;
        context.SOAPHeader = &header;
        context.AppSettings = settings.get();
        context.ReferenceData = &references;
        context.ErrorProcedure = [this](const std::exception &e) { errors << QString::fromUtf8(e.what()); };
        context.HTTPRIOMAIN = &rio;
        context.SendSOAPHeader = [this] { rio.addOutgoingHeader(&header); };
        frame->InitialisationFrame(context);
        frame->show();
    }

    template <typename T>
    T *Child(const char *name) const
    {
        T *w = frame->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Asks for the deals (as a poll's refresh does) and waits for the answer.
    void Refresh()
    {
        const int before = int(CallsOf(QStringLiteral("GetDealsListNew")).size());
        SendMessage(frame.get(), WM_REFRESHDATA);
        WaitForDeals(before + 1);
    }
    void WaitForDeals(int calls)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return int(CallsOf(QStringLiteral("GetDealsListNew")).size()) >= calls &&
                   frame->DataModule()->DealsIsRunning() == 0;
        }, 10000));
        QTest::qWait(0);
        DeliverPosted();
    }
    int LastKind() const
    {
        return CallsOf(QStringLiteral("GetDealsListNew")).back().intParam(QStringLiteral("p_Own_Sign"));
    }
    TMemTable &Deals() const { return frame->DataModule()->cdsDeals; }

    QStringList currencies;
    THTTPRIO rio{QString(), QString::fromLatin1(IZemoServerNameSpace)};
    TMemTable vat;
    TReferenceData references;
    std::unique_ptr<TDealsFrame> frame;
    QStringList errors;
};

TEST_F(DealsView, NothingIsAskedBeforeTheFirstRefresh)
{
    Create();
    QTest::qWait(50);
    EXPECT_TRUE(CallsOf(QStringLiteral("GetDealsListNew")).empty());
    EXPECT_EQ(Child<QLabel>("pCountDeal")->text(), QStringLiteral("0"));
    EXPECT_FALSE(frame->DealInfoOpen());
    EXPECT_TRUE(Child<QComboBox>("cbDealFilterAnalog")->isHidden());
}

TEST_F(DealsView, LoadShowsDealsCountTotalsAndOwnDeals)
{
    Create();
    Refresh();
    EXPECT_EQ(LastKind(), 0);
    EXPECT_EQ(CallsOf(QStringLiteral("GetDealsListNew")).back().text(QStringLiteral("v_Code_Val_Out")),
              QStringLiteral("000"));
    EXPECT_EQ(CallsOf(QStringLiteral("GetDealsListNew")).back().headerInt(QStringLiteral("ID_Trader")), 1001);
    ASSERT_EQ(Deals().RecordCount(), 6);
    EXPECT_EQ(Child<QLabel>("pCountDeal")->text(), QStringLiteral("6"));
    EXPECT_TRUE(Child<QLineEdit>("ceSumDeal")->text().endsWith(QStringLiteral(" BYN")));
    // Two units among the deals: the box lists both.
    EXPECT_EQ(Child<QComboBox>("lcbUnitDeals")->count(), 2);
    // The footer's sums are written as money, as the totals above ("1 325,00", not "1325").
    double volume = 0, cost = 0;
    for (int i = 0; i < Deals().RecordCount(); ++i) {
        volume += Deals().FloatAt(i, Deals().FieldIndex(QStringLiteral("LotValue")));
        cost += Deals().FloatAt(i, Deals().FieldIndex(QStringLiteral("SumDeal")));
    }
    ASSERT_GE(volume, 1000.0);
    EXPECT_EQ(frame->FooterSum(5), FormatFloat(u",0.00;-,0.00", volume));
    EXPECT_EQ(frame->FooterSum(10), FormatFloat(u",0.00;-,0.00", cost));

    // Lot order; deal 4 (lot 8) is other traders'.
    QTableView *grid = Child<QTableView>("GridDeals");
    QAbstractItemModel *model = grid->model();
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
    EXPECT_EQ(model->headerData(10, Qt::Horizontal).toString(), QStringLiteral("Стоимость (с учётом НДС)"));
    const int row4 = Deals().Find(QStringLiteral("IdDeal"), {4});
    const int row2 = Deals().Find(QStringLiteral("IdDeal"), {2});
    EXPECT_TRUE(frame->IsOwnDeal(row2));
    EXPECT_FALSE(frame->IsOwnDeal(row4));
    EXPECT_EQ(model->data(model->index(row2, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_FALSE(model->data(model->index(row4, 0), Qt::BackgroundRole).isValid());
    // A deal's name in a hint is plain text.
    EXPECT_TRUE(model->data(model->index(row2, 2), Qt::ToolTipRole).toString().contains(QStringLiteral("Пшеница")));
}

TEST_F(DealsView, FiltersGiveTheRequestKinds)
{
    Create();
    Refresh();
    QComboBox *filter = Child<QComboBox>("cbDealFilter");
    struct Case
    {
        int index, kind, deals;
    };
    for (const Case &c : {Case{1, 1, 5}, Case{2, 2, 1}, Case{0, 0, 6}}) {
        const int calls = int(CallsOf(QStringLiteral("GetDealsListNew")).size());
        filter->setCurrentIndex(c.index);
        WaitForDeals(calls + 1);
        EXPECT_EQ(LastKind(), c.kind) << c.index;
        EXPECT_EQ(Deals().RecordCount(), c.deals) << c.index;
    }

    // A session of type 7 that groups analogues shows the analog filter after a load: "Свои" with
    // "Изменен товар" is kind 21.
    SessionTypeID = TSessionType::SellBids;
    IsGroupAnalogues = 1;
    Refresh();
    QComboBox *analog = Child<QComboBox>("cbDealFilterAnalog");
    ASSERT_FALSE(analog->isHidden());
    IsGroupAnalogues = 0; // stays shown
    Refresh();
    EXPECT_FALSE(analog->isHidden());
    EXPECT_EQ(LastKind(), 10);
    int calls = int(CallsOf(QStringLiteral("GetDealsListNew")).size());
    filter->setCurrentIndex(1);
    WaitForDeals(calls + 1);
    calls = int(CallsOf(QStringLiteral("GetDealsListNew")).size());
    analog->setCurrentIndex(1);
    WaitForDeals(calls + 1);
    EXPECT_EQ(LastKind(), 21);
    EXPECT_EQ(Deals().RecordCount(), 1);
}

TEST_F(DealsView, CurrencyCodeGoesOutAsListed)
{
    Create();
    Refresh();
    QComboBox *currency = Child<QComboBox>("cbCurrencyDeals");
    ASSERT_EQ(currency->count(), 3);
    for (const auto &[index, code, suffix] :
         {std::tuple{2, "036", " AUD"}, std::tuple{1, "933", " BYN"}, std::tuple{0, "000", " BYN"}}) {
        const int calls = int(CallsOf(QStringLiteral("GetDealsListNew")).size());
        currency->setCurrentIndex(index);
        WaitForDeals(calls + 1);
        EXPECT_EQ(CallsOf(QStringLiteral("GetDealsListNew")).back().text(QStringLiteral("v_Code_Val_Out")),
                  QString::fromLatin1(code));
        EXPECT_EQ(CallsOf(QStringLiteral("GetDealsCount")).back().text(QStringLiteral("p_Code_Val_Out")),
                  QString::fromLatin1(code));
        EXPECT_TRUE(Child<QLineEdit>("ceSumDeal")->text().endsWith(QString::fromLatin1(suffix))) << index;
    }
}

TEST_F(DealsView, UnitChosenIsSentByCodeAndAOneUnitListSendsThatUnit)
{
    Create();
    Refresh();
    QComboBox *unit = Child<QComboBox>("lcbUnitDeals");
    const int centner = unit->findText(QStringLiteral("ц"));
    ASSERT_GE(centner, 0);
    const int calls = int(CallsOf(QStringLiteral("GetDealsListNew")).size());
    unit->setCurrentIndex(centner);
    Q_EMIT unit->activated(centner);
    WaitForDeals(calls + 1);
    EXPECT_EQ(CallsOf(QStringLiteral("GetDealsCount")).back().text(QStringLiteral("p_Code_Ed_Izm")), QStringLiteral("206"));
    EXPECT_EQ(unit->currentText(), QStringLiteral("ц"));

    // State funds: one deal, one unit: the count is asked for it whatever the box says.
    Child<QComboBox>("cbDealFilter")->setCurrentIndex(2);
    WaitForDeals(calls + 2);
    EXPECT_EQ(CallsOf(QStringLiteral("GetDealsCount")).back().text(QStringLiteral("p_Code_Ed_Izm")), QStringLiteral("168"));
    EXPECT_EQ(unit->currentText(), QStringLiteral("т"));
}

TEST_F(DealsView, DetailsOfTheFocusedDealFollowTheFocus)
{
    Create();
    Refresh();
    // Without a current deal nothing is asked.
    ASSERT_TRUE(Deals().Locate(QStringLiteral("IdDeal"), 5));
    Child<QPushButton>("btnDealInfo")->click();
    ASSERT_TRUE(frame->DealInfoOpen());
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame->DataModule()->cdsCombinedDeals.RecordCount() == 2; }));
    QTableWidget *info = Child<QTableWidget>("GridDealsInfo");
    EXPECT_EQ(info->item(0, 0)->text(), QStringLiteral("Лот №"));
    EXPECT_EQ(info->item(0, 1)->text(), QStringLiteral("20005"));
    EXPECT_EQ(info->item(7, 1)->text(), QStringLiteral("20%")); // the rate's text from the VAT list
    EXPECT_EQ(info->item(8, 1)->text(), QStringLiteral("5 520,00"));
    EXPECT_EQ(Child<QLabel>("lblRegNumber")->text(), QStringLiteral("01/15042024-005"));
    EXPECT_EQ(CallsOf(QStringLiteral("GetCombDemandInfo")).back().intParam(QStringLiteral("p_ID_Good")), 5005);

    // Another deal focused: its details come.
    ASSERT_TRUE(Deals().Locate(QStringLiteral("IdDeal"), 2));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return frame->DataModule()->cdsDealInfo.RecordCount() == 1 &&
               frame->DataModule()->cdsDealInfo.FieldByName(QStringLiteral("NumDeal")).AsInteger() == 20002;
    }, 10000));
    QTest::qWait(0);
    EXPECT_EQ(info->item(0, 1)->text(), QStringLiteral("20002"));
    EXPECT_EQ(frame->DataModule()->cdsCombinedDeals.RecordCount(), 1);

    Child<QPushButton>("btnCloseInfo")->click();
    EXPECT_FALSE(frame->DealInfoOpen());
}

TEST_F(DealsView, ClearingKeepsTheUnits)
{
    Create();
    Refresh();
    SendMessage(frame.get(), WM_CLEARDATA);
    EXPECT_EQ(Deals().RecordCount(), 0);
    EXPECT_EQ(frame->DataModule()->cdsDealUnits.RecordCount(), 2);
    EXPECT_EQ(Child<QLabel>("pCountDeal")->text(), QStringLiteral("0"));
    EXPECT_EQ(Child<QLineEdit>("ceSumLotValue")->text(), QStringLiteral("0,00"));

    // The empty list says so, as the other lists of the client do: text is painted at the top of
    // its viewport.
    frame->resize(1200, 700);
    frame->show();
    QTest::qWait(20);
    auto *grid = Child<QTableView>("GridDeals");
    const QImage top = grid->viewport()->grab(QRect(0, 0, grid->viewport()->width(), 40)).toImage();
    int dark = 0;
    for (int y = 0; y < top.height(); ++y)
        for (int x = 0; x < top.width(); ++x)
            dark += qGray(top.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 50);
}

// The server stopped the work while a refresh was on its way: the list stays empty after the
// clear, whatever answer still arrives.
TEST_F(DealsView, AnAnswerOnItsWayDoesNotRefillTheClearedList)
{
    Create();
    Refresh();
    ASSERT_EQ(Deals().RecordCount(), 6);
    ex.on("GetDealsListNew", SoapReply::standard().after(std::chrono::milliseconds(500)));
    const int before = int(CallsOf(QStringLiteral("GetDealsListNew")).size());
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ex.callCount(QStringLiteral("GetDealsListNew")) > before; }));
    SendMessage(frame.get(), WM_CLEARDATA);
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame->DataModule()->DealsIsRunning() == 0; }));
    QTest::qWait(0);
    DeliverPosted();
    EXPECT_EQ(Deals().RecordCount(), 0);
    EXPECT_EQ(Child<QLabel>("pCountDeal")->text(), QStringLiteral("0"));
    // The next refresh asks again and shows the answer.
    ex.restore("GetDealsListNew");
    Refresh();
    EXPECT_EQ(Deals().RecordCount(), 6);
}

// A refresh asked and a clear made in the same turn of the event loop: the worker wakes for the
// refresh after the clear, and asks nothing.
TEST_F(DealsView, ARefreshAskedJustBeforeAClearDoesNotRefillTheList)
{
    Create();
    Refresh();
    ASSERT_EQ(Deals().RecordCount(), 6);
    const size_t before = CallsOf(QStringLiteral("GetDealsListNew")).size();
    SendMessage(frame.get(), WM_REFRESHDATA);
    SendMessage(frame.get(), WM_CLEARDATA);
    QTest::qWait(200);
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame->DataModule()->DealsIsRunning() == 0; }));
    DeliverPosted();
    EXPECT_EQ(Deals().RecordCount(), 0);
    EXPECT_EQ(CallsOf(QStringLiteral("GetDealsListNew")).size(), before);
    Refresh();
    EXPECT_EQ(Deals().RecordCount(), 6);
}

TEST_F(DealsView, ErrorsGoWhereTheyBelongAndBoxesDoNotStack)
{
    Create();
    // A server error code: a box. The worker is not held while it is open: a refresh asked
    // meanwhile is served, and its error shows the next box once this one has closed: never two
    // at once.
    ex.on("GetDealsListNew", SoapReply::error(12, QStringLiteral("Нет доступа к сделкам")));
    int open = 0, mostOpen = 0, boxes = 0;
    dialogs.onShown = [&](const TMessageRequest &) {
        mostOpen = std::max(mostOpen, ++open);
        if (++boxes == 1) {
            SendMessage(frame.get(), WM_REFRESHDATA);
            (void)QTest::qWaitFor([&] { return CallsOf(QStringLiteral("GetDealsListNew")).size() == 2; }, 10000);
            QTest::qWait(100);
        }
        --open;
    };
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(testsupport::waitUntil([&] { return boxes == 2 && frame->DataModule()->DealsIsRunning() == 0; }));
    dialogs.onShown = nullptr;
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(CallsOf(QStringLiteral("GetDealsListNew")).size(), 2u);
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Нет доступа к сделкам"));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(owner.Count(WM_STOPWORK), 0);

    // A SOAP Fault stops the work and is shown.
    // (The running count goes back to 0 before an error is delivered: wait for the box.)
    ex.on("GetDealsListNew", SoapReply::fault(QStringLiteral("Access violation")));
    SendMessage(frame.get(), WM_REFRESHDATA);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialogs.shown().size() == 3; }));
    DeliverPosted();
    EXPECT_EQ(owner.Count(WM_STOPWORK), 1);
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[2].text, QStringLiteral("Access violation"));

    // A transport failure of the details goes to the main form at once (no retry).
    ex.restore("GetDealsListNew");
    Refresh();
    ex.on("GetDealInfo", SoapReply::httpStatus(503));
    Child<QPushButton>("btnDealInfo")->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(dialogs.shown().size(), 3u);
}

TEST_F(DealsView, ReportCommand)
{
    TDealReportDesktop desktop;
    QStringList opened;
    desktop.DocumentsFolder = [this] { return dir.filePath(QStringLiteral("docs")); };
    desktop.Today = [] { return QDate(2024, 4, 15); };
    desktop.Open = [&](const QString &f) {
        opened << f;
        return true;
    };
    SetDealReportDesktop(&desktop);
    const QDir folder(dir.filePath(QStringLiteral("docs/2024.15.04_1051_Сельхозпродукция")));
    const auto written = [&] { return folder.entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name); };

    Create();
    // Nothing listed: nothing asked.
    Child<QPushButton>("btnCreateListDeal")->click();
    EXPECT_TRUE(dialogs.shown().empty());

    Refresh();
    // The current deal only, not opened.
    ASSERT_TRUE(Deals().Locate(QStringLiteral("IdDeal"), 2));
    dialogs.enqueue(mrNo);
    dialogs.enqueue(mrNo);
    Child<QPushButton>("btnCreateListDeal")->click();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Сделки"));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Сформировать информацию по всем совершенным биржевым сделкам?"));
    EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("Загружать Microsoft Excel?"));
    EXPECT_EQ(written(), QStringList{QStringLiteral("20002.xls")});
    EXPECT_TRUE(opened.isEmpty());

    // All deals, opened: the seller's own five.
    dialogs.enqueue(mrYes);
    dialogs.enqueue(mrYes);
    Child<QPushButton>("btnCreateListDeal")->click();
    EXPECT_EQ(written().size(), 5);
    EXPECT_EQ(opened.size(), 5);
    EXPECT_EQ(Deals().FieldByName(QStringLiteral("IdDeal")).AsInteger(), 2); // the focus stays
    SetDealReportDesktop(nullptr);
}

// What the report's run could not do the frame says, after the run: the save that stopped, then
// the file the desktop cannot open, then the server's failure that ended the run.
TEST_F(DealsView, TheReportsFailuresAreSaidByTheFrame)
{
    TDealReportDesktop desktop;
    desktop.DocumentsFolder = [this] { return dir.filePath(QStringLiteral("docs")); };
    desktop.Today = [] { return QDate(2024, 4, 15); };
    desktop.Open = [](const QString &) { return false; };
    SetDealReportDesktop(&desktop);
    const QString folder = dir.filePath(QStringLiteral("docs/2024.15.04_1051_Сельхозпродукция"));
    TSaveBatch::SetFaultForTests([](TSaveStep step, const QString &path) {
        return step == TSaveStep::Write && path.endsWith(QStringLiteral("/20003.xls")) ? ENOSPC : 0;
    });
    ex.on("GetTradersParamsByDeal", [](const SoapRequest &rq, Market &) {
        return rq.intParam(QStringLiteral("p_ID_Deal")) == 5 ? SoapReply::error(9, QStringLiteral("Нет прав"))
                                                              : SoapReply::standard();
    });
    Create();
    Refresh();
    struct Shown
    {
        QString caption;
        TMsgDlgType type;
        QString text;
    };
    const auto click = [&] {
        dialogs.clear();
        dialogs.enqueue(mrYes); // every deal
        dialogs.enqueue(mrYes); // opened
        Child<QPushButton>("btnCreateListDeal")->click();
        std::vector<Shown> shown;
        for (std::size_t i = 2; i < dialogs.shown().size(); ++i)
            shown.push_back({dialogs.shown()[i].caption, dialogs.shown()[i].type, dialogs.shown()[i].text});
        return shown;
    };

    // The third report cannot be written: two saved, the first of them not opened.
    std::vector<Shown> shown = click();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, QStringLiteral("ZemoTrader"));
    EXPECT_EQ(shown[0].type, TMsgDlgType::Error);
    EXPECT_EQ(shown[0].text, QStringLiteral("Ошибка при сохранении информации о сделке в файл!\n"
                                            "Возможно информация о данной сделке уже открыта в Excel!\n"
                                            "Причина: недостаточно места на диске.\n"
                                            "Сохранено отчётов о сделках: 2 из 5, не сохранено: 3."));
    EXPECT_EQ(shown[1].caption, QStringLiteral("ZemoTrader"));
    EXPECT_EQ(shown[1].type, TMsgDlgType::Warning);
    EXPECT_TRUE(shown[1].text.startsWith(QStringLiteral("Открыть отчёт о сделке не удалось"))) << shown[1].text.toStdString();

    // Every file can be written now; the server refuses the fourth deal: three saved and said, then
    // the server's error.
    TSaveBatch::SetFaultForTests({});
    QDir(folder).removeRecursively();
    shown = click();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].type, TMsgDlgType::Warning);
    EXPECT_TRUE(shown[0].text.endsWith(QStringLiteral("(2), сохранённые в той же папке."))) << shown[0].text.toStdString();
    EXPECT_EQ(shown[1].type, TMsgDlgType::Error);
    EXPECT_EQ(shown[1].text, QStringLiteral("Нет прав"));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("20001.xls"), QStringLiteral("20002.xls"), QStringLiteral("20003.xls")}));
    SetDealReportDesktop(nullptr);
}

// Renders the view with deals and the details open at the two window sizes traders use; the
// pictures go to ZT_SCREENSHOT_DIR when it is set.
TEST_F(DealsView, LooksWholeAtBothSizes)
{
    Create();
    Refresh();
    // The list alone shows every cell whole, the ten-digit commodity code among them.
    frame->show();
    for (const QSize size : {QSize(1280, 1024 - 120), QSize(1024, 768 - 120)}) {
        frame->resize(size);
        QTest::qWait(20);
        EXPECT_TRUE(TextsShownWhole(*Child<QTableView>("GridDeals"))) << size.width();
    }
    ASSERT_TRUE(Deals().Locate(QStringLiteral("IdDeal"), 5));
    Child<QPushButton>("btnDealInfo")->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame->DataModule()->cdsCombinedDeals.RecordCount() == 2; }));
    // The page of a 1024-pixel window holds the view.
    EXPECT_LE(frame->minimumSizeHint().width(), 1000);
    for (const QSize size : {QSize(1280, 1024 - 120), QSize(1024, 768 - 120)}) {
        frame->resize(size);
        QTest::qWait(20);
        // The top bar's texts are not cut.
        for (const char *name : {"btnCreateListDeal", "btnDealInfo"}) {
            auto *b = Child<QPushButton>(name);
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name;
        }
        const QString out = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
        if (!out.isEmpty())
            frame->grab().save(QDir(out).filePath(QStringLiteral("deals-%1x%2.png").arg(size.width()).arg(size.height())));
    }
    // A session that groups analogues shows the analog filter: the bar still fits, its caption
    // and its longest item whole.
    SessionTypeID = TSessionType::SellBids;
    IsGroupAnalogues = 1;
    Refresh();
    QComboBox *analog = Child<QComboBox>("cbDealFilterAnalog");
    ASSERT_FALSE(analog->isHidden());
    EXPECT_LE(frame->minimumSizeHint().width(), 1000);
    frame->resize(QSize(1024, 768 - 120));
    QTest::qWait(20);
    auto *caption = Child<QLabel>("lblDealFilterAnalog");
    EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    for (int i = 0; i < analog->count(); ++i)
        EXPECT_GE(analog->width(), analog->fontMetrics().horizontalAdvance(analog->itemText(i))) << i;
    const QString out = qEnvironmentVariable("ZT_SCREENSHOT_DIR");
    if (!out.isEmpty())
        frame->grab().save(QDir(out).filePath(QStringLiteral("deals-analogs-1024x648.png")));
}

} // namespace
