// The deals workers' parsers on any text: the deals list, the units list and a deal's goods with
// their VAT sums. Input: a selector byte, then the list (for the goods: the deal's VAT rate text,
// 0x01, its currency, 0x01, the list). Oracles: a list that is taken fills one record per row; a
// refused one raises the client's list error and keeps fewer; nothing escapes but the client's own
// errors (which carry a message for the user).

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "core/ListResponse.h"
#include "core/ZemoServerClasses.h"
#include "shell/deals/DealsThreadData.h"

namespace {

template <typename Load>
void expectWholeRows(const QString &list, const TMemTable &table, Load load)
{
    const int rows = int(SplitListResponse(list).size());
    try {
        load();
    } catch (const EListFormatError &) {
        FUZZ_CHECK(table.RecordCount() < rows);
        return;
    }
    FUZZ_CHECK(table.RecordCount() == rows);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        switch (size ? data[0] % 3 : 0) {
        case 0: {
            const FuzzInput in = fuzzInput(data, size, 1);
            TGetDealsDataModuleThread m;
            expectWholeRows(in.parts[0], m.cdsDealsThread, [&] { m.GetAllDeals(in.parts[0]); });
            break;
        }
        case 1: {
            const FuzzInput in = fuzzInput(data, size, 1);
            TGetDealsDataModuleThread m;
            expectWholeRows(in.parts[0], m.cdsDealUnitsThread, [&] { m.GetDealUnits(in.parts[0]); });
            break;
        }
        case 2: {
            const FuzzInput in = fuzzInput(data, size, 3);
            TDealInfo deal;
            deal.p_ACT_Value = in.parts[0];
            deal.p_VALUTA = in.parts[1];
            TGetDealInfoDataModuleThread m;
            m.GetDealInfo(deal);
            m.GetCombinedDeals(in.parts[2], 0, 0);
            FUZZ_CHECK(m.cdsDealInfoThread.RecordCount() == 1);
            break;
        }
        }
    } catch (const Exception &) {
    }
    return 0;
}
