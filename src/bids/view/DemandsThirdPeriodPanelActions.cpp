// The third-period bids view's panel actions: the price step, the edits of the own bid, the
// correction, the goods and analogs, the observed mark and the counter-bid decisions.
#include "bids/view/DemandsThirdPeriodFrame.h"

#include "bids/dialogs/GoodsAnalogForm.h"
#include "bids/third/DemandsThirdPeriodDataModule.h"
#include "bids/view/ButtonColumn.h"
#include "bids/view/CounterBidActionDelegate.h"
#include "bids/view/CurrencyChoices.h"
#include "bids/view/DemandsGrid.h"
#include "bids/view/DemandsViewRules.h"
#include "bids/view/DemandsThirdPeriodParts.h"
#include "bids/view/FittingGrid.h"
#include "bids/dialogs/TypedNumber.h"
#include "core/ClientGlobals.h"
#include "core/ErrorForm.h"
#include "core/ViewStyle.h"
#include "core/ZemoServerClasses.h"
#include "core/kvrZTMisc.h"
#include "soap/SoapErrors.h"
#include "table/MemTableModel.h"
#include "ui/ClientFormat.h"
#include "ui/Dialogs.h"
#include "ui/SlotGuard.h"
#include "ui/WindowMessages.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <numeric>

using namespace thirdview;

// Handlers of the third-period panel that turn the trader's edits and clicks into changes on the
// data module's tables. Most of them first check that a data module exists and that the panel look
// (FLook) allows the edit. Edits of the bid's details go through WriteDetail on the current row of
// cdsDemandThirdInfo. The module then recomputes prices with the VAT text that DetailsVatText
// derives from the Act reference table, and the counter-bid highlights are refreshed. Dopusk and
// Rejected share Decide, which asks before admitting or rejecting the focused counter-bid.
void TDemandsThirdPeriodFrame::OnSetPriceStep(double AStep, const QString &AActValue, const QString &ACurrency,
                                              bool ANeedRefreshDemandInfo)
{
    if (!DataModule())
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    // The currencies of the bid for its currency row.
    {
        // The combos are cleared and refilled with their signals blocked, so the refill reports no
        // choice to whatever handles a change of selection.
        const QSignalBlocker quiet(cbValuta);
        cbValuta->clear();
        const TMemTable &c = dm.cdsCurrencyThird;
        const int f = c.FieldIndex(QStringLiteral("Value"));
        // An inactive table or a missing field leaves the combo empty.
        for (int i = 0; c.Active() && f >= 0 && i < c.RecordCount(); ++i)
            cbValuta->addItem(c.StringAt(i, f));
        const QSignalBlocker quietUsl(cbUslPost);
        cbUslPost->clear();
        const TMemTable &u = dm.cdsUslPostLinkThrid;
        const int fId = u.FieldIndex(QStringLiteral("IdUslPost"));
        const int fEng = u.FieldIndex(QStringLiteral("IdEng"));
        for (int i = 0; u.Active() && fId >= 0 && fEng >= 0 && i < u.RecordCount(); ++i)
            cbUslPost->addItem(u.StringAt(i, fEng), u.StringAt(i, fId));
    }
    // A zero step leaves FPriceMinimum and the spin's minimum as they were.
    if (AStep != 0) {
        QVector<double> volumes;
        const TMemTable &g = dm.cdsCombinedDemandsThird;
        const int f = g.FieldIndex(QStringLiteral("LotValue"));
        for (int i = 0; g.Active() && f >= 0 && i < g.RecordCount(); ++i)
            volumes << (g.IsNullAt(i, f) ? 0.0 : g.FloatAt(i, f));
        FPriceMinimum = ThirdPriceSpinMinimum(AStep, AActValue, ACurrency, volumes);
        erForVerticalGridSpinPrice->setMinimum(FPriceMinimum);
    }
    const TMemTable &d = dm.cdsDemandThirdInfo;
    const int fLot = d.FieldIndex(QStringLiteral("LotValue"));
    // RecNo() - 1 addresses the current record's row. With no details, or a null LotValue, the
    // maximum becomes 0, so the volume spin only takes 0.
    const double lotValue = fLot >= 0 && d.Active() && !d.IsEmpty() && !d.IsNullAt(d.RecNo() - 1, fLot)
                                ? d.FloatAt(d.RecNo() - 1, fLot) : 0.0;
    erForVerticalGridMaskLotValue->setMinimum(0);
    erForVerticalGridMaskLotValue->setMaximum(lotValue);
    ApplyPanelLook();
    // The details are saved only when the caller asks for it and there is a current record.
    if (ANeedRefreshDemandInfo && d.Active() && !d.IsEmpty())
        dm.SaveInfoDemand();
}

// Maps an Act id to the VAT text used in price calculations. A negative rate gives "Без НДС",
// which TryStrToFloat does not parse, so CostTyped then counts the VAT as 0.
QString TDemandsThirdPeriodFrame::VatTextForAct(const QVariant &AActId) const
{
    const TMemTable *act = FContext.ReferenceData ? FContext.ReferenceData->Act : nullptr;
    if (!act || !act->Active() || !AActId.isValid() || AActId.isNull())
        return QString();
    // Find gives a negative index when no row holds the id.
    const int at = act->Find(QStringLiteral("ID"), {AActId});
    const int f = act->FieldIndex(QStringLiteral("Value"));
    // An unknown rate gives no text: the checks refuse an empty rate.
    if (at < 0 || f < 0 || act->IsNullAt(at, f))
        return QString();
    if (act->FloatAt(at, f) < 0)
        return QStringLiteral("Без НДС");
    return act->StringAt(at, f);
}

// Dereferences DataModule() unchecked, so callers must have a data module; every caller shown here
// checks for one first. Gives an empty text with no details or a null Act.
QString TDemandsThirdPeriodFrame::DetailsVatText() const
{
    const TMemTable &d = DataModule()->cdsDemandThirdInfo;
    const int f = d.FieldIndex(QStringLiteral("Act"));
    if (f < 0 || !d.Active() || d.IsEmpty() || d.IsNullAt(d.RecNo() - 1, f))
        return QString();
    return VatTextForAct(d.IntegerAt(d.RecNo() - 1, f));
}

// Sets one field of the current details row with Edit, SetValue and Post; without a module or a
// record it does nothing.
void TDemandsThirdPeriodFrame::WriteDetail(const QString &AField, const QVariant &AValue)
{
    if (!DataModule())
        return;
    TMemTable &d = DataModule()->cdsDemandThirdInfo;
    if (!d.Active() || d.IsEmpty())
        return;
    d.Edit();
    d.FieldByName(AField).SetValue(AValue);
    d.Post();
}

void TDemandsThirdPeriodFrame::CostStep(int ARatio)
{
    if (!DataModule() || !FLook.costEditable)
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    if (dm.cdsDemandThirdInfo.IsEmpty())
        return;
    // Controls stay disabled while the lot's prices change row by row. The guard below re-enables
    // them on every way out, including an exception from the two calls.
    dm.cdsCombinedDemandsThird.DisableControls();
    struct TEnable
    {
        TMemTable &t;
        ~TEnable() { t.EnableControls(); }
    } enable{dm.cdsCombinedDemandsThird};
    // ARatio is the spin's step count (positive up, negative down).
    dm.ChangeCurPriceInCombinedLot(ARatio);
    dm.RecalcPrices(DetailsVatText());
}

void TDemandsThirdPeriodFrame::CostTyped(double ACost)
{
    // A lot of one good: the good's price is the typed cost without its VAT, per unit.
    if (!DataModule() || !FLook.priceSpinTyping)
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    TMemTable &g = dm.cdsCombinedDemandsThird;
    if (g.RecordCount() != 1)
        return;
    const TMemTable &d = dm.cdsDemandThirdInfo;
    double vat = 0;
    // A VAT text that is not a number (empty, or "Без НДС") counts as 0.
    if (!TryStrToFloat(DetailsVatText(), vat))
        vat = 0;
    g.First();
    const double volume = g.FieldByName(QStringLiteral("LotValue")).AsFloat();
    // A zero or negative volume returns here; the division below would otherwise divide by it.
    if (volume <= 0)
        return;
    const QString currency = TableText(d, QStringLiteral("Valuta"));
    // Example: cost 1200 with VAT "20" and volume 10 gives 1200 / 1.2 / 10 = 100 per unit, then
    // rounded by the currency.
    const double price = RoundByCurrency(currency, static_cast<long double>(ACost) / (1 + vat / 100) / volume);
    g.Edit();
    g.FieldByName(QStringLiteral("CurPrice")).SetAsFloat(price);
    g.Post();
}

void TDemandsThirdPeriodFrame::LotValueChange(double AValue)
{
    if (!DataModule() || !FLook.volumeEditable)
        return;
    const TMemTable &d = DataModule()->cdsDemandThirdInfo;
    // The tolerance stops a spin that reports the value already stored from writing it again and
    // recalculating.
    if (d.IsEmpty() || std::abs(d.FieldByName(QStringLiteral("LotValue")).AsFloat() - AValue) < 1e-9)
        return;
    WriteDetail(QStringLiteral("LotValue"), AValue);
    DataModule()->RecalcPrices(DetailsVatText());
}

void TDemandsThirdPeriodFrame::VatChange(int AActId)
{
    if (!DataModule() || !FLook.vatEditable)
        return;
    // The order matters: the new Act is written first, so RecalcPrices receives the new rate's
    // text, and SetNewPrice runs on the recalculated prices.
    WriteDetail(QStringLiteral("Act"), AActId);
    DataModule()->RecalcPrices(DetailsVatText());
    DataModule()->SetNewPrice();
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::CurrencyChange(const QString &AValuta)
{
    if (!DataModule() || !FLook.currencyEditable)
        return;
    WriteDetail(QStringLiteral("Valuta"), AValuta);
    // The panel look is applied again after the currency changes, because the look depends on the
    // details.
    DataModule()->SetAct();
    ApplyPanelLook();
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::PaymentClick()
{
    if (!DataModule() || !FLook.paymentEditable || !PaymentEditor)
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    // An empty result means the editor was cancelled: the condition stays as it was. The
    // highlights are refreshed either way.
    if (const auto result = PaymentEditor(dm.FPaymentConditionThird)) {
        dm.FPaymentConditionThird = *result;
        dm.SetPaymentCondition();
    }
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::DeliveryPeriodClick()
{
    if (!DataModule() || !FLook.deliveryPeriodEditable || !DeliveryEditor)
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    if (const auto result = DeliveryEditor(dm.FDeliveryPeriodThird)) {
        dm.FDeliveryPeriodThird = *result;
        dm.SetDeliveryPeriod();
    }
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::btnAlterDemandApplyClick()
{
    // CanApplyCounterBid gates the whole action; nothing is applied or redrawn when it refuses.
    if (!CanApplyCounterBid())
        return;
    DataModule()->ApplyAlterDemand();
    ApplyPanelLook();
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::ShowError(const QString &AText)
{
    ::ShowMessage(QStringLiteral("Ошибка"), AText, TMsgDlgType::Error, mbOK, mbOK, this);
}

void TDemandsThirdPeriodFrame::btnCorrectDemandInfoClick()
{
    if (!DataModule() || DataModule()->cdsDemandThirdInfo.IsEmpty())
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    const TMemTable &d = dm.cdsDemandThirdInfo;
    // The checks run in this order, and the first one that fails shows its message and sends
    // nothing.
    if (!FContext.PeriodData || FContext.PeriodData->per_ID_State != 3)
        return ShowError(QStringLiteral("Период не активен"));
    if (d.FieldByName(QStringLiteral("LotValue")).AsFloat() <= 0)
        return ShowError(QStringLiteral("Объем лота не может быть отрицательным либо нулевым"));
    if (d.FieldByName(QStringLiteral("Cost")).AsFloat() <= 0)
        return ShowError(QStringLiteral("Стоимость лота не может быть отрицательной либо нулевой"));
    if (!dm.CheckDemandBeforAdd())
        return ShowError(QStringLiteral("Данные не изменились, заявка не принята"));
    if (!dm.ChechDemandOnNull())
        return ShowError(QStringLiteral("Поля должны быть заполнеными"));
    QString msg;
    // CheckLotValueByGoods fills msg with the text shown when it refuses.
    if (!dm.CheckLotValueByGoods(msg))
        return ShowError(msg);
    // The status the unlock reports: none while the write runs (the box of an unknown outcome
    // lets the reload, and so the unlock, through), "corrected" once it was sent, set as it
    // returns and so before its reload can unlock.
    FMessage = 0;
    if (dm.UpdateEditDemand(DetailsVatText()) == TBidWriteResult::Sent)
        FMessage = 1;
}

void TDemandsThirdPeriodFrame::GoodOriginalClick()
{
    if (!DataModule() || !FLook.goodNameEditable)
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    // A failed lookup returns without a message of its own.
    if (dm.GoodsOriginal() == TLookupResult::Failed)
        return;
    if (!dm.cdsGoodOriginal.Active() || dm.cdsGoodOriginal.IsEmpty()) {
        ::ShowMessage(QStringLiteral("ZemoTrader"), QStringLiteral("Отсутствует первоначальный товар заявки на покупку"));
        return;
    }
    // Returns when there is no chooser or the chooser is left without a choice; the bid is
    // unchanged then.
    if (!GoodsChooser || !GoodsChooser(QStringLiteral("Первоначальный товар заявки на покупку"), true, dm.dsGoodOriginal()))
        return;
    TMemTable &d = dm.cdsDemandThirdInfo;
    // The old code and packaging are read before UpdateGoodOriginal replaces them, so
    // AddInformation can be rewritten. Example: "Упаковка: A" becomes "Упаковка: B".
    const QString oldCode = TableText(d, QStringLiteral("CodeTNVED"));
    const QString oldPacket = TableText(d, QStringLiteral("packet"));
    dm.UpdateGoodOriginal();
    const QString newCode = TableText(d, QStringLiteral("CodeTNVED"));
    const QString newPacket = TableText(d, QStringLiteral("packet"));
    QString info = TableText(d, QStringLiteral("AddInformation"));
    // An empty old value would match everywhere: nothing is replaced then.
    if (!oldCode.isEmpty())
        info.replace(QStringLiteral("Код ТНВЭД: ") + oldCode, QStringLiteral("Код ТНВЭД: ") + newCode);
    if (!oldPacket.isEmpty())
        info.replace(QStringLiteral("Упаковка: ") + oldPacket, QStringLiteral("Упаковка: ") + newPacket);
    WriteDetail(QStringLiteral("AddInformation"), info);
    HighlightCounterBidDifferences();
}

void TDemandsThirdPeriodFrame::btnThirdGoodAnalogClick()
{
    if (!DataModule())
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    if (dm.GoodsAnalog() == TLookupResult::Failed)
        return;
    // Fewer than two analog rows shows the message instead of the chooser.
    if (!dm.cdsGoodAnalog.Active() || dm.cdsGoodAnalog.RecordCount() < 2) {
        ::ShowMessage(QStringLiteral("ZemoTrader"), QStringLiteral("Отсутствуют товары-аналоги, допущенные к торгам по лоту"));
        return;
    }
    // Only to look at: this view has no bid to put an analog into.
    if (GoodsChooser)
        GoodsChooser(QStringLiteral("Аналоги"), false, dm.dsGoodAnalog());
}

void TDemandsThirdPeriodFrame::ActOnCounterBidRow(TCounterBidDecision ADecision, int AIdDemand)
{
    Guarded(
        [&] {
            if (!DataModule())
                return;
            // The clicked row becomes the current record; the bound item then decides on it.
            if (!DataModule()->cdsAlterDemandsThird.Locate(QStringLiteral("IdDemand"), AIdDemand))
                return;
            (ADecision == TCounterBidDecision::Admit ? btnDopuskUnlock : btnUnRejected)->click();
        },
        this);
}

void TDemandsThirdPeriodFrame::Dopusk()
{
    Decide(TCounterBidDecision::Admit);
}

void TDemandsThirdPeriodFrame::Rejected()
{
    Decide(TCounterBidDecision::Reject);
}

void TDemandsThirdPeriodFrame::Decide(TCounterBidDecision ADecision)
{
    if (!DataModule())
        return;
    TDemandsThirdPeriodDataModule &dm = *DataModule();
    TMemTable &queue = dm.cdsAlterDemandsThird;
    const bool empty = !queue.Active() || queue.IsEmpty();
    // The status is read only from a non-empty queue; otherwise the step depends on the empty flag
    // alone.
    const TCounterBidDecisionStep step =
        CounterBidDecisionStep(ADecision, empty, empty ? QString() : TableText(queue, QStringLiteral("StatusDemand")));
    if (!step.ask) {
        ::ShowMessage(QStringLiteral("ZemoTrader"), step.text);
        return;
    }
    // The id is taken before the modal question, because the current record may change while it is
    // open.
    const int id = biddata::FocusedInt(queue, QStringLiteral("IdDemand"));
    if (::ShowMessage(QStringLiteral("Заявки"), step.text, TMsgDlgType::Confirmation, mbYes | mbNo, mbYes, this) != mrYes)
        return;
    // The queue may have been reloaded while the question was open: decide on the bid asked about.
    if (id <= 0 || !queue.Locate(QStringLiteral("IdDemand"), id))
        return;
    if (ADecision == TCounterBidDecision::Admit)
        dm.DopuskDemandCrossAnalog();
    else
        dm.DeleteDemandCrossAnalog();
}
