#pragma once
// What every test of Orvelta's windows shares: a scratch program folder and
// settings folder, the fake dial-up component, a manual clock, an in-memory
// password store; users with tariffs on disk, the settings store, the tick
// and the connection log as the tests read them back.
#include "Autostart.h"
#include "ConnectionLog.h"
#include "DateTime.h"
#include "MainWindow.h"
#include "MemorySecretStore.h"
#include "PasswordMarks.h"
#include "Registry.h"
#include "ShellOpen.h"
#include "TariffFile.h"
#include "UserList.h"
#include "fake/FakeDialUp.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace orvelta::test {

inline TTarifRec Tarif(const QString& name, const QString& entry, double centsPerMinute = 1.5) {
    TTarifRec t;
    t.Name = name;
    t.EntryName = entry;
    t.PricePerMinute = centsPerMinute;
    t.StartDate = toTDateTime(QDate(2026, 3, 1));
    return t;
}

class UiFixture : public ::testing::Test {
protected:
    UiFixture() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_dialUp.SetEntries({QStringLiteral("Arcor"), QStringLiteral("Freenet"), QStringLiteral("Demo")});
    }
    ~UiFixture() override { qunsetenv("XDG_CONFIG_HOME"); }

    // The strip window the test drives.
    virtual TForm1& Form1() = 0;

    QString ProgramDir() const { return m_dir.path(); }
    QString ConfigDir() const { return m_config.path(); }

    // Adds a user with these tariffs; returns the user's entry.
    QString AddUserWith(const QString& name, QList<TTarifRec> tarife) {
        int result = -1;
        EXPECT_TRUE(AddUser(ProgramDir(), name, QDate(2026, 3, 1), result).ok());
        QStringList users;
        EXPECT_TRUE(ListUsers(ProgramDir(), users).ok());
        if (users.isEmpty())
            return {};
        const QString entry = users.last();
        Totals totals;
        EXPECT_TRUE(orvelta::SaveTarifFile(ProgramDir(), entry, tarife, totals, m_secrets).ok());
        // As the program does, each password put into the store is marked.
        TPasswordMarks marks;
        for (int i = 0; i < tarife.size(); ++i) {
            const QString& password = tarife[i].Password;
            if (!password.isEmpty())
                marks.Follow({SecretOperation::Kind::Write, passwordKey(TarifFilePath(entry), i), password}, {});
        }
        return entry;
    }
    QList<TTarifRec> TarifeOnDisk(const QString& user) {
        QList<TTarifRec> tarife;
        Totals totals;
        MemorySecretStore secrets;
        orvelta::LoadTarifFile(ProgramDir(), user, tarife, totals, secrets);
        return tarife;
    }
    QString TarifFilePath(const QString& user) { return LookupTarifPath(ProgramDir(), user); }

    void WriteSetting(const QString& name, const QVariant& value) {
        common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Orvelta"), true));
        if (value.typeId() == QMetaType::Int)
            reg.WriteInteger(name, value.toInt());
        else
            reg.WriteString(name, value.toString());
    }
    std::optional<int32_t> ReadInteger(const QString& name) {
        common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Orvelta")))
            return std::nullopt;
        return reg.ReadInteger(name);
    }
    QString ReadString(const QString& name) {
        common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Orvelta")))
            return {};
        return reg.ReadString(name);
    }

    TForm1Services Services() {
        return {.Clock = m_clock,
                .DialUp = *m_dialUpInUse,
                .Online = m_online,
                .Secrets = m_secrets,
                .Autostart = m_autostart,
                .Shell = m_shell,
                .ProgramDir = ProgramDir(),
                .DataDir = ProgramDir(),
                .ExecutablePath = ProgramDir() + QStringLiteral("/orvelta")};
    }

    // Processed ticks, one second apart.
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            m_clock.AddSecs(1);
            // What the event loop does between two ticks: a dial's link comes up.
            QCoreApplication::processEvents();
            Form1().Timer1Timer();
        }
    }

    QList<TConnectionRec> LoggedRecords() {
        QList<TConnectionRec> records;
        int torn = 0;
        ReadAllLogRecords(
            logPath(ProgramDir()), [&](const TConnectionRec& r) { records << r; }, torn);
        return records;
    }

    // Types text into a control with the keyboard, one key at a time.
    static void Type(QWidget* widget, const QString& text) {
        widget->setFocus();
        QTest::keyClicks(widget, text);
    }
    // Replaces an edit's text as a user would: select all, type.
    static void Retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    TManualClock m_clock{QDateTime(QDate(2026, 3, 10), QTime(14, 0, 0))};
    TFakeDialUp m_dialUp;
    // The component the program runs with: the fake unless a test picks another.
    TDialUp* m_dialUpInUse = &m_dialUp;
    TFakeOnlineState m_online{&m_dialUp};
    MemorySecretStore m_secrets;
    TXdgAutostart m_autostart{m_config.path()};
    TRecordingShellOpen m_shell;
};

} // namespace orvelta::test
