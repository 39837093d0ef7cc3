#pragma once
// The updater's five-step workflow, as a plain object that the window drives.
//
// The work is cut into command words that wait in CommandQueue; the window's
// one-second timer calls CPUTimer, which takes one command per tick, so each
// status text stays readable for a moment. Failures are commands too: QueueError
// empties the queue and puts "ERRORn" into it, and the next tick shows that
// error's message and ends the program.
//
// Steps: (1) check the installed program (registry value, CRC-32 of the
// executable); (2) the user chooses the internet or a file on disk; (3) fetch the
// update info and download the update file; (4) apply it with the patch engine;
// (5) check the program again and offer to search for a further update.
//
// The workflow reaches the window, the registry, the network and the patch
// engine only through the small interfaces below, so that it runs tick by tick
// without any of them. Network operations are asynchronous: they start in a
// command and report back through ITransferSink on the window's thread; Busy
// stays set in between, so ticks do nothing meanwhile.
#include "InfoBinding.h"
#include "Signature.h"
#include "TransferFailure.h"
#include "TransferRate.h"
#include "UpdaterConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace updater {

// The three pages below the banner: GroupBox1, GroupBox2, GroupBox3.
enum class TPage { Steps, Choice, Progress };

// How the success dialog TForm2 was left.
enum class TSuccessChoice { SearchAgain, Quit, Closed };

class IUpdaterView {
public:
    virtual ~IUpdaterView() = default;
    virtual void SetStatusText(const QString& text) = 0; // Label1
    virtual void CheckStepButton(int step) = 0;          // RadioButton1..RadioButton5
    virtual void SetPageVisible(TPage page, bool visible) = 0;
    virtual void FocusChoicePage() = 0;
    virtual void SetNextEnabled(bool enabled) = 0;   // Button1 "Weiter"
    virtual void SetCancelEnabled(bool enabled) = 0; // Button2 "Abbrechen"
    virtual bool DiskChoiceChecked() const = 0;      // RadioButton7
    // OpenDialog1, starting in initialDir; the full name picked, or nothing when cancelled.
    virtual std::optional<QString> ChooseUpdateFile(const QString& initialDir) = 0;
    virtual void SetWaitCursor(bool wait) = 0;
    virtual void SetProgressMax(int max) = 0;           // ProgressBar1
    virtual void SetProgressPosition(int position) = 0; // ProgressBar1
    // A modal message box with an OK button; returns once it is confirmed.
    virtual void ShowMessage(const QString& text) = 0;
    virtual TSuccessChoice ShowSuccessDialog() = 0; // TForm2, modal
    // A modal question with "Ja" (the default) and "Nein"; true for "Ja".
    virtual bool AskToDownload(const QString& question) = 0;
    virtual void StopTimer() = 0;
    // Ends the program once the handler that is running has returned.
    virtual void EndProgram() = 0;
    // "Vorherige Version wiederherstellen" with the space the kept version
    // takes ("12,3 MB"); an empty text hides the offer.
    virtual void ShowRollbackOffer(const QString& sizeText) { (void)sizeText; }
};

class IInstallRegistry {
public:
    virtual ~IInstallRegistry() = default;
    // Opens key under the root handle for reading. False when it cannot be opened;
    // otherwise value is the string value named entry ("" when missing).
    virtual bool ReadInstallDir(int32_t rootKey, const QString& key, const QString& entry, QString& value) = 0;
};

struct TFtpRequest {
    QString Host; // host name or address, optionally written as "ftp://host" or "ftps://host"
    TFtpEncryption Encryption = TFtpEncryption::None;
    QString User;
    QString Password;
    uint16_t Port = 21;
    QString Directory; // made the current directory on the server; "" stays in the login directory
    QString FileName;
    // Holds the whole file once it has arrived (replacing a file of that name);
    // until then the bytes grow in a part file beside it, kept for a next run.
    QString LocalFile;
    // Check the update file's structure and CRCs before it takes LocalFile's name.
    bool CheckUpdateFile = false;
    // A file the server says is larger is not fetched at all (a signature is small).
    qint64 MaxSize = -1;
    // What the signed update info binds: a file of another size is not fetched,
    // and one whose SHA-256 differs once whole is deleted. -1 and nothing: unbound.
    qint64 ExpectedSize = -1;
    std::optional<signature::TDigest> ExpectedSha256;
    // The publisher's signature of the file (its .sig, fetched first) and the
    // key: checked over the bytes as they arrive, so that a file of any size
    // costs no memory; a whole file it does not hold for is deleted.
    std::optional<signature::TPublicKey> SignatureKey;
    std::optional<signature::TSignature> ExpectedSignature;
};

// Why a download was refused for its content (rather than failed on the way),
// or, for DiskFull, could not be finished on this machine: the part stays.
enum class TDownloadRefusal { None, TooLarge, SizeDiffers, HashDiffers, SignatureWrong, DiskFull, NoRoom };

// Results of the network operations, delivered on the window's thread.
class ITransferSink {
public:
    virtual ~ITransferSink() = default;
    virtual void UpdateInfoFetched(bool ok, const QByteArray& body, const TTransferFailure& failure = {}) = 0;
    // The size of the update file on the server; ok false when it could not be
    // had, and failure says why.
    virtual void SizeQueried(bool ok, qint64 size, const TTransferFailure& failure = {}) = 0;
    // The server has opened the file and the local part file is open.
    virtual void DownloadStarted() = 0;
    // A few times a second: bytes of the whole file present so far (counting a
    // part kept from an earlier run) and the size the server gave.
    virtual void DownloadProgress(qint64 total, qint64 size) = 0;
    virtual void DownloadFinished(bool ok, TDownloadRefusal refusal = TDownloadRefusal::None,
                                  const TTransferFailure& failure = {}) = 0;
};

class IUpdateTransfer {
public:
    virtual ~IUpdateTransfer() = default;
    // At most maxBytes of body are accepted: a longer answer is cut off and fails.
    virtual void StartUpdateInfoFetch(const QString& url, qint64 maxBytes, ITransferSink& sink) = 0;
    // Asks the server for the size of request's file, fetching nothing.
    virtual void StartSizeQuery(const TFtpRequest& request, ITransferSink& sink) = 0;
    virtual void StartDownload(const TFtpRequest& request, ITransferSink& sink) = 0;
    // Asks the running transfer to stop as soon as it can (within a second). It
    // then reports as failed; a download keeps the part received for a next run.
    virtual void Cancel() = 0;
};

// The patch engine's events, raised during ApplyUpdateFile.
class IPatchEvents {
public:
    virtual ~IPatchEvents() = default;
    virtual void UpdateError(int32_t errorCode, const QString& errorString) = 0;
    virtual void UpdateProgress(int32_t max, int32_t position) = 0;
    virtual void UpdateEndUpdate() = 0;
};

class IPatchEngine {
public:
    virtual ~IPatchEngine() = default;
    virtual void SetTargetDir(const QString& dir) = 0;
    // Runs synchronously; reports through events; may throw for failures it does not report.
    // When the update file enables undo, a run that stops inside its entries is
    // undone, and code 1 follows the code that stopped it.
    virtual void ApplyUpdateFile(const QString& fileName, IPatchEvents& events) = 0;
};

// With PublicKey set in updater.ini, the update info and the update file are
// used only when their signatures check: the info's is fetched from
// SignatureUrl(UpdateInfoUrl), the file's as its name + ".sig" from the same
// FTP folder (beside it, for a file picked from disk). Error 10 is a refused
// info, error 11 a refused file; a downloaded file that is refused is deleted.
// A signed info must also bind the update file and be current (InfoBinding.h):
// the highest serial accepted is kept in InstallDir/.updater/serial, and a
// refusal of that kind is error 12, whose text says why.
//
// Downloads land in InstallDir/.updater/download/ (mode 0700), never beside
// the installation's own files; an entry whose name is not a plain file name,
// begins with ".", or is the name of something in InstallDir, is refused
// before anything is fetched (error 12 too). A successful update deletes its
// download.

// The message of an error command (1, 3 to 8, 10 and 11); empty for any other number.
QString ErrorMessage(int error, const TUpdaterConfig& config);

// The error command the engine's code leads to; 0 for codes that lead to none.
int ErrorForEngineCode(int32_t errorCode);

QString FirstStepMessage(const QString& programName);

// Shown at start, when PublicKey is set but is not 32 bytes in base64.
QString PublicKeyErrorMessage();

// Shown in step 1 when InstallDir holds the marker of a system package
// (common::IsPackagedInstall); the updater then ends without changing anything.
QString PackagedInstallMessage(const QString& programName);

// Before the update file is fetched, the user sees its size (the signed
// info's, else the server's) and is asked whether to load it now; "Nein" goes
// back to the choice of step 2 with nothing fetched. When NetworkManager says
// the connection is metered, the question says so.
QString DownloadQuestion(const QString& fileName, qint64 size, bool metered);

// url with ".sig" appended to its path, before any query or fragment.
QString SignatureUrl(const QString& url);

class TUpdateWorkflow : public ITransferSink, public IPatchEvents {
public:
    TUpdateWorkflow(const TUpdaterConfig& config, IUpdaterView& view, IInstallRegistry& registry,
                    IUpdateTransfer& transfer, IPatchEngine& engine);

    // FormCreate's part of the workflow: Step 1, empty queues, then SetupStep(1),
    // which shows the first message and queues the commands of step 1. The window
    // switches its timer on before calling this.
    void Start();

    void CPUTimer();
    void SetupStep(int n);
    void QueueError(int n);
    // QueueError with the cause: its line goes below the error's text, and
    // its technical detail to standard error at once.
    void QueueFailure(int n, const TTransferFailure& failure);
    void StopWithMessage(const QString& text);
    void Button1Click(); // "Weiter"
    void Button2Click(); // "Abbrechen"
    // "Vorherige Version wiederherstellen": acts in steps 1 and 2 while nothing
    // runs. Restores the kept previous version (or says why not) and checks the
    // installation again from step 1.
    void RollbackClick();
    // updater --rollback: the same, once step 1 has found the installation.
    void RequestRollback() { m_rollbackRequested = true; }
    // The window's close box: like "Abbrechen". False while a transfer runs, which
    // is being stopped; the program then ends by itself.
    bool CloseRequested();
    bool Ended() const { return m_ended; }
    bool TransferRunning() const { return m_transfer != TTransfer::None; }

    // ITransferSink
    void UpdateInfoFetched(bool ok, const QByteArray& body, const TTransferFailure& failure = {}) override;
    void SizeQueried(bool ok, qint64 size, const TTransferFailure& failure = {}) override;
    void DownloadStarted() override;
    void DownloadProgress(qint64 total, qint64 size) override;
    void DownloadFinished(bool ok, TDownloadRefusal refusal = TDownloadRefusal::None,
                          const TTransferFailure& failure = {}) override;

    // IPatchEvents: UpdateError, UpdateProgress, UpdateEndUpdate of the engine.
    void UpdateError(int32_t errorCode, const QString& errorString) override;
    void UpdateProgress(int32_t max, int32_t position) override;
    void UpdateEndUpdate() override;

    // Workflow state, readable by the window and by tests.
    QStringList CommandQueue;
    bool Busy = false;
    int Step = 1;
    QString InstallDir;
    QString CrcText;
    QString UpdateFileName;
    // The update file applied in step 4: InstallDir/UpdateFileName after a download,
    // the picked file itself when it came from disk.
    QString UpdateFilePath;
    QStringList UpdateInfoLines;
    QString UpdateEntry;
    // Why the update was refused, the text of error 12.
    QString RefusalText;
    // Seconds since 1970 (UTC): the time an info's expiry is compared with.
    std::function<std::int64_t()> Now;
    // A monotonic clock in milliseconds, for the download's rate.
    std::function<std::int64_t()> MonotonicMs;
    // Whether the connection is metered (NetworkManager's word); nothing when not known.
    std::function<std::optional<bool>()> ConnectionMetered;

    const TUpdaterConfig& Config() const { return m_config; }

private:
    enum class TTransfer { None, UpdateInfo, UpdateInfoSignature, SizeQuery, Download, DownloadSignature };

    QString Prefix() const;
    bool RunCommand(const QString& command); // false: Busy stays as the action left it
    void CheckInstallation();
    void UseUpdate();
    bool NextStep();
    void EndProgram();
    void TransferDone();
    // Shows the size and asks; starts the download on "Ja".
    void ConfirmDownload(qint64 size);
    void UseUpdateInfo(const QByteArray& body);
    bool SignatureMatches(const QByteArray& data, const QByteArray& signatureText) const;
    void DeleteDownloadedUpdate();
    void QueueRefusal(const std::string& text);
    QString DownloadFolderPath() const;
    // InstallDir + "/" as the engine and the state folder functions take it.
    std::string InstallDirPath() const;
    bool RecoverInstallation();
    void OfferRollback();
    void RunRollback();

    TUpdaterConfig m_config;
    IUpdaterView& m_view;
    IInstallRegistry& m_registry;
    IUpdateTransfer& m_transferClient;
    IPatchEngine& m_engine;
    TTransfer m_transfer = TTransfer::None;
    std::optional<signature::TPublicKey> m_publicKey;
    QByteArray m_unverifiedUpdateInfo;
    // What the accepted signed info says about the update file, once it has said it.
    std::optional<signature::TBoundFile> m_bound;
    TFtpRequest m_download;
    TTransferRate m_rate;
    bool m_updateDownloaded = false;
    bool m_quitAfterTransfer = false;
    bool m_ended = false;
    // Per run of the patch engine.
    bool m_errorQueuedInRun = false;
    bool m_rollbackRequested = false;
    // The second line of the next error message; empty when the cause is unknown.
    QString m_causeLine;
};

} // namespace updater
