// What a user sees when a download resumes: the whole updater, offscreen, with
// the real transfer and patch engine, against nginx (the update info) and the
// slow vsftpd of the ftp_slow fixture. The installation folder holds the part
// of the update file that an earlier, broken run left (40 %). The bar and the
// status line start there, only the rest travels, and the update applies; a
// screenshot of the window at the first progress goes to the build tree.
#include "DownloadTestSupport.h"
#include "FileCrc.h"
#include "Registry.h"
#include "ServedUpdater.h"
#include "SuccessDialog.h"
#include "TestFiles.h"
#include "UpdateFileBuilder.h"
#include "WidgetTest.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace updater;
using namespace updater::test;

namespace {

QByteArray Built(const patch::test::UpdateFileBuilder& builder) {
    const patch::test::Bytes b = builder.Build();
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

patch::test::Bytes Bytes(const QByteArray& b) {
    return patch::test::Bytes(b.begin(), b.end());
}

TEST(ResumeWindowTest, TheBarStartsAtThePartAndOnlyTheRestTravels) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    const QString installDir = home.filePath("Orvelta");
    const QByteArray v1 = RandomBytes(30000, 1);
    const QByteArray v2 = RandomBytes(31000, 2);
    WriteFile(installDir + "/orvelta", v1);
    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(reg.WriteString("path", installDir));

    ServedFolder ftp("ftp-root");
    ServedFolder web("http-root");
    patch::test::UpdateFileBuilder builder;
    builder.UndoEnabled = true;
    builder.Group("Orvelta", "1 -> 2");
    builder.Replaced("orvelta", Bytes(v2));
    builder.Added("daten.bin", Bytes(RandomBytes(400000, 3)));
    const QByteArray update = Built(builder);
    ftp.Put("orv2.upd", update);
    const std::optional<uint32_t> crc = FileCrc32(installDir + "/orvelta");
    ASSERT_TRUE(crc);
    web.Put("update.txt", QByteArray::number(*crc) + " ftp://ftp.example.org/orvelta/orv2.upd\r\n");

    // What the broken run left.
    const qint64 kept = update.size() * 4 / 10;
    // Downloads grow in the installation's private download folder.
    const QString local = installDir + "/.updater/download/orv2.upd";
    QDir().mkpath(installDir + "/.updater/download");
    WriteFile(PartFor(ftp, "orv2.upd", local), update.left(kept));

    const QString ini = home.filePath("updater.ini");
    WriteFile(ini, ServedUpdaterIni(web, ftp, SlowFtpPort()));

    ModalDriver driver;
    driver.Handler = [&](QWidget* modal) {
        if (auto* form2 = qobject_cast<TForm2*>(modal)) {
            QTest::mouseClick(form2->Button2, Qt::LeftButton); // "den Updater beenden"
            return true;
        }
        return false;
    };
    TUpdaterWindow window(ini, RealUpdaterBackends());
    QSignalSpy ended(&window, &TUpdaterWindow::ProgramEnded);
    window.FormCreate();
    window.show();

    int firstPosition = -1;
    QString firstStatus;
    QElapsedTimer clock;
    clock.start();
    while (ended.isEmpty() && clock.elapsed() < 60000) {
        QTest::qWait(20);
        if (window.GroupBox2->isVisible() && window.Button1->isEnabled())
            QTest::mouseClick(window.Button1, Qt::LeftButton); // "Weiter", the internet preselected
        if (firstPosition < 0 && window.GroupBox3->isVisible() && window.Label1->text().startsWith("Lade Update")) {
            firstPosition = window.ProgressBar1->value();
            firstStatus = window.Label1->text();
            SaveScreenshotIn(QStringLiteral(ORVELTA_SCREENSHOT_DIR), &window, "updater-resumed-download");
        }
    }
    ASSERT_EQ(ended.count(), 1) << driver.Messages.join(" | ").toStdString();
    // The question gives the whole file's size.
    EXPECT_EQ(driver.Messages,
              (QStringList{"Bitte stellen Sie sicher das das zu Updatende Programm (Orvelta) beendet worden ist!",
                           DownloadQuestion("orv2.upd", update.size(), false)}));

    // The first progress the user saw was the part already there.
    EXPECT_EQ(firstPosition, DownloadPercent(kept, update.size()));
    EXPECT_TRUE(firstStatus.startsWith("Lade Update: ")) << firstStatus.toStdString();
    EXPECT_TRUE(firstStatus.endsWith(QString(" / %1 %").arg(DownloadPercent(kept, update.size()))))
        << firstStatus.toStdString();

    // Only the rest travelled, and the update applied.
    const std::vector<XferLine> transfers = CompleteTransfersOf(SlowFtpPort(), ftp, "orv2.upd", 1);
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].Bytes, update.size() - kept);
    EXPECT_EQ(ReadFile(installDir + "/orvelta"), v2);
    EXPECT_FALSE(QFile::exists(local)) << "a successful update deletes its download";
    EXPECT_TRUE(PartsOf(local).isEmpty());
}

} // namespace
