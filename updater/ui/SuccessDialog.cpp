/*
 * Builds a small modal question with two buttons and turns the way it was closed into a
 * TSuccessChoice. Each button ends the dialog through done() with its own result code, and Run(),
 * which blocks in exec(), maps that code to the answer for the caller.
 */
#include "SuccessDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace updater {

namespace {
// Both codes must differ from QDialog::Rejected (0) and QDialog::Accepted (1). Escape and the
// close box end with Rejected, which then falls to the default case in Run() and comes back as
// Closed, not Quit.
constexpr int kSearchAgain = 10;
constexpr int kQuit = 11;
} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form2"));
    // No caption text. An empty title would show the application's name
    // instead, so the title is a single blank.
    setWindowTitle(QStringLiteral(" "));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Label1 = new QLabel(QStringLiteral("Das Update wurde erfolgreich ausgeführt. Wollen Sie:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Button1 = new QPushButton(QStringLiteral("nach weiteren Updates suchen"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("den Updater beenden"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1->setDefault(true);
    for (QPushButton* button : {Button1, Button2})
        button->setMinimumSize(button->sizeHint().width() + 24, 30);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
    // The layout keeps the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
}

void TForm2::Button1Click() {
    done(kSearchAgain);
}

void TForm2::Button2Click() {
    done(kQuit);
}

TSuccessChoice TForm2::Run() {
    if (parentWidget()) {
        // Centred on the screen, as the updater window is.
        adjustSize();
        // rect().center() is half the dialog's own size, so adjustSize() has to settle that size
        // first.
        move(parentWidget()->screen()->availableGeometry().center() - rect().center());
    }
    switch (exec()) {
    case kSearchAgain:
        return TSuccessChoice::SearchAgain;
    case kQuit:
        return TSuccessChoice::Quit;
    default:
        return TSuccessChoice::Closed;
    }
}

} // namespace updater
