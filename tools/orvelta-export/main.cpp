// orvelta-export: prints Orvelta's connection log or a tariff file as CSV or
// JSON, for an accountant, a backup, or a check of a file byte by byte.
#include "AtomicFile.h"
#include "ConnectionLog.h"
#include "DateTime.h"
#include "ExportFormats.h"
#include "TariffFile.h"
#include "Version.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace orvelta;

namespace {

// The help text states these exit values to callers, so a change here has to be made there as
// well. Only status returns 2; log and tariffs end with 0, 1 or 64.
constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitAlert = 2;
constexpr int kExitUsage = 64; // EX_USAGE

// Both places that print this put "Aufruf: " in front of it, which is eight characters wide. The
// later lines begin with eight spaces so that the three forms line up.
const char* const kUsage = "orvelta-export log [--csv|--csv-de|--json] PROTOKOLLDATEI\n"
                           "        orvelta-export tariffs [--json] TARIFDATEI\n"
                           "        orvelta-export status [--json] [--today JJJJ-MM-TT] [--alert PROZENT] TARIFDATEI";

// The leading newline leaves a blank line between the usage lines and this text, because main ends
// the usage with a newline of its own.
const char* const kHelpText = "\n"
                              "log      gibt jeden vollständigen Datensatz eines Verbindungsprotokolls\n"
                              "         (dialup.otl) als eine Zeile aus: Zugang, Beginn und Ende (ISO 8601,\n"
                              "         Ortszeit), Sekunden, Kosten in Cent, empfangene und gesendete Bytes.\n"
                              "         CSV mit einer Kopfzeile (Vorgabe) oder ein JSON-Array. --csv-de\n"
                              "         schreibt CSV für Tabellenkalkulationen mit deutschen Einstellungen\n"
                              "         (UTF-8 mit BOM, durch \";\" getrennt, Dezimalkomma, Kosten in Euro,\n"
                              "         Zeiten wie 31.03.2026 14:05:00), wie das Statistikfenster von Orvelta\n"
                              "         exportiert. Ein abgerissener letzter Datensatz wird auf der\n"
                              "         Standardfehlerausgabe gemeldet.\n"
                              "tariffs  gibt eine Tarifdatei (.tfd, Version 2 oder 3) als JSON aus: den Kopf,\n"
                              "         die Summen und die Felder jedes Tarifs. Passwörter werden nie\n"
                              "         ausgegeben; ein gespeichertes erscheint als \"(set)\".\n"
                              "status   gibt je Tarif aus: Name, Art (cost, time oder none), Verbrauch,\n"
                              "         Limit, Anteil in Prozent, übrige Tage, Prognose, Prognose in Prozent\n"
                              "         und den Tag, an dem das Limit beim bisherigen Verbrauch erreicht ist\n"
                              "         (reached_on). Kosten in Cent, Zeit in Minuten; hat ein Tarif beide\n"
                              "         Limits, zählt das Zeitlimit. Prognose = Verbrauch / begonnene Tage x\n"
                              "         Tage des Zeitraums; keine vor dem zweiten Tag eines Zeitraums oder\n"
                              "         ohne Verbrauch. Durch Tabulatoren getrennt mit Kopfzeile (\"-\" für\n"
                              "         keine) oder mit --json ein Array von Objekten (null für keine).\n"
                              "         --today setzt den Tag (Vorgabe: heute). --alert P endet mit 2, wenn\n"
                              "         die Prognose eines Tarifs in Prozent (ohne Prognose: sein Anteil)\n"
                              "         P oder mehr ist.\n"
                              "\n"
                              "Optionen:\n"
                              "  -h, --help     diese Hilfe\n"
                              "      --version  die Version ausgeben\n"
                              "\n"
                              "Rückgabewert: 0 erfolgreich, 1 Datei nicht lesbar, 64 falscher Aufruf; bei\n"
                              "status: 0, 2 für einen Alarm, 1 für jeden Fehler (auch einen falschen Aufruf).\n";

// Writes by length instead of up to a terminator, and with no change of encoding. It is also
// handed to ExportLog as the function that receives the output, so its signature has to fit that
// parameter.
void out(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// Messages go to stderr in the local encoding, so stdout carries nothing but the data and can be
// redirected into a file.
void err(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// A call that does not fit: the problem and the short form, then exitStatus.
int usage(const QString& problem, int exitStatus = kExitUsage) {
    err(QStringLiteral("orvelta-export: %1").arg(problem));
    err(QStringLiteral("Aufruf: ") + QString::fromUtf8(kUsage));
    err(QStringLiteral("Mehr mit 'orvelta-export --help'."));
    return exitStatus;
}

// JSON has no NaN or infinity; such values (only in damaged files) become null.
QJsonValue number(double v) {
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// Ends with 0 even when the last record is torn: that is only reported on stderr. Only a failed
// ExportLog call gives 1.
int exportLog(const QString& path, TLogFormat format) {
    int torn = 0;
    const common::IoStatus st = ExportLog(path, format, out, torn);
    if (!st) {
        // The status code is an errno value, which strerror turns into text in the local encoding.
        // Passing both values to one arg call fills them in together, so a percent sign in the
        // path is not taken for a placeholder.
        err(QStringLiteral("orvelta-export: %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(st.code()))));
        return kExitUnreadable;
    }
    // Here torn holds the byte length of the incomplete last record; 0 means that there is none to
    // report.
    if (torn > 0)
        err(QStringLiteral("orvelta-export: %1: abgerissener letzter Datensatz von %2 Bytes übersprungen")
                .arg(path)
                .arg(torn));
    return kExitOk;
}

// Gives two lowercase digits for each byte, so the bytes 0x0A and 0xFF become "0aff". The array
// length is deduced from the argument, which lets one function serve reserved fields of different
// sizes.
template <std::size_t N> QString hex(const std::array<std::uint8_t, N>& bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), N).toHex());
}

// Values stay in the units of the file: dates as day numbers, costs in cents, times in minutes, so
// a CostLimit of 1500 is 15 Euro and a TimeLimit of 5400 is 90 hours. Floating-point fields go
// through number(). The password itself must never be put in here, only the marker that one is
// stored. QJsonObject sorts its keys, so the order below is not the order in the output.
QJsonObject tarifObject(const TTarifRec& t) {
    return QJsonObject{
        {QStringLiteral("Name"), t.Name},
        {QStringLiteral("StartDate"), number(t.StartDate)},
        {QStringLiteral("DayDate"), number(t.DayDate)},
        {QStringLiteral("SecondsToday"), t.SecondsToday},
        {QStringLiteral("ConnTraffic"), t.ConnTraffic},
        {QStringLiteral("PricePerMinute"), number(t.PricePerMinute)},
        {QStringLiteral("CostLimit"), number(t.CostLimit)},
        {QStringLiteral("TimeLimit"), number(t.TimeLimit)},
        {QStringLiteral("OnlineTime"), number(t.OnlineTime)},
        {QStringLiteral("PeriodCost"), number(t.PeriodCost)},
        {QStringLiteral("DayQuota"), number(t.DayQuota)},
        {QStringLiteral("TimeAccount"), number(t.TimeAccount)},
        {QStringLiteral("Reserved1"), hex(t.Reserved1)},
        {QStringLiteral("PeriodTraffic"), t.PeriodTraffic},
        {QStringLiteral("WindowFrom"), number(t.WindowFrom)},
        {QStringLiteral("WindowTo"), number(t.WindowTo)},
        {QStringLiteral("CountsToTotal"), t.CountsToTotal},
        {QStringLiteral("Reserved2"), hex(t.Reserved2)},
        {QStringLiteral("DialInFee"), number(t.DialInFee)},
        {QStringLiteral("EntryName"), t.EntryName},
        {QStringLiteral("UserName"), t.UserName},
        {QStringLiteral("Password"), t.Password.isEmpty() ? QString() : QStringLiteral("(set)")},
        {QStringLiteral("Reserved3"), hex(t.Reserved3)},
    };
}

// Reads a tariff file for status and tariffs; false (after saying why) when
// it cannot be read or its header is cut short.
bool readTariffFile(const QString& path, ParsedTarifFile& parsed) {
    // Tariff files are small; one above this size is not one.
    constexpr qint64 kMaxBytes = qint64(1) << 30;
    QByteArray bytes;
    // The limit passed here is 1 GiB (1 shifted left by 30, or 1073741824 bytes).
    const common::IoStatus st = common::readWholeFile(path, bytes, kMaxBytes);
    if (!st) {
        err(QStringLiteral("orvelta-export: %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(st.code()))));
        return false;
    }
    // False means that the header or the totals are cut short, so there is nothing to work with.
    // Tariffs missing at the end do not count as a failure here; they show in parsed.complete.
    if (!parseTarifFile(bytes, parsed)) {
        err(QStringLiteral("orvelta-export: %1: Kopf oder Summen abgeschnitten (%2 Bytes)")
                .arg(path)
                .arg(bytes.size()));
        return false;
    }
    return true;
}

int exportTariffs(const QString& path) {
    ParsedTarifFile parsed;
    if (!readTariffFile(path, parsed))
        return kExitUnreadable;
    QJsonArray tarife;
    for (const TTarifRec& t : parsed.tarife)
        tarife.append(tarifObject(t));
    const Totals& s = parsed.totals;
    const QJsonObject doc{
        {QStringLiteral("header"), QJsonObject{{QStringLiteral("HeaderName"), parsed.header.HeaderName},
                                               {QStringLiteral("LastIndex"), parsed.header.LastIndex},
                                               {QStringLiteral("Version"), parsed.header.Version}}},
        {QStringLiteral("Totals"), QJsonObject{{QStringLiteral("TotalOnlineSeconds"), number(s.TotalOnlineSeconds)},
                                               {QStringLiteral("Reserved1"), hex(s.Reserved1)},
                                               {QStringLiteral("DayQuotaSum"), number(s.DayQuotaSum)},
                                               {QStringLiteral("DayAccountSum"), number(s.DayAccountSum)},
                                               {QStringLiteral("LastOnlineDate"), number(s.LastOnlineDate)},
                                               {QStringLiteral("Reserved2"), hex(s.Reserved2)}}},
        {QStringLiteral("Tarife"), tarife},
    };
    // The document is written before completeness is checked, so the tariffs that could be read
    // are still exported from a shortened file. The message that follows goes to stderr and the
    // exit status stays 0.
    out(QJsonDocument(doc).toJson(QJsonDocument::Indented));
    if (!parsed.complete)
        err(QStringLiteral("orvelta-export: %1: %2 von %3 Tarifen vorhanden, der letzte abgeschnitten oder fehlend")
                .arg(path)
                .arg(parsed.tarife.size())
                .arg(static_cast<qint64>(parsed.header.LastIndex) + 1));
    return kExitOk;
}

// status [--json] [--today JJJJ-MM-TT] [--alert PROZENT] TARIFDATEI; every
// error, a usage error included, ends with 1 (2 is the alert).
int status(const QStringList& args) {
    // Replaces the default 64 with 1 for every usage error in this function.
    const auto fail = [](const QString& problem) { return usage(problem, kExitUnreadable); };
    bool json = false;
    QDate today = QDate::currentDate();
    // An optional keeps "no alert asked for" apart from a threshold of 0, which is a valid value.
    std::optional<double> alert;
    QStringList files;
    // Options may stand before or after the file name. When one is repeated, the last value wins.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--today") || a == QLatin1String("--alert")) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("%1 braucht einen Wert").arg(a));
            // Takes the next argument whatever it looks like and steps over it. In "--today
            // --json" the word "--json" therefore becomes the value and is refused as a date.
            const QString value = args[++i];
            if (a == QLatin1String("--today")) {
                today = QDate::fromString(value, Qt::ISODate);
                // Qt's ISO parser can accept a date followed by other text, such as
                // 2026-03-31T14:05. The length check admits only the ten characters of the date
                // itself.
                if (!today.isValid() || value.size() != 10)
                    return fail(QStringLiteral("--today braucht ein Datum als JJJJ-MM-TT, nicht %1").arg(value));
            } else {
                bool ok = false;
                const double percent = value.toDouble(&ok);
                // The conversion also accepts "nan" and "inf", hence the test for a finite value.
                // It expects a decimal point whatever the locale, so 87.5 is valid and 87,5 is
                // refused.
                if (!ok || !std::isfinite(percent) || percent < 0)
                    return fail(QStringLiteral("--alert braucht eine Prozentzahl, nicht %1").arg(value));
                alert = percent;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unbekannte Option %1").arg(a));
        } else {
            files.append(a);
        }
    }
    if (files.size() != 1)
        return fail(QStringLiteral("genau eine Datei erwartet"));
    ParsedTarifFile parsed;
    if (!readTariffFile(files.first(), parsed))
        return kExitUnreadable;
    const QList<TStatusRow> rows = StatusRows(parsed.tarife, today);
    // Printed before the alert is evaluated, so a caller that gets exit status 2 still has the
    // full table.
    out(json ? StatusJson(rows) : StatusText(rows));
    if (alert) {
        for (const TStatusRow& row : rows) {
            // A tariff without a limit has no percentage to compare and is skipped. The threshold
            // itself counts: with --alert 90, a value of 90 raises the alert and 89.9 does not.
            // One such tariff is enough.
            if (row.Forecast.Kind != TLimitKind::None && AlertPercent(row.Forecast) >= *alert)
                return kExitAlert;
        }
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "orvelta-export"))
        return 0;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Looked for among all arguments before any command is examined, so help wins even when the
    // rest of the call is wrong.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out(QByteArray("Aufruf: ") + kUsage + "\n" + kHelpText);
        return kExitOk;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("Befehl fehlt"));
    const QString command = args.takeFirst();
    // Branches off before the loop below because status has options that take a value, which that
    // loop would count as file names.
    if (command == QLatin1String("status"))
        return status(args);
    QString format;
    QStringList files;
    for (const QString& a : args) {
        if (a.startsWith(QLatin1String("--"))) {
            // Even the same option given twice is refused.
            if (!format.isEmpty())
                return usage(QStringLiteral("mehr als eine Formatoption"));
            format = a;
        } else {
            files.append(a);
        }
    }
    // Checked before the command name, so an unknown command without a file gets this message and
    // not the one at the end.
    if (files.size() != 1)
        return usage(QStringLiteral("genau eine Datei erwartet"));
    if (command == QLatin1String("log")) {
        // CSV is the default when no format is given.
        if (format.isEmpty() || format == QLatin1String("--csv"))
            return exportLog(files.first(), TLogFormat::Csv);
        if (format == QLatin1String("--csv-de"))
            return exportLog(files.first(), TLogFormat::GermanCsv);
        if (format == QLatin1String("--json"))
            return exportLog(files.first(), TLogFormat::Json);
        return usage(QStringLiteral("unbekannte Option %1").arg(format));
    }
    if (command == QLatin1String("tariffs")) {
        // JSON is the only format for tariffs, so --json is accepted but changes nothing.
        if (!format.isEmpty() && format != QLatin1String("--json"))
            return usage(QStringLiteral("unbekannte Option %1").arg(format));
        return exportTariffs(files.first());
    }
    return usage(QStringLiteral("unbekannter Befehl %1").arg(command));
}
