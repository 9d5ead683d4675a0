/*
 * Keeps the chat of the test exchange: a list of traders, delivered messages with rising ids,
 * messages planned for a later moment, and session notices tied to the schedule's periods. The
 * handlers call deliverDue with the market clock before they read or post. It turns each notice
 * whose moment has come into a planned message, then moves every planned message whose time is not
 * after now into the log with the next id. Lists for the client are tab-separated rows, each
 * ending in a line feed, filtered by the reader's role. standard() fills a demo log relative to
 * the session begin, and addMessageHandlers registers the SOAP operations that read and write it.
 */
#include "MessageLog.h"

#include "TestExchange.h"

#include <algorithm>

namespace testexchange {

namespace {

const QString kTab = QStringLiteral("\t");
const QString kResponse = QStringLiteral("Response");
// SendMessage rejects longer texts, measured by QString::size(), that is in UTF-16 code units.
constexpr int kMessageLimit = 400;

// Error codes of the message operations.
constexpr int kEmptyText = 21;
constexpr int kTooLong = 22;
constexpr int kUnknownRecipient = 23;
constexpr int kNotAllowed = 24;

// An empty list gives an empty string rather than a lone line feed.
QString joinRows(const QStringList &rows)
{
    // Every row ends with a line feed, as the server writes its lists.
    return rows.isEmpty() ? QString() : rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// "N секунд" in the form the number takes: 1 (21, ...) секунда, or секунду after "на"; 2-4
// секунды; 5-20 секунд.
QString secondsWords(int n, bool accusative)
{
    // The form follows the last two digits. 1 and 21 take the singular, 11 does not. 2, 23 and 34
    // take "секунды", while 12 to 14 fall through to "секунд", as do 5 to 20 and 0.
    const int tens = n % 100;
    const int ones = n % 10;
    QString word;
    if (ones == 1 && tens != 11)
        word = accusative ? QStringLiteral("секунду") : QStringLiteral("секунда");
    else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        word = QStringLiteral("секунды");
    else
        word = QStringLiteral("секунд");
    return QString::number(n) + u' ' + word;
}

// "осталось 60 секунд", "осталась 1 секунда".
QString timeLeftWords(int n)
{
    // The verb follows the same rule as the noun: 1 and 21 take "осталась", 11 takes "осталось".
    const bool one = n % 10 == 1 && n % 100 != 11;
    return (one ? QStringLiteral("осталась ") : QStringLiteral("осталось ")) + secondsWords(n, false);
}

// The first period of a type in the schedule.
std::optional<std::size_t> periodOfType(const SessionSchedule &schedule, int type)
{
    // Returns the first match in schedule order, or nullopt when no period has the type.
    for (std::size_t k = 0; k < schedule.periods.size(); ++k)
        if (schedule.periods[k].idTypePeriod == type)
            return k;
    return std::nullopt;
}

} // namespace

// The moment is recomputed on each call from where the clock places the periods now, so holds and
// jumps move it. Nothing is returned without a schedule or periods, with summing turned off,
// without a period of the type, or while the clock cannot place the moment.
std::optional<std::pair<QDateTime, QString>> SessionNotice::due(const MarketClock &clock) const
{
    const SessionSchedule *schedule = clock.schedule();
    if (!schedule || schedule->periods.empty())
        return std::nullopt;
    using Due = std::pair<QDateTime, QString>;
    if (at == At::Summing) {
        if (schedule->summingSeconds <= 0)
            return std::nullopt;
        // The summing notice falls at the last period's end, where the summing stage begins.
        const auto end = clock.periodEnd(schedule->periods.size() - 1);
        return end ? std::optional(Due{*end, text}) : std::nullopt;
    }
    const std::optional<std::size_t> index = periodOfType(*schedule, periodType);
    if (!index)
        return std::nullopt;
    const ScheduledPeriod &period = schedule->periods[*index];
    switch (at) {
    case At::PeriodBegin: {
        const auto begin = clock.periodBegin(*index);
        return begin ? std::optional(Due{*begin, text}) : std::nullopt;
    }
    case At::BeforePeriodEnd: {
        // The lead is clamped to 0..length. For example, length 180 and lead 60 give the moment
        // the period has traded 120 s, with %1 filled as "осталось 60 секунд". A lead of 300
        // becomes 180, which places the notice at the period's begin.
        const int lead = std::clamp(leadSeconds, 0, std::max(0, period.lengthSeconds));
        const auto moment = clock.periodTraded(*index, std::chrono::seconds(period.lengthSeconds - lead));
        return moment ? std::optional(Due{*moment, text.arg(timeLeftWords(lead))}) : std::nullopt;
    }
    case At::PlannedPause: {
        const auto begin = clock.plannedPauseBegin(*index);
        // The pause length is written in the accusative after "на": 30 gives "30 секунд", 1 gives
        // "1 секунду".
        return begin ? std::optional(Due{*begin, text.arg(secondsWords(period.pauseSeconds, true))}) : std::nullopt;
    }
    // Summing was answered above; it is listed so the switch names every enumerator.
    case At::Summing:
        break;
    }
    return std::nullopt;
}

bool isBrokerRole(int role)
{
    // Roles 3 and 4 see every message and post under the Broker id.
    return role == 3 || role == 4;
}

QString TraderRow::toRow() const
{
    return QStringList{QString::number(id), name, firm}.join(kTab);
}

QString MessageRow::toRow() const
{
    return QStringList{QString::number(id), QString::number(from), QString::number(to),
                       exchangeDateTime(at).toString(QStringLiteral("hh:mm")), text}
        .join(kTab);
}

int MessageLog::post(int from, int to, const QString &text, const QDateTime &at)
{
    // Delivering first gives messages due at or before `at` lower ids than the new one, so ids
    // keep time order.
    deliverDue(at);
    // Ids rise by one from the last message, which lets messagesAfter page by id.
    const int id = messages.empty() ? 1 : messages.back().id + 1;
    messages.push_back({id, from, to, at, text});
    return id;
}

void MessageLog::plan(int from, int to, const QString &text, const QDateTime &at)
{
    // Id 0 is only a placeholder; the real id is given on delivery.
    planned.push_back({0, from, to, at, text});
}

void MessageLog::deliverDue(const QDateTime &now)
{
    // The stable sort keeps messages planned for the same moment in the order they were added, and
    // leaves the due ones as a prefix.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const MessageRow &a, const MessageRow &b) { return a.at < b.at; });
    // The first message strictly later than now; one planned exactly at now is due.
    const auto due = std::find_if(planned.begin(), planned.end(), [&](const MessageRow &m) { return m.at > now; });
    for (auto it = planned.begin(); it != due; ++it) {
        MessageRow m = *it;
        m.id = messages.empty() ? 1 : messages.back().id + 1;
        messages.push_back(m);
    }
    planned.erase(planned.begin(), due);
}

void MessageLog::deliverDue(const MarketClock &clock)
{
    const QDateTime now = clock.now();
    // A notice whose moment has passed becomes a planned message stamped with its own moment, not
    // with now, and is erased so it fires once. Notices that cannot be placed yet stay for later
    // calls.
    for (auto it = notices.begin(); it != notices.end();) {
        const auto due = it->due(clock);
        if (due && due->first <= now) {
            plan(it->from, it->to, due->second, due->first);
            it = notices.erase(it);
        } else {
            ++it;
        }
    }
    deliverDue(now);
}

bool MessageLog::visibleTo(const MessageRow &message, int traderId, int role)
{
    // Other roles see what they sent, what was sent to them, and what went to All.
    if (isBrokerRole(role))
        return true;
    return message.from == traderId || message.to == traderId || message.to == participant::All;
}

QString MessageLog::tradersList(const QDateTime &now) const
{
    QStringList rows;
    // An invalid joinsAt means always listed. Otherwise the trader appears from that moment on; in
    // the demo log, trader 1041 appears 150 s after begin.
    for (const TraderRow &t : traders)
        if (!t.joinsAt.isValid() || t.joinsAt <= now)
            rows << t.toRow();
    return joinRows(rows);
}

QString MessageLog::messagesAfter(int afterId, int traderId, int role) const
{
    QStringList rows;
    // An afterId of 0 lists every visible message.
    for (const MessageRow &m : messages)
        if (m.id > afterId && visibleTo(m, traderId, role))
            rows << m.toRow();
    return joinRows(rows);
}

const TraderRow *MessageLog::trader(int id) const
{
    const auto it = std::find_if(traders.begin(), traders.end(), [id](const TraderRow &t) { return t.id == id; });
    // The pointer points into the traders vector and is valid only until that vector changes.
    return it == traders.end() ? nullptr : &*it;
}

MessageLog MessageLog::standard(const QDateTime &begin)
{
    MessageLog log;
    const QString borisov = QStringLiteral("ОАО «Борисовский комбинат хлебопродуктов»");
    const QString agro = QStringLiteral("ООО «АгроЗерноТрейд»");
    const QString neman = QStringLiteral("ЗАО «Неманский маслоэкстракционный завод»");
    const QString polesie = QStringLiteral("КСУП «Полесская нива»");
    const QString elevator = QStringLiteral("ОАО «Слуцкий элеватор»");
    const QString exchange = QStringLiteral("Биржа");
    log.traders = {
        {1001, QStringLiteral("Демонстрационный трейдер"), agro, {}},
        {1002, QStringLiteral("Ковалёв Андрей Петрович"), agro, {}},
        {1011, QStringLiteral("Жукова Ирина Владимировна"), borisov, {}},
        {1012, QStringLiteral("Лисовский Олег Николаевич"), borisov, {}},
        {1021, QStringLiteral("Мельников Сергей Иванович"), neman, {}},
        {1031, QStringLiteral("Гуринович Татьяна Михайловна"), polesie, {}},
        {1032, QStringLiteral("Савчук Виктор Степанович"), polesie, {}},
        {1041, QStringLiteral("Климович Дмитрий Александрович"), elevator, begin.addSecs(150)},
        {1900, QStringLiteral("Маклер торговой секции"), exchange, {}},
    };
    log.templates = {
        QStringLiteral("Торговый период продлён на 10 минут."),
        QStringLiteral("Просьба проверить размер задатка до начала следующего периода."),
        QStringLiteral("Заявки с ошибками в условиях поставки будут отклонены."),
        QStringLiteral("Объявляется перерыв в торгах. Ожидайте сообщения маклера."),
    };

    using namespace participant;
    // Already in the log when the client starts.
    log.plan(System, All, QStringLiteral("Торговая сессия открыта. Желаем успешных торгов!"), begin.addSecs(-120));
    log.plan(Broker, All, QStringLiteral("Уважаемые участники! Проверьте остатки задатка перед подачей заявок."),
             begin.addSecs(-60));
    log.plan(1011, 1001, QStringLiteral("Добрый день. Готовы ли вы отгрузить партию пшеницы 3 класса со станции Жодино?"),
             begin.addSecs(-30));
    // Then one every half minute or so while the session runs.
    const struct
    {
        // The number of seconds after the session begin.
        int after;
        int from;
        int to;
        const char *text;
    } later[] = {
        {20, 1021, All, "Ищем партию пшеницы с клейковиной не ниже 23 %, самовывоз."},
        {45, Broker, 1001, "Ваша заявка на лот 12 принята к торгам."},
        {75, 1031, 1001, "Можем предложить 300 т ячменя урожая этого года, влажность 13 %."},
        {170, 1041, All, "Слуцкий элеватор подключился к торгам. Принимаем зерно на хранение."},
        {210, 1012, 1001, "Подтверждаем цену по лоту 7, ждём встречную заявку."},
        {320, 1002, 1001, "Коллега, лот 15 остаётся за нами, я проверил задаток."},
        {480, 1032, All, "Продаём рапс 200 т, франко-вагон ст. Лунинец."},
        {560, Broker, 1001, "Напоминаем: сделки фиксируются после окончания периода."},
        {660, 1021, 1001, "Какие у вас условия оплаты по лоту 21? Готовы к предоплате 30 %."},
    };
    for (const auto &m : later)
        log.plan(m.from, m.to, QString::fromUtf8(m.text), begin.addSecs(m.after));
    // The notices fire once each as the schedule reaches them, and the %1 in their texts is filled
    // by due().
    log.notices = sessionNotices();
    return log;
}

std::vector<SessionNotice> MessageLog::sessionNotices()
{
    using namespace participant;
    using At = SessionNotice::At;
    return {
        {At::BeforePeriodEnd, 1, 60, System, All, QStringLiteral("До окончания первого периода торгов %1.")},
        {At::PeriodBegin, 2, 0, Broker, All,
         QStringLiteral("Начинается второй период торгов. Особый порядок: первые заявки без снижения цены.")},
        {At::PlannedPause, 2, 0, System, All, QStringLiteral("Торги по второму периоду приостановлены на %1 по решению маклера.")},
        {At::Summing, 0, 0, System, All, QStringLiteral("Начинается подведение итогов торгов.")},
    };
}

void addMessageHandlers(std::map<QString, MessageHandler> &h)
{
    // Both values are read from each request's header, not kept between calls.
    const auto traderId = [](const SoapRequest &rq) { return rq.headerInt(QStringLiteral("ID_Trader")); };
    const auto role = [](const SoapRequest &rq) { return rq.headerInt(QStringLiteral("Role")); };

    h[QStringLiteral("GetAllTraders")] = [](const SoapRequest &, Market &m) {
        return SoapReply::ok().set(kResponse, m.messages.tradersList(m.now()));
    };
    // GetActiveTraders shares the handler, so both return the same list of joined traders.
    h[QStringLiteral("GetActiveTraders")] = h[QStringLiteral("GetAllTraders")];

    h[QStringLiteral("ReceiveMessage")] = [=](const SoapRequest &rq, Market &m) {
        // Due notices and planned messages are delivered first, so the reader gets everything up
        // to now.
        m.messages.deliverDue(m.clock);
        return SoapReply::ok().set(kResponse, m.messages.messagesAfter(rq.intParam(QStringLiteral("MsgID")),
                                                                       traderId(rq), role(rq)));
    };

    h[QStringLiteral("GetCountNewMsg")] = [=](const SoapRequest &rq, Market &m) {
        m.messages.deliverDue(m.clock);
        const int after = rq.intParam(QStringLiteral("MsgID"));
        int count = 0;
        for (const MessageRow &msg : m.messages.messages)
            count += msg.id > after && MessageLog::visibleTo(msg, traderId(rq), role(rq)) ? 1 : 0;
        return SoapReply::ok().set(QStringLiteral("CoutNewMsg"), count);
    };

    h[QStringLiteral("SendMessage")] = [=](const SoapRequest &rq, Market &m) {
        const QString text = rq.text(QStringLiteral("MsgText"));
        const int to = rq.intParam(QStringLiteral("IDTo"));
        const int r = role(rq);
        // The checks run in this order, and the first that fails answers with its code without
        // posting. A text of only whitespace counts as empty.
        if (text.trimmed().isEmpty())
            return SoapReply::error(kEmptyText, QStringLiteral("Текст сообщения пуст"));
        if (text.size() > kMessageLimit)
            return SoapReply::error(kTooLong, QStringLiteral("Сообщение длиннее 400 знаков"));
        // The recipient must be All, Broker or a listed trader. trader() ignores joinsAt, so a
        // trader who has not joined yet can still be addressed.
        if (to != participant::All && to != participant::Broker && !m.messages.trader(to))
            return SoapReply::error(kUnknownRecipient, QStringLiteral("Получатель сообщения не найден"));
        // Only broker roles and role 10 may write to All.
        if (to == participant::All && !isBrokerRole(r) && r != 10)
            return SoapReply::error(kNotAllowed, QStringLiteral("Нет прав на отправку сообщения всем участникам"));
        // The broker writes as "Маклер"; the notices due come before his message.
        m.messages.deliverDue(m.clock);
        // A broker's message carries the Broker id, whatever the header's trader id is.
        const int from = isBrokerRole(r) ? participant::Broker : traderId(rq);
        return SoapReply::ok().set(QStringLiteral("IDMsg"), m.messages.post(from, to, text, m.now()));
    };

    h[QStringLiteral("GetMessageTempl")] = [](const SoapRequest &, Market &m) {
        return SoapReply::ok().set(kResponse, joinRows(m.messages.templates));
    };
}

} // namespace testexchange
