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

// The help text repeats these values for callers, so a change here has to be made there too.
constexpr int kExitOk = 0;
constexpr int kExitErrorsReported = 1;
constexpr int kExitException = 2;
constexpr int kExitBadSignature = 3;
constexpr int kExitNotRecovered = 4;
constexpr int kExitRefusedByInfo = 5;
constexpr int kExitUsage = 64;

const char* const kUsage = "update-apply [--abort-on CODES] [--skip-on CODES] [--undo-on-stop] [--journal] [--auto]\n"
                           "                     [--info INFODATEI --exe NAME] [--public-key BASE64] UPDATE_DATEI\n"
                           "                     ZIELORDNER\n"
                           "        update-apply --recover ZIELORDNER\n"
                           "        update-apply --rollback ZIELORDNER";

const char* const kHelpText =
    R"(
Spielt die Update-Datei UPDATE_DATEI mit der Patch-Engine des Updaters in den
Ordner ZIELORDNER ein, genau wie der Updater, und gibt je Ereignis eine Zeile
auf der Standardausgabe aus, in dieser Reihenfolge:

  progress MAX POSITION   nach jedem Eintrag: Größe der Nutzdaten und die
                          erreichte Stelle
  error CODE ERRORSTRING  ein Problem, das die Engine meldet
  end                     der Lauf ist zu Ende (mit --auto: der Name der
                          Logdatei)

Steuerzeichen in einem ERRORSTRING werden als \xNN ausgegeben, so bleibt jedes
Ereignis auf einer Zeile. Dateinamen in Fehlertexten sind vollständige Pfade.

Optionen:
  --abort-on CODES  durch Kommas getrennte Fehlercodes (z. B. 11,12), bei
                    denen dieses Programm EDifferenceError auslöst: die Engine
                    gibt den Eintrag auf und nimmt, wenn die Update-Datei
                    Undo erlaubt, den ganzen Lauf zurück (Code 7, dann Code 1)
  --skip-on CODES   Fehlercodes, bei denen es EHarmlessDifferenceError
                    auslöst: der Eintrag wird still übersprungen, der Lauf
                    geht weiter
  --undo-on-stop    erlaubt die Update-Datei Undo, wird ein Lauf, der beim
                    Abarbeiten der Einträge anhält, zurückgenommen, wie im
                    Updater (dann folgt Code 1 dem Code, der ihn anhielt)
  --journal         wie der Updater: vor jeder Änderung schreibt der Lauf ein
                    Journal nach ZIELORDNER/.updater/ und macht jeden Schritt
                    dauerhaft; ein Lauf, der nicht vollständig endet (er hält
                    an, bricht ab oder wird beendet), wird an seinem Ende
                    oder beim nächsten Start zurückgenommen, so dass
                    ZIELORDNER entweder die alte oder die neue Version hält.
                    Ein vollständiger Lauf bewahrt die ersetzten und
                    gelöschten Dateien dort als vorherige Version auf.
  --recover         nur einen unterbrochenen Lauf zurücknehmen, dessen
                    Journal in ZIELORDNER liegt (das tut jeder Start ohnehin
                    zuerst)
  --rollback        die vom letzten Lauf mit Journal aufbewahrte vorherige
                    Version wiederherstellen; abgelehnt, ohne etwas zu
                    ändern, wenn sich eine vom Update geschriebene Datei
                    seitdem geändert hat
  --auto            automatischer Modus: statt mit "end" zu enden, schreibt
                    die Engine ihr Log in den aktuellen Ordner, benannt nach
                    der Update-Datei mit der Endung ".log" (oder ".err", wenn
                    der Lauf scheiterte); sein Name wird zuletzt ausgegeben
  --public-key BASE64
                    der öffentliche Ed25519-Schlüssel des Herausgebers (32
                    Bytes in Base64, wie update-build keygen ihn ausgibt):
                    UPDATE_DATEI wird nur eingespielt, wenn UPDATE_DATEI.sig
                    ihre gültige Signatur hält, wie im Updater mit PublicKey
                    in updater.ini
  --info INFODATEI --exe NAME
                    prüft UPDATE_DATEI zuerst gegen Update-Informationen, wie
                    der Updater: der Eintrag für die CRC-32 von
                    ZIELORDNER/NAME muss den Dateinamen von UPDATE_DATEI
                    nennen. Mit --public-key auch INFODATEI.sig, das
                    Ablaufdatum der Informationen, ihre Seriennummer (nicht
                    unter der höchsten in ZIELORDNER/.updater/ angenommenen,
                    die sie dann wird) und Größe und SHA-256 von UPDATE_DATEI,
                    wie die Informationen sie binden (update-build sign-info).
                    Eine Ablehnung steht in den Worten des Updaters auf der
                    Standardfehlerausgabe
  -h, --help        diese Hilfe
      --version     die Version ausgeben

Rückgabewert:
  0   der Lauf meldete keinen Fehler
  1   der Lauf meldete mindestens einen Fehler
  2   eine Ausnahme beendete den Lauf (beschädigte oder abgeschnittene
      Datei); ihre Meldung steht auf der Standardfehlerausgabe
  3   mit --public-key: die Signatur fehlt oder ist falsch; nichts eingespielt
  4   ein unterbrochener Lauf ließ sich nicht zurücknehmen; nichts eingespielt
  5   mit --info: die Update-Informationen lehnen UPDATE_DATEI ab; nichts
      eingespielt
  64  falscher Aufruf

--recover und --rollback enden mit 0, wenn sie fertig sind (oder nichts zu
tun war), sonst mit 1, und sagen in einer Zeile, was sie getan haben.

Probieren Sie ein Update an einer Kopie einer Installation aus: die Engine
ändert ZIELORDNER an Ort und Stelle.
)";

// Returns the exit code so that main can report a problem and leave in one statement. The text
// goes to standard error, away from the event lines.
int Usage(const std::string& problem) {
    std::cerr << "update-apply: " << problem << "\n"
              << "Aufruf: " << kUsage << "\n"
              << "Mehr mit 'update-apply --help'.\n";
    return kExitUsage;
}

// Refuses the whole list at the first bad item; items before it are already in codes by then, so
// the caller must not go on after false. "11,12" adds 11 and 12, while "11,,12" and "-1" fail.
// Duplicates collapse in the set.
bool ParseCodes(const std::string& text, std::set<int>& codes) {
    if (text.empty()) {
        return false;
    }
    size_t start = 0;
    // With <= a trailing comma gets one more pass: for "11," start becomes 3, equal to the size,
    // the item is empty and the list is refused. After a proper last item start is size + 1 and
    // the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(start, end - start);
        // Nine digits at most keep std::stoi in range: 999999999 still fits a 32-bit int, so it
        // cannot throw here.
        if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        codes.insert(std::stoi(item));
        start = end + 1;
    }
    return true;
}

// Returns nothing for a file that cannot be opened or is longer than limit, and never holds more
// than limit + 1 bytes of it. An empty file gives an empty string, which is not the same as
// nothing.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than allowed is requested to tell "just fits" from "too long": with a limit of
    // 100, a file of 100 bytes yields 100 and passes, a longer one yields 101 and is refused.
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A read that ends before the buffer is full sets failbit along with eofbit. That is the
    // normal case here, so only bad() counts as a read error.
    if (text.size() > limit || in.bad())
        return std::nullopt;
    return text;
}

// Serves both the signature of the update information and that of the update file, so one size
// limit holds for the two.
std::optional<std::string> ReadSignatureText(const std::string& path) {
    return ReadSmallFile(path, signature::kMaxSignatureTextBytes);
}

// The CRC-32 of a whole file, as the updater identifies the installed version.
std::optional<std::uint32_t> FileCrc(const std::string& path) {
    // The usual CRC-32 convention: start with all bits set, carry the raw value from block to
    // block, and invert once after the last one. Inverting inside the callback would give a wrong
    // sum for a file of several blocks.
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
    // The two parts are joined as they are, so targetDir must already end in a slash; main sees to
    // that with WithSlash.
    const std::optional<std::uint32_t> crc = FileCrc(targetDir + exeName);
    if (!crc)
        return "cannot read " + targetDir + exeName;
    const std::vector<std::string> lines = signature::SplitInfoLines(*info);
    // The checksum is looked up as a decimal number, the form std::to_string gives. It is taken
    // from the executable as it is now, so this has to happen before the update changes that file.
    const std::string entry = signature::FindInfoEntry(lines, std::to_string(*crc));
    if (entry.empty())
        return signature::texts::NoUpdateFound();
    const std::string name = signature::EntryFileName(updateFile);
    // Both names go through the same function first, so a path from the command line and the text
    // of the entry are compared in the same form.
    if (signature::EntryFileName(entry) != name)
        return signature::texts::FileNotTheEntry(name, signature::EntryFileName(entry));
    // An empty result means accepted. Without a key the check ends with the entry and its file
    // name; the steps below build on a signed info.
    if (!key)
        return {};
    const std::optional<std::string> sigText = ReadSignatureText(infoFile + ".sig");
    const std::optional<signature::TSignature> sig =
        sigText ? signature::ParseSignature(*sigText) : std::optional<signature::TSignature>();
    // A signature file that is missing, too long or malformed leaves sig empty and is refused in
    // the same words as a wrong signature. What is verified is info itself, the text that lines
    // was split from, not a second reading of the file.
    if (!sig || !signature::Verify(*key, reinterpret_cast<const std::uint8_t*>(info->data()), info->size(), *sig))
        return signature::texts::InfoNotSigned();
    signature::TInfoBinding binding;
    // Must follow the signature check, because the binding comes from the same lines. The accepted
    // serial is read from the target folder, so each installation has its own.
    std::string refusal = signature::CheckInfoBinding(lines, std::int64_t(std::time(nullptr)),
                                                      signature::ReadAcceptedSerial(targetDir), binding);
    // Each further step runs only while refusal is still empty, so the first reason is the one the
    // user sees.
    if (refusal.empty())
        refusal = signature::CheckBoundFile(binding, updateFile);
    // Stored last, so that an info whose update file does not match cannot raise the serial kept
    // in the target. A serial that cannot be stored is a refusal too, since the next run would
    // compare against the old one.
    if (refusal.empty() && !signature::StoreAcceptedSerial(targetDir, binding.Serial))
        refusal = signature::texts::SerialNotStored(targetDir);
    return refusal;
}

// dir must not be empty, because back() on an empty string is undefined; main tests for that
// before both calls. "app" becomes "app/", and "app/" stays as it is.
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
        // --recover passes true and gets an answer in any case. The other callers pass false, so
        // an ordinary start with nothing to take back stays silent.
        std::cerr << patch::PrintableText(patch::texts::NothingToRecover(dir)) << "\n";
    }
    return true;
}

int RollBack(const std::string& dir) {
    // An interrupted run is taken back first, so the rollback does not start from a half-changed
    // folder. If that fails, the kept version is left alone.
    if (!Recover(dir, false))
        return kExitErrorsReported;
    const patch::TRollback r = patch::RollBack(dir);
    std::cout << patch::PrintableText(patch::texts::RollbackResult(r)) << "\n";
    return r.Result == patch::TRollback::TResult::Done ? kExitOk : kExitErrorsReported;
}

} // namespace

// Works in a fixed order: arguments, recovery of an interrupted run, update information,
// signature, engine. A refusal at any stage returns before the engine is started.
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
        // Answered as soon as it is reached: a bad option before it is still reported, one after
        // it is never looked at.
        if (arg == "-h" || arg == "--help") {
            std::cout << "Aufruf: " << kUsage << "\n" << kHelpText;
            return kExitOk;
        }
        if (arg == "--auto") {
            autoMode = true;
        } else if (arg == "--undo-on-stop") {
            undoOnStop = true;
        } else if (arg == "--journal") {
            journaled = true;
        } else if (arg == "--recover" || arg == "--rollback") {
            // Giving the same action twice is accepted; only the two together are refused.
            if (!onlyAction.empty() && onlyAction != arg)
                return Usage("--recover und --rollback schließen einander aus");
            onlyAction = arg;
        } else if (arg == "--public-key") {
            if (i + 1 >= argc)
                return Usage("--public-key braucht einen Schlüssel");
            // A key that does not parse has to stop the program here. An empty publicKey means "no
            // signature wanted" further down, so going on would drop the check the caller asked
            // for.
            publicKey = signature::ParsePublicKey(argv[++i]);
            if (!publicKey)
                return Usage("--public-key braucht 32 Bytes in Base64");
        } else if (arg == "--info" || arg == "--exe") {
            // An empty value is refused because an empty infoFile or exeName later stands for
            // "option not given".
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return Usage(arg + " braucht einen Wert");
            (arg == "--info" ? infoFile : exeName) = argv[++i];
        } else if (arg == "--abort-on" || arg == "--skip-on" || arg.rfind("--abort-on=", 0) == 0 ||
                   arg.rfind("--skip-on=", 0) == 0) {
            // rfind at position 0 tests for a prefix, so this holds for "--abort-on" and
            // "--abort-on=11" alike. The list is either the part after the equals sign or the next
            // argument.
            const bool abort = arg.rfind("--abort-on", 0) == 0;
            std::string value;
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return Usage(arg + " braucht eine Liste von Codes");
            }
            // Repeated options add to the same set: "--abort-on 11 --abort-on 12" equals
            // "--abort-on 11,12". An empty list, as in "--skip-on=", is refused.
            if (!ParseCodes(value, abort ? abortOn : skipOn)) {
                return Usage("ungültige Liste von Codes '" + value + "'");
            }
        } else if (arg == "--") {
            // Takes the rest as it stands, so a file name may begin with a dash. It advances the
            // outer i, which ends the outer loop as well.
            for (++i; i < argc; ++i) {
                positional.emplace_back(argv[i]);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A single "-" has size 1 and does not get here; it counts as a positional argument.
            return Usage("unbekannte Option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    // Both actions return from this block, so the options for applying an update play no part in
    // them.
    if (!onlyAction.empty()) {
        if (positional.size() != 1 || positional[0].empty())
            return Usage(onlyAction + " erwartet nur ZIELORDNER");
        const std::string dir = WithSlash(positional[0]);
        if (onlyAction == "--recover")
            return Recover(dir, true) ? kExitOk : kExitErrorsReported;
        return RollBack(dir);
    }
    if (positional.size() != 2) {
        return Usage("UPDATE_DATEI und ZIELORDNER erwartet");
    }
    // OnError tests abortOn first, so a code in both sets would never be skipped. "--abort-on
    // 11,12 --skip-on 12" is therefore refused before anything is touched.
    for (int code : abortOn) {
        if (skipOn.count(code) != 0) {
            return Usage("Code " + std::to_string(code) + " steht bei --abort-on und bei --skip-on");
        }
    }
    // Has to come before WithSlash, which needs at least one character.
    if (positional[1].empty()) {
        return Usage("ZIELORDNER ist leer");
    }
    // True when exactly one of the two is given; both or neither pass.
    if (infoFile.empty() != exeName.empty())
        return Usage("--info und --exe gehören zusammen");

    const std::string targetDir = WithSlash(positional[1]);
    // Runs with or without --journal and before the checks below: CheckAgainstInfo identifies the
    // installed version by the CRC of its executable, and a half-finished run may have left a
    // different file there.
    if (!Recover(targetDir, false))
        return kExitNotRecovered;

    std::string updateFile = positional[0];
    if (!infoFile.empty()) {
        // Has to see the file name the user gave, because it is compared with the entry. Further
        // down updateFile may be replaced by the name of the copy.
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
        // This text stands when no signature text could be read, as Make is then not called.
        // Otherwise problem is handed to Make for its own reason.
        std::string problem = "no signature file " + updateFile + ".sig";
        if (sigText)
            verified = signature::TVerifiedCopy::Make(updateFile, *sigText, *publicKey, targetDir, problem);
        if (!verified) {
            std::cerr << "update-apply: " << problem << "; nothing applied\n";
            return kExitBadSignature;
        }
        // From here on the engine reads the copy. verified is declared outside this block so that
        // the copy still exists while ApplyUpdateFile runs.
        updateFile = verified->FileName();
    }

    patch::TUpdate update;
    update.AutoUpdate = autoMode;
    update.UndoOnStop = undoOnStop;
    update.Journaled = journaled;
    update.TargetDir = targetDir;
    bool errorsReported = false;
    // The handler answers the engine by exception: EDifferenceError gives up the entry,
    // EHarmlessDifferenceError skips it, and a plain return leaves the matter to the engine. The
    // flag is set and the line printed before either throw, so a skipped code counts as well: with
    // "--skip-on 11", a run that meets code 11 and goes on to its end still exits with 1.
    update.OnError = [&](patch::TUpdate&, std::int32_t code, const std::string& text) {
        errorsReported = true;
        // Flushed at once, so a caller reading through a pipe sees the error before the engine
        // goes on.
        std::cout << "error " << code << " " << patch::PrintableText(text) << "\n" << std::flush;
        if (abortOn.count(code) != 0) {
            throw patch::EDifferenceError("aborted on code " + std::to_string(code));
        }
        if (skipOn.count(code) != 0) {
            throw patch::EHarmlessDifferenceError("skipped on code " + std::to_string(code));
        }
    };
    update.OnProgress = [](patch::TUpdate&, std::int32_t max, std::int32_t position) {
        // Not flushed line by line, as there is one per entry; the next error line or the end of
        // main pushes these out.
        std::cout << "progress " << max << " " << position << "\n";
    };
    update.OnEndUpdate = [](patch::TUpdate&) { std::cout << "end\n"; };

    int status = kExitOk;
    try {
        update.ApplyUpdateFile(updateFile);
    } catch (const std::exception& e) {
        // The log name is printed on this path too, so with --auto it is the last line of standard
        // output whether the run returned or threw.
        if (autoMode) {
            std::cout << update.LogFileName() << "\n";
        }
        // Flushed before the message goes to standard error, so the events come first when both
        // streams end up in the same place.
        std::cout.flush();
        std::cerr << "update-apply: " << e.what() << "\n";
        return kExitException;
    }
    if (autoMode) {
        std::cout << update.LogFileName() << "\n";
    }
    // Said only after a journaled run without a reported error, and only if a kept version can be
    // read from the target. It goes to standard error, so "end" or the log name stays the last
    // line of standard output.
    if (journaled && !errorsReported && patch::ReadKeptManifest(targetDir)) {
        std::cerr << patch::PrintableText(patch::texts::KeptVersionNote(patch::KeptVersionSize(targetDir))) << "\n";
    }
    if (errorsReported) {
        status = kExitErrorsReported;
    }
    // The flush must come before the stream is tested, or a failed write could go unseen. If
    // output was lost, for instance on a full disk, the caller lacks events, so the exit code is 2
    // even when the run itself reported no error.
    std::cout.flush();
    return std::cout ? status : kExitException;
}
