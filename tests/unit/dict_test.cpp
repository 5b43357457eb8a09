// dict and OrderedDict as programs see them: construction, the methods,
// subscription, operators (equality is deliberately asymmetric between the
// two types), views and their iterator, printing, and constant dictionaries.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "py/map.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace {

// Tests compare results with EXPECT_EQ against a freshly built I(n) or Q(q). That works because
// equal small ints, and equal qstrs, give equal object words. Tuples and other built objects are
// compared through repr instead.
ox_obj_t I(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
ox_obj_t Q(qstr q) { return OX_OBJ_NEW_QSTR(q); }
ox_obj_t pair(ox_obj_t a, ox_obj_t b) {
    ox_obj_t items[2] = {a, b};
    return ox_obj_new_tuple(2, items);
}
// Elements may be tuples or further lists, so tests nest this with pair() to build the sequences
// of pairs that dict construction, update and in-place union accept.
ox_obj_t list_of(std::initializer_list<ox_obj_t> items) {
    // An initializer_list only gives const access, while the list constructor takes a non-const
    // pointer. The cast is sound only as long as the constructor reads the elements, since writing
    // to them would be undefined behaviour.
    return ox_obj_new_list(items.size(), const_cast<ox_obj_t *>(items.begin()));
}

// A dictionary of `type` holding the (key, value) pairs in order.
ox_obj_t make(const ox_obj_type_t *type, std::initializer_list<std::pair<ox_obj_t, ox_obj_t>> entries) {
    // The dictionary starts empty and is filled by one store per entry, so growth and slot
    // placement follow the order of the entries. Tests that expect a particular slot order rely on
    // this. A repeated key would overwrite the earlier value.
    ox_obj_t d = ox_obj_dict_make_new(type, 0, 0, nullptr);
    for (const auto &e : entries) {
        ox_obj_dict_store(d, e.first, e.second);
    }
    return d;
}
ox_obj_t dict(std::initializer_list<std::pair<ox_obj_t, ox_obj_t>> entries) { return make(&ox_type_dict, entries); }
ox_obj_t odict(std::initializer_list<std::pair<ox_obj_t, ox_obj_t>> entries) {
    return make(&ox_type_ordereddict, entries);
}

// self.name(*pos, **kw), raising what the method raises.
ox_obj_t call_raising(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> pos,
                      std::initializer_list<ox_obj_t> kw = {}) {
    // The first two slots belong to the loaded method, which leaves ten for arguments. A keyword
    // takes two of them, its name and its value, so pos.size() + kw.size() must not exceed 10.
    ox_obj_t args[12];
    ox_load_method(self, name, args);
    // Positional arguments go first, then the flat name, value sequence. For update({odict}, {key,
    // 3}) the odict lands in args[2], the name in args[3] and the 3 in args[4].
    size_t n = 2;
    for (ox_obj_t a : pos) {
        args[n++] = a;
    }
    for (ox_obj_t a : kw) {
        args[n++] = a;
    }
    // kw counts objects rather than pairs, hence the halving: {key, 3} has size 2 and passes as
    // one keyword. An odd-sized kw would silently lose its last object.
    return ox_call_method_n_kw(pos.size(), kw.size() / 2, args);
}

// The same where nothing should be raised: a raise fails the test instead
// of leaving it.
ox_obj_t call(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> pos,
              std::initializer_list<ox_obj_t> kw = {}) {
    // If the method raises, the assignment never happens and the caller gets OX_OBJ_NULL.
    // EXPECT_EQ does not stop the test, so a caller that goes on to use the result as an object
    // should check it with ASSERT_NE first.
    ox_obj_t result = OX_OBJ_NULL;
    vm_raised r = vm_catch([&] { result = call_raising(self, name, pos, kw); });
    EXPECT_EQ(r.type, nullptr) << qstr_str(name) << " raised " << r.message;
    return result;
}

std::string repr(ox_obj_t o) { return vm_print_to_string(o, PRINT_REPR); }

// The items an iterator yields, in order.
std::vector<ox_obj_t> drain(ox_obj_t iterable) {
    std::vector<ox_obj_t> out;
    // The buffer is handed to ox_getiter and stays in scope for the whole loop, so an iterator
    // placed in it remains valid until the last element is read.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(iterable, &buf);
    // Exhaustion is signalled by a sentinel return value, which ends the loop before it can be
    // pushed. An empty iterable therefore gives an empty vector.
    for (ox_obj_t x; (x = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        out.push_back(x);
    }
    return out;
}

// Returns the exception's sole argument as an object, so a test can check that it is the missing
// key itself and not a text about it. With any other argument count the result is OX_OBJ_NULL,
// which fails the comparison without indexing past the arguments. r must hold a caught exception,
// because it is dereferenced.
ox_obj_t key_error_arg(const vm_raised &r) {
    auto *exc = OX_OBJ_TO_PTR<ox_obj_exception_t>(r.exception);
    return exc->args->len == 1 ? exc->args->items[0] : OX_OBJ_NULL;
}

class DictTest : public VmTest {};

// ---------------------------------------------------------------------------
// Construction and the basic operations.

TEST_F(DictTest, ConstructorTakesAMappingOrPairsAndKeywords) {
    ox_obj_t src = dict({{I(1), I(10)}});
    // The constructor takes the same flat layout as a method call: positionals first, then name
    // and value. The counts 1, 1 below mean one mapping and one keyword, giving two entries, 1: 10
    // and key: 5.
    ox_obj_t args[] = {src, Q(OX_QSTR_key), I(5)};
    ox_obj_t d = ox_obj_dict_make_new(&ox_type_dict, 1, 1, args);
    EXPECT_EQ(ox_obj_dict_len(d), 2u);
    EXPECT_EQ(ox_obj_dict_get(d, I(1)), I(10));
    EXPECT_EQ(ox_obj_dict_get(d, Q(OX_QSTR_key)), I(5));

    // One pair is a tuple and the other a list, so both kinds must be accepted as a key and value.
    ox_obj_t pairs[] = {list_of({pair(I(3), I(30)), list_of({I(4), I(40)})})};
    ox_obj_t od = ox_obj_dict_make_new(&ox_type_ordereddict, 1, 0, pairs);
    EXPECT_EQ(ox_obj_get_type(od), &ox_type_ordereddict);
    // The type alone is not enough: the map underneath must carry the ordered flag too.
    EXPECT_EQ(ox_obj_dict_get_map(od)->is_ordered, 1u);
    EXPECT_EQ(repr(od), "OrderedDict({3: 30, 4: 40})");

    // At most one positional argument is allowed, even when both are valid mappings.
    ox_obj_t two[] = {src, src};
    vm_raised r = vm_catch([&] { ox_obj_dict_make_new(&ox_type_dict, 2, 0, two); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(DictTest, SubscriptLoadsStoresAndDeletes) {
    ox_obj_t d = dict({{I(1), I(2)}});
    // The third argument selects the operation: OX_OBJ_SENTINEL loads, OX_OBJ_NULL deletes, and an
    // ordinary object is stored under the key.
    EXPECT_EQ(ox_obj_subscr(d, I(1), OX_OBJ_SENTINEL), I(2));
    ox_obj_subscr(d, I(3), I(4));
    EXPECT_EQ(ox_obj_dict_get(d, I(3)), I(4));
    ox_obj_subscr(d, I(1), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_dict_len(d), 1u);

    // Key 1 was deleted just above, so both the load and the delete miss, and each must raise
    // KeyError.
    for (ox_obj_t value : {OX_OBJ_SENTINEL, OX_OBJ_NULL}) {
        vm_raised r = vm_catch([&] { ox_obj_subscr(d, I(1), value); });
        EXPECT_EQ(r.type, &ox_type_KeyError);
        EXPECT_EQ(key_error_arg(r), I(1)) << "the key is the exception's argument";
    }
    // The method forms reach the same handler.
    EXPECT_EQ(call(d, OX_QSTR___getitem__, {I(3)}), I(4));
    call(d, OX_QSTR___setitem__, {I(5), I(6)});
    call(d, OX_QSTR___delitem__, {I(3)});
    // Only 3: 4 was left before the method calls. Setting 5 and deleting 3 leaves the single entry
    // 5: 6.
    EXPECT_EQ(repr(d), "{5: 6}");
}

TEST_F(DictTest, GetSetdefaultAndPopShareTheirDefaults) {
    ox_obj_t d = dict({{I(1), I(10)}});
    EXPECT_EQ(call(d, OX_QSTR_get, {I(1)}), I(10));
    EXPECT_EQ(call(d, OX_QSTR_get, {I(2)}), ox_const_none);
    EXPECT_EQ(call(d, OX_QSTR_get, {I(2), I(7)}), I(7));
    // Neither the None result nor the explicit default 7 was stored; get leaves the dictionary as
    // it was.
    EXPECT_EQ(ox_obj_dict_len(d), 1u);

    // The first call stores 20 and returns it. The second finds the key present, so its 99 is
    // ignored. With no default given, None is what gets stored, as key 3 shows.
    EXPECT_EQ(call(d, OX_QSTR_setdefault, {I(2), I(20)}), I(20));
    EXPECT_EQ(call(d, OX_QSTR_setdefault, {I(2), I(99)}), I(20));
    EXPECT_EQ(call(d, OX_QSTR_setdefault, {I(3)}), ox_const_none);
    EXPECT_EQ(ox_obj_dict_get(d, I(3)), ox_const_none);

    EXPECT_EQ(call(d, OX_QSTR_pop, {I(1)}), I(10));
    // Key 1 is already gone here, so the default is returned. Without a default the same miss
    // raises KeyError.
    EXPECT_EQ(call(d, OX_QSTR_pop, {I(1), I(5)}), I(5));
    vm_raised r = vm_catch([&] { call_raising(d, OX_QSTR_pop, {I(1)}); });
    EXPECT_EQ(r.type, &ox_type_KeyError);
    EXPECT_EQ(key_error_arg(r), I(1));
    // Of the keys 1, 2 and 3 only the first was removed; the two pops that missed changed nothing.
    EXPECT_EQ(ox_obj_dict_len(d), 2u);
}

TEST_F(DictTest, PopitemTakesTheLowestSlotOrTheLastEntry) {
    // 5 and 2 in a 2-slot table: 5 lands in slot 1, 2 in slot 0.
    ox_obj_t d = dict({{I(5), I(50)}, {I(2), I(20)}});
    // 5 was stored first, yet 2 comes out first because it sits in slot 0. Insertion order plays
    // no part for a plain dict.
    EXPECT_EQ(repr(call(d, OX_QSTR_popitem, {})), "(2, 20)");
    // With an ordered map the most recently inserted entry goes, here 9, and the remaining two
    // keep their order.
    ox_obj_t od = odict({{I(5), I(50)}, {I(2), I(20)}, {I(9), I(90)}});
    EXPECT_EQ(repr(call(od, OX_QSTR_popitem, {})), "(9, 90)");
    EXPECT_EQ(repr(od), "OrderedDict({5: 50, 2: 20})");

    vm_raised r = vm_catch([] { call_raising(dict({}), OX_QSTR_popitem, {}); });
    EXPECT_EQ(r.type, &ox_type_KeyError);
    EXPECT_EQ(r.message, "pop from empty dict");
}

TEST_F(DictTest, UpdateAcceptsDictsPairsAndKeywordsAndRejectsBadPairs) {
    ox_obj_t d = dict({{I(1), I(1)}});
    // The positional mapping and the keyword are both applied in one call: 1 was there, 2 comes
    // from the OrderedDict and key from the keyword, making three.
    call(d, OX_QSTR_update, {odict({{I(2), I(2)}})}, {Q(OX_QSTR_key), I(3)});
    EXPECT_EQ(ox_obj_dict_len(d), 3u);
    EXPECT_EQ(ox_obj_dict_get(d, Q(OX_QSTR_key)), I(3));
    call(d, OX_QSTR_update, {d});  // with itself: nothing changes
    EXPECT_EQ(ox_obj_dict_len(d), 3u);
    EXPECT_EQ(call(d, OX_QSTR_update, {list_of({pair(I(4), I(4))})}), ox_const_none);
    EXPECT_EQ(ox_obj_dict_get(d, I(4)), I(4));

    ox_obj_t triple[] = {I(1), I(2), I(3)};
    // The outer lists are fine; it is their single element that has the wrong length, three in one
    // case and one in the other. Both too long and too short must give the same error.
    for (ox_obj_t bad : {list_of({ox_obj_new_tuple(3, triple)}), list_of({list_of({I(1)})})}) {
        vm_raised r = vm_catch([&] { call_raising(d, OX_QSTR_update, {bad}); });
        EXPECT_EQ(r.type, &ox_type_ValueError);
        EXPECT_EQ(r.message, "dict update sequence has wrong length");
    }
    vm_raised r = vm_catch([&] { call_raising(d, OX_QSTR_update, {d, d}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(DictTest, CopyKeepsTypeOrderAndTable) {
    // The keys are deliberately out of numeric order, so a copy that sorted or rehashed them would
    // print differently.
    ox_obj_t od = odict({{I(3), I(0)}, {I(1), I(0)}, {I(2), I(0)}});
    ox_obj_t copy = call(od, OX_QSTR_copy, {});
    EXPECT_EQ(ox_obj_get_type(copy), &ox_type_ordereddict);
    EXPECT_EQ(repr(copy), repr(od));
    ox_map_t *a = ox_obj_dict_get_map(od);
    ox_map_t *b = ox_obj_dict_get_map(copy);
    // The copy has the same capacity but its own table. Sharing the table would let the store into
    // the copy below reach the original, whose length must stay 3.
    EXPECT_EQ(a->alloc, b->alloc);
    EXPECT_NE(a->table, b->table);
    ox_obj_dict_store(copy, I(4), I(0));
    EXPECT_EQ(ox_obj_dict_len(od), 3u);
}

TEST_F(DictTest, FromkeysBuildsTheCallingClassPresized) {
    ox_obj_t keys = list_of({I(9), I(7), I(8)});
    // The method is called on the type object itself, and the class it is called on decides the
    // type of the result.
    ox_obj_t d = call(OX_OBJ_FROM_PTR(&ox_type_dict), OX_QSTR_fromkeys, {keys});
    ASSERT_NE(d, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(d), &ox_type_dict);
    // Three keys give exactly three slots, so the table was sized from the length of the list and
    // not grown store by store.
    EXPECT_EQ(ox_obj_dict_get_map(d)->alloc, 3u);
    EXPECT_EQ(ox_obj_dict_get(d, I(7)), ox_const_none);
    // The optional second argument becomes the value for every key; without it the values are
    // None, as checked above.
    ox_obj_t od = call(OX_OBJ_FROM_PTR(&ox_type_ordereddict), OX_QSTR_fromkeys, {keys, I(0)});
    ASSERT_NE(od, OX_OBJ_NULL);
    EXPECT_EQ(repr(od), "OrderedDict({9: 0, 7: 0, 8: 0})");
}

TEST_F(DictTest, MoveToEndMovesEitherWay) {
    ox_obj_t od = odict({{Q(OX_QSTR_key), I(1)}, {Q(OX_QSTR_value), I(2)}, {Q(OX_QSTR_items), I(3)}});
    // Without the keyword the entry moves to the end: key, value, items becomes value, items, key.
    // With last=False below, items then moves to the front, giving items, value, key.
    call(od, OX_QSTR_move_to_end, {Q(OX_QSTR_key)});
    EXPECT_EQ(repr(od), "OrderedDict({'value': 2, 'items': 3, 'key': 1})");
    call(od, OX_QSTR_move_to_end, {Q(OX_QSTR_items)}, {Q(OX_QSTR_last), ox_const_false});
    EXPECT_EQ(repr(od), "OrderedDict({'items': 3, 'value': 2, 'key': 1})");

    vm_raised r = vm_catch([&] { call_raising(od, OX_QSTR_move_to_end, {I(5)}); });
    EXPECT_EQ(r.type, &ox_type_KeyError);
    EXPECT_EQ(key_error_arg(r), I(5));
    // The method name is found on a plain dict as well, so it is the check on self that refuses
    // the call, even though key 1 is present.
    r = vm_catch([] { call_raising(dict({{I(1), I(1)}}), OX_QSTR_move_to_end, {I(1)}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "self must be of type OrderedDict, not dict");
}

TEST_F(DictTest, OrderedDictKeepsInsertionOrderThroughDeletions) {
    ox_obj_t od = odict({{I(30), I(0)}, {I(10), I(0)}, {I(20), I(0)}});
    // Deleting 10 from 30, 10, 20 leaves 30, 20, and storing it again appends it instead of
    // reusing its old place.
    ox_obj_dict_delete(od, I(10));
    ox_obj_dict_store(od, I(10), I(1));
    ox_obj_dict_store(od, I(30), I(2));  // overwriting keeps the position
    EXPECT_EQ(drain(od), (std::vector<ox_obj_t>{I(30), I(20), I(10)}));
    EXPECT_EQ(repr(od), "OrderedDict({30: 2, 20: 0, 10: 1})");
}

// ---------------------------------------------------------------------------
// Operators.

TEST_F(DictTest, EqualityIsAsymmetricBetweenDictAndOrderedDict) {
    ox_obj_t a = Q(OX_QSTR_key);
    ox_obj_t b = Q(OX_QSTR_value);
    // The left operand decides the rule: an OrderedDict on the left accepts a plain dict with the
    // same entries, while a dict on the left is unequal to an OrderedDict. Order matters only when
    // both sides are ordered.
    struct Case {
        const char *what;
        ox_obj_t lhs, rhs;
        bool equal;
    } cases[] = {
        {"OrderedDict(a=1) == {'a': 1}", odict({{a, I(1)}}), dict({{a, I(1)}}), true},
        {"{'a': 1} == OrderedDict(a=1)", dict({{a, I(1)}}), odict({{a, I(1)}}), false},
        {"same entries, same order", odict({{a, I(1)}, {b, I(2)}}), odict({{a, I(1)}, {b, I(2)}}), true},
        {"same entries, other order", odict({{a, I(1)}, {b, I(2)}}), odict({{b, I(2)}, {a, I(1)}}), false},
        {"OrderedDict prefix", odict({{a, I(1)}}), odict({{a, I(1)}, {b, I(2)}}), false},
        {"dicts in any order", dict({{a, I(1)}, {b, I(2)}}), dict({{b, I(2)}, {a, I(1)}}), true},
        {"different value", dict({{a, I(1)}}), dict({{a, I(2)}}), false},
        {"different size", dict({{a, I(1)}}), dict({{a, I(1)}, {b, I(1)}}), false},
        {"dict and int", dict({}), I(0), false},
        {"int and dict", I(0), dict({}), false},
        {"dict and list", dict({}), list_of({}), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_obj_equal(c.lhs, c.rhs), c.equal) << c.what;
        // The not-equal operator must be the exact negation in each row, including the asymmetric
        // ones, and returns a bool object where ox_obj_equal returns a C++ bool.
        EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, c.lhs, c.rhs), ox_obj_new_bool(!c.equal))
            << c.what;
    }
}

TEST_F(DictTest, UnionCopiesAndInPlaceUnionUpdates) {
    ox_obj_t d = dict({{I(1), I(1)}});
    // The plain union builds a new dictionary, so d keeps its single entry.
    ox_obj_t merged = ox_binary_op(OX_BINARY_OP_OR, d, dict({{I(2), I(2)}}));
    EXPECT_EQ(ox_obj_dict_len(merged), 2u);
    EXPECT_EQ(ox_obj_dict_len(d), 1u);
    ox_obj_t od = odict({{I(1), I(1)}});
    // The result takes the type of the left operand, here OrderedDict although the right side is a
    // dict.
    EXPECT_EQ(ox_obj_get_type(ox_binary_op(OX_BINARY_OP_OR, od, d)), &ox_type_ordereddict);

    // In-place union hands back the left object itself and also takes a list of pairs. The
    // existing key 1 is overwritten with 5, and 3 is added.
    ox_obj_t same = ox_binary_op(OX_BINARY_OP_INPLACE_OR, d, list_of({pair(I(1), I(5)), pair(I(3), I(3))}));
    EXPECT_EQ(same, d);
    EXPECT_EQ(ox_obj_dict_get(d, I(1)), I(5));
    EXPECT_EQ(ox_obj_dict_get(d, I(3)), I(3));
}

TEST_F(DictTest, LengthTruthAndMembership) {
    ox_obj_t d = dict({{I(1), I(2)}});
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_LEN, d), I(1));
    EXPECT_TRUE(ox_obj_is_true(d));
    EXPECT_FALSE(ox_obj_is_true(dict({})));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(1), d), ox_const_true);
    // 2 is present as the value of key 1, so this shows that membership looks at keys only.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(2), d), ox_const_false);
}

TEST_F(DictTest, OnlyTheValuesViewIsHashable) {
    ox_obj_t d = dict({{I(1), I(2)}});
    ox_obj_t values = call(d, OX_QSTR_values, {});
    EXPECT_TRUE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_HASH, values)));
    struct Case {
        ox_obj_t obj;
        const char *message;
    } cases[] = {
        {d, "unsupported type for __hash__: 'dict'"},
        {call(d, OX_QSTR_keys, {}), "unsupported type for __hash__: 'dict_view'"},
        {call(d, OX_QSTR_items, {}), "unsupported type for __hash__: 'dict_view'"},
    };
    // The keys and items views report the same type name, dict_view, so the message does not tell
    // which kind was hashed.
    for (const Case &c : cases) {
        vm_raised r = vm_catch([&] { ox_unary_op(OX_UNARY_OP_HASH, c.obj); });
        EXPECT_EQ(r.type, &ox_type_TypeError);
        EXPECT_EQ(r.message, c.message);
    }
}

// ---------------------------------------------------------------------------
// Views.

TEST_F(DictTest, ViewsAreLiveAndIterateInSlotOrder) {
    // 3 and 1 in a 2-slot table: 3 -> slot 1, 1 -> slot 1 taken -> slot 0.
    ox_obj_t d = dict({{I(3), I(30)}, {I(1), I(10)}});
    // The views are created before the later store of key 2, and must reflect it without being
    // requested again.
    ox_obj_t keys = call(d, OX_QSTR_keys, {});
    ox_obj_t values = call(d, OX_QSTR_values, {});
    ox_obj_t items = call(d, OX_QSTR_items, {});
    EXPECT_EQ(drain(d), (std::vector<ox_obj_t>{I(1), I(3)}));
    EXPECT_EQ(drain(keys), drain(d));
    EXPECT_EQ(drain(values), (std::vector<ox_obj_t>{I(10), I(30)}));
    EXPECT_EQ(repr(items), "dict_items([(1, 10), (3, 30)])");

    // Both slots are taken, so a third entry forces the table to grow. Slot order can change with
    // that, so only length, truth and membership are checked from here on.
    ox_obj_dict_store(d, I(2), I(20));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_LEN, keys), I(3));
    EXPECT_TRUE(ox_obj_is_true(values));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(2), keys), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(7), keys), ox_const_false);
    vm_raised r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_ADD, keys, keys); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(DictTest, ViewsPrintTheirKindAndElements) {
    // An OrderedDict fixes the order of the printed elements, so the expected text does not depend
    // on slots.
    ox_obj_t d = odict({{Q(OX_QSTR_key), I(1)}, {I(2), ox_const_none}});
    EXPECT_EQ(repr(call(d, OX_QSTR_keys, {})), "dict_keys(['key', 2])");
    EXPECT_EQ(repr(call(d, OX_QSTR_values, {})), "dict_values([1, None])");
    // Even in PRINT_STR mode the string inside the view keeps its quotes, because the elements are
    // printed in repr form.
    EXPECT_EQ(vm_print_to_string(call(d, OX_QSTR_items, {}), PRINT_STR), "dict_items([('key', 1), (2, None)])");
    EXPECT_EQ(repr(call(dict({}), OX_QSTR_keys, {})), "dict_keys([])");
}

// ---------------------------------------------------------------------------
// Printing.

TEST_F(DictTest, PrintsEntriesInReprFormWrappedForOrderedDict) {
    ox_obj_t nested = dict({{Q(OX_QSTR_key), odict({{Q(OX_QSTR_value), I(1)}})}});
    EXPECT_EQ(repr(nested), "{'key': OrderedDict({'value': 1})}");
    EXPECT_EQ(vm_print_to_string(nested, PRINT_STR), "{'key': OrderedDict({'value': 1})}");
    EXPECT_EQ(repr(dict({})), "{}");
    EXPECT_EQ(repr(odict({})), "OrderedDict({})");
}

TEST_F(DictTest, JsonPrintingUsesTheSinkSeparatorsAndQuotesOtherKeys) {
    std::string out;
    ox_print_ext_t json;
    json.base = vm_string_print(&out);
    json.item_separator = ",";
    json.key_separator = ":";
    // The ordered outer dictionary makes the output predictable. In JSON the OrderedDict wrapper
    // disappears, the int keys 7 and 8 gain quotes, and True and None become true and null.
    ox_obj_t d = odict({{Q(OX_QSTR_key), ox_const_true}, {I(7), odict({{I(8), ox_const_none}})}});
    // The helper receives the address of the base member, while the separators sit beside it in
    // the enclosing ox_print_ext_t. A bare base printer would have none to offer in JSON mode.
    ox_obj_print_helper(&json.base, d, PRINT_JSON);
    EXPECT_EQ(out, "{\"key\":true,\"7\":{\"8\":null}}");
}

// ---------------------------------------------------------------------------
// Constant dictionaries.

const ox_rom_map_elem_t rom_table[] = {
    {OX_ROM_QSTR(OX_QSTR_key), OX_ROM_INT(1)},
};
OX_DEFINE_CONST_DICT(rom_dict, rom_table);

TEST_F(DictTest, ConstantDictionariesRefuseChangesButCopyWritably) {
    ox_obj_t rom = OX_OBJ_FROM_PTR(&rom_dict);
    EXPECT_EQ(ox_obj_dict_get(rom, Q(OX_QSTR_key)), I(1));
    // The unary plus turns each captureless lambda into a plain function pointer. Every lambda has
    // its own type, so without it the braces would hold mixed types and auto could not deduce an
    // initializer_list.
    auto changes = {
        +[](ox_obj_t d) { ox_obj_dict_store(d, I(1), I(1)); },
        +[](ox_obj_t d) { ox_obj_dict_delete(d, Q(OX_QSTR_key)); },
        +[](ox_obj_t d) { call_raising(d, OX_QSTR_pop, {Q(OX_QSTR_key)}); },
        +[](ox_obj_t d) { call_raising(d, OX_QSTR_popitem, {}); },
        +[](ox_obj_t d) { call_raising(d, OX_QSTR_setdefault, {I(2)}); },
        +[](ox_obj_t d) { call_raising(d, OX_QSTR_update, {}, {Q(OX_QSTR_value), I(2)}); },
        +[](ox_obj_t d) { call_raising(d, OX_QSTR_clear, {}); },
        +[](ox_obj_t d) { ox_binary_op(OX_BINARY_OP_INPLACE_OR, d, d); },
    };
    // All the changes run against the same dictionary, so each must be refused before touching it;
    // the length check after the loop confirms that. In-place union with itself is refused too,
    // although it would alter nothing.
    for (auto change : changes) {
        vm_raised r = vm_catch([&] { change(rom); });
        EXPECT_EQ(r.type, &ox_type_TypeError);
        EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_exception_t>(r.exception)->args->len, 0u) << "no message, no arguments";
    }
    EXPECT_EQ(ox_obj_dict_len(rom), 1u);

    // The fixed flag must not carry over to the copy, or the store that follows would raise as
    // well.
    ox_obj_t copy = call(rom, OX_QSTR_copy, {});
    ox_obj_dict_store(copy, I(1), I(1));
    EXPECT_EQ(ox_obj_dict_len(copy), 2u);
    EXPECT_EQ(ox_obj_dict_get_map(copy)->is_fixed, 0u);

    // The built-in empty dictionary obeys the same rule: reading its length and iterating it work,
    // while a store raises TypeError.
    ox_obj_t empty = OX_OBJ_FROM_PTR(&ox_const_empty_dict_obj);
    EXPECT_EQ(ox_obj_dict_len(empty), 0u);
    EXPECT_EQ(drain(empty), std::vector<ox_obj_t>{});
    vm_raised r = vm_catch([&] { ox_obj_dict_store(empty, I(1), I(1)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

}  // namespace
