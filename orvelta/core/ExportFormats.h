#pragma once
// The export formats of the connection log and of the tariffs' status, shared
// by the orvelta-export tool and the statistics window, so both write the same
// bytes.
//
// Log, one row (or object) per call, every complete record in file order:
//   Csv        account,start,end,seconds,cost_cents,bytes_received,bytes_sent;
//              "," separated, ISO 8601 local times, cents, CR LF line ends,
//              fields with "," '"' CR or LF in double quotes ('"' doubled)
//   GermanCsv  for spreadsheets with German settings: UTF-8 with a byte order
//              mark, ";" separated, decimal comma, CR LF line ends, columns
//              Account;Start;Ende;Dauer;Sekunden;Kosten (€);Bytes empfangen;
//              Bytes gesendet with dates as 31.03.2026 14:05:00, the duration
//              as 1:02:03 and the cost in euros (at least two decimals)
//   Json       an array of objects {"account","start","end","seconds",
//              "cost_cents","bytes_received","bytes_sent"}; times ISO 8601 or
//              null, numbers not finite as null
// Status of a tariff file: see StatusJson and StatusText.

#include "ConnectionRecord.h"
#include "Forecast.h"
#include "IoStatus.h"
#include "TariffRecord.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <functional>

namespace orvelta {

enum class TLogFormat { Csv, GermanCsv, Json };

// Writes a log export piece by piece. Nothing is written before the first
// record or Finish, so a caller that fails before either writes nothing.
class TLogWriter {
public:
    using Sink = std::function<void(const QByteArray&)>;
    TLogWriter(TLogFormat format, Sink sink);
    void Add(const TConnectionRec& rec);
    void Finish();

private:
    void Start();
    TLogFormat m_format;
    Sink m_sink;
    bool m_started = false;
    bool m_first = true;
};

// The whole log at logFile in that format. On a read error what was written
// so far stays written (nothing when the file could not be opened).
common::IoStatus ExportLog(const QString& logFile, TLogFormat format, const TLogWriter::Sink& sink, int& tornBytes);
// The same into memory.
common::IoStatus ExportLog(const QString& logFile, TLogFormat format, QByteArray& out, int& tornBytes);

// A tariff's status for scripts.
struct TStatusRow {
    QString Name;
    TForecast Forecast;
};
QList<TStatusRow> StatusRows(const QList<TTarifRec>& tarife, const QDate& today);
// The kind's name in the status: "cost", "time" or "none".
QString KindName(TLimitKind kind);
// An array of objects {"name","kind","used","limit","percent","days_left",
// "forecast","forecast_percent","reached_on"}: used, limit and forecast in
// cents ("cost") or minutes ("time"), rounded to two decimals, percentages to
// one; reached_on YYYY-MM-DD. What a tariff lacks (no limit, no forecast yet,
// a limit not reached at this rate) is null.
QByteArray StatusJson(const QList<TStatusRow>& rows);
// The same as tab-separated text with a header line, "-" for null.
QByteArray StatusText(const QList<TStatusRow>& rows);
// The share a script's --alert compares: the forecast's percent, or the
// use's while there is no forecast yet (a limit already passed on the first
// day counts); 0 without a limit.
double AlertPercent(const TForecast& f);

} // namespace orvelta
