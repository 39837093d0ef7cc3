#include "UpdateInfo.h"

#include "UpdaterConfig.h"

#include <algorithm>

namespace updater {

QStringList SplitUpdateInfo(const QByteArray& body) {
    QString text = DecodeAnsiOrUtf8(body);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A line break at the very end closes the last line; it does not open another.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QString FindUpdateEntry(const QStringList& lines, const QString& crcText) {
    QString result;
    for (const QString& line : lines) {
        if (line.startsWith(crcText))
            result = line.mid(crcText.size() + 1);
    }
    return result;
}

QString UpdateFileNameOf(const QString& entry) {
    return entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

QString FormatByteCount(qint64 n, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    if (n >= 1000000)
        return plain.toString(double(n) / 1000000.0, 'f', 2) + QStringLiteral(" Mb");
    if (n >= 1000)
        return plain.toString(double(n) / 1000.0, 'f', 2) + QStringLiteral(" Kb");
    return QString::number(n) + QStringLiteral(" bytes");
}

int DownloadPercent(qint64 total, qint64 size) {
    if (size <= 0 || total <= 0)
        return 0;
    if (total >= size)
        return 100;
    // total < size here, so total * 100 stays far inside 64 bits for any real file.
    const qint64 scaled = total * 100;
    qint64 q = scaled / size;
    const qint64 twiceRest = (scaled % size) * 2;
    if (twiceRest > size || (twiceRest == size && (q % 2) != 0))
        ++q;
    // 100 % means the whole file is there: the last block is the only one to show it.
    return int(std::min<qint64>(q, 99));
}

QString DownloadStatusText(qint64 total, qint64 size, const QLocale& locale) {
    return QStringLiteral("Lade Update: %1 von %2 / %3 %")
        .arg(FormatByteCount(total, locale), FormatByteCount(size, locale))
        .arg(DownloadPercent(total, size));
}

} // namespace updater
