#pragma once
// Helpers for tests that drive a window the way a user would: find its
// controls by objectName, answer the modal windows it opens, check that every
// visible text fits its control, and save screenshots for a look by eye.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

// GoogleTest prints QStrings as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class QAction;
class QFileDialog;
class QLineEdit;
class QMenu;
class QMessageBox;

// Answers the modal windows (message boxes, dialogs, file-open dialogs) from a
// timer while it lives, and records the texts of the message boxes.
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

// The message boxes named name that are open and wait for nobody (notices).
QList<QMessageBox*> OpenMessageBoxes(const QString& name);
// Their texts.
QStringList OpenMessageBoxTexts(const QString& name);

// The child of root named name; a test failure (and nullptr) when there is none.
QWidget* FindByName(const QWidget* root, const QString& name);
template <class T> T* Find(const QWidget* root, const QString& name) {
    return qobject_cast<T*>(FindByName(root, name));
}
// Clicks the button named name with the left mouse button.
void ClickByName(const QWidget* root, const QString& name);

// The captions of a menu's entries in order, separators as "-".
QStringList MenuCaptions(const QMenu* menu);
// The menu's action with this caption; a test failure (and nullptr) when there is none.
QAction* MenuAction(const QMenu* menu, const QString& caption);

// Qt's own texts in German (common::InstallQtGermanTexts): the standard
// context menu of edit, and the labels and the accept button ("Öffnen" or
// "Speichern") of a file dialog drawn by Qt.
void ExpectGermanEditMenu(QLineEdit* edit);
void ExpectGermanFileDialog(QFileDialog* dialog);
// Accepts a file dialog drawn by Qt with path as the chosen file.
void AcceptFileDialogWith(QFileDialog* dialog, const QString& path);

// Saves a grab of widget as name.png in dir (created when missing) and returns the path.
QString SaveScreenshotIn(const QString& dir, QWidget* widget, const QString& name);
#ifdef ORVELTA_SCREENSHOT_DIR
// Saves into the test's screenshot folder in the build tree (screenshots/<program>).
inline QString SaveScreenshot(QWidget* widget, const QString& name) {
    return SaveScreenshotIn(QStringLiteral(ORVELTA_SCREENSHOT_DIR), widget, name);
}
#endif

// Every visible label, button, check box, radio button, group box title and
// line edit of root shows its whole text inside its control and its parent.
void ExpectTextsFit(QWidget* root);
