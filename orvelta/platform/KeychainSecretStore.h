#pragma once
// SecretStore over QtKeychain. start() starts one QtKeychain job and answers
// when it finishes; the blocking calls run one job to completion in a local
// event loop (for tools and tests, never for the window). Without a reachable
// keyring (no session bus, no Secret Service, a locked keyring) jobs fail and
// the failure comes back with what it means (SecretFailure) and the
// backend's text.

#include "SecretStore.h"

namespace orvelta {

class KeychainSecretStore : public SecretStore {
public:
    // service: the name the entries are filed under in the keyring.
    explicit KeychainSecretStore(QString service = QStringLiteral("Orvelta"));

    SecretResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;
    void start(const SecretOperation& op, Done done) override;
    // The keyring service holds its name on the session bus: an operation it
    // has not answered yet waits for its prompt (one that never claims the
    // name, or no service, is no answer).
    bool waitsForUser() override;

    // What a QtKeychain error (its code and text) means for the user.
    static SecretFailure Classify(int error, const QString& text);

private:
    QString service_;
};

} // namespace orvelta
