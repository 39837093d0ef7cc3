// update-apply: a command-line host for the patch engine.
//
//   update-apply [--abort-on CODES] [--skip-on CODES] [--undo-on-stop] [--auto] [--public-key BASE64]
//                UPDATE_FILE TARGET_DIR
//
// Prints one line per event on standard output and lets the caller choose how
// the host reacts to error codes, which is how a host asks for undo.

#include "Signature.h"
#include "Update.h"
#include "Version.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// A run that returns normally ends with 0 or 1. Status 2 also covers a standard output that could
// not be written, because the event lines are the result the caller reads.
constexpr int kExitOk = 0;
constexpr int kExitErrorsReported = 1;
constexpr int kExitException = 2;
constexpr int kExitBadSignature = 3;
constexpr int kExitUsage = 64;

// The raw string keeps line breaks and backslashes as typed, so \xNN below is printed literally
// and needs no escaping.
const char* const kHelp =
    R"(Usage: update-apply [--abort-on CODES] [--skip-on CODES] [--undo-on-stop] [--auto] [--public-key BASE64]
                    UPDATE_FILE TARGET_DIR

Applies the update file UPDATE_FILE to the directory TARGET_DIR with the
updater's patch engine, exactly as the updater would, and prints one line per
event on standard output, in order:

  progress MAX POSITION   after each entry: payload size and offset reached
  error CODE ERRORSTRING  a problem reported by the engine
  end                     the run is over (with --auto: the log file's name)

Control characters in an ERRORSTRING are printed as \xNN, so each event
stays on one line. File names in error texts are full paths.

Options:
  --abort-on CODES  comma-separated error codes (e.g. 11,12) on which this host
                    raises EDifferenceError: the engine gives up the entry and,
                    when the update file enables undo, undoes the whole run
                    (code 7, then code 1).
  --skip-on CODES   error codes on which this host raises
                    EHarmlessDifferenceError: the entry is skipped quietly and
                    the run goes on.
  --undo-on-stop    when the update file enables undo, a run that stops while
                    its entries are walked is undone, as the updater has it
                    (then code 1 follows the code that stopped it).
  --auto            automatic mode: instead of ending with "end", the engine
                    writes its log to the current directory as the update
                    file's name with the extension ".log" (or ".err" when the
                    run failed); its name is printed last.
  --public-key BASE64
                    the publisher's Ed25519 public key (32 bytes in base64,
                    as update-build keygen prints it): UPDATE_FILE is applied
                    only when UPDATE_FILE.sig holds its valid signature, as
                    the updater does with PublicKey set in updater.ini.
  -h, --help        show this text.
      --version     print the version.

Exit status:
  0   the run reported no error
  1   the run reported at least one error
  2   an exception left the run (damaged or truncated file); its message
      goes to standard error
  3   with --public-key: the signature is missing or wrong; nothing applied
  64  usage error

Try an update on a copy of an installation; the engine changes TARGET_DIR in
place.
)";

// Hands back the exit status so that callers can write "return Usage(...)". Every call happens
// while the command line is still being checked, before the engine is set up.
int Usage(const std::string& problem) {
    std::cerr
        << "update-apply: " << problem << "\n"
        << "usage: update-apply [--abort-on CODES] [--skip-on CODES] [--undo-on-stop] [--auto] [--public-key BASE64] "
           "UPDATE_FILE TARGET_DIR\n"
        << "Try 'update-apply --help' for more information.\n";
    return kExitUsage;
}

// Adds to codes without clearing it, so a repeated option accumulates. On false, items ahead of
// the bad one are already in the set; the caller then ends the program. For "11,12" the items
// start at 0 and 3, and start becomes 6, past the size of 5, which ends the loop.
bool ParseCodes(const std::string& text, std::set<int>& codes) {
    if (text.empty()) {
        return false;
    }
    size_t start = 0;
    // The "<=" gives a trailing comma its own empty item: for "11," start reaches 3, equal to the
    // size, and the empty item is rejected below. With "<" the list would be accepted.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(start, end - start);
        // Nine digits are at most 999999999, which fits an int, so std::stoi below cannot throw.
        // Signs and spaces are refused too.
        if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        codes.insert(std::stoi(item));
        start = end + 1;
    }
    return true;
}

// Escapes control bytes so that a line break inside an error text cannot start a false event line.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable; the loop variable is
// unsigned because a signed char would make them negative and below 0x20.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            // Four characters and the terminating zero, for example \x0A for a line feed.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// An empty file gives an empty string, while nullopt means that the file could not be read. Binary
// mode matters because a signature covers the exact bytes.
std::optional<std::string> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

// Empty when UPDATE_FILE.sig holds a valid signature of the file by key;
// otherwise why not.
std::string SignatureProblem(const std::string& updateFile, const signature::TPublicKey& key) {
    const std::optional<std::string> sigText = ReadWhole(updateFile + ".sig");
    if (!sigText)
        return "no signature file " + updateFile + ".sig";
    const std::optional<signature::TSignature> sig = signature::ParseSignature(*sigText);
    if (!sig)
        return updateFile + ".sig is not 64 bytes in base64 on one line";
    // Read only after the signature has parsed, so a missing or malformed .sig is reported without
    // loading the whole update.
    const std::optional<std::string> content = ReadWhole(updateFile);
    if (!content)
        return "cannot read " + updateFile;
    if (!signature::Verify(key, reinterpret_cast<const std::uint8_t*>(content->data()), content->size(), *sig))
        return "the signature does not match " + updateFile + " and the public key";
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "update-apply"))
        return 0;
    std::set<int> abortOn;
    std::set<int> skipOn;
    bool autoMode = false;
    bool undoOnStop = false;
    std::optional<signature::TPublicKey> publicKey;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return kExitOk;
        }
        if (arg == "--auto") {
            autoMode = true;
        } else if (arg == "--undo-on-stop") {
            undoOnStop = true;
        } else if (arg == "--public-key") {
            // The key must be the next argument; there is no "--public-key=" form, which ends up
            // as an unknown option. If the option is repeated, the last key counts.
            if (i + 1 >= argc)
                return Usage("--public-key needs a key");
            publicKey = signature::ParsePublicKey(argv[++i]);
            if (!publicKey)
                return Usage("--public-key needs 32 bytes in base64");
        } else if (arg == "--abort-on" || arg == "--skip-on" || arg.rfind("--abort-on=", 0) == 0 ||
                   arg.rfind("--skip-on=", 0) == 0) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that covers both "--abort-on CODES" and "--abort-on=CODES".
            const bool abort = arg.rfind("--abort-on", 0) == 0;
            std::string value;
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                // "--abort-on=11,12" gives "11,12"; "--abort-on=" gives an empty value, which
                // ParseCodes refuses.
                value = arg.substr(eq + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return Usage(arg + " needs a list of codes");
            }
            if (!ParseCodes(value, abort ? abortOn : skipOn)) {
                return Usage("invalid list of codes '" + value + "'");
            }
        } else if (arg == "--") {
            // Shares i with the outer loop, so that loop ends as well. Names that begin with a
            // dash can be given this way.
            for (++i; i < argc; ++i) {
                positional.emplace_back(argv[i]);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            // A lone "-" and an empty argument also arrive here as ordinary names.
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        return Usage("expected UPDATE_FILE and TARGET_DIR");
    }
    // The error handler tests abortOn first, so a code in both sets would silently lose its skip.
    for (int code : abortOn) {
        if (skipOn.count(code) != 0) {
            return Usage("code " + std::to_string(code) + " is given to both --abort-on and --skip-on");
        }
    }
    // An empty name would make back() below undefined, and adding the slash would turn it into the
    // root directory.
    if (positional[1].empty()) {
        return Usage("TARGET_DIR is empty");
    }

    // Runs before the engine object exists, so a refused signature leaves TARGET_DIR untouched.
    if (publicKey) {
        const std::string problem = SignatureProblem(positional[0], *publicKey);
        if (!problem.empty()) {
            std::cerr << "update-apply: " << problem << "; nothing applied\n";
            return kExitBadSignature;
        }
    }

    patch::TUpdate update;
    update.AutoUpdate = autoMode;
    update.UndoOnStop = undoOnStop;
    update.TargetDir = positional[1];
    if (update.TargetDir.back() != '/') {
        update.TargetDir += '/';
    }
    // Set for skipped codes too, so a run whose only errors were skipped still exits with 1.
    bool errorsReported = false;
    // The line is printed and flushed before any throw, so the caller sees the code even when the
    // exception cuts the entry short. A code in neither set returns normally and leaves the
    // reaction to the engine.
    update.OnError = [&](patch::TUpdate&, std::int32_t code, const std::string& text) {
        errorsReported = true;
        std::cout << "error " << code << " " << Printable(text) << "\n" << std::flush;
        if (abortOn.count(code) != 0) {
            throw patch::EDifferenceError("aborted on code " + std::to_string(code));
        }
        if (skipOn.count(code) != 0) {
            throw patch::EHarmlessDifferenceError("skipped on code " + std::to_string(code));
        }
    };
    update.OnProgress = [](patch::TUpdate&, std::int32_t max, std::int32_t position) {
        std::cout << "progress " << max << " " << position << "\n";
    };
    update.OnEndUpdate = [](patch::TUpdate&) { std::cout << "end\n"; };

    int status = kExitOk;
    try {
        update.ApplyUpdateFile(positional[0]);
    } catch (const std::exception& e) {
        // The log's name is printed on this path too, so it is still the last line of standard
        // output after a failure.
        if (autoMode) {
            std::cout << update.LogFileName() << "\n";
        }
        // Flushed first so that the message follows the events when both streams go to the same
        // place.
        std::cout.flush();
        std::cerr << "update-apply: " << e.what() << "\n";
        return kExitException;
    }
    if (autoMode) {
        std::cout << update.LogFileName() << "\n";
    }
    if (errorsReported) {
        status = kExitErrorsReported;
    }
    // Buffered output can fail as late as this flush, for example on a full disk, so the stream is
    // tested only afterwards.
    std::cout.flush();
    return std::cout ? status : kExitException;
}
