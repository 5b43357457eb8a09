// Exception objects: printing, attributes, traceback records and their
// printing with chains and limits, and construction on an exhausted heap.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "vm_fixture.h"

// A built-in type derived from StopIteration, as a library might define one.
OX_DEFINE_CONST_OBJ_TYPE(test_type_StopSubclass, OX_QSTR_StopIteration, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(ox_obj_exception_make_new), ox_slot_print(ox_obj_exception_print),
                         ox_slot_attr(ox_obj_exception_attr), ox_slot_parent(&ox_type_StopIteration));

namespace {

// Adds nothing to VmTest. It gives the helpers below one base, which TracebackTest, NoHeapTest and
// ProtectedTest extend with their own setup or cleanup.
class ExceptionTest : public VmTest {};

// Works while the heap is locked too: NoHeapTest builds an argument this way when no allocation
// can succeed.
ox_obj_t num(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }
// The length comes from strlen, so s must not be null and the object ends before the first zero
// byte.
ox_obj_t text(const char *s) { return ox_obj_new_str(s, std::strlen(s)); }

// The array behind an initializer_list lives only until the caller's full expression ends. Tests
// that keep the exception and read its arguments later depend on the constructor holding its own
// copy of them.
ox_obj_t make(const ox_obj_type_t *type, std::initializer_list<ox_obj_t> args) {
    return ox_obj_new_exception_args(type, args.size(), args.begin());
}

// Gives the tests the struct behind the object, so they can check fields directly or set them
// without going through the attribute handler, its type checks and its side effects on other
// fields.
ox_obj_exception_t *native(ox_obj_t exc) { return ox_obj_exception_get_native(exc); }

// The printer writes into the local string through a pointer, so it must not outlive this call. A
// limit of 0, the default, prints every traceback entry.
std::string report(ox_obj_t exc, ox_int_t limit = 0) {
    std::string out;
    ox_print_t print = vm_string_print(&out);
    ox_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

// ---------------------------------------------------------------------------
// The exception's own text.

TEST_F(ExceptionTest, PrintsInEachKindByArgumentCount) {
    struct Case {
        const ox_obj_type_t *type;
        std::vector<ox_obj_t> args;
        ox_print_kind_t kind;
        const char *expected;
    };
    // One argument prints bare under PRINT_STR, while two print as a tuple. PRINT_REPR puts the
    // type name before the tuple's own repr, so a single argument keeps its trailing comma:
    // ValueError('x',). PRINT_EXC is the type name, a colon and a space, then the PRINT_STR form,
    // which leaves "ValueError: " when there are no arguments. PRINT_EXC_SUBCLASS is a flag added
    // to a kind that drops only the type name, leaving ": " or "('x',)".
    const std::vector<Case> cases = {
        {&ox_type_ValueError, {}, PRINT_STR, ""},
        {&ox_type_ValueError, {}, PRINT_REPR, "ValueError()"},
        {&ox_type_ValueError, {}, PRINT_EXC, "ValueError: "},
        {&ox_type_ValueError, {text("x")}, PRINT_STR, "x"},
        {&ox_type_ValueError, {text("x")}, PRINT_REPR, "ValueError('x',)"},
        {&ox_type_ValueError, {text("x")}, PRINT_EXC, "ValueError: x"},
        {&ox_type_ValueError, {num(1), num(2)}, PRINT_STR, "(1, 2)"},
        {&ox_type_ValueError, {num(1), num(2)}, PRINT_REPR, "ValueError(1, 2)"},
        {&ox_type_KeyError, {num(1), num(2)}, PRINT_EXC, "KeyError: (1, 2)"},
        {&ox_type_ValueError, {}, ox_print_kind_t(PRINT_EXC | PRINT_EXC_SUBCLASS), ": "},
        {&ox_type_ValueError, {text("x")}, ox_print_kind_t(PRINT_REPR | PRINT_EXC_SUBCLASS), "('x',)"},
    };
    for (const Case &c : cases) {
        // For the rows without arguments the vector's data pointer may be null, so the constructor
        // may not read it when the count is 0.
        ox_obj_t exc = ox_obj_new_exception_args(c.type, c.args.size(), c.args.data());
        EXPECT_EQ(vm_print_to_string(exc, c.kind), c.expected) << "kind " << int(c.kind);
    }
}

TEST_F(ExceptionTest, OSErrorWithKnownErrnoPrintsTheErrnoForm) {
    struct Case {
        const ox_obj_type_t *type;
        std::vector<ox_obj_t> args;
        ox_print_kind_t kind;
        const char *expected;
    };
    // The errno form needs exactly OSError, one or two arguments and a first argument found among
    // the known numbers. A third argument is enough to lose it: (2, 'x', 'f') prints as a plain
    // tuple. PRINT_REPR ignores the errno text altogether and shows the raw arguments.
    const std::vector<Case> cases = {
        {&ox_type_OSError, {num(2)}, PRINT_STR, "[Errno 2] No such file/directory"},
        {&ox_type_OSError, {num(2), text("x")}, PRINT_STR, "[Errno 2] No such file/directory: x"},
        {&ox_type_OSError, {num(30)}, PRINT_EXC, "OSError: [Errno 30] Read-only filesystem"},
        // A named errno without a text prints its name.
        {&ox_type_OSError, {num(9)}, PRINT_STR, "[Errno 9] EBADF"},
        // Unknown numbers and other shapes fall back to the plain forms.
        {&ox_type_OSError, {num(1000)}, PRINT_STR, "1000"},
        {&ox_type_OSError, {num(1000), text("x")}, PRINT_STR, "(1000, 'x')"},
        {&ox_type_OSError, {num(2), text("x"), text("f")}, PRINT_STR, "(2, 'x', 'f')"},
        {&ox_type_OSError, {text("x")}, PRINT_STR, "x"},
        {&ox_type_OSError, {num(2)}, PRINT_REPR, "OSError(2,)"},
        // Only OSError itself, not its subclasses.
        {&ox_type_TimeoutError, {num(2)}, PRINT_STR, "2"},
    };
    for (const Case &c : cases) {
        ox_obj_t exc = ox_obj_new_exception_args(c.type, c.args.size(), c.args.data());
        EXPECT_EQ(vm_print_to_string(exc, c.kind), c.expected);
    }
}

TEST_F(ExceptionTest, MessageConstructorsFormatTheirText) {
    // %q reads a qstr from the variable arguments. The cast makes the constant travel as that
    // type, since the compiler cannot check or convert what passes through an ellipsis.
    ox_obj_t exc = ox_obj_new_exception_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be %d, got '%s'"),
                                                 static_cast<qstr>(OX_QSTR_start), 3, "four");
    EXPECT_EQ(vm_exception_text(exc), "start must be 3, got 'four'");
    // A plain message is not a format: its percent signs stay.
    EXPECT_EQ(vm_exception_text(ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("100%d"))),
              "100%d");
    // A null message means no message: the argument tuple is empty, rather than holding an empty
    // string or None.
    EXPECT_EQ(native(ox_obj_new_exception_msg(&ox_type_ValueError, nullptr))->args->len, 0u);
}

TEST_F(ExceptionTest, ConstructorRejectsKeywords) {
    // Keywords follow the positional arguments as name and value pairs, so a call with 0
    // positional and 1 keyword argument fills two slots.
    ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_key), num(1)};
    vm_raised r = vm_catch([&] { ox_obj_exception_make_new(&ox_type_ValueError, 0, 1, args); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "function doesn't take keyword arguments");
}

TEST_F(ExceptionTest, ArgumentCountThatWouldWrapTheTupleSizeGivesNoArguments) {
    // Only this one object stands behind the huge count, so the constructor has to give up before
    // it reads a second one. With 4-byte words the product is 0x40000001 * 4 = 0x100000004, of
    // which 32 bits keep just 4.
    ox_obj_t one = num(1);
    // 0x40000001 words would wrap the byte count to a few bytes; the copy
    // would then run far past the block.
    ox_obj_t exc = ox_obj_exception_make_new(&ox_type_ValueError, 0x40000001u, 0, &one);
    // The tuple is still there with length 0, so code that reads args needs no null check after
    // the fallback.
    EXPECT_EQ(native(exc)->args->len, 0u);
}

TEST_F(ExceptionTest, HierarchyMatchesThroughParents) {
    ox_obj_t broken_pipe = ox_obj_new_exception(&ox_type_BrokenPipeError);
    EXPECT_TRUE(ox_obj_exception_match(broken_pipe, &ox_type_OSError));
    EXPECT_TRUE(ox_obj_exception_match(broken_pipe, &ox_type_Exception));
    EXPECT_TRUE(ox_obj_exception_match(broken_pipe, &ox_type_BaseException));
    EXPECT_FALSE(ox_obj_exception_match(broken_pipe, &ox_type_ValueError));
    // The match takes an exception type as well as an instance, here KeyError itself against its
    // parent LookupError.
    EXPECT_TRUE(ox_obj_exception_match(OX_OBJ_FROM_PTR(&ox_type_KeyError), &ox_type_LookupError));
    // KeyboardInterrupt does not descend from Exception, so a handler for Exception lets an
    // interrupt through.
    EXPECT_FALSE(ox_obj_exception_match(ox_obj_new_exception(&ox_type_KeyboardInterrupt), &ox_type_Exception));
    EXPECT_TRUE(ox_obj_is_exception_type(OX_OBJ_FROM_PTR(&ox_type_FutureWarning)));
    EXPECT_FALSE(ox_obj_is_exception_type(OX_OBJ_FROM_PTR(&ox_type_int)));
    // The instance check has to answer false for a value that is no exception at all, not raise.
    EXPECT_FALSE(ox_obj_is_exception_instance(num(3)));
}

// ---------------------------------------------------------------------------
// Attributes.

TEST_F(ExceptionTest, AttributeLoads) {
    // Built through make_new with the derived type. The row below expects no value attribute on
    // it: that attribute belongs to StopIteration itself and is not passed down to a derived type.
    ox_obj_t stop_sub_args[1] = {num(3)};
    ox_obj_t stop_sub = ox_obj_exception_make_new(&test_type_StopSubclass, 1, 0, stop_sub_args);
    struct Case {
        ox_obj_t exc;
        qstr attr;
        const char *expected_repr;  // null: not found (AttributeError)
    };
    // OSError maps its attributes to argument positions: errno is 0, strerror 1, filename 2 and
    // filename2 4, so filename2 needs five arguments and is None with four. With only the number
    // given, strerror is looked up from it: 5 gives the text, 9 has no text and gives its name,
    // 1000 is unknown and gives None. Unlike the printed errno form, these attributes also work on
    // subclasses such as TimeoutError. An absent argument reads as None, but an attribute the type
    // does not have raises AttributeError.
    const std::vector<Case> cases = {
        {make(&ox_type_KeyError, {}), OX_QSTR_args, "()"},
        {make(&ox_type_KeyError, {num(1), text("a")}), OX_QSTR_args, "(1, 'a')"},
        {make(&ox_type_StopIteration, {num(3)}), OX_QSTR_value, "3"},
        {make(&ox_type_StopIteration, {}), OX_QSTR_value, "None"},
        {stop_sub, OX_QSTR_value, nullptr},
        {make(&ox_type_ValueError, {num(3)}), OX_QSTR_value, nullptr},
        {make(&ox_type_OSError, {num(2), text("msg"), text("name")}), OX_QSTR_filename, "'name'"},
        {make(&ox_type_OSError, {num(2), text("msg"), text("name")}), OX_QSTR_strerror, "'msg'"},
        {make(&ox_type_OSError, {num(2), text("msg")}), OX_QSTR_filename, "None"},
        {make(&ox_type_OSError, {num(5)}), OX_QSTR_strerror, "'Input/output error'"},
        {make(&ox_type_OSError, {num(9)}), OX_QSTR_strerror, "'EBADF'"},
        {make(&ox_type_OSError, {num(1000)}), OX_QSTR_strerror, "None"},
        {make(&ox_type_OSError, {}), OX_QSTR_strerror, "None"},
        {make(&ox_type_OSError, {}), OX_QSTR_errno, "None"},
        {make(&ox_type_OSError, {num(17)}), OX_QSTR_errno, "17"},
        {make(&ox_type_OSError, {num(1), num(2), num(3), num(4), num(5)}), OX_QSTR_filename2, "5"},
        {make(&ox_type_OSError, {num(1), num(2), num(3), num(4)}), OX_QSTR_filename2, "None"},
        {make(&ox_type_TimeoutError, {num(2)}), OX_QSTR_strerror, "'No such file/directory'"},
        {make(&ox_type_ValueError, {num(2)}), OX_QSTR_errno, nullptr},
        {make(&ox_type_ValueError, {}), OX_QSTR___cause__, "None"},
        {make(&ox_type_ValueError, {}), OX_QSTR___context__, "None"},
        {make(&ox_type_ValueError, {}), OX_QSTR___suppress_context__, "False"},
    };
    for (const Case &c : cases) {
        std::string got;
        // The load runs inside the catch because a missing attribute raises; got then stays empty.
        // Comparing the repr keeps the string 'None' apart from None and a quoted number apart
        // from an int.
        vm_raised r = vm_catch([&] { got = vm_print_to_string(ox_load_attr(c.exc, c.attr), PRINT_REPR); });
        if (c.expected_repr == nullptr) {
            EXPECT_EQ(r.type, &ox_type_AttributeError) << qstr_str(c.attr);
        } else {
            EXPECT_EQ(r.type, nullptr) << qstr_str(c.attr) << ": " << r.message;
            EXPECT_EQ(got, c.expected_repr) << qstr_str(c.attr);
        }
    }
    // Checked outside the table because identity matters here: an exception without entries hands
    // out one shared constant object, not None and not a fresh record.
    EXPECT_EQ(ox_load_attr(make(&ox_type_ValueError, {}), OX_QSTR___traceback__),
              OX_OBJ_FROM_PTR(&ox_const_empty_traceback_obj));
}

TEST_F(ExceptionTest, CauseAndContextStores) {
    ox_obj_t e = ox_obj_new_exception(&ox_type_ValueError);
    ox_obj_t other = ox_obj_new_exception(&ox_type_KeyError);

    // Storing a context leaves the suppress flag alone, so the context will be printed. Storing a
    // cause, below, sets the flag as well.
    ox_store_attr(e, OX_QSTR___context__, other);
    EXPECT_EQ(native(e)->context, other);
    EXPECT_FALSE(native(e)->suppress_context);

    ox_store_attr(e, OX_QSTR___cause__, other);
    EXPECT_EQ(ox_load_attr(e, OX_QSTR___cause__), other);
    EXPECT_EQ(ox_load_attr(e, OX_QSTR___suppress_context__), ox_const_true);

    // `raise X from None`: no cause, and the context is suppressed.
    native(e)->suppress_context = false;
    // The flag was cleared by hand just before, because the earlier cause store had left it true
    // and the check below would otherwise pass without this store doing anything. None is kept in
    // the field as OX_OBJ_NULL, and a load turns it back into None.
    ox_store_attr(e, OX_QSTR___cause__, ox_const_none);
    EXPECT_EQ(native(e)->cause, OX_OBJ_NULL);
    EXPECT_TRUE(native(e)->suppress_context);

    // The value is tested for truth and need not be a bool: the int 0 clears the flag.
    ox_store_attr(e, OX_QSTR___suppress_context__, num(0));
    EXPECT_FALSE(native(e)->suppress_context);
}

TEST_F(ExceptionTest, StoresOfTheWrongTypeAreRejected) {
    ox_obj_t e = ox_obj_new_exception(&ox_type_ValueError);
    struct Case {
        qstr attr;
        ox_obj_t value;
        const ox_obj_type_t *type;
        const char *message;
    };
    // The first three attributes can be written but check the type, hence TypeError naming the
    // type they got. args cannot be written at all, so the value does not matter and the error is
    // AttributeError.
    const std::vector<Case> cases = {
        {OX_QSTR___cause__, num(5), &ox_type_TypeError, "__cause__ must be of type BaseException or None, not int"},
        {OX_QSTR___context__, text("x"), &ox_type_TypeError,
         "__context__ must be of type BaseException or None, not str"},
        {OX_QSTR___traceback__, num(5), &ox_type_TypeError, "__traceback__ must be of type traceback or None, not int"},
        {OX_QSTR_args, num(5), &ox_type_AttributeError, "can't set attribute 'args'"},
    };
    for (const Case &c : cases) {
        vm_raised r = vm_catch([&] { ox_store_attr(e, c.attr, c.value); });
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.message, c.message);
    }
    // Deleting is not supported either.
    vm_raised r = vm_catch([&] { ox_store_attr(e, OX_QSTR___cause__, OX_OBJ_NULL); });
    // A delete arrives as a store of OX_OBJ_NULL. It must not be taken for None, which would clear
    // the cause and set the suppress flag.
    EXPECT_EQ(r.type, &ox_type_AttributeError);
}

TEST_F(ExceptionTest, TracebackStoreTakesARecordOrNone) {
    ox_obj_t e = ox_obj_new_exception(&ox_type_ValueError);
    ox_obj_exception_add_traceback(e, OX_QSTR_main, 4, OX_QSTR_NULL);
    // Once an entry has been added, the attribute is a real traceback object and no longer the
    // shared empty constant.
    ox_obj_t record = ox_load_attr(e, OX_QSTR___traceback__);
    ASSERT_TRUE(ox_obj_is_type(record, &ox_type_traceback));
    ox_obj_t other = ox_obj_new_exception(&ox_type_KeyError);
    ox_store_attr(other, OX_QSTR___traceback__, record);
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(other, &n, &values);
    // The count is in words, not entries. Each entry takes three: file, line and block name, so
    // one entry gives 3 and its line is values[1].
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(values[1], 4u);
    // None detaches the record, after which the exception reports no entries. Only the count is
    // checked then, as there are no values to read.
    ox_store_attr(other, OX_QSTR___traceback__, ox_const_none);
    ox_obj_exception_get_traceback(other, &n, &values);
    EXPECT_EQ(n, 0u);
}

// ---------------------------------------------------------------------------
// Traceback records and the full report.

class TracebackTest : public ExceptionTest {
protected:
    // Three frames, recorded as they are left: innermost first.
    ox_obj_t three_frames() {
        // The file and block names are interned strings, kept in the record as plain words. The
        // outermost frame uses the predefined <module> name.
        ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("boom"));
        qstr file = qstr_from_str("app.py");
        ox_obj_exception_add_traceback(exc, file, 30, qstr_from_str("inner"));
        ox_obj_exception_add_traceback(exc, file, 20, qstr_from_str("middle"));
        ox_obj_exception_add_traceback(exc, file, 10, OX_QSTR__lt_module_gt_);
        return exc;
    }
};

// Traceback lines with a block name, and the header, end in \r\n, while the exception's own line
// ends in a bare \n. The expected strings spell out both endings, so a change to either fails
// these tests.
constexpr const char *kInner = "  File \"app.py\", line 30, in inner\r\n";
constexpr const char *kMiddle = "  File \"app.py\", line 20, in middle\r\n";
constexpr const char *kModule = "  File \"app.py\", line 10, in <module>\r\n";
constexpr const char *kHeader = "Traceback (most recent call last):\r\n";

TEST_F(TracebackTest, EntriesAreRecordedInnermostFirst) {
    ox_obj_t exc = three_frames();
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    // Three entries of three words each. Entry i has its line at 3 * i + 1 and its block name at 3
    // * i + 2, so the last entry, the module frame, has its line at 7 and its name at 8.
    ASSERT_EQ(n, 9u);
    EXPECT_EQ(values[1], 30u);
    EXPECT_EQ(values[4], 20u);
    EXPECT_EQ(values[7], 10u);
    EXPECT_EQ(values[8], size_t(OX_QSTR__lt_module_gt_));
}

TEST_F(TracebackTest, LimitsSelectOutermostOrInnermostEntries) {
    struct Case {
        ox_int_t limit;
        std::vector<const char *> entries;
    };
    // A positive limit keeps that many outermost entries and a negative one that many innermost;
    // the order printed is outermost first either way. With 2 the module and middle lines remain,
    // with -2 middle and inner. A limit larger than the record, such as 9 or -9, prints all of it.
    // INTPTR_MIN is there because its magnitude does not fit the signed type, so code that simply
    // negates the limit would overflow.
    const std::vector<Case> cases = {
        {0, {kModule, kMiddle, kInner}},  {1, {kModule}},           {2, {kModule, kMiddle}},
        {3, {kModule, kMiddle, kInner}},  {9, {kModule, kMiddle, kInner}}, {-1, {kInner}},
        {-2, {kMiddle, kInner}},          {-9, {kModule, kMiddle, kInner}},
        {INTPTR_MIN, {kModule, kMiddle, kInner}},
    };
    // One exception serves all the limits, so printing must leave its record unchanged.
    ox_obj_t exc = three_frames();
    for (const Case &c : cases) {
        std::string expected = kHeader;
        for (const char *e : c.entries) {
            expected += e;
        }
        expected += "ValueError: boom\n";
        EXPECT_EQ(report(exc, c.limit), expected) << "limit " << c.limit;
    }
}

TEST_F(TracebackTest, EntryWithoutBlockNameEndsTheLine) {
    ox_obj_t exc = ox_obj_new_exception(&ox_type_KeyError);
    ox_obj_exception_add_traceback(exc, qstr_from_str("lib.py"), 7, OX_QSTR_NULL);
    // Without a block name the ", in ..." part is left out, and the line ends in a bare \n instead
    // of \r\n.
    EXPECT_EQ(report(exc), std::string(kHeader) + "  File \"lib.py\", line 7\nKeyError: \n");
}

TEST_F(TracebackTest, NoEntriesNoHeader) {
    EXPECT_EQ(report(make(&ox_type_ValueError, {text("x")})), "ValueError: x\n");
    // Anything else prints the same way as an exception's last line.
    EXPECT_EQ(report(num(5)), "5\n");
}

TEST_F(TracebackTest, ContextPrintsFirstWithTheHandlingLine) {
    ox_obj_t first = ox_obj_new_exception_msg(&ox_type_KeyError, OX_ERROR_TEXT("first"));
    ox_obj_t second = three_frames();
    // Set in the struct directly, which leaves suppress_context false, so the context is printed.
    // The context has no entries of its own and therefore no header.
    native(second)->context = first;
    EXPECT_EQ(report(second), std::string("KeyError: first\n") +
                                  "\nDuring handling of the above exception, another exception occurred:\n\n" +
                                  kHeader + kModule + kMiddle + kInner + "ValueError: boom\n");
}

TEST_F(TracebackTest, CausePrintsFirstWithTheDirectCauseLine) {
    ox_obj_t cause = ox_obj_new_exception_msg(&ox_type_KeyError, OX_ERROR_TEXT("why"));
    ox_obj_t context = ox_obj_new_exception_msg(&ox_type_IndexError, OX_ERROR_TEXT("ignored"));
    ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("boom"));
    native(exc)->context = context;
    // This store also sets suppress_context, and the cause takes the place of the context in the
    // report: "ignored" appears nowhere, though the field still holds it.
    ox_store_attr(exc, OX_QSTR___cause__, cause);  // `raise exc from cause`
    EXPECT_EQ(report(exc), "KeyError: why\n"
                           "\nThe above exception was the direct cause of the following exception:\n\n"
                           "ValueError: boom\n");
}

TEST_F(TracebackTest, RaiseFromNonePrintsNoChain) {
    ox_obj_t context = ox_obj_new_exception_msg(&ox_type_IndexError, OX_ERROR_TEXT("hidden"));
    ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("boom"));
    native(exc)->context = context;
    // Storing None leaves no cause but sets suppress_context, so the context stays in its field
    // and is not printed.
    ox_store_attr(exc, OX_QSTR___cause__, ox_const_none);
    EXPECT_EQ(report(exc), "ValueError: boom\n");
}

TEST_F(TracebackTest, ChainedCycleEndsAndLeavesNoMarks) {
    ox_obj_t one = ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("one"));
    ox_obj_t two = ox_obj_new_exception_msg(&ox_type_KeyError, OX_ERROR_TEXT("two"));
    // The walk goes from one to its context two, then back to one, which is already being printed.
    // That inner visit prints its own line and follows no further link. The output unwinds from
    // there, so one appears first and last with two between them.
    native(one)->context = two;
    native(two)->context = one;
    const std::string during = "\nDuring handling of the above exception, another exception occurred:\n\n";
    // Each chained exception is printed at most once per path: the walk
    // stops at an exception already being printed further out.
    EXPECT_EQ(report(one), "ValueError: one\n" + during + "KeyError: two\n" + during + "ValueError: one\n");
    // The marks guard only the walk in progress. One left set would make a later report take the
    // exception for one already being printed and cut its chain short.
    EXPECT_FALSE(native(one)->marked);
    EXPECT_FALSE(native(two)->marked);
}

// ---------------------------------------------------------------------------
// A traceback record's counts are 16 bits wide. A heap large enough to grow a
// full record once more must still not let the counts wrap.

class FullTracebackTest : public ::testing::Test {
protected:
    // Must exceed the block that growing a full record would need. With 4-byte words that is
    // (65535 + 3) * 4 = 262152 bytes, so a refused entry here is down to the count limit and not
    // to a lack of memory.
    static constexpr size_t kHeapBytes = 320 * 1024;
    // Brings the VM up by hand on a fixed buffer, so that the heap size is known. The heap has to
    // exist before ox_init, and TearDown takes things down in the opposite order. The buffers are
    // static because they are too large for the test's stack and must outlive this function.
    void SetUp() override {
        alignas(16) static uint8_t heap[kHeapBytes];
        alignas(16) static uint8_t pystack[1024];
        ox_stack_ctrl_init();
        ox_stack_set_limit(256 * 1024);
        ox_pystack_init(pystack, pystack + sizeof pystack);
        gc_init(heap, heap + sizeof heap);
        ox_init();
    }
    void TearDown() override {
        ox_deinit();
        qstr_reset();
        gc_deinit();
    }
};

TEST_F(FullTracebackTest, FullRecordDropsFurtherEntriesInsteadOfWrapping) {
    ox_obj_t exc = ox_obj_new_exception(&ox_type_ValueError);
    // A first real entry makes the exception own a record with a data block, whose counts the test
    // can then overstate.
    ox_obj_exception_add_traceback(exc, OX_QSTR_main, 1, OX_QSTR_NULL);
    ox_obj_traceback_t *tb = native(exc)->traceback;
    size_t *data = tb->data;
    // Claim the largest count the fields hold; growing by one more entry
    // (256 KiB) would fit this heap, but the counts cannot describe it.
    tb->alloc = 0xFFFF;
    tb->len = 0xFFFF;
    // Three more words would make 65538, which 16 bits would keep as 2. The entry must be dropped
    // before the block is touched, since the block really holds far fewer words than the counts
    // now claim.
    ox_obj_exception_add_traceback(exc, OX_QSTR_main, 2, OX_QSTR_NULL);
    EXPECT_EQ(tb->alloc, 0xFFFFu);
    EXPECT_EQ(tb->len, 0xFFFFu);
    EXPECT_EQ(tb->data, data);
    // Puts back counts that match the one real entry of three words, so that nothing run during
    // teardown trusts the false ones.
    tb->alloc = 3;
    tb->len = 3;
}

// ---------------------------------------------------------------------------
// A heap that cannot supply memory. In the unit-test build the collected heap
// grows from the host's allocator without bound, so it is made unable to
// allocate by locking it, as during a collection: every allocation then fails
// exactly as on an exhausted board.

class NoHeapTest : public ExceptionTest {
protected:
    // Locks nest, hence the loop. A failed ASSERT returns from the test at once and skips its
    // gc_unlock, so the lock is released here before the base class takes the VM down.
    void TearDown() override {
        while (gc_is_locked()) {
            gc_unlock();
        }
        ExceptionTest::TearDown();
    }
};

TEST_F(NoHeapTest, RaisingStillGivesAnExceptionWithoutArguments) {
    // This object lives inside the VM state and not on the heap, so it can be raised when nothing
    // can be allocated.
    ox_obj_t emergency = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj));
    gc_lock();
    // Checks the premise first: if this allocation succeeded, the rest of the test would prove
    // nothing about an exhausted heap.
    ASSERT_EQ(m_malloc_maybe(16), nullptr);
    ox_obj_t exc = ox_obj_new_exception_msg_varg(&ox_type_MemoryError,
                                                 OX_ERROR_TEXT("memory allocation failed, allocating %u bytes"), 64u);
    // The one preallocated object is given the requested type, and the formatted message is
    // dropped, as there is no room for it.
    EXPECT_EQ(exc, emergency);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_MemoryError);
    EXPECT_EQ(native(exc)->args->len, 0u);

    ox_obj_t arg = num(1);
    exc = ox_obj_new_exception_args(&ox_type_ValueError, 1, &arg);
    // The same object again, now retyped to ValueError. Anyone still holding it from the first
    // call sees the new type too, so only the latest emergency exception is meaningful.
    EXPECT_EQ(exc, emergency);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_ValueError);
    EXPECT_EQ(native(exc)->args->len, 0u);

    // m_malloc raises when it fails, unlike m_malloc_maybe, which returns null. The raise itself
    // has to manage without memory.
    vm_raised r = vm_catch([] { m_malloc(1000); });
    EXPECT_EQ(r.exception, emergency);
    EXPECT_EQ(r.type, &ox_type_MemoryError);
    gc_unlock();
}

TEST_F(NoHeapTest, TracebackOfTheEmergencyExceptionStaysPrintable) {
    gc_lock();
    ox_obj_t exc = ox_obj_new_exception(&ox_type_MemoryError);
    ASSERT_EQ(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    // No room for entries: they are dropped and the report has none.
    ox_obj_exception_add_traceback(exc, OX_QSTR_main, 3, OX_QSTR_NULL);
    // The exception points at the preallocated traceback record even though the entry was dropped,
    // so a later add can still use that record.
    EXPECT_EQ(native(exc)->traceback, &OX_STATE_VM(ox_emergency_traceback_obj));
    EXPECT_EQ(report(exc), "MemoryError: \n");
    // Once memory is back the same records take entries again.
    gc_unlock();
    // The name is interned only after the unlock, because a new string may itself need memory.
    qstr file = qstr_from_str("code.py");
    ox_obj_exception_add_traceback(exc, file, 3, OX_QSTR_NULL);
    EXPECT_EQ(report(exc), std::string(kHeader) + "  File \"code.py\", line 3\nMemoryError: \n");
}

// ---------------------------------------------------------------------------
// The catch-and-continue paths pass on interrupts and an exhausted heap.

ox_obj_t g_to_raise = OX_OBJ_NULL;  // also kept in each test's locals, where the collector sees it

// Ignores its argument. nlr_raise does not return, so no return value is needed.
ox_obj_t raise_stored(ox_obj_t) { nlr_raise(g_to_raise); }
OX_DEFINE_CONST_FUN_OBJ_1(raise_stored_obj, raise_stored);

// Raises on every attribute access, whichever name is asked for, so the protected load meets
// g_to_raise in the attribute handler itself.
void raising_attr(ox_obj_t, qstr, ox_obj_t *) { nlr_raise(g_to_raise); }

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(test_type_raising_attr, OX_QSTR_object, OX_TYPE_FLAG_NONE, ox_slot_attr(raising_attr));

namespace {

class ProtectedTest : public ExceptionTest {
protected:
    // A test that stops early may leave an exception in the pending slot, where a later test could
    // pick it up. Both references are dropped before the base class takes down the VM that owns
    // the objects.
    void TearDown() override {
        OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
        g_to_raise = OX_OBJ_NULL;
        ExceptionTest::TearDown();
    }
};

struct protected_case {
    const ox_obj_type_t *type;
    bool propagates;
};
// SystemExit counts as an ordinary exception here and is swallowed. Only the two interrupts and
// MemoryError get through.
const protected_case kProtectedCases[] = {
    {&ox_type_KeyboardInterrupt, true}, {&ox_type_ReloadException, true}, {&ox_type_MemoryError, true},
    {&ox_type_ValueError, false},       {&ox_type_AttributeError, false}, {&ox_type_SystemExit, false},
};

TEST_F(ProtectedTest, CallPassesOnInterruptsAndMemoryErrorsOnly) {
    for (const protected_case &c : kProtectedCases) {
        ox_obj_t exc = ox_obj_new_exception(c.type);
        g_to_raise = exc;
        // Starts as a value other than OX_OBJ_NULL, so the check below shows that the call
        // returned null and did not merely leave result untouched.
        ox_obj_t result = num(-1);
        vm_raised r = vm_catch([&] { result = ox_call_function_1_protected(OX_OBJ_FROM_PTR(&raise_stored_obj), num(0)); });
        if (c.propagates) {
            // Compares the object and not just its type: the original exception must be passed on,
            // not a new one of the same kind.
            EXPECT_EQ(r.exception, exc) << qstr_str(c.type->name);
        } else {
            EXPECT_EQ(r.type, nullptr) << qstr_str(c.type->name);
            EXPECT_EQ(result, OX_OBJ_NULL);
        }
    }
}

TEST_F(ProtectedTest, CallInsideACollectionLeavesTheInterruptPending) {
    // A finaliser runs inside a collection, where raising would leave the
    // heap locked: the interrupt waits in the pending slot instead.
    ox_obj_t exc = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
    g_to_raise = exc;
    // Steps through a collection by hand. The heap stays locked from the start until
    // gc_collect_end, and the stack scan marks what the test's locals refer to, so that the sweep
    // does not free it. The protected call sits between the two, where a finaliser would run.
    gc_collect_start();
    gc_collect_machine_stack();
    vm_raised r = vm_catch([&] { ox_call_function_1_protected(OX_OBJ_FROM_PTR(&raise_stored_obj), num(0)); });
    gc_collect_end();
    EXPECT_EQ(r.type, nullptr);
    EXPECT_FALSE(gc_is_locked());
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception).load(), exc);
    // A last check that the heap is usable again, beyond the lock state reported above.
    EXPECT_NE(m_malloc_maybe(16), nullptr);
}

TEST_F(ProtectedTest, CallInsideACollectionPendsAPreallocatedCopyOfAHeapException) {
    // The heap exception may be swept by the very collection that runs the
    // finaliser; what waits in the slot must outlive it.
    struct Case {
        const ox_obj_type_t *type;
        ox_obj_t pending;
    };
    const Case cases[] = {
        {&ox_type_KeyboardInterrupt, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception))},
        {&ox_type_ReloadException, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))},
        {&ox_type_MemoryError, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj))},
    };
    for (const Case &c : cases) {
        ox_obj_t exc = ox_obj_new_exception(c.type);
        // Makes sure the exception really is on the heap. Were it one of the preallocated objects,
        // the comparison below would pass without any substitution having taken place.
        ASSERT_TRUE(gc_ptr_on_heap(OX_OBJ_TO_PTR<void>(exc)));
        g_to_raise = exc;
        gc_collect_start();
        gc_collect_machine_stack();
        vm_raised r = vm_catch([&] { ox_call_function_1_protected(OX_OBJ_FROM_PTR(&raise_stored_obj), num(0)); });
        gc_collect_end();
        EXPECT_EQ(r.type, nullptr);
        // Reads the slot and empties it in one step, so the next case starts clean and cannot pass
        // on a leftover.
        ox_obj_t pending = OX_STATE_THREAD(ox_pending_exception).exchange(OX_OBJ_NULL);
        EXPECT_EQ(pending, c.pending) << qstr_str(c.type->name);
        // The type is checked as well as the address because the emergency object takes on
        // whatever type it was last given. It has to read as MemoryError here.
        EXPECT_EQ(ox_obj_get_type(pending), c.type);
    }
}

TEST_F(ProtectedTest, CatchAllLoadPassesOnInterruptsAndMemoryErrorsOnly) {
    // A bare header is all the object needs, since its type's attribute handler ignores the
    // object. Being static, it is outside the collected heap.
    static const ox_obj_base_t raising = {&test_type_raising_attr};
    for (const protected_case &c : kProtectedCases) {
        ox_obj_t exc = ox_obj_new_exception(c.type);
        g_to_raise = exc;
        // Filled with values other than OX_OBJ_NULL, so a null in dest[0] afterwards proves that
        // the load itself reported the attribute as not found.
        ox_obj_t dest[2] = {num(1), num(2)};
        vm_raised r = vm_catch([&] { ox_load_method_protected(OX_OBJ_FROM_PTR(&raising), OX_QSTR_value, dest, true); });
        if (c.propagates) {
            EXPECT_EQ(r.exception, exc) << qstr_str(c.type->name);
        } else {
            EXPECT_EQ(r.type, nullptr) << qstr_str(c.type->name);
            EXPECT_EQ(dest[0], OX_OBJ_NULL);
        }
    }
}

}  // namespace
