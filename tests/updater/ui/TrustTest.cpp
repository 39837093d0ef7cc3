// Hostile and broken servers against the real workflow: the update info on
// nginx, the update files on vsftpd, libcurl, the journaled patch engine and
// the state folder of a real installation; only the window is a fake, which
// answers "Weiter" once on the choice page and "den Updater beenden" after a
// success. Each table holds the cases one defence covers: what a signed info
// binds (name, size, SHA-256, serial, expiry), where a download may land, and
// how small a signature stays.
#include "CurlTransfer.h"
#include "DownloadTestSupport.h"
#include "FileCrc.h"
#include "InfoBinding.h"
#include "InstallJournal.h"
#include "InstallRegistry.h"
#include "KeptVersionTexts.h"
#include "ServedUpdater.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "UpdateEngine.h"
#include "UpdateFileBuilder.h"
#include "WorkflowFakes.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace updater;
using namespace updater::test;

namespace {

using patch::test::Bytes;

Bytes Version(int n, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((i * 31 + (i / 97) * n) & 0xFF);
    return bytes;
}

QByteArray ToQt(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

QByteArray SignatureText(const signature::TSeed& seed, const QByteArray& data) {
    return QByteArray::fromStdString(
        signature::Base64Encode(
            signature::Sign(seed, reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()))) +
        "\n");
}

std::string BoundLine(const std::string& name, const QByteArray& content) {
    signature::TSha256 sha;
    sha.Add(reinterpret_cast<const std::uint8_t*>(content.constData()), std::size_t(content.size()));
    return signature::FileLine({name, std::uint64_t(content.size()), sha.Finish()});
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// An error's fixed text and, on a second line, the cause.
QString Because(int error, TFailureCause cause) {
    return ErrorMessage(error, TUpdaterConfig()) + "\n" + FailureCauseText({cause});
}

std::int64_t Now() {
    return std::int64_t(std::time(nullptr));
}

// Every file below dir with its content, the state folder left out.
std::map<QString, QByteArray> ProgramFiles(const QString& dir) {
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(dir).relativeFilePath(path);
        if (!name.startsWith(".updater/"))
            files[name] = ReadFile(path);
    }
    return files;
}

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Transfers vsftpd logged of a served file, whole or broken off.
size_t TransfersOf(const ServedFolder& folder, const QString& name) {
    size_t n = 0;
    for (const XferLine& line : XferLines(FtpPort()))
        n += line.File == "/" + folder.Name + "/" + name ? 1 : 0;
    return n;
}

struct TRun {
    QStringList Messages; // after the first one of step 1
    int SuccessDialogs = 0;
    QStringList Warnings; // what the updater wrote to standard error
};

QStringList* g_warnings = nullptr;

void KeepWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (g_warnings && type == QtWarningMsg)
        *g_warnings << text;
}

// This process's peak resident memory so far (VmHWM), in KiB.
long PeakKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A loopback port where nothing listens (one the system just gave out and took back).
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class TrustTest : public ::testing::Test {
public:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        m_update = ToQt(MakeUpdate(false));
    }

    // An installed program at version 1 with its connection log, fresh for
    // each case, below base (the test's home when empty).
    void FreshInstallation(const QString& base = {}) {
        InstallDir = (base.isEmpty() ? m_home.path() : base) + QString("/Orvelta%1").arg(m_round++);
        ASSERT_TRUE(QDir().mkpath(InstallDir));
        WriteFile(InstallDir + "/orvelta", ToQt(V1));
        WriteFile(InstallDir + "/liesmich.txt", "alt");
        WriteFile(InstallDir + "/dialup.otl", "the user's calls");
        PutUpdate("orv2.upd", m_update);
    }

    // Version 1 to 2 by a difference, or (replace) an old update built with
    // --replace that puts version 0 in place of whatever is there.
    Bytes MakeUpdate(bool replace) const {
        patch::test::UpdateFileBuilder builder;
        builder.UndoEnabled = true;
        if (replace)
            builder.Replaced("orvelta", V0);
        else
            builder.Changed("orvelta", V1, V2);
        builder.Replaced("liesmich.txt", patch::test::ToBytes(replace ? "uralt" : "neu"));
        return builder.Build();
    }

    // An update file on the FTP server, with its correct signature beside it.
    void PutUpdate(const QString& name, const QByteArray& bytes) {
        Ftp.Put(name, bytes);
        Ftp.Put(name + ".sig", SignatureText(Seed, bytes));
    }

    // The installed version's entry naming `name`, followed by `extra` lines.
    QByteArray Entry(const QString& name, const std::string& extra = {}) const {
        return "12345 ftp://ftp.example.org/old.upd\r\n" +
               QString::number(*FileCrc32(InstallDir + "/orvelta")).toUtf8() + " ftp://ftp.example.org/orvelta/" +
               name.toUtf8() + "\r\n" + QByteArray::fromStdString(extra);
    }

    // An info that binds orv2.upd as it is served, with a serial and an expiry.
    QByteArray BoundInfo(std::uint64_t serial, std::int64_t expires) const {
        return Entry("orv2.upd",
                     BoundLine("orv2.upd", m_update) + "\r\n" + signature::InfoLine(serial, expires) + "\r\n");
    }

    void PutInfo(const QByteArray& info) {
        Web.Put("update.txt", info);
        Web.Put("update.txt.sig", SignatureText(Seed, info));
    }

    // One run of the updater from its start to its end.
    TRun Run(bool keyed, bool rollbackFirst = false) {
        const QString ini = m_home.filePath("updater.ini");
        const QString keyLine =
            QString::fromStdString("PublicKey=" + signature::Base64Encode(signature::PublicKeyOf(Seed)));
        QByteArray iniText = ServedUpdaterIni(Web, Ftp, FtpPort(), keyed ? keyLine : QString());
        if (EditIni)
            iniText = EditIni(iniText);
        WriteFile(ini, iniText);
        const TUpdaterConfig config = ReadConfig(ini);
        FakeView view;
        view.SuccessChoice = TSuccessChoice::Quit;
        FakeRegistry registry;
        registry.Value = InstallDir;
        TCurlTransfer transfer;
        TUpdateEngine engine;
        TUpdateWorkflow flow(config, view, registry, transfer, engine);
        if (rollbackFirst)
            flow.RequestRollback();
        TRun run;
        g_warnings = &run.Warnings;
        const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
        flow.Start();
        bool searched = false;
        QElapsedTimer clock;
        clock.start();
        while (!view.Ended && clock.elapsed() < 60000) {
            if (!searched && flow.Step == 2 && view.NextEnabled) {
                searched = true;
                flow.Button1Click();
            }
            flow.CPUTimer();
            QTest::qWait(5); // the transfers report through the event loop
        }
        qInstallMessageHandler(previous);
        g_warnings = nullptr;
        EXPECT_TRUE(view.Ended) << "the updater did not end";
        run.Messages = view.Messages.mid(1);
        run.SuccessDialogs = view.SuccessDialogs;
        return run;
    }

    void ExpectNothingInstalled(const std::map<QString, QByteArray>& before) {
        EXPECT_EQ(ProgramFiles(InstallDir), before);
        EXPECT_FALSE(QFileInfo::exists(InstallDir + "/.updater/previous")) << "no update was applied";
        const QString download = InstallDir + "/.updater/download";
        EXPECT_TRUE(Entries(download).isEmpty()) << Entries(download).join(" ").toStdString();
    }

    const Bytes V0 = Version(0, 30000);
    const Bytes V1 = Version(1, 40000);
    const Bytes V2 = Version(2, 41000);
    const signature::TSeed Seed = signature::GenerateSeed();
    ServedFolder Ftp{"ftp-root"};
    ServedFolder Web{"http-root"};
    QString InstallDir;

    const QByteArray& ServedUpdate() const { return m_update; }
    // Changes updater.ini's text before a run (nothing: as served).
    std::function<QByteArray(QByteArray)> EditIni;

private:
    QTemporaryDir m_home;
    int m_round = 0;
    QByteArray m_update;
};

// With PublicKey: a signed info is taken only with its binding, while it is
// valid and not older than the newest this installation took, and only the
// file it binds is installed.
TEST_F(TrustTest, SignedInfoBindsTheFileAndExpires) {
    const QByteArray oldReplace = ToQt(MakeUpdate(true));
    QByteArray flipped = ServedUpdate();
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    const std::int64_t expired = Now() - 3600;
    struct Case {
        const char* name;
        std::function<void(TrustTest&)> arrange;
        QString message;      // empty: installed
        bool fileFetched;     // the update file itself travelled
        std::uint64_t serial; // kept afterwards; 0: none
    } cases[] = {
        {"bound, valid, newer", [](TrustTest& t) { t.PutInfo(t.BoundInfo(10, Now() + 86400)); }, "", true, 10},
        {"signed without the binding lines", [](TrustTest& t) { t.PutInfo(t.Entry("orv2.upd")); },
         Text(signature::texts::InfoUnbound()), false, 0},
        {"expired", [&](TrustTest& t) { t.PutInfo(t.BoundInfo(10, expired)); },
         Text(signature::texts::InfoExpired(expired)), false, 0},
        {"an older info replayed",
         [](TrustTest& t) {
             ASSERT_TRUE(signature::StoreAcceptedSerial(QFile::encodeName(t.InstallDir + "/").toStdString(), 20));
             t.PutInfo(t.BoundInfo(10, Now() + 86400));
         },
         Text(signature::texts::InfoReplayed(10, 20)), false, 20},
        {"the entry's file not bound",
         [](TrustTest& t) {
             t.PutInfo(t.Entry("orv2.upd", BoundLine("orv3.upd", t.ServedUpdate()) + "\n" +
                                               signature::InfoLine(10, Now() + 86400) + "\n"));
         },
         Text(signature::texts::FileNotBound("orv2.upd")), false, 10},
        {"an old correctly signed --replace update under the bound name",
         [&](TrustTest& t) {
             t.PutInfo(t.BoundInfo(10, Now() + 86400));
             t.PutUpdate("orv2.upd", oldReplace);
         },
         Text(signature::texts::FileSizeDiffers("orv2.upd", std::uint64_t(ServedUpdate().size()))), false, 10},
        {"correctly signed, the bound size, other bytes",
         [&](TrustTest& t) {
             t.PutInfo(t.BoundInfo(10, Now() + 86400));
             t.PutUpdate("orv2.upd", flipped);
         },
         Text(signature::texts::FileHashDiffers("orv2.upd")), true, 10},
    };
    ASSERT_NE(oldReplace.size(), ServedUpdate().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshInstallation();
        c.arrange(*this);
        const auto before = ProgramFiles(InstallDir);
        const size_t transfers = TransfersOf(Ftp, "orv2.upd");
        const TRun run = Run(true);
        const std::optional<std::uint64_t> serial =
            signature::ReadAcceptedSerial(QFile::encodeName(InstallDir + "/").toStdString());
        EXPECT_EQ(serial.value_or(0), c.serial);
        if (c.message.isEmpty()) {
            EXPECT_EQ(run.Messages, QStringList{});
            EXPECT_EQ(run.SuccessDialogs, 1);
            EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), ToQt(V2));
            EXPECT_EQ(CompleteTransfersOf(FtpPort(), Ftp, "orv2.upd", transfers + 1).size(), transfers + 1);
            // The download went into its private folder and is gone; nothing
            // of it lies beside the installation's files.
            EXPECT_EQ(Entries(InstallDir), (QStringList{".updater", "dialup.otl", "liesmich.txt", "orvelta"}));
            EXPECT_EQ(Entries(InstallDir + "/.updater/download"), QStringList{});
            EXPECT_EQ(int(QFileInfo(InstallDir + "/.updater/download").permissions() & 0x7077), 0x7000);
            continue;
        }
        EXPECT_EQ(run.Messages, QStringList{c.message});
        EXPECT_EQ(run.SuccessDialogs, 0);
        ExpectNothingInstalled(before);
        if (!c.fileFetched) {
            EXPECT_EQ(TransfersOf(Ftp, "orv2.upd"), transfers) << "refused before the update file was fetched";
        }
    }
}

// The user's own "Vorherige Version wiederherstellen" goes back a version; the
// highest serial stays, so the older info a server replays afterwards is
// still refused.
TEST_F(TrustTest, RollbackDoesNotLowerTheAcceptedSerial) {
    FreshInstallation();
    const QByteArray older = BoundInfo(5, Now() + 86400);
    PutInfo(BoundInfo(10, Now() + 86400));
    ASSERT_EQ(Run(true).SuccessDialogs, 1);
    ASSERT_EQ(ReadFile(InstallDir + "/orvelta"), ToQt(V2));

    PutInfo(older);
    const TRun run = Run(true, true);
    patch::TRollback done;
    done.Result = patch::TRollback::TResult::Done;
    EXPECT_EQ(run.Messages,
              (QStringList{Text(patch::texts::RollbackResult(done)), Text(signature::texts::InfoReplayed(5, 10))}));
    EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), ToQt(V1)) << "the rollback itself stands";
    EXPECT_EQ(signature::ReadAcceptedSerial(QFile::encodeName(InstallDir + "/").toStdString()), 10u);
}

// An entry that names anything but a plain file name of no file of the
// installation is refused before any transfer, with or without a key; the
// FTP server holds a file of that name, so nothing else would stop it.
TEST_F(TrustTest, ADownloadNeverLandsOnAFileOfTheInstallation) {
    const auto unsafe = [](const QString& name) {
        return "Die Update-Informationen nennen als Update-Datei „" + name +
               "“, und das ist kein zulässiger Name: erlaubt ist nur ein Dateiname ohne Ordner, der nicht mit einem "
               "Punkt beginnt und keine Datei der Installation benennt. Es wurde nichts geladen und nichts "
               "installiert.";
    };
    for (const bool keyed : {false, true}) {
        for (const QString name : {"dialup.otl", "orvelta", ".updater", ".versteckt.upd"}) {
            SCOPED_TRACE((name + (keyed ? " with PublicKey" : " without PublicKey")).toStdString());
            FreshInstallation();
            PutUpdate(name, ServedUpdate());
            PutInfo(Entry(name, BoundLine(name.toStdString(), ServedUpdate()) + "\n" +
                                    signature::InfoLine(10, Now() + 86400) + "\n"));
            const auto before = ProgramFiles(InstallDir);
            const size_t transfers = TransfersOf(Ftp, name) + TransfersOf(Ftp, name + ".sig");
            const TRun run = Run(keyed);
            EXPECT_EQ(run.Messages, QStringList{unsafe(name)});
            EXPECT_EQ(ProgramFiles(InstallDir), before);
            EXPECT_FALSE(QFileInfo::exists(InstallDir + "/.updater/download"));
            EXPECT_EQ(TransfersOf(Ftp, name) + TransfersOf(Ftp, name + ".sig"), transfers);
        }
    }
}

// Without a key too: the download and its part live in the private folder,
// and what is refused there leaves the installation's files alone.
TEST_F(TrustTest, UnsignedDownloadGoesIntoThePrivateFolder) {
    FreshInstallation();
    PutInfo(Entry("orv2.upd"));
    ASSERT_EQ(Run(false).SuccessDialogs, 1);
    EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), ToQt(V2));
    EXPECT_EQ(Entries(InstallDir), (QStringList{".updater", "dialup.otl", "liesmich.txt", "orvelta"}));
    EXPECT_EQ(Entries(InstallDir + "/.updater/download"), QStringList{}) << "deleted after the update";

    FreshInstallation();
    Ftp.Put("orv2.upd", "not an update file");
    PutInfo(Entry("orv2.upd"));
    const auto before = ProgramFiles(InstallDir);
    EXPECT_EQ(Run(false).Messages, QStringList{Because(5, TFailureCause::Damaged)});
    ExpectNothingInstalled(before);
}

// Before the transfer the download folder must have room for the file and for
// checking and applying it (RoomNeeded); with too little the user is told both
// figures and nothing is fetched. Signed and unsigned alike.
TEST_F(TrustTest, TooLittleRoomFetchesNothing) {
    const qint64 needed = RoomNeeded(ServedUpdate().size(), 0);
    struct Case {
        const char* name;
        qint64 disk;
        bool keyed;
        bool installed;
    } cases[] = {
        {"too little room, unsigned", needed - 1000000, false, false},
        {"too little room, signed", needed - 1000000, true, false},
        {"room enough, unsigned", needed + 4000000, false, true},
        {"room enough, signed", needed + 4000000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSmallDisk disk(c.disk);
        if (disk.Path().isEmpty())
            GTEST_SKIP() << disk.Problem().toStdString();
        FreshInstallation(disk.Path());
        PutInfo(BoundInfo(10, Now() + 86400));
        const auto before = ProgramFiles(InstallDir);
        const size_t transfers = TransfersOf(Ftp, "orv2.upd");
        struct statvfs st {};
        ASSERT_EQ(statvfs(QFile::encodeName(InstallDir).constData(), &st), 0);
        const qint64 freeBytes = qint64(st.f_bavail) * qint64(st.f_frsize);
        const TRun run = Run(c.keyed);
        if (c.installed) {
            EXPECT_EQ(run.Messages, QStringList{});
            EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), ToQt(V2));
            continue;
        }
        TTransferFailure noRoom;
        noRoom.Cause = TFailureCause::NoRoom;
        noRoom.Needed = needed;
        noRoom.Free = freeBytes;
        EXPECT_EQ(run.Messages, QStringList{ErrorMessage(5, TUpdaterConfig()) + "\n" + FailureCauseText(noRoom)});
        ExpectNothingInstalled(before);
        EXPECT_EQ(TransfersOf(Ftp, "orv2.upd"), transfers) << "nothing was fetched";
    }
}

// Every failure says why: the error's fixed text stays the message, a second
// line names the cause, and the technical reason goes to standard error.
TEST_F(TrustTest, EveryFailureSaysWhy) {
    const auto infoAt = [](const QString& url) {
        return [url](QByteArray ini) {
            return QString::fromUtf8(ini)
                .replace(QRegularExpression("UpdateInfoUrl=[^\n]*"), "UpdateInfoUrl=" + url)
                .toUtf8();
        };
    };
    const int closed = ClosedPort();
    struct Case {
        const char* name;
        std::function<void(TrustTest&)> arrange;
        bool keyed;
        int error;
        TTransferFailure cause;
        QString warning; // a part of what goes to standard error
    } cases[] = {
        {"the web server is not reachable",
         [&](TrustTest& t) { t.EditIni = infoAt(QString("http://127.0.0.1:%1/update.txt").arg(closed)); },
         false,
         5,
         {TFailureCause::Unreachable},
         "update.txt"},
        {"the info is not on the web server",
         [](TrustTest& t) { QFile::remove(t.Web.File("update.txt")); },
         false,
         5,
         {TFailureCause::NotOnServer},
         "HTTP status 404"},
        {"the web server fails",
         [&](TrustTest& t) { t.EditIni = infoAt(HttpBase() + "status/500"); },
         false,
         5,
         {TFailureCause::ServerStatus, {}, 500},
         "HTTP status 500"},
        {"the web server's certificate is not trusted",
         [&](TrustTest& t) { t.EditIni = infoAt(HttpsBase() + t.Web.Name + "/update.txt"); },
         false,
         5,
         {TFailureCause::CertificateUntrusted},
         "certificate"},
        {"the update file is not on the FTP server",
         [](TrustTest& t) { t.PutInfo(t.Entry("orv3.upd")); },
         false,
         5,
         {TFailureCause::NotOnServer},
         "orv3.upd"},
        {"the FTP server is not reachable",
         [&](TrustTest& t) {
             t.EditIni = [&](QByteArray ini) {
                 return QString::fromUtf8(ini)
                     .replace(QString("FTPPort=%1").arg(FtpPort()), QString("FTPPort=%1").arg(closed))
                     .toUtf8();
             };
         },
         false,
         5,
         {TFailureCause::Unreachable},
         "orv2.upd"},
        {"the info's signature is wrong",
         [](TrustTest& t) {
             t.PutInfo(t.BoundInfo(10, Now() + 86400));
             t.Web.Put("update.txt.sig", SignatureText(t.Seed, "another text"));
         },
         true,
         10,
         {TFailureCause::SignatureWrong},
         "signature"},
    };
    const bool caWasSet = qEnvironmentVariableIsSet("CURL_CA_BUNDLE");
    const QByteArray ca = qgetenv("CURL_CA_BUNDLE");
    qunsetenv("CURL_CA_BUNDLE"); // the test servers' private CA is not trusted
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshInstallation();
        PutInfo(c.keyed ? BoundInfo(10, Now() + 86400) : Entry("orv2.upd"));
        EditIni = nullptr;
        c.arrange(*this);
        const auto before = ProgramFiles(InstallDir);
        const TRun run = Run(c.keyed);
        EXPECT_EQ(run.Messages,
                  QStringList{ErrorMessage(c.error, TUpdaterConfig()) + "\n" + FailureCauseText(c.cause)});
        EXPECT_TRUE(run.Warnings.join("\n").contains(c.warning)) << run.Warnings.join("\n").toStdString();
        ExpectNothingInstalled(before);
    }
    EditIni = nullptr;
    if (caWasSet)
        qputenv("CURL_CA_BUNDLE", ca);
}

// A disk that fills while the whole update file is checked (unsigned) or
// while it is applied (signed: the signature is its check) is said as such:
// the file (80 KB) passes the room check, but its payload (30 MB of zeros)
// does not fit. The checked part stays for the next try; the apply is undone.
TEST_F(TrustTest, FullDiskWhileCheckingOrApplying) {
    patch::test::UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    builder.Changed("orvelta", V1, V2);
    builder.Added("leer.bin", Bytes(30 * 1000 * 1000, 0));
    const QByteArray update = ToQt(builder.Build());
    ASSERT_LT(update.size(), 1000000);
    const qint64 disk = RoomNeeded(update.size(), 0) + 2000000;
    struct Case {
        const char* name;
        bool keyed;
        int error;
        TFailureCause cause;
        bool partKept;
    } cases[] = {
        {"unsigned: the check", false, 5, TFailureCause::DiskFullPartKept, true},
        {"signed: the apply", true, 6, TFailureCause::DiskFull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSmallDisk small(disk);
        if (small.Path().isEmpty())
            GTEST_SKIP() << small.Problem().toStdString();
        FreshInstallation(small.Path());
        PutUpdate("orv2.upd", update);
        PutInfo(Entry("orv2.upd",
                      BoundLine("orv2.upd", update) + "\r\n" + signature::InfoLine(10, Now() + 86400) + "\r\n"));
        const auto before = ProgramFiles(InstallDir);
        const TRun run = Run(c.keyed);
        EXPECT_EQ(run.Messages,
                  QStringList{ErrorMessage(c.error, TUpdaterConfig()) + "\n" + FailureCauseText({c.cause})});
        EXPECT_EQ(ProgramFiles(InstallDir), before) << "nothing installed";
        const QStringList parts = QDir(InstallDir + "/.updater/download").entryList({"orv2.upd.*.part"}, QDir::Files);
        if (c.partKept) {
            ASSERT_EQ(parts.size(), 1);
            EXPECT_EQ(ReadFile(InstallDir + "/.updater/download/" + parts[0]), update) << "the whole part stays";
        }
    }
}

// A signed 1 GiB update file with a well-formed but wrong .sig: its signature
// and SHA-256 are taken as the bytes arrive, so the updater's memory does not
// grow with it; it is refused as such, deleted, and nothing went to $TMPDIR.
TEST_F(TrustTest, SignedGigabyteDownloadCostsNoMemory) {
    constexpr qint64 kSize = qint64(1) << 30;
    FreshInstallation();
    {
        QFile big(Ftp.File("orv2.upd"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(big.resize(kSize)); // sparse zeros
    }
    Ftp.MakeReadable("orv2.upd");
    Ftp.Put("orv2.upd.sig", SignatureText(Seed, "another file"));
    signature::TSha256 sha;
    ASSERT_EQ(signature::AddFileTo(sha, QFile::encodeName(Ftp.File("orv2.upd")).toStdString()),
              std::optional<std::uint64_t>(kSize));
    const std::string bound = signature::FileLine({"orv2.upd", std::uint64_t(kSize), sha.Finish()});
    PutInfo(Entry("orv2.upd", bound + "\r\n" + signature::InfoLine(10, Now() + 86400) + "\r\n"));
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const auto before = ProgramFiles(InstallDir);
    const long peakBefore = PeakKiB();
    const TRun run = Run(true);
    const long growth = PeakKiB() - peakBefore;
    qputenv("TMPDIR", oldTmp);
    EXPECT_EQ(run.Messages, QStringList{Because(11, TFailureCause::SignatureWrong)});
    EXPECT_LT(growth, 128 * 1024) << "peak memory grew by " << growth << " KiB";
    std::printf("peak memory growth for a 1 GiB signed download: %ld KiB\n", growth);
    EXPECT_TRUE(Entries(tmp.path()).isEmpty()) << "nothing in $TMPDIR";
    ExpectNothingInstalled(before);
}

// Signatures are small: one too large is refused from the size the server
// gives, before it travels, and the file's signature is refused before the
// update file is fetched.
TEST_F(TrustTest, SmallFilesStaySmall) {
    const QByteArray big(50 * 1000 * 1000, 'A');
    struct Case {
        const char* name;
        std::function<void(TrustTest&)> arrange;
        QString message;
        bool sigFetched; // the file's .sig travelled
    } cases[] = {
        {"a 50 MB .sig of the info", [&](TrustTest& t) { t.Web.Put("update.txt.sig", big); },
         Because(10, TFailureCause::TooLarge), false},
        {"a 1 MB .sig of the update file", [&](TrustTest& t) { t.Ftp.Put("orv2.upd.sig", big.left(1000000)); },
         Because(11, TFailureCause::TooLarge), false},
        {"a 50 MB .sig of the update file", [&](TrustTest& t) { t.Ftp.Put("orv2.upd.sig", big); },
         Because(11, TFailureCause::TooLarge), false},
        {"a small .sig that is no signature", [](TrustTest& t) { t.Ftp.Put("orv2.upd.sig", "keine Signatur\n"); },
         Because(11, TFailureCause::SignatureWrong), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshInstallation();
        PutInfo(BoundInfo(10, Now() + 86400));
        c.arrange(*this);
        const auto before = ProgramFiles(InstallDir);
        const size_t fileTransfers = TransfersOf(Ftp, "orv2.upd");
        const size_t sigTransfers = TransfersOf(Ftp, "orv2.upd.sig");
        EXPECT_EQ(Run(true).Messages, QStringList{c.message});
        ExpectNothingInstalled(before);
        EXPECT_EQ(TransfersOf(Ftp, "orv2.upd"), fileTransfers) << "the update file was not fetched";
        if (c.sigFetched) {
            EXPECT_EQ(CompleteTransfersOf(FtpPort(), Ftp, "orv2.upd.sig", sigTransfers + 1).size(), sigTransfers + 1);
        } else {
            EXPECT_EQ(TransfersOf(Ftp, "orv2.upd.sig"), sigTransfers);
        }
    }
}

} // namespace
