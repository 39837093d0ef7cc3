#pragma once
// TFirstStartFrm: greets a new installation with two choices, the help or the
// settings dialog. The settings dialog is asked for through SettingsRequested,
// connected directly by the program entry, so it runs modally before the
// first-start dialog closes.

#include <QDialog>

namespace orvelta {

class TMainWindowOps;

class TFirstStartFrm : public QDialog {
    Q_OBJECT
public:
    explicit TFirstStartFrm(TMainWindowOps& ops, QWidget* parent = nullptr);

signals:
    void SettingsRequested();

private:
    TMainWindowOps& m_ops;
};

} // namespace orvelta
