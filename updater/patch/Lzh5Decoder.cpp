#include "Lzh5Decoder.h"

namespace patch {

void DecodeLzh5(TStream&, TStream&) {
    throw std::logic_error("not implemented");
}

} // namespace patch
