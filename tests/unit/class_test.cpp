// Classes made at run time and their instances, built through the entry
// points the bytecode uses: type(name, bases, dict), __build_class__, calls,
// attribute and operator dispatch.
//
// Methods here are native functions wrapped in a test type that binds like a
// function defined in Python (OX_TYPE_FLAG_METHOD_BINDS without
// OX_TYPE_FLAG_NATIVE_FUN): fetched through an instance it receives the
// instance first.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "py/builtin.h"
#include "py/map.h"
#include "py/objcell.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "vm_fixture.h"

namespace {

// Arguments arrive as a count and an array of positional values. For a method fetched through an
// instance, args[0] is that instance and the caller's arguments start at args[1], so n_args is one
// more than the caller passed.
typedef ox_obj_t (*method_fun_t)(size_t n_args, const ox_obj_t *args);

// The object header has to stay the first field: the runtime reads the type of an object through
// its base, and method_call casts the object handle straight back to this struct.
struct method_obj_t {
    ox_obj_base_t base;
    method_fun_t fun;
};

// Call slot of the wrapper type. Keywords are refused first, so fun can treat args as exactly
// n_args positional values. The receiver is not added here; attribute lookup has already put it in
// front when the method was fetched through an instance.
ox_obj_t method_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (n_kw != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("keywords"));
    }
    return OX_OBJ_TO_PTR<method_obj_t>(self_in)->fun(n_args, args);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(class_test_method_type, OX_QSTR_function, OX_TYPE_FLAG_METHOD_BINDS,
                         ox_slot_call(method_call));

namespace {

qstr q(const char *s) { return qstr_from_str(s); }
// Makes an interned string, so two names with equal text are the same object word. That is why
// tests can compare results such as name("A") with EXPECT_EQ instead of a string comparison.
ox_obj_t name(const char *s) { return OX_OBJ_NEW_QSTR(q(s)); }
// The value is encoded in the object word itself, which lets EXPECT_EQ compare numbers directly.
// It must fit a small integer; the hash test builds its larger value with ox_obj_new_int_from_ll
// instead.
ox_obj_t num(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
ox_obj_t tuple(std::initializer_list<ox_obj_t> items) { return ox_obj_new_tuple(items.size(), items.begin()); }
std::string repr(ox_obj_t o) { return vm_print_to_string(o, PRINT_REPR); }
std::string str(ox_obj_t o) { return vm_print_to_string(o, PRINT_STR); }
// This is an unchecked cast: the argument must already be known to be a class, since the tests
// read flags, slots and names through the result.
const ox_obj_type_t *as_type(ox_obj_t o) { return OX_OBJ_TO_PTR<const ox_obj_type_t>(o); }

// Wraps a native function in a heap object of the binding type. A lambda can be passed as well,
// provided it captures nothing, because just such lambdas convert to a plain function pointer.
// State that a method body needs must therefore come from its arguments, the thread state or a
// global such as d_class_for_super.
ox_obj_t method(method_fun_t fun) {
    auto *m = ox_obj_malloc<method_obj_t>(&class_test_method_type);
    m->fun = fun;
    return OX_OBJ_FROM_PTR(m);
}

// Calls with positional arguments alone. Tests that need keywords go to ox_call_function_n_kw
// directly and lay out the name and value pairs themselves.
ox_obj_t call(ox_obj_t fun, std::initializer_list<ox_obj_t> args) {
    return ox_call_function_n_kw(fun, args.size(), 0, args.begin());
}

struct member_t {
    const char *name;
    ox_obj_t value;
};

// Performs type(name, bases, dict) with a dictionary the caller supplies. Tests use it in place of
// new_class when they must keep hold of the dictionary, either to compare its identity or to see
// what class creation changed in it.
ox_obj_t new_class_with_dict(const char *cls_name, std::initializer_list<ox_obj_t> bases, ox_obj_t dict) {
    ox_obj_t args[3] = {name(cls_name), tuple(bases), dict};
    return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_type), 3, 0, args);
}

// The members go into the dictionary before type is called, because class creation inspects them:
// it derives the accessor flag, wraps __new__ and calls __set_name__ from what it finds there.
// Adding them afterwards would take the attribute store path, which has rules of its own.
ox_obj_t new_class(const char *cls_name, std::initializer_list<ox_obj_t> bases,
                   std::initializer_list<member_t> members = {}) {
    ox_obj_t dict = ox_obj_new_dict(0);
    for (const member_t &m : members) {
        ox_obj_dict_store(dict, name(m.name), m.value);
    }
    return new_class_with_dict(cls_name, bases, dict);
}

// None stands for an accessor that is absent, so property(g) is read-only and
// property(ox_const_none, s) is write-only.
ox_obj_t property(ox_obj_t getter, ox_obj_t setter = ox_const_none, ox_obj_t deleter = ox_const_none) {
    return call(OX_OBJ_FROM_PTR(&ox_type_property), {getter, setter, deleter});
}

// A failed lookup raises AttributeError rather than returning a null object, so tests that expect
// a miss wrap this in vm_catch.
ox_obj_t attr(ox_obj_t o, const char *a) { return ox_load_attr(o, q(a)); }

// Method bodies shared by several tests.
ox_obj_t return_self(size_t, const ox_obj_t *args) { return args[0]; }
ox_obj_t return_args(size_t n_args, const ox_obj_t *args) { return ox_obj_new_tuple(n_args, args); }
ox_obj_t return_one(size_t, const ox_obj_t *) { return num(1); }
ox_obj_t return_tag_a(size_t, const ox_obj_t *) { return name("A"); }
ox_obj_t return_tag_c(size_t, const ox_obj_t *) { return name("C"); }
// As an operator result this tells dispatch that the method declines its operand. From __bool__ it
// has no such meaning and counts as an ordinary true object; the tests below use it both ways.
ox_obj_t return_not_implemented(size_t, const ox_obj_t *) { return ox_const_notimplemented; }
// __init__(self, value): self.value = value
ox_obj_t init_value(size_t, const ox_obj_t *args) {
    // The value is read from args[1] without looking at the count, so a class using this as its
    // __init__ has to be called with at least one argument.
    ox_store_attr(args[0], q("value"), args[1]);
    return ox_const_none;
}

class ClassTest : public VmTest {};

// ---------------------------------------------------------------------------
// Creating classes.

TEST_F(ClassTest, ClassRecordHasTheGenericSlotsInOrder) {
    ox_obj_t dict = ox_obj_new_dict(0);
    ox_obj_t base = new_class("Base", {});
    ox_obj_t cls = new_class_with_dict("Derived", {base}, dict);
    const ox_obj_type_t *t = as_type(cls);
    EXPECT_EQ(t->base.type, &ox_type_type);
    // The whole flag word is compared, not a masked part, so the check fails on an additional flag
    // as well as on a missing one.
    EXPECT_EQ(t->flags, OX_TYPE_FLAG_USER_CLASS | 0x1C);
    EXPECT_EQ(t->name, q("Derived"));
    // The slot index is a position counted from one, with zero meaning that the class lacks the
    // slot. In this list OX_SLOT_MAKE_NEW must be at 1 and OX_SLOT_PARENT, the last entry, at 11.
    // Since the parent comes last, leaving it out for a class without bases moves no other slot.
    const ox_type_slot_id_t order[] = {OX_SLOT_MAKE_NEW, OX_SLOT_PRINT,  OX_SLOT_CALL,   OX_SLOT_UNARY_OP,
                                       OX_SLOT_BINARY_OP, OX_SLOT_ATTR,  OX_SLOT_SUBSCR, OX_SLOT_ITER,
                                       OX_SLOT_BUFFER,   OX_SLOT_LOCALS_DICT, OX_SLOT_PARENT};
    for (size_t i = 0; i < OX_ARRAY_SIZE(order); i++) {
        EXPECT_EQ(t->slot_index[order[i]], i + 1) << "slot " << int(order[i]);
    }
    EXPECT_EQ(t->slot_index[OX_SLOT_PROTOCOL], 0);
    // The class body's dictionary itself, not a copy.
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(t, OX_SLOT_LOCALS_DICT).locals_dict, OX_OBJ_TO_PTR<ox_obj_dict_t>(dict));
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(t, OX_SLOT_PARENT).parent, OX_OBJ_TO_PTR(base));
    // Without bases there is no parent slot; several bases are kept as the tuple.
    EXPECT_EQ(as_type(base)->slot_index[OX_SLOT_PARENT], 0);
    ox_obj_t other = new_class("Other", {});
    // The tuple is built here and passed to type directly, because new_class would make its own
    // and leave nothing to compare by identity. A single base, as in Derived above, is stored as
    // the class itself rather than as a tuple of one.
    ox_obj_t bases = tuple({base, other});
    ox_obj_t args[3] = {name("Both"), bases, ox_obj_new_dict(0)};
    ox_obj_t both = ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_type), 3, 0, args);
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(as_type(both), OX_SLOT_PARENT).parent, OX_OBJ_TO_PTR(bases));
    EXPECT_EQ(repr(both), "<class 'Both'>");
}

TEST_F(ClassTest, TypeOfAnObjectAndBadArguments) {
    ox_obj_t type = OX_OBJ_FROM_PTR(&ox_type_type);
    // With one argument, type answers the class of the object instead of making a class. The three
    // cases go from a built-in value to an instance and then to a class, whose own type is type.
    EXPECT_EQ(call(type, {num(1)}), OX_OBJ_FROM_PTR(&ox_type_int));
    ox_obj_t cls = new_class("A", {});
    EXPECT_EQ(call(type, {call(cls, {})}), cls);
    EXPECT_EQ(call(type, {cls}), type);

    ox_obj_t dict = ox_obj_new_dict(0);
    ox_obj_t empty = ox_const_empty_tuple;
    ox_obj_t not_a_base = OX_OBJ_FROM_PTR(&ox_type_bound_meth);
    ox_obj_t dict_type = OX_OBJ_FROM_PTR(&ox_type_dict);
    ox_obj_t exc_type = OX_OBJ_FROM_PTR(&ox_type_Exception);
    // The argument lists differ in length, so each row carries its own. An initializer_list does
    // not own its elements: the arrays live as long as cases because the rows are
    // brace-initialised in its declaration. Assigning a new list to a row later would leave it
    // pointing at a dead array.
    struct {
        std::initializer_list<ox_obj_t> args;
        const char *message;
    } const cases[] = {
        {{name("A"), empty}, "type takes 1 or 3 arguments"},
        {{num(1), empty, dict}, ""},
        {{name("A"), ox_obj_new_list(0, nullptr), dict}, ""},
        {{name("A"), empty, ox_obj_new_list(0, nullptr)}, ""},
        {{name("A"), tuple({num(1)}), dict}, ""},
        {{name("A"), tuple({not_a_base}), dict}, "type 'bound_method' isn't an acceptable base type"},
        {{name("A"), tuple({dict_type, exc_type}), dict}, "multiple bases have instance lay-out conflict"},
    };
    for (const auto &c : cases) {
        // The call is made without the call helper because the argument count varies; the first
        // row passes two arguments where type accepts one or three.
        vm_raised r = vm_catch([&] { ox_call_function_n_kw(type, c.args.size(), 0, c.args.begin()); });
        EXPECT_EQ(r.type, &ox_type_TypeError) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(ClassTest, BasesAreMarkedOnlyWhenTheClassIsMade) {
    ox_obj_t base = new_class("Base", {});
    // The valid base stands before the invalid one on purpose of the check: if bases were marked
    // while the tuple was still being examined, Base would already carry the flag when num(1)
    // raises.
    vm_raised r = vm_catch([&] { new_class("Bad", {base, num(1)}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(as_type(base)->flags & OX_TYPE_FLAG_HAS_SUBCLASS, 0);
    new_class("Good", {base});
    // The flag has a visible effect later: StoreAndDeleteOnClasses shows that a class with
    // subclasses refuses new accessors.
    EXPECT_NE(as_type(base)->flags & OX_TYPE_FLAG_HAS_SUBCLASS, 0);
    // Built-in bases are constant records and stay unmarked.
    new_class("Dict", {OX_OBJ_FROM_PTR(&ox_type_dict)});
    EXPECT_EQ(ox_type_dict.flags & OX_TYPE_FLAG_HAS_SUBCLASS, 0);
}

// A descriptor: an instance whose class defines __get__.
ox_obj_t new_descriptor() {
    // The __get__ function sits in the class, not in the instance, and returns its arguments.
    // Reading such a descriptor through an instance therefore gives the tuple (descriptor,
    // instance, owner class).
    ox_obj_t desc_class = new_class("Desc", {}, {{"__get__", method(return_args)}});
    return call(desc_class, {});
}

TEST_F(ClassTest, SpecialAccessorFlagFromTheDictionaryOrABase) {
    auto special = [](ox_obj_t cls) { return (as_type(cls)->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS) != 0; };
    EXPECT_FALSE(special(new_class("Plain", {}, {{"f", method(return_self)}, {"n", num(1)}})));
    EXPECT_TRUE(special(new_class("Prop", {}, {{"p", property(method(return_self))}})));
    // The value is a plain number, which shows that the presence of the name in the class
    // dictionary sets the flag; nothing checks that the hook can be called.
    EXPECT_TRUE(special(new_class("SetAttr", {}, {{"__setattr__", num(0)}})));
    EXPECT_TRUE(special(new_class("DelAttr", {}, {{"__delattr__", num(0)}})));
    ox_obj_t with_desc = new_class("WithDesc", {}, {{"d", new_descriptor()}});
    EXPECT_TRUE(special(with_desc));
    // Neither Mid nor Inherits has members of its own, so the flag has to travel from WithDesc to
    // Mid and from there to Inherits.
    EXPECT_TRUE(special(new_class("Inherits", {new_class("Mid", {with_desc})})));
}

TEST_F(ClassTest, NewIsAStaticMethodAndSetNameIsCalled) {
    ox_obj_t new_fn = method(return_args);
    ox_obj_t dict = ox_obj_new_dict(0);
    ox_obj_dict_store(dict, OX_OBJ_NEW_QSTR(OX_QSTR___new__), new_fn);
    ox_obj_t cls = new_class_with_dict("A", {}, dict);
    // Reading the caller's dictionary shows the replacement because the class keeps that same
    // dictionary: creation overwrote the plain function with a staticmethod object around it.
    ox_obj_t stored = ox_obj_dict_get(dict, OX_OBJ_NEW_QSTR(OX_QSTR___new__));
    ASSERT_TRUE(ox_obj_is_type(stored, &ox_type_staticmethod));
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_rom_obj_static_class_method_t>(stored)->fun, new_fn);
    // __new__(cls, *args) answers a tuple, not an instance: no __init__.
    EXPECT_EQ(repr(call(cls, {num(5)})), "(<class 'A'>, 5)");

    // __set_name__(self, owner, name) of a member, after the class exists.
    auto set_name = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        // The arguments are (self, owner, name), so args + 1 with a length of 2 records (owner,
        // name). The record goes onto the member object, where the test reads it after Owner has
        // been made.
        ox_store_attr(args[0], q("seen"), ox_obj_new_tuple(2, args + 1));
        return ox_const_none;
    };
    ox_obj_t named_class = new_class("Named", {}, {{"__set_name__", method(set_name)}});
    ox_obj_t field = call(named_class, {});
    // The number is there as a member without __set_name__; creating the class must pass over it
    // without an error.
    new_class("Owner", {}, {{"field", field}, {"n", num(3)}});
    EXPECT_EQ(repr(attr(field, "seen")), "(<class 'Owner'>, 'field')");
}

// ---------------------------------------------------------------------------
// Lookup order and class attributes.

TEST_F(ClassTest, DiamondSearchesDepthFirstLeftToRight) {
    ox_obj_t a = new_class("A", {}, {{"m", method(return_tag_a)}});
    ox_obj_t b = new_class("B", {a});
    ox_obj_t c = new_class("C", {a}, {{"m", method(return_tag_c)}, {"only_c", num(7)}});
    // For D(B, C) with B(A) and C(A), the search visits D, B, A and then C. The method m is found
    // in A before C is reached, giving "A", whereas standard Python's order D, B, C, A would give
    // "C". The name only_c misses in B and A and is found in C.
    ox_obj_t d = new_class("D", {b, c});
    ox_obj_t inst = call(d, {});
    EXPECT_EQ(call(attr(inst, "m"), {}), name("A"));
    EXPECT_EQ(attr(inst, "only_c"), num(7));
    EXPECT_EQ(attr(d, "only_c"), num(7));
    // `object` among the bases is skipped, not searched.
    ox_obj_t e = new_class("E", {OX_OBJ_FROM_PTR(&ox_type_object), c});
    EXPECT_EQ(call(attr(call(e, {}), "m"), {}), name("C"));
    // Lookup through a class does not fall back to object when no base has the name. The lookup
    // through super does, as SuperSearchesTheBasesAndBindsToObj shows with the same name.
    vm_raised r = vm_catch([&] { attr(d, "__init__"); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "type object 'D' has no attribute '__init__'");
}

TEST_F(ClassTest, NameDictAndBasesOfClasses) {
    ox_obj_t a = new_class("A", {}, {{"x", num(1)}});
    ox_obj_t b = new_class("B", {a});
    ox_obj_t c = new_class("C", {a, b});
    EXPECT_EQ(attr(a, "__name__"), name("A"));
    // A has no parent slot, yet __bases__ reports object. A single stored base is likewise
    // presented as a tuple of one, so callers see a tuple in each of these three cases.
    EXPECT_EQ(repr(attr(a, "__bases__")), "(<class 'object'>,)");
    EXPECT_EQ(repr(attr(b, "__bases__")), "(<class 'A'>,)");
    EXPECT_EQ(repr(attr(c, "__bases__")), "(<class 'A'>, <class 'B'>)");
    ox_obj_t d = attr(a, "__dict__");
    EXPECT_EQ(repr(d), "{'x': 1}");
    // Storing into the answered dictionary raises instead of changing the class. The dictionary is
    // fetched again below to confirm that the entry did not slip in before the error.
    vm_raised r = vm_catch([&] { ox_obj_subscr(d, name("y"), num(2)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(repr(attr(a, "__dict__")), "{'x': 1}");
    // A constant method table is answered as itself.
    EXPECT_EQ(attr(OX_OBJ_FROM_PTR(&ox_type_object), "__dict__"),
              OX_OBJ_FROM_PTR(OX_OBJ_TYPE_GET_SLOT(&ox_type_object, OX_SLOT_LOCALS_DICT).locals_dict));
    // Compared by identity: the answer is the shared constant empty dictionary, not a newly made
    // one.
    EXPECT_EQ(attr(OX_OBJ_FROM_PTR(&ox_type_NoneType), "__dict__"), OX_OBJ_FROM_PTR(&ox_const_empty_dict_obj));
}

TEST_F(ClassTest, StoreAndDeleteOnClasses) {
    ox_obj_t a = new_class("A", {});
    ox_obj_t b = new_class("B", {a});
    ox_store_attr(a, q("x"), num(4));
    // B was created before x was stored on A, so finding it shows that bases are searched at
    // lookup time and not copied into the subclass.
    EXPECT_EQ(attr(b, "x"), num(4));
    EXPECT_EQ(attr(call(b, {}), "x"), num(4));
    // Storing OX_OBJ_NULL means delete. A second delete finds no entry and raises AttributeError
    // with the same text as a refused store.
    ox_store_attr(a, q("x"), OX_OBJ_NULL);
    vm_raised r = vm_catch([&] { attr(b, "x"); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    r = vm_catch([&] { ox_store_attr(a, q("x"), OX_OBJ_NULL); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "can't set attribute 'x'");
    // A built-in type does not accept new attributes, since its record is constant.
    r = vm_catch([&] { ox_store_attr(OX_OBJ_FROM_PTR(&ox_type_dict), q("x"), num(1)); });
    EXPECT_EQ(r.message, "can't set attribute 'x'");

    // A class nobody derives from takes accessors and gets the flag; a
    // subclassed one refuses them, as its subclasses would not know.
    ox_obj_t lone = new_class("Lone", {});
    ox_store_attr(lone, q("p"), property(method(return_one)));
    EXPECT_NE(as_type(lone)->flags & OX_TYPE_FLAG_SPECIAL_ACCESSORS, 0);
    EXPECT_EQ(attr(call(lone, {}), "p"), num(1));
    // A is the base of B, so it already has a subclass. Here the value is what is refused, being a
    // descriptor, although the name d is ordinary; in the next case the name is refused and the
    // value is an ordinary function.
    r = vm_catch([&] { ox_store_attr(a, q("d"), new_descriptor()); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "can't add special method to already-subclassed class");
    // Defining __get__ would make the class a descriptor type: refused too.
    r = vm_catch([&] { ox_store_attr(a, OX_QSTR___get__, method(return_args)); });
    EXPECT_EQ(r.message, "can't add special method to already-subclassed class");
    ox_store_attr(a, q("plain"), num(2));  // an ordinary member is still fine
}

TEST_F(ClassTest, StaticAndClassMethodsBind) {
    ox_obj_t sm = call(OX_OBJ_FROM_PTR(&ox_type_staticmethod), {method(return_args)});
    ox_obj_t cm = call(OX_OBJ_FROM_PTR(&ox_type_classmethod), {method(return_args)});
    ox_obj_t a = new_class("A", {}, {{"s", sm}, {"c", cm}, {"f", method(return_args)}});
    // B defines nothing, so the three members are found in A while the lookup starts at B. The
    // class method must receive B, the class it was fetched through, and not A, where it is
    // stored.
    ox_obj_t b = new_class("B", {a});
    ox_obj_t inst = call(b, {});
    EXPECT_EQ(repr(call(attr(b, "s"), {num(1)})), "(1,)");
    EXPECT_EQ(repr(call(attr(inst, "s"), {num(1)})), "(1,)");
    EXPECT_EQ(repr(call(attr(b, "c"), {num(1)})), "(<class 'B'>, 1)");
    EXPECT_EQ(repr(call(attr(inst, "c"), {num(1)})), "(<class 'B'>, 1)");
    // A function through the class is unbound, through the instance bound.
    EXPECT_EQ(repr(call(attr(b, "f"), {num(1)})), "(1,)");
    // The tuple is taken apart instead of printed, because the instance's printed form contains
    // its address. Its first item must be the instance itself.
    ox_obj_t bound = call(attr(inst, "f"), {num(2)});
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(bound, &n, &items);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(items[0], inst);
    // A built-in function in a class dictionary behaves as a static method.
    ox_obj_t with_builtin = new_class("W", {}, {{"len", OX_OBJ_FROM_PTR(&ox_builtin_len_obj)}});
    // The built-in len takes one argument. If the instance were bound in front, it would receive
    // two and raise; the result 2 shows that the tuple alone arrived.
    EXPECT_EQ(call(attr(call(with_builtin, {}), "len"), {tuple({num(1), num(2)})}), num(2));
    vm_raised r = vm_catch([&] { call(OX_OBJ_FROM_PTR(&ox_type_staticmethod), {}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

// ---------------------------------------------------------------------------
// Instances.

TEST_F(ClassTest, InitRunsWithTheArgumentsAndMustReturnNone) {
    ox_obj_t a = new_class("A", {}, {{"__init__", method(init_value)}});
    ox_obj_t inst = call(a, {num(5)});
    EXPECT_EQ(ox_obj_get_type(inst), as_type(a));
    EXPECT_EQ(attr(inst, "value"), num(5));
    EXPECT_EQ(repr(attr(inst, "__dict__")), "{'value': 5}");
    // __dict__ is a read-only copy.
    vm_raised r = vm_catch([&] { ox_obj_subscr(attr(inst, "__dict__"), name("v"), num(1)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);

    ox_obj_t bad = new_class("Bad", {}, {{"__init__", method(return_one)}});
    r = vm_catch([&] { call(bad, {}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "__init__() should return None, not 'int'");

    r = vm_catch([&] { attr(inst, "missing"); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "'A' object has no attribute 'missing'");
    // The first delete removes the entry from the instance, and the second has nothing left to
    // remove and raises.
    ox_store_attr(inst, q("value"), OX_OBJ_NULL);
    r = vm_catch([&] { ox_store_attr(inst, q("value"), OX_OBJ_NULL); });
    EXPECT_EQ(r.message, "can't set attribute 'value'");
}

TEST_F(ClassTest, NewThatBuildsAnInstanceIsFollowedByInit) {
    // __new__(cls, value) = object.__new__(cls)
    auto new_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        // object.__new__ makes an instance of the class in args[0] without running __init__. The
        // class call then sees an instance come back from __new__ and runs __init__ with the
        // original argument 3, which is how value gets set.
        return call(attr(OX_OBJ_FROM_PTR(&ox_type_object), "__new__"), {args[0]});
    };
    ox_obj_t a = new_class("A", {}, {{"__new__", method(new_fn)}, {"__init__", method(init_value)}});
    EXPECT_EQ(attr(call(a, {num(3)}), "value"), num(3));
    vm_raised r = vm_catch([&] { call(attr(OX_OBJ_FROM_PTR(&ox_type_object), "__new__"), {num(1)}); });
    EXPECT_EQ(r.message, "__new__ arg must be a user-type");
}

TEST_F(ClassTest, Printing) {
    ox_obj_t plain = call(new_class("Plain", {}), {});
    std::string text = repr(plain);
    // rfind with position 0 can match just at the start of the text, so this is a prefix test. The
    // digits that follow are an address and differ between runs.
    EXPECT_EQ(text.rfind("<Plain object at 0x", 0), 0u) << text;
    EXPECT_EQ(str(plain), text);

    auto repr_fn = [](size_t, const ox_obj_t *) -> ox_obj_t { return ox_obj_new_str_from_cstr("R"); };
    auto str_fn = [](size_t, const ox_obj_t *) -> ox_obj_t { return ox_obj_new_str_from_cstr("S"); };
    // With __repr__ alone both printing modes use it. The class below adds __str__, which takes
    // over str and leaves repr as it was.
    ox_obj_t only_repr = call(new_class("R", {}, {{"__repr__", method(repr_fn)}}), {});
    EXPECT_EQ(repr(only_repr), "R");
    EXPECT_EQ(str(only_repr), "R");
    ox_obj_t both = call(new_class("RS", {}, {{"__repr__", method(repr_fn)}, {"__str__", method(str_fn)}}), {});
    EXPECT_EQ(repr(both), "R");
    EXPECT_EQ(str(both), "S");
}

// Number: answers each operator with a tuple naming the method, so that the
// test sees which method ran and with what.
ox_obj_t tagged(const char *tag, size_t n_args, const ox_obj_t *args) {
    // Slots without an argument are filled with None, but the length below cuts them off. With
    // n_args of 1 the tuple is ('neg',); with 2 it is ('add', 5). The receiver in args[0] is left
    // out, since its printed form would vary.
    ox_obj_t items[3] = {name(tag), n_args > 1 ? args[1] : ox_const_none, n_args > 2 ? args[2] : ox_const_none};
    return ox_obj_new_tuple(1 + (n_args > 1) + (n_args > 2), items);
}
// A separate function is generated for each tag because method_fun_t is a bare function pointer
// and has nowhere to carry the tag.
#define TAGGED(fn, tag) \
    ox_obj_t fn(size_t n, const ox_obj_t *a) { return tagged(tag, n, a); }
TAGGED(number_add, "add")
TAGGED(number_radd, "radd")
TAGGED(number_neg, "neg")
TAGGED(number_getitem, "getitem")
TAGGED(number_call, "call")
#undef TAGGED

ox_obj_t new_number_class() {
    // What the class lacks matters as much as what it has: the tests count on there being no
    // __iadd__, __mul__, __invert__ or __setitem__. Adding one of these here would turn an
    // expected error or fallback into a successful call.
    return new_class("Number", {},
                     {{"__add__", method(number_add)},
                      {"__radd__", method(number_radd)},
                      {"__neg__", method(number_neg)},
                      {"__sub__", method(return_not_implemented)},
                      {"__getitem__", method(number_getitem)},
                      {"__call__", method(number_call)}});
}

TEST_F(ClassTest, ArithmeticReflectedAndInPlaceOperators) {
    ox_obj_t n = call(new_number_class(), {});
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, n, num(5))), "('add', 5)");
    // The integer on the left cannot add a Number, so dispatch turns to the right operand and
    // calls its __radd__ with 5. The tag tells this apart from __add__ called with the operands
    // swapped.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, num(5), n)), "('radd', 5)");
    // Without __iadd__, += uses __add__.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, n, num(2))), "('add', 2)");
    EXPECT_EQ(repr(ox_unary_op(OX_UNARY_OP_NEGATIVE, n)), "('neg',)");
    // NotImplemented declines, and int has no reflected answer either.
    vm_raised r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_SUBTRACT, n, num(1)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "unsupported types for __sub__: 'Number', 'int'");
    r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, n, num(1)); });
    EXPECT_EQ(r.message, "unsupported types for __mul__: 'Number', 'int'");
    r = vm_catch([&] { ox_unary_op(OX_UNARY_OP_INVERT, n); });
    EXPECT_EQ(r.message, "unsupported type for __invert__: 'Number'");
}

TEST_F(ClassTest, SubscriptsAndCalls) {
    ox_obj_t n = call(new_number_class(), {});
    // The third argument selects the operation: OX_OBJ_SENTINEL loads, OX_OBJ_NULL deletes, and
    // another value is stored. Number defines __getitem__ alone, so the store that follows is
    // refused.
    EXPECT_EQ(repr(ox_obj_subscr(n, num(3), OX_OBJ_SENTINEL)), "('getitem', 3)");
    vm_raised r = vm_catch([&] { ox_obj_subscr(n, num(3), num(4)); });
    EXPECT_EQ(r.message, "'Number' object doesn't support item assignment");
    EXPECT_TRUE(ox_obj_is_callable(n));
    EXPECT_EQ(repr(call(n, {num(9)})), "('call', 9)");

    ox_obj_t store_log = ox_obj_new_list(0, nullptr);
    ox_store_attr(new_class("Unused", {}), q("x"), num(0));
    auto setitem = [](size_t n_args, const ox_obj_t *args) -> ox_obj_t {
        // One function serves both hooks. __setitem__ receives (self, index, value) and logs (1,
        // 2); __delitem__ receives (self, index) and logs (1,). Dropping self through n_args - 1
        // keeps the two apart by length.
        ox_obj_list_append(ox_load_attr(args[0], qstr_from_str("log")), ox_obj_new_tuple(n_args - 1, args + 1));
        return num(99);  // ignored: a store answers None
    };
    ox_obj_t box_class = new_class("Box", {}, {{"__setitem__", method(setitem)}, {"__delitem__", method(setitem)}});
    ox_obj_t box = call(box_class, {});
    ox_store_attr(box, q("log"), store_log);
    EXPECT_EQ(ox_obj_subscr(box, num(1), num(2)), ox_const_none);
    EXPECT_EQ(ox_obj_subscr(box, num(1), OX_OBJ_NULL), ox_const_none);
    EXPECT_EQ(repr(store_log), "[(1, 2), (1,)]");
    // Defining stores and deletes does not make loads work: Box has no __getitem__, so the load is
    // reported as not subscriptable.
    r = vm_catch([&] { ox_obj_subscr(box, num(1), OX_OBJ_SENTINEL); });
    EXPECT_EQ(r.message, "'Box' object isn't subscriptable");
    EXPECT_FALSE(ox_obj_is_callable(box));
    r = vm_catch([&] { call(box, {}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "'Box' object isn't callable");
}

TEST_F(ClassTest, TruthLengthHashAndConversions) {
    auto len_fn = [](size_t, const ox_obj_t *) -> ox_obj_t { return num(3); };
    auto big_hash = [](size_t, const ox_obj_t *) -> ox_obj_t { return ox_obj_new_int_from_ll(0x123456789LL); };
    auto int_fn = [](size_t, const ox_obj_t *) -> ox_obj_t { return num(42); };
    auto bad_int = [](size_t, const ox_obj_t *) -> ox_obj_t { return name("x"); };
    ox_obj_t sized = call(new_class("Sized", {}, {{"__len__", method(len_fn)}, {"__hash__", method(big_hash)},
                                                  {"__int__", method(int_fn)}}),
                          {});
    EXPECT_EQ(ox_obj_len(sized), num(3));
    EXPECT_TRUE(ox_obj_is_true(sized));
    // A hash is cut down to a small integer.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, sized), num(ox_int_t(0x123456789LL & 0xFFFFFFFF) << 1 >> 1));
    EXPECT_EQ(ox_obj_get_int(sized), 42);

    // __bool__ answers are made True/False; 0 is false.
    ox_obj_t falsy = call(new_class("Falsy", {}, {{"__bool__", method(return_not_implemented)},
                                                  {"__int__", method(bad_int)}}),
                          {});
    EXPECT_TRUE(ox_obj_is_true(falsy));  // NotImplemented is a true object
    ox_obj_t zero_bool = call(new_class("Zero", {}, {{"__bool__", method([](size_t, const ox_obj_t *) -> ox_obj_t {
                                                          return num(0);
                                                      })}}),
                              {});
    EXPECT_FALSE(ox_obj_is_true(zero_bool));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, zero_bool), ox_const_false);
    // The __int__ of this class answers a string. The conversion checks the answer and raises
    // TypeError instead of handing on something that is not an integer.
    vm_raised r = vm_catch([&] { ox_obj_get_int(falsy); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "");

    // Neither __eq__ nor __hash__: identity hash. __eq__ alone: unhashable.
    ox_obj_t plain_class = new_class("Plain", {});
    ox_obj_t p1 = call(plain_class, {});
    ox_obj_t p2 = call(plain_class, {});
    EXPECT_TRUE(ox_obj_is_true(p1));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, p1), ox_unary_op(OX_UNARY_OP_HASH, p1));
    // Both instances are held in variables, so they exist at the same time and cannot share an
    // identity.
    EXPECT_NE(ox_unary_op(OX_UNARY_OP_HASH, p1), ox_unary_op(OX_UNARY_OP_HASH, p2));
    EXPECT_FALSE(ox_obj_equal(p1, p2));
    EXPECT_TRUE(ox_obj_equal(p1, p1));
    ox_obj_t eq_only = call(new_class("EqOnly", {}, {{"__eq__", method(return_one)}}), {});
    r = vm_catch([&] { ox_unary_op(OX_UNARY_OP_HASH, eq_only); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "unsupported type for __hash__: 'EqOnly'");
}

TEST_F(ClassTest, EqualityContainmentAndComparisons) {
    auto eq_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t { return ox_obj_new_bool(args[1] == num(1)); };
    auto lt_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t { return ox_obj_new_bool(args[1] == num(9)); };
    // The answers are 5 and 0 instead of booleans, so the checks below also cover the conversion:
    // 2 gives 5, which becomes True, and 3 gives 0, which NOT_IN inverts to True.
    auto contains_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t { return args[1] == num(2) ? num(5) : num(0); };
    ox_obj_t e = call(new_class("E", {}, {{"__eq__", method(eq_fn)}, {"__lt__", method(lt_fn)},
                                          {"__contains__", method(contains_fn)}}),
                      {});
    EXPECT_TRUE(ox_obj_equal(e, num(1)));
    // The integer on the left does not know E; the second pass asks E.
    EXPECT_TRUE(ox_obj_equal(num(1), e));
    EXPECT_FALSE(ox_obj_equal(e, num(2)));
    // Without __ne__, != is the inverse of __eq__.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, e, num(1)), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, e, num(9)), ox_const_true);
    // __contains__ answers are truth values.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, num(2), e), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_IN, num(3), e), ox_const_true);
    // E defines __lt__ but not __gt__, and int has no answer for E. Nothing is derived from
    // __lt__, although that method would return True for 9.
    vm_raised r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_MORE, e, num(9)); });
    EXPECT_EQ(r.message, "unsupported types for __gt__: 'E', 'int'");
}

TEST_F(ClassTest, IterationThroughIterAndNext) {
    auto iter_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        // No buffer is passed for the iterator because it is returned and must outlive this
        // function. The caller below can lend its local buf, as it uses the iterator within the
        // same scope.
        return ox_getiter(ox_load_attr(args[0], qstr_from_str("items")), nullptr);
    };
    ox_obj_t bag = call(new_class("Bag", {}, {{"__iter__", method(iter_fn)}}), {});
    ox_store_attr(bag, q("items"), tuple({num(1), num(2)}));
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(bag, &buf);
    EXPECT_EQ(ox_iternext(it), num(1));
    EXPECT_EQ(ox_iternext(it), num(2));
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // Containment without __contains__ iterates.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, num(2), bag), ox_const_true);

    // A countdown: __next__ raises StopIteration with a value at the end.
    auto next_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        ox_int_t left = OX_OBJ_SMALL_INT_VALUE(ox_load_attr(args[0], qstr_from_str("left")));
        if (left == 0) {
            ox_raise_StopIteration(name("done"));
        }
        ox_store_attr(args[0], qstr_from_str("left"), num(left - 1));
        return num(left);
    };
    ox_obj_t countdown = call(new_class("Countdown", {}, {{"__iter__", method(return_self)},
                                                          {"__next__", method(next_fn)}}),
                              {});
    ox_store_attr(countdown, q("left"), num(2));
    it = ox_getiter(countdown, nullptr);
    EXPECT_EQ(it, countdown);
    EXPECT_EQ(ox_iternext(it), num(2));
    EXPECT_EQ(ox_iternext(it), num(1));
    // The raised StopIteration reaches the caller as the sentinel value and not as an exception.
    // The value it carried is left in the thread state, where the next line reads it before
    // another iteration step is run.
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(OX_STATE_THREAD(stop_iteration_arg), name("done"));

    vm_raised r = vm_catch([&] { ox_getiter(call(new_class("NoIter", {}), {}), nullptr); });
    EXPECT_EQ(r.message, "'NoIter' object isn't iterable");
}

// ---------------------------------------------------------------------------
// Properties, descriptors and attribute hooks.

ox_obj_t read_hidden(size_t, const ox_obj_t *args) { return ox_load_attr(args[0], qstr_from_str("hidden")); }
ox_obj_t write_hidden(size_t, const ox_obj_t *args) {
    ox_store_attr(args[0], qstr_from_str("hidden"), args[1]);
    return ox_const_none;
}
ox_obj_t delete_hidden(size_t, const ox_obj_t *args) {
    ox_store_attr(args[0], qstr_from_str("hidden"), OX_OBJ_NULL);
    return ox_const_none;
}

TEST_F(ClassTest, PropertiesRunTheirFunctions) {
    ox_obj_t full = property(method(read_hidden), method(write_hidden), method(delete_hidden));
    ox_obj_t read_only = property(method(read_hidden));
    ox_obj_t write_only = property(ox_const_none, method(write_hidden));
    // The properties share the attribute hidden: 8 stored through x is what ro reads. Deleting x
    // removes hidden from the instance while the property stays in the class.
    ox_obj_t cls = new_class("P", {}, {{"x", full}, {"ro", read_only}, {"wo", write_only}});
    ox_obj_t p = call(cls, {});
    ox_store_attr(p, q("x"), num(8));
    EXPECT_EQ(attr(p, "hidden"), num(8));
    EXPECT_EQ(attr(p, "x"), num(8));
    EXPECT_EQ(attr(p, "ro"), num(8));
    ox_store_attr(p, q("x"), OX_OBJ_NULL);
    vm_raised r = vm_catch([&] { attr(p, "hidden"); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    // Through the class the property itself comes back.
    EXPECT_EQ(attr(cls, "x"), full);

    r = vm_catch([&] { ox_store_attr(p, q("ro"), num(1)); });
    EXPECT_EQ(r.message, "can't set attribute 'ro'");
    r = vm_catch([&] { ox_store_attr(p, q("ro"), OX_OBJ_NULL); });
    EXPECT_EQ(r.message, "can't set attribute 'ro'");
    r = vm_catch([&] { attr(p, "wo"); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    EXPECT_EQ(r.message, "unreadable attribute");
}

TEST_F(ClassTest, PropertyConstructorAndCopies) {
    ox_obj_t prop_type = OX_OBJ_FROM_PTR(&ox_type_property);
    ox_obj_t getter = method(read_hidden);
    // Keywords follow the positional arguments as name and value pairs, and n_kw counts pairs.
    // Here that is 0 positional and 1 pair, so two array entries; with_doc below has 1 positional
    // and 1 pair, so three.
    ox_obj_t kw_args[2] = {OX_OBJ_NEW_QSTR(q("fget")), getter};
    vm_raised r = vm_catch([&] { ox_call_function_n_kw(prop_type, 0, 1, kw_args); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "unexpected keyword argument 'fget'");
    ox_obj_t with_doc[3] = {getter, OX_OBJ_NEW_QSTR(OX_QSTR_doc), name("text")};
    ox_obj_t p = ox_call_function_n_kw(prop_type, 1, 1, with_doc);
    // The result points to three entries: getter, setter and deleter, in that order, with None for
    // an absent one. The doc keyword is accepted but does not show up in these entries.
    const ox_obj_t *proxy = ox_obj_property_get(p);
    EXPECT_EQ(proxy[0], getter);
    EXPECT_EQ(proxy[1], ox_const_none);
    EXPECT_EQ(proxy[2], ox_const_none);

    ox_obj_t setter = method(write_hidden);
    // The setter, getter and deleter methods of a property return a new property with one entry
    // replaced and the others carried over. That is why q3, made from q2, still has the setter.
    ox_obj_t q2 = call(attr(p, "setter"), {setter});
    ASSERT_NE(q2, p);
    EXPECT_EQ(ox_obj_property_get(q2)[0], getter);
    EXPECT_EQ(ox_obj_property_get(q2)[1], setter);
    EXPECT_EQ(ox_obj_property_get(p)[1], ox_const_none);  // the original is unchanged
    ox_obj_t q3 = call(attr(q2, "getter"), {ox_const_none});
    EXPECT_EQ(ox_obj_property_get(q3)[0], ox_const_none);
    EXPECT_EQ(ox_obj_property_get(q3)[1], setter);
    ox_obj_t q4 = call(attr(q3, "deleter"), {getter});
    EXPECT_EQ(ox_obj_property_get(q4)[2], getter);
}

TEST_F(ClassTest, DescriptorsTakeLoadsStoresAndDeletes) {
    auto set_fn = [](size_t n_args, const ox_obj_t *args) -> ox_obj_t {
        // Serves __set__, called with (descriptor, instance, value), and __delete__, called with
        // (descriptor, instance). Without the descriptor the record has two items or one. It is
        // stored on the descriptor, which keeps the owner's instance free of entries for the final
        // check.
        ox_store_attr(args[0], qstr_from_str("last"), ox_obj_new_tuple(n_args - 1, args + 1));
        return ox_const_none;
    };
    ox_obj_t desc_class = new_class("Desc", {}, {{"__get__", method(return_args)}, {"__set__", method(set_fn)},
                                                 {"__delete__", method(set_fn)}});
    ox_obj_t desc = call(desc_class, {});
    ox_obj_t owner = new_class("Owner", {}, {{"d", desc}});
    ox_obj_t o = call(owner, {});
    ox_obj_t got = attr(o, "d");
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(got, &n, &items);
    // ASSERT ends the test on a wrong length, so the item reads that follow cannot run past the
    // end of the tuple.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(items[0], desc);
    EXPECT_EQ(items[1], o);
    EXPECT_EQ(items[2], owner);
    ox_store_attr(o, q("d"), num(4));
    ox_obj_tuple_get(attr(desc, "last"), &n, &items);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(items[0], o);
    EXPECT_EQ(items[1], num(4));
    ox_store_attr(o, q("d"), OX_OBJ_NULL);
    ox_obj_tuple_get(attr(desc, "last"), &n, &items);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(repr(attr(o, "__dict__")), "{}");  // nothing reached the instance
}

TEST_F(ClassTest, GetattrIsTheLastResortButNotForProtocolNames) {
    ox_obj_t g = call(new_class("G", {}, {{"__getattr__", method(return_args)}, {"known", num(1)}}), {});
    ox_obj_t got = attr(g, "anything");
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(got, &n, &items);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(items[0], g);
    EXPECT_EQ(items[1], name("anything"));
    // This name is found in the class and mine, below, in the instance. The values 1 and 2 come
    // back as they are; had the hook answered, the result would be a tuple.
    EXPECT_EQ(attr(g, "known"), num(1));
    ox_store_attr(g, q("mine"), num(2));
    EXPECT_EQ(attr(g, "mine"), num(2));
    // (__getattr__ itself is found: the class defines it.)
    for (const char *protocol : {"__get__", "__set__", "__delete__", "__set_name__", "__setattr__", "__delattr__"}) {
        vm_raised r = vm_catch([&] { attr(g, protocol); });
        EXPECT_EQ(r.type, &ox_type_AttributeError) << protocol;
    }
}

TEST_F(ClassTest, SetattrAndDelattrHooksAndTheObjectMethods) {
    // __setattr__(self, name, value): self.log = (name, value) through
    // object.__setattr__, and the value stored under the name + "_".
    auto setattr_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        // Going through object's own __setattr__ writes to the instance without consulting the
        // hook. A plain ox_store_attr on args[0] here would enter this function again and recurse
        // without end.
        ox_obj_t object_setattr = ox_load_attr(OX_OBJ_FROM_PTR(&ox_type_object), OX_QSTR___setattr__);
        call(object_setattr, {args[0], name("log"), ox_obj_new_tuple(2, args + 1)});
        return ox_const_none;
    };
    auto delattr_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        ox_obj_t object_delattr = ox_load_attr(OX_OBJ_FROM_PTR(&ox_type_object), OX_QSTR___delattr__);
        call(object_delattr, {args[0], args[1]});
        return ox_const_none;
    };
    ox_obj_t s = call(new_class("S", {}, {{"__setattr__", method(setattr_fn)}, {"__delattr__", method(delattr_fn)}}),
                      {});
    ox_store_attr(s, q("x"), num(1));
    EXPECT_EQ(repr(attr(s, "log")), "('x', 1)");
    // The hook recorded the pair under log and stored nothing under x, so reading x fails.
    vm_raised r = vm_catch([&] { attr(s, "x"); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    ox_store_attr(s, q("log"), OX_OBJ_NULL);  // __delattr__ deletes for real
    EXPECT_EQ(repr(attr(s, "__dict__")), "{}");
    r = vm_catch([&] { ox_store_attr(s, q("log"), OX_OBJ_NULL); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    // This text comes from object.__delattr__, which the hook calls. A class without the hook
    // reports a failed delete as "can't set attribute" instead.
    EXPECT_EQ(r.message, "no such attribute");

    ox_obj_t object_setattr = attr(OX_OBJ_FROM_PTR(&ox_type_object), "__setattr__");
    r = vm_catch([&] { call(object_setattr, {num(1), name("x"), num(2)}); });
    EXPECT_EQ(r.message, "arg must be user-type");
    r = vm_catch([&] { call(object_setattr, {s, num(1), num(2)}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "");
    // A heap string name is interned.
    call(object_setattr, {s, ox_obj_new_str("ab", 2), num(3)});
    // The direct call to object's method bypasses the hook of S, so the value lands under ab
    // itself and not in log. Finding it here depends on the name being the interned one that
    // attribute lookup uses.
    EXPECT_EQ(attr(s, "ab"), num(3));
}

// ---------------------------------------------------------------------------
// Built-in bases.

ox_obj_t dict_type() { return OX_OBJ_FROM_PTR(&ox_type_dict); }

TEST_F(ClassTest, DictSubclassGetsItsNativePartAfterInit) {
    ox_obj_t d_class = new_class("D", {dict_type()}, {{"extra", num(1)}});
    ox_obj_t d = call(d_class, {});
    // An instance of a subclass of a built-in type holds a separate native object, and this call
    // fetches it. An object that already has the native type comes back unchanged; one with no
    // part of that type gives OX_OBJ_NULL, as the list and integer cases show.
    ox_obj_t native = ox_obj_cast_to_native_base(d, &ox_type_dict);
    ASSERT_NE(native, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_type(native, &ox_type_dict));
    EXPECT_EQ(ox_obj_cast_to_native_base(native, &ox_type_dict), native);
    EXPECT_EQ(ox_obj_cast_to_native_base(d, &ox_type_list), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_cast_to_native_base(num(1), &ox_type_dict), OX_OBJ_NULL);

    // Subscripts, length and methods of the base work on the native part.
    ox_obj_subscr(d, name("k"), num(5));
    EXPECT_EQ(ox_obj_subscr(d, name("k"), OX_OBJ_SENTINEL), num(5));
    EXPECT_EQ(ox_obj_len(d), num(1));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, name("k"), d), ox_const_true);
    EXPECT_EQ(repr(call(attr(d, "keys"), {})), "dict_keys(['k'])");
    EXPECT_EQ(repr(d), "{'k': 5}");
    EXPECT_EQ(attr(d, "extra"), num(1));
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(d, &buf);
    EXPECT_EQ(ox_iternext(it), name("k"));
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // A class method of the base binds to the subclass.
    ox_obj_t made = call(attr(d, "fromkeys"), {tuple({num(1)})});
    EXPECT_EQ(ox_obj_get_type(made), as_type(d_class));
    EXPECT_EQ(repr(made), "{1: None}");
    // A native part made from the call's arguments.
    ox_obj_t from_pairs = call(d_class, {tuple({tuple({num(1), num(2)})})});
    EXPECT_EQ(repr(from_pairs), "{1: 2}");
}

// Carries the class into init_fn, which cannot capture it. It has to be set after the class exists
// and before the class is called, since the call runs init_fn.
ox_obj_t d_class_for_super;

TEST_F(ClassTest, SuperInitMakesTheNativePartEarly) {
    // __init__(self): super().__init__(a=1); self['b'] = 2
    auto init_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        // On entry the last two entries are the class to search past and the instance. The lookup
        // overwrites the front of the array, leaving the method in dest[0] and its receiver in
        // dest[1], the form that a method call expects.
        ox_obj_t dest[3] = {OX_OBJ_NULL, d_class_for_super, args[0]};
        ox_load_super_method(OX_QSTR___init__, dest);
        EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj));
        // Method and receiver come first, followed by the keyword pair a=1. The receiver is not
        // included in the argument count, which is why the call passes 0 positional and 1 keyword.
        ox_obj_t call_args[4] = {dest[0], dest[1], OX_OBJ_NEW_QSTR(qstr_from_str("a")), num(1)};
        ox_call_method_n_kw(0, 1, call_args);
        // This store needs the native dictionary, which the call above has just created. In the
        // class Early below, __init__ touches the native part without that call and gets
        // NotImplementedError.
        ox_obj_subscr(args[0], name("b"), num(2));
        return ox_const_none;
    };
    ox_obj_t d_class = new_class("D", {dict_type()}, {{"__init__", method(init_fn)}});
    d_class_for_super = d_class;
    ox_obj_t d = call(d_class, {});
    EXPECT_EQ(repr(d), "{'a': 1, 'b': 2}");

    // Before the native part exists, built-in code is not handed the marker.
    auto early_fn = [](size_t, const ox_obj_t *args) -> ox_obj_t {
        ox_obj_len(args[0]);
        return ox_const_none;
    };
    ox_obj_t early = new_class("Early", {dict_type()}, {{"__init__", method(early_fn)}});
    vm_raised r = vm_catch([&] { call(early, {}); });
    EXPECT_EQ(r.type, &ox_type_NotImplementedError);
    EXPECT_EQ(r.message, "Call super().__init__() before accessing native object.");
}

TEST_F(ClassTest, ListSubclassLengthAndPrint) {
    ox_obj_t l_class = new_class("L", {OX_OBJ_FROM_PTR(&ox_type_list)});
    ox_obj_t l = call(l_class, {tuple({num(1), num(2)})});
    EXPECT_EQ(ox_obj_len(l), num(2));
    EXPECT_EQ(repr(l), "[1, 2]");
    EXPECT_EQ(ox_obj_subscr(l, num(-1), OX_OBJ_SENTINEL), num(2));
    EXPECT_TRUE(ox_obj_is_true(l));
    // An empty native list makes the instance false, so truth follows the native part and not the
    // mere existence of the instance.
    EXPECT_FALSE(ox_obj_is_true(call(l_class, {})));
    // An operator the list lacks is reported under the subclass's name.
    vm_raised r = vm_catch([&] { ox_binary_op(OX_BINARY_OP_SUBTRACT, l, num(1)); });
    EXPECT_EQ(r.message, "unsupported types for __sub__: 'L', 'int'");
    ox_obj_t i_class = new_class("I", {OX_OBJ_FROM_PTR(&ox_type_int)});
    ox_obj_t i = call(i_class, {num(6)});
    // The sum is a plain integer 7, not an instance of I: the operator works on the native value
    // and does not wrap its result in the subclass.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, i, num(1)), num(7));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, i), num(6));
    EXPECT_EQ(repr(i), "6");
}

TEST_F(ClassTest, ExceptionSubclass) {
    ox_obj_t e_class = new_class("E", {OX_OBJ_FROM_PTR(&ox_type_Exception)});
    ox_obj_t e = call(e_class, {name("x")});
    EXPECT_TRUE(ox_obj_is_exception_instance(e));
    // The instance counts as an exception through its base, but its own type is E, so it is not a
    // native exception object. Code that wants the native fields cannot cast it directly.
    EXPECT_FALSE(ox_obj_is_native_exception_instance(e));
    EXPECT_TRUE(ox_obj_is_exception_type(e_class));
    EXPECT_TRUE(ox_obj_exception_match(e, OX_OBJ_FROM_PTR(&ox_type_Exception)));
    EXPECT_EQ(repr(e).rfind("E(", 0), 0u) << repr(e);
    EXPECT_EQ(str(e), "x");
    EXPECT_EQ(vm_print_to_string(e, PRINT_EXC), "E: x");
    EXPECT_EQ(repr(attr(e, "args")), "('x',)");
    EXPECT_EQ(ox_obj_exception_get_value(e), name("x"));

    vm_raised r = vm_catch([&] { nlr_raise(call(e_class, {name("y")})); });
    // The raised object keeps its subclass as its type. Matching against Exception, tested above,
    // and against E itself both succeed.
    EXPECT_EQ(r.type, as_type(e_class));
    EXPECT_EQ(r.message, "y");
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, r.exception, e_class), ox_const_true);
}

// ---------------------------------------------------------------------------
// super.

TEST_F(ClassTest, SuperSearchesTheBasesAndBindsToObj) {
    ox_obj_t a = new_class("A", {}, {{"who", method(return_tag_a)}, {"p", property(method(return_self))},
                                     {"cm", call(OX_OBJ_FROM_PTR(&ox_type_classmethod), {method(return_args)})}});
    ox_obj_t b = new_class("B", {a}, {{"who", method(return_tag_c)}});
    ox_obj_t inst = call(b, {});
    // The search starts after B, in its bases, although the instance is a B. Thus who gives "A"
    // through super and "C" through the instance.
    ox_obj_t sup = call(OX_OBJ_FROM_PTR(&ox_type_super), {b, inst});
    EXPECT_EQ(call(attr(sup, "who"), {}), name("A"));
    EXPECT_EQ(call(attr(inst, "who"), {}), name("C"));
    // A property of the base runs its getter with the instance.
    EXPECT_EQ(attr(sup, "p"), inst);
    // With a class as obj, class methods bind to it.
    ox_obj_t sup_cls = call(OX_OBJ_FROM_PTR(&ox_type_super), {b, b});
    EXPECT_EQ(repr(call(attr(sup_cls, "cm"), {})), "(<class 'B'>,)");
    // Nothing in the bases: `object` itself is searched last.
    EXPECT_EQ(call(attr(sup, "__init__"), {}), ox_const_none);
    std::string text = repr(sup);
    EXPECT_EQ(text.rfind("<super: <class 'B'>, <B object at 0x", 0), 0u) << text;

    vm_raised r = vm_catch([&] { attr(sup, "nowhere"); });
    EXPECT_EQ(r.message, "'super' object has no attribute 'nowhere'");
    r = vm_catch([&] { ox_store_attr(sup, q("who"), num(1)); });
    EXPECT_EQ(r.message, "can't set attribute 'who'");
    r = vm_catch([&] { call(OX_OBJ_FROM_PTR(&ox_type_super), {num(1), inst}); });
    EXPECT_EQ(r.message, "first argument to super() must be type");
    r = vm_catch([&] { call(OX_OBJ_FROM_PTR(&ox_type_super), {b, num(1)}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "");
    // X is not derived from A, so its instance cannot be paired with A. The type check happens
    // when the super object is made, before a lookup is attempted.
    r = vm_catch([&] { call(OX_OBJ_FROM_PTR(&ox_type_super), {a, call(new_class("X", {}), {})}); });
    EXPECT_EQ(r.type, &ox_type_TypeError);

    // The bytecode's form: (super, class, self) in, (method, self) out.
    ox_obj_t dest[3] = {OX_OBJ_NULL, b, inst};
    ox_load_super_method(q("who"), dest);
    // The call uses the first two entries, method and receiver, which the lookup has written. The
    // count of 0 leaves out the receiver.
    EXPECT_EQ(ox_call_method_n_kw(0, 0, dest), name("A"));
}

// ---------------------------------------------------------------------------
// The class statement.

ox_obj_t body_locals_seen;

// A class body: stores two names into the namespace it runs in and returns
// the __class__ cell kept in the globals.
ox_obj_t class_body() {
    body_locals_seen = OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals));
    ox_obj_dict_store(body_locals_seen, name("x"), num(1));
    ox_obj_dict_store(body_locals_seen, name("f"), method(return_self));
    // The builder receives this cell as the body's result and puts the finished class into it. The
    // body takes no arguments, so the test passes the cell in through the globals.
    return ox_obj_dict_get(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), name("cell"));
}
OX_DEFINE_CONST_FUN_OBJ_0(class_body_obj, class_body);

ox_obj_t raising_body() { ox_raise_ValueError(OX_ERROR_TEXT("body")); }
OX_DEFINE_CONST_FUN_OBJ_0(raising_body_obj, raising_body);

TEST_F(ClassTest, BuildClassRunsTheBodyInItsOwnNamespace) {
    // The cell starts out empty, because the class does not exist while the body runs; it is
    // filled once the class has been made.
    ox_obj_t cell = ox_obj_new_cell(OX_OBJ_NULL);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), name("cell"), cell);
    ox_obj_t base = new_class("Base", {});
    ox_obj_dict_t *locals_before = OX_STATE_THREAD(dict_locals);
    // The order is body function, class name, then the bases. The failing case below passes two
    // entries and so has no bases.
    ox_obj_t args[3] = {OX_OBJ_FROM_PTR(&class_body_obj), name("K"), base};
    ox_obj_t k = ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj), 3, 0, args);
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), locals_before);
    ASSERT_TRUE(ox_obj_is_type(k, &ox_type_type));
    EXPECT_EQ(as_type(k)->name, q("K"));
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(as_type(k), OX_SLOT_LOCALS_DICT).locals_dict,
              OX_OBJ_TO_PTR<ox_obj_dict_t>(body_locals_seen));
    EXPECT_EQ(attr(k, "x"), num(1));
    EXPECT_EQ(repr(attr(k, "__bases__")), "(<class 'Base'>,)");
    EXPECT_EQ(ox_obj_cell_get(cell), k);
    ox_obj_t inst = call(k, {});
    EXPECT_EQ(call(attr(inst, "f"), {}), inst);

    // The namespaces come back when the body raises.
    ox_obj_t bad[2] = {OX_OBJ_FROM_PTR(&raising_body_obj), name("Bad")};
    vm_raised r = vm_catch([&] { ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_builtin___build_class___obj), 2, 0, bad); });
    EXPECT_EQ(r.type, &ox_type_ValueError);
    // The body ended by raising, so the normal path back was not taken. If the namespace were left
    // switched, code run later in this thread would store its names into the dictionary of the
    // abandoned class.
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), locals_before);
}

}  // namespace
