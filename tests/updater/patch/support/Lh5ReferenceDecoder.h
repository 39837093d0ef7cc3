#pragma once

// A deliberately plain -lh5- decoder that follows the format's description
// step by step: a 16-bit bit buffer refilled one byte at a time, lookup tables
// of 12 and 8 bits with trees of left/right nodes for longer codes, a 16-bit
// block counter, and the output produced chunk by chunk in the 8192-byte
// window. Slow, but easy to check against the description; the fast decoder
// must behave exactly like it (same output, same chunks written, errors on the
// same inputs).

#include "Stream.h"

namespace lh5test {

// Same contract as patch::DecodeLzh5; raises patch::ELzh5Error.
void ReferenceDecodeLzh5(patch::TStream& source, patch::TStream& dest);

} // namespace lh5test
