#include "TransferRate.h"

#include "UpdateInfo.h"

#include <cmath>

namespace updater {

namespace {

// The first figure comes after this much transfer, from its average.
constexpr qint64 kFirstEstimateMs = 1000;
// Time constant of the average: a change of the line's speed shows fully after
// some ten seconds, a burst of a fraction of a second hardly at all.
constexpr double kSmoothingMs = 8000.0;

} // namespace

void TTransferRate::Reset() {
    *this = TTransferRate();
}

void TTransferRate::Add(qint64 ms, qint64 total) {
    if (m_firstMs < 0) {
        m_firstMs = m_lastMs = ms;
        m_firstTotal = m_lastTotal = total;
        return;
    }
    const qint64 dt = ms - m_lastMs;
    if (dt <= 0)
        return;
    if (!m_rate) {
        if (ms - m_firstMs >= kFirstEstimateMs)
            m_rate = double(total - m_firstTotal) * 1000.0 / double(ms - m_firstMs);
    } else {
        const double sample = double(total - m_lastTotal) * 1000.0 / double(dt);
        const double weight = 1.0 - std::exp(-double(dt) / kSmoothingMs);
        *m_rate += weight * (sample - *m_rate);
    }
    m_lastMs = ms;
    m_lastTotal = total;
}

QString TimeLeftText(qint64 seconds) {
    if (seconds < 60)
        return QStringLiteral("noch weniger als eine Minute");
    if (seconds < 3600) {
        const qint64 minutes = (seconds + 59) / 60;
        if (minutes < 60)
            return minutes == 1 ? QStringLiteral("noch etwa 1 Minute")
                                : QStringLiteral("noch etwa %1 Minuten").arg(minutes);
    }
    const qint64 tens = (seconds + 300) / 600; // ten-minute steps, to the nearest
    const qint64 hours = tens / 6;
    const qint64 minutes = (tens % 6) * 10;
    QString text = QStringLiteral("noch etwa %1 %2")
                       .arg(hours)
                       .arg(hours == 1 ? QStringLiteral("Stunde") : QStringLiteral("Stunden"));
    if (minutes > 0)
        text += QStringLiteral(" %1 Minuten").arg(minutes);
    return text;
}

QString TransferRateText(qint64 total, qint64 size, std::optional<double> bytesPerSecond, const QLocale& locale) {
    if (!bytesPerSecond)
        return {};
    const QString rate = FormatByteCount(qint64(std::llround(*bytesPerSecond)), locale) + QStringLiteral("/s");
    if (total >= size || *bytesPerSecond < 1.0)
        return rate;
    return rate + QStringLiteral(", ") + TimeLeftText(qint64(std::ceil(double(size - total) / *bytesPerSecond)));
}

} // namespace updater
