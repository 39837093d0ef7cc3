// Orvelta: the strip window that counts online time, traffic and costs.
#include "Application.h"
#include "Autostart.h"
#include "Clock.h"
#include "DataDirectory.h"
#include "KeychainSecretStore.h"
#include "NetworkModule.h"
#include "Platform.h"
#include "PlatformOptions.h"
#include "ShellOpen.h"
#include "SingleInstance.h"
#include "Version.h"

#include <QApplication>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* const kHelp = R"(Aufruf: orvelta [--help] [--version]

Orvelta zeigt in einer Leiste, die über allen Fenstern bleibt, wie lange Sie
online sind, was übertragen wurde und was die Verbindung nach dem Tarif des
aktuellen Benutzers kostet. Benutzer, Tarife und Einwahl erreichen Sie über
das Menü der rechten Maustaste auf der Leiste oder über das Symbol im
Infobereich. Ein zweiter Start holt das laufende Orvelta nach vorn.

Optionen:
  -h, --help     diese Hilfe
      --version  die Version ausgeben

Umgebung:
  ORVELTA_DIALUP  die Einwahl: pppd, networkmanager oder fake (eine Vorführung
                  ohne Modem); ohne sie pppd mit den Einträgen in
                  /etc/ppp/peers und NetworkManager, soweit vorhanden

Die Daten (userlist.ini, die Tarifdateien *.tfd und das Verbindungsprotokoll
dialup.otl) liegen im Programmordner, wenn er beschreibbar ist, sonst in
~/.local/share/orvelta.
)";

class TSystemClock : public orvelta::TClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    // CLOCK_MONOTONIC: does not jump with the wall clock and stands still
    // while the machine is suspended.
    qint64 MonotonicMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// SIGTERM, SIGHUP and SIGINT end the program through its closing steps: the
// handler only writes a byte that the event loop reads.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void ChooseWindowSystem() {
    // The strip places itself and stays on top, which Wayland does not allow a
    // client: where both exist (XWayland), X11 is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace

static void CatchEndSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
}

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "orvelta") || common::PrintHelpIfAsked(argc, argv, kHelp))
        return 0;
    CatchEndSignals();
    ChooseWindowSystem();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("Orvelta braucht eine grafische Oberfläche (X11): DISPLAY ist nicht gesetzt.\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelta"));
    // The strip is a tool window; the program ends only through "Beende".
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QCoreApplication::applicationDirPath();
    orvelta::TSingleInstance instance(programDir);
    if (!instance.Claim())
        return 0;

    TSystemClock clock;
    orvelta::TPlatformOptions platformOptions;
    platformOptions.ProxyConfigured = &orvelta::mail::SystemProxyConfiguredFromModule;
    orvelta::TPlatform platform = orvelta::CreatePlatform(platformOptions);
    orvelta::KeychainSecretStore secrets;
    orvelta::TXdgAutostart autostart;
    orvelta::TDesktopShellOpen shell;
    const orvelta::TForm1Services services{.Clock = clock,
                                           .DialUp = *platform.DialUp,
                                           .Online = *platform.Online,
                                           .Secrets = secrets,
                                           .Autostart = autostart,
                                           .Shell = shell,
                                           .ProgramDir = programDir,
                                           .DataDir = orvelta::DataDirectory(programDir),
                                           .ExecutablePath = QCoreApplication::applicationFilePath()};
    orvelta::TOrvelta program(services);
    orvelta::TForm1& form1 = program.Form1();
    QObject::connect(&instance, &orvelta::TSingleInstance::ActivationRequested, &form1, &orvelta::TForm1::ShowAndRaise);

    if (g_signalPipe[0] >= 0) {
        // Signals that came during start-up are read here, once the window can close.
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &form1, [&form1] {
            char byte;
            [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
            form1.Beende1Click();
        });
    }
    // The session's request to save comes before a logout that may still be
    // cancelled: save and keep counting. Its real end quits the event loop.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form1, [&form1] { form1.SaveForSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form1, [&form1] { form1.CloseSteps(); });

    form1.show();
    const int status = app.exec();
    form1.EndErrorBoxes();
    // The closing steps saved the tariff file; its passwords get a short
    // while to reach the keyring, never longer.
    form1.Passwords().WaitUntilIdle(orvelta::TQueuedSecretStore::kDefaultTimeoutMsec);
    return status;
}
