// GoogleTest main for test binaries that need Qt widgets or an event loop.
#include <QApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QSystemTrayIcon>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    // Offscreen unless a display was asked for: CI has none, and CMake runs the
    // binary at build time to list its tests.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Under with-xvfb.sh WITH_TRAY=1 the tray (trayer) takes the tray selection
    // a moment after its panel shows, later still on a busy machine, and a
    // window decides when it is made whether there is a tray: the tests begin
    // once there is one.
    if (qEnvironmentVariableIsSet("WITH_TRAY")) {
        const QDeadlineTimer deadline(30000);
        while (!QSystemTrayIcon::isSystemTrayAvailable() && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            std::fprintf(stderr, "no system tray after 30 s (did the tray program end?); the tests go on without\n");
    }
    return RUN_ALL_TESTS();
}
