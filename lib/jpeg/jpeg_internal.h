// Pieces shared by the header parser and the scan decoder.
#pragma once

#include "lib/jpeg/jpeg.h"

// A canonical Huffman table: how many codes of each length 1..16, then the
// symbols in code order. `capacity` symbols fit (a redefinition reuses the
// block when it is big enough).
struct jd_huffman_t {
    uint16_t capacity;
    uint8_t counts[16];
    uint8_t symbols[1];  // `capacity` bytes
};

inline constexpr size_t JD_INBUF_SIZE = 512;

// The next input byte, or -1 once the input has ended.
int jd_read_byte(JDEC *jd);
