#pragma once

// Decoder for the LHA method -lh5- (LZSS over an 8 KiB window with static
// Huffman codes sent at the start of every block), as used for the payload of
// update files.

#include "Stream.h"

namespace patch {

// Compressed data that cannot be decoded (an invalid code, a count past its
// alphabet), or a destination that does not take the decoded bytes.
class ELzh5Error : public Exception {
public:
    using Exception::Exception;
};

// Source is positioned on the 4-byte signed PayloadSize that precedes the
// compressed bits; everything from there to Source's end belongs to the
// payload. Decodes exactly PayloadSize bytes (none when it is <= 0 or when
// Source ends inside the size field) into Dest, written in chunks of 8192
// bytes, and leaves Dest positioned at its end. Compressed data that ends
// early reads as zero bits; bytes after the payload are ignored.
// Raises ELzh5Error for invalid data or a short write to Dest; EReadError from
// Source passes through.
void DecodeLzh5(TStream& Source, TStream& Dest);

} // namespace patch
