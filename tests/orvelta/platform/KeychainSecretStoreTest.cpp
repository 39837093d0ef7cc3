// Runs inside a private D-Bus session with an unlocked GNOME keyring
// (scripts/services/with-keyring.sh).
#include "KeychainSecretStore.h"
#include "DataTestSupport.h"
#include "QueuedSecretStore.h"
#include "TariffFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

// Runs the keychain store against a real keyring, first directly, then through saving and loading
// a tariff file, and last through the queue. The process id in the service name keeps entries of
// parallel runs apart, while stores created in the same process share them. That sharing lets a
// second store instance prove that a value came from the keyring and not from the memory of the
// first. Direct calls answer on return; queued ones answer only once the event loop runs.
QString uniqueService() {
    return QStringLiteral("OrveltaTest-%1").arg(QCoreApplication::applicationPid());
}

// A file that cannot be opened reads as empty, just like an empty one, so callers must check the
// size before they conclude anything from missing content.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(KeychainSecretStore, StoresReadsAndRemoves) {
    KeychainSecretStore store(uniqueService());
    const QString key = QStringLiteral("/opt/orvelta/Anna.tfd#0");
    EXPECT_EQ(store.read(key).status, SecretResult::Status::NotFound);
    // write and remove return an error text, and an empty string means success. The accented
    // letters and the euro sign show that text outside ASCII survives the round trip.
    ASSERT_EQ(store.write(key, QString::fromUtf16(u"Gehéim €1")), QString());
    SecretResult r = KeychainSecretStore(uniqueService()).read(key); // a second instance finds it
    ASSERT_EQ(r.status, SecretResult::Status::Found) << r.message.toStdString();
    EXPECT_EQ(r.value, QString::fromUtf16(u"Gehéim €1"));
    ASSERT_EQ(store.write(key, QStringLiteral("neu")), QString());
    EXPECT_EQ(store.read(key).value, QStringLiteral("neu"));
    // Another service keeps its own entries.
    EXPECT_EQ(KeychainSecretStore(uniqueService() + QStringLiteral("-other")).read(key).status,
              SecretResult::Status::NotFound);
    EXPECT_EQ(store.remove(key), QString());
    EXPECT_EQ(store.read(key).status, SecretResult::Status::NotFound);
    EXPECT_EQ(store.remove(key), QString()); // removing what is gone succeeds
}

TEST(KeychainSecretStore, TariffPasswordsGoThroughTheKeyringNeverIntoTheFile) {
    datatest::ProgramDir dir;
    dir.addUserWithFixture(QStringLiteral("Anna (Anna.tfd)"), {}, QStringLiteral("Anna.tfd"));
    const QString tfd = dir.file(QStringLiteral("Anna.tfd"));
    const QString user = QStringLiteral("Anna (Anna.tfd)");
    QList<TTarifRec> tarife(2);
    tarife[0].Name = QStringLiteral("Surf");
    tarife[0].Password = QStringLiteral("s3cr3t-Passwort");
    tarife[1].Name = QStringLiteral("Ohne");
    Totals totals;
    {
        KeychainSecretStore store(uniqueService());
        const SaveTarifReport saved = SaveTarifFile(dir.path(), user, tarife, totals, store);
        ASSERT_TRUE(saved.ok()) << saved.secretError.toStdString();
    }
    const QByteArray bytes = readFile(tfd);
    // Two tariffs give 100 + 2 * 344 = 788 bytes. This check has to stop the test first: an
    // unreadable file would give no bytes and pass the search for the password.
    ASSERT_EQ(bytes.size(), 100 + 2 * 344);
    EXPECT_FALSE(bytes.contains("s3cr3t"));

    KeychainSecretStore store(uniqueService());
    QList<TTarifRec> loaded;
    const LoadTarifReport report = LoadTarifFile(dir.path(), user, loaded, totals, store);
    EXPECT_TRUE(report.secretError.isEmpty()) << report.secretError.toStdString();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].Password, QStringLiteral("s3cr3t-Passwort"));
    // A tariff without a password loads with an empty one, and the missing keyring entry is not
    // reported as an error.
    EXPECT_EQ(loaded[1].Password, QString());
    EXPECT_EQ(store.read(passwordKey(tfd, 0)).value, QStringLiteral("s3cr3t-Passwort"));

    // Removing the tariff removes its keyring entry at the next save.
    loaded.removeFirst();
    ASSERT_TRUE(SaveTarifFile(dir.path(), user, loaded, totals, store).ok());
    EXPECT_EQ(store.read(passwordKey(tfd, 0)).status, SecretResult::Status::NotFound);
}

TEST(KeychainSecretStore, TheQueueStoresReadsAndRemovesWithoutWaiting) {
    // A service of its own keeps this test's entries apart from those of the tests above.
    KeychainSecretStore store(uniqueService() + QStringLiteral("-queue"));
    TQueuedSecretStore queue(store);
    QSignalSpy reported(&queue, &TQueuedSecretStore::FailureReported);
    const QString key = QStringLiteral("/opt/orvelta/Bert.tfd#3");
    QList<SecretResult> results;
    const auto keep = [&](const SecretResult& r) { results << r; };
    queue.Enqueue({SecretOperation::Kind::Write, key, QStringLiteral("Passwört")}, keep);
    // The operations run in the order they were queued: this read sees the value just written, and
    // the one after the first removal finds nothing.
    queue.Enqueue({SecretOperation::Kind::Read, key, {}}, keep);
    queue.Enqueue({SecretOperation::Kind::Remove, key, {}}, keep);
    queue.Enqueue({SecretOperation::Kind::Read, key, {}}, keep);
    queue.Enqueue({SecretOperation::Kind::Remove, key, {}}, keep); // gone already: no failure
    EXPECT_TRUE(results.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Idle(); }, 20000));
    ASSERT_EQ(results.size(), 5);
    for (const SecretResult& r : results)
        EXPECT_FALSE(r.failed()) << r.message.toStdString();
    EXPECT_EQ(results[1].value, QStringLiteral("Passwört"));
    // A missing key is a valid answer, neither found nor failed, which is why this result also
    // passes the loop above.
    EXPECT_FALSE(results[3].found());
    EXPECT_EQ(queue.Failure(), SecretFailure::None);
    EXPECT_TRUE(reported.isEmpty());
}
