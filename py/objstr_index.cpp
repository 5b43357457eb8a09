// Indexing, slicing and iteration of str and bytes.
//
// A str is indexed by character: positions are found by walking lead bytes
// from the start (no index tables), so indexing is linear in the position.
// bytes is indexed by byte and yields integers.

#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

// Serves subscripts and loops over str and bytes by turning positions into byte ranges.
// ox_obj_str_subscr passes slices to str_slice and a single str index to str_index_char, and reads
// a bytes element itself; the str paths use char_offset to get from characters to bytes.
// ox_obj_str_getiter fills a str_it_t and picks one of two step functions, which share its byte
// cursor. The choice between the two behaviours rests on is_bytes_kind, which takes a kind other
// than str as bytes.
static bool is_bytes_kind(ox_obj_t o) {
    return ox_obj_str_kind(o) != &ox_type_str;
}

// The byte offset of character `index` (0 <= index <= character count).
static size_t char_offset(const uint8_t *data, size_t len, size_t index) {
    const uint8_t *p = data;
    const uint8_t *end = data + len;
    for (; index > 0 && p < end; index--) {
        p = utf8_next_char(p, end);
    }
    return static_cast<size_t>(p - data);
}

static ox_obj_t str_index_char(ox_obj_t self_in, ox_obj_t index) {
    ox_int_t i;
    if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("string indices must be integers, not %s"),
                                qstr_str(ox_obj_get_type(index)->name));
    }
    size_t len;
    const uint8_t *data = ox_obj_str_data(self_in, &len);
    size_t n_chars = utf8_charlen(data, len);
    if (i < 0) {
        i += static_cast<ox_int_t>(n_chars);
    }
    // The sign test must come before the cast, since a negative i would turn into a huge size_t.
    // With three characters, -2 has become 1 and passes, while -4 has become -1 and raises.
    if (i < 0 || static_cast<size_t>(i) >= n_chars) {
        ox_raise_IndexError(OX_ERROR_TEXT("string index out of range"));
    }
    size_t start = char_offset(data, len, static_cast<size_t>(i));
    // The range check leaves at least one character at start, so there is something to step over.
    // In "añb", index 1 gives start 1 and next at offset 3, a two-byte result.
    const uint8_t *next = utf8_next_char(data + start, data + len);
    return ox_obj_new_str_via_qstr(reinterpret_cast<const char *>(data + start),
                                   static_cast<size_t>(next - (data + start)));
}

static ox_obj_t str_slice(ox_obj_t self_in, ox_obj_t index) {
    auto *slice = OX_OBJ_TO_PTR<const ox_obj_slice_t>(index);
    if (slice->step != ox_const_none && slice->step != OX_OBJ_NEW_SMALL_INT(1)) {
        ox_raise_NotImplementedError(
            OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    bool bytes = is_bytes_kind(self_in);
    size_t len;
    const uint8_t *data = ox_obj_str_data(self_in, &len);
    size_t n = bytes ? len : utf8_charlen(data, len);
    ox_bound_slice_t bound;
    ox_obj_slice_indices(index, n, &bound);
    // Handles empty and reversed bounds such as [3:1] first, because stop - start is unsigned
    // below and would wrap.
    if (bound.stop <= bound.start) {
        return bytes ? ox_obj_new_bytes(nullptr, 0) : OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    size_t start = static_cast<size_t>(bound.start);
    size_t stop = static_cast<size_t>(bound.stop);
    if (bytes) {
        return ox_obj_new_bytes(data + start, stop - start);
    }
    size_t b_start = char_offset(data, len, start);
    // The second walk begins at b_start, so the prefix is not walked twice. For "añbc"[1:3],
    // b_start is 1 and two more characters take 3 bytes, giving b_stop 4.
    size_t b_stop = b_start + char_offset(data + b_start, len - b_start, stop - start);
    return ox_obj_new_str(reinterpret_cast<const char *>(data + b_start), b_stop - b_start);
}

ox_obj_t ox_obj_str_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    // The sentinel marks a read; with another value the index is not even looked at.
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;  // immutable
    }
    if (ox_obj_is_type(index, &ox_type_slice)) {
        return str_slice(self_in, index);
    }
    if (!is_bytes_kind(self_in)) {
        return str_index_char(self_in, index);
    }
    size_t len;
    const uint8_t *data = ox_obj_str_data(self_in, &len);
    size_t i = ox_get_index(ox_obj_get_type(self_in), len, index, false);
    return OX_OBJ_NEW_SMALL_INT(data[i]);
}

// ---------------------------------------------------------------------------
// Iteration through the polymorphic iterator, in the caller's buffer.

namespace {
struct str_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_t str;
    size_t cur;  // byte offset of the next item
};
// ox_obj_str_getiter lays a str_it_t over the caller's buffer, so a larger struct would write past
// its end.
static_assert(sizeof(str_it_t) <= sizeof(ox_obj_iter_buf_t));
}  // namespace

static ox_obj_t str_it_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<str_it_t>(self_in);
    size_t len;
    const uint8_t *data = ox_obj_str_data(it->str, &len);
    if (it->cur >= len) {
        return OX_OBJ_STOP_ITERATION;
    }
    const uint8_t *p = data + it->cur;
    const uint8_t *next = utf8_next_char(p, data + len);
    // cur starts at 0 and advances by whole characters, so it stays on a character boundary.
    it->cur = static_cast<size_t>(next - data);
    return ox_obj_new_str_via_qstr(reinterpret_cast<const char *>(p),
                                   static_cast<size_t>(next - p));
}

static ox_obj_t bytes_it_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<str_it_t>(self_in);
    size_t len;
    const uint8_t *data = ox_obj_str_data(it->str, &len);
    if (it->cur >= len) {
        return OX_OBJ_STOP_ITERATION;
    }
    return OX_OBJ_NEW_SMALL_INT(data[it->cur++]);
}

ox_obj_t ox_obj_str_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<str_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    // Both step functions read the same fields; only the size of a step and the kind of item
    // differ.
    it->iternext = is_bytes_kind(self_in) ? bytes_it_iternext : str_it_iternext;
    it->str = self_in;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}
