// The element codec: sizes, alignment, and the conversion of one element
// between its bytes and an object, for array storage and struct packing.

#include "py/binary.h"

#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

namespace {

// Converts single numeric elements between raw bytes and interpreter objects, for array storage
// and for struct-style packing. Both routes meet in value_from_bytes and value_to_bytes, which
// take an element code, an address and a byte order; array calls find the address from an index
// and fix little endian, while struct calls align a moving pointer and take the order from the
// struct type. Beneath them load_bits and store_bits move bytes by shifting, so results don't
// depend on the host's byte order. Nothing here keeps state between calls, and callers must supply
// buffers large enough for the element addressed.
[[noreturn]] void raise_bad_typecode() {
    ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
}

// The element's size, or 0 for a code that is not an element code.
size_t code_size(char code) {
    switch (code) {
        case OX_BYTEARRAY_TYPECODE:
        case 'b':
        case 'B':
        case 'x':
            return 1;
        case 'h':
        case 'H':
        case 'e':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

// Float codes count as signed too, so callers deal with them before asking. OX_BYTEARRAY_TYPECODE
// is 1, well below 'Z', and so comes out unsigned.
bool code_is_signed(char code) { return code > 'Z'; }
bool code_is_float(char code) { return code == 'e' || code == 'f' || code == 'd'; }

bool struct_is_big_endian(char struct_type) { return struct_type == '>'; }

// Takes the most significant byte first whichever end it lies at: little-endian bytes 34 12 (hex)
// give 0x1234. The result is zero-extended; size must not exceed 8, or the top bytes are shifted
// out.
uint64_t load_bits(const uint8_t *p, size_t size, bool big_endian) {
    uint64_t v = 0;
    for (size_t k = 0; k < size; k++) {
        v = (v << 8) | p[big_endian ? k : size - 1 - k];
    }
    return v;
}

void store_bits(uint8_t *p, size_t size, bool big_endian, uint64_t v) {
    for (size_t k = 0; k < size; k++) {
        p[big_endian ? size - 1 - k : k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// Float codes reinterpret the raw bits; the others fall out of the switch and are read again from
// p, this time with sign extension.
ox_obj_t value_from_bytes(char code, const uint8_t *p, bool big_endian) {
    size_t size = code_size(code);
    uint64_t bits = load_bits(p, size, big_endian);
    switch (code) {
        case 'f': {
            uint32_t b32 = static_cast<uint32_t>(bits);
            float f;
            std::memcpy(&f, &b32, sizeof f);
            return ox_obj_new_float(f);
        }
        case 'd': {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return ox_obj_new_float(static_cast<ox_float_t>(d));
        }
        case 'e':
            return ox_obj_new_float(ox_binary_half_to_float(static_cast<uint16_t>(bits)));
        default:
            break;
    }
    long long v = ox_binary_get_int(size, code_is_signed(code), big_endian, p);
    if (size <= 2) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(v));
    }
    // The cast picks the reading of the same four bytes: all 0xFF is -1 for 'i' but 4294967295 for
    // 'I'.
    if (size == 4) {
        return code_is_signed(code) ? ox_obj_new_int(static_cast<int32_t>(v))
                                    : ox_obj_new_int_from_uint(static_cast<uint32_t>(v));
    }
    return code_is_signed(code) ? ox_obj_new_int_from_ll(v)
                                : ox_obj_new_int_from_ull(static_cast<unsigned long long>(v));
}

void float_to_bytes(char code, ox_float_t f, uint8_t *p, bool big_endian) {
    if (code == 'e') {
        store_bits(p, 2, big_endian, ox_binary_float_to_half(f));
    } else if (code == 'f') {
        uint32_t b32;
        // Copies four bytes of f unchanged, which relies on ox_float_t being a 32-bit float; the
        // 'd' branch widens by value instead.
        std::memcpy(&b32, &f, sizeof b32);
        store_bits(p, 4, big_endian, b32);
    } else {
        double d = f;
        uint64_t b64;
        std::memcpy(&b64, &d, sizeof b64);
        store_bits(p, 8, big_endian, b64);
    }
}

void value_to_bytes(char code, ox_obj_t value, uint8_t *p, bool big_endian) {
    size_t size = code_size(code);
    // A pad byte is written as zero and value is never looked at.
    if (code == 'x') {
        *p = 0;
    } else if (code_is_float(code)) {
        float_to_bytes(code, ox_obj_get_float(value), p, big_endian);
    } else if (ox_obj_is_type(value, &ox_type_int)) {
        // The range check runs before the store, so a value that raises leaves the destination
        // bytes untouched.
        ox_obj_int_buffer_overflow_check(value, size, code_is_signed(code));
        ox_obj_int_to_bytes_impl(value, big_endian, size, p);
    } else {
        ox_int_t v = ox_obj_get_int(value);
        ox_small_int_buffer_overflow_check(v, size, code_is_signed(code));
        // Negative values reach only signed codes, so sign extension is right.
        store_bits(p, size, big_endian, static_cast<uint64_t>(static_cast<long long>(v)));
    }
}

uint8_t *element_at(char typecode, const void *items, size_t index) {
    return static_cast<uint8_t *>(const_cast<void *>(items)) + index * code_size(typecode);
}

}  // namespace

size_t ox_binary_get_size(char struct_type, char val_type, size_t *align) {
    size_t size = code_size(val_type);
    if (size == 0 || (struct_type != '@' && struct_type != '<' && struct_type != '>' &&
                      struct_type != '=')) {
        // Rejecting size 0 here also keeps the alignment non-zero, which the division in aligned()
        // depends on.
        raise_bad_typecode();
    }
    if (align != nullptr) {
        *align = struct_type == '@' ? size : 1;
    }
    return size;
}

long long ox_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    uint64_t v = load_bits(src, size, big_endian);
    // Fills the bits above the element with ones when its top bit is set: the single byte 0x80
    // becomes 0xFF...80, or -128. Sizes 0 and 8 are left out because their shift counts would be
    // invalid, and 8 bytes already fill the result.
    if (is_signed && size > 0 && size < 8 && (v >> (8 * size - 1)) != 0) {
        v |= ~uint64_t(0) << (8 * size);
    }
    return static_cast<long long>(v);
}

void ox_binary_set_int(size_t size, bool big_endian, uint8_t *dest, ox_uint_t value) {
    store_bits(dest, size < sizeof value ? size : sizeof value, big_endian, value);
}

ox_obj_t ox_binary_get_val_array(char typecode, const void *items, size_t index) {
    return value_from_bytes(typecode, element_at(typecode, items, index), false);
}

void ox_binary_set_val_array(char typecode, void *items, size_t index, ox_obj_t value_obj) {
    value_to_bytes(typecode, value_obj, element_at(typecode, items, index), false);
}

void ox_binary_set_val_array_from_int(char typecode, void *items, size_t index, ox_int_t value) {
    uint8_t *p = element_at(typecode, items, index);
    if (code_is_float(typecode)) {
        float_to_bytes(typecode, static_cast<ox_float_t>(value), p, false);
    } else {
        // Only the low bytes are kept, so 300 stored as 'B' becomes 44; widening through long long
        // first makes -1 fill all eight bytes of a 'q'.
        store_bits(p, code_size(typecode), false, static_cast<uint64_t>(static_cast<long long>(value)));
    }
}

// '@' aligns each value to its size relative to the start of the buffer.
static uint8_t *aligned(char struct_type, char val_type, const uint8_t *base, const uint8_t *p,
                        size_t *size) {
    size_t align;
    *size = ox_binary_get_size(struct_type, val_type, &align);
    size_t off = static_cast<size_t>(p - base);
    // Rounds up to a multiple of align: offset 5 with align 4 gives 8, while align 1 changes
    // nothing.
    off = (off + align - 1) / align * align;
    return const_cast<uint8_t *>(base) + off;
}

ox_obj_t ox_binary_get_val(char struct_type, char val_type, const uint8_t *base,
                           const uint8_t **ptr) {
    size_t size;
    const uint8_t *p = aligned(struct_type, val_type, base, *ptr, &size);
    *ptr = p + size;
    return value_from_bytes(val_type, p, struct_is_big_endian(struct_type));
}

void ox_binary_set_val(char struct_type, char val_type, ox_obj_t value_obj, uint8_t *base,
                       uint8_t **ptr) {
    size_t size;
    uint8_t *p = aligned(struct_type, val_type, base, *ptr, &size);
    // *ptr moves only after the store, so it stays put if the conversion raises. Padding bytes
    // skipped by alignment are not written.
    value_to_bytes(val_type, value_obj, p, struct_is_big_endian(struct_type));
    *ptr = p + size;
}

// ---------------------------------------------------------------------------
// binary16.

uint16_t ox_binary_float_to_half(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    uint32_t sign = (bits >> 16) & 0x8000;
    uint32_t e = (bits >> 23) & 0xFF;
    uint32_t mant = bits & 0x7FFFFF;
    uint32_t m_unrounded = mant >> 13;
    // Bit 12 is the first one dropped, so adding it rounds half up. The NaN and subnormal branches
    // use m_unrounded instead: a carry out of 0x3FF would turn a NaN into infinity, and a
    // subnormal would be rounded twice.
    uint32_t m = m_unrounded + ((mant >> 12) & 1);
    if (e == 255) {
        // A NaN keeps a non-zero mantissa however few bits survive.
        uint32_t nan_m = mant == 0 ? 0 : (m_unrounded != 0 ? m_unrounded : 1);
        return static_cast<uint16_t>(sign | 0x7C00 | nan_m);
    }
    // Too small to round up to even the least subnormal, so only the sign survives. This also
    // limits the shift below to 12.
    if (e < 101) {
        return static_cast<uint16_t>(sign);
    }
    if (e < 113) {
        // Subnormal: the implicit bit joins the mantissa, shifted into place
        // with the last bit shifted out added back. A carry to 0x400 is the
        // smallest normal, which the field layout gives for free.
        uint32_t v = m_unrounded | 0x400;
        // For 2^-15, e is 112 and the shift 1, so 0x400 becomes 0x200, which is 512 steps of
        // 2^-24.
        uint32_t shift = 113 - e;
        uint32_t r = (v >> shift) + ((v >> (shift - 1)) & 1);
        return static_cast<uint16_t>(sign | r);
    }
    // Rebiases the exponent from 127 to 15: 1.0 has e = 127, giving field 15 and the result
    // 0x3C00.
    uint32_t field = e - 112;
    if (field > 30) {
        return static_cast<uint16_t>(sign | 0x7C00);
    }
    // A rounding carry moves into the exponent; reaching field 31 is infinity.
    uint32_t h = (field << 10) + m;
    // 65520 gets here with field 30 and m = 0x400, making exactly 0x7C00; anything from 65504 up
    // to just below it stays at 0x7BFF.
    if (h >= 0x7C00) {
        h = 0x7C00;
    }
    return static_cast<uint16_t>(sign | h);
}

float ox_binary_half_to_float(uint16_t h) {
    uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    uint32_t bits;
    if (e == 31) {
        // The mantissa moves up unchanged, so infinity stays infinity and a NaN stays a NaN.
        bits = sign | 0x7F800000u | (m << 13);
    } else if (e != 0) {
        bits = sign | ((e + 112) << 23) | (m << 13);
    } else if (m == 0) {
        bits = sign;
    } else {
        // Normalise: shift until the leading bit reaches the implicit place.
        uint32_t exp = 113;
        // Ends because m is non-zero in this branch. For h = 1 it shifts ten times, leaving exp at
        // 103, which is 2^-24.
        while ((m & 0x400) == 0) {
            m <<= 1;
            exp--;
        }
        bits = sign | (exp << 23) | ((m & 0x3FF) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
