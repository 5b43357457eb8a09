// Range arithmetic at the ends of the 32-bit word, slice resolution of
// indexes beyond the word, and the list block's growth and shrinking, which
// programs cannot observe directly.

#include <gtest/gtest.h>

#include <cstdint>

#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "tests/unit/vm_fixture.h"

namespace {

class RangeTest : public VmTest {};

constexpr ox_int_t MAX = INT32_MAX;
constexpr ox_int_t MIN = INT32_MIN;

// The values of the range counted by stepping in 64 bits, as a reference.
int64_t reference_length(int64_t start, int64_t stop, int64_t step) {
    if (step > 0) {
        return start < stop ? (stop - start + step - 1) / step : 0;
    }
    return start > stop ? (start - stop - step - 1) / -step : 0;
}

TEST_F(RangeTest, LengthsNearTheEndsOfTheWordDoNotWrap) {
    struct Case {
        ox_int_t start, stop, step;
    };
    const Case cases[] = {
        {MIN, MAX, 1},       {MAX, MIN, -1},      {MIN, MAX, MAX},     {MAX, MIN, MIN},
        {MIN, MAX, 2},       {MAX, MIN, -2},      {0, MAX, MAX},       {0, MIN, MIN},
        {MIN, MAX, MIN + 1}, {MAX - 1, MAX, MAX}, {MIN + 1, MIN, MIN}, {MIN, MIN + 1, MAX},
        {-1, MAX, 3},        {1, MIN, -3},        {MAX, MAX, 1},       {MIN, MIN, -1},
        {MIN, MAX, -1},      {MAX, MIN, 1},       {-5, 5, MIN},        {5, -5, MAX},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_range_length(c.start, c.stop, c.step), reference_length(c.start, c.stop, c.step))
            << c.start << " " << c.stop << " " << c.step;
    }
}

// Stepping past the end of the word must end the iteration, not wrap to
// the other end and continue; every value yielded lies in the range.
TEST_F(RangeTest, IterationStopsAtTheEndsOfTheWord) {
    struct Case {
        ox_int_t start, stop, step;
    };
    const Case cases[] = {
        {MAX - 2, MAX, 1}, {MAX - 10, MAX, 7}, {MIN + 2, MIN, -1}, {MIN + 10, MIN, -7},
        {MIN, MAX, MAX},   {MAX, MIN, MIN},    {0, MAX, MAX},      {-1, MIN, MIN},
        {MIN, MAX, 1 << 30},
    };
    for (const Case &c : cases) {
        ox_obj_range_it_t it = {{&ox_type_range_it}, c.start, c.stop, c.step};
        int64_t count = 0;
        int64_t last = c.step > 0 ? int64_t{MIN} - 1 : int64_t{MAX} + 1;
        ox_obj_t v;
        while ((v = ox_range_it_step(&it)) != OX_OBJ_STOP_ITERATION && count < 10) {
            int64_t value = ox_obj_get_int(v);
            EXPECT_TRUE(c.step > 0 ? value > last && value < c.stop : value < last && value > c.stop);
            last = value;
            count++;
        }
        EXPECT_EQ(count, reference_length(c.start, c.stop, c.step)) << c.start << " " << c.step;
        EXPECT_EQ(ox_range_it_step(&it), OX_OBJ_STOP_ITERATION);
    }
}

// Indexes beyond the machine word resolve like the ends of the sequence.
TEST_F(RangeTest, SliceIndexesBeyondTheWordClamp) {
    ox_obj_t huge = ox_obj_new_int_from_ll(int64_t{1} << 40);
    ox_obj_t tiny = ox_obj_new_int_from_ll(-(int64_t{1} << 40));
    ox_bound_slice_t b;
    ox_obj_slice_indices(ox_obj_new_slice(tiny, huge, ox_const_none), 7, &b);
    EXPECT_EQ(b.start, 0);
    EXPECT_EQ(b.stop, 7);
    EXPECT_EQ(b.step, 1);
    ox_obj_slice_indices(ox_obj_new_slice(huge, tiny, OX_OBJ_NEW_SMALL_INT(-1)), 7, &b);
    EXPECT_EQ(b.start, 6);
    EXPECT_EQ(b.stop, -1);
    ox_obj_slice_indices(ox_obj_new_slice(ox_const_none, ox_const_none, huge), 7, &b);
    EXPECT_EQ(b.start, 0);
    EXPECT_GE(b.step, 7);
    ox_obj_slice_indices(ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(MAX / 4), ox_obj_new_int(MIN), tiny),
                         7, &b);
    EXPECT_EQ(b.start, 6);
    EXPECT_EQ(b.stop, -1);
    EXPECT_LE(b.step, -7);
}

// A list grown to 64 slots and popped down to 31 items holds 32 slots;
// clear() leaves 4; slice deletion nulls the freed tail.
TEST_F(RangeTest, ListBlockShrinksAndKeepsItsTailNull) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (ox_int_t i = 0; i < 64; i++) {
        ox_obj_list_append(list, OX_OBJ_NEW_SMALL_INT(i));
    }
    auto *l = OX_OBJ_TO_PTR<ox_obj_list_t>(list);
    EXPECT_EQ(l->alloc, 64u);
    while (l->len > 31) {
        ox_obj_list_pop(list, l->len - 1);
    }
    EXPECT_EQ(l->alloc, 32u);
    ox_obj_t slice = ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(2), OX_OBJ_NEW_SMALL_INT(20), ox_const_none);
    ox_obj_subscr(list, slice, OX_OBJ_NULL);
    EXPECT_EQ(l->len, 13u);
    for (size_t i = l->len; i < l->alloc; i++) {
        EXPECT_EQ(l->items[i], OX_OBJ_NULL) << i;
    }
    EXPECT_EQ(l->items[2], OX_OBJ_NEW_SMALL_INT(20));
    ox_obj_list_clear(list);
    EXPECT_EQ(l->alloc, 4u);
    EXPECT_EQ(l->len, 0u);
    vm_raised r = vm_catch([&] { ox_obj_list_pop(list, 0); });
    EXPECT_EQ(r.type, &ox_type_IndexError);
    EXPECT_EQ(r.message, "pop from empty list");
}

}  // namespace
