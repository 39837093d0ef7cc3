#pragma once
// One piece of work at a time on a thread of its own, for an owner that waits
// for the last piece before it starts the next one or goes away. A QThread, so
// that the sockets the work makes have an event dispatcher.
//
// The end of the work is also published through an atomic that Wait() reads
// once the thread has finished. QThread::wait() orders everything the work did
// (its writes, the destruction of what it captured) before what the owner does
// next, but through a mutex inside Qt; in Debian's Qt, which is not built with
// ThreadSanitizer, that ordering is invisible to scripts/tsan, and the atomic
// makes it visible.
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

namespace common {

class TWorkerThread {
public:
    TWorkerThread() = default;
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;
    ~TWorkerThread() { Wait(); }

    // Waits for the previous work, then runs work on a new thread.
    template <class F> void Start(F work) {
        Wait();
        m_ended.store(false, std::memory_order_relaxed);
        m_thread.reset(QThread::create(std::move(work)));
        // finished comes from the worker itself, after the work and its
        // captures are gone and before wait() returns.
        QObject::connect(
            m_thread.get(), &QThread::finished, m_thread.get(),
            [this] { m_ended.store(true, std::memory_order_release); }, Qt::DirectConnection);
        m_thread->start();
    }

    // True from Start until the work has returned.
    bool Running() const { return m_thread && !m_ended.load(std::memory_order_acquire); }

    // Returns once the work has ended; at once when there is none.
    void Wait() {
        if (!m_thread)
            return;
        m_thread->wait();
        (void)m_ended.load(std::memory_order_acquire); // pairs with the store in the finished handler
    }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_ended{false};
};

} // namespace common
