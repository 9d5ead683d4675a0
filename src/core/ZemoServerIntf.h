/*
 * Declares the client side of the trading server's IZemoServer SOAP interface: wire namespace
 * constants, the TTraderHeader record, lookup over the operation table, a factory for a bound
 * THTTPRIO and a typed wrapper over it. A caller builds a THTTPRIO with NewZemoServerRIO, wraps it
 * in IZemoServer, fills and attaches a TTraderHeader, then calls one typed method per operation.
 * The wrapper owns nothing: it holds only a reference to the RIO, so every method on one wrapper
 * shares that RIO's transport options and outgoing headers.
 */
#pragma once

// The trading server's interface IZemoServer: its header class, the description of each of its
// 88 operations (one table, in the interface's slot order) and thin typed methods over
// THTTPRIO::invoke. Operation and parameter names are wire names and keep the server's spellings
// (ResetConnsection, CoutNewMsg, AFrimID, GetCurrencyListFiltr).

#include "core/ZemoServerClasses.h"
#include "soap/HTTPRIO.h"
#include "soap/Operation.h"
#include "soap/Transport.h"

#include <QString>
#include <QAnyStringView>

#include <memory>
#include <vector>

// The unit's namespace. IZemoServerNameSpace below is exactly this string followed by
// "-IZemoServer", so renaming one without the other breaks the rule stated there. For User_LogOff,
// for example, the SOAPAction becomes "\"urn:ZemoServerIntf-IZemoServer#User_LogOff\"".
inline constexpr const char *ZemoServerIntfNameSpace = "urn:ZemoServerIntf";
// The interface namespace: "urn:" + unit + "-" + interface; SOAPAction is "\"<this>#<op>\"".
inline constexpr const char *IZemoServerNameSpace = "urn:ZemoServerIntf-IZemoServer";
// Appended to the base address from the connection-path service.
inline constexpr const char *IZemoServerEndpointSuffix = "/soap/IZemoServer";

// Sent in the SOAP header of every request; GetSalerBuyerState's reply header carries ID_Naprav.
class TTraderHeader : public TRemotable
{
    SOAP_RECORD(TTraderHeader)

public:
    // Every id defaults to zero, so a header sent before it is filled carries zeros rather than
    // indeterminate values.
    int ID_Trader = 0;
    int ID_Firm = 0;
    int ID_Naprav = 0; // 1 buyer, 2 seller
    int Session_ID = 0;
    int Section_ID = 0;
    int Role = 0;
    QString SessionKey;
};

// The 88 operations in the interface's slot order; each is described here and nowhere else.
const std::vector<TOperationDesc> &IZemoServerOperations();
// The description of the operation with this wire name, or nullptr.
const TOperationDesc *FindIZemoServerOperation(QAnyStringView name);

// The trading server's endpoint for a base address from the connection-path service.
QString IZemoServerURL(const QString &baseURL);
// A SOAP client bound to IZemoServer at that base address.
std::unique_ptr<THTTPRIO> NewZemoServerRIO(const QString &baseURL, const TTransportOptions &options);

// The typed face of a THTTPRIO bound to IZemoServer. Every method sends the operation with the
// arguments in wire order and writes the reply's io values back through the references; the
// Boolean result is the server's. The header must be handed to the RIO before each call
// (THTTPRIO::addOutgoingHeader); ErrCode/ErrMsg go to RaiseIf afterwards.
// Throws ESOAPHTTPException, ERemotableException or ESOAPReplyError.
class IZemoServer
{
public:
    // Binds by reference and takes no ownership, so the THTTPRIO, such as the one held by the
    // unique_ptr that NewZemoServerRIO returns, must outlive this object. explicit stops a
    // THTTPRIO from silently converting into an IZemoServer.
    explicit IZemoServer(THTTPRIO &rio) : m_rio(rio) {}

    // Returns a non-const reference even through a const wrapper, so callers can attach the
    // outgoing header through it before each call.
    THTTPRIO &rio() const { return m_rio; }

    // ErrCode and ErrMsg come in the wire order, which is not uniform. They are ErrCode first here
    // and in Get_Sessions and User_LogOff, and ErrMsg first from Check_Current_Log on. Their types
    // differ, so a call with the two swapped fails to compile instead of sending wrong data.
    bool ResetConnsection(int &ErrCode, QString &ErrMsg);
    // Ses_Response comes after the error outputs. The later Response parameters come before
    // ErrMsg.
    bool Get_Sessions(int id_session_type, int &ErrCode, QString &ErrMsg, QString &Ses_Response);
    bool Check_Current_Log(const QString &Location, QString &ErrMsg, int &ErrCode);
    bool User_LogOff(int &ErrCode, QString &ErrMsg);
    // Has no data output of its own. Per the TTraderHeader comment, the direction comes back in
    // the reply header, not through these parameters.
    bool GetSalerBuyerState(QString &ErrMsg, int &ErrCode);
    bool DelAlterDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode);
    bool GetPeriods(int id_type_market, QString &Response, QString &ErrMsg, int &ErrCode);
    // PeriodData is a non-const reference, so the reply may replace whatever the caller put in it.
    // SessionData in GetSessionState works the same way.
    bool GetPeriodState(TPeriodData &PeriodData, QString &ErrMsg, int &ErrCode);
    bool GetSessionState(TSessionData &SessionData, QString &ErrMsg, int &ErrCode);
    bool SetPeriod(const TSessionData &SessionData, const TPeriodData &PeriodData, QString &ErrMsg,
                   int &ErrCode);
    // Takes PeriodData before SessionData, the reverse of SetPeriod. Both are const, so neither
    // call writes anything back into them.
    bool SetPeriodState(const TPeriodData &PeriodData, const TSessionData &SessionData, QString &ErrMsg,
                        int &ErrCode);
    bool GetIncotermDelivery(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetZemoGroup(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetZemoDeliv(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetZemoDelivPeriod(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetBuyerClients(QString &Response, QString &ErrMsg, int &ErrCode);
    // Every input comes before Response, ErrMsg and ErrCode. The ints and the two doubles are
    // purely positional, so swapping v_Lot_Value with v_Price, or any two of the ints, still
    // compiles and sends wrong values.
    bool GetFilterDemands(int v_Size, int v_Frame_Num, int v_Num_Lot, int v_OrderBy, int v_Flt,
                          double v_Lot_Value, double v_Price, const QString &v_Name_Good,
                          const QString &v_Sort, const QString &v_Delivery_Condition, const QString &v_Unit,
                          const QString &v_Currency, QString &Response, QString &ErrMsg, int &ErrCode);
    // Has the same shape as GetFilterDemands, but it adds v_ID_Trader in second place and drops
    // v_Flt. GetOwnFilterDemandsNew restores v_Flt and adds v_Code_Val_Out.
    bool GetOwnFilterDemands(int v_Size, int v_ID_Trader, int v_Frame_Num, int v_Num_Lot, int v_OrderBy,
                             double v_Lot_Value, double v_Price, const QString &v_Name_Good,
                             const QString &v_Sort, const QString &v_Delivery_Condition,
                             const QString &v_Unit, const QString &v_Currency, QString &Response,
                             QString &ErrMsg, int &ErrCode);
    // Has the same shape as GetOwnFilterDemands, with v_Naprav inserted second. This adds one more
    // int where a transposition would go unnoticed.
    bool GetOwnBuyFilterDemands(int v_Size, int v_Naprav, int v_ID_Trader, int v_Frame_Num, int v_Num_Lot,
                                int v_OrderBy, double v_Lot_Value, double v_Price, const QString &v_Name_Good,
                                const QString &v_Sort, const QString &v_Delivery_Condition,
                                const QString &v_Unit, const QString &v_Currency, QString &Response,
                                QString &ErrMsg, int &ErrCode);
    // The three structs are non-const and receive the demand's parts from the reply.
    // GetDemandInfoAnalog has an identical parameter list.
    bool GetDemandInfo(int p_ID_Demand, TDemandInfo &v_DemandInfo, TPaymentCondition &v_PaymentCondition,
                       TDeliveryPeriod &v_DeliveryPeriod, QString &ErrMsg, int &ErrCode);
    bool GetCombDemandInfo(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode);
    // Unlike most operations here, Response is an int rather than a string.
    bool GetBuyerFund(int p_ID_Good, int p_ID_Trader, int &Response, QString &ErrMsg, int &ErrCode);
    // The three demand parts go out as const, and the new ids come back through p_ID_GOOD_NEW and
    // p_ID_Demand_NEW. The combined, opposite and alter variants below share this output pair.
    bool EditEngDemand(const TDemandInfo &v_DemandInfo, const TPaymentCondition &v_PaymentCondition,
                       const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW, int &p_ID_Demand_NEW,
                       QString &ErrMsg, int &ErrCode);
    bool EditEngCombinedDemand(const TDemandInfo &v_DemandInfo, const TPaymentCondition &v_PaymentCondition,
                               const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW,
                               int &p_ID_Demand_NEW, QString &ErrMsg, int &ErrCode);
    // Sends only the TDemandInfo, without the payment and delivery parts that the edit and alter
    // operations take.
    bool AddOppositeDemand(const TDemandInfo &v_DemandInfo, int &p_ID_GOOD_NEW, int &p_ID_Demand_NEW,
                           QString &ErrMsg, int &ErrCode);
    bool AddOppositeCombDemand(const TDemandInfo &v_DemandInfo, int &p_ID_GOOD_NEW, int &p_ID_Demand_NEW,
                               QString &ErrMsg, int &ErrCode);
    bool AddAlterDemand(const TDemandInfo &v_DemandInfo, const TPaymentCondition &v_PaymentCondition,
                        const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW, int &p_ID_Demand_NEW,
                        QString &ErrMsg, int &ErrCode);
    bool AddAlterCombDemand(const TDemandInfo &v_DemandInfo, const TPaymentCondition &v_PaymentCondition,
                            const TDeliveryPeriod &v_DeliveryPeriod, int &p_ID_GOOD_NEW, int &p_ID_Demand_NEW,
                            QString &ErrMsg, int &ErrCode);
    bool GetBuyerDemands(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode);
    bool WithdrawDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode);
    bool NoDemandForDeal(QString &ErrMsg, int &ErrCode);
    bool GetDealInfo(TDealInfo &p_Deal, QString &ErrMsg, int &ErrCode);
    bool GetDealsList(int p_Own_Sign, QString &Response, QString &ErrMsg, int &ErrCode);
    // Returns three aggregates by reference: the int p_Count and the doubles p_SumDeals and
    // p_SumLotValue. The two code strings are input only.
    bool GetDealsCount(int p_Own_Sign, const QString &p_Code_Ed_Izm, const QString &p_Code_Val_Out,
                       int &p_Count, double &p_SumDeals, double &p_SumLotValue, QString &ErrMsg,
                       int &ErrCode);
    bool FixedDeals(QString &ErrMsg, int &ErrCode);
    bool NoFixedDeals(QString &ErrMsg, int &ErrCode);
    bool GetFirmsParamsByDeal(int p_ID_Deal, QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetTradersParamsByDeal(int p_ID_Deal, QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetDealParamsByID(int p_ID_Deal, TDealInfo &p_Deal, QString &ErrMsg, int &ErrCode);
    bool GetActiveTradersList(int p_Frame_Num, int p_Size, QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetActiveTradersCount(int &p_Count, QString &ErrMsg, int &ErrCode);
    // Despite the Set prefix, PeriodData is a non-const reference that the reply may overwrite.
    // Both structs in SetSessionStage are handled the same way.
    bool SetTraderTime(TPeriodData &PeriodData, QString &ErrMsg, int &ErrCode);
    bool SetSessionStage(TPeriodData &PeriodData, TSessionData &SessionData, QString &ErrMsg, int &ErrCode);
    bool Del_Deal(int p_ID_Deal, int WithStartPrice, QString &ErrMsg, int &ErrCode);
    // The answers arrive as separate strings rather than as one Response. The two Macler
    // operations below follow the same pattern, and GetTraderInfoForMacler adds an int output.
    bool GetDopDemandInfoForMacler(int p_ID_Good, QString &p_BUYER, QString &p_BUYER_BRANCH, QString &ErrMsg,
                                   int &ErrCode);
    bool GetDopDealInfoForMacler(int p_ID_Deal, QString &p_SALER, QString &p_BUYER, QString &ErrMsg,
                                 int &ErrCode);
    bool GetTraderInfoForMacler(int p_ID_Demand, QString &p_TRADER, QString &p_TRADER_BRANCH,
                                int &p_id_finance, QString &ErrMsg, int &ErrCode);
    bool DelLastBuyDemandById(int p_ID_Demand, QString &ErrMsg, int &ErrCode);
    // This is the only operation with no ErrCode or ErrMsg. A failure shows up only in the Boolean
    // or as one of the exceptions listed in the class comment.
    bool CheckDeals();
    bool GetCountNewMsg(int MsgID, int &CoutNewMsg, QString &ErrMsg, int &ErrCode);
    bool GetAllTraders(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetActiveTraders(QString &Response, QString &ErrMsg, int &ErrCode);
    bool SendMessage(int IDTo, const QString &MsgText, int &IDMsg, QString &ErrMsg, int &ErrCode);
    // Response comes before the MsgID input here and in GetMessageTempl, so outputs do not always
    // follow the inputs.
    bool ReceiveMessage(QString &Response, int MsgID, QString &ErrMsg, int &ErrCode);
    bool GetMessageTempl(QString &Response, const QString &SoftGUID, QString &ErrMsg, int &ErrCode);
    bool GetFunds(int p_ID_session, QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetVal(int p_Id_Good, QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetStepPrice(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetNDS(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetCurrencyList(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetBranchesList(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetLocationList(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetDealsEdIzmList(int p_Own_Sign, QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetPaymentMoments(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetVolumes(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetPaymentConditions(QString &Response, QString &ErrMsg, int &ErrCode);
    // The condition struct is both argument and result: it is non-const, and the reply may rewrite
    // it. GetDeliveryPeriodText handles TDeliveryPeriod the same way.
    bool GetPaymentConditionText(TPaymentCondition &p_PaymentCondition, QString &ErrMsg, int &ErrCode);
    bool GetFirmDepositInfo(int ASessionID, const QString &AFirmNameSh, const QString &AClientNameSh,
                            int p_Frame_Num, int p_Size, QString &Response, QString &ErrMsg, int &ErrCode);
    bool SetControlDeposit(int ASessionID, int AControlDeposit, QString &ErrMsg, int &ErrCode);
    bool SetExcludedDepositFirm(int ASessionID, int AFrimID, int AClientID, int AExcluded, QString &ErrMsg,
                                int &ErrCode);
    bool SetControlActiveSession(int AAdmViolation, int AAdmDeposit, QString &ErrMsg, int &ErrCode);
    bool GetTerm(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetDelivMethod(QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetDeliveryPeriodText(TDeliveryPeriod &p_DeliveryPeriod, QString &ErrMsg, int &ErrCode);
    bool GetAnalogFieldsList(int p_ID_Session, int p_ID_Demand, int p_ID_Good, int p_ID_Trader,
                             QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetAnalogFieldsListOriginal(int p_ID_Session, int p_ID_Demand, int p_ID_Good, int p_ID_Trader,
                                     QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetIncotermDeliveryLink(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode);
    // Has the same shape as GetOwnFilterDemands plus v_Flt and v_Code_Val_Out. The latter is the
    // last input before Response.
    bool GetOwnFilterDemandsNew(int v_Size, int v_ID_Trader, int v_Frame_Num, int v_Num_Lot, int v_OrderBy,
                                int v_Flt, double v_Lot_Value, double v_Price, const QString &v_Name_Good,
                                const QString &v_Sort, const QString &v_Delivery_Condition,
                                const QString &v_Unit, const QString &v_Currency,
                                const QString &v_Code_Val_Out, QString &Response, QString &ErrMsg,
                                int &ErrCode);
    // Has the same shape as GetOwnBuyFilterDemands plus v_Flt and v_Code_Val_Out, making ten
    // positional numeric inputs.
    bool GetOwnBuyFilterDemandsNew(int v_Size, int v_Naprav, int v_ID_Trader, int v_Frame_Num, int v_Num_Lot,
                                   int v_OrderBy, int v_Flt, double v_Lot_Value, double v_Price,
                                   const QString &v_Name_Good, const QString &v_Sort,
                                   const QString &v_Delivery_Condition, const QString &v_Unit,
                                   const QString &v_Currency, const QString &v_Code_Val_Out,
                                   QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetCurrencyListFiltr(QString &Response, QString &ErrMsg, int &ErrCode);
    bool SetObservedDemand(int p_ID_Demand, int p_Add_Del_Sign, QString &ErrMsg, int &ErrCode);
    // Has the same shape as GetFilterDemands with v_Code_Val_Out added, for thirteen positional
    // inputs in all, so the swap risk noted there applies.
    bool GetFilterDemandsNew(int v_Size, int v_Frame_Num, int v_Num_Lot, int v_OrderBy, int v_Flt,
                             double v_Lot_Value, double v_Price, const QString &v_Name_Good,
                             const QString &v_Sort, const QString &v_Delivery_Condition,
                             const QString &v_Unit, const QString &v_Currency, const QString &v_Code_Val_Out,
                             QString &Response, QString &ErrMsg, int &ErrCode);
    // Has the same shape as GetDealsList with v_Code_Val_Out inserted before Response.
    bool GetDealsListNew(int p_Own_Sign, const QString &v_Code_Val_Out, QString &Response, QString &ErrMsg,
                         int &ErrCode);
    bool RejectAlterDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode);
    bool GetGoodsAnalogList(int p_ID_Session, int p_ID_Demand, int p_ID_Good, int p_ID_Trader,
                            QString &Response, QString &ErrMsg, int &ErrCode);
    bool GetDemandInfoAnalog(int p_ID_Demand, TDemandInfo &v_DemandInfo,
                             TPaymentCondition &v_PaymentCondition, TDeliveryPeriod &v_DeliveryPeriod,
                             QString &ErrMsg, int &ErrCode);
    // Has the same parameter list as GetCombDemandInfo.
    bool GetCombDemandInfoAnalog(int p_ID_Good, QString &Response, QString &ErrMsg, int &ErrCode);
    // Has the same parameter list as RejectAlterDemand and DelAlterDemand, so only the operation
    // chosen distinguishes the three.
    bool AcceptAlterDemand(int p_ID_Demand, QString &ErrMsg, int &ErrCode);

private:
    // Because this is a reference, the wrapper cannot be pointed at another RIO and its copy
    // assignment is implicitly deleted. A copied wrapper shares the same RIO.
    THTTPRIO &m_rio;
};
