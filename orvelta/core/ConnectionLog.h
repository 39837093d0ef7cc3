#pragma once
// The connection log "dialup.otl" in the program directory: 64-byte
// TConnectionRec records one after another, no header, shared by all users.

#include "ConnectionRecord.h"
#include "Formats.h"
#include "IoStatus.h"

#include <QList>
#include <QString>
#include <functional>

namespace orvelta {

// Lines of logged connections shown in the connection list.
constexpr int LogLinesShown = 30;

QString logPath(const QString& programDir);

// Appends rec. A torn last record (the file's size is no multiple of 64) is
// overwritten, so records stay aligned; the file is created when missing. A
// write that fails is undone and reported.
common::IoStatus AppendLog(const QString& programDir, const TConnectionRec& rec);

// The records the connection list shows: the newest 30, oldest first. A torn
// last record is dropped together with the complete one before it. Only the
// file's size and its last records are read. A missing log is created empty.
// LogLineIndex (the running connection's line) is shown.size().
common::IoStatus ReloadLog(const QString& programDir, QList<TConnectionRec>& shown);

// ReloadLog as the connection list shows it: one LogLine per shown record, and
// LogLineIndex, the line the running connection takes (the number of lines).
common::IoStatus ReloadLogLines(const QString& programDir, const TextWidth& width, const DisplayFormats& formats,
                                QStringList& lines, int& LogLineIndex);

// Every complete record of the log at path, in order (for the export tool).
// tornBytes receives the length of a torn tail (0 when none).
common::IoStatus ReadAllLogRecords(const QString& path, const std::function<void(const TConnectionRec&)>& visit,
                                   int& tornBytes);

} // namespace orvelta
