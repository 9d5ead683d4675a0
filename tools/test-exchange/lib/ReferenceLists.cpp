/*
 * Serves the twelve reference-list operations from the ReferenceLists value the market holds.
 * answer turns one list's rows into tab-separated lines joined by LF, unless a raw text is set for
 * that operation. standard fills every list with sample rows. addReferenceListHandlers registers
 * one handler per operation name, and each handler reads m.references and m.listsEndWithLineFeed
 * when it is called, so a change a test makes to the market shows on the next request. Only
 * GetFunds checks a request parameter first, the session id.
 */
#include "ReferenceLists.h"

#include "TestExchange.h"

namespace testexchange {

namespace {

// The single result field that every list handler sets on its reply.
const QString kResponse = QStringLiteral("Response");

} // namespace

// These names are both the keys looked up in rows and rawAnswers and the names the handlers are
// registered under. A list filled in standard but missing here gets no handler.
QStringList ReferenceLists::operations()
{
    return {QStringLiteral("GetBuyerClients"),   QStringLiteral("GetBranchesList"),
            QStringLiteral("GetIncotermDelivery"), QStringLiteral("GetFunds"),
            QStringLiteral("GetNDS"),            QStringLiteral("GetStepPrice"),
            QStringLiteral("GetLocationList"),   QStringLiteral("GetVolumes"),
            QStringLiteral("GetPaymentMoments"), QStringLiteral("GetPaymentConditions"),
            QStringLiteral("GetDelivMethod"),    QStringLiteral("GetTerm")};
}

// A raw answer wins even when rows exist, and it is returned as is, without the trailing LF
// whatever endWithLineFeed says. Example: rows {"1","20","20%"} and {"2","10","10%"} give
// "1\t20\t20%\n2\t10\t10%", plus a final "\n" when the flag is set. An unknown operation, or one
// with no rows, gives an empty string, and the flag adds nothing to it, so an empty list never
// answers a lone LF.
QString ReferenceLists::answer(const QString &operation, bool endWithLineFeed) const
{
    if (const auto raw = rawAnswers.find(operation); raw != rawAnswers.end())
        return raw->second;
    QStringList lines;
    if (const auto it = rows.find(operation); it != rows.end())
        for (const QStringList &row : it->second)
            lines << row.join(QLatin1Char('\t'));
    QString text = lines.join(QLatin1Char('\n'));
    if (endWithLineFeed && !lines.isEmpty())
        text += QLatin1Char('\n');
    return text;
}

// The lists refer to each other by id. Branches carry a client code from GetBuyerClients; payment
// conditions carry a volume id from GetVolumes and moment ids from GetPaymentMoments; terms carry
// a method id from GetDelivMethod. Changing an id in one list needs the matching change in the
// lists that refer to it. Example: payment condition 3 reads volume 1 "на весь объём", prepayment
// kind 2 (partial), prepayment moment 1, deferral moment 2 "с даты отгрузки товара".
ReferenceLists ReferenceLists::standard()
{
    ReferenceLists r;
    // Client code (the taxpayer number), name.
    r.rows[QStringLiteral("GetBuyerClients")] = {
        {QStringLiteral("190512345"), QStringLiteral("ОАО «Борисовский комбинат хлебопродуктов»")},
        {QStringLiteral("290123456"), QStringLiteral("ООО «АгроЗерноТрейд»")},
        {QStringLiteral("590876543"), QStringLiteral("ЗАО «Неманский маслоэкстракционный завод»")},
        {QStringLiteral("700234567"), QStringLiteral("КСУП «Полесская нива»")},
    };
    // Client code, branch id, branch name.
    r.rows[QStringLiteral("GetBranchesList")] = {
        {QStringLiteral("190512345"), QStringLiteral("11"), QStringLiteral("Филиал «Жодинский элеватор»")},
        {QStringLiteral("190512345"), QStringLiteral("12"), QStringLiteral("Филиал «Крупский хлебоприёмный пункт»")},
        {QStringLiteral("290123456"), QStringLiteral("21"), QStringLiteral("Зерносклад в г. Молодечно")},
        {QStringLiteral("700234567"), QStringLiteral("31"), QStringLiteral("Зерносушильный комплекс в д. Дубое")},
    };
    // The delivery conditions: the Incoterms code shown, and the condition's key, which the lots
    // (p_CUR_INCOTERM_DELIVERY, the list's delivery-condition code) and the conditions linked to a
    // good (GetIncotermDeliveryLink) carry: the code itself.
    r.rows[QStringLiteral("GetIncotermDelivery")] = {
        {QStringLiteral("EXW"), QStringLiteral("EXW")},
        {QStringLiteral("FCA"), QStringLiteral("FCA")},
        {QStringLiteral("CPT"), QStringLiteral("CPT")},
        {QStringLiteral("DAP"), QStringLiteral("DAP")},
    };
    // Fund id, name.
    r.rows[QStringLiteral("GetFunds")] = {
        {QStringLiteral("1"), QStringLiteral("Собственные средства")},
        {QStringLiteral("2"), QStringLiteral("Кредитные средства банка")},
        {QStringLiteral("3"), QStringLiteral("Средства государственной поддержки АПК")},
    };
    // VAT id, rate (decimal comma), text.
    r.rows[QStringLiteral("GetNDS")] = {
        {QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("20%")},
        {QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("10%")},
        {QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("0%")},
        {QStringLiteral("4"), QStringLiteral("Без НДС"), QStringLiteral("Без НДС")},
    };
    // Price steps.
    r.rows[QStringLiteral("GetStepPrice")] = {
        {QStringLiteral("0,01")}, {QStringLiteral("0,1")}, {QStringLiteral("0,5")},
        {QStringLiteral("1")},    {QStringLiteral("5")},   {QStringLiteral("10")},
    };
    // Place id, name.
    r.rows[QStringLiteral("GetLocationList")] = {
        {QStringLiteral("1"), QStringLiteral("Минская обл., г. Борисов, элеватор ОАО «Борисовский КХП»")},
        {QStringLiteral("2"), QStringLiteral("Гомельская обл., г. Мозырь, склад напольного хранения зерна")},
        {QStringLiteral("3"), QStringLiteral("Брестская обл., г. Барановичи, элеватор ст. Барановичи-Полесские")},
        {QStringLiteral("4"), QStringLiteral("Витебская обл., г. Орша, склад комбикормового завода")},
        {QStringLiteral("5"), QStringLiteral("Гродненская обл., г. Лида, элеватор")},
    };
    // Volume id, name.
    r.rows[QStringLiteral("GetVolumes")] = {
        {QStringLiteral("1"), QStringLiteral("на весь объём")},
        {QStringLiteral("2"), QStringLiteral("на согласованную партию")},
    };
    // Moment id, name, whether the moment is tied to the goods (shipment, receipt).
    r.rows[QStringLiteral("GetPaymentMoments")] = {
        {QStringLiteral("1"), QStringLiteral("с даты заключения договора"), QStringLiteral("0")},
        {QStringLiteral("2"), QStringLiteral("с даты отгрузки товара"), QStringLiteral("1")},
        {QStringLiteral("3"), QStringLiteral("с даты получения товара"), QStringLiteral("1")},
        {QStringLiteral("4"), QStringLiteral("с даты выставления счёта"), QStringLiteral("0")},
    };
    // Condition id, name, volume id, prepayment kind (1 full, 2 partial, 3 none), prepayment
    // moment id, deferral moment id (empty: none).
    r.rows[QStringLiteral("GetPaymentConditions")] = {
        {QStringLiteral("1"), QStringLiteral("100% предоплата на весь объём"), QStringLiteral("1"), QStringLiteral("1"),
         QStringLiteral("1"), QString()},
        {QStringLiteral("2"), QStringLiteral("100% предоплата партии"), QStringLiteral("2"), QStringLiteral("1"),
         QStringLiteral("4"), QString()},
        {QStringLiteral("3"), QStringLiteral("частичная предоплата, остаток с отсрочкой"), QStringLiteral("1"),
         QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2")},
        {QStringLiteral("4"), QStringLiteral("отсрочка платежа на весь объём"), QStringLiteral("1"), QStringLiteral("3"),
         QString(), QStringLiteral("2")},
        {QStringLiteral("5"), QStringLiteral("отсрочка платежа за партию"), QStringLiteral("2"), QStringLiteral("3"),
         QString(), QStringLiteral("3")},
        {QStringLiteral("6"), QStringLiteral("отсрочка платежа на весь объём с даты получения товара"), QStringLiteral("1"),
         QStringLiteral("3"), QString(), QStringLiteral("3")},
    };
    // Method id, name, whether the method needs dates.
    r.rows[QStringLiteral("GetDelivMethod")] = {
        {QStringLiteral("1"), QStringLiteral("в течение срока с даты заключения договора"), QStringLiteral("0")},
        {QStringLiteral("2"), QStringLiteral("в период с указанной даты по указанную дату"), QStringLiteral("1")},
        {QStringLiteral("3"), QStringLiteral("равными партиями ежемесячно"), QStringLiteral("0")},
    };
    // Method id, term id, name, whether the term needs dates.
    r.rows[QStringLiteral("GetTerm")] = {
        {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("10 календарных дней"), QStringLiteral("0")},
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("30 календарных дней"), QStringLiteral("0")},
        {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("60 календарных дней"), QStringLiteral("0")},
        {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("в указанный период"), QStringLiteral("1")},
        {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("в течение квартала"), QStringLiteral("0")},
    };
    return r;
}

// Each lambda captures its operation name by value, because the QStringList returned by
// operations() is destroyed after the loop. Storing into the map replaces any handler already
// registered under the same name.
void addReferenceListHandlers(std::map<QString, ReferenceHandler> &handlers)
{
    for (const QString &operation : ReferenceLists::operations()) {
        if (operation == QLatin1String("GetFunds")) {
            // Funds are those of a session: an unknown session is the server's error.
            handlers[operation] = [operation](const SoapRequest &rq, Market &m) {
                // If m.session finds no session for the id sent, the reply is error code 1 with
                // the session-not-found text, and no list is read. Otherwise the funds text is the
                // same for every session, since answer does not depend on it.
                if (!m.session(rq.intParam(QStringLiteral("p_ID_session"))))
                    return SoapReply::error(1, QStringLiteral("Торговая сессия не найдена"));
                return SoapReply::ok().set(kResponse, m.references.answer(operation, m.listsEndWithLineFeed));
            };
        } else {
            // The request is ignored: every other list gives the same text whatever parameters
            // come with it.
            handlers[operation] = [operation](const SoapRequest &, Market &m) {
                return SoapReply::ok().set(kResponse, m.references.answer(operation, m.listsEndWithLineFeed));
            };
        }
    }
}

} // namespace testexchange
