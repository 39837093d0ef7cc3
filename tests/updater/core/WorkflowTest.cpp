// The workflow driven tick by tick, with fakes for the window, the registry, the
// network and the patch engine. The installation is a real folder with an
// executable, so the CRC check reads a real file.
#include "Workflow.h"
#include "FileCrc.h"
#include "SignatureStream.h"
#include "TestFiles.h"
#include "UpdateErrorCodes.h"
#include "WorkflowFakes.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace updater;
using namespace updater::test;

namespace {

// Drives the update workflow from start-up to success, error or cancel, one timer tick at a time,
// and compares queue, step, window state and message texts after each stretch. SetUp puts an
// executable into a fresh folder, fills Config and builds Flow on the fakes; a test then presses
// buttons, calls Tick and hands in network results through Transfer.Sink or engine events through
// Engine.Script. Flow must be built after Config is complete, so tests that set a public key build
// it again. Tests over a table call SetUp anew for each case, and the signed tests add a key pair
// and check what is refused before use.
class WorkflowTest : public ::testing::Test {
public:
    // gtest skips the test body when an ASSERT fails here in its own call. When FreshCase calls
    // it, a failed ASSERT just returns from SetUp and the case runs on.
    void SetUp() override {
        // The expected progress texts carry a decimal comma ("4,10 Kb"), so the tests can't depend
        // on the locale of the machine they run on.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ASSERT_TRUE(m_dir.isValid());
        // Table-driven tests set up again per case, each in a fresh folder.
        InstallDir = m_dir.filePath(QString("Orvelta%1").arg(m_round++));
        ASSERT_TRUE(QDir().mkpath(InstallDir));
        WriteFile(InstallDir + "/orvelta", "version 1");
        // The fake registry hands this value out as the installation folder. Step 1 reads it in
        // its CRC command, so a test may still change it up to that tick.
        Registry.Value = InstallDir;
        Config.ProgramName = "Orvelta";
        Config.ExeName = "orvelta";
        Config.UpdateInfoUrl = "http://127.0.0.1:18080/info.txt";
        // The value does not fit a positive int32_t, so the cast stores it as a negative number.
        // FakeRegistry casts it back to unsigned and logs it in hex, which gives the "80000001"
        // that the first test expects.
        Config.RootKey = int32_t(0x80000001u);
        Config.RegistryKey = "Software\\Orvelta";
        Config.RegistryEntry = "path";
        Config.FTPHost = "127.0.0.1";
        // Deliberately above the 16-bit range: 65536 + 12121 = 77657. The first test expects 12121
        // in the download request, which is what the low 16 bits leave.
        Config.FTPPort = 0x10000 + 12121;
        Config.FTPUser = "anonymous";
        Config.FTPPassword = "pw";
        Config.FTPPath = "/updates";
        // Comes last because the workflow is built from the filled Config. The assignment also
        // destroys the Flow of an earlier case.
        Flow = std::make_unique<TUpdateWorkflow>(Config, View, Registry, Transfer, Engine);
    }

    // The expected value of CrcText: the CRC register starts with all bits set, the result is
    // complemented and then written as a decimal number, not as hex. Update infos in these tests
    // begin their lines with this text.
    QString CrcOf(const QByteArray& bytes) {
        return QString::number(
            ~Crc32Update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()));
    }

    // A fresh installation folder and fresh fakes, for each case of a table.
    void FreshCase() {
        // The fakes are assigned in place, so what a case left in them (log, script, hooks,
        // requests) is gone. SetUp is virtual: in SignedWorkflowTest this call also sets the key
        // again. Config is not replaced; SetUp overwrites the fields it names, and PublicKey keeps
        // its last value in a plain WorkflowTest.
        TearDown();
        View = FakeView();
        Registry = FakeRegistry();
        Transfer = FakeTransfer();
        Engine = FakeEngine();
        SetUp();
    }

    // One CPUTimer call takes one command off the queue, or none while a transfer keeps the
    // workflow busy. The counts in the tests are therefore counts of commands, and a test that
    // inserts a command into a step has to adjust them.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            Flow->CPUTimer();
    }

    // Start-up and the five ticks of step 1, ending on the choice page of step 2.
    void RunStepOne() {
        // A failed ASSERT in here returns from this helper and not from the test that called it.
        Flow->Start();
        // Compared before the first tick, so messages that step 1 itself adds, such as the one
        // about an interrupted update, don't disturb it. This message stays at index 0, which is
        // why later checks expect size 1 for "no error" and 2 for one error.
        ASSERT_EQ(View.Messages, QStringList{"Bitte stellen Sie sicher das das zu Updatende Programm (Orvelta) "
                                             "beendet worden ist!"});
        Tick(5);
        ASSERT_EQ(Flow->Step, 2);
        ASSERT_FALSE(View.Ended);
    }

    // "Weiter" with the internet choice and the answer of the web server.
    void SearchOnline(bool ok, const QByteArray& body) {
        // Set each time, because the same test may have chosen the disk before. The helper suits a
        // workflow without a public key: with one, a second fetch for the .sig follows, and the
        // signed tests deliver both answers by hand.
        View.DiskChoice = false;
        Flow->Button1Click();
        Tick(); // LOADUPDATEINFO
        // Sink is set when the workflow starts a fetch; without this check a workflow that asked
        // for nothing would crash the test instead of failing it.
        ASSERT_NE(Transfer.Sink, nullptr);
        Transfer.Sink->UpdateInfoFetched(ok, body);
    }

    // Runs the queued commands until the program ends; returns the last
    // message's fixed text (its first line; the cause follows on a second).
    QString RunToEnd(int maxTicks = 20) {
        // The limit keeps a workflow that never ends from hanging the test; it then fails at the
        // check of Ended below. When the program has already ended, the loop runs zero times and
        // just the last message is read.
        for (int i = 0; i < maxTicks && !View.Ended; ++i)
            Tick();
        EXPECT_TRUE(View.Ended);
        EXPECT_FALSE(View.TimerOn);
        // Field 0 of the text split at line breaks: from "A\nGrund: B" this returns "A", and
        // LastCause returns "Grund: B".
        return View.Messages.isEmpty() ? QString() : View.Messages.back().section(QLatin1Char('\n'), 0, 0);
    }

    // The line below the last message's fixed text, empty when it has none.
    QString LastCause() const {
        return View.Messages.isEmpty() ? QString() : View.Messages.back().section(QLatin1Char('\n'), 1);
    }

    // gtest makes a new fixture object for each test, so each test has its own temporary folder,
    // removed with its content when the fixture is destroyed.
    QTemporaryDir m_dir;
    // Counts the calls of SetUp: gtest's own call makes "Orvelta0", the first FreshCase
    // "Orvelta1". Cases share m_dir, so without the number they would find each other's files.
    int m_round = 0;
    QString InstallDir;
    TUpdaterConfig Config;
    FakeView View;
    FakeRegistry Registry;
    FakeTransfer Transfer;
    FakeEngine Engine;
    // Declared after the fakes, so it is destroyed before them: members go in reverse order, and
    // the workflow works on these very objects.
    std::unique_ptr<TUpdateWorkflow> Flow;
};

// The whole run with no public key: step 1, an online search, the download, the engine, the
// success dialog and a second search that finds nothing.
TEST_F(WorkflowTest, InternetPathThroughAllStepsThenSearchAgainWithTheNewCrc) {
    Flow->Start();
    EXPECT_EQ(View.Status, "Updater wird eingerichtet....");
    // Start only fills the queue; nothing is read from the registry before the ticks below.
    EXPECT_EQ(Flow->CommandQueue, (QStringList{"CONNECT", "ALIVE?", "CRC", "QUIT", "NEXTSTEP"}));
    Tick(); // CONNECT
    Tick(); // ALIVE?
    EXPECT_EQ(View.Status, "Schritt 1: Orvelta wird gesucht...");
    Tick(); // CRC
    EXPECT_EQ(Registry.Reads, QStringList{"80000001|Software\\Orvelta|path"});
    EXPECT_EQ(Flow->InstallDir, InstallDir);
    // Kept in a variable because the engine script replaces the executable later, and the second
    // search needs the old value again.
    const QString oldCrc = CrcOf("version 1");
    EXPECT_EQ(Flow->CrcText, oldCrc);
    // Despite its name QUIT does not end the program: the step stays 1 and the next tick goes on
    // to step 2.
    Tick(); // QUIT
    EXPECT_EQ(Flow->Step, 1);
    Tick(); // NEXTSTEP
    EXPECT_EQ(Flow->Step, 2);
    EXPECT_EQ(View.CheckedStep, 2);
    EXPECT_EQ(View.Status, "Bitte wählen Sie eine Option!");
    EXPECT_TRUE(View.Page(TPage::Choice));
    EXPECT_FALSE(View.Page(TPage::Steps));
    EXPECT_TRUE(View.NextEnabled);
    EXPECT_TRUE(View.CancelEnabled);
    EXPECT_TRUE(Flow->CommandQueue.isEmpty());
    // With an empty queue ticks change nothing, so step 2 lasts until the user clicks.
    Tick(3); // waits for "Weiter"
    EXPECT_EQ(Flow->Step, 2);

    Flow->Button1Click();
    EXPECT_FALSE(View.NextEnabled);
    EXPECT_TRUE(View.Page(TPage::Steps));
    EXPECT_FALSE(View.Page(TPage::Choice));
    EXPECT_EQ(Flow->CommandQueue, (QStringList{"LOADUPDATEINFO", "NEXTSTEP"}));
    Tick();
    EXPECT_EQ(View.Status, "Schritt 2: Suche Updates...");
    EXPECT_EQ(Transfer.Urls, QStringList{"http://127.0.0.1:18080/info.txt"});
    EXPECT_TRUE(Flow->Busy);
    // While Busy is set a tick leaves the queue alone. If NEXTSTEP ran here, step 3 would begin
    // before the entry is known.
    Tick(2); // busy while the search runs
    EXPECT_EQ(Flow->CommandQueue, QStringList{"NEXTSTEP"});
    // The first line has the key "1" and is passed over; the second begins with the installed CRC.
    // What follows the space becomes UpdateEntry, and its last path part the file name. The final
    // line break adds no third line.
    Transfer.Sink->UpdateInfoFetched(true, "1 x.upd\r\n" + oldCrc.toUtf8() + " ftp://host/dir/orv2.upd\r\n");
    EXPECT_FALSE(Flow->Busy);
    EXPECT_EQ(Flow->UpdateEntry, "ftp://host/dir/orv2.upd");
    EXPECT_EQ(Flow->UpdateFileName, "orv2.upd");
    EXPECT_EQ(Flow->UpdateInfoLines.size(), 2);

    Tick(); // NEXTSTEP -> 3
    EXPECT_EQ(Flow->Step, 3);
    EXPECT_EQ(View.CheckedStep, 3);
    Tick(); // LOADUPDATE
    // One tick is enough to get here because the fake answers the size query at once with 8000
    // bytes and the view answers the question with yes.
    ASSERT_EQ(Transfer.Downloads.size(), 1u);
    const TFtpRequest& r = Transfer.Downloads[0];
    EXPECT_EQ(r.Host, "127.0.0.1");
    EXPECT_EQ(r.Encryption, TFtpEncryption::None);
    EXPECT_EQ(r.Port, 12121);
    EXPECT_EQ(r.User, "anonymous");
    EXPECT_EQ(r.Password, "pw");
    EXPECT_EQ(r.Directory, "/updates");
    EXPECT_EQ(r.FileName, "orv2.upd");
    EXPECT_EQ(r.LocalFile, InstallDir + "/.updater/download/orv2.upd");
    EXPECT_TRUE(r.CheckUpdateFile) << "without a public key the file's structure is its check";
    EXPECT_EQ(r.ExpectedSize, -1) << "nothing binds an unsigned info's file";
    // Qt's flags: owner 0x7000, group 0x0070, others 0x0007.
    EXPECT_EQ(int(QFileInfo(InstallDir + "/.updater/download").permissions() & 0x7077), 0x7000);
    // The page with the bar appears when the transfer reports its start, not when the request is
    // made.
    Transfer.Sink->DownloadStarted();
    EXPECT_TRUE(View.Page(TPage::Progress));
    EXPECT_FALSE(View.Page(TPage::Steps));
    EXPECT_EQ(View.ProgressMax, 100);
    // Kb means 1000 bytes here: 4096 bytes are shown as 4,10 Kb, and 4096 of 8000 is 51.2, shown
    // as 51 %.
    Transfer.Sink->DownloadProgress(4096, 8000);
    EXPECT_EQ(View.Status, "Lade Update: 4,10 Kb von 8,00 Kb / 51 %");
    Tick(); // still busy
    EXPECT_EQ(Flow->Step, 3);
    Transfer.Sink->DownloadProgress(8000, 8000);
    EXPECT_EQ(View.Status, "Lade Update: 8,00 Kb von 8,00 Kb / 100 %");
    EXPECT_EQ(View.ProgressPosition, 100);
    Transfer.Sink->DownloadFinished(true);

    // Runs inside the USEUPDATE tick. The checks at its start show that the wait cursor and the
    // progress page are already on when the engine is called.
    Engine.Script = [&](IPatchEvents& e, FakeEngine&) {
        EXPECT_TRUE(View.WaitCursor);
        EXPECT_TRUE(View.Page(TPage::Progress));
        e.UpdateProgress(500, 200);
        // The engine's own maximum is passed to the bar, where the download used a fixed 100.
        EXPECT_EQ(View.ProgressMax, 500);
        EXPECT_EQ(View.ProgressPosition, 200);
        // Replaces the file as a real engine would. Without it the next CRC command would read the
        // old value, and the second search would find the same update again.
        WriteFile(InstallDir + "/orvelta", "version 2");
        e.UpdateProgress(500, 500);
    };
    Tick(); // NEXTSTEP -> 4
    EXPECT_EQ(View.CheckedStep, 4);
    Tick(); // USEUPDATE
    EXPECT_EQ(View.Status, "Schritt 4: Update Datei orvelta...");
    // The engine gets the folder with a closing slash, while InstallDir has none.
    EXPECT_EQ(Engine.TargetDir, InstallDir + "/");
    // Without a public key the engine is given the downloaded file itself. The signed tests expect
    // a private copy instead.
    EXPECT_EQ(Engine.Applied, QStringList{InstallDir + "/.updater/download/orv2.upd"});
    EXPECT_FALSE(View.WaitCursor);
    EXPECT_TRUE(View.Page(TPage::Steps));
    EXPECT_FALSE(View.Page(TPage::Progress));
    EXPECT_EQ(View.ProgressMax, 0);
    EXPECT_EQ(View.ProgressPosition, 0);

    Tick(); // NEXTSTEP -> 5 and the success dialog; "nach weiteren Updates suchen"
    EXPECT_EQ(View.CheckedStep, 5);
    EXPECT_EQ(View.SuccessDialogs, 1);
    EXPECT_EQ(View.Status, "Schritt 4: Update Datei orvelta...") << "step 5 keeps the status line";
    EXPECT_FALSE(Flow->Busy);
    // The view's default answer is to search again. The new CRC has to be read before step 2,
    // otherwise the search would use the one of the replaced file.
    EXPECT_EQ(Flow->CommandQueue, (QStringList{"CRC", "NEXTSTEP"}));
    Tick(); // CRC
    EXPECT_EQ(Flow->CrcText, CrcOf("version 2"));
    Tick(); // NEXTSTEP: 6 becomes 2
    EXPECT_EQ(Flow->Step, 2);
    EXPECT_TRUE(View.Page(TPage::Choice));
    EXPECT_EQ(View.Status, "Bitte wählen Sie eine Option!");
    EXPECT_TRUE(View.NextEnabled);

    // The second search uses the new CRC; the info only knows the old one.
    SearchOnline(true, oldCrc.toUtf8() + " orv2.upd\n");
    // No line matches the new CRC, so the error takes the place of the waiting NEXTSTEP and step 3
    // can't begin.
    EXPECT_EQ(Flow->CommandQueue, QStringList{"ERROR4"});
    EXPECT_EQ(RunToEnd(), "Es wurde kein Update gefunden.");
    EXPECT_EQ(Transfer.Downloads.size(), 1u);
}

// Before the transfer: the server's size is asked for, then the user; a size
// that cannot be had is ERROR5 with nothing fetched, "Abbrechen" while it is
// asked for ends the program, and the metered flag is taken when asking.
TEST_F(WorkflowTest, TheSizeAndTheQuestionComeBeforeTheTransfer) {
    const QString error5 =
        "Update konnte nicht geladen werden. Versuchen Sie es zu einem späteren Zeitpunkt noch einmal!";
    // Error5 and Ended both close the program; they differ in that Error5 shows its message first
    // and Ended shows no question and fetches nothing.
    enum class TEnd { Download, Error5, Ended };
    const struct {
        const char* name;
        // Empty means that the system can't tell; the expected question is then the same as for a
        // connection that isn't metered.
        std::optional<bool> metered;
        bool failQuery;
        bool cancelDuringQuery;
        TEnd end;
    } cases[] = {
        {"the question, then the download", std::nullopt, false, false, TEnd::Download},
        {"metered: the question says so", true, false, false, TEnd::Download},
        {"not metered", false, false, false, TEnd::Download},
        {"no size from the server", std::nullopt, true, false, TEnd::Error5},
        {"Abbrechen while the size is asked for", std::nullopt, false, true, TEnd::Ended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        int meteredAsked = 0;
        // Set after FreshCase, which builds a new Flow and would drop the hook.
        Flow->ConnectionMetered = [&] {
            ++meteredAsked;
            return c.metered;
        };
        // With no ready answer the fake leaves the query open, so the test can look at the state
        // in between and answer further down.
        Transfer.SizeAnswer.reset();
        RunStepOne();
        SearchOnline(true, CrcOf("version 1").toUtf8() + " orv2.upd\n");
        Tick(2); // NEXTSTEP, LOADUPDATE
        ASSERT_EQ(Transfer.SizeQueries.size(), 1u);
        EXPECT_EQ(Transfer.SizeQueries[0].FileName, "orv2.upd");
        EXPECT_TRUE(Transfer.Downloads.empty());
        EXPECT_TRUE(View.Questions.isEmpty());
        Tick(3);
        EXPECT_TRUE(Transfer.Downloads.empty()) << "nothing runs while the size is asked for";
        if (c.cancelDuringQuery) {
            // Cancelling tells the transfer to stop but does not end the program yet; that happens
            // when the transfer reports.
            Flow->Button2Click();
            EXPECT_EQ(Transfer.Cancels, 1);
            EXPECT_FALSE(View.Ended);
        }
        // In the cancelled case this is a successful answer with a size, and still no question may
        // follow. A failed query reports -1.
        Transfer.Sink->SizeQueried(!c.failQuery, c.failQuery ? -1 : 2469134);
        switch (c.end) {
        case TEnd::Download:
            ASSERT_EQ(View.Questions.size(), 1);
            EXPECT_EQ(View.Questions[0], DownloadQuestion("orv2.upd", 2469134, c.metered.value_or(false)));
            // DownloadQuestion builds both sides of the check above, so this one looks for the
            // word itself and would notice a question that leaves out the metered connection.
            EXPECT_EQ(View.Questions[0].contains("getaktet"), c.metered.value_or(false));
            EXPECT_EQ(meteredAsked, 1);
            ASSERT_EQ(Transfer.Downloads.size(), 1u);
            EXPECT_EQ(Transfer.Downloads[0].LocalFile, InstallDir + "/.updater/download/orv2.upd");
            break;
        case TEnd::Error5:
            EXPECT_TRUE(View.Questions.isEmpty());
            EXPECT_EQ(RunToEnd(), error5);
            EXPECT_TRUE(Transfer.Downloads.empty());
            break;
        case TEnd::Ended:
            EXPECT_TRUE(View.Ended);
            EXPECT_TRUE(View.Questions.isEmpty());
            EXPECT_TRUE(Transfer.Downloads.empty());
            break;
        }
    }
}

// "Nein": back to the choice page, nothing fetched; "Weiter" searches again.
TEST_F(WorkflowTest, NotNowGoesBackToTheChoice) {
    View.DownloadAnswer = false;
    RunStepOne();
    SearchOnline(true, CrcOf("version 1").toUtf8() + " orv2.upd\n");
    // The ticks run NEXTSTEP and LOADUPDATE. The question comes up within the second, and the "no"
    // leads back to step 2 in that same tick.
    Tick(2);
    ASSERT_EQ(View.Questions.size(), 1);
    EXPECT_TRUE(Transfer.Downloads.empty());
    EXPECT_EQ(Flow->Step, 2);
    EXPECT_TRUE(View.Page(TPage::Choice));
    EXPECT_TRUE(View.NextEnabled);
    EXPECT_FALSE(Flow->Busy);
    Tick(3);
    EXPECT_TRUE(Transfer.Downloads.empty());
    EXPECT_FALSE(View.Ended);
    View.DownloadAnswer = true;
    // The earlier answer is not remembered: the second search asks the server and then the user
    // again, which makes two questions and the first download.
    SearchOnline(true, CrcOf("version 1").toUtf8() + " orv2.upd\n");
    Tick(2);
    EXPECT_EQ(View.Questions.size(), 2);
    EXPECT_EQ(Transfer.Downloads.size(), 1u);
}

// The file picked here does not exist. That is enough, because without a public key nothing looks
// for a signature and the fake engine just records the name.
TEST_F(WorkflowTest, DiskPathSkipsStepThreeAndAppliesThePickedFileWhereItIs) {
    RunStepOne();
    const QString picked = m_dir.filePath("elsewhere/orv2.upd");
    View.DiskChoice = true;
    // An empty result stands for a file dialog closed without a choice: the page, the step and the
    // queue must stay as they were.
    View.PickedFile = std::nullopt; // cancelled first
    Flow->Button1Click();
    // The dialog opens in the installation folder, found in step 1.
    EXPECT_EQ(View.Log.filter("choose:").back(), "choose:" + InstallDir);
    EXPECT_TRUE(View.NextEnabled);
    EXPECT_TRUE(View.Page(TPage::Choice));
    EXPECT_EQ(Flow->Step, 2);
    EXPECT_TRUE(Flow->CommandQueue.isEmpty());

    View.PickedFile = picked;
    Flow->Button1Click();
    EXPECT_FALSE(View.NextEnabled);
    EXPECT_TRUE(View.Page(TPage::Steps));
    // The click itself sets step 3, so that the queued NEXTSTEP leads straight to 4. Step 3 is
    // never marked in the window, which the missing "check:3" below confirms.
    EXPECT_EQ(Flow->Step, 3);
    EXPECT_EQ(Flow->UpdateFileName, "orv2.upd");
    Tick(); // NEXTSTEP -> 4
    EXPECT_EQ(Flow->Step, 4);
    Tick(); // USEUPDATE
    EXPECT_EQ(Engine.Applied, QStringList{picked});
    EXPECT_EQ(Engine.TargetDir, InstallDir + "/");
    EXPECT_TRUE(Transfer.Urls.isEmpty());
    EXPECT_TRUE(Transfer.Downloads.empty());
    EXPECT_FALSE(View.Log.contains("check:3"));
    View.SuccessChoice = TSuccessChoice::Quit;
    Tick(); // NEXTSTEP -> 5, "den Updater beenden"
    EXPECT_EQ(View.SuccessDialogs, 1);
    EXPECT_TRUE(View.Ended);
    Tick(3);
    EXPECT_EQ(Registry.Reads.size(), 1) << "no command runs after the end";
}

TEST_F(WorkflowTest, ClosingTheSuccessDialogEndsTheProgram) {
    RunStepOne();
    View.DiskChoice = true;
    View.PickedFile = InstallDir + "/u.upd";
    Flow->Button1Click();
    // These ticks run NEXTSTEP and USEUPDATE. The answer of the dialog is set before the next
    // tick, which opens it.
    Tick(2);
    View.SuccessChoice = TSuccessChoice::Closed;
    Tick();
    EXPECT_TRUE(View.Ended);
    EXPECT_FALSE(View.TimerOn);
    EXPECT_TRUE(View.Messages.size() == 1) << "no error message";
}

TEST_F(WorkflowTest, MissingRegistryKeyShowsErrorOneOnTheFourthTick) {
    Registry.KeyExists = false;
    Flow->Start();
    // The third tick is the CRC command, which finds no key. It queues the error instead of
    // showing it, so there is still one message here and the text follows a tick later.
    Tick(3);
    EXPECT_EQ(View.Messages.size(), 1);
    EXPECT_EQ(Flow->CommandQueue, QStringList{"ERROR1"}) << "QUIT and NEXTSTEP are gone";
    Tick();
    EXPECT_EQ(View.Messages.back(),
              "Das Programm (Orvelta) konnte nicht gefunden werden. Bitte Installieren Sie es erneut!");
    EXPECT_TRUE(View.Ended);
    EXPECT_FALSE(View.TimerOn);
}

// Errors of the installation check and of the search, each with its exact text.
TEST_F(WorkflowTest, ErrorsBeforeTheUpdateIsApplied) {
    const QString e1 = "Das Programm (Orvelta) konnte nicht gefunden werden. Bitte Installieren Sie es erneut!";
    const QString e3 = "Es trat ein Fehler beim Überprüfen der Datei orvelta auf. Bitte Installieren Sie das "
                       "Programm erneut!";
    const QString e4 = "Es wurde kein Update gefunden.";
    const QString e5 = "Update konnte nicht geladen werden. Versuchen Sie es zu einem späteren Zeitpunkt noch einmal!";
    // Builds the expected refusal around the name as the user sees it. A control character is
    // shown escaped: the byte 0x01 in the entry turns into the four characters \x01 in the
    // message.
    const auto unsafe = [](const QString& name) {
        return "Die Update-Informationen nennen als Update-Datei „" + name +
               "“, und das ist kein zulässiger Name: erlaubt ist nur ein Dateiname ohne Ordner, der nicht mit einem "
               "Punkt beginnt und keine Datei der Installation benennt. Es wurde nichts geladen und nichts "
               "installiert.";
    };
    const auto withLog = [](WorkflowTest& t) { WriteFile(t.InstallDir + "/dialup.otl", "the user's calls"); };
    struct Case {
        const char* name;
        // Empty when a case is given nullptr. The lambdas reach the fixture through a
        // WorkflowTest&, which works because its members are public; protected ones can't be
        // reached through the base type from a derived test class.
        std::function<void(WorkflowTest&)> arrange;        // before start
        // Empty for cases that fail in step 1. In the bodies "CRC" is a placeholder. The body over
        // 1 MiB does hold a matching line, yet the expected message is the load error: its size
        // decides, not its content.
        std::optional<std::pair<bool, QByteArray>> search; // the web server's answer, if step 2 is reached
        QString message;
    } cases[] = {
        {"registry value missing or empty", [](WorkflowTest& t) { t.Registry.Value = ""; }, {}, e1},
        {"relative installation directory", [](WorkflowTest& t) { t.Registry.Value = "Orvelta"; }, {}, e1},
        {"executable missing", [](WorkflowTest& t) { QFile::remove(t.InstallDir + "/orvelta"); }, {}, e3},
        {"executable is a directory",
         [](WorkflowTest& t) {
             // The file has to go first, since no folder can be made where a file of that name
             // stands.
             QFile::remove(t.InstallDir + "/orvelta");
             QDir().mkpath(t.InstallDir + "/orvelta");
         },
         {},
         e3},
        {"no line for the CRC", nullptr, std::make_pair(true, QByteArray("1 a.upd\n")), e4},
        {"empty update info", nullptr, std::make_pair(true, QByteArray()), e4},
        {"matching line ends after the separator", nullptr, std::make_pair(true, QByteArray("CRC \n")), e4},
        {"search failed", nullptr, std::make_pair(false, QByteArray()), e5},
        {"update info over 1 MiB", nullptr, std::make_pair(true, QByteArray("CRC a.upd\n") + QByteArray(1 << 20, 'x')),
         e5},
        {"entry ends with a slash", nullptr, std::make_pair(true, QByteArray("CRC ftp://h/dir/\n")), unsafe("")},
        {"entry names ..", nullptr, std::make_pair(true, QByteArray("CRC ftp://h/..\n")), unsafe("..")},
        {"entry names .", nullptr, std::make_pair(true, QByteArray("CRC ./.\n")), unsafe(".")},
        {"entry with backslashes", nullptr, std::make_pair(true, QByteArray("CRC ..\\..\\evil\n")),
         unsafe("..\\..\\evil")},
        {"entry names the connection log", withLog, std::make_pair(true, QByteArray("CRC ftp://h/dialup.otl\n")),
         unsafe("dialup.otl")},
        {"entry names the executable", nullptr, std::make_pair(true, QByteArray("CRC orvelta\n")), unsafe("orvelta")},
        {"entry names the state folder", nullptr, std::make_pair(true, QByteArray("CRC ftp://h/.updater\n")),
         unsafe(".updater")},
        {"entry names a control character", nullptr, std::make_pair(true, QByteArray("CRC a\x01.upd\n")),
         unsafe("a\\x01.upd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        if (c.arrange)
            c.arrange(*this);
        Flow->Start();
        // Cases that fail in step 1 have ended by the fourth tick; the fifth then does nothing,
        // and RunToEnd just reads the message.
        Tick(5);
        if (c.search) {
            ASSERT_EQ(Flow->Step, 2);
            QByteArray body = c.search->second;
            // The real CRC text is known after step 1 and not when the table is built. A body
            // without the placeholder, such as "1 a.upd", stays as it is and matches nothing.
            body.replace("CRC", Flow->CrcText.toUtf8());
            SearchOnline(c.search->first, body);
            EXPECT_TRUE(Transfer.Downloads.empty());
        }
        EXPECT_EQ(RunToEnd(), c.message);
        // The start message and the one error: a failure must not be reported twice.
        EXPECT_EQ(View.Messages.size(), 2);
        EXPECT_TRUE(Engine.Applied.isEmpty());
    }
}

TEST_F(WorkflowTest, FailedDownloadIsErrorFive) {
    RunStepOne();
    SearchOnline(true, Flow->CrcText.toUtf8() + " u.upd\n");
    Tick(2); // NEXTSTEP, LOADUPDATE
    ASSERT_EQ(Transfer.Downloads.size(), 1u);
    Transfer.Sink->DownloadStarted();
    Transfer.Sink->DownloadProgress(100, 200);
    Transfer.Sink->DownloadFinished(false);
    // NEXTSTEP is gone from the queue, so a failed download can't lead on to the engine.
    EXPECT_EQ(Flow->CommandQueue, QStringList{"ERROR5"});
    EXPECT_EQ(RunToEnd(),
              "Update konnte nicht geladen werden. Versuchen Sie es zu einem späteren Zeitpunkt noch einmal!");
    EXPECT_TRUE(Engine.Applied.isEmpty());
}

// Every code the engine has, through the workflow's mapping.
TEST(EngineCodeMappingTest, EveryEngineCodeLeadsToItsError) {
    // Codes are entered as 6 first and the exceptions are overwritten afterwards, so a code newly
    // added to the engine's list is expected to be error 6 until the table says otherwise.
    std::map<int32_t, int> expected;
    for (const patch::TUpdateErrorCode code : patch::kAllUpdateErrorCodes)
        expected[code] = 6;
    expected[patch::ecBadSignature] = 7;
    expected[patch::ecFileWrongVersion] = 7;
    expected[patch::ecFileAlreadyUpdated] = 8;
    expected[16] = 6; // never reported, but inside the range 13 to 19
    // Also walks through numbers that the engine does not have. Those are missing from the map and
    // must give 0, which means no error message.
    for (int32_t code = -1; code <= 60; ++code) {
        const auto it = expected.find(code);
        EXPECT_EQ(ErrorForEngineCode(code), it == expected.end() ? 0 : it->second) << code;
    }
}

// The reports of one run and the message the user sees: the last report
// decides, except that the reports of an undo (7, 1, 48 to 50) never replace
// the message of the code that stopped the run.
TEST_F(WorkflowTest, UpdateErrorQueuesTheMessageOfTheRun) {
    const QString e6 = "Fehler beim ausführen des Updates.";
    const QString e7 = "Das Update passt nicht zur Programmversion.";
    const QString e8 = "Die Version des Programm enthält dieses Update schon.";
    struct Case {
        const char* name;
        // Reported in this order within one run. In "code 17 then 12 undone", 17 stands for e6, 12
        // replaces it with e7, and the closing 1 leaves it alone. In "code 7 then code 1" nothing
        // came before the 7, so it sets e6 itself.
        std::vector<std::pair<int32_t, QString>> reports;
        QString message; // empty: success dialog
    } cases[] = {
        {"code 11 first file", {{11, "IDS_FileAlreadyUpdatedFmt"}}, e8},
        {"code 12", {{12, "IDS_FileWrongVersionFmt"}}, e7},
        {"code 4 signature", {{4, "f;x;Update-32  1.04"}}, e7},
        {"code 2 missing update file", {{2, "/x.upd"}}, e6},
        {"code 7 then code 1", {{7, "x"}, {1, ""}}, e6},
        {"code 11 then 12: the last decides", {{11, ""}, {12, ""}}, e7},
        {"unmapped code only", {{0, ""}, {20, ""}, {47, ""}}, ""},
        {"mapped then unmapped", {{12, ""}, {30, ""}}, e7},
        {"code 17 is no success", {{17, "IDS_CannotDeleteOldFile"}}, e6},
        {"code 18 is no success", {{18, "IDS_CannotCreateDirectory"}}, e6},
        {"deleted file missing goes on", {{2, "IDS_FileNotFound;/i/a"}}, e6},
        // A stop the engine undid: its message stays.
        {"code 12 undone", {{12, "IDS_FileWrongVersionFmt"}, {1, ""}}, e7},
        {"code 11 undone", {{11, "IDS_FileAlreadyUpdatedFmt"}, {1, ""}}, e8},
        {"code 12, undo fails", {{12, ""}, {50, "IDS_CannotRestoreOriginalFileFmt;a;b"}, {1, ""}}, e7},
        {"code 17 then 12 undone", {{17, ""}, {12, ""}, {1, ""}}, e7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The steps of FreshCase without the registry and the transfer: SetUp points the registry
        // at the new folder, and the disk path uses no transfer.
        TearDown();
        View = FakeView();
        Engine = FakeEngine();
        SetUp();
        Engine.Script = [&](IPatchEvents& e, FakeEngine& engine) {
            for (const auto& [code, text] : c.reports)
                engine.Report(e, code, text);
        };
        RunStepOne();
        View.DiskChoice = true;
        View.PickedFile = InstallDir + "/u.upd";
        Flow->Button1Click();
        Tick(2); // NEXTSTEP, USEUPDATE
        // Codes without a mapping leave the queue untouched, so NEXTSTEP is still there and the
        // run counts as a success.
        if (c.message.isEmpty()) {
            EXPECT_EQ(Flow->CommandQueue, QStringList{"NEXTSTEP"});
            // The default answer would search again; with Quit the case is over after this tick.
            View.SuccessChoice = TSuccessChoice::Quit;
            Tick();
            EXPECT_EQ(View.SuccessDialogs, 1);
            continue;
        }
        EXPECT_EQ(Flow->CommandQueue.size(), 1) << "the NEXTSTEP behind USEUPDATE is gone";
        EXPECT_EQ(RunToEnd(), c.message);
        EXPECT_EQ(View.SuccessDialogs, 0);
    }
}

TEST_F(WorkflowTest, EngineExceptionIsErrorSixUnlessAReportCameFirst) {
    for (bool reportFirst : {false, true}) {
        SCOPED_TRACE(reportFirst);
        TearDown();
        View = FakeView();
        Engine = FakeEngine();
        SetUp();
        Engine.Script = [&](IPatchEvents& e, FakeEngine& engine) {
            if (reportFirst)
                engine.Report(e, 12, "");
            // The exception leaves ApplyUpdateFile, whose guard still calls UpdateEndUpdate on the
            // way out. The workflow has to catch it and reset the wait cursor. After code 12 it
            // must not replace the message already chosen.
            throw std::runtime_error("stream read error");
        };
        RunStepOne();
        View.DiskChoice = true;
        View.PickedFile = InstallDir + "/u.upd";
        Flow->Button1Click();
        Tick(2);
        EXPECT_FALSE(View.WaitCursor);
        EXPECT_EQ(RunToEnd(),
                  reportFirst ? "Das Update passt nicht zur Programmversion." : "Fehler beim ausführen des Updates.");
    }
}

TEST_F(WorkflowTest, AbbrechenEndsAtOnceOnTheChoicePage) {
    RunStepOne();
    Flow->Button2Click();
    EXPECT_TRUE(View.Ended);
    EXPECT_FALSE(View.TimerOn);
    // A click can still arrive after the end; it must not start a search.
    Flow->Button1Click();
    Tick(3);
    EXPECT_TRUE(Transfer.Urls.isEmpty());
    EXPECT_EQ(View.Messages.size(), 1);
}

// "Abbrechen" or the close box during a transfer stops it: the transfer is
// told to stop at once, the status line says so, and the program ends when the
// transfer has reported, without the error it reports.
TEST_F(WorkflowTest, AbbrechenDuringATransferStopsIt) {
    // Four runs: both ways to stop, each during the search and during the download. The two ways
    // must behave alike.
    for (const bool closeBox : {false, true}) {
        for (const bool download : {false, true}) {
            SCOPED_TRACE(QString("%1 during the %2")
                             .arg(closeBox ? "close box" : "Abbrechen", download ? "download" : "search")
                             .toStdString());
            TearDown();
            View = FakeView();
            Transfer = FakeTransfer();
            SetUp();
            RunStepOne();
            if (download) {
                SearchOnline(true, Flow->CrcText.toUtf8() + " u.upd\n");
                Tick(2);
                Transfer.Sink->DownloadStarted();
            } else {
                View.DiskChoice = false;
                Flow->Button1Click();
                // Runs LOADUPDATEINFO, after which the search is open and waits for an answer that
                // the test holds back.
                Tick();
            }
            if (closeBox)
                EXPECT_FALSE(Flow->CloseRequested()) << "the window stays until the transfer has stopped";
            else
                Flow->Button2Click();
            EXPECT_EQ(Transfer.Cancels, 1);
            EXPECT_EQ(View.Status, "Der Updater wird beendet...");
            EXPECT_FALSE(View.Ended);
            // A second click asks nothing more.
            Flow->Button2Click();
            // Still one: asking twice must not cancel the transfer twice.
            EXPECT_EQ(Transfer.Cancels, 1);
            // A stopped transfer reports a failure like any other. The workflow has to remember
            // the request to stop, otherwise this would queue ERROR5.
            if (download)
                Transfer.Sink->DownloadFinished(false);
            else
                Transfer.Sink->UpdateInfoFetched(false, {});
            EXPECT_TRUE(View.Ended);
            Tick(3);
            EXPECT_TRUE(Engine.Applied.isEmpty()) << "no further command runs";
            EXPECT_EQ(View.Messages.size(), 1) << "the failed transfer's ERROR5 never shows";
        }
    }
}

TEST_F(WorkflowTest, SecondDownloadRunsTheBarFromZeroAgain) {
    RunStepOne();
    // Leaves the executable unchanged, so the CRC stays the same and the second round finds the
    // same entry again.
    Engine.Script = [&](IPatchEvents& e, FakeEngine&) { e.UpdateProgress(10, 10); };
    for (int round = 0; round < 2; ++round) {
        SearchOnline(true, Flow->CrcText.toUtf8() + " u.upd\n");
        Tick(2);
        // Drops the positions recorded up to here, so that the list below holds this download's
        // four reports and nothing from the engine run of the round before.
        View.Positions.clear();
        Transfer.Sink->DownloadStarted();
        for (qint64 total : {0, 4096, 8192, 10000})
            Transfer.Sink->DownloadProgress(total, 10000);
        Transfer.Sink->DownloadFinished(true);
        // One position per report, as a rounded percentage: 4096 of 10000 is 40.96 and gives 41,
        // 8192 gives 82.
        EXPECT_EQ(View.Positions, (std::vector<int>{0, 41, 82, 100})) << round;
        Tick(3); // NEXTSTEP, USEUPDATE, NEXTSTEP (success: search again)
        EXPECT_EQ(View.ProgressPosition, 0);
        Tick(2); // CRC, NEXTSTEP
        ASSERT_EQ(Flow->Step, 2);
    }
    EXPECT_EQ(Transfer.Downloads.size(), 2u);
}

TEST_F(WorkflowTest, WeiterActsOnlyInStepTwo) {
    Flow->Start();
    Flow->Button1Click();
    // The five commands of step 1 are still waiting: the click neither added one nor opened the
    // file dialog.
    EXPECT_EQ(Flow->CommandQueue.size(), 5);
    EXPECT_FALSE(View.Log.join(",").contains("choose:"));
}

TEST_F(WorkflowTest, CommandsOutsideTheSetAndErrorTwoDoNothing) {
    // Written into the queue directly, without Start. The first three entries take a tick each and
    // do nothing; the known command at the end shows that they don't block the queue.
    Flow->CommandQueue = QStringList{"ERROR2", "HELLO", "ERROR9", "ALIVE?"};
    Tick(3);
    EXPECT_FALSE(View.Ended);
    Tick();
    EXPECT_EQ(View.Status, "Schritt 1: Orvelta wird gesucht...");
}

TEST(WorkflowTexts, FirstMessageNamesTheProgram) {
    EXPECT_EQ(FirstStepMessage("Programname"),
              "Bitte stellen Sie sicher das das zu Updatende Programm (Programname) beendet worden ist!");
    // Config fields that nobody has set carry a default program name, which is the one seen in the
    // text.
    TUpdaterConfig defaults;
    EXPECT_EQ(ErrorMessage(1, defaults),
              "Das Programm (Programname) konnte nicht gefunden werden. Bitte Installieren Sie es erneut!");
    // Error 2 has no text, in line with the ERROR2 command doing nothing above.
    EXPECT_EQ(ErrorMessage(2, defaults), "");
}

} // namespace

TEST(WorkflowTexts, SignatureUrlAppendsToThePath) {
    // ".sig" goes in front of the first "?" or "#", whichever comes earlier. In "u.txt#a?b" the
    // "?" belongs to the fragment, so the cut is at the "#"; in "u.txt?a#b" it is at the "?".
    struct Case {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/orvelta/update.txt", "http://h/orvelta/update.txt.sig"},
        {"https://h:8443/u.txt?channel=beta&x=1", "https://h:8443/u.txt.sig?channel=beta&x=1"},
        {"http://h/u.txt#top", "http://h/u.txt.sig#top"},
        {"http://h/u.txt#a?b", "http://h/u.txt.sig#a?b"},
        {"http://h/u.txt?a#b", "http://h/u.txt.sig?a#b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignatureUrl(c.url), c.expected) << c.url;
}

// With PublicKey set: the update info and the update file are used only when
// their .sig files hold the publisher's signature.
class SignedWorkflowTest : public WorkflowTest {
public:
    void SetUp() override {
        // The base builds the folder, Config and a first Flow without a key. That Flow is replaced
        // below, because the key has to be in Config when the workflow is built.
        WorkflowTest::SetUp();
        Config.PublicKey = QString::fromStdString(signature::Base64Encode(signature::PublicKeyOf(Seed)));
        Flow = std::make_unique<TUpdateWorkflow>(Config, View, Registry, Transfer, Engine);
    }

    // Signs the bytes exactly as given, so one changed byte in the data no longer fits. The result
    // is a .sig file's content: the signature in Base64 and a line break.
    QByteArray SigOf(const QByteArray& data, const signature::TSeed& seed) const {
        const signature::TSignature sig =
            signature::Sign(seed, reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()));
        return QByteArray::fromStdString(signature::Base64Encode(sig) + "\n");
    }
    QByteArray SigOf(const QByteArray& data) const { return SigOf(data, Seed); }

    // An info whose entry for the installed version names `name`, bound to
    // `content` as update-build sign-info binds it, valid for a day.
    QByteArray BoundInfo(const QString& name, const QByteArray& content) const {
        // Needs Flow->CrcText, so it can be called only after step 1 has run; before that the
        // entry would carry no CRC. The three lines are the entry, the file's name with size and
        // SHA-256, and the info line with its expiry, 86400 seconds from the workflow's own clock.
        signature::TSha256 sha;
        sha.Add(reinterpret_cast<const std::uint8_t*>(content.constData()), std::size_t(content.size()));
        const std::string file = signature::FileLine({name.toStdString(), std::uint64_t(content.size()), sha.Finish()});
        return Flow->CrcText.toUtf8() + " " + name.toUtf8() + "\r\n" + QByteArray::fromStdString(file) + "\r\n" +
               QByteArray::fromStdString(signature::InfoLine(100, Flow->Now() + 86400)) + "\r\n";
    }

    // The engine applied one file: a copy under the update file's name in a
    // folder only this user may enter, holding the bytes that were checked; the
    // copy is gone once the run is over.
    void ExpectAppliedPrivateCopyOf(const QString& name, const QByteArray& bytes) {
        // Stops here when nothing was applied, since the checks below read element 0 of the
        // engine's records.
        ASSERT_EQ(Engine.Applied.size(), 1);
        EXPECT_EQ(QFileInfo(Engine.Applied[0]).fileName(), name);
        // Compares what the engine read at the time of the call; the copy itself no longer exists
        // when this runs.
        EXPECT_EQ(Engine.AppliedBytes[0], bytes);
        // Qt's flags: owner 0x7000, group 0x0070, others 0x0007.
        EXPECT_EQ(int(Engine.AppliedFolderMode[0] & 0x7077), 0x7000);
        EXPECT_FALSE(QFileInfo::exists(Engine.Applied[0]));
    }

    // One key for the whole test: the cases' signatures are made before FreshCase.
    const signature::TSeed Seed = signature::GenerateSeed();
};

// Changes the lowest bit of one byte in a copy; the caller's data stays as it is. The position
// must lie inside the data.
QByteArray Flipped(QByteArray data, qsizetype at) {
    data[at] = char(data[at] ^ 0x01);
    return data;
}

// Compared as a whole, so a changed wording has to be changed here too. The test below also uses
// it to tell which cases end before any download.
const QString kInfoRefused = "Die Update-Informationen sind nicht vom Herausgeber signiert oder wurden verändert. Es "
                             "wurde nichts installiert.";
const QString kFileRefused = "Die Update-Datei ist nicht vom Herausgeber signiert oder wurde verändert: ihre Signatur "
                             "(.sig) fehlt oder passt nicht. Es wurde nichts installiert.";

TEST_F(SignedWorkflowTest, DownloadedInfoAndFileAreCheckedBeforeUse) {
    const QByteArray update = "update file content, any bytes \x01\x02";
    const signature::TSeed otherSeed = signature::GenerateSeed();
    struct Case {
        const char* name;
        // The signature is made from the unchanged info, so flipping a byte afterwards makes the
        // two disagree.
        bool infoFlipped = false;
        std::optional<QByteArray> infoSig; // nothing: the server has no .sig
        QByteArray file;
        std::optional<QByteArray> fileSig;
        QString message; // empty: applied
    };
    // The info is only known after step 1 has read the CRC: infoSig is a
    // marker here, replaced by the real signature below.
    const QByteArray kGood = "good";
    // Built before the loop, which is possible because Seed belongs to the fixture and FreshCase
    // leaves it alone. A new key for each case would make these signatures worthless.
    const std::vector<Case> cases = {
        {"both signed", false, kGood, update, SigOf(update), ""},
        {"info without .sig", false, std::nullopt, update, SigOf(update), kInfoRefused},
        {"flipped byte in the info", true, kGood, update, SigOf(update), kInfoRefused},
        {"flipped byte in the info's signature", false, "flip", update, SigOf(update), kInfoRefused},
        {"info signed by another key", false, "other", update, SigOf(update), kInfoRefused},
        {"info .sig of the wrong length", false, "short", update, SigOf(update), kInfoRefused},
        {"file without .sig", false, kGood, update, std::nullopt, kFileRefused},
        // The SHA-256 the info binds is checked before the signature.
        {"flipped byte in the file", false, kGood, Flipped(update, 5), SigOf(update),
         QString::fromStdString(signature::texts::FileHashDiffers("u.upd"))},
        {"flipped byte in the file's signature", false, kGood, update, Flipped(SigOf(update), 3), kFileRefused},
        {"file signed by another key", false, kGood, update, SigOf(update, otherSeed), kFileRefused},
        {"file .sig of the wrong length", false, kGood, update, SigOf(update).mid(4), kFileRefused},
        // Correctly signed, but not the file the info binds.
        {"another signed file under the bound name", false, kGood, Flipped(update, 5), SigOf(Flipped(update, 5)),
         QString::fromStdString(signature::texts::FileHashDiffers("u.upd"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        RunStepOne();
        const QByteArray info = BoundInfo("u.upd", update);
        View.DiskChoice = false;
        Flow->Button1Click();
        Tick(); // LOADUPDATEINFO
        Transfer.Sink->UpdateInfoFetched(true, c.infoFlipped ? Flipped(info, 0) : info);
        // A correct-looking info is not used yet: the workflow first asks for its .sig. Both
        // answers arrive through the same callback, so their order matters.
        ASSERT_EQ(Transfer.Urls.size(), 2);
        EXPECT_EQ(Transfer.Urls[1], "http://127.0.0.1:18080/info.txt.sig");
        EXPECT_EQ(Transfer.MaxBytes, (std::vector<qint64>{1 << 20, 100})) << "a .sig is small";
        EXPECT_TRUE(Flow->Busy) << "waits for the signature";
        // Stays empty for the case without a .sig, because an empty optional equals none of the
        // markers; the answer below is then reported as failed. Cutting to 84 characters leaves 21
        // whole Base64 groups, or 63 bytes, so it is still readable but too short.
        QByteArray infoSig;
        if (c.infoSig == kGood)
            infoSig = SigOf(info);
        else if (c.infoSig == "flip")
            infoSig = Flipped(SigOf(info), 10);
        else if (c.infoSig == "other")
            infoSig = SigOf(info, otherSeed);
        else if (c.infoSig == "short")
            infoSig = SigOf(info).left(84) + "\n";
        Transfer.Sink->UpdateInfoFetched(c.infoSig.has_value(), infoSig);
        if (c.message == kInfoRefused) {
            EXPECT_EQ(RunToEnd(), c.message);
            EXPECT_TRUE(Transfer.Downloads.empty());
            EXPECT_TRUE(Engine.Applied.isEmpty());
            continue;
        }
        Tick(2); // NEXTSTEP, LOADUPDATE
        // The small signature comes first.
        ASSERT_EQ(Transfer.Downloads.size(), 1u);
        EXPECT_EQ(Transfer.Downloads[0].FileName, "u.upd.sig");
        EXPECT_EQ(Transfer.Downloads[0].Directory, "/updates");
        EXPECT_FALSE(Transfer.Downloads[0].CheckUpdateFile);
        EXPECT_EQ(Transfer.Downloads[0].MaxSize, 100);
        EXPECT_EQ(Transfer.Downloads[0].ExpectedSize, -1);
        const QString local = Flow->InstallDir + "/.updater/download/u.upd";
        EXPECT_EQ(Transfer.Downloads[0].LocalFile, local + ".sig");
        // What an earlier run left of the update file.
        const QString part = local + ".35.20261215180000.part";
        WriteFile(part, "the first bytes of the update");
        // The fake transfer writes nothing, so the test puts the file in place before it reports
        // the download as finished. The workflow reads it from there.
        if (c.fileSig)
            WriteFile(local + ".sig", *c.fileSig);
        Transfer.Sink->DownloadFinished(c.fileSig.has_value());
        // Flipping a character of the signature can leave valid Base64 ('B' becomes 'C') or not
        // ('A' becomes '@'). As the key is random, the test asks the parser which way this run has
        // to go; both ways end in the same message.
        if (!c.fileSig || !signature::ParseSignature(c.fileSig->toStdString())) {
            EXPECT_EQ(RunToEnd(), c.message);
            EXPECT_EQ(Transfer.Downloads.size(), 1u) << "no update file without a well-formed signature";
            EXPECT_EQ(ReadFile(part), "the first bytes of the update") << "the part stays for the next run";
            EXPECT_TRUE(Engine.Applied.isEmpty());
            continue;
        }
        ASSERT_EQ(Transfer.Downloads.size(), 2u);
        EXPECT_EQ(Transfer.Downloads[1].FileName, "u.upd");
        EXPECT_EQ(Transfer.Downloads[1].LocalFile, local);
        EXPECT_FALSE(Transfer.Downloads[1].CheckUpdateFile) << "the signature is the check";
        EXPECT_EQ(Transfer.Downloads[1].ExpectedSize, update.size()) << "the size the info binds";
        ASSERT_TRUE(Transfer.Downloads[1].ExpectedSha256.has_value());
        // The signature is checked by the transfer as the bytes arrive: it
        // gets the .sig's signature and the key.
        ASSERT_TRUE(Transfer.Downloads[1].ExpectedSignature.has_value());
        EXPECT_EQ(*Transfer.Downloads[1].ExpectedSignature, *signature::ParseSignature(c.fileSig->toStdString()));
        ASSERT_TRUE(Transfer.Downloads[1].SignatureKey.has_value());
        EXPECT_EQ(*Transfer.Downloads[1].SignatureKey, signature::PublicKeyOf(Seed));
        // Writes the case's bytes, which may differ from those the info binds or the .sig covers.
        WriteFile(local, c.file);
        QFile::remove(part); // the download made it whole
        // What the transfer found, as DownloadUpdateFile reports it (a file
        // that fails is deleted there).
        signature::TSha256 sha;
        sha.Add(reinterpret_cast<const std::uint8_t*>(c.file.constData()), std::size_t(c.file.size()));
        signature::TSignatureStream check(*Transfer.Downloads[1].SignatureKey,
                                          *Transfer.Downloads[1].ExpectedSignature);
        check.Add(reinterpret_cast<const std::uint8_t*>(c.file.constData()), std::size_t(c.file.size()));
        // The hash is compared before the signature, so a file that fails both is reported as
        // differing from the bound one. That also covers the case of a correctly signed file that
        // is not the one named in the info.
        if (sha.Finish() != *Transfer.Downloads[1].ExpectedSha256) {
            QFile::remove(local);
            Transfer.Sink->DownloadFinished(false, TDownloadRefusal::HashDiffers);
        } else if (!check.Finish()) {
            QFile::remove(local);
            Transfer.Sink->DownloadFinished(false, TDownloadRefusal::SignatureWrong,
                                            {TFailureCause::SignatureWrong, "signature does not hold"});
        } else {
            Transfer.Sink->DownloadFinished(true);
        }
        if (c.message.isEmpty()) {
            Tick(2); // NEXTSTEP -> 4, USEUPDATE
            // The engine must not be given the download itself, but a copy that has been checked.
            ExpectAppliedPrivateCopyOf("u.upd", c.file);
            EXPECT_FALSE(QFile::exists(local)) << "a successful update deletes its download";
            EXPECT_FALSE(QFile::exists(local + ".sig"));
            continue;
        }
        EXPECT_EQ(RunToEnd(), c.message);
        if (c.message == kFileRefused) {
            EXPECT_EQ(LastCause(), "Grund: Die Signatur passt nicht zur Update-Datei.");
        }
        EXPECT_TRUE(Engine.Applied.isEmpty());
        EXPECT_FALSE(QFile::exists(local)) << "a refused download is deleted";
        EXPECT_FALSE(QFile::exists(local + ".sig"));
    }
}

TEST_F(SignedWorkflowTest, PickedFileNeedsItsSignatureBeside) {
    const QByteArray update = "picked update";
    struct Case {
        const char* name;
        std::optional<QByteArray> sig;
        bool applied;
    } cases[] = {
        {"signed", SigOf(update), true},
        {"no .sig beside", std::nullopt, false},
        {"wrong .sig", Flipped(SigOf(update), 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        RunStepOne();
        // m_round has gone up in FreshCase, so no case finds the .sig that an earlier one wrote.
        const QString picked = m_dir.filePath(QString("picked%1/orv2.upd").arg(m_round));
        WriteFile(picked, update);
        if (c.sig)
            WriteFile(picked + ".sig", *c.sig);
        View.DiskChoice = true;
        View.PickedFile = picked;
        Flow->Button1Click();
        // Whoever can write the picked file changes it after its signature was
        // checked: the engine still gets the bytes that were checked.
        Engine.BeforeRead = [&] { WriteFile(picked, "changed after the check"); };
        Tick(2); // NEXTSTEP -> 4, USEUPDATE
        // The hook refers to the local variable picked, which is gone after this round.
        Engine.BeforeRead = nullptr;
        if (c.applied) {
            ExpectAppliedPrivateCopyOf("orv2.upd", update);
            continue;
        }
        EXPECT_EQ(RunToEnd(), kFileRefused);
        EXPECT_TRUE(Engine.Applied.isEmpty());
        EXPECT_EQ(ReadFile(picked), update) << "the user's own file stays";
    }
}

TEST_F(WorkflowTest, MalformedPublicKeyIsShownAtStart) {
    // Four texts that must be refused: too short, 43 characters without the padding, 48 characters
    // that decode to 35 bytes, and one that decodes to 64 bytes.
    for (const QString& key : {QString("abc"), QString(43, 'A'), QString("AAAA").repeated(11) + "AAA=",
                               QString::fromStdString(signature::Base64Encode(std::array<std::uint8_t, 64>{}))}) {
        SCOPED_TRACE(key.toStdString());
        FreshCase();
        Config.PublicKey = key;
        // FreshCase has built a Flow from the key of the round before, so it is built again with
        // this one.
        Flow = std::make_unique<TUpdateWorkflow>(Config, View, Registry, Transfer, Engine);
        View.Messages.clear();
        Flow->Start();
        // The list holds this one message, so the usual first message must not appear beside it.
        EXPECT_EQ(View.Messages, QStringList{PublicKeyErrorMessage()});
        EXPECT_TRUE(View.Ended);
        Tick(5);
        // Step 1 did not begin: a bad key ends the program before the registry is asked.
        EXPECT_TRUE(Registry.Reads.isEmpty());
    }
}

namespace {

// A kept previous version of "orvelta" as a journaled update leaves it: the
// manifest names the current file with its CRC-32 and size, the old one lies
// in previous/files.
void KeepPreviousVersion(const QString& installDir, const QByteArray& previous, const QByteArray& current) {
    // Must be called while "orvelta" still holds the bytes passed as current: the CRC below is
    // read from the file on disk, but the size is taken from the argument.
    WriteFile(installDir + "/.updater/previous/files/orvelta", previous);
    const uint32_t crc = *FileCrc32(installDir + "/orvelta");
    // The CRC is written as eight uppercase hex digits with leading zeros, 0x1a2b as 00001A2B,
    // unlike the decimal CrcText.
    WriteFile(installDir + "/.updater/previous/manifest",
              "orvelta-kept-version 1\nreplaced " + QByteArray::number(crc, 16).rightJustified(8, '0').toUpper() + " " +
                  QByteArray::number(current.size()) + " orvelta\n");
}

} // namespace

// A journal left by an update that was killed: step 1 takes the run back
// before it looks at the program, and says so.
TEST_F(WorkflowTest, StepOneTakesBackAnInterruptedUpdate) {
    // Two entries: orvelta, marked 1, has its old content in the backup folder; neu.txt, marked 0,
    // has none there and must be gone afterwards.
    WriteFile(InstallDir + "/.updater/journal", "orvelta-journal 1\nfile 1 orvelta\nfile 0 neu.txt\nend\n");
    WriteFile(InstallDir + "/.updater/backup/files/orvelta", "version 1");
    WriteFile(InstallDir + "/orvelta", "version 2, half placed");
    WriteFile(InstallDir + "/neu.txt", "added by the run");
    RunStepOne();
    // Index 1 follows the start message. value() gives an empty text when there is no such
    // message, so the check fails instead of crashing.
    EXPECT_EQ(View.Messages.value(1),
              "Ein unterbrochenes Update wurde rückgängig gemacht: " + InstallDir + " ist wieder auf dem alten Stand.");
    EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), "version 1");
    // Neither the added file nor the state folder with journal and backup may remain.
    EXPECT_EQ(QDir(InstallDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"orvelta"});
    // The CRC must be that of the restored file; read before the undo, it would belong to the
    // half-placed version.
    EXPECT_EQ(Flow->CrcText, QString::number(*FileCrc32(InstallDir + "/orvelta")));
    EXPECT_TRUE(View.RollbackOffer.isEmpty());
}

// "Vorherige Version wiederherstellen": offered with its size while a version
// is kept; restoring it checks the installation again from step 1; a file
// changed since the update stops it with nothing changed.
TEST_F(WorkflowTest, RollbackRestoresTheKeptVersionOrSaysWhyNot) {
    struct Case {
        const char* name;
        QByteArray currentAtClick; // what "orvelta" holds when the button is pressed
        QString message;
        QByteArray after;
    } cases[] = {
        {"kept version restored", "version 1", "Die vorherige Version wurde wiederhergestellt.", "version 0"},
        {"file changed since the update", "version 1, patched by hand",
         "Die vorherige Version wurde nicht wiederhergestellt: die Datei orvelta wurde seit dem Update verändert. Es "
         "wurde nichts geändert.",
         "version 1, patched by hand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshCase();
        KeepPreviousVersion(InstallDir, "version 0", "version 1");
        RunStepOne();
        EXPECT_EQ(View.RollbackOffer, "8 kB"); // two blocks of 4 KiB: the old file and the manifest
        // Happens between the offer and the click, so the check has to be made when the button is
        // pressed. In the first case the same content is written again and the file still fits the
        // manifest.
        WriteFile(InstallDir + "/orvelta", c.currentAtClick);
        Flow->RollbackClick();
        EXPECT_EQ(View.Messages.last(), c.message);
        EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), c.after);
        EXPECT_EQ(Flow->Step, 1);
        // Both outcomes go back to step 1 and read the CRC again; after a restore the old value
        // would search for the wrong version.
        EXPECT_EQ(Flow->CommandQueue, (QStringList{"CRC", "NEXTSTEP"}));
        Tick(2);
        EXPECT_EQ(Flow->Step, 2);
        EXPECT_EQ(Flow->CrcText, QString::number(*FileCrc32(InstallDir + "/orvelta")));
        // Restored: nothing is kept any more. Refused: the kept version stays on offer.
        EXPECT_EQ(View.RollbackOffer.isEmpty(), c.after == "version 0");
    }
}

// updater --rollback: the same once step 1 has found the installation.
TEST_F(WorkflowTest, RollbackAskedForAtStartRunsAfterTheInstallationIsFound) {
    KeepPreviousVersion(InstallDir, "version 0", "version 1");
    Flow->RequestRollback();
    Flow->Start();
    // The request waits for the CRC command, because the installation folder is not known earlier.
    Tick(3); // CONNECT, ALIVE?, CRC
    EXPECT_EQ(View.Messages.value(1), "Die vorherige Version wurde wiederhergestellt.");
    EXPECT_EQ(ReadFile(InstallDir + "/orvelta"), "version 0");
    Tick(2);
    EXPECT_EQ(Flow->Step, 2);
    EXPECT_EQ(Flow->CrcText, QString::number(*FileCrc32(InstallDir + "/orvelta")));

    // Without a kept version it says so and goes on.
    FreshCase();
    // Asked for again, since FreshCase has built a new workflow. The missing version is no error:
    // the program goes on to step 2.
    Flow->RequestRollback();
    Flow->Start();
    Tick(5);
    EXPECT_EQ(View.Messages.value(1), "Es ist keine vorherige Version vorhanden.");
    EXPECT_EQ(Flow->Step, 2);
}
