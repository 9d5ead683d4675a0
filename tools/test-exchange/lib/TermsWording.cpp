// The exchange's wording of a bid's terms: GetPaymentConditionText and GetDeliveryPeriodText
// compose the text from the terms sent and the market's reference lists, and send the terms back
// with it. Terms that name an entry the lists do not hold are the server's error.
#include "ReferenceLists.h"
#include "TestExchange.h"

#include <QDate>

namespace testexchange {

namespace {

// The error code for every failure in both handlers below.
constexpr int kUnknownTermsCode = 12;

// The name (at `nameField`) of the first row of a list whose `idField` is `id`.
QString rowName(const Market &m, const QString &list, int idField, int nameField, int id)
{
    // Returns an empty name when the market holds no such list.
    const auto it = m.references.rows.find(list);
    if (it == m.references.rows.end())
        return {};
    // Rows too short for either column are skipped. The id is compared as QString::number text, so
    // a stored "05" does not match 5. An empty result means not found, and callers treat a row
    // with an empty name the same way.
    for (const QStringList &row : it->second)
        if (row.size() > std::max(idField, nameField) && row[idField] == QString::number(id))
            return row[nameField];
    return {};
}

// A day count (days since 30.12.1899) as the exchange writes a date; empty when there is none.
QString dayText(double days)
{
    // Written as !(days > 0) so that zero, negative values and NaN all mean no date.
    if (!(days > 0))
        return {};
    // The fraction of a day is dropped: 2.9 counts as 2 days.
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(days)).toString(QStringLiteral("dd.MM.yyyy"));
}

// One part of the payment: "предоплата 30% в течение 5 банковских дней с даты ..." or with a date.
QString paymentPart(const Market &m, const QString &kind, int size, int moment, int term, double date)
{
    // A negative size or a moment of 0 or less leaves the part out; a size of 0 is kept and
    // written as "0%".
    if (size < 0 || moment <= 0)
        return {};
    // kind and size, e.g. size 30 gives "<kind> 30%".
    QString text = QStringLiteral("%1 %2%").arg(kind).arg(size);
    // A positive term wins; the date is used only when there is no term, and only if it is
    // positive.
    if (term > 0)
        text += QStringLiteral(" в течение %1 банковских дней").arg(term);
    else if (const QString day = dayText(date); !day.isEmpty())
        text += QStringLiteral(" не позднее %1").arg(day);
    const QString momentName = rowName(m, QStringLiteral("GetPaymentMoments"), 0, 1, moment);
    // A moment the list does not name still gives a part, just without the moment's wording.
    if (!momentName.isEmpty())
        text += QLatin1Char(' ') + momentName;
    return text;
}

} // namespace

void addTermsWordingHandlers(std::map<QString, ReferenceHandler> &h, const ClassRegistry &classes)
{
    h[QStringLiteral("GetPaymentConditionText")] = [&classes](const SoapRequest &rq, Market &m) {
        // A missing parameter, an unknown volume, or no part at all are each answered with an
        // error reply, not a fault.
        const SoapNode *in = rq.param(QStringLiteral("p_PaymentCondition"));
        if (!in)
            return SoapReply::error(kUnknownTermsCode, QStringLiteral("Условие оплаты не передано"));
        // The volume's name is looked up in GetVolumes by the p_DELIVERIES id, and every reply of
        // this handler needs it.
        const QString volume = rowName(m, QStringLiteral("GetVolumes"), 0, 1, in->childInt(QStringLiteral("p_DELIVERIES")));
        if (volume.isEmpty())
            return SoapReply::error(kUnknownTermsCode, QStringLiteral("Объём поставки не найден"));
        QStringList parts;
        // The prepayment comes first and the deferred payment second; parts left empty are
        // skipped, and the rest are joined with "; ".
        for (const QString &part :
             {paymentPart(m, QStringLiteral("предоплата"), in->childInt(QStringLiteral("p_PREPAYMENT")),
                          in->childInt(QStringLiteral("p_PREPAYMENT_MOMENT")), in->childInt(QStringLiteral("p_PREPAYMENT_TERM")),
                          in->childDouble(QStringLiteral("p_PREPAYMENT_DATE"))),
              paymentPart(m, QStringLiteral("отсрочка"), in->childInt(QStringLiteral("p_DEFERRED_1")),
                          in->childInt(QStringLiteral("p_DEFERRED_MOMENT")), in->childInt(QStringLiteral("p_DEFERRED_TERM_1")),
                          in->childDouble(QStringLiteral("p_DEFERRED_DATE")))})
            if (!part.isEmpty())
                parts << part;
        if (parts.isEmpty())
            return SoapReply::error(kUnknownTermsCode, QStringLiteral("Условие оплаты не задано"));
        // The reply object starts from the class defaults, and the text field is set last.
        SoapValue out = SoapValue::defaults(classes, QStringLiteral("TPaymentCondition"));
        // The terms come back as sent, each field in its declared type.
        const auto declared = out.fields();
        // Only the Int and Double fields are copied back from the request; fields of other kinds
        // keep their defaults.
        for (const auto &[field, value] : declared) {
            if (value.kind() == SoapValue::Kind::Int)
                out.set(field, in->childInt(field));
            else if (value.kind() == SoapValue::Kind::Double)
                out.set(field, in->childDouble(field));
        }
        out.set(QStringLiteral("p_P_C_TEXT"), QStringLiteral("Оплата %1: %2").arg(volume, parts.join(QStringLiteral("; "))));
        return SoapReply::ok().set(QStringLiteral("p_PaymentCondition"), out);
    };

    // The method must name a row in GetDelivMethod and the term a row in GetTerm, or the reply is
    // an error.
    h[QStringLiteral("GetDeliveryPeriodText")] = [&classes](const SoapRequest &rq, Market &m) {
        const SoapNode *in = rq.param(QStringLiteral("p_DeliveryPeriod"));
        if (!in)
            return SoapReply::error(kUnknownTermsCode, QStringLiteral("Срок поставки не передан"));
        const int method = in->childInt(QStringLiteral("p_DELIVERY_METHOD"));
        const int term = in->childInt(QStringLiteral("p_STAT_TERM"));
        const QString methodName = rowName(m, QStringLiteral("GetDelivMethod"), 0, 1, method);
        if (methodName.isEmpty())
            return SoapReply::error(kUnknownTermsCode, QStringLiteral("Начало поставки не найдено"));
        // GetTerm is searched by column 1 with the name in column 2, unlike the other lists, which
        // use columns 0 and 1.
        const QString termName = rowName(m, QStringLiteral("GetTerm"), 1, 2, term);
        if (termName.isEmpty())
            return SoapReply::error(kUnknownTermsCode, QStringLiteral("Срок поставки не найден"));
        const double begin = in->childDouble(QStringLiteral("p_DELIVERY_DATE_BEGIN"));
        const double end = in->childDouble(QStringLiteral("p_DELIVERY_DATE_END"));
        QString text = QStringLiteral("Поставка %1, %2").arg(methodName, termName);
        // Each delivery date is added to the text only when it is positive, so either one may be
        // left out on its own.
        if (const QString day = dayText(begin); !day.isEmpty())
            text += QStringLiteral(", с %1").arg(day);
        if (const QString day = dayText(end); !day.isEmpty())
            text += QStringLiteral(" по %1").arg(day);
        // Unlike the payment handler, only these four terms and the text are set; any other fields
        // keep their defaults.
        SoapValue out = SoapValue::defaults(classes, QStringLiteral("TDeliveryPeriod"));
        out.set(QStringLiteral("p_STAT_TERM"), term);
        out.set(QStringLiteral("p_DELIVERY_METHOD"), method);
        out.set(QStringLiteral("p_DELIVERY_DATE_BEGIN"), begin);
        out.set(QStringLiteral("p_DELIVERY_DATE_END"), end);
        out.set(QStringLiteral("p_D_P_TEXT"), text);
        return SoapReply::ok().set(QStringLiteral("p_DeliveryPeriod"), out);
    };
}

} // namespace testexchange
