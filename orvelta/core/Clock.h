#pragma once
// The clocks the engine reads. The wall clock gives dates, hours and the
// log's times; it can be set (by the user, by time synchronisation, by a
// corrected BIOS clock) and then jumps. The monotonic clock only tells how
// much time really passed, whatever the wall clock did meanwhile; online
// seconds are counted by it. The window passes one that reads the system's
// clocks; tests and the simulator set both by hand.

#include <QDateTime>

namespace orvelta {

class TClock {
public:
    virtual ~TClock() = default;
    // The current local date and time (the wall clock).
    virtual QDateTime Now() const = 0;
    // Milliseconds from an arbitrary fixed point; never goes backwards. Time
    // the machine spends suspended does not count.
    virtual qint64 MonotonicMs() const = 0;
};

class TManualClock : public TClock {
public:
    explicit TManualClock(QDateTime now = {}) : m_now(std::move(now)) {}
    QDateTime Now() const override { return m_now; }
    qint64 MonotonicMs() const override { return m_monotonicMs; }
    // The time is now: as much time passes as lies between the old reading and
    // a later one; a reading earlier than the old one is a clock set back, and
    // no time passes.
    void Set(const QDateTime& now) {
        if (m_now.isValid() && now.isValid() && now > m_now)
            m_monotonicMs += m_now.msecsTo(now);
        m_now = now;
    }
    // seconds pass; both clocks run on.
    void AddSecs(qint64 seconds) {
        m_now = m_now.addSecs(seconds);
        m_monotonicMs += seconds * 1000;
    }
    // The wall clock is set to now (a clock step, forwards or backwards); no
    // time passes.
    void SetWall(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now;
    qint64 m_monotonicMs = 0;
};

} // namespace orvelta
