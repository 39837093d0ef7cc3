#pragma once
// A strip window over a scratch program folder and settings folder, the fake
// dial-up component, a manual clock and an in-memory password store.
#include "Autostart.h"
#include "ConnectionLog.h"
#include "DateTime.h"
#include "MainWindow.h"
#include "MemorySecretStore.h"
#include "Registry.h"
#include "ShellOpen.h"
#include "TariffFile.h"
#include "UserList.h"
#include "fake/FakeDialUp.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace orvelta::test {

inline TTarifRec MakeTarif(const QString& name, const QString& entry, double centsPerMinute = 1.5) {
    TTarifRec t;
    t.Name = name;
    t.EntryName = entry;
    t.PricePerMinute = centsPerMinute;
    t.StartDate = toTDateTime(QDate(2026, 3, 1));
    return t;
}

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_dialUp.SetEntries({QStringLiteral("Arcor"), QStringLiteral("Freenet"), QStringLiteral("Demo")});
    }
    ~WindowFixture() override {
        m_form.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString ProgramDir() const { return m_program.path(); }
    QString ConfigDir() const { return m_config.path(); }

    // Adds the user "Anna" with these tariffs and makes her the current user.
    void AddAnna(QList<TTarifRec> tarife) {
        int result = -1;
        ASSERT_TRUE(AddUser(ProgramDir(), QStringLiteral("Anna"), QDate(2026, 3, 1), result).ok());
        QStringList users;
        ASSERT_TRUE(ListUsers(ProgramDir(), users).ok());
        ASSERT_EQ(users.size(), 1);
        m_user = users.first();
        Totals totals;
        ASSERT_TRUE(orvelta::SaveTarifFile(ProgramDir(), m_user, tarife, totals, m_secrets).ok());
        WriteSetting(QStringLiteral("currentuser"), m_user);
    }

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
                .DialUp = m_dialUp,
                .Online = m_online,
                .Secrets = m_secrets,
                .Autostart = m_autostart,
                .Shell = m_shell,
                .ProgramDir = ProgramDir(),
                .DataDir = ProgramDir(),
                .ExecutablePath = ProgramDir() + QStringLiteral("/orvelta")};
    }

    // Creates the window and runs its start-up sequence.
    TForm1& Start(bool expectStarted = true) {
        m_form.reset();
        m_form = std::make_unique<TForm1>(Services());
        EXPECT_EQ(m_form->FormCreate(), expectStarted);
        // The tests drive the tick by hand.
        m_form->SetTimerEnabled(false);
        return *m_form;
    }

    // One processed tick, a second after the previous one.
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            m_clock.AddSecs(1);
            // What the event loop does between two ticks: a dial's link comes up.
            QCoreApplication::processEvents();
            m_form->Timer1Timer();
        }
    }

    QList<TConnectionRec> LoggedRecords() {
        QList<TConnectionRec> records;
        int torn = 0;
        ReadAllLogRecords(
            logPath(ProgramDir()), [&](const TConnectionRec& r) { records << r; }, torn);
        return records;
    }

    QTemporaryDir m_program;
    QTemporaryDir m_config;
    TManualClock m_clock{QDateTime(QDate(2026, 3, 10), QTime(14, 0, 0))};
    TFakeDialUp m_dialUp;
    TFakeOnlineState m_online{&m_dialUp};
    MemorySecretStore m_secrets;
    TXdgAutostart m_autostart{m_config.path()};
    TRecordingShellOpen m_shell;
    QString m_user;
    std::unique_ptr<TForm1> m_form;
};

} // namespace orvelta::test
