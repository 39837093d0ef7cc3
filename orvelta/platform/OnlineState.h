// The system's "is this computer online" query, in the flag values of the
// Windows call the program was designed around, so the program's mapping of
// flags to texts stays as it is.
#pragma once

#include <cstdint>

namespace orvelta {

namespace ConnectedFlags {
constexpr std::uint32_t Modem = 0x01;
constexpr std::uint32_t Lan = 0x02;
constexpr std::uint32_t Proxy = 0x04;
constexpr std::uint32_t ModemBusy = 0x08;
constexpr std::uint32_t RasInstalled = 0x10;
constexpr std::uint32_t Offline = 0x20;
constexpr std::uint32_t Configured = 0x40;
} // namespace ConnectedFlags

class TOnlineState {
public:
    virtual ~TOnlineState() = default;
    // Fills flags; false when the computer is not online (or the state could
    // not be found out).
    virtual bool GetConnectedState(std::uint32_t& flags) = 0;
    // Whether the computer is online, the answer of GetConnectedState alone:
    // a backend may skip the flags that cost more to find out (a proxy).
    virtual bool IsOnline() {
        std::uint32_t flags = 0;
        return GetConnectedState(flags);
    }
};

} // namespace orvelta
