#include "ReportSender.h"

#include <QLoggingCategory>

namespace orvelta::mail {

namespace {
Q_LOGGING_CATEGORY(lcReport, "orvelta.report")
}

TReportSender::TReportSender(QObject* parent) : QObject(parent) {}

TReportSender::~TReportSender() {
    m_abort = true;
    if (m_thread)
        m_thread->wait();
}

bool TReportSender::Running() const {
    return m_thread && !m_thread->isFinished();
}

bool TReportSender::Start(const TReportSettings& settings, const QByteArray& message) {
    if (Running())
        return false;
    if (m_thread)
        m_thread->wait();
    m_abort = false;
    // The worker owns copies; signals emitted there are queued to this object's thread.
    m_thread.reset(QThread::create([this, settings, message] {
        const TExchangeResult result = RunReportExchange(
            settings, message, [this](int percent) { emit SendProgress(percent); }, m_abort);
        if (!result.Ok)
            qCWarning(lcReport).noquote() << "error report not sent:" << result.Detail;
        if (!m_abort)
            emit Finished(result.Ok);
    }));
    m_thread->start();
    return true;
}

} // namespace orvelta::mail
