/*
 * Lets the user describe an error and either mails the description or saves it as a text file.
 * Open fills the form and reads the mail settings, and Button1Click reads them again, builds the
 * message and hands it to m_sender. Progress and the result return as signals to SMTPSendProgress
 * and SendFinished. CloseAllowed is false from the start of sending until SendFinished, and
 * meanwhile blocks closing, resetting, saving and a second send. ShowMailSettings arranges the
 * controls for what is possible at the moment.
 */
#include "ErrorReportDialog.h"

#include "FormLayout.h"
#include "MainWindowOps.h"
#include "ReportMessage.h"
#include "ReportSettings.h"
#include "RunningSystem.h"

#include "AtomicFile.h"
#include "Engine.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace orvelta {

namespace {

// The constructor looks the controls up by these names, so a rename must be made in both places.
// Label3 and Memo1 start at the same spot; ShowMailSettings moves the memo down whenever the label
// shows.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label, .Name = "Label1", .Geometry = {8, 12, 96, 17}, .Text = "Betriebsystem:"},
    {.Kind = TKind::ComboBox, .Name = "ComboBox1", .Geometry = {108, 8, 228, 23}},
    {.Kind = TKind::Label, .Name = "Label2", .Geometry = {8, 40, 120, 17}, .Text = "Fehlerbericht:"},
    // Shown only while no report can be mailed; the description then starts below it.
    {.Kind = TKind::Label, .Name = "Label3", .Geometry = {8, 60, 328, 48}, .Flags = ControlFlag::WordWrap},
    {.Kind = TKind::Memo, .Name = "Memo1", .Geometry = {8, 60, 328, 196}, .Background = Rgb(255, 255, 255)},
    {.Kind = TKind::Button, .Name = "Button3", .Geometry = {8, 266, 100, 25}, .Text = "Speichern..."},
    {.Kind = TKind::Button, .Name = "Button2", .Geometry = {168, 266, 80, 25}, .Text = "Abbrechen"},
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {256, 266, 80, 25}, .Text = "Absenden"},
};

// Both memo positions end at 256 (60 + 196 and 112 + 144), so the buttons stay put. The notice
// ends at 60 + 48 = 108, four pixels above the lowered memo.
constexpr QRect kMemoAlone = {8, 60, 328, 196};
constexpr QRect kMemoBelowNotice = {8, 112, 328, 144};
constexpr QRect kSaveAtTheLeft = {8, 266, 100, 25};
// The same place as Button1, usable because Button1 is hidden whenever this one applies.
constexpr QRect kSaveInsteadOfSending = {256, 266, 80, 25};

const char* const kSystems[] = {"Win98", "WinME", "WinNT 3", "WinNT 4", "Win2k", "WinXP"};

// The configured recipient is named only if it passes as a plain mailbox; an empty or malformed
// one gives the general wording instead.
QString NoMailNotice(const QString& recipient) {
    const QString to = mail::IsPlainMailbox(recipient) ? recipient : QStringLiteral("den Hersteller");
    return QStringLiteral("Für das Absenden fehlen die Mail-Einstellungen. Speichern Sie den Bericht "
                          "als Textdatei und schicken Sie ihn selbst an %1.")
        .arg(to);
}

} // namespace

TErrorPostFrm::TErrorPostFrm(TMainWindowOps& ops, QString programDir, mail::TExchangeFunction exchange,
                             const QStringList& osReleaseFiles, QWidget* parent)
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
    Button3 = Control<QPushButton>(this, "Button3");
    Label3 = Control<QLabel>(this, "Label3");
    // An editable list: the user may type a system that is not listed. The
    // system this program runs on comes first.
    ComboBox1->setEditable(true);
    // An empty name adds no item, and the list then starts with the fixed entries.
    if (const QString running = mail::ReadRunningSystemName(osReleaseFiles); !running.isEmpty())
        ComboBox1->addItem(running);
    for (const char* system : kSystems)
        ComboBox1->addItem(QString::fromLatin1(system));
    // Push buttons in a dialog are auto-default, so Enter in the system field could otherwise
    // press one of them.
    for (QPushButton* button : {Button1, Button2, Button3})
        button->setAutoDefault(false);
    // A starting layout only; each Open outside a running send replaces it according to the
    // settings it reads.
    ShowMailSettings(true, false);

    connect(Button1, &QPushButton::clicked, this, &TErrorPostFrm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TErrorPostFrm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TErrorPostFrm::Button3Click);
    connect(&m_sender, &mail::TReportSender::SendProgress, this, &TErrorPostFrm::SMTPSendProgress);
    connect(&m_sender, &mail::TReportSender::Finished, this, &TErrorPostFrm::SendFinished);
}

TErrorPostFrm::~TErrorPostFrm() = default;

void TErrorPostFrm::Open() {
    // Outside a running send every opening starts afresh, even when the dialog is already visible,
    // so text typed before is replaced by the prompt.
    if (CloseAllowed) {
        Button1->setEnabled(true);
        Button1->setText(QStringLiteral("Absenden"));
        Button2->setEnabled(true);
        Memo1->setPlainText(QStringLiteral("\nSchreiben Sie hier bitte Ihre Fehlermeldung hinein!\n\nVielen Dank!"));
        ComboBox1->setEditText(QStringLiteral("Bitte auswählen"));
        const mail::TReportSettings settings = mail::ReadReportSettings(m_programDir);
        Label3->setText(NoMailNotice(settings.ReportRecipient));
        ShowMailSettings(settings.Problem.isEmpty(), false);
        // A visible dialog keeps the place the user gave it. For a hidden one, half its size is
        // taken from the screen's centre: (959, 519) minus (171, 149) gives (788, 370) for 344 by
        // 300.
        if (!isVisible()) {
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
    // The state is compared by its exact German text, so a change of that wording must be made
    // here as well.
    if (m_ops.GetConnectionState() == QLatin1String("keine Verbindung")) {
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Stellen Sie bitte zuerst eine Verbindung zum Internet her!"));
        return;
    }
    // Read again because the file may have changed since Open. This check and the one before it
    // return before anything is locked, so the dialog stays usable.
    const mail::TReportSettings settings = mail::ReadReportSettings(m_programDir);
    if (!settings.Problem.isEmpty()) {
        // The settings went away since the opening: say so, as an opening would.
        Label3->setText(NoMailNotice(settings.ReportRecipient));
        ShowMailSettings(false, false);
        return;
    }
    for (QPushButton* button : {Button1, Button2, Button3})
        button->setEnabled(false);
    // Locked before Start, since SendFinished is what unlocks it. Set afterwards, it could undo a
    // finish reported during the start and leave the dialog unable to close.
    CloseAllowed = false;

    // Kept for POPError, which may run long after these local settings are gone.
    m_recipient = settings.ReportRecipient;
    const QByteArray message =
        mail::BuildReportMessage({settings.ReportSender, settings.ReportSenderName, settings.ReportRecipient,
                                  ComboBox1->currentText(), Memo1->toPlainText()},
                                 QDateTime::currentDateTime());
    // A refused start sends nothing, so it ends in the failure message instead of
    // leaving the dialog waiting for an answer that never comes.
    if (!m_sender.Start(settings, message))
        SendFinished(false);
}

void TErrorPostFrm::Button2Click() {
    close();
}

void TErrorPostFrm::Button3Click() {
    if (!CloseAllowed)
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Fehlerbericht speichern"),
                                                      QDir::home().filePath(QStringLiteral("fehlerbericht.txt")),
                                                      QStringLiteral("Textdateien (*.txt)"));
    // An empty path means the user cancelled the file dialog; the report stays open as it was.
    if (path.isEmpty())
        return;
    const common::IoStatus written =
        common::replaceFileAtomically(path, mail::BuildReportText(ComboBox1->currentText(), Memo1->toPlainText()));
    // After a failed write the dialog stays open, so the text is not lost and another place can be
    // tried.
    if (!written) {
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Der Bericht konnte nicht gespeichert werden: ") + written.message());
        return;
    }
    close();
}

// Three states are used. Ready to send (true, false) shows Absenden alone, and missing settings
// (false, false) show the notice with Speichern in its place. After a failed send (true, true)
// both show, with Speichern at the left ending at 108, clear of Abbrechen at 168.
void TErrorPostFrm::ShowMailSettings(bool canSend, bool sendFailed) {
    Label3->setVisible(!canSend);
    Memo1->setGeometry(canSend ? kMemoAlone : kMemoBelowNotice);
    Button1->setVisible(canSend);
    Button3->setVisible(!canSend || sendFailed);
    Button3->setGeometry(canSend ? kSaveAtTheLeft : kSaveInsteadOfSending);
}

void TErrorPostFrm::FormCloseQuery(bool& CanClose) const {
    CanClose = CloseAllowed;
}

// close(), the window's close button and Escape all end up here through QDialog's reject. Skipping
// the base call leaves the dialog visible, and QDialog then ignores the close event.
void TErrorPostFrm::done(int result) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        QDialog::done(result);
}

// The disabled send button serves as the progress display, so 42 shows as "42%" until SendFinished
// or Open restores its caption.
void TErrorPostFrm::SMTPSendProgress(int Percent) {
    Button1->setText(QString::number(Percent) + QLatin1Char('%'));
}

void TErrorPostFrm::POPError() {
    QMessageBox::warning(this, QStringLiteral("Fehler"),
                         QStringLiteral("Fehler beim Senden des Formulars. Versuchen Sie es zu einem späteren "
                                        "Zeitpunkt bitte noch einmal oder schreiben Sie direkt an ") +
                             m_recipient + QStringLiteral(". Danke!"));
}

// Runs on the sender's signal, or directly from Button1Click when the start was refused.
// CloseAllowed must be set first, because otherwise done would refuse the close() below.
void TErrorPostFrm::SendFinished(bool ok) {
    CloseAllowed = true;
    if (ok) {
        close();
        return;
    }
    // What the user typed stays for another try, or for a text file.
    POPError();
    Button1->setText(QStringLiteral("Absenden"));
    for (QPushButton* button : {Button1, Button2, Button3})
        button->setEnabled(true);
    // canSend is true because a send starts only with settings that report no problem. The second
    // argument adds Speichern as another way out.
    ShowMailSettings(true, true);
}

} // namespace orvelta
