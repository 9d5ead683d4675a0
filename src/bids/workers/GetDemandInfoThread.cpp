/*
 * Fetches one bid's details on a worker and turns them into three tables: a one-row bid table, the
 * goods of its lot and the currencies its good may be offered in. ReadInputs copies the request
 * and the add mode. Poll makes the server calls in a fixed order and feeds each answer to the data
 * module. DeliverData hands the tables, with the payment condition and delivery period, to the
 * callback. The two bid fillers share the bid row: GetOwnDemandInfo must run before
 * GetOwnCombinedDemandInfo, which reads that row's VAT rate and currency and overwrites its price
 * totals.
 */
#include "bids/workers/GetDemandInfoThread.h"

#include "bids/BidGlobals.h"
#include "bids/workers/BidTables.h"
#include "core/ListResponse.h"
#include "core/ZemoServerIntf.h"
#include "core/kvrZTMisc.h"

// ---------------------------------------------------------------------------------------------
// TGetDemandInfoDataModuleThread

TGetDemandInfoDataModuleThread::TGetDemandInfoDataModuleThread(TBidPeriod APeriod) : m_period(APeriod)
{
    // The fields are defined at construction, so every filler can look them up by name from the
    // first poll on.
    CreateDataSet();
}

void TGetDemandInfoDataModuleThread::CreateDataSet()
{
    bidtables::Define(cdsDemandInfoThread, bidtables::DemandInfo(m_period));
    bidtables::Define(cdsCombinedDemandsThread, bidtables::CombinedDemands(m_period));
    // Keeps the goods of a lot ordered by good id, whatever order the server's list has.
    cdsCombinedDemandsThread.SetIndexFieldNames(QStringLiteral("IdGood"));
    bidtables::Define(cdsCurrencyThread, bidtables::Currency());
}

void TGetDemandInfoDataModuleThread::CloseDataSet()
{
    // Only open tables are emptied and closed, so closing twice does nothing.
    for (TMemTable *table : {&cdsDemandInfoThread, &cdsCombinedDemandsThread, &cdsCurrencyThread}) {
        if (table->Active()) {
            table->EmptyDataSet();
            table->Close();
        }
    }
}

void TGetDemandInfoDataModuleThread::GetOwnCurrency(const QString &CurrencyString)
{
    // Emptied first, so an empty answer leaves no currencies from the previous bid's good.
    cdsCurrencyThread.EmptyDataSet();
    if (CurrencyString.isEmpty())
        return;
    // Both columns keep the text as sent; First then puts the cursor on the first currency for the
    // consumer.
    LoadListIntoTable(CurrencyString, cdsCurrencyThread,
                      {{0, QStringLiteral("ID"), TListConv::Text}, {1, QStringLiteral("Value"), TListConv::Text}}, 2);
    cdsCurrencyThread.First();
}

void TGetDemandInfoDataModuleThread::GetOwnDemandInfo(int AIdDemand, TInfoPanelMode ABtnID, TDirection ANaprav,
                                                      TSessionType ATypeSession, const TDemandInfo &d)
{
    // Both tables are cleared here, so if the goods answer is empty or a later call fails, the
    // goods of a previously shown bid do not stay beside this bid's row.
    cdsDemandInfoThread.EmptyDataSet();
    cdsCombinedDemandsThread.EmptyDataSet();
    const bool current = m_period == TBidPeriod::Current;
    TMemTable &t = cdsDemandInfoThread;
    const auto set = [&t](const char *field) -> TField & { return t.FieldByName(QString::fromLatin1(field)); };
    // Exactly one row is appended; GetOwnCombinedDemandInfo later edits this same row.
    t.Append();
    set("IdDemand").SetAsInteger(AIdDemand);
    set("IdGood").SetAsInteger(d.p_ID_GOOD);
    set("BaseGood").SetAsInteger(d.p_BASE_GOOD);
    set("NumLot").SetAsInteger(d.p_NUM_LOT);
    // The trader's VAT fields are used only for a current-period bid on the lot panel; the third
    // period and the other panel modes show the bid's own VAT.
    const bool traderVat = current && ABtnID == TInfoPanelMode::BidOnLot;
    set("Act").SetAsInteger(traderVat ? d.p_ACT_Trader : d.p_ACT);
    set("ActValue").SetAsString(traderVat ? d.p_ACT_Trader_Value : d.p_ACT_Value);
    set("Price").SetAsFloat(d.p_PRICE);
    set("CurPrice").SetAsFloat(d.p_CUR_PRICE);
    set("PriceStep").SetAsFloat(d.p_PRICE_STEP);
    set("LotValue").SetAsFloat(d.p_LOT_VALUE);
    set("CodeTNVED").SetAsString(d.p_CODE_TNVED);
    set("Fund").SetAsInteger(d.p_ID_Fund);
    set("NameGood").SetAsString(DemandGoodsName(d.p_BASE_GOOD, d.p_NAME_GOOD, d.p_WOOD, d.p_MARKA, d.p_SIZE_GOOD));
    set("Sort").SetAsString(DemandSort(d.p_BASE_GOOD, d.p_SORT));
    set("Wood").SetAsString(d.p_WOOD);
    set("marka").SetAsString(d.p_MARKA);
    set("SizeGood").SetAsString(d.p_SIZE_GOOD);
    set("Standart").SetAsString(d.p_STANDART);
    set("NameGoodRef").SetAsString(d.p_NAME_GOOD);
    set("Location").SetAsString(d.p_Location);
    set("DeliveryCondition").SetAsString(d.p_DELIVERY_CONDITION);
    set("DeliveryPeriod").SetAsString(d.p_DELIVERY_PERIOD);
    set("UslOpl").SetAsString(d.p_USL_OPL);
    set("AddInformation").SetAsString(d.p_ADD_INFORMATION);
    set("EdIzm").SetAsString(d.p_NAME_SH);
    set("CodeEdIzm").SetAsString(d.p_ED_IZM);
    set("Valuta").SetAsString(d.p_NAME_ENG);
    // Whose client and branch the bid shows: the buyer's where the trader buys in a sell-bid session
    // or sells in a buy-bid session, the seller's in the opposite cases.
    using enum TDirection;
    using enum TSessionType;
    // In the third period the first branch always applies, whatever the direction and session
    // type.
    if (!current || (ANaprav == Seller && ATypeSession == BuyBids) || (ANaprav == Buyer && ATypeSession == SellBids)) {
        set("IdClient").SetAsString(d.p_RegNumClient);
        set("BranchID").SetAsInteger(d.p_ID_FIRM_BRANCH_SALER);
    } else if ((ANaprav == Buyer && ATypeSession == BuyBids) || (ANaprav == Seller && ATypeSession == SellBids)) {
        set("IdClient").SetAsString(d.p_ID_CLIENT_BUYER);
        set("BranchID").SetAsInteger(d.p_ID_FIRM_BRANCH_BUYER);
    }
    set("IdUslPost").SetAsString(d.p_CUR_INCOTERM_DELIVERY);
    set("StartPrice").SetAsFloat(d.p_START_PRICE);
    set("PriceOffer").SetAsFloat(d.p_PRICE);
    set("Cost").SetAsFloat(d.p_PRICE);
    set("packet").SetAsString(d.p_PACKET);
    // Price, PriceOffer and Cost all start from the bid's price. When the lot's goods list is not
    // empty, the totals later replace Cost, and in the current period PriceOffer too. Only the
    // current period has the first-rate flag and the leader's good name; the third keeps
    // IsOriginal instead.
    if (current) {
        set("BaseActValue").SetAsString(d.p_ACT_Value);
        set("MaxCost").SetAsFloat(d.p_PRICE);
        set("p_Is_First_Rate").SetAsInteger(d.p_Is_First_Rate);
        set("NameGoodSaler").SetAsString(d.p_NAME_GOOD_LEADER);
    } else {
        set("IsOriginal").SetAsInteger(d.p_Is_Original);
    }
    t.Post();
}

void TGetDemandInfoDataModuleThread::GetOwnCombinedDemandInfo(TInfoPanelMode ABtnID, const QString &ACombinedDemandsString)
{
    // An empty goods list leaves the bid row's prices as the bid object gave them, and the goods
    // table as GetOwnDemandInfo emptied it.
    if (ACombinedDemandsString.isEmpty())
        return;
    const bool current = m_period == TBidPeriod::Current;
    // The VAT rate and currency come from the bid row's current record, so this must follow
    // GetOwnDemandInfo for the same bid.
    const QString actValue = cdsDemandInfoThread.FieldByName(QStringLiteral("ActValue")).AsString();
    const QString valuta = cdsDemandInfoThread.FieldByName(QStringLiteral("Valuta")).AsString();

    using C = TListConv;
    // Several columns read one field: field 5 fills CurPrice, CurPriceBase and Price, and field 18
    // fills three lot-value columns. Field 4 is formatted in the row callback rather than mapped.
    std::vector<TListColumn> columns = {
        {0, QStringLiteral("IdGood"), C::IntegerOrZero},   {1, QStringLiteral("AddGood"), C::IntegerOrZero},
        {2, QStringLiteral("CodeTNVED"), C::Text},         {3, QStringLiteral("StartPrice"), C::FloatOrZero},
        {5, QStringLiteral("CurPrice"), C::FloatOrZero},   {5, QStringLiteral("CurPriceBase"), C::FloatOrZero},
        {5, QStringLiteral("Price"), C::FloatOrZero},      {6, QStringLiteral("PriceStep"), C::FloatOrZero},
        {7, QStringLiteral("Sort"), C::Text},              {8, QStringLiteral("Description"), C::Text},
        {18, QStringLiteral("LotValue"), C::FloatOrZero},  {18, QStringLiteral("LotValueBase"), C::FloatOrZero},
        {18, QStringLiteral("LotValueAlter"), C::FloatOrZero}, {26, QStringLiteral("Destination"), C::Text},
    };
    // Only the current period's goods table has PriceOffer and MaxCurPrice; both also take field
    // 5.
    if (current) {
        columns.push_back({5, QStringLiteral("PriceOffer"), C::FloatOrZero});
        columns.push_back({5, QStringLiteral("MaxCurPrice"), C::FloatOrZero});
    }
    TMemTable &g = cdsCombinedDemandsThread;
    // The field indexes are looked up once, outside the row callback, which then sets the fields
    // by position for each row.
    const int fNumLot = g.FieldIndex(QStringLiteral("NumLot"));
    const int fName = g.FieldIndex(QStringLiteral("NameGood"));
    const int fStart1 = g.FieldIndex(QStringLiteral("StartPrice1"));
    const int fAlter = g.FieldIndex(QStringLiteral("CurPriceAlter"));
    const int fSumAct = g.FieldIndex(QStringLiteral("SumAct"));
    const int fCost = g.FieldIndex(QStringLiteral("CostWithAct"));
    // Rows need at least 27 fields.
    LoadListIntoTable(ACombinedDemandsString, g, columns, 27, [&](const TListReader &row, TMemTable &table) {
        // NumLot is the row's position in the answer, not a field the server sends.
        table.Fields(fNumLot).SetAsInteger(int(row.RowNumber()));
        table.Fields(fName).SetAsString(LotGoodName(row.Field(19), row.Field(9), row.Field(10), row.Field(25)));
        table.Fields(fStart1).SetAsString(StartPriceText(row.Field(4)));
        // The counter price starts at zero for every good.
        table.Fields(fAlter).SetAsFloat(0);
        // VAT and cost with VAT come from price (field 5) and quantity (field 18) at the bid's VAT
        // rate and currency; both are stored as text.
        const double price = row.FloatOrZero(5);
        const double quantity = row.FloatOrZero(18);
        table.Fields(fSumAct).SetAsString(GetVat(price, quantity, actValue, valuta, true));
        table.Fields(fCost).SetAsString(GetCostWithVat(price, quantity, actValue, valuta, true));
    });

    TMemTable &t = cdsDemandInfoThread;
    // The bid row is made current and put into edit mode to take the totals over all goods rows.
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("StartPrice"))
        .SetAsFloat(SumOverDataSet(QStringLiteral("StartPrice"), g, actValue, valuta));
    t.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(SumOverDataSet(QStringLiteral("CurPrice"), g, actValue, valuta));
    double rate = 0;
    // When the VAT rate does not parse as a number, the total VAT shows as "-" instead of a sum.
    t.FieldByName(QStringLiteral("SumAct"))
        .SetAsString(TryStrToFloat(actValue, rate)
                         ? FormatCurrencyAmount(valuta, SumOverDataSet(QStringLiteral("SumAct"), g, actValue, valuta))
                         : QStringLiteral("-"));
    // Cost takes the sum of the goods' costs with VAT; in the current period PriceOffer takes it
    // too, and on the lot panel Price as well.
    const double cost = SumOverDataSet(QStringLiteral("CostWithAct"), g, actValue, valuta);
    t.FieldByName(QStringLiteral("Cost")).SetAsFloat(cost);
    if (current) {
        t.FieldByName(QStringLiteral("PriceOffer")).SetAsFloat(cost);
        if (ABtnID == TInfoPanelMode::BidOnLot)
            t.FieldByName(QStringLiteral("Price")).SetAsFloat(cost);
    }
    t.Post();
    // Leaves the goods cursor on the first row for the consumer.
    g.First();
}

// ---------------------------------------------------------------------------------------------
// TGetDemandInfoThread

TGetDemandInfoThread::TGetDemandInfoThread(TBidPeriod APeriod, TEventPtr AEvent, const TWorkerConnection &AConnection,
                                           TSessionType ATypeSession, const TDemandInfoRequest *ARequestAdr,
                                           TCallBackGetDemandInfoProcedure ACallBack,
                                           TCallBackThreadIsRunningProcedure ARunning,
                                           TCallBackErrorThreadProcedure AError, QObject *AOwner)
    : TWorkerThread(std::move(AEvent), AConnection, std::move(ARunning), std::move(AError), AOwner),
      FPeriod(APeriod),
      FTypeSession(ATypeSession),
      FRequestAdr(ARequestAdr),
      FCallBackGetDemandInfoProcedure(std::move(ACallBack)),
      FDataModule(std::make_unique<TGetDemandInfoDataModuleThread>(APeriod))
{
}

void TGetDemandInfoThread::ReadInputs()
{
    // Without a request object the previous copies stay, which are the defaults before the first
    // poll.
    if (FRequestAdr) {
        FIdDemandInfo = FRequestAdr->IdDemand;
        FBtnID = FRequestAdr->BtnID;
    }
    // Add mode counts only in the current period; it selects the analog server calls in Poll.
    FAddDemandMode = FPeriod == TBidPeriod::Current && AddDemandMode;
}

void TGetDemandInfoThread::Poll()
{
    IZemoServer server(HTTPRIO());
    QString errMsg;
    int errCode = 0;
    // check raises through RaiseIf for the call just made, then clears both outputs so the next
    // call does not see the previous error text or code.
    const auto check = [&] {
        RaiseIf(errCode, errMsg);
        errMsg.clear();
        errCode = 0;
    };
    // Only a buyer asks the server for the fund below; any other direction keeps this default, 1
    // in the current period and 0 in the third.
    int fund = FPeriod == TBidPeriod::Current ? 1 : 0;
    // Every object goes out fresh: a reply that lacks a field must not show the previous bid's value.
    FDemandInfo = TDemandInfo();
    ResetPaymentCondition(FPayCondition);
    ResetDeliveryPeriod(FDeliveryPeriod);

    SendSOAPHeader();
    if (FAddDemandMode)
        server.GetDemandInfoAnalog(FIdDemandInfo, FDemandInfo, FPayCondition, FDeliveryPeriod, errMsg, errCode);
    else
        server.GetDemandInfo(FIdDemandInfo, FDemandInfo, FPayCondition, FDeliveryPeriod, errMsg, errCode);
    check();

    QString currencies;
    SendSOAPHeader();
    // The currencies are asked for the good that the bid reply just named, so this call has to
    // follow the bid request.
    server.GetVal(FDemandInfo.p_ID_GOOD, currencies, errMsg, errCode);
    check();
    FDataModule->GetOwnCurrency(currencies);

    // The trader's direction comes from the local header; it decides whether the fund is fetched
    // and, in the current period, which client the bid row shows.
    const TDirection naprav = DirectionFromWire(FLocalHeader.ID_Naprav);
    if (naprav == TDirection::Buyer) {
        SendSOAPHeader();
        server.GetBuyerFund(FDemandInfo.p_ID_GOOD, FLocalHeader.ID_Trader, fund, errMsg, errCode);
        check();
    }
    // The fund goes into the bid object before the row is built, because GetOwnDemandInfo copies
    // it into the Fund field.
    FDemandInfo.p_ID_Fund = fund;
    FDataModule->GetOwnDemandInfo(FIdDemandInfo, FBtnID, naprav, FTypeSession, FDemandInfo);

    QString goods;
    SendSOAPHeader();
    // The goods list follows the same add-mode choice as the bid request and is keyed by the bid's
    // good.
    if (FAddDemandMode)
        server.GetCombDemandInfoAnalog(FDemandInfo.p_ID_GOOD, goods, errMsg, errCode);
    else
        server.GetCombDemandInfo(FDemandInfo.p_ID_GOOD, goods, errMsg, errCode);
    check();
    // Must run after GetOwnDemandInfo: it reads that row's VAT rate and currency and writes the
    // totals into it.
    FDataModule->GetOwnCombinedDemandInfo(FBtnID, goods);
}

void TGetDemandInfoThread::DeliverData()
{
    // Without a callback nothing is delivered.
    if (FCallBackGetDemandInfoProcedure)
        FCallBackGetDemandInfoProcedure(FDataModule->cdsDemandInfoThread, FDataModule->cdsCombinedDemandsThread,
                                        FDataModule->cdsCurrencyThread, FPayCondition, FDeliveryPeriod);
}
