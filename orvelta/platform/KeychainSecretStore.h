#pragma once
// SecretStore over QtKeychain. Each call runs one QtKeychain job to completion in
// a local event loop. Without a reachable keyring (no session bus, locked
// keyring) jobs fail and the failure is returned as is.

#include "SecretStore.h"

namespace orvelta {

class KeychainSecretStore : public SecretStore {
public:
    // service: the name the entries are filed under in the keyring.
    explicit KeychainSecretStore(QString service = QStringLiteral("Orvelta"));

    SecretResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;

private:
    QString service_;
};

} // namespace orvelta
