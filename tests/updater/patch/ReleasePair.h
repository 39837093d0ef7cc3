// Two release trees and the update file between them, large enough to show
// how applying scales: the input of the update benchmark and of the tests
// that kill an apply part way.
#pragma once

#include <cstddef>
#include <filesystem>

namespace patch::test {

struct TReleasePair {
    std::size_t PayloadSize = 0; // bytes of the decoded payload
};

// Writes dir/old/, dir/new/ and dir/update.upd (undo enabled). The trees hold
// about megabytes of files:
//   - 80 % in ten large files patched by difference data (scattered changes:
//     a few bytes every 64 KiB and one changed 4 KiB run per file),
//   - 5 % replaced, 5 % added in a new nested directory, 5 % deleted,
//   - the rest in small files the update leaves alone.
// The large files are executable (0755), the small ones read-only (0444); every
// file carries a fixed modification time in 2020. Content is reproducible and
// compresses roughly like program files.
TReleasePair MakeReleasePair(const std::filesystem::path& dir, double megabytes);

} // namespace patch::test
