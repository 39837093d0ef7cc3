// Without a session bus the keyring cannot be reached: every call must fail
// quickly with the backend's text, and passwords must not end up in the file.
#include "DataTestSupport.h"
#include "KeychainSecretStore.h"
#include "TariffFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvelta;

namespace {

class KeychainWithoutBus : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvelta-test-bus");
        qunsetenv("DISPLAY");
    }
};

} // namespace

TEST_F(KeychainWithoutBus, CallsFailWithTheBackendsText) {
    KeychainSecretStore store(QStringLiteral("OrveltaTest"));
    const SecretResult r = store.read(QStringLiteral("k"));
    EXPECT_EQ(r.status, SecretResult::Status::Error);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_FALSE(store.write(QStringLiteral("k"), QStringLiteral("v")).isEmpty());
    EXPECT_FALSE(store.remove(QStringLiteral("k")).isEmpty());
}

TEST_F(KeychainWithoutBus, SaveReportsTheFailureAndKeepsTheFileFreeOfPasswords) {
    datatest::ProgramDir dir;
    dir.addUserWithFixture(QStringLiteral("Anna"), {}, QStringLiteral("Anna.tfd"));
    const QString tfd = dir.file(QStringLiteral("Anna.tfd"));

    QList<TTarifRec> tarife(1);
    tarife[0].Password = QStringLiteral("nicht-im-Klartext");
    KeychainSecretStore store(QStringLiteral("OrveltaTest"));
    const SaveTarifReport r = SaveTarifFile(dir.path(), QStringLiteral("Anna"), tarife, Totals{}, store);
    EXPECT_TRUE(r.file.ok());
    EXPECT_FALSE(r.secretError.isEmpty());
    QFile f(tfd);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("nicht-im-Klartext"));
    EXPECT_EQ(tarife[0].Password, QStringLiteral("nicht-im-Klartext")); // still in memory for dialling
}
