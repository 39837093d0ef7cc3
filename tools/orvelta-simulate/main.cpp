// orvelta-simulate: replays a day or a month of connections through Orvelta's
// accounting engine with a simulated clock, one tick per simulated second, as
// fast as the machine allows. It answers "what would this usage have cost
// under these tariffs", and drives end-to-end tests of the accounting.
//
// The tariff file is loaded as the program loads the current user's (version
// 2 or 3), finished connections are appended to the log as the program does,
// and at the end a connection still open is logged as closing the program
// logs it, and the tariff file is saved.

#include "Scenario.h"

#include "ConnectionLog.h"
#include "Engine.h"
#include "SecretStore.h"
#include "TariffFile.h"
#include "Version.h"
#include "fake/FakeDialUp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace orvelta;
using namespace orvelta::simulate;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitInput = 1;
constexpr int kExitUsage = 64;

const char* const kUsage = R"(usage: orvelta-simulate SCENARIO_JSON TARIFF_FILE LOG_FILE

Replays connections through Orvelta's accounting with a simulated clock: one
tick per simulated second from "start" to "until", events applied at their
second before that second's tick.

  SCENARIO_JSON  the connections to replay:
                 {"start": "2026-03-15T09:59:58", "until": "2026-03-15T11:00:00",
                  "events": [{"at": "2026-03-15T10:00:00", "online": true, "entry": "Provider"},
                             {"at": "2026-03-15T10:00:05", "rx": 1000, "tx": 50},
                             {"at": "2026-03-15T10:30:00", "online": false}]}
                 Times are local. "online" switches the connection on or off
                 ("online": true while online is a redial: a new link whose
                 counters start at 0);
                 "entry" names its dial-up entry (kept for later events, as the
                 dial-up component keeps it); "rx"/"tx" set the link's byte
                 counters (bytes since the link came up; the program takes its
                 statistics from the connection's first second, and the first
                 nonzero count of each counter is its baseline);
                 "clock" sets the wall clock, as a user or time synchronisation
                 sets it: {"at": "2026-03-15T10:00:30", "clock": "2029-03-01T10:00:00"}
                 From then the program reads that time, running on from it a
                 second per tick, while online time goes on counting the
                 seconds that really pass. "start", "until" and every "at" stay
                 on the scenario's own timeline (what the clock would read had
                 nobody set it), so the events after a jump keep their times;
                 dates, hours, the period and the log's times follow the clock.
  TARIFF_FILE    an Orvelta tariff file (.tfd, version 2 or 3), loaded as the
                 current user's tariffs and saved (version 3) at the end.
                 Dial-up passwords are not read or written: a password held in
                 clear by an old file is not written back. Billing days (the
                 day of the month a tariff's periods start on) are kept for
                 the run only: each tariff starts with its StartDate's day.
  LOG_FILE       the connection log (dialup.otl); finished connections are
                 appended, and a connection still open at "until" is logged as
                 closing the program logs it. Created when missing.

--version prints the version, --help this text.
Exit status: 0 done, 1 an input could not be read or written, 64 usage error.
)";

// The simulator leaves the user's keyring alone: every call fails, which the
// tariff file code treats as "passwords unknown, keep what is stored".
class TNoSecretStore : public SecretStore {
public:
    SecretResult read(const QString&) override {
        SecretResult r;
        r.status = SecretResult::Status::Error;
        r.message = QStringLiteral("orvelta-simulate does not use the secret store");
        return r;
    }
    QString write(const QString&, const QString&) override { return read({}).message; }
    QString remove(const QString&) override { return read({}).message; }
};

int Fail(const QString& what, const QString& message) {
    std::fprintf(stderr, "orvelta-simulate: %s: %s\n", qPrintable(what), qPrintable(message));
    return kExitInput;
}

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "orvelta-simulate"))
        return 0;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (args.size() != 3 || std::any_of(args.begin(), args.end(), [](const QString& a) {
            return a.startsWith(QLatin1Char('-')) && a != QLatin1String("-");
        })) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const QString scenarioPath = args[0];
    const QString tariffPath = QFileInfo(args[1]).absoluteFilePath();
    const QString logFile = QFileInfo(args[2]).absoluteFilePath();

    QFile scenarioFile(scenarioPath);
    if (!scenarioFile.open(QIODevice::ReadOnly))
        return Fail(scenarioPath, scenarioFile.errorString());
    TScenario scenario;
    QString error;
    if (!ParseScenario(scenarioFile.read(16 << 20), scenario, error))
        return Fail(scenarioPath, error);

    // A program folder of its own: the user list names the tariff file, and
    // the log inside it is a link to LOG_FILE, so the engine appends to it in
    // place exactly as the program appends to its own.
    QTemporaryDir programDir;
    if (!programDir.isValid())
        return Fail(QStringLiteral("temporary folder"), programDir.errorString());
    if (QFileInfo(logFile).isDir())
        return Fail(logFile, QStringLiteral("is a folder"));
    if (!QFile::link(logFile, logPath(programDir.path())))
        return Fail(logFile, QStringLiteral("cannot be linked"));
    const QString user = QStringLiteral("orvelta-simulate");
    {
        QFile list(programDir.filePath(QStringLiteral("userlist.ini")));
        if (!list.open(QIODevice::WriteOnly))
            return Fail(list.fileName(), list.errorString());
        list.write(QStringLiteral("[%1]\r\nfile=%2\r\n").arg(user, tariffPath).toUtf8());
    }

    TManualClock clock(scenario.Start);
    TFakeDialUp dialUp;
    TFakeOnlineState online;
    TNoSecretStore secrets;
    TEngine engine(clock, dialUp, online, programDir.path());
    engine.CurrentUser = user;
    QString engineError;
    QObject::connect(&engine, &TEngine::ErrorRaised, [&](const QString& m) {
        if (engineError.isEmpty())
            engineError = m;
    });

    const LoadTarifReport loaded = LoadTarifFile(programDir.path(), user, engine.Tarife, engine.Totals, secrets);
    if (loaded.outcome != LoadTarifReport::Outcome::Loaded) {
        const QString why = loaded.outcome == LoadTarifReport::Outcome::ShortHeader ||
                                    loaded.outcome == LoadTarifReport::Outcome::ShortRecords
                                ? QStringLiteral("not a complete tariff file")
                                : loaded.openStatus.message();
        return Fail(tariffPath, why);
    }
    bool clearPasswords = false;
    for (const TTarifRec& t : engine.Tarife)
        clearPasswords = clearPasswords || !t.Password.isEmpty();

    const common::IoStatus reloaded = engine.ReloadLog();
    if (!reloaded)
        return Fail(logFile, reloaded.message());

    QString lastEntry;
    quint64 rx = 0;
    quint64 tx = 0;
    qsizetype next = 0;
    // The first tick must not fall on the "same second" as the last one.
    engine.LastTickTime = scenario.Start.addSecs(-1).time().msecsSinceStartOfDay() / 86400000.0;

    // t runs on the scenario's timeline; the clock the engine reads runs with
    // it, a second per tick, and only "clock" events set what it reads.
    for (QDateTime t = scenario.Start; t <= scenario.Until; t = t.addSecs(1)) {
        if (t != scenario.Start)
            clock.AddSecs(1);
        for (; next < scenario.Events.size() && scenario.Events[next].At <= t; ++next) {
            const TEvent& e = scenario.Events[next];
            if (!e.Entry.isEmpty())
                lastEntry = e.Entry;
            if (e.Online.has_value()) {
                if (*e.Online) {
                    if (lastEntry.isEmpty())
                        return Fail(scenarioPath,
                                    QStringLiteral("event %1: online without an \"entry\"").arg(next + 1));
                    dialUp.DisconnectAll();
                    dialUp.Connect(lastEntry);
                    online.SetFlags(ConnectedFlags::Modem);
                    rx = tx = 0; // a new link's counters start at 0
                } else {
                    dialUp.DisconnectAll();
                    online.SetFlags(ConnectedFlags::Offline);
                }
            }
            if (e.Clock)
                clock.SetWall(*e.Clock);
            if (e.Rx || e.Tx) {
                rx = e.Rx.value_or(rx);
                tx = e.Tx.value_or(tx);
                dialUp.SetCounters(QString(), rx, tx);
            }
        }
        engine.Timer1Timer();
        if (!engineError.isEmpty())
            return Fail(logFile, engineError);
    }

    const common::IoStatus closed = engine.CloseConnection();
    if (!closed)
        return Fail(logFile, closed.message());
    const SaveTarifReport saved = SaveTarifFile(programDir.path(), user, engine.Tarife, engine.Totals, secrets);
    if (!saved.file)
        return Fail(tariffPath, saved.file.message());
    if (clearPasswords)
        std::fprintf(stderr, "orvelta-simulate: %s: the passwords it held in clear were not written back\n",
                     qPrintable(tariffPath));

    std::printf("tariff\tonline seconds\tcost (cents)\ttraffic (bytes)\n");
    for (const TTarifRec& t : engine.Tarife)
        std::printf("%s\t%.0f\t%.2f\t%u\n", qPrintable(t.Name), t.OnlineTime, t.PeriodCost,
                    static_cast<unsigned>(t.PeriodTraffic));
    return kExitOk;
}
