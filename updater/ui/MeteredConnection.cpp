/*
 * Asks NetworkManager for one property in a blocking D-Bus call and turns the number it sends back
 * into yes, no or not known. A failure at any step gives nullopt, so callers handle them all
 * alike.
 */
#include "MeteredConnection.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace updater {

std::optional<bool> NetworkManagerSaysMetered(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("Metered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // Get wraps the value in a D-Bus variant. An argument of another type unwraps to an invalid
    // QVariant, which toUInt reports through ok.
    const uint metered = reply.arguments().first().value<QDBusVariant>().variant().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    switch (metered) {
    case 1: // NM_METERED_YES
    case 3: // NM_METERED_GUESS_YES
        return true;
    case 2: // NM_METERED_NO
    case 4: // NM_METERED_GUESS_NO
        return false;
    default:
        return std::nullopt;
    }
}

} // namespace updater
