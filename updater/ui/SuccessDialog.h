#pragma once
// TForm2, the dialog shown after a successful update: search for a further
// update, or end the updater.
#include "Workflow.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace updater {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    // Shows the dialog modally. Its close box (or Escape) counts as "den Updater beenden".
    TSuccessChoice Run();

    QLabel* Label1;
    QPushButton* Button1; // "nach weiteren Updates suchen"
    QPushButton* Button2; // "den Updater beenden"

private:
    void Button1Click();
    void Button2Click();
};

} // namespace updater
