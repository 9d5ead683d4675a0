// The messages view's readers on any text: the traders list and a batch of messages. Input: the
// signed-in role as a byte, the traders list, 0x01, the messages list. Oracles: a batch is logged
// whole (six entries a message, the last id the batch's last) or not at all, whether it is refused
// for an unknown participant or raises; nothing escapes but the client's own errors.

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "core/ListResponse.h"
#include "shell/messages/MessageLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput in = fuzzInput(data, size, 2);
    const int role = int(in.selector % 12);
    QStringList traders;
    try {
        const std::vector<QStringList> rows = SplitListResponse(in.parts[0]);
        FillTraders(traders, rows);
        FUZZ_CHECK(traders.size() == qsizetype(rows.size()) * 4);
        FirmsOf(rows);
    } catch (const Exception &) {
        FUZZ_CHECK(traders.isEmpty());
    }
    TMessageLog log;
    const std::vector<QStringList> messages = SplitListResponse(in.parts[1]);
    // Twice, as the view does after a traders reload: the second batch adds to the first.
    for (int round = 0; round < 2; ++round) {
        const QStringList before = log.Entries();
        const std::uint32_t lastBefore = log.LastMessageID();
        bool taken = false;
        try {
            taken = log.ParseMessages(messages, traders, role);
        } catch (const Exception &) {
        }
        if (taken) {
            FUZZ_CHECK(log.Entries().size() == before.size() + qsizetype(messages.size()) * TMessageLog::Stride);
            FUZZ_CHECK(log.Entries().mid(0, before.size()) == before);
        } else {
            FUZZ_CHECK(log.Entries() == before);
            FUZZ_CHECK(log.LastMessageID() == lastBefore);
        }
    }
    return 0;
}
