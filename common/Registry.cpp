#include "Registry.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

namespace common {

namespace {

QStringList SplitKeyPath(const QString& key) {
    QStringList parts;
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        parts << part;
    return parts;
}

// QSettings treats "/" in a key as a group separator and escapes "\" in names
// it writes; a registry value name may hold neither meaningfully here.
bool UsableName(const QString& name) {
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// A hive larger than this is not one the program wrote.
constexpr qint64 kMaxHiveBytes = 16 * 1024 * 1024;

using HiveContents = QMap<QString, QVariant>;

HiveContents Contents(const QSettings& hive) {
    HiveContents all;
    for (const QString& key : hive.allKeys())
        all.insert(key, hive.value(key));
    return all;
}

// QSettings reads and writes its own files without telling a failed read or a
// failed buffered write from success (a failed read looks like an empty file,
// and the next save writes that emptiness over the hive). So the hive file is
// only ever read and replaced by our own checked routines, and QSettings parses
// and formats INI text in a private folder, where each result is read back
// and compared before it counts.

// Writes a file of the private folder, checked. Nothing needs to outlive the
// folder, so nothing is flushed to disk: each flush costs a start several
// milliseconds, and every read and save of a hive passes through here.
bool WriteScratch(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// The private folder's place: memory (the user's runtime folder, else
// /dev/shm) where there is one. QSettings flushes what it writes to disk (its
// lock file and the file itself), which on a disk costs a wait for every read
// and save of a hive, and the folder is gone a moment later.
QString ScratchBase() {
    static const QString base = [] {
        for (const QString& candidate :
             {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm"), QDir::tempPath()}) {
            const QFileInfo info(candidate);
            if (!candidate.isEmpty() && info.isDir() && info.isWritable())
                return candidate;
        }
        return QDir::tempPath();
    }();
    return base;
}

QTemporaryDir ScratchFolder() {
    return QTemporaryDir(ScratchBase() + QStringLiteral("/Orvelta-XXXXXX"));
}

// The settings held by INI bytes; nullptr when they could not be parsed whole.
std::unique_ptr<QSettings> Parse(const QByteArray& bytes) {
    const QTemporaryDir dir = ScratchFolder();
    if (!dir.isValid())
        return nullptr;
    const QString path = dir.filePath(QStringLiteral("hive.ini"));
    if (!WriteScratch(path, bytes))
        return nullptr;
    auto parsed = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (parsed->status() != QSettings::NoError)
        return nullptr;
    // A read that failed shows as an empty file: check against the bytes.
    if (!bytes.trimmed().isEmpty() && parsed->allKeys().isEmpty())
        return nullptr;
    return parsed;
}

// INI bytes holding exactly contents, and the settings read back from them;
// nullptr when they could not be made and checked.
std::unique_ptr<QSettings> Format(const HiveContents& contents, QByteArray& bytes) {
    const QTemporaryDir dir = ScratchFolder();
    if (!dir.isValid())
        return nullptr;
    const QString path = dir.filePath(QStringLiteral("hive.ini"));
    {
        QSettings out(path, QSettings::IniFormat);
        // The result is read back and compared below; no flush to disk either.
        out.setAtomicSyncRequired(false);
        for (auto it = contents.begin(); it != contents.end(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError)
            return nullptr;
    }
    if (!readWholeFile(path, bytes, kMaxHiveBytes))
        return nullptr;
    std::unique_ptr<QSettings> check = Parse(bytes);
    if (!check || Contents(*check) != contents)
        return nullptr;
    return check;
}

} // namespace

Registry::Registry(uint32_t rootKey) : m_rootKey(rootKey) {}

Registry::~Registry() = default;

void Registry::SetRootKey(uint32_t rootKey) {
    CloseKey();
    m_hive.reset();
    m_rootKey = rootKey;
}

QString Registry::HiveName(uint32_t rootKey) {
    switch (rootKey) {
    case HKEY_CLASSES_ROOT:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS:
        return QStringLiteral("HKEY_USERS");
    case HKEY_CURRENT_CONFIG:
        return QStringLiteral("HKEY_CURRENT_CONFIG");
    default:
        return {};
    }
}

QString Registry::HiveFile(uint32_t rootKey) {
    const QString name = HiveName(rootKey);
    if (name.isEmpty())
        return {};
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/orvelta-registry/") + name + QStringLiteral(".ini");
}

std::optional<QString> Registry::ResolveKey(const QString& key) const {
    if (!m_hive)
        return std::nullopt;
    // Walk the path one part at a time, taking the stored spelling of each part.
    QStringList resolved;
    for (const QString& part : SplitKeyPath(key)) {
        if (!UsableName(part))
            return std::nullopt;
        QStringList children;
        if (resolved.isEmpty()) {
            children = m_hive->childGroups();
        } else {
            m_hive->beginGroup(resolved.join(QLatin1Char('/')));
            children = m_hive->childGroups();
            m_hive->endGroup();
        }
        auto match = std::find_if(children.begin(), children.end(),
                                  [&](const QString& child) { return child.compare(part, Qt::CaseInsensitive) == 0; });
        if (match == children.end())
            return std::nullopt;
        resolved << *match;
    }
    return resolved.join(QLatin1Char('/'));
}

bool Registry::KeyExists(const QString& key) const {
    Registry probe(m_rootKey);
    return probe.OpenKeyReadOnly(key);
}

bool Registry::OpenKey(const QString& key, bool canCreate) {
    CloseKey();
    const QString file = HiveFile(m_rootKey);
    if (file.isEmpty())
        return false;
    Load(); // pick up what other processes wrote since
    const QStringList parts = SplitKeyPath(key);
    if (parts.isEmpty())
        return false;
    if (std::optional<QString> found = ResolveKey(key)) {
        m_current = *found;
    } else {
        if (!canCreate)
            return false;
        for (const QString& part : parts) {
            if (!UsableName(part))
                return false;
        }
        // Reuse the stored spelling of the leading parts that exist.
        QStringList stored;
        for (int i = 0; i < parts.size(); ++i) {
            const QStringList head = parts.mid(0, i + 1);
            if (std::optional<QString> prefix = ResolveKey(head.join(QLatin1Char('\\'))))
                stored = prefix->split(QLatin1Char('/'));
            else
                stored << parts[i];
        }
        m_current = stored.join(QLatin1Char('/'));
    }
    m_open = true;
    m_readOnly = false;
    return true;
}

bool Registry::OpenKeyReadOnly(const QString& key) {
    if (!OpenKey(key, false))
        return false;
    m_readOnly = true;
    return true;
}

void Registry::CloseKey() {
    m_open = false;
    m_readOnly = true;
    m_current.clear();
}

std::optional<QString> Registry::ResolveValue(const QString& name) const {
    if (!m_open || !m_hive || !UsableName(name))
        return std::nullopt;
    m_hive->beginGroup(m_current);
    const QStringList keys = m_hive->childKeys();
    m_hive->endGroup();
    for (const QString& key : keys) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return key;
    }
    return std::nullopt;
}

bool Registry::ValueExists(const QString& name) const {
    return ResolveValue(name).has_value();
}

QString Registry::ReadString(const QString& name) const {
    const std::optional<QString> stored = ResolveValue(name);
    if (!stored)
        return {};
    return m_hive->value(m_current + QLatin1Char('/') + *stored).toString();
}

std::optional<int32_t> Registry::ReadInteger(const QString& name) const {
    if (!ValueExists(name))
        return std::nullopt;
    bool ok = false;
    const int value = ReadString(name).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return int32_t(value);
}

std::optional<bool> Registry::ReadBool(const QString& name) const {
    const std::optional<int32_t> value = ReadInteger(name);
    if (!value)
        return std::nullopt;
    return *value != 0;
}

bool Registry::Write(const QString& name, const QString& value) {
    return WriteStrings({{name, value}});
}

bool Registry::WriteString(const QString& name, const QString& value) {
    return Write(name, value);
}

bool Registry::WriteStrings(const QList<std::pair<QString, QString>>& values) {
    if (!m_open || m_readOnly || !m_hive)
        return false;
    QList<std::pair<QString, std::optional<QString>>> changes;
    for (const auto& [name, value] : values) {
        if (!UsableName(name) || name.isEmpty())
            return false;
        changes.append({m_current + QLatin1Char('/') + ResolveValue(name).value_or(name), value});
    }
    return changes.isEmpty() || Save(changes);
}

bool Registry::WriteInteger(const QString& name, int32_t value) {
    return Write(name, QString::number(value));
}

bool Registry::WriteBool(const QString& name, bool value) {
    return Write(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool Registry::DeleteValue(const QString& name) {
    if (!m_open || m_readOnly)
        return false;
    const std::optional<QString> stored = ResolveValue(name);
    if (!stored)
        return false;
    // Built in place: copying a disengaged optional out of an initializer
    // list makes GCC 12 warn (maybe-uninitialized) at -O2 under the sanitizers.
    QList<std::pair<QString, std::optional<QString>>> changes;
    changes.emplaceBack(m_current + QLatin1Char('/') + *stored, std::nullopt);
    return Save(changes);
}

bool Registry::Load() {
    const QString file = HiveFile(m_rootKey);
    QByteArray bytes;
    const IoStatus read = readWholeFile(file, bytes, kMaxHiveBytes);
    std::unique_ptr<QSettings> parsed = (read || read.code() == ENOENT) ? Parse(bytes) : nullptr;
    m_loaded = parsed != nullptr;
    // An unreadable hive reads as empty and refuses writes, which would
    // otherwise replace it with only the new value.
    m_hive = parsed ? std::move(parsed) : Parse({});
    return m_loaded;
}

bool Registry::Save(const QList<std::pair<QString, std::optional<QString>>>& changes) {
    // Start from what is on disk now, so a change another process made since
    // this key was opened is kept.
    const QString path = m_current;
    if (!Load())
        return false;
    HiveContents next = Contents(*m_hive);
    for (const auto& [key, value] : changes) {
        if (value)
            next.insert(key, *value);
        else
            next.remove(key);
    }
    QByteArray bytes;
    const QString file = HiveFile(m_rootKey);
    std::unique_ptr<QSettings> saved = Format(next, bytes);
    if (!saved || !QDir().mkpath(QFileInfo(file).absolutePath()) || !replaceFileAtomically(file, bytes)) {
        Load();
        return false;
    }
    m_hive = std::move(saved);
    m_current = path;
    return true;
}

QStringList Registry::GetValueNames() const {
    if (!m_open || !m_hive)
        return {};
    m_hive->beginGroup(m_current);
    const QStringList keys = m_hive->childKeys();
    m_hive->endGroup();
    return keys;
}

} // namespace common
