/*
 * Runs secret operations one after another, each ended by the store's answer or by the time-out,
 * whichever comes first. Enqueue() appends, StartNext() takes the front when nothing runs, and
 * Finish() settles the operation, calls its callback and goes on to the next. The token ties an
 * answer to its operation. The deferred store at the end only records writes and removes.
 */
#include "QueuedSecretStore.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>

namespace orvelta {

TQueuedSecretStore::TQueuedSecretStore(SecretStore& store, QObject* parent) : QObject(parent), m_store(store) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // A prompt on screen is no silence: the user's answer is waited for
        // (the strip goes on meanwhile), and then tells what it means.
        if (m_store.waitsForUser()) {
            if (!m_currentWaitsForUser) {
                m_currentWaitsForUser = true;
                emit WaitingForUser();
            }
            // Asks again after each further interval, every 3 s by default. If the store no longer
            // waits for the user by then, the operation ends as NoAnswer.
            m_timeout.start(m_timeoutMsec);
            return;
        }
        Finish(m_token, {SecretResult::Status::Error, {}, QStringLiteral("keine Antwort"), SecretFailure::NoAnswer});
    });
}

void TQueuedSecretStore::Enqueue(const SecretOperation& op, SecretStore::Done done) {
    m_queue.push_back({op, std::move(done)});
    if (!m_running)
        StartNext();
}

void TQueuedSecretStore::StartNext() {
    if (m_running || m_queue.empty())
        return;
    m_running = true;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    const quint64 token = ++m_token;
    m_currentWaitsForUser = false;
    m_timeout.start(m_timeoutMsec);
    // The store may answer after this queue is destroyed; the guarded pointer then turns the
    // answer into nothing.
    QPointer<TQueuedSecretStore> self(this);
    m_store.start(m_current.Op, [self, token](const SecretResult& result) {
        if (self)
            self->Finish(token, result);
    });
}

void TQueuedSecretStore::Finish(quint64 token, const SecretResult& result) {
    // If operation 4 timed out and 5 is running, a late answer carries 4 and must not settle 5.
    // m_running covers the case where nothing was started since and the token still matches.
    if (!m_running || token != m_token)
        return; // answered after its time-out
    m_timeout.stop();
    m_running = false;
    // Moved out before any signal or callback: m_running is already false, so an Enqueue() from
    // one of them starts at once and overwrites m_current.
    QList<TPending> answered{std::move(m_current)};
    m_failure = result.failure;
    if (result.failed() && (result.failure == SecretFailure::Unavailable || result.failure == SecretFailure::NoAnswer ||
                            result.failure == SecretFailure::Locked)) {
        // The same store gives the same answer to the rest; none of them waits
        // for it, and a keyring the user just declined to unlock asks no more.
        while (!m_queue.empty()) {
            answered << std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    const bool worthAMessage =
        std::any_of(answered.cbegin(), answered.cend(), [](const TPending& p) { return !p.Op.quiet; });
    if (m_failure == SecretFailure::None) {
        m_reported = SecretFailure::None;
    } else if (m_failure != m_reported && worthAMessage) {
        // Set only when a message goes out, so a quiet Unavailable does not use up the report for
        // a later operation that is not quiet.
        m_reported = m_failure;
        emit FailureReported(SecretFailureMessage(m_failure, result.message));
    }
    for (const TPending& pending : answered) {
        if (pending.Done)
            pending.Done(result);
    }
    StartNext();
}

bool TQueuedSecretStore::WaitUntilIdle(int msec) {
    if (Idle())
        return true;
    QEventLoop loop;
    QDeadlineTimer deadline(msec);
    // The deadline ends only the wait: operations left over stay queued, and the result is false.
    while (!Idle() && !deadline.hasExpired())
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents, 50);
    return Idle();
}

SecretResult TDeferredSecretStore::read(const QString&) {
    return {SecretResult::Status::Error, {}, QStringLiteral("noch nicht gelesen"), SecretFailure::None};
}

QString TDeferredSecretStore::write(const QString& key, const QString& value) {
    m_recorded << SecretOperation{SecretOperation::Kind::Write, key, value};
    // Success here means recorded, not stored; the caller still has to hand Recorded() on.
    return {};
}

QString TDeferredSecretStore::remove(const QString& key) {
    m_recorded << SecretOperation{SecretOperation::Kind::Remove, key, {}};
    return {};
}

} // namespace orvelta
