#pragma once
// An in-memory SecretStore for tests; it can be told to fail like a store
// whose session bus or keyring is unavailable, or to stay silent like one
// that never answers.

#include "SecretStore.h"

#include <QMap>

namespace orvelta {

class MemorySecretStore : public SecretStore {
public:
    SecretResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;
    void start(const SecretOperation& op, Done done) override;

    // While set, every call fails with this text and meaning.
    void setFailure(const QString& message, SecretFailure failure = SecretFailure::Other) {
        failure_ = message;
        failureKind_ = failure;
    }
    // While set, start() never answers (the blocking calls still do).
    void setSilent(bool silent) { silent_ = silent; }
    const QMap<QString, QString>& entries() const { return entries_; }
    // The operations start() was given, in order.
    int started() const { return started_; }

private:
    QMap<QString, QString> entries_;
    QString failure_;
    SecretFailure failureKind_ = SecretFailure::Other;
    bool silent_ = false;
    int started_ = 0;
};

} // namespace orvelta
