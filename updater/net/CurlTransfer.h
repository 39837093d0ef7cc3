#pragma once
// The workflow's network seam on libcurl: each operation runs on a worker thread,
// and its results reach the workflow on the thread that owns this object (the
// window's), so the window stays responsive during a transfer.
#include "Workflow.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>

namespace updater {

class TCurlTransfer : public QObject, public IUpdateTransfer {
    Q_OBJECT
public:
    explicit TCurlTransfer(QObject* parent = nullptr);
    // Stops a transfer that is still running and waits for it; its results are dropped.
    ~TCurlTransfer() override;

    void StartUpdateInfoFetch(const QString& url, ITransferSink& sink) override;
    void StartDownload(const TFtpRequest& request, ITransferSink& sink) override;
    void Cancel() override;

    bool Running() const;

private:
    void Run(std::function<void()> work);
    QThread* m_worker = nullptr;
    std::atomic<bool> m_cancel{false};
};

} // namespace updater
