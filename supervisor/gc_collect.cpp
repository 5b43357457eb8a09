// A full collection: the collector's own roots, then what only the supervisor
// knows about.
#include "py/gc.h"
#include "supervisor/background_callback.h"
#include "supervisor/display.h"
#include "supervisor/port.h"

void gc_collect() {
    gc_collect_start();
    gc_collect_machine_stack();
    port_gc_collect();
    background_callback_gc_collect();
    displayio_gc_collect();
    gc_collect_end();
}
