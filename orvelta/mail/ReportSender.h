#pragma once
// Runs the report exchange on a worker thread, so that the window's timers and
// repaints go on while a report is sent. Signals arrive on the thread that owns
// the sender (the window's): SendProgress with 10, 20, ... 100 while the message
// is handed over, then Finished once.

#include "ReportExchange.h"
#include "ThreadHandOver.h"
#include "WorkerThread.h"

#include <QObject>

#include <atomic>

namespace orvelta::mail {

// The exchange a sender runs: RunReportExchange, or the network module's.
using TExchangeFunction =
    std::function<TExchangeResult(const TReportSettings& settings, const QByteArray& message,
                                  const std::function<void(int percent)>& progress, const std::atomic<bool>& abort)>;

class TReportSender : public QObject {
    Q_OBJECT
public:
    // exchange: empty runs the network module's beside the program (NetworkModule.h).
    explicit TReportSender(TExchangeFunction exchange = {}, QObject* parent = nullptr);
    // Stops an exchange that is still running (within a fraction of a second)
    // and waits for it; its result is dropped.
    ~TReportSender() override;

    // Starts one exchange; false when one is still running.
    bool Start(const TReportSettings& settings, const QByteArray& message);
    bool Running() const;

signals:
    void SendProgress(int percent);
    // ok: the server accepted the report. On failure the reason is logged as a warning.
    void Finished(bool ok);

private:
    TExchangeFunction m_exchange;
    std::atomic<bool> m_abort{false};
    // The exchange's progress and end, on their way to this object's thread.
    common::TThreadHandOver m_signals{this};
    // Last: destroyed (and so waited for) while the members the work uses are still there.
    common::TWorkerThread m_worker;
};

} // namespace orvelta::mail
