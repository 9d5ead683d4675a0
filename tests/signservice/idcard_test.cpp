// The identity-card client against the local card service stand-in.

#include "TestIdentity.h"
#include "TestPrint.h"

#include "IdCardService.h"

#include "services/signing/IdCardOperation.h"

#include "Exception.h"
#include "soap/SoapErrors.h"
#include "ui/ClientFormat.h"

#include <gtest/gtest.h>


#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ZT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_TEST_ASAN 1
#endif
#endif

#ifdef ZT_TEST_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The heap this process holds now: under the address sanitizer its own count (freed blocks it
// keeps back are not in use), else the C library's.
qint64 HeapInUse()
{
#ifdef ZT_TEST_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// The most heap the process held above what it held before, while `work` ran (looked at every
// millisecond).
qint64 HeapGrowthWhile(const std::function<void()> &work)
{
    const qint64 before = HeapInUse();
    std::atomic<bool> done{false};
    std::atomic<qint64> peak{before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), HeapInUse());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(peak.load(), HeapInUse()) - before;
}

// Something else on the card service's port: it takes one request and answers with a line that
// is not HTTP.
class NotHttpListener
{
public:
    explicit NotHttpListener(QByteArray answer) : m_answer(std::move(answer))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listen, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(m_listen, 4) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int c = accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return;
            // The request ends with its JSON body's closing brace.
            QByteArray request;
            char buffer[4096];
            pollfd p{c, POLLIN, 0};
            while (!request.endsWith('}') && poll(&p, 1, 5000) > 0) {
                const ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            send(c, m_answer.constData(), size_t(m_answer.size()), MSG_NOSIGNAL);
            close(c);
        });
    }
    ~NotHttpListener()
    {
        shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sign_kta_cms").arg(m_port); }

private:
    QByteArray m_answer;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

class IdCardClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(identity.ok);
        std::string error;
        ASSERT_TRUE(service.loadPem(identity.keyFile.toStdString(), identity.certFile.toStdString(), error)) << error;
        ASSERT_TRUE(service.start());
        url = QString::fromStdString(service.url());
    }

    // The text raised by one signing call, or "<signed:...>".
    QString outcome(const QString &data = QStringLiteral("AQID"))
    {
        QString signature = QStringLiteral("stale");
        try {
            IdCardSignString(data, signature, url);
            return QStringLiteral("<signed:") + signature + QLatin1Char('>');
        } catch (const EConvertError &e) {
            EXPECT_TRUE(signature.isEmpty());
            return QStringLiteral("<convert>");
        } catch (const Exception &e) {
            EXPECT_TRUE(signature.isEmpty());
            return e.message();
        }
    }

    TestIdentity identity;
    idcardservice::IdCardService service;
    QString url;
};

TEST_F(IdCardClient, SignsThePostedData)
{
    const QByteArray content("Вход в систему торгов");
    const QString data = QString::fromLatin1(content.toBase64());
    QString signature;
    IdCardSignString(data, signature, url);
    const auto der = QByteArray::fromBase64Encoding(signature.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(der);
    EXPECT_TRUE(VerifyDetachedCms(der.decoded, content, identity.certDer));
    EXPECT_EQ(service.lastBody(), "{\"data\":\"" + data.toStdString() + "\"}");
    EXPECT_EQ(service.lastContentType(), "application/json; charset=utf-8");
}

TEST_F(IdCardClient, ErrorCodesAndTheirTexts)
{
    struct Case {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {-1, "Неверный PIN 2"},
        {1, "Нет карты"},
        {212, "Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
        {213, "Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
        {217, "Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой signedData\u00A0CMS"},
        {804, "Отменен ввод пароля"},
        {903, "ЭЦП вычислена позже, чем 300\u00A0с"},
        {902, "Не удалось проверить ЭЦП"},
        {906, "Не удалось проверить ЭЦП"},
        {908, "Не удалось прочитать данные с идентификационной карты (КТА)"},
        {917, "Не удалось прочитать данные с идентификационной карты (КТА)"},
        {919, "Не удалось загрузить CRL"},
        {926, "Не удалось загрузить CRL"},
        {927, "Отменено подтверждение отсутствия роли в СОК"},
        {943, "Не удалось найти роль в СОК"},
        {963, "Не удалось хэшировать байт данных в контекст ЭЦП"},
        {25538, "Неверный PIN 1"},
        {9000, "Неизвестная ошибка, код 9000"},
        {964, "Неизвестная ошибка, код 964"},
        {-2, "Неизвестная ошибка, код -2"},
    };
    for (const Case &c : cases) {
        service.setErrorCode(c.code);
        EXPECT_EQ(outcome(), QString::fromUtf8(c.text)) << c.code;
    }
}

// Codes of the table: 82 rows, some of them ranges.
TEST(IdCardErrorTable, KnownCodes)
{
    int known = 0;
    for (int code = -100; code <= 30000; ++code)
        if (!IdCardErrorText(code).startsWith(QStringLiteral("Неизвестная ошибка, код ")))
            ++known;
    EXPECT_EQ(known, 96);
    EXPECT_EQ(IdCardErrorText(208), IdCardErrorText(939));
    EXPECT_EQ(IdCardErrorText(916), IdCardErrorText(937));
}

TEST_F(IdCardClient, ReplyShapesAndStatuses)
{
    struct Case {
        int status;
        const char *body;
        const char *outcome;
    };
    const Case cases[] = {
        {200, R"({"error":36864,"sig":"U0lH"})", "<signed:U0lH>"},
        {200, R"({"error":"36864","sig":"U0lH"})", "<signed:U0lH>"},
        {200, R"({"sig":"U0lH","error":" 36864"})", "<signed:U0lH>"},
        {200, R"({"error":36864})", "Не удалось получить выработанную подпись"},
        {200, R"({"sig":"U0lH"})", "Неизвестная ошибка, код -99"},
        {200, R"({"error":null,"sig":"U0lH"})", "Неизвестная ошибка, код -99"},
        {200, R"({"error":"9000"})", "Неизвестная ошибка, код 9000"},
        {200, R"({"error":0,"sig":"U0lH"})", "Неизвестная ошибка, код 0"},
        {200, R"({"error":"x12"})", "<convert>"},
        {200, R"({"error":1.5})", "<convert>"},
        {200, R"({"error":true})", "<convert>"},
        {200, "", "Не удалось получить выработанную подпись"},
        {200, "<html>Bad Gateway</html>", "Не удалось получить выработанную подпись"},
        {200, "[36864]", "Не удалось получить выработанную подпись"},
        {200, R"({"error":36864,"sig":"U0lH")", "Не удалось получить выработанную подпись"},
        {400, R"({"error":804})", "Отменен ввод пароля"},
        {500, R"({"error":804})", "Не удалось получить выработанную подпись"},
        {404, R"({"error":36864,"sig":"U0lH"})", "Не удалось получить выработанную подпись"},
    };
    for (const Case &c : cases) {
        service.setRawReply(c.status, c.body);
        EXPECT_EQ(outcome(), QString::fromUtf8(c.outcome)) << c.status << " " << c.body;
    }
}

TEST_F(IdCardClient, ServiceNotRunning)
{
    service.stop();
    QString signature = QStringLiteral("stale");
    try {
        IdCardSignString(QStringLiteral("AQID"), signature, url);
        FAIL() << "no exception";
    } catch (const ESOAPHTTPException &e) {
        EXPECT_EQ(e.StatusCode(), 12029);
        EXPECT_EQ(e.message(), QStringLiteral("Невозможно установить соединение с сервером"));
    }
    EXPECT_TRUE(signature.isEmpty());
}

} // namespace

namespace {

// Any local program may answer on the card service's port. A reply longer than the cap is refused
// once it passes it (announced or not), and the client stops taking it there: what the stand-in
// got into the socket shows it, however long a slow machine takes to read that far. The cap is the
// caller's (64 MB in the program); a small one here shows the same refusal in a fraction of the
// data.
TEST_F(IdCardClient, AnEndlessReplyIsRefusedAtTheCap)
{
    constexpr qint64 cap = 1024 * 1024;
    constexpr std::uint64_t endless = 200ull * 1024 * 1024;
    const QString refused = QStringLiteral(
        "Не удалось получить выработанную подпись: ответ службы идентификационной карты больше 1 МБ");
    // A reply of the cap's size is still read, and then judged as a reply: its signature never ends.
    const QString read = QStringLiteral("Не удалось получить выработанную подпись");
    struct Case
    {
        std::uint64_t bytes;
        bool announced;
        QString expected;
    };
    const Case cases[] = {
        {endless, true, refused},  {endless, false, refused},  {cap + 1, true, refused},
        {cap + 1, false, refused}, {cap, true, read},          {cap, false, read},
    };
    for (const Case &c : cases) {
        service.setStreamedReply(c.bytes, c.announced);
        const std::uint64_t sentBefore = service.streamedBytes();
        QString text;
        const qint64 growth = HeapGrowthWhile([&] {
            QString signature = QStringLiteral("stale");
            try {
                IdCardSignString(QStringLiteral("AQID"), signature, url, cap);
                text = QStringLiteral("<signed>");
            } catch (const Exception &e) {
                text = e.message();
            }
            EXPECT_TRUE(signature.isEmpty());
        });
        EXPECT_EQ(text, c.expected) << c.bytes << " " << c.announced;
        if (c.bytes == endless) {
            // Nothing but what the socket buffers hold beyond the cap (tens of megabytes at most):
            // the refusal does not wait for the rest of the stream, and the client keeps no more
            // than the cap's worth of it.
            const std::uint64_t taken = service.streamedBytes() - sentBefore;
            EXPECT_LT(taken, endless / 3) << c.announced;
            EXPECT_LT(growth, 16 * cap) << c.announced;
        }
    }
}

TEST_F(IdCardClient, AnAnswerThatIsNotHttpSaysSo)
{
    for (const char *answer : {"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", "{\"error\":36864,\"sig\":\"U0lH\"}"}) {
        NotHttpListener other{QByteArray(answer)};
        url = other.url();
        EXPECT_EQ(outcome(), QStringLiteral("Не удалось получить выработанную подпись: служба идентификационной "
                                            "карты ответила не по протоколу HTTP"))
            << answer;
    }
}

// Whatever fails inside the signing reaches the box worded, never as a library's bare name.
TEST(IdCardSignFailure, EveryErrorIsWorded)
{
    auto text = [](std::exception_ptr error) {
        try {
            std::rethrow_exception(IdCardSignFailure(error));
        } catch (const Exception &e) {
            return e.message();
        } catch (...) {
            return QStringLiteral("<not worded>");
        }
    };
    EXPECT_EQ(text(std::make_exception_ptr(std::bad_alloc())),
              QStringLiteral("Не удалось получить выработанную подпись: недостаточно памяти"));
    EXPECT_EQ(text(std::make_exception_ptr(std::length_error("QByteArray"))),
              QStringLiteral("Не удалось получить выработанную подпись: недостаточно памяти"));
    EXPECT_EQ(text(std::make_exception_ptr(std::runtime_error("json: bad state"))),
              QStringLiteral("Не удалось получить выработанную подпись: json: bad state"));
    EXPECT_EQ(text(std::make_exception_ptr(42)), QStringLiteral("Не удалось получить выработанную подпись: внутренняя ошибка"));
    // The client's own errors keep their texts and kinds.
    EXPECT_EQ(text(std::make_exception_ptr(Exception(QStringLiteral("Нет карты")))), QStringLiteral("Нет карты"));
    try {
        std::rethrow_exception(IdCardSignFailure(std::make_exception_ptr(ESOAPHTTPException(12029, QStringLiteral("x")))));
    } catch (const ESOAPHTTPException &e) {
        EXPECT_EQ(e.StatusCode(), 12029);
    } catch (...) {
        ADD_FAILURE() << "the transport error lost its kind";
    }
}

} // namespace
