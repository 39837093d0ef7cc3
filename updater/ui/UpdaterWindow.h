#pragma once
// The updater window: banner with the status line Label1, three pages of the
// same size and place (GroupBox1 the steps, GroupBox2 the choice, GroupBox3 the
// progress), "Abbrechen" and "Weiter" at the bottom right, the one-second timer
// CPU that drives the workflow, the file-open dialog OpenDialog1 and the success
// dialog TForm2. The window only renders the workflow's state and forwards the
// user's clicks; the workflow itself lives in TUpdateWorkflow.
#include "Workflow.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace updater {

class TForm2;

// The window's links to the world: the program's entry point gives it the real
// ones (libcurl transfers, the patch engine TUpdate, the registry stand-in),
// tests give it fakes. All three are needed.
struct TUpdaterBackends {
    std::unique_ptr<IUpdateTransfer> Transfer;
    std::unique_ptr<IPatchEngine> Engine;
    std::unique_ptr<IInstallRegistry> Registry;
    // Whether the connection is metered; when empty, NetworkManager on the system bus is asked.
    std::function<std::optional<bool>()> ConnectionMetered;
};

class TUpdaterWindow : public QWidget, public IUpdaterView {
    Q_OBJECT
public:
    TUpdaterWindow(const QString& iniPath, TUpdaterBackends backends, QWidget* parent = nullptr);
    ~TUpdaterWindow() override;

    // The window's creation handler: reads updater.ini, sets the captions and the
    // file filter, switches the timer on and prepares step 1, whose message box
    // is shown before the window itself.
    void FormCreate();

    TUpdateWorkflow* Workflow() { return m_workflow.get(); }
    bool Ended() const { return m_ended; }

    // Controls, named as maintainers and tests look for them.
    QLabel* Image1;
    QLabel* Label1;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    QRadioButton* RadioButton4;
    QRadioButton* RadioButton5;
    QGroupBox* GroupBox2;
    QLabel* Label2;
    QRadioButton* RadioButton6;
    QRadioButton* RadioButton7;
    QGroupBox* GroupBox3;
    QLabel* Label3;
    QProgressBar* ProgressBar1;
    QPushButton* Button1;
    QPushButton* Button2;
    // "Vorherige Version wiederherstellen" and the space the kept version takes,
    // bottom left, while a previous version is kept (steps 1 and 2).
    QPushButton* Button3;
    QLabel* Label4;
    QTimer* CPU;
    QFileDialog* OpenDialog1;
    TForm2* Form2;

    // IUpdaterView
    void SetStatusText(const QString& text) override;
    void CheckStepButton(int step) override;
    void SetPageVisible(TPage page, bool visible) override;
    void FocusChoicePage() override;
    void SetNextEnabled(bool enabled) override;
    void SetCancelEnabled(bool enabled) override;
    bool DiskChoiceChecked() const override;
    std::optional<QString> ChooseUpdateFile(const QString& initialDir) override;
    void SetWaitCursor(bool wait) override;
    void SetProgressMax(int max) override;
    void SetProgressPosition(int position) override;
    void ShowMessage(const QString& text) override;
    TSuccessChoice ShowSuccessDialog() override;
    bool AskToDownload(const QString& question) override;
    void StopTimer() override;
    void EndProgram() override;
    void ShowRollbackOffer(const QString& sizeText) override;

signals:
    // The program is to end; the application quits on it.
    void ProgramEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Return and Enter press the focused push button, else "Weiter" when it is
    // enabled, as the default button of a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CPUTimer();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    QGroupBox* Page(TPage page) const;

    QString m_iniPath;
    TUpdaterBackends m_backends;
    std::unique_ptr<TUpdateWorkflow> m_workflow;
    bool m_waitCursor = false;
    bool m_ended = false;
};

} // namespace updater
