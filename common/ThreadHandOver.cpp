#include "ThreadHandOver.h"

#include <utility>

namespace common {

TThreadHandOver::TThreadHandOver(QObject* parent) : QObject(parent) {}

TThreadHandOver::~TThreadHandOver() {
    // Taken under the lock that ordered their making on the posting threads,
    // destroyed once it is released.
    std::deque<std::function<void()>> dropped;
    const std::lock_guard lock(m_mutex);
    dropped.swap(m_calls);
}

void TThreadHandOver::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // By name: Qt makes and reads the event, and it carries nothing of ours.
    const bool posted = QMetaObject::invokeMethod(this, "RunNext", Qt::QueuedConnection);
    Q_ASSERT(posted);
    (void)posted;
}

void TThreadHandOver::RunNext() {
    std::function<void()> call;
    {
        const std::lock_guard lock(m_mutex);
        if (m_calls.empty())
            return;
        call = std::move(m_calls.front());
        m_calls.pop_front();
    }
    // Last: the call may destroy this object.
    call();
}

} // namespace common
