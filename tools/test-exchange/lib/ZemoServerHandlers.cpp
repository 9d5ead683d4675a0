// Default answers of the trading server, from the market.
#include "TestExchange.h"

namespace testexchange {

namespace {

// The error text sent with kNoSessionCode when the request header names no session the market
// knows.
const QString kNoSession = QStringLiteral("Торговая сессия не найдена");
constexpr int kNoSessionCode = 1;

// The session the trader works in, as the request header names it.
const SessionRow *headerSession(const SoapRequest &rq, const Market &m)
{
    // Passes whatever the Session_ID header yields as an int to Market::session; callers treat a
    // null result as "no such session".
    return m.session(rq.headerInt(QStringLiteral("Session_ID")));
}

} // namespace

// Builds the table from operation name to handler; each handler gets the parsed request and the
// shared Market and returns a SoapReply. GetSalerBuyerState keeps a reference to classes, so the
// registry must outlive the returned map.
std::map<QString, TestExchange::Handler> zemoServerDefaultHandlers(const ClassRegistry &classes)
{
    std::map<QString, TestExchange::Handler> h;

    h[QStringLiteral("Get_Sessions")] = [](const SoapRequest &rq, Market &m) {
        // The id_session_type parameter picks which sessions the market lists.
        return SoapReply::ok().set(QStringLiteral("Ses_Response"), m.sessionList(rq.intParam(QStringLiteral("id_session_type"))));
    };

    h[QStringLiteral("Check_Current_Log")] = [](const SoapRequest &rq, Market &m) {
        // Only records the caller's Location on the market, where tests can read it back; the
        // reply is always ok.
        m.lastLocation = rq.text(QStringLiteral("Location"));
        return SoapReply::ok();
    };

    h[QStringLiteral("GetSalerBuyerState")] = [&classes](const SoapRequest &rq, Market &m) {
        // The reply header is the caller's header with the trader's direction filled in.
        SoapValue header = SoapValue::defaults(classes, QStringLiteral("TTraderHeader"));
        if (rq.header) {
            // Walks the fields that TTraderHeader declares, not the request's nodes, so header
            // nodes the class lacks are dropped. SessionKey is copied as text, and any other field
            // as an int, with 0 for text that is not a number.
            for (const auto &[field, value] : header.fields()) {
                Q_UNUSED(value);
                if (const SoapNode *n = rq.header->child(field)) {
                    if (field == QLatin1String("SessionKey"))
                        header.set(field, n->text);
                    else
                        header.set(field, static_cast<int>(n->toInt().value_or(0)));
                }
            }
        }
        // Set after the copy, so it replaces any ID_Naprav the caller sent; the market looks it up
        // by the ID_Trader header.
        header.set(QStringLiteral("ID_Naprav"), m.napravOf(rq.headerInt(QStringLiteral("ID_Trader"))));
        return SoapReply::ok().setHeader(header);
    };

    h[QStringLiteral("User_LogOff")] = [](const SoapRequest &, Market &m) {
        // Only counts the call, for tests to check.
        ++m.logOffCount;
        return SoapReply::ok();
    };

    // Only counts the call; the operation name is matched exactly as spelled here.
    h[QStringLiteral("ResetConnsection")] = [](const SoapRequest &, Market &m) {
        ++m.resetCount;
        return SoapReply::ok();
    };

    h[QStringLiteral("GetCurrencyListFiltr")] = [](const SoapRequest &, Market &m) {
        return SoapReply::ok().set(QStringLiteral("Response"), m.currencyList());
    };

    // Both answer "busy" (code 37) while the market has busy answers left for them.
    h[QStringLiteral("GetSessionState")] = [](const SoapRequest &rq, Market &m) {
        // The busy check runs before the session lookup, so a pending busy answer is returned even
        // when the header names no session.
        if (m.takeBusyAnswer(QStringLiteral("GetSessionState")))
            return SoapReply::error(kBusyCode, kBusyMessage);
        const SessionRow *s = headerSession(rq, m);
        if (!s)
            return SoapReply::error(kNoSessionCode, kNoSession);
        return SoapReply::ok().set(QStringLiteral("SessionData"), m.sessionData(*s));
    };

    h[QStringLiteral("GetPeriodState")] = [](const SoapRequest &rq, Market &m) {
        if (m.takeBusyAnswer(QStringLiteral("GetPeriodState")))
            return SoapReply::error(kBusyCode, kBusyMessage);
        // The session is only checked for existence; the period data does not depend on it.
        if (!headerSession(rq, m))
            return SoapReply::error(kNoSessionCode, kNoSession);
        return SoapReply::ok().set(QStringLiteral("PeriodData"), m.periodData());
    };

    // The remaining operations are added to the same map by the grouped helpers.
    addReferenceListHandlers(h);
    addTermsWordingHandlers(h, classes);
    addMessageHandlers(h);
    addDepositHandlers(h);
    addBidHandlers(h, classes);
    addBidWriteHandlers(h);
    addBidThirdHandlers(h);
    addDealHandlers(h, classes);

    return h;
}

} // namespace testexchange
