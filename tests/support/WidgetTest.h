#pragma once
// Answers the modal windows that the updater opens (message boxes, the success
// dialog TForm2, the file-open dialog) from a timer, the way a user would, and
// records what they showed.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

class ModalDriver : public QObject {
    Q_OBJECT
public:
    ModalDriver();
    // Called with each modal window when it first shows; it answers it (or leaves
    // it open for a later poll by returning false).
    std::function<bool(QWidget*)> Handler;
    // Texts of the message boxes answered by the default handling.
    QStringList Messages;

    // Default answers: message boxes are confirmed and their text recorded.
    bool AnswerMessageBox(QWidget* modal);

private:
    void Poll();
    QTimer m_timer;
};

// Saves a grab of widget as name.png in the screenshot folder of the build tree.
QString SaveScreenshot(QWidget* widget, const QString& name);

// Every visible label, radio button and push button of root shows its whole text.
void ExpectTextsFit(QWidget* root);
