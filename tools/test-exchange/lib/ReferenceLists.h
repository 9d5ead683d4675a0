// The trader's reference lists as the test exchange serves them: clients and their branches,
// delivery conditions, funds, VAT rates, price steps, places of delivery, payment volumes, payment
// moments, payment conditions, delivery methods and delivery terms (the currency list and the
// session list are the market's own). Tests change them through TestExchange::withMarket:
//
//   ex.withMarket([](Market &m) { m.references.rows["GetNDS"].push_back({"5", "Без НДС", "Без НДС"}); });
//   ex.withMarket([](Market &m) { m.references.rawAnswers["GetFunds"] = "x\tСобственные средства"; });
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace testexchange {

class Market;
class SoapReply;
struct SoapRequest;

struct ReferenceLists
{
    // Rows of each list by operation name, fields in row order.
    std::map<QString, std::vector<QStringList>> rows;
    // An answer given exactly as this text instead of the rows (empty or malformed lists).
    std::map<QString, QString> rawAnswers;

    // The answer text of one list operation; `endWithLineFeed`: whether the last row ends with LF.
    QString answer(const QString &operation, bool endWithLineFeed) const;

    // The twelve list operations served from here, in the order the client's loader calls them
    // (the currency list, its thirteenth call, comes from the market).
    static QStringList operations();
    // Realistic lists of a timber trading section.
    static ReferenceLists standard();
};

using ReferenceHandler = std::function<SoapReply(const SoapRequest &, Market &)>;

// Adds the default handlers of the twelve list operations.
void addReferenceListHandlers(std::map<QString, ReferenceHandler> &handlers);

class ClassRegistry;
// Adds the wording calls (GetPaymentConditionText, GetDeliveryPeriodText): the text composed
// from the terms sent and the lists above, the terms sent back with it.
void addTermsWordingHandlers(std::map<QString, ReferenceHandler> &handlers, const ClassRegistry &classes);

} // namespace testexchange
