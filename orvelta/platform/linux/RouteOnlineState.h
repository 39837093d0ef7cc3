// Online state from the kernel's routing table.
//
// Online means a default route exists. The route with the lowest metric
// decides how: over a point-to-point (ppp) or wwan device the modem flag,
// over any other device the LAN flag. A configured proxy adds the proxy flag,
// but only next to a route: without a route nothing is reachable, proxy or not.
#pragma once

#include "../OnlineState.h"

#include <QString>

#include <functional>

namespace orvelta {

struct TRoutePaths {
    QString ProcDir = QStringLiteral("/proc");            // net/route, net/ipv6_route
    QString SysNetDir = QStringLiteral("/sys/class/net"); // IF/type, IF/uevent
};

struct TDefaultRoute {
    QString Interface;
    std::uint32_t Metric = 0;
};

class TRouteOnlineState : public TOnlineState {
public:
    // proxyConfigured: whether the system names a proxy for web traffic;
    // empty: never.
    explicit TRouteOnlineState(TRoutePaths paths = {}, std::function<bool()> proxyConfigured = {});
    bool GetConnectedState(std::uint32_t& flags) override;
    // A default route; the proxy is not asked.
    bool IsOnline() override;

    // The default route with the lowest metric (IPv4 and IPv6); false for none.
    bool FindDefaultRoute(TDefaultRoute& route) const;
    // True for ppp (ARPHRD_PPP) and wwan devices.
    bool IsModemDevice(const QString& interfaceName) const;

private:
    TRoutePaths m_paths;
    std::function<bool()> m_proxyConfigured;
};

} // namespace orvelta
