// Error reporting of the patch engine: the exception classes a host raises from
// its OnError handler to steer a run. The codes and message identifiers that
// TUpdate hands to that handler are in UpdateErrorCodes.h.
#pragma once

#include "Stream.h"
#include "UpdateErrorCodes.h"

#include <string>

namespace patch {

// Raised by a host's OnError handler to abort the run. When the update file
// enables undo, every change made so far is undone and the run ends with code 1;
// otherwise only the current entry is given up.
class EDifferenceError : public Exception {
public:
    explicit EDifferenceError(const std::string& message) : Exception(message) {}
};

// Raised by a host's OnError handler to skip the current entry quietly; the run
// goes on with the next entry.
class EHarmlessDifferenceError : public EDifferenceError {
public:
    explicit EHarmlessDifferenceError(const std::string& message) : EDifferenceError(message) {}
};

// Raised by the engine itself after it has undone an aborted run; ApplyUpdateFile
// turns it into code 1 with the exception's (empty) message.
class EUpdateFileError : public Exception {
public:
    explicit EUpdateFileError(const std::string& message) : Exception(message) {}
};

} // namespace patch
