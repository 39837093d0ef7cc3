#include "CurlTransfer.h"

#include "Downloads.h"

#include <QMetaObject>

namespace updater {

namespace {

// Forwards the download's events to the owner's thread. Progress is delivered
// per block, in order, because queued calls keep their order.
class QueuedObserver : public IDownloadObserver {
public:
    QueuedObserver(QObject* context, ITransferSink& sink) : m_context(context), m_sink(sink) {}
    void Started() override {
        ITransferSink* sink = &m_sink;
        QMetaObject::invokeMethod(
            m_context, [sink] { sink->DownloadStarted(); }, Qt::QueuedConnection);
    }
    void Progress(qint64 total, qint64 size) override {
        ITransferSink* sink = &m_sink;
        QMetaObject::invokeMethod(
            m_context, [sink, total, size] { sink->DownloadProgress(total, size); }, Qt::QueuedConnection);
    }

private:
    QObject* m_context;
    ITransferSink& m_sink;
};

} // namespace

TCurlTransfer::TCurlTransfer(QObject* parent) : QObject(parent) {}

TCurlTransfer::~TCurlTransfer() {
    m_cancel = true;
    m_worker.Wait();
}

bool TCurlTransfer::Running() const {
    return m_worker.Running();
}

void TCurlTransfer::Run(std::function<void()> work) {
    // The workflow starts one transfer at a time; the previous one has reported.
    m_worker.Wait();
    m_cancel = false;
    m_worker.Start(std::move(work));
}

void TCurlTransfer::Cancel() {
    m_cancel = true;
}

void TCurlTransfer::StartUpdateInfoFetch(const QString& url, qint64 maxBytes, ITransferSink& sink) {
    ITransferSink* target = &sink;
    Run([this, url, maxBytes, target] {
        const TFetchResult result = FetchUpdateInfo(url, maxBytes, &m_cancel);
        QMetaObject::invokeMethod(
            this, [target, result] { target->UpdateInfoFetched(result.Ok, result.Body); }, Qt::QueuedConnection);
    });
}

void TCurlTransfer::StartDownload(const TFtpRequest& request, ITransferSink& sink) {
    ITransferSink* target = &sink;
    Run([this, request, target] {
        QueuedObserver observer(this, *target);
        TDownloadRefusal refusal = TDownloadRefusal::None;
        const bool ok = DownloadUpdateFile(request, observer, nullptr, &m_cancel, &refusal);
        QMetaObject::invokeMethod(
            this, [target, ok, refusal] { target->DownloadFinished(ok, refusal); }, Qt::QueuedConnection);
    });
}

} // namespace updater
