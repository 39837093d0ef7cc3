#pragma once
// The clock the engine reads its local time from. The window passes one that
// reads the system clock; tests and the simulator set the time by hand.

#include <QDateTime>

namespace orvelta {

class TClock {
public:
    virtual ~TClock() = default;
    // The current local date and time.
    virtual QDateTime Now() const = 0;
};

class TManualClock : public TClock {
public:
    explicit TManualClock(QDateTime now = {}) : m_now(std::move(now)) {}
    QDateTime Now() const override { return m_now; }
    void Set(const QDateTime& now) { m_now = now; }
    void AddSecs(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};

} // namespace orvelta
