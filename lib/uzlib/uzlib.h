// uzlib: DEFLATE decoding (bare, zlib- or gzip-wrapped) from one input buffer
// into one output buffer, with no window of its own.
//
// Invariant: back-references are resolved inside the output itself, so the
// whole output written so far, from dest_start to dest, must stay in place
// and addressable while a stream is decoded. The caller may move the output
// (to grow it) between calls that answered UZLIB_OK, provided it sets
// dest_start, dest and dest_limit to the same offsets in the new place.
// The input is complete: reaching source_limit before the stream ends is
// malformed data, never a request for more.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of uzlib_uncompress_chksum and the header parsers.
inline constexpr int UZLIB_DONE = 1;          // stream ended, trailer checked
inline constexpr int UZLIB_OK = 0;            // output full: give more room
inline constexpr int UZLIB_DATA_ERROR = -3;   // malformed header or data
inline constexpr int UZLIB_CHKSUM_ERROR = -4; // trailer checksum differs

// A canonical Huffman code: how many codes of each length, and the symbols
// ordered by code.
struct uzlib_huffman_t {
    uint16_t counts[16];
    uint16_t symbols[288];
};

// Codes of up to UZLIB_FAST_BITS bits decoded by one look-up of the next
// input bits (lowest first): symbol << 4 | code length, 0 for a longer code.
inline constexpr unsigned UZLIB_FAST_BITS = 9;
struct uzlib_fast_t {
    uint16_t entry[1u << UZLIB_FAST_BITS];
};

struct uzlib_uncomp {
    const uint8_t *source;        // next input byte
    const uint8_t *source_limit;  // end of input
    uint8_t *dest_start;          // first output byte (back-references stop here)
    uint8_t *dest;                // next output byte
    uint8_t *dest_limit;          // end of the room for output

    uint32_t bit_buf;    // input bits not yet used, lowest first
    uint8_t bit_count;   // how many of bit_buf's bits are valid
    uint8_t block;       // the decoding step in progress (uzlib.cpp)
    uint8_t last_block;  // the current block is the stream's last one
    uint8_t wrapper;     // which trailer ends the stream (uzlib.cpp)
    uint32_t stored_left;  // bytes of a stored block still to copy
    uint32_t copy_left;    // bytes of a back-reference still to copy
    uint32_t copy_dist;    // its distance
    uzlib_huffman_t lit;   // literal/length code of the current block
    uzlib_huffman_t dist;  // distance code of the current block
    uzlib_fast_t lit_fast;
    uzlib_fast_t dist_fast;
};

// Prepares a zeroed state for a bare DEFLATE stream. A preset dictionary is
// not supported: pass null and 0.
void uzlib_uncompress_init(uzlib_uncomp *d, void *dictionary, unsigned dictionary_size);
// Read a zlib or gzip header at source and arm the matching trailer check.
// Answer a negative result for a bad header, otherwise a value >= 0.
int uzlib_zlib_parse_header(uzlib_uncomp *d);
int uzlib_gzip_parse_header(uzlib_uncomp *d);
// Decodes until the stream ends (UZLIB_DONE, trailer checked), the output is
// full (UZLIB_OK) or the data is bad (negative).
int uzlib_uncompress_chksum(uzlib_uncomp *d);

// The checksums of the two wrappers, over a whole buffer.
uint32_t uzlib_adler32(const uint8_t *data, size_t len);
uint32_t uzlib_crc32(const uint8_t *data, size_t len);
