// collections.deque: a fixed-capacity ring buffer of objects.
//
// Invariant: alloc = maxlen + 1 and one slot always stays unused, so the
// deque is empty exactly when i_get == i_put and holds at most maxlen items;
// its length is (i_put - i_get) modulo alloc. Every slot outside the live
// run holds OX_OBJ_NULL, so the collector keeps no removed item alive.
#pragma once

#include "py/obj.h"

struct ox_obj_deque_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t i_get;  // slot of the leftmost (oldest) item
    size_t i_put;  // slot the next right-hand item goes to
    ox_obj_t *items;
    uint32_t flags;
};

// Bit 0 of `flags`: a full deque raises IndexError instead of discarding.
inline constexpr uint32_t OX_DEQUE_FLAG_CHECK_OVERFLOW = 1;

extern "C" const ox_obj_type_t ox_type_deque;

// The bodies of the methods of the same names; self may be an instance of
// a class derived from deque.
ox_obj_t ox_obj_deque_append(ox_obj_t self_in, ox_obj_t item);
ox_obj_t ox_obj_deque_appendleft(ox_obj_t self_in, ox_obj_t item);
ox_obj_t ox_obj_deque_extend(ox_obj_t self_in, ox_obj_t iterable);
