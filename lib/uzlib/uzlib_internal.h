// Shared by the block decoder and the wrapper code of uzlib.
#pragma once

#include "lib/uzlib/uzlib.h"

// uzlib_uncomp::block: the step decoding is at.
enum : uint8_t {
    UZLIB_STEP_HEADER,    // before a block header
    UZLIB_STEP_STORED,    // inside a stored block
    UZLIB_STEP_HUFFMAN,   // inside a Huffman-coded block
    UZLIB_STEP_TRAILER,   // after the last block
    UZLIB_STEP_FINISHED,  // trailer checked
};

// uzlib_uncomp::wrapper: what follows the last block.
enum : uint8_t {
    UZLIB_WRAPPER_NONE,
    UZLIB_WRAPPER_ZLIB,  // big-endian Adler-32
    UZLIB_WRAPPER_GZIP,  // little-endian CRC-32, then the length
};

// The next n (at most 24) bits, lowest first, or -1 at the end of input.
int uzlib_get_bits(uzlib_uncomp *d, unsigned n);
// Fetches input bytes ahead while there is room for a whole byte in the
// bit buffer.
void uzlib_fill_bits(uzlib_uncomp *d);
// Skips to the next whole input byte, giving back whole bytes fetched ahead.
void uzlib_drop_to_byte(uzlib_uncomp *d);
// Checks the wrapper's trailer against the whole output.
int uzlib_check_trailer(uzlib_uncomp *d);
