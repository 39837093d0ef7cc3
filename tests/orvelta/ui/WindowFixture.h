#pragma once
// The strip window on its own over the shared scratch folders and fakes, with
// the tick driven by hand.
#include "UiFixture.h"

#include <memory>

namespace orvelta::test {

class WindowFixture : public UiFixture {
protected:
    ~WindowFixture() override { m_form.reset(); }

    // Adds the user "Anna" with these tariffs and makes her the current user.
    void AddAnna(QList<TTarifRec> tarife) {
        m_user = AddUserWith(QStringLiteral("Anna"), std::move(tarife));
        ASSERT_FALSE(m_user.isEmpty());
        WriteSetting(QStringLiteral("currentuser"), m_user);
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
    TForm1& Form1() override { return *m_form; }

    QString m_user;
    std::unique_ptr<TForm1> m_form;
};

} // namespace orvelta::test
