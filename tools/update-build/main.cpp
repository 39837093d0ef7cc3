// update-build: makes an update file from two release trees, for the publisher.
//
//   update-build [build] [OPTIONS] OLD_DIR NEW_DIR OUT_FILE
//   update-build keygen KEY_FILE
//   update-build sign KEY_FILE FILE
//   update-build sign-info [--serial N] [--valid-days D] KEY_FILE INFO_FILE FILES_DIR
//
// Subcommands come first; "build" is the default, so further subcommands fit
// beside it without changing how a build is called.

#include "DifferenceEncoder.h"
#include "MappedFile.h"
#include "ReleaseTrees.h"
#include "UpdateFileWriter.h"
#include "Windows1252.h"

#include "Crc32.h"
#include "InfoBinding.h"
#include "PrintableText.h"
#include "Signature.h"
#include "Version.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace updatebuild;
namespace fs = std::filesystem;

namespace {

// Dispatches a subcommand and runs it to an exit status: making an update file from two release
// trees, creating a key, signing a file, or binding an update info to its files and signing it. A
// build parses its options, gathers refusals into one list of problems, scans and compares the
// trees, and only then streams the planned entries into a TUpdateFileWriter. ReadKeyFile and
// WriteSignature are shared by the commands that sign, and WriteSignature reads its file back from
// disk, so that file must be in its final place first. Results go to stdout, while warnings,
// progress and errors go to stderr.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 64;

// Printed by Usage after a wrong call. The options here, in kHelp and in ParseBuild are three
// separate lists, so a new option has to be added to each.
const char* const kBuildUsage =
    "update-build [build] [--undo] [--new-prefix] [--group TEXT1,TEXT2] [--exclude GLOB]... "
    "[--replace GLOB]... [--sign SCHLÜSSELDATEI] [--allow-empty] [--json] ALT_ORDNER NEU_ORDNER UPDATE_DATEI";

// A raw string, so that the backslashes in the text, as in \xNN, are printed as they stand.
const char* const kHelp = R"(Aufruf: update-build [build] [OPTIONEN] ALT_ORDNER NEU_ORDNER UPDATE_DATEI

Erzeugt eine Update-Datei, die eine Installation von ALT_ORDNER auf den Stand
von NEU_ORDNER bringt, und gibt eine Zusammenfassung aus.

  - Datei nur in NEU_ORDNER:        hinzugefügt (ganzer Inhalt)
  - Datei in beiden, anderer Inhalt: geändert (Differenzdaten; die alte Datei
                                     wird vor dem Patchen geprüft)
  - Datei nur in ALT_ORDNER:        gelöscht
  - gleiche Datei:                  kein Eintrag
Die Namen werden relativ zum Ordner, mit "\" und in Windows-1252 gespeichert,
das Dateidatum aus der Änderungszeit der neuen Datei (Ortszeit, 2 Sekunden
genau).

Optionen:
  --undo               die Installation merkt sich ersetzte Dateien und kann
                       einen abgebrochenen Lauf zurücknehmen
  --new-prefix         eine geänderte Datei, die ihren Namen nicht bekommen
                       kann, wird als "New_"+Name daneben gelegt
  --group TEXT1,TEXT2  die beiden Texte der Gruppe (je höchstens 31 Zeichen)
  --exclude GLOB       Dateien und Ordner ausnehmen, deren relativer Name oder
                       letzter Namensteil auf GLOB passt (mehrfach möglich)
  --replace GLOB       passende geänderte Dateien ganz ersetzen, ohne die alte
                       Version zu prüfen (mehrfach möglich)
  --sign SCHLÜSSELDATEI
                       UPDATE_DATEI mit dem privaten Schlüssel signieren;
                       die Signatur kommt nach UPDATE_DATEI.sig
  --allow-empty        auch eine Update-Datei ohne Einträge schreiben (sonst
                       werden gleiche oder leere Ordner abgelehnt: der Updater
                       meldete ein erfolgreiches Update, das nichts ändert)
  --json               die Zusammenfassung als ein JSON-Objekt
  -h, --help           diese Hilfe
      --version        die Version ausgeben

Weitere Befehle:
  update-build keygen SCHLÜSSELDATEI
                       erzeugt ein Ed25519-Schlüsselpaar, schreibt den
                       privaten Schlüssel nach SCHLÜSSELDATEI (nur für den
                       Besitzer lesbar, wird nie überschrieben) und gibt den
                       öffentlichen Schlüssel aus (für PublicKey in updater.ini)
  update-build sign SCHLÜSSELDATEI DATEI
                       signiert DATEI (etwa den Text der Update-Info) nach
                       DATEI.sig
  update-build sign-info [--serial N] [--valid-days D] SCHLÜSSELDATEI
                       UPDATE_INFO DATEIEN_ORDNER
                       bindet die Update-Info an ihre Update-Dateien und
                       signiert sie: für jede Datei, die eine Zeile der Info
                       nennt und DATEIEN_ORDNER enthält, eine Zeile
                       "@file GRÖSSE SHA256 NAME", dazu eine Zeile
                       "@info NUMMER ABLAUF" (NUMMER: N, sonst die Zeit in
                       Sekunden; ABLAUF: in D Tagen, sonst in 30, UTC);
                       frühere @-Zeilen werden ersetzt; dann UPDATE_INFO.sig.
                       Ein Updater mit PublicKey nimmt nur so gebundene Infos
                       an, keine abgelaufenen und keine mit kleinerer Nummer
                       als der zuletzt angenommenen.

Nicht übertragbar sind leere Ordner, das Entfernen von Ordnern und Rechte:
dazu gibt es Warnungen. Abgelehnt werden Namen, die Windows-1252 nicht
darstellen kann, länger als 255 Bytes sind oder Steuerzeichen oder "\"
enthalten, Dateien ab 2 GiB, symbolische Verknüpfungen und besondere
Dateien (außer mit --exclude), eine Datei an der Stelle eines alten Ordners
und eine UPDATE_DATEI in einem der beiden Ordner. Bei einer Ablehnung
entsteht keine Datei. Steuerzeichen in Namen werden als \xNN ausgegeben. Der
Ordner .updater (Journal und aufbewahrte Version einer Installation) wird nie
verglichen.

Rückgabewert: 0 erfolgreich, 1 abgelehnt oder Fehler, 64 falscher Aufruf.
)";

// Returns the exit status so that a caller can report a wrong call and leave with a single return
// statement.
int Usage(const std::string& problem) {
    std::cerr << "update-build: " << problem << "\n"
              << "Aufruf: " << kBuildUsage << "\n"
              << "Mehr mit 'update-build --help'.\n";
    return kExitUsage;
}

// What ParseBuild collects for Build. An empty KeyFile means that nothing is signed.
struct TBuildOptions {
    patch::TUpdateOptions Options;
    // Both texts are held in Windows-1252 once ParseBuild has accepted them, no longer in the
    // UTF-8 of the command line.
    std::string Text1;
    std::string Text2;
    TScanOptions Scan;
    std::vector<std::string> Replace;
    bool Json = false;
    bool AllowEmpty = false;
    std::string KeyFile;
    // Exactly three after a successful parse, in the order old folder, new folder, output file.
    std::vector<std::string> Positional;
};

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned on purpose: where char is signed, the bytes of a UTF-8 sequence would be negative
    // and fall into the branch for control characters below.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // The escape takes six characters and the terminating zero a seventh.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// "Canonical" inside: out lies in root or below it.
bool Inside(const fs::path& out, const fs::path& root) {
    std::error_code error;
    // The output file usually does not exist yet, which weakly_canonical accepts and canonical
    // would report as an error.
    const fs::path a = fs::weakly_canonical(out, error);
    const fs::path b = fs::canonical(root, error);
    if (error)
        return false;
    // Compares whole path components, not characters: for the root /r/new, the path /r/new/u is
    // inside because all components of the root match, while /r/new2/u is not, although its text
    // begins the same way.
    const auto [end, ignored] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end();
}

// The 64-bit size is split into a high and a low half, in this order after the CRC: a file of 4
// GiB + 5 bytes gives 1 and 5.
patch::TFileFingerprint Fingerprint(const TMappedFile& file) {
    const auto size = static_cast<std::uint64_t>(file.Size());
    return {patch::Crc32(file.Data(), file.Size()), static_cast<std::uint32_t>(size >> 32),
            static_cast<std::uint32_t>(size)};
}

// Progress on stderr, once a second after the first two seconds.
class TProgress {
public:
    explicit TProgress(std::size_t total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
    // done counts the entries already finished, so the entry about to be worked on is shown as
    // done + 1. Build calls this before each entry, which makes a slow file visible while it is
    // being processed.
    void Step(std::size_t done, const std::string& name) {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(2) || now - m_last < std::chrono::seconds(1))
            return;
        m_last = now;
        std::cerr << "update-build: Eintrag " << done + 1 << " von " << m_total << ": " << name << "\n";
    }
    // Counted from construction. Build creates the object after scanning and comparing the trees,
    // so the reported time covers writing, compressing and signing only.
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }

private:
    std::size_t m_total;
    std::chrono::steady_clock::time_point m_start;
    // Starts at the clock's epoch, not at m_start, so the one-second gap matters only between two
    // printed lines.
    std::chrono::steady_clock::time_point m_last;
};

// Key files hold the 32-byte private seed in base64 on one line; .sig files
// the 64-byte Ed25519 signature of the whole file, the same way.
std::optional<signature::TSeed> ReadKeyFile(const std::string& path, std::string& problem) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the stream's buffer directly and do not set the stream's flags. What this
    // catches is a failed open, which sets the fail bit without the end-of-file bit.
    if (!in && !in.eof()) {
        problem = "Schlüsseldatei nicht lesbar: " + path;
        return std::nullopt;
    }
    std::optional<signature::TSeed> seed = signature::ParseSeed(text);
    if (!seed)
        problem = "Schlüsseldatei enthält keinen Ed25519-Schlüssel (32 Bytes base64): " + path;
    return seed;
}

// Writes FILE.sig; false with a message on stderr when that fails.
bool WriteSignature(const signature::TSeed& seed, const std::string& file) {
    const TMappedFile content(file);
    if (!content.Ok()) {
        std::cerr << "update-build: Nicht lesbar: " << file << "\n";
        return false;
    }
    // The signature covers the bytes exactly as they are on disk, so any later change to the file,
    // even to a line break, makes it invalid.
    const signature::TSignature sig = signature::Sign(seed, content.Data(), content.Size());
    const std::string sigFile = file + ".sig";
    std::ofstream out(sigFile, std::ios::binary | std::ios::trunc);
    out << signature::Base64Encode(sig) << "\n";
    // Closing flushes the buffer, so the test below also sees errors that show up only then, such
    // as a full disk.
    out.close();
    if (!out) {
        std::cerr << "update-build: Signatur nicht schreibbar: " << sigFile << "\n";
        return false;
    }
    return true;
}

int Keygen(const std::vector<std::string>& args) {
    // A leading dash is refused so that a mistyped option does not become the name of a key file.
    // The test for an empty name has to come before the access to its first character.
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return Usage("keygen braucht genau eine SCHLÜSSELDATEI");
    const std::string& keyFile = args[0];
    const signature::TSeed seed = signature::GenerateSeed();
    // O_EXCL: an existing key is never replaced, since updates signed with it
    // could no longer be told from forged ones once it is gone.
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::cerr << "update-build: Schlüsseldatei nicht angelegt (besteht sie schon?): " << keyFile << "\n";
        return kExitRefused;
    }
    const std::string text = signature::Base64Encode(seed) + "\n";
    // A short write counts as a failure too, since a truncated seed would be useless as a key.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition, so the descriptor is released whether or not the write
    // succeeded. The incomplete file is then removed; left in place, it would make O_EXCL refuse
    // the next attempt.
    if (::close(fd) != 0 || !written) {
        ::unlink(keyFile.c_str());
        std::cerr << "update-build: Schlüsseldatei nicht schreibbar: " << keyFile << "\n";
        return kExitRefused;
    }
    std::cout << signature::Base64Encode(signature::PublicKeyOf(seed)) << "\n";
    // Flushing here brings a failed write to stdout into the exit status; otherwise the caller
    // could miss that the public key was never delivered.
    return std::cout.flush() ? kExitOk : kExitRefused;
}

int SignCommand(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return Usage("sign braucht SCHLÜSSELDATEI und DATEI");
    std::string problem;
    const std::optional<signature::TSeed> seed = ReadKeyFile(args[0], problem);
    if (!seed) {
        std::cerr << "update-build: " << problem << "\n";
        return kExitRefused;
    }
    if (!WriteSignature(*seed, args[1]))
        return kExitRefused;
    std::cout << "Signatur: " << args[1] << ".sig\n";
    return std::cout.flush() ? kExitOk : kExitRefused;
}

// Fills o from the arguments and returns kExitOk, or the status of Usage at the first mistake.
// After a mistake o is only partly filled and must not be used.
int ParseBuild(const std::vector<std::string>& args, TBuildOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Fetches the value of an option and moves i past it, so that the loop does not read it as
        // an argument of its own. The next argument is taken whatever it looks like: "--exclude
        // --json" excludes the glob "--json".
        const auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--undo") {
            o.Options.UndoEnabled = true;
        } else if (arg == "--new-prefix") {
            o.Options.NewPrefixAllowed = true;
        } else if (arg == "--json") {
            o.Json = true;
        } else if (arg == "--allow-empty") {
            o.AllowEmpty = true;
        } else if (arg == "--group") {
            if (!value(v))
                return Usage("--group braucht TEXT1,TEXT2");
            // Only the first comma separates: "A,B,C" gives "A" and "B,C". Without a comma the
            // whole value is the first text and the second stays empty.
            const std::size_t comma = v.find(',');
            std::string problem;
            for (std::string* text : {&o.Text1, &o.Text2}) {
                *text = text == &o.Text1 ? v.substr(0, comma) : (comma == std::string::npos ? "" : v.substr(comma + 1));
                // The limit of 31 applies to the encoded text, so an "ü", two bytes in UTF-8,
                // counts as one. The check must precede the conversion, which overwrites the text
                // in place.
                const QString q = QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
                if (!common::cp1252::canEncode(q) || common::cp1252::encode(q).size() > 31)
                    return Usage("Gruppentext ist in Windows-1252 nicht darstellbar oder länger als 31 Zeichen: " +
                                 *text);
                *text = common::cp1252::encode(q).toStdString();
            }
        } else if (arg == "--sign") {
            if (!value(o.KeyFile) || o.KeyFile.empty())
                return Usage("--sign braucht eine Schlüsseldatei");
        } else if (arg == "--exclude" || arg == "--replace") {
            if (!value(v) || v.empty())
                return Usage(arg + " braucht ein Muster");
            (arg == "--exclude" ? o.Scan.Excludes : o.Replace).push_back(v);
        } else if (arg == "--") {
            // Everything after "--" is positional, which lets a folder or file name begin with a
            // dash. A lone "-" is positional without it, because the next branch asks for more
            // than one character.
            o.Positional.insert(o.Positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unbekannte Option " + arg);
        } else {
            o.Positional.push_back(arg);
        }
    }
    if (o.Positional.size() != 3)
        return Usage("ALT_ORDNER, NEU_ORDNER und UPDATE_DATEI erwartet");
    return kExitOk;
}

int Build(const std::vector<std::string>& args) {
    // Looked for before parsing, so that help is available without the three positional arguments.
    // The search ends at "--", after which "-h" is a plain name.
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return kExitOk;
        }
        if (arg == "--")
            break;
    }
    TBuildOptions o;
    if (const int status = ParseBuild(args, o); status != kExitOk)
        return status;
    const std::string& oldDir = o.Positional[0];
    const std::string& newDir = o.Positional[1];
    const std::string& outFile = o.Positional[2];

    // Refusals are collected instead of ending the run at the first one, so the user sees them
    // together.
    std::vector<std::string> problems;
    // Inside is asked only once dir is known to be a folder, because it resolves the root with
    // canonical, which needs an existing path.
    for (const std::string& dir : {oldDir, newDir}) {
        std::error_code error;
        if (!fs::is_directory(dir, error))
            problems.push_back("Kein Ordner: " + dir);
        else if (Inside(outFile, dir))
            problems.push_back("UPDATE_DATEI liegt im Ordner " + dir);
    }
    const auto refuse = [&]() {
        for (const std::string& p : problems)
            std::cerr << "update-build: " << patch::PrintableText(p) << "\n";
        std::cerr << "update-build: abgelehnt, keine Update-Datei geschrieben\n";
        return kExitRefused;
    };
    // The key is read before any work, so a missing or malformed key file stops the run before an
    // update file exists.
    std::optional<signature::TSeed> seed;
    if (!o.KeyFile.empty()) {
        std::string problem;
        seed = ReadKeyFile(o.KeyFile, problem);
        if (!seed)
            problems.push_back(problem);
    }
    // A first gate before the scan, which needs two real folders. The second one below catches
    // what scanning and planning refuse.
    if (!problems.empty())
        return refuse();

    // The entries of the plan refer to the files by plain TTreeFile pointers, so both trees have
    // to live, unchanged, as long as the plan is used.
    const TReleaseTree oldTree = ScanTree(oldDir, o.Scan, problems);
    const TReleaseTree newTree = ScanTree(newDir, o.Scan, problems);
    const TUpdatePlan plan = PlanUpdate(oldTree, newTree, o.Replace, problems);
    // Asked only when nothing else was refused: a plan may be empty because its entries were
    // refused, and the message about equal folders would then mislead.
    if (problems.empty() && plan.Entries.empty() && !o.AllowEmpty)
        problems.push_back("ALT_ORDNER und NEU_ORDNER unterscheiden sich nicht (oder sind leer): die Update-Datei "
                           "enthielte keinen Eintrag, und der Updater meldete ein erfolgreiches Update, das nichts "
                           "ändert. Mit --allow-empty wird sie trotzdem geschrieben.");
    if (!problems.empty())
        return refuse();
    // Warnings do not stop the build. They go to stderr, which keeps stdout a single JSON object
    // under --json.
    for (const TWarning& w : plan.Warnings)
        std::cerr << "update-build: Warnung: " << patch::PrintableText(w.Text) << "\n";

    // Indexed by TPlanKind, whose four values run from 0 (Deleted) to 3 (Added). A further kind
    // needs a larger array.
    std::size_t counts[4] = {};
    // The size of the whole new tree, unchanged files included, not just of the files that get an
    // entry.
    std::uint64_t bytesIn = 0;
    for (const TTreeFile& f : newTree.Files)
        bytesIn += f.Size;
    TProgress progress(plan.Entries.size());
    std::uint64_t bytesOut = 0;
    std::uint64_t payloadSize = 0;
    try {
        // Created inside the try block because the constructor already raises when its temporary
        // file cannot be made. The output appears only through Commit, so an exception before that
        // leaves no update file.
        TUpdateFileWriter writer(outFile, o.Options, o.Text1, o.Text2);
        for (std::size_t i = 0; i < plan.Entries.size(); ++i) {
            const TPlannedEntry& e = plan.Entries[i];
            progress.Step(i, e.Name);
            ++counts[static_cast<int>(e.Kind)];
            patch::TUpdateEntryHeader header;
            header.FileName = e.StoredName;
            // A deletion consists of its header alone; the fingerprints and the date keep their
            // defaults, as there is no new file to describe.
            if (e.Kind == TPlanKind::Deleted) {
                header.Kind = patch::ekDeleted;
                writer.Entry(header, nullptr, 0);
                continue;
            }
            const std::string newPath = (fs::path(newDir) / e.Name).string();
            const TMappedFile newFile(newPath);
            if (!newFile.Ok())
                throw std::runtime_error("Nicht lesbar: " + newPath);
            // Taken from the same mapping that supplies the entry's data, so both describe the
            // same content, not the size recorded by the earlier scan.
            header.NewFingerprint = Fingerprint(newFile);
            header.FileDate = DosDateTime(e.New->ModificationTime);
            // Added and replaced entries carry the whole new file and no OldFingerprint. Only a
            // changed entry goes on to open the old file.
            if (e.Kind != TPlanKind::Changed) {
                header.Kind = e.Kind == TPlanKind::Added ? patch::ekAdded : patch::ekReplaced;
                writer.Entry(header, newFile.Data(), newFile.Size());
                continue;
            }
            const std::string oldPath = (fs::path(oldDir) / e.Name).string();
            const TMappedFile oldFile(oldPath);
            if (!oldFile.Ok())
                throw std::runtime_error("Nicht lesbar: " + oldPath);
            header.Kind = patch::ekChanged;
            // A difference can be applied only to the exact file it was made from, so the entry
            // records what that old file must look like.
            header.OldFingerprint = Fingerprint(oldFile);
            std::vector<std::uint8_t> body =
                EncodeDifference(oldFile.Data(), oldFile.Size(), newFile.Data(), newFile.Size());
            // Where copying does not pay, literal records cost a few bytes per
            // block and the entry still checks the old file's fingerprint.
            std::vector<std::uint8_t> literal = LiteralDifference(newFile.Data(), newFile.Size());
            // On a tie the literal form wins: with 500 bytes each, the literal records are
            // written.
            if (literal.size() <= body.size())
                body.swap(literal);
            writer.ChangedEntry(header, body.data(), body.size());
        }
        // The uncompressed size of the payload, whereas Commit returns the size of the finished
        // file, so the summary can show both.
        payloadSize = writer.PayloadSize();
        bytesOut = writer.Commit();
    } catch (const std::exception& error) {
        std::cerr << "update-build: " << patch::PrintableText(error.what()) << "\n"
                  << "update-build: keine Update-Datei geschrieben\n";
        return kExitRefused;
    }
    // Has to follow Commit, because the signature is made over the finished file at its final
    // path.
    if (seed && !WriteSignature(*seed, outFile))
        return kExitRefused;

    const double seconds = progress.Seconds();
    const std::size_t deleted = counts[static_cast<int>(TPlanKind::Deleted)];
    const std::size_t changed = counts[static_cast<int>(TPlanKind::Changed)];
    const std::size_t replaced = counts[static_cast<int>(TPlanKind::Replaced)];
    const std::size_t added = counts[static_cast<int>(TPlanKind::Added)];
    if (o.Json) {
        std::ostringstream json;
        json << "{\"output\":" << JsonString(outFile) << ",\"entries\":{\"changed\":" << changed
             << ",\"added\":" << added << ",\"deleted\":" << deleted << ",\"replaced\":" << replaced
             << "},\"unchanged\":" << plan.Unchanged << ",\"bytes_in\":" << bytesIn
             << ",\"payload_bytes\":" << payloadSize << ",\"bytes_out\":" << bytesOut << ",\"seconds\":" << seconds
             << ",\"warnings\":[";
        // Only kind and name go into the JSON; the German text of each warning has already gone to
        // stderr.
        for (std::size_t i = 0; i < plan.Warnings.size(); ++i)
            json << (i ? "," : "") << "{\"kind\":" << JsonString(plan.Warnings[i].Kind)
                 << ",\"name\":" << JsonString(plan.Warnings[i].Name) << "}";
        json << "]";
        // The key is present only when --sign was given, so a consumer must treat it as optional.
        if (seed)
            json << ",\"signature\":" << JsonString(outFile + ".sig");
        json << "}";
        std::cout << json.str() << "\n";
    } else {
        std::cout << "Update-Datei: " << outFile << "\n"
                  << "Einträge: " << changed << " geändert, " << added << " hinzugefügt, " << deleted << " gelöscht, "
                  << replaced << " ersetzt; " << plan.Unchanged << " unverändert\n"
                  << "Bytes ein: " << bytesIn << " (neuer Stand), Nutzdaten: " << payloadSize
                  << ", Bytes aus: " << bytesOut << "\n"
                  << "Zeit: " << seconds << " s\n";
        if (seed)
            std::cout << "Signatur: " << outFile << ".sig\n";
        if (!plan.Warnings.empty())
            std::cout << "Warnungen: " << plan.Warnings.size() << "\n";
    }
    std::cout.flush();
    return std::cout ? kExitOk : kExitRefused;
}

// The info's own line break (the first one in it), so that the added lines match it.
std::string LineBreakOf(const std::string& text) {
    const std::size_t at = text.find_first_of("\r\n");
    if (at == std::string::npos || text[at] == '\n')
        return "\n";
    // "a\r\nb" gives "\r\n". A "\r" followed by something else, or standing at the very end, gives
    // "\r". A text without any break was answered with "\n" above.
    return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

// The update file names of the info's entry lines (a CRC text, one separator,
// the entry), each once, in the order of the info.
std::vector<std::string> EntryFileNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        // The length of the leading run of digits. In "12345 x" it is 5, the separator is at index
        // 5 and the entry "x" starts at 6. Lines without leading digits, made of digits alone,
        // empty, or ending at the separator are skipped.
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string::npos || digits + 1 >= line.size())
            continue;
        const std::string name = signature::EntryFileName(line.substr(digits + 1));
        // A name that occurs in several lines is kept once, at its first place, so the file is
        // hashed and bound only once.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// Rewrites the info with fresh binding lines at its end and then signs it. Entry files that are
// not found are only warned about; the info is still written and signed without a line for them.
int SignInfoCommand(const std::vector<std::string>& args) {
    std::optional<std::uint64_t> serial;
    std::int64_t validDays = 30;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option standing last has no value and fails this test, so it falls through to the
        // branch below, whose message covers a missing value as well.
        if ((arg == "--serial" || arg == "--valid-days") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            // Accepting digits only rules out signs and spaces, which stoull would take. At most
            // 18 of them, up to 999999999999999999, fit both the unsigned and the signed 64-bit
            // type.
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
                return Usage(arg + " braucht eine Zahl ohne Vorzeichen");
            if (arg == "--serial")
                serial = std::stoull(value);
            else
                validDays = std::int64_t(std::stoull(value));
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unbekannte Option oder fehlender Wert: " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3)
        return Usage("sign-info braucht SCHLÜSSELDATEI, UPDATE_INFO und DATEIEN_ORDNER");
    const std::string& infoFile = positional[1];
    const fs::path filesDir = positional[2];
    std::string problem;
    const std::optional<signature::TSeed> seed = ReadKeyFile(positional[0], problem);
    if (!seed) {
        std::cerr << "update-build: " << problem << "\n";
        return kExitRefused;
    }
    std::ifstream in(infoFile, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || (!in && !in.eof())) {
        std::cerr << "update-build: Nicht lesbar: " << infoFile << "\n";
        return kExitRefused;
    }
    const std::string lineBreak = LineBreakOf(text);
    std::vector<std::string> lines = signature::SplitInfoLines(text);
    // Dropping the earlier binding lines first makes a repeated run replace them; otherwise each
    // run would add another set.
    std::erase_if(lines, [](const std::string& line) { return signature::IsBindingLine(line); });

    // Every line kept is written with the one break found by LineBreakOf. An info with mixed
    // breaks thus becomes uniform, and its last line is terminated before the binding lines
    // follow.
    std::string out;
    for (const std::string& line : lines)
        out += line + lineBreak;
    std::size_t bound = 0;
    for (const std::string& name : EntryFileNames(lines)) {
        const fs::path path = filesDir / name;
        std::error_code error;
        signature::TSha256 sha;
        // AddFileTo feeds the file into sha and returns its size. No size means that the name is
        // not a regular file in the folder or that it could not be read.
        const std::optional<std::uint64_t> size =
            fs::is_regular_file(path, error) ? signature::AddFileTo(sha, path.string()) : std::nullopt;
        if (!size) {
            std::cerr << "update-build: Warnung: nicht in " << patch::PrintableText(filesDir.string())
                      << ", nicht gebunden: " << patch::PrintableText(name) << "\n";
            continue;
        }
        out += signature::FileLine({name, *size, sha.Finish()}) + lineBreak;
        ++bound;
    }
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Without --serial the number is the current time in seconds, so it grows from run to run as
    // long as the clock moves forward. Mixing this with small hand-picked numbers would make a
    // later info count as older.
    const std::uint64_t number = serial ? *serial : std::uint64_t(now);
    // The default of 30 days adds 30 * 24 * 3600 = 2592000 seconds to the present.
    const std::int64_t expires = now + validDays * 24 * 3600;
    out += signature::InfoLine(number, expires) + lineBreak;

    // Replaced in one step: a cut leaves the old info or the new one.
    const std::string next = infoFile + ".new";
    // The temporary file lies beside the info, so the rename stays within one file system, which
    // rename requires.
    std::ofstream write(next, std::ios::binary | std::ios::trunc);
    write << out;
    write.close();
    // Thanks to the short circuit the old info is touched only after the new text has been written
    // and closed without error.
    if (!write || std::rename(next.c_str(), infoFile.c_str()) != 0) {
        std::remove(next.c_str());
        std::cerr << "update-build: Nicht schreibbar: " << infoFile << "\n";
        return kExitRefused;
    }
    // Signed after the rename, since WriteSignature derives the signature's name from the path it
    // is given; signing the temporary file would leave a signature ending in ".new.sig".
    if (!WriteSignature(*seed, infoFile))
        return kExitRefused;
    std::cout << "Update-Info: " << infoFile << "\n"
              << "Gebunden: " << bound << " Update-Dateien; Nummer " << number << ", gültig bis "
              << signature::UtcText(expires) << "\n"
              << "Signatur: " << infoFile << ".sig\n";
    return std::cout.flush() ? kExitOk : kExitRefused;
}

// Run receives the arguments after the subcommand's name and returns the exit status of the
// process.
struct TSubcommand {
    const char* Name;
    int (*Run)(const std::vector<std::string>& args);
};

// The names are compared exactly with the first argument. An old folder that is itself called
// "sign" therefore needs "build" before it, or the form "./sign".
const TSubcommand kSubcommands[] = {
    {"build", Build},
    {"keygen", Keygen},
    {"sign", SignCommand},
    {"sign-info", SignInfoCommand},
};

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "update-build"))
        return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Only the first argument can be a subcommand. When none matches, Build gets all arguments
    // unchanged, and with no arguments at all it ends in the usage message with status 64.
    for (const TSubcommand& command : kSubcommands) {
        if (!args.empty() && args.front() == command.Name)
            return command.Run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    return Build(args);
}
