// orvelta-export: prints Orvelta's connection log or a tariff file as CSV or
// JSON, for an accountant, a backup, or a check of a file byte by byte.
#include "AtomicFile.h"
#include "ConnectionLog.h"
#include "DateTime.h"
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

using namespace orvelta;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 64; // EX_USAGE

const char* const kHelp = "Usage:\n"
                          "  orvelta-export log [--csv|--json] DIALUP_OTL\n"
                          "  orvelta-export tariffs [--json] TARIFF_FILE\n"
                          "\n"
                          "log      prints every complete record of a connection log (dialup.otl), one per\n"
                          "         row: account, start and end (ISO 8601 local time), seconds, cost in\n"
                          "         cents, bytes received, bytes sent. CSV with a header row (default) or\n"
                          "         a JSON array. A torn last record is reported on standard error.\n"
                          "tariffs  prints a tariff file (.tfd, version 2 or 3) as JSON: the header,\n"
                          "         the totals and every tariff's fields. Passwords are never printed;\n"
                          "         a stored one shows as \"(set)\".\n"
                          "\n"
                          "--version prints the version, --help this text.\n"
                          "Exit status: 0 success, 1 file unreadable, 64 usage error.\n";

void out(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void err(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

int usage(const QString& problem) {
    err(QStringLiteral("orvelta-export: %1").arg(problem));
    err(QStringLiteral("Try 'orvelta-export --help'."));
    return kExitUsage;
}

// JSON has no NaN or infinity; such values (only in damaged files) become null.
QJsonValue number(double v) {
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

QString numberText(double v) {
    return std::isfinite(v) ? QString::number(v, 'g', QLocale::FloatingPointShortest) : QString();
}

QString isoLocal(TDateTime v) {
    const QDateTime dt = toQDateTime(v);
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) : QString();
}

QString csvField(const QString& s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
        return s;
    QString quoted = s;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A JSON string literal, escaped as QJsonDocument escapes it.
QByteArray jsonString(const QString& s) {
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonNumber(double v) {
    return std::isfinite(v) ? numberText(v).toUtf8() : QByteArray("null");
}

QByteArray jsonDate(TDateTime v) {
    const QString text = isoLocal(v);
    return text.isEmpty() ? QByteArray("null") : jsonString(text);
}

// One log record as a JSON object with its fields in row order.
QByteArray logJson(const TConnectionRec& r) {
    return "{\"account\":" + jsonString(r.Account) + ",\"start\":" + jsonDate(r.StartTime) +
           ",\"end\":" + jsonDate(r.EndTime) + ",\"seconds\":" + QByteArray::number(r.Seconds) +
           ",\"cost_cents\":" + jsonNumber(r.Cost) + ",\"bytes_received\":" + QByteArray::number(r.BytesReceived) +
           ",\"bytes_sent\":" + QByteArray::number(r.BytesSent) + "}";
}

int exportLog(const QString& path, bool json) {
    // The opening line is written with the first record (or at the end), so an
    // unreadable file prints nothing on standard output.
    bool started = false;
    bool first = true;
    const auto start = [&] {
        if (!started)
            out(json ? QByteArray("[")
                     : QByteArray("account,start,end,seconds,cost_cents,bytes_received,bytes_sent\r\n"));
        started = true;
    };
    int torn = 0;
    const common::IoStatus st = ReadAllLogRecords(
        path,
        [&](const TConnectionRec& r) {
            start();
            if (json) {
                out((first ? "\n  " : ",\n  ") + logJson(r));
            } else {
                const QStringList fields = {csvField(r.Account),         isoLocal(r.StartTime),
                                            isoLocal(r.EndTime),         QString::number(r.Seconds),
                                            numberText(r.Cost),          QString::number(r.BytesReceived),
                                            QString::number(r.BytesSent)};
                out(fields.join(QLatin1Char(',')).toUtf8() + "\r\n");
            }
            first = false;
        },
        torn);
    if (!st) {
        err(QStringLiteral("orvelta-export: %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(st.code()))));
        return kExitUnreadable;
    }
    start();
    if (json)
        out(first ? "]\n" : "\n]\n");
    if (torn > 0)
        err(QStringLiteral("orvelta-export: %1: skipped a torn last record of %2 bytes").arg(path).arg(torn));
    return kExitOk;
}

template <std::size_t N> QString hex(const std::array<std::uint8_t, N>& bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), N).toHex());
}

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

int exportTariffs(const QString& path) {
    // Tariff files are small; one above this size is not one.
    constexpr qint64 kMaxBytes = qint64(1) << 30;
    QByteArray bytes;
    const common::IoStatus st = common::readWholeFile(path, bytes, kMaxBytes);
    if (!st) {
        err(QStringLiteral("orvelta-export: %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(st.code()))));
        return kExitUnreadable;
    }
    ParsedTarifFile parsed;
    if (!parseTarifFile(bytes, parsed)) {
        err(QStringLiteral("orvelta-export: %1: header or totals cut short (%2 bytes)").arg(path).arg(bytes.size()));
        return kExitUnreadable;
    }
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
    if (!parsed.complete)
        err(QStringLiteral("orvelta-export: %1: %2 of %3 tariffs present, the last one cut short or missing")
                .arg(path)
                .arg(parsed.tarife.size())
                .arg(static_cast<qint64>(parsed.header.LastIndex) + 1));
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "orvelta-export"))
        return 0;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out(kHelp);
        return kExitOk;
    }
    if (args.isEmpty())
        return usage(QStringLiteral("missing command"));
    const QString command = args.takeFirst();
    QString format;
    QStringList files;
    for (const QString& a : args) {
        if (a.startsWith(QLatin1String("--"))) {
            if (!format.isEmpty())
                return usage(QStringLiteral("more than one format option"));
            format = a;
        } else {
            files.append(a);
        }
    }
    if (files.size() != 1)
        return usage(QStringLiteral("expected exactly one file"));
    if (command == QLatin1String("log")) {
        if (!format.isEmpty() && format != QLatin1String("--csv") && format != QLatin1String("--json"))
            return usage(QStringLiteral("unknown option %1").arg(format));
        return exportLog(files.first(), format == QLatin1String("--json"));
    }
    if (command == QLatin1String("tariffs")) {
        if (!format.isEmpty() && format != QLatin1String("--json"))
            return usage(QStringLiteral("unknown option %1").arg(format));
        return exportTariffs(files.first());
    }
    return usage(QStringLiteral("unknown command %1").arg(command));
}
