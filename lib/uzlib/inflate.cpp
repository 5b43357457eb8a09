// DEFLATE block decoding: stored, fixed and dynamic Huffman blocks.
//
// Decoding stops only between symbols when the output is full, so the state
// needs no partial symbol: what is left of a back-reference or of a stored
// block is all it carries across a pause. Huffman symbols of up to 9 bits
// are decoded by one table look-up; longer ones (and any near the end of
// the input) one bit at a time against the canonical code's counts. A
// stream that runs out of input is malformed.
#include <cstring>

#include "lib/uzlib/uzlib.h"
#include "lib/uzlib/uzlib_internal.h"

namespace {

constexpr unsigned MAX_BITS = 15;
constexpr unsigned MAX_LIT_CODES = 286;
constexpr unsigned MAX_DIST_CODES = 30;
constexpr uint16_t END_OF_BLOCK = 256;

constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code-length code's lengths.
constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Fills h from one code length per symbol. Answers 0 for a complete code, a
// positive number for an incomplete one and a negative one for an
// over-subscribed one.
int build_code(uzlib_huffman_t *h, const uint8_t *lengths, unsigned n) {
    memset(h->counts, 0, sizeof h->counts);
    for (unsigned sym = 0; sym < n; sym++) {
        h->counts[lengths[sym]]++;
    }
    if (h->counts[0] == n) {
        return 0;
    }
    int left = 1;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        left = (left << 1) - h->counts[len];
        if (left < 0) {
            return left;
        }
    }
    uint16_t offsets[MAX_BITS + 1];
    offsets[1] = 0;
    for (unsigned len = 1; len < MAX_BITS; len++) {
        offsets[len + 1] = static_cast<uint16_t>(offsets[len] + h->counts[len]);
    }
    for (unsigned sym = 0; sym < n; sym++) {
        if (lengths[sym] != 0) {
            h->symbols[offsets[lengths[sym]]++] = static_cast<uint16_t>(sym);
        }
    }
    return left;
}

// An incomplete code is accepted only when it is a single one-bit code,
// which a block with one distance (or one literal) legitimately has.
bool usable_code(const uzlib_huffman_t *h, int built, unsigned n) {
    return built == 0 || (built > 0 && n - h->counts[0] == h->counts[1] && h->counts[1] == 1);
}

// The look-up table of the codes of h that are at most UZLIB_FAST_BITS long.
void build_fast(const uzlib_huffman_t *h, uzlib_fast_t *fast) {
    memset(fast->entry, 0, sizeof fast->entry);
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= UZLIB_FAST_BITS; len++) {
        for (unsigned k = 0; k < h->counts[len]; k++, code++, index++) {
            unsigned reversed = 0;
            for (unsigned b = 0; b < len; b++) {
                reversed |= ((code >> b) & 1) << (len - 1 - b);
            }
            uint16_t entry = static_cast<uint16_t>(h->symbols[index] << 4 | len);
            for (unsigned i = reversed; i < (1u << UZLIB_FAST_BITS); i += 1u << len) {
                fast->entry[i] = entry;
            }
        }
        code <<= 1;
    }
}

// The next symbol of code h, or -1 when the bits match no code or run out.
int decode_symbol_slow(uzlib_uncomp *d, const uzlib_huffman_t *h) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        int bit = uzlib_get_bits(d, 1);
        if (bit < 0) {
            return -1;
        }
        code |= bit;
        int count = h->counts[len];
        if (code - count < first) {
            return h->symbols[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

int decode_symbol(uzlib_uncomp *d, const uzlib_huffman_t *h, const uzlib_fast_t *fast) {
    uzlib_fill_bits(d);
    unsigned entry = fast->entry[d->bit_buf & ((1u << UZLIB_FAST_BITS) - 1)];
    unsigned len = entry & 0x0F;
    if (len != 0 && len <= d->bit_count) {
        d->bit_buf >>= len;
        d->bit_count = static_cast<uint8_t>(d->bit_count - len);
        return static_cast<int>(entry >> 4);
    }
    return decode_symbol_slow(d, h);
}

void build_fast_tables(uzlib_uncomp *d) {
    build_fast(&d->lit, &d->lit_fast);
    build_fast(&d->dist, &d->dist_fast);
}

void build_fixed_codes(uzlib_uncomp *d) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    (void)build_code(&d->lit, lengths, 288);
    memset(lengths, 5, MAX_DIST_CODES);
    (void)build_code(&d->dist, lengths, MAX_DIST_CODES);
}

// Reads the code lengths of a dynamic block, run-length coded with the
// code-length code, into lengths.
bool read_code_lengths(uzlib_uncomp *d, uint8_t *lengths, unsigned total) {
    uint8_t cl_lengths[19] = {};
    int ncl = uzlib_get_bits(d, 4);
    if (ncl < 0) {
        return false;
    }
    for (int i = 0; i < ncl + 4; i++) {
        int len = uzlib_get_bits(d, 3);
        if (len < 0) {
            return false;
        }
        cl_lengths[code_length_order[i]] = static_cast<uint8_t>(len);
    }
    uzlib_huffman_t cl;
    if (build_code(&cl, cl_lengths, 19) != 0) {
        return false;
    }
    unsigned i = 0;
    while (i < total) {
        int sym = decode_symbol_slow(d, &cl);
        if (sym < 0) {
            return false;
        }
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (sym == 16) {
            if (i == 0) {
                return false;
            }
            value = lengths[i - 1];
            repeat = uzlib_get_bits(d, 2);
            repeat = repeat < 0 ? -1 : repeat + 3;
        } else if (sym == 17) {
            repeat = uzlib_get_bits(d, 3);
            repeat = repeat < 0 ? -1 : repeat + 3;
        } else {
            repeat = uzlib_get_bits(d, 7);
            repeat = repeat < 0 ? -1 : repeat + 11;
        }
        if (repeat < 0 || i + static_cast<unsigned>(repeat) > total) {
            return false;
        }
        memset(lengths + i, value, static_cast<size_t>(repeat));
        i += static_cast<unsigned>(repeat);
    }
    return true;
}

bool build_dynamic_codes(uzlib_uncomp *d) {
    int nlit = uzlib_get_bits(d, 5);
    int ndist = uzlib_get_bits(d, 5);
    if (nlit < 0 || ndist < 0) {
        return false;
    }
    unsigned n_lit = static_cast<unsigned>(nlit) + 257;
    unsigned n_dist = static_cast<unsigned>(ndist) + 1;
    if (n_lit > MAX_LIT_CODES || n_dist > MAX_DIST_CODES) {
        return false;
    }
    uint8_t lengths[MAX_LIT_CODES + MAX_DIST_CODES];
    if (!read_code_lengths(d, lengths, n_lit + n_dist) || lengths[END_OF_BLOCK] == 0) {
        return false;
    }
    int built = build_code(&d->lit, lengths, n_lit);
    if (!usable_code(&d->lit, built, n_lit)) {
        return false;
    }
    built = build_code(&d->dist, lengths + n_lit, n_dist);
    return usable_code(&d->dist, built, n_dist);
}

// A block header: the last-block flag, the type, and what the type needs.
int start_block(uzlib_uncomp *d) {
    int last = uzlib_get_bits(d, 1);
    int type = uzlib_get_bits(d, 2);
    if (last < 0 || type < 0) {
        return UZLIB_DATA_ERROR;
    }
    d->last_block = static_cast<uint8_t>(last);
    if (type == 0) {
        uzlib_drop_to_byte(d);
        if (d->source_limit - d->source < 4) {
            return UZLIB_DATA_ERROR;
        }
        unsigned len = d->source[0] | (d->source[1] << 8);
        unsigned nlen = d->source[2] | (d->source[3] << 8);
        if ((len ^ 0xFFFF) != nlen) {
            return UZLIB_DATA_ERROR;
        }
        d->source += 4;
        d->stored_left = len;
        d->block = UZLIB_STEP_STORED;
        return UZLIB_OK;
    }
    if (type == 1) {
        build_fixed_codes(d);
    } else if (type != 2 || !build_dynamic_codes(d)) {
        return UZLIB_DATA_ERROR;
    }
    build_fast_tables(d);
    d->block = UZLIB_STEP_HUFFMAN;
    return UZLIB_OK;
}

void end_block(uzlib_uncomp *d) {
    d->block = d->last_block ? UZLIB_STEP_TRAILER : UZLIB_STEP_HEADER;
}

int copy_stored(uzlib_uncomp *d) {
    size_t room = static_cast<size_t>(d->dest_limit - d->dest);
    size_t n = d->stored_left < room ? d->stored_left : room;
    if (static_cast<size_t>(d->source_limit - d->source) < n) {
        return UZLIB_DATA_ERROR;
    }
    memcpy(d->dest, d->source, n);
    d->dest += n;
    d->source += n;
    d->stored_left -= static_cast<uint32_t>(n);
    if (d->stored_left != 0) {
        return UZLIB_OK;
    }
    end_block(d);
    return UZLIB_OK;
}

// Copies what it can of the pending back-reference; true when it is done.
// Source and destination overlap when the distance is below the length;
// then the copy goes byte by byte, so repeated bytes are read after they
// are written.
bool copy_match(uzlib_uncomp *d) {
    size_t room = static_cast<size_t>(d->dest_limit - d->dest);
    size_t n = d->copy_left < room ? d->copy_left : room;
    const uint8_t *from = d->dest - d->copy_dist;
    if (d->copy_dist >= n) {
        memcpy(d->dest, from, n);
        d->dest += n;
    } else {
        for (size_t i = 0; i < n; i++) {
            *d->dest++ = from[i];
        }
    }
    d->copy_left -= static_cast<uint32_t>(n);
    return d->copy_left == 0;
}

int start_match(uzlib_uncomp *d, int sym) {
    unsigned li = static_cast<unsigned>(sym) - 257;
    if (li >= 29) {
        return UZLIB_DATA_ERROR;
    }
    int extra = uzlib_get_bits(d, length_extra[li]);
    int dsym = decode_symbol(d, &d->dist, &d->dist_fast);
    if (extra < 0 || dsym < 0 || dsym >= static_cast<int>(MAX_DIST_CODES)) {
        return UZLIB_DATA_ERROR;
    }
    int dextra = uzlib_get_bits(d, dist_extra[dsym]);
    if (dextra < 0) {
        return UZLIB_DATA_ERROR;
    }
    uint32_t dist = dist_base[dsym] + static_cast<uint32_t>(dextra);
    if (dist > static_cast<size_t>(d->dest - d->dest_start)) {
        return UZLIB_DATA_ERROR;
    }
    d->copy_left = length_base[li] + static_cast<uint32_t>(extra);
    d->copy_dist = dist;
    return UZLIB_OK;
}

int decode_huffman(uzlib_uncomp *d) {
    for (;;) {
        if (!copy_match(d) || d->dest == d->dest_limit) {
            return UZLIB_OK;
        }
        int sym = decode_symbol(d, &d->lit, &d->lit_fast);
        if (sym < 0) {
            return UZLIB_DATA_ERROR;
        }
        if (sym < END_OF_BLOCK) {
            *d->dest++ = static_cast<uint8_t>(sym);
        } else if (sym == END_OF_BLOCK) {
            end_block(d);
            return UZLIB_OK;
        } else if (start_match(d, sym) != UZLIB_OK) {
            return UZLIB_DATA_ERROR;
        }
    }
}

}  // namespace

int uzlib_get_bits(uzlib_uncomp *d, unsigned n) {
    while (d->bit_count < n) {
        if (d->source == d->source_limit) {
            return -1;
        }
        d->bit_buf |= static_cast<uint32_t>(*d->source++) << d->bit_count;
        d->bit_count = static_cast<uint8_t>(d->bit_count + 8);
    }
    int value = static_cast<int>(d->bit_buf & ((1u << n) - 1));
    d->bit_buf >>= n;
    d->bit_count = static_cast<uint8_t>(d->bit_count - n);
    return value;
}

void uzlib_fill_bits(uzlib_uncomp *d) {
    while (d->bit_count <= 24 && d->source != d->source_limit) {
        d->bit_buf |= static_cast<uint32_t>(*d->source++) << d->bit_count;
        d->bit_count = static_cast<uint8_t>(d->bit_count + 8);
    }
}

void uzlib_drop_to_byte(uzlib_uncomp *d) {
    // Whole bytes fetched ahead of need go back to the input; the bits of
    // the partly used byte are dropped.
    d->source -= d->bit_count / 8;
    d->bit_buf = 0;
    d->bit_count = 0;
}

void uzlib_uncompress_init(uzlib_uncomp *d, void *dictionary, unsigned dictionary_size) {
    (void)dictionary;
    (void)dictionary_size;
    d->bit_buf = 0;
    d->bit_count = 0;
    d->block = UZLIB_STEP_HEADER;
    d->last_block = 0;
    d->wrapper = UZLIB_WRAPPER_NONE;
    d->stored_left = 0;
    d->copy_left = 0;
    d->copy_dist = 0;
}

int uzlib_uncompress_chksum(uzlib_uncomp *d) {
    for (;;) {
        int result = UZLIB_OK;
        switch (d->block) {
            case UZLIB_STEP_HEADER:
                result = start_block(d);
                break;
            case UZLIB_STEP_STORED:
                if (d->stored_left != 0 && d->dest == d->dest_limit) {
                    return UZLIB_OK;
                }
                result = copy_stored(d);
                break;
            case UZLIB_STEP_HUFFMAN:
                result = decode_huffman(d);
                if (result == UZLIB_OK && d->block == UZLIB_STEP_HUFFMAN) {
                    return UZLIB_OK;
                }
                break;
            case UZLIB_STEP_TRAILER:
                result = uzlib_check_trailer(d);
                if (result == UZLIB_OK) {
                    d->block = UZLIB_STEP_FINISHED;
                }
                break;
            default:
                return UZLIB_DONE;
        }
        if (result != UZLIB_OK) {
            return result;
        }
    }
}
