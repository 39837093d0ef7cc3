#pragma once

// Real -lh5- streams for tests: jlha's encoder (Debian jlha-utils), run through
// tests/updater/patch/lh5/lh5-encode.sh. Each call starts one Java VM (about a
// second), so encode many inputs in one call where possible.

#include <cstdint>
#include <vector>

namespace lh5test {

// Raw -lh5- streams (no archive header) of each input, in order. Raises
// std::runtime_error when the encoder cannot be run.
std::vector<std::vector<std::uint8_t>> EncodeLh5(const std::vector<std::vector<std::uint8_t>>& inputs);
std::vector<std::uint8_t> EncodeLh5(const std::vector<std::uint8_t>& input);

} // namespace lh5test
