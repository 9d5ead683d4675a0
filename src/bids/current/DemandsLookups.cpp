// The lookups of the current-period bids data module: the analog goods offered for the focused
// lot (or the counter-bid variants of a buy bid), the copy of a chosen analog into the details,
// and the delivery conditions linked to the focused good. Each forwards its failure to the view
// and leaves its table empty, so nothing escapes to the caller.

#include "bids/current/DemandsDataModule.h"

#include "bids/BidDataOps.h"

#include "core/ListResponse.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"
#include "soap/HTTPRIO.h"

using biddata::Empty;

// L1
TLookupResult TDemandsDataModule::GoodsAnalog(TInfoPanelMode pr_button)
{
    return Lookup(cdsGoodAnalog, TLookupFailure::Emptied, [&] {
        Empty(cdsGoodAnalog);
        const QString unit = cdsDemands.Active() && !cdsDemands.IsEmpty()
                                 ? cdsDemands.FieldByName(QStringLiteral("EdIzm")).AsString()
                                 : QString();
        QString response;
        AskGoodsList(pr_button == TInfoPanelMode::Counter ? &IZemoServer::GetAnalogFieldsList : &IZemoServer::GetGoodsAnalogList, response);
        if (!response.isEmpty()) {
            LoadListIntoTable(response, cdsGoodAnalog,
                              {{0, QStringLiteral("NameGood")},
                               {1, QStringLiteral("Wood")},
                               {2, QStringLiteral("Marka")},
                               {3, QStringLiteral("CodeTNVED")},
                               {4, QStringLiteral("Size_Good")},
                               {5, QStringLiteral("Sort")},
                               {6, QStringLiteral("standart")},
                               {7, QStringLiteral("packet")}},
                              8, [&unit](const TListReader &, TMemTable &t) {
                                  t.FieldByName(QStringLiteral("NameEdIzmBuy")).SetAsString(unit);
                              });
        }
        cdsGoodAnalog.First();
    });
}

// L2
void TDemandsDataModule::UpdateGoodAnalog()
{
    if (cdsDemandInfo.IsEmpty() || !cdsGoodAnalog.Active() || cdsGoodAnalog.IsEmpty())
        return;
    TakeGoodIntoDetails(cdsGoodAnalog, TGoodTaken::Good);
}

// L3
TLookupResult TDemandsDataModule::GetIncotermDeliveryLink()
{
    return Lookup(cdsUslPostLink, TLookupFailure::Emptied, [&] {
        Empty(cdsUslPostLink);
        QString response;
        AskDeliveryLinks(response);
        if (!response.isEmpty()) {
            LoadListIntoTable(response, cdsUslPostLink, {{0, QStringLiteral("IdEng")}, {1, QStringLiteral("IdUslPost")}}, 2);
        }
        cdsUslPostLink.First();
    });
}
