#pragma once
// The settings store that stands in for the Windows registry.
//
// Each predefined root key ("hive") is one INI file under the user's config
// directory ($XDG_CONFIG_HOME/orvelta-registry/<HIVE NAME>.ini); a key path such
// as "Software\Orvelta" is a group of that file, its values the group's entries.
// As in the registry, key paths and value names are matched without regard to
// case, "\" separates the parts of a key path, and a key that holds no value
// and no subkey does not exist (an INI file cannot hold an empty group).
//
// The interface follows the usual registry wrapper: pick RootKey, OpenKey, read
// or write values, CloseKey.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class QSettings;

namespace common {

class Registry {
public:
    // Numeric values of the predefined key handles, as configuration files give them.
    static constexpr uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
    static constexpr uint32_t HKEY_CURRENT_USER = 0x80000001u;
    static constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
    static constexpr uint32_t HKEY_USERS = 0x80000003u;
    static constexpr uint32_t HKEY_CURRENT_CONFIG = 0x80000005u;

    explicit Registry(uint32_t rootKey = HKEY_LOCAL_MACHINE);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Changing the root closes an open key.
    void SetRootKey(uint32_t rootKey);
    uint32_t RootKey() const { return m_rootKey; }

    // Opens key for reading and writing. Without canCreate a missing key fails;
    // with it, the key is made when the first value is written. An unknown root
    // handle fails either way.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    bool KeyExists(const QString& key) const;
    // The open key's path as stored (the stored spelling wins over the caller's).
    QString CurrentPath() const { return m_current; }

    bool ValueExists(const QString& name) const;
    // Missing values read as the empty text.
    QString ReadString(const QString& name) const;
    std::optional<int32_t> ReadInteger(const QString& name) const;
    std::optional<bool> ReadBool(const QString& name) const;
    // Writes fail on a read-only or closed key and when the hive file cannot be saved.
    bool WriteString(const QString& name, const QString& value);
    bool WriteInteger(const QString& name, int32_t value);
    bool WriteBool(const QString& name, bool value);
    // Writes several values (name, text) with one replacement of the hive file,
    // which waits for the disk once instead of once per value. All or none:
    // one unusable name, or a failed save, writes nothing.
    bool WriteStrings(const QList<std::pair<QString, QString>>& values);
    bool DeleteValue(const QString& name);
    QStringList GetValueNames() const;

    // "HKEY_LOCAL_MACHINE" and so on; empty for a handle that is no predefined key.
    static QString HiveName(uint32_t rootKey);
    // The file behind a hive; empty for an unknown handle.
    static QString HiveFile(uint32_t rootKey);

private:
    std::optional<QString> ResolveKey(const QString& key) const; // stored group path, "/"-separated
    std::optional<QString> ResolveValue(const QString& name) const;
    bool Write(const QString& name, const QString& value);
    // Reads the hive file into m_hive; false (and an empty m_hive) when it
    // could not be read whole.
    bool Load();
    // Sets each key ("/"-separated path) to its value, or removes it, and
    // replaces the hive file with the result: the file holds the old or the new settings.
    bool Save(const QList<std::pair<QString, std::optional<QString>>>& changes);

    uint32_t m_rootKey;
    std::unique_ptr<QSettings> m_hive;
    bool m_loaded = false;
    bool m_open = false;
    bool m_readOnly = true;
    QString m_current; // group path of the open key, "/"-separated
};

} // namespace common
