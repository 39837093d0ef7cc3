/*
 * Turns failures into the user's German text and gives stores with only blocking calls a working
 * start(). That default runs the matching call inside start() itself, brings the outcome into one
 * SecretResult, and delivers it through a zero timer.
 */
#include "SecretStore.h"

#include <QTimer>

namespace orvelta {

QString SecretFailureMessage(SecretFailure failure, const QString& detail) {
    switch (failure) {
    case SecretFailure::None:
        return {};
    case SecretFailure::Unavailable:
        return QStringLiteral("Es ist kein Schlüsselbund erreichbar: Die Passwörter der Tarife werden nicht "
                              "gespeichert und nicht gelesen.");
    case SecretFailure::NoAnswer:
        return QStringLiteral("Der Schlüsselbund antwortet nicht: Die Passwörter der Tarife werden nicht gespeichert "
                              "und nicht gelesen, bis er wieder antwortet.");
    case SecretFailure::Locked:
        return QStringLiteral("Das Entsperren des Schlüsselbunds wurde abgebrochen: Die Passwörter der Tarife werden "
                              "nicht gespeichert und nicht gelesen. Wenn Sie ein Passwort speichern, fragt der "
                              "Schlüsselbund erneut.");
    case SecretFailure::Other:
        // Leaves the switch for the shared return below, the one place where detail is used.
        break;
    }
    return QStringLiteral("Der Schlüsselbund meldet einen Fehler (%1): Die Passwörter der Tarife werden nicht "
                          "gespeichert.")
        .arg(detail);
}

SecretResult SecretStore::resultOf(const QString& error, SecretFailure failure) {
    // Success yields the default result, NotFound with failure None, so the failure passed in
    // counts only along with an error text.
    if (error.isEmpty())
        return {};
    return {SecretResult::Status::Error, {}, error, failure};
}

void SecretStore::start(const SecretOperation& op, Done done) {
    SecretResult result;
    switch (op.kind) {
    case SecretOperation::Kind::Read:
        result = read(op.key);
        break;
    case SecretOperation::Kind::Write:
        result = resultOf(write(op.key, op.value), SecretFailure::Other);
        break;
    case SecretOperation::Kind::Remove:
        result = resultOf(remove(op.key), SecretFailure::Other);
        break;
    }
    // Even a finished result waits for the event loop, so the caller's code after start() runs
    // before done does. The lambda owns done and a copy of result, as both locals are gone by
    // then. done must not be empty: calling an empty std::function throws.
    QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
}

} // namespace orvelta
