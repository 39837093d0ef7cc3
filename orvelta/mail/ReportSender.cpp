/*
 * Hands one exchange at a time to a worker, which posts its progress and result back as signals.
 */
#include "ReportSender.h"

#include "NetworkModule.h"

#include <QLoggingCategory>

#include <utility>

namespace orvelta::mail {

namespace {
Q_LOGGING_CATEGORY(lcReport, "orvelta.report")
}

TReportSender::TReportSender(TExchangeFunction exchange, QObject* parent)
    : QObject(parent), m_exchange(exchange ? std::move(exchange) : TExchangeFunction(&RunReportExchangeFromModule)) {}

TReportSender::~TReportSender() {
    // Set before the wait, which would otherwise last until the exchange ended by itself.
    m_abort = true;
    m_worker.Wait();
}

bool TReportSender::Running() const {
    return m_worker.Running();
}

bool TReportSender::Start(const TReportSettings& settings, const QByteArray& message) {
    if (Running())
        return false;
    // The flag is shared with the worker, so it is cleared only after the previous one has ended.
    m_worker.Wait();
    m_abort = false;
    // The worker owns copies; the signals are emitted on this object's thread.
    m_worker.Start([this, settings, message] {
        const TExchangeResult result = m_exchange(
            settings, message, [this](int percent) { m_signals.Post([this, percent] { emit SendProgress(percent); }); },
            m_abort);
        if (!result.Ok)
            qCWarning(lcReport).noquote() << "error report not sent:" << result.Detail;
        // Only the destructor sets the flag during a run, so no result is posted for an object
        // being destroyed.
        if (!m_abort) {
            const bool ok = result.Ok;
            m_signals.Post([this, ok] { emit Finished(ok); });
        }
    });
    return true;
}

} // namespace orvelta::mail
