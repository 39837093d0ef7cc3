/*
 * Runs the blocking functions of Downloads.h off the window's thread. Each Start method copies its
 * arguments into a closure for Run, and the outcome returns as a second closure posted to
 * m_results, which calls the sink. The sink is kept by address only, so it must outlive the
 * results.
 */
#include "CurlTransfer.h"

#include "Downloads.h"

namespace updater {

namespace {

// Forwards the download's events to the owner's thread, per block and in order.
class THandedOverObserver : public IDownloadObserver {
public:
    THandedOverObserver(common::TThreadHandOver& results, ITransferSink& sink) : m_results(results), m_sink(sink) {}
    void Started() override {
        // Captures the sink's address instead of this, because the observer lives on the worker's
        // stack and may be gone when the closure runs.
        ITransferSink* sink = &m_sink;
        m_results.Post([sink] { sink->DownloadStarted(); });
    }
    void Progress(qint64 total, qint64 size) override {
        ITransferSink* sink = &m_sink;
        m_results.Post([sink, total, size] { sink->DownloadProgress(total, size); });
    }

private:
    common::TThreadHandOver& m_results;
    ITransferSink& m_sink;
};

} // namespace

TCurlTransfer::TCurlTransfer(QObject* parent) : QObject(parent) {}

TCurlTransfer::~TCurlTransfer() {
    // Set before the wait, which would otherwise last until the transfer ended by itself.
    m_cancel = true;
    m_worker.Wait();
}

bool TCurlTransfer::Running() const {
    return m_worker.Running();
}

void TCurlTransfer::Run(std::function<void()> work) {
    // The workflow starts one transfer at a time; the previous one has reported.
    m_worker.Wait();
    // Cleared only after the wait, so that earlier work cannot miss its cancel.
    m_cancel = false;
    m_worker.Start(std::move(work));
}

void TCurlTransfer::Cancel() {
    // Only raises the flag; libcurl's progress callback polls it, and the aborted transfer still
    // reports to its sink.
    m_cancel = true;
}

void TCurlTransfer::StartUpdateInfoFetch(const QString& url, qint64 maxBytes, ITransferSink& sink) {
    ITransferSink* target = &sink;
    Run([this, url, maxBytes, target] {
        const TFetchResult result = FetchUpdateInfo(url, maxBytes, &m_cancel);
        m_results.Post([target, result] { target->UpdateInfoFetched(result.Ok, result.Body, result.Failure); });
    });
}

void TCurlTransfer::StartSizeQuery(const TFtpRequest& request, ITransferSink& sink) {
    ITransferSink* target = &sink;
    Run([this, request, target] {
        TTransferFailure failure;
        const qint64 size = QueryUpdateFileSize(request, nullptr, &m_cancel, &failure);
        // A failed query gives -1, so ok is false; an empty file's 0 counts as success.
        m_results.Post([target, size, failure] { target->SizeQueried(size >= 0, size, failure); });
    });
}

void TCurlTransfer::StartDownload(const TFtpRequest& request, ITransferSink& sink) {
    ITransferSink* target = &sink;
    Run([this, request, target] {
        THandedOverObserver observer(m_results, *target);
        TDownloadRefusal refusal = TDownloadRefusal::None;
        TTransferFailure failure;
        const bool ok = DownloadUpdateFile(request, observer, nullptr, &m_cancel, &refusal, &failure);
        m_results.Post([target, ok, refusal, failure] { target->DownloadFinished(ok, refusal, failure); });
    });
}

} // namespace updater
