// The methods of str and bytes: one shared table of which each type's method
// dictionary is a window, so a method is written once for both kinds.
//
// Arguments must be of the receiver's kind; positions (start, end, results)
// count characters for str and bytes for bytes. A result equal to the
// receiver is the receiver itself, which saves a copy.

#include "py/args.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {
// A view of a string value's bytes.
struct str_view_t {
    // Borrowed, not owned: the bytes belong to the object the view was taken from, so a view must
    // not outlive that object or be used to free anything. The data need not start at the object's
    // first byte, since range_of returns views into the middle.
    const uint8_t *data;
    size_t len;
};
}  // namespace

// True for interned words as well as str records, since ox_obj_str_kind reports str for both. This
// test decides whether a position counts UTF-8 characters or bytes.
static bool is_str(ox_obj_t self) {
    return ox_obj_str_kind(self) == &ox_type_str;
}

// ox_obj_str_kind answers nullptr for a bytearray, so code that has to handle one must ask here
// first.
static bool is_bytearray(ox_const_obj_t o) {
    return ox_obj_is_type(o, &ox_type_bytearray);
}

// The kind an argument must match: bytearray mixes with bytes.
static const ox_obj_type_t *method_kind(ox_const_obj_t o) {
    // This lets b"abc".find(bytearray(b"b")) pass the kind check in both directions, while str
    // against bytes still fails. An int or None gives nullptr and so matches none of the three
    // receiver kinds.
    return is_bytearray(o) ? &ox_type_bytes : ox_obj_str_kind(o);
}

// The bytes of a str, bytes or bytearray; other receivers (a memoryview's
// hex) through their buffer.
static str_view_t view_of(ox_obj_t o) {
    str_view_t v;
    // Strings need neither pinning nor the buffer protocol: an interned word or a record leads
    // straight to its bytes.
    if (ox_obj_is_str_or_bytes(o)) {
        v.data = ox_obj_str_data(o, &v.len);
        return v;
    }
    // Methods read the bytes while converting other arguments, which may run
    // Python code that resizes a bytearray: pinned, its bytes stay valid.
    ox_obj_array_pin_storage(o);
    ox_buffer_info_t info;
    // An object without a readable buffer ends here with an exception. bytes_hex and bytes_fromhex
    // use that on purpose, passing None when an argument has the wrong type.
    ox_get_buffer_raise(o, &info, OX_BUFFER_READ);
    v.data = static_cast<const uint8_t *>(info.buf);
    v.len = info.len;
    return v;
}

// The data of `arg`, which must be of self's kind.
static str_view_t arg_view(ox_obj_t self, ox_obj_t arg) {
    // The receiver must be a str, bytes or bytearray, because the error path reads kind->name. For
    // example, "abc".find(b"a") raises TypeError naming the argument's type and str.
    const ox_obj_type_t *kind = method_kind(self);
    if (method_kind(arg) != kind) {
        ox_raise_str_implicit_conversion(arg, kind->name);
    }
    return view_of(arg);
}

// A new value of self's kind holding len bytes at data.
static ox_obj_t new_like(ox_obj_t self, const uint8_t *data, size_t len) {
    // The bytearray test has to come first: is_str is false for one, so it would otherwise fall
    // through and turn into bytes.
    if (is_bytearray(self)) {
        return ox_obj_new_bytearray(len, data);
    }
    if (is_str(self)) {
        return ox_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    return ox_obj_new_bytes(data, len);
}

static ox_obj_t empty_like(ox_obj_t self) {
    // A bytearray can change, so each call makes a fresh one; an empty str is the interned word
    // and needs no allocation.
    if (is_bytearray(self)) {
        return ox_obj_new_bytearray_of_zeros(0);
    }
    return is_str(self) ? OX_OBJ_NEW_QSTR(OX_QSTR_) : ox_obj_new_bytes(nullptr, 0);
}

// An unchanged result is the receiver itself, except for a bytearray: the
// result must be a new object that can change independently.
static ox_obj_t same_as(ox_obj_t self) {
    if (is_bytearray(self)) {
        str_view_t v = view_of(self);
        return new_like(self, v.data, v.len);
    }
    return self;
}

// Uses up the vstr in either branch, so the caller must not touch or clear it afterwards. A
// bytearray is built from the bytes and the buffer then released; for str and bytes the new object
// takes the buffer over.
static ox_obj_t vstr_to_like(ox_obj_t self, vstr_t *vstr) {
    if (is_bytearray(self)) {
        ox_obj_t result = ox_obj_new_bytearray(vstr->len, vstr->buf);
        vstr_clear(vstr);
        return result;
    }
    return ox_obj_new_str_type_from_vstr(ox_obj_str_kind(self), vstr);
}

// a + b as a size, MemoryError when it cannot be represented.
static size_t size_add(size_t a, size_t b) {
    // Compared by subtraction because a + b itself could wrap: with a = SIZE_MAX and b = 1 the sum
    // would be 0, while SIZE_MAX - 1 is less than a and the failure is caught.
    if (a > SIZE_MAX - b) {
        m_malloc_fail(SIZE_MAX);
    }
    return a + b;
}

// ---------------------------------------------------------------------------
// Positions.

// The index of position `arg` as a slice bound over n items: negative counts
// from the end and stops at 0; None gives `dflt`. Not limited to n.
static size_t pos_index(ox_obj_t arg, size_t n, size_t dflt) {
    if (arg == ox_const_none) {
        return dflt;
    }
    // With n = 5, -2 gives 3, -9 gives 0 and 8 stays 8. The result is left above n so that
    // slice_is_void can tell a start past the end from one exactly at the end; pos_to_offset does
    // its own clamping.
    ox_int_t i = ox_obj_get_int(arg);
    if (i < 0) {
        i += static_cast<ox_int_t>(n);
        if (i < 0) {
            i = 0;
        }
    }
    return static_cast<size_t>(i);
}

// The byte offset of position `arg` (None for `dflt_end` ? end : start),
// resolved as a slice bound: negative counts from the end, then clamped.
static size_t pos_to_offset(ox_obj_t self, str_view_t v, ox_obj_t arg, bool dflt_end) {
    bool text = is_str(self);
    // For a str the position is a character count and has to be walked to a byte offset. In "aéb",
    // 4 bytes and 3 characters, position 2 and position -1 both mean 'b', at byte offset 3.
    size_t n = text ? utf8_charlen(v.data, v.len) : v.len;
    size_t idx = pos_index(arg, n, dflt_end ? n : 0);
    if (idx > n) {
        idx = n;
    }
    if (!text) {
        return idx;
    }
    const uint8_t *p = v.data;
    const uint8_t *end = v.data + v.len;
    // Costs time in proportion to idx, as UTF-8 characters differ in length. The test against end
    // keeps the walk inside the view whatever the bytes are.
    for (; idx > 0 && p < end; idx--) {
        p = utf8_next_char(p, end);
    }
    return static_cast<size_t>(p - v.data);
}

// Start and end arguments made plain integers before any bytes are read:
// converting them may run Python code (__index__) that resizes a bytearray
// receiver, and every view of its bytes must come from after that.
namespace {
struct int_positions_t {
    // Room for the receiver, the argument searched for, start and end, which is the largest call
    // the users of this struct are registered for.
    ox_obj_t args[4];
};
}  // namespace

static int_positions_t with_int_positions(size_t n_args, const ox_obj_t *args, size_t first) {
    int_positions_t c = {};
    // Arguments before `first` are passed on as they are. None is also kept, because pos_index
    // must still see it to choose the default for start or end.
    for (size_t i = 0; i < n_args && i < OX_ARRAY_SIZE(c.args); i++) {
        c.args[i] = args[i];
        if (i >= first && args[i] != ox_const_none) {
            // Stored back as an int object, so the later conversions in pos_index read a plain
            // integer and run no Python code, however often the same position is resolved.
            c.args[i] = ox_obj_new_int(ox_obj_get_int(args[i]));
        }
    }
    return c;
}

// A slice whose start lies beyond its stop (a stop beyond the end counting as
// the end) selects nothing at all: unlike an empty slice, not even the empty
// string is found in it.
static bool slice_is_void(ox_obj_t self, size_t n_args, const ox_obj_t *args, size_t first) {
    // With no start argument the slice begins at 0, which cannot lie beyond any stop.
    if (n_args <= first) {
        return false;
    }
    str_view_t v = view_of(self);
    size_t n = is_str(self) ? utf8_charlen(v.data, v.len) : v.len;
    size_t start = pos_index(args[first], n, 0);
    size_t stop = n_args > first + 1 ? pos_index(args[first + 1], n, n) : n;
    // For "abc", find("", 3) has start 3 and stop 3, so the slice is empty but not void and the
    // answer is 3. find("", 4) compares 4 with 3 and find("", 2, 1) compares 2 with 1; both are
    // void and give -1.
    return start > (stop < n ? stop : n);
}

// The part of self selected by optional start and end arguments at args[first..].
static str_view_t range_of(ox_obj_t self, size_t n_args, const ox_obj_t *args, size_t first) {
    // Both offsets are resolved against this one view, so they fit its length. A reversed slice
    // comes back as an empty view at start, which looks just like a true empty slice; callers that
    // must tell them apart ask slice_is_void as well.
    str_view_t v = view_of(self);
    size_t start = n_args > first ? pos_to_offset(self, v, args[first], false) : 0;
    size_t stop = n_args > first + 1 ? pos_to_offset(self, v, args[first + 1], true) : v.len;
    // Without this, stop - start would wrap round to a huge length.
    if (stop < start) {
        stop = start;
    }
    return {v.data + start, stop - start};
}

// The result position of byte offset `off` within self.
static ox_obj_t result_pos(ox_obj_t self, size_t off) {
    str_view_t v = view_of(self);
    // Counts the characters in front of the hit: in "aéb" the 'b' at byte 3 is character 2. The
    // offset must fall on a character boundary, which a UTF-8 needle found in UTF-8 text ensures,
    // since lead and continuation bytes differ.
    size_t idx = is_str(self) ? utf8_charlen(v.data, off) : off;
    return ox_obj_new_int_from_uint(idx);
}

// ---------------------------------------------------------------------------
// Searching.

// The first (or last) occurrence of needle in hay, or nullptr.
static const uint8_t *find_sub(str_view_t hay, str_view_t needle, bool backwards) {
    // Also protects the subtraction below, which would wrap for a needle longer than the haystack.
    if (needle.len > hay.len) {
        return nullptr;
    }
    // The last offset at which the needle still fits: 5 bytes searched for 2 gives 3, so offsets 0
    // to 3 are tried. An empty needle matches at the first offset tried, the start going forwards
    // or the very end going backwards.
    size_t last = hay.len - needle.len;
    for (size_t k = 0; k <= last; k++) {
        // Scanning from the high end makes the first match found the last occurrence, so both
        // directions share one loop.
        size_t i = backwards ? last - k : k;
        if (std::memcmp(hay.data + i, needle.data, needle.len) == 0) {
            return hay.data + i;
        }
    }
    return nullptr;
}

// Shared by the four search methods: `backwards` picks the first or last occurrence, and
// `must_find` picks between ValueError and -1 when there is none. Positions are converted before
// any view is taken, and the pieces then come from arg_view, range_of and find_sub.
static ox_obj_t str_finder(size_t n_args, const ox_obj_t *args_in, bool backwards, bool must_find) {
    int_positions_t positions = with_int_positions(n_args, args_in, 2);
    const ox_obj_t *args = positions.args;
    ox_obj_t self = args[0];
    // Taken before the slice is judged, so an argument of the wrong kind raises even when the
    // slice selects nothing.
    str_view_t needle = arg_view(self, args[1]);
    str_view_t hay = range_of(self, n_args, args, 2);
    const uint8_t *hit =
        slice_is_void(self, n_args, args, 2) ? nullptr : find_sub(hay, needle, backwards);
    if (hit == nullptr) {
        if (must_find) {
            ox_raise_ValueError(OX_ERROR_TEXT("substring not found"));
        }
        return OX_OBJ_NEW_SMALL_INT(-1);
    }
    // Measured from the start of the receiver and not of the slice: "abcabc".find("b", 2) searches
    // from offset 2, hits at 4 and returns 4.
    return result_pos(self, static_cast<size_t>(hit - view_of(self).data));
}

static ox_obj_t str_find(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, false, false);
}
static ox_obj_t str_rfind(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, true, false);
}
static ox_obj_t str_index(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, false, true);
}
static ox_obj_t str_rindex(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, true, true);
}
// Two to four arguments: receiver, substring, then optional start and end. The upper bound matches
// the four slots of int_positions_t.
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static ox_obj_t str_count(size_t n_args, const ox_obj_t *args_in) {
    int_positions_t positions = with_int_positions(n_args, args_in, 2);
    const ox_obj_t *args = positions.args;
    ox_obj_t self = args[0];
    str_view_t needle = arg_view(self, args[1]);
    str_view_t hay = range_of(self, n_args, args, 2);
    // Has to come before the empty-needle case, which would otherwise answer 1 for "abc".count("",
    // 4).
    if (slice_is_void(self, n_args, args, 2)) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    // An empty needle fits before each character and at the end, so "aé".count("") is 3. It is
    // answered here also because the loop below would not advance past an empty match.
    if (needle.len == 0) {
        size_t n = is_str(self) ? utf8_charlen(hay.data, hay.len) : hay.len;
        return ox_obj_new_int_from_uint(n + 1);
    }
    size_t count = 0;
    // Matches do not overlap, as the search resumes behind the whole hit: "aaa".count("aa") finds
    // one at 0, leaves "a" and returns 1.
    for (const uint8_t *hit; (hit = find_sub(hay, needle, false)) != nullptr;) {
        count++;
        size_t skip = static_cast<size_t>(hit - hay.data) + needle.len;
        hay = {hay.data + skip, hay.len - skip};
    }
    return ox_obj_new_int_from_uint(count);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// prefix may be one string or a tuple of them; any match answers true.
static ox_obj_t str_affix_match(size_t n_args, const ox_obj_t *args_in, bool at_end) {
    int_positions_t positions = with_int_positions(n_args, args_in, 2);
    const ox_obj_t *args = positions.args;
    ox_obj_t self = args[0];
    // Settled before the affix is looked at, so a void slice answers false even for an empty
    // prefix, and the affix's type goes unchecked.
    if (slice_is_void(self, n_args, args, 2)) {
        return ox_const_false;
    }
    str_view_t part = range_of(self, n_args, args, 2);
    size_t n_items = 1;
    // A single affix is treated as an array of one. An empty tuple leaves nothing to try and gives
    // false.
    const ox_obj_t *items = &args[1];
    if (ox_obj_is_type(args[1], &ox_type_tuple)) {
        ox_obj_get_array(args[1], &n_items, const_cast<ox_obj_t **>(&items));
    }
    for (size_t i = 0; i < n_items; i++) {
        // Checked one by one, so an item of the wrong kind raises only when no earlier item has
        // matched.
        str_view_t affix = arg_view(self, items[i]);
        // The length test must stay in front: it keeps memcmp inside the slice and stops part.len
        // - affix.len from wrapping.
        if (affix.len <= part.len &&
            std::memcmp(part.data + (at_end ? part.len - affix.len : 0), affix.data, affix.len) ==
                0) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}
static ox_obj_t str_startswith(size_t n_args, const ox_obj_t *args) {
    return str_affix_match(n_args, args, false);
}
static ox_obj_t str_endswith(size_t n_args, const ox_obj_t *args) {
    return str_affix_match(n_args, args, true);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---------------------------------------------------------------------------
// Splitting and joining.

static bool is_ws(uint8_t c) {
    // Looks at a single byte, not at a decoded character.
    return unichar_isspace(c);
}

// Runs of white space act as one separator, so no empty pieces appear and blank text gives an
// empty list. " a b c " with maxsplit 1 gives "a" and then the rest, "b c ". A negative maxsplit
// counts down away from 0 and so sets no limit.
static ox_obj_t split_whitespace(ox_obj_t self, ox_int_t maxsplit) {
    str_view_t v = view_of(self);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    size_t i = 0;
    while (true) {
        while (i < v.len && is_ws(v.data[i])) {
            i++;
        }
        // Tested before maxsplit, so that trailing white space does not add an empty last piece.
        if (i == v.len) {
            break;
        }
        size_t start = i;
        if (maxsplit == 0) {
            // The rest keeps its trailing white space.
            ox_obj_list_append(list, new_like(self, v.data + start, v.len - start));
            break;
        }
        while (i < v.len && !is_ws(v.data[i])) {
            i++;
        }
        ox_obj_list_append(list, new_like(self, v.data + start, i - start));
        maxsplit--;
    }
    return list;
}

static str_view_t separator_of(ox_obj_t self, ox_obj_t sep) {
    str_view_t s = arg_view(self, sep);
    // An empty separator would match at the start of the rest without shortening it, and
    // split_exact would loop for ever.
    if (s.len == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("empty separator"));
    }
    return s;
}

// Unlike splitting at white space, neighbouring separators give empty pieces: "a,,b" becomes "a",
// "", "b". The list has at least one item, because the part after the last separator is appended
// even when empty. A limit of 1 turns "a,b,c" into "a" and "b,c".
static ox_obj_t split_exact(ox_obj_t self, str_view_t sep, ox_int_t maxsplit) {
    str_view_t rest = view_of(self);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (const uint8_t *hit; maxsplit != 0 && (hit = find_sub(rest, sep, false)) != nullptr;
         maxsplit--) {
        size_t n = static_cast<size_t>(hit - rest.data);
        ox_obj_list_append(list, new_like(self, rest.data, n));
        // Cannot wrap, since the hit and the whole separator lie inside `rest`.
        rest = {hit + sep.len, rest.len - n - sep.len};
    }
    ox_obj_list_append(list, new_like(self, rest.data, rest.len));
    return list;
}

static ox_obj_t str_split(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_sep, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_maxsplit, OX_ARG_INT, {.u_int = -1}},
    };
    ox_arg_val_t vals[2];
    // The receiver is left out of parsing, hence the shifted pointer and count. All arguments are
    // converted here before any view of the bytes is taken.
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 2, allowed, vals);
    if (vals[0].u_obj == ox_const_none) {
        // With sep omitted or None, splitting goes by runs of white space; any other value must be
        // a non-empty string of the receiver's kind.
        return split_whitespace(pos[0], vals[1].u_int);
    }
    return split_exact(pos[0], separator_of(pos[0], vals[0].u_obj), vals[1].u_int);
}
static OX_DEFINE_CONST_FUN_OBJ_KW(str_split_obj, 1, str_split);

static ox_obj_t str_rsplit(size_t n_args, const ox_obj_t *args) {
    ox_obj_t self = args[0];
    ox_obj_t sep = n_args > 1 ? args[1] : ox_const_none;
    // Converted before the views below are taken, because an __index__ method may run Python code.
    // A missing limit becomes -1, and any negative value means no limit.
    ox_int_t maxsplit = n_args > 2 ? ox_obj_get_int(args[2]) : -1;
    if (maxsplit < 0) {
        return sep == ox_const_none ? split_whitespace(self, -1)
                                    : split_exact(self, separator_of(self, sep), -1);
    }
    if (sep == ox_const_none) {
        // A limited split from the right at white space is refused whatever the limit, even 0.
        ox_raise_NotImplementedError(OX_ERROR_TEXT("rsplit(None,n)"));
    }
    str_view_t s = separator_of(self, sep);
    str_view_t rest = view_of(self);
    // Pieces are found from the right and stored from the end of the list.
    ox_obj_t pieces[1] = {OX_OBJ_NULL};
    ox_obj_t list = ox_obj_new_list(0, pieces);
    for (const uint8_t *hit; maxsplit > 0 && (hit = find_sub(rest, s, true)) != nullptr;
         maxsplit--) {
        size_t before = static_cast<size_t>(hit - rest.data);
        ox_obj_list_append(list, new_like(self, hit + s.len, rest.len - before - s.len));
        // The rest shrinks from its right end while its start stays put, so the next backward
        // search finds the separator before this one.
        rest = {rest.data, before};
    }
    ox_obj_list_append(list, new_like(self, rest.data, rest.len));
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(list, &n, &items);
    // The pieces were appended right to left, so the list is reversed in place. "a,b,c" with limit
    // 1 is collected as "c", "a,b" and becomes "a,b", "c"; with an odd count the middle item stays
    // where it is.
    for (size_t i = 0; i < n / 2; i++) {
        ox_obj_t t = items[i];
        items[i] = items[n - 1 - i];
        items[n - 1 - i] = t;
    }
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

static ox_obj_t str_splitlines(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_keepends, OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[1];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 1, allowed, vals);
    ox_obj_t self = pos[0];
    str_view_t v = view_of(self);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    size_t start = 0;
    // Lines end at a line feed, a carriage return, or the two in that order. "a\r\nb\n" gives "a"
    // and "b", or "a\r\n" and "b\n" with keepends.
    for (size_t i = 0; i < v.len;) {
        uint8_t c = v.data[i];
        if (c != '\n' && c != '\r') {
            i++;
            continue;
        }
        // A carriage return followed by a line feed counts as one ending, otherwise an extra empty
        // line would appear between them. The bounds test keeps a final carriage return from
        // reading past the data.
        size_t end_len = (c == '\r' && i + 1 < v.len && v.data[i + 1] == '\n') ? 2 : 1;
        size_t keep = vals[0].u_bool ? end_len : 0;
        ox_obj_list_append(list, new_like(self, v.data + start, i - start + keep));
        i += end_len;
        start = i;
    }
    // Text that ends in a line break adds no empty last line, and empty text gives an empty list,
    // unlike split_exact.
    if (start < v.len) {
        ox_obj_list_append(list, new_like(self, v.data + start, v.len - start));
    }
    return list;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

[[noreturn]] static void raise_join_error() {
    ox_raise_TypeError(
        OX_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
}

static ox_obj_t str_join(ox_obj_t self, ox_obj_t iterable) {
    if (!ox_obj_is_type(iterable, &ox_type_list) && !ox_obj_is_type(iterable, &ox_type_tuple)) {
        // Other iterables are first collected into a list, because the items are visited twice:
        // once to check and measure them, once to copy. It also gets the iteration, which may run
        // Python code, over before any view is taken.
        iterable = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_list), iterable);
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(iterable, &n, &items);
    const ox_obj_type_t *kind = method_kind(self);
    str_view_t sep = view_of(self);
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        // Checked for every item before the vstr exists, so a wrong item leaves no half-built
        // buffer behind and the copying loop needs no check of its own.
        if (method_kind(items[i]) != kind) {
            raise_join_error();
        }
        // Separators count between items only: three one-byte items joined by ", " need 3 + 2 * 2
        // = 7 bytes. Each addition is checked, since one large item repeated in a list can exceed
        // what a size can hold.
        total = size_add(total, view_of(items[i]).len);
        if (i > 0) {
            total = size_add(total, sep.len);
        }
    }
    vstr_t vstr;
    // Sized once for the whole result, with one byte extra for the closing zero, so the copying
    // loop does not have to grow the buffer.
    vstr_init(&vstr, size_add(total, 1));
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            vstr_add_strn(&vstr, reinterpret_cast<const char *>(sep.data), sep.len);
        }
        str_view_t item = view_of(items[i]);
        vstr_add_strn(&vstr, reinterpret_cast<const char *>(item.data), item.len);
    }
    return vstr_to_like(self, &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

static ox_obj_t str_partitioner(ox_obj_t self, ox_obj_t sep_in, bool backwards) {
    str_view_t sep = separator_of(self, sep_in);
    str_view_t v = view_of(self);
    // Direction decides which separator counts: "a=b=c" splits into "a", "=", "b=c" forwards and
    // "a=b", "=", "c" backwards.
    const uint8_t *hit = find_sub(v, sep, backwards);
    ox_obj_t parts[3];
    if (hit == nullptr) {
        parts[0] = parts[1] = parts[2] = empty_like(self);
        // Without a match the receiver goes first for partition and last for rpartition, next to
        // two empty parts.
        parts[backwards ? 2 : 0] = same_as(self);
    } else {
        size_t before = static_cast<size_t>(hit - v.data);
        parts[0] = new_like(self, v.data, before);
        // For str and bytes the separator passed in is handed back, which saves a copy. A
        // bytearray receiver gets a new bytearray of the same bytes, so changing the result leaves
        // the argument alone.
        parts[1] = is_bytearray(self) ? new_like(self, sep.data, sep.len) : sep_in;
        parts[2] = new_like(self, hit + sep.len, v.len - before - sep.len);
    }
    return ox_obj_new_tuple(3, parts);
}
static ox_obj_t str_partition(ox_obj_t self, ox_obj_t sep) {
    return str_partitioner(self, sep, false);
}
static ox_obj_t str_rpartition(ox_obj_t self, ox_obj_t sep) {
    return str_partitioner(self, sep, true);
}
static OX_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
static OX_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---------------------------------------------------------------------------
// Reshaping.

static constexpr uint8_t default_strip_chars[] = {' ', '\t', '\n', '\r', '\v', '\f'};

// Whether the character of n bytes at p is one of the characters of `set`.
// Bytes are single characters; a str compares whole UTF-8 sequences, so a
// character is never cut in half.
static bool in_strip_set(str_view_t set, const uint8_t *p, size_t n) {
    // A one-byte character can be looked up directly: in UTF-8 such a byte does not occur inside a
    // longer sequence, so a hit is a whole character of the set. An empty set matches nothing.
    if (n == 1) {
        return std::memchr(set.data, *p, set.len) != nullptr;
    }
    const uint8_t *end = set.data + set.len;
    for (const uint8_t *c = set.data; c < end;) {
        const uint8_t *next = utf8_next_char(c, end);
        // Lengths are compared first, so memcmp reads no more than the n bytes of the character
        // under test.
        if (static_cast<size_t>(next - c) == n && std::memcmp(c, p, n) == 0) {
            return true;
        }
        c = next;
    }
    return false;
}

static ox_obj_t str_strip_ends(size_t n_args, const ox_obj_t *args, bool left, bool right) {
    ox_obj_t self = args[0];
    str_view_t set = {default_strip_chars, sizeof(default_strip_chars)};
    if (n_args > 1 && args[1] != ox_const_none) {
        set = arg_view(self, args[1]);
    }
    bool text = is_str(self);
    str_view_t v = view_of(self);
    size_t start = 0;
    size_t end = v.len;
    while (left && start < end) {
        // The width of the character at the front: up to 4 bytes in a str, 1 in bytes and
        // bytearray.
        size_t n = text ? static_cast<size_t>(utf8_next_char(v.data + start, v.data + end) -
                                              (v.data + start))
                        : 1;
        if (!in_strip_set(set, v.data + start, n)) {
            break;
        }
        start += n;
    }
    // Runs after the left side and stops at its start, so text made up entirely of stripped
    // characters ends with start equal to end and gives an empty result.
    while (right && end > start) {
        size_t last = end - 1;
        // Steps back over continuation bytes to the lead byte. For "aé", end is 3, byte 2 is a
        // continuation and byte 1 the lead, so the character is the 2 bytes from 1 to 3.
        while (text && last > start && utf8_is_continuation(v.data[last])) {
            last--;
        }
        if (!in_strip_set(set, v.data + last, end - last)) {
            break;
        }
        end = last;
    }
    if (start == 0 && end == v.len) {
        return same_as(self);
    }
    return new_like(self, v.data + start, end - start);
}
static ox_obj_t str_strip(size_t n_args, const ox_obj_t *args) {
    return str_strip_ends(n_args, args, true, true);
}
static ox_obj_t str_lstrip(size_t n_args, const ox_obj_t *args) {
    return str_strip_ends(n_args, args, true, false);
}
static ox_obj_t str_rstrip(size_t n_args, const ox_obj_t *args) {
    return str_strip_ends(n_args, args, false, true);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// The number of replacements and the result size, checked before anything
// is allocated. An empty `old` matches before every character of a str (every
// byte of bytes) and at the end.
static size_t replace_size(bool text, str_view_t v, str_view_t old, str_view_t repl,
                           size_t *count) {
    // `count` goes in as the limit and comes out as the replacements to make. "aXbX" with "X"
    // replaced by "--" gives 2 replacements and 4 - 2 + 2 * 2 = 6 bytes; "ab" with an empty `old`
    // has 3 places.
    size_t n = 0;
    if (old.len == 0) {
        n = (text ? utf8_charlen(v.data, v.len) : v.len) + 1;
    } else {
        str_view_t rest = v;
        // Stops as soon as the limit is reached, and skips each whole match so that matches do not
        // overlap; str_replace repeats the same scan.
        for (const uint8_t *hit; n < *count && (hit = find_sub(rest, old, false)) != nullptr;) {
            n++;
            size_t skip = static_cast<size_t>(hit - rest.data) + old.len;
            rest = {rest.data + skip, rest.len - skip};
        }
    }
    if (n > *count) {
        n = *count;
    }
    *count = n;
    // At most v.len, because the matches lie side by side inside the text; for an empty `old` it
    // is 0.
    size_t removed = n * old.len;
    // Divides rather than multiplies, so the test itself cannot overflow. The zero test avoids a
    // division by zero when the replacement is empty.
    if (repl.len != 0 && n > (SIZE_MAX - (v.len - removed)) / repl.len) {
        m_malloc_fail(SIZE_MAX);
    }
    return v.len - removed + n * repl.len;
}

// Works in two passes: replace_size fixes the number of replacements and the exact size, then the
// loop copies the text between matches and the replacement in turn. The two passes must search
// alike, or size and content would disagree.
static ox_obj_t str_replace(size_t n_args, const ox_obj_t *args) {
    ox_obj_t self = args[0];
    str_view_t old = arg_view(self, args[1]);
    str_view_t repl = arg_view(self, args[2]);
    ox_int_t max = n_args > 3 ? ox_obj_get_int(args[3]) : -1;
    // A negative limit, also the default, becomes the largest size, so it does not restrict the
    // count.
    size_t count = max < 0 ? SIZE_MAX : static_cast<size_t>(max);
    str_view_t v = view_of(self);
    bool text = is_str(self);
    size_t size = replace_size(text, v, old, repl, &count);
    // Reached when nothing matches or the limit is 0; no buffer has been allocated yet.
    if (count == 0) {
        return same_as(self);
    }
    vstr_t vstr;
    vstr_init(&vstr, size_add(size, 1));
    const char *repl_c = reinterpret_cast<const char *>(repl.data);
    size_t i = 0;
    for (size_t done = 0; done < count; done++) {
        size_t at = i;
        if (old.len != 0) {
            // The result needs no null test: replace_size counted these matches with the same
            // forward scan, so one exists for each round up to count.
            at = static_cast<size_t>(find_sub({v.data + i, v.len - i}, old, false) - v.data);
        }
        vstr_add_strn(&vstr, reinterpret_cast<const char *>(v.data + i), at - i);
        vstr_add_strn(&vstr, repl_c, repl.len);
        i = at + old.len;
        // With an empty `old` nothing is consumed, so one character is copied here to move on:
        // "ab" with "-" becomes "-a-b-". The last insertion falls at the end of the text, where
        // there is nothing left to copy.
        if (old.len == 0 && i < v.len) {
            // A str keeps whole characters between the insertions, so the
            // result stays valid UTF-8.
            size_t next = text ? static_cast<size_t>(utf8_next_char(v.data + i, v.data + v.len) - v.data)
                               : i + 1;
            vstr_add_strn(&vstr, reinterpret_cast<const char *>(v.data + i), next - i);
            i = next;
        }
    }
    // The text after the last replacement, which is empty when that one ended the receiver. With
    // an empty `old`, "-" and limit 1, "ab" has produced "-a" by now and "b" follows here.
    vstr_add_strn(&vstr, reinterpret_cast<const char *>(v.data + i), v.len - i);
    return vstr_to_like(self, &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static ox_obj_t str_center(ox_obj_t self, ox_obj_t width_in) {
    ox_int_t width = ox_obj_get_int(width_in);
    str_view_t v = view_of(self);
    // Zero and negative widths are sorted out first, since a negative one cast to an unsigned size
    // would look enormous. Past this point w - v.len is at least 1.
    if (width <= 0 || static_cast<size_t>(width) <= v.len) {
        return same_as(self);
    }
    size_t w = static_cast<size_t>(width);
    vstr_t vstr;
    vstr_init(&vstr, size_add(w, 1));
    // Halving rounds down, so an odd space goes to the right: "ab" in width 5 has 3 to fill, 1 on
    // the left and 2 on the right.
    size_t left = (w - v.len) / 2;
    // vstr_add_len extends the text and gives back the new stretch, which has to be filled before
    // the next append.
    std::memset(vstr_add_len(&vstr, left), ' ', left);
    vstr_add_strn(&vstr, reinterpret_cast<const char *>(v.data), v.len);
    size_t right = w - v.len - left;
    std::memset(vstr_add_len(&vstr, right), ' ', right);
    return vstr_to_like(self, &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

static ox_obj_t str_recase(ox_obj_t self, unichar (*convert)(unichar)) {
    str_view_t v = view_of(self);
    vstr_t vstr;
    vstr_init(&vstr, size_add(v.len, 1));
    for (size_t i = 0; i < v.len; i++) {
        // Each byte is converted by itself and gives exactly one byte, so the result is as long as
        // the receiver.
        vstr_add_byte(&vstr, static_cast<uint8_t>(convert(v.data[i])));
    }
    return vstr_to_like(self, &vstr);
}
static ox_obj_t str_lower(ox_obj_t self) {
    return str_recase(self, unichar_tolower);
}
static ox_obj_t str_upper(ox_obj_t self) {
    return str_recase(self, unichar_toupper);
}
static OX_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
static OX_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// ---------------------------------------------------------------------------
// Classes.

static ox_obj_t str_all_in_class(ox_obj_t self, bool (*test)(unichar)) {
    str_view_t v = view_of(self);
    // Empty text has no failing character, so the loop alone would answer true; the methods built
    // on this answer false for it.
    if (v.len == 0) {
        return ox_const_false;
    }
    for (size_t i = 0; i < v.len; i++) {
        if (!test(v.data[i])) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}
static ox_obj_t str_isspace(ox_obj_t self) {
    return str_all_in_class(self, unichar_isspace);
}
static ox_obj_t str_isalpha(ox_obj_t self) {
    return str_all_in_class(self, unichar_isalpha);
}
static ox_obj_t str_isdigit(ox_obj_t self) {
    return str_all_in_class(self, unichar_isdigit);
}
static OX_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);

// Every letter has the case (wrong_case finds the opposite) and one exists.
static ox_obj_t str_is_case(ox_obj_t self, bool (*wrong_case)(unichar)) {
    str_view_t v = view_of(self);
    bool any_letter = false;
    for (size_t i = 0; i < v.len; i++) {
        // One letter of the opposite case settles the answer. Digits and punctuation have no case
        // and are passed over, so "AB1" counts as upper while "12", with no letter, gives false.
        if (wrong_case(v.data[i])) {
            return ox_const_false;
        }
        any_letter |= unichar_isalpha(v.data[i]);
    }
    return ox_obj_new_bool(any_letter);
}
static ox_obj_t str_isupper(ox_obj_t self) {
    // The opposite test is passed in on purpose: isupper fails on a lower-case letter, and islower
    // on an upper-case one.
    return str_is_case(self, unichar_islower);
}
static ox_obj_t str_islower(ox_obj_t self) {
    return str_is_case(self, unichar_isupper);
}
static OX_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
static OX_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---------------------------------------------------------------------------
// Conversions. Encoding names are not examined: text is always UTF-8.

static ox_obj_t str_encode(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    str_view_t v = view_of(args[0]);
    return ox_obj_new_bytes(v.data, v.len);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

static ox_obj_t bytes_decode(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    // An encoding has to be passed, because str(b) with a single argument gives the printed form
    // of the bytes instead of decoding them.
    ox_obj_t str_args[2] = {args[0], OX_OBJ_NEW_QSTR(OX_QSTR_utf_dash_8)};
    return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_str), 2, 0, str_args);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);

static ox_obj_t bytes_hex(size_t n_args, const ox_obj_t *args) {
    str_view_t v = view_of(args[0]);
    char sep = 0;
    if (n_args > 1) {
        // A separator that is not a string is swapped for None, so view_of raises for it. Only the
        // first byte of the separator is used; an empty one means no separator.
        str_view_t s = view_of(ox_obj_is_str_or_bytes(args[1]) ? args[1] : ox_const_none);
        sep = s.len > 0 ? static_cast<char>(s.data[0]) : 0;
    }
    if (v.len == 0) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    // Each byte takes two digits, plus one for a separator. Three bytes with ':' make 8
    // characters, as in "01:ab:ff", because no separator stands before the first. The division
    // below checks the product before it is formed.
    size_t per = sep != 0 ? 3 : 2;
    if (v.len > (SIZE_MAX - 1) / per) {
        m_malloc_fail(SIZE_MAX);
    }
    vstr_t vstr;
    vstr_init(&vstr, v.len * per);
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < v.len; i++) {
        if (i > 0 && sep != 0) {
            vstr_add_byte(&vstr, static_cast<uint8_t>(sep));
        }
        // High half first: byte 171 has 171 >> 4 = 10 and 171 & 15 = 11, giving "ab".
        vstr_add_byte(&vstr, static_cast<uint8_t>(digits[v.data[i] >> 4]));
        vstr_add_byte(&vstr, static_cast<uint8_t>(digits[v.data[i] & 0xF]));
    }
    // This form checks UTF-8. The digits are ASCII, but a separator byte above 127 is not valid
    // text by itself and makes it raise.
    return ox_obj_new_str_from_vstr(&vstr);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_bytes_hex_obj, 1, 2, bytes_hex);

static ox_obj_t bytes_fromhex(ox_obj_t type_in, ox_obj_t text) {
    // Only str is accepted; bytes and everything else become None, for which view_of raises.
    str_view_t v = view_of(ox_obj_is_str(text) ? text : ox_const_none);
    vstr_t vstr;
    // Enough for any input, as each result byte uses up two digits and white space only lowers the
    // number.
    vstr_init(&vstr, v.len / 2 + 1);
    for (size_t i = 0; i < v.len;) {
        // White space may stand between pairs but not within one: "0a ff" gives 2 bytes, while "0
        // a" fails because '0' is followed by a space.
        if (unichar_isspace(v.data[i])) {
            i++;
            continue;
        }
        // The length test comes first, so an odd digit at the end raises ValueError instead of
        // reading beyond the text.
        if (i + 1 >= v.len || !unichar_isxdigit(v.data[i]) || !unichar_isxdigit(v.data[i + 1])) {
            ox_raise_ValueError(OX_ERROR_TEXT("non-hex digit"));
        }
        // The first digit is the high half: "4f" gives 4 << 4 | 15 = 79.
        vstr_add_byte(&vstr, static_cast<uint8_t>(unichar_xdigit_value(v.data[i]) << 4 |
                                                  unichar_xdigit_value(v.data[i + 1])));
        i += 2;
    }
    // type_in is the class the method was called on, which the classmethod wrapper passes first.
    // Only bytearray itself gives a bytearray; any other class gives bytes.
    if (type_in == OX_OBJ_FROM_PTR(&ox_type_bytearray)) {
        ox_obj_t result = ox_obj_new_bytearray(vstr.len, vstr.buf);
        vstr_clear(&vstr);
        return result;
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_bytes, &vstr);
}
static OX_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
static OX_DEFINE_CONST_CLASSMETHOD_OBJ(bytes_fromhex_obj, OX_ROM_PTR(&bytes_fromhex_fun_obj));

static ox_obj_t str_format_method(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    if (!is_bytearray(args[0])) {
        return ox_obj_str_format(n_args, args, kwargs);
    }
    // A bytearray format is formatted as bytes, and the result copied back.
    ox_obj_t *bytes_args = m_new<ox_obj_t>(n_args);
    str_view_t v = view_of(args[0]);
    bytes_args[0] = ox_obj_new_bytes(v.data, v.len);
    for (size_t i = 1; i < n_args; i++) {
        bytes_args[i] = args[i];
    }
    ox_obj_t result = ox_obj_str_format(n_args, bytes_args, kwargs);
    m_free(bytes_args);
    str_view_t r = view_of(result);
    return new_like(args[0], r.data, r.len);
}
static OX_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, str_format_method);

// ---------------------------------------------------------------------------
// The shared table. array sees append and extend, bytearray everything but
// encode, bytes hex .. islower, str find .. encode.

static const ox_rom_map_elem_t str_bytes_methods_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&ox_obj_array_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&ox_obj_array_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&ox_bytes_hex_obj)},
    {OX_ROM_QSTR(OX_QSTR_fromhex), OX_ROM_PTR(&bytes_fromhex_obj)},
    {OX_ROM_QSTR(OX_QSTR_decode), OX_ROM_PTR(&bytes_decode_obj)},
    {OX_ROM_QSTR(OX_QSTR_find), OX_ROM_PTR(&str_find_obj)},
    {OX_ROM_QSTR(OX_QSTR_rfind), OX_ROM_PTR(&str_rfind_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&str_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_rindex), OX_ROM_PTR(&str_rindex_obj)},
    {OX_ROM_QSTR(OX_QSTR_join), OX_ROM_PTR(&str_join_obj)},
    {OX_ROM_QSTR(OX_QSTR_split), OX_ROM_PTR(&str_split_obj)},
    {OX_ROM_QSTR(OX_QSTR_splitlines), OX_ROM_PTR(&str_splitlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_rsplit), OX_ROM_PTR(&str_rsplit_obj)},
    {OX_ROM_QSTR(OX_QSTR_startswith), OX_ROM_PTR(&str_startswith_obj)},
    {OX_ROM_QSTR(OX_QSTR_endswith), OX_ROM_PTR(&str_endswith_obj)},
    {OX_ROM_QSTR(OX_QSTR_strip), OX_ROM_PTR(&str_strip_obj)},
    {OX_ROM_QSTR(OX_QSTR_lstrip), OX_ROM_PTR(&str_lstrip_obj)},
    {OX_ROM_QSTR(OX_QSTR_rstrip), OX_ROM_PTR(&str_rstrip_obj)},
    {OX_ROM_QSTR(OX_QSTR_format), OX_ROM_PTR(&str_format_obj)},
    {OX_ROM_QSTR(OX_QSTR_replace), OX_ROM_PTR(&str_replace_obj)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&str_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_partition), OX_ROM_PTR(&str_partition_obj)},
    {OX_ROM_QSTR(OX_QSTR_rpartition), OX_ROM_PTR(&str_rpartition_obj)},
    {OX_ROM_QSTR(OX_QSTR_center), OX_ROM_PTR(&str_center_obj)},
    {OX_ROM_QSTR(OX_QSTR_lower), OX_ROM_PTR(&str_lower_obj)},
    {OX_ROM_QSTR(OX_QSTR_upper), OX_ROM_PTR(&str_upper_obj)},
    {OX_ROM_QSTR(OX_QSTR_isspace), OX_ROM_PTR(&str_isspace_obj)},
    {OX_ROM_QSTR(OX_QSTR_isalpha), OX_ROM_PTR(&str_isalpha_obj)},
    {OX_ROM_QSTR(OX_QSTR_isdigit), OX_ROM_PTR(&str_isdigit_obj)},
    {OX_ROM_QSTR(OX_QSTR_isupper), OX_ROM_PTR(&str_isupper_obj)},
    {OX_ROM_QSTR(OX_QSTR_islower), OX_ROM_PTR(&str_islower_obj)},
    {OX_ROM_QSTR(OX_QSTR_encode), OX_ROM_PTR(&str_encode_obj)},
};

// These bounds are indexes into the table above and depend on its order: moving, adding or
// removing an entry means adjusting them, or a type gains or loses a method.
static constexpr size_t ARRAY_WINDOW_END = 2;   // one past extend
static constexpr size_t BYTES_WINDOW_START = 2; // hex
static constexpr size_t STR_WINDOW_START = 5;   // find
static constexpr size_t BYTES_WINDOW_END = 31;  // one past islower
// Catches a changed number of entries at compile time, but not a changed order, which has to be
// checked by hand.
static_assert(OX_ARRAY_SIZE(str_bytes_methods_table) == 32);

// A window [start, end) of the shared table as a constant dictionary.
#define STR_METHODS_WINDOW(start, end)                                                     \
    {{&ox_type_dict},                                                                      \
     {1, 1, 1, (end) - (start), (end) - (start),                                           \
      reinterpret_cast<ox_map_elem_t *>(                                                   \
          const_cast<ox_rom_map_elem_t *>(str_bytes_methods_table + (start)))}}

// Indexes 5 to 31, which is 27 methods. The macro's cast drops const just to fit the map's pointer
// type; the table stays constant and must not be written through the dictionary.
const ox_obj_dict_t ox_str_locals_dict =
    STR_METHODS_WINDOW(STR_WINDOW_START, OX_ARRAY_SIZE(str_bytes_methods_table));
// Indexes 2 to 30, 29 methods: it adds hex, fromhex and decode to those of str and leaves out
// encode, the last entry.
const ox_obj_dict_t ox_bytes_locals_dict = STR_METHODS_WINDOW(BYTES_WINDOW_START, BYTES_WINDOW_END);
// Starts at 0 and so overlaps the windows of array and bytes; append and extend stand at the front
// for that reason.
const ox_obj_dict_t ox_bytearray_locals_dict = STR_METHODS_WINDOW(0, BYTES_WINDOW_END);
const ox_obj_dict_t ox_array_locals_dict = STR_METHODS_WINDOW(0, ARRAY_WINDOW_END);
