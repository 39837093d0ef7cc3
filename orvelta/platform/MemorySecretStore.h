#pragma once
// An in-memory SecretStore for tests; it can be told to fail like a store
// whose session bus or keyring is unavailable.

#include "SecretStore.h"

#include <QMap>

namespace orvelta {

class MemorySecretStore : public SecretStore {
public:
    SecretResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;

    // While set, every call fails with this text.
    void setFailure(const QString& message) { failure_ = message; }
    const QMap<QString, QString>& entries() const { return entries_; }

private:
    QMap<QString, QString> entries_;
    QString failure_;
};

} // namespace orvelta
