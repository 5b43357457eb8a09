// Tuples and lists: construction, the null-tail invariant and growth of
// lists, printing, hashing, comparison, indexing and allocation-free
// iteration.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "py/gc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Equal values give equal words here, so the tests below compare integer items and results with
// plain EXPECT_EQ instead of ox_obj_equal.
ox_obj_t small(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

// The helpers call the slots of a type directly, so a test sees the slot's raw answer, such as
// OX_OBJ_NULL for an unsupported operation. List layout (len, alloc, items) is read straight from
// the object, because the growth and null-tail rules cannot be seen from results alone.
class SeqTest : public VmTest {
protected:
    static ox_obj_t call_make_new(const ox_obj_type_t *type, size_t n_args, const ox_obj_t *args) {
        return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_MAKE_NEW).make_new(type, n_args, 0, args);
    }
    // Only the type of lhs selects the slot, and rhs gets no turn of its own. An expression whose
    // sequence stands on the right, such as 2 * t, therefore has to go through ox_binary_op
    // instead.
    static ox_obj_t binary(ox_obj_t lhs, ox_binary_op_t op, ox_obj_t rhs) {
        const ox_obj_type_t *type = ox_obj_get_type(lhs);
        return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_BINARY_OP).binary_op(op, lhs, rhs);
    }
    // The hash comes back as an object, so two hashes are compared as words. An unhashable operand
    // raises instead of returning, so such calls belong inside vm_catch.
    static ox_obj_t hash(ox_obj_t o) {
        const ox_obj_type_t *type = ox_obj_get_type(o);
        return OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_UNARY_OP).unary_op(OX_UNARY_OP_HASH, o);
    }
    // The caller must pass a list, as nothing here checks the type. Read len, alloc and items
    // again after each operation, since growing or shrinking changes them.
    static ox_obj_list_t *list_of(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_list_t>(o); }
    // Every slot past len must hold the null word.
    static bool tail_is_null(ox_obj_t o) {
        ox_obj_list_t *l = list_of(o);
        // With len 9 and alloc 16 this looks at slots 9 to 15. A full list has no tail, so the
        // loop does not run and the result is true.
        for (size_t i = l->len; i < l->alloc; i++) {
            if (l->items[i] != OX_OBJ_NULL) {
                return false;
            }
        }
        return true;
    }
    static size_t heap_used() {
        gc_info_t info;
        gc_info(&info);
        return info.used;
    }
};

// ---------------------------------------------------------------------------
// Tuples.

TEST_F(SeqTest, EmptyTupleIsTheOneConstant) {
    // Words are compared, not contents: each way of making an empty tuple must give the constant
    // object itself, not merely an equal one.
    EXPECT_EQ(ox_obj_new_tuple(0, nullptr), ox_const_empty_tuple);
    EXPECT_EQ(call_make_new(&ox_type_tuple, 0, nullptr), ox_const_empty_tuple);
    ox_obj_t empty_list = ox_obj_new_list(0, nullptr);
    EXPECT_EQ(call_make_new(&ox_type_tuple, 1, &empty_list), ox_const_empty_tuple);
    ox_obj_t items[] = {small(1), small(2)};
    ox_obj_t t = ox_obj_new_tuple(2, items);
    EXPECT_EQ(call_make_new(&ox_type_tuple, 1, &t), t);  // an exact tuple is returned itself
}

TEST_F(SeqTest, TupleFromAnIterableOfAnyLength) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (int i = 0; i < 37; i++) {  // more than the scratch array's first sizes
        ox_obj_list_append(list, small(i));
    }
    ox_obj_t t = call_make_new(&ox_type_tuple, 1, &list);
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(t, &len, &items);
    // This has to be an ASSERT, because the loop below would read past the items of a shorter
    // tuple.
    ASSERT_EQ(len, 37u);
    for (int i = 0; i < 37; i++) {
        EXPECT_EQ(items[i], small(i));
    }
}

TEST_F(SeqTest, TuplePrintForms) {
    ox_obj_t one = small(1);
    ox_obj_t inner_items[] = {small(1), OX_OBJ_NEW_QSTR(OX_QSTR_append)};
    ox_obj_t nested[] = {OX_OBJ_NEW_QSTR(OX_QSTR_args), ox_obj_new_list(2, inner_items)};
    EXPECT_EQ(vm_print_to_string(ox_const_empty_tuple, PRINT_REPR), "()");
    // A tuple of one item keeps a trailing comma, which tells it apart from a parenthesised value.
    EXPECT_EQ(vm_print_to_string(ox_obj_new_tuple(1, &one), PRINT_REPR), "(1,)");
    // PRINT_STR applies to the container only; a string inside it is still printed with its
    // quotes.
    EXPECT_EQ(vm_print_to_string(ox_obj_new_tuple(2, inner_items), PRINT_STR), "(1, 'append')");
    EXPECT_EQ(vm_print_to_string(ox_obj_new_tuple(2, nested), PRINT_STR), "('args', [1, 'append'])");

    std::string out;
    // The separators sit in the struct around base, and the print call is handed only a pointer to
    // base. JSON output therefore needs a full ox_print_ext_t, not a bare printer.
    ox_print_ext_t json = {vm_string_print(&out), ",", ":"};
    ox_obj_print_helper(&json.base, ox_obj_new_tuple(1, &one), PRINT_JSON);
    EXPECT_EQ(out, "[1]");
}

TEST_F(SeqTest, TupleHashFollowsItsItems) {
    ox_obj_t a_items[] = {small(1), OX_OBJ_NEW_QSTR(OX_QSTR_append)};
    // The same text as in a_items, made by another route. Equal strings must contribute equally to
    // the tuple's hash however they were created.
    ox_obj_t b_items[] = {small(1), ox_obj_new_str("append", 6)};
    ox_obj_t c_items[] = {small(2), OX_OBJ_NEW_QSTR(OX_QSTR_append)};
    ox_obj_t a = ox_obj_new_tuple(2, a_items);
    EXPECT_EQ(hash(a), hash(ox_obj_new_tuple(2, b_items)));
    // Unequal tuples may in principle share a hash; this check relies on these particular items
    // giving different ones.
    EXPECT_NE(hash(a), hash(ox_obj_new_tuple(2, c_items)));
    // The empty tuple hashes to its own address, as a small integer.
    EXPECT_EQ(hash(ox_const_empty_tuple),
              small(static_cast<ox_int_t>(reinterpret_cast<uintptr_t>(&ox_const_empty_tuple_obj))));
    // An item without a hash makes the tuple unhashable.
    ox_obj_t with_list[] = {ox_obj_new_list(0, nullptr)};
    // The error arises from the list item and must pass out through the tuple's own hash.
    vm_raised r = vm_catch([&] { hash(ox_obj_new_tuple(1, with_list)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(SeqTest, SequenceComparisons) {
    // la and lb say how many of the three slots count, and order is the sign of a compared with b.
    // {1, 2} against {1, 2, 0} gives -1, because a prefix sorts before the longer sequence. {2}
    // against {1, 5} gives 1, because the first unequal pair decides before length matters.
    struct {
        ox_int_t a[3];
        size_t la;
        ox_int_t b[3];
        size_t lb;
        int order;
    } const cases[] = {
        {{1, 2}, 2, {1, 3}, 2, -1}, {{1, 2}, 2, {1, 2, 0}, 3, -1}, {{1, 2}, 2, {1, 2}, 2, 0},
        {{2}, 1, {1, 5}, 2, 1},     {{}, 0, {0}, 1, -1},          {{}, 0, {}, 0, 0},
    };
    for (const auto &c : cases) {
        ox_obj_t ai[3], bi[3];
        // All three slots are converted, including the zero-filled ones, but only the first la or
        // lb reach the sequences.
        for (size_t i = 0; i < 3; i++) {
            ai[i] = small(c.a[i]);
            bi[i] = small(c.b[i]);
        }
        // The first row holds tuples and the second lists, so both types must meet the same
        // expectations.
        ox_obj_t pairs[2][2] = {{ox_obj_new_tuple(c.la, ai), ox_obj_new_tuple(c.lb, bi)},
                                {ox_obj_new_list(c.la, ai), ox_obj_new_list(c.lb, bi)}};
        for (auto &p : pairs) {
            // Names the operands when a check fails, for example "(1, 2) vs (1, 3)", since the
            // loop gives no other hint of the case.
            std::string what = vm_print_to_string(p[0], PRINT_REPR) + " vs " +
                               vm_print_to_string(p[1], PRINT_REPR);
            EXPECT_EQ(binary(p[0], OX_BINARY_OP_LESS, p[1]), ox_obj_new_bool(c.order < 0)) << what;
            EXPECT_EQ(binary(p[0], OX_BINARY_OP_LESS_EQUAL, p[1]), ox_obj_new_bool(c.order <= 0)) << what;
            EXPECT_EQ(binary(p[0], OX_BINARY_OP_MORE, p[1]), ox_obj_new_bool(c.order > 0)) << what;
            EXPECT_EQ(binary(p[0], OX_BINARY_OP_MORE_EQUAL, p[1]), ox_obj_new_bool(c.order >= 0)) << what;
            // Equality is asked through ox_obj_equal, which gives a C++ truth value, not an object
            // like the ordering slots.
            EXPECT_EQ(ox_obj_equal(p[0], p[1]), c.order == 0) << what;
        }
    }
    // Items are compared with equality first ("same" twice, as different
    // records), then ordered by the first unequal pair ("args" > "append").
    ox_obj_t x[] = {ox_obj_new_str("same", 4), OX_OBJ_NEW_QSTR(OX_QSTR_args)};
    ox_obj_t y[] = {ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("same"), 4),
                    OX_OBJ_NEW_QSTR(OX_QSTR_append)};
    // The first pair is equal, so the second decides: "args" and "append" share the 'a', and then
    // 'r' sorts after 'p'.
    EXPECT_EQ(binary(ox_obj_new_list(2, x), OX_BINARY_OP_MORE, ox_obj_new_list(2, y)), ox_const_true);
    EXPECT_EQ(binary(ox_obj_new_list(2, x), OX_BINARY_OP_LESS, ox_obj_new_list(2, y)), ox_const_false);
    // A list and a tuple never compare equal; ordering them is unsupported.
    ox_obj_t l = ox_obj_new_list(2, x), t = ox_obj_new_tuple(2, x);
    // Both hold the same items, so only the difference in type can make them unequal.
    EXPECT_FALSE(ox_obj_equal(l, t));
    EXPECT_EQ(binary(l, OX_BINARY_OP_LESS, t), OX_OBJ_NULL);
    EXPECT_EQ(binary(t, OX_BINARY_OP_LESS, l), OX_OBJ_NULL);
}

TEST_F(SeqTest, TupleIndexing) {
    ox_obj_t items[] = {small(10), small(11), small(12)};
    ox_obj_t t = ox_obj_new_tuple(3, items);
    // The third argument selects the operation: OX_OBJ_SENTINEL loads, OX_OBJ_NULL deletes, and
    // another value is stored at the index.
    EXPECT_EQ(ox_obj_subscr(t, small(0), OX_OBJ_SENTINEL), small(10));
    // A negative index counts from the end: -1 + 3 gives slot 2.
    EXPECT_EQ(ox_obj_subscr(t, small(-1), OX_OBJ_SENTINEL), small(12));
    vm_raised r = vm_catch([&] { ox_obj_subscr(t, small(3), OX_OBJ_SENTINEL); });
    EXPECT_EQ(r.type, &ox_type_IndexError);
    EXPECT_EQ(r.message, "index out of range");
    r = vm_catch([&] { ox_obj_subscr(t, ox_const_none, OX_OBJ_SENTINEL); });
    EXPECT_EQ(r.message, "tuple indices must be integers, not NoneType");
}

TEST_F(SeqTest, TupleAndListConcatenation) {
    ox_obj_t a_items[] = {small(1)};
    ox_obj_t b_items[] = {small(2), small(3)};
    ox_obj_t t = binary(ox_obj_new_tuple(1, a_items), OX_BINARY_OP_ADD, ox_obj_new_tuple(2, b_items));
    EXPECT_EQ(vm_print_to_string(t, PRINT_REPR), "(1, 2, 3)");
    EXPECT_EQ(binary(ox_const_empty_tuple, OX_BINARY_OP_ADD, ox_const_empty_tuple), ox_const_empty_tuple);
    ox_obj_t l = binary(ox_obj_new_list(1, a_items), OX_BINARY_OP_ADD, ox_obj_new_list(2, b_items));
    EXPECT_EQ(vm_print_to_string(l, PRINT_REPR), "[1, 2, 3]");
    EXPECT_TRUE(tail_is_null(l));
    // Plain + refuses a list with a tuple by returning OX_OBJ_NULL, without raising. In-place add
    // is more lenient and takes a tuple on the right.
    EXPECT_EQ(binary(ox_obj_new_list(1, a_items), OX_BINARY_OP_ADD, t), OX_OBJ_NULL);
}

TEST_F(SeqTest, Repetition) {
    ox_obj_t items[] = {small(1), small(2)};
    ox_obj_t t = ox_obj_new_tuple(2, items);
    EXPECT_EQ(vm_print_to_string(binary(t, OX_BINARY_OP_MULTIPLY, small(2)), PRINT_REPR), "(1, 2, 1, 2)");
    EXPECT_EQ(binary(t, OX_BINARY_OP_MULTIPLY, small(0)), ox_const_empty_tuple);
    // A negative count behaves like zero, and both give the constant empty tuple, not a new
    // object.
    EXPECT_EQ(binary(t, OX_BINARY_OP_MULTIPLY, small(-3)), ox_const_empty_tuple);
    ox_obj_t l = ox_obj_new_list(2, items);
    ox_obj_t l3 = binary(l, OX_BINARY_OP_MULTIPLY, small(3));
    EXPECT_EQ(vm_print_to_string(l3, PRINT_REPR), "[1, 2, 1, 2, 1, 2]");
    EXPECT_TRUE(tail_is_null(l3));
    EXPECT_EQ(vm_print_to_string(binary(l, OX_BINARY_OP_MULTIPLY, small(-5)), PRINT_REPR), "[]");
    ox_obj_t via_runtime = OX_OBJ_NULL;
    // The integer is on the left, so the runtime has to find the tuple's multiplication from the
    // right operand.
    vm_raised r = vm_catch([&] { via_runtime = ox_binary_op(OX_BINARY_OP_MULTIPLY, small(2), t); });
    // Stops here if the call raised, since via_runtime would still be OX_OBJ_NULL and must not be
    // printed.
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_EQ(vm_print_to_string(via_runtime, PRINT_REPR), "(1, 2, 1, 2)");
    EXPECT_EQ(binary(l, OX_BINARY_OP_MULTIPLY, OX_OBJ_NEW_QSTR(OX_QSTR_append)), OX_OBJ_NULL);

    // *= on a list works in place.
    EXPECT_EQ(binary(l, OX_BINARY_OP_INPLACE_MULTIPLY, small(3)), l);
    EXPECT_EQ(vm_print_to_string(l, PRINT_REPR), "[1, 2, 1, 2, 1, 2]");
    // Two items started in the minimum block of four slots; 2 * 3 = 6 did not fit, so the block
    // grew to exactly six.
    EXPECT_EQ(list_of(l)->alloc, 6u);
    EXPECT_EQ(binary(l, OX_BINARY_OP_INPLACE_MULTIPLY, small(0)), l);
    EXPECT_EQ(list_of(l)->len, 0u);
    // The six dropped items must not linger past len; slots still in the block have to be nulled.
    EXPECT_TRUE(tail_is_null(l));

    // A count whose product with the length does not fit a word.
    ox_obj_t three[] = {small(1), small(2), small(3)};
    // 3 * 2147483647 is 6442450941, beyond the 4294967295 a 32-bit word can hold. The
    // multiplication must raise before a wrapped size is used for an allocation.
    r = vm_catch([&] { binary(ox_obj_new_tuple(3, three), OX_BINARY_OP_MULTIPLY, ox_obj_new_int(0x7FFFFFFF)); });
    EXPECT_EQ(r.type, &ox_type_OverflowError);
    EXPECT_EQ(r.message, "small int overflow");
}

TEST_F(SeqTest, IterationBuildsTheIteratorInTheCallersBuffer) {
    ox_obj_t items[] = {small(1), small(2), small(3)};
    ox_obj_t seqs[] = {ox_obj_new_tuple(3, items), ox_obj_new_list(3, items)};
    // One iterator type serves tuples and lists, so its iternext is fetched once for both.
    ox_fun_1_t next = OX_OBJ_TYPE_GET_SLOT(&ox_type_polymorph_iter, OX_SLOT_ITER).iternext;
    for (ox_obj_t seq : seqs) {
        const ox_obj_type_t *type = ox_obj_get_type(seq);
        // The iterator lives in this buffer, so it is valid only while buf is in scope.
        ox_obj_iter_buf_t buf;
        // Taken after both sequences exist, so any difference later comes from making or running
        // the iterator.
        size_t used_before = heap_used();
        ox_obj_t it = OX_OBJ_TYPE_GET_SLOT(type, OX_SLOT_ITER).getiter(seq, &buf);
        EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));
        EXPECT_EQ(ox_obj_get_type(it), &ox_type_polymorph_iter);
        ox_int_t sum = 0;
        ox_obj_t item;
        while ((item = next(it)) != OX_OBJ_STOP_ITERATION) {
            // Builds a decimal number from the items: 1, then 12, then 123. The final value checks
            // their order as well as their count.
            sum = sum * 10 + OX_OBJ_SMALL_INT_VALUE(item);
        }
        EXPECT_EQ(sum, 123);
        EXPECT_EQ(heap_used(), used_before);
        EXPECT_EQ(next(it), OX_OBJ_STOP_ITERATION);  // stays exhausted
    }
}

TEST_F(SeqTest, ArrayViewOfTuplesAndLists) {
    ox_obj_t items[] = {small(7), small(8)};
    ox_obj_t t = ox_obj_new_tuple(2, items);
    ox_obj_t l = ox_obj_new_list(2, items);
    size_t len;
    ox_obj_t *view;
    ox_obj_get_array(t, &len, &view);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(view, OX_OBJ_TO_PTR<ox_obj_tuple_t>(t)->items);  // no copy
    // The view is the list's own block, so an append that has to grow the list can leave the
    // pointer stale.
    ox_obj_get_array(l, &len, &view);
    EXPECT_EQ(view, list_of(l)->items);
    EXPECT_TRUE(ox_obj_is_tuple_compatible(t));
    EXPECT_FALSE(ox_obj_is_tuple_compatible(l));
}

TEST_F(SeqTest, ContainersHeldByTheTestBodySurviveCollections) {
    // Everything reachable from this frame's locals must survive; the
    // garbage made in between is reclaimed, or the heap would run out.
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (int i = 0; i < 50; i++) {
        char text[48];
        int n = snprintf(text, sizeof text, "item number %d of the list", i);
        // Each string is kept alive only through the list, so a collection has to follow the
        // list's items to find it.
        ox_obj_list_append(list, ox_obj_new_str(text, static_cast<size_t>(n)));
    }
    // The list is now also reachable through a tuple, which adds a nested container to what the
    // collector must trace.
    ox_obj_t items[] = {list, small(7)};
    ox_obj_t tuple = ox_obj_new_tuple(2, items);
    gc_collect();
    for (int round = 0; round < 2000; round++) {
        ox_obj_t garbage[] = {small(round), small(round + 1), small(round + 2)};
        ox_obj_new_tuple(3, garbage);
        ox_obj_new_list(8, nullptr);
    }
    gc_collect();
    // Guards the loop below, which indexes all 50 items.
    ASSERT_EQ(list_of(list)->len, 50u);
    for (int i = 0; i < 50; i++) {
        char text[48];
        snprintf(text, sizeof text, "item number %d of the list", i);
        // Comparing the text, not just the pointer, would reveal a string whose memory was
        // reclaimed and reused by the garbage rounds.
        EXPECT_EQ(vm_print_to_string(ox_obj_subscr(list, small(i), OX_OBJ_SENTINEL), PRINT_STR), text);
    }
    EXPECT_EQ(ox_obj_subscr(tuple, small(0), OX_OBJ_SENTINEL), list);
    EXPECT_TRUE(tail_is_null(list));
}

// ---------------------------------------------------------------------------
// Lists.

TEST_F(SeqTest, NewListHasAtLeastFourSlotsAndANullTail) {
    ox_obj_t items[] = {small(1), small(2), small(3), small(4), small(5), small(6)};
    // Fewer than four items still get four slots; above that the block fits exactly, so six items
    // leave no spare slot.
    struct {
        size_t n;
        size_t alloc;
    } const cases[] = {{0, 4}, {1, 4}, {4, 4}, {6, 6}};
    for (auto c : cases) {
        ox_obj_t l = ox_obj_new_list(c.n, items);
        EXPECT_EQ(list_of(l)->len, c.n);
        EXPECT_EQ(list_of(l)->alloc, c.alloc);
        EXPECT_TRUE(tail_is_null(l));
    }
    // Without items the caller fills the null slots.
    ox_obj_t blank = ox_obj_new_list(3, nullptr);
    // Slot 2 lies inside len, where tail_is_null does not look, so it is checked directly.
    EXPECT_EQ(list_of(blank)->items[2], OX_OBJ_NULL);
}

TEST_F(SeqTest, AppendDoublesTheBlockAndNullsTheNewTail) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    // Entry i is the block size after i + 1 appends. The block doubles only when an append finds
    // it full: the fifth item takes it from 4 to 8 and the ninth from 8 to 16.
    size_t expected_alloc[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (size_t i = 0; i < 9; i++) {
        EXPECT_EQ(ox_obj_list_append(l, small(static_cast<ox_int_t>(i))), ox_const_none);
        EXPECT_EQ(list_of(l)->len, i + 1);
        EXPECT_EQ(list_of(l)->alloc, expected_alloc[i]) << i;
        EXPECT_TRUE(tail_is_null(l)) << i;
    }
    EXPECT_EQ(vm_print_to_string(l, PRINT_REPR), "[0, 1, 2, 3, 4, 5, 6, 7, 8]");
}

TEST_F(SeqTest, DeletionShrinksAListThatBecameLessThanHalfFull) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (int i = 0; i < 64; i++) {
        ox_obj_list_append(l, small(i));
    }
    // Doubling from four reaches 64 just as the 64th item fills it, which gives the shrink checks
    // below a known starting point.
    ASSERT_EQ(list_of(l)->alloc, 64u);
    while (list_of(l)->len > 32) {
        // Deleting at the front makes the remaining items move down one slot each time, so the
        // order checks below cover that move too.
        ox_obj_subscr(l, small(0), OX_OBJ_NULL);
    }
    EXPECT_EQ(list_of(l)->alloc, 64u);  // half full is not yet less than half
    // This leaves 31 items in 64 slots, the first length below half, so the block is halved to 32.
    ox_obj_subscr(l, small(0), OX_OBJ_NULL);
    EXPECT_EQ(list_of(l)->len, 31u);
    EXPECT_EQ(list_of(l)->alloc, 32u);
    EXPECT_TRUE(tail_is_null(l));
    // 33 items were removed from the front, so 33 is now first and 63 still last; shrinking must
    // keep the remaining items in order.
    EXPECT_EQ(ox_obj_subscr(l, small(0), OX_OBJ_SENTINEL), small(33));
    EXPECT_EQ(ox_obj_subscr(l, small(-1), OX_OBJ_SENTINEL), small(63));
    // Never below four slots.
    while (list_of(l)->len > 0) {
        ox_obj_subscr(l, small(-1), OX_OBJ_NULL);
    }
    // Under the same rule the block halves at lengths 15, 7 and 3, going from 32 to 16, 8 and 4,
    // and then stays there down to length 0.
    EXPECT_EQ(list_of(l)->alloc, 4u);
    EXPECT_TRUE(tail_is_null(l));
    // Halving six slots would give three; the block keeps four.
    ox_obj_t six = ox_obj_new_list(6, nullptr);
    for (int i = 0; i < 3; i++) {
        ox_obj_subscr(six, small(0), OX_OBJ_NULL);
    }
    EXPECT_EQ(list_of(six)->alloc, 6u);  // 3 of 6 is not less than half
    // Two items are less than half of six, so this deletion is the one that triggers the shrink.
    ox_obj_subscr(six, small(0), OX_OBJ_NULL);
    EXPECT_EQ(list_of(six)->alloc, 4u);
}

TEST_F(SeqTest, ListIndexingLoadStoreDelete) {
    ox_obj_t items[] = {small(10), small(11), small(12)};
    ox_obj_t l = ox_obj_new_list(3, items);
    EXPECT_EQ(ox_obj_subscr(l, small(1), small(99)), ox_const_none);
    // -2 + 3 is 1, the slot just stored to.
    EXPECT_EQ(ox_obj_subscr(l, small(-2), OX_OBJ_SENTINEL), small(99));
    EXPECT_EQ(ox_obj_subscr(l, ox_const_false, OX_OBJ_NULL), ox_const_none);  // False is index 0
    EXPECT_EQ(vm_print_to_string(l, PRINT_REPR), "[99, 12]");
    // Two items remain, so index 2 equals the length. Storing there is an error and does not
    // append.
    vm_raised r = vm_catch([&] { ox_obj_subscr(l, small(2), small(0)); });
    EXPECT_EQ(r.type, &ox_type_IndexError);
    EXPECT_EQ(r.message, "index out of range");
    r = vm_catch([&] { ox_obj_subscr(l, OX_OBJ_NEW_QSTR(OX_QSTR_append), OX_OBJ_SENTINEL); });
    EXPECT_EQ(r.message, "list indices must be integers, not str");
    r = vm_catch([&] { ox_obj_subscr(ox_obj_new_list(0, nullptr), small(0), OX_OBJ_NULL); });
    EXPECT_EQ(r.message, "index out of range");
}

TEST_F(SeqTest, InPlaceAddExtendsTheSameList) {
    ox_obj_t items[] = {small(1), small(2), small(3), small(4)};
    ox_obj_t l = ox_obj_new_list(2, items);
    ox_obj_t more = ox_obj_new_list(2, items + 2);
    EXPECT_EQ(binary(l, OX_BINARY_OP_INPLACE_ADD, more), l);
    EXPECT_EQ(vm_print_to_string(l, PRINT_REPR), "[1, 2, 3, 4]");
    // 2 + 2 items fill the minimum block of four exactly, so no growth was needed.
    EXPECT_EQ(list_of(l)->alloc, 4u);  // it fitted
    // Growing leaves four spare slots; extending by itself copies its items once.
    EXPECT_EQ(binary(l, OX_BINARY_OP_INPLACE_ADD, l), l);
    // The source grows along with the target here. Its length has to be fixed before extending and
    // its items read from the block as it is after growth, or the copy would run on or use a stale
    // pointer.
    EXPECT_EQ(vm_print_to_string(l, PRINT_REPR), "[1, 2, 3, 4, 1, 2, 3, 4]");
    // Eight items plus four spare slots; extending with a list does not double the block as append
    // does.
    EXPECT_EQ(list_of(l)->alloc, 12u);
    EXPECT_TRUE(tail_is_null(l));
    // Any iterable is appended item by item.
    ox_obj_t t = ox_obj_new_tuple(2, items);
    EXPECT_EQ(binary(l, OX_BINARY_OP_INPLACE_ADD, t), l);
    EXPECT_EQ(list_of(l)->len, 10u);
    EXPECT_EQ(ox_obj_subscr(l, small(-1), OX_OBJ_SENTINEL), small(2));
    vm_raised r = vm_catch([&] { binary(l, OX_BINARY_OP_INPLACE_ADD, ox_const_none); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    // A right operand that cannot be iterated must leave the list as it was.
    EXPECT_EQ(list_of(l)->len, 10u);
}

TEST_F(SeqTest, ListIteratorSeesItemsAppendedDuringTheLoop) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    ox_obj_list_append(l, small(1));
    ox_obj_iter_buf_t buf;
    ox_obj_t it = OX_OBJ_TYPE_GET_SLOT(&ox_type_list, OX_SLOT_ITER).getiter(l, &buf);
    ox_fun_1_t next = OX_OBJ_TYPE_GET_SLOT(&ox_type_polymorph_iter, OX_SLOT_ITER).iternext;
    int seen = 0;
    ox_obj_t item;
    // Each item v below 5 appends v + 1, so the loop sees 1 to 5 and then ends. The iterator must
    // check the current length on each step. The fifth item also outgrows the four-slot block, so
    // it cannot keep an old items pointer either.
    while ((item = next(it)) != OX_OBJ_STOP_ITERATION) {
        seen++;
        if (OX_OBJ_SMALL_INT_VALUE(item) < 5) {
            ox_obj_list_append(l, small(OX_OBJ_SMALL_INT_VALUE(item) + 1));
        }
    }
    EXPECT_EQ(seen, 5);
}

TEST_F(SeqTest, ListConstructionAndPrinting) {
    ox_obj_t items[] = {small(1), OX_OBJ_NEW_QSTR(OX_QSTR_append), ox_const_none};
    ox_obj_t t = ox_obj_new_tuple(3, items);
    ox_obj_t l = call_make_new(&ox_type_list, 1, &t);
    EXPECT_EQ(vm_print_to_string(l, PRINT_STR), "[1, 'append', None]");
    EXPECT_TRUE(tail_is_null(l));
    EXPECT_EQ(vm_print_to_string(call_make_new(&ox_type_list, 0, nullptr), PRINT_REPR), "[]");

    std::string out;
    ox_print_ext_t json = {vm_string_print(&out), ", ", ": "};
    ox_obj_print_helper(&json.base, l, PRINT_JSON);
    // JSON form differs from the Python form above: strings take double quotes and None becomes
    // null.
    EXPECT_EQ(out, "[1, \"append\", null]");

    vm_raised r = vm_catch([&] {
        // The constructor takes at most one iterable, so two positional arguments must raise
        // instead of becoming two items.
        ox_obj_t two[] = {small(1), small(2)};
        call_make_new(&ox_type_list, 2, two);
    });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(SeqTest, TruthAndLength) {
    ox_obj_t one = small(1);
    // The length is returned as a small integer object, so it is compared with small(1) and not
    // with a plain number.
    EXPECT_EQ(ox_obj_len(ox_obj_new_list(1, &one)), small(1));
    EXPECT_EQ(ox_obj_len(ox_const_empty_tuple), small(0));
    EXPECT_FALSE(ox_obj_is_true(ox_obj_new_list(0, nullptr)));
    EXPECT_TRUE(ox_obj_is_true(ox_obj_new_tuple(1, &one)));
}

}  // namespace
