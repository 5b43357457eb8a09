// The shortcuts of the lookup paths must never change an answer: the
// interned-string filter across interning, pool chains swapped underneath it
// and instance resets; the slot hints of maps across removal, re-insertion,
// growth and reordering; and the allocator's first fit past full table bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "py/map.h"
#include "tests/unit/vm_fixture.h"

namespace {

class LookupHintsTest : public VmTest {};

std::string name_of(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "hint_name_%d", i);
    return buf;
}

qstr find(const std::string &s) { return qstr_find_strn(s.data(), s.size()); }

TEST_F(LookupHintsTest, EveryInternedStringIsFoundAndNoOtherIs) {
    qstr ids[300];
    for (int i = 0; i < 300; i++) {
        // Each lookup in between keeps the filter in step with the pools.
        EXPECT_EQ(OX_QSTR_NULL, find(name_of(i)));
        std::string s = name_of(i);
        ids[i] = qstr_from_strn(s.data(), s.size());
    }
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(ids[i], find(name_of(i))) << i;
    }
    for (int i = 300; i < 600; i++) {
        EXPECT_EQ(OX_QSTR_NULL, find(name_of(i))) << i;
    }
    EXPECT_EQ(OX_QSTR_append, find("append"));
    EXPECT_EQ(OX_QSTR___init__, find("__init__"));
}

TEST_F(LookupHintsTest, AChainSwappedUnderTheFilterIsSearchedAsItIs) {
    std::string s = name_of(1);
    qstr q = qstr_from_strn(s.data(), s.size());
    ASSERT_EQ(q, find(s));
    const qstr_pool_t *saved = OX_STATE_VM(last_pool);
    OX_STATE_VM(last_pool) = &ox_qstr_const_pool;
    EXPECT_EQ(OX_QSTR_NULL, find(s));
    EXPECT_EQ(OX_QSTR_len, find("len"));
    OX_STATE_VM(last_pool) = saved;
    EXPECT_EQ(q, find(s));
}

TEST_F(LookupHintsTest, ANewInstanceForgetsTheOldPools) {
    std::string s = name_of(7);
    qstr_from_strn(s.data(), s.size());
    ASSERT_NE(OX_QSTR_NULL, find(s));
    qstr_reset();
    EXPECT_EQ(OX_QSTR_NULL, find(s));
    qstr q = qstr_from_strn(s.data(), s.size());
    EXPECT_EQ(q, find(s));
}

// A map of interned keys looked up, then changed under the remembered slot.
TEST_F(LookupHintsTest, MapHintsFollowRemovalReinsertionAndGrowth) {
    ox_map_t map;
    ox_map_init(&map, 0);
    qstr names[40];
    for (int i = 0; i < 40; i++) {
        std::string s = name_of(100 + i);
        names[i] = qstr_from_strn(s.data(), s.size());
    }
    for (int i = 0; i < 5; i++) {
        ox_map_lookup(&map, OX_OBJ_NEW_QSTR(names[i]), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_NEW_SMALL_INT(i);
    }
    ox_obj_t k2 = OX_OBJ_NEW_QSTR(names[2]);
    ASSERT_EQ(OX_OBJ_NEW_SMALL_INT(2), ox_map_lookup(&map, k2, OX_MAP_LOOKUP)->value);
    ASSERT_NE(nullptr, ox_map_lookup(&map, k2, OX_MAP_LOOKUP_REMOVE_IF_FOUND));
    EXPECT_EQ(nullptr, ox_map_lookup(&map, k2, OX_MAP_LOOKUP));
    // Growth moves every key; the old hints must not answer for the new table.
    for (int i = 5; i < 40; i++) {
        ox_map_lookup(&map, OX_OBJ_NEW_QSTR(names[i]), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_NEW_SMALL_INT(i);
    }
    EXPECT_EQ(nullptr, ox_map_lookup(&map, k2, OX_MAP_LOOKUP));
    ox_map_lookup(&map, k2, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_NEW_SMALL_INT(-2);
    for (int i = 0; i < 40; i++) {
        ox_map_elem_t *elem = ox_map_lookup(&map, OX_OBJ_NEW_QSTR(names[i]), OX_MAP_LOOKUP);
        ASSERT_NE(nullptr, elem) << i;
        EXPECT_EQ(OX_OBJ_NEW_SMALL_INT(i == 2 ? -2 : i), elem->value) << i;
    }
    EXPECT_EQ(40u, map.used);
}

// In an ordered map, entries past `used` may still hold old keys' words.
TEST_F(LookupHintsTest, OrderedMapHintsIgnoreRemovedEntries) {
    ox_map_t map;
    ox_map_init(&map, 0);
    map.is_ordered = 1;
    ox_obj_t a = OX_OBJ_NEW_QSTR(OX_QSTR_append);
    ox_obj_t b = OX_OBJ_NEW_QSTR(OX_QSTR_pop);
    ox_map_lookup(&map, a, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_NEW_SMALL_INT(1);
    ox_map_lookup(&map, b, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_NEW_SMALL_INT(2);
    ASSERT_NE(nullptr, ox_map_lookup(&map, b, OX_MAP_LOOKUP));
    // What an OrderedDict's popitem leaves: the last entry marked, used lowered.
    map.table[1].key = OX_OBJ_SENTINEL;
    map.used = 1;
    EXPECT_EQ(nullptr, ox_map_lookup(&map, b, OX_MAP_LOOKUP));
    map.table[1].key = b;  // a stale word past the live entries
    EXPECT_EQ(nullptr, ox_map_lookup(&map, b, OX_MAP_LOOKUP));
    EXPECT_EQ(OX_OBJ_NEW_SMALL_INT(1), ox_map_lookup(&map, a, OX_MAP_LOOKUP)->value);
}

// Blocks freed between live ones are reused lowest first, also when whole
// allocation-table bytes of live blocks lie between them.
TEST_F(LookupHintsTest, AllocationStaysFirstFitPastFullTableBytes) {
    void *blocks[96];
    for (auto &b : blocks) {
        b = gc_alloc(16, 0);
        ASSERT_NE(nullptr, b);
    }
    for (int i = 1; i < 96; i++) {
        ASSERT_EQ(static_cast<uint8_t *>(blocks[i - 1]) + 16, blocks[i]) << "blocks not consecutive";
    }
    gc_free(blocks[41]);
    gc_free(blocks[60]);
    gc_free(blocks[80]);
    gc_free(blocks[81]);
    EXPECT_EQ(blocks[41], gc_alloc(16, 0));
    EXPECT_EQ(blocks[80], gc_alloc(32, 0));  // 60 alone is too small
    EXPECT_EQ(blocks[60], gc_alloc(16, 0));
}

}  // namespace
