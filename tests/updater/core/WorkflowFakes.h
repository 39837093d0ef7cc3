#pragma once
// Fakes at the workflow's seams: the window, the registry, the network and the
// patch engine. They record what the workflow asks of them; the tests deliver
// the network's results and script the engine's events.
#include "Workflow.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace updater::test {

class FakeView : public IUpdaterView {
public:
    void SetStatusText(const QString& text) override { Status = text, Log << "status:" + text; }
    void CheckStepButton(int step) override { CheckedStep = step, Log << "check:" + QString::number(step); }
    void SetPageVisible(TPage page, bool visible) override { Visible[int(page)] = visible; }
    void FocusChoicePage() override { Log << "focus:choice"; }
    void SetNextEnabled(bool enabled) override { NextEnabled = enabled; }
    void SetCancelEnabled(bool enabled) override { CancelEnabled = enabled; }
    bool DiskChoiceChecked() const override { return DiskChoice; }
    std::optional<QString> ChooseUpdateFile(const QString& initialDir) override {
        Log << "choose:" + initialDir;
        return PickedFile;
    }
    void SetWaitCursor(bool wait) override { WaitCursor = wait; }
    void SetProgressMax(int max) override { ProgressMax = max; }
    void SetProgressPosition(int position) override { ProgressPosition = position, Positions.push_back(position); }
    void ShowMessage(const QString& text) override { Messages << text, Log << "message:" + text; }
    void ShowRollbackOffer(const QString& sizeText) override { RollbackOffer = sizeText; }
    TSuccessChoice ShowSuccessDialog() override {
        Log << "success";
        ++SuccessDialogs;
        return SuccessChoice;
    }
    bool AskToDownload(const QString& question) override {
        Questions << question;
        return DownloadAnswer;
    }
    void StopTimer() override { TimerOn = false; }
    void EndProgram() override { Ended = true, Log << "end"; }

    // The enum's number is the index, so TPage values must stay within the three elements of
    // Visible.
    bool Page(TPage page) const { return Visible[int(page)]; }

    QStringList Log;
    QStringList Messages;
    QString RollbackOffer; // the kept version's size while offered
    QString Status = "Updater wird eingerichtet....";
    int CheckedStep = 1;
    bool Visible[3] = {true, false, false};
    bool NextEnabled = false;
    bool CancelEnabled = true;
    bool DiskChoice = false;
    std::optional<QString> PickedFile;
    bool WaitCursor = false;
    int ProgressMax = 100;
    int ProgressPosition = 0;
    std::vector<int> Positions;
    TSuccessChoice SuccessChoice = TSuccessChoice::SearchAgain;
    int SuccessDialogs = 0;
    QStringList Questions; // the questions before a download, in order
    bool DownloadAnswer = true;
    bool TimerOn = true;
    bool Ended = false;
};

class FakeRegistry : public IInstallRegistry {
public:
    bool ReadInstallDir(int32_t rootKey, const QString& key, const QString& entry, QString& value) override {
        // The root key is printed unsigned, so the int32_t made from 0x80000001 reads as 80000001
        // and not as a negative number.
        Reads << QString("%1|%2|%3").arg(uint32_t(rootKey), 0, 16).arg(key, entry);
        if (!KeyExists)
            return false;
        value = Value;
        return true;
    }
    bool KeyExists = true;
    QString Value;
    QStringList Reads;
};

// Records the requests; the test delivers the results when it wants to.
class FakeTransfer : public IUpdateTransfer {
public:
    void StartUpdateInfoFetch(const QString& url, qint64 maxBytes, ITransferSink& sink) override {
        Urls << url;
        MaxBytes.push_back(maxBytes);
        Sink = &sink;
    }
    // Answered at once with SizeAnswer unless that is empty; then the test answers.
    void StartSizeQuery(const TFtpRequest& request, ITransferSink& sink) override {
        SizeQueries.push_back(request);
        Sink = &sink;
        if (SizeAnswer)
            sink.SizeQueried(*SizeAnswer >= 0, *SizeAnswer);
    }
    void StartDownload(const TFtpRequest& request, ITransferSink& sink) override {
        Downloads.push_back(request);
        Sink = &sink;
    }
    void Cancel() override { ++Cancels; }
    QStringList Urls;
    std::vector<qint64> MaxBytes;
    std::vector<TFtpRequest> Downloads;
    std::vector<TFtpRequest> SizeQueries;
    std::optional<qint64> SizeAnswer = 8000; // -1: the query fails
    ITransferSink* Sink = nullptr;
    int Cancels = 0;
};

// Runs a script against the host's events; the script may throw like a real engine.
class FakeEngine : public IPatchEngine {
public:
    void SetTargetDir(const QString& dir) override { TargetDir = dir; }
    void ApplyUpdateFile(const QString& fileName, IPatchEvents& events) override {
        Applied << fileName;
        // What the engine reads is what counts: a hook may change the original first.
        if (BeforeRead)
            BeforeRead();
        QFile file(fileName);
        // A file that cannot be opened is recorded as empty bytes, which keeps this list in step
        // with Applied and lets tests name files that do not exist.
        AppliedBytes << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        AppliedFolderMode << QFileInfo(QFileInfo(fileName).path()).permissions();
        // The destructor reports the end of the update also when Script throws, while the
        // exception is on its way out.
        struct EndGuard {
            IPatchEvents& e;
            ~EndGuard() { e.UpdateEndUpdate(); }
        } guard{events};
        if (Script)
            Script(events, *this);
    }

    void Report(IPatchEvents& events, int32_t code, const QString& text = {}) {
        Reports.push_back(code);
        events.UpdateError(code, text);
    }

    QString TargetDir;
    QStringList Applied;
    QList<QByteArray> AppliedBytes;
    QList<QFileDevice::Permissions> AppliedFolderMode;
    std::function<void()> BeforeRead;
    std::vector<int32_t> Reports;
    std::function<void(IPatchEvents&, FakeEngine&)> Script;
};

} // namespace updater::test
