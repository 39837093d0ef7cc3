#pragma once
// INI text files as the user list keeps them: sections of raw lines.
//
// Reading: a line that (after trimming blanks) begins with "[" and ends with "]"
// opens a section named by everything between the brackets, blanks included;
// the lines after it up to the next section line belong to it. Empty lines,
// lines beginning with ";" and lines before the first section are dropped.
// Section names compare without regard to case.
//
// Writing: each section's bracketed name line, its lines in order, then one
// empty line; every line ends with CR LF. Text is UTF-8 (the system code page
// on Linux); a line that is not valid UTF-8 (a file from Windows) is read as
// Windows-1252.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace common {

struct IniSection {
    QString name;
    QStringList lines; // "key=value" lines, kept as they stand
};

class IniText {
public:
    static IniText parse(QByteArrayView bytes);
    QByteArray serialize() const;

    QStringList sectionNames() const;
    // Index of the first section of that name (any case), or -1.
    qsizetype find(const QString& name) const;
    // Value of key in section (both any case); def when either is missing.
    QString value(const QString& section, const QString& key, const QString& def) const;
    // Removes every section of that name (any case) with its lines.
    void eraseSection(const QString& name);

    QList<IniSection> sections;
};

// One line of system-code-page text: UTF-8, or Windows-1252 when not valid UTF-8.
QString decodeSystemText(QByteArrayView line);

} // namespace common
