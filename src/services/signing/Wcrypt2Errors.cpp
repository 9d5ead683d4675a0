/*
 * Turns Windows cryptography and smart-card error codes, certificate-chain trust flags and CRL
 * reasons into Russian texts. An error code is found by binary search in a table sorted by code,
 * and a static_assert keeps that order. A code missing from the table falls back to a "System
 * Error" text built from SysErrorMessage. Trust flags are expanded bit by bit through two bit
 * tables into line-broken text. CheckCryptoResult ties the lookups together: after a failed call
 * it reads the thread's last error and throws ECryptoError carrying the raw code, its name and its
 * message.
 */
#include "services/signing/Wcrypt2Errors.h"

#include "LastError.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// One row of the error table, pairing a code with its symbolic name and Russian description. The
// rows must stay sorted by code, or the build fails at the static_assert below.
struct CryptoErrorRow {
    // Kept unsigned so the table can spell codes with the top bit set, such as 0x80090001U,
    // without casts. Lookups convert the caller's signed code back to this type.
    std::uint32_t code;
    // ASCII symbolic name, turned into a QString with fromLatin1 by GetCryptoErrorName.
    const char *name;
    // Russian description in UTF-8, read with fromUtf8 by GetCryptoErrorMessage. Non-ASCII text
    // here would be garbled if it were read as Latin-1.
    const char *text;
};

// Sorted by code.
constexpr CryptoErrorRow kCryptoErrors[] = {
    {0x80090001U, "NTE_BAD_UID", "Неверный UID."},
    {0x80090002U, "NTE_BAD_HASH", "Неверный хэш."},
    {0x80090003U, "NTE_BAD_KEY", "Неверный ключ."},
    {0x80090004U, "NTE_BAD_LEN", "Неверная длинна."},
    {0x80090005U, "NTE_BAD_DATA", "Неверные данные."},
    {0x80090006U, "NTE_BAD_SIGNATURE", "Подпись не верна."},
    {0x80090007U, "NTE_BAD_VER", "Неправильная версия провайдера."},
    {0x80090008U, "NTE_BAD_ALGID", "Задан неизвестный алгоритм."},
    {0x80090009U, "NTE_BAD_FLAGS", "Задан неизвестный параметр."},
    {0x8009000AU, "NTE_BAD_TYPE", "Задан неверный тип."},
    {0x8009000BU, "NTE_BAD_KEY_STATE", "Недопустимый ключ для использования в указанном состоянии."},
    {0x8009000CU, "NTE_BAD_HASH_STATE", "Хэш не может быть использован в указанном состоянии."},
    {0x8009000DU, "NTE_NO_KEY", "Ключ не существует."},
    {0x8009000EU, "NTE_NO_MEMORY", "Недостаточно памяти для операции."},
    {0x8009000FU, "NTE_EXISTS", "Объект уже существует."},
    {0x80090010U, "NTE_PERM", "Доступ запрещен."},
    {0x80090011U, "NTE_NOT_FOUND", "Объект не найден."},
    {0x80090012U, "NTE_DOUBLE_ENCRYPT", "Данные уже зашифрованы."},
    {0x80090013U, "NTE_BAD_PROVIDER", "Указан неверный провайдер."},
    {0x80090014U, "NTE_BAD_PROV_TYPE", "Указан неверный тип провайдера."},
    {0x80090015U, "NTE_BAD_PUBLIC_KEY", "Указан неверный публичный ключ для данного провайдера."},
    {0x80090016U, "NTE_BAD_KEYSET", "Ключевой набор не существует"},
    {0x80090017U, "NTE_PROV_TYPE_NOT_DEF", "Тип провайдера не существует."},
    {0x80090018U, "NTE_PROV_TYPE_ENTRY_BAD", "Неверная регистрация типа провайдера."},
    {0x80090019U, "NTE_KEYSET_NOT_DEF", "ключевой набор не определен."},
    {0x8009001AU, "NTE_KEYSET_ENTRY_BAD", "Ошибка регистрации ключевого набора."},
    {0x8009001BU, "NTE_PROV_TYPE_NO_MATCH", "Тип провайдера не соответствует зарегистрированному значению."},
    {0x8009001CU, "NTE_SIGNATURE_FILE_BAD", "Файл цифровой подписи поврежден."},
    {0x8009001DU, "NTE_PROVIDER_DLL_FAIL", "Ошибка загрузки библиотеки (DLL) провайдера."},
    {0x8009001EU, "NTE_PROV_DLL_NOT_FOUND", "Библиотека (DLL) провайдера не найдена."},
    {0x8009001FU, "NTE_BAD_KEYSET_PARAM", "Неверный параметр ключевой пары."},
    {0x80090020U, "NTE_FAIL", "Возникла внутренняя ошибка."},
    {0x80090021U, "NTE_SYS_ERR", "Возникла системная ошибка."},
    {0x80091001U, "CRYPT_E_MSG_ERROR", "В процессе выполнения криптографической операции возникла ошибка."},
    {0x80091002U, "CRYPT_E_UNKNOWN_ALGO", "Неизвестный криптоалгоритм."},
    {0x80091003U, "CRYPT_E_OID_FORMAT", "Неверный формат идентификатора объекта."},
    {0x80091004U, "CRYPT_E_INVALID_MSG_TYPE", "Неверный тип сообщения."},
    {0x80091005U, "CRYPT_E_UNEXPECTED_ENCODING", "Неожиданная кодировка сообщения."},
    {0x80091006U, "CRYPT_E_AUTH_ATTR_MISSING", "Отсутствует ожидаемый атрибут."},
    {0x80091007U, "CRYPT_E_HASH_VALUE", "Некоректное значение хэша."},
    {0x80091008U, "CRYPT_E_INVALID_INDEX", "Некоректное значение индекса."},
    {0x80091009U, "CRYPT_E_ALREADY_DECRYPTED", "Содержимое сообщения уже расшифровано."},
    {0x8009100AU, "CRYPT_E_NOT_DECRYPTED", "Содержимое сообщения еще не расшифровано."},
    {0x8009100BU, "CRYPT_E_RECIPIENT_NOT_FOUND", "Указанный адресат не найден в списке адресатов сообщения."},
    {0x8009100CU, "CRYPT_E_CONTROL_TYPE", "Неверный управляющий тип."},
    {0x8009100DU, "CRYPT_E_ISSUER_SERIALNUMBER", "Неверный издатель или серийный номер."},
    {0x8009100EU, "CRYPT_E_SIGNER_NOT_FOUND", "Подписчик не найден."},
    {0x8009100FU, "CRYPT_E_ATTRIBUTES_MISSING", "Отсутствуют обязательные атрибуты сообщения."},
    {0x80091010U, "CRYPT_E_STREAM_MSG_NOT_READY", "Потоковое сообщение еще не может вернуть запрашиваемые данные."},
    {0x80091011U, "CRYPT_E_STREAM_INSUFFICIENT_DATA", "Для потокового сообщения недостаточно указанных данных."},
    {0x80092001U, "CRYPT_E_BAD_LEN", "Неверное значение длинны выходных данных."},
    {0x80092002U, "CRYPT_E_BAD_ENCODE", "Ошибка при кодировании или декодировании."},
    {0x80092003U, "CRYPT_E_FILE_ERROR", "Ошибка во время чтения или записи в файл"},
    {0x80092004U, "CRYPT_E_NOT_FOUND", "Объект или свойство не найдено."},
    {0x80092005U, "CRYPT_E_EXISTS", "Объект или свойство уже существует."},
    {0x80092006U, "CRYPT_E_NO_PROVIDER", "Для хранилища или объекта не установлен провайдер."},
    {0x80092007U, "CRYPT_E_SELF_SIGNED", "Выбранный сертификат является самоподписанным."},
    {0x80092008U, "CRYPT_E_DELETED_PREV", "Контекст предыдущего сертификата или СОС удален."},
    {0x80092009U, "CRYPT_E_NO_MATCH", "Нет совпадений при поиске обьекта."},
    {0x8009200AU, "CRYPT_E_UNEXPECTED_MSG_TYPE", "Способ которым криптографическое сообщение было декодировано отличается от ожидаемого."},
    {0x8009200BU, "CRYPT_E_NO_KEY_PROPERTY", "Сертификат не имеет свойства содержащего приватный ключ"},
    {0x8009200CU, "CRYPT_E_NO_DECRYPT_CERT", "Не найден сертификат, имеющий соответствующий приватный ключ для расшифровки."},
    {0x8009200DU, "CRYPT_E_BAD_MSG", "Не криптографическое сообщение, или неверный формат сообщения."},
    {0x8009200EU, "CRYPT_E_NO_SIGNER", "Подпись не имеет подписчика с указанным индексом"},
    {0x8009200FU, "CRYPT_E_PENDING_CLOSE", "Окончательное закрытие ресурса будет произведено после дополнительного освобождения или закрытия ресурса."},
    {0x80092010U, "CRYPT_E_REVOKED", "Сертификат или подпись была отозвана"},
    {0x80092011U, "CRYPT_E_NO_REVOCATION_DLL", "Нет Dll или экспортируемой функции для проверки отзыва."},
    {0x80092012U, "CRYPT_E_NO_REVOCATION_CHECK", "Вызываемая функция не может выполнить проверку отзыва."},
    {0x80092013U, "CRYPT_E_REVOCATION_OFFLINE", "По причине недоступности сервера отзыва вызываемая функция не может завершить проверку отзыва."},
    {0x80092014U, "CRYPT_E_NOT_IN_REVOCATION_DATABASE", "Сертификат или подпись не найдена в базе данных сервера отзыва."},
    {0x80092020U, "CRYPT_E_INVALID_NUMERIC_STRING", "Строка содержит нецифровые символы."},
    {0x80092021U, "CRYPT_E_INVALID_PRINTABLE_STRING", "Строка содержит непечатные символы."},
    {0x80092022U, "CRYPT_E_INVALID_IA5_STRING", "Строка содержит не 7-ми битные ASCII символы."},
    {0x80092023U, "CRYPT_E_INVALID_X500_STRING", "Строка содержит неверный ключ атрибута имени X500 , OID, значение или разделитель."},
    {0x80092024U, "CRYPT_E_NOT_CHAR_STRING", "Параметр dwvaluetype структуры CERT_NAME_VALUE не является одной из символьных строк."},
    {0x80092025U, "CRYPT_E_FILERESIZED", "Операция выгрузки не может продолжаться. Размер файла должен быть изменен."},
    {0x80092026U, "CRYPT_E_SECURITY_SETTINGS", "Криптографическая операция не завершена из-за локальных настроек безопасности."},
    {0x80092027U, "CRYPT_E_NO_VERIFY_USAGE_DLL", "Нет Dll или экспортируемой функции для проверки допустимого использования субъектом."},
    {0x80092028U, "CRYPT_E_NO_VERIFY_USAGE_CHECK", "Вызываемая функция не может выполнить проверку допустимого использования субъектом."},
    {0x80092029U, "CRYPT_E_VERIFY_USAGE_OFFLINE", "По причине недоступности сервера вызываемая функция не может завершить проверку правильного использования субьектом."},
    {0x8009202AU, "CRYPT_E_NOT_IN_CTL", "Субъект не найден в списке доверия сертификатов."},
    {0x8009202BU, "CRYPT_E_NO_TRUSTED_SIGNER", "Найден подписчик к которому нет доверия."},
    {0x80093000U, "CRYPT_E_OSS_ERROR", "OSS Certificate encode/decode error code base. See asn1code.h."},
    {0x80100001U, "SCARD_F_INTERNAL_ERROR", "Внутренняя проверка целостности не пройдена."},
    {0x80100002U, "SCARD_E_CANCELLED", "Действие было отменено требование SCardCancel."},
    {0x80100003U, "SCARD_E_INVALID_HANDLE", "Указанный хэндл недействителен"},
    {0x80100004U, "SCARD_E_INVALID_PARAMETER", "Один или несколько заданных параметров не могут быть правильно интерпретированы."},
    {0x80100005U, "SCARD_E_INVALID_TARGET", "Информация о запуске отсутствует в реестре или недействительна."},
    {0x80100006U, "SCARD_E_NO_MEMORY", "Недостаточно памяти для завершения указанной команда"},
    {0x80100007U, "SCARD_F_WAITED_TOO_LONG", "Таймер внутренней целостности просрочен."},
    {0x80100008U, "SCARD_E_INSUFFICIENT_BUFFER", "Буфер указанный как приемник слишком мал для возвращаемых данных."},
    {0x80100009U, "SCARD_E_UNKNOWN_READER", "Указанное имя считывателя не распознано."},
    {0x8010000AU, "SCARD_E_TIMEOUT", "Истекло время заданного пользователем тайм-аута."},
    {0x8010000BU, "SCARD_E_SHARING_VIOLATION", "Смарт-карта недоступна из-за уже существующего соединения."},
    {0x8010000CU, "SCARD_E_NO_SMARTCARD", "Для выполнения операции требуется наличие в считывателе смарт-карты"},
    {0x8010000DU, "SCARD_E_UNKNOWN_CARD", "Указанное имя смарт-карты не распознано."},
    {0x8010000EU, "SCARD_E_CANT_DISPOSE", "Система не может распределить средства указанным образом."},
    {0x8010000FU, "SCARD_E_PROTO_MISMATCH", "Указанный протокол не совместим с протоколом используемым для смарт-карты."},
    {0x80100010U, "SCARD_E_NOT_READY", "Считыватель не готов для принятия команд."},
    {0x80100011U, "SCARD_E_INVALID_VALUE", "Один или несколько значений заданных параметров не могут быть правильно интерпретированы."},
    {0x80100012U, "SCARD_E_SYSTEM_CANCELLED", "Операция отменена системой, возможно из-за выхода пользователя из сеанса или завершения сеанса."},
    {0x80100013U, "SCARD_F_COMM_ERROR", "Возникла внутренняя ошибка обмена."},
    {0x80100014U, "SCARD_F_UNKNOWN_ERROR", "Возникла неустановленная внутренняя ошибка."},
    {0x80100015U, "SCARD_E_INVALID_ATR", "ATR строка полученная из реестра не является правильной ATR строкой."},
    {0x80100016U, "SCARD_E_NOT_TRANSACTED", "Попытка завершить не существующую транзакцию."},
    {0x80100017U, "SCARD_E_READER_UNAVAILABLE", "Указанный считыватель в текущий момент времени не доступен."},
    {0x80100018U, "SCARD_P_SHUTDOWN", "Операция была прервана для завершения служебной программы."},
    {0x80100019U, "SCARD_E_PCI_TOO_SMALL", "Буфер-приемник PCI слишком мал."},
    {0x8010001AU, "SCARD_E_READER_UNSUPPORTED", "Драйвер считывателя не отвечает минимальным требованиям поддержки."},
    {0x8010001BU, "SCARD_E_DUPLICATE_READER", "Драйвер считывателя не вырабатывает уникальное имя."},
    {0x8010001CU, "SCARD_E_CARD_UNSUPPORTED", "Смарт-карта не отвечает минимальным требованиям поддержки."},
    {0x8010001DU, "SCARD_E_NO_SERVICE", "Менеджер ресурсов смарт-карты не запущен."},
    {0x8010001EU, "SCARD_E_SERVICE_STOPPED", "Менеджер ресурсов смарт-карты завершил работу."},
    {0x8010001FU, "SCARD_E_UNEXPECTED", "Возникла непредвиденная ошибка смарт-карты"},
    {0x80100020U, "SCARD_E_ICC_INSTALLATION", "Не найдено предпочитаемого поставщика услуг для смарт-карты."},
    {0x80100021U, "SCARD_E_ICC_CREATEORDER", "Запрашиваемый порядок создания объектов не поддерживается."},
    {0x80100022U, "SCARD_E_UNSUPPORTED_FEATURE", "Смарт-карта не обеспечивает поддержки запрашиваемой функции."},
    {0x80100023U, "SCARD_E_DIR_NOT_FOUND", "Указанная директория отсутствует на смарт-карте."},
    {0x80100024U, "SCARD_E_FILE_NOT_FOUND", "Указанный файл отсутствует на смарт-карте."},
    {0x80100025U, "SCARD_E_NO_DIR", "Указанный адрес директории не является адресом директории на смарт-карте."},
    {0x80100026U, "SCARD_E_NO_FILE", "Указанный адрес файла не является адресом файла на смарт-карте."},
    {0x80100027U, "SCARD_E_NO_ACCESS", "Доступ к файлу запрещен."},
    {0x80100028U, "SCARD_E_WRITE_TOO_MANY", "Недостаточно места на смарт-карте для хранения этой информации."},
    {0x80100029U, "SCARD_E_BAD_SEEK", "Возникла ошибка при попытке установки указателя файлового объекта на смарт-карте."},
    {0x8010002AU, "SCARD_E_INVALID_CHV", "Неверный PIN-код."},
    {0x8010002BU, "SCARD_E_UNKNOWN_RES_MNG", "Неизвестная ошибка промежуточного компонента."},
    {0x8010002CU, "SCARD_E_NO_SUCH_CERTIFICATE", "Указанный сертификат не существует."},
    {0x8010002DU, "SCARD_E_CERTIFICATE_UNAVAILABLE", "Указанный сертификат не может быть получен."},
    {0x8010002EU, "SCARD_E_NO_READERS_AVAILABLE", "Считыватель смарт-карт не найден."},
    {0x8010002FU, "SCARD_E_COMM_DATA_LOST", "Возникла ошибка связи со смарт-картой. Повторите операцию."},
    {0x80100030U, "SCARD_E_NO_KEY_CONTAINER", "Указанного ключевого контейнера не существует на смарт-карте."},
    {0x80100031U, "SCARD_E_SERVER_TOO_BUSY", "Менеджер ресурсов смарт-карты занят и не может завершить указанную операцию."},
    {0x80100065U, "SCARD_W_UNSUPPORTED_CARD", "Считыватель не может установить связь со смарт-картой из-за конфликтов конфигурации ATR строки."},
    {0x80100066U, "SCARD_W_UNRESPONSIVE_CARD", "Смарт-карта не отвечает на команду сброса."},
    {0x80100067U, "SCARD_W_UNPOWERED_CARD", "Питание смарт-карты отключено, дальнейшая работа с картой невозможна."},
    {0x80100068U, "SCARD_W_RESET_CARD", "Состояние смарт-карты сброшено, вся разделяемая информация недействительна."},
    {0x80100069U, "SCARD_W_REMOVED_CARD", "Смарт-карта извлечена, дальнейшая работа с картой невозможна."},
    {0x8010006AU, "SCARD_W_SECURITY_VIOLATION", "Доступ запрещен из-за нарушения безопасности."},
    {0x8010006BU, "SCARD_W_WRONG_CHV", "Смарт-карта недоступна - указан неверный PIN-код."},
    {0x8010006CU, "SCARD_W_CHV_BLOCKED", "Смарт-карта недоступна - использованы все попытки ввода PIN-кода."},
    {0x8010006DU, "SCARD_W_EOF", "Достигнут конец файла на смарт-карте."},
    {0x8010006EU, "SCARD_W_CANCELLED_BY_USER", "Операция отменена пользователем."},
    {0x8010006FU, "SCARD_W_CARD_NOT_AUTHENTICATED", "PIN-код для доступа к смарт-карте не установлен."},
};

// Checked at compile time because findCryptoError's lower_bound relies on ascending codes. A row
// inserted out of place would make lookups miss existing codes silently, so it stops the build
// instead.
static_assert(std::is_sorted(std::begin(kCryptoErrors), std::end(kCryptoErrors),
                             [](const CryptoErrorRow &a, const CryptoErrorRow &b) { return a.code < b.code; }));

// Takes the signed code the public functions use and returns a pointer into the static table, or
// nullptr when no row has exactly that code. The pointer refers to constant static storage, so
// callers never free it and may keep it.
const CryptoErrorRow *findCryptoError(std::int32_t code)
{
    // The signed-to-unsigned cast restores the original bit pattern. CheckCryptoResult turns
    // 0x80090006 into -2146893818, and this cast turns it back into 0x80090006, so it matches the
    // NTE_BAD_SIGNATURE row.
    const auto ucode = static_cast<std::uint32_t>(code);
    // The comparator takes a row and a bare code, so lower_bound can search by code without
    // building a row. It returns the first row whose code is not less than the one sought.
    const auto it = std::lower_bound(std::begin(kCryptoErrors), std::end(kCryptoErrors), ucode,
                                     [](const CryptoErrorRow &row, std::uint32_t c) { return row.code < c; });
    // The equality test is needed because lower_bound stops on the next larger code for a missing
    // one. For example, 0x80090022 lands on the 0x80091001 row, and a code past the last row gives
    // end.
    return it != std::end(kCryptoErrors) && it->code == ucode ? &*it : nullptr;
}

// Fallback for codes missing from the table, used for both the name and the message. The code
// prints as signed decimal, so an unlisted code with the top bit set shows a minus sign. When
// SysErrorMessage knows nothing of the code, the text ends with the line break and nothing after
// it.
QString systemErrorText(std::int32_t code)
{
    return QStringLiteral("System Error.  Code: %1.\r\n%2").arg(code).arg(SysErrorMessage(code));
}

// One bit of a trust-status mask with its Russian text. A mask may set several bits, so bitsText
// tests every row rather than stopping at the first match.
struct BitText {
    std::uint32_t bit;
    const char *text;
};

// In the order the texts are joined (not the order of the bits).
constexpr BitText kChainErrors[] = {
    {0x00000001, "Этот сертификат или один из сертификатов в цепочке сертификатов просрочен."},
    {0x00000002, "Сертификаты в цепочке сертификатов имеют неверную последовательность вложения по времени."},
    {0x00000004, "Этот сертификат или один из сертификатов в цепочке сертификатов отозван (не имеет доверия)."},
    {0x00000008, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет неверную цифровую подпись."},
    {0x00000010, "Этот сертификат или цепочка сертификатов не предназначены для указанного использования."},
    {0x00000020, "Этот сертификат или цепочка сертификатов основаны на недоверенном корневом сертификате."},
    {0x00000040, "Статус (состояние) отзыва этого сертификата или одного из сертификатов в цепочке сертификатов неопределен."},
    {0x00000080, "Один из сертификатов в цепочке сертификатов выпущен удостоверяющим центром, сертификат которого подписан проверяемым сертификатом."},
    {0x00000100, "Один из сертификатов имеет расширение, которое не действует."},
    {0x00000200, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет политику ограничения расширений, а другой из выпущенных сертификатов имеет запрет на политику отображения расширений, или не имеет расширений требуемых политикой издателя сертификата."},
    {0x00000400, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение основных расширений, и либо сертификат не может использоваться для издания сертификата, либо максимальная длина цепочки сертификатов превышена."},
    {0x00000800, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет неверное ограничение расширения имени."},
    {0x00001000, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени которое содержит неподдерживаемые поля.)"},
    {0x00002000, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени, и ограничение имени отсутствует для одного из имен выбранных в конечном сертификате."},
    {0x00004000, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени и в нем не разрешается ограничение имени выбранного в конце сертификата."},
    {0x00008000, "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени, и одно из имен в конечном сертификате исключено."},
    {0x01000000, "Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов недоступно или устарело."},
    {0x02000000, "Конечный сертификат не имеет никакой результирующей политики выдачи, и один из сертификатов центра сертификации имеет политику ограничения расширений требующую ее."},
    {0x04000000, "Сертификат является недоверенным в явной форме."},
    {0x08000000, "Сертификат не поддерживает критическое расширение."},
    {0x00010000, "Цепочка сертификатов не является законченной."},
    {0x00020000, "Список доверия сертификатов использованный для построения цепочки сертификатов является просроченным."},
    {0x00040000, "Список доверия сертификатов использованный для построения цепочки сертификатов не имеет верной цифровой подписи."},
    {0x00080000, "Список доверия сертификатов использованный для построения цепочки сертификатов не предназначен для данного использования."},
};

// Same layout as kChainErrors, also listed in joining order: 0x00010000 comes between 0x00000008
// and 0x00000100. With flags 0x00010008, the self-signed line therefore precedes the
// complete-chain line.
constexpr BitText kChainInfos[] = {
    {0x00000001, "Точное соответствие сертификата издателя было найдено для этого сертификата."},
    {0x00000002, "Совпадение по ключу сертификата издателя было найдено для этого сертификата."},
    {0x00000004, "Совпадение по имени сертификата издателя было найдено для этого сертификата."},
    {0x00000008, "Это самоподписанный сертификат."},
    {0x00010000, "Построенная цепочка сертификатов является полной."},
    {0x00000100, "Сертификат или цепочка сертификатов имеют предпочитаемого издателя."},
    {0x00000200, "Для цепочки существует политика выдачи."},
    {0x00000400, "Заданы действующие ограничения имен для всех пространств имен, в том числе UPN."},
    {0x00000800, "Это сертификат с одноранговым доверием."},
    {0x00001000, "Срок действия списка отозванных сертификатов этого сертификата продлен."},
    {0x00002000, "Сертификат найден в хранилище, указатель на которое задан в члене hExclusiveRoot или hExclusiveTrustedPeople структуры CERT_CHAIN_ENGINE_CONFIG."},
};

// Builds one line per table row whose bit is set in flags, in table order, and gives the fallback
// only when no row matched. The template parameter takes the array size from whichever table is
// passed, so one body serves both tables.
template <std::size_t N>
QString bitsText(const BitText (&table)[N], std::int32_t flags, const char *fallback)
{
    QString result;
    for (const BitText &row : table) {
        // The cast tests bits on the unsigned pattern, so a negative flags value still matches its
        // low bits. With kChainErrors, 0x00010001 yields the 0x00000001 text followed by the
        // 0x00010000 text.
        if (static_cast<std::uint32_t>(flags) & row.bit) {
            result += QString::fromUtf8(row.text);
            // Every matched line, the last one included, ends in CR LF, so a non-empty result
            // always ends with a line break.
            result += QLatin1String("\r\n");
        }
    }
    // Empty means flags was 0 or held only bits missing from the table. For example, 0x00100000
    // gives the fallback with %1 replaced by 1048576. The fallback has no trailing line break,
    // unlike the matched texts.
    if (result.isEmpty())
        result = QString::fromUtf8(fallback).arg(flags);
    return result;
}

} // namespace

// Call this straight after a Windows cryptography call, passing its success flag. A true value
// returns at once. A false value throws, so code after the call runs only on success.
void CheckCryptoResult(bool res)
{
    if (res)
        return;
    // Read before any other work, so the lookups below cannot overwrite the calling thread's
    // last-error value before it is captured.
    const std::uint32_t code = GetLastError();
    // The name and message functions take a signed code, so codes from 0x80000000 upward become
    // negative here. findCryptoError casts them back before searching.
    const auto scode = static_cast<std::int32_t>(code);
    // The exception receives the unsigned code as read, together with the name and message derived
    // from it. For an unlisted code, both texts are the same System Error text.
    throw ECryptoError(code, GetCryptoErrorName(scode), GetCryptoErrorMessage(scode));
}

// Returns the table's symbolic name, such as NTE_BAD_KEY for 0x80090003. Any code without an exact
// row gets the System Error text instead, never an empty string.
QString GetCryptoErrorName(std::int32_t code)
{
    if (const CryptoErrorRow *row = findCryptoError(code))
        return QString::fromLatin1(row->name);
    return systemErrorText(code);
}

// Same lookup as GetCryptoErrorName, returning the Russian description. An unlisted code gives the
// identical System Error text, so name and message coincide in that case.
QString GetCryptoErrorMessage(std::int32_t code)
{
    if (const CryptoErrorRow *row = findCryptoError(code))
        return QString::fromUtf8(row->text);
    return systemErrorText(code);
}

// Expands a trust error mask through kChainErrors. The fallback names the whole mask in decimal
// when no listed bit is set.
QString GetChainTrustErrorText(std::int32_t flags)
{
    return bitsText(kChainErrors, flags, "Неизвестная ошибка при проверке состояния сертификата : %1");
}

// Expands a trust info mask through kChainInfos. It shares bitsText's rules: one CR LF-ended line
// per set bit, with the fallback only when none match.
QString GetChainTrustInfoText(std::int32_t flags)
{
    return bitsText(kChainInfos, flags, "Неизвестный статус состояния сертификата : %1");
}

// Maps a revocation reason through the CRLReason enumerators, each cast to int for the switch.
// Only listed reasons get the revocation prefix.
QString GetCRLReasonText(std::int32_t reason)
{
    const char *text = nullptr;
    switch (reason) {
    case static_cast<int>(CRLReason::unspecified): text = "Не указана"; break;
    case static_cast<int>(CRLReason::keyCompromise): text = "Компрометация ключа"; break;
    case static_cast<int>(CRLReason::cACompromise): text = "Компрометация ЦС"; break;
    case static_cast<int>(CRLReason::affiliationChanged): text = "Изменение принадлежности"; break;
    case static_cast<int>(CRLReason::superseded): text = "Сертификат заменен"; break;
    case static_cast<int>(CRLReason::cessationOfOperation): text = "Прекращение работы"; break;
    case static_cast<int>(CRLReason::certificateHold): text = "Приостановление действия"; break;
    case static_cast<int>(CRLReason::removeFromCRL): text = "Удаление из СОС"; break;
    case static_cast<int>(CRLReason::privilegeWithdrawn): text = "Изменение полномочий"; break;
    case static_cast<int>(CRLReason::aACompromise): text = "Компрометация"; break;
    // An unlisted reason returns an empty text, without the revocation prefix, rather than a
    // generic message.
    default: return QString();
    }
    // The prefix and the reason are joined by CR LF, so the reason always sits on its own second
    // line.
    return QStringLiteral("Сертификат или подпись была отозвана.\r\nПричина : ") + QString::fromUtf8(text);
}

// Returns fixed Russian texts for a few standard Win32 error constants, independent of the running
// system's language.
QString SysErrorMessage(std::int32_t code)
{
    // The Russian system's messages, without the trailing full stop and line break that the
    // run-time library strips from them.
    switch (code) {
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("Не удается найти указанный файл");
    case ERROR_ACCESS_DENIED: return QStringLiteral("Отказано в доступе");
    case ERROR_INVALID_HANDLE: return QStringLiteral("Неверный дескриптор");
    case ERROR_NOT_ENOUGH_MEMORY: return QStringLiteral("Недостаточно памяти для обработки команды");
    case ERROR_BAD_FORMAT: return QStringLiteral("Была сделана попытка загрузить программу, имеющую неверный формат");
    case ERROR_INVALID_DATA: return QStringLiteral("Недопустимые данные");
    case ERROR_NOT_SUPPORTED: return QStringLiteral("Такой запрос не поддерживается");
    case ERROR_INVALID_PARAMETER: return QStringLiteral("Параметр задан неверно");
    case ERROR_INSUFFICIENT_BUFFER: return QStringLiteral("Область данных, переданная системному вызову, слишком мала");
    case ERROR_MOD_NOT_FOUND: return QStringLiteral("Не найден указанный модуль");
    case ERROR_PROC_NOT_FOUND: return QStringLiteral("Не найдена указанная процедура");
    case ERROR_MORE_DATA: return QStringLiteral("Имеются дополнительные данные");
    case ERROR_NO_MORE_ITEMS: return QStringLiteral("Дополнительные данные отсутствуют");
    case ERROR_CANCELLED: return QStringLiteral("Операция была отменена пользователем");
    // Any other code, including every code above the table's reach, gives an empty text.
    // systemErrorText then shows only the numeric code.
    default: return QString();
    }
}
