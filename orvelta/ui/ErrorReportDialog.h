#pragma once
// TErrorPostFrm: the error report. The user picks or types the operating
// system and describes the problem; "Absenden" mails both to the support
// mailbox (POP3 login, then SMTP, on a worker thread, so the strip keeps
// counting). The mail settings come from "orvelta.ini" beside the program
// (see orvelta/mail/ReportSettings.h).
//
// States: hidden; editing (both buttons enabled, closable); sending (both
// buttons disabled, "Absenden" shows the percentage, not closable). Success
// closes the dialog; a failure shows one message naming the support mailbox
// and keeps the dialog open with what the user typed, now also offering
// "Speichern...". Every opening resets it, except while a report is being
// sent: then an opening only brings it to the front.
//
// Without usable mail settings the opening says so above the description,
// and "Speichern..." (a text file the user sends himself) takes the place of
// "Absenden".

#include "ReportSender.h"
#include "RunningSystem.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvelta {

class TMainWindowOps;

class TErrorPostFrm : public QDialog {
    Q_OBJECT
public:
    // programDir: the folder of orvelta.ini (the executable's folder, which need
    // not be the data files' folder).
    // exchange: empty sends through the network module beside the program.
    // osReleaseFiles: where the running system's name is read (the list's first entry).
    TErrorPostFrm(TMainWindowOps& ops, QString programDir, mail::TExchangeFunction exchange = {},
                  const QStringList& osReleaseFiles = mail::OsReleaseFiles(), QWidget* parent = nullptr);
    ~TErrorPostFrm() override;

    // The main window's "Fehlerbericht erstellen".
    void Open();

    void Button1Click();
    void Button2Click();
    // "Speichern...": the report as a text file; closes the dialog once written.
    void Button3Click();
    // Whether the dialog may close now; every way of closing asks it.
    void FormCloseQuery(bool& CanClose) const;
    void SMTPSendProgress(int Percent);
    void POPError();

protected:
    // Close box, Escape, close(): all end here.
    void done(int result) override;

private:
    void SendFinished(bool ok);
    // Notice and "Speichern..." instead of "Absenden" when a report cannot be
    // mailed; "Speichern..." beside "Absenden" after a failed send.
    void ShowMailSettings(bool canSend, bool sendFailed);

    TMainWindowOps& m_ops;
    QString m_programDir;
    QComboBox* ComboBox1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QLabel* Label3;
    mail::TReportSender m_sender;
    bool CloseAllowed = true;
    QString m_recipient; // ReportRecipient of the report being sent
};

} // namespace orvelta
