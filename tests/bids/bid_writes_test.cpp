// The bid writes of the current-period data module against the test exchange: a bid on a lot,
// with the exchange's question 241 answered Yes and No, a correction of the own bid, a
// counter-bid, withdrawing it, observed marks; each failure (server code, Fault, transport,
// input) reported once and the view unlocked after the reload; the checks before a write.

#include "BidTestSupport.h"

#include "bids/current/DemandsDataModule.h"
#include "core/OutcomeUnknown.h"
#include "core/ZemoServerIntf.h"
#include "soap/HTTPRIO.h"
#include "ui/Dialogs.h"

#include <chrono>
#include <functional>
#include <memory>

using namespace bidtest;
using namespace testexchange;

namespace {

class BidWrites : public ExchangeFixture
{
protected:
    void TearDown() override
    {
        dm.reset();
        ExchangeFixture::TearDown();
    }
    void Make()
    {
        auto c = ViewCallBacks<TDemandsDataModuleCallBacks>();
        c.LockInterface = [this](bool lock) {
            locks.push_back(lock);
            if (!lock) {
                listAnsweredAtUnlock = dm && dm->ListAnswered();
                detailsAtUnlock = dm && !dm->cdsDemandInfo.IsEmpty()
                                      ? dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger()
                                      : 0;
            }
        };
        dm = std::make_unique<TDemandsDataModule>(nullptr, ViewContext(), SessionTypeID, c);
        const int before = refreshes;
        dm->UpdateDemands(1);
        ASSERT_TRUE(waitUntil([&] { return refreshes > before && dm->FDemandsIsRunning == 0; }));
    }
    // Opens the details of the list's lot at `row` in `mode` and waits for them.
    int Open(int row, int mode)
    {
        dm->cdsDemands.SetRecNo(row + 1);
        const int id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
        dm->UpdateDemandInfo(id, TInfoPanelMode(mode));
        EXPECT_TRUE(waitUntil([&] {
            return dm->FDemandInfoIsRunning == 0 && !dm->cdsDemandInfo.IsEmpty()
                && dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger() == id;
        }));
        return id;
    }
    bool Unlocked() { return waitUntil([&] { return !locks.empty() && !locks.back() && dm->FIdNewGood == 0; }); }
    // The list's row of an own bid of the lots' owner 2001 on a lot of one good.
    int OwnSingleRow()
    {
        const TMemTable &t = dm->cdsDemands;
        for (int r = 0; r < t.RecordCount(); ++r)
            if (t.IntegerAt(r, t.FieldIndex(QStringLiteral("IdTrader"))) == 2001
                && t.IntegerAt(r, t.FieldIndex(QStringLiteral("BaseGood"))) == 0)
                return r;
        return -1;
    }
    // The bid that stands for the lot now (a correction replaces it).
    int BidOfLot(int numLot)
    {
        return ex.withMarket([&](Market &m) {
            for (const Lot &l : m.bids.lots)
                if (l.numLot == numLot && l.idSession == 1051)
                    return l.idDemand;
            return 0;
        });
    }
    // The lot free for a bid of anyone's, without observers.
    void FreeLot(int idDemand)
    {
        ex.withMarket([&](Market &m) {
            for (Lot &l : m.bids.lots)
                if (l.idDemand == idDemand) {
                    l.buyCount = 0;
                    l.idTraderBuy = 0;
                    l.prObserved = 0;
                }
        });
    }
    Lot LotOf(int idDemand)
    {
        return ex.withMarket([&](Market &m) {
            for (const Lot &l : m.bids.lots)
                if (l.idDemand == idDemand)
                    return l;
            return Lot{};
        });
    }
    std::vector<SoapRequest> Calls(const QString &op)
    {
        std::vector<SoapRequest> out;
        for (const auto &c : ex.calls())
            if (c.operation == op)
                out.push_back(c);
        return out;
    }

    std::unique_ptr<TDemandsDataModule> dm;
    TScriptedDialogs dialogs;
    bool listAnsweredAtUnlock = false; // the list was the answer to the latest question at the last unlock
    int detailsAtUnlock = 0;           // the bid whose details were shown at the last unlock
};

TEST_F(BidWrites, BidOnALotBecomesItsLeadingBid)
{
    Make();
    const int id = Open(1, 2);
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idDemand == id)
                l.buyCount = 0;
    });
    EXPECT_EQ(dm->UpdateAddDemand(QStringLiteral("20")), TBidWriteResult::Sent);
    ASSERT_TRUE(Unlocked());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(LotOf(id).buyCount, 1);
    EXPECT_EQ(LotOf(id).idTraderBuy, 1001);
    ASSERT_EQ(Calls(QStringLiteral("GetPeriodState")).size(), 1u);
    EXPECT_EQ(locks.front(), true);
}

TEST_F(BidWrites, AnswerTwoFortyOneAsksAndYesSendsAgainAsLeading)
{
    Make();
    const int id = Open(1, 2);
    ex.withMarket([&](Market &m) {
        for (Lot &l : m.bids.lots)
            if (l.idDemand == id) {
                l.buyCount = 1;
                l.idTraderBuy = 1002;
            }
    });
    // No: nothing placed, no error, and the write says so (the view posts 0).
    dialogs.enqueue(mrNo);
    EXPECT_EQ(dm->UpdateAddDemand(QStringLiteral("20")), TBidWriteResult::Declined);
    ASSERT_TRUE(Unlocked());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(LotOf(id).idTraderBuy, 1002);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.texts().front().startsWith(QStringLiteral("На лот уже подана заявка")));

    // Yes: the same bid again with the leading flag.
    dialogs.clear();
    dialogs.enqueue(mrYes);
    Open(1, 2);
    const size_t sent = Calls(QStringLiteral("AddOppositeDemand")).size();
    EXPECT_EQ(dm->UpdateAddDemand(QStringLiteral("20")), TBidWriteResult::Sent);
    ASSERT_TRUE(Unlocked());
    const auto calls = Calls(QStringLiteral("AddOppositeDemand"));
    ASSERT_EQ(calls.size(), sent + 2);
    EXPECT_EQ(calls.back().param(QStringLiteral("v_DemandInfo"))->childInt(QStringLiteral("p_Leading")), 1);
    EXPECT_EQ(LotOf(id).idTraderBuy, 1001);
}

TEST_F(BidWrites, FailuresAreReportedOnceAndTheViewIsUnlocked)
{
    struct Case
    {
        const char *name;
        SoapReply reply;
        std::string kind;
    };
    const Case cases[] = {
        {"server code", SoapReply::error(7, QStringLiteral("Торги по лоту завершены")), "server 7"},
        {"fault", SoapReply::fault(QStringLiteral("Сбой сервера")), "fault"},
        {"transport", SoapReply::httpStatus(503), "http 503"},
    };
    Make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(2, 2);
        errors.clear();
        locks.clear();
        ex.on(QStringLiteral("AddOppositeDemand"), c.reply);
        EXPECT_EQ(dm->UpdateAddDemand(QStringLiteral("20")), TBidWriteResult::Failed);
        ASSERT_TRUE(Unlocked());
        EXPECT_EQ(errors, std::vector<std::string>{c.kind});
        ex.restore(QStringLiteral("AddOppositeDemand"));
    }
    // The period closed: the state call refuses and no bid goes out.
    errors.clear();
    const size_t sent = Calls(QStringLiteral("AddOppositeDemand")).size();
    ex.on(QStringLiteral("GetPeriodState"), SoapReply::error(9, QStringLiteral("Период не активен")));
    EXPECT_EQ(dm->UpdateAddDemand(QStringLiteral("20")), TBidWriteResult::Failed);
    EXPECT_EQ(errors, std::vector<std::string>{"server 9"});
    EXPECT_EQ(Calls(QStringLiteral("AddOppositeDemand")).size(), sent);
}

TEST_F(BidWrites, MissingFieldsAreShownAndTheBidStillGoes)
{
    Make();
    Open(1, 2);
    dm->cdsDemandInfo.Edit();
    dm->cdsDemandInfo.FieldByName(QStringLiteral("DeliveryPeriod")).Clear();
    dm->cdsDemandInfo.FieldByName(QStringLiteral("DeliveryCondition")).Clear();
    dm->cdsDemandInfo.Post();
    dm->UpdateAddDemand(QStringLiteral("20"));
    ASSERT_TRUE(Unlocked());
    // The later check replaces the earlier one.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Неверное значение срока поставки")});
    const auto calls = Calls(QStringLiteral("AddOppositeDemand"));
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_DELIVERY_PERIOD")).isEmpty());
}

// A VAT rate that could not be found (an empty text) is never sent: each write shows why and
// sends nothing, and the view is told that nothing was placed.
TEST_F(BidWrites, AnEmptyVatRateIsRefusedByEveryWrite)
{
    struct Case
    {
        const char *name;
        int row, mode;
        std::function<TBidWriteResult(TDemandsDataModule &)> write;
        const char *operation;
    };
    const Case cases[] = {
        {"bid on a lot", 1, 2, [](TDemandsDataModule &d) { return d.UpdateAddDemand(QString()); }, "AddOppositeDemand"},
        {"correction", 0, 1, [](TDemandsDataModule &d) { return d.UpdateEditDemand(QString()); }, "EditEngDemand"},
        {"counter-bid", 1, 3, [](TDemandsDataModule &d) { return d.UpdateAddAlterDemand(QString()); }, "AddAlterDemand"},
    };
    Make();
    for (const Case &c : cases) {
        Open(c.row, c.mode);
        dm->cdsDemandInfo.Edit();
        dm->cdsDemandInfo.FieldByName(QStringLiteral("DeliveryCondition")).Clear();
        dm->cdsDemandInfo.Post();
        dialogs.clear();
        EXPECT_EQ(c.write(*dm), TBidWriteResult::Declined) << c.name;
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Неверное значение ставки НДС")}) << c.name;
        EXPECT_TRUE(Calls(QString::fromLatin1(c.operation)).empty()) << c.name;
        waitUntil([&] { return dm->FDemandsIsRunning == 0 && dm->FIdNewGood == 0; });
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(BidWrites, CorrectionOfTheOwnBidReplacesIt)
{
    header.ID_Trader = 2001;
    Make();
    int row = -1;
    for (int r = 0; r < dm->cdsDemands.RecordCount(); ++r)
        if (dm->cdsDemands.IntegerAt(r, dm->cdsDemands.FieldIndex(QStringLiteral("IdTrader"))) == 2001
            && dm->cdsDemands.IntegerAt(r, dm->cdsDemands.FieldIndex(QStringLiteral("BaseGood"))) == 0) {
            row = r;
            break;
        }
    ASSERT_GE(row, 0);
    const int id = Open(row, 1);
    const int numLot = dm->cdsDemandInfo.FieldByName(QStringLiteral("NumLot")).AsInteger();
    EXPECT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Sent);
    ASSERT_TRUE(Unlocked());
    EXPECT_TRUE(errors.empty());
    // A correction makes a new bid: the details follow it.
    const int newId = dm->cdsDemandInfo.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    EXPECT_NE(newId, id);
    EXPECT_EQ(dm->cdsDemandInfo.FieldByName(QStringLiteral("NumLot")).AsInteger(), numLot);
    EXPECT_EQ(LotOf(newId).prCorrect, 1);
    const auto call = Calls(QStringLiteral("EditEngDemand")).back();
    EXPECT_EQ(call.param(QStringLiteral("v_DemandInfo"))->childText(QStringLiteral("p_CODE_VAL")), QStringLiteral("933"));

    // While the details are still loading nothing is sent: the trader is told, and the list
    // reload unlocks the view.
    locks.clear();
    dialogs.clear();
    const size_t sent = Calls(QStringLiteral("EditEngDemand")).size();
    dm->FDemandInfoIsRunning = 1;
    EXPECT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Skipped);
    dm->FDemandInfoIsRunning = 0;
    ASSERT_TRUE(Unlocked());
    EXPECT_EQ(Calls(QStringLiteral("EditEngDemand")).size(), sent);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.texts().front().startsWith(QStringLiteral("Заявка не отправлена")));

    // Another trader's bid is refused by the exchange.
    errors.clear();
    header.ID_Trader = 2002;
    Open(row, 1);
    EXPECT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Failed);
    ASSERT_TRUE(Unlocked());
    EXPECT_EQ(errors, std::vector<std::string>{"server 3"});
}

TEST_F(BidWrites, UnknownCurrencyIsRefusedBeforeSending)
{
    header.ID_Trader = 2001;
    Make();
    Open(0, 1);
    EXPECT_EQ(dm->CurrencyIdByValue(QStringLiteral("byn")), QStringLiteral("933"));
    dm->cdsDemandInfo.Edit();
    dm->cdsDemandInfo.FieldByName(QStringLiteral("Valuta")).SetAsString(QStringLiteral("XYZ"));
    dm->cdsDemandInfo.Post();
    const size_t sent = Calls(QStringLiteral("EditEngDemand")).size();
    EXPECT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Failed);
    ASSERT_TRUE(Unlocked());
    EXPECT_EQ(errors, std::vector<std::string>{"other"});
    EXPECT_EQ(Calls(QStringLiteral("EditEngDemand")).size(), sent);
}

TEST_F(BidWrites, CounterBidJoinsTheQueueAndCanBeWithdrawn)
{
    Make();
    const int id = Open(1, 3);
    const size_t before = LotOf(id).counterBids.size();
    EXPECT_EQ(dm->UpdateAddAlterDemand(QStringLiteral("20")), TBidWriteResult::Sent);
    ASSERT_TRUE(Unlocked());
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(LotOf(id).counterBids.size(), before + 1);
    EXPECT_EQ(LotOf(id).counterBids.back().idTrader, 1001);
    // The queue keeps the offered unit price, not the whole cost the request also carries.
    std::optional<SoapRequest> sent;
    for (const SoapRequest &c : ex.calls())
        if (c.operation == QLatin1String("AddAlterDemand"))
            sent = c;
    ASSERT_TRUE(sent.has_value());
    const SoapNode *info = sent->param(QStringLiteral("v_DemandInfo"));
    ASSERT_TRUE(info && info->child(QStringLiteral("p_Arr_TGoodInfo")));
    const double offered = info->child(QStringLiteral("p_Arr_TGoodInfo"))->children.front().childDouble(QStringLiteral("p_PRICE"));
    EXPECT_GT(offered, 0.0);
    EXPECT_LT(offered, info->childDouble(QStringLiteral("p_PRICE")));
    EXPECT_DOUBLE_EQ(LotOf(id).counterBids.back().price, offered);

    // Withdraw it: focus it in the queue table and ask.
    const int counterId = LotOf(id).counterBids.back().idDemand;
    dm->cdsAlterDemands.EmptyDataSet();
    dm->cdsAlterDemands.Append();
    dm->cdsAlterDemands.FieldByName(QStringLiteral("IdDemand")).SetAsInteger(counterId);
    dm->cdsAlterDemands.Post();
    EXPECT_TRUE(dm->DelAlterDemand());
    EXPECT_EQ(LotOf(id).counterBids.size(), before);

    // Answer 385 is a warning only.
    errors.clear();
    dialogs.clear();
    Open(1, 3);
    ex.on(QStringLiteral("AddAlterDemand"), SoapReply::error(385, QStringLiteral("Встречная заявка уже подана")));
    EXPECT_EQ(dm->UpdateAddAlterDemand(QStringLiteral("20")), TBidWriteResult::Declined);
    ASSERT_TRUE(Unlocked());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Встречная заявка уже подана")});
}

TEST_F(BidWrites, ObservedMarkPersistsAndErrorsDoNotEscape)
{
    Make();
    dm->cdsDemands.SetRecNo(3);
    const int id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
    EXPECT_TRUE(dm->SetObservedDemand(1));
    EXPECT_EQ(LotOf(id).prObserved, 1);
    ex.on(QStringLiteral("SetObservedDemand"), SoapReply::fault(QStringLiteral("Сбой")));
    EXPECT_FALSE(dm->SetObservedDemand(0));
    EXPECT_EQ(errors, std::vector<std::string>{"fault"});
    EXPECT_TRUE(dialogs.shown().empty()); // an answered failure is no unknown outcome
    ex.on(QStringLiteral("DelAlterDemand"), SoapReply::error(2, QStringLiteral("Заявка не найдена")));
    EXPECT_FALSE(dm->DelAlterDemand());
    EXPECT_EQ(errors.back(), "server 2");
}

// A write whose answer never came, slower than the idle time-out or cut off after it was sent:
// the exchange carried it out. No error goes to the view; the write itself tells the trader, once,
// that the exchange may have taken it, after it has asked for the list again; the view stays
// locked until the list has come again, and the next write that is answered says nothing more.
TEST_F(BidWrites, AWriteWithoutAnAnswerSaysItsUnknownOutcomeOnce)
{
    TTransportOptions options = settings->TransportOptions();
    options.idleTimeoutSec = 1;
    rio = std::make_unique<THTTPRIO>(settings->ServerURL(), QString::fromLatin1(IZemoServerNameSpace), options);
    constexpr int kOwnCounterBid = 987654;
    enum TKind { Observed, Correction, Bid, Counter, Withdrawal };
    struct Write
    {
        const char *name;
        const char *operation;
        int trader;
        TKind kind;
        std::function<bool(int id, int numLot)> carriedOut;
    };
    std::size_t counterBidsBefore = 0;
    const Write writes[] = {
        {"bid", "AddOppositeDemand", 1001, Bid, [&](int id, int) { return LotOf(id).idTraderBuy == 1001; }},
        {"counter-bid", "AddAlterDemand", 1001, Counter,
         [&](int id, int) { return LotOf(id).counterBids.size() == counterBidsBefore + 1; }},
        {"correction", "EditEngDemand", 2001, Correction,
         [&](int, int numLot) {
             return ex.withMarket([&](Market &m) {
                 for (const Lot &l : m.bids.lots)
                     if (l.numLot == numLot && l.idSession == 1051 && l.prCorrect == 1)
                         return true;
                 return false;
             });
         }},
        {"observed mark", "SetObservedDemand", 1001, Observed, [&](int id, int) { return LotOf(id).prObserved == 1; }},
        {"counter-bid withdrawn", "DelAlterDemand", 1001, Withdrawal,
         [&](int id, int) {
             for (const CounterBid &b : LotOf(id).counterBids)
                 if (b.idDemand == kOwnCounterBid)
                     return false;
             return true;
         }},
    };
    const QString whatNow = QStringLiteral("\nБиржа могла выполнить операцию. Список заявок обновляется: проверьте "
                                           "состояние заявки, прежде чем повторять операцию.");
    const std::pair<const char *, bool> failures[] = {{"idle time-out", true}, {"connection lost", false}};
    for (const Write &w : writes) {
        for (const auto &[failure, slow] : failures) {
            SCOPED_TRACE(std::string(w.name) + ", " + failure);
            ex.restore(QString::fromLatin1(w.operation));
            header.ID_Trader = w.trader;
            dm.reset();
            Make();
            const int row = w.kind == Correction ? OwnSingleRow() : 2;
            ASSERT_GE(row, 0);
            int id = 0;
            if (w.kind == Bid || w.kind == Counter || w.kind == Correction) {
                id = Open(row, w.kind == Bid ? 2 : w.kind == Counter ? 3 : 1);
            } else {
                dm->cdsDemands.SetRecNo(row + 1);
                id = dm->cdsDemands.FieldByName(QStringLiteral("IdDemand")).AsInteger();
            }
            const int numLot = dm->cdsDemands.FieldByName(QStringLiteral("NumLot")).AsInteger();
            FreeLot(id);
            ex.withMarket([&](Market &m) {
                for (Lot &l : m.bids.lots)
                    if (l.idDemand == id) {
                        std::erase_if(l.counterBids, [](const CounterBid &b) { return b.idDemand == kOwnCounterBid; });
                        if (w.kind == Withdrawal) {
                            CounterBid own;
                            own.idDemand = kOwnCounterBid;
                            own.idTrader = 1001;
                            l.counterBids.push_back(own);
                        }
                        counterBidsBefore = l.counterBids.size();
                    }
            });
            if (w.kind == Withdrawal) {
                dm->cdsAlterDemands.EmptyDataSet();
                dm->cdsAlterDemands.Append();
                dm->cdsAlterDemands.FieldByName(QStringLiteral("IdDemand")).SetAsInteger(kOwnCounterBid);
                dm->cdsAlterDemands.Post();
            }
            ex.on(QString::fromLatin1(w.operation), [&, slow = slow](const SoapRequest &rq, Market &) {
                SoapReply carried = ex.standardReply(rq);
                return slow ? carried.after(std::chrono::milliseconds(1800)) : SoapReply::drop();
            });
            errors.clear();
            locks.clear();
            dialogs.clear();
            listAnsweredAtUnlock = false;
            bool reloadAskedAtBox = false;
            dialogs.onShown = [&](const TMessageRequest &) { reloadAskedAtBox = !dm->ListAnswered(); };
            const int lists = ex.callCount(QStringLiteral("GetFilterDemandsNew"));
            const int refreshesBefore = refreshes;
            switch (w.kind) {
            case Observed:
                EXPECT_FALSE(dm->SetObservedDemand(1));
                break;
            case Correction:
                EXPECT_EQ(dm->UpdateEditDemand(QStringLiteral("20")), TBidWriteResult::Unknown);
                break;
            case Bid:
                EXPECT_EQ(dm->UpdateAddDemand(QStringLiteral("20")), TBidWriteResult::Unknown);
                break;
            case Counter:
                EXPECT_EQ(dm->UpdateAddAlterDemand(QStringLiteral("20")), TBidWriteResult::Unknown);
                break;
            case Withdrawal:
                EXPECT_FALSE(dm->DelAlterDemand());
                break;
            }
            dialogs.onShown = nullptr;
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front());
            // Said by the write, once, after it asked for the list again.
            ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.texts().join(u'|').toStdString();
            EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Заявки"));
            EXPECT_EQ(dialogs.shown()[0].type, TMsgDlgType::Warning);
            EXPECT_TRUE(dialogs.shown()[0].text.startsWith(QStringLiteral("Ответ биржи не получен: ")))
                << dialogs.shown()[0].text.toStdString();
            EXPECT_TRUE(dialogs.shown()[0].text.endsWith(whatNow)) << dialogs.shown()[0].text.toStdString();
            EXPECT_TRUE(reloadAskedAtBox);
            EXPECT_TRUE(w.carriedOut(id, numLot));
            ASSERT_TRUE(waitUntil([&] { return refreshes > refreshesBefore && dm->ListAnswered() && dm->FDemandsIsRunning == 0; }));
            EXPECT_GT(ex.callCount(QStringLiteral("GetFilterDemandsNew")), lists);
            if (w.kind == Bid || w.kind == Counter || w.kind == Correction) {
                // Locked until the list (and what it reloads) is back; unlocked once.
                ASSERT_TRUE(Unlocked());
                EXPECT_EQ(locks, (std::vector<bool>{true, false}));
                EXPECT_TRUE(listAnsweredAtUnlock);
            }
            // The next write is answered: it says nothing.
            ex.restore(QString::fromLatin1(w.operation));
            dialogs.clear();
            dm->cdsDemands.SetRecNo(1);
            dm->SetObservedDemand(1);
            EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join(u'|').toStdString();
        }
    }
}

// A list answer to a question asked before a write (a poll's), released while the write runs (the
// exchange answers the write slowly), neither settles the write nor is shown; nor do details asked
// before it. The view stays locked until the list asked after the write has answered and the
// written bid's details have come.
TEST_F(BidWrites, OnlyTheReloadAskedAfterAWriteUnlocksIt)
{
    struct Case
    {
        const char *name;
        const char *operation;
        int trader;
        int mode;
        bool detailsOnTheirWay; // the lot's details asked again before the write, answered during it
    };
    const Case cases[] = {
        {"bid", "AddOppositeDemand", 1001, 2, false},
        {"bid with the lot's details on their way", "AddOppositeDemand", 1001, 2, true},
        {"counter-bid", "AddAlterDemand", 1001, 3, false},
        {"correction", "EditEngDemand", 2001, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ex.restoreAll();
        header.ID_Trader = c.trader;
        dm.reset();
        Make();
        const int row = c.mode == 1 ? OwnSingleRow() : 2;
        ASSERT_GE(row, 0);
        const int id = Open(row, c.mode);
        const int numLot = dm->cdsDemands.FieldByName(QStringLiteral("NumLot")).AsInteger();
        FreeLot(id);

        // A poll asks for the list; its answer, made now, waits at the exchange. So will the
        // answer to the next question, the write's reload, until the test lets it go.
        const auto asked = std::make_shared<ReplyGate>();
        const auto reload = std::make_shared<ReplyGate>();
        ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().heldBy(asked));
        ex.queue(QStringLiteral("GetFilterDemandsNew"), SoapReply::standard().heldBy(reload));
        dm->UpdateDemands(dm->FrameNum());
        ASSERT_TRUE(waitUntil([&] { return asked->waiting() == 1; }));
        std::shared_ptr<ReplyGate> details;
        if (c.detailsOnTheirWay) {
            details = std::make_shared<ReplyGate>();
            ex.queue(QStringLiteral("GetVal"), SoapReply::standard().heldBy(details));
            dm->UpdateDemandInfoForBtn(id, TInfoPanelMode::Queue); // asked in any case in this mode
            ASSERT_TRUE(waitUntil([&] { return details->waiting() == 1 && dm->FDemandInfoIsRunning == 1; }));
        }
        // The write lets them go and is answered late: their deliveries queue up behind it.
        ex.on(QString::fromLatin1(c.operation), [&, asked, details](const SoapRequest &rq, Market &) {
            asked->open();
            if (details)
                details->open();
            return ex.standardReply(rq).after(std::chrono::milliseconds(1500));
        });
        locks.clear();
        errors.clear();
        TBidWriteResult result = TBidWriteResult::Failed;
        switch (c.mode) {
        case 1: result = dm->UpdateEditDemand(QStringLiteral("20")); break;
        case 2: result = dm->UpdateAddDemand(QStringLiteral("20")); break;
        default: result = dm->UpdateAddAlterDemand(QStringLiteral("20")); break;
        }
        ASSERT_EQ(result, TBidWriteResult::Sent) << (errors.empty() ? std::string() : errors.front());
        // The older answers are in: the list worker asks the reload only once its answer to the
        // poll was taken or dropped, and the details worker is idle once its answer was.
        ASSERT_TRUE(waitUntil([&] { return reload->waiting() == 1 && (!details || dm->FDemandInfoIsRunning == 0); }));
        drainEvents();
        EXPECT_EQ(locks, std::vector<bool>{true}) << "unlocked before the reload answered";
        EXPECT_NE(dm->FIdNewGood, 0);
        EXPECT_GT(dm->FIdNewDemand, 0) << "an older list answer took the reload's place";
        EXPECT_FALSE(dm->ListAnswered());

        reload->open();
        ASSERT_TRUE(Unlocked());
        EXPECT_EQ(locks, (std::vector<bool>{true, false}));
        EXPECT_TRUE(listAnsweredAtUnlock);
        // The details shown at the unlock are the written bid's (a correction's new bid).
        EXPECT_EQ(detailsAtUnlock, c.mode == 1 ? BidOfLot(numLot) : id);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(BidWrites, ChecksBeforeAWrite)
{
    Make();
    Open(1, 2);
    dm->SaveInfoDemand();
    EXPECT_TRUE(dm->ChechDemandOnNull());
    // One good's price off its base counts as a change for a correction.
    TMemTable &g = dm->cdsCombinedDemands;
    const auto setGood = [&g](const char *field, double v) {
        const auto handler = g.FieldByName(QString::fromLatin1(field)).OnChange();
        g.FieldByName(QString::fromLatin1(field)).SetOnChange(nullptr);
        g.First();
        g.Edit();
        g.FieldByName(QString::fromLatin1(field)).SetAsFloat(v);
        g.Post();
        g.FieldByName(QString::fromLatin1(field)).SetOnChange(handler);
    };
    setGood("CurPriceBase", g.FieldByName(QStringLiteral("CurPrice")).AsFloat());
    setGood("LotValueBase", g.FieldByName(QStringLiteral("LotValue")).AsFloat());
    EXPECT_FALSE(dm->CheckDemandBeforAdd(TInfoPanelMode::Correct));
    setGood("CurPrice", g.FieldByName(QStringLiteral("CurPriceBase")).AsFloat() + 1);
    EXPECT_TRUE(dm->CheckDemandBeforAdd(TInfoPanelMode::Correct));

    struct Case
    {
        double lot, lotBase, offer;
        const char *message;
    };
    const Case cases[] = {
        {5, 4, 10, "Количество товара больше допустимого"},
        {0, 4, 10, "Количество товара должно быть больше 0"},
        {4, 4, 0, "Цена предложения должна быть больше 0"},
        {4, 4, 10, ""},
    };
    for (const Case &c : cases) {
        setGood("LotValueBase", c.lotBase);
        setGood("LotValue", c.lot);
        setGood("PriceOffer", c.offer);
        QString msg;
        EXPECT_EQ(dm->CheckLotValueByGoods(QStringLiteral("PriceOffer"), QStringLiteral("Цена предложения"), msg),
                  *c.message == 0);
        EXPECT_EQ(msg, QString::fromUtf8(c.message));
    }
    dm->cdsDemandInfo.Edit();
    dm->cdsDemandInfo.FieldByName(QStringLiteral("UslOpl")).SetAsString(QString());
    dm->cdsDemandInfo.Post();
    EXPECT_FALSE(dm->ChechDemandOnNull());
}

} // namespace
