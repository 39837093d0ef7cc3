#pragma once
// Hands calls from any thread over to the thread this object lives in (the
// thread that made it, or the one it was moved to), where they run in the
// order they were posted.
//
// Why not QMetaObject::invokeMethod with a lambda: the lambda and what it
// captured would be written on the posting thread and read on the receiving
// one, ordered only by the lock inside Qt's event queue. Debian's Qt is not
// built with ThreadSanitizer, so scripts/tsan cannot see that lock and reports
// the captures. Here the calls travel through a queue of ours under a
// std::mutex, and what goes through Qt's event queue is a call of RunNext()
// without arguments, which Qt builds and reads itself: one event per call,
// each running the oldest call waiting. So the calls reach Qt's event loop as
// queued calls of Qt's own would: a call that opens a message box (a nested
// event loop) lets the calls posted meanwhile run, in order.
//
// A call never runs after this object is gone: its destructor drops what is
// still waiting, and Qt drops the object's posted events. The owner stops the
// posting threads before it destroys this object.
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace common {

class TThreadHandOver : public QObject {
    Q_OBJECT
public:
    explicit TThreadHandOver(QObject* parent = nullptr);
    ~TThreadHandOver() override;

    // From any thread, this object's own included: call runs later on this
    // object's thread, after every call posted before it.
    void Post(std::function<void()> call);

private:
    Q_INVOKABLE void RunNext();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls; // guarded by m_mutex
};

} // namespace common
