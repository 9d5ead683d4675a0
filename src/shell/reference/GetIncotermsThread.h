#pragma once

// The reference-data loader: once per program run, in the background, it fetches the lists the
// bid views and bid dialogs choose from (the trader's clients and their branches, delivery
// conditions, funds, VAT rates, price steps, places of delivery, currencies as tables; payment
// volumes, payment moments, payment conditions, delivery methods and delivery terms as raw list
// texts) and hands them to its receiver in one delivery. No event, no retry: thirteen calls,
// then it delivers or reports the failure, and frees itself.

#include "core/WorkerThread.h"
#include "table/MemTable.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class TAppSettings;
class TSessionData;

// One delivery of the loader: the tables stay the loader's (the receiver copies what it keeps
// during the call); the five texts are the raw list answers.
struct TIncotermsResult
{
    const TMemTable &TraderClients;
    const TMemTable &ClientBranches;
    const TMemTable &UslPost;
    const TMemTable &Funds;
    const TMemTable &Act;
    const TMemTable &PriceStep;
    const TMemTable &Location;
    const TMemTable &Valuta;
    const QString &PaymentVolumes;
    const QString &PaymentMoments;
    const QString &PaymentConditions;
    const QString &DeliveryPeriodMethods;
    const QString &DeliveryPeriodTerms;
};

// Data callback (main thread).
using TCallBackGetIncotermsProcedure = std::function<void(const TIncotermsResult &AResult)>;
// Error callback (main thread).
using TCallBackErrorGetIncoterms = std::function<void(const std::exception &ErrorExc)>;

// The loader's result tables and their parsers. Each parser empties its table and appends one
// record per row of a list answer, in the server's order, then moves to the first record; an
// empty answer leaves the table empty. A row with too few fields, or a fund id that is not an
// integer, raises (the whole load fails).
class TGetIncotermsDataModuleThread : public QObject
{
public:
    TGetIncotermsDataModuleThread();
    ~TGetIncotermsDataModuleThread() override;

    // Creates the tables' fields (no index, empty).
    void CreateDataSet();
    // Empties and closes every table.
    void CloseDataSet();

    // Field 0 → CodeClient; field 0, two blanks and field 1 → NameClient.
    void GetOwnClients(const QString &answer);
    // Field 0 → CodeClient; field 1 (integer, default 0) → BranchID; field 2 → BranchName.
    void GetOwnClientBranches(const QString &answer);
    // Field 0 → IdEng; field 1 → IdUslPost.
    void GetOwnUslPost(const QString &answer);
    // Field 0 (strict integer) → IdF; field 1 → NameF.
    void GetOwnFunds(const QString &answer);
    // Field 0 (integer, default 0) → ID; field 1 (client-format real, default -1) → Value;
    // field 2 → StrValue.
    void GetAllAct(const QString &answer);
    // Field 0 (client-format real, default 0) → Value.
    void GetAllPriceStep(const QString &answer);
    // Field 0 (integer, default 0) → ID; field 1 → Name.
    void GetAllLocation(const QString &answer);
    // Field 0 → CodeVal; "Валюта заявки" for code "000", else field 1 → NameVal. A row whose code
    // equals the previous row's (or is empty before any row) is skipped.
    void GetOwnValutaFiltr(const QString &answer);

    TMemTable cdsTraderClientsThread;
    TMemTable cdsClientBranchesThread;
    TMemTable cdsUslPostThread;
    TMemTable cdsFundsThread;
    TMemTable cdsActThread;
    TMemTable cdsPriceStepThread;
    TMemTable cdsLocationThread;
    TMemTable cdsValutaThread;
    // Declared with the others; never filled or delivered.
    TMemTable cdsCurrencyThread;
};

class TGetIncotermsThread final : public TWorkerThread
{
public:
    // The currency name given to the code "000" (each bid's own currency).
    static QString BidCurrencyName() { return QStringLiteral("Валюта заявки"); }

    // Creates the loader and starts it at once. AReceiver: the object the callbacks belong to;
    // once it is destroyed nothing is delivered and the loader stops. The settings, the header
    // and the session data must outlive the receiver. The loader frees itself; the returned
    // pointer turns null then.
    static QPointer<TGetIncotermsThread> Create(const TWorkerConnection &AConnection,
                                                const TSessionData *ASessionData,
                                                TCallBackGetIncotermsProcedure ACallBackGetIncotermsProcedure,
                                                TCallBackErrorGetIncoterms ACallBackErrorGetIncoterms,
                                                QObject *AReceiver);

    TGetIncotermsThread(const TWorkerConnection &AConnection, const TSessionData *ASessionData,
                        TCallBackGetIncotermsProcedure ACallBackGetIncotermsProcedure,
                        TCallBackErrorGetIncoterms ACallBackErrorGetIncoterms, QObject *AReceiver);

protected:
    void Poll() override;
    void ReadInputs() override;
    void DeliverData() override;

private:
    // The thirteen calls; false when a stop ended them quietly.
    bool LoadAll();

    const TSessionData *FSessionData = nullptr;
    std::unique_ptr<TGetIncotermsDataModuleThread> FDataModule;
    TCallBackGetIncotermsProcedure FCallBackGetIncotermsProcedure;
    int FSessionID = 0; // CurrentSessionID, taken in the synchronised input step
    QString FVolumesString;
    QString FMomentsString;
    QString FConditionsString;
    QString FDeliveryMethodsString;
    QString FDeliveryTermsString;
};
