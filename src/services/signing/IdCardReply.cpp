// The identity-card service's reply: its error codes and the signature it carries.

#include "services/signing/IdCardOperation.h"

#include "Exception.h"
#include "ui/ClientFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <iterator>

namespace {

struct IdCardError {
    int first, last; // a range of codes with one text
    const char *text;
};

// Sorted by code. The blanks before "структурой" and "CMS" (217) and before the last "с" (903)
// are no-break spaces, as the service's documentation writes them.
constexpr IdCardError kIdCardErrors[] = {
    {-1, -1, "Неверный PIN 2"},
    {1, 1, "Нет карты"},
    {100, 100, "Не удалось инициализировать TLS-соединение"},
    {201, 201, "Ошибка получения структуры EVP_MD"},
    {202, 202, "Ошибка инициализации ctx контекста дайджеста"},
    {203, 203, "Ошибка хеширования cnt байтов данных в d в контекст дайджеста ctx"},
    {204, 204, "Ошибка получения значения дайджеста из ctx и помещения его в md"},
    {205, 205, "Ошибка установки ctx контекста проверки для использования дайджеста с именем «mdname» и открытым ключом «pkey»"},
    {206, 206, "Ошибка хеширования cnt байт данных в d в контекст проверки ctx"},
    {207, 207, "Не удалось собрать сведения о СОК"},
    {208, 208, "Не удалось собрать сведения о cms-структуре"},
    {209, 209, "Не удалось создать структуру X509_STORE"},
    {210, 210, "Не удалось добавить СОК в структуру X509_STORE"},
    {211, 211, "Не удалось добавить CRL в структуру X509_STORE"},
    {212, 213, "Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
    {214, 214, "Не удалось вернуть указатель на указатель ASN1_OCTET_STRING, содержащий встроенный контент"},
    {215, 215, "Не удалось проверить cms-структуру"},
    {216, 216, "Не удалось проверить СОК"},
    {217, 217, "Не удалось вернуть все структуры CMS_SignerInfo, связанные со структурой signedData CMS"},
    {218, 218, "Не удалось получить структуру CMS_SignerInfo"},
    {219, 219, "Не удалось извлечь ЭЦП, связанную с si, в указателе на структуру ASN1_OCTET_STRING"},
    {801, 801, "Не получена команда на инициализацию"},
    {802, 802, "Пароль заблокирован навсегда"},
    {803, 803, "Не удалось отправить защищенную команду на терминал"},
    {804, 804, "Отменен ввод пароля"},
    {805, 805, "Пароль заблокирован"},
    {806, 806, "Отменен выбор СОК"},
    {807, 807, "Ошибка получения длины закодированной структуры szOID_RSA_signingTime"},
    {808, 808, "Ошибка получения закодированной структуры szOID_RSA_signingTime"},
    {809, 809, "Ошибка получения OID алгоритма хэширования"},
    {900, 900, "Не совпали данные ЭЦП и Scope_ПС"},
    {901, 901, "Нет базовой ЭЦП в cms-структуре"},
    {902, 902, "Не удалось проверить ЭЦП"},
    {903, 903, "ЭЦП вычислена позже, чем 300 с"},
    {904, 904, "Нет подписанных данных"},
    {905, 905, "Формат ЭЦП некорректен"},
    {906, 906, "Не удалось проверить ЭЦП"},
    {907, 907, "Не удалось проверить базовую ЭЦП"},
    {908, 909, "Не удалось прочитать данные с идентификационной карты (КТА)"},
    {910, 910, "Не удалось инициализировать протокол Bauth"},
    {911, 911, "Не удалось проверить СОК терминала"},
    {912, 912, "Не удалось отправить первое сообщение протокола Bauth"},
    {913, 913, "Не удалось отправить третье сообщение протокола Bauth"},
    {914, 914, "Ошибка одного из шагов терминала"},
    {915, 915, "Не удалось отправить защищенную команду на идентификационную карту (КТА)"},
    {916, 916, "Не удалось инициализировать engine"},
    {917, 917, "Не удалось прочитать данные с идентификационной карты (КТА)"},
    {918, 918, "Отменено подтверждение списка запрашиваемых разрешений"},
    {919, 926, "Не удалось загрузить CRL"},
    {927, 927, "Отменено подтверждение отсутствия роли в СОК"},
    {928, 929, "Не удалось загрузить открытый ключ"},
    {930, 930, "Не удалось создать"},
    {931, 931, "Некорректный пароль"},
    {932, 932, "Не удалось загрузить ключи с usb-токена"},
    {933, 933, "Не удалось получить сертификат из cms-структуры"},
    {934, 934, "Не удалось выработать ЭЦП"},
    {935, 935, "Не удалось загрузить СОК"},
    {936, 936, "Не удалось подписать хэш-значение"},
    {937, 937, "Не удалось инициализировать engine"},
    {938, 938, "Не удалось прочитать СОК терминала eSign с идентификационной карты (КТА)"},
    {939, 939, "Не удалось собрать сведения о cms-структуре"},
    {940, 943, "Не удалось найти роль в СОК"},
    {944, 944, "Не удалось получить СОК при шифровании"},
    {945, 945, "Не удалось расшифровать данные"},
    {946, 947, "Не удалось расшифровать данные через криптопровайдер"},
    {948, 948, "Не удалось расшифровать данные через КТА"},
    {949, 949, "Не удалось получить СОК с идентификационной карты (КТА)"},
    {950, 950, "Не удалось законвертировать данные"},
    {951, 951, "Не удалось получить список подключенных универсальных считывателей КТА СУ-1"},
    {952, 952, "Не удалось найти подключенный универсальный считыватель КТА СУ-1"},
    {953, 953, "Идентификационная карта (КТА) не подключена"},
    {954, 954, "Универсальный считыватель КТА СУ-1"},
    {955, 955, "Ошибка проверки открытого ключа"},
    {956, 956, "Не удалось установить тип профиля сообщения, используемый в ЭЦП"},
    {957, 957, "Не удалось подписать открытый ключ"},
    {958, 958, "Не удалось получить CTX"},
    {959, 959, "Не удалось инициализировать CTX контекста алгоритма открытого ключа для ЭЦП"},
    {960, 960, "Не удалось получить MD"},
    {961, 961, "Не удалось установить контекст"},
    {962, 962, "Не удалось подписать данные CTX и поместить ЭЦП в sig"},
    {963, 963, "Не удалось хэшировать байт данных в контекст ЭЦП"},
    {25538, 25538, "Неверный PIN 1"},
};

} // namespace

// Looks up a code by a linear search for the first entry whose inclusive range holds it. The
// table's sort order is not used by the lookup. For example, 920 falls in {919, 926} and gets the
// CRL text. A code no range covers gets the unknown-error text followed by its decimal value, so
// 500 ends with "код 500".
QString IdCardErrorText(int code)
{
    const auto it = std::find_if(std::begin(kIdCardErrors), std::end(kIdCardErrors),
                                 [code](const IdCardError &e) { return code >= e.first && code <= e.last; });
    if (it != std::end(kIdCardErrors))
        return QString::fromUtf8(it->text);
    // Any unlisted code ends up here, zero included, and so do negative codes other than -1.
    return QStringLiteral("Неизвестная ошибка, код ") + QString::number(code);
}

// One shared text. It is used when the reply is not a JSON object and also when a success reply
// has no "sig" member.
QString IdCardNoSignatureText()
{
    return QStringLiteral("Не удалось получить выработанную подпись");
}

// Parses the reply as a JSON object and reads "error" as an integer code. On the success code it
// returns "sig" as text. Every other outcome throws: an Exception with the table text for a known
// or unknown code, or an EConvertError when "error" is not an integer.
QString IdCardSignatureFromReply(const QString &reply)
{
    const QString noSignature = IdCardNoSignatureText();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &parseError);
    // A parse error and a valid document whose top level is an array or a scalar are treated
    // alike: both report a missing signature, not a conversion error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw Exception(noSignature);
    const QJsonObject object = document.object();

    // Renders any JSON value as text, so "error" and "sig" may arrive as strings, numbers or
    // booleans. Doubles use 'g' with 17 digits, so 900.0 becomes "900" and passes TryStrToInt,
    // while 1.5 becomes "1.5" and fails it.
    auto asText = [](const QJsonValue &v) {
        switch (v.type()) {
        case QJsonValue::String: return v.toString();
        case QJsonValue::Double: return QString::number(v.toDouble(), 'g', 17);
        case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        // Reached for arrays and objects, because both callers handle null and undefined first.
        // They come out as compact JSON, e.g. [1] becomes "[1]", which is not an integer.
        default: return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
        }
    };

    // Kept when "error" is absent or null. It is then compared with IdCardSuccessCode. If it
    // differs, IdCardErrorText(-99) finds no range, and the reply is reported as an unknown error
    // with code -99.
    int code = -99;
    const QJsonValue error = object.value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull()) {
        const QString text = asText(error);
        // The thrown text quotes the offending value, e.g. "abc" or "true".
        if (!TryStrToInt(text, code))
            throw EConvertError(QStringLiteral("\"%1\" не является целым числом").arg(text));
    }
    // Success needs the "sig" key to be present. An explicit null yields an empty string instead
    // of an exception, and a numeric sig is returned as its text.
    if (code == IdCardSuccessCode) {
        const QJsonValue sig = object.value(QLatin1String("sig"));
        if (sig.isUndefined())
            throw Exception(noSignature);
        return sig.isNull() ? QString() : asText(sig);
    }
    // Every non-success code goes through the table, including -1 and 25538, which are the two PIN
    // texts.
    throw Exception(IdCardErrorText(code));
}
