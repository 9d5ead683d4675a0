// What a signature sign-in leaves in the client's memory: after the attempt, on success and on
// failure alike, no buffer of the process (heap, freed blocks included, and the stacks of its
// threads, those of ended workers included) holds the container password or the sign request
// that carried it. The local signing service runs as a process of its own, so that its copies
// are not ours.
#include "LoginTestSupport.h"

#include "../signservice/TestIdentity.h"

#include "crypto/Secrets.h"
#include "platform/ui/HappensBefore.h"
#include "services/login/ClientLoginThreadDS.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

using namespace logintest;

// A scratch area outside the heap: the needles and the read buffer live here, and the scan
// passes over it.
class TScratch
{
public:
    explicit TScratch(std::size_t size) : m_size(size)
    {
        m_base = static_cast<char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~TScratch()
    {
        if (m_base != MAP_FAILED)
            munmap(m_base, m_size);
    }
    bool ok() const { return m_base != MAP_FAILED; }
    // Copies bytes into the area; the copy stays valid while the area lives.
    std::pair<const char *, std::size_t> put(const QByteArray &bytes)
    {
        char *at = m_base + m_used;
        std::memcpy(at, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        m_used += static_cast<std::size_t>(bytes.size());
        return {at, static_cast<std::size_t>(bytes.size())};
    }
    char *buffer(std::size_t &size)
    {
        size = m_size - m_used;
        return m_base + m_used;
    }
    std::uintptr_t begin() const { return reinterpret_cast<std::uintptr_t>(m_base); }
    std::uintptr_t end() const { return begin() + m_size; }
    bool contains(std::uintptr_t address) const
    {
        return address >= reinterpret_cast<std::uintptr_t>(m_base) && address < reinterpret_cast<std::uintptr_t>(m_base) + m_size;
    }

private:
    char *m_base = static_cast<char *>(MAP_FAILED);
    std::size_t m_size;
    std::size_t m_used = 0;
};

// How many times the needle occurs in the process's writable memory (read through
// /proc/self/mem, so freed blocks are read as they are), the scratch area left out.
int CountInMemory(TScratch &scratch, std::pair<const char *, std::size_t> needle)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    if (mem < 0)
        return -1;
    std::size_t capacity = 0;
    char *buffer = scratch.buffer(capacity);
    int found = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool ok1 = false, ok2 = false;
        const std::uintptr_t begin = range.value(0).toULongLong(&ok1, 16), end = range.value(1).toULongLong(&ok2, 16);
        // The sanitizer's shadow memory is terabytes of nothing.
        if (!ok1 || !ok2 || end - begin > (std::uintptr_t(1) << 30) || line.contains("[vvar]") || line.contains("[vsyscall]"))
            continue;
        for (std::uintptr_t at = begin; at < end;) {
            // The kernel may have joined the scratch area to a neighbour: step over it.
            if (scratch.contains(at)) {
                at = scratch.end();
                continue;
            }
            std::uintptr_t stop = end;
            if (scratch.begin() > at && scratch.begin() < stop)
                stop = scratch.begin();
            const std::size_t want = std::min<std::uintptr_t>(capacity, stop - at);
            const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            for (std::size_t i = 0; i + needle.second <= std::size_t(got);) {
                const void *hit = memmem(buffer + i, std::size_t(got) - i, needle.first, needle.second);
                if (!hit)
                    break;
                ++found;
                i = std::size_t(static_cast<const char *>(hit) - buffer) + 1;
            }
            if (std::size_t(got) < want)
                break;
            // Overlap so that a needle across two reads is seen once.
            at += std::size_t(got) > needle.second ? std::size_t(got) - needle.second + 1 : std::size_t(got);
        }
    }
    ::close(mem);
    return found;
}

class SignInSecrets : public LoginExchangeTest
{
protected:
    void SetUp() override
    {
#ifdef ZT_THREAD_SANITIZER
        // Qt starts the signing service by a vfork that shares this process's memory; the
        // ThreadSanitizer runtime takes that for a fork of a process with threads and stops the
        // process when the sign-in worker starts a thread after it. (ThreadSanitizer would not
        // see what this case looks for anyway: buffers left holding the password.)
        GTEST_SKIP() << "ThreadSanitizer stops a process that starts a thread after a vfork with threads running";
#endif
        LoginExchangeTest::SetUp();
        ASSERT_TRUE(user.ok && scratch.ok());
        // The password reaches the service from a file, not from our arguments.
        const auto right = scratch.put(rightPassword);
        const QString passwordFile = user.dir.filePath(QStringLiteral("password"));
        const int fd = ::open(passwordFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, right.first, right.second), ssize_t(right.second));
        ::close(fd);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --port 0 --key \"$1\" --cert \"$2\" --password \"$(cat \"$3\")\""),
                       QStringLiteral(ZT_SIGNING_SERVICE_BIN), user.keyFile, user.certFile, passwordFile});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray banner;
        ASSERT_TRUE(waitUntil([&] {
            process.waitForReadyRead(50);
            banner += process.readAllStandardOutput();
            return banner.contains('\n');
        }));
        port = banner.trimmed().mid(5).toInt();
        ASSERT_GT(port, 0) << banner.constData();
        auto demo = testexchange::LoginService::demoAccount();
        demo.certificates = {user.certDer};
        service->setAccount(demo);
    }

    void TearDown() override
    {
        process.terminate();
        process.waitForFinished();
        LoginExchangeTest::TearDown();
    }

    // One signature sign-in with the service's certificate and the given password: its error
    // text, empty on success.
    QString signIn(const QByteArray &passwordUtf8)
    {
        TSigningServiceSettings settings = DefaultSigningServiceSettings();
        settings.CryptoPort = port;
        TCertificateList listed = SigningCoreCertificateLister(settings)();
        if (listed.size() != 1)
            return QStringLiteral("listed %1").arg(listed.size());
        const TContainerInfo info = listed.front().Info;
        QString password = QString::fromUtf8(passwordUtf8);
        bool done = false;
        QString error;
        QObject owner;
        StartThread<TClienLoginThreadDS>(
            &owner,
            [&, info, password](TContainerInfo &ci, QString &pw, QString &sw, QString &ver, QString &url, QString &, QString &,
                                QString &) {
                ci = info;
                pw = password;
                sw = kSoftwareID;
                ver = kVersion;
                url = exchange.baseUrl();
            },
            [&](const QString &, int, int, int) { done = true; },
            [&](const Exception &e, int) {
                done = true;
                error = e.message();
            },
            settings);
        EXPECT_TRUE(waitUntil([&] { return done; }));
        EXPECT_TRUE(waitUntil([] { return TBackgroundThread::LiveCount<TServiceThread>() == 0; }));
        drainEvents();
        return error;
    }

    // The occurrences of the password (as UTF-16 and in a request document) in our memory.
    int Leftovers(const QByteArray &passwordUtf8)
    {
        // Made on the heap for a moment and wiped there at once: only the scratch copies count.
        QString text = QString::fromUtf8(passwordUtf8);
        QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        const auto utf16 = scratch.put(bytes);
        Secrets::Wipe(bytes);
        Secrets::Wipe(text);
        QByteArray document;
        document.reserve(passwordUtf8.size() + 32);
        document.append("<Password>").append(passwordUtf8).append("</Password>");
        const auto request = scratch.put(document);
        Secrets::Wipe(document);
        const int a = CountInMemory(scratch, utf16), b = CountInMemory(scratch, request);
        EXPECT_EQ(a, 0) << "as UTF-16";
        EXPECT_EQ(b, 0) << "in a sign request";
        return a + b;
    }

    TestIdentity user{"Секретов Пароль Хранитович"};
    TScratch scratch{8 << 20};
    QProcess process;
    int port = 0;
    // Built at run time: no literal of the program holds them.
    const QByteArray rightPassword = QByteArray("Пароль контейнера ") + QByteArray::number(7319 * 3);
    const QByteArray wrongPassword = QByteArray("Неверный пароль ") + QByteArray::number(4051 * 7);
};

TEST_F(SignInSecrets, NothingOfThePasswordStaysAfterASignInThatSucceedsOrFails)
{
    const struct
    {
        const QByteArray *password;
        bool succeeds;
    } rows[] = {{&rightPassword, true}, {&wrongPassword, false}};
    for (const auto &row : rows) {
        const QString error = signIn(*row.password);
        EXPECT_EQ(error.isEmpty(), row.succeeds) << error.toStdString();
        EXPECT_EQ(Leftovers(*row.password), 0) << (row.succeeds ? "after a sign-in" : "after a refusal");
    }
    EXPECT_EQ(service->signInCount(), 1);
}

} // namespace
