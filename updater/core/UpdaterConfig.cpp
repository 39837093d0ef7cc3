/*
 * Turns the bytes of an INI file into a filled TUpdaterConfig. ReadConfig decodes the bytes to
 * text, TPrivateProfile splits that text once into a flat list of entries in file order, and each
 * setting is then looked up there, with a default as fallback. Values are stored as written;
 * FtpEncryption and FileDialogFilters interpret theirs only when called.
 */
#include "UpdaterConfig.h"

#include <QFile>

namespace updater {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five undefined bytes map to the control
// characters of the same value, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// From 0xA0 up Windows-1252 and Unicode agree, so only 0x80..0x9F go through the table: 0x80 gives
// U+20AC, while 0xE4 stays U+00E4.
QChar Cp1252Char(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

// Length and code point of the valid UTF-8 sequence at data[i], or 0 when none starts there.
int Utf8Sequence(const unsigned char* data, qsizetype size, qsizetype i, char32_t& cp) {
    // The caller must pass i < size, since the lead byte is read before any length check.
    const unsigned char lead = data[i];
    int len = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read: a sequence cut off by the end of the data is
    // invalid and is not read past the end.
    if (i + len > size)
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((data[i + k] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A4 starts with 0x03, and 0x03 << 6 | 0x24 gives
        // 0xE4.
        cp = (cp << 6) | (data[i + k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 AF would give 0x2F, which
    // is below the two-byte minimum of 0x80, so both bytes are then read as Windows-1252.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString DecodeAnsiOrUtf8(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        i = 3;
    QString out;
    out.reserve(size);
    while (i < size) {
        char32_t cp = 0;
        const int len = Utf8Sequence(data, size, i, cp);
        // Only this one byte falls back to Windows-1252 and UTF-8 is tried again at the next, so
        // both encodings may occur in one text. E4 before "n" looks like a three-byte lead, but
        // "n" continues nothing: E4 becomes U+00E4 and "n" is decoded on its own.
        if (len == 0) {
            out += Cp1252Char(data[i]);
            ++i;
        } else {
            out += QString::fromUcs4(&cp, 1);
            i += len;
        }
    }
    return out;
}

// Keeps every key line as its own entry, repeated names included; which duplicate counts is
// decided in Value.
TPrivateProfile::TPrivateProfile(const QString& text) {
    QString section;
    int sectionIndex = -1;
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& raw : normalized.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // Text after the bracket is ignored; without a closing bracket the rest of the line is
            // the name.
            section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            ++sectionIndex;
            continue;
        }
        // Keys above the first section header belong to no section and are dropped.
        if (sectionIndex < 0)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        TEntry entry;
        entry.SectionIndex = sectionIndex;
        entry.Section = section;
        entry.Key = (eq < 0 ? line : line.left(eq)).trimmed();
        QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        // Quotes are looked at after trimming, so blanks inside them survive. The size check keeps
        // a lone quote character as it is, and quotes of different kinds at the two ends stay too.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        entry.Value = value;
        m_entries.append(entry);
    }
}

std::optional<QString> TPrivateProfile::Value(const QString& section, const QString& key) const {
    // The first section of a name is the one searched, even when a later one repeats it.
    int firstSection = -1;
    // Entries are in file order, so the first hit is the first key of that name. If [FTP] occurs
    // twice and only the second has FTPPort, the key is not found. A header without keys leaves no
    // entry, so a later section of the same name then counts as the first.
    for (const TEntry& e : m_entries) {
        if (e.Section.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        if (firstSection < 0)
            firstSection = e.SectionIndex;
        else if (e.SectionIndex != firstSection)
            continue;
        if (e.Key.compare(key, Qt::CaseInsensitive) == 0)
            return e.Value;
    }
    return std::nullopt;
}

QString TPrivateProfile::ReadString(const QString& section, const QString& key, const QString& def) const {
    return Value(section, key).value_or(def);
}

// The default stands in both for a missing key and for text that is no integer, an empty value
// included.
int32_t TPrivateProfile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    const std::optional<QString> text = Value(section, key);
    if (!text)
        return def;
    return ParseIniInteger(*text).value_or(def);
}

std::optional<int32_t> ParseIniInteger(const QString& input) {
    QString s = input.trimmed();
    bool negative = false;
    // The sign comes before the base prefix, so "-$10" is -16, while "$-10" is no integer.
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    // Catches a sign or prefix with no digits after it, such as "-" or "0x".
    if (s.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (QChar c : s) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (base == 16 && c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (base == 16 && c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
        // Tested after each digit, so the next multiplication starts from at most 32 bits and
        // cannot overflow the 64, however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (base == 10) {
        // Decimal must fit a signed 32-bit value.
        if ((!negative && value > 0x7FFFFFFFull) || (negative && value > 0x80000000ull))
            return std::nullopt;
        // Negated in 64 bits because 2147483648 has no positive 32-bit form, while -2147483648 is
        // valid.
        return negative ? int32_t(-int64_t(value)) : int32_t(value);
    }
    // Hexadecimal fills the 32 bits as they are.
    const uint32_t bits = uint32_t(value);
    // Unsigned subtraction wraps instead of overflowing: "-0x1" gives 0xFFFFFFFF, which is -1.
    return negative ? int32_t(0u - bits) : int32_t(bits);
}

TUpdaterConfig ReadConfig(const QString& iniPath) {
    TUpdaterConfig c;
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return c;
    const TPrivateProfile ini(DecodeAnsiOrUtf8(file.readAll()));
    const QString general = QStringLiteral("General");
    c.ProgramName = ini.ReadString(general, QStringLiteral("ProgramName"), c.ProgramName);
    c.ExeName = ini.ReadString(general, QStringLiteral("ExeName"), c.ExeName);
    c.UpdateInfoUrl = ini.ReadString(general, QStringLiteral("UpdateInfoUrl"), c.UpdateInfoUrl);
    c.FileFilter = ini.ReadString(general, QStringLiteral("FileFilter"), c.FileFilter);
    // PublicKey and FTPEncryption fall back to an empty string, so for these two a missing key and
    // an empty value mean the same.
    c.PublicKey = ini.ReadString(general, QStringLiteral("PublicKey"), QString());
    const QString registry = QStringLiteral("Registry");
    c.RootKey = ini.ReadInteger(registry, QStringLiteral("RootKey"), c.RootKey);
    c.RegistryKey = ini.ReadString(registry, QStringLiteral("RegistryKey"), c.RegistryKey);
    c.RegistryEntry = ini.ReadString(registry, QStringLiteral("RegistryEntry"), c.RegistryEntry);
    const QString ftp = QStringLiteral("FTP");
    c.FTPHost = ini.ReadString(ftp, QStringLiteral("FTPHost"), c.FTPHost);
    c.FTPPort = ini.ReadInteger(ftp, QStringLiteral("FTPPort"), c.FTPPort);
    c.FTPUser = ini.ReadString(ftp, QStringLiteral("FTPUser"), c.FTPUser);
    c.FTPPassword = ini.ReadString(ftp, QStringLiteral("FTPPassword"), c.FTPPassword);
    c.FTPPath = ini.ReadString(ftp, QStringLiteral("FTPPath"), c.FTPPath);
    c.FTPEncryption = ini.ReadString(ftp, QStringLiteral("FTPEncryption"), QString());
    const QString dde = QStringLiteral("DDE");
    c.DDE = ini.ReadString(dde, QStringLiteral("DDE"), c.DDE);
    c.DDEProgramServer = ini.ReadString(dde, QStringLiteral("DDEProgramServer"), c.DDEProgramServer);
    c.DDEProgramItem = ini.ReadString(dde, QStringLiteral("DDEProgramItem"), c.DDEProgramItem);
    return c;
}

QStringList FileDialogFilters(const QString& fileFilter) {
    QStringList filters;
    const QStringList parts = fileFilter.split(QLatin1Char('|'));
    // Takes the parts in pairs; a last description without a pattern is dropped.
    // "Updates|*.upd;*.bak|All|*.*" becomes "Updates (*.upd *.bak)" and "All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    // The result has at least one filter, even for an empty setting.
    if (filters.isEmpty())
        filters << QStringLiteral("* (*)");
    return filters;
}

TFtpEncryption TUpdaterConfig::FtpEncryption() const {
    const QString value = FTPEncryption.trimmed().toLower();
    if (value.isEmpty())
        return FTPHost.trimmed().startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive) ? TFtpEncryption::Implicit
                                                                                           : TFtpEncryption::None;
    if (value == QLatin1String("none"))
        return TFtpEncryption::None;
    if (value == QLatin1String("implicit"))
        return TFtpEncryption::Implicit;
    return TFtpEncryption::Explicit;
}

} // namespace updater
