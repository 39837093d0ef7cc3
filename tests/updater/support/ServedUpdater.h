#pragma once
// An updater that talks to the test services for real: its settings file and
// the backends a user's updater runs with (libcurl, the engine, the registry).
#include "CurlTransfer.h"
#include "InstallRegistry.h"
#include "ServedFolder.h"
#include "UpdateEngine.h"
#include "UpdaterWindow.h"

#include <QString>
#include <memory>

namespace updater::test {

// updater.ini for the program "Orvelta" whose update info lies in `web` on the
// HTTP service and whose update files lie in `ftp` on the FTP service at
// `ftpPort` (FtpPort() or SlowFtpPort()). `extraGeneral` goes into [General] (e.g. a PublicKey line).
inline QByteArray ServedUpdaterIni(const ServedFolder& web, const ServedFolder& ftp, int ftpPort,
                                   const QString& extraGeneral = {}) {
    return QString("[General]\nProgramName=Orvelta\nExeName=orvelta\n%3\n"
                   "UpdateInfoUrl=%5%1/update.txt\n"
                   "[Registry]\nRootKey=0x80000002\nRegistryKey=Software\\Orvelta\nRegistryEntry=path\n"
                   "[FTP]\nFTPHost=127.0.0.1\nFTPPort=%4\nFTPUser=anonymous\n"
                   "FTPPassword=updater@example.org\nFTPPath=/%2\n")
        .arg(web.Name, ftp.Name, extraGeneral)
        .arg(ftpPort)
        .arg(HttpBase())
        .toUtf8();
}

inline TUpdaterBackends RealUpdaterBackends() {
    TUpdaterBackends backends;
    backends.Transfer = std::make_unique<TCurlTransfer>();
    backends.Engine = std::make_unique<TUpdateEngine>();
    backends.Registry = std::make_unique<TInstallRegistry>();
    // The NetworkManager of the machine that runs the tests has no say in their questions.
    backends.ConnectionMetered = [] { return std::optional<bool>(); };
    return backends;
}

} // namespace updater::test
