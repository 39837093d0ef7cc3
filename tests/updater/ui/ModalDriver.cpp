/*
 * A 20 ms timer looks for an open modal widget and offers it first to the test's Handler; what
 * Handler declines is tried as a message box, whose text is kept in Messages before OK is pressed.
 * A modal dialog runs its own event loop, so the timer still fires while the code that opened the
 * dialog waits. Two free helpers save a widget as a picture and check that no text is cut.
 */
#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

ModalDriver::ModalDriver() {
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::Poll);
    m_timer.start();
}

bool ModalDriver::AnswerMessageBox(QWidget* modal) {
    // A modal widget of another type stays open and is looked at again at the next timeout.
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return false;
    Messages << box->text();
    box->button(QMessageBox::Ok)->click();
    return true;
}

void ModalDriver::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // A Handler that returns false may still have inspected the widget.
    if (Handler && Handler(modal))
        return;
    AnswerMessageBox(modal);
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(ORVELTA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    return path;
}

void ExpectTextsFit(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else
            continue;
        if (text.isEmpty())
            continue;
        EXPECT_LE(w->sizeHint().width(), w->width())
            << w->objectName().toStdString() << " cuts \"" << text.toStdString() << "\"";
        // A text cut short on purpose shows its whole self as the tooltip.
        if (text.endsWith(QChar(0x2026))) {
            // "Orvel…" needs a tooltip that starts with "Orvel".
            EXPECT_TRUE(w->toolTip().startsWith(text.chopped(1)))
                << w->objectName().toStdString() << " cuts \"" << text.toStdString() << "\" without a tooltip";
        }
        EXPECT_LE(w->geometry().right(), w->parentWidget()->width())
            << w->objectName().toStdString() << " reaches past its parent";
    }
}
