// update-apply: a command-line host for the patch engine.
//
//   update-apply [--abort-on CODES] [--skip-on CODES] [--undo-on-stop] [--journal] [--auto]
//                [--info INFO_FILE --exe NAME] [--public-key BASE64] UPDATE_FILE TARGET_DIR
//   update-apply --recover TARGET_DIR
//   update-apply --rollback TARGET_DIR
//
// Prints one line per event on standard output and lets the caller choose how
// the host reacts to error codes, which is how a host asks for undo.

#include "Crc32.h"
#include "InfoBinding.h"
#include "InstallJournal.h"
#include "KeptVersionTexts.h"
#include "PrintableText.h"
#include "Signature.h"
#include "Update.h"
#include "VerifiedCopy.h"
#include "Version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitErrorsReported = 1;
constexpr int kExitException = 2;
constexpr int kExitBadSignature = 3;
constexpr int kExitNotRecovered = 4;
constexpr int kExitRefusedByInfo = 5;
constexpr int kExitUsage = 64;

const char* const kHelp =
    R"(Usage: update-apply [--abort-on CODES] [--skip-on CODES] [--undo-on-stop] [--journal] [--auto]
                    [--info INFO_FILE --exe NAME] [--public-key BASE64] UPDATE_FILE TARGET_DIR
       update-apply --recover TARGET_DIR
       update-apply --rollback TARGET_DIR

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
  --journal         as the updater does: before changing anything the run
                    writes a journal into TARGET_DIR/.updater/ and makes
                    every step durable; a run that does not complete (it
                    stops, is aborted, or is killed) is taken back, at its
                    end or at the next start, so TARGET_DIR is either the
                    old or the new version. A completed run keeps the files
                    it replaced and deleted there as the previous version.
  --recover         only take back an interrupted run whose journal is in
                    TARGET_DIR (every start does this first anyway).
  --rollback        restore the previous version kept by the last journaled
                    update; refused, with nothing changed, when a file the
                    update wrote has changed since.
  --auto            automatic mode: instead of ending with "end", the engine
                    writes its log to the current directory as the update
                    file's name with the extension ".log" (or ".err" when the
                    run failed); its name is printed last.
  --public-key BASE64
                    the publisher's Ed25519 public key (32 bytes in base64,
                    as update-build keygen prints it): UPDATE_FILE is applied
                    only when UPDATE_FILE.sig holds its valid signature, as
                    the updater does with PublicKey set in updater.ini.
  --info INFO_FILE --exe NAME
                    checks UPDATE_FILE against an update info first, as the
                    updater does: the entry for the CRC-32 of TARGET_DIR/NAME
                    must name UPDATE_FILE's file name. With --public-key also
                    INFO_FILE.sig, the info's expiry, its serial (not below
                    the highest accepted in TARGET_DIR/.updater/, which then
                    keeps it) and UPDATE_FILE's size and SHA-256 as the info
                    binds them (update-build sign-info). A refusal is printed
                    in the updater's German words on standard error.
  -h, --help        show this text.
      --version     print the version.

Exit status:
  0   the run reported no error
  1   the run reported at least one error
  2   an exception left the run (damaged or truncated file); its message
      goes to standard error
  3   with --public-key: the signature is missing or wrong; nothing applied
  4   an interrupted run could not be taken back; nothing applied
  5   with --info: the update info refuses UPDATE_FILE; nothing applied
  64  usage error

--recover and --rollback exit with 0 when done (or nothing was to do),
otherwise 1, and say what they did in one German line.

Try an update on a copy of an installation; the engine changes TARGET_DIR in
place.
)";

int Usage(const std::string& problem) {
    std::cerr << "update-apply: " << problem << "\n"
              << "usage: update-apply [--abort-on CODES] [--skip-on CODES] [--undo-on-stop] [--journal] [--auto] "
                 "[--public-key BASE64] UPDATE_FILE TARGET_DIR\n"
                 "       update-apply --recover|--rollback TARGET_DIR\n"
              << "Try 'update-apply --help' for more information.\n";
    return kExitUsage;
}

bool ParseCodes(const std::string& text, std::set<int>& codes) {
    if (text.empty()) {
        return false;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(start, end - start);
        if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        codes.insert(std::stoi(item));
        start = end + 1;
    }
    return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit || in.bad())
        return std::nullopt;
    return text;
}

std::optional<std::string> ReadSignatureText(const std::string& path) {
    return ReadSmallFile(path, signature::kMaxSignatureTextBytes);
}

// The CRC-32 of a whole file, as the updater identifies the installed version.
std::optional<std::uint32_t> FileCrc(const std::string& path) {
    std::uint32_t crc = 0xFFFFFFFFu;
    if (!signature::ReadInBlocks(
            path, [&crc](const std::uint8_t* data, std::size_t size) { crc = patch::UpdateCrc32(crc, data, size); }))
        return std::nullopt;
    return ~crc;
}

// What the updater checks of a downloaded update file against its update
// info, before anything is applied. Empty when it holds, otherwise the
// updater's German refusal (or a plain reason for a file that is missing).
std::string CheckAgainstInfo(const std::string& infoFile, const std::string& exeName, const std::string& updateFile,
                             const std::string& targetDir, const std::optional<signature::TPublicKey>& key) {
    // The updater reads at most 1 MiB of update info.
    const std::optional<std::string> info = ReadSmallFile(infoFile, 1024 * 1024);
    if (!info)
        return "cannot read " + infoFile + " (or it is longer than 1 MiB)";
    const std::optional<std::uint32_t> crc = FileCrc(targetDir + exeName);
    if (!crc)
        return "cannot read " + targetDir + exeName;
    const std::vector<std::string> lines = signature::SplitInfoLines(*info);
    const std::string entry = signature::FindInfoEntry(lines, std::to_string(*crc));
    if (entry.empty())
        return signature::texts::NoUpdateFound();
    const std::string name = signature::EntryFileName(updateFile);
    if (signature::EntryFileName(entry) != name)
        return signature::texts::FileNotTheEntry(name, signature::EntryFileName(entry));
    if (!key)
        return {};
    const std::optional<std::string> sigText = ReadSignatureText(infoFile + ".sig");
    const std::optional<signature::TSignature> sig =
        sigText ? signature::ParseSignature(*sigText) : std::optional<signature::TSignature>();
    if (!sig || !signature::Verify(*key, reinterpret_cast<const std::uint8_t*>(info->data()), info->size(), *sig))
        return signature::texts::InfoNotSigned();
    signature::TInfoBinding binding;
    std::string refusal = signature::CheckInfoBinding(lines, std::int64_t(std::time(nullptr)),
                                                      signature::ReadAcceptedSerial(targetDir), binding);
    if (refusal.empty())
        refusal = signature::CheckBoundFile(binding, updateFile);
    if (refusal.empty() && !signature::StoreAcceptedSerial(targetDir, binding.Serial))
        refusal = signature::texts::SerialNotStored(targetDir);
    return refusal;
}

std::string WithSlash(std::string dir) {
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

// Takes back an interrupted run found in dir. False when one was found and
// could not be taken back; the German line says what happened.
bool Recover(const std::string& dir, bool sayNothingFound) {
    const patch::TRecovery r = patch::RecoverInterruptedRun(dir);
    if (r.Result == patch::TRecovery::TResult::Failed) {
        std::cerr << patch::PrintableText(patch::texts::RecoveryFailed(r.Problem)) << "\n";
        return false;
    }
    if (r.Result == patch::TRecovery::TResult::Restored) {
        std::cerr << patch::PrintableText(patch::texts::Recovered(dir)) << "\n";
    } else if (sayNothingFound) {
        std::cerr << patch::PrintableText(patch::texts::NothingToRecover(dir)) << "\n";
    }
    return true;
}

int RollBack(const std::string& dir) {
    if (!Recover(dir, false))
        return kExitErrorsReported;
    const patch::TRollback r = patch::RollBack(dir);
    std::cout << patch::PrintableText(patch::texts::RollbackResult(r)) << "\n";
    return r.Result == patch::TRollback::TResult::Done ? kExitOk : kExitErrorsReported;
}

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "update-apply"))
        return 0;
    std::set<int> abortOn;
    std::set<int> skipOn;
    bool autoMode = false;
    bool undoOnStop = false;
    bool journaled = false;
    std::string onlyAction; // --recover or --rollback
    std::optional<signature::TPublicKey> publicKey;
    std::string infoFile;
    std::string exeName;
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
        } else if (arg == "--journal") {
            journaled = true;
        } else if (arg == "--recover" || arg == "--rollback") {
            if (!onlyAction.empty() && onlyAction != arg)
                return Usage("--recover and --rollback exclude each other");
            onlyAction = arg;
        } else if (arg == "--public-key") {
            if (i + 1 >= argc)
                return Usage("--public-key needs a key");
            publicKey = signature::ParsePublicKey(argv[++i]);
            if (!publicKey)
                return Usage("--public-key needs 32 bytes in base64");
        } else if (arg == "--info" || arg == "--exe") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return Usage(arg + " needs a value");
            (arg == "--info" ? infoFile : exeName) = argv[++i];
        } else if (arg == "--abort-on" || arg == "--skip-on" || arg.rfind("--abort-on=", 0) == 0 ||
                   arg.rfind("--skip-on=", 0) == 0) {
            const bool abort = arg.rfind("--abort-on", 0) == 0;
            std::string value;
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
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
            for (++i; i < argc; ++i) {
                positional.emplace_back(argv[i]);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (!onlyAction.empty()) {
        if (positional.size() != 1 || positional[0].empty())
            return Usage(onlyAction + " expects TARGET_DIR only");
        const std::string dir = WithSlash(positional[0]);
        if (onlyAction == "--recover")
            return Recover(dir, true) ? kExitOk : kExitErrorsReported;
        return RollBack(dir);
    }
    if (positional.size() != 2) {
        return Usage("expected UPDATE_FILE and TARGET_DIR");
    }
    for (int code : abortOn) {
        if (skipOn.count(code) != 0) {
            return Usage("code " + std::to_string(code) + " is given to both --abort-on and --skip-on");
        }
    }
    if (positional[1].empty()) {
        return Usage("TARGET_DIR is empty");
    }
    if (infoFile.empty() != exeName.empty())
        return Usage("--info and --exe go together");

    const std::string targetDir = WithSlash(positional[1]);
    if (!Recover(targetDir, false))
        return kExitNotRecovered;

    std::string updateFile = positional[0];
    if (!infoFile.empty()) {
        const std::string refusal = CheckAgainstInfo(infoFile, exeName, updateFile, targetDir, publicKey);
        if (!refusal.empty()) {
            std::cerr << patch::PrintableText(refusal) << "\n";
            return kExitRefusedByInfo;
        }
    }

    // A signed file is applied from a private copy of the very bytes checked,
    // made as they are checked in a private folder inside the target (on its
    // disk, not in $TMPDIR), which goes again on every path.
    std::unique_ptr<signature::TVerifiedCopy> verified;
    if (publicKey) {
        const std::optional<std::string> sigText = ReadSignatureText(updateFile + ".sig");
        std::string problem = "no signature file " + updateFile + ".sig";
        if (sigText)
            verified = signature::TVerifiedCopy::Make(updateFile, *sigText, *publicKey, targetDir, problem);
        if (!verified) {
            std::cerr << "update-apply: " << problem << "; nothing applied\n";
            return kExitBadSignature;
        }
        updateFile = verified->FileName();
    }

    patch::TUpdate update;
    update.AutoUpdate = autoMode;
    update.UndoOnStop = undoOnStop;
    update.Journaled = journaled;
    update.TargetDir = targetDir;
    bool errorsReported = false;
    update.OnError = [&](patch::TUpdate&, std::int32_t code, const std::string& text) {
        errorsReported = true;
        std::cout << "error " << code << " " << patch::PrintableText(text) << "\n" << std::flush;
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
        update.ApplyUpdateFile(updateFile);
    } catch (const std::exception& e) {
        if (autoMode) {
            std::cout << update.LogFileName() << "\n";
        }
        std::cout.flush();
        std::cerr << "update-apply: " << e.what() << "\n";
        return kExitException;
    }
    if (autoMode) {
        std::cout << update.LogFileName() << "\n";
    }
    if (journaled && !errorsReported && patch::ReadKeptManifest(targetDir)) {
        std::cerr << patch::PrintableText(patch::texts::KeptVersionNote(patch::KeptVersionSize(targetDir))) << "\n";
    }
    if (errorsReported) {
        status = kExitErrorsReported;
    }
    std::cout.flush();
    return std::cout ? status : kExitException;
}
