// The whole updater, offscreen, against nginx and vsftpd on loopback: an installed
// program folder found through the registry stand-in, an update info on the web
// server, an update file (made by the test-side builder) on the FTP server, the
// real patch engine, and the window's own one-second timer. The user confirms the
// first message, picks the internet, and after the success dialog searches again,
// which finds nothing for the new version. With a public key in updater.ini the
// servers hold the signatures beside the info and the file.
#include "FileCrc.h"
#include "InfoBinding.h"
#include "Registry.h"
#include "ServedUpdater.h"
#include "Signature.h"
#include "SuccessDialog.h"
#include "TestFiles.h"
#include "UpdateFileBuilder.h"
#include "WidgetTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>

using namespace updater;
using namespace updater::test;

namespace {

patch::test::Bytes Version(int n, std::size_t size) {
    patch::test::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t((i * 31 + (i / 97) * n) & 0xFF);
    return bytes;
}

QByteArray ToQt(const patch::test::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

QString CrcText(const QByteArray& bytes) {
    return QString::number(~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                        std::size_t(bytes.size())));
}

QByteArray SignatureText(const signature::TSeed& seed, const QByteArray& data) {
    return QByteArray::fromStdString(
        signature::Base64Encode(
            signature::Sign(seed, reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()))) +
        "\n");
}

enum class TSigning { None, Valid, ForgedFileSignature };

void UpdateThroughTheInternet(TSigning signing) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());

    // The installed program and its registry value.
    const QString installDir = home.filePath("Orvelta");
    QDir().mkpath(installDir);
    const patch::test::Bytes v1 = Version(1, 40000);
    const patch::test::Bytes v2 = Version(2, 41000);
    WriteFile(installDir + "/orvelta", ToQt(v1));
    WriteFile(installDir + "/liesmich.txt", "alt");
    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(reg.WriteString("path", installDir));

    // The update file on the FTP server, the update info on the web server.
    ServedFolder ftp("ftp-root");
    ServedFolder web("http-root");
    patch::test::UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    builder.Group("Orvelta", "1.0 -> 2.0");
    builder.Changed("orvelta", v1, v2);
    builder.Replaced("liesmich.txt", patch::test::ToBytes("neu"));
    builder.Added("hilfe\\index.txt", patch::test::ToBytes("Hilfe"));
    builder.Write(ftp.File("orv2.upd").toStdString());
    ftp.MakeReadable("orv2.upd");
    QByteArray info = "12345 ftp://ftp.example.org/old.upd\r\n" + CrcText(ToQt(v1)).toUtf8() +
                      " ftp://ftp.example.org/orvelta/orv2.upd\r\n";
    if (signing != TSigning::None) {
        // Bound to the update file, as update-build sign-info binds it.
        const QByteArray file = ReadFile(ftp.File("orv2.upd"));
        signature::TSha256 sha;
        sha.Add(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size()));
        info += QByteArray::fromStdString(signature::FileLine({"orv2.upd", std::uint64_t(file.size()), sha.Finish()}) +
                                          "\r\n" + signature::InfoLine(7, std::time(nullptr) + 86400) + "\r\n");
    }
    WriteFile(web.File("update.txt"), info);
    web.MakeReadable("update.txt");
    QString publicKeyLine;
    if (signing != TSigning::None) {
        const signature::TSeed seed = signature::GenerateSeed();
        publicKeyLine = "PublicKey=" + QString::fromStdString(signature::Base64Encode(signature::PublicKeyOf(seed)));
        WriteFile(web.File("update.txt.sig"), SignatureText(seed, ReadFile(web.File("update.txt"))));
        web.MakeReadable("update.txt.sig");
        QByteArray fileSignature = SignatureText(seed, ReadFile(ftp.File("orv2.upd")));
        if (signing == TSigning::ForgedFileSignature)
            fileSignature = SignatureText(signature::GenerateSeed(), ReadFile(ftp.File("orv2.upd")));
        WriteFile(ftp.File("orv2.upd.sig"), fileSignature);
        ftp.MakeReadable("orv2.upd.sig");
    }

    const QString ini = home.filePath("updater.ini");
    WriteFile(ini, ServedUpdaterIni(web, ftp, FtpPort(), publicKeyLine));

    ModalDriver driver;
    int successDialogs = 0;
    driver.Handler = [&](QWidget* modal) {
        if (auto* form2 = qobject_cast<TForm2*>(modal)) {
            ++successDialogs;
            QTest::mouseClick(form2->Button1, Qt::LeftButton); // "nach weiteren Updates suchen"
            return true;
        }
        return false;
    };
    TUpdaterWindow window(ini, RealUpdaterBackends());
    QSignalSpy ended(&window, &TUpdaterWindow::ProgramEnded);
    window.FormCreate();
    window.show();

    // The user answers the choice page with "Weiter" (the internet is preselected).
    int weiterClicks = 0;
    QElapsedTimer clock;
    clock.start();
    while (ended.isEmpty() && clock.elapsed() < 60000) {
        QTest::qWait(50);
        if (window.GroupBox2->isVisible() && window.Button1->isEnabled()) {
            ++weiterClicks;
            QTest::mouseClick(window.Button1, Qt::LeftButton);
        }
    }
    ASSERT_EQ(ended.count(), 1) << "the updater did not end; messages: " << driver.Messages.join(" | ").toStdString();
    // Before the download, its size (the server's, or the signed info's) and the
    // question, answered with the default "Ja"; NetworkManager is not known here.
    const QString question = DownloadQuestion("orv2.upd", QFileInfo(ftp.File("orv2.upd")).size(), false);
    if (signing == TSigning::ForgedFileSignature) {
        EXPECT_EQ(driver.Messages,
                  (QStringList{"Bitte stellen Sie sicher das das zu Updatende Programm (Orvelta) beendet worden ist!",
                               question,
                               "Die Update-Datei ist nicht vom Herausgeber signiert oder wurde verändert: ihre "
                               "Signatur (.sig) fehlt oder passt nicht. Es wurde nichts installiert.\n"
                               "Grund: Die Signatur passt nicht zur Update-Datei."}));
        EXPECT_EQ(successDialogs, 0);
        // The installation as it was; the refused download is gone.
        EXPECT_EQ(ReadFile(installDir + "/orvelta"), ToQt(v1));
        EXPECT_EQ(ReadFile(installDir + "/liesmich.txt"), "alt");
        EXPECT_EQ(QDir(installDir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{".updater", "liesmich.txt", "orvelta"}));
        EXPECT_EQ(QDir(installDir + "/.updater").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{"download", "serial"}));
        EXPECT_EQ(
            QDir(installDir + "/.updater/download").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{});
        return;
    }
    EXPECT_EQ(driver.Messages,
              (QStringList{"Bitte stellen Sie sicher das das zu Updatende Programm (Orvelta) beendet worden ist!",
                           question, "Es wurde kein Update gefunden."}));
    EXPECT_EQ(successDialogs, 1);
    EXPECT_EQ(weiterClicks, 2);
    EXPECT_EQ(window.Workflow()->CrcText, CrcText(ToQt(v2)));

    // The folder holds the new version, the kept previous version, and nothing
    // else: the download has gone from its private folder.
    EXPECT_EQ(ReadFile(installDir + "/orvelta"), ToQt(v2));
    EXPECT_EQ(ReadFile(installDir + "/liesmich.txt"), "neu");
    EXPECT_EQ(ReadFile(installDir + "/hilfe/index.txt"), "Hilfe");
    EXPECT_TRUE(QFile::exists(installDir + "/.updater/previous/manifest"));
    EXPECT_EQ(QDir(installDir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{".updater", "hilfe", "liesmich.txt", "orvelta"}));
    EXPECT_EQ(QDir(installDir + "/.updater/download").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{});
    if (signing == TSigning::Valid)
        EXPECT_EQ(ReadFile(installDir + "/.updater/serial"), "7\n");
    else
        EXPECT_FALSE(QFile::exists(installDir + "/.updater/serial"));
}

TEST(UpdaterEndToEndTest, UpdatesThroughTheInternetThenFindsNoFurtherUpdate) {
    UpdateThroughTheInternet(TSigning::None);
}

TEST(UpdaterEndToEndTest, SignedUpdateThroughTheInternet) {
    UpdateThroughTheInternet(TSigning::Valid);
}

TEST(UpdaterEndToEndTest, UpdateFileSignedByAnotherKeyIsRefused) {
    UpdateThroughTheInternet(TSigning::ForgedFileSignature);
}

} // namespace
