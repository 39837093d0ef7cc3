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

const char* const kUsage = "orvelta-simulate SZENARIO_JSON TARIFDATEI PROTOKOLLDATEI";

const char* const kHelpText = R"(
Spielt Verbindungen mit einer simulierten Uhr durch die Abrechnung von Orvelta:
ein Takt je simulierter Sekunde von "start" bis "until"; die Ereignisse einer
Sekunde gelten vor deren Takt.

  SZENARIO_JSON   die Verbindungen, die durchgespielt werden:
                  {"start": "2026-03-15T09:59:58", "until": "2026-03-15T11:00:00",
                   "events": [{"at": "2026-03-15T10:00:00", "online": true, "entry": "Provider"},
                              {"at": "2026-03-15T10:00:05", "rx": 1000, "tx": 50},
                              {"at": "2026-03-15T10:30:00", "online": false}]}
                  Die Zeiten sind Ortszeit. "online" schaltet die Verbindung
                  ein oder aus ("online": true während einer Verbindung ist
                  eine neue Einwahl: eine neue Verbindung, deren Zähler bei 0
                  beginnen); "entry" nennt ihren DFÜ-Eintrag (er gilt für die
                  folgenden Ereignisse weiter, wie die Einwahl ihn behält);
                  "rx"/"tx" setzen die Bytezähler der Verbindung (Bytes seit
                  der Einwahl: das Programm nimmt seine Statistik ab der
                  ersten Sekunde der Verbindung, und der erste Wert eines
                  Zählers über 0 ist sein Ausgangswert); "clock" stellt die
                  Uhr, wie ein Benutzer oder die Zeitsynchronisation sie
                  stellt: {"at": "2026-03-15T10:00:30", "clock": "2029-03-01T10:00:00"}
                  Ab dann liest das Programm diese Zeit und zählt von ihr aus
                  je Tick eine Sekunde weiter, während die Online-Zeit die
                  Sekunden zählt, die wirklich vergehen. "start", "until" und
                  jedes "at" bleiben auf der Zeitachse des Szenarios (was die
                  Uhr zeigte, hätte niemand sie gestellt), so behalten die
                  Ereignisse nach einem Sprung ihre Zeiten; Datum, Stunde,
                  Abrechnungszeitraum und die Zeiten im Protokoll folgen der
                  Uhr.
  TARIFDATEI      eine Tarifdatei von Orvelta (.tfd, Version 2 oder 3),
                  geladen als die Tarife des aktuellen Benutzers und am Ende
                  gespeichert (Version 3). Einwahl-Passwörter werden weder
                  gelesen noch geschrieben: ein Passwort, das eine alte Datei
                  im Klartext hielt, wird nicht zurückgeschrieben. Die
                  Abrechnungstage (der Tag im Monat, an dem die Zeiträume
                  eines Tarifs beginnen) gelten nur für diesen Lauf: jeder
                  Tarif beginnt mit dem Tag seines StartDate.
  PROTOKOLLDATEI  das Verbindungsprotokoll (dialup.otl); beendete
                  Verbindungen werden angehängt, eine bei "until" noch offene
                  so, wie das Beenden des Programms sie protokolliert. Fehlt
                  die Datei, wird sie angelegt.

Optionen:
  -h, --help     diese Hilfe
      --version  die Version ausgeben

Rückgabewert: 0 fertig, 1 eine Eingabe war nicht lesbar oder schreibbar,
64 falscher Aufruf.
)";

// The simulator leaves the user's keyring alone: every call fails, which the
// tariff file code treats as "passwords unknown, keep what is stored".
class TNoSecretStore : public SecretStore {
public:
    SecretResult read(const QString&) override {
        SecretResult r;
        r.status = SecretResult::Status::Error;
        r.message = QStringLiteral("orvelta-simulate benutzt keinen Passwortspeicher");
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
        std::printf("Aufruf: %s\n%s", kUsage, kHelpText);
        return kExitOk;
    }
    if (args.size() != 3 || std::any_of(args.begin(), args.end(), [](const QString& a) {
            return a.startsWith(QLatin1Char('-')) && a != QLatin1String("-");
        })) {
        std::fprintf(stderr,
                     "orvelta-simulate: SZENARIO_JSON, TARIFDATEI und PROTOKOLLDATEI erwartet\n"
                     "Aufruf: %s\nMehr mit 'orvelta-simulate --help'.\n",
                     kUsage);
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
        return Fail(QStringLiteral("temporärer Ordner"), programDir.errorString());
    if (QFileInfo(logFile).isDir())
        return Fail(logFile, QStringLiteral("ist ein Ordner"));
    if (!QFile::link(logFile, logPath(programDir.path())))
        return Fail(logFile, QStringLiteral("lässt sich nicht verknüpfen"));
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
                                ? QStringLiteral("keine vollständige Tarifdatei")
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
        std::fprintf(
            stderr, "orvelta-simulate: %s: die Passwörter, die sie im Klartext hielt, wurden nicht zurückgeschrieben\n",
            qPrintable(tariffPath));

    std::printf("tariff\tonline seconds\tcost (cents)\ttraffic (bytes)\n");
    for (const TTarifRec& t : engine.Tarife)
        std::printf("%s\t%.0f\t%.2f\t%u\n", qPrintable(t.Name), t.OnlineTime, t.PeriodCost,
                    static_cast<unsigned>(t.PeriodTraffic));
    return kExitOk;
}
