/*
 * Turns connection records and tariff forecasts into CSV, JSON and tab-separated bytes. For the
 * log, ExportLog passes each record it is handed to a TLogWriter, which formats it and gives the
 * bytes to the sink piece by piece, keeping only two flags between calls. For the status,
 * StatusRows makes one forecast per tariff, and StatusJson and StatusText both render it through
 * StatusFields, so they agree on rounding and on which values are null.
 */
#include "ExportFormats.h"

#include "ConnectionLog.h"
#include "GermanFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace orvelta {

namespace {

// Writes the fewest digits that read back as the same double, with a point as decimal sign. A
// value that is not finite gives an empty text, which leaves its CSV field empty.
QString NumberText(double v) {
    return std::isfinite(v) ? QString::number(v, 'g', QLocale::FloatingPointShortest) : QString();
}

// The text carries no zone offset. Milliseconds are cut off here, but toQDateTime has already
// rounded to the nearest one, so a double slightly below 14:05:00 does not show as 14:04:59.
QString IsoLocal(TDateTime v) {
    const QDateTime dt = toQDateTime(v);
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) : QString();
}

QString GermanDateTime(TDateTime v) {
    const QDateTime dt = toQDateTime(v);
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
}

// A field in double quotes when it holds the separator, a quote or a line break.
QString CsvField(const QString& s, QChar separator) {
    if (!s.contains(separator) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
        return s;
    QString quoted = s;
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too: a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Euros from cents with a decimal comma: at least two decimals, up to four
// (a cent's fractions, as per-minute prices have them), no grouping.
QString EuroNumber(double cents) {
    if (!std::isfinite(cents))
        return QString();
    QString text = QString::number(cents / 100.0, 'f', 4);
    // Zeros are dropped only while more than two decimals remain: 150 cents give 1.5000, then
    // 1.500, then 1.50, where the point at index 1 is no longer below size 4 minus 3.
    while (text.endsWith(QLatin1Char('0')) && text.indexOf(QLatin1Char('.')) < text.size() - 3)
        text.chop(1);
    // A tiny negative amount such as -0.001 cents rounds to -0.0000 and is trimmed to this text,
    // so one comparison after the loop is enough.
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

// A JSON string literal, escaped as QJsonDocument escapes it.
QByteArray JsonString(const QString& s) {
    // The string is wrapped in an array because a QJsonDocument holds an array or object at its
    // top level; the two brackets are cut off again below.
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// JSON has no literal for NaN or infinity, hence null.
QByteArray JsonNumber(double v) {
    return std::isfinite(v) ? NumberText(v).toUtf8() : QByteArray("null");
}

QByteArray JsonDate(TDateTime v) {
    const QString text = IsoLocal(v);
    return text.isEmpty() ? QByteArray("null") : JsonString(text);
}

QByteArray LogJson(const TConnectionRec& r) {
    return "{\"account\":" + JsonString(r.Account) + ",\"start\":" + JsonDate(r.StartTime) +
           ",\"end\":" + JsonDate(r.EndTime) + ",\"seconds\":" + QByteArray::number(r.Seconds) +
           ",\"cost_cents\":" + JsonNumber(r.Cost) + ",\"bytes_received\":" + QByteArray::number(r.BytesReceived) +
           ",\"bytes_sent\":" + QByteArray::number(r.BytesSent) + "}";
}

QByteArray CsvRow(const TConnectionRec& r) {
    const QChar comma = QLatin1Char(',');
    // Only the account can contain a comma: the dates are digits and punctuation without one, and
    // NumberText writes a decimal point. A new text field would have to go through CsvField as
    // well.
    const QStringList fields = {CsvField(r.Account, comma),  IsoLocal(r.StartTime), IsoLocal(r.EndTime),
                                QString::number(r.Seconds),  NumberText(r.Cost),    QString::number(r.BytesReceived),
                                QString::number(r.BytesSent)};
    return fields.join(comma).toUtf8() + "\r\n";
}

QByteArray GermanCsvRow(const TConnectionRec& r) {
    const QChar semicolon = QLatin1Char(';');
    const QStringList fields = {CsvField(r.Account, semicolon),
                                GermanDateTime(r.StartTime),
                                GermanDateTime(r.EndTime),
                                FormatClock(r.Seconds),
                                QString::number(r.Seconds),
                                EuroNumber(r.Cost),
                                QString::number(static_cast<std::uint32_t>(r.BytesReceived)),
                                QString::number(static_cast<std::uint32_t>(r.BytesSent))};
    return fields.join(semicolon).toUtf8() + "\r\n";
}

// Rounded to the given decimals for the status; not finite as null.
QByteArray Rounded(double v, int decimals) {
    if (!std::isfinite(v))
        return "null";
    const double scale = std::pow(10.0, decimals);
    // With one decimal, 33.36 becomes 333.6, rounds to 334 and gives 33.4. The shortest format
    // then drops trailing zeros, so 12.50 is written as 12.5.
    double r = std::round(v * scale) / scale;
    if (r == 0)
        r = 0; // no "-0"
    return QByteArray::number(r, 'g', QLocale::FloatingPointShortest);
}

// Each member is a finished JSON literal (a number, null or a quoted date), so StatusJson can
// append it unchanged.
struct TStatusFields {
    QByteArray used, limit, percent, forecast, forecastPercent, reachedOn;
};

// The status values as JSON literals (null where a tariff lacks one).
TStatusFields StatusFields(const TForecast& f) {
    // Everything starts as null and is overwritten only where the forecast has a value; a tariff
    // without a limit keeps all six.
    TStatusFields s{"null", "null", "null", "null", "null", "null"};
    if (f.Kind == TLimitKind::None)
        return s;
    s.used = Rounded(f.Used, 2);
    s.limit = Rounded(f.Limit, 2);
    s.percent = Rounded(f.Percent(), 1);
    if (f.Available) {
        s.forecast = Rounded(f.Expected, 2);
        s.forecastPercent = Rounded(f.ExpectedPercent(), 1);
    }
    if (f.ReachedOn.isValid())
        s.reachedOn = '"' + f.ReachedOn.toString(Qt::ISODate).toLatin1() + '"';
    return s;
}

} // namespace

TLogWriter::TLogWriter(TLogFormat format, Sink sink) : m_format(format), m_sink(std::move(sink)) {}

// Both Add and Finish call this, so the header comes out once, before the first record, and an
// empty log still gets one.
void TLogWriter::Start() {
    if (m_started)
        return;
    m_started = true;
    switch (m_format) {
    case TLogFormat::Csv:
        // The column order must match the field order in CsvRow.
        m_sink("account,start,end,seconds,cost_cents,bytes_received,bytes_sent\r\n");
        break;
    case TLogFormat::GermanCsv:
        m_sink(
            QByteArray("\xEF\xBB\xBF") +
            QStringLiteral("Account;Start;Ende;Dauer;Sekunden;Kosten (€);Bytes empfangen;Bytes gesendet\r\n").toUtf8());
        break;
    case TLogFormat::Json:
        m_sink("[");
        break;
    }
}

void TLogWriter::Add(const TConnectionRec& rec) {
    Start();
    switch (m_format) {
    case TLogFormat::Csv:
        m_sink(CsvRow(rec));
        break;
    case TLogFormat::GermanCsv:
        m_sink(GermanCsvRow(rec));
        break;
    case TLogFormat::Json:
        // The separator goes before each object because the writer cannot know whether another
        // record follows; this leaves no trailing comma.
        m_sink((m_first ? "\n  " : ",\n  ") + LogJson(rec));
        break;
    }
    m_first = false;
}

// To be called once, after the last Add: a second call would write another closing bracket in
// JSON. Without records the result is [], while the CSV formats need no ending.
void TLogWriter::Finish() {
    Start();
    if (m_format == TLogFormat::Json)
        m_sink(m_first ? "]\n" : "\n]\n");
}

common::IoStatus ExportLog(const QString& logFile, TLogFormat format, const TLogWriter::Sink& sink, int& tornBytes) {
    TLogWriter writer(format, sink);
    const common::IoStatus st = ReadAllLogRecords(
        logFile, [&](const TConnectionRec& r) { writer.Add(r); }, tornBytes);
    // After a failed read the JSON array stays unclosed, so a partial export does not parse as a
    // complete one.
    if (st)
        writer.Finish();
    return st;
}

common::IoStatus ExportLog(const QString& logFile, TLogFormat format, QByteArray& out, int& tornBytes) {
    // Earlier content is discarded even when the read then fails; out holds whatever pieces were
    // written before the error.
    out.clear();
    return ExportLog(
        logFile, format, [&out](const QByteArray& piece) { out += piece; }, tornBytes);
}

QList<TStatusRow> StatusRows(const QList<TTarifRec>& tarife, const QDate& today) {
    QList<TStatusRow> rows;
    for (const TTarifRec& t : tarife)
        rows << TStatusRow{t.Name, ForecastOf(t, today)};
    return rows;
}

QString KindName(TLimitKind kind) {
    switch (kind) {
    case TLimitKind::Cost:
        return QStringLiteral("cost");
    case TLimitKind::Time:
        return QStringLiteral("time");
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumeration.
    case TLimitKind::None:
        break;
    }
    return QStringLiteral("none");
}

QByteArray StatusJson(const QList<TStatusRow>& rows) {
    QByteArray out = "[";
    bool first = true;
    for (const TStatusRow& row : rows) {
        const TForecast& f = row.Forecast;
        const TStatusFields s = StatusFields(f);
        out += (first ? "\n  " : ",\n  ");
        out += "{\"name\":" + JsonString(row.Name) + ",\"kind\":" + JsonString(KindName(f.Kind)) +
               ",\"used\":" + s.used + ",\"limit\":" + s.limit + ",\"percent\":" + s.percent +
               ",\"days_left\":" + QByteArray::number(f.DaysLeft) + ",\"forecast\":" + s.forecast +
               ",\"forecast_percent\":" + s.forecastPercent + ",\"reached_on\":" + s.reachedOn + "}";
        first = false;
    }
    out += first ? "]\n" : "\n]\n";
    return out;
}

QByteArray StatusText(const QList<TStatusRow>& rows) {
    QByteArray out = "name\tkind\tused\tlimit\tpercent\tdays_left\tforecast\tforecast_percent\treached_on\n";
    // Turns a StatusFields literal into plain text: null becomes a dash, a date loses its quotes
    // and a number stays as it is. Cutting the quotes is enough because the date contains no
    // escapes.
    const auto text = [](const QByteArray& literal) {
        if (literal == "null")
            return QByteArray("-");
        return literal.startsWith('"') ? literal.mid(1, literal.size() - 2) : literal;
    };
    for (const TStatusRow& row : rows) {
        const TForecast& f = row.Forecast;
        const TStatusFields s = StatusFields(f);
        QString name = row.Name;
        // A tab inside a name would shift the columns after it.
        name.replace(QLatin1Char('\t'), QLatin1Char(' '));
        out += name.toUtf8() + '\t' + KindName(f.Kind).toLatin1() + '\t' + text(s.used) + '\t' + text(s.limit) + '\t' +
               text(s.percent) + '\t' + QByteArray::number(f.DaysLeft) + '\t' + text(s.forecast) + '\t' +
               text(s.forecastPercent) + '\t' + text(s.reachedOn) + '\n';
    }
    return out;
}

// The percentage is returned unrounded, unlike in the status output: 99.96 stays 99.96 here, while
// StatusFields shows 100.
double AlertPercent(const TForecast& f) {
    if (f.Kind == TLimitKind::None)
        return 0;
    return f.Available ? f.ExpectedPercent() : f.Percent();
}

} // namespace orvelta
