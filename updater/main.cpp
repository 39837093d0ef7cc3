// The updater: brings the program named in updater.ini (beside this executable)
// up to date. Its one argument, --rollback, restores the previous version
// that the last update kept.
#include "CurlTransfer.h"
#include "Downloads.h"
#include "InstallRegistry.h"
#include "SingleInstance.h"
#include "UpdateEngine.h"
#include "UpdaterWindow.h"
#include "Version.h"

#include <QApplication>

namespace {

const char* const kHelp = R"(Aufruf: updater [--rollback] [--help] [--version]

Bringt das Programm, das updater.ini neben dem Updater nennt, auf den neuesten
Stand: Schließen Sie das Programm, wählen Sie das Internet oder eine Update-
Datei auf der Festplatte, und der Updater sucht, lädt und spielt das passende
Update ein. Danach kann er nach dem nächsten Update suchen.

Optionen:
      --rollback  die vom letzten Update aufbewahrte vorherige Version
                  wiederherstellen
  -h, --help      diese Hilfe
      --version   die Version ausgeben
)";

} // namespace

int main(int argc, char** argv) {
    if (common::PrintVersionIfAsked(argc, argv, "updater") || common::PrintHelpIfAsked(argc, argv, kHelp))
        return 0;
    // Before any window: a second updater ends at once, silently, and leaves the
    // running one alone. The lock is released when this process ends.
    updater::TSingleInstanceLock lock(QStringLiteral("Updater"));
    if (lock.Acquire() == updater::TSingleInstanceLock::TResult::HeldElsewhere)
        return 0;

    updater::InitNetwork();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Updater"));
    updater::TUpdaterBackends backends;
    backends.Transfer = std::make_unique<updater::TCurlTransfer>();
    backends.Engine = std::make_unique<updater::TUpdateEngine>();
    backends.Registry = std::make_unique<updater::TInstallRegistry>();
    updater::TUpdaterWindow window(QCoreApplication::applicationDirPath() + QStringLiteral("/updater.ini"),
                                   std::move(backends));
    QObject::connect(&window, &updater::TUpdaterWindow::ProgramEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.FormCreate();
    // updater --rollback: restore the kept previous version once step 1 has
    // found the installation.
    if (window.Workflow() && QCoreApplication::arguments().contains(QStringLiteral("--rollback")))
        window.Workflow()->RequestRollback();
    if (!window.Ended())
        window.show();
    return app.exec();
}
