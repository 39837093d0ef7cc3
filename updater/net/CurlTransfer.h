#pragma once
// The workflow's network seam on libcurl: each operation runs on a worker thread,
// and its results reach the workflow on the thread that owns this object (the
// window's), so the window stays responsive during a transfer.
#include "ThreadHandOver.h"
#include "WorkerThread.h"
#include "Workflow.h"

#include <QObject>
#include <atomic>
#include <functional>

namespace updater {

class TCurlTransfer : public QObject, public IUpdateTransfer {
    Q_OBJECT
public:
    explicit TCurlTransfer(QObject* parent = nullptr);
    // Stops a transfer that is still running and waits for it; its results are dropped.
    ~TCurlTransfer() override;

    void StartUpdateInfoFetch(const QString& url, qint64 maxBytes, ITransferSink& sink) override;
    void StartSizeQuery(const TFtpRequest& request, ITransferSink& sink) override;
    void StartDownload(const TFtpRequest& request, ITransferSink& sink) override;
    void Cancel() override;

    bool Running() const;

private:
    void Run(std::function<void()> work);
    std::atomic<bool> m_cancel{false};
    // The work's events and results, on their way to this object's thread.
    common::TThreadHandOver m_results{this};
    // Last: destroyed (and so waited for) while the members the work uses are still there.
    common::TWorkerThread m_worker;
};

} // namespace updater
