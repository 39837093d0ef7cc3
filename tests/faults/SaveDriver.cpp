// Performs one of Orvelta's saves for the fault tests, which run it under the
// fault shim or kill it at random moments:
//
//   save-driver <kind> <dir> prepare|once|loop
//
// kind: tariff (the tariff file), log (the connection log), useradd and
// userremove (the user list), registry (the settings store; its hive lives
// under $XDG_CONFIG_HOME, which the tests point into dir). "prepare" writes the
// state before the save, "once" performs the save and exits 0 when it reported
// success, 1 when it reported a failure; "loop" prints "ready", then performs
// the kind's sequence of saves, printing each step's number once it succeeded.

#include "SaveCases.h"

#include "MemorySecretStore.h"
#include "Registry.h"
#include "UserList.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace faults;

const QString RegistryKey = QStringLiteral("Software\\Orvelta");

bool Report(const common::IoStatus& st) {
    if (!st)
        std::fprintf(stderr, "%s\n", qPrintable(st.message()));
    return st.ok();
}

bool AddNamedUser(const QString& dir, const QString& name) {
    int result = 999;
    return Report(orvelta::AddUser(dir, name, Today, result)) && result == 0;
}

bool SaveTariff(const QString& dir, int g) {
    orvelta::MemorySecretStore secrets;
    QList<orvelta::TTarifRec> tarife = TariffGeneration(g);
    const orvelta::SaveTarifReport report =
        orvelta::SaveTarifFile(dir, TariffUser, tarife, TotalsGeneration(g), secrets);
    return Report(report.file) && report.ok();
}

bool WriteRegistry(const QString& name) {
    common::Registry reg(common::Registry::HKEY_CURRENT_USER);
    return reg.OpenKey(RegistryKey, true) && reg.WriteString(QStringLiteral("Name"), name);
}

// Step g of the user-list sequence: odd steps add a user, even steps remove it.
bool UserStep(const QString& dir, int g) {
    if (g % 2)
        return AddNamedUser(dir, AddedUserName(g));
    return Report(orvelta::RemoveUser(dir, AddedUserEntry(g)));
}

bool Prepare(const QString& kind, const QString& dir) {
    if (kind == QLatin1String("tariff"))
        return AddNamedUser(dir, QStringLiteral("keep")) && AddNamedUser(dir, QStringLiteral("anna")) &&
               SaveTariff(dir, 0);
    if (kind == QLatin1String("log")) {
        for (int g = 1; g <= 3; ++g) {
            if (!Report(orvelta::AppendLog(dir, LogRecord(g))))
                return false;
        }
        return true;
    }
    if (kind == QLatin1String("useradd"))
        return AddNamedUser(dir, QStringLiteral("keep"));
    if (kind == QLatin1String("userremove"))
        return AddNamedUser(dir, QStringLiteral("keep")) && UserStep(dir, 1);
    if (kind == QLatin1String("registry")) {
        common::Registry reg(common::Registry::HKEY_CURRENT_USER);
        return reg.OpenKey(RegistryKey, true) && reg.WriteString(QStringLiteral("Name"), QStringLiteral("alt")) &&
               reg.WriteInteger(QStringLiteral("Count"), 7);
    }
    return false;
}

// Step g of kind's sequence; prepare leaves the state before the first one.
bool Step(const QString& kind, const QString& dir, int g) {
    if (kind == QLatin1String("tariff"))
        return SaveTariff(dir, g);
    if (kind == QLatin1String("log"))
        return Report(orvelta::AppendLog(dir, LogRecord(3 + g)));
    if (kind == QLatin1String("useradd"))
        return UserStep(dir, g);
    if (kind == QLatin1String("userremove"))
        return UserStep(dir, g + 1);
    if (kind == QLatin1String("registry"))
        return WriteRegistry(QStringLiteral("neu%1").arg(g));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: save-driver <kind> <dir> prepare|once|loop\n");
        return 2;
    }
    const QString kind = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const char* mode = argv[3];
    if (std::strcmp(mode, "prepare") == 0)
        return Prepare(kind, dir) ? 0 : 2;
    if (std::strcmp(mode, "once") == 0)
        return Step(kind, dir, 1) ? 0 : 1;
    if (std::strcmp(mode, "loop") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (int g = 1;; ++g) {
            if (!Step(kind, dir, g))
                return 1;
            std::printf("%d\n", g);
            std::fflush(stdout);
        }
    }
    return 2;
}
