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

// The exit status is whatever the command functions return. kExitAlert comes from status alone,
// and status also uses kExitUnreadable for its own usage errors, so log and tariffs end with 0, 1
// or 64.
constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitAlert = 2;
constexpr int kExitUsage = 64; // EX_USAGE

const char* const kHelp = "Usage:\n"
                          "  orvelta-export log [--csv|--csv-de|--json] DIALUP_OTL\n"
                          "  orvelta-export tariffs [--json] TARIFF_FILE\n"
                          "  orvelta-export status [--json] [--today YYYY-MM-DD] [--alert PERCENT] TARIFF_FILE\n"
                          "\n"
                          "log      prints every complete record of a connection log (dialup.otl), one per\n"
                          "         row: account, start and end (ISO 8601 local time), seconds, cost in\n"
                          "         cents, bytes received, bytes sent. CSV with a header row (default) or\n"
                          "         a JSON array. --csv-de writes CSV for spreadsheets with German\n"
                          "         settings (UTF-8 with BOM, \";\" separated, decimal comma, cost in euros,\n"
                          "         dates as 31.03.2026 14:05:00), as Orvelta's statistics window exports it.\n"
                          "         A torn last record is reported on standard error.\n"
                          "tariffs  prints a tariff file (.tfd, version 2 or 3) as JSON: the header,\n"
                          "         the totals and every tariff's fields. Passwords are never printed;\n"
                          "         a stored one shows as \"(set)\".\n"
                          "status   prints per tariff: name, kind (cost, time or none), used, limit,\n"
                          "         percent used, days left, forecast, forecast percent and the day the\n"
                          "         limit is reached at the rate so far (reached_on). Cost in cents, time\n"
                          "         in minutes; the time limit counts when a tariff has both. forecast =\n"
                          "         used / days begun x days of the period; none before the second day of\n"
                          "         a period or without use. Tab-separated with a header (\"-\" for none),\n"
                          "         or with --json an array of objects (null for none). --today sets the\n"
                          "         day (default: today). --alert P ends with status 2 when a tariff's\n"
                          "         forecast percent (without a forecast yet: its percent used) is P or more.\n"
                          "\n"
                          "--version prints the version, --help this text.\n"
                          "Exit status: 0 success, 1 file unreadable, 64 usage error; status: 0, 2 for\n"
                          "an alert, 1 for every error (usage errors included).\n";

// Data for the caller goes through here to stdout, and exportLog passes this function to ExportLog
// as its sink. The length is taken from the QByteArray, so a zero byte would not end the output
// early.
void out(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// Messages go to stderr in the local encoding, which keeps a redirected stdout free of anything
// but CSV, JSON or the status table.
void err(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// Returns the exit status as well as printing, so that main can end with "return usage(...)". The
// status command has its own variant that returns 1 instead of 64.
int usage(const QString& problem) {
    err(QStringLiteral("orvelta-export: %1").arg(problem));
    err(QStringLiteral("Try 'orvelta-export --help'."));
    return kExitUsage;
}

// JSON has no NaN or infinity; such values (only in damaged files) become null.
QJsonValue number(double v) {
    // A default-built QJsonValue is null, so the key stays in the object and a reader finds the
    // same set of fields for every tariff.
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// Exports one log in the given format. A failure to export ends with 1; a torn last record does
// not.
int exportLog(const QString& path, TLogFormat format) {
    int torn = 0;
    const common::IoStatus st = ExportLog(path, format, out, torn);
    if (!st) {
        err(QStringLiteral("orvelta-export: %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(st.code()))));
        return kExitUnreadable;
    }
    // torn holds the size in bytes of the incomplete last record, 0 if there is none. It only
    // causes a warning, because the complete records are still a usable export.
    if (torn > 0)
        err(QStringLiteral("orvelta-export: %1: skipped a torn last record of %2 bytes").arg(path).arg(torn));
    return kExitOk;
}

// Gives two lowercase digits for each byte in storage order, so N bytes become 2N characters: 0x0A
// 0xFF prints as "0aff". This keeps the reserved bytes comparable in the JSON without giving them
// a meaning.
template <std::size_t N> QString hex(const std::array<std::uint8_t, N>& bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), N).toHex());
}

// Floating-point fields pass through number(), since a damaged file can hold values JSON cannot
// express; a new double field needs the same. The password is replaced here, before it enters the
// document, so no later step can print it. QJsonObject sorts its keys, so the order below is not
// the printed order.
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
    // The size limit is passed to the read itself, so an oversized file is turned down there and
    // never reaches the parser.
    const common::IoStatus st = common::readWholeFile(path, bytes, kMaxBytes);
    if (!st) {
        err(QStringLiteral("orvelta-export: %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(st.code()))));
        return false;
    }
    // False here means that not even the header and totals could be read. Missing or cut tariff
    // records do not fail the parse; they show in parsed.complete, which exportTariffs checks
    // after printing.
    if (!parseTarifFile(bytes, parsed)) {
        err(QStringLiteral("orvelta-export: %1: header or totals cut short (%2 bytes)").arg(path).arg(bytes.size()));
        return false;
    }
    return true;
}

// Prints whatever could be parsed, then warns if the file was incomplete. Only an unreadable file
// or a short header or totals block gives status 1.
int exportTariffs(const QString& path) {
    ParsedTarifFile parsed;
    if (!readTariffFile(path, parsed))
        return kExitUnreadable;
    // An array keeps the tariffs in file order, and two tariffs of the same name both appear.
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
    out(QJsonDocument(doc).toJson(QJsonDocument::Indented));
    // The document is already printed, so this is a warning and the status stays 0. LastIndex
    // counts from zero: with LastIndex 2 the header promises 3 tariffs. It is widened to qint64
    // before 1 is added, so the largest 32-bit value cannot overflow.
    if (!parsed.complete)
        err(QStringLiteral("orvelta-export: %1: %2 of %3 tariffs present, the last one cut short or missing")
                .arg(path)
                .arg(parsed.tarife.size())
                .arg(static_cast<qint64>(parsed.header.LastIndex) + 1));
    return kExitOk;
}

// status [--json] [--today YYYY-MM-DD] [--alert PERCENT] TARIFF_FILE; every
// error, a usage error included, ends with 1 (2 is the alert).
int status(const QStringList& args) {
    // Same two lines as usage(), but with status 1, so that a script can tell an alert from every
    // kind of error.
    const auto fail = [](const QString& problem) {
        err(QStringLiteral("orvelta-export: %1").arg(problem));
        err(QStringLiteral("Try 'orvelta-export --help'."));
        return kExitUnreadable;
    };
    bool json = false;
    QDate today = QDate::currentDate();
    // Empty means no --alert was given, which differs from --alert 0: zero is a valid threshold,
    // and every limited tariff at 0 percent or more reaches it.
    std::optional<double> alert;
    QStringList files;
    // An index loop, because --today and --alert consume the argument after them. If an option is
    // repeated, the last value wins.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--today") || a == QLatin1String("--alert")) {
            // Must come before args[++i], which would otherwise read past the end when the option
            // stands last.
            if (i + 1 >= args.size())
                return fail(QStringLiteral("%1 needs a value").arg(a));
            // The next argument is taken as the value whatever it looks like, so "--today --json"
            // fails as a bad date and does not switch to JSON.
            const QString value = args[++i];
            if (a == QLatin1String("--today")) {
                today = QDate::fromString(value, Qt::ISODate);
                // The length test holds the value to the ten characters of a form like 2026-03-31,
                // so a date with a time behind it is refused.
                if (!today.isValid() || value.size() != 10)
                    return fail(QStringLiteral("--today wants a date as YYYY-MM-DD, not %1").arg(value));
            } else {
                bool ok = false;
                const double percent = value.toDouble(&ok);
                if (!ok || !std::isfinite(percent) || percent < 0)
                    return fail(QStringLiteral("--alert wants a percentage, not %1").arg(value));
                alert = percent;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unknown option %1").arg(a));
        } else {
            files.append(a);
        }
    }
    // Checked after the loop, so options may stand before or after the file.
    if (files.size() != 1)
        return fail(QStringLiteral("expected exactly one file"));
    ParsedTarifFile parsed;
    if (!readTariffFile(files.first(), parsed))
        return kExitUnreadable;
    const QList<TStatusRow> rows = StatusRows(parsed.tarife, today);
    // Printed before the alert is evaluated, so the caller gets the full table even when the
    // command ends with 2.
    out(json ? StatusJson(rows) : StatusText(rows));
    if (alert) {
        for (const TStatusRow& row : rows) {
            // A row without a limit has no percentage to compare and is passed over. The threshold
            // itself counts: with --alert 80, a row at 80 ends with 2 and one at 79.9 does not.
            // One such row is enough.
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
    // Looked for among all arguments before any command runs, so "log --help" prints the help
    // instead of failing for want of a file.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out(kHelp);
        return kExitOk;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("missing command"));
    const QString command = args.takeFirst();
    // Has to branch off before the loop below, which knows no options with values: it would take
    // "--today" for the format and the date for a file.
    if (command == QLatin1String("status"))
        return status(args);
    QString format;
    QStringList files;
    for (const QString& a : args) {
        if (a.startsWith(QLatin1String("--"))) {
            if (!format.isEmpty())
                return usage(QStringLiteral("more than one format option"));
            // Only collected here; whether the option fits is decided once the command is known,
            // since "--csv" is valid for log but not for tariffs.
            format = a;
        } else {
            files.append(a);
        }
    }
    // Comes before the command name is checked, so an unknown command without a file is reported
    // as a missing file.
    if (files.size() != 1)
        return usage(QStringLiteral("expected exactly one file"));
    if (command == QLatin1String("log")) {
        if (format.isEmpty() || format == QLatin1String("--csv"))
            return exportLog(files.first(), TLogFormat::Csv);
        if (format == QLatin1String("--csv-de"))
            return exportLog(files.first(), TLogFormat::GermanCsv);
        if (format == QLatin1String("--json"))
            return exportLog(files.first(), TLogFormat::Json);
        return usage(QStringLiteral("unknown option %1").arg(format));
    }
    if (command == QLatin1String("tariffs")) {
        // JSON is the only format for tariffs, so "--json" is accepted but changes nothing.
        if (!format.isEmpty() && format != QLatin1String("--json"))
            return usage(QStringLiteral("unknown option %1").arg(format));
        return exportTariffs(files.first());
    }
    return usage(QStringLiteral("unknown command %1").arg(command));
}
