#include "Difference.h"

namespace patch {

TDifferenceBuffers::TDifferenceBuffers()
    : OldBlock(DifferenceBufferSize), Literal(DifferenceBufferSize), Commands(DifferenceBufferSize),
      NewBlock(DifferenceBufferSize) {}

void ApplyDifference(TStream&, TStream&, TStream&) {
    throw std::logic_error("not implemented");
}

std::size_t RebuildBlock(TStream&, TDifferenceBuffers&, std::size_t) {
    throw std::logic_error("not implemented");
}

} // namespace patch
