// Picks the dial-up backend and the online-state source for this system.
//
// ORVELTA_DIALUP names a backend: "pppd", "networkmanager" (or "nm") or
// "fake" (a demo phonebook whose links come up when dialled and carry some
// traffic; its entries come from ORVELTA_FAKE_ENTRIES, comma-separated,
// default "Demo"; ORVELTA_FAKE_CALL_SECONDS makes each call end by itself
// after that long). Without it, or with another value: pppd when peers exist,
// both side by side when NetworkManager's service is on the system bus too,
// else NetworkManager, whose phonebook stays empty (nothing to dial, no
// connection) until its service appears.
#pragma once

#include "CommandRunner.h"
#include "DialUp.h"
#include "OnlineState.h"

#include <memory>

namespace orvelta {

struct TPlatform {
    // Declared first so it outlives the backend that uses it.
    std::unique_ptr<TCommandRunner> Runner;
    std::unique_ptr<TDialUp> DialUp;
    std::unique_ptr<TOnlineState> Online;
};

// Where the backends look and which environment decides (PlatformOptions.h);
// tests point them at their own file trees and buses.
struct TPlatformOptions;

// The backends of this system.
TPlatform CreatePlatform();
TPlatform CreatePlatform(const TPlatformOptions& options);

} // namespace orvelta
