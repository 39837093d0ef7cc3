// The yardstick for Orvelta's idle cost: a minimal Qt window with a label that
// a one-second timer updates, the least a once-a-second display can do.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("Minimal"));
    label.resize(200, 40);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label,
                     [&label] { label.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); });
    timer.start(1000);
    label.show();
    return app.exec();
}
