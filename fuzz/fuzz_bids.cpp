// The bid workers' parsers on any text: the bid list of either period (with countdowns in the
// current one), the counter-bid list, the currency list, a bid's goods and a counter-bid's goods.
// Input: a selector byte (parser, period, and for a bid's goods the trader's side and the session
// type), then the list (for a bid's goods: the bid's VAT
// rate text, 0x01, its currency code, 0x01, the list). Oracles: a list that is taken fills one
// record per row; a refused one raises the client's list error and keeps fewer; nothing escapes
// but the client's own errors (which carry a message for the user).

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "bids/workers/GetAlterDemandInfoThread.h"
#include "bids/workers/GetAlterDemandsThread.h"
#include "bids/workers/GetDemandInfoThread.h"
#include "bids/workers/GetDemandsThread.h"
#include "core/ListResponse.h"
#include "core/ZemoServerClasses.h"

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
    const unsigned selector = size ? data[0] : 0;
    const TBidPeriod period = selector & 8 ? TBidPeriod::Third : TBidPeriod::Current;
    try {
        switch (selector % 6) {
        case 0: {
            const FuzzInput in = fuzzInput(data, size, 1);
            TGetDemandsDataModuleThread m(period);
            int count = 0; // as the worker sets it before each answer
            // A bid lifetime of five minutes, the period active (3) or paused (2).
            expectWholeRows(in.parts[0], m.cdsDemandsThread,
                            [&] { m.GetAllDemands(in.parts[0], 7, count, 5.0 / 1440, selector & 16 ? 2 : 3); });
            if (period == TBidPeriod::Third)
                FUZZ_CHECK(m.cdsDatePostThread.RecordCount() == 0);
            FUZZ_CHECK(m.cdsDatePostThread.RecordCount() <= m.cdsDemandsThread.RecordCount());
            break;
        }
        case 1: {
            const FuzzInput in = fuzzInput(data, size, 1);
            TGetAlterDemandsDataModuleThread m(period);
            expectWholeRows(in.parts[0], m.cdsAlterDemandsThread, [&] { m.GetAlterDemands(in.parts[0]); });
            break;
        }
        case 2: {
            const FuzzInput in = fuzzInput(data, size, 1);
            TGetDemandInfoDataModuleThread m(period);
            expectWholeRows(in.parts[0], m.cdsCurrencyThread, [&] { m.GetOwnCurrency(in.parts[0]); });
            break;
        }
        case 3:
        case 4: {
            const FuzzInput in = fuzzInput(data, size, 3);
            TDemandInfo bid;
            bid.p_ACT_Value = in.parts[0];
            bid.p_ACT_Trader_Value = in.parts[0];
            bid.p_NAME_ENG = in.parts[1];
            TGetDemandInfoDataModuleThread m(period);
            const TInfoPanelMode mode = selector % 6 == 3 ? TInfoPanelMode::Correct : TInfoPanelMode::BidOnLot;
            const TDirection direction = selector & 32 ? TDirection::Seller : TDirection::Buyer;
            const TSessionType session = selector & 64 ? TSessionType::SellBids : TSessionType::BuyBids;
            m.GetOwnDemandInfo(1, mode, direction, session, bid);
            const QString &list = in.parts[2];
            if (list.isEmpty())
                break;
            expectWholeRows(list, m.cdsCombinedDemandsThread, [&] { m.GetOwnCombinedDemandInfo(mode, list); });
            break;
        }
        case 5: {
            const FuzzInput in = fuzzInput(data, size, 1);
            TGetAlterDemandInfoDataModuleThread m;
            expectWholeRows(in.parts[0], m.cdsAlterCombinedDemandsThread,
                            [&] { m.GetAlterCombinedDemandInfo(in.parts[0]); });
            break;
        }
        }
    } catch (const Exception &) {
    }
    return 0;
}
