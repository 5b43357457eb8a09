// Sets, deques and in-memory streams below what a program can observe:
// iteration without allocation, tables released or shared as intended, the
// ring's cleared slots, sizes refused before allocating, and borrowed
// stream buffers.

#include <gtest/gtest.h>

#include <cstring>

#include "py/gc.h"
#include "py/objdeque.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

class CollectionsTest : public VmTest {
protected:
    static size_t heap_used() {
        gc_info_t info;
        gc_info(&info);
        return info.used;
    }
    static ox_obj_t make(const ox_obj_type_t *type, size_t n_args, const ox_obj_t *args) {
        return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_MAKE_NEW).make_new(type, n_args, 0, args);
    }
    static ox_obj_t call_method(ox_obj_t self, qstr name, size_t n_args, const ox_obj_t *args) {
        ox_obj_t call[4];
        ox_load_method(self, name, call);
        for (size_t i = 0; i < n_args; i++) {
            call[2 + i] = args[i];
        }
        return ox_call_method_n_kw(n_args, 0, call);
    }
    static ox_obj_set_t *set_of(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_set_t>(o); }
    static ox_obj_deque_t *deque_of(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_deque_t>(o); }
    static ox_obj_t range_list(ox_int_t n) {
        ox_obj_t list = ox_obj_new_list(0, nullptr);
        for (ox_int_t i = 0; i < n; i++) {
            ox_obj_list_append(list, small(i));
        }
        return list;
    }
};

TEST_F(CollectionsTest, SetDisplayCollapsesDuplicatesAndStoreAddsOnce) {
    ox_obj_t items[] = {small(1), small(2), small(1), small(3)};
    ox_obj_t s = ox_obj_new_set(4, items);
    EXPECT_EQ(set_of(s)->set.used, 3u);
    ox_obj_set_store(s, small(2));
    ox_obj_set_store(s, small(4));
    EXPECT_EQ(set_of(s)->set.used, 4u);
    ox_obj_t empty = ox_obj_new_set(0, nullptr);
    EXPECT_EQ(set_of(empty)->set.used, 0u);
    EXPECT_EQ(vm_print_to_string(empty, PRINT_REPR), "set()");
}

TEST_F(CollectionsTest, ContainerIterationFillsTheCallersBuffer) {
    ox_obj_t items[] = {small(1), small(2), small(3)};
    ox_obj_t args[] = {ox_obj_new_tuple(3, items), small(5)};
    ox_obj_t containers[] = {ox_obj_new_set(3, items), make(&ox_type_frozenset, 1, args),
                             make(&ox_type_deque, 2, args)};
    for (ox_obj_t c : containers) {
        ox_obj_iter_buf_t buf;
        size_t used_before = heap_used();
        ox_obj_t it = ox_getiter(c, &buf);
        EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));
        ox_int_t sum = 0;
        ox_obj_t item;
        while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            sum += OX_OBJ_SMALL_INT_VALUE(item);
        }
        EXPECT_EQ(sum, 6);
        EXPECT_EQ(heap_used(), used_before);
        EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    }
}

// A copy duplicates the table word for word, deleted markers included, so
// it keeps the source's slot order.
TEST_F(CollectionsTest, CopyKeepsTheTableWordForWord) {
    ox_obj_t s = ox_obj_new_set(0, nullptr);
    for (ox_int_t i = 0; i < 12; i++) {
        ox_obj_set_store(s, small(i * 7));
    }
    ox_obj_t arg = small(14);
    call_method(s, OX_QSTR_remove, 1, &arg);
    ox_obj_t copy = call_method(s, OX_QSTR_copy, 0, nullptr);
    const ox_set_t &a = set_of(s)->set;
    const ox_set_t &b = set_of(copy)->set;
    ASSERT_EQ(a.alloc, b.alloc);
    EXPECT_EQ(a.used, b.used);
    EXPECT_NE(a.table, b.table);
    EXPECT_EQ(std::memcmp(a.table, b.table, a.alloc * sizeof(ox_obj_t)), 0);
}

// The temporary set made from a non-set operand gives its table back at
// once: afterwards the heap holds at most the small temporary objects.
TEST_F(CollectionsTest, SubsetTestReleasesTemporaryTables) {
    ox_obj_t items[] = {small(1), small(2)};
    ox_obj_t s = ox_obj_new_set(2, items);
    ox_obj_t big = range_list(300);
    size_t used_before = heap_used();
    EXPECT_EQ(call_method(s, OX_QSTR_issubset, 1, &big), ox_const_true);
    EXPECT_LT(heap_used() - used_before, 300 * sizeof(ox_obj_t));
}

TEST_F(CollectionsTest, IntersectionUpdateTakesOverTheNewTable) {
    ox_obj_t s = ox_obj_new_set(0, nullptr);
    for (ox_int_t i = 0; i < 40; i++) {
        ox_obj_set_store(s, small(i));
    }
    ox_obj_t old_table = OX_OBJ_FROM_PTR(set_of(s)->set.table);
    ox_obj_t other = range_list(3);
    call_method(s, OX_QSTR_intersection_update, 1, &other);
    EXPECT_EQ(set_of(s)->set.used, 3u);
    EXPECT_NE(OX_OBJ_FROM_PTR(set_of(s)->set.table), old_table);
    call_method(s, OX_QSTR_intersection_update, 1, &s);  // with itself: unchanged
    EXPECT_EQ(set_of(s)->set.used, 3u);
}

// Every slot outside the live run is null, whichever end discarded or
// popped, so the collector keeps no removed item alive.
TEST_F(CollectionsTest, DequeClearsVacatedSlots) {
    ox_obj_t args[] = {ox_const_empty_tuple, small(3)};
    ox_obj_t d = make(&ox_type_deque, 2, args);
    auto live_slots_only = [&] {
        const ox_obj_deque_t *q = deque_of(d);
        for (size_t i = 0; i < q->alloc; i++) {
            bool live = q->i_get <= q->i_put ? (i >= q->i_get && i < q->i_put) : (i >= q->i_get || i < q->i_put);
            if (live != (q->items[i] != OX_OBJ_NULL)) {
                return false;
            }
        }
        return true;
    };
    for (ox_int_t i = 0; i < 7; i++) {
        ox_obj_deque_append(d, ox_obj_new_list(0, nullptr));
        EXPECT_TRUE(live_slots_only()) << "append " << i;
    }
    for (ox_int_t i = 0; i < 5; i++) {
        ox_obj_deque_appendleft(d, ox_obj_new_list(0, nullptr));
        EXPECT_TRUE(live_slots_only()) << "appendleft " << i;
    }
    call_method(d, OX_QSTR_pop, 0, nullptr);
    EXPECT_TRUE(live_slots_only());
    call_method(d, OX_QSTR_popleft, 0, nullptr);
    EXPECT_TRUE(live_slots_only());
}

// maxlen + 1 slots of a word each: for these the byte count wraps to 0 or
// 4, a block that would "succeed" and be overrun by the first appends. The
// size is refused with MemoryError instead.
TEST_F(CollectionsTest, DequeRefusesRingsWhoseSizeWraps) {
    for (ox_int_t maxlen : {ox_int_t(0x3FFFFFFF), ox_int_t(0x40000000), ox_int_t(INTPTR_MAX)}) {
        ox_obj_t args[] = {ox_const_empty_tuple, ox_obj_new_int(maxlen)};
        vm_raised r = vm_catch([&] { make(&ox_type_deque, 2, args); });
        EXPECT_EQ(r.type, &ox_type_MemoryError) << maxlen;
    }
}

// A stream made from a string reads the string's own bytes until the first
// write, which copies them and leaves the string unchanged.
TEST_F(CollectionsTest, StringIOBorrowsUntilTheFirstWrite) {
    const char text[] = "not an interned text at all";
    ox_obj_t str = ox_obj_new_str(text, sizeof text - 1);
    ox_obj_t s = make(&ox_type_stringio, 1, &str);
    const auto *stream = OX_OBJ_TO_PTR<ox_obj_stringio_t>(s);
    size_t len;
    const char *data = ox_obj_str_get_data(str, &len);
    EXPECT_EQ(stream->vstr->buf, data);
    EXPECT_EQ(stream->ref_obj, str);
    ox_obj_t word = ox_obj_new_str("NOT", 3);
    call_method(s, OX_QSTR_write, 1, &word);
    EXPECT_NE(stream->vstr->buf, data);
    EXPECT_EQ(stream->ref_obj, OX_OBJ_NULL);
    EXPECT_EQ(std::string(data, len), text);
    EXPECT_EQ(vm_print_to_string(call_method(s, OX_QSTR_getvalue, 0, nullptr), PRINT_STR),
              "NOT an interned text at all");
}

TEST_F(CollectionsTest, StreamSeekRefusesWrappingPositions) {
    ox_obj_t b = make(&ox_type_bytesio, 0, nullptr);
    int errcode = 0;
    EXPECT_EQ(ox_stream_seek(b, INTPTR_MAX, 0, &errcode), INTPTR_MAX);
    EXPECT_EQ(ox_stream_seek(b, 1, 1, &errcode), -1);
    EXPECT_EQ(errcode, 22);
    EXPECT_EQ(ox_stream_seek(b, INTPTR_MIN, 1, &errcode), 0);
    EXPECT_EQ(ox_stream_seek(b, 5, 3, &errcode), -1);
    EXPECT_EQ(errcode, 22);
}

}  // namespace
