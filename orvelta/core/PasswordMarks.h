#pragma once
// Which keys of the secret store hold a tariff's password, as far as this
// program has seen: kept in the settings store under HKEY_CURRENT_USER
// "Software\Orvelta\Passwords", one value "1" per key, named by the key with
// "%", "/" and "\" written as "%25", "%2F" and "%5C". No secret is in it. It
// tells a keyring that cannot be reached from one that holds nothing of the
// user's: only a tariff with a password to read or keep is worth a message.

#include "Registry.h"
#include "SecretStore.h"

namespace orvelta {

class TPasswordMarks {
public:
    explicit TPasswordMarks(uint32_t hive = common::Registry::HKEY_CURRENT_USER);

    bool Held(const QString& key) const;
    // Follows an operation the store has answered: a password written or
    // found is marked, one removed is not. A read that finds nothing leaves
    // the mark, since a keyring left locked answers so too.
    void Follow(const SecretOperation& op, const SecretResult& result);

private:
    static QString ValueName(const QString& key);
    mutable common::Registry m_store;
};

} // namespace orvelta
