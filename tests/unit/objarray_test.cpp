// The bytearray family's storage rules and the binary16 codec: spare-room
// accounting, storage that views or foreign owners share never being freed
// or reallocated in place, allocation failures leaving the array untouched.
#include <cmath>
#include <cstring>

#include "py/binary.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "vm_fixture.h"

namespace {

// Tests that create objects run on this fixture. The binary16 and integer codec tests further down
// handle raw numbers and bytes, so they use plain TEST.
class ArrayTest : public VmTest {};

ox_obj_array_t *as_array(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_array_t>(o); }

// Appends through the method object and the runtime's call path, so the tests cover the route a
// script takes. v has to fit both a small integer and the array's element type.
void append(ox_obj_t o, ox_int_t v) {
    ox_call_function_2(OX_OBJ_FROM_PTR(&ox_obj_array_append_obj), o, OX_OBJ_NEW_SMALL_INT(v));
}

TEST_F(ArrayTest, AppendGrowsByEightAndCountsSpareRoomDown) {
    ox_obj_t b = ox_obj_new_bytearray_of_zeros(0);
    // An empty array has no spare room, so the first append reserves eight elements and uses one,
    // leaving 7. The ninth append finds 0 left and reserves eight more, which gives 7 and then 6.
    size_t expected_free[] = {7, 6, 5, 4, 3, 2, 1, 0, 7, 6};
    for (size_t i = 0; i < OX_ARRAY_SIZE(expected_free); i++) {
        append(b, static_cast<ox_int_t>(i));
        EXPECT_EQ(as_array(b)->free, expected_free[i]) << "after append " << i + 1;
        EXPECT_EQ(as_array(b)->len, i + 1);
    }
    auto *items = static_cast<uint8_t *>(as_array(b)->items);
    for (size_t i = 0; i < 10; i++) {
        EXPECT_EQ(items[i], i);
    }
    // The spare elements of the second step are zeroed.
    EXPECT_EQ(items[10], 0);
    // Ten appends leave 16 elements of storage, so 10 and 15 are the first and last spare ones and
    // both reads stay inside the block.
    EXPECT_EQ(items[15], 0);
}

TEST_F(ArrayTest, ViewedStorageIsLeftToTheCollectorWhenTheArrayGrows) {
    ox_obj_t b = ox_obj_new_bytearray(4, "abcd");
    ox_obj_t view_arg = b;
    ox_obj_t view = ox_obj_memoryview_make_new(&ox_type_memoryview, 1, 0, &view_arg);
    void *old_items = as_array(b)->items;
    // 200 appends go far beyond the four original bytes, so the array has to grow while the view
    // still points at the old block. The values stay below 256 and fit a byte.
    for (int i = 0; i < 200; i++) {
        append(b, i);
    }
    EXPECT_NE(as_array(b)->items, old_items);
    gc_collect();
    // Fill freed blocks with other data: the view's block must not be among them.
    for (int i = 0; i < 50; i++) {
        // If the collector had released the view's block, one of these allocations could land in
        // it, and the comparison with "abcd" below would then find z's.
        ox_obj_new_bytearray(32, "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    }
    EXPECT_NE(gc_nbytes(old_items), 0u);
    ox_buffer_info_t info;
    // The old bytes are read through the view, because the array itself now points elsewhere.
    ox_get_buffer_raise(view, &info, OX_BUFFER_READ);
    EXPECT_EQ(info.buf, old_items);
    EXPECT_EQ(std::memcmp(info.buf, "abcd", 4), 0);
    // Growing moved the array to storage of its own, which grows in place again.
    EXPECT_EQ(as_array(b)->typecode & OX_ARRAY_STORAGE_SHARED, 0u);
}

TEST_F(ArrayTest, ForeignStorageIsCopiedNotReallocated) {
    // Static memory lies outside the collector's heap, so handing it to the allocator for resizing
    // would be invalid. The fifth element has to go into a fresh block that starts with a copy of
    // these four.
    static uint8_t foreign[4] = {1, 2, 3, 4};
    ox_obj_t b = ox_obj_new_bytearray_by_ref(4, foreign);
    append(b, 5);
    EXPECT_NE(as_array(b)->items, static_cast<void *>(foreign));
    EXPECT_EQ(as_array(b)->len, 5u);
    EXPECT_EQ(std::memcmp(as_array(b)->items, "\1\2\3\4\5", 5), 0);
    EXPECT_EQ(foreign[3], 4);
}

TEST_F(ArrayTest, FailedGrowthLeavesTheArrayAsItWas) {
    ox_obj_t b = ox_obj_new_bytearray(3, "xyz");
    ox_obj_array_t *o = as_array(b);
    void *items = o->items;
    size_t len = o->len;
    size_t free_elems = o->free;
    // The first size is more than the heap can supply. The other two probe arithmetic: adding the
    // length 3 to SIZE_MAX in a size_t would wrap round to 2 and look like a tiny request.
    for (size_t n : {size_t(1) << 30, SIZE_MAX - 1, SIZE_MAX}) {
        vm_raised r = vm_catch([&] { ox_obj_array_grow(o, n); });
        EXPECT_EQ(r.type, &ox_type_MemoryError) << n;
        EXPECT_EQ(o->items, items);
        EXPECT_EQ(o->len, len);
        EXPECT_EQ(o->free, free_elems);
    }
    // The byte count is what overflows here: 2 elements times 2^28 is 2^29, and at eight bytes
    // each that is 2^32, which wraps to 0 in a 32-bit size_t.
    ox_obj_t wide = OX_OBJ_FROM_PTR(ox_obj_array_new('q', 2));
    vm_raised r = vm_catch([&] {
        ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, wide, OX_OBJ_NEW_SMALL_INT(1 << 28));
    });
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    EXPECT_EQ(as_array(wide)->len, 2u);
}

TEST_F(ArrayTest, ViewOffsetsBeyondTheFieldAreRefused) {
    // A view over storage it never reads: only the offset arithmetic runs.
    static uint8_t storage[1];
    // The length 2^25 is larger than 0xFFFFFF, so the slice start below falls inside the view and
    // is not clipped to its end.
    ox_obj_t view = ox_obj_new_memoryview('B', size_t(1) << 25, storage);
    ox_obj_t last_fit = ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(0xFFFFFF), ox_const_none, ox_const_none);
    ox_obj_t sub = OX_OBJ_NULL;
    vm_raised r = vm_catch([&] { sub = ox_obj_subscr(view, last_fit, OX_OBJ_SENTINEL); });
    ASSERT_EQ(r.type, nullptr) << r.message;
    // In a view the free field holds the element offset, not spare room. 0xFFFFFF is the largest
    // offset accepted.
    EXPECT_EQ(as_array(sub)->free, 0xFFFFFFu);
    // Offsets of nested slices add up: 0xFFFFFF + 1 is 0x1000000, one past the limit, although a
    // start of 1 is harmless by itself.
    ox_obj_t one_more = ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(1), ox_const_none, ox_const_none);
    r = vm_catch([&] { ox_obj_subscr(sub, one_more, OX_OBJ_SENTINEL); });
    EXPECT_EQ(r.type, &ox_type_OverflowError);
    EXPECT_EQ(r.message, "memoryview offset too large");
    // Casting to a smaller element scales the offset up past the field.
    r = vm_catch([&] {
        ox_obj_t wide = ox_obj_new_memoryview('I', 0x800000, storage);
        // 0x500000 fits as an offset in four-byte elements, but as a byte offset it becomes
        // 0x1400000. The error is therefore expected from the cast, not from this slice.
        ox_obj_t at = ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(0x500000), ox_const_none, ox_const_none);
        // Loading the method fills the first two slots, and the single argument goes in the third.
        ox_obj_t call[3];
        ox_load_method(ox_obj_subscr(wide, at, OX_OBJ_SENTINEL), OX_QSTR_cast, call);
        call[2] = ox_obj_new_str("B", 1);
        ox_call_method_n_kw(1, 0, call);
    });
    EXPECT_EQ(r.type, &ox_type_OverflowError);
}

float bits_to_float(uint32_t b) {
    float f;
    // Copying the bytes keeps the exact bit pattern without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&f, &b, sizeof f);
    return f;
}

TEST(Binary16, EveryHalfSurvivesWideningAndNarrowing) {
    for (uint32_t h = 0; h <= 0xFFFF; h++) {
        // A NaN has all exponent bits set and a non-zero fraction. Infinity has a zero fraction,
        // so it takes the exact comparison below.
        bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
        float f = ox_binary_half_to_float(static_cast<uint16_t>(h));
        if (nan) {
            EXPECT_TRUE(std::isnan(f)) << h;
            // A NaN may come back with another payload, so the test asks for a NaN and not for the
            // same bits.
            EXPECT_EQ(ox_binary_float_to_half(f) & 0x7C00, 0x7C00) << h;
            EXPECT_NE(ox_binary_float_to_half(f) & 0x3FF, 0) << h;
        } else {
            EXPECT_EQ(ox_binary_float_to_half(f), h) << h;
        }
    }
}

TEST(Binary16, NarrowingRoundsSaturatesAndFlushes) {
    // Ties go up, not to even: 1 + 1/2048 lies midway between 0x3C00 and 0x3C01 and gives the odd
    // one. In the last row, 0x387FE000 is 1023.5 units of 2^-24, which rounds to 1024, the bit
    // pattern 0x0400 of the smallest normal.
    struct {
        float value;
        uint16_t half;
    } cases[] = {
        {65504.0f, 0x7BFF},                  // largest finite
        {65520.0f, 0x7C00},                  // rounds up into infinity
        {1e10f, 0x7C00},                     // beyond the exponent range
        {-INFINITY, 0xFC00},
        {1.0f, 0x3C00},
        {1.0f + 1.0f / 2048, 0x3C01},        // half-way rounds up
        {std::ldexp(1.0f, -14), 0x0400},     // smallest normal
        {std::ldexp(1.0f, -15), 0x0200},     // largest power of two below it
        {std::ldexp(1.5f, -15), 0x0300},
        {std::ldexp(1.0f, -24), 0x0001},     // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0001},     // half of it rounds up
        {std::ldexp(1.0f, -26), 0x0000},
        {1e-8f, 0x0000},
        {-0.0f, 0x8000},
        {bits_to_float(0x387FE000), 0x0400}, // subnormal rounding carries into the exponent
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ox_binary_float_to_half(c.value), c.half) << c.value;
    }
}

TEST(BinaryCodec, IntegersAssembleAndSignExtend) {
    const uint8_t bytes[] = {0xFE, 0xFF, 0x7F, 0x80, 0x01, 0x02, 0x03, 0x84};
    EXPECT_EQ(ox_binary_get_int(1, true, false, bytes), -2);
    EXPECT_EQ(ox_binary_get_int(1, false, false, bytes), 0xFE);
    EXPECT_EQ(ox_binary_get_int(2, true, false, bytes), -2);
    // Big-endian order reads 0xFEFF, which is 65279, and subtracting 65536 gives -257. The
    // little-endian read above sees 0xFFFE, hence -2.
    EXPECT_EQ(ox_binary_get_int(2, true, true, bytes), -257);
    EXPECT_EQ(ox_binary_get_int(3, true, true, bytes + 1), 0xFF7F80 - 0x1000000);
    // The top bit is set, so even the unsigned eight-byte read comes back as a negative long long.
    // The expected value is cast to match.
    EXPECT_EQ(ox_binary_get_int(8, false, true, bytes), static_cast<long long>(0xFEFF7F8001020384ull));
    EXPECT_EQ(ox_binary_get_int(8, true, false, bytes), static_cast<long long>(0x84030201807FFFFEull));
    uint8_t out[4] = {};
    // Three bytes hold the low part of the value, so the leading 0x11 is dropped and 22 33 44 are
    // stored. The fourth byte of out shows that nothing is written past the requested size.
    ox_binary_set_int(3, true, out, 0x11223344u);
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(out[2], 0x44);
    EXPECT_EQ(out[3], 0);
}

}  // namespace
