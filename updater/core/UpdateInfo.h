#pragma once
// The update info and the texts around a download.
//
// The update info is a plain text published over HTTP, one line per program
// version: the decimal CRC-32 of that version's executable, one separator
// character (any), then the entry: a path or address whose part after the last
// "/" is the name of the update file. Lines end with CR LF, LF or CR; lines that
// do not begin with the installed CRC text are ignored, and the last matching
// line counts. Example:
//
//     3121394539 ftp://ftp.example.org/orvelta/orv101.upd
//     1780324910;orv102.upd
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace updater {

// The update info is read up to this size; a longer answer is taken as a failed search.
inline constexpr qint64 kMaxUpdateInfoBytes = 1024 * 1024;

QStringList SplitUpdateInfo(const QByteArray& body);

// The entry of the last line that begins with crcText, without the CRC text and
// the separator after it; empty when there is none.
QString FindUpdateEntry(const QStringList& lines, const QString& crcText);

// The part of an entry after its last "/", the name of the update file.
QString UpdateFileNameOf(const QString& entry);

// The name comes from a server and is joined to the installation directory and
// sent to the FTP server: only a plain file name is accepted (not empty, not "."
// or "..", no "\" and no control characters).
bool IsPlainFileName(const QString& name);

// Byte counts as the download status shows them, in decimal units: "999 bytes",
// "2,50 Kb", "1,00 Mb", with the locale's decimal separator.
QString FormatByteCount(qint64 n, const QLocale& locale = QLocale());

// Download progress in percent: total * 100 / size rounded to the nearest
// integer, halves to the even neighbour; 0 when size is 0; 100 only once the
// whole file is there (99 at most before), so 100 shows once per download.
int DownloadPercent(qint64 total, qint64 size);

// "Lade Update: <total> von <size> / <percent> %".
QString DownloadStatusText(qint64 total, qint64 size, const QLocale& locale = QLocale());

} // namespace updater
