// Where CreatePlatform's backends look: the system's folders and bus unless a
// test or tool points them elsewhere.
#pragma once

#include "linux/PppdDialUp.h"
#include "linux/RouteOnlineState.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace orvelta {

struct TPlatformOptions {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    TPppdPaths Pppd;
    TRoutePaths Routes;
    // Where to look for NetworkManager; empty means the system bus.
    QString NetworkManagerBus;
    // Whether the system names a proxy for web traffic (the online state's
    // proxy flag); empty: never.
    std::function<bool()> ProxyConfigured;
};

} // namespace orvelta
