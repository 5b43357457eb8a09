// MessagePack writing and reading over a stream's primitives.
//
// All multi-byte numbers are big endian. Reading allocates only as data
// actually arrives: strings and bin data grow in pieces of at most 256
// bytes, arrays and maps item by item, so a length field from untrusted data
// can never make the reader ask for a block the data does not fill.
// Packing and unpacking recurse through containers under the machine-stack
// check, so too deep (or self-containing) data raises RuntimeError.

#include <cstring>

#include "py/binary.h"
#include "py/map.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared-bindings/msgpack/ExtType.h"
#include "shared-bindings/msgpack/__init__.h"

namespace {

// Turns Python objects into MessagePack bytes and back, one object per call, through a stream's
// own read and write functions. stream_of looks these up once into a small record on the entry
// point's stack, and the whole recursion shares it by pointer. Nothing is buffered in the record,
// so bytes reach or leave the stream in the order the code asks for them. Packing tries the
// built-in rules first and then the default handler; unpacking lets the first byte choose the
// reader. Errors leave as exceptions, and bytes already moved by then stay written or consumed.
struct msgpack_stream_t {
    ox_obj_t stream_obj;
    ox_uint_t (*read)(ox_obj_t obj, void *buf, ox_uint_t size, int *errcode);
    ox_uint_t (*write)(ox_obj_t obj, const void *buf, ox_uint_t size, int *errcode);
    int errcode;
};

msgpack_stream_t stream_of(ox_obj_t stream_obj) {
    const ox_stream_p_t *p = ox_get_stream(stream_obj);
    return {stream_obj, p->read, p->write, 0};
}

// ---------------------------------------------------------------------------
// Bytes in and out.

void read_bytes(msgpack_stream_t *s, void *buf, size_t size) {
    // Empty strings and empty bin data ask for zero bytes. Without this return, the stream's
    // answer of 0 would be taken for the end of the data below.
    if (size == 0) {
        return;
    }
    // One read call has to meet the whole request: 0 bytes raises EOFError, and 3 bytes out of 4
    // raises ValueError.
    ox_uint_t n = s->read(s->stream_obj, buf, size, &s->errcode);
    if (n == OX_STREAM_ERROR) {
        ox_raise_OSError(s->errcode);
    }
    if (n == 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
    }
    if (n < size) {
        ox_raise_ValueError(OX_ERROR_TEXT("short read"));
    }
}

uint8_t read_byte(msgpack_stream_t *s) {
    uint8_t b;
    read_bytes(s, &b, 1);
    return b;
}

uint64_t read_uint(msgpack_stream_t *s, size_t size) {
    // size may be at most 8; the callers pass 1, 2, 4 or 8.
    uint8_t buf[8];
    read_bytes(s, buf, size);
    return static_cast<uint64_t>(ox_binary_get_int(size, false, true, buf));
}

void write_bytes(msgpack_stream_t *s, const void *buf, size_t size) {
    auto *p = static_cast<const uint8_t *>(buf);
    // A stream may accept part of the data, so the loop carries on from the first byte not taken.
    // An answer of 0 raises, since repeating the same call might never end.
    while (size > 0) {
        ox_uint_t n = s->write(s->stream_obj, p, size, &s->errcode);
        if (n == OX_STREAM_ERROR) {
            ox_raise_OSError(s->errcode);
        }
        if (n == 0) {
            nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
        }
        p += n;
        size -= n;
    }
}

void write_byte(msgpack_stream_t *s, uint8_t b) { write_bytes(s, &b, 1); }

// A first byte followed by a big-endian number of `size` bytes.
void write_head(msgpack_stream_t *s, uint8_t first, size_t size, uint32_t value) {
    // The buffer holds the first byte and at most four number bytes. With size 2 and value 0x0123,
    // the shifts are 8 and then 0, which stores 0x01 and 0x23. Everything goes out in one
    // write_bytes call.
    uint8_t buf[5] = {first};
    for (size_t k = 0; k < size; k++) {
        buf[1 + k] = static_cast<uint8_t>(value >> (8 * (size - 1 - k)));
    }
    write_bytes(s, buf, 1 + size);
}

// ---------------------------------------------------------------------------
// Packing.

// A length in its 8-, 16- or 32-bit form; the 16- and 32-bit first bytes
// follow the 8-bit one.
void pack_length(msgpack_stream_t *s, uint8_t first8, size_t len) {
    // With first8 0xD9, a length of 200 is written as D9 C8 and a length of 300 as DA 01 2C. This
    // works for families whose three first bytes are consecutive, as those from 0xC4, 0xC7 and
    // 0xD9 are.
    if (len < 256) {
        write_head(s, first8, 1, static_cast<uint32_t>(len));
    } else if (len <= 0xFFFF) {
        write_head(s, static_cast<uint8_t>(first8 + 1), 2, static_cast<uint32_t>(len));
    } else {
        write_head(s, static_cast<uint8_t>(first8 + 2), 4, static_cast<uint32_t>(len));
    }
}

// An array or map count: the fix form up to 15, then 16 or 32 bits.
void pack_count(msgpack_stream_t *s, uint8_t fix, uint8_t first16, size_t n) {
    // The low four bits of fix must be clear, as the count is placed there: three items with fix
    // 0x90 give 0x93.
    if (n <= 15) {
        write_byte(s, static_cast<uint8_t>(fix | n));
    } else if (n <= 0xFFFF) {
        write_head(s, first16, 2, static_cast<uint32_t>(n));
    } else {
        write_head(s, static_cast<uint8_t>(first16 + 1), 4, static_cast<uint32_t>(n));
    }
}

void pack_small_int(msgpack_stream_t *s, ox_int_t v) {
    // The cast keeps the low eight bits, so 5 is written as 05 and -1 as FF. unpack_fixed gets the
    // sign back by casting to int8_t.
    if (v >= -31 && v <= 127) {
        write_byte(s, static_cast<uint8_t>(v));
    } else if (v >= -128 && v <= 127) {
        write_head(s, 0xD0, 1, static_cast<uint32_t>(v));
    } else if (v >= -32768 && v <= 32767) {
        // The number is signed, so 128 to 255 do not fit the 8-bit form and land here: 200 is
        // written as D1 00 C8.
        write_head(s, 0xD1, 2, static_cast<uint32_t>(v));
    } else {
        write_head(s, 0xD2, 4, static_cast<uint32_t>(v));
    }
}

void pack_str(msgpack_stream_t *s, ox_obj_t str) {
    size_t len;
    const char *data = ox_obj_str_get_data(str, &len);
    // The length in bytes fits the low five bits up to 31: five bytes start with A5, while 32
    // bytes start with D9 20.
    if (len <= 31) {
        write_byte(s, static_cast<uint8_t>(0xA0 | len));
    } else {
        pack_length(s, 0xD9, len);
    }
    write_bytes(s, data, len);
}

void pack_ext(msgpack_stream_t *s, const msgpack_exttype_obj_t *ext) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(ext->data, &info, OX_BUFFER_READ);
    static constexpr size_t fixed_sizes[] = {1, 2, 4, 8, 16};
    uint8_t fixed = 0;
    // A payload of exactly 1, 2, 4, 8 or 16 bytes needs no length field. Eight bytes match at i =
    // 3, which gives 0xD7. Any other size, zero included, leaves fixed at 0 and is written with a
    // length.
    for (size_t i = 0; i < OX_ARRAY_SIZE(fixed_sizes); i++) {
        if (info.len == fixed_sizes[i]) {
            fixed = static_cast<uint8_t>(0xD4 + i);
        }
    }
    if (fixed != 0) {
        write_byte(s, fixed);
    } else {
        pack_length(s, 0xC7, info.len);
    }
    // The type code comes after the length and is not counted in it; read_ext takes the two in the
    // same order.
    write_byte(s, static_cast<uint8_t>(ext->code));
    write_bytes(s, info.buf, info.len);
}

void pack(ox_obj_t obj, msgpack_stream_t *s, ox_obj_t default_handler);

// A hook may change a list while it is packed: its items are re-read at
// each step, and the count already written is always honoured (nil for
// items that have gone).
void pack_sequence(ox_obj_t seq, msgpack_stream_t *s, ox_obj_t default_handler) {
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(seq, &n, &items);
    pack_count(s, 0x90, 0xDC, n);
    for (size_t i = 0; i < n; i++) {
        size_t now;
        // If a list of three shrinks to two while its first item is packed, the output is 93, the
        // two items that remain reachable by index, and C0 for the third.
        ox_obj_get_array(seq, &now, &items);
        pack(i < now ? items[i] : ox_const_none, s, default_handler);
    }
}

// The same care for a dictionary: the table is re-read for every slot, and
// exactly the announced number of pairs is written.
void pack_dict(ox_obj_t dict, msgpack_stream_t *s, ox_obj_t default_handler) {
    ox_map_t *map = ox_obj_dict_get_map(dict);
    size_t n = map->used;
    pack_count(s, 0x80, 0xDE, n);
    size_t written = 0;
    // The two limits cover the two ways a handler can change the table: written stops the loop
    // when pairs were added, and alloc, read afresh through the map pointer, stops it when the
    // table became smaller.
    for (size_t pos = 0; written < n && pos < map->alloc; pos++) {
        if (!ox_map_slot_is_filled(map, pos)) {
            continue;
        }
        // The value is fetched before the key is packed, because packing the key may run the
        // handler, which could change this slot.
        ox_obj_t value = map->table[pos].value;
        pack(map->table[pos].key, s, default_handler);
        pack(value, s, default_handler);
        written++;
    }
    // Pairs that vanished are made up with nil for key and value, so that a reader does not take
    // whatever follows for the missing pairs.
    for (; written < n; written++) {
        write_byte(s, 0xC0);
        write_byte(s, 0xC0);
    }
}

// Answers false for an object no rule covers.
bool pack_known(ox_obj_t obj, msgpack_stream_t *s, ox_obj_t default_handler) {
    ox_buffer_info_t info;
    if (ox_obj_is_small_int(obj)) {
        pack_small_int(s, OX_OBJ_SMALL_INT_VALUE(obj));
    } else if (ox_obj_is_str(obj)) {
        pack_str(s, obj);
    } else if (ox_obj_is_type(obj, &msgpack_exttype_type)) {
        pack_ext(s, OX_OBJ_TO_PTR<const msgpack_exttype_obj_t>(obj));
    } else if (ox_obj_is_type(obj, &ox_type_tuple) || ox_obj_is_type(obj, &ox_type_list)) {
        pack_sequence(obj, s, default_handler);
    } else if (ox_obj_is_float(obj)) {
        float f = ox_obj_float_get(obj);
        uint32_t bits;
        // The bits are copied rather than converted, so 1.0 is written as CA 3F 80 00 00. Floats
        // go out in this 32-bit form.
        std::memcpy(&bits, &f, sizeof bits);
        write_head(s, 0xCA, 4, bits);
    } else if (ox_obj_is_type(obj, &ox_type_dict)) {
        pack_dict(obj, s, default_handler);
    } else if (obj == ox_const_none) {
        write_byte(s, 0xC0);
    } else if (obj == ox_const_false || obj == ox_const_true) {
        write_byte(s, obj == ox_const_false ? 0xC2 : 0xC3);
    } else if (ox_get_buffer(obj, &info, OX_BUFFER_READ)) {
        // The buffer test is the last one, so an object matched by an earlier rule is not written
        // as bin even if it also offers a buffer.
        pack_length(s, 0xC4, info.len);
        write_bytes(s, info.buf, info.len);
    } else {
        // An int beyond the small-int range has no rule of its own above. Nothing has been written
        // for the object at this point, so pack can still replace it.
        return false;
    }
    return true;
}

void pack(ox_obj_t obj, msgpack_stream_t *s, ox_obj_t default_handler) {
    ox_cstack_check();
    if (pack_known(obj, s, default_handler)) {
        return;
    }
    if (default_handler == ox_const_none) {
        ox_raise_ValueError(OX_ERROR_TEXT("no default packer"));
    }
    // The handler's result is packed without a handler. If that result, or an item inside it, is
    // again of an unknown kind, ValueError is raised instead of calling the handler over and over.
    pack(ox_call_function_1(default_handler, obj), s, ox_const_none);
}

// ---------------------------------------------------------------------------
// Unpacking.

constexpr size_t PIECE = 256;

// n bytes read piece by piece into a growing text buffer.
void read_into_vstr(msgpack_stream_t *s, size_t n, vstr_t *vstr) {
    while (n > 0) {
        // 300 bytes are read as 256 and then 44. The buffer is extended just before each read, so
        // a false length costs at most one unfilled piece before the read raises.
        size_t piece = n < PIECE ? n : PIECE;
        read_bytes(s, vstr_add_len(vstr, piece), piece);
        n -= piece;
    }
}

ox_obj_t read_str(msgpack_stream_t *s, size_t n) {
    // 31 is the longest length the one-byte string form can carry, so such strings need no growing
    // buffer. The stack buffer is exactly that long.
    if (n <= 31) {
        char buf[31];
        read_bytes(s, buf, n);
        return ox_obj_new_str(buf, n);
    }
    vstr_t vstr;
    vstr_init(&vstr, PIECE);
    read_into_vstr(s, n, &vstr);
    return ox_obj_new_str_from_vstr(&vstr);
}

ox_obj_t read_bin(msgpack_stream_t *s, size_t n) {
    vstr_t vstr;
    // Short data gets its full size and one spare byte at once, which also keeps the size above
    // zero for n = 0. Longer data starts with one piece and grows.
    vstr_init(&vstr, n < PIECE ? n + 1 : PIECE);
    read_into_vstr(s, n, &vstr);
    return ox_obj_new_str_type_from_vstr(&ox_type_bytes, &vstr);
}

ox_obj_t read_ext(msgpack_stream_t *s, size_t n, ox_obj_t ext_hook) {
    // The type code is signed: the byte FF is read as -1.
    int8_t code = static_cast<int8_t>(read_byte(s));
    ox_obj_t data = read_bin(s, n);
    if (ext_hook != ox_const_none) {
        return ox_call_function_2(ext_hook, OX_OBJ_NEW_SMALL_INT(code), data);
    }
    return msgpack_exttype_new(code, data);
}

ox_obj_t unpack(msgpack_stream_t *s, ox_obj_t ext_hook, bool use_list);

ox_obj_t read_array(msgpack_stream_t *s, size_t n, ox_obj_t ext_hook, bool use_list) {
    // Items are gathered in a list even when a tuple is wanted, because a tuple would have to be
    // allocated from the announced count before any item had arrived.
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        ox_obj_list_append(list, unpack(s, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(list, &len, &items);
    return ox_obj_new_tuple(len, items);
}

ox_obj_t read_map(msgpack_stream_t *s, size_t n, ox_obj_t ext_hook, bool use_list) {
    ox_obj_t dict = ox_obj_new_dict(0);
    for (size_t i = 0; i < n; i++) {
        // Key and value are read in separate statements because C++ does not fix the order in
        // which call arguments are evaluated, and the key comes first in the stream. When a key
        // occurs twice, the later value replaces the earlier one.
        ox_obj_t key = unpack(s, ext_hook, use_list);
        ox_obj_t value = unpack(s, ext_hook, use_list);
        ox_obj_dict_store(dict, key, value);
    }
    return dict;
}

ox_obj_t read_float(msgpack_stream_t *s, size_t size) {
    uint64_t bits = read_uint(s, size);
    if (size == 4) {
        uint32_t b32 = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &b32, sizeof f);
        return ox_obj_new_float(f);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // A 64-bit value is narrowed to ox_float_t here, so digits may be lost if that type is smaller
    // than double.
    return ox_obj_new_float(static_cast<ox_float_t>(d));
}

ox_obj_t read_int(msgpack_stream_t *s, size_t size, bool is_signed) {
    uint8_t buf[8];
    read_bytes(s, buf, size);
    long long v = ox_binary_get_int(size, is_signed, true, buf);
    if (is_signed) {
        return ox_obj_new_int_from_ll(v);
    }
    // An unsigned 8-byte number may not fit long long. Eight FF bytes arrive as -1, and the cast
    // back turns them into 2^64 - 1.
    return ox_obj_new_int_from_ull(static_cast<unsigned long long>(v));
}

// The size field width of the 8/16/32-bit forms starting at `first`.
size_t field_size(uint8_t b, uint8_t first) { return size_t(1) << (b - first); }

ox_obj_t unpack_fixed(uint8_t b, msgpack_stream_t *s, ox_obj_t ext_hook, bool use_list) {
    // The int8_t cast covers both ranges: 7F gives 127, E0 gives -32 and FF gives -1.
    if (b <= 0x7F || b >= 0xE0) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<int8_t>(b));
    }
    if (b <= 0x8F) {
        return read_map(s, b & 0x0F, ext_hook, use_list);
    }
    if (b <= 0x9F) {
        return read_array(s, b & 0x0F, ext_hook, use_list);
    }
    // unpack sends no byte from C0 to DF here, so what remains is A0 to BF, with the length in the
    // low five bits.
    return read_str(s, b & 0x1F);
}

ox_obj_t unpack(msgpack_stream_t *s, ox_obj_t ext_hook, bool use_list) {
    ox_cstack_check();
    uint8_t b = read_byte(s);
    if (b <= 0xBF || b >= 0xE0) {
        return unpack_fixed(b, s, ext_hook, use_list);
    }
    switch (b) {
        case 0xC0:
            return ox_const_none;
        case 0xC2:
            return ox_const_false;
        case 0xC3:
            return ox_const_true;
        case 0xC4:
        case 0xC5:
        case 0xC6:
            // C4, C5 and C6 give shifts of 0, 1 and 2, hence length fields of 1, 2 and 4 bytes.
            return read_bin(s, read_uint(s, field_size(b, 0xC4)));
        case 0xC7:
        case 0xC8:
        case 0xC9:
            return read_ext(s, read_uint(s, field_size(b, 0xC7)), ext_hook);
        case 0xCA:
            return read_float(s, 4);
        case 0xCB:
            return read_float(s, 8);
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return read_int(s, field_size(b, 0xCC), false);
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
            return read_int(s, field_size(b, 0xD0), true);
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        case 0xD8:
            // Here the shift gives the payload size itself and no length field is read: D7 is 1 <<
            // 3, or 8 bytes.
            return read_ext(s, field_size(b, 0xD4), ext_hook);
        case 0xD9:
        case 0xDA:
        case 0xDB:
            return read_str(s, read_uint(s, field_size(b, 0xD9)));
        case 0xDC:
        case 0xDD:
            // Arrays have no 8-bit count form. Counting from one below DC makes DC give 2 bytes
            // and DD give 4; maps do the same from 0xDD.
            return read_array(s, read_uint(s, field_size(b, 0xDB)), ext_hook, use_list);
        case 0xDE:
        case 0xDF:
            return read_map(s, read_uint(s, field_size(b, 0xDD)), ext_hook, use_list);
        default:
            // C1 is the one first byte that gets here.
            ox_raise_ValueError(OX_ERROR_TEXT("Invalid format"));
    }
}

}  // namespace

void common_hal_msgpack_pack(ox_obj_t obj, ox_obj_t stream, ox_obj_t default_handler) {
    msgpack_stream_t s = stream_of(stream);
    pack(obj, &s, default_handler);
}

ox_obj_t common_hal_msgpack_unpack(ox_obj_t stream, ox_obj_t ext_hook, bool use_list) {
    msgpack_stream_t s = stream_of(stream);
    // Reading stops after one complete object, so a further call on the same stream continues with
    // the next one.
    return unpack(&s, ext_hook, use_list);
}
