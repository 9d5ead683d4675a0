/*
 * Carries requests from the owner to a background SOAP worker and reports back on the main thread.
 * TEvent is a wake-up flag with a generation counter. RequestNew moves the generation on and sets
 * the flag, and a wait takes the flag and records the generation it was asked for. A retry may ask
 * again only for the generation that failed, and Invalidate moves the generation on so that a
 * retry pause ends. TWorkerThread builds its client from TWorkerConnection, sends its own copy of
 * the trader header, reports its running count to the owner and passes a stored failure to the
 * error callback.
 */
#include "core/WorkerThread.h"

#include "core/AppSettings.h"
#include "soap/HTTPRIO.h"
#include "ui/HappensBefore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>

// ---------------------------------------------------------------------------------------------
// TEvent

void TEvent::SetEvent()
{
    {
        std::lock_guard lock(m_mutex);
        // A closed event stays unset, so a set after Close cannot wake a later wait.
        if (m_closed)
            return;
        m_set = true;
        // A plain set records the current generation as the one asked.
        m_asked = m_generation.load();
    }
    m_cv.notify_one();
}

void TEvent::SetEventFor(quint64 AQuestion)
{
    {
        std::lock_guard lock(m_mutex);
        // The owner has moved on since: a newer question waits already (RequestNew set the event
        // with it) or was cleared away; the old one is not asked again.
        if (m_closed || AQuestion != m_generation.load())
            return;
        m_set = true;
        m_asked = AQuestion;
    }
    m_cv.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool TEvent::WaitFor(int timeoutMs, quint64 *AQuestion)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return m_set || m_closed; };
    // A negative time-out waits until the event is set or closed; a closed event gives false, and
    // Close has also cleared the flag.
    if (timeoutMs < 0)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (m_closed)
        return false;
    // Taking the flag clears it, so one set wakes one wait.
    m_set = false;
    if (AQuestion)
        *AQuestion = m_asked;
    return true;
}

void TEvent::Close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_set = false;
    }
    m_cv.notify_all();
}

void TEvent::RequestNew()
{
    {
        std::lock_guard lock(m_mutex);
        // A new question moves the generation on even when the event is closed, but sets the flag
        // only while it is open.
        ++m_generation;
        m_asked = m_generation.load();
        if (!m_closed)
            m_set = true;
    }
    m_cv.notify_all();
}

void TEvent::Invalidate()
{
    {
        std::lock_guard lock(m_mutex);
        // The generation moves without the flag being set: SetEventFor then refuses a retry of the
        // old question and a WaitWhileQuestion on it ends, while WaitFor keeps waiting.
        ++m_generation;
    }
    m_cv.notify_all();
}

bool TEvent::WaitWhileQuestion(quint64 AFrom, int timeoutMs, const std::function<bool()> &AStopped)
{
    std::unique_lock lock(m_mutex);
    // Gives true only when the whole time passes with the same question and no stop: e.g. a 500 ms
    // pause gives false if RequestNew moves the generation at 200 ms. A negative time-out counts
    // as zero.
    const bool ended = m_cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] {
        return m_generation.load() != AFrom || m_closed || (AStopped && AStopped());
    });
    return !ended;
}

bool TEvent::IsClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// ---------------------------------------------------------------------------------------------
// TWorkerThread

TWorkerConnection TWorkerConnection::From(const TAppSettings *AAppSettings, const TTraderHeader *ASoapHeader)
{
    TWorkerConnection connection;
    if (AAppSettings) {
        connection.ServerURL = AAppSettings->ServerURL();
        connection.Options = AAppSettings->TransportOptions();
    }
    connection.SoapHeader = ASoapHeader;
    return connection;
}

TWorkerThread::TWorkerThread(TEventPtr AEvent, const TWorkerConnection &AConnection,
                             TCallBackThreadIsRunningProcedure ARunning, TCallBackErrorThreadProcedure AError,
                             QObject *AOwner)
    : TBackgroundThread(AOwner, AConnection.ServerURL, QString::fromLatin1(IZemoServerNameSpace), AConnection.Options),
      FEvent(std::move(AEvent)),
      FGlobalHeader(AConnection.SoapHeader),
      FRunsOnce(FEvent == nullptr),
      FCallBackThreadIsRunningProcedure(std::move(ARunning)),
      FCallBackErrorThreadProcedure(std::move(AError))
{
    if (!FEvent)
        FEvent = std::make_shared<TEvent>();
}

TWorkerThread::~TWorkerThread()
{
    // The event is closed only after the join, so any other thread sharing it is released only
    // once this worker has finished.
    Stop();
    wait();
    FEvent->Close();
}

void TWorkerThread::WakeForStop()
{
    FEvent->SetEvent();
}

bool TWorkerThread::WaitForRequest()
{
    if (FRunsOnce) {
        // In this mode, the question is whatever generation is current as the wait begins.
        FAsked = FEvent->Generation();
        return TBackgroundThread::WaitForRequest();
    }
    // The wait's result is not used; only the stop flag decides whether a request follows.
    FEvent->WaitFor(-1, &FAsked);
    return !Stopped();
}

void TWorkerThread::BeginRequest()
{
    // The counter is raised even when stopped, so that EndRequest's decrease balances it.
    ++FRunning;
    if (!Stopped())
        SyncReportRunning();
}

void TWorkerThread::EndRequest()
{
    --FRunning;
    SyncReportRunning();
}

void TWorkerThread::RequestAgain()
{
    // The retry asks the failed question again, not whatever is current by then.
    FEvent->SetEventFor(RequestStamp());
}

bool TWorkerThread::PauseBeforeRetry(int nominalMs)
{
    // A stop sets the event after its flag, under the event's lock: the wait sees it.
    return FEvent->WaitWhileQuestion(RequestStamp(), MappedDelay(nominalMs), [this] { return Stopped(); });
}

void TWorkerThread::CopyTraderHeader()
{
    // Without a global header, the local one keeps whatever values it held before.
    if (!FGlobalHeader)
        return;
    // Calls hand over only this copy, taken field by field before the request.
    FLocalHeader.ID_Trader = FGlobalHeader->ID_Trader;
    FLocalHeader.ID_Firm = FGlobalHeader->ID_Firm;
    FLocalHeader.Role = FGlobalHeader->Role;
    FLocalHeader.ID_Naprav = FGlobalHeader->ID_Naprav;
    FLocalHeader.Session_ID = FGlobalHeader->Session_ID;
    FLocalHeader.Section_ID = FGlobalHeader->Section_ID;
    FLocalHeader.SessionKey = FGlobalHeader->SessionKey;
}

void TWorkerThread::SendSOAPHeader()
{
    HTTPRIO().addOutgoingHeader(&FLocalHeader);
}

void TWorkerThread::SyncReportRunning()
{
    const auto report = [this](int count) {
        if (OwnerAlive() && FCallBackThreadIsRunningProcedure)
            FCallBackThreadIsRunningProcedure(count);
    };
    // Synchronize runs the report on the main thread; when the thread is stopped or Synchronize
    // gives false, the count is posted instead.
    if (!Stopped() && Synchronize([this, report] { report(FRunning.load()); }))
        return;
    // Stopped: the owner still learns the final counter, but the worker does not wait for the
    // main thread (which may be about to join it). Dropped if the worker is freed first.
    const int count = FRunning.load();
    // The count is taken now, and the queued call runs the report later in this object's thread.
    QMetaObject::invokeMethod(
        this,
        zt::QueuedCall([report, count] {
            // An exception from the callback is dropped, so it does not leave the queued call.
            try {
                report(count);
            } catch (...) {
            }
        }),
        Qt::QueuedConnection);
}

void TWorkerThread::DeliverError()
{
    if (!FCallBackErrorThreadProcedure || !FException)
        return;
    try {
        // Rethrowing recovers the std::exception for the callback; any other thrown type is
        // replaced by an Exception with a fixed text.
        std::rethrow_exception(FException);
    } catch (const std::exception &e) {
        FCallBackErrorThreadProcedure(e);
    } catch (...) {
        FCallBackErrorThreadProcedure(Exception(QStringLiteral("Неизвестная ошибка")));
    }
}
