// The deposit list reader on any text. Oracles: a list that is taken gives one row per list row
// and the last row's count as the total ("0" for an empty list); a refused one raises the
// client's list error; nothing else escapes.

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "core/ListResponse.h"
#include "shell/deposit/DepositLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput in = fuzzInput(data, size, 1);
    const std::vector<QStringList> rows = SplitListResponse(in.parts[0]);
    QString total;
    try {
        const std::vector<TFirmDepositInfo> got = ParseFirmsDeposit(in.parts[0], total);
        FUZZ_CHECK(got.size() == rows.size());
        FUZZ_CHECK(rows.empty() ? total == QStringLiteral("0") : total == rows.back().at(9));
    } catch (const EListFormatError &) {
        FUZZ_CHECK(!rows.empty());
    }
    return 0;
}
