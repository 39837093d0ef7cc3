#pragma once
// Protected per-user storage for secrets (the tariffs' dial-up passwords).
// Backends: KeychainSecretStore (QtKeychain: the Secret Service on Linux, the
// Windows credential store on Windows) and MemorySecretStore for tests.
// Calls are synchronous; a failure is returned, never hidden or replaced by
// storing the secret somewhere else.

#include <QString>

namespace orvelta {

struct SecretResult {
    enum class Status { Found, NotFound, Error };
    Status status = Status::NotFound;
    QString value;   // with Found
    QString message; // with Error: the backend's text

    bool found() const { return status == Status::Found; }
    bool failed() const { return status == Status::Error; }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretResult read(const QString& key) = 0;
    // Returns an empty string on success, else the backend's error text.
    virtual QString write(const QString& key, const QString& value) = 0;
    // Removing a key that does not exist succeeds.
    virtual QString remove(const QString& key) = 0;
};

} // namespace orvelta
