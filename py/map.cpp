// Maps in their two shapes (hash table with linear probing, ordered array),
// fixed maps over constant tables, and the open-addressing table under sets.
//
// A hash table grows only when every slot holds a live key; deleted slots
// are reused by insertions on their probe path. Removal leaves a slot empty
// rather than deleted when the next slot is empty, which keeps probe chains
// short without a clean-up pass.

#include "py/map.h"

#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// Slot counts tried in order when a hash table grows: steps of 2 up to 12,
// then primes growing by about 1.25, then 1.33, then 1.5.
constexpr uint16_t hash_allocation_sizes[] = {
    0,    2,    4,    6,    8,     10,    12,    17,    23,    29,    37,    47,
    59,   73,   97,   127,  167,   223,   293,   389,   521,   691,   919,   1223,
    1627, 2161, 3229, 4831, 7243,  10861, 16273, 24407, 36607, 54907,
};
static_assert(OX_ARRAY_SIZE(hash_allocation_sizes) == 34);

constexpr size_t ORDERED_GROWTH = 4;

bool key_is_qstr(ox_obj_t key) { return ox_obj_is_qstr(key); }

// The hash of a non-interned key, as an unsigned word.
size_t hash_of(ox_obj_t key) {
    return static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(ox_unary_op(OX_UNARY_OP_HASH, key)));
}

size_t map_hash_of(ox_obj_t key) {
    if (key_is_qstr(key)) {
        return qstr_hash(OX_OBJ_QSTR_VALUE(key));
    }
    return hash_of(key);
}

size_t next_pos(size_t pos, size_t alloc) { return pos + 1 == alloc ? 0 : pos + 1; }

// Small integers and interned strings are equal only to the identical word
// (among each other).
bool is_word_key(ox_obj_t o) { return ox_obj_is_small_int(o) || ox_obj_is_qstr(o); }

// Tuples of equal length compare item by item in order and stop at the first
// unequal pair. While the pairs are word keys nothing user-defined can run,
// so a differing pair settles it; the first pair of anything else hands the
// whole comparison to the equality operation.
bool tuple_keys_equal(const ox_obj_tuple_t *a, const ox_obj_tuple_t *b) {
    if (a->len != b->len) {
        return false;
    }
    for (size_t i = 0; i < a->len; i++) {
        ox_obj_t x = a->items[i];
        ox_obj_t y = b->items[i];
        if (!is_word_key(x) || !is_word_key(y)) {
            return ox_obj_equal(OX_OBJ_FROM_PTR(a), OX_OBJ_FROM_PTR(b));
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Whether the keys of two different words are equal: the commonest kinds of
// key without the general equality call.
bool keys_equal(ox_obj_t a, ox_obj_t b) {
    if (is_word_key(a) && is_word_key(b)) {
        return false;
    }
    if (ox_obj_is_type(a, &ox_type_tuple) && ox_obj_is_type(b, &ox_type_tuple)) {
        return tuple_keys_equal(OX_OBJ_TO_PTR<const ox_obj_tuple_t>(a), OX_OBJ_TO_PTR<const ox_obj_tuple_t>(b));
    }
    return ox_obj_equal(a, b);
}

// hash % alloc. Tables take their sizes from hash_allocation_sizes, and a
// remainder by a constant compiles to a multiplication, which is several
// times faster than the division every probe would otherwise start with.
size_t start_pos(size_t hash, size_t alloc) {
    switch (alloc) {
#define OX_MAP_SIZE_CASE(n) \
    case n: return hash % n;
        OX_MAP_SIZE_CASE(2) OX_MAP_SIZE_CASE(4) OX_MAP_SIZE_CASE(6) OX_MAP_SIZE_CASE(8)
        OX_MAP_SIZE_CASE(10) OX_MAP_SIZE_CASE(12) OX_MAP_SIZE_CASE(17) OX_MAP_SIZE_CASE(23)
        OX_MAP_SIZE_CASE(29) OX_MAP_SIZE_CASE(37) OX_MAP_SIZE_CASE(47) OX_MAP_SIZE_CASE(59)
        OX_MAP_SIZE_CASE(73) OX_MAP_SIZE_CASE(97) OX_MAP_SIZE_CASE(127) OX_MAP_SIZE_CASE(167)
        OX_MAP_SIZE_CASE(223) OX_MAP_SIZE_CASE(293) OX_MAP_SIZE_CASE(389) OX_MAP_SIZE_CASE(521)
        OX_MAP_SIZE_CASE(691) OX_MAP_SIZE_CASE(919) OX_MAP_SIZE_CASE(1223) OX_MAP_SIZE_CASE(1627)
#undef OX_MAP_SIZE_CASE
        default: return hash % alloc;
    }
}

// ---------------------------------------------------------------------------
// Hash-shaped maps.

// Stores a key known to be absent into a table with no deleted slots, as the
// first empty slot of its probe path. Used only by the rehash, so no key is
// compared and no equality method runs.
void map_insert_fresh(ox_map_elem_t *table, size_t alloc, size_t hash, ox_map_elem_t src) {
    size_t pos = start_pos(hash, alloc);
    while (table[pos].key != OX_OBJ_NULL) {
        pos = next_pos(pos, alloc);
    }
    table[pos] = src;
}

// Grows a hash map to the next size, re-inserting live slots in old slot
// order. The map is changed only once the new table is complete, so a failed
// allocation (or a key whose hash raises) leaves it as it was.
void map_rehash(ox_map_t *map) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    ox_map_elem_t *old_table = map->table;
    ox_map_elem_t *new_table = m_new<ox_map_elem_t>(new_alloc);
    bool all_qstrs = true;
    for (size_t i = 0; i < old_alloc; i++) {
        ox_map_elem_t elem = old_table[i];
        if (elem.key == OX_OBJ_NULL || elem.key == OX_OBJ_SENTINEL) {
            continue;
        }
        all_qstrs = all_qstrs && key_is_qstr(elem.key);
        size_t hash = map_hash_of(elem.key);
        if (map->table != old_table || map->alloc != old_alloc) {
            // A key's __hash__ changed this very map: the slots being copied
            // are no longer its contents.
            m_free(new_table);
            ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("dict mutated during update"));
        }
        map_insert_fresh(new_table, new_alloc, hash, elem);
    }
    map->alloc = new_alloc;
    map->table = new_table;
    map->all_keys_are_qstrs = all_qstrs;
    m_free(old_table);
}

ox_map_elem_t *map_claim_slot(ox_map_t *map, ox_map_elem_t *slot, ox_obj_t key) {
    map->used++;
    slot->key = key;
    slot->value = OX_OBJ_NULL;
    if (!key_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

void map_remove_slot(ox_map_t *map, size_t pos) {
    map->used--;
    size_t next = next_pos(pos, map->alloc);
    map->table[pos].key = map->table[next].key == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
}

// Whether a key comparison that may run Python code (__eq__) left the table
// where it was; if not, the probe must start again on the new table.
bool table_moved(const ox_map_t *map, const ox_map_elem_t *table, size_t alloc) {
    return map->table != table || map->alloc != alloc;
}

// The slot of `key` in a hash-shaped map, probing once; null with *moved
// set when a comparison replaced the table under the probe.
ox_map_elem_t *hash_map_probe(ox_map_t *map, ox_obj_t key, size_t hash, ox_map_lookup_kind_t kind,
                              bool compare_only_ptrs, bool *moved) {
    ox_map_elem_t *const table = map->table;
    const size_t alloc = map->alloc;
    size_t start = start_pos(hash, alloc);
    size_t pos = start;
    ox_map_elem_t *avail = nullptr;
    for (;;) {
        ox_map_elem_t *slot = &map->table[pos];
        if (slot->key == OX_OBJ_NULL) {
            if (kind != OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return nullptr;
            }
            return map_claim_slot(map, avail != nullptr ? avail : slot, key);
        }
        if (slot->key == OX_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else if (slot->key == key || (!compare_only_ptrs && keys_equal(slot->key, key))) {
            if (table_moved(map, table, alloc)) {
                *moved = true;
                return nullptr;
            }
            if (kind == OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
                map_remove_slot(map, pos);
            }
            return slot;
        } else if (table_moved(map, table, alloc)) {
            *moved = true;
            return nullptr;
        }
        pos = next_pos(pos, map->alloc);
        if (pos != start) {
            continue;
        }
        // Every slot probed: the key is absent.
        if (kind != OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
        if (avail != nullptr) {
            return map_claim_slot(map, avail, key);
        }
        map_rehash(map);
        *moved = true;
        return nullptr;
    }
}

ox_map_elem_t *hash_map_lookup(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind,
                               bool compare_only_ptrs) {
    // The key's own __hash__ may change this map (even empty it), so the
    // hash is taken before the table is looked at.
    size_t hash = map_hash_of(key);
    for (;;) {
        if (map->alloc == 0) {
            if (kind != OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                return nullptr;
            }
            map_rehash(map);
        }
        bool moved = false;
        ox_map_elem_t *slot = hash_map_probe(map, key, hash, kind, compare_only_ptrs, &moved);
        if (!moved) {
            return slot;
        }
    }
}

// ---------------------------------------------------------------------------
// Ordered maps.

ox_map_elem_t *ordered_map_append(ox_map_t *map, ox_obj_t key) {
    if (map->used == map->alloc) {
        size_t old_alloc = map->alloc;
        if (old_alloc > SIZE_MAX - ORDERED_GROWTH) {
            m_malloc_fail(SIZE_MAX);
        }
        size_t new_alloc = old_alloc + ORDERED_GROWTH;
        map->table = m_renew<ox_map_elem_t>(map->table, new_alloc);
        std::memset(map->table + old_alloc, 0, ORDERED_GROWTH * sizeof(ox_map_elem_t));
        map->alloc = new_alloc;
    }
    ox_map_elem_t *slot = &map->table[map->used];
    return map_claim_slot(map, slot, key);
}

ox_map_elem_t *ordered_map_lookup(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind,
                                  bool compare_only_ptrs) {
    ox_map_elem_t *table = map->table;
    size_t used = map->used;
    for (size_t i = 0; i < used; i++) {
        ox_map_elem_t *slot = &table[i];
        bool equal = slot->key == key || (!compare_only_ptrs && keys_equal(slot->key, key));
        if (map->table != table || map->used != used) {
            // An __eq__ changed the map: search its new contents afresh.
            return ordered_map_lookup(map, key, kind, compare_only_ptrs);
        }
        if (!equal) {
            continue;
        }
        if (kind == OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // Close the gap; the freed last slot carries the value back.
            ox_obj_t value = slot->value;
            map->used--;
            std::memmove(slot, slot + 1, (used - i - 1) * sizeof(ox_map_elem_t));
            slot = &table[map->used];
            slot->key = OX_OBJ_NULL;
            slot->value = value;
        }
        return slot;
    }
    if (kind != OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    return ordered_map_append(map, key);
}

}  // namespace

// ---------------------------------------------------------------------------
// Maps.

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    // Past the table: grow by half, kept odd. An impossible size saturates so
    // that the allocation of the table reports it.
    if (x > SIZE_MAX / 3 * 2) {
        return SIZE_MAX;
    }
    return (x + x / 2) | 1;
}

void ox_map_init(ox_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : m_new<ox_map_elem_t>(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<ox_map_elem_t *>(const_cast<ox_obj_t *>(table));
}

ox_map_t *ox_map_new(size_t n) {
    ox_map_t *map = m_new<ox_map_t>(1);
    ox_map_init(map, n);
    return map;
}

void ox_map_deinit(ox_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
        map->table = nullptr;
    }
    map->used = 0;
    map->alloc = 0;
}

void ox_map_free(ox_map_t *map) {
    ox_map_deinit(map);
    m_free(map);
}

void ox_map_clear(ox_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
    map->table = nullptr;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

namespace {

// Where interned keys were last found: one slot index per (table, key) pair,
// hashed into a small array. An entry is only a hint, used when the slot it
// names lies among the map's live positions and holds the very same key word;
// keys of a map are unique, so that slot is the key's entry. A stale or
// colliding hint costs one comparison and the ordinary search.
constexpr size_t SLOT_HINTS = 256;
uint16_t slot_hints[SLOT_HINTS];

inline uint16_t &slot_hint(const ox_map_t *map, ox_obj_t key) {
    uintptr_t h = (reinterpret_cast<uintptr_t>(map->table) >> 3) ^ (ox_obj_word(key) >> 4) * 40503u;
    return slot_hints[(h ^ (h >> 8)) % SLOT_HINTS];
}

// Deleted hash slots hold the sentinel and removed ordered entries lie at or
// past `used`, so neither can match.
inline ox_map_elem_t *hinted_slot(ox_map_t *map, ox_obj_t key, size_t at) {
    size_t live_end = map->is_ordered ? map->used : map->alloc;
    if (at < live_end && map->table[at].key == key) {
        return &map->table[at];
    }
    return nullptr;
}

// A plain lookup of an interned key in a hash map of interned keys: equal
// means identical, and a deleted slot is just another slot to pass. When no
// slot is free the probe would visit every slot anyway, so the table is
// scanned in order without computing the hash.
ox_map_elem_t *qstr_hash_map_find(ox_map_t *map, ox_obj_t key) {
    ox_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    if (map->used == alloc) {
        for (size_t i = 0; i < alloc; i++) {
            if (table[i].key == key) {
                return &table[i];
            }
        }
        return nullptr;
    }
    size_t start = start_pos(qstr_hash(OX_OBJ_QSTR_VALUE(key)), alloc);
    size_t pos = start;
    do {
        ox_obj_t k = table[pos].key;
        if (k == key) {
            return &table[pos];
        }
        if (k == OX_OBJ_NULL) {
            return nullptr;
        }
        pos = next_pos(pos, alloc);
    } while (pos != start);
    return nullptr;
}

ox_map_elem_t *lookup_by_shape(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind,
                               bool compare_only_ptrs) {
    if (lookup_kind == OX_MAP_LOOKUP && compare_only_ptrs && !map->is_ordered && ox_obj_is_qstr(index)) {
        return map->alloc == 0 ? nullptr : qstr_hash_map_find(map, index);
    }
    if (map->is_ordered) {
        return ordered_map_lookup(map, index, lookup_kind, compare_only_ptrs);
    }
    return hash_map_lookup(map, index, lookup_kind, compare_only_ptrs);
}

}  // namespace

ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    assert(!map->is_fixed || lookup_kind == OX_MAP_LOOKUP);
    if (map->is_fixed && lookup_kind != OX_MAP_LOOKUP) {
        return nullptr;
    }
    // A key already present is found the same way by a plain lookup and by an
    // insertion, so both may take the hint.
    if (ox_obj_is_qstr(index) && lookup_kind != OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
        uint16_t &hint = slot_hint(map, index);
        ox_map_elem_t *slot = hinted_slot(map, index, hint);
        if (slot != nullptr) {
            return slot;
        }
        slot = lookup_by_shape(map, index, lookup_kind, map->all_keys_are_qstrs);
        if (slot != nullptr) {
            hint = static_cast<uint16_t>(slot - map->table);
        }
        return slot;
    }
    // In a map of interned keys, equal keys are identical words. A heap str
    // may still equal one of them (it was not interned, to save the time and
    // memory); any other key cannot, so a plain lookup ends at once.
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !ox_obj_is_qstr(index)) {
        if (ox_obj_is_type(index, &ox_type_str)) {
            compare_only_ptrs = false;
        } else if (lookup_kind != OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return nullptr;
        }
    }
    return lookup_by_shape(map, index, lookup_kind, compare_only_ptrs);
}

ox_obj_t ox_map_get(ox_map_t *map, ox_obj_t key) {
    ox_map_elem_t *elem = ox_map_lookup(map, key, OX_MAP_LOOKUP);
    return elem != nullptr ? elem->value : OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Set tables.

namespace {

void set_rehash(ox_set_t *set) {
    size_t old_alloc = set->alloc;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    ox_obj_t *old_table = set->table;
    ox_obj_t *new_table = m_new<ox_obj_t>(new_alloc);
    for (size_t i = 0; i < old_alloc; i++) {
        ox_obj_t elem = old_table[i];
        if (elem == OX_OBJ_NULL || elem == OX_OBJ_SENTINEL) {
            continue;
        }
        size_t pos = hash_of(elem) % new_alloc;
        if (set->table != old_table || set->alloc != old_alloc) {
            // An element's __hash__ changed this very set.
            m_free(new_table);
            ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("set changed size during iteration"));
        }
        while (new_table[pos] != OX_OBJ_NULL) {
            pos = next_pos(pos, new_alloc);
        }
        new_table[pos] = elem;
    }
    set->alloc = new_alloc;
    set->table = new_table;
    m_free(old_table);
}

ox_obj_t set_claim_slot(ox_set_t *set, ox_obj_t *slot, ox_obj_t key) {
    set->used++;
    *slot = key;
    return key;
}

void set_remove_slot(ox_set_t *set, size_t pos) {
    set->used--;
    size_t next = next_pos(pos, set->alloc);
    set->table[pos] = set->table[next] == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
}

}  // namespace

void ox_set_init(ox_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = m_new<ox_obj_t>(n);
}

ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t index, ox_map_lookup_kind_t lookup_kind) {
    bool add = (lookup_kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (lookup_kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    // __hash__ and __eq__ may run Python code that changes this set: the hash
    // comes before the table is looked at, and a comparison that replaced
    // the table starts the probe again.
    size_t hash = hash_of(index);
restart:
    if (set->alloc == 0) {
        if (!add) {
            return OX_OBJ_NULL;
        }
        set_rehash(set);
    }
    ox_obj_t *const table = set->table;
    const size_t alloc = set->alloc;
    size_t start = hash % alloc;
    size_t pos = start;
    ox_obj_t *avail = nullptr;
    for (;;) {
        ox_obj_t *slot = &table[pos];
        ox_obj_t elem = *slot;
        if (elem == OX_OBJ_NULL) {
            if (!add) {
                return OX_OBJ_NULL;
            }
            return set_claim_slot(set, avail != nullptr ? avail : slot, index);
        }
        if (elem == OX_OBJ_SENTINEL) {
            if (avail == nullptr) {
                avail = slot;
            }
        } else {
            bool equal = ox_obj_equal(elem, index);
            if (set->table != table || set->alloc != alloc) {
                goto restart;
            }
            if (equal) {
                if (remove) {
                    set_remove_slot(set, pos);
                }
                return elem;
            }
        }
        pos = next_pos(pos, alloc);
        if (pos != start) {
            continue;
        }
        if (!add) {
            return OX_OBJ_NULL;
        }
        if (avail != nullptr) {
            return set_claim_slot(set, avail, index);
        }
        set_rehash(set);
        goto restart;
    }
}

ox_obj_t ox_set_remove_first(ox_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (ox_set_slot_is_filled(set, pos)) {
            ox_obj_t elem = set->table[pos];
            set_remove_slot(set, pos);
            return elem;
        }
    }
    return OX_OBJ_NULL;
}

void ox_set_clear(ox_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
