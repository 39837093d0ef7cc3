/*
 * Turns INI bytes into an editable list of sections and back into text. Parsing decodes each line
 * on its own, so one file may mix both encodings, while serializing writes UTF-8 throughout.
 * Lookups scan the list from the front and keep no index, so callers may change the sections
 * directly between calls.
 */
#include "IniText.h"

#include "Windows1252.h"

#include <QStringDecoder>

namespace common {

QString decodeSystemText(QByteArrayView line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (utf8.hasError())
        return cp1252::decode(line);
    return text;
}

IniText IniText::parse(QByteArrayView bytes) {
    IniText ini;
    IniSection* current = nullptr;
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    while (pos < size) {
        // Lines end with CR LF, LF or a lone CR.
        qsizetype end = pos;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QString line = decodeSystemText(bytes.sliced(pos, end - pos));
        // With "[A]", CR, LF, "x=1", end moves from 3 to 4 and the next line starts at 5;
        // otherwise the pair would count as two line ends.
        if (end < size && bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n')
            ++end;
        pos = end + 1;

        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            ini.sections.append(IniSection{trimmed.mid(1, trimmed.size() - 2), {}});
            // Appending may move the list's storage, so the pointer is taken anew after each
            // append.
            current = &ini.sections.last();
            continue;
        }
        if (current)
            current->lines.append(line);
    }
    return ini;
}

QByteArray IniText::serialize() const {
    QByteArray out;
    for (const IniSection& s : sections) {
        out += '[' + s.name.toUtf8() + "]\r\n";
        for (const QString& line : s.lines)
            out += line.toUtf8() + "\r\n";
        out += "\r\n";
    }
    return out;
}

QStringList IniText::sectionNames() const {
    QStringList names;
    names.reserve(sections.size());
    for (const IniSection& s : sections)
        names.append(s.name);
    return names;
}

qsizetype IniText::find(const QString& name) const {
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (sections[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniText::value(const QString& section, const QString& key, const QString& def) const {
    // Only the first section of a repeated name is searched, whereas eraseSection removes them
    // all.
    const qsizetype i = find(section);
    if (i < 0)
        return def;
    for (const QString& line : sections[i].lines) {
        // The first "=" splits the line and only the key is trimmed: " Name = a=b" yields " a=b"
        // for Name.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return def;
}

void IniText::eraseSection(const QString& name) {
    sections.removeIf([&](const IniSection& s) { return s.name.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace common
