// The yardstick for Orvelta's start and idle cost: a minimal Qt window with a
// label that a one-second timer updates, the least a once-a-second display can
// do. Its first tick comes at once, as Orvelta's does, and the window is sized
// to its text: it shows the time when it appears, so it has found its font by
// then, as the strip has when its first tick runs.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("Minimal"));
    const auto tick = [&label] { label.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); };
    tick();
    label.resize(label.sizeHint().expandedTo(QSize(200, 40)));
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, tick);
    timer.start(1000);
    label.show();
    return app.exec();
}
