// Picks the dial-up backend and the online-state source for this system.
//
// ORVELTA_DIALUP names a backend: "pppd", "networkmanager" or "fake" (a demo
// phonebook whose links come up when dialled and carry some traffic; its
// entries come from ORVELTA_FAKE_ENTRIES, comma-separated, default "Demo";
// ORVELTA_FAKE_CALL_SECONDS makes each call end by itself after that long).
// Without it: pppd when peers exist, NetworkManager when its service is on
// the system bus, both side by side when both are there, else the fake with
// an empty phonebook.
#pragma once

#include "CommandRunner.h"
#include "DialUp.h"
#include "OnlineState.h"
#include "linux/PppdDialUp.h"
#include "linux/RouteOnlineState.h"

#include <QProcessEnvironment>

#include <memory>

namespace orvelta {

struct TPlatform {
    // Declared first so it outlives the backend that uses it.
    std::unique_ptr<TCommandRunner> Runner;
    std::unique_ptr<TDialUp> DialUp;
    std::unique_ptr<TOnlineState> Online;
};

struct TPlatformOptions {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    TPppdPaths Pppd;
    TRoutePaths Routes;
    // Where to look for NetworkManager; empty means the system bus.
    QString NetworkManagerBus;
};

TPlatform CreatePlatform(const TPlatformOptions& options = {});

} // namespace orvelta
