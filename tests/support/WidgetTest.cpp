/*
 * Helpers for widget tests: a timer answers modal dialogs while they block the test, and free
 * functions find and click controls, compare German captions, complete file dialogs, take
 * screenshots and check that texts fit. Most problems are reported as non-fatal test failures, so
 * the test goes on and callers must expect a null pointer from a failed lookup. Controls are found
 * by object name, menu items by their exact caption.
 */
#include "WidgetTest.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// A modal dialog's exec() holds up the test's code but runs an event loop, in which this timer
// still fires; so the driver must exist before the dialog opens.
ModalDriver::ModalDriver() {
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::Poll);
    m_timer.start();
}

// Presses OK if there is one, else the default button, else the first: a Yes/No box with No as
// default gets No. Returns false for anything but a message box.
bool ModalDriver::AnswerMessageBox(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return false;
    // Taken before the click, which closes the box and may lead to its deletion.
    Messages << box->text();
    QAbstractButton* button = box->button(QMessageBox::Ok);
    if (!button)
        button = box->defaultButton();
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().first();
    if (button)
        button->click();
    else
        box->close();
    return true;
}

// Handler goes first and returns true when it has dealt with the dialog. Otherwise a message box
// gets the standard answer, and other dialogs stay open and are offered again at the next tick.
void ModalDriver::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (Handler && Handler(modal))
        return;
    AnswerMessageBox(modal);
}

// Searches all levels below root, not root itself.
QWidget* FindByName(const QWidget* root, const QString& name) {
    auto* widget = root->findChild<QWidget*>(name);
    if (!widget)
        ADD_FAILURE() << root->objectName().toStdString() << " has no control " << name.toStdString();
    return widget;
}

void ClickByName(const QWidget* root, const QString& name) {
    if (QWidget* widget = FindByName(root, name))
        QTest::mouseClick(widget, Qt::LeftButton);
}

// Separators become "-", so a comparison also covers the grouping. A submenu counts as one
// caption; its items are not listed.
QStringList MenuCaptions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

void ExpectGermanEditMenu(QLineEdit* edit) {
    // The caller owns the menu Qt creates here.
    const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    QStringList captions;
    // Qt puts the shortcut after a tab: "&Kopieren\tCtrl+C" becomes "&Kopieren".
    for (const QString& caption : MenuCaptions(menu.get()))
        captions << caption.section(QLatin1Char('\t'), 0, 0); // without the shortcut
    EXPECT_EQ(captions, (QStringList{"&Rückgängig", "Wieder&herstellen", "-", "&Ausschneiden", "&Kopieren", "Einf&ügen",
                                     "Löschen", "-", "Alles auswählen"}));
}

void ExpectGermanFileDialog(QFileDialog* dialog) {
    // A missing label gives a text such as "(no lookInLabel)", so the comparison fails with a
    // readable message instead of a null access. The names are those of Qt's own dialog, so a
    // native one would not pass.
    const auto label = [dialog](const char* name) {
        const auto* l = dialog->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
    };
    EXPECT_EQ(label("lookInLabel"), "Suchen in:");
    EXPECT_EQ(label("fileNameLabel"), "Datei&name:");
    EXPECT_EQ(label("fileTypeLabel"), "Dateien des Typs:");
    const auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_NE(buttons, nullptr);
    const bool save = dialog->acceptMode() == QFileDialog::AcceptSave;
    const QPushButton* accept = buttons->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    // The mnemonic's position is left open here; only the word counts.
    EXPECT_EQ(QString(accept->text()).remove(QLatin1Char('&')), save ? "Speichern" : "Öffnen");
    const QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Abbrechen");
}

// The cast at the end is needed because done() is protected in QFileDialog but public in QDialog;
// being virtual, it still runs the file dialog's version.
void AcceptFileDialogWith(QFileDialog* dialog, const QString& path) {
    // selectFile() leaves the name field as it is while the field has the
    // focus, which the shown dialog gives it at some moment; the name in it
    // would then be taken instead.
    if (QWidget* focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
    EXPECT_EQ(dialog->selectedFiles(), QStringList{path});
    // done() rather than accept(): accept() asks the file system model, which
    // fills in the background, and on a loaded machine it may not know the
    // folder yet and keep the dialog open.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
}

// Looks at all top-level windows, so it also finds boxes that are not modal. Hidden ones are left
// out, since a closed box can exist for a while. The pointers stay owned by the program.
QList<QMessageBox*> OpenMessageBoxes(const QString& name) {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == name && box->isVisible())
            boxes << box;
    }
    return boxes;
}

QStringList OpenMessageBoxTexts(const QString& name) {
    QStringList texts;
    for (const QMessageBox* box : OpenMessageBoxes(name))
        texts << box->text();
    return texts;
}

// The caption must match in full, including any "&" and an ellipsis.
QAction* MenuAction(const QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->text() == caption)
            return action;
    }
    ADD_FAILURE() << "no menu item " << caption.toStdString();
    return nullptr;
}

// The path comes back even when saving failed, which is reported as a test failure.
QString SaveScreenshotIn(const QString& dir, QWidget* widget, const QString& name) {
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    return path;
}

namespace {

// The width a line edit has for its text: its contents less frame and margins.
int LineEditTextRoom(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    // Set by hand because initFrom() fills in only the general widget state; the style takes the
    // frame width off the contents.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect text = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // Contents 100 px wide without margins leave 96 px for the text.
    return text.width() - margins.left() - margins.right() - 4; // Qt keeps 2 px on each side
}

} // namespace

void ExpectTextsFit(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Asks whether w would show if root did, so root itself need not be on screen; pages
        // hidden behind others are skipped.
        if (!w->isVisibleTo(root))
            continue;
        QString text;
        int needed = 0;
        int room = w->width();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (label->hasScaledContents())
                text.clear(); // a picture label
            // The size hint includes the label's margins, which the bare text width would miss.
            needed = w->sizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            needed = w->sizeHint().width();
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            text = box->title();
            // A group box's hint also depends on its contents, so the title is measured itself,
            // with 8 px to spare.
            needed = box->fontMetrics().horizontalAdvance(text) + 8;
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text();
            needed = edit->fontMetrics().horizontalAdvance(text);
            room = LineEditTextRoom(edit);
        }
        // Other kinds of widget end here too, as their text was never set.
        if (text.isEmpty())
            continue;
        EXPECT_LE(needed, room) << w->objectName().toStdString() << " cuts \"" << text.toStdString() << "\"";
        // geometry() is relative to the parent, which exists because findChildren() returns only
        // descendants of root. At x 10 and width 90, right() is 99, within a parent of 100.
        EXPECT_LE(w->geometry().right(), w->parentWidget()->width())
            << w->objectName().toStdString() << " reaches past its parent";
    }
}
