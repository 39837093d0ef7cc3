#pragma once
// Runs the report exchange on a worker thread, so that the window's timers and
// repaints go on while a report is sent. Signals arrive on the thread that owns
// the sender (the window's): SendProgress with 10, 20, ... 100 while the message
// is handed over, then Finished once.

#include "ReportExchange.h"
#include "WorkerThread.h"

#include <QObject>

#include <atomic>

namespace orvelta::mail {

class TReportSender : public QObject {
    Q_OBJECT
public:
    explicit TReportSender(QObject* parent = nullptr);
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
    std::atomic<bool> m_abort{false};
    // Last: destroyed (and so waited for) while the members the work uses are still there.
    common::TWorkerThread m_worker;
};

} // namespace orvelta::mail
