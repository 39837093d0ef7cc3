// The window's queue to the secret store, over the in-memory store: calls
// return at once, answers come in order from the event loop, a store that
// never answers times out, and each meaning of a failure is reported once.
// The tariff file's save and load through TDeferredSecretStore touch no store.
#include "QueuedSecretStore.h"
#include "DataTestSupport.h"
#include "MemorySecretStore.h"
#include "TariffFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

// Drives TQueuedSecretStore over a MemorySecretStore that can be told to fail, to stay silent or
// to hold a prompt open. The queue tests enqueue operations built by the two small factories here,
// then spin the event loop through WaitIdle before they check what came back. The callbacks write
// into locals of the test by reference, so the queue should be idle before those locals go. The
// last test hands the tariff file a TDeferredSecretStore, which records the operations for later.
SecretOperation Write(const QString& key, const QString& value) {
    return {SecretOperation::Kind::Write, key, value};
}
SecretOperation Read(const QString& key) {
    return {SecretOperation::Kind::Read, key, {}};
}

// Spins the event loop, since the answers come from there. Gives false if the queue is still busy
// after 5 s, a bound far above the time-outs of 50 to 200 ms set below, so a queue that has to
// time out still gets to idle.
bool WaitIdle(const TQueuedSecretStore& queue) {
    return QTest::qWaitFor([&] { return queue.Idle(); }, 5000);
}

} // namespace

TEST(QueuedSecretStore, AnswersLaterInOrder) {
    MemorySecretStore store;
    TQueuedSecretStore queue(store);
    QStringList answers;
    queue.Enqueue(Write(QStringLiteral("k"), QStringLiteral("eins")),
                  [&](const SecretResult& r) { answers << (r.failed() ? "failed" : "written"); });
    queue.Enqueue(Read(QStringLiteral("k")), [&](const SecretResult& r) { answers << r.value; });
    queue.Enqueue(Read(QStringLiteral("fehlt")), [&](const SecretResult& r) { answers << (r.found() ? "?" : "none"); });
    // The event loop has not run yet, so an answer at this point would mean that Enqueue had
    // called back from inside itself.
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_FALSE(queue.Idle());
    ASSERT_TRUE(WaitIdle(queue));
    // The read finds "eins" only because the write queued before it is finished by then. A key
    // that is not there counts as an answer without a value, not as a failure, so Failure() stays
    // None.
    EXPECT_EQ(answers, (QStringList{"written", "eins", "none"}));
    EXPECT_EQ(queue.Failure(), SecretFailure::None);
}

TEST(QueuedSecretStore, EachMeaningOfAFailureIsReportedOnceUntilTheStoreWorksAgain) {
    // Unavailable, NoAnswer and Locked concern the store as a whole: the first operation meets
    // them and the other two get the same failure without being tried. Other concerns a single
    // operation, so all three reach the store.
    const struct {
        SecretFailure failure;
        bool silent;
        int started; // operations handed to the store of the three queued
    } cases[] = {
        {SecretFailure::Unavailable, false, 1}, // the rest fail at once with it
        {SecretFailure::NoAnswer, true, 1},
        {SecretFailure::Locked, false, 1}, // declined to unlock: the rest do not ask again
        {SecretFailure::Other, false, 3},
    };
    for (const auto& c : cases) {
        const QString meaning = SecretFailureMessage(c.failure, QStringLiteral("kaputt"));
        SCOPED_TRACE(meaning.toStdString());
        MemorySecretStore store;
        if (c.silent)
            store.setSilent(true);
        else
            store.setFailure(QStringLiteral("kaputt"), c.failure);
        TQueuedSecretStore queue(store);
        // The silent case ends only through this time-out, which therefore has to stay well below
        // the 5 s of WaitIdle.
        queue.SetTimeout(200);
        QSignalSpy reported(&queue, &TQueuedSecretStore::FailureReported);
        QList<SecretFailure> failures;
        for (int i = 0; i < 3; ++i)
            queue.Enqueue(Write(QString::number(i), QStringLiteral("pw")),
                          [&](const SecretResult& r) { failures << r.failure; });
        ASSERT_TRUE(WaitIdle(queue));
        // Every operation gets its callback, also the ones that were never handed to the store.
        EXPECT_EQ(failures, QList<SecretFailure>(3, c.failure));
        EXPECT_EQ(store.started(), c.started);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0][0].toString(), meaning);

        // The same failure again is not reported again; after a success it is.
        queue.Enqueue(Write(QStringLiteral("x"), QStringLiteral("pw")));
        ASSERT_TRUE(WaitIdle(queue));
        EXPECT_EQ(reported.size(), 1);
        store.setSilent(false);
        // An empty text switches the failure off. The write that follows succeeds and clears what
        // the queue remembers, which is what lets the same failure count as new further down.
        store.setFailure(QString());
        queue.Enqueue(Write(QStringLiteral("x"), QStringLiteral("pw")));
        ASSERT_TRUE(WaitIdle(queue));
        EXPECT_EQ(queue.Failure(), SecretFailure::None);
        store.setSilent(c.silent);
        if (!c.silent)
            store.setFailure(QStringLiteral("kaputt"), c.failure);
        queue.Enqueue(Write(QStringLiteral("x"), QStringLiteral("pw")));
        ASSERT_TRUE(WaitIdle(queue));
        // One report for the first three writes, none for the fourth, and one after the success in
        // between: two in all.
        EXPECT_EQ(reported.size(), 2);
    }
    EXPECT_NE(SecretFailureMessage(SecretFailure::Unavailable), SecretFailureMessage(SecretFailure::Locked));
    EXPECT_TRUE(SecretFailureMessage(SecretFailure::Locked).contains(QStringLiteral("abgebrochen")));
    EXPECT_TRUE(SecretFailureMessage(SecretFailure::Other, QStringLiteral("Fehler 7")).contains("Fehler 7"));
}

TEST(QueuedSecretStore, QuietOperationsFailWithoutAMessage) {
    MemorySecretStore store;
    store.setFailure(QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"), SecretFailure::Unavailable);
    TQueuedSecretStore queue(store);
    QSignalSpy reported(&queue, &TQueuedSecretStore::FailureReported);
    SecretOperation read = Read(QStringLiteral("k"));
    // A quiet operation still hands its failure to the callback and still sets Failure(); only the
    // signal is held back.
    read.quiet = true;
    SecretOperation remove{SecretOperation::Kind::Remove, QStringLiteral("k2"), {}};
    remove.quiet = true;
    QList<SecretFailure> failures;
    for (const SecretOperation& op : {read, remove})
        queue.Enqueue(op, [&](const SecretResult& r) { failures << r.failure; });
    ASSERT_TRUE(WaitIdle(queue));
    EXPECT_EQ(failures, QList<SecretFailure>(2, SecretFailure::Unavailable));
    EXPECT_EQ(queue.Failure(), SecretFailure::Unavailable);
    EXPECT_EQ(reported.size(), 0);
    // A password to keep is worth the message, once.
    queue.Enqueue(Write(QStringLiteral("k"), QStringLiteral("pw")));
    queue.Enqueue(Write(QStringLiteral("k2"), QStringLiteral("pw")));
    ASSERT_TRUE(WaitIdle(queue));
    // The quiet failures before must not count as already reported, or the first write would find
    // Unavailable known and say nothing. The second write adds no second report.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toString(), SecretFailureMessage(SecretFailure::Unavailable));
}

TEST(QueuedSecretStore, APromptOnScreenIsWaitedForAndItsCancelIsTold) {
    MemorySecretStore store;
    // The store now keeps its prompt open until cancelPrompt, so the 50 ms run out while the user
    // is still being asked.
    store.setPrompting(true);
    TQueuedSecretStore queue(store);
    queue.SetTimeout(50);
    QSignalSpy waiting(&queue, &TQueuedSecretStore::WaitingForUser);
    QSignalSpy reported(&queue, &TQueuedSecretStore::FailureReported);
    QList<SecretFailure> failures;
    for (int i = 0; i < 2; ++i)
        queue.Enqueue(Write(QString::number(i), QStringLiteral("pw")),
                      [&](const SecretResult& r) { failures << r.failure; });
    // Past the time-out with the prompt still open: no answer yet, no "no answer".
    ASSERT_TRUE(waiting.wait(5000));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_FALSE(queue.Idle());
    EXPECT_EQ(reported.size(), 0);
    store.cancelPrompt();
    ASSERT_TRUE(WaitIdle(queue));
    EXPECT_EQ(failures, QList<SecretFailure>(2, SecretFailure::Locked));
    EXPECT_EQ(store.prompts(), 1) << "one cancel answers the whole queue";
    EXPECT_EQ(waiting.size(), 1);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toString(), SecretFailureMessage(SecretFailure::Locked));
}

TEST(QueuedSecretStore, AStoreThatNeverAnswersTimesOutAndTheQueueGoesOn) {
    MemorySecretStore store;
    store.setSilent(true);
    TQueuedSecretStore queue(store);
    queue.SetTimeout(100);
    int answers = 0;
    queue.Enqueue(Read(QStringLiteral("k")), [&](const SecretResult&) { ++answers; });
    ASSERT_TRUE(WaitIdle(queue));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(queue.WaitUntilIdle(10));
    store.setSilent(false);
    queue.Enqueue(Read(QStringLiteral("k")), [&](const SecretResult&) { ++answers; });
    // Nothing else turns the event loop between the Enqueue and the count below, so WaitUntilIdle
    // has to run it itself for the second answer to arrive.
    EXPECT_TRUE(queue.WaitUntilIdle(5000));
    EXPECT_EQ(answers, 2);
}

TEST(QueuedSecretStore, TheTariffFileIsSavedWithoutTouchingTheStore) {
    datatest::ProgramDir dir;
    dir.addUserWithFixture(QStringLiteral("Anna"), {}, QStringLiteral("Anna.tfd"));
    const QString tfd = dir.file(QStringLiteral("Anna.tfd"));
    // The first tariff gets a password and the second stays without one, so one save shows both
    // kinds of operation.
    QList<TTarifRec> tarife(2);
    tarife[0].Password = QStringLiteral("geheim");
    TDeferredSecretStore later;
    const SaveTarifReport saved = SaveTarifFile(dir.path(), QStringLiteral("Anna"), tarife, Totals{}, later);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(QFile::exists(tfd));
    // One operation for each tariff, in the order of the list; the key is made from the file's
    // path and the tariff's index.
    ASSERT_EQ(later.Recorded().size(), 2);
    EXPECT_EQ(later.Recorded()[0].kind, SecretOperation::Kind::Write);
    EXPECT_EQ(later.Recorded()[0].key, passwordKey(tfd, 0));
    EXPECT_EQ(later.Recorded()[0].value, QStringLiteral("geheim"));
    // An empty password is recorded as a removal, so that no older secret stays behind under this
    // index.
    EXPECT_EQ(later.Recorded()[1].kind, SecretOperation::Kind::Remove);

    // Loading leaves every stored password to be read later: unknown, not empty for good.
    QList<TTarifRec> loaded;
    Totals totals;
    const LoadTarifReport report = LoadTarifFile(dir.path(), QStringLiteral("Anna"), loaded, totals, later);
    EXPECT_EQ(report.outcome, LoadTarifReport::Outcome::Loaded);
    ASSERT_EQ(loaded.size(), 2);
    // The index leads the later read to the right key. The second tariff has one too, although
    // nothing is stored for it: without asking the store, loading cannot tell the difference.
    EXPECT_EQ(loaded[0].StoredPasswordIndex, 0);
    EXPECT_EQ(loaded[1].StoredPasswordIndex, 1);
    EXPECT_TRUE(loaded[0].Password.isEmpty());
}
