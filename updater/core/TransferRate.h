#pragma once
// The rate of a download and the time it still needs, as the status line shows
// them under the byte counts: "7,00 Kb/s, noch etwa 12 Minuten".
//
// The rate is smoothed (an exponential average over about ten seconds), so a
// line that delivers in bursts, as a modem line with its buffers does, gives a
// steady figure; the time left is rounded to figures that do not flicker
// between neighbours (whole minutes, then ten-minute steps past an hour).
#include <QLocale>
#include <QString>
#include <optional>

namespace updater {

class TTransferRate {
public:
    // A new transfer: forgets every earlier sample.
    void Reset();
    // Bytes present so far (a resumed part included) at a monotonic time in ms.
    void Add(qint64 ms, qint64 total);
    // Bytes per second; nothing until a second of transfer has been seen.
    std::optional<double> BytesPerSecond() const { return m_rate; }

private:
    qint64 m_firstMs = -1;
    qint64 m_firstTotal = 0;
    qint64 m_lastMs = -1;
    qint64 m_lastTotal = 0;
    std::optional<double> m_rate;
};

// "noch weniger als eine Minute", "noch etwa 1 Minute", "noch etwa 12 Minuten",
// "noch etwa 1 Stunde 20 Minuten", "noch etwa 3 Stunden".
QString TimeLeftText(qint64 seconds);

// The second line of the status during a download: "7,00 Kb/s, noch etwa 12
// Minuten"; empty while no rate is known; the rate alone once nothing is left
// or while nothing arrives.
QString TransferRateText(qint64 total, qint64 size, std::optional<double> bytesPerSecond,
                         const QLocale& locale = QLocale());

} // namespace updater
