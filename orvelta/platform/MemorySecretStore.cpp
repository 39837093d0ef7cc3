#include "MemorySecretStore.h"

namespace orvelta {

SecretResult MemorySecretStore::read(const QString& key) {
    if (!failure_.isEmpty())
        return {SecretResult::Status::Error, {}, failure_};
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd())
        return {SecretResult::Status::NotFound, {}, {}};
    return {SecretResult::Status::Found, it.value(), {}};
}

QString MemorySecretStore::write(const QString& key, const QString& value) {
    if (!failure_.isEmpty())
        return failure_;
    entries_.insert(key, value);
    return {};
}

QString MemorySecretStore::remove(const QString& key) {
    if (!failure_.isEmpty())
        return failure_;
    entries_.remove(key);
    return {};
}

} // namespace orvelta
