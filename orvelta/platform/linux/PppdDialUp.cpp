#include "PppdDialUp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace orvelta {

namespace {

QByteArray ReadSmallFile(const QString& path, qint64 limit = 65536) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

// A name that becomes one path component below a configured folder.
bool SafeComponent(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Editor backups and package-manager leftovers in the peers folder are not
// entries.
bool IsPeerName(const QString& name) {
    return SafeComponent(name) && !name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char('~')) &&
           !name.contains(QLatin1String(".dpkg-")) && !name.endsWith(QLatin1String(".bak"));
}

struct TPidFile {
    qint64 Pid = 0;
    QString Interface; // second line, written by pppd for linkname pid files
};

bool ReadPidFile(const QString& path, TPidFile& out) {
    const QList<QByteArray> lines = ReadSmallFile(path, 4096).split('\n');
    bool ok = false;
    out.Pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || out.Pid <= 0)
        return false;
    out.Interface = QString::fromLatin1(lines.value(1).trimmed());
    return true;
}

// The peer a pppd process was started for: "pppd call NAME" (what pon
// runs), or the link name it was given.
QString PeerOfProcess(const QString& procDir, qint64 pid) {
    const QList<QByteArray> args =
        ReadSmallFile(procDir + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/cmdline")).split('\0');
    QString linkName;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "call")
            return QString::fromLocal8Bit(args[i + 1]);
        if (args[i] == "linkname")
            linkName = QString::fromLocal8Bit(args[i + 1]);
    }
    return linkName;
}

bool ProcessAlive(const QString& procDir, qint64 pid) {
    return QFileInfo(procDir + QLatin1Char('/') + QString::number(pid)).isDir();
}

bool ReadCounter(const QString& path, std::uint64_t& value) {
    bool ok = false;
    value = ReadSmallFile(path, 64).trimmed().toULongLong(&ok);
    return ok;
}

} // namespace

TPppdDialUp::TPppdDialUp(TPppdPaths paths, TCommandRunner& runner, QObject* parent)
    : TDialUp(parent), m_paths(std::move(paths)), m_runner(runner) {}

TPppdDialUp::~TPppdDialUp() {
    if (m_dialCommand != 0)
        m_runner.Cancel(m_dialCommand);
}

bool TPppdDialUp::HasPeers(const TPppdPaths& paths) {
    const QFileInfoList files = QDir(paths.PeersDir).entryInfoList(QDir::Files | QDir::Readable);
    return std::any_of(files.begin(), files.end(), [](const QFileInfo& f) { return IsPeerName(f.fileName()); });
}

QStringList TPppdDialUp::ListEntries() {
    QStringList entries;
    const QFileInfoList files = QDir(m_paths.PeersDir).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
        if (IsPeerName(f.fileName()))
            entries << f.fileName();
    }
    return entries;
}

QList<TActiveConnection> TPppdDialUp::ListActiveConnections() {
    // pppd writes /run/pppN.pid for its unit and, with "linkname NAME",
    // /run/ppp-NAME.pid holding the pid and the interface. A link counts as
    // active while its process lives and its interface exists; stale pid
    // files of a crashed pppd are ignored.
    QList<TActiveConnection> result;
    QSet<qint64> seen;
    const QDir run(m_paths.RunDir);
    static const QRegularExpression unitPidFile(QStringLiteral("^(ppp[0-9]+)\\.pid$"));

    auto add = [&](const QString& entry, const QString& iface, const QString& pidPath, qint64 pid) {
        if (entry.isEmpty() || !SafeComponent(iface) || seen.contains(pid))
            return;
        if (!ProcessAlive(m_paths.ProcDir, pid) || !QFileInfo(m_paths.SysNetDir + QLatin1Char('/') + iface).isDir())
            return;
        seen.insert(pid);
        TActiveConnection c;
        c.EntryName = entry;
        c.DeviceName = iface;
        c.DeviceType = QStringLiteral("modem");
        c.StatusText = QStringLiteral("Connected");
        c.Handle = pidPath + QLatin1Char(':') + QString::number(pid);
        c.CounterSource = iface;
        result << c;
    };

    const QStringList linkFiles = run.entryList({QStringLiteral("ppp-*.pid")}, QDir::Files, QDir::Name);
    for (const QString& name : linkFiles) {
        TPidFile pf;
        if (!ReadPidFile(run.filePath(name), pf))
            continue;
        const QString linkName = name.mid(4, name.size() - 8);
        QString iface = pf.Interface;
        if (iface.isEmpty()) {
            // Older pppd: the interface is only in the unit's pid file.
            const QStringList units = run.entryList({QStringLiteral("ppp*.pid")}, QDir::Files, QDir::Name);
            for (const QString& unit : units) {
                TPidFile upf;
                const auto m = unitPidFile.match(unit);
                if (m.hasMatch() && ReadPidFile(run.filePath(unit), upf) && upf.Pid == pf.Pid)
                    iface = m.captured(1);
            }
        }
        add(linkName, iface, run.filePath(name), pf.Pid);
    }

    const QStringList unitFiles = run.entryList({QStringLiteral("ppp*.pid")}, QDir::Files, QDir::Name);
    for (const QString& name : unitFiles) {
        const auto m = unitPidFile.match(name);
        TPidFile pf;
        if (!m.hasMatch() || !ReadPidFile(run.filePath(name), pf) || seen.contains(pf.Pid))
            continue;
        add(PeerOfProcess(m_paths.ProcDir, pf.Pid), m.captured(1), run.filePath(name), pf.Pid);
    }
    return result;
}

bool TPppdDialUp::DialEntry(const QString& entry, const TCredentials& credentials) {
    if (!IsPeerName(entry))
        return false;
    // "updetach" makes pppd return once the link is up (exit 0) or the call
    // failed (its exit status says why).
    TCommand cmd;
    cmd.Program = m_paths.PonProgram;
    cmd.Arguments << entry << QStringLiteral("updetach");
    if (credentials.HasUserName && !credentials.UserName.isEmpty())
        cmd.Arguments << QStringLiteral("user") << credentials.UserName;
    if (credentials.HasPassword && !credentials.Password.isEmpty()) {
        // The password never goes on the command line: pppd's passwordfd
        // plugin reads it from descriptor 3. Without a password here pppd
        // takes it from the root-managed pap/chap-secrets as usual.
        cmd.Arguments << QStringLiteral("plugin") << QStringLiteral("passwordfd.so") << QStringLiteral("passwordfd")
                      << QStringLiteral("3");
        cmd.SecretInput = credentials.Password.toUtf8();
    }
    if (m_hangUpsRunning > 0)
        m_waitingDial.emplace(cmd, entry);
    else
        StartDial(cmd, entry);
    return true;
}

void TPppdDialUp::StartDial(const TCommand& pon, const QString& entry) {
    m_dialCommand = m_runner.Start(pon, [self = QPointer(this), entry](int exitStatus) {
        if (self == nullptr)
            return;
        self->m_dialCommand = 0;
        if (exitStatus != 0)
            self->DialFailed(entry);
    });
}

void TPppdDialUp::HangUpEntry(const QString& entry) {
    if (m_waitingDial) {
        // Never started: nothing to hang up.
        m_waitingDial.reset();
        return;
    }
    if (m_dialCommand != 0) {
        // SIGTERM to the pppd that is still dialling ends the call attempt.
        m_runner.Cancel(m_dialCommand);
        m_dialCommand = 0;
    }
    // Also after stopping a dial: its link may have come up just now.
    StartHangUp(entry);
}

void TPppdDialUp::StartHangUp(const QString& entry) {
    if (!IsPeerName(entry))
        return;
    // poff only signals pppd; the link is gone when its pid files are, which
    // the ticks that follow see. A hang-up is never stopped, not even at the
    // program's end.
    ++m_hangUpsRunning;
    m_runner.Start(TCommand{m_paths.PoffProgram, {entry}, {}}, [self = QPointer(this)](int) {
        if (self == nullptr || --self->m_hangUpsRunning > 0 || !self->m_waitingDial)
            return;
        const auto [pon, waitingEntry] = *std::exchange(self->m_waitingDial, std::nullopt);
        self->StartDial(pon, waitingEntry);
    });
}

bool TPppdDialUp::ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) {
    // The interface may have been taken over by a new link since: its
    // counters start again from 0 and are not this link's.
    const qsizetype colon = connection.Handle.lastIndexOf(QLatin1Char(':'));
    TPidFile pf;
    if (colon < 0 || !ReadPidFile(connection.Handle.left(colon), pf) ||
        QString::number(pf.Pid) != connection.Handle.mid(colon + 1))
        return false;
    const QString stats =
        m_paths.SysNetDir + QLatin1Char('/') + connection.CounterSource + QStringLiteral("/statistics/");
    return ReadCounter(stats + QStringLiteral("rx_bytes"), rx) && ReadCounter(stats + QStringLiteral("tx_bytes"), tx);
}

} // namespace orvelta
