#include "UserList.h"

#include "AtomicFile.h"
#include "IniText.h"
#include "LittleEndian.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvelta {
namespace {

// A user list larger than this is not one the program wrote; refusing it keeps
// a hostile file from exhausting memory.
constexpr qint64 kMaxUserListBytes = 16 * 1024 * 1024;

common::IoStatus loadList(const QString& programDir, common::IniText& ini) {
    QByteArray bytes;
    const common::IoStatus st = common::readWholeFile(userListPath(programDir), bytes, kMaxUserListBytes);
    if (!st) {
        if (st.code() == ENOENT) {
            ini = common::IniText();
            return {};
        }
        return st;
    }
    ini = common::IniText::parse(bytes);
    return {};
}

common::IoStatus storeList(const QString& programDir, const common::IniText& ini) {
    const QString path = userListPath(programDir);
    const common::IoStatus st = common::replaceFileAtomically(path, ini.serialize());
    if (!st)
        return common::IoStatus::failure(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(path), st.code());
    return {};
}

// The typed name becomes a file name and a section name: refuse what would
// leave the program directory or break the section line.
bool isUsableName(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(']') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n') || c == QChar(0))
            return false;
    }
    return true;
}

// Creates the file exclusively and makes it durable before the user list names
// it; on failure nothing of it is left behind.
common::IoStatus writeNewTarifFile(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return common::IoStatus::fromErrno(errno);
    int err = 0;
    qsizetype done = 0;
    while (done < bytes.size() && err == 0) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            done += n;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(name.constData());
        return common::IoStatus::fromErrno(err);
    }
    return {};
}

} // namespace

QString userListPath(const QString& programDir) {
    return programDir + QStringLiteral("/userlist.ini");
}

common::IoStatus LookupTarifPath(const QString& programDir, const QString& user, QString& path) {
    common::IniText ini;
    path = NoTarifFile;
    const common::IoStatus st = loadList(programDir, ini);
    if (st)
        path = ini.value(user, QStringLiteral("file"), NoTarifFile);
    return st;
}

QString LookupTarifPath(const QString& programDir, const QString& user) {
    QString path;
    LookupTarifPath(programDir, user, path);
    return path;
}

common::IoStatus AddUser(const QString& programDir, const QString& typedName, const QDate& today, int& result) {
    result = 999;
    if (!isUsableName(typedName))
        return common::IoStatus::failure(QStringLiteral("Ungültiger Dateiname"), EINVAL);

    // Header and totals of a user without tariffs; the date is taken once.
    TTarifHeader header;
    header.HeaderName = typedName.left(HeaderNameMax);
    header.LastIndex = -1;
    header.Version = TarifFileVersion;
    Totals totals;
    totals.LastOnlineDate = toTDateTime(today);
    QByteArray bytes;
    const TarifHeaderBytes h = encodeTarifHeader(header);
    const TotalsBytes t = encodeTotals(totals);
    bytes.append(reinterpret_cast<const char*>(h.data()), TarifHeaderSize);
    bytes.append(reinterpret_cast<const char*>(t.data()), TotalsSize);

    // Names compare without regard to case, as on the file systems of Windows,
    // so "Anna" and "anna" never share a tariff file.
    QSet<QString> taken;
    const QStringList entries =
        QDir(programDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        taken.insert(e.toCaseFolded());
    const auto isTaken = [&](const QString& fileName) { return taken.contains(fileName.toCaseFolded()); };

    QString bare = typedName + QStringLiteral(".tfd");
    if (isTaken(bare)) {
        bare.clear();
        for (int n = 0; n <= 999; ++n) {
            const QString candidate = typedName + QString::number(n) + QStringLiteral(".tfd");
            if (!isTaken(candidate)) {
                bare = candidate;
                break;
            }
        }
        if (bare.isEmpty())
            return {}; // result stays 999
    }

    const QString filePath = programDir + QLatin1Char('/') + bare;
    common::IoStatus st = writeNewTarifFile(filePath, bytes);
    if (!st)
        return st;

    // Append the section as text; the rest of the list stays byte for byte.
    const QString listPath = userListPath(programDir);
    QByteArray list;
    // A list that cannot be written must not leave a tariff file nobody owns:
    // it would take the name from the next attempt.
    const auto dropNewFile = [&] { ::unlink(QFile::encodeName(filePath).constData()); };
    st = common::readWholeFile(listPath, list, kMaxUserListBytes);
    if (!st && st.code() != ENOENT) {
        dropNewFile();
        return st;
    }
    if (!list.isEmpty() && !list.endsWith('\n') && !list.endsWith('\r'))
        list += "\r\n";
    list += '[' + (typedName + QStringLiteral(" (") + bare + QLatin1Char(')')).toUtf8() + "]\r\n";
    list += "file=" + filePath.toUtf8() + "\r\n";
    st = common::replaceFileAtomically(listPath, list);
    if (!st) {
        dropNewFile();
        return st;
    }
    result = 0;
    return {};
}

common::IoStatus RemoveUser(const QString& programDir, const QString& entry) {
    common::IniText ini;
    const common::IoStatus st = loadList(programDir, ini);
    if (!st)
        return st;
    ini.eraseSection(entry);
    return storeList(programDir, ini);
}

common::IoStatus ListUsers(const QString& programDir, QStringList& users) {
    common::IniText ini;
    users.clear();
    const common::IoStatus st = loadList(programDir, ini);
    if (!st)
        return st;
    users = ini.sectionNames();
    return storeList(programDir, ini);
}

void ListTarife(const QList<TTarifRec>& tarife, QStringList& names) {
    names.clear();
    for (const TTarifRec& t : tarife)
        names.append(t.Name);
}

void DeleteTarif(QList<TTarifRec>& tarife, int index) {
    Q_ASSERT(index >= 0 && index < tarife.size());
    tarife.removeAt(index);
}

} // namespace orvelta
