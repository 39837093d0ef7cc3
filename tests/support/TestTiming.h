#pragma once
// How long a test lets the code under test take for what a user sees as
// prompt: "Abbrechen", a stop, a dial or hang-up that must not wait for the
// line. The bound tells a prompt answer from a hang or from a wait for a
// time-out (a call time-out of 3 s and more, a stalled line's minute, a server
// that never answers); it is generous, so that neither a busy machine with two
// cores nor ThreadSanitizer's slowdown decides the verdict. How fast the
// answer really is belongs in the measured lines the tests print and in bench/.
#include <cstdint>

namespace test {

constexpr std::int64_t kPromptMs = 5000;

} // namespace test
