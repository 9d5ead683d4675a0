#pragma once

// Small records and one operation used only by the SOAP layer's tests.

#include "soap/Operation.h"
#include "soap/Remotable.h"

#include <QString>

#include <vector>

inline constexpr const char *kTestNS = "urn:TestIntf-ITestService";

struct TTestItem : TRemotable
{
    SOAP_RECORD(TTestItem)
    int Id = 0;
    QString Name;
    double Qty = 0;
};

struct TTestRecord : TRemotable
{
    SOAP_RECORD(TTestRecord)
    int Count = 0;
    double Price = 0;
    QString Title;
    bool Active = false;
    std::vector<TTestItem> Items;
    QString Note;
};

struct TTestOther : TRemotable
{
    SOAP_RECORD(TTestOther)
    int Code = 0;
    QString Text;
};

struct TTestHeader : TRemotable
{
    SOAP_RECORD(TTestHeader)
    int ID_Trader = 0;
    int ID_Naprav = 0;
    QString SessionKey;
};

// PlaceOrder(Account, Qty, Price, Confirmed, io Order, Other, io Note, io ErrMsg, io ErrCode)
const TOperationDesc &placeOrderOp();
// GetList(id, io Response, io ErrMsg, io ErrCode)
const TOperationDesc &getListOp();
