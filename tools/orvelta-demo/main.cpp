// orvelta-demo PROGRAM_DIR (--help: what it does)
//
// Prepares a scratch program folder for a demo run of Orvelta with the fake
// dial-up backend: the user "Demo" with the tariffs "Modem-Tarif" (entry
// "Demo-Modem", 1,5 Cent a minute, 15 Euro a month) and "ISDN-Zeit" (entry
// "Demo-ISDN", 90 hours a month, 5 Cent a call), made the current user, and
// the first start marked as done. The settings store follows XDG_CONFIG_HOME,
// which the caller points into the scratch folder.
#include "DateTime.h"
#include "MemorySecretStore.h"
#include "Registry.h"
#include "TariffFile.h"
#include "UserList.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>

using namespace orvelta;

namespace {

TTarifRec Tarif(const QString& name, const QString& entry, const QDate& start) {
    TTarifRec t;
    t.Name = name;
    t.EntryName = entry;
    t.StartDate = toTDateTime(start);
    t.CountsToTotal = true;
    return t;
}

int Fail(const QString& message) {
    std::fprintf(stderr, "orvelta-demo: %s\n", qPrintable(message));
    return 1;
}

constexpr int kExitUsage = 64; // EX_USAGE

const char* const kUsage = "orvelta-demo PROGRAMMORDNER";

const char* const kHelpText = "\n"
                              "Bereitet PROGRAMMORDNER für eine Vorführung von Orvelta mit der simulierten\n"
                              "Einwahl vor (ORVELTA_DIALUP=fake): legt den Benutzer \"Demo\" mit den Tarifen\n"
                              "\"Modem-Tarif\" (Eintrag \"Demo-Modem\") und \"ISDN-Zeit\" (Eintrag \"Demo-ISDN\")\n"
                              "an, macht ihn zum aktuellen Benutzer und vermerkt den ersten Start als\n"
                              "erledigt. Die Einstellungen kommen in den Speicher unter XDG_CONFIG_HOME:\n"
                              "lassen Sie ihn auf einen Ordner zum Wegwerfen zeigen, wie scripts/run --demo.\n"
                              "\n"
                              "Optionen:\n"
                              "  -h, --help     diese Hilfe\n"
                              "      --version  die Version ausgeben\n"
                              "\n"
                              "Rückgabewert: 0 vorbereitet, 1 Fehler, 64 falscher Aufruf.\n";

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "orvelta-demo"))
        return 0;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("Aufruf: %s\n%s", kUsage, kHelpText);
        return 0;
    }
    // One folder, and never an option taken for one.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr,
                     "orvelta-demo: genau ein PROGRAMMORDNER erwartet\nAufruf: %s\nMehr mit 'orvelta-demo --help'.\n",
                     kUsage);
        return kExitUsage;
    }
    const QString programDir = args.first();
    const QDate today = QDate::currentDate();

    int result = 0;
    if (const common::IoStatus added = AddUser(programDir, QStringLiteral("Demo"), today, result);
        !added || result != 0)
        return Fail(QStringLiteral("Benutzer nicht angelegt: ") + added.message());
    QStringList users;
    if (const common::IoStatus listed = ListUsers(programDir, users); !listed || users.isEmpty())
        return Fail(QStringLiteral("Benutzerliste nicht lesbar: ") + listed.message());

    const QDate start(today.year(), today.month(), 1);
    TTarifRec modem = Tarif(QStringLiteral("Modem-Tarif"), QStringLiteral("Demo-Modem"), start);
    modem.PricePerMinute = 1.5;
    modem.CostLimit = 1500;
    modem.DialInFee = 1.5;
    TTarifRec isdn = Tarif(QStringLiteral("ISDN-Zeit"), QStringLiteral("Demo-ISDN"), start);
    isdn.PricePerMinute = 0.9;
    isdn.TimeLimit = 5400;
    isdn.DialInFee = 5;
    QList<TTarifRec> tarife{modem, isdn};
    MemorySecretStore secrets; // the demo tariffs have no passwords
    const SaveTarifReport saved = SaveTarifFile(programDir, users.first(), tarife, Totals{}, secrets);
    if (!saved.ok())
        return Fail(QStringLiteral("Tarifdatei nicht geschrieben: ") + saved.file.message());

    common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(QStringLiteral("Software\\Orvelta"), true) ||
        !reg.WriteString(QStringLiteral("currentuser"), users.first()) ||
        !reg.WriteInteger(QStringLiteral("first"), 1) || !reg.WriteInteger(QStringLiteral("left"), 40) ||
        !reg.WriteInteger(QStringLiteral("top"), 40))
        return Fail(QStringLiteral("Einstellungen nicht geschrieben: ") +
                    common::Registry::HiveFile(common::Registry::HKEY_LOCAL_MACHINE));
    std::printf("Benutzer \"%s\" mit den Tarifen \"Modem-Tarif\" und \"ISDN-Zeit\" angelegt.\n",
                qPrintable(users.first()));
    return 0;
}
