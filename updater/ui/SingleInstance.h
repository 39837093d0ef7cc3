#pragma once
// Keeps a second updater from running: a named lock held for the life of the
// process, released by the system when the process ends however it ends (an
// exclusive flock on "<name>.lock" in the user's runtime directory).
#include <QString>

namespace updater {

class TSingleInstanceLock {
public:
    explicit TSingleInstanceLock(const QString& name);
    ~TSingleInstanceLock();
    TSingleInstanceLock(const TSingleInstanceLock&) = delete;
    TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

    enum class TResult { Acquired, HeldElsewhere, Unavailable };
    // HeldElsewhere only when another holder has the lock; a lock file that cannot
    // be made at all is Unavailable, and the updater then runs unguarded, as it
    // would when the system cannot create the named mutex.
    TResult Acquire();
    QString Path() const { return m_path; }

    // $XDG_RUNTIME_DIR, or a private folder in the temporary directory.
    static QString RuntimeDir();

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace updater
