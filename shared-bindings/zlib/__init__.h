// zlib: decompression of a whole DEFLATE stream held in memory.
#pragma once

#include "py/obj.h"

// Inflates data (any object with a readable buffer) into a new bytearray.
// wbits chooses the wrapper: 16 or more gzip, 0 to 15 zlib, negative none.
// Raises TypeError without a buffer, ValueError(-3) for a bad header or
// malformed data, ValueError(-4) for a checksum that differs, MemoryError.
ox_obj_t common_hal_zlib_decompress(ox_obj_t data, ox_int_t wbits);
