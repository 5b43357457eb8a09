// The outer heap: memory that outlives interpreter instances.
//
// Invariant: blocks from port_malloc stay valid across the teardown of every
// interpreter instance until port_free; only the interpreter thread uses the
// outer heap. The collected heap of each instance is carved from it.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Sets up the pool over the RAM between the end of static data and the end of
// RAM. Called once, early in start-up.
void port_heap_init();
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
// A null ptr behaves as port_malloc.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size();
// Bytes of pool blocks in use.
size_t port_heap_get_used_size();

// Frees an object that may live in either heap: nothing for None, gc_free
// when it lies in the current collected heap, port_free otherwise.
void tavrix_free_obj(ox_obj_t obj);
