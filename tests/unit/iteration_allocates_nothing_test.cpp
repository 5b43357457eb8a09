// A `for` loop over a built-in container allocates nothing: the container's
// iterator is built in the caller's four-word buffer (on the machine stack,
// or in the frame's stack slots for compiled code), and each step hands out
// an existing item or an immediate word.

#include <gtest/gtest.h>

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"
#include "tests/unit/vm_source.h"

namespace {

ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

class SeqIterAllocTest : public VmTest {
protected:
    // One container of every kind, each holding three items.
    void make_containers() {
        ox_obj_t items[] = {small(1), small(2), small(3)};
        containers[0] = ox_obj_new_list(3, items);
        containers[1] = ox_obj_new_tuple(3, items);
        containers[2] = ox_obj_new_str("abc", 3);
        containers[3] = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("\x01\x02\x03"), 3);
        containers[4] = ox_obj_new_range(0, 3, 1);
        containers[5] = ox_obj_new_dict(3);
        for (ox_obj_t item : items) {
            ox_obj_dict_store(containers[5], item, ox_const_none);
        }
    }
    static constexpr const char *kNames[] = {"list", "tuple", "str", "bytes", "range", "dict"};
    ox_obj_t containers[6] = {};

    static vm_raised run(const char *src, ox_obj_t globals) { return vm_run_source(src, globals); }
};

TEST_F(SeqIterAllocTest, GetIterFillsTheBufferAndStepsAllocateNothing) {
    make_containers();
    for (size_t k = 0; k < OX_ARRAY_SIZE(containers); k++) {
        SCOPED_TRACE(kNames[k]);
        // A first pass interns the one-character strings a str yields; that
        // happens once per text, not per loop.
        ox_obj_iter_buf_t warm;
        for (ox_obj_t it = ox_getiter(containers[k], &warm); ox_iternext(it) != OX_OBJ_STOP_ITERATION;) {
        }
        ox_obj_iter_buf_t buf;
        size_t before = heap_used();
        ox_obj_t it = ox_getiter(containers[k], &buf);
        EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf)) << "the iterator must live in the caller's buffer";
        size_t n = 0;
        while (ox_iternext(it) != OX_OBJ_STOP_ITERATION) {
            n++;
        }
        EXPECT_EQ(n, 3u);
        EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
        EXPECT_EQ(heap_used(), before);
    }
}

// The same through compiled code: a function whose loop body does only
// small-integer work is called with each container and leaves the heap as
// it found it.
TEST_F(SeqIterAllocTest, CompiledForLoopOverEachContainerAllocatesNothing) {
    ox_obj_t globals = ox_obj_new_dict(2);
    vm_raised r = run("def count(c):\n    n = 0\n    for x in c:\n        n += 1\n    return n\n", globals);
    ASSERT_EQ(r.type, nullptr) << r.message;
    ox_obj_t count = ox_obj_dict_get(globals, OX_OBJ_NEW_QSTR(qstr_from_str("count")));
    make_containers();
    for (size_t k = 0; k < OX_ARRAY_SIZE(containers); k++) {
        SCOPED_TRACE(kNames[k]);
        ox_obj_t result = OX_OBJ_NULL;
        r = vm_catch([&] { result = ox_call_function_1(count, containers[k]); });  // warm-up
        ASSERT_EQ(r.type, nullptr) << r.message;
        size_t before = heap_used();
        r = vm_catch([&] { result = ox_call_function_1(count, containers[k]); });
        size_t after = heap_used();
        ASSERT_EQ(r.type, nullptr) << r.message;
        EXPECT_EQ(result, small(3));
        EXPECT_EQ(after, before);
    }
}

}  // namespace
