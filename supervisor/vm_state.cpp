// The instance flag.
#include "supervisor/vm_state.h"

namespace {

bool running = false;

}  // namespace

bool vm_is_running() { return running; }

void vm_set_running(bool value) { running = value; }
