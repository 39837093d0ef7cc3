// What the updater and update-apply tell a user about the state folder: an
// interrupted update taken back, and the previous version restored. German,
// like the rest of the updater's interface.
#pragma once

#include "InstallJournal.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace patch::texts {

inline std::string Recovered(const std::string& dir) {
    return "Ein unterbrochenes Update wurde rückgängig gemacht: " + dir + " ist wieder auf dem alten Stand.";
}

inline std::string NothingToRecover(const std::string& dir) {
    return "In " + dir + " gibt es kein unterbrochenes Update.";
}

inline std::string RecoveryFailed(const std::string& name) {
    return "Ein unterbrochenes Update konnte nicht rückgängig gemacht werden: " + name +
           " ließ sich nicht wiederherstellen.";
}

// "12,3 MB" (or "8 kB" below a megabyte): the space the kept version takes,
// with a decimal comma.
inline std::string KeptSize(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu kB", static_cast<unsigned long long>((bytes + 1023) / 1024));
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    std::string out = text;
    if (const size_t dot = out.find('.'); dot != std::string::npos)
        out[dot] = ',';
    return out;
}

inline std::string KeptVersionNote(std::uint64_t bytes) {
    return "Die vorherige Version wird aufbewahrt und belegt " + KeptSize(bytes) + ".";
}

inline std::string RollbackResult(const TRollback& r) {
    switch (r.Result) {
    case TRollback::TResult::Done:
        return "Die vorherige Version wurde wiederhergestellt.";
    case TRollback::TResult::NoKeptVersion:
        return "Es ist keine vorherige Version vorhanden.";
    case TRollback::TResult::FileChanged:
        return "Die vorherige Version wurde nicht wiederhergestellt: die Datei " + r.Name +
               " wurde seit dem Update verändert. Es wurde nichts geändert.";
    case TRollback::TResult::Failed:
        break;
    }
    return "Die vorherige Version konnte nicht wiederhergestellt werden (" + r.Name + "). Es wurde nichts geändert.";
}

} // namespace patch::texts
