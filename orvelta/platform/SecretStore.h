#pragma once
// Protected per-user storage for secrets (the tariffs' dial-up passwords).
// Backends: KeychainSecretStore (QtKeychain: the Secret Service on Linux, the
// Windows credential store on Windows) and MemorySecretStore for tests.
// A failure is returned, never hidden or replaced by storing the secret
// somewhere else.
//
// Two ways to call a store: the blocking calls read/write/remove (tools and
// tests), and start(), which returns at once and answers later from the event
// loop. The window only ever uses start(), through TQueuedSecretStore, so a
// keyring that is missing, locked or silent never holds up the program.

#include <QString>

#include <functional>

namespace orvelta {

// What a failure of the store means for the user.
enum class SecretFailure {
    None,
    Unavailable, // no store at all: no session bus, no Secret Service on it
    NoAnswer,    // the store does not answer in time
    Locked,      // the keyring stayed locked: its prompt to unlock it was cancelled (or could not be shown)
    Other,
};

// The one German message for a failure; detail (the backend's text) is added
// only to Other, where the message cannot say more.
QString SecretFailureMessage(SecretFailure failure, const QString& detail = {});

struct SecretResult {
    enum class Status { Found, NotFound, Error };
    Status status = Status::NotFound;
    QString value;                               // with Found
    QString message;                             // with Error: the backend's text
    SecretFailure failure = SecretFailure::None; // with Error

    bool found() const { return status == Status::Found; }
    bool failed() const { return status == Status::Error; }
};

struct SecretOperation {
    enum class Kind { Read, Write, Remove };
    Kind kind = Kind::Read;
    QString key;
    QString value; // with Write
    // A read or remove of a key that may well hold nothing: its failure alone
    // is not worth a message (TQueuedSecretStore).
    bool quiet = false;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretResult read(const QString& key) = 0;
    // Returns an empty string on success, else the backend's error text.
    virtual QString write(const QString& key, const QString& value) = 0;
    // Removing a key that does not exist succeeds.
    virtual QString remove(const QString& key) = 0;

    // Starts op and returns at once; done runs once, later, from the event
    // loop (a Write or Remove that worked gives NotFound). A store that never
    // answers never calls it. This default runs the blocking call and answers
    // on the next turn of the event loop.
    using Done = std::function<void(const SecretResult&)>;
    virtual void start(const SecretOperation& op, Done done);

    // Asked when an operation takes long: whether the store is there and
    // most likely waits for the user (its prompt to unlock the keyring is on
    // screen), rather than not answering at all.
    virtual bool waitsForUser() { return false; }

protected:
    // The result of a blocking Write or Remove as start() reports it.
    static SecretResult resultOf(const QString& error, SecretFailure failure);
};

} // namespace orvelta
