#pragma once
// The whole program as the entry builds it (TOrvelta: the strip window and
// its dialogs, wired) over a scratch program folder and settings folder, the
// fake dial-up component, a manual clock and an in-memory password store.
#include "Application.h"
#include "Autostart.h"
#include "ConnectionLog.h"
#include "DateTime.h"
#include "MainWindow.h"
#include "MemorySecretStore.h"
#include "Registry.h"
#include "ShellOpen.h"
#include "TariffFile.h"
#include "UserList.h"
#include "WidgetTest.h"
#include "fake/FakeDialUp.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace orvelta::test {

inline TTarifRec Tarif(const QString& name, const QString& entry, double centsPerMinute = 1.5) {
    TTarifRec t;
    t.Name = name;
    t.EntryName = entry;
    t.PricePerMinute = centsPerMinute;
    t.StartDate = toTDateTime(QDate(2026, 3, 1));
    return t;
}

class DialogFixture : public ::testing::Test {
protected:
    DialogFixture() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_dialUp.SetEntries({QStringLiteral("Arcor"), QStringLiteral("Freenet")});
    }
    ~DialogFixture() override {
        m_program.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString ProgramDir() const { return m_dir.path(); }

    // Adds a user with these tariffs; returns the user's entry.
    QString AddUserWith(const QString& name, QList<TTarifRec> tarife) {
        int result = -1;
        EXPECT_TRUE(AddUser(ProgramDir(), name, QDate(2026, 3, 1), result).ok());
        QStringList users;
        EXPECT_TRUE(ListUsers(ProgramDir(), users).ok());
        const QString entry = users.last();
        Totals totals;
        EXPECT_TRUE(orvelta::SaveTarifFile(ProgramDir(), entry, tarife, totals, m_secrets).ok());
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
    QString ReadSetting(const QString& name) {
        common::Registry reg(common::Registry::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Orvelta")))
            return {};
        return reg.ReadString(name);
    }

    // Starts the program with currentUser (empty: none); firstStart leaves
    // the first-start mark unset.
    TOrvelta& Start(const QString& currentUser, bool firstStart = false) {
        if (!firstStart)
            WriteSetting(QStringLiteral("first"), 1);
        if (!currentUser.isEmpty())
            WriteSetting(QStringLiteral("currentuser"), currentUser);
        m_program = std::make_unique<TOrvelta>(TForm1Services{.Clock = m_clock,
                                                              .DialUp = *m_dialUpInUse,
                                                              .Online = m_online,
                                                              .Secrets = m_secrets,
                                                              .Autostart = m_autostart,
                                                              .Shell = m_shell,
                                                              .ProgramDir = ProgramDir(),
                                                              .DataDir = ProgramDir(),
                                                              .ExecutablePath = ProgramDir() + "/orvelta"});
        EXPECT_TRUE(m_program->Started());
        // The passwords follow the start from the store; most tests want them there.
        if (m_waitForPasswords) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_program->Form1().Passwords().Idle(); }, 10000));
        }
        return *m_program;
    }
    TForm1& Form1() { return m_program->Form1(); }
    TEngine& Engine() { return Form1().Engine(); }

    // Processed ticks, one second apart.
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            m_clock.AddSecs(1);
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
    std::unique_ptr<TOrvelta> m_program;
    bool m_waitForPasswords = true; // Start returns once the store has answered
};

} // namespace orvelta::test
