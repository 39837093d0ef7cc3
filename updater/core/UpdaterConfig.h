#pragma once
// updater.ini: the settings of one updater installation, read once at start and
// never written. The file is an ordinary Windows INI file, read with the rules
// of the Windows private-profile functions (see PrivateProfile below).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace updater {

// TLS on the FTP connection: none (plain FTP), explicit (AUTH TLS after
// connecting, required) or implicit (TLS from the first byte, usually port 990).
// Both TLS modes verify the server's certificate.
enum class TFtpEncryption { None, Explicit, Implicit };

struct TUpdaterConfig {
    // [General]
    QString ProgramName = QStringLiteral("Programname");
    QString ExeName = QStringLiteral("?noneExe?");
    QString UpdateInfoUrl = QStringLiteral("?noneURL?");
    QString FileFilter = QStringLiteral("All files|*.*");
    // The publisher's Ed25519 public key in base64 (32 bytes); empty: updates
    // are not checked for a signature.
    QString PublicKey;
    // [Registry]; RootKey is the numeric value of a predefined key handle
    int32_t RootKey = int32_t(0x80000002u); // HKEY_LOCAL_MACHINE
    QString RegistryKey = QStringLiteral("?noneKey?");
    QString RegistryEntry = QStringLiteral("?noneEntry?");
    // [FTP]; only the low 16 bits of FTPPort are used
    QString FTPHost = QStringLiteral("?noneHost?");
    int32_t FTPPort = 21;
    QString FTPUser = QStringLiteral("?noneUser?");
    QString FTPPassword = QStringLiteral("?nonePassword?");
    QString FTPPath = QStringLiteral("?nonePath?");
    // none, explicit or implicit (any case); empty when the key is missing.
    QString FTPEncryption;
    // [DDE]: read and kept, but the workflow never opens a conversation.
    QString DDE = QStringLiteral("no");
    QString DDEProgramServer = QStringLiteral("noneDDEServer");
    QString DDEProgramItem = QStringLiteral("noneDDEItem");

    uint16_t FtpPortNumber() const { return uint16_t(uint32_t(FTPPort) & 0xFFFFu); }
    // FTPEncryption when given; otherwise implicit for an FTPHost written as
    // "ftps://name", none for any other. A value that is none of the three
    // asks for TLS too (explicit): it was not meant as "none".
    TFtpEncryption FtpEncryption() const;
};

// Reads every key from the file at iniPath. A missing or unreadable file, section
// or key gives the default; a key present with an empty value gives "".
TUpdaterConfig ReadConfig(const QString& iniPath);

// Text of updater.ini and the update info: UTF-8, where every byte that does not
// start a valid UTF-8 sequence is taken as a Windows-1252 character (files
// written on Windows in the ANSI code page). A leading UTF-8 byte order mark is dropped.
QString DecodeAnsiOrUtf8(const QByteArray& bytes);

// The private-profile reading rules: section and key names match without regard
// to case and are trimmed; the first section of a name and its first key of a
// name count; values are trimmed, and one pair of enclosing double or single
// quotes is removed; lines starting with ';' are comments. A line without '='
// inside a section is a key with an empty value.
class TPrivateProfile {
public:
    explicit TPrivateProfile(const QString& text);
    std::optional<QString> Value(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;

private:
    struct TEntry {
        int SectionIndex; // counts section headers, so repeated names stay apart
        QString Section;
        QString Key;
        QString Value;
    };
    QList<TEntry> m_entries;
};

// An integer as updater.ini writes it: decimal with an optional minus sign, or
// hexadecimal after "0x" or "$" (up to 32 bits, taken as a signed value, so
// 0x80000002 is -2147483646). Anything else is no integer.
std::optional<int32_t> ParseIniInteger(const QString& text);

// FileFilter ("description|pattern|description|pattern...", patterns separated by
// ';') as name filters of a file dialog, the first one preselected. "*.*" means
// every file, as it does on Windows.
QStringList FileDialogFilters(const QString& fileFilter);

} // namespace updater
