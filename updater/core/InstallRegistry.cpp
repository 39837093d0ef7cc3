/*
 * Reads one string entry under a key opened read-only; true says only that the key opened, and
 * otherwise value stays unchanged.
 */
#include "InstallRegistry.h"

#include "Registry.h"

namespace updater {

bool TInstallRegistry::ReadInstallDir(int32_t rootKey, const QString& key, const QString& entry, QString& value) {
    common::Registry registry{uint32_t(rootKey)};
    if (!registry.OpenKeyReadOnly(key))
        return false;
    value = registry.ReadString(entry);
    registry.CloseKey();
    return true;
}

} // namespace updater
