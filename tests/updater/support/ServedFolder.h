#pragma once
// The folders of the test services (nginx and vsftpd on loopback, started by
// the CTest fixtures http and ftp) as the updater's network tests use them.
#include "ServicePorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace updater::test {

// Where the service scripts keep their roots, logs and TLS files.
inline QString RunDir() {
    return qEnvironmentVariable("SVC_RUN_DIR", "/tmp/orvelta-svc-run");
}

// The ports the services took when their fixtures started: nginx (http) with
// its TLS twin, the two vsftpd of the ftp fixture (plain, and AUTH TLS on
// demand), and the slow vsftpd of the ftp_slow fixture.
inline int HttpPort() {
    return ::test::ServicePort("http", "HTTP_PORT");
}
inline int HttpsPort() {
    return ::test::ServicePort("http", "HTTPS_PORT");
}
inline int FtpPort() {
    return ::test::ServicePort("ftp", "FTP_PORT");
}
inline int FtpsPort() {
    return ::test::ServicePort("ftp", "FTPS_PORT");
}
inline int SlowFtpPort() {
    return ::test::ServicePort("ftp-slow", "FTP_PORT");
}
// "http://127.0.0.1:PORT/" of the HTTP service, and "https://..." of its twin.
inline QString HttpBase() {
    return QString("http://127.0.0.1:%1/").arg(HttpPort());
}
inline QString HttpsBase() {
    return QString("https://127.0.0.1:%1/").arg(HttpsPort());
}

// A folder of this test process below a server's root ("http-root" or
// "ftp-root"), readable by the users the servers drop to; removed at the end.
class ServedFolder {
public:
    explicit ServedFolder(const QString& root) {
        Name = QString("updater-test-%1").arg(QCoreApplication::applicationPid());
        Path = RunDir() + "/" + root + "/" + Name;
        QDir().mkpath(Path);
        QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    }
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;
    ~ServedFolder() { QDir(Path).removeRecursively(); }

    QString File(const QString& name) const { return Path + "/" + name; }
    // Writes a file the servers may read.
    void Put(const QString& name, const QByteArray& bytes) const {
        QFile f(File(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        MakeReadable(name);
    }
    void MakeReadable(const QString& name) const {
        QFile::setPermissions(File(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther);
    }

    QString Name;
    QString Path;
};

} // namespace updater::test
