// The client end to end against the test exchange, from a bid to the deal report: the bidder bids
// on a lot through the bids view's buttons, his bid stays leading until the second period ends,
// and the deal it makes appears as their own to both the bidder (the seller) and the lot's owner
// (the buyer), each of whom writes the deal report through the deals view's button; the workbooks
// are read back. A trader with no deal of his own is told so and nothing is written.

#include "ChainTestSupport.h"
#include "TradersInASession.h"
#include "XlsReadBack.h"

#include "bids/current/DemandsDataModule.h"
#include "bids/view/DemandsFrame.h"
#include "app/MainForm.h"
#include "shell/TopFrame.h"
#include "core/ZemoServerClasses.h"
#include "shell/deals/DealReport.h"
#include "shell/deals/DealsDataModule.h"
#include "shell/deals/DealsFrame.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;
using namespace testexchange;
using testsupport::Money;

namespace {

constexpr int kLot = 4; // a lot of the owner 2001 with no bid yet and no analog goods

class EndToEndDeals : public TradersInASession
{
public:
    void SetUp() override
    {
        TradersInASession::SetUp();
        desktop.Open = [this](const QString &file) {
            opened << file;
            return true;
        };
        // The break after the second period leaves time to look.
        TradeInTheSecondPeriod(900, QDate(2026, 3, 2));
    }

    // The bidder's bid on the lot, through the bids view: the lot's row, "Заявка на продажу", then
    // the panel's submit button.
    void BidOnTheLot()
    {
        auto *bids = dynamic_cast<TDemandsFrame *>(form->DemandsFrame());
        ASSERT_NE(bids, nullptr);
        TDemandsDataModule *dm = bids->DataModule();
        Poll();
        // Until the list that lists the lot is in: a page loaded before the poll may come first.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dm->FDemandsIsRunning == 0 && dm->cdsDemands.Locate(QStringLiteral("NumLot"), kLot); }, 10000));
        const int idDemand = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(bids->btnAddDemand->isVisibleTo(bids));
        EXPECT_EQ(bids->btnAddDemand->text(), QStringLiteral("Заявка на продажу"));
        bids->btnAddDemand->click();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return dm->FDemandInfoIsRunning == 0 && !dm->cdsDemandInfo.IsEmpty()
                && dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == idDemand;
        }, 10000));
        QCoreApplication::processEvents();
        bids->btnEditDemandInfo->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Calls(QStringLiteral("AddOppositeDemand")) == 1 && dm->FIdNewGood == 0
                                                 && dm->FDemandsIsRunning == 0; }, 10000));
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    }

    TDealsFrame *Deals() const { return dynamic_cast<TDealsFrame *>(form->DealsFrame()); }

    // The deals page after a poll, until the lot's deal is listed; its row.
    int DealOfTheLot()
    {
        form->Pages()->setCurrentIndex(TMainForm::pgDeals);
        TDealsFrame *deals = Deals();
        EXPECT_NE(deals, nullptr);
        if (!deals)
            return -1;
        int row = -1;
        const bool listed = QTest::qWaitFor([&] {
            if (deals->DataModule()->DealsIsRunning() == 0) {
                row = deals->DataModule()->cdsDeals.Find(QStringLiteral("NumLot"), {kLot});
                if (row >= 0)
                    return true;
                Poll();
            }
            return false;
        }, 20000);
        EXPECT_TRUE(listed);
        return listed ? row : -1;
    }

    // The report command on the focused deal alone, not opened.
    void ReportTheFocusedDeal()
    {
        dialogs.enqueue(mrNo); // not every deal: the current one
        dialogs.enqueue(mrNo); // not opened
        QPushButton *button = Deals()->findChild<QPushButton *>(QStringLiteral("btnCreateListDeal"));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    DealRow TheDeal()
    {
        return ex.withMarket([](Market &m) {
            for (const DealRow &d : m.deals.deals)
                if (d.fromSession && d.numLot == kLot)
                    return d;
            return DealRow();
        });
    }
    QString Folder() const
    {
        return DealReportFolder(dir.filePath(QStringLiteral("Документы")), QDate(2026, 3, 2), kActiveSession);
    }

    QStringList opened;
};

TEST_F(EndToEndDeals, TheBidderAndTheLotsOwnerEachSeeTheDealAsTheirOwnAndWriteItsReport)
{
    // The bidder (the demo trader, on the seller's side) bids on the lot in the second period.
    Start(LoginService::demoAccount(), 2);
    EXPECT_EQ(module->SOAPHeader()->ID_Naprav, 2);
    BidOnTheLot();
    ASSERT_EQ(ex.withMarket([](Market &m) {
        for (const Lot &l : m.bids.lots)
            if (l.idSession == kActiveSession && l.numLot == kLot)
                return l.idTraderBuy;
        return 0;
    }), LoginService::demoAccount().traderId);

    // No one outbids him: the period ends and the leading bid becomes a deal.
    ASSERT_TRUE(ex.withMarket([](Market &m) { return m.setRemaining(std::chrono::milliseconds(0)); }));
    Poll();
    const int row = DealOfTheLot();
    ASSERT_GE(row, 0);
    const DealRow deal = TheDeal();
    ASSERT_EQ(deal.idTraderSale, LoginService::demoAccount().traderId);
    ASSERT_EQ(deal.idTraderBuy, LoginService::ownerAccount().traderId);
    EXPECT_TRUE(Deals()->IsOwnDeal(row));
    // The seller's VAT: the rate his bid sent as the trader's (the lot's is 20 %).
    for (const SoapRequest &rq : ex.calls())
        if (rq.operation == QLatin1String("AddOppositeDemand")) {
            const QString sent = rq.param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_ACT_Trader_Value"));
            EXPECT_EQ(sent, QStringLiteral("10"));
            EXPECT_EQ(deal.vatText, sent);
        }
    // The goods as the deals row names them, class and grade included.
    const TMemTable &dealsTable = Deals()->DataModule()->cdsDeals;
    const QString rowName = dealsTable.StringAt(row, dealsTable.FieldIndex(QStringLiteral("NameGood")));
    EXPECT_EQ(rowName, QStringLiteral("Рожь продовольственная 2 класс ГОСТ 16990-2017 урожай 2025 г."));

    // The report of the deal, read back.
    const QString file = Folder() + QStringLiteral("/%1.xls").arg(deal.numDeal);
    const auto checkReport = [&](const char *who) {
        SCOPED_TRACE(who);
        const TXlsReadBack r = ReadXls(file);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        const DealParticipant seller = dealParticipant(deal.idTraderSale);
        const DealParticipant buyer = dealParticipant(deal.idTraderBuy);
        EXPECT_EQ(r.SheetName, QString::number(deal.numDeal));
        EXPECT_EQ(r.Text(QStringLiteral("A18")), deal.regNumber);
        EXPECT_EQ(r.Text(QStringLiteral("B18")), rowName + QStringLiteral(", код ТН ВЭД ТС ") + deal.codeTnved);
        EXPECT_EQ(r.Text(QStringLiteral("B10")), seller.firmNumber + u' ');
        EXPECT_EQ(r.Text(QStringLiteral("F10")), buyer.firmNumber + u' ');
        EXPECT_EQ(r.Text(QStringLiteral("B11")), seller.firmDetails);
        EXPECT_EQ(r.Text(QStringLiteral("F11")), buyer.firmDetails);
        EXPECT_EQ(r.Text(QStringLiteral("B15")), seller.traderName + QStringLiteral(",  ") + seller.traderNumber);
        EXPECT_EQ(r.Text(QStringLiteral("F15")), buyer.traderName + QStringLiteral(",  ") + buyer.traderNumber);
        EXPECT_EQ(r.Text(QStringLiteral("E18")), QString::number(deal.lotValue) + QStringLiteral(" т"));
        EXPECT_EQ(r.Text(QStringLiteral("F18")), Money(deal.price) + QStringLiteral(" BYN"));
        EXPECT_EQ(r.Text(QStringLiteral("G18")), deal.vatText + u'%');
        EXPECT_EQ(r.Text(QStringLiteral("H18")), Money(deal.sumAct) + QStringLiteral(" BYN"));
        EXPECT_EQ(r.Text(QStringLiteral("I18")), Money(deal.sumDeal) + QStringLiteral(" BYN"));
        EXPECT_NEAR(deal.sumDeal, std::round(deal.price * deal.lotValue * (100 + deal.vatText.toDouble())) / 100, 0.011);
    };
    ASSERT_TRUE(Deals()->DataModule()->cdsDeals.Locate(QStringLiteral("NumLot"), kLot));
    ReportTheFocusedDeal();
    EXPECT_EQ(dialogs.texts().mid(dialogs.texts().size() - 2),
              (QStringList{QStringLiteral("Сформировать информацию по всем совершенным биржевым сделкам?"),
                           QStringLiteral("Загружать Microsoft Excel?")}));
    checkReport("the bidder's");
    QFile::remove(file);
    Close();

    // The lot's owner (the buyer's side) finds the same deal as his own and writes it too.
    Start(LoginService::ownerAccount(), 2);
    EXPECT_EQ(module->SOAPHeader()->ID_Naprav, 1);
    const int ownerRow = DealOfTheLot();
    ASSERT_GE(ownerRow, 0);
    EXPECT_TRUE(Deals()->IsOwnDeal(ownerRow));
    ASSERT_TRUE(Deals()->DataModule()->cdsDeals.Locate(QStringLiteral("NumLot"), kLot));
    const int shown = int(dialogs.shown().size());
    ReportTheFocusedDeal();
    EXPECT_EQ(int(dialogs.shown().size()), shown + 2); // the two questions, nothing more
    checkReport("the owner's");
    EXPECT_TRUE(opened.isEmpty());
    // With ZT_SCREENSHOT_DIR set, the workbook is kept there, to be looked at.
    if (const QString shots = qEnvironmentVariable("ZT_SCREENSHOT_DIR"); !shots.isEmpty())
        QFile::copy(file, shots + QStringLiteral("/deal-report-%1.xls").arg(deal.numDeal));
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'|').toStdString();
}

// The broker has no deal of his own: asked for the report of every listed deal, he is told so and
// nothing is written.
TEST_F(EndToEndDeals, ATraderWithNoOwnDealIsToldSoAndNothingIsWritten)
{
    ex.withMarket([](Market &m) {
        ASSERT_GT(m.deals.conclude(m, kActiveSession, 2), 0);
    });
    Start(LoginService::brokerAccount(), 2);
    form->Pages()->setCurrentIndex(TMainForm::pgDeals);
    ASSERT_TRUE(ex.withMarket([](Market &m) { return m.setRemaining(std::chrono::milliseconds(0)); }));
    Poll();
    TDealsFrame *deals = Deals();
    ASSERT_NE(deals, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return deals->DataModule()->DealsIsRunning() == 0 && !deals->DataModule()->cdsDeals.IsEmpty();
    }, 10000));
    dialogs.clear();
    dialogs.enqueue(mrYes); // every deal
    dialogs.enqueue(mrYes); // opened
    deals->findChild<QPushButton *>(QStringLiteral("btnCreateListDeal"))->click();
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[2].text, NoOwnDealsText());
    EXPECT_EQ(dialogs.shown()[2].type, TMsgDlgType::Information);
    EXPECT_FALSE(QDir(Folder()).exists() && !QDir(Folder()).isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(Calls(QStringLiteral("GetDealParamsByID")), 0);
}

} // namespace
