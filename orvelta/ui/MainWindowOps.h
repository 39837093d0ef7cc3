#pragma once
// What the dialogs reach of the main window. The main window (TForm1) owns the
// program's state through its TEngine and implements these operations; the
// dialogs (settings, tariff editor, wizard, new user, error report) call them
// and never hold state of their own beyond what they show. Dialog tests use a
// small implementation over a real TEngine with the fake dial-up backend.
//
// The windows do not include each other's headers: TForm1 asks for a dialog
// through its signals (see MainWindow.h) and the program entry wires them.

#include <QString>
#include <QStringList>

namespace orvelta {

class SecretStore;
class TEngine;

class TMainWindowOps {
public:
    virtual ~TMainWindowOps() = default;

    // ProgramDir, CurrentUser, Tarife, Totals, ActiveTarif, RunningConn, the tick.
    virtual TEngine& Engine() = 0;
    // The store of the tariffs' dial-up passwords.
    virtual SecretStore& Secrets() = 0;
    // What the password fields tell the user about the store: empty while
    // passwords can be stored, its German message where no store exists.
    virtual QString PasswordNote() const { return {}; }

    // LoadTarifFile / SaveTarifFile for Engine().CurrentUser. Failures, and the
    // password store's, are shown in the standard error box by the window;
    // the result says whether the operation succeeded.
    virtual bool LoadTarifFile() = 0;
    virtual bool SaveTarifFile() = 0;
    // FindActiveTarif into ActiveTarif.
    virtual void FindActiveTarif() = 0;
    virtual void RefreshOverview() = 0;
    virtual void BuildDialMenu() = 0;
    virtual QString GetConnectionState() = 0;

    // Runs the phonebook enumeration: DialUp1EntryGet once per entry, which
    // hands each name to the lists registered through the window's EntryGet signal.
    virtual void GetEntries() = 0;

    // Timer1.Enabled: the tick runs only while it is on.
    virtual void SetTimerEnabled(bool on) = 0;
    virtual bool TimerEnabled() const = 0;

    // Writes "currentuser" under "Software\Orvelta"; false when the store could not be written.
    virtual bool WriteCurrentUser(const QString& user) = 0;

    // Opens the help (ProgramDir + "/help/index.html") through the desktop; failures show nothing.
    virtual void OpenHelp() = 0;
};

} // namespace orvelta
