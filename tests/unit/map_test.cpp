// Maps in both shapes and the set table: probing, slot placement, removal
// markers, growth through the size table, fixed and ordered maps, and keys
// that are interned strings, heap strings or neither.
//
// Small integers hash to their own value, so expected slots follow directly
// from the probing rule: start at hash modulo alloc, step by one, wrap.

#include <gtest/gtest.h>

#include <vector>

#include "py/map.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "supervisor/port_heap.h"
#include "tests/unit/vm_fixture.h"

namespace {

ox_obj_t I(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
ox_obj_t Q(qstr q) { return OX_OBJ_NEW_QSTR(q); }
ox_obj_t heap_str(const char *s) {
    return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(s), std::strlen(s));
}

// Inserts key with value and returns the slot it went to.
size_t put(ox_map_t *map, ox_obj_t key, ox_obj_t value) {
    ox_map_elem_t *slot = ox_map_lookup(map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    slot->value = value;
    return slot - map->table;
}

// The keys of every slot, with null and the deleted marker as they are.
std::vector<ox_obj_t> slots(const ox_map_t *map) {
    std::vector<ox_obj_t> keys;
    for (size_t i = 0; i < map->alloc; i++) {
        keys.push_back(map->table[i].key);
    }
    return keys;
}

const ox_obj_t EMPTY = OX_OBJ_NULL;
const ox_obj_t DELETED = OX_OBJ_SENTINEL;

class MapTest : public VmTest {};

TEST_F(MapTest, SizeTableIsWalkedInOrderAndExtendedPastItsEnd) {
    struct Case {
        size_t x;
        size_t size;
    } cases[] = {
        {0, 0},         {1, 2},         {2, 2},         {3, 4},         {12, 12},
        {13, 17},       {18, 23},       {30, 37},       {54907, 54907}, {54908, (54908 + 27454) | 1},
        {100000, 150001}, {SIZE_MAX, SIZE_MAX},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(c.x), c.size) << c.x;
    }
}

TEST_F(MapTest, HashMapGrowsOnlyWhenEverySlotIsLive) {
    const size_t sizes[] = {2, 4, 6, 8, 10, 12, 17, 23, 29, 37};
    ox_map_t map;
    ox_map_init(&map, 0);
    EXPECT_EQ(map.table, nullptr);
    for (ox_int_t n = 1; n <= 37; n++) {
        put(&map, I(n * 7), I(n));
        size_t expected = 0;
        for (size_t s : sizes) {
            if (s >= static_cast<size_t>(n)) {
                expected = s;
                break;
            }
        }
        ASSERT_EQ(map.alloc, expected) << "after " << n << " keys";
        ASSERT_EQ(map.used, static_cast<size_t>(n));
        for (ox_int_t k = 1; k <= n; k++) {
            ox_map_elem_t *slot = ox_map_lookup(&map, I(k * 7), OX_MAP_LOOKUP);
            ASSERT_NE(slot, nullptr) << k;
            ASSERT_EQ(slot->value, I(k));
        }
    }
    EXPECT_EQ(map.all_keys_are_qstrs, 0u);
}

TEST_F(MapTest, KeysLandWhereTheProbingRuleSaysAndRehashKeepsSlotOrder) {
    ox_map_t map;
    ox_map_init(&map, 5);
    EXPECT_EQ(put(&map, I(7), I(0)), 2u);   // 7 % 5
    EXPECT_EQ(put(&map, I(2), I(0)), 3u);   // 2 collides at 2
    EXPECT_EQ(put(&map, I(12), I(0)), 4u);  // 2 and 3 taken
    EXPECT_EQ(put(&map, I(4), I(0)), 0u);   // 4 taken, wraps to 0
    // The hash of -1 is 0xFFFFFFFF as an unsigned word, which is 0 modulo 5.
    EXPECT_EQ(put(&map, I(-1), I(0)), 1u);
    EXPECT_EQ(slots(&map), (std::vector<ox_obj_t>{I(4), I(-1), I(7), I(2), I(12)}));

    // Full of live keys: the next key rehashes to 6 slots, re-inserting in
    // old slot order (4 -> 4, -1 -> 3, 7 -> 1, 2 -> 2, 12 -> 0), then 9 -> 5.
    EXPECT_EQ(put(&map, I(9), I(0)), 5u);
    EXPECT_EQ(map.alloc, 6u);
    EXPECT_EQ(slots(&map), (std::vector<ox_obj_t>{I(12), I(7), I(2), I(-1), I(4), I(9)}));
}

TEST_F(MapTest, RemovalLeavesEmptyOrDeletedByTheNextSlot) {
    ox_map_t map;
    ox_map_init(&map, 5);
    for (ox_int_t k : {7, 2, 12, 4}) {
        put(&map, I(k), I(k * 10));
    }
    ASSERT_EQ(slots(&map), (std::vector<ox_obj_t>{I(4), EMPTY, I(7), I(2), I(12)}));

    // 4 sits in slot 0 and slot 1 is empty: no chain passes, so slot 0 empties.
    ox_map_elem_t *removed = ox_map_lookup(&map, I(4), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, I(40)) << "the caller still reads the removed value";
    // 7 sits in slot 2 and slot 3 is live: the chain to 2 and 12 must survive.
    removed = ox_map_lookup(&map, I(7), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(removed->value, I(70));
    EXPECT_EQ(slots(&map), (std::vector<ox_obj_t>{EMPTY, EMPTY, DELETED, I(2), I(12)}));
    EXPECT_EQ(map.used, 2u);

    EXPECT_EQ(ox_map_lookup(&map, I(12), OX_MAP_LOOKUP)->value, I(120));
    EXPECT_EQ(ox_map_lookup(&map, I(2), OX_MAP_LOOKUP)->value, I(20));
    EXPECT_EQ(ox_map_lookup(&map, I(7), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ox_map_lookup(&map, I(7), OX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);

    // 17 starts at slot 2 and reuses the deleted slot met on its path, after
    // making sure it is not further down the chain.
    EXPECT_EQ(put(&map, I(17), I(170)), 2u);
    EXPECT_EQ(map.used, 3u);
    EXPECT_EQ(map.alloc, 5u);
}

TEST_F(MapTest, AFullMapAnswersMissingKeysWithoutGrowing) {
    ox_map_t map;
    ox_map_init(&map, 0);
    put(&map, I(1), I(1));
    put(&map, I(2), I(2));
    ASSERT_EQ(map.alloc, 2u);
    ox_map_elem_t *table = map.table;
    EXPECT_EQ(ox_map_lookup(&map, I(3), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ox_map_lookup(&map, I(3), OX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(map.alloc, 2u);
    EXPECT_EQ(map.table, table);
}

TEST_F(MapTest, MapsAndSetsWithoutATableAnswerNotFound) {
    ox_map_t map;
    ox_map_init(&map, 0);
    ox_set_t set;
    ox_set_init(&set, 0);
    for (ox_map_lookup_kind_t kind : {OX_MAP_LOOKUP, OX_MAP_LOOKUP_REMOVE_IF_FOUND}) {
        EXPECT_EQ(ox_map_lookup(&map, I(5), kind), nullptr);
        EXPECT_EQ(ox_set_lookup(&set, I(5), kind), OX_OBJ_NULL);
    }
    EXPECT_EQ(ox_map_get(&map, Q(OX_QSTR_key)), OX_OBJ_NULL);
    EXPECT_EQ(ox_set_remove_first(&set), OX_OBJ_NULL);
    put(&map, I(5), I(1));
    EXPECT_EQ(map.alloc, 2u);
    ox_map_clear(&map);
    EXPECT_EQ(ox_map_lookup(&map, I(5), OX_MAP_LOOKUP), nullptr);
    EXPECT_EQ(map.all_keys_are_qstrs, 1u);
}

TEST_F(MapTest, AFailedRehashLeavesTheMapAsItWas) {
    // The failed growth runs a collection: `map` on this frame must be seen.
    ox_stack_set_top(__builtin_frame_address(0));
    // A table the outer heap can give, whose next size it cannot.
    size_t limit = port_heap_get_largest_free_size();
    size_t alloc = 2;
    while (get_hash_alloc_greater_or_equal_to(alloc + 1) * sizeof(ox_map_elem_t) <= limit) {
        alloc = get_hash_alloc_greater_or_equal_to(alloc + 1);
    }
    ASSERT_LT(alloc * sizeof(ox_map_elem_t), limit);
    ox_map_t map;
    ox_map_init(&map, alloc);
    for (size_t k = 0; k < alloc; k++) {
        put(&map, I(k), I(k));
    }
    ox_map_elem_t *table = map.table;
    vm_raised r = vm_catch([&] { put(&map, I(alloc), I(0)); });
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    EXPECT_EQ(map.alloc, alloc);
    EXPECT_EQ(map.used, alloc);
    EXPECT_EQ(map.table, table);
    EXPECT_NE(gc_nbytes(table), 0u) << "the old table survived the collection";
    EXPECT_EQ(ox_map_get(&map, I(alloc - 1)), I(alloc - 1));
    EXPECT_EQ(ox_map_get(&map, I(alloc)), OX_OBJ_NULL);
    ox_map_deinit(&map);
}

// ---------------------------------------------------------------------------
// Interned-string keys.

TEST_F(MapTest, AHeapStringFindsTheSlotOfTheInternedString) {
    ox_map_t map;
    ox_map_init(&map, 0);
    size_t slot = put(&map, Q(OX_QSTR_key), I(1));
    put(&map, Q(OX_QSTR_value), I(2));
    ox_obj_t runtime_key = heap_str("key");
    ASSERT_TRUE(ox_obj_is_type(runtime_key, &ox_type_str));
    ox_map_elem_t *found = ox_map_lookup(&map, runtime_key, OX_MAP_LOOKUP);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<size_t>(found - map.table), slot);
    EXPECT_EQ(found->key, Q(OX_QSTR_key)) << "the stored key is kept";
    // Adding under the heap string finds the existing entry too.
    EXPECT_EQ(static_cast<size_t>(ox_map_lookup(&map, runtime_key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND) - map.table), slot);
    EXPECT_EQ(map.used, 2u);
    EXPECT_EQ(map.all_keys_are_qstrs, 1u);

    put(&map, heap_str("not interned anywhere"), I(3));
    EXPECT_EQ(map.all_keys_are_qstrs, 0u);
    EXPECT_EQ(ox_map_get(&map, heap_str("not interned anywhere")), I(3));
}

TEST_F(MapTest, AMapOfInternedKeysRejectsOtherKeysWithoutHashingThem) {
    ox_map_t map;
    ox_map_init(&map, 0);
    put(&map, Q(OX_QSTR_key), I(1));
    ox_obj_t unhashable = ox_obj_new_list(0, nullptr);
    ox_map_elem_t *found = reinterpret_cast<ox_map_elem_t *>(1);
    vm_raised r = vm_catch([&] { found = ox_map_lookup(&map, unhashable, OX_MAP_LOOKUP); });
    EXPECT_EQ(r.type, nullptr);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(ox_map_lookup(&map, I(1), OX_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);

    // Once a key of another kind is in, every lookup hashes.
    put(&map, I(1), I(2));
    r = vm_catch([&] { ox_map_lookup(&map, unhashable, OX_MAP_LOOKUP); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

// ---------------------------------------------------------------------------
// Fixed and ordered maps.

TEST_F(MapTest, AFixedMapIsSearchedInPlace) {
    static const ox_obj_t pairs[] = {Q(OX_QSTR_key), I(1), Q(OX_QSTR_value), I(2)};
    ox_map_t map;
    ox_map_init_fixed_table(&map, 2, pairs);
    EXPECT_EQ(map.is_fixed, 1u);
    EXPECT_EQ(map.is_ordered, 1u);
    EXPECT_EQ(map.used, 2u);
    EXPECT_EQ(ox_map_get(&map, Q(OX_QSTR_value)), I(2));
    EXPECT_EQ(ox_map_get(&map, heap_str("key")), I(1));
    EXPECT_EQ(ox_map_get(&map, Q(OX_QSTR_items)), OX_OBJ_NULL);
    EXPECT_EQ(ox_map_get(&map, I(1)), OX_OBJ_NULL);
    EXPECT_EQ(reinterpret_cast<const ox_obj_t *>(map.table), pairs);
    ox_map_deinit(&map);  // never frees a constant table
    EXPECT_EQ(reinterpret_cast<const ox_obj_t *>(map.table), pairs);
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrderAndClosesGapsOnRemoval) {
    ox_map_t map;
    ox_map_init(&map, 0);
    map.is_ordered = 1;
    for (ox_int_t k : {50, 10, 40, 20, 30}) {
        put(&map, I(k), I(k + 1));
    }
    EXPECT_EQ(map.alloc, 8u) << "ordered maps grow by 4 slots";
    EXPECT_EQ(slots(&map), (std::vector<ox_obj_t>{I(50), I(10), I(40), I(20), I(30), EMPTY, EMPTY, EMPTY}));

    ox_map_elem_t *removed = ox_map_lookup(&map, I(10), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(removed, &map.table[4]);
    EXPECT_EQ(removed->key, EMPTY);
    EXPECT_EQ(removed->value, I(11));
    EXPECT_EQ(map.used, 4u);
    EXPECT_EQ(slots(&map), (std::vector<ox_obj_t>{I(50), I(40), I(20), I(30), EMPTY, EMPTY, EMPTY, EMPTY}));

    put(&map, I(10), I(12));
    EXPECT_EQ(slots(&map), (std::vector<ox_obj_t>{I(50), I(40), I(20), I(30), I(10), EMPTY, EMPTY, EMPTY}));
    EXPECT_EQ(ox_map_get(&map, I(20)), I(21));
    EXPECT_EQ(ox_map_get(&map, I(10)), I(12));

    ox_map_clear(&map);
    EXPECT_EQ(map.is_ordered, 1u) << "clear keeps the shape";
    EXPECT_EQ(map.alloc, 0u);
}

// ---------------------------------------------------------------------------
// The set table.

std::vector<ox_obj_t> set_slots(const ox_set_t *set) {
    return std::vector<ox_obj_t>(set->table, set->table + set->alloc);
}

TEST_F(MapTest, SetTableProbesGrowsAndRemovesLikeTheMap) {
    ox_set_t set;
    ox_set_init(&set, 0);
    for (ox_int_t k : {3, 5, 1}) {
        EXPECT_EQ(ox_set_lookup(&set, I(k), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(k));
    }
    // 2 slots (3 -> 1, 5 -> 0) grew to 4 for the third: 5 -> 1, 3 -> 3 in old
    // slot order, then 1 -> 1 taken -> 2.
    EXPECT_EQ(set.alloc, 4u);
    EXPECT_EQ(set_slots(&set), (std::vector<ox_obj_t>{EMPTY, I(5), I(1), I(3)}));
    EXPECT_EQ(ox_set_lookup(&set, I(5), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(5));
    EXPECT_EQ(set.used, 3u);

    // Slot 2 is followed by a live slot: deleted marker; slot 3 by an empty one.
    EXPECT_EQ(ox_set_lookup(&set, I(1), OX_MAP_LOOKUP_REMOVE_IF_FOUND), I(1));
    EXPECT_EQ(ox_set_lookup(&set, I(3), OX_MAP_LOOKUP_REMOVE_IF_FOUND), I(3));
    EXPECT_EQ(set_slots(&set), (std::vector<ox_obj_t>{EMPTY, I(5), DELETED, EMPTY}));
    EXPECT_EQ(ox_set_lookup(&set, I(3), OX_MAP_LOOKUP), OX_OBJ_NULL);

    // Toggle: removes what is there, inserts what is not (reusing the marker).
    EXPECT_EQ(ox_set_lookup(&set, I(5), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), I(5));
    EXPECT_EQ(ox_set_lookup(&set, I(5), OX_MAP_LOOKUP), OX_OBJ_NULL);
    EXPECT_EQ(ox_set_lookup(&set, I(9), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), I(9));
    // 9 starts at slot 1, now a marker after 5's removal, and takes it.
    EXPECT_EQ(set_slots(&set), (std::vector<ox_obj_t>{EMPTY, I(9), DELETED, EMPTY}));
    EXPECT_EQ(set.used, 1u);
}

TEST_F(MapTest, SetComparesEveryElementByEquality) {
    ox_set_t set;
    ox_set_init(&set, 0);
    ox_set_lookup(&set, Q(OX_QSTR_key), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(ox_set_lookup(&set, heap_str("key"), OX_MAP_LOOKUP), Q(OX_QSTR_key));
    EXPECT_EQ(ox_set_lookup(&set, heap_str("key"), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), Q(OX_QSTR_key));
    EXPECT_EQ(set.used, 1u);
}

TEST_F(MapTest, SetRemoveFirstTakesTheLowestSlot) {
    ox_set_t set;
    ox_set_init(&set, 6);
    for (ox_int_t k : {4, 1, 5}) {
        ox_set_lookup(&set, I(k), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    EXPECT_EQ(ox_set_remove_first(&set), I(1));
    EXPECT_EQ(ox_set_remove_first(&set), I(4));
    EXPECT_EQ(ox_set_remove_first(&set), I(5));
    EXPECT_EQ(ox_set_remove_first(&set), OX_OBJ_NULL);
    EXPECT_EQ(set.used, 0u);
    ox_set_clear(&set);
    EXPECT_EQ(set.table, nullptr);
    EXPECT_EQ(ox_set_lookup(&set, I(1), OX_MAP_LOOKUP), OX_OBJ_NULL);
}

}  // namespace
