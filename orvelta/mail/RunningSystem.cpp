/*
 * Reads the first release file that opens and picks a display name from its KEY=value lines. The
 * lines are gathered into a table first, so the order of the keys does not matter.
 */
#include "RunningSystem.h"

#include <QFile>
#include <QHash>

namespace orvelta::mail {

namespace {

// The value after "=": quotes removed, backslash escapes resolved.
QString Unquote(QStringView value) {
    value = value.trimmed();
    if (value.isEmpty() || (value.front() != u'"' && value.front() != u'\''))
        return value.toString();
    const QChar quote = value.front();
    QString out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == quote)
            break;
        // Taking the next character here keeps an escaped quote from ending the value: "a\"b"
        // gives a"b. A backslash at the very end is kept.
        if (c == u'\\' && i + 1 < value.size())
            out += value[++i];
        else
            out += c;
    }
    return out;
}

} // namespace

QString RunningSystemName(const QByteArray& osRelease) {
    QHash<QString, QString> values;
    for (const QString& line : QString::fromUtf8(osRelease).split(QChar(u'\n'))) {
        const QStringView text = QStringView(line).trimmed();
        const qsizetype equals = text.indexOf(u'=');
        // Also drops lines without "=" or with nothing before it.
        if (text.startsWith(u'#') || equals <= 0)
            continue;
        // A repeated key replaces the earlier value.
        values.insert(text.left(equals).toString(), Unquote(text.mid(equals + 1)));
    }
    const QString pretty = values.value(QStringLiteral("PRETTY_NAME")).simplified();
    if (!pretty.isEmpty())
        return pretty;
    // Simplifying removes the joining blank when either part is missing, so two missing parts give
    // an empty name.
    return (values.value(QStringLiteral("NAME")) + QLatin1Char(' ') + values.value(QStringLiteral("VERSION")))
        .simplified();
}

QStringList OsReleaseFiles() {
    return {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")};
}

QString ReadRunningSystemName(const QStringList& files) {
    for (const QString& path : files) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return RunningSystemName(file.read(64 * 1024));
    }
    return {};
}

} // namespace orvelta::mail
