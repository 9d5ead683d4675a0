// The signing service's reply frame on any bytes from the socket. The first byte is the operation
// code the client expects, the rest what the service sends. Oracle: a frame is accepted only with
// the expected code or 96, a length of 1 to the cap, and exactly that many bytes of document.

#include "FuzzCheck.h"

#include "services/signing/WinsockNetworkManager.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t expected = data[0];
    const uint8_t *stream = data + 1;
    const size_t length = size - 1;
    size_t position = 0;
    auto read = [&](char *buffer, std::size_t count) {
        if (length - position < count)
            return false;
        std::memcpy(buffer, stream + position, count);
        position += count;
        return true;
    };
    QByteArray document;
    const bool ok = ReadCryptoServiceReply(read, expected, document);
    if (!ok) {
        FUZZ_CHECK(document.isEmpty());
        return 0;
    }
    FUZZ_CHECK(length >= 5 && (stream[0] == expected || stream[0] == 96));
    const std::uint32_t n = std::uint32_t(stream[1]) | std::uint32_t(stream[2]) << 8 | std::uint32_t(stream[3]) << 16
                            | std::uint32_t(stream[4]) << 24;
    FUZZ_CHECK(n > 0 && n <= TWinsockNetworkManager::MaxReplySize);
    FUZZ_CHECK(document.size() == qsizetype(n) && position == 5 + n);
    FUZZ_CHECK(std::memcmp(document.constData(), stream + 5, n) == 0);
    return 0;
}
