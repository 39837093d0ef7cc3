/*
 * Builds the contents of numbered saves from the step number alone, and reads a folder back to
 * tell whether it holds exactly what a given step leaves. Writer and checker call the same
 * builders, so no expected data has to be stored or passed between them. The checks return false
 * and put the reason in why, which they leave untouched on success.
 */
#include "SaveCases.h"

#include "IniText.h"
#include "UserList.h"

#include <QFile>

namespace faults {

QList<orvelta::TTarifRec> TariffGeneration(int g) {
    QList<orvelta::TTarifRec> tarife;
    // The count cycles through 1 to 4, so the file shrinks as well as grows: generation 3 has four
    // tariffs, generation 4 only one.
    for (int i = 0; i < 1 + g % 4; ++i) {
        orvelta::TTarifRec rec;
        rec.Name = QStringLiteral("G%1-%2").arg(g).arg(i);
        rec.PricePerMinute = g + i / 10.0;
        rec.SecondsToday = g;
        tarife << rec;
    }
    return tarife;
}

orvelta::Totals TotalsGeneration(int g) {
    orvelta::Totals totals;
    totals.TotalOnlineSeconds = g * 60.0;
    return totals;
}

orvelta::TConnectionRec LogRecord(int g) {
    orvelta::TConnectionRec rec;
    rec.Account = QStringLiteral("R%1").arg(g);
    rec.StartTime = 45000 + g;
    rec.EndTime = 45000 + g + 0.5;
    rec.Seconds = g;
    rec.Cost = g * 1.5;
    rec.BytesReceived = g * 7;
    rec.BytesSent = g * 3;
    return rec;
}

QString AddedUserName(int g) {
    // An even step names the user of the step before, so that it can be removed: g = 3 and g = 4
    // both give "u3".
    return QStringLiteral("u%1").arg(g % 2 ? g : g - 1);
}

QString AddedUserEntry(int g) {
    return AddedUserName(g) + QStringLiteral(" (") + AddedUserName(g) + QStringLiteral(".tfd)");
}

bool TariffFileIsGeneration(const QString& dir, int g, QString& why) {
    QFile f(dir + QStringLiteral("/anna.tfd"));
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("tariff file unreadable");
        return false;
    }
    orvelta::ParsedTarifFile parsed;
    const QByteArray bytes = f.readAll();
    const QList<orvelta::TTarifRec> expected = TariffGeneration(g);
    // The exact size also rejects surplus bytes after the records, such as the rest of a longer
    // generation left behind by a shorter one.
    if (!orvelta::parseTarifFile(bytes, parsed) || !parsed.complete ||
        bytes.size() != 100 + expected.size() * orvelta::TarifRecSize) {
        why = QStringLiteral("tariff file of %1 bytes is not whole").arg(bytes.size());
        return false;
    }
    if (parsed.tarife != expected || !(parsed.totals == TotalsGeneration(g))) {
        why = QStringLiteral("tariff file holds %1, not generation %2")
                  .arg(parsed.tarife.isEmpty() ? QStringLiteral("nothing") : parsed.tarife.first().Name)
                  .arg(g);
        return false;
    }
    return true;
}

bool LogRecordsInOrder(const QString& dir, int& n, QString& why) {
    n = 0;
    int torn = 0;
    bool inOrder = true;
    const common::IoStatus st = orvelta::ReadAllLogRecords(
        orvelta::logPath(dir),
        [&](const orvelta::TConnectionRec& rec) {
            // Counted before comparing, because records are numbered from 1. After a mismatch n
            // goes on counting, so it is the number of records read, not of good ones.
            ++n;
            if (!(rec == LogRecord(n)))
                inOrder = false;
        },
        torn);
    if (!st) {
        why = QStringLiteral("log unreadable: ") + st.message();
        return false;
    }
    if (!inOrder)
        why = QStringLiteral("log records out of order or damaged");
    return inOrder;
}

bool UserListIsStep(const QString& dir, int g, QString& why) {
    QFile f(orvelta::userListPath(dir));
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("user list unreadable");
        return false;
    }
    const QByteArray bytes = f.readAll();
    // Checked before parsing, since a cut last line could still parse as a shorter value. An empty
    // file fails here too.
    if (!bytes.endsWith("\r\n") && !bytes.endsWith('\n')) {
        why = QStringLiteral("user list ends in a cut line");
        return false;
    }
    const common::IniText ini = common::IniText::parse(bytes);
    // Step 3 expects the kept user and then "u3 (u3.tfd)"; steps 0 and 4 expect the kept user
    // alone. The comparison below includes the order.
    QStringList expected{KeptUser};
    if (g % 2)
        expected << AddedUserEntry(g);
    if (ini.sectionNames() != expected) {
        why = QStringLiteral("user list holds [%1], step %2 wants [%3]")
                  .arg(ini.sectionNames().join(QLatin1Char(',')))
                  .arg(g)
                  .arg(expected.join(QLatin1Char(',')));
        return false;
    }
    for (const QString& section : expected) {
        // Takes the file name out of the parentheses: "keep (keep.tfd)" gives "keep.tfd)", and
        // dropping the last character leaves "keep.tfd".
        const QString file = section.section(QLatin1Char('('), 1).chopped(1);
        if (ini.value(section, QStringLiteral("file"), QString()) != dir + QLatin1Char('/') + file) {
            why = QStringLiteral("user list entry %1 has a cut file key").arg(section);
            return false;
        }
    }
    return true;
}

} // namespace faults
