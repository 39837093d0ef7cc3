// A tray host of the StatusNotifierItem kind, for tests on a private session
// bus: it owns org.kde.StatusNotifierWatcher (Qt then shows its tray icons as
// D-Bus items instead of XEmbed windows), records the items that register,
// and clicks them on request.
//
// Lines on standard output:
//   ready                      the watcher is on the bus
//   item SERVICE PATH          an item registered
//   done METHOD                the item answered METHOD
//   error METHOD MESSAGE       the call failed (or no item is registered)
// Lines on standard input: METHOD [X Y], METHOD one of Activate,
// SecondaryActivate, ContextMenu (the item's methods; X Y default to 0 0).
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

struct TItem {
    QString Service;
    QString Path;
};

class TWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    QStringList RegisteredStatusNotifierItems() const {
        QStringList names;
        for (const TItem& item : m_items)
            names << item.Service + item.Path;
        return names;
    }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    const QList<TItem>& Items() const { return m_items; }

public slots:
    // An item names its bus name, or only its object path (then the caller's
    // bus name is meant).
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        TItem item;
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            item = {message().service(), serviceOrPath};
        } else {
            item = {serviceOrPath, QStringLiteral("/StatusNotifierItem")};
        }
        m_items << item;
        Say(QStringLiteral("item %1 %2").arg(item.Service, item.Path));
        emit StatusNotifierItemRegistered(item.Service + item.Path);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QList<TItem> m_items;
};

void Click(const TWatcher& watcher, const QString& line) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString method = words[0];
    if (watcher.Items().isEmpty()) {
        Say(QStringLiteral("error %1 no item registered").arg(method));
        return;
    }
    const TItem& item = watcher.Items().last();
    QDBusMessage call =
        QDBusMessage::createMethodCall(item.Service, item.Path, QStringLiteral("org.kde.StatusNotifierItem"), method);
    call << (words.size() > 1 ? words[1].toInt() : 0) << (words.size() > 2 ? words[2].toInt() : 0);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        Say(QStringLiteral("error %1 %2").arg(method, reply.errorMessage()));
    else
        Say(QStringLiteral("done %1").arg(method));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("no session bus\n", stderr);
        return 1;
    }
    TWatcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    bus.registerService(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::quit(); // the test has ended
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            Click(watcher, QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    Say(QStringLiteral("ready"));
    return app.exec();
}

#include "StatusNotifierHost.moc"
