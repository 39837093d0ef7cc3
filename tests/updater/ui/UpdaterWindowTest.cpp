// The real updater window, offscreen, with the network and the patch engine
// replaced at their seams so each step can be held and looked at. The ticks of
// the timer CPU are given by hand here; the end-to-end test runs the real timer.
#include "UpdaterWindow.h"
#include "FileCrc.h"
#include "InfoBinding.h"
#include "InstallRegistry.h"
#include "Registry.h"
#include "SingleInstance.h"
#include "SuccessDialog.h"
#include "TestFiles.h"
#include "WidgetTest.h"
#include "WorkflowFakes.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <ctime>
#include <gtest/gtest.h>

using namespace updater;
using namespace updater::test;

namespace {

// Drives a real updater window step by step and checks what it shows, queues and hands on. Create
// builds the window around a fake transfer and a fake engine. Tick then runs queued commands by
// hand, while the test plays the server through Transfer->Sink and the patch engine through
// Engine->Script. Dialogs that open on the way go to Driver, which records message texts and calls
// the test's Handler. Updater.ini, the registry entry and the install folder must be in place
// before Create, so tests that need other settings rewrite them first.
class UpdaterWindowTest : public ::testing::Test {
protected:
    // Lays out an installation the window can find: a folder holding a program file, a registry
    // entry that points to the folder, and an ini whose [Registry] section names that entry. A
    // fatal assertion here keeps the test body from running at all. XDG_CONFIG_HOME is set before
    // the registry is opened, so whatever is looked up under it belongs to this test's temporary
    // folder.
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        InstallDir = m_home.filePath("Orvelta");
        QDir().mkpath(InstallDir);
        QFile exe(InstallDir + "/orvelta");
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        exe.write("version 1");
        exe.close();
        // Root, key and value name must agree with RootKey, RegistryKey and RegistryEntry in the
        // ini below. 0x80000002 there is the number of HKEY_LOCAL_MACHINE.
        common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("Software\\Orvelta", true));
        ASSERT_TRUE(reg.WriteString("path", InstallDir));
        IniPath = m_home.filePath("updater.ini");
        // The loopback address and port 1 are just text to compare: the fake transfer records the
        // URL, and the test supplies the answer itself.
        WriteIni("[General]\nProgramName=Orvelta\nExeName=orvelta\nUpdateInfoUrl=http://127.0.0.1:1/info.txt\n"
                 "FileFilter=Update-Dateien|*.upd|Alle Dateien|*.*\n"
                 "[Registry]\nRootKey=0x80000002\nRegistryKey=Software\\Orvelta\nRegistryEntry=path\n"
                 "[FTP]\nFTPHost=127.0.0.1\nFTPPort=12121\nFTPUser=anonymous\nFTPPassword=x\nFTPPath=/u\n");
    }
    // Replaces the whole ini. The window gets the path in Create, so a change has to be written
    // before that. The assertion leaves this helper alone; after a failure the calling test goes
    // on.
    void WriteIni(const QByteArray& text) {
        QFile ini(IniPath);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
    }

    // Every message box from now on must fit its texts and is saved as name;
    // the file of the last one is filled in as the boxes come.
    std::shared_ptr<QString> ShootMessageBoxes(const QString& name) {
        // The path is shared because the handler outlives this call: the caller holds the same
        // string and reads it after the box has come and gone. It stays empty if no box appears,
        // which makes the caller's check for the file fail.
        auto shot = std::make_shared<QString>();
        Driver.Handler = [name, shot](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            ExpectTextsFit(box);
            *shot = SaveScreenshot(box, name);
            // False leaves the box to the driver, which records its text and answers it. A handler
            // returns true when it has answered the dialog itself.
            return false;
        };
        return shot;
    }

    // Builds the window with the seams held by the test, and runs FormCreate.
    void Create(std::function<std::optional<bool>()> metered = [] { return std::optional<bool>(); }) {
        // The raw pointers are taken before the fakes are moved into the backends, since the
        // unique_ptrs are empty afterwards. They belong to the current window: once Window is
        // reset, Transfer and Engine must not be touched until the next Create has set them again.
        auto transfer = std::make_unique<FakeTransfer>();
        auto engine = std::make_unique<FakeEngine>();
        Transfer = transfer.get();
        Engine = engine.get();
        TUpdaterBackends backends;
        backends.Transfer = std::move(transfer);
        backends.Engine = std::move(engine);
        backends.Registry = std::make_unique<TInstallRegistry>();
        backends.ConnectionMetered = std::move(metered);
        // The assignment builds the new window before it destroys an old one. Tests that create
        // several windows therefore reset Window first, so that two do not exist side by side.
        Window = std::make_unique<TUpdaterWindow>(IniPath, std::move(backends));
        // Runs before show(), because the first message has to come while the window is still
        // hidden. The call returns once the driver has answered that message, so a Handler meant
        // for it must be set before Create.
        Window->FormCreate();
        Window->show();
        QCoreApplication::processEvents();
    }

    // Does by hand what the timer CPU does: one call of CPUTimer takes one step through the
    // workflow's command queue. After start-up the queue holds CONNECT, ALIVE?, CRC, QUIT and
    // NEXTSTEP, so Tick(5) leads to the choice page and Tick(2) stops before CRC. A tick that
    // opens a modal dialog does not return until the dialog is answered.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            Window->Workflow()->CPUTimer();
        QCoreApplication::processEvents();
    }

    // Lets the modal driver answer what is open.
    static void Settle(int ms = 100) { QTest::qWait(ms); }

    // Declared first and so destroyed last: the window and the driver are gone before the folder
    // with their files is removed.
    QTemporaryDir m_home;
    QString InstallDir;
    QString IniPath;
    // Messages collects the texts of the message boxes in order, the start-up message at index 0.
    // A Handler stays in force until it is replaced or cleared, also across a second Create.
    ModalDriver Driver;
    FakeTransfer* Transfer = nullptr;
    FakeEngine* Engine = nullptr;
    std::unique_ptr<TUpdaterWindow> Window;
};

TEST_F(UpdaterWindowTest, StartUpShowsTheFirstMessageBeforeTheWindow) {
    // Starts as true so that the test also fails if no message comes and the handler is never run.
    bool windowVisibleDuringMessage = true;
    Driver.Handler = [&](QWidget*) {
        windowVisibleDuringMessage = Window && Window->isVisible();
        return false;
    };
    Create();
    ASSERT_EQ(Driver.Messages,
              QStringList{"Bitte stellen Sie sicher das das zu Updatende Programm (Orvelta) beendet worden ist!"});
    EXPECT_FALSE(windowVisibleDuringMessage);
    EXPECT_EQ(Window->windowTitle(), "Updater (Orvelta)");
    EXPECT_EQ(Window->RadioButton1->text(), "Schritt 1: Orvelta beenden...");
    EXPECT_TRUE(Window->RadioButton1->isChecked());
    EXPECT_EQ(Window->Label1->text(), "Updater wird eingerichtet....");
    EXPECT_TRUE(Window->CPU->isActive());
    EXPECT_EQ(Window->CPU->interval(), 1000);
    EXPECT_FALSE(Window->Button1->isEnabled());
    EXPECT_TRUE(Window->Button2->isEnabled());
    EXPECT_EQ(Window->Button1->text(), "Weiter");
    EXPECT_EQ(Window->Button2->text(), "Abbrechen");
    EXPECT_LT(Window->Button2->x(), Window->Button1->x());
    EXPECT_TRUE(Window->GroupBox1->isVisible());
    EXPECT_FALSE(Window->GroupBox2->isVisible());
    EXPECT_FALSE(Window->GroupBox3->isVisible());
    // The three pages lie on the same spot, so a step changes the page by showing one group box
    // and hiding the others.
    EXPECT_EQ(Window->GroupBox1->geometry(), Window->GroupBox2->geometry());
    EXPECT_EQ(Window->GroupBox1->geometry(), Window->GroupBox3->geometry());
    EXPECT_EQ(Window->ProgressBar1->maximum(), 100);
    // The ini's "name|pattern" pairs become Qt filters, and "*.*" becomes "*": taken literally it
    // would hide files without a dot in their name.
    EXPECT_EQ(Window->OpenDialog1->nameFilters(), (QStringList{"Update-Dateien (*.upd)", "Alle Dateien (*)"}));
    EXPECT_EQ(Window->OpenDialog1->selectedNameFilter(), "Update-Dateien (*.upd)");
    // Other tests count their ticks by this order. If a command is added or moved, their Tick
    // numbers have to change with it.
    EXPECT_EQ(Window->Workflow()->CommandQueue, (QStringList{"CONNECT", "ALIVE?", "CRC", "QUIT", "NEXTSTEP"}));
}

TEST_F(UpdaterWindowTest, WithoutUpdaterIniTheDefaultsFailWithErrorOne) {
    QFile::remove(IniPath);
    Create();
    EXPECT_EQ(Window->windowTitle(), "Updater (Programname)");
    EXPECT_EQ(Driver.Messages.value(0),
              "Bitte stellen Sie sicher das das zu Updatende Programm (Programname) beendet worden ist!");
    QSignalSpy ended(Window.get(), &TUpdaterWindow::ProgramEnded);
    // CONNECT, ALIVE? and CRC pass without a new message; the box about the missing program comes
    // with the fourth tick.
    Tick(3);
    EXPECT_EQ(Driver.Messages.size(), 1);
    // Queued so that the tick and its modal box run inside Settle's event loop. Settle cannot
    // return while the box's own loop is running, so the checks below see the state after the box
    // was answered.
    QTimer::singleShot(0, [&] { Tick(); });
    Settle();
    EXPECT_EQ(Driver.Messages.value(1),
              "Das Programm (Programname) konnte nicht gefunden werden. Bitte Installieren Sie es erneut!");
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(Window->CPU->isActive());
    EXPECT_FALSE(Window->isVisible());
}

// A folder a package installed: step 1 ends with the message about the package
// manager, whole in its box, and nothing else happens.
TEST_F(UpdaterWindowTest, PackagedInstallationEndsWithTheMessageAboutThePackageManager) {
    // An empty file is enough: its presence marks the folder as packaged.
    QFile marker(InstallDir + "/.packaged");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    Driver.Handler = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->text().contains("Paketverwaltung")) {
            ExpectTextsFit(box);
            SaveScreenshot(box, "updater-packaged");
        }
        return false;
    };
    // The handler is already in force for the start-up message, whose text does not mention the
    // package manager, so that box is neither measured nor saved.
    Create();
    QSignalSpy ended(Window.get(), &TUpdaterWindow::ProgramEnded);
    Tick(2);                                // CONNECT, ALIVE?
    QTimer::singleShot(0, [&] { Tick(); }); // CRC
    Settle();
    EXPECT_EQ(Driver.Messages.value(1), PackagedInstallMessage("Orvelta"));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(Window->CPU->isActive());
    // Neither an address was asked for nor a file applied: the refusal comes before the network
    // and the engine are used.
    EXPECT_TRUE(Transfer->Urls.isEmpty());
    EXPECT_TRUE(Engine->Applied.isEmpty());
}

TEST_F(UpdaterWindowTest, CurrentUserHiveIsUsedWhenRootKeyNamesIt) {
    // -2147483647 is 0x80000001 read as a signed 32-bit number, which is HKEY_CURRENT_USER.
    // SetUp's ini writes its root in hexadecimal, so both spellings have to be understood.
    WriteIni("[General]\nProgramName=Orvelta\nExeName=orvelta\n"
             "[Registry]\nRootKey=-2147483647\nRegistryKey=Software\\Orvelta\nRegistryEntry=path\n");
    common::Registry user(common::Registry::HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey("Software\\Orvelta", true));
    ASSERT_TRUE(user.WriteString("path", InstallDir));
    Create();
    Tick(5);
    EXPECT_EQ(Window->Workflow()->InstallDir, InstallDir);
    EXPECT_EQ(Window->Workflow()->Step, 2);
}

// Walks the internet path and grabs the window in every step, and TForm2.
TEST_F(UpdaterWindowTest, EveryStepReadsAndFits) {
    // Collects the path of each picture as it is taken, partly from inside callbacks. The count of
    // eight at the end shows that none of those callbacks was skipped.
    QStringList shots;
    Create();
    Tick(2); // CONNECT, ALIVE?
    EXPECT_EQ(Window->Label1->text(), "Schritt 1: Orvelta wird gesucht...");
    ExpectTextsFit(Window.get());
    shots << SaveScreenshot(Window.get(), "updater-step1");
    Tick(3); // CRC, QUIT, NEXTSTEP
    EXPECT_TRUE(Window->GroupBox2->isVisible());
    EXPECT_FALSE(Window->GroupBox1->isVisible());
    EXPECT_TRUE(Window->RadioButton2->isChecked());
    EXPECT_TRUE(Window->RadioButton6->isChecked());
    EXPECT_TRUE(Window->Button1->isEnabled());
    EXPECT_EQ(Window->Label1->text(), "Bitte wählen Sie eine Option!");
    ExpectTextsFit(Window.get());
    shots << SaveScreenshot(Window.get(), "updater-step2-choice");

    // The click can be made directly, without a queued call, because the internet choice opens no
    // dialog. It puts LOADUPDATEINFO and NEXTSTEP into the queue.
    QTest::mouseClick(Window->Button1, Qt::LeftButton);
    EXPECT_FALSE(Window->Button1->isEnabled());
    EXPECT_TRUE(Window->GroupBox1->isVisible());
    Tick(); // LOADUPDATEINFO
    EXPECT_EQ(Window->Label1->text(), "Schritt 2: Suche Updates...");
    shots << SaveScreenshot(Window.get(), "updater-step2-search");
    ASSERT_EQ(Transfer->Urls, QStringList{"http://127.0.0.1:1/info.txt"});
    // The line of the update info begins with the checksum of the version it updates. Quoting the
    // installed program's own checksum makes the line apply to it.
    const QString crc = Window->Workflow()->CrcText;
    Transfer->Sink->UpdateInfoFetched(true, crc.toUtf8() + " ftp://h/orvelta/orv2.upd\n");
    Tick(2); // NEXTSTEP, LOADUPDATE
    ASSERT_EQ(Transfer->Downloads.size(), 1u);
    EXPECT_EQ(Transfer->Downloads[0].LocalFile, InstallDir + "/.updater/download/orv2.upd");
    Transfer->Sink->DownloadStarted();
    // Exactly half of the file: 1234567 / 2469134 gives 50 %. The label counts a Mb as 1,000,000
    // bytes and keeps two decimals, so 1.234567 reads 1,23 and 2.469134 reads 2,47.
    Transfer->Sink->DownloadProgress(1234567, 2469134);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window->RadioButton3->isChecked());
    EXPECT_TRUE(Window->GroupBox3->isVisible());
    EXPECT_FALSE(Window->GroupBox1->isVisible());
    EXPECT_EQ(Window->ProgressBar1->value(), 50);
    EXPECT_EQ(Window->Label1->text(), "Lade Update: 1,23 Mb von 2,47 Mb / 50 %");
    ExpectTextsFit(Window.get());
    shots << SaveScreenshot(Window.get(), "updater-step3-download");
    Transfer->Sink->DownloadProgress(2469134, 2469134);
    Transfer->Sink->DownloadFinished(true);

    // Runs while the engine is applying the file, the one moment at which step 4 can be looked at.
    // UpdateProgress takes the total first and the part done second: 3000 and 1000 become the
    // bar's maximum and value.
    Engine->Script = [&](IPatchEvents& e, FakeEngine&) {
        e.UpdateProgress(3000, 1000);
        // overrideCursor() is null when no cursor is set. Taking that as the arrow turns a missing
        // wait cursor into a failed check instead of a crash.
        EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
                  Qt::WaitCursor);
        EXPECT_EQ(Window->Label1->text(), "Schritt 4: Update Datei orvelta...");
        EXPECT_TRUE(Window->GroupBox3->isVisible());
        EXPECT_EQ(Window->ProgressBar1->maximum(), 3000);
        EXPECT_EQ(Window->ProgressBar1->value(), 1000);
        ExpectTextsFit(Window.get());
        shots << SaveScreenshot(Window.get(), "updater-step4-apply");
        e.UpdateProgress(3000, 3000);
    };
    bool sawForm2 = false;
    // Has to be set before the ticks below, since the third of them stays inside the success
    // dialog until this handler has pressed a button.
    Driver.Handler = [&](QWidget* modal) {
        auto* form2 = qobject_cast<TForm2*>(modal);
        if (!form2)
            return false;
        sawForm2 = true;
        EXPECT_TRUE(Window->RadioButton5->isChecked());
        EXPECT_TRUE(Window->GroupBox1->isVisible());
        // No caption: blank, but not empty, which would show the application's name.
        EXPECT_TRUE(form2->windowTitle().trimmed().isEmpty());
        EXPECT_FALSE(form2->windowTitle().isEmpty());
        EXPECT_EQ(form2->Label1->text(), "Das Update wurde erfolgreich ausgeführt. Wollen Sie:");
        EXPECT_EQ(form2->Button1->text(), "nach weiteren Updates suchen");
        EXPECT_EQ(form2->Button2->text(), "den Updater beenden");
        EXPECT_GT(form2->Button2->x(), form2->Button1->x());
        ExpectTextsFit(form2);
        shots << SaveScreenshot(Window.get(), "updater-step5");
        shots << SaveScreenshot(form2, "updater-form2");
        // The button for further updates leads back to step 1 with a shorter queue, CRC and
        // NEXTSTEP: the program has changed, so its checksum is taken again, while CONNECT and
        // ALIVE? are not repeated.
        QTest::mouseClick(form2->Button1, Qt::LeftButton);
        return true;
    };
    QTimer::singleShot(0, [&] { Tick(3); }); // NEXTSTEP, USEUPDATE, NEXTSTEP (the dialog)
    Settle(300);
    EXPECT_TRUE(sawForm2);
    // The wait cursor must be taken back after the engine has finished, or it would stay over the
    // whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Engine->TargetDir, InstallDir + "/");
    EXPECT_EQ(Engine->Applied, QStringList{InstallDir + "/.updater/download/orv2.upd"});
    EXPECT_FALSE(Window->GroupBox3->isVisible());
    EXPECT_EQ(Window->ProgressBar1->value(), 0);
    Tick(2); // CRC, NEXTSTEP
    EXPECT_TRUE(Window->GroupBox2->isVisible());
    EXPECT_TRUE(Window->Button1->isEnabled());
    EXPECT_TRUE(Window->Button2->isEnabled());

    // An error message too: the longest text of the table.
    Driver.Handler = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        ExpectTextsFit(box);
        shots << SaveScreenshot(box, "updater-error5");
        return false;
    };
    QTest::mouseClick(Window->Button1, Qt::LeftButton);
    Tick();
    // The failed fetch is handed in first; its message box comes with the next tick, which is why
    // that tick is queued.
    Transfer->Sink->UpdateInfoFetched(false, {});
    QTimer::singleShot(0, [&] { Tick(); });
    Settle();
    EXPECT_EQ(Driver.Messages.back(),
              "Update konnte nicht geladen werden. Versuchen Sie es zu einem späteren Zeitpunkt noch einmal!");
    EXPECT_TRUE(Window->Ended());
    EXPECT_EQ(shots.size(), 8);
    for (const QString& shot : shots)
        EXPECT_TRUE(QFile::exists(shot)) << shot.toStdString();
}

// The refusals of an update info read whole in their message box: an unsafe
// name without a key, and with a key an info that has expired and one that an
// older serial replays.
TEST_F(UpdaterWindowTest, RefusalsOfTheUpdateInfoReadAndFit) {
    // One key pair serves all cases: the public half goes into the ini, and the seed signs the
    // infos.
    const signature::TSeed seed = signature::GenerateSeed();
    // Makes the text of a signature file: the signature over the exact bytes of the info, in
    // Base64, and a line end. A single changed byte in the info, even a newline, would make the
    // signature wrong.
    const auto signedBy = [&](const QByteArray& data) {
        return QByteArray::fromStdString(
            signature::Base64Encode(signature::Sign(seed, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                    std::size_t(data.size()))) +
            "\n");
    };
    struct Case {
        const char* shot;
        bool keyed;
        std::function<QByteArray(const QString& crc)> info;
    } cases[] = {
        {"updater-refused-name", false, [](const QString& crc) { return crc.toUtf8() + " ftp://h/dialup.otl\n"; }},
        {"updater-refused-expired", true,
         [](const QString& crc) {
             // InfoLine takes a serial and an expiry in Unix seconds. This fixed time has to lie
             // in the past when the test runs.
             return crc.toUtf8() + " orv2.upd\n" + QByteArray::fromStdString(signature::InfoLine(5, 1767225600)) + "\n";
         }},
        {"updater-refused-replayed", true,
         [](const QString& crc) {
             // Valid for another day, 86400 seconds from now, so the expiry gives no reason to
             // refuse it. What remains is serial 5, lower than the 9 stored below as already
             // accepted.
             return crc.toUtf8() + " orv2.upd\n" +
                    QByteArray::fromStdString(signature::InfoLine(5, std::int64_t(std::time(nullptr)) + 86400)) + "\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        // The file named by the first case really exists in the install folder, with contents that
        // belong to the user.
        WriteFile(InstallDir + "/dialup.otl", "the user's calls");
        ASSERT_TRUE(signature::StoreAcceptedSerial(QFile::encodeName(InstallDir + "/").toStdString(), 9));
        QByteArray ini = ReadFile(IniPath);
        // The key line is put directly before "[Registry]" and so becomes the last entry of the
        // section above it, [General]. Appended to the end of the file it would land in [FTP].
        if (c.keyed)
            ini.replace(
                "[Registry]",
                "PublicKey=" + QByteArray::fromStdString(signature::Base64Encode(signature::PublicKeyOf(seed))) +
                    "\n[Registry]");
        WriteIni(ini);
        Create();
        Tick(5);
        // Set after the first five ticks, so that the start-up message is not saved under the name
        // of the refusal.
        const std::shared_ptr<QString> shot = ShootMessageBoxes(c.shot);
        QTest::mouseClick(Window->Button1, Qt::LeftButton);
        Tick();
        const QByteArray info = c.info(Window->Workflow()->CrcText);
        Transfer->Sink->UpdateInfoFetched(true, info);
        // With a key configured, two fetches are answered in turn: first the info, then its
        // signature. Without a key the info alone is enough.
        if (c.keyed)
            Transfer->Sink->UpdateInfoFetched(true, signedBy(info));
        QTimer::singleShot(0, [&] { Tick(); });
        Settle();
        EXPECT_TRUE(Window->Ended());
        EXPECT_TRUE(Transfer->Downloads.empty());
        EXPECT_TRUE(QFile::exists(*shot)) << shot->toStdString();
        EXPECT_TRUE(Driver.Messages.back().endsWith("nichts installiert.")) << Driver.Messages.back().toStdString();
        // Left in place, this handler would save the next window's start-up message over the
        // picture just taken.
        Driver.Handler = nullptr;
        Window.reset();
        // Turns the key's entry into one named X, so the next round starts without a key and a
        // keyed case can insert its own line. After the first case there is nothing to replace.
        WriteIni(ReadFile(IniPath).replace(QByteArray("PublicKey="), QByteArray("X=")));
    }
}

// A failure's message box: the fixed text, and below it the line that names
// the cause; both read whole and fit.
TEST_F(UpdaterWindowTest, CausesOfFailuresReadAndFit) {
    // The numbers show the units and the rounding of the message: in steps of 1000 with one
    // decimal, 1234567890 bytes read 1,2 GB and 987654321 bytes read 987,7 MB.
    TTransferFailure noRoom;
    noRoom.Cause = TFailureCause::NoRoom;
    noRoom.Needed = 1234567890;
    noRoom.Free = 987654321;
    struct Case {
        const char* shot;
        bool download; // the failure comes from the update file's download, not the info's fetch
        TTransferFailure failure;
        QString cause;
    } cases[] = {
        {"updater-cause-unreachable", false, {TFailureCause::Unreachable}, "Grund: Der Server ist nicht erreichbar."},
        {"updater-cause-certificate",
         false,
         {TFailureCause::CertificateUntrusted},
         "Grund: Dem Zertifikat des Servers wird nicht vertraut."},
        {"updater-cause-not-on-server",
         true,
         {TFailureCause::NotOnServer},
         "Grund: Die Datei liegt nicht auf dem Server."},
        {"updater-cause-no-room", true, noRoom,
         "Grund: Auf dem Datenträger ist nicht genug Platz: benötigt werden 1,2 GB, frei sind 987,7 MB. Es wurde "
         "nichts geladen."},
        {"updater-cause-disk-full",
         true,
         {TFailureCause::DiskFullPartKept},
         "Grund: Der Datenträger ist voll. Der bereits geladene Teil bleibt für den nächsten Versuch erhalten."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        Create();
        Tick(5);
        const std::shared_ptr<QString> shot = ShootMessageBoxes(c.shot);
        QTest::mouseClick(Window->Button1, Qt::LeftButton);
        Tick();
        if (c.download) {
            // The failure has to come from the download, so the info must be accepted first: it
            // carries the program's own checksum, and the driver answers the question in
            // LOADUPDATE.
            Transfer->Sink->UpdateInfoFetched(true, Window->Workflow()->CrcText.toUtf8() + " orv2.upd\n");
            Tick(2); // NEXTSTEP, LOADUPDATE
            ASSERT_EQ(Transfer->Downloads.size(), 1u);
            Transfer->Sink->DownloadFinished(false, TDownloadRefusal::None, c.failure);
        } else {
            Transfer->Sink->UpdateInfoFetched(false, {}, c.failure);
        }
        QTimer::singleShot(0, [&] { Tick(); });
        Settle();
        EXPECT_TRUE(Window->Ended());
        EXPECT_TRUE(QFile::exists(*shot)) << shot->toStdString();
        // A default configuration is enough for the expected text, because message 5 does not
        // contain the program's name. The cause follows on a line of its own; without a known
        // cause the box holds the fixed text alone.
        EXPECT_EQ(Driver.Messages.back(), ErrorMessage(5, TUpdaterConfig()) + "\n" + c.cause);
        Driver.Handler = nullptr;
        Window.reset();
    }
}

TEST_F(UpdaterWindowTest, DiskChoiceAppliesThePickedFileFromWhereItIs) {
    // A folder outside the installation, so the check at the end can tell the picked path from a
    // copy in the download folder.
    const QString elsewhere = m_home.filePath("Downloads");
    QDir().mkpath(elsewhere);
    QFile picked(elsewhere + "/orv2.upd");
    ASSERT_TRUE(picked.open(QIODevice::WriteOnly));
    picked.close();
    Create();
    Tick(5);
    QTest::mouseClick(Window->RadioButton7, Qt::LeftButton);
    ASSERT_TRUE(Window->RadioButton7->isChecked());

    // First the dialog is cancelled: the choice page stays, "Weiter" too.
    QString startDir;
    Driver.Handler = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        startDir = dialog->directory().absolutePath();
        dialog->reject();
        return true;
    };
    // The click stays inside the modal file dialog until it is answered, so it is queued and runs
    // within Settle.
    QTimer::singleShot(0, [&] { QTest::mouseClick(Window->Button1, Qt::LeftButton); });
    Settle();
    EXPECT_EQ(startDir, InstallDir);
    EXPECT_TRUE(Window->GroupBox2->isVisible());
    EXPECT_TRUE(Window->Button1->isEnabled());

    Driver.Handler = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        // Typed as a full name, as a user may do.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // ASSERT_NE cannot be used here: it returns without a value, and this lambda returns bool.
        // Hence the check is followed by a return of its own.
        EXPECT_NE(edit, nullptr);
        if (!edit)
            return false;
        edit->setText(elsewhere + "/orv2.upd");
        // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
        // through the base class still runs the file dialog's own version, which takes over the
        // typed name.
        static_cast<QDialog*>(dialog)->accept();
        return true;
    };
    QTimer::singleShot(0, [&] { QTest::mouseClick(Window->Button1, Qt::LeftButton); });
    Settle();
    EXPECT_FALSE(Window->Button1->isEnabled());
    EXPECT_TRUE(Window->GroupBox1->isVisible());
    Driver.Handler = [](QWidget* modal) {
        if (auto* form2 = qobject_cast<TForm2*>(modal)) {
            QTest::mouseClick(form2->Button2, Qt::LeftButton);
            return true;
        }
        return false;
    };
    QSignalSpy ended(Window.get(), &TUpdaterWindow::ProgramEnded);
    QTimer::singleShot(0, [&] { Tick(3); });
    Settle(300);
    EXPECT_EQ(Engine->Applied, QStringList{elsewhere + "/orv2.upd"});
    // Step 3 is left out on this path: its radio button is not checked, and no address was asked
    // for.
    EXPECT_FALSE(Window->RadioButton3->isChecked());
    EXPECT_TRUE(Transfer->Urls.isEmpty());
    EXPECT_EQ(ended.count(), 1) << "\"den Updater beenden\"";
}

// A program name from updater.ini too long for the status line or the step-1
// radio button is cut with an ellipsis, and the whole text is the tooltip.
TEST_F(UpdaterWindowTest, LongProgramNameIsShownWhole) {
    WriteIni("[General]\nProgramName=Orvelta Verbindungs- und Kostenmonitor\nExeName=orvelta\n"
             "[Registry]\nRootKey=0x80000002\nRegistryKey=Software\\Orvelta\nRegistryEntry=path\n");
    Create();
    EXPECT_EQ(Window->windowTitle(), "Updater (Orvelta Verbindungs- und Kostenmonitor)");
    ExpectTextsFit(Window.get());
    // The tooltip holds the uncut text, since the caption on the button itself may end in an
    // ellipsis.
    EXPECT_EQ(Window->RadioButton1->toolTip(), "Schritt 1: Orvelta Verbindungs- und Kostenmonitor beenden...");
    Tick(2); // CONNECT, ALIVE?
    ExpectTextsFit(Window.get());
    EXPECT_EQ(Window->Label1->toolTip(), "Schritt 1: Orvelta Verbindungs- und Kostenmonitor wird gesucht...");
    SaveScreenshot(Window.get(), "updater-long-name");
    Tick(3); // CRC, QUIT, NEXTSTEP
    // The same label goes from a cut text to a short one, so the old tooltip has to be removed and
    // not just left unset.
    EXPECT_EQ(Window->Label1->text(), "Bitte wählen Sie eine Option!");
    EXPECT_TRUE(Window->Label1->toolTip().isEmpty()) << "a text that fits has no tooltip";
}

// Return presses the focused button, and "Weiter" from the choice page, as
// the default button of a dialog; Space keeps pressing the focused button.
TEST_F(UpdaterWindowTest, ReturnPressesWeiter) {
    // Qt has two codes, Key_Return for the main key and Key_Enter for the one on the number pad.
    // Both have to work, each with a fresh window.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        Window.reset();
        Create();
        Tick(5);
        ASSERT_TRUE(Window->GroupBox2->isVisible());
        // Focus belongs to the active window, so the window is made active before the key is sent.
        QApplication::setActiveWindow(Window.get());
        QWidget* focused = Window->focusWidget();
        ASSERT_EQ(focused, Window->RadioButton6) << "the choice page has the focus";
        QTest::keyClick(focused, key);
        Settle();
        EXPECT_FALSE(Window->Button1->isEnabled()) << "Weiter was pressed";
        // The queue of the internet path shows that Return had the effect of a click on "Weiter",
        // and not merely that the button was disabled.
        EXPECT_EQ(Window->Workflow()->CommandQueue, (QStringList{"LOADUPDATEINFO", "NEXTSTEP"}));
    }
    // On the focused "Abbrechen", Return presses "Abbrechen".
    Window.reset();
    Create();
    Tick(5);
    QSignalSpy ended(Window.get(), &TUpdaterWindow::ProgramEnded);
    Window->Button2->setFocus();
    QTest::keyClick(Window->Button2, Qt::Key_Return);
    Settle();
    EXPECT_EQ(ended.count(), 1);
}

// The file dialog speaks German and shows every column as wide as its widest
// entry, and its name completion list is gone once the dialog has been answered.
TEST_F(UpdaterWindowTest, FileDialogIsGermanReadableAndLeavesNothingBehind) {
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The long name forces the name column to be wide, and two files give the
    // handler a number of rows to wait for.
    QFile(InstallDir + "/Orvelta-Update 1.0 auf 1.1 (Juni 2026).upd").open(QIODevice::WriteOnly);
    QFile(InstallDir + "/orv2.upd").open(QIODevice::WriteOnly);
    Create();
    Tick(5);
    QTest::mouseClick(Window->RadioButton7, Qt::LeftButton);
    QList<QWidget*> popups;
    Driver.Handler = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        auto* files = dialog->findChild<QTreeView*>("treeView");
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // The dialog's model reads the folder in the background, so the first calls may find too
        // few rows. Returning false without having touched the dialog makes the driver call again.
        if (!files || !edit || files->model()->rowCount(files->rootIndex()) < 2)
            return false; // the folder is still being read: look again later
        // Lets pending events be handled before the column widths are measured.
        QCoreApplication::processEvents();
        const QFontMetrics metrics(files->font());
        for (int column = 0; column < files->header()->count(); ++column) {
            if (files->isColumnHidden(column))
                continue;
            for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row) {
                const QString text =
                    files->model()->index(row, column, files->rootIndex()).data(Qt::DisplayRole).toString();
                EXPECT_GE(files->columnWidth(column), metrics.horizontalAdvance(text))
                    << "column " << column << " cuts \"" << text.toStdString() << "\"";
            }
        }
        EXPECT_LE(files->header()->length(), files->viewport()->width()) << "no column is pushed out of sight";
        ExpectGermanFileDialog(dialog);
        ExpectGermanEditMenu(edit);
        SaveScreenshot(dialog, "updater-file-dialog");
        edit->setFocus();
        // Typing a beginning that both file names could be completed from brings up the completion
        // list. Its popups are noted now and asked after the dialog has been answered.
        QTest::keyClicks(edit, "orv");
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            popups << completer->popup();
        QTest::keyClicks(edit, "2.upd");
        QTest::keyClick(edit, Qt::Key_Return);
        // The first Return may be used up by the open completion list; a second one is sent if the
        // dialog is still there.
        if (dialog->isVisible())
            QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
    QTimer::singleShot(0, [&] { QTest::mouseClick(Window->Button1, Qt::LeftButton); });
    QElapsedTimer clock;
    clock.start();
    // How long the folder takes to read is not known, so this waits in short steps, up to five
    // seconds, until "Weiter" is disabled, the sign that a file was taken.
    while (Window->Button1->isEnabled() && clock.elapsed() < 5000)
        Settle(20);
    ASSERT_FALSE(Window->Button1->isEnabled()) << "the dialog was answered";
    EXPECT_EQ(Window->Workflow()->UpdateFilePath, InstallDir + "/orv2.upd");
    ASSERT_FALSE(popups.isEmpty());
    for (QWidget* popup : popups)
        EXPECT_FALSE(popup && popup->isVisible()) << "the completion list stays on screen";
}

// Before the transfer the window asks, with the size the server gave and, on
// a metered connection, a word on the cost; during it the status line's second
// line shows the smoothed rate and the time left. "Nein" goes back to the choice.
TEST_F(UpdaterWindowTest, TheQuestionBeforeTheDownloadAndTheTimeLeft) {
    struct Case {
        const char* shot;
        std::optional<bool> metered;
        bool yes;
    };
    for (const Case& c : {Case{"updater-question", std::nullopt, true}, Case{"updater-question-metered", true, true},
                          Case{"updater-question-not-metered", false, false}}) {
        SCOPED_TRACE(c.shot);
        Window.reset();
        // The driver outlives the windows, so the messages of the previous case would otherwise
        // still be in the list.
        Driver.Messages.clear();
        Create([&] { return c.metered; });
        Tick(5);
        QTest::mouseClick(Window->Button1, Qt::LeftButton);
        Tick();
        // Takes away the fake's ready answer. It must happen before LOADUPDATE runs, so that the
        // size query stays open and the test can see that no download starts without the answer.
        Transfer->SizeAnswer.reset(); // answered below, with the question open
        Transfer->Sink->UpdateInfoFetched(true, Window->Workflow()->CrcText.toUtf8() + " orv2.upd\n");
        Tick(2); // NEXTSTEP, LOADUPDATE
        ASSERT_EQ(Transfer->SizeQueries.size(), 1u);
        EXPECT_TRUE(Transfer->Downloads.empty()) << "nothing is fetched before the answer";
        QString question;
        QString shot;
        Driver.Handler = [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->objectName() != "Question")
                return false;
            question = box->text();
            EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Ja");
            EXPECT_EQ(box->button(QMessageBox::No)->text(), "Nein");
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
            ExpectTextsFit(box);
            shot = SaveScreenshot(box, c.shot);
            box->button(c.yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return true;
        };
        // The question opens inside this call, which returns after the handler has pressed a
        // button. The captured texts are therefore complete on the next line, and the handler can
        // be removed.
        Transfer->Sink->SizeQueried(true, 5012345);
        Driver.Handler = nullptr;
        // An unknown connection is treated like one that is not metered: nullopt gives false, and
        // the word on the cost is left out.
        const QString metered = c.metered.value_or(false) ? "Ihre Internetverbindung ist als getaktet gemeldet: "
                                                            "Jedes geladene Byte kann Sie Geld kosten.\n\n"
                                                          : "";
        EXPECT_EQ(question, "Das Update „orv2.upd“ ist 5,01 Mb groß.\n\n" + metered + "Wollen Sie es jetzt laden?");
        EXPECT_FALSE(shot.isEmpty());
        if (!c.yes) {
            EXPECT_TRUE(Transfer->Downloads.empty());
            EXPECT_TRUE(Window->GroupBox2->isVisible());
            EXPECT_TRUE(Window->Button1->isEnabled());
            EXPECT_EQ(Window->Label1->text(), "Bitte wählen Sie eine Option!");
            EXPECT_EQ(Window->Workflow()->Step, 2);
            // Further ticks show that "Nein" also emptied the queue; a command left over could
            // still start the download.
            Tick(3);
            EXPECT_TRUE(Transfer->Downloads.empty()) << "no command of step 3 is left";
            continue;
        }
        ASSERT_EQ(Transfer->Downloads.size(), 1u);
        // 7,000 bytes a second in blocks every 200 ms, on the workflow's clock.
        qint64 now = 0;
        // The clock is replaced before DownloadStarted, so that the first time taken and those
        // that follow come from the same clock.
        Window->Workflow()->MonotonicMs = [&] { return now; };
        Transfer->Sink->DownloadStarted();
        // 1400 bytes every 200 ms are 7000 a second. The last block brings the total to 267400 of
        // 5012345 bytes, 5.3 %, shown as 5 %. The remaining 4744945 bytes take about 678 seconds
        // at that rate, or 11.3 minutes, which the label rounds up to 12.
        for (qint64 total = 0; total <= 267400; total += 1400, now += 200)
            Transfer->Sink->DownloadProgress(total, 5012345);
        QCoreApplication::processEvents();
        EXPECT_EQ(Window->Label1->text(), "Lade Update: 267,40 Kb von 5,01 Mb / 5 %\n7,00 Kb/s, noch etwa 12 Minuten");
        ExpectTextsFit(Window.get());
        if (!c.metered)
            SaveScreenshot(Window.get(), "updater-step3-time-left");
        // Ends the transfer before the next round destroys the window.
        Transfer->Sink->DownloadFinished(false);
    }
}

TEST_F(UpdaterWindowTest, ClosingTheSuccessDialogEndsTheProgram) {
    Create();
    Tick(5);
    QTest::mouseClick(Window->Button1, Qt::LeftButton);
    Tick();
    Transfer->Sink->UpdateInfoFetched(true, Window->Workflow()->CrcText.toUtf8() + " u.upd\n");
    Tick(2);
    // Reported without a start or any progress: the end of the transfer alone is enough to go on
    // to step 4.
    Transfer->Sink->DownloadFinished(true);
    Driver.Handler = [](QWidget* modal) {
        if (auto* form2 = qobject_cast<TForm2*>(modal)) {
            // Closes the dialog without either button, which has to count as ending the updater
            // and not as searching again.
            form2->close();
            return true;
        }
        return false;
    };
    QSignalSpy ended(Window.get(), &TUpdaterWindow::ProgramEnded);
    QTimer::singleShot(0, [&] { Tick(3); });
    Settle(300);
    EXPECT_EQ(ended.count(), 1);
    // Fatal, because the next line reads index 1. The success dialog is not a message box and does
    // not appear in the list.
    ASSERT_EQ(Driver.Messages.size(), 2) << "the first message and the question, no error message";
    EXPECT_TRUE(Driver.Messages[1].startsWith("Das Update „u.upd“ ist 8,00 Kb groß."));
}

TEST_F(UpdaterWindowTest, AbbrechenAndTheCloseBox) {
    Create();
    Tick(5);
    {
        // During a download the close box and "Abbrechen" stop it; the window
        // says so and closes once the transfer has reported.
        QTest::mouseClick(Window->Button1, Qt::LeftButton);
        Tick();
        Transfer->Sink->UpdateInfoFetched(true, Window->Workflow()->CrcText.toUtf8() + " u.upd\n");
        Tick(2);
        QSignalSpy ended(Window.get(), &TUpdaterWindow::ProgramEnded);
        // close() returns false because the window refuses to go while a transfer is running. It
        // asks the transfer to cancel and waits for its report.
        EXPECT_FALSE(Window->close());
        EXPECT_TRUE(Window->isVisible());
        EXPECT_EQ(Transfer->Cancels, 1);
        EXPECT_EQ(Window->Label1->text(), "Der Updater wird beendet...");
        // A second wish to end, while the first is still waiting, must not close the window early.
        QTest::mouseClick(Window->Button2, Qt::LeftButton);
        EXPECT_EQ(ended.count(), 0);
        // The report of the cancelled transfer ends the program within this call, without another
        // tick. As the user wanted it, the failed download brings no error message.
        Transfer->Sink->DownloadFinished(false);
        EXPECT_EQ(ended.count(), 1);
        // Ticks that come after the end must find nothing to do, above all no update to apply.
        Tick(3);
        EXPECT_TRUE(Engine->Applied.isEmpty());
        EXPECT_TRUE(Driver.Messages.size() == 2) << "the first message and the question, no error message";
    }
    // On the choice page "Abbrechen" ends at once.
    Window.reset();
    Create();
    Tick(5);
    QSignalSpy ended(Window.get(), &TUpdaterWindow::ProgramEnded);
    QTest::mouseClick(Window->Button2, Qt::LeftButton);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(Window->CPU->isActive());
}

TEST(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstEnds) {
    QTemporaryDir runtime;
    // The lock file is placed in this folder, so the test does not meet the lock of an updater
    // really running for the user. The variable keeps its value after the test, so the next one
    // sets its own.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    auto first = std::make_unique<TSingleInstanceLock>("Updater");
    EXPECT_EQ(first->Acquire(), TSingleInstanceLock::TResult::Acquired);
    EXPECT_EQ(first->Path(), runtime.path() + "/Updater.lock");
    // The same name is refused even within one process, so the lock belongs to the object that
    // took it and not to the process. Another name has its own file and is free.
    TSingleInstanceLock second("Updater");
    EXPECT_EQ(second.Acquire(), TSingleInstanceLock::TResult::HeldElsewhere);
    TSingleInstanceLock other("Other");
    EXPECT_EQ(other.Acquire(), TSingleInstanceLock::TResult::Acquired);
    // Destroying the holder releases the lock, and the object that was refused can then take it by
    // asking again.
    first.reset();
    EXPECT_EQ(second.Acquire(), TSingleInstanceLock::TResult::Acquired);
    // A folder that does not exist gives a result of its own, so a caller can tell "no lock
    // possible" from "another updater is running".
    qputenv("XDG_RUNTIME_DIR", "/nonexistent/runtime");
    TSingleInstanceLock unavailable("Updater");
    EXPECT_EQ(unavailable.Acquire(), TSingleInstanceLock::TResult::Unavailable);
}

TEST(SingleInstanceTest, SecondUpdaterProcessEndsSilently) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    TSingleInstanceLock running("Updater");
    ASSERT_EQ(running.Acquire(), TSingleInstanceLock::TResult::Acquired);
    QProcess second;
    // The copied environment contains the XDG_RUNTIME_DIR set above, so the child looks for the
    // same lock file and finds it held by this process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(UPDATER_EXE), {});
    // The time limit is part of the test: an updater that showed its window or a message would
    // still be running after ten seconds.
    ASSERT_TRUE(second.waitForFinished(10000)) << "a second updater must not wait for anything";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    // Its help is printed all the same.
    QProcess help;
    // Started while the lock is still held, so this shows that --help is answered whether or not
    // another updater is running.
    help.start(QStringLiteral(UPDATER_EXE), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().startsWith("Aufruf: updater"));
    // Asking again on the object that holds the lock succeeds; it is not refused by its own lock.
    EXPECT_EQ(running.Acquire(), TSingleInstanceLock::TResult::Acquired) << "the first keeps its lock";
}

} // namespace

// A kept previous version: "Vorherige Version wiederherstellen" and its size
// appear on the first step once the installation is found, stay on the choice
// page, and a click restores the version and checks the program again.
TEST_F(UpdaterWindowTest, RollbackButtonOnTheFirstStep) {
    QFile::remove(InstallDir + "/orvelta");
    WriteFile(InstallDir + "/orvelta", QByteArray("version 1"));
    // The kept version lies under .updater/previous/files, and the manifest beside it says which
    // program file it belongs to.
    WriteFile(InstallDir + "/.updater/previous/files/orvelta", QByteArray("version 0"));
    const uint32_t crc = *FileCrc32(InstallDir + "/orvelta");
    // The entry names the program file with its checksum and size. The checksum is eight
    // upper-case hex digits, filled with zeros on the left so that a small value keeps its width.
    // 9 is the length of "version 1", and "version 0" is just as long.
    WriteFile(InstallDir + "/.updater/previous/manifest",
              "orvelta-kept-version 1\nreplaced " + QByteArray::number(crc, 16).rightJustified(8, '0').toUpper() +
                  " 9 orvelta\n");
    Create();
    // Hidden at first, since the folder becomes known through the commands that follow; CRC, the
    // third of them, brings the button up.
    EXPECT_FALSE(Window->Button3->isVisible());
    Tick(3); // CONNECT, ALIVE?, CRC
    ASSERT_TRUE(Window->Button3->isVisible());
    EXPECT_EQ(Window->Button3->text(), "Vorherige Version wiederherstellen");
    EXPECT_EQ(Window->Label4->text(), "Vorherige Version aufbewahrt: 8 kB");
    EXPECT_TRUE(Window->Label4->isVisible());
    ExpectTextsFit(Window.get());
    const QString shot = SaveScreenshot(Window.get(), "updater-step1-rollback");
    EXPECT_FALSE(shot.isEmpty());
    Tick(2); // QUIT, NEXTSTEP
    EXPECT_TRUE(Window->GroupBox2->isVisible());
    EXPECT_TRUE(Window->Button3->isVisible());
    ExpectTextsFit(Window.get());
    SaveScreenshot(Window.get(), "updater-step2-rollback");

    // The restore runs within the click, and its closing message is answered by the driver.
    QTest::mouseClick(Window->Button3, Qt::LeftButton);
    Settle();
    EXPECT_EQ(Driver.Messages.last(), "Die vorherige Version wurde wiederhergestellt.");
    EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), QByteArray("version 0"));
    EXPECT_FALSE(Window->Button3->isVisible());
    EXPECT_FALSE(Window->Label4->isVisible());
    EXPECT_TRUE(Window->GroupBox1->isVisible());
    EXPECT_TRUE(Window->RadioButton1->isChecked());
    // After the restore, as after an update, the queue is just CRC and NEXTSTEP: the program file
    // is a different one now and its checksum has to be taken again.
    Tick(2); // CRC, NEXTSTEP
    EXPECT_EQ(Window->Workflow()->Step, 2);
    // The kept version has been used up, and with it the whole .updater folder goes, so a second
    // restore is not offered.
    EXPECT_FALSE(QFileInfo::exists(InstallDir + "/.updater"));
}
