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
    // While set, start() holds each operation the way a keyring does while
    // its prompt to unlock it is on screen (waitsForUser() is true), until
    // cancelPrompt() answers it as a cancelled prompt does.
    void setPrompting(bool prompting) { prompting_ = prompting; }
    void cancelPrompt();
    bool waitsForUser() override { return prompting_; }
    // The prompts start() has shown, and whether one is on screen now.
    int prompts() const { return prompts_; }
    bool promptShown() const { return bool(held_); }
    const QMap<QString, QString>& entries() const { return entries_; }
    // The operations start() was given, in order.
    int started() const { return started_; }

private:
    QMap<QString, QString> entries_;
    QString failure_;
    SecretFailure failureKind_ = SecretFailure::Other;
    bool silent_ = false;
    bool prompting_ = false;
    int prompts_ = 0;
    Done held_; // the operation whose prompt is on screen
    int started_ = 0;
};

} // namespace orvelta
