// Where CreatePlatform's backends look: the system's folders and bus unless a
// test or tool points them elsewhere.
#pragma once

#include "linux/PppdDialUp.h"
#include "linux/RouteOnlineState.h"

#include <QProcessEnvironment>
#include <QString>

namespace orvelta {

struct TPlatformOptions {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    TPppdPaths Pppd;
    TRoutePaths Routes;
    // Where to look for NetworkManager; empty means the system bus.
    QString NetworkManagerBus;
};

} // namespace orvelta
