// The reference-data loader against the local test exchange: its thirteen calls in order, one
// delivery, errors, stops before each call and a receiver that is gone.

#include "shell/reference/GetIncotermsThread.h"
#include "core/ClientGlobals.h"
#include "core/ZemoServerIntf.h"
#include "soap/SoapErrors.h"

#include "TestExchange.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <QPointer>
#include <QTest>

#include <atomic>
#include <memory>

using namespace testexchange;

namespace {

// The order the loader's calls reach the test exchange; tests compare ex.operations() with this
// list or a prefix of it, so a call's index here also tells how many calls came before it
// (GetFunds is index 3, the fourth call).
const QStringList kCallOrder = {
    QStringLiteral("GetBuyerClients"),   QStringLiteral("GetBranchesList"),      QStringLiteral("GetIncotermDelivery"),
    QStringLiteral("GetFunds"),          QStringLiteral("GetNDS"),               QStringLiteral("GetStepPrice"),
    QStringLiteral("GetLocationList"),   QStringLiteral("GetVolumes"),           QStringLiteral("GetPaymentMoments"),
    QStringLiteral("GetPaymentConditions"), QStringLiteral("GetDelivMethod"),    QStringLiteral("GetTerm"),
    QStringLiteral("GetCurrencyListFiltr")};

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    return testsupport::waitUntil(condition, timeoutMs);
}

// What reached the receiver's callbacks; the tables are copied during the delivery, as the real
// receiver does.
struct TDelivery
{
    // Incremented once per delivery callback; every successful test expects exactly 1, and every
    // failure or stop expects 0.
    int count = 0;
    TMemTable clients, branches, uslPost, funds, act, priceStep, location, valuta;
    QString volumes, moments, conditions, methods, terms;
    QStringList errors;
    // typeid of the caught exception's dynamic type, kept beside each message in errors.
    std::vector<std::string> errorTypes;
};

class IncotermsLoader : public testing::Test
{
protected:
    // These header values are checked on each request in
    // EveryCallCarriesTheHeaderAndFundsAskForTheSession; CurrentSessionID is set to the same 1051
    // so the funds call finds the session, while UnknownSessionFailsTheFunds overrides it with
    // 999.
    void SetUp() override
    {
        ASSERT_TRUE(ex.start());
        header.ID_Trader = 17;
        header.ID_Firm = 4;
        header.Session_ID = 1051;
        header.Section_ID = 3;
        header.SessionKey = QStringLiteral("5F0C2A");
        CurrentSessionID = 1051;
    }

    void TearDown() override
    {
        // Leaves nothing running for the next test.
        if (loader)
            loader->Stop();
        // The loader frees itself when it ends, which nulls the QPointer; waiting on that keeps
        // the callbacks, which capture this, from outliving the fixture.
        WaitUntil([&] { return loader.isNull(); });
        ex.stop();
    }

    // Builds the loader against the exchange's URL with the fixture's header and session; the
    // delivery callback fills got, the error callback appends to got.errors, and receiver.get() is
    // the object whose lifetime the loader checks before delivering.
    QPointer<TGetIncotermsThread> Start()
    {
        loader = TGetIncotermsThread::Create(
            TWorkerConnection{ex.serviceUrl(), {}, &header}, &session,
            [this](const TIncotermsResult &r) {
                ++got.count;
                // The result is only seen inside the callback, so each table is copied out row by
                // row.
                got.clients.CopyFrom(r.TraderClients);
                got.branches.CopyFrom(r.ClientBranches);
                got.uslPost.CopyFrom(r.UslPost);
                got.funds.CopyFrom(r.Funds);
                got.act.CopyFrom(r.Act);
                got.priceStep.CopyFrom(r.PriceStep);
                got.location.CopyFrom(r.Location);
                got.valuta.CopyFrom(r.Valuta);
                got.volumes = r.PaymentVolumes;
                got.moments = r.PaymentMoments;
                got.conditions = r.PaymentConditions;
                got.methods = r.DeliveryPeriodMethods;
                got.terms = r.DeliveryPeriodTerms;
            },
            [this](const std::exception &e) {
                got.errors << QString::fromUtf8(e.what());
                got.errorTypes.push_back(typeid(e).name());
            },
            receiver.get());
        return loader;
    }

    // The loader has ended and freed itself.
    bool Finished() { return WaitUntil([&] { return loader.isNull(); }); }

    // The text the exchange gives for an operation, with the market's own line-ending setting, so
    // the delivered texts can be compared character for character.
    QString ExchangeAnswer(const QString &operation)
    {
        return ex.withMarket([&](Market &m) { return m.references.answer(operation, m.listsEndWithLineFeed); });
    }

    TestExchange ex;
    TTraderHeader header;
    TSessionData session;
    // Held by unique_ptr so a test can destroy the receiver in the middle of a load with reset().
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    QPointer<TGetIncotermsThread> loader;
    TDelivery got;
};

TEST_F(IncotermsLoader, ThirteenCallsInOrderThenOneDelivery)
{
    Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(ex.operations(), kCallOrder);
    EXPECT_EQ(got.count, 1);
    EXPECT_TRUE(got.errors.isEmpty()) << got.errors.join(u'\n').toStdString();

    EXPECT_EQ(got.clients.RecordCount(), 4);
    // The client name field is the code, two blanks, then the name, as the parser test
    // ClientsCodeAndNameWithTwoBlanks shows.
    EXPECT_EQ(got.clients.StringAt(0, 1), QStringLiteral("190512345  ОАО «Борисовский комбинат хлебопродуктов»"));
    EXPECT_EQ(got.branches.RecordCount(), 4);
    // The key (IdUslPost) is the code the lots carry, shown as its Incoterms code (IdEng).
    EXPECT_EQ(got.uslPost.StringAt(1, 0), QStringLiteral("FCA"));
    EXPECT_EQ(got.uslPost.StringAt(1, 1), QStringLiteral("FCA"));
    EXPECT_EQ(got.funds.RecordCount(), 3);
    EXPECT_EQ(got.act.FloatAt(0, 1), 20.0);
    // Row 3 has no numeric rate, so the parser stored -1 in place of a value.
    EXPECT_EQ(got.act.FloatAt(3, 1), -1.0);
    EXPECT_DOUBLE_EQ(got.priceStep.FloatAt(0, 0), 0.01);
    EXPECT_EQ(got.location.RecordCount(), 5);
    ASSERT_EQ(got.valuta.RecordCount(), 5);
    EXPECT_EQ(got.valuta.StringAt(0, 0), QStringLiteral("000"));
    // The 000 row gets this fixed name in place of the server's text; see CurrencyBidCurrencyName
    // in the parser test.
    EXPECT_EQ(got.valuta.StringAt(0, 1), QStringLiteral("Валюта заявки"));
    EXPECT_EQ(got.valuta.StringAt(1, 0), QStringLiteral("933"));

    // The five texts exactly as the server sent them.
    EXPECT_EQ(got.volumes, ExchangeAnswer(QStringLiteral("GetVolumes")));
    EXPECT_EQ(got.moments, ExchangeAnswer(QStringLiteral("GetPaymentMoments")));
    EXPECT_EQ(got.conditions, ExchangeAnswer(QStringLiteral("GetPaymentConditions")));
    EXPECT_EQ(got.methods, ExchangeAnswer(QStringLiteral("GetDelivMethod")));
    EXPECT_EQ(got.terms, ExchangeAnswer(QStringLiteral("GetTerm")));
    EXPECT_FALSE(got.volumes.isEmpty());
}

TEST_F(IncotermsLoader, EveryCallCarriesTheHeaderAndFundsAskForTheSession)
{
    Start();
    ASSERT_TRUE(Finished());
    const std::vector<SoapRequest> calls = ex.calls();
    ASSERT_EQ(calls.size(), std::size_t(13));
    for (const SoapRequest &rq : calls) {
        EXPECT_EQ(rq.headerText(QStringLiteral("SessionKey")), QStringLiteral("5F0C2A")) << rq.operation.toStdString();
        EXPECT_EQ(rq.headerInt(QStringLiteral("Session_ID")), 1051);
        EXPECT_EQ(rq.headerInt(QStringLiteral("ID_Trader")), 17);
    }
    // calls[3] is GetFunds by kCallOrder; its p_ID_session parameter carries CurrentSessionID, not
    // the header's session.
    EXPECT_EQ(calls[3].intParam(QStringLiteral("p_ID_session")), 1051);
    // Anything the exchange noted as malformed in the requests it received; none is allowed.
    EXPECT_TRUE(ex.wireProblems().isEmpty()) << ex.wireProblems().join(u'\n').toStdString();
}

TEST_F(IncotermsLoader, EmptyListsAreDeliveredEmpty)
{
    // Edits the exchange's data before Start: clients and volumes answer with empty text and the
    // currency list is cleared, while moments stay untouched to show that only the emptied lists
    // come back empty.
    ex.withMarket([](Market &m) {
        m.references.rawAnswers[QStringLiteral("GetBuyerClients")] = QString();
        m.references.rawAnswers[QStringLiteral("GetVolumes")] = QString();
        m.currencies.clear();
    });
    Start();
    ASSERT_TRUE(Finished());
    ASSERT_EQ(got.count, 1);
    EXPECT_EQ(got.clients.RecordCount(), 0);
    EXPECT_EQ(got.valuta.RecordCount(), 0);
    EXPECT_TRUE(got.volumes.isEmpty());
    EXPECT_FALSE(got.moments.isEmpty());
}

struct FailureCase
{
    const char *name;
    QString operation;
    SoapReply reply;
    QString message; // empty: only that some message came
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class IncotermsLoaderFailure : public IncotermsLoader, public testing::WithParamInterface<FailureCase>
{
};

// Any failure ends the load: no retry, nothing delivered, the error reported once.
TEST_P(IncotermsLoaderFailure, ReportedOnceWithoutDelivery)
{
    // One parameterised run per kFailures row; the named operation is given the row's reply and
    // every other call gets the standard answer.
    const FailureCase &c = GetParam();
    ex.on(c.operation, c.reply);
    Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(got.count, 0);
    ASSERT_EQ(got.errors.size(), 1);
    if (!c.message.isEmpty())
        EXPECT_EQ(got.errors.front(), c.message);
    else
        EXPECT_FALSE(got.errors.front().isEmpty());
    const qsizetype k = kCallOrder.indexOf(c.operation);
    // The failing call itself is made and none after it: for GetNDS (index 4) the exchange sees
    // the first five operations.
    EXPECT_EQ(ex.operations(), kCallOrder.mid(0, k + 1));
}

// Server error codes, a SOAP fault, an HTTP status and two malformed answers (a non-integer fund
// id, a client row with one column); parse errors end the load just as server errors do. Where the
// message is left empty, only its presence is checked.
const FailureCase kFailures[] = {
    {"ServerCodeOnFirstCall", QStringLiteral("GetBuyerClients"),
     SoapReply::error(12, QStringLiteral("Справочник клиентов недоступен")),
     QStringLiteral("Справочник клиентов недоступен")},
    {"ServerCodeOnVat", QStringLiteral("GetNDS"), SoapReply::error(3, QStringLiteral("Нет доступа")),
     QStringLiteral("Нет доступа")},
    {"ServerCodeOnLastCall", QStringLiteral("GetCurrencyListFiltr"),
     SoapReply::error(7, QStringLiteral("Валюты не заданы")), QStringLiteral("Валюты не заданы")},
    {"FaultOnTerms", QStringLiteral("GetTerm"), SoapReply::fault(QStringLiteral("Access violation at address 0040A1B2")),
     QStringLiteral("Access violation at address 0040A1B2")},
    {"HttpStatusOnPlaces", QStringLiteral("GetLocationList"), SoapReply::httpStatus(503), QString()},
    {"FundIdNotInteger", QStringLiteral("GetFunds"),
     SoapReply::ok().set(QStringLiteral("Response"), QStringLiteral("1\tСобственные\nII\tЗаёмные\n")), QString()},
    {"ClientRowTooShort", QStringLiteral("GetBuyerClients"),
     SoapReply::ok().set(QStringLiteral("Response"), QStringLiteral("190512345\n")), QString()},
};

// Each instance is named after its case so a failure reads, for example,
// Calls/IncotermsLoaderFailure.ReportedOnceWithoutDelivery/FaultOnTerms.
INSTANTIATE_TEST_SUITE_P(Calls, IncotermsLoaderFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(IncotermsLoader, UnknownSessionFailsTheFunds)
{
    // The exchange only knows session 1051, so the funds call answers with its error text and the
    // load ends there with that single message.
    CurrentSessionID = 999;
    Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(got.count, 0);
    EXPECT_EQ(got.errors, QStringList{QStringLiteral("Торговая сессия не найдена")});
}

// A stop before call k: calls 1 to k - 1 were made, call k never is, nothing is reported.
class IncotermsLoaderStop : public IncotermsLoader, public testing::WithParamInterface<int>
{
};

TEST_P(IncotermsLoaderStop, StopBeforeCallEndsQuietly)
{
    // Range(1, 15) yields 1 to 14. For k = 5 the handler sits on kCallOrder[3] (GetFunds) and the
    // exchange sees the first four calls; for k = 14 it sits on the last call, so all 13 are made
    // yet nothing is delivered.
    const int k = GetParam(); // 1-based; 14: during the last call
    // Atomic because the test writes the pointer and the exchange's handler reads it, and the two
    // need not run on the same thread.
    std::atomic<TGetIncotermsThread *> running{nullptr};
    if (k >= 2) {
        // The stop arrives while call k - 1 is with the server.
        ex.on(kCallOrder[k - 2], [&running](const SoapRequest &, Market &) {
            if (TGetIncotermsThread *t = running.load())
                t->Stop();
            return SoapReply::standard();
        });
    }
    Start();
    running = loader.data();
    // With k = 1 no handler is installed; the stop comes straight after Start, before the first
    // call.
    if (k == 1)
        loader->Stop();
    ASSERT_TRUE(Finished());
    // Cleared once the loader has freed itself, so the handler can no longer reach a deleted
    // object.
    running = nullptr;
    EXPECT_EQ(ex.operations(), kCallOrder.mid(0, std::min(k, 14) - 1));
    EXPECT_EQ(got.count, 0);
    EXPECT_TRUE(got.errors.isEmpty()) << got.errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachCall, IncotermsLoaderStop, testing::Range(1, 15));

// These receivers go without stopping the loader, to show the safety net holds: the broken
// teardown rule is reported (to this counter, not as the test's failure).
class TBrokenTeardown
{
public:
    // Saves the current teardown check and installs one that only counts; the destructor puts the
    // saved check back, so the replacement lasts exactly one test.
    TBrokenTeardown() : m_previous(TBackgroundThread::TeardownCheck())
    {
        TBackgroundThread::SetTeardownCheck([this](const QObject *, const TBackgroundThread *) { ++reports; });
    }
    ~TBrokenTeardown() { TBackgroundThread::SetTeardownCheck(m_previous); }
    int reports = 0;

private:
    TBackgroundThread::TTeardownCheck m_previous;
};

TEST_F(IncotermsLoader, ReceiverGoneBeforeDeliveryGetsNothing)
{
    TBrokenTeardown broken;
    // The last call is answered only after three seconds, which leaves time to destroy the
    // receiver while that call is pending.
    ex.on(QStringLiteral("GetCurrencyListFiltr"), SoapReply::standard().after(std::chrono::seconds(3)));
    Start();
    // The loader's first step runs in this thread: wait with the event loop running.
    ASSERT_TRUE(WaitUntil([&] { return ex.callCount(QStringLiteral("GetCurrencyListFiltr")) == 1; }));
    // The receiver goes without Stop: the loader must drop the result and report nothing, and the
    // broken teardown is counted exactly once.
    receiver.reset();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(got.count, 0);
    EXPECT_TRUE(got.errors.isEmpty());
    EXPECT_EQ(broken.reports, 1);
}

TEST_F(IncotermsLoader, ReceiverGoneBeforeStartMakesNoCall)
{
    TBrokenTeardown broken;
    Start();
    // Reset right after Start, before any wait lets the loader take its first step, so no call
    // reaches the exchange at all.
    receiver.reset();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(ex.callCount(), 0);
    EXPECT_EQ(got.count, 0);
    EXPECT_TRUE(got.errors.isEmpty());
}

} // namespace
