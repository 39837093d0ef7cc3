/*
 * Keeps secrets in a map and lets its settings decide how each call ends. The blocking calls check
 * the failure text first; start() runs them and posts their result through a zero timer. A silent
 * store drops the callback, while a prompting one parks it in held_ until cancelPrompt() answers
 * it.
 */
#include "MemorySecretStore.h"

#include <QTimer>

namespace orvelta {

SecretResult MemorySecretStore::read(const QString& key) {
    if (!failure_.isEmpty())
        return {SecretResult::Status::Error, {}, failure_, failureKind_};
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

void MemorySecretStore::start(const SecretOperation& op, Done done) {
    ++started_;
    // Checked before prompting_, so with both set no prompt is counted and no callback is held.
    if (silent_)
        return;
    if (prompting_) {
        ++prompts_;
        held_ = std::move(done);
        return;
    }
    SecretResult result;
    if (op.kind == SecretOperation::Kind::Read)
        result = read(op.key);
    else
        result =
            resultOf(op.kind == SecretOperation::Kind::Write ? write(op.key, op.value) : remove(op.key), failureKind_);
    QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
}

void MemorySecretStore::cancelPrompt() {
    if (!held_)
        return;
    const Done done = std::move(held_);
    // Cleared before the callback runs, because done may lead to another start() that parks its
    // own callback here.
    held_ = nullptr;
    // libsecret's text for a store into a collection that stayed locked.
    done({SecretResult::Status::Error,
          {},
          QStringLiteral("Cannot create an item in a locked collection"),
          SecretFailure::Locked});
}

} // namespace orvelta
