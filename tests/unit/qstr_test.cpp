// Interned strings: the fixed static ids, the sorted main pool, interning
// into heap pools and chunks, and the failure paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/unit/vm_fixture.h"

namespace {

class QstrTest : public VmTest {
protected:
    // Interns a text that no firmware source names.
    static qstr intern(const std::string &s) { return qstr_from_strn(s.data(), s.size()); }
    static std::string text(qstr q) {
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        return std::string(reinterpret_cast<const char *>(data), len);
    }
    // A distinct 15-byte text per number (16 bytes of storage with its zero).
    static std::string name15(unsigned i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "chunk-test-%04u", i % 10000);
        return buf;
    }
};

TEST_F(QstrTest, StaticIdsAreFixed) {
    // Precompiled module files name these ids by number.
    const struct {
        const char *str;
        size_t len;
        qstr id;
    } cases[] = {
        {"", 0, 1},          {"__dir__", 7, 2},  {"\n", 1, 3},      {" ", 1, 4},
        {"<module>", 8, 7},  {"__init__", 8, 17}, {"utf-8", 5, 161}, {"<dictcomp>", 10, 166},
        {"__abs__", 7, 171}, {"__xor__", 7, 216},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qstr_find_strn(c.str, c.len), c.id) << c.str;
        EXPECT_EQ(qstr_from_strn(c.str, c.len), c.id) << c.str;
        EXPECT_EQ(text(c.id), std::string(c.str, c.len));
    }
    EXPECT_EQ(OX_QSTR___init__, 17u);
    EXPECT_EQ(OX_QSTR__lt_module_gt_, 7u);
    EXPECT_EQ(OX_QSTR_utf_dash_8, 161u);
    EXPECT_EQ(OX_QSTR___xor__, 216u);
    // The null id names no string.
    EXPECT_EQ(qstr_len(0), 0u);
    EXPECT_EQ(qstr_hash(0), 0);
}

TEST_F(QstrTest, InterningAStaticStringAllocatesNothing) {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    EXPECT_EQ(qstr_from_str("__init__"), 17u);
    EXPECT_EQ(OX_STATE_VM(last_pool), pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
}

TEST_F(QstrTest, HashRule) {
    const struct {
        const char *str;
        qstr_hash_t hash;
    } cases[] = {{"", 5}, {"a", 196}, {"abc", 133}, {"__init__", 95}, {"hello world", 69},
                 {"hm", 1} /* computes to 0 */};
    for (const auto &c : cases) {
        EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const uint8_t *>(c.str), std::strlen(c.str)),
                  c.hash)
            << c.str;
    }
    qstr q = intern("hm");
    EXPECT_EQ(qstr_hash(q), 1);
    EXPECT_EQ(qstr_find_strn("hm", 2), q);
}

// Every entry of both constant pools carries the hash and length of its
// bytes, the main pool is strictly ascending (so each string is there once),
// and every string is found at its own id.
TEST_F(QstrTest, ConstantPoolsAreConsistent) {
    const qstr_pool_t &stat = ox_qstr_const_pool_static;
    const qstr_pool_t &main = ox_qstr_const_pool;
    EXPECT_EQ(stat.prev, nullptr);
    EXPECT_EQ(stat.total_prev_len, 0u);
    EXPECT_EQ(stat.is_sorted, 0u);
    EXPECT_EQ(stat.len, 217u);
    EXPECT_EQ(main.prev, &stat);
    EXPECT_EQ(main.total_prev_len, 217u);
    EXPECT_EQ(main.is_sorted, 1u);
    EXPECT_EQ(main.total_prev_len + main.len, size_t(OX_QSTR_NUMBER_OF));
    EXPECT_EQ(main.alloc, 10u);
    for (const qstr_pool_t *pool : {&stat, &main}) {
        for (size_t i = pool == &stat ? 1 : 0; i < pool->len; i++) {
            const char *s = pool->qstrs[i];
            size_t len = std::strlen(s);
            ASSERT_EQ(pool->lengths[i], len) << s;
            ASSERT_EQ(pool->hashes[i], qstr_compute_hash(reinterpret_cast<const uint8_t *>(s), len))
                << s;
            qstr id = pool->total_prev_len + i;
            ASSERT_EQ(qstr_find_strn(s, len), id) << s;
        }
    }
    for (size_t i = 1; i < main.len; i++) {
        ASSERT_LT(std::strcmp(main.qstrs[i - 1], main.qstrs[i]), 0)
            << main.qstrs[i - 1] << " / " << main.qstrs[i];
    }
    for (size_t i = 0; i < main.len; i++) {
        for (size_t j = 1; j < stat.len; j++) {
            ASSERT_STRNE(main.qstrs[i], stat.qstrs[j]);
        }
    }
}

// The binary search compares only the query's bytes, so a proper prefix
// lands on an entry it is a prefix of; the length byte must reject it.
TEST_F(QstrTest, ProperPrefixOfAPooledStringIsNotFoundThroughIt) {
    const qstr_pool_t &main = ox_qstr_const_pool;
    size_t checked = 0;
    for (size_t i = 0; i < main.len; i++) {
        std::string s = main.qstrs[i];
        for (size_t n = 1; n < s.size(); n++) {
            qstr q = qstr_find_strn(s.data(), n);
            if (q != 0) {
                ASSERT_EQ(text(q), s.substr(0, n));
            }
            checked++;
        }
        // An extension of a pooled string is no match for it either.
        std::string longer = s + "\x01";
        ASSERT_EQ(qstr_find_strn(longer.data(), longer.size()), 0u) << s;
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(qstr_find_strn("__ini", 5), 0u);
    EXPECT_EQ(qstr_find_strn("\x01", 1), 0u);  // before every entry
    EXPECT_EQ(qstr_find_strn("\xff\xff", 2), 0u);  // after every entry
}

TEST_F(QstrTest, LengthLimit) {
    std::string s255(255, 'x');
    qstr q = intern(s255);
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(text(q), s255);
    EXPECT_EQ(qstr_str(q)[255], '\0');

    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    char *chunk = OX_STATE_VM(qstr_last_chunk);
    size_t used = OX_STATE_VM(qstr_last_used);
    std::string s256(256, 'y');
    vm_raised r = vm_catch([&] { qstr_from_strn(s256.data(), s256.size()); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "name too long");
    EXPECT_EQ(OX_STATE_VM(last_pool), pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), chunk);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), used);
}

TEST_F(QstrTest, SameStringSameIdUntilReset) {
    qstr a = intern("not a firmware name");
    EXPECT_GE(a, qstr(OX_QSTR_NUMBER_OF));
    EXPECT_EQ(intern("not a firmware name"), a);
    EXPECT_EQ(qstr_find_strn("not a firmware name", 19), a);
    EXPECT_NE(intern("another new name"), a);

    qstr_reset();
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("not a firmware name", 19), 0u);
    EXPECT_EQ(qstr_find_strn("another new name", 16), 0u);
    qstr again = intern("not a firmware name");
    EXPECT_EQ(text(again), "not a firmware name");
    EXPECT_EQ(qstr_find_strn("__init__", 8), 17u);
}

TEST_F(QstrTest, HeapPoolsDoubleWithConsecutiveIds) {
    ASSERT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    const qstr first_id = OX_QSTR_NUMBER_OF;
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(intern(name15(i)), first_id + qstr(i));
    }
    const qstr_pool_t *first = OX_STATE_VM(last_pool);
    EXPECT_EQ(first->prev, &ox_qstr_const_pool);
    EXPECT_EQ(first->alloc, 20u);
    EXPECT_EQ(first->len, 20u);
    EXPECT_EQ(first->total_prev_len, first_id);
    EXPECT_EQ(first->is_sorted, 0u);

    // The 21st string starts the second heap pool.
    EXPECT_EQ(intern(name15(20)), first_id + 20);
    const qstr_pool_t *second = OX_STATE_VM(last_pool);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(second->alloc, 40u);
    EXPECT_EQ(second->len, 1u);
    EXPECT_EQ(second->total_prev_len, first_id + 20);

    // Ids in older pools keep their strings.
    for (int i = 0; i <= 20; i++) {
        ASSERT_EQ(text(first_id + qstr(i)), name15(i));
        ASSERT_EQ(qstr_find_strn(name15(i).data(), 15), first_id + qstr(i));
    }
}

TEST_F(QstrTest, ChunkPacksStringsAndGrowsInPlace) {
    ASSERT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    // The first chunk holds 128 bytes: eight 15-byte names. The first heap
    // pool is allocated right after it, so the ninth name needs a new chunk.
    intern(name15(0));
    char *first_chunk = OX_STATE_VM(qstr_last_chunk);
    ASSERT_NE(first_chunk, nullptr);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 128u);
    for (int i = 1; i < 8; i++) {
        intern(name15(i));
    }
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), first_chunk);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 128u);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(qstr_str(OX_QSTR_NUMBER_OF + qstr(i)), first_chunk + 16 * i);
    }

    intern(name15(8));
    char *second_chunk = OX_STATE_VM(qstr_last_chunk);
    EXPECT_NE(second_chunk, first_chunk);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 16u);
    for (int i = 9; i < 16; i++) {
        intern(name15(i));
    }
    // Nothing follows the second chunk: it grows in place by exactly each
    // string's size.
    for (int i = 16; i < 20; i++) {
        intern(name15(i));
        EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), second_chunk);
        EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 128u + 16u * size_t(i - 15));
        EXPECT_EQ(OX_STATE_VM(qstr_last_used), OX_STATE_VM(qstr_last_alloc));
    }
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(text(OX_QSTR_NUMBER_OF + qstr(i)), name15(i));
    }
}

TEST_F(QstrTest, NoMemoryForCharactersLeavesTheChainUnchanged) {
    ASSERT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    gc_lock();  // every allocation fails
    vm_raised r = vm_catch([] { qstr_from_str("needs a chunk"); });
    gc_unlock();
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("needs a chunk", 13), 0u);
    EXPECT_EQ(text(intern("needs a chunk")), "needs a chunk");
}

TEST_F(QstrTest, NoMemoryForAPoolDropsTheChunk) {
    ASSERT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    // Twenty 4-byte entries fill the first pool and leave room in the chunk,
    // so the next string needs only a pool.
    for (int i = 0; i < 20; i++) {
        char s[4] = {'~', char('a' + i), '~', 0};
        intern(s);
    }
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    ASSERT_EQ(pool->len, pool->alloc);
    ASSERT_LT(OX_STATE_VM(qstr_last_used) + 5, OX_STATE_VM(qstr_last_alloc));
    gc_lock();
    vm_raised r = vm_catch([] { qstr_from_str("~no~"); });
    gc_unlock();
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    EXPECT_EQ(OX_STATE_VM(last_pool), pool);
    EXPECT_EQ(pool->len, 20u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_find_strn("~no~", 4), 0u);

    qstr q = intern("~no~");
    EXPECT_EQ(q, OX_QSTR_NUMBER_OF + 20);
    EXPECT_EQ(text(q), "~no~");
    EXPECT_EQ(text(OX_QSTR_NUMBER_OF + 19), "~t~");
}

}  // namespace
