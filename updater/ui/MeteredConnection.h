#pragma once
// Whether NetworkManager counts the computer's connection as metered (paid by
// the byte or capped): its Metered property on org.freedesktop.NetworkManager,
// an NMMetered value (0 unknown, 1 yes, 2 no, 3 guessed yes, 4 guessed no).
#include <QDBusConnection>
#include <optional>

namespace updater {

// Time NetworkManager has to answer: the question waits for it on the window's thread.
inline constexpr int kMeteredQueryTimeoutMs = 500;

// True for "yes" and "guessed yes", false for "no" and "guessed no"; nothing
// when it is not known: "unknown", no NetworkManager on the bus, no bus, no
// answer within the time.
std::optional<bool> NetworkManagerSaysMetered(const QDBusConnection& bus, int timeoutMs = kMeteredQueryTimeoutMs);

} // namespace updater
