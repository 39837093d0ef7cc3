/*
 * Lets the user write an error report and mails it without blocking the program. Open prepares the
 * dialog, Button1Click builds the message and starts m_sender, and the sender's signals report
 * progress and the end, where SendFinished closes the dialog. CloseAllowed ties these together: it
 * is false from the start of a sending until SendFinished, and meanwhile closing, a second sending
 * and the reset in Open are all held off.
 */
#include "ErrorReportDialog.h"

#include "FormLayout.h"
#include "MainWindowOps.h"
#include "ReportMessage.h"
#include "ReportSettings.h"

#include "Engine.h"

#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace orvelta {

namespace {

// The constructor looks up four of these controls by Name and type, so a rename here must be made
// there too.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label, .Name = "Label1", .Geometry = {8, 12, 96, 17}, .Text = "Betriebsystem:"},
    {.Kind = TKind::ComboBox, .Name = "ComboBox1", .Geometry = {108, 8, 228, 23}},
    {.Kind = TKind::Label, .Name = "Label2", .Geometry = {8, 40, 120, 17}, .Text = "Fehlerbericht:"},
    {.Kind = TKind::Memo, .Name = "Memo1", .Geometry = {8, 60, 328, 196}, .Background = Rgb(255, 255, 255)},
    {.Kind = TKind::Button, .Name = "Button2", .Geometry = {168, 266, 80, 25}, .Text = "Abbrechen"},
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {256, 266, 80, 25}, .Text = "Absenden"},
};

const char* const kSystems[] = {"Win98", "WinME", "WinNT 3", "WinNT 4", "Win2k", "WinXP"};

} // namespace

// ops is kept as a reference and must outlive the dialog.
TErrorPostFrm::TErrorPostFrm(TMainWindowOps& ops, QString programDir, mail::TExchangeFunction exchange, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowCloseButtonHint), m_ops(ops), m_programDir(std::move(programDir)),
      m_sender(std::move(exchange), this) {
    setObjectName(QStringLiteral("ErrorPostFrm"));
    BuildForm(this,
              {.Width = 344,
               .Height = 300,
               .Font = {"MS Sans Serif", 13},
               .Color = Rgb(0, 0, 0),
               .Background = Rgb(192, 192, 192),
               .Caption = "Fehlerbericht"},
              kControls);
    setFixedSize(size());
    setModal(false);
    ComboBox1 = Control<QComboBox>(this, "ComboBox1");
    Memo1 = Control<QPlainTextEdit>(this, "Memo1");
    Button1 = Control<QPushButton>(this, "Button1");
    Button2 = Control<QPushButton>(this, "Button2");
    // An editable list: the user may type a system that is not listed.
    ComboBox1->setEditable(true);
    for (const char* system : kSystems)
        ComboBox1->addItem(QString::fromLatin1(system));
    // Buttons in a QDialog are auto-default, so Enter in the system list could otherwise press one
    // of them and send or cancel the report.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TErrorPostFrm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TErrorPostFrm::Button2Click);
    connect(&m_sender, &mail::TReportSender::SendProgress, this, &TErrorPostFrm::SMTPSendProgress);
    connect(&m_sender, &mail::TReportSender::Finished, this, &TErrorPostFrm::SendFinished);
}

TErrorPostFrm::~TErrorPostFrm() = default;

// Without a running report, each call puts the initial texts back, replacing what was typed, and
// undoes the disabled buttons and percentage left by the last sending.
void TErrorPostFrm::Open() {
    if (CloseAllowed) {
        Button1->setEnabled(true);
        Button1->setText(QStringLiteral("Absenden"));
        Button2->setEnabled(true);
        Memo1->setPlainText(QStringLiteral("\nSchreiben Sie hier bitte Ihre Fehlermeldung hinein!\n\nVielen Dank!"));
        ComboBox1->setEditText(QStringLiteral("Bitte auswählen"));
        if (!isVisible()) {
            // Moves only a hidden dialog, so a visible one stays where the user put it.
            // rect().center() is half the dialog's size: 344 x 300 on a free area of 1920 x 1080
            // at the origin lands at 788, 390.
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                move(screen->availableGeometry().center() - rect().center());
        }
    }
    // While a report is being sent, an opening only brings the dialog forward.
    show();
    raise();
    activateWindow();
}

void TErrorPostFrm::Button1Click() {
    if (!CloseAllowed)
        return; // a report is on its way; its end resets the dialog
    // Compares the exact state text, so the wording must match what GetConnectionState returns;
    // any other state lets the sending go on.
    if (m_ops.GetConnectionState() == QLatin1String("keine Verbindung")) {
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Stellen Sie bitte zuerst eine Verbindung zum Internet her!"));
        return;
    }
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    // Set before Start, so that SendFinished is what releases the dialog, however the attempt
    // ends.
    CloseAllowed = false;

    const mail::TReportSettings settings = mail::ReadReportSettings(m_programDir);
    // Kept in a member because POPError names it after this method may have returned.
    m_recipient = settings.ReportRecipient;
    const QByteArray message =
        mail::BuildReportMessage({settings.ReportSender, settings.ReportSenderName, settings.ReportRecipient,
                                  ComboBox1->currentText(), Memo1->toPlainText()},
                                 QDateTime::currentDateTime());
    // Settings that are missing or wrong end in the failure message without a connection.
    // A refused start sends nothing, so it ends the same way instead of leaving the
    // dialog waiting for an answer that never comes.
    if (!m_sender.Start(settings, message))
        SendFinished(false);
}

// close() reaches done() through QDialog's close handling, as do Escape and the title bar's
// button, so the check there covers them all.
void TErrorPostFrm::Button2Click() {
    close();
}

void TErrorPostFrm::FormCloseQuery(bool& CanClose) const {
    CanClose = CloseAllowed;
}

// When closing is refused, the base method is not called and the dialog stays visible.
void TErrorPostFrm::done(int result) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        QDialog::done(result);
}

// The send button doubles as progress display, 40 giving "40%"; Open restores its caption.
void TErrorPostFrm::SMTPSendProgress(int Percent) {
    Button1->setText(QString::number(Percent) + QLatin1Char('%'));
}

void TErrorPostFrm::POPError() {
    QMessageBox::warning(this, QStringLiteral("Fehler"),
                         QStringLiteral("Fehler beim Senden des Formulars. Versuchen Sie es zu einem späteren "
                                        "Zeitpunkt bitte noch einmal oder schreiben Sie direkt an ") +
                             m_recipient + QStringLiteral(". Danke!"));
}

void TErrorPostFrm::SendFinished(bool ok) {
    // The message box runs its own event loop. CloseAllowed is still false during it, so an Open
    // arriving then does not reset the dialog.
    if (!ok)
        POPError();
    // Must precede close(), which done() would otherwise refuse.
    CloseAllowed = true;
    close();
}

} // namespace orvelta
