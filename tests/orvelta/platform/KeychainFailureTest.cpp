// The keyring as users meet it when it does not work, run once per state of
// the session bus (KEYRING_MODE, see scripts/services/with-keyring.sh):
//   unset    no session bus at all
//   absent   a bus on which no Secret Service exists
//   silent   a bus on which the service is activated but never answers
//   locked   GNOME keyring with its login collection locked
//   cancel   the same, with a prompt to unlock it that the user cancels
// In every state the window's queue answers without blocking the event loop,
// well before the bus's own 25 s time-out, with one German message that says
// what the failure means.
#include "KeychainSecretStore.h"
#include "QueuedSecretStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

struct TKeyringCase {
    QString Mode;
    SecretFailure Expected;
};

TKeyringCase CurrentCase() {
    const QString mode = qEnvironmentVariable("KEYRING_MODE");
    if (mode == QLatin1String("absent"))
        return {mode, SecretFailure::Unavailable};
    if (mode == QLatin1String("silent"))
        return {mode, SecretFailure::NoAnswer};
    if (mode == QLatin1String("locked"))
        return {mode, SecretFailure::Locked};
    return {QStringLiteral("no bus"), SecretFailure::Unavailable};
}

class KeychainFailure : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KEYRING_MODE")) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvelta-test-bus");
            qunsetenv("DISPLAY");
        }
    }
};

} // namespace

TEST_F(KeychainFailure, TheQueueAnswersWithOneMessageWhileTheEventLoopRuns) {
    const TKeyringCase c = CurrentCase();
    SCOPED_TRACE(c.Mode.toStdString());
    KeychainSecretStore store(QStringLiteral("OrveltaTest"));
    TQueuedSecretStore queue(store);
    queue.SetTimeout(2000);
    QSignalSpy reported(&queue, &TQueuedSecretStore::FailureReported);
    QList<SecretResult> results;
    const auto keep = [&](const SecretResult& r) { results << r; };

    queue.Enqueue({SecretOperation::Kind::Write, QStringLiteral("/opt/orvelta/Anna.tfd#0"), QStringLiteral("geheim")},
                  keep);
    queue.Enqueue({SecretOperation::Kind::Write, QStringLiteral("/opt/orvelta/Anna.tfd#1"), QStringLiteral("auch")},
                  keep);
    queue.Enqueue({SecretOperation::Kind::Write, QStringLiteral("/opt/orvelta/Anna.tfd#2"), QStringLiteral("drei")},
                  keep);
    // Nothing was answered inside the calls: they only queued the work.
    EXPECT_TRUE(results.isEmpty());
    EXPECT_FALSE(queue.Idle());

    // A timer like the window's tick keeps firing while the store is asked.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    int ticksAtFirstAnswer = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (ticksAtFirstAnswer < 0 && !results.isEmpty())
                ticksAtFirstAnswer = ticks;
            return queue.Idle();
        },
        20000))
        << "the bus's own time-out is 25 s";
    ASSERT_EQ(results.size(), 3);
    for (const SecretResult& r : results) {
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.failure, c.Expected) << r.message.toStdString();
    }
    EXPECT_EQ(queue.Failure(), c.Expected);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toString(), SecretFailureMessage(c.Expected, results[0].message));
    if (c.Expected == SecretFailure::NoAnswer) {
        EXPECT_GT(ticksAtFirstAnswer, 10) << "the tick ran while the store was silent";
    }
}

TEST_F(KeychainFailure, AReadAnswersWithoutAPasswordAndNeverWithAnEmptyOne) {
    const TKeyringCase c = CurrentCase();
    SCOPED_TRACE(c.Mode.toStdString());
    KeychainSecretStore store(QStringLiteral("OrveltaTest"));
    TQueuedSecretStore queue(store);
    queue.SetTimeout(2000);
    QList<SecretResult> results;
    queue.Enqueue({SecretOperation::Kind::Read, QStringLiteral("/opt/orvelta/Anna.tfd#0"), {}},
                  [&](const SecretResult& r) { results << r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Idle(); }, 20000));
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].found());
    // A locked collection may report the key as missing; a store that is
    // missing or silent must say so.
    if (c.Expected != SecretFailure::Locked) {
        EXPECT_TRUE(results[0].failed());
        EXPECT_EQ(results[0].failure, c.Expected) << results[0].message.toStdString();
    }
}

// KEYRING_MODE=cancel: the keyring shows its prompt to unlock; the user takes
// longer than the queue's time-out, then cancels it.
TEST_F(KeychainFailure, ACancelledUnlockIsToldAsSuchNotAsSilence) {
    if (qEnvironmentVariable("KEYRING_MODE") != QLatin1String("cancel"))
        GTEST_SKIP() << "runs with KEYRING_MODE=cancel";
    const QString prompts = qEnvironmentVariable("KEYRING_PROMPT_DIR");
    const auto shown = [&] {
        QFile f(prompts + QStringLiteral("/shown"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    KeychainSecretStore store(QStringLiteral("OrveltaTest"));
    TQueuedSecretStore queue(store);
    queue.SetTimeout(200);
    QSignalSpy waiting(&queue, &TQueuedSecretStore::WaitingForUser);
    QSignalSpy reported(&queue, &TQueuedSecretStore::FailureReported);
    QList<SecretResult> results;
    for (const char* key : {"/opt/orvelta/Anna.tfd#0", "/opt/orvelta/Anna.tfd#1"})
        queue.Enqueue({SecretOperation::Kind::Write, QLatin1String(key), QStringLiteral("geheim")},
                      [&](const SecretResult& r) { results << r; });
    ASSERT_TRUE(waiting.wait(20000)) << "the prompt outlasts the time-out";
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(reported.size(), 0) << "a prompt on screen is no silence";

    QFile cancel(prompts + QStringLiteral("/cancel"));
    ASSERT_TRUE(cancel.open(QIODevice::WriteOnly));
    cancel.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Idle(); }, 20000));
    ASSERT_EQ(results.size(), 2);
    for (const SecretResult& r : results)
        EXPECT_EQ(r.failure, SecretFailure::Locked) << r.message.toStdString();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toString(), SecretFailureMessage(SecretFailure::Locked));
    EXPECT_EQ(shown(), 1) << "the second password does not ask again";
}
