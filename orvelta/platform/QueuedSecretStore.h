#pragma once
// The window's way to the secret store: operations wait in one queue and run
// one at a time through SecretStore::start, each with a short time-out, so a
// store that is missing, locked or silent never holds up the start, the tick
// or the closing steps. An operation that outlasts its time-out while the
// store waits for the user (its unlock prompt is on screen) is given the
// user's time instead. A failure is reported once per meaning (one German
// message), until an operation works again, and not for quiet operations
// alone; after a store that is missing, silent or left locked, the operations
// still queued fail at once with the same result instead of waiting for their
// own time-outs or prompting again.
//
// TDeferredSecretStore lets code written against the blocking SecretStore
// (the tariff file's load and save) run without touching the store: it
// records writes and removes for the queue and answers every read with
// "not read yet", which the tariff file treats as an unreadable password
// (kept unknown, its key left alone).

#include "SecretStore.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <deque>

namespace orvelta {

class TQueuedSecretStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMsec = 3000;

    explicit TQueuedSecretStore(SecretStore& store, QObject* parent = nullptr);

    // Queues op; done (may be empty) gets its result, from the event loop.
    void Enqueue(const SecretOperation& op, SecretStore::Done done = {});
    bool Idle() const { return !m_running && m_queue.empty(); }
    // Runs the event loop until the queue is empty or msec have passed; for
    // the end of the program, after the tariff file was saved.
    bool WaitUntilIdle(int msec);
    // The meaning of the last failure, None once an operation worked.
    SecretFailure Failure() const { return m_failure; }
    void SetTimeout(int msec) { m_timeoutMsec = msec; }

signals:
    // One German message (SecretFailureMessage), once per meaning.
    void FailureReported(const QString& message);
    // The running operation outlasted its time-out because the store waits
    // for the user; once per operation.
    void WaitingForUser();

private:
    struct TPending {
        SecretOperation Op;
        SecretStore::Done Done;
    };
    void StartNext();
    void Finish(quint64 token, const SecretResult& result);

    SecretStore& m_store;
    std::deque<TPending> m_queue;
    bool m_running = false;
    quint64 m_token = 0; // of the running operation; a late answer to an older one is dropped
    TPending m_current;
    bool m_currentWaitsForUser = false;
    QTimer m_timeout;
    int m_timeoutMsec = kDefaultTimeoutMsec;
    SecretFailure m_failure = SecretFailure::None;
    SecretFailure m_reported = SecretFailure::None;
};

class TDeferredSecretStore : public SecretStore {
public:
    SecretResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;

    // The writes and removes in the order they were asked for.
    const QList<SecretOperation>& Recorded() const { return m_recorded; }

private:
    QList<SecretOperation> m_recorded;
};

} // namespace orvelta
