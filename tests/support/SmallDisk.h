#pragma once
// A small file system for free-space cases: a tmpfs of a chosen size, mounted
// in a mount namespace of this process's own, so that nobody else sees it and
// it goes with the process. Threads the process starts afterwards share it.
// Needs root (or CAP_SYS_ADMIN); Path() is empty where mounting is not allowed,
// and Problem() says why.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

class TSmallDisk {
public:
    explicit TSmallDisk(qint64 bytes) {
        if (!m_dir.isValid()) {
            m_problem = QStringLiteral("no temporary folder");
            return;
        }
        static const bool ownNamespace =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (!ownNamespace ||
            mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_problem = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~TSmallDisk() {
        if (m_mounted)
            umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    QString Path() const { return m_mounted ? m_dir.path() : QString(); }
    QString Problem() const { return m_problem; }

private:
    QTemporaryDir m_dir;
    QString m_problem;
    bool m_mounted = false;
};
