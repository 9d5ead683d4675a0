/*
 * Holds a test exchange's deposit table and serves it through three SOAP handlers. Deposits keeps
 * the rows plus a per-period control flag. addDepositHandlers registers lambdas that read
 * parameters from a SoapRequest and answer with a SoapReply. Every handler first refuses an
 * unknown session. GetFirmDepositInfo pages the filtered rows into tab-separated text, using toRow
 * and depositAmountText. The two setters also need the broker role, and they change the Market's
 * Deposits in place.
 */
#include "Deposits.h"

#include "MessageLog.h"
#include "TestExchange.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace testexchange {

namespace {

const QString kTab = QStringLiteral("\t");
// Error codes sent in ErrCode: 1 when ASessionID matches no session, 24 when the caller lacks the
// broker role, and 31 when the participant and client pair is not in the table.
constexpr int kNoSessionCode = 1;
constexpr int kNotAllowed = 24;
constexpr int kNoClient = 31;

// The refusal of a call for a session the market does not hold.
std::optional<SoapReply> unknownSession(const SoapRequest &rq, const Market &m)
{
    // Gives a ready error reply, or nullopt, so a handler can return it with one if. Every handler
    // here calls this first, so an unknown session is reported ahead of a missing role.
    if (!m.session(rq.intParam(QStringLiteral("ASessionID"))))
        return SoapReply::error(kNoSessionCode, QStringLiteral("Торговая сессия не найдена"));
    return std::nullopt;
}

bool allowed(const SoapRequest &rq)
{
    // The role is read from the request header's Role field. With no header, headerInt returns its
    // fallback, and isBrokerRole judges that value instead.
    return isBrokerRole(rq.headerInt(QStringLiteral("Role")));
}

const QString kNotAllowedText = QStringLiteral("Нет прав на управление контролем задатка");

} // namespace

QString depositAmountText(double value)
{
    // Works on the absolute value in whole cents, so rounding is done once. For example,
    // 1234567.891 becomes 123456789 cents, the whole part "1234567" and the fraction 89.
    const qint64 cents = std::llround(std::fabs(value) * 100.0);
    QString whole = QString::number(cents / 100);
    // Blanks are inserted from the right at falling positions, so earlier inserts never shift the
    // later ones: "1234567" becomes "1234 567" and then "1 234 567". The result is "1 234 567,89".
    for (int i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(' '));
    return (value < 0 ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',')
        + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString DepositRow::toRow(int total) const
{
    // Ten tab-separated columns: the three amounts are formatted with depositAmountText, and the
    // same total goes on every row of a page.
    return QStringList{firmName,
                       clientName,
                       QString::number(firmId),
                       QString::number(clientId),
                       currency,
                       depositAmountText(full),
                       depositAmountText(free),
                       depositAmountText(locked),
                       QString::number(excluded),
                       QString::number(total)}
        .join(kTab);
}

QString Deposits::page(const QString &firmName, const QString &clientName, int frameNum, int size) const
{
    // The filter runs over all rows before paging, because each returned row must carry the count
    // of all matches and not only the rows on this page.
    std::vector<const DepositRow *> matching;
    for (const DepositRow &r : rows)
        if (r.firmName.contains(firmName, Qt::CaseInsensitive) && r.clientName.contains(clientName, Qt::CaseInsensitive))
            matching.push_back(&r);
    const int total = int(matching.size());
    // A zero or negative page number or size gives an empty string, just like a page past the end.
    if (size <= 0 || frameNum <= 0)
        return QString();
    QStringList out;
    // Computed in 64 bits so that a large frameNum times size cannot overflow. Example: 25
    // matches, frameNum 3 and size 10 give rows 20 to 24, each with total 25.
    const qint64 first = qint64(frameNum - 1) * size;
    for (qint64 i = first; i < total && i < first + size; ++i)
        out << matching[std::size_t(i)]->toRow(total);
    // Each row ends with a newline, including the last one. An empty page returns an empty string
    // rather than a lone newline.
    return out.isEmpty() ? QString() : out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

DepositRow *Deposits::row(int firmId, int clientId)
{
    // On duplicate pairs, the first matching row is returned. The pointer points into the rows
    // vector, so it is only valid until that vector reallocates, for example on a push_back.
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const DepositRow &r) { return r.firmId == firmId && r.clientId == clientId; });
    return it == rows.end() ? nullptr : &*it;
}

Deposits Deposits::standard()
{
    Deposits d;
    const struct
    {
        int id;
        const char *name;
        std::vector<const char *> clients;
    } firms[] = {
        {501, "ООО «АгроЗерноТрейд»",
         {"ООО «АгроЗерноТрейд»", "КФХ «Колос»", "КФХ «Нива-Агро»", "СПК «Рассвет»", "ОАО «Агрокомбинат Заря»"}},
        {511, "ОАО «Борисовский комбинат хлебопродуктов»",
         {"ОАО «Борисовский комбинат хлебопродуктов»", "Филиал «Жодинский элеватор»",
          "Филиал «Крупский хлебоприёмный пункт»", "СПК «Новый Борисов»"}},
        {521, "ЗАО «Неманский маслоэкстракционный завод»",
         {"ЗАО «Неманский маслоэкстракционный завод»", "ООО «РапсПром»", "КФХ «Белый аист»"}},
        {531, "КСУП «Полесская нива»",
         {"КСУП «Полесская нива»", "КСУП «Лунинецкий»", "СПК «Пинская заря»", "КФХ «Ольшаны»",
          "СПК «Дубое»", "ОАО «Столинские нивы»"}},
        {541, "ОАО «Слуцкий элеватор»",
         {"ОАО «Слуцкий элеватор»", "СПК «Весея»", "КФХ «Случь»", "ОАО «Слуцкий сыродельный комбинат»"}},
        {551, "ОАО «Гомельхлебопродукт»",
         {"ОАО «Гомельхлебопродукт»", "СПК «Прибор»", "ОАО «Жлобинский КХП»", "КСУП «Речицкий»",
          "СПК «Калинино»", "КФХ «Сож»"}},
        {561, "ООО «Гродно Агро Экспорт»",
         {"ООО «Гродно Агро Экспорт»", "СПК «Обухово»", "КСУП «Прогресс-Вертилишки»", "КФХ «Неман»"}},
        {571, "ОАО «Витебский КХП»",
         {"ОАО «Витебский КХП»", "СПК «Октябрь-Витебск»", "КФХ «Двина»", "ОАО «Оршанский КХП»",
          "СПК «Лужесно»"}},
        {581, "ЧУП «Могилёвзернопродукт»",
         {"ЧУП «Могилёвзернопродукт»", "СПК «Машеро»", "КСУП «Белыничский»", "КФХ «Друть»",
          "ОАО «Быховский консервно-овощесушильный завод»"}},
    };
    // Client ids run on from 7001 across all participants, and k counts rows across all
    // participants, so the currency, amount and exclusion patterns do not restart for each
    // participant.
    int clientId = 7001;
    int k = 0;
    for (const auto &f : firms) {
        for (const char *client : f.clients) {
            DepositRow r;
            r.firmId = f.id;
            r.firmName = QString::fromUtf8(f.name);
            r.clientId = clientId++;
            r.clientName = QString::fromUtf8(client);
            r.currency = k % 7 == 3 ? QStringLiteral("USD") : QStringLiteral("BYN");
            // Example for k = 3: the currency is USD because 3 % 7 == 3. The full amount is 25000
            // + 12500 × (111 % 23 = 19) = 262500. The locked amount is 262500 × (39 % 9 = 3) / 20
            // = 39375. The free amount is 223125.
            r.full = 25000.0 + 12500.0 * ((k * 37) % 23);
            r.locked = std::round(r.full * (((k * 13) % 9) / 20.0) * 100.0) / 100.0;
            r.free = r.full - r.locked;
            // The rows with k = 5, 16, 27 and 38 start out excluded from the deposit control.
            r.excluded = k % 11 == 5 ? 1 : 0;
            d.rows.push_back(r);
            ++k;
        }
    }
    return d;
}

Deposits Deposits::numbered(int count)
{
    Deposits d;
    for (int i = 0; i < count; ++i) {
        DepositRow r;
        // Ten clients go to each participant. For example, i = 25 gives participant 102 named
        // "Участник 3", client 1025 named "Клиент 26", and full and free amounts of 26000. The
        // currency stays BYN, and nothing is locked or excluded.
        r.firmId = 100 + i / 10;
        r.firmName = QStringLiteral("Участник %1").arg(i / 10 + 1);
        r.clientId = 1000 + i;
        r.clientName = QStringLiteral("Клиент %1").arg(i + 1);
        r.full = 1000.0 * (i + 1);
        r.free = r.full;
        d.rows.push_back(r);
    }
    return d;
}

void addDepositHandlers(std::map<QString, DepositHandler> &h)
{
    h[QStringLiteral("GetFirmDepositInfo")] = [](const SoapRequest &rq, Market &m) {
        if (auto refusal = unknownSession(rq, m))
            return *refusal;
        // This handler needs no role check. The search texts are matched as substrings, and an
        // absent text gives an empty string, which matches every row.
        return SoapReply::ok().set(QStringLiteral("Response"),
                                   m.deposits.page(rq.text(QStringLiteral("AFirmNameSh")),
                                                   rq.text(QStringLiteral("AClientNameSh")),
                                                   rq.intParam(QStringLiteral("p_Frame_Num")),
                                                   rq.intParam(QStringLiteral("p_Size"))));
    };

    h[QStringLiteral("SetControlDeposit")] = [](const SoapRequest &rq, Market &m) {
        if (auto refusal = unknownSession(rq, m))
            return *refusal;
        if (!allowed(rq))
            return SoapReply::error(kNotAllowed, kNotAllowedText);
        // The flag is stored for the current period only, as 1 for any non-zero AControlDeposit
        // and 0 otherwise. Later periods with no entry keep their planned value.
        m.deposits.controlByPeriod[m.currentPeriod().idPeriod] = rq.intParam(QStringLiteral("AControlDeposit")) != 0 ? 1 : 0;
        return SoapReply::ok();
    };

    h[QStringLiteral("SetExcludedDepositFirm")] = [](const SoapRequest &rq, Market &m) {
        if (auto refusal = unknownSession(rq, m))
            return *refusal;
        if (!allowed(rq))
            return SoapReply::error(kNotAllowed, kNotAllowedText);
        // The participant id is read from the parameter named AFrimID, exactly as spelled here.
        // Parameter lookup is case-insensitive.
        DepositRow *row = m.deposits.row(rq.intParam(QStringLiteral("AFrimID")), rq.intParam(QStringLiteral("AClientID")));
        if (!row)
            return SoapReply::error(kNoClient, QStringLiteral("Клиент участника не найден"));
        // Any non-zero AExcluded is stored as 1. The change is made through the row pointer, so
        // the very next GetFirmDepositInfo page shows it.
        row->excluded = rq.intParam(QStringLiteral("AExcluded")) != 0 ? 1 : 0;
        return SoapReply::ok();
    };
}

} // namespace testexchange
