#pragma once
// The whole program as the entry builds it (TOrvelta: the strip window and
// its dialogs, wired) over the shared scratch folders and fakes.
#include "Application.h"
#include "UiFixture.h"
#include "WidgetTest.h"

#include <memory>

namespace orvelta::test {

class DialogFixture : public UiFixture {
protected:
    DialogFixture() { m_dialUp.SetEntries({QStringLiteral("Arcor"), QStringLiteral("Freenet")}); }
    ~DialogFixture() override { m_program.reset(); }

    // Starts the program with currentUser (empty: none); firstStart leaves
    // the first-start mark unset.
    TOrvelta& Start(const QString& currentUser, bool firstStart = false) {
        if (!firstStart)
            WriteSetting(QStringLiteral("first"), 1);
        if (!currentUser.isEmpty())
            WriteSetting(QStringLiteral("currentuser"), currentUser);
        m_program = std::make_unique<TOrvelta>(Services());
        EXPECT_TRUE(m_program->Started());
        // The passwords follow the start from the store; most tests want them there.
        if (m_waitForPasswords) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_program->Form1().Passwords().Idle(); }, 10000));
        }
        return *m_program;
    }
    TForm1& Form1() override { return m_program->Form1(); }
    TEngine& Engine() { return Form1().Engine(); }

    std::unique_ptr<TOrvelta> m_program;
    bool m_waitForPasswords = true; // Start returns once the store has answered
};

} // namespace orvelta::test
