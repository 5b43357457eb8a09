// A fresh interpreter instance for unit tests, and a way to catch what it
// raises.
//
// Each test of a fixture derived from VmTest runs in its own instance: a
// collected heap over a static 64 KiB buffer, a 4 KiB Python stack, the
// machine-stack top at the top of the test thread's stack (so the collector
// scans the test body's locals too) with the depth check 256 KiB below it,
// and ox_init.
// vm_catch(f) runs f under a non-local-return handler and reports the
// exception f raised (its type and its str() text), or none:
//
//     class ListTest : public VmTest {};
//     TEST_F(ListTest, IndexOutOfRange) {
//         ox_obj_t list = ox_obj_new_list(0, nullptr);
//         vm_raised r = vm_catch([&] { ox_obj_subscr(list, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_SENTINEL); });
//         EXPECT_EQ(r.type, &ox_type_IndexError);
//         EXPECT_EQ(r.message, "index out of range");
//     }
//
// Hazards:
// - A raise jumps straight out of f into vm_catch, skipping every frame in
//   between without running destructors: f must not hold std::string,
//   std::vector or similar across a call that may raise. Collect results in
//   variables declared outside the lambda instead.
// - Objects are found by the collector only on the machine stack, in the
//   interpreter's roots or in the heap, never in std:: containers.
// - The heap buffer is shared by all tests, one instance at a time.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// What vm_catch saw: type null when nothing was raised.
struct vm_raised {
    const ox_obj_type_t *type = nullptr;
    std::string message;
    ox_obj_t exception = OX_OBJ_NULL;
};

// A print sink that appends to a std::string.
inline void vm_string_print_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}
inline ox_print_t vm_string_print(std::string *out) {
    return ox_print_t{out, vm_string_print_strn};
}

// The text of o printed in `kind`, as a program would see it.
inline std::string vm_print_to_string(ox_obj_t o, ox_print_kind_t kind) {
    std::string out;
    ox_print_t print = vm_string_print(&out);
    ox_obj_print_helper(&print, o, kind);
    return out;
}

// str() of an exception: nothing for no argument, the argument's str for
// one, the tuple's repr for several. An instance of a Python subclass keeps
// its arguments in its native exception.
inline std::string vm_exception_text(ox_obj_t exc) {
    ox_obj_exception_t *native = ox_obj_exception_get_native(exc);
    ox_obj_t args = OX_OBJ_FROM_PTR(native->args);
    size_t n;
    ox_obj_t *items;
    ox_obj_tuple_get(args, &n, &items);
    if (n == 0) {
        return std::string();
    }
    if (n == 1) {
        return vm_print_to_string(items[0], PRINT_STR);
    }
    return vm_print_to_string(args, PRINT_REPR);
}

// Runs f under a handler and answers the exception it raised, or null. The
// frame that holds the jump buffer holds nothing with a destructor.
template <typename F> [[gnu::noinline]] ox_obj_t vm_catch_exception(F &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return nlr.ret_val;
}

template <typename F> vm_raised vm_catch(F &&f) {
    vm_raised result;
    ox_obj_t exc = vm_catch_exception(f);
    if (exc != OX_OBJ_NULL) {
        result.exception = exc;
        result.type = ox_obj_get_type(exc);
        result.message = vm_exception_text(exc);
    }
    return result;
}

// The highest address of the calling thread's stack.
inline void *vm_thread_stack_top() {
    pthread_attr_t attr;
    void *low = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(low) + size;
}

class VmTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 64 * 1024;
    static constexpr size_t kPystackBytes = 4 * 1024;
    static constexpr size_t kStackLimit = 256 * 1024;

    void SetUp() override {
        alignas(16) static uint8_t heap[kHeapBytes];
        alignas(16) static uint8_t pystack[kPystackBytes];
        ox_stack_set_top(vm_thread_stack_top());
        ox_stack_set_limit(kStackLimit);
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
