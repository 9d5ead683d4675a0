#pragma once

// What the four bid workers share: the request loop of the worker pattern (wait for the owner's
// event, report running, read the header and the owner's inputs in one synchronised step, make
// the request, deliver), the retry of transport failures for the list workers, and the stamp
// that drops a delivery whose question the owner has changed meanwhile.
//
// Stamps: the owner keeps a request counter and raises it whenever it changes a worker's inputs
// and wakes it. The worker copies the counter with the inputs; when it delivers, a counter that
// has moved on means the answer is to an old question: it is dropped (the owner's change has set
// the event, so the new question is asked next).

#include "shell/WorkerThread.h"

#include <QString>

class TAppSettings;

class TBidWorker : public TWorkerThread
{
public:
    ~TBidWorker() override;

protected:
    // AGenerationAdr: the owner's request counter (nullptr: every answer is delivered).
    // ARetryTransport: a transport failure is retried after 5 s while at most five occurred in a
    // row; every other failure (a fault, also in an HTTP 500, a server code, a bad row) is
    // reported at once.
    TBidWorker(TEventPtr AEvent, const TAppSettings *AAppSettings, const TTraderHeader *ASoapHeader,
               const quint64 *AGenerationAdr, bool ARetryTransport, TCallBackThreadIsRunningProcedure ARunning,
               TCallBackErrorThreadProcedure AError, QObject *AOwner);

    // The request, in the worker thread, from the inputs copied by ReadRequestInputs.
    virtual void Request() = 0;
    // Main thread: copy the owner's inputs.
    virtual void ReadRequestInputs() {}
    // Main thread: hand the result to the owner (only while it lives, no stop was requested and
    // the question is still the owner's current one).
    virtual void DeliverResult() = 0;

private:
    void Execute() final;
    void ReadInputs() final;
    void DeliverData() final;

    const quint64 *FGenerationAdr = nullptr;
    quint64 FStamp = 0;
    bool FRetryTransport = false;
};
