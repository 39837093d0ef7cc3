#include "Workflow.h"

#include "FileCrc.h"
#include "InfoBinding.h"
#include "InstallJournal.h"
#include "KeptVersionTexts.h"
#include "PackagedInstall.h"
#include "PrintableText.h"
#include "Stream.h"
#include "UpdateErrorCodes.h"
#include "UpdateInfo.h"
#include "VerifiedCopy.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

namespace updater {

QString ErrorMessage(int error, const TUpdaterConfig& config) {
    switch (error) {
    case 1:
        return QStringLiteral("Das Programm (") + config.ProgramName +
               QStringLiteral(") konnte nicht gefunden werden. Bitte Installieren Sie es erneut!");
    case 3:
        return QStringLiteral("Es trat ein Fehler beim Überprüfen der Datei ") + config.ExeName +
               QStringLiteral(" auf. Bitte Installieren Sie das Programm erneut!");
    case 4:
        return QString::fromStdString(signature::texts::NoUpdateFound());
    case 5:
        return QStringLiteral(
            "Update konnte nicht geladen werden. Versuchen Sie es zu einem späteren Zeitpunkt noch einmal!");
    case 6:
        return QStringLiteral("Fehler beim ausführen des Updates.");
    case 7:
        return QStringLiteral("Das Update passt nicht zur Programmversion.");
    case 8:
        return QStringLiteral("Die Version des Programm enthält dieses Update schon.");
    case 10:
        return QString::fromStdString(signature::texts::InfoNotSigned());
    case 11:
        return QString::fromStdString(signature::texts::FileNotSigned());
    default:
        return {};
    }
}

// Translates an engine code into a number for ErrorMessage; 0 makes UpdateError ignore the report.
int ErrorForEngineCode(int32_t errorCode) {
    switch (errorCode) {
    case patch::ecBadSignature:
    case patch::ecFileWrongVersion:
        return 7;
    case patch::ecFileAlreadyUpdated:
        return 8;
    case patch::ecCannotRemoveCreatedDir:
    case patch::ecCannotDeleteChangedFile:
    case patch::ecCannotRestoreOriginal:
        return 6;
    default:
        // Every other code the engine has, and 16, which it never reports.
        return (errorCode >= patch::ecRunUndone && errorCode <= patch::ecCantMakeTemporaryFile) ? 6 : 0;
    }
}

QString FirstStepMessage(const QString& programName) {
    return QStringLiteral("Bitte stellen Sie sicher das das zu Updatende Programm (") + programName +
           QStringLiteral(") beendet worden ist!");
}

QString PublicKeyErrorMessage() {
    return QStringLiteral("Die Einstellung PublicKey in updater.ini ist ungültig: erwartet wird ein öffentlicher "
                          "Schlüssel aus 32 Bytes in Base64. Der Updater wird beendet.");
}

QString PackagedInstallMessage(const QString& programName) {
    return QStringLiteral("Diese Installation von ") + programName +
           QStringLiteral(" wird mit der Paketverwaltung des Systems aktualisiert (zum Beispiel mit "
                          "„apt upgrade“). Der Updater ändert hier nichts und wird beendet.");
}

namespace {

QString UnsafeUpdateFileNameMessage(const QString& name) {
    return QStringLiteral("Die Update-Informationen nennen als Update-Datei „") +
           QString::fromStdString(patch::PrintableText(name.toStdString())) +
           QStringLiteral("“, und das ist kein zulässiger Name: erlaubt ist nur ein Dateiname ohne Ordner, der nicht "
                          "mit einem Punkt beginnt und keine Datei der Installation benennt. Es wurde nichts geladen "
                          "und nichts installiert.");
}

// The update file's name comes from a server, and downloads once landed under
// it in InstallDir: only a plain name is taken, never a hidden one (the state
// folder .updater among them), never one of the installation's own files
// (its executable, its connection log).
bool IsSafeUpdateFileName(const QString& name, const QString& installDir) {
    if (!IsPlainFileName(name) || name.startsWith(QLatin1Char('.')))
        return false;
    const QFileInfo there(installDir + QLatin1Char('/') + name);
    return !there.exists() && !there.isSymLink();
}

} // namespace

QString DownloadQuestion(const QString& fileName, qint64 size, bool metered) {
    QString text = QStringLiteral("Das Update „") +
                   QString::fromStdString(patch::PrintableText(fileName.toStdString())) + QStringLiteral("“ ist ") +
                   FormatByteCount(size) + QStringLiteral(" groß.\n\n");
    if (metered)
        text += QStringLiteral("Ihre Internetverbindung ist als getaktet gemeldet: Jedes geladene Byte kann Sie Geld "
                               "kosten.\n\n");
    return text + QStringLiteral("Wollen Sie es jetzt laden?");
}

// Puts ".sig" at the end of the path, before any query or fragment: "info.txt?v=2" becomes
// "info.txt.sig?v=2".
QString SignatureUrl(const QString& url) {
    qsizetype end = url.indexOf(QLatin1Char('?'));
    const qsizetype fragment = url.indexOf(QLatin1Char('#'));
    // Whichever of "?" and "#" comes first ends the path, since a "?" behind "#" is part of the
    // fragment: "a#b?c" becomes "a.sig#b?c".
    if (end < 0 || (fragment >= 0 && fragment < end))
        end = fragment;
    if (end < 0)
        end = url.size();
    return url.left(end) + QStringLiteral(".sig") + url.mid(end);
}

TUpdateWorkflow::TUpdateWorkflow(const TUpdaterConfig& config, IUpdaterView& view, IInstallRegistry& registry,
                                 IUpdateTransfer& transfer, IPatchEngine& engine)
    : Now([] { return std::int64_t(QDateTime::currentSecsSinceEpoch()); }), MonotonicMs([] {
          return std::int64_t(
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count());
      }),
      ConnectionMetered([] { return std::optional<bool>(); }), m_config(config), m_view(view), m_registry(registry),
      m_transferClient(transfer), m_engine(engine) {
    if (!m_config.PublicKey.isEmpty())
        m_publicKey = signature::ParsePublicKey(m_config.PublicKey.toStdString());
}

void TUpdateWorkflow::Start() {
    Step = 1;
    CommandQueue.clear();
    UpdateInfoLines.clear();
    // A key that is set but unusable ends the run. Going on would leave m_publicKey empty, which
    // the later steps take as "no signature wanted".
    if (!m_config.PublicKey.isEmpty() && !m_publicKey) {
        StopWithMessage(PublicKeyErrorMessage());
        return;
    }
    SetupStep(1);
}

QString TUpdateWorkflow::Prefix() const {
    return QStringLiteral("Schritt ") + QString::number(Step) + QStringLiteral(": ");
}

void TUpdateWorkflow::CPUTimer() {
    if (m_ended || CommandQueue.isEmpty() || Busy)
        return;
    const QString command = CommandQueue.takeFirst();
    // Set before the command runs, so that a tick arriving while the command shows a message does
    // not start the next one.
    Busy = true;
    // False means that the command is still waiting for a callback or has settled Busy itself, so
    // Busy is left as it is.
    if (RunCommand(command) && !m_ended)
        Busy = false;
}

bool TUpdateWorkflow::RunCommand(const QString& command) {
    if (command == QLatin1String("CONNECT") || command == QLatin1String("QUIT")) {
        // The conversation with the running program is never opened, so both do nothing.
        return true;
    }
    if (command == QLatin1String("ALIVE?")) {
        m_view.SetStatusText(Prefix() + m_config.ProgramName + QStringLiteral(" wird gesucht..."));
        return true;
    }
    if (command == QLatin1String("CRC")) {
        CheckInstallation();
        return true;
    }
    if (command == QLatin1String("LOADUPDATEINFO")) {
        m_view.SetStatusText(Prefix() + QStringLiteral("Suche Updates..."));
        m_transfer = TTransfer::UpdateInfo;
        m_transferClient.StartUpdateInfoFetch(m_config.UpdateInfoUrl, kMaxUpdateInfoBytes, *this);
        return false;
    }
    if (command == QLatin1String("LOADUPDATE")) {
        if (!signature::MakeDownloadFolder(InstallDirPath())) {
            QueueError(5);
            return true;
        }
        TFtpRequest request;
        request.Host = m_config.FTPHost;
        request.Encryption = m_config.FtpEncryption();
        request.User = m_config.FTPUser;
        request.Password = m_config.FTPPassword;
        request.Port = m_config.FtpPortNumber();
        request.Directory = m_config.FTPPath;
        request.FileName = UpdateFileName;
        request.LocalFile = UpdateFilePath;
        // With a public key the file's signature is its check, in "USEUPDATE".
        request.CheckUpdateFile = !m_publicKey;
        if (m_bound) {
            request.ExpectedSize = qint64(m_bound->Size);
            request.ExpectedSha256 = m_bound->Sha256;
        }
        m_download = request;
        m_updateDownloaded = true;
        if (m_publicKey) {
            // The info gives the size: without room for the file, not even its
            // signature is fetched.
            TTransferFailure room;
            room.Needed = RoomNeeded(request.ExpectedSize, KeptPartBytes(request.LocalFile, request.ExpectedSize));
            room.Free = FreeBytesIn(DownloadFolderPath());
            if (request.ExpectedSize >= 0 && room.Free >= 0 && room.Free < room.Needed) {
                room.Cause = TFailureCause::NoRoom;
                room.Detail = QStringLiteral("%1 bytes free in %2, %3 needed")
                                  .arg(room.Free)
                                  .arg(DownloadFolderPath())
                                  .arg(room.Needed);
                QueueFailure(5, room);
                return true;
            }
            // The small signature comes first: when it cannot be had, the long
            // download is not started, and what an earlier run left of the
            // update file stays for the next one.
            request.FileName += QStringLiteral(".sig");
            request.LocalFile += QStringLiteral(".sig");
            request.MaxSize = qint64(signature::kMaxSignatureTextBytes);
            request.ExpectedSize = -1;
            request.ExpectedSha256.reset();
            m_transfer = TTransfer::DownloadSignature;
            m_transferClient.StartDownload(request, *this);
        } else {
            // The size to ask about comes from the server.
            m_transfer = TTransfer::SizeQuery;
            m_transferClient.StartSizeQuery(request, *this);
        }
        return false;
    }
    if (command == QLatin1String("USEUPDATE")) {
        UseUpdate();
        return true;
    }
    if (command == QLatin1String("NEXTSTEP"))
        return NextStep();
    if (command == QLatin1String("ERROR12")) {
        StopWithMessage(RefusalText);
        return false;
    }
    if (command.startsWith(QLatin1String("ERROR"))) {
        bool ok = false;
        const QString text = ErrorMessage(command.mid(5).toInt(&ok), m_config);
        if (ok && !text.isEmpty()) {
            // The fixed text stays the message; the cause follows on its own line.
            StopWithMessage(m_causeLine.isEmpty() ? text : text + QLatin1Char('\n') + m_causeLine);
            return false;
        }
    }
    return true; // not a command of the set: nothing to do
}

// Finds the installed program and stores its CRC as text, the key for the search in the update
// info. It runs at step 1 and again after an update or rollback, when the executable has changed.
void TUpdateWorkflow::CheckInstallation() {
    // Cleared first, so that a check that fails leaves no CRC of an earlier version behind.
    CrcText.clear();
    QString dir;
    if (!m_registry.ReadInstallDir(m_config.RootKey, m_config.RegistryKey, m_config.RegistryEntry, dir)) {
        QueueError(1);
        return;
    }
    InstallDir = dir;
    // An empty or relative directory would make the engine work on "/" or on the
    // current folder: the program counts as not installed.
    if (InstallDir.isEmpty() || !QDir::isAbsolutePath(InstallDir)) {
        QueueError(1);
        return;
    }
    // A folder that a system package installed is updated by the package manager alone.
    if (common::IsPackagedInstall(InstallDir)) {
        StopWithMessage(PackagedInstallMessage(m_config.ProgramName));
        return;
    }
    // Must come before the CRC is taken: a half-updated executable would give a CRC that belongs
    // to no version.
    if (!RecoverInstallation())
        return;
    const std::optional<uint32_t> crc = FileCrc32(InstallDir + QLatin1Char('/') + m_config.ExeName);
    if (!crc) {
        QueueError(3);
        return;
    }
    // Decimal without leading zeros, as the lines of the update info begin.
    CrcText = QString::number(*crc);
    if (Step == 1) {
        OfferRollback();
        if (m_rollbackRequested) {
            // Cleared before the rollback, because RunRollback sets Step to 1 and queues "CRC"
            // again: with the flag still set, that check would roll back once more, and so on.
            m_rollbackRequested = false;
            RunRollback();
        }
    }
}

// The patch functions take the directory with a trailing slash and in the file system's encoding,
// not as a QString.
std::string TUpdateWorkflow::InstallDirPath() const {
    return QFile::encodeName(InstallDir + QLatin1Char('/')).toStdString();
}

// An update that was killed while it was applied is taken back before the
// installation is looked at; the user is told. False when it cannot be, and
// the program is ending.
bool TUpdateWorkflow::RecoverInstallation() {
    const patch::TRecovery r = patch::RecoverInterruptedRun(InstallDirPath());
    if (r.Result == patch::TRecovery::TResult::Failed) {
        StopWithMessage(QString::fromStdString(patch::texts::RecoveryFailed(r.Problem)));
        return false;
    }
    if (r.Result == patch::TRecovery::TResult::Restored)
        m_view.ShowMessage(QString::fromStdString(patch::texts::Recovered(InstallDir.toStdString())));
    return true;
}

void TUpdateWorkflow::OfferRollback() {
    // With an empty InstallDir the path would be just "/", so the manifest is looked for only when
    // a directory is known. An empty text tells the view that there is nothing to offer.
    const bool kept = !InstallDir.isEmpty() && patch::ReadKeptManifest(InstallDirPath()).has_value();
    m_view.ShowRollbackOffer(
        kept ? QString::fromStdString(patch::texts::KeptSize(patch::KeptVersionSize(InstallDirPath()))) : QString());
}

void TUpdateWorkflow::RunRollback() {
    const patch::TRollback r = patch::RollBack(InstallDirPath());
    // The result is shown whether or not the rollback worked, and the installation is checked
    // again in both cases.
    m_view.ShowMessage(QString::fromStdString(patch::texts::RollbackResult(r)));
    // The installation is checked again from step 1.
    Step = 1;
    m_view.CheckStepButton(1);
    m_view.SetNextEnabled(false);
    m_view.SetPageVisible(TPage::Choice, false);
    m_view.SetPageVisible(TPage::Steps, true);
    m_view.ShowRollbackOffer(QString());
    // When called from CheckInstallation, the queue still holds "QUIT" and "NEXTSTEP" of step 1.
    // Left there, they would add a second "NEXTSTEP" and carry the run past the choice in step 2.
    // SetupStep(1) is not used, as it would show the opening message again.
    CommandQueue.clear();
    CommandQueue << QStringLiteral("CRC") << QStringLiteral("NEXTSTEP");
}

void TUpdateWorkflow::RollbackClick() {
    // A rollback is possible only up to the choice in step 2 and with no command or transfer under
    // way, since later steps download or apply files for the version found before.
    if (m_ended || Busy || Step > 2 || InstallDir.isEmpty() || m_transfer != TTransfer::None)
        return;
    // Held during the rollback and its message, so that a tick does not run a command in between.
    Busy = true;
    RunRollback();
    if (!m_ended)
        Busy = false;
}

// Needs m_publicKey to be set, as it is dereferenced unchecked; the signature fetch that leads
// here is started only with a key. Text that does not parse as a signature counts as a mismatch.
bool TUpdateWorkflow::SignatureMatches(const QByteArray& data, const QByteArray& signatureText) const {
    const std::optional<signature::TSignature> sig = signature::ParseSignature(signatureText.toStdString());
    return sig && signature::Verify(*m_publicKey, reinterpret_cast<const std::uint8_t*>(data.constData()),
                                    std::size_t(data.size()), *sig);
}

void TUpdateWorkflow::DeleteDownloadedUpdate() {
    // Either file may be missing; QFile::remove then just returns false.
    QFile::remove(m_download.LocalFile);
    QFile::remove(m_download.LocalFile + QStringLiteral(".sig"));
}

void TUpdateWorkflow::QueueRefusal(const std::string& text) {
    RefusalText = QString::fromStdString(text);
    QueueError(12);
}

QString TUpdateWorkflow::DownloadFolderPath() const {
    return QFile::decodeName(QByteArray::fromStdString(signature::DownloadFolder(InstallDirPath())));
}

void TUpdateWorkflow::UseUpdate() {
    // A downloaded file had its signature, size and SHA-256 checked while it
    // arrived in the private download folder, and is applied from there. A
    // picked file is copied there first, checked as it is copied, and the copy
    // is applied, so that nothing can change the bytes in between.
    std::unique_ptr<signature::TVerifiedCopy> verified;
    QString applyPath = UpdateFilePath;
    if (m_publicKey && !m_updateDownloaded) {
        QFile sigFile(UpdateFilePath + QStringLiteral(".sig"));
        std::string problem = "no signature file beside " + UpdateFilePath.toStdString();
        bool diskFull = false;
        // A .sig file is one line of 88 characters; anything much longer is no signature.
        if (!signature::MakeDownloadFolder(InstallDirPath()))
            problem = "cannot make " + DownloadFolderPath().toStdString();
        else if (sigFile.open(QIODevice::ReadOnly) && sigFile.size() <= qint64(signature::kMaxSignatureTextBytes))
            verified = signature::TVerifiedCopy::Make(
                QFile::encodeName(UpdateFilePath).toStdString(), sigFile.readAll().toStdString(), *m_publicKey,
                QFile::encodeName(DownloadFolderPath()).toStdString(), problem, &diskFull);
        if (!verified) {
            // The picked file stays where the user keeps it.
            QueueFailure(diskFull ? 6 : 11, {diskFull ? TFailureCause::DiskFull : TFailureCause::SignatureWrong,
                                             QString::fromStdString(problem)});
            return;
        }
        applyPath = QFile::decodeName(QByteArray::fromStdString(verified->FileName()));
    }
    m_view.SetStatusText(Prefix() + QStringLiteral("Update Datei ") + m_config.ExeName + QStringLiteral("..."));
    m_view.SetPageVisible(TPage::Steps, false);
    m_view.SetPageVisible(TPage::Progress, true);
    m_view.SetWaitCursor(true);
    m_errorQueuedInRun = false;
    m_engine.SetTargetDir(InstallDir + QLatin1Char('/'));
    // A run that met a full disk says so, not as damaged data.
    const std::uint64_t fullDiskBefore = patch::FullDiskWrites();
    const auto sayIfDiskFull = [&] {
        if (patch::FullDiskWrites() != fullDiskBefore)
            QueueFailure(CommandQueue.value(0).mid(5).toInt(),
                         {TFailureCause::DiskFull, QStringLiteral("no space left on the disk of ") + InstallDir});
    };
    try {
        m_engine.ApplyUpdateFile(applyPath, *this);
    } catch (...) {
        // A failure the engine did not report through its error event.
        m_view.SetWaitCursor(false);
        if (!m_errorQueuedInRun)
            QueueError(6);
        sayIfDiskFull();
        return;
    }
    if (m_errorQueuedInRun)
        sayIfDiskFull();
    // Applied: the download has done its work. After a failure it stays.
    if (!m_errorQueuedInRun && m_updateDownloaded)
        DeleteDownloadedUpdate();
}

bool TUpdateWorkflow::NextStep() {
    Step = Step + 1;
    // After the success dialog the run goes back to the choice, not to step 1: 5 + 1 = 6 becomes
    // 2.
    if (Step == 6)
        Step = 2;
    // Runs before the dialog opens, so "CRC" and "NEXTSTEP" are already queued. To search again it
    // is then enough to clear Busy: the new executable is checked and the step wraps to 2.
    SetupStep(Step);
    if (Step != 5)
        return true;
    // Busy stays set while the success dialog is open.
    switch (m_view.ShowSuccessDialog()) {
    case TSuccessChoice::SearchAgain:
        Busy = false;
        break;
    case TSuccessChoice::Quit:
    case TSuccessChoice::Closed: // the close box counts as "den Updater beenden"
        EndProgram();
        break;
    }
    // Keeps CPUTimer from changing Busy, which the chosen branch has already settled.
    return false;
}

// Prepares the view and queues the step's commands, ending with the "NEXTSTEP" that leaves it.
// Step 2 queues nothing: there the run waits for Button1Click.
void TUpdateWorkflow::SetupStep(int n) {
    switch (n) {
    case 1:
        m_view.ShowMessage(FirstStepMessage(m_config.ProgramName));
        CommandQueue << QStringLiteral("CONNECT") << QStringLiteral("ALIVE?") << QStringLiteral("CRC")
                     << QStringLiteral("QUIT") << QStringLiteral("NEXTSTEP");
        break;
    case 2:
        m_view.CheckStepButton(2);
        m_view.SetStatusText(QStringLiteral("Bitte wählen Sie eine Option!"));
        m_view.SetNextEnabled(true);
        m_view.SetCancelEnabled(true);
        m_view.SetPageVisible(TPage::Choice, true);
        m_view.SetPageVisible(TPage::Steps, false);
        m_view.FocusChoicePage();
        OfferRollback();
        break;
    case 3:
        m_view.CheckStepButton(3);
        CommandQueue << QStringLiteral("LOADUPDATE") << QStringLiteral("NEXTSTEP");
        break;
    case 4:
        m_view.CheckStepButton(4);
        CommandQueue << QStringLiteral("USEUPDATE") << QStringLiteral("NEXTSTEP");
        break;
    case 5:
        m_view.CheckStepButton(5);
        // The CRC is taken again because the executable is now another version, and the next
        // search must look for that version's line.
        CommandQueue << QStringLiteral("CRC") << QStringLiteral("NEXTSTEP");
        break;
    default:
        break;
    }
}

void TUpdateWorkflow::QueueFailure(int n, const TTransferFailure& failure) {
    if (!failure.Detail.isEmpty())
        qWarning().noquote() << "updater:" << failure.Detail;
    QueueError(n);
    m_causeLine = FailureCauseText(failure);
}

void TUpdateWorkflow::QueueError(int n) {
    m_causeLine.clear();
    CommandQueue.clear();
    CommandQueue << QStringLiteral("ERROR") + QString::number(n);
    Busy = false;
}

void TUpdateWorkflow::StopWithMessage(const QString& text) {
    // Busy is set and the timer stopped before the message opens, so that no command runs behind
    // it.
    Busy = true;
    m_view.StopTimer();
    m_view.ShowMessage(text);
    EndProgram();
}

void TUpdateWorkflow::EndProgram() {
    // Lets the view's EndProgram be called only once. The flag is set before that call, so a close
    // request arriving during it returns here.
    if (m_ended)
        return;
    m_ended = true;
    Busy = true;
    CommandQueue.clear();
    m_view.StopTimer();
    m_view.EndProgram();
}

void TUpdateWorkflow::Button1Click() {
    if (m_ended || Step != 2)
        return;
    if (m_view.DiskChoiceChecked()) {
        const std::optional<QString> picked = m_view.ChooseUpdateFile(InstallDir);
        // Nothing has been changed yet, so a cancelled file dialog leaves the choice page as it
        // was.
        if (!picked)
            return;
        m_view.SetNextEnabled(false);
        m_view.SetPageVisible(TPage::Choice, false);
        m_view.SetPageVisible(TPage::Steps, true);
        m_view.ShowRollbackOffer(QString());
        UpdateFileName = QFileInfo(*picked).fileName();
        m_updateDownloaded = false;
        // The picked file itself is applied, wherever it lies.
        UpdateFilePath = *picked;
        // Skips the download: "NEXTSTEP" raises 3 to 4, where the picked file is applied.
        Step = 3;
        CommandQueue << QStringLiteral("NEXTSTEP");
        return;
    }
    m_view.SetNextEnabled(false);
    m_view.SetPageVisible(TPage::Choice, false);
    m_view.SetPageVisible(TPage::Steps, true);
    m_view.ShowRollbackOffer(QString());
    // Step is still 2 here. The fetch fills in the file name, and "NEXTSTEP" then goes to step 3,
    // which downloads that file.
    CommandQueue << QStringLiteral("LOADUPDATEINFO") << QStringLiteral("NEXTSTEP");
}

void TUpdateWorkflow::Button2Click() {
    if (m_transfer != TTransfer::None) {
        // The transfer is stopped; the program ends once it has reported.
        if (!m_quitAfterTransfer) {
            m_quitAfterTransfer = true;
            m_view.SetStatusText(QStringLiteral("Der Updater wird beendet..."));
            m_transferClient.Cancel();
        }
        return;
    }
    EndProgram();
}

// False means that a transfer is still stopping and the window has to stay; the end then comes
// through TransferDone.
bool TUpdateWorkflow::CloseRequested() {
    Button2Click();
    return m_ended;
}

// Each final transfer callback calls this last. On a quit, EndProgram clears the queue, so an
// error queued just before, for example because of the cancel, is not shown.
void TUpdateWorkflow::TransferDone() {
    m_transfer = TTransfer::None;
    if (m_quitAfterTransfer)
        EndProgram();
}

void TUpdateWorkflow::UpdateInfoFetched(bool ok, const QByteArray& body, const TTransferFailure& failure) {
    if (m_ended)
        return;
    if (m_transfer == TTransfer::UpdateInfoSignature) {
        Busy = false;
        // A .sig the server does not have counts as a wrong one.
        if (!ok || body.size() > qint64(signature::kMaxSignatureTextBytes))
            QueueFailure(10, failure);
        else if (!SignatureMatches(m_unverifiedUpdateInfo, body))
            QueueFailure(10,
                         {TFailureCause::SignatureWrong, QStringLiteral("the update info's signature does not hold")});
        else
            UseUpdateInfo(m_unverifiedUpdateInfo);
        m_unverifiedUpdateInfo.clear();
        TransferDone();
        return;
    }
    if (m_transfer != TTransfer::UpdateInfo)
        return;
    if (ok && body.size() <= kMaxUpdateInfoBytes && m_publicKey && !m_quitAfterTransfer) {
        m_unverifiedUpdateInfo = body;
        m_transfer = TTransfer::UpdateInfoSignature;
        m_transferClient.StartUpdateInfoFetch(SignatureUrl(m_config.UpdateInfoUrl),
                                              qint64(signature::kMaxSignatureTextBytes), *this);
        return;
    }
    Busy = false;
    if (!ok)
        QueueFailure(5, failure);
    else if (body.size() > kMaxUpdateInfoBytes)
        QueueFailure(
            5, {TFailureCause::TooLarge, QStringLiteral("update info longer than %1 bytes").arg(kMaxUpdateInfoBytes)});
    else
        UseUpdateInfo(body);
    TransferDone();
}

void TUpdateWorkflow::UseUpdateInfo(const QByteArray& body) {
    UpdateInfoLines = SplitUpdateInfo(body);
    m_bound.reset();
    // A signed info holds only while it is current and not older than the
    // newest this installation has taken; an old one replayed would otherwise
    // freeze the program at its version, or bring back an older one.
    signature::TInfoBinding binding;
    if (m_publicKey) {
        std::vector<std::string> lines;
        for (const QString& line : UpdateInfoLines)
            lines.push_back(line.toStdString());
        const std::string refusal =
            signature::CheckInfoBinding(lines, Now(), signature::ReadAcceptedSerial(InstallDirPath()), binding);
        if (!refusal.empty()) {
            QueueRefusal(refusal);
            return;
        }
        if (!signature::StoreAcceptedSerial(InstallDirPath(), binding.Serial)) {
            QueueRefusal(signature::texts::SerialNotStored(InstallDirPath()));
            return;
        }
    }
    UpdateEntry = FindUpdateEntry(UpdateInfoLines, CrcText);
    if (UpdateEntry.isEmpty()) {
        QueueError(4);
        return;
    }
    const QString name = UpdateFileNameOf(UpdateEntry);
    // Refused before it reaches the file system or the FTP server.
    if (!IsSafeUpdateFileName(name, InstallDir)) {
        RefusalText = UnsafeUpdateFileNameMessage(name);
        QueueError(12);
        return;
    }
    if (m_publicKey) {
        const signature::TBoundFile* bound = binding.File(name.toStdString());
        if (bound == nullptr) {
            QueueRefusal(signature::texts::FileNotBound(name.toStdString()));
            return;
        }
        m_bound = *bound;
    }
    UpdateFileName = name;
    UpdateFilePath = DownloadFolderPath() + name;
}

void TUpdateWorkflow::SizeQueried(bool ok, qint64 size, const TTransferFailure& failure) {
    if (m_transfer != TTransfer::SizeQuery || m_ended)
        return;
    if (ok && !m_quitAfterTransfer) {
        ConfirmDownload(size);
        return;
    }
    Busy = false;
    if (!ok && !m_quitAfterTransfer)
        QueueFailure(5, failure);
    TransferDone();
}

void TUpdateWorkflow::ConfirmDownload(qint64 size) {
    // Busy stays set while the question is open, as for the success dialog.
    m_transfer = TTransfer::None;
    const bool metered = ConnectionMetered().value_or(false);
    if (!m_view.AskToDownload(DownloadQuestion(UpdateFileName, size, metered))) {
        // Not now: back to the choice, nothing fetched; what an earlier run left stays.
        CommandQueue.clear();
        Step = 2;
        SetupStep(2);
        Busy = false;
        return;
    }
    m_transfer = TTransfer::Download;
    m_transferClient.StartDownload(m_download, *this);
}

void TUpdateWorkflow::DownloadStarted() {
    if (m_transfer != TTransfer::Download || m_ended)
        return;
    m_rate.Reset();
    m_view.SetProgressMax(100);
    m_view.SetPageVisible(TPage::Progress, true);
    m_view.SetPageVisible(TPage::Steps, false);
}

void TUpdateWorkflow::DownloadProgress(qint64 total, qint64 size) {
    if (m_transfer != TTransfer::Download || m_ended)
        return;
    m_view.SetProgressPosition(DownloadPercent(total, size));
    m_rate.Add(MonotonicMs(), total);
    const QString rate = TransferRateText(total, size, m_rate.BytesPerSecond());
    m_view.SetStatusText(DownloadStatusText(total, size) + (rate.isEmpty() ? QString() : QLatin1Char('\n') + rate));
}

void TUpdateWorkflow::DownloadFinished(bool ok, TDownloadRefusal refusal, const TTransferFailure& failure) {
    if (m_ended)
        return;
    if (m_transfer == TTransfer::DownloadSignature) {
        const QString sigPath = m_download.LocalFile + QStringLiteral(".sig");
        // What is no signature is refused here, before the long download.
        QFile sigFile(sigPath);
        const std::optional<signature::TSignature> sig =
            ok && sigFile.open(QIODevice::ReadOnly) && sigFile.size() <= qint64(signature::kMaxSignatureTextBytes)
                ? signature::ParseSignature(sigFile.readAll().toStdString())
                : std::nullopt;
        sigFile.close();
        if (sig && !m_quitAfterTransfer) {
            // Checked over the bytes as they arrive in the private folder.
            m_download.SignatureKey = m_publicKey;
            m_download.ExpectedSignature = sig;
            if (m_bound) {
                ConfirmDownload(qint64(m_bound->Size));
            } else {
                m_transfer = TTransfer::SizeQuery;
                m_transferClient.StartSizeQuery(m_download, *this);
            }
            return;
        }
        Busy = false;
        if (!sig) {
            QFile::remove(sigPath);
            QueueFailure(11, ok ? TTransferFailure{TFailureCause::SignatureWrong,
                                                   UpdateFileName + QStringLiteral(".sig is no signature")}
                                : failure);
        }
        TransferDone();
        return;
    }
    if (m_transfer != TTransfer::Download)
        return;
    Busy = false;
    const std::string name = UpdateFileName.toStdString();
    // Not the file the info binds: nothing of it is kept (a broken line keeps its part).
    if (!ok && refusal == TDownloadRefusal::SizeDiffers && m_bound) {
        DeleteDownloadedUpdate();
        QueueRefusal(signature::texts::FileSizeDiffers(name, m_bound->Size));
    } else if (!ok && refusal == TDownloadRefusal::HashDiffers) {
        DeleteDownloadedUpdate();
        QueueRefusal(signature::texts::FileHashDiffers(name));
    } else if (!ok && refusal == TDownloadRefusal::SignatureWrong) {
        DeleteDownloadedUpdate();
        QueueFailure(11, failure);
    } else if (!ok) {
        QueueFailure(5, failure);
    }
    TransferDone();
}

// Called by the engine during ApplyUpdateFile. It only queues the error; the message appears when
// a later tick runs the ERROR command.
void TUpdateWorkflow::UpdateError(int32_t errorCode, const QString& /*errorString*/) {
    const int error = ErrorForEngineCode(errorCode);
    if (error == 0)
        return;
    // The reports of an undo tell how the run ended, not why: the message stays
    // the one of the code that stopped it.
    if (m_errorQueuedInRun && patch::IsUndoReport(errorCode))
        return;
    QueueError(error);
    // From now on undo reports are passed over: after ecFileWrongVersion the queue holds "ERROR7",
    // and an undo report does not turn it into "ERROR6". Another code that is no undo report still
    // replaces it.
    m_errorQueuedInRun = true;
}

void TUpdateWorkflow::UpdateProgress(int32_t max, int32_t position) {
    m_view.SetProgressMax(max);
    m_view.SetProgressPosition(position);
}

// Takes back the page and cursor changes that UseUpdate made before the run. It says nothing about
// the result, which depends on whether an error was queued.
void TUpdateWorkflow::UpdateEndUpdate() {
    m_view.SetWaitCursor(false);
    m_view.SetPageVisible(TPage::Steps, true);
    m_view.SetPageVisible(TPage::Progress, false);
    m_view.SetProgressMax(0);
    m_view.SetProgressPosition(0);
}

} // namespace updater
