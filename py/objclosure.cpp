// Closures: calls put the closed-over cells in front of the caller's
// arguments.
#include "py/objclosure.h"

#include "py/misc.h"
#include "py/objfun_bc.h"
#include "py/print.h"
#include "py/runtime.h"

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed) {
    auto *o = static_cast<ox_obj_closure_t *>(
        ox_obj_malloc_helper(sizeof(ox_obj_closure_t) + m_array_bytes(n_closed, sizeof(ox_obj_t)),
                             &ox_type_closure));
    o->fun = fun;
    o->n_closed = n_closed;
    std::memcpy(o->closed, closed, n_closed * sizeof(ox_obj_t));
    return OX_OBJ_FROM_PTR(o);
}

namespace {

// Argument arrays of up to this many words are built on the Python stack,
// like the frame they feed, so that recursion through closures is bounded by
// the Python stack as plain recursion is, not by the machine stack; longer
// ones come from the heap.
constexpr size_t closure_stack_args = 8;

const ox_obj_closure_t *as_closure(ox_obj_t o) { return OX_OBJ_TO_PTR<const ox_obj_closure_t>(o); }

ox_obj_t call_with_array(const ox_obj_closure_t *self, ox_obj_t *array, size_t n_args, size_t n_kw,
                         const ox_obj_t *args) {
    std::memcpy(array, self->closed, self->n_closed * sizeof(ox_obj_t));
    // A call without arguments may come with a null array.
    if (n_args + n_kw > 0) {
        std::memcpy(array + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(ox_obj_t));
    }
    return ox_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, array);
}

ox_obj_t closure_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_closure_t *self = as_closure(self_in);
    size_t n_words = self->n_closed + n_args + 2 * n_kw;
    if (n_words <= closure_stack_args) {
        // A raise releases the block with the rest of the Python stack.
        auto *array = static_cast<ox_obj_t *>(ox_pystack_alloc(n_words * sizeof(ox_obj_t)));
        ox_obj_t result = call_with_array(self, array, n_args, n_kw, args);
        ox_pystack_free(array);
        return result;
    }
    // If the call raises, the block is simply left to the collector.
    ox_obj_t *array = m_new<ox_obj_t>(n_words);
    ox_obj_t result = call_with_array(self, array, n_args, n_kw, args);
    m_free(array);
    return result;
}

// Loads are the inner function's; every store is refused, so that a name
// the function lacks is never silently accepted.
void closure_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] == OX_OBJ_NULL) {
        ox_load_method_maybe(as_closure(self_in)->fun, attr, dest);
    }
}

// A closure shows as the function it wraps.
void closure_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_printf(print, "<function %q at %p>", ox_obj_fun_get_name(as_closure(self_in)->fun), self_in);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_closure, OX_QSTR_closure, OX_TYPE_FLAG_METHOD_BINDS,
                         ox_slot_print(closure_print), ox_slot_call(closure_call),
                         ox_slot_attr(closure_attr));
