#include "RouteOnlineState.h"

#include <QFile>

#include <utility>

namespace orvelta {

namespace {

constexpr unsigned kRtfUp = 0x0001;
constexpr unsigned kRtfReject = 0x0200;
constexpr int kArphrdPpp = 512;

QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
}

// A route's interface name becomes a path below SysNetDir; a name that could
// leave that folder is not an interface.
bool SafeInterfaceName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

} // namespace

TRouteOnlineState::TRouteOnlineState(TRoutePaths paths, std::function<bool()> proxyConfigured)
    : m_paths(std::move(paths)), m_proxyConfigured(std::move(proxyConfigured)) {}

bool TRouteOnlineState::FindDefaultRoute(TDefaultRoute& route) const {
    bool found = false;
    auto consider = [&](const QString& iface, std::uint32_t metric) {
        if (!SafeInterfaceName(iface) || iface == QLatin1String("lo"))
            return;
        if (!found || metric < route.Metric) {
            route.Interface = iface;
            route.Metric = metric;
            found = true;
        }
    };

    // /proc/net/route: header line, then
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    // with hexadecimal Destination, Flags and Mask, decimal Metric. A default
    // route has destination and mask 0; a point-to-point one may lack the
    // gateway flag, so only "up" is required.
    const QList<QByteArray> lines4 = ReadSmallFile(m_paths.ProcDir + QStringLiteral("/net/route")).split('\n');
    for (qsizetype i = 1; i < lines4.size(); ++i) {
        const QList<QByteArray> f = lines4[i].simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
        const unsigned dest = f[1].toUInt(&ok1, 16);
        const unsigned flags = f[3].toUInt(&ok2, 16);
        const unsigned metric = f[6].toUInt(&ok3, 10);
        const unsigned mask = f[7].toUInt(&ok4, 16);
        if (!(ok1 && ok2 && ok3 && ok4) || dest != 0 || mask != 0 || !(flags & kRtfUp) || (flags & kRtfReject))
            continue;
        consider(QString::fromLatin1(f[0]), metric);
    }

    // /proc/net/ipv6_route: dest(32 hex) plen src splen nexthop metric refcnt
    // use flags iface, all hexadecimal. The default route is ::/0; the
    // kernel's unreachable entries over "lo" carry the reject flag.
    const QList<QByteArray> lines6 = ReadSmallFile(m_paths.ProcDir + QStringLiteral("/net/ipv6_route")).split('\n');
    for (const QByteArray& line : lines6) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const unsigned plen = f[1].toUInt(&ok1, 16);
        const unsigned metric = f[5].toUInt(&ok2, 16);
        const unsigned flags = f[8].toUInt(&ok3, 16);
        if (!(ok1 && ok2 && ok3) || f[0] != QByteArray(32, '0') || plen != 0 || !(flags & kRtfUp) ||
            (flags & kRtfReject))
            continue;
        consider(QString::fromLatin1(f[9]), metric);
    }
    return found;
}

bool TRouteOnlineState::IsModemDevice(const QString& interfaceName) const {
    if (!SafeInterfaceName(interfaceName))
        return false;
    const QString dir = m_paths.SysNetDir + QLatin1Char('/') + interfaceName;
    bool ok = false;
    const int type = ReadSmallFile(dir + QStringLiteral("/type")).trimmed().toInt(&ok);
    if (ok && type == kArphrdPpp)
        return true;
    // Mobile broadband modems in raw-IP mode have no ppp type; the kernel
    // marks them in uevent.
    const QList<QByteArray> uevent = ReadSmallFile(dir + QStringLiteral("/uevent")).split('\n');
    for (const QByteArray& line : uevent) {
        if (line.trimmed() == "DEVTYPE=wwan")
            return true;
    }
    return false;
}

bool TRouteOnlineState::GetConnectedState(std::uint32_t& flags) {
    TDefaultRoute route;
    if (!FindDefaultRoute(route)) {
        flags = ConnectedFlags::Offline;
        return false;
    }
    flags = IsModemDevice(route.Interface) ? ConnectedFlags::Modem : ConnectedFlags::Lan;
    if (m_proxyConfigured && m_proxyConfigured())
        flags |= ConnectedFlags::Proxy;
    return true;
}

bool TRouteOnlineState::IsOnline() {
    TDefaultRoute route;
    return FindDefaultRoute(route);
}

} // namespace orvelta
